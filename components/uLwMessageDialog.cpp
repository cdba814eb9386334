#include "uLwMessageDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "uLwFocusFrame.h"
#include "uLwSafeCall.h"
#include "uLwScreenFit.h"

namespace lw {

namespace {

// The text's scrolled area: as large as its text at the width it is given, and as
// small as three lines when the screen has no more room.
class TTextArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  QSize Wanted;
  QSize sizeHint() const override { return Wanted.isValid() ? Wanted : QScrollArea::sizeHint(); }
  QSize minimumSizeHint() const override {
    if (!Wanted.isValid()) return QScrollArea::minimumSizeHint();
    return {Wanted.width(), std::min(Wanted.height(), 3 * fontMetrics().lineSpacing())};
  }
};

// The command's view: a Tab stop (its text is selected and copied from the keyboard too)
// whose focus shows as a frame in the highlight colour over its own frame, which the
// style draws alike with and without the focus.
class TCommandView : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  bool event(QEvent* aEvent) override {
    const bool done = QPlainTextEdit::event(aEvent);
    if (aEvent->type() == QEvent::Paint && hasFocus()) {
      // The viewport covers all within the frame: this paints the frame's area only.
      QPainter p(this);
      const int w = std::max(2, frameWidth());
      QPen pen(palette().color(QPalette::Highlight), w);
      pen.setJoinStyle(Qt::MiterJoin);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(rect()).adjusted(w / 2.0, w / 2.0, -w / 2.0, -w / 2.0));
    }
    return done;
  }
  void focusInEvent(QFocusEvent* aEvent) override {
    QPlainTextEdit::focusInEvent(aEvent);
    update();
  }
  void focusOutEvent(QFocusEvent* aEvent) override {
    QPlainTextEdit::focusOutEvent(aEvent);
    update();
  }
};

QDialogButtonBox::StandardButton StandardOf(int aResult) {
  switch (aResult) {
    case IDOK: return QDialogButtonBox::Ok;
    case IDCANCEL: return QDialogButtonBox::Cancel;
    case IDABORT: return QDialogButtonBox::Abort;
    case IDRETRY: return QDialogButtonBox::Retry;
    case IDIGNORE: return QDialogButtonBox::Ignore;
    case IDYES: return QDialogButtonBox::Yes;
    case IDNO: return QDialogButtonBox::No;
    default: return QDialogButtonBox::NoButton;
  }
}

}  // namespace

TLwMessageDialog::TLwMessageDialog(QWidget* aParent) : QDialog(aParent) {
  setObjectName(QStringLiteral("lwMessageDialog"));
  auto* root = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  theIconLabel = new QLabel(this);
  theIconLabel->setVisible(false);
  top->addWidget(theIconLabel, 0, Qt::AlignTop);
  auto* scroll = new TTextArea(this);
  theScroll = scroll;
  theScroll->setFrameShape(QFrame::NoFrame);
  theScroll->setWidgetResizable(true);
  theScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Scrolled with PageUp and PageDown from the buttons: no tab stop of its own.
  theScroll->setFocusPolicy(Qt::NoFocus);
  theScroll->viewport()->setAutoFillBackground(false);
  theText = new QLabel(theScroll);
  theText->setObjectName(QStringLiteral("lwMessageText"));
  theText->setTextFormat(Qt::PlainText);
  theText->setWordWrap(true);
  theText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  theText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  theScroll->setWidget(theText);
  top->addWidget(theScroll, 1);
  root->addLayout(top, 1);

  auto* command = new QHBoxLayout();
  theCommandView = new TCommandView(this);
  theCommandView->setObjectName(QStringLiteral("lwMessageCommand"));
  theCommandView->setReadOnly(true);
  theCommandView->setLineWrapMode(QPlainTextEdit::NoWrap);
  theCommandView->setTabChangesFocus(true);
  theCommandView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  command->addWidget(theCommandView, 1);
  // Broken again to the width the view gets (known only once the box is laid out).
  theCommandView->viewport()->installEventFilter(this);
  theCopy = new QPushButton(QStringLiteral("Copy"), this);
  theCopy->setObjectName(QStringLiteral("lwMessageCopy"));
  theCopy->setAutoDefault(false);
  QObject::connect(theCopy, &QPushButton::clicked, this, [this] {
    LwSafeCall("TLwMessageDialog.Copy", [this] {
      if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(CommandLine());
    });
  });
  LwShowKeyboardFocus(theCopy);
  command->addWidget(theCopy, 0, Qt::AlignTop);
  root->addLayout(command);
  theCommandView->setVisible(false);
  theCopy->setVisible(false);

  theButtons = new QDialogButtonBox(this);
  root->addWidget(theButtons);
  theFit = new TLwScreenFit(this);
}

TLwMessageDialog::~TLwMessageDialog() = default;

