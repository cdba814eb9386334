// The gallery's window: the controls of the component library on one window, a
// notebook with its pages, the accelerator manager, the activity indicator, line and
// link labels, and the language-aware window with a label and a button that follow a
// small language store filled at start-up.
#include "uLwGallery.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "uLwAccelManager.h"
#include "uLwAnimatedImage.h"
#include "uLwButton.h"
#include "uLwButtonEdit.h"
#include "uLwComboEdit.h"
#include "uLwGlyphSpeedButton.h"
#include "uLwEdit.h"
#include "uLwFocusFrame.h"
#include "uLwRadioButton.h"
#include "uLwLineLabel.h"
#include "uLwLinkLabel.h"
#include "uLwNotebook.h"
#include "uLwSafeCall.h"
#include "uLwqApplication.h"
#include "uLwqControls.h"
#include "uQacConnectionTest.h"

namespace lw {

namespace {

void FillStore(TLwqLangData& aData) {
  auto* en = aData.Languages().AddLanguage(std::make_unique<TLwqLanguage>("English", "EN", "en_US", 1033, true));
  auto* de = aData.Languages().AddLanguage(std::make_unique<TLwqLanguage>("Deutsch", "DE", "de_DE", 1031, false));
  // Captions named like the message-box buttons give the boxes their buttons' texts.
  const char* rows[][4] = {{"", "1", "Save plan", "Plan speichern"},
                           {"", "2", "Writes the plan to disk", "Schreibt den Plan"},
                           {"", "3", "Material:", "Material:"},
                           {"", "4", "Save", "Speichern"},
                           {"", "5", "Save the plan for %d sheets of %s?", "Den Plan f\xC3\xBCr %d Platten %s speichern?"},
                           {"Yes", "6", "&Yes", "&Ja"},
                           {"No", "7", "&No", "&Nein"}};
  for (auto& r : rows) {
    auto c = std::make_unique<TLwqCaption>(r[0], uint32_t(std::atoi(r[1])));
    c->AddWord(en, r[2]);
    c->AddWord(de, r[3]);
    aData.Captions().AddCaption(std::move(c));
  }
}

// A drop-down list of materials: a popup of the gallery's own (the library attaches
// none). A click on a material chooses it; typing in the edit moves the selection to
// the first material that starts with the text; Up and Down move it while it is open.
class TMaterialPopup : public TLwEditPopup {
 public:
  explicit TMaterialPopup(QWidget* aOwner) : TLwEditPopup(aOwner), theList(new QListWidget(this)) {
    theList->setFocusPolicy(Qt::NoFocus);
    theList->addItems({QStringLiteral("Oak 19 mm"), QStringLiteral("Birch 18 mm"), QStringLiteral("Beech 22 mm"),
                       QStringLiteral("MDF 16 mm"), QStringLiteral("Chipboard 18 mm")});
    resize(170, 5 * theList->sizeHintForRow(0) + 6);
    theList->setGeometry(rect());
    QObject::connect(theList, &QListWidget::itemClicked, [this] { LwSafeCall("Material chosen", [&] { CloseUp(true); }); });
  }
  QVariant GetValue() const override {
    const QListWidgetItem* item = theList->currentItem();
    return item ? QVariant(item->text()) : QVariant();
  }
  void SetValue(const QVariant& aValue) override { Find(aValue.toString(), Qt::MatchExactly); }
  void Find(const QString& aText, Qt::MatchFlags aHow) {
    const auto found = aText.isEmpty() ? QList<QListWidgetItem*>() : theList->findItems(aText, aHow);
    theList->setCurrentItem(found.isEmpty() ? nullptr : found.first());
  }
  void Step(int aBy) {
    const int row = std::clamp(theList->currentRow() + aBy, 0, theList->count() - 1);
    theList->setCurrentRow(row);
  }

 private:
  QListWidget* theList;
};

class TMaterialEdit : public TLwComboEdit {
 public:
  TMaterialEdit() : thePopup(new TMaterialPopup(this)) {
    SetPopup(thePopup);
    SetGlyphKind(TLwGlyphKind::gkDropDown);
  }

 protected:
  void PopupChange() override { thePopup->Find(text(), Qt::MatchStartsWith); }
  void keyPressEvent(QKeyEvent* aEvent) override {
    if (PopupVisible() && (aEvent->key() == Qt::Key_Up || aEvent->key() == Qt::Key_Down) &&
        aEvent->modifiers() == Qt::NoModifier) {
      LwSafeCall("Material step", [&] { thePopup->Step(aEvent->key() == Qt::Key_Up ? -1 : 1); });
      return;
    }
    TLwComboEdit::keyPressEvent(aEvent);
  }

