#include "uQacConfigWizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "uLwAccelChar.h"
#include "uLwAccelManager.h"
#include "uLwAnimatedImage.h"
#include "uLwFocusFrame.h"
#include "uLwLineLabel.h"
#include "uLwMessageDialog.h"
#include "uLwNotebook.h"
#include "uLwSafeCall.h"
#include "uLwScreenFit.h"
#include "uQacSettingsFile.h"
#include "uVmApplication.h"
#include "uVmRegistryHive.h"

namespace qac {

namespace {

const char* const kDocsUrl = "https://docs.vermio.example/quorvel-for-automation/";
const char* const kFaqUrl = "https://docs.vermio.example/quorvel-for-automation/faq/";
const char* const kSocialUrl = "https://social.vermio.example/quorvel/";
const char* const kContactUrl = "https://www.vermio.example/contact/";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The room a field scrolled into view keeps around it: enough for its frame, little
// enough that a short page still shows what stands before its first field.
constexpr int kFieldMargin = 8;
std::string S(const QString& s) { return s.toStdString(); }

QLabel* Grey(const QString& aText, QWidget* aParent) {
  auto* l = new QLabel(aText, aParent);
  l->setWordWrap(true);
  l->setStyleSheet("color: grey");
  return l;
}

// The port typed into an edit; -1 when it is not a whole number in 0..99999.
int PortOf(const QLineEdit* aEdit) {
  bool ok = false;
  const int v = aEdit->text().trimmed().toInt(&ok);
  return ok ? v : -1;
}

// The page's controls go on a scrolled area that fills the page: a window smaller than
// its pages (a large scale on a small screen) scrolls the page instead of cutting it.
QWidget* Scrolled(QWidget* aPage) {
  auto* v = new QVBoxLayout(aPage);
  v->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(aPage);
  scroll->setObjectName("sbPage");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // Scrolled by the focus and by PageUp and PageDown in its fields: no tab stop of its
  // own, which would show nothing.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget(scroll);
  content->setAutoFillBackground(false);
  scroll->setWidget(content);
  v->addWidget(scroll);
  return content;
}

// A button whose caption is the address it opens: in a window too narrow for the whole
// address the middle of it gives way ("https://docs...faq/"), and the tooltip holds it whole.
class TLinkButton : public QPushButton {
 public:
  TLinkButton(const QString& aTarget, QWidget* aParent) : QPushButton(aTarget, aParent), theTarget(aTarget) {
    setToolTip(aTarget);
    // May be narrower than its whole caption (a push button's policy says it may not).
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  QSize minimumSizeHint() const override {
    QSize s = QPushButton::minimumSizeHint();
    s.setWidth(std::min(s.width(), fontMetrics().horizontalAdvance(QStringLiteral("https://...")) + 24));
    return s;
  }
  QSize sizeHint() const override {
    QSize s = QPushButton::sizeHint();
    s.setWidth(fontMetrics().horizontalAdvance(theTarget) + 24);
    return s;
  }

 protected:
  void resizeEvent(QResizeEvent* aEvent) override {
    QPushButton::resizeEvent(aEvent);
    const QString shown = fontMetrics().elidedText(theTarget, Qt::ElideMiddle, std::max(0, width() - 16));
    if (shown != text()) setText(shown);
  }

 private:
  QString theTarget;
};

// The scrolled area of a page around aWidget, or null.
QScrollArea* ScrollAreaOf(QWidget* aWidget) {
  for (QWidget* w = aWidget; w; w = w->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(w)) return scroll;
  return nullptr;
}

QWidget* PathRow(QLineEdit*& aEdit, const QString& aHint, QWidget* aParent, std::function<void()> aBrowse) {
  auto* row = new QWidget(aParent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  aEdit = new QLineEdit(row);
  aEdit->setPlaceholderText(aHint);
  auto* b = new QPushButton(QString::fromUtf8("\u2026"), row);
  b->setFixedWidth(32);
  QObject::connect(b, &QPushButton::clicked, row, [aBrowse] { lw::LwSafeCall("browse", aBrowse); });
  h->addWidget(aEdit);
  h->addWidget(b);
  return row;
}

}  // namespace

QImage QacLogo(int aSize) {
  // A sheet cut into parts: a blue board with a guillotine layout of light pieces and
  // one offcut, drawn at any size.
  QImage image(aSize, aSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(aSize / 48.0, aSize / 48.0);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1f, 0x5f, 0xa8));
  p.drawRoundedRect(QRectF(2, 2, 44, 44), 7, 7);
  const QColor piece(0xe8, 0xf1, 0xfb), offcut(0xf2, 0xa5, 0x3c);
  const struct {
    QRectF Rect;
    bool Offcut;
  } parts[] = {{{7, 7, 20, 15}, false}, {{29, 7, 12, 15}, false}, {{7, 24, 12, 17}, false},
               {{21, 24, 20, 8}, false}, {{21, 34, 20, 7}, true}};
  for (const auto& part : parts) {
    p.setBrush(part.Offcut ? offcut : piece);
    p.drawRoundedRect(part.Rect, 1.5, 1.5);
  }
  return image;
}

TfQacConfigWizard::TfQacConfigWizard(TQacWizardHooks aHooks, QWidget* aParent)
    : QDialog(aParent), theHooks(std::move(aHooks)), theRedirects(theHooks.TempFolder) {
  setObjectName("fQacConfigWizard");
  setWindowTitle(QString::fromUtf8("Configuration Wizard \u00bb Quorvel for Automation"));
  // 611 x 477 at 96 dpi when the screen has room; a smaller screen (or a larger scale)
  // gets a smaller window, whose pages scroll (FitOnScreen).
  resize(kQacWizardWidth, kQacWizardHeight);
  // A dialog: neither maximise nor minimise, a close box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 8);

  auto* header = new QFrame(this);
  header->setObjectName("pHeader");
  header->setStyleSheet("#pHeader { background: white; border-bottom: 1px solid #c0c0c0; }");
  theHeader = header;
  auto* hh = new QHBoxLayout(header);
  iLogo = new QLabel(header);
  iLogo->setObjectName("iLogo");
  hh->addWidget(iLogo, 0, Qt::AlignVCenter);
  auto* hv = new QVBoxLayout();
  hh->addLayout(hv, 1);
  theTitle = new QLabel("Welcome to Quorvel for Automation!", header);
  // Wraps in a narrow window rather than widening it past its screen.
  theTitle->setWordWrap(true);
  hv->addWidget(theTitle);
  auto* headerInfo =
      new QLabel("Before you start working with the program, we will help you a bit with the configuration...", header);
  headerInfo->setWordWrap(true);
  hv->addWidget(headerInfo);
  theHeaderInfo = headerInfo;
  root->addWidget(header);
  CompactHeader(false);

  nbMain = new lw::TLwNotebook(this);
  // The pages follow Back and Next only: Ctrl+Tab would pass by the checks and the
  // save of the service page and show the progress page with nothing in progress.
  nbMain->SetCtrlTabSwitchesPages(false);
  root->addWidget(nbMain, 1);

  // Service page.
  npService = new lw::TLwNotebookPage(nbMain);
  npService->SetNotebook(nbMain);
  {
    auto* g = new QGridLayout(Scrolled(npService));
    int r = 0;
    auto* info = new QLabel(
        "Service version of Quorvel for Automation is starting automatically with the system, so it needs to be "
        "configured first. The only mandatory setting is port number. The rest of the settings are optional.",
        npService);
    info->setWordWrap(true);
    g->addWidget(info, r++, 0, 1, 2);
    lReplaced = new QLabel(npService);
    lReplaced->setObjectName("lReplaced");
    lReplaced->setWordWrap(true);
    lReplaced->setTextFormat(Qt::PlainText);
    lReplaced->setStyleSheet("color: #b35900");
    lReplaced->setVisible(false);
    g->addWidget(lReplaced, r++, 0, 1, 2);
    auto* lPort = new QLabel("Websocket Port:", npService);
    g->addWidget(lPort, r, 0);
    nePort = new QLineEdit(npService);
    lPort->setBuddy(nePort);
    nePort->setAlignment(Qt::AlignRight);
    nePort->setValidator(new QIntValidator(0, 99999, nePort));
    nePort->setMaximumWidth(100);
    g->addWidget(nePort, r++, 1, Qt::AlignLeft);
    g->addWidget(Grey("Make sure the port number you choose is not used by any other service or application. You can "
                      "check it by running `ss -ltnp` command in a terminal window.",
                      npService),
                 r++, 0, 1, 2);
    auto* lConfig = new QLabel("Default configuration:", npService);
    g->addWidget(lConfig, r, 0);
    g->addWidget(PathRow(eConfigPath, "Select default configuration file path...", npService,
                         [this] { Browse(eConfigPath, "Configuration Files (*.json);;All Files (*)",
                                         "Default Configuration File"); }),
                 r++, 1);
    lConfig->setBuddy(eConfigPath);
    auto* ssl = new lw::TLwLineLabel("SSL Configuration:", npService);
    QFont bf = ssl->font();
    bf.setBold(true);
    ssl->setFont(bf);
    g->addWidget(ssl, r++, 0, 1, 2);
    auto* lCert = new QLabel("Certificate Path:", npService);
    g->addWidget(lCert, r, 0);
    g->addWidget(PathRow(eCertPath, "Select SSL certificate file path...", npService,
                         [this] { Browse(eCertPath, kQacCertificateFilter, "Certificate File"); }),
                 r++, 1);
    lCert->setBuddy(eCertPath);
    auto* lKey = new QLabel("Key Path:", npService);
    g->addWidget(lKey, r, 0);
    g->addWidget(PathRow(eKeyPath, "Select SSL key file path...", npService,
                         [this] {
                           Browse(eKeyPath, kQacKeyFilter, "Private Encryption Key File");
                         }),
                 r++, 1);
    lKey->setBuddy(eKeyPath);
    g->addWidget(Grey("SSL is optional. If you don't specify the files, the server will still work but only under "
                      "\"ws:\" protocol. To make it work over \"wss:\" protocol you need to provide the certificate "
                      "and key files above.",
                      npService),
                 r++, 0, 1, 2);
    auto* account = new QLabel("The service runs under its own system account. Make sure this account has access to "
                               "configuration and SSL files!", npService);
    account->setWordWrap(true);
    account->setStyleSheet("color: palette(highlight)");
    g->addWidget(account, r++, 0, 1, 2);
    g->setRowStretch(r, 1);
  }

  // Connection test page.
  npTestConnection = new lw::TLwNotebookPage(nbMain);
  npTestConnection->SetNotebook(nbMain);
  {
    auto* g = new QGridLayout(Scrolled(npTestConnection));
    int r = 0;
    // What the last save stored, and that the service was restarted.
    lSaved = new QLabel(npTestConnection);
    lSaved->setObjectName("lSaved");
    lSaved->setWordWrap(true);
    lSaved->setTextFormat(Qt::PlainText);
    lSaved->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lSaved->setStyleSheet("color: #1a7f37");
    lSaved->setContentsMargins(0, 0, 0, 6);
    lSaved->setVisible(false);
    g->addWidget(lSaved, r++, 0, 1, 2);
    auto* info = new QLabel("Check whether Quorvel for Automation answers: the test page opens in your browser, "
                            "connects to the server and shows its status.", npTestConnection);
    info->setWordWrap(true);
    g->addWidget(info, r++, 0, 1, 2);
    chUsingSSL = new QCheckBox("Using SSL certificate", npTestConnection);
    connect(chUsingSSL, &QCheckBox::clicked, this, [this] { lw::LwSafeCall("chUsingSSLClick", [this] { chUsingSSLClick(); }); });
    g->addWidget(chUsingSSL, r++, 0, 1, 2);
    // The host keeps its label once something is typed in it (the hint goes then).
    auto* hostRow = new QHBoxLayout();
    auto* lHost = new QLabel("Host name:", npTestConnection);
    lHost->setObjectName("lSslHostname");
    hostRow->addWidget(lHost);
    eSslHostname = new QLineEdit(npTestConnection);
    eSslHostname->setPlaceholderText("Enter hostname the SSL certificate was generated for...");
    lHost->setBuddy(eSslHostname);
    hostRow->addWidget(eSslHostname, 1);
    g->addLayout(hostRow, r++, 0, 1, 2);
    // The port box right beside its label.
    auto* portRow = new QHBoxLayout();
    auto* lTestPort = new QLabel("Port:", npTestConnection);
    portRow->addWidget(lTestPort);
    nbTestPort = new QLineEdit("8080", npTestConnection);
    lTestPort->setBuddy(nbTestPort);
    nbTestPort->setAlignment(Qt::AlignRight);
    nbTestPort->setValidator(new QIntValidator(0, 99999, nbTestPort));
    nbTestPort->setFixedWidth(100);
    portRow->addWidget(nbTestPort);
    portRow->addStretch(1);
    g->addLayout(portRow, r++, 0, 1, 2);
    g->addWidget(Grey("When using SSL, we need to use the hostname the certificate was generated for. So, please enter "
                      "the hostname above if you want to check whether Quorvel For Automation is working correctly.",
                      npTestConnection),
                 r++, 0, 1, 2);
    bTestConnection = new QPushButton("Test Connection", npTestConnection);
    connect(bTestConnection, &QPushButton::clicked, this,
            [this] { lw::LwSafeCall("bTestConnectionClick", [this] { bTestConnectionClick(); }); });
    g->addWidget(bTestConnection, r++, 0, 1, 2, Qt::AlignLeft);
    g->setRowStretch(r, 1);
  }

  // Documentation page.
  npDocs = new lw::TLwNotebookPage(nbMain);
  npDocs->SetNotebook(nbMain);
  {
    auto* g = new QGridLayout(Scrolled(npDocs));
    auto* info = new QLabel("Quorvel for Automation is a very powerful tool, but it requires some learning to use it to "
                            "its full potential. Therefore, we encourage you to review the documentation and explore "
                            "the examples.", npDocs);
    info->setWordWrap(true);
    g->addWidget(info, 0, 0, 1, 2);
    const std::string examples = !theHooks.ExamplesFolder.empty()
                                     ? theHooks.ExamplesFolder
                                     : (std::filesystem::path(theHooks.AppFolder) / "Examples").string() + "/";
    const std::pair<const char*, std::string> rows[] = {{"1. Review the documentation", kDocsUrl},
                                                        {"2. Explore the examples", examples},
                                                        {"3. Check our FAQ", kFaqUrl},
                                                        {"4. Join our fanpage on Facebook", kSocialUrl},
                                                        {"5. Contact us", kContactUrl}};
    int r = 1;
    for (const auto& [label, target] : rows) {
      g->addWidget(new QLabel(label, npDocs), r, 0);
      auto* b = new TLinkButton(Q(target), npDocs);
      const std::string t = target;
      connect(b, &QPushButton::clicked, this, [this, t] { lw::LwSafeCall("link", [&] { OpenLink(t); }); });
      g->addWidget(b, r++, 1);
    }
    // The buttons take the room the labels leave, so their targets fit with a margin.
    g->setColumnStretch(1, 1);
    g->setRowStretch(r, 1);
  }

  // Progress page.
  npProgress = new lw::TLwNotebookPage(nbMain);
  npProgress->SetNotebook(nbMain);
  {
    auto* v = new QVBoxLayout(npProgress);
    v->addStretch(1);
    aiProgress = new lw::TLwAnimatedImage(npProgress);
    aiProgress->setFixedSize(32, 32);
    aiProgress->SetCenter(true);
    aiProgress->SetFrames(lw::LwActivityFrames(12, 32));
    aiProgress->setEnabled(false);  // still until a save shows it
    v->addWidget(aiProgress, 0, Qt::AlignHCenter);
    lProgress = new QLabel(npProgress);
    lProgress->setAlignment(Qt::AlignCenter);
    v->addWidget(lProgress);
    v->addStretch(1);
  }

  // One page at a time from the start, whatever showing the window finds: the test
  // page, the one shown without settings.
  nbMain->SetActivePage(npTestConnection);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  root->addWidget(line);
  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(8, 0, 8, 0);
  buttons->addStretch(1);
  // The buttons of the window keep their hot keys on every page (B, N or S, C); the
  // pages' captions share out the other letters.
  bBack = new QPushButton("< &Back", this);
  bNext = new QPushButton("&Next >", this);
  bClose = new QPushButton("&Close", this);
  for (auto* b : {bBack, bNext, bClose}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  root->addLayout(buttons);
  connect(bBack, &QPushButton::clicked, this, [this] { lw::LwSafeCall("bBackClick", [this] { bBackClick(); }); });
  connect(bNext, &QPushButton::clicked, this, [this] { lw::LwSafeCall("bNextClick", [this] { bNextClick(); }); });
  connect(bClose, &QPushButton::clicked, this, [this] { lw::LwSafeCall("bCloseClick", [this] { bCloseClick(); }); });

  aamMain = new lw::TLwAccelManager(this);
  aamMain->SetAutoCalcOnEvent(lw::TLwAutoCalcEvent::acShow);
  // The docs page's buttons read as addresses: no hot-key letters inside them.
  aamMain->SetIgnoreControls({bBack, bNext, bClose, npDocs});
  aamMain->SetExcludeLetters("BNSC");

  // Every page the notebook shows opens with its first field focused, whatever shows it.
  nbMain->OnPageChanged = [this](lw::TLwNotebook*) {
    lw::LwSafeCall("FocusFirstField", [this] { FocusFirstField(nbMain->ActivePage()); });
  };
  // The placement is applied first when the window is shown (showEvent), then fitted.
  theFit = new lw::TLwScreenFit(this, false);
  // Enter and Space pressed in a message box and held: their repeats are watched for.
  qApp->installEventFilter(this);
  // A button that has the focus shows it, unlike the default button beside it.
  lw::LwShowKeyboardFocus(this);
}

TfQacConfigWizard::~TfQacConfigWizard() {
  if (theRestart.joinable()) {
    if (theHooks.Service) theHooks.Service->Cancel();
    theRestart.join();
  }
}

int TfQacConfigWizard::ActivePageIndex() const { return nbMain->ActivePageIndex(); }

void TfQacConfigWizard::showEvent(QShowEvent* aEvent) {
  QDialog::showEvent(aEvent);
  if (theShown) return;
  theShown = true;
  lw::LwSafeCall("FormShow", [this] {
    ApplyPlacement();
    FormShow();
  });
}

void TfQacConfigWizard::ApplyPlacement() {
  // The window's monitors in physical pixels.
  std::vector<TQacMonitor> monitors;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect a = s->availableGeometry();
    const double dpr = s->devicePixelRatio();
    monitors.push_back({{int(a.x() * dpr), int(a.y() * dpr), int(a.width() * dpr), int(a.height() * dpr)},
                        int(96 * dpr + 0.5)});
  }
  if (monitors.empty()) return;
  // Whatever is restored, the window ends on the screen, shrunk to it when it must.
  struct TFit {
    TfQacConfigWizard* Window;
    ~TFit() { Window->FitOnScreen(); }
  } fit{this};
  const double dpr = devicePixelRatioF();
  const QRect area = geometry();
  const TQacRect current{int(area.x() * dpr), int(area.y() * dpr), int(width() * dpr), int(height() * dpr)};
  std::optional<TQacPlacement> stored;
  if (theHooks.ReadPlacement) {
    try {
      stored = theHooks.ReadPlacement();
    } catch (const std::exception& e) {
      qWarning("Window placement not read: %s", e.what());
    }
  }
  if (!stored) {
    const auto& m = monitors[size_t(std::max(0, QacNearestMonitor(monitors, current)))];
    const auto c = QacCentered(current, m.WorkArea);
    PlaceArea(int(c.Left / dpr), int(c.Top / dpr));
    return;
  }
  // A placement left by a window of another size (another scale, or a window shrunk to
  // a smaller screen) says nothing about where this one goes: it is centred.
  const int ppi = int(96 * dpr + 0.5);
  if (stored->WindowState == int(TQacWindowState::wsNormal) &&
      (std::abs(stored->Width - QacMulDiv(current.Width, 96, ppi)) > 2 ||
       std::abs(stored->Height - QacMulDiv(current.Height, 96, ppi)) > 2)) {
    const auto& m = monitors[size_t(std::max(0, QacNearestMonitor(monitors, current)))];
    const auto c = QacCentered(current, m.WorkArea);
    PlaceArea(int(c.Left / dpr), int(c.Top / dpr));
    return;
  }
  const auto r = QacRestore(*stored, monitors, current, ppi, false, false);
  if (r.State == TQacWindowState::wsMaximized) {
    // Left maximised, shown maximised; the stored position is not used then.
    setWindowState(windowState() | Qt::WindowMaximized);
    return;
  }
  if (r.ApplyRect) {
    const int m = QacNearestMonitor(monitors, stored->MonitorCenterX, stored->MonitorCenterY);
    const double mdpr = monitors[size_t(m)].Ppi / 96.0;
    const QRect at(int(r.Rect.Left / mdpr), int(r.Rect.Top / mdpr), width(), height());
    // A place where the window is not wholly on a screen (kept at another scale, or on a
    // larger screen) says nothing about where it goes now: it is centred.
    bool fits = false;
    for (QScreen* s : QGuiApplication::screens()) fits |= s->availableGeometry().contains(at);
    if (!fits) {
      const auto& near = monitors[size_t(std::max(0, QacNearestMonitor(monitors, current)))];
      const auto c = QacCentered(current, near.WorkArea);
      PlaceArea(int(c.Left / dpr), int(c.Top / dpr));
      return;
    }
    PlaceArea(at.left(), at.top());
  }
}

void TfQacConfigWizard::PlaceArea(int aLeft, int aTop) {
  // The position of the window's own area, as saved: move() would place the frame,
  // whose size is not known before the window manager has framed the window.
  setGeometry(aLeft, aTop, width(), height());
  theFit->SetWanted(QRect(aLeft, aTop, width(), height()));
}

void TfQacConfigWizard::FormShow() {
  theNeedRestart = false;
  theSaving = false;
  qa::TQaServiceSettings s;
  bool found = false;
  std::vector<std::string> warnings;
  try {
    found = theHooks.Load && theHooks.Load(s, warnings);
  } catch (const std::exception& e) {
    // Settings that cannot be read: said with what to do, and the wizard goes on as
    // without settings (one page, the connection test).
    found = false;
    warnings.clear();
    s = qa::TQaServiceSettings();
    const std::string what = e.what();
    vm::VmApp().Log().Error("Configuration: " + what);
    if (theHooks.Tell) theHooks.Tell("Configuration", Q(QacSettingsReadMessage(what, theHooks.SettingsFile)), true, {});
  }
  // The values of the page that were replaced by their defaults: said on the page.
  theReplaced.clear();
  for (const std::string& w : warnings)
    if (QacWarningField(w) != TQacField::fNone) theReplaced.push_back(w);
  theMode = found ? s.Mode : qa::omUnknown;
  theConfigPath = s.ConfigPath;
  thePort = s.Port;
  theCertPath = s.CertPath;
  theKeyPath = s.KeyPath;
  nePort->setText(QString::number(thePort));
  eConfigPath->setText(Q(theConfigPath));
  eCertPath->setText(Q(theCertPath));
  eKeyPath->setText(Q(theKeyPath));
  ShowReplaced();
  ShowStartPage();
  UpdateButtons();
}

void TfQacConfigWizard::ShowReplaced() {
  std::string text;
  for (const std::string& w : theReplaced) text += (text.empty() ? "" : " ") + w;
  if (!text.empty())
    text = "The settings file holds values the service cannot use: " + text +
           " The page shows what is used instead, and Save stores what the page shows.";
  lReplaced->setText(Q(text));
  lReplaced->setVisible(theMode == qa::omService && !text.empty());
}

void TfQacConfigWizard::ShowStartPage() {
  if (theMode == qa::omService) nbMain->SetActivePage(npService);
  else PrepareTestPage();
  theStartPageIndex = nbMain->ActivePageIndex();
  UpdateButtons();
}

void TfQacConfigWizard::ShowProgress(const QString& aText) {
  lProgress->setText(aText);
  nbMain->SetActivePage(npProgress);
  // The page holds the focus while the buttons are off: a key pressed meanwhile (Space,
  // Enter) presses nothing, and the focus is not left on Cancel.
  npProgress->setFocus(Qt::OtherFocusReason);
  aiProgress->setEnabled(true);
}

bool TfQacConfigWizard::HasChanges() const {
  if (theMode != qa::omService) return false;
  return S(eConfigPath->text()) != theConfigPath || PortOf(nePort) != int(thePort) ||
         S(eCertPath->text()) != theCertPath || S(eKeyPath->text()) != theKeyPath;
}

void TfQacConfigWizard::UpdateButtons() {
  const int active = nbMain->ActivePageIndex();
  bool captions = false;
  if (theSaving) {
    // The way out while the service is restarted: Close asks the restart to give up.
    bBack->setEnabled(false);
    bNext->setEnabled(false);
    captions |= SetCaption(bClose, "&Cancel");
    // The administrator step cannot be stopped from here: its own dialog has a Cancel.
    bClose->setEnabled(theRestart.joinable() && !theHooks.StoreAndRestart &&
                       !(theHooks.Service && theHooks.Service->Cancelled()));
  } else {
    bBack->setEnabled(theStartPageIndex < active);
    bNext->setEnabled(active < npDocs->PageIndex());
    captions |= SetCaption(bClose, "&Close");
    bClose->setEnabled(true);
  }
  const bool onService = nbMain->ActivePage() == npService;
  captions |= SetCaption(bNext, onService ? "&Save >" : "&Next >");
  bNext->setDefault(!theSaving && nbMain->ActivePage() != npDocs);
  bClose->setDefault(!theSaving && nbMain->ActivePage() == npDocs);
  // A rewritten caption has lost its hot key: hand the letters out again.
  if (captions && theShown) aamMain->CalcAccelerators();
}

bool TfQacConfigWizard::SetCaption(QPushButton* aButton, const QString& aCaption) {
  const auto plain = [](const QString& t) {
    const auto u = lw::StripAccelerators(std::u16string(reinterpret_cast<const char16_t*>(t.utf16()), size_t(t.size())));
    return QString::fromUtf16(u.data(), qsizetype(u.size()));
  };
  if (plain(aButton->text()) == plain(aCaption)) return false;
  aButton->setText(aCaption);
  return true;
}

void TfQacConfigWizard::bNextClick() {
  if (theSaving) return;
  if (nbMain->ActivePage() == npService) {
    auto warn = [this](const QString& aText, QLineEdit* aFocus) { Refuse("Service", aText, aFocus); };
    const int port = PortOf(nePort);
    if (port < 1 || port > 65535)
      return warn(Q("Invalid websocket port number given. Please fix it!\n" + QacPortProblem(S(nePort->text().trimmed()))),
                  nePort);
    if (port < 1024) {
      const QString question = "Port numbers between 1 and 1023 are usually reserved for other uses. Are you sure "
                               "you want to continue?";
      // Yes stores a port other programs may need and restarts the service: No, which
      // keeps the stored port, is what Enter and Esc answer.
      const bool yes = theHooks.Ask && theHooks.Ask("Service", question, false);
      vm::VmApp().Log().Warning("Service: " + S(question) + " Port " + std::to_string(port) + ", answered " +
                                (yes ? "Yes." : "No."));
      if (!yes) {
        FocusField(nePort);
        return;
      }
    }
    const bool cert = !eCertPath->text().isEmpty(), key = !eKeyPath->text().isEmpty();
    if (cert != key) {
      return warn(Q("In order for SSL to work, you need to provide both certificate and key files!\n" +
                    QacMissingHalfProblem(key)),
                  key ? eCertPath : eKeyPath);
    }
    if (cert) {
      if (const std::string why = QacFileProblem(S(eCertPath->text())); !why.empty())
        return warn(Q("Provided certificate file path does not seem to be valid!\n" + why), eCertPath);
    }
    if (key) {
      if (const std::string why = QacFileProblem(S(eKeyPath->text())); !why.empty())
        return warn(Q("Provided private key file path does not seem to be valid!\n" + why), eKeyPath);
    }
    if (!eConfigPath->text().isEmpty()) {
      if (const std::string why = QacFileProblem(S(eConfigPath->text())); !why.empty())
        return warn(Q("Provided config file path does not seem to be valid!\n" + why), eConfigPath);
    }
    SaveChanges();
  } else if (nbMain->ActivePage() == npTestConnection) {
    nbMain->SetActivePage(npDocs);
  }
  UpdateButtons();
}

void TfQacConfigWizard::SaveChanges() {
  // Values the wizard replaced are stored as shown, as typed ones are.
  const bool changed = HasChanges() || !theReplaced.empty();
  theStoredNow = false;
  if (!changed && !theNeedRestart) {
    // Nothing to store and no restart due: no settings step runs, and the page says so.
    lSaved->setText("Nothing changed, nothing stored: the settings saved before stay, and the service was not "
                    "restarted.");
    lSaved->setVisible(theMode == qa::omService);
  }
  if (changed || theNeedRestart) {
    theSaving = true;
    UpdateButtons();
    if (theHooks.StoreAndRestart && theMode == qa::omService) {
      StartStoreAndRestart(changed);
      return;
    }
    if (changed) {
      ShowProgress("Saving configuration...");
      qa::TQaServiceSettings s;
      s.Mode = theMode;
      s.ConfigPath = S(eConfigPath->text());
      s.Port = uint16_t(PortOf(nePort));
      s.CertPath = S(eCertPath->text());
      s.KeyPath = S(eKeyPath->text());
      std::string error;
      bool stored = false;
      try {
        stored = theHooks.Store && theHooks.Store(s, error);
        if (!stored && error.empty()) error = "The settings could not be stored.";
      } catch (const std::exception& e) {
        error = e.what();
      }
      if (!stored) {
        // Nothing restarts with settings that were not written.
        theSaving = false;
        aiProgress->setEnabled(false);
        nbMain->SetActivePage(npService);
        UpdateButtons();
        SaveFailed(error);
        return;
      }
      theConfigPath = s.ConfigPath;
      thePort = s.Port;
      theCertPath = s.CertPath;
      theKeyPath = s.KeyPath;
      theNeedRestart = true;
      theStoredNow = true;
      theReplaced.clear();
      ShowReplaced();
    }
    if (theNeedRestart && theMode == qa::omService && theHooks.Service) {
      ShowProgress("Restarting service...");
      theHooks.Service->ResetCancel();
      auto service = theHooks.Service;
      const auto budget = theHooks.RestartBudget, pause = theHooks.RestartPause;
      theRestart = std::thread([this, service, budget, pause] {
        std::string error;
        try {
          service->RestartService(budget, pause);
        } catch (const std::exception& e) {
          error = e.what();
          if (error.empty()) error = "The service could not be restarted.";
        }
        QMetaObject::invokeMethod(this, [this, error] { RestartDone(error); }, Qt::QueuedConnection);
      });
      UpdateButtons();
      return;
    }
    theSaving = false;
    UpdateButtons();
    // Stored, nothing to restart (no service).
    if (theStoredNow) ShowSaved(true, false);
  }
  PrepareTestPage();
  UpdateButtons();
}

void TfQacConfigWizard::ShowSaved(bool aStored, bool aRestarted) {
  std::string text;
  if (aStored) {
    const auto orNone = [](const std::string& aPath) { return aPath.empty() ? std::string("none") : aPath; };
    text = "Saved" + (theHooks.SettingsFile.empty() ? std::string() : " to " + theHooks.SettingsFile) + ": port " +
           std::to_string(thePort) + ", default configuration " + orNone(theConfigPath) + ", certificate " +
           orNone(theCertPath) + ", key " + orNone(theKeyPath) + ".";
    if (aRestarted) text += " The service was restarted with these settings.";
  } else if (aRestarted) {
    text = "The service was restarted with the settings saved before.";
  }
  lSaved->setText(Q(text));
  lSaved->setVisible(!text.empty());
}

void TfQacConfigWizard::StartStoreAndRestart(bool aChanged) {
  ShowProgress(aChanged ? "Saving configuration..." : "Restarting service...");
  qa::TQaServiceSettings s;
  s.Mode = theMode;
  s.ConfigPath = S(eConfigPath->text());
  s.Port = uint16_t(PortOf(nePort));
  s.CertPath = S(eCertPath->text());
  s.KeyPath = S(eKeyPath->text());
  auto step = theHooks.StoreAndRestart;
  theRestart = std::thread([this, step, s, aChanged] {
    bool stored = false;
    std::string error;
    std::vector<std::string> command;
    try {
      step(aChanged ? &s : nullptr);
      stored = true;
    } catch (const EQacElevatedSaveError& e) {
      stored = e.Stored;
      error = e.what();
      command = e.Command;
      if (error.empty()) error = stored ? "no reason given." : "The settings were not saved.";
    } catch (const std::exception& e) {
      error = e.what();
      if (error.empty()) error = "The settings were not saved.";
    }
    QMetaObject::invokeMethod(
        this, [this, s, aChanged, stored, error, command] { StoreAndRestartDone(s, aChanged, stored, error, command); },
        Qt::QueuedConnection);
  });
  UpdateButtons();
}

void TfQacConfigWizard::StoreAndRestartDone(const qa::TQaServiceSettings& aValues, bool aChanged, bool aStored,
                                            const std::string& aError, const std::vector<std::string>& aCommand) {
  if (theRestart.joinable()) theRestart.join();
  theSaving = false;
  aiProgress->setEnabled(false);
  if (aChanged && aStored) {
    theConfigPath = aValues.ConfigPath;
    thePort = aValues.Port;
    theCertPath = aValues.CertPath;
    theKeyPath = aValues.KeyPath;
    theReplaced.clear();
    ShowReplaced();
  }
  // Stored but not restarted: the next Save retries the restart alone.
  if (aStored) theNeedRestart = !aError.empty();
  if (!aError.empty()) {
    nbMain->SetActivePage(npService);
    UpdateButtons();
    if (aStored) RestartFailed(aError);
    else SaveFailed(aError, aCommand);
    return;
  }
  ShowSaved(aChanged, true);
  PrepareTestPage();
  UpdateButtons();
}

void TfQacConfigWizard::RestartDone(const std::string& aError) {
  if (theRestart.joinable()) theRestart.join();
  theSaving = false;
  aiProgress->setEnabled(false);
  if (!aError.empty()) {
    nbMain->SetActivePage(npService);
    UpdateButtons();
    RestartFailed(aError);
    return;
  }
  theNeedRestart = false;
  ShowSaved(theStoredNow, true);
  PrepareTestPage();
  UpdateButtons();
}

void TfQacConfigWizard::SaveFailed(const std::string& aError, const std::vector<std::string>& aCommand) {
  // The log keeps what the box says (the command on one line); the box adds where the
  // log is.
  std::string command;
  QStringList words;
  for (const std::string& w : aCommand) {
    command += (command.empty() ? "" : " ") + w;
    words << Q(w);
  }
  vm::VmApp().Log().Error("Service: " + aError + (command.empty() ? "" : " " + command));
  const std::string logNote = theHooks.LogFile.empty() ? "" : "\n\nThe configurator's log: " + theHooks.LogFile;
  if (theHooks.Tell) theHooks.Tell("Service", Q(aError + logNote), true, words);
  // A refused value: back to its field.
  QLineEdit* field = nullptr;
  switch (QacRefusalField(aError)) {
    case TQacField::fPort: field = nePort; break;
    case TQacField::fConfig: field = eConfigPath; break;
    case TQacField::fCert: field = eCertPath; break;
    case TQacField::fKey: field = eKeyPath; break;
    case TQacField::fNone: break;
  }
  if (field && nbMain->ActivePage() == npService) FocusField(field);
  else FocusGoOn();
}

void TfQacConfigWizard::FocusField(QLineEdit* aField) {
  aField->setFocus(Qt::OtherFocusReason);
  aField->selectAll();
  if (QScrollArea* scroll = ScrollAreaOf(aField)) scroll->ensureWidgetVisible(aField, kFieldMargin, kFieldMargin);
}

void TfQacConfigWizard::FocusFirstField(lw::TLwNotebookPage* aPage) {
  if (!aPage) return;
  if (aPage == npProgress) {
    npProgress->setFocus(Qt::OtherFocusReason);
    return;
  }
  // The page's fields in the order Tab visits them.
  for (QWidget* w = aPage->nextInFocusChain(); w && w != aPage; w = w->nextInFocusChain()) {
    if (!aPage->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(aPage))
      continue;
    // As Tab gives it: an edit's text selected, the focus drawn (also on a button).
    setAttribute(Qt::WA_KeyboardFocusChange);
    w->setFocus(Qt::TabFocusReason);
    if (QScrollArea* scroll = ScrollAreaOf(w)) {
      // What the save did is read first: the page opens at it where the page has no room
      // for it and the field together (the field is a Tab or PageDown away).
      if (aPage == npTestConnection && lSaved->isVisibleTo(aPage))
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->minimum());
      else
        scroll->ensureWidgetVisible(w, kFieldMargin, kFieldMargin);
    }
    return;
  }
}

void TfQacConfigWizard::FocusGoOn() {
  if (bNext->isEnabled() && bNext->isVisible()) {
    // Drawn with its focus frame, as a button reached by the keyboard.
    setAttribute(Qt::WA_KeyboardFocusChange);
    bNext->setFocus(Qt::TabFocusReason);
  } else {
    FocusFirstField(nbMain->ActivePage());
  }
}

void TfQacConfigWizard::Refuse(const QString& aCaption, const QString& aText, QLineEdit* aField) {
  Warn(aCaption, aText);
  FocusField(aField);
}

void TfQacConfigWizard::RestartFailed(const std::string& aReason) {
  const std::string where = theHooks.SettingsFile.empty() ? "" : " to " + theHooks.SettingsFile;
  // What to do: Save retries the restart alone; a restart that failed (not one given up
  // with Cancel) names where the service and its manager say why, once.
  const bool cancelled = theHooks.Service && theHooks.Service->Cancelled();
  const std::string hint = QacServiceLogHint();
  std::string todo = cancelled ? "Save again to restart the service with these settings."
                               : "Save again to retry the restart.";
  if (!cancelled && aReason.find(hint) == std::string::npos) todo += " The service's reasons are in " + hint + ".";
  SaveFailed("The settings were saved" + where + ", but the service could not be restarted: " + aReason + "\n" +
             todo);
}

void TfQacConfigWizard::Warn(const QString& aCaption, const QString& aText) {
  vm::VmApp().Log().Warning(S(aCaption) + ": " + S(aText));
  if (theHooks.Tell) theHooks.Tell(aCaption, aText, false, {});
}

void TfQacConfigWizard::bBackClick() {
  if (theSaving) return;
  if (nbMain->ActivePage() == npDocs) nbMain->SetActivePage(npTestConnection);
  else if (nbMain->ActivePage() == npTestConnection && theMode == qa::omService) nbMain->SetActivePage(npService);
  UpdateButtons();
}

void TfQacConfigWizard::bCloseClick() {
  if (theSaving) {
    if (theHooks.Service) theHooks.Service->Cancel();
    UpdateButtons();
    return;
  }
  close();
}

bool TfQacConfigWizard::FormCloseQuery() {
  if (theSaving) return false;
  // Values that were stored are saved, also when the restart after them failed (the
  // message said so): only what was typed and not stored is asked about. No, which
  // keeps the window and what was typed, is the default answer.
  if (HasChanges() &&
      !(theHooks.Ask && theHooks.Ask("Configuration", "Some settings have been changed but not saved. Are you sure you "
                                                      "want to close the configuration wizard without saving your "
                                                      "changes?",
                                     false))) {
    // Back to the button that goes on, as after every message (not Close, where the
    // next Space would ask again).
    FocusGoOn();
    return false;
  }
  if (theHooks.SavePlacement) {
    // A placement that cannot be saved never keeps the window open.
    try {
      std::vector<TQacMonitor> monitors;
      for (QScreen* s : QGuiApplication::screens()) {
        const QRect a = s->availableGeometry();
        const double dpr = s->devicePixelRatio();
        monitors.push_back({{int(a.x() * dpr), int(a.y() * dpr), int(a.width() * dpr), int(a.height() * dpr)},
                            int(96 * dpr + 0.5)});
      }
      const double dpr = devicePixelRatioF();
      // A maximised window keeps its normal rectangle for the monitor it will come back on.
      const bool maximized = isMaximized();
      // The window's own area without the frame: that is what ApplyPlacement puts back
      // (the frame is the window manager's and is not known before the window is shown).
      const QRect g = maximized && normalGeometry().isValid() ? normalGeometry() : geometry();
      const TQacRect rect{int(g.x() * dpr), int(g.y() * dpr), int(g.width() * dpr), int(g.height() * dpr)};
      theHooks.SavePlacement(QacMakePlacement(rect, maximized ? TQacWindowState::wsMaximized
                                                              : TQacWindowState::wsNormal,
                                              int(96 * dpr + 0.5), monitors));
    } catch (const std::exception& e) {
      qWarning("Window placement not saved: %s", e.what());
    }
  }
  return true;
}

void TfQacConfigWizard::keyPressEvent(QKeyEvent* aEvent) {
  if (aEvent->key() == Qt::Key_Escape && aEvent->modifiers() == Qt::NoModifier) {
    if (bClose->isEnabled()) bClose->click();
    return;
  }
  QDialog::keyPressEvent(aEvent);
}

void TfQacConfigWizard::closeEvent(QCloseEvent* aEvent) {
  bool allow = false;
  if (!lw::LwSafeCall("FormCloseQuery", [&] { allow = FormCloseQuery(); })) allow = !theSaving;
  if (!allow) {
    if (theSaving && theHooks.Service) theHooks.Service->Cancel();
    aEvent->ignore();
    return;
  }
  QDialog::closeEvent(aEvent);
}

void TfQacConfigWizard::PrepareTestPage() {
  if (theMode == qa::omService) {
    chUsingSSL->setChecked(!theCertPath.empty() && !theKeyPath.empty());
    chUsingSSL->setEnabled(false);
    eSslHostname->setEnabled(chUsingSSL->isChecked());
    if (!chUsingSSL->isChecked()) eSslHostname->setText("localhost");
    nbTestPort->setText(QString::number(thePort));
    nbTestPort->setEnabled(false);
  } else {
    chUsingSSL->setEnabled(true);
    eSslHostname->setEnabled(chUsingSSL->isChecked());
    nbTestPort->setEnabled(true);
  }
  nbMain->SetActivePage(npTestConnection);
  if (!chUsingSSL->isEnabled() && eSslHostname->isEnabled() && eSslHostname->text() == "localhost")
    eSslHostname->clear();
  // The first field: the TLS box, else the host, else Test Connection (the test opens a
  // browser outside the window only when the operator asks for it).
  FocusFirstField(npTestConnection);
}

void TfQacConfigWizard::chUsingSSLClick() { eSslHostname->setEnabled(chUsingSSL->isChecked()); }

void TfQacConfigWizard::bTestConnectionClick() {
  if (chUsingSSL->isChecked() && eSslHostname->text().trimmed().isEmpty()) {
    Refuse("Connection Test",
           "To test SSL connection you need to provide the hostname used to generate the certificate.\nThe host "
           "name is empty: type the name the certificate was made for (its common name), e.g. server.example.com.",
           eSslHostname);
    return;
  }
  const int port = PortOf(nbTestPort);
  if (port < 1 || port > 65535) {
    Refuse("Connection Test",
           Q("Invalid websocket port number given. Please fix it!\n" + QacPortProblem(S(nbTestPort->text().trimmed()))),
           nbTestPort);
    return;
  }
  ShowTestPage();
}

void TfQacConfigWizard::ShowTestPage() {
  const bool ssl = chUsingSSL->isChecked();
  const std::string host = ssl ? S(eSslHostname->text().trimmed()) : std::string("localhost");
  const std::string url = QacTestUrl(theHooks.AppFolder, host, uint16_t(PortOf(nbTestPort)), ssl);
  const std::string file = theRedirects.Write(url);
  if (theHooks.Start) theHooks.Start(QacOpenCommand(file));
}

void TfQacConfigWizard::OpenLink(const std::string& aTarget) {
  if (theHooks.Start) theHooks.Start(QacOpenCommand(aTarget));
}

void TfQacConfigWizard::Browse(QLineEdit* aEdit, const QString& aFilter, const QString& aTitle) {
  QString start = aEdit->text();
  if (start.isEmpty()) {
    // An empty edit starts where the other TLS file is: a certificate and its key
    // usually lie side by side.
    const QLineEdit* other = aEdit == eCertPath ? eKeyPath : aEdit == eKeyPath ? eCertPath : nullptr;
    if (other && !other->text().isEmpty()) start = Q(std::filesystem::path(S(other->text())).parent_path().string());
  }
  const QString file = theHooks.PickFile ? theHooks.PickFile(aTitle, start, aFilter)
                                         : QFileDialog::getOpenFileName(this, aTitle, start, aFilter,
                                                                        nullptr, QFileDialog::DontUseNativeDialog);
  if (!file.isEmpty()) aEdit->setText(file);
}

void TfQacConfigWizard::resizeEvent(QResizeEvent* aEvent) {
  QDialog::resizeEvent(aEvent);
  // Below this height the pages get the room the header's second line took.
  CompactHeader(height() < 400);
}

void TfQacConfigWizard::CompactHeader(bool aCompact) {
  if (theHeaderSet && aCompact == theCompact) return;
  theCompact = aCompact;
  theHeaderSet = true;
  QFont f = font();
  f.setPointSizeF(f.pointSizeF() * (aCompact ? 1.15 : 1.4));
  f.setBold(true);
  theTitle->setFont(f);
  theHeaderInfo->setVisible(!aCompact);
  theHeader->setMinimumHeight(aCompact ? 0 : 73);
  // The logo drawn at the screen's pixels, as large as the header's lines.
  const int logo = aCompact ? 32 : 48;
  const double dpr = devicePixelRatioF();
  QPixmap picture = QPixmap::fromImage(QacLogo(int(std::ceil(logo * dpr))));
  picture.setDevicePixelRatio(dpr);
  iLogo->setFixedSize(logo, logo);
  iLogo->setPixmap(picture);
}

bool TfQacConfigWizard::OwnWindow(const QWidget* aWindow) const {
  // The wizard, the boxes and dialogs it opens (over it, or modal while it waits).
  for (const QWidget* w = aWindow; w; w = w->parentWidget())
    if (w == this) return true;
  return aWindow && aWindow == QApplication::activeModalWidget() && isVisible();
}

bool TfQacConfigWizard::FittedToFrame() const { return theFit->FittedToFrame(); }

bool TfQacConfigWizard::eventFilter(QObject* aWatched, QEvent* aEvent) {
  auto* widget = qobject_cast<QWidget*>(aWatched);
  const QEvent::Type type = aEvent->type();
  if (widget && (type == QEvent::KeyPress || type == QEvent::KeyRelease) && OwnWindow(widget->window())) {
    // Enter, Space and Esc held down: the window that had the press takes its repeats;
    // a message box opened by the press, and the wizard once a box the press answered is
    // gone, take none (one answer per press).
    const auto* key = static_cast<QKeyEvent*>(aEvent);
    const int k = key->key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space || k == Qt::Key_Escape) {
      const auto at = std::find_if(theKeysDown.begin(), theKeysDown.end(), [k](const auto& d) { return d.first == k; });
      if (!key->isAutoRepeat()) {
        if (type == QEvent::KeyPress && at == theKeysDown.end()) theKeysDown.emplace_back(k, widget->window());
        else if (type == QEvent::KeyPress) at->second = widget->window();
        if (type == QEvent::KeyRelease && at != theKeysDown.end()) theKeysDown.erase(at);
      } else if (at == theKeysDown.end() || at->second != widget->window()) {
        return true;
      }
    }
  }
  if (!widget || widget->window() != this) return QDialog::eventFilter(aWatched, aEvent);
  if (type == QEvent::Shortcut) {
    // A label's hot key shows its field even when that has the focus already (no focus
    // event then): the field's page scrolls to it.
    if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy())
      if (QScrollArea* area = ScrollAreaOf(label->buddy()))
        QTimer::singleShot(0, area, [area, buddy = QPointer<QWidget>(label->buddy())] {
          if (buddy) area->ensureWidgetVisible(buddy, kFieldMargin, kFieldMargin);
        });
    return QDialog::eventFilter(aWatched, aEvent);
  }
  QScrollArea* scroll = ScrollAreaOf(widget);
  if (!scroll || !scroll->widget() || !scroll->widget()->isAncestorOf(widget)) return QDialog::eventFilter(aWatched, aEvent);
  QScrollBar* bar = scroll->verticalScrollBar();
  if (aEvent->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(aEvent);
    if ((key->key() == Qt::Key_PageDown || key->key() == Qt::Key_PageUp) && key->modifiers() == Qt::NoModifier &&
        bar->maximum() > bar->minimum()) {
      bar->triggerAction(key->key() == Qt::Key_PageDown ? QAbstractSlider::SliderPageStepAdd
                                                        : QAbstractSlider::SliderPageStepSub);
      return true;
    }
  } else if (aEvent->type() == QEvent::FocusIn &&
             static_cast<QFocusEvent*>(aEvent)->reason() != Qt::MouseFocusReason) {
    // The texts before the first field and after the last one have no field of their own:
    // the first and the last field bring them along.
    QWidget* content = scroll->widget();
    const QRect at(widget->mapTo(content, QPoint(0, 0)), widget->size());
    bool above = false, below = false;
    for (auto* other : content->findChildren<QWidget*>()) {
      if (other == widget || !(other->focusPolicy() & Qt::TabFocus) || !other->isEnabled() ||
          !other->isVisibleTo(content))
        continue;
      const int y = other->mapTo(content, QPoint(0, 0)).y();
      above |= y + other->height() <= at.top();
      below |= y >= at.bottom();
    }
    if (!above) bar->setValue(bar->minimum());
    else if (!below) bar->setValue(bar->maximum());
    scroll->ensureWidgetVisible(widget, kFieldMargin, kFieldMargin);
  }
  return QDialog::eventFilter(aWatched, aEvent);
}