void TLwMessageDialog::SetIcon(TLwMessageBoxIcon aIcon) {
  theIcon = aIcon;
  QStyle::StandardPixmap which = QStyle::SP_MessageBoxInformation;
  switch (aIcon) {
    case TLwMessageBoxIcon::Error: which = QStyle::SP_MessageBoxCritical; break;
    case TLwMessageBoxIcon::Question: which = QStyle::SP_MessageBoxQuestion; break;
    case TLwMessageBoxIcon::Warning: which = QStyle::SP_MessageBoxWarning; break;
    case TLwMessageBoxIcon::Information: which = QStyle::SP_MessageBoxInformation; break;
    case TLwMessageBoxIcon::None: theIconLabel->setVisible(false); return;
  }
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  theIconLabel->setPixmap(style()->standardIcon(which, nullptr, this).pixmap(QSize(size, size), devicePixelRatioF()));
  theIconLabel->setVisible(true);
}

void TLwMessageDialog::SetText(const QString& aText) { theText->setText(aText); }
QString TLwMessageDialog::Text() const { return theText->text(); }

void TLwMessageDialog::SetCommand(const QStringList& aWords) {
  theCommand = aWords;
  theCommandView->setVisible(!aWords.isEmpty());
  theCopy->setVisible(!aWords.isEmpty());
  ShowCommand();
}

QString TLwMessageDialog::CommandLines(const QStringList& aWords, const QFontMetrics& aFont, int aWidth) {
  // Each line but the last ends in " \": the shell reads the lines as one command.
  const QString more = QStringLiteral(" \\");
  QStringList lines;
  QString line;
  for (const QString& word : aWords) {
    if (line.isEmpty()) {
      line = word;
      continue;
    }
    const QString longer = line + ' ' + word;
    if (aFont.horizontalAdvance(longer + more) <= aWidth) {
      line = longer;
    } else {
      lines << line + more;
      line = "  " + word;
    }
  }
  if (!line.isEmpty()) lines << line;
  return lines.join('\n');
}

void TLwMessageDialog::ShowCommand(int aViewWidth) {
  if (theCommand.isEmpty()) return;
  const QFontMetrics fm(theCommandView->font());
  const int view = aViewWidth >= 0 ? aViewWidth : theCommandView->viewport()->width();
  // The document's margins and a character to spare, so a line never touches the edge.
  const int width = std::max(fm.averageCharWidth() * 20, view - 8 - fm.averageCharWidth());
  const QString shown = CommandLines(theCommand, fm, width);
  if (shown != theCommandView->toPlainText()) theCommandView->setPlainText(shown);
  const int lines = int(shown.count('\n')) + 1;
  const int frame = 2 * theCommandView->frameWidth() + int(theCommandView->document()->documentMargin() * 2) + 2;
  const int bar = theCommandView->horizontalScrollBar()->sizeHint().height();
  // A word longer than the line needs the horizontal bar.
  bool tooWide = false;
  for (const QString& line : shown.split('\n')) tooWide |= fm.horizontalAdvance(line) > width;
  // All its lines where the screen has room; on a short screen at most a third of it
  // (the rest of the command then scrolls), so that the text and the buttons keep theirs.
  int height = lines * (fm.lineSpacing() + 1) + frame + (tooWide ? bar : 0);
  if (const QRect room = TLwScreenFit::Room(this); room.isValid())
    height = std::min(height, std::max(3 * fm.lineSpacing() + frame + bar, room.height() / 3));
  theCommandView->setFixedHeight(height);
}

QPushButton* TLwMessageDialog::AddButton(int aResult, const QString& aText) {
  QPushButton* b = nullptr;
  const QDialogButtonBox::StandardButton standard = StandardOf(aResult);
  if (standard != QDialogButtonBox::NoButton) {
    b = theButtons->addButton(standard);
  } else {
    const QString caption = aResult == IDTRYAGAIN    ? QStringLiteral("&Try Again")
                            : aResult == IDCONTINUE ? QStringLiteral("&Continue")
                                                    : QString::fromStdString(LwMessageBoxButtonText(aResult));
    b = theButtons->addButton(caption, QDialogButtonBox::AcceptRole);
  }
  if (!aText.isEmpty()) b->setText(aText);
  LwShowKeyboardFocus(b);
  theResults.emplace_back(b, aResult);
  QObject::connect(b, &QPushButton::clicked, this, [this, aResult] {
    theResult = aResult;
    QDialog::accept();
  });
  return b;
}

QList<QAbstractButton*> TLwMessageDialog::Buttons() const {
  QList<QAbstractButton*> out;
  for (const auto& [button, result] : theResults) out << button;
  return out;
}

void TLwMessageDialog::SetDefaultResult(int aResult) {
  for (const auto& [button, result] : theResults) button->setDefault(result == aResult);
}