 private:
  TMaterialPopup* thePopup;
};

}  // namespace

TLwGallery::TLwGallery() : AppLink(Main), Accel(&Window) {
  TLwqMain& main = Main;
  QWidget& window = Window;
  FillStore(main.Translations());
  main.SetCurrentLanguage(main.Translations().Languages().Default());

  window.setObjectName(QStringLiteral("fGallery"));
  window.setWindowTitle(QStringLiteral("Component gallery"));
  // Everything on one scrolled area: a window that the screen makes smaller than its
  // controls (a small screen, a large scale) scrolls instead of cutting them off.
  auto* outer = new QVBoxLayout(&window);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(&window);
  scroll->setObjectName(QStringLiteral("sbGallery"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // Scrolled by the focus moving (below), no tab stop of its own.
  scroll->setFocusPolicy(Qt::NoFocus);
  outer->addWidget(scroll);
  auto* content = new QWidget;
  scroll->setWidget(content);
  auto* layout = new QVBoxLayout(content);

  auto* heading = new TLwLineLabel(QStringLiteral("Notebook pages (Ctrl+Tab):"));
  heading->setMinimumHeight(22);
  layout->addWidget(heading);

  auto* book = new TLwNotebook;
  book->setMinimumSize(460, 120);
  const char* pageNames[] = {"Sheets", "Bars", "Options"};
  for (const char* name : pageNames) {
    auto* page = new TLwNotebookPage;
    page->SetCaption(QString::fromUtf8(name));
    page->SetNotebook(book);
    auto* pl = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(QStringLiteral("2800 x 2070"));
    auto* label = new QLabel(QStringLiteral("Size of %1:").arg(QString::fromUtf8(name)));
    label->setBuddy(edit);
    row->addWidget(label);
    row->addWidget(edit);
    pl->addLayout(row);
    pl->addWidget(new QCheckBox(QStringLiteral("Use offcuts")));
    pl->addWidget(new QCheckBox(QStringLiteral("Rotate pieces")));
  }
  book->SetActivePageIndex(0);
  layout->addWidget(book);

  auto* buttons = new QHBoxLayout;
  auto* back = new QPushButton(QStringLiteral("Back"));
  auto* next = new QPushButton(QStringLiteral("Next"));
  QObject::connect(back, &QPushButton::clicked, [book] { LwSafeCall("Back", [&] { book->SelectNextPage(false); }); });
  QObject::connect(next, &QPushButton::clicked, [book] { LwSafeCall("Next", [&] { book->SelectNextPage(true); }); });
  buttons->addWidget(back);
  buttons->addWidget(next);
  buttons->addStretch();
  layout->addLayout(buttons);

  layout->addWidget(new TLwLineLabel(QStringLiteral("Activity and links:")));
  auto* row = new QHBoxLayout;
  auto* spinner = new TLwAnimatedImage;
  spinner->setFixedSize(40, 40);
  spinner->SetCenter(true);
  spinner->SetFrames(LwActivityFrames());
  for (int i = 0; i < 3; ++i) spinner->TimerTick();  // a frame that shows the ring's direction
  row->addWidget(spinner);
  auto* link = new TLwLinkLabel(QStringLiteral("Open the examples folder"));
  link->SetAutoSize(true);
  // Reached with Tab like the other controls; Enter or Space opens it.
  link->setFocusPolicy(Qt::StrongFocus);
  link->SetLinkType(TLwLinkType::ltFILE);
  // The examples the configurator's wizard offers, wherever the gallery is started from.
  link->SetLink(QString::fromStdString(qac::QacProgramExamplesFolder(
      QCoreApplication::applicationDirPath().toStdString() + "/")));
  row->addWidget(link);
  row->addStretch();
  layout->addLayout(row);

  layout->addWidget(new TLwLineLabel(QStringLiteral("Buttons and edits:")));
  auto* controls = new QHBoxLayout;
  auto* glyphButton = new TLwButton(QStringLiteral("Optimise"));
  glyphButton->setFixedSize(90, 52);
  QImage glyph(16, 16, QImage::Format_ARGB32_Premultiplied);
  glyph.fill(Qt::transparent);
  {
    QPainter gp(&glyph);
    gp.setRenderHint(QPainter::Antialiasing);
    gp.setBrush(QColor(0, 140, 60));
    gp.setPen(Qt::NoPen);
    gp.drawPolygon(QPolygonF({QPointF(3, 2), QPointF(14, 8), QPointF(3, 14)}));
  }
  glyphButton->SetGlyph(glyph);
  controls->addWidget(glyphButton);
  auto* radios = new QWidget;
  auto* radioLayout = new QVBoxLayout(radios);
  auto* sheets = new TLwRadioButton(QStringLiteral("Sheets"), radios);
  auto* bars = new TLwRadioButton(QStringLiteral("Bars"), radios);
  radioLayout->addWidget(sheets);
  radioLayout->addWidget(bars);
  sheets->SetChecked(true);
  controls->addWidget(radios);
  auto* display = new TLwEdit;
  display->setText(QStringLiteral("Display mode: 2800 x 2070"));
  display->SetEditing(false);
  display->setMinimumWidth(170);
  controls->addWidget(display);
  auto* list = new TLwListView;
  list->addItems({QStringLiteral("Oak 19 mm"), QStringLiteral("Birch 18 mm"), QStringLiteral("MDF 16 mm")});
  list->SetItemHeight(18);
  list->setFixedSize(110, 60);
  controls->addWidget(list);
  layout->addLayout(controls);

  // Speed buttons of the built-in kinds and a combo edit with a drop-down list.
  auto* speeds = new QHBoxLayout;
  for (auto kind : {TLwSpeedButtonType::btSpinUp, TLwSpeedButtonType::btSpinDown, TLwSpeedButtonType::btDropDown,
                    TLwSpeedButtonType::btEllipsis}) {
    auto* speed = new TLwGlyphSpeedButton;
    speed->SetButtonType(kind);
    speed->setFixedSize(25, 25);
    speeds->addWidget(speed);
  }
  auto* materialEdit = new TMaterialEdit;
  materialEdit->setText(QStringLiteral("Oak 19 mm"));
  materialEdit->setFixedWidth(170);
  speeds->addWidget(materialEdit);
  speeds->addStretch();
  layout->addLayout(speeds);

  layout->addWidget(new TLwLineLabel(QStringLiteral("Language-aware controls:")));
  auto* lwq = new TLwqWindow;
  lwq->setObjectName(QStringLiteral("lwqWindow"));
  lwq->setMinimumHeight(70);
  lwq->SetLwqMain(&main);
  auto* lwqLayout = new QHBoxLayout(lwq);
  auto* material = new TLwqLabel(QStringLiteral("Material"));
  auto* materialBox = new QComboBox;
  materialBox->addItems({QStringLiteral("Oak 19 mm"), QStringLiteral("Birch 18 mm")});
  material->setBuddy(materialBox);
  auto* save = new TLwqButton(QStringLiteral("Save"));
  auto* language = new QComboBox;
  language->addItems({QStringLiteral("English"), QStringLiteral("Deutsch")});
  lwqLayout->addWidget(material);
  lwqLayout->addWidget(materialBox);
  lwqLayout->addWidget(save);
  lwqLayout->addWidget(language);
  layout->addWidget(lwq);
  auto* keyText = new QLabel;
  layout->addWidget(keyText);
  lwq->OnKeyTextChange = [keyText](TLwqWindow*, const std::string& t) { keyText->setText(QString::fromStdString(t)); };

  material->SetWindow(lwq);
  material->SetCaptionId(3);
  save->SetWindow(lwq);
  save->SetCaptionId(4);
  save->SetHintId(2);
  save->SetHotNameId(1);
  save->SetHotKey(TShortCut(vk::F1 + 1));
  save->SetStates(LwqBit(TLwqState::sEdit) | LwqBit(TLwqState::sBrowse));
  save->OnClick = [&main, materialBox](TLwPictureButton*) {
    LwSafeCall("Save", [&] {
      std::string material = materialBox->currentText().toStdString();
      // A question that would store: No, the answer that stores nothing, is the default.
      main.FormatMessageBox(5, {vm::TVarRec::From(12), vm::TVarRec::From(material)}, 1,
                            MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    });
  };
  QObject::connect(language, &QComboBox::currentIndexChanged, [&main](int i) {
    LwSafeCall("Language", [&] { main.SetCurrentLanguage(main.Translations().Languages().Items(i)); });
  });

  Accel.SetAutoCalcOnEvent(TLwAutoCalcEvent::acShow);
  LwSafeCall("Loaded", [&] { lwq->Loaded(); });
  LwShowKeyboardFocus(&window);

  // A control that takes the focus (Tab, a hot key) is scrolled into view.
  QObject::connect(qApp, &QApplication::focusChanged, scroll, [scroll](QWidget*, QWidget* aNow) {
    if (aNow && scroll->widget()->isAncestorOf(aNow)) scroll->ensureWidgetVisible(aNow);
  });
  // The whole gallery where the screen has room (with the room of a scroll bar where it
  // has not); Fit keeps the window on the screen.
  content->ensurePolished();
  content->layout()->activate();
  QSize whole = content->sizeHint().expandedTo(content->minimumSizeHint());
  const QRect room = TLwScreenFit::Room(&window);
  const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
  if (room.isValid() && whole.height() > room.height()) whole.rwidth() += bar;
  if (room.isValid() && whole.width() > room.width()) whole.rheight() += bar;
  window.resize(whole);
}

}  // namespace lw