void TfQacConfigWizard::FitOnScreen() { theFit->Fit(); }

TQacField QacWarningField(const std::string& aWarning) {
  // The settings layer names the value in quotes; a port out of range is said alone.
  if (aWarning.rfind("Invalid server port number ", 0) == 0) return TQacField::fPort;
  const std::pair<const char*, TQacField> names[] = {{"\"Port\"", TQacField::fPort},
                                                     {"\"ConfigPath\"", TQacField::fConfig},
                                                     {"\"SSL Certificate Path\"", TQacField::fCert},
                                                     {"\"SSL Key Path\"", TQacField::fKey}};
  for (const auto& [name, field] : names)
    if (aWarning.find(name) != std::string::npos) return field;
  return TQacField::fNone;
}

// ---------------------------------------------------------------------------------------------

TQacWizardHooks QacSystemHooks(const std::string& aAppFolder) {
  TQacWizardHooks h;
  h.AppFolder = aAppFolder;
  h.ExamplesFolder = QacProgramExamplesFolder(aAppFolder);
  h.TempFolder = QStandardPaths::writableLocation(QStandardPaths::TempLocation).toStdString();
  h.Load = [](qa::TQaServiceSettings& s, std::vector<std::string>& warnings) {
    const bool found = qa::LoadServiceSettings(vm::TVmRootKey::HKEY_LOCAL_MACHINE, s, warnings);
    // A value of the wrong type is read as missing: said on standard error and in the
    // log (and, for the page's values, on the page).
    for (const auto& w : warnings) {
      qWarning("%s", w.c_str());
      vm::VmApp().Log().Warning("Configuration: " + w);
    }
    return found;
  };
  h.SettingsFile = vm::TVmRegistryHive::FileNameOf(vm::TVmRootKey::HKEY_LOCAL_MACHINE);
  auto service = std::make_shared<TQacSystemdControl>();
  h.Service = service;
  h.Store = [service, file = h.SettingsFile](const qa::TQaServiceSettings& s, std::string& error) {
    // As root the wizard stores itself: what the service would refuse at its start is
    // refused first, as the settings step does.
    if (s.Mode == qa::omService) {
      error = QacCheckServiceStart(s, service->UnitText(TQacClock::now() + std::chrono::seconds(10)));
      if (!error.empty()) return false;
    }
    if (qa::StoreServiceSettings(vm::TVmRootKey::HKEY_LOCAL_MACHINE, s, error)) return true;
    error = QacSettingsWriteMessage(error, file);
    return false;
  };
  if (geteuid() != 0) {
    // The machine settings and the service are root's: a normal user saves through
    // pkexec, into the settings file the wizard read.
    auto elevated = std::make_shared<TQacElevatedSave>(QCoreApplication::applicationFilePath().toStdString(), nullptr,
                                                       "pkexec", h.SettingsFile);
    h.StoreAndRestart = [elevated](const qa::TQaServiceSettings* aStore) { elevated->Run(aStore); };
  }
  // The boxes fit their screen, take plain text only (paths and values as typed are
  // never read as markup), and open with the focus on their default button.
  h.Ask = [](const QString& c, const QString& t, bool yesIsDefault) {
    lw::TLwMessageDialog box(QApplication::activeWindow());
    box.setWindowTitle(c);
    box.SetText(t);
    box.SetIcon(lw::TLwMessageBoxIcon::Question);
    box.AddButton(lw::IDYES);
    box.AddButton(lw::IDNO);
    box.SetDefaultResult(yesIsDefault ? lw::IDYES : lw::IDNO);
    box.SetEscapeResult(lw::IDNO);
    return box.Run() == lw::IDYES;
  };
  h.Tell = [](const QString& c, const QString& t, bool error, const QStringList& command) {
    lw::TLwMessageDialog box(QApplication::activeWindow());
    box.setWindowTitle(c);
    box.SetText(t);
    box.SetCommand(command);
    box.SetIcon(error ? lw::TLwMessageBoxIcon::Error : lw::TLwMessageBoxIcon::Warning);
    box.AddButton(lw::IDOK);
    box.SetDefaultResult(lw::IDOK);
    box.SetEscapeResult(lw::IDOK);
    box.Run();
  };
  h.Start = [](const std::vector<std::string>& args) {
    QStringList rest;
    for (size_t i = 1; i < args.size(); ++i) rest << QString::fromStdString(args[i]);
    if (!QProcess::startDetached(QString::fromStdString(args.at(0)), rest))
      qWarning("Cannot start %s", args.at(0).c_str());
  };
  auto keyPath = [] {
    std::vector<std::string> path;
    std::string part;
    for (char c : qa::QaAppRegistryKey() + "\\") {
      if (c == '\\') {
        if (!part.empty()) path.push_back(part);
        part.clear();
      } else {
        part += c;
      }
    }
    return path;
  };
  const std::string userHive = vm::TVmRegistryHive::FileNameOf(vm::TVmRootKey::HKEY_CURRENT_USER);
  h.ReadPlacement = [=] {
    // An older version's placements are taken over once, then kept per version.
    return QacReadPlacement(userHive, QacAdoptPlacements(qa::kQaAppBaseRegistryKey), "fQacConfigWizard");
  };
  h.SavePlacement = [=](const TQacPlacement& p) { QacWritePlacement(userHive, keyPath(), "fQacConfigWizard", p); };
  return h;
}

}  // namespace qac