QPushButton* TLwMessageDialog::DefaultButton() const {
  for (const auto& [button, result] : theResults)
    if (button->isDefault()) return button;
  return nullptr;
}

QSize TLwMessageDialog::WantedSize() const {
  const QRect room = TLwScreenFit::Room(this);
  const QFontMetrics fm(theText->font());
  const QMargins m = layout()->contentsMargins();
  const int icon = !theIconLabel->isHidden() ? theIconLabel->sizeHint().width() + layout()->spacing() : 0;
  const int bar = theScroll->verticalScrollBar()->sizeHint().width();
  // About sixty characters a line, and up to ninety for the command on one line, where
  // there is room; never wider than the screen.
  int width = std::max(fm.averageCharWidth() * 60, theButtons->sizeHint().width() - icon - bar);
  if (!theCommand.isEmpty()) {
    const QFontMetrics cf(theCommandView->font());
    const int around = 16 + 2 * theCommandView->frameWidth() + theCopy->sizeHint().width() + layout()->spacing();
    // Its longest word on a line of its own, with the room for its mark.
    int word = 0;
    for (const QString& w : theCommand)
      word = std::max(word, cf.horizontalAdvance("  " + w + " \\") + cf.averageCharWidth());
    const int line = cf.horizontalAdvance(CommandLine()) + around;
    width = std::max(width, std::max(std::min(line, fm.averageCharWidth() * 90), word + around) - icon - bar);
  }
  if (room.isValid()) width = std::min(width, room.width() - m.left() - m.right() - icon - bar);
  width = std::max(width, fm.averageCharWidth() * 10);
  // The bar's room is kept beside the text; a text that fits has the bar's room too.
  return {width + bar, theText->heightForWidth(width + bar)};
}

int TLwMessageDialog::Run() {
  theResult = theEscapeResult;
  Prepare();
  exec();
  return theResult;
}

void TLwMessageDialog::Prepare() {
  ensurePolished();
  static_cast<TTextArea*>(theScroll)->Wanted = WantedSize();
  theScroll->updateGeometry();
  layout()->activate();
  const QRect room = TLwScreenFit::Room(this);
  if (!theCommand.isEmpty()) {
    // The command broken for the width its view will have, so that the box's height
    // counts the lines it will show.
    int width = sizeHint().width();
    if (room.isValid()) width = std::min(width, room.width());
    const QMargins m = layout()->contentsMargins();
    ShowCommand(width - m.left() - m.right() - theCopy->sizeHint().width() - layout()->spacing() -
                2 * theCommandView->frameWidth());
    layout()->activate();
  }
  QSize size = sizeHint();
  if (room.isValid()) size = size.boundedTo(room.size());
  resize(size.expandedTo(minimumSizeHint()));
  if (theEscapeResult == 0) setWindowFlag(Qt::WindowCloseButtonHint, false);
}

void TLwMessageDialog::showEvent(QShowEvent* aEvent) {
  QDialog::showEvent(aEvent);
  // The default button (else the first) has the focus, drawn as it is from the keyboard.
  QPushButton* first = DefaultButton();
  if (!first && !theResults.empty()) first = theResults.front().first;
  if (first) {
    setAttribute(Qt::WA_KeyboardFocusChange);
    first->setFocus(Qt::TabFocusReason);
  }
}

bool TLwMessageDialog::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aWatched == theCommandView->viewport() && aEvent->type() == QEvent::Resize)
    LwSafeCall("TLwMessageDialog.ShowCommand", [this] {
      ShowCommand();
      // A command that takes more lines at its view's real width than was reckoned:
      // the box grows by them where the screen has room, so the text keeps its own.
      if (!isVisible()) return;
      layout()->activate();
      int want = sizeHint().height();
      if (const QRect room = TLwScreenFit::Room(this); room.isValid()) want = std::min(want, room.height());
      if (want > height()) resize(width(), want);
    });
  return QDialog::eventFilter(aWatched, aEvent);
}

void TLwMessageDialog::keyPressEvent(QKeyEvent* aEvent) {
  QScrollBar* bar = theScroll->verticalScrollBar();
  if ((aEvent->key() == Qt::Key_PageDown || aEvent->key() == Qt::Key_PageUp) &&
      aEvent->modifiers() == Qt::NoModifier && bar->maximum() > bar->minimum()) {
    bar->triggerAction(aEvent->key() == Qt::Key_PageDown ? QAbstractSlider::SliderPageStepAdd
                                                         : QAbstractSlider::SliderPageStepSub);
    return;
  }
  QDialog::keyPressEvent(aEvent);
}

void TLwMessageDialog::reject() {
  // Esc: only a box with an answer for it closes.
  if (theEscapeResult == 0) return;
  theResult = theEscapeResult;
  QDialog::reject();
}

}  // namespace lw
