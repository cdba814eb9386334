#include "uLwAccelManager.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <map>
#include <memory>
#include <optional>

#include "uLwAccelChar.h"
#include "uLwButton.h"
#include "uLwNotebook.h"
#include "uLwSafeCall.h"
#include "uVmExceptions.h"

namespace lw {

namespace {

std::u16string ToU16(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())); }
QString FromU16(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }

struct ButtonCaption : ILwCaptionComponent {
  explicit ButtonCaption(QAbstractButton* b) : B(b) {}
  std::u16string GetCaption() const override { return ToU16(B->text()); }
  void SetCaption(const std::u16string& c) override { B->setText(FromU16(c)); }
  QAbstractButton* B;
};

struct GlyphButtonCaption : ILwCaptionComponent {
  explicit GlyphButtonCaption(TLwButton* b) : B(b) {}
  std::u16string GetCaption() const override { return ToU16(B->Caption()); }
  void SetCaption(const std::u16string& c) override { B->SetCaption(FromU16(c)); }
  TLwButton* B;
};

struct LabelCaption : ILwCaptionComponent {
  explicit LabelCaption(QLabel* l) : L(l) {}
  std::u16string GetCaption() const override { return ToU16(L->text()); }
  void SetCaption(const std::u16string& c) override { L->setText(FromU16(c)); }
  QLabel* L;
};

struct TabCaption : ILwCaptionComponent {
  TabCaption(QTabWidget* t, int i) : T(t), I(i) {}
  std::u16string GetCaption() const override { return ToU16(T->tabText(I)); }
  void SetCaption(const std::u16string& c) override { T->setTabText(I, FromU16(c)); }
  QTabWidget* T;
  int I;
};

struct PageCaption : ILwCaptionComponent {
  explicit PageCaption(TLwNotebookPage* p) : P(p) {}
  std::u16string GetCaption() const override { return ToU16(P->Caption()); }
  void SetCaption(const std::u16string& c) override { P->SetCaption(FromU16(c)); }
  TLwNotebookPage* P;
};

struct ActionCaption : ILwCaptionComponent {
  explicit ActionCaption(QAction* a) : A(a) {}
  Kind ComponentKind() const override { return Kind::MenuItem; }
  std::u16string GetCaption() const override { return ToU16(A->text()); }
  void SetCaption(const std::u16string& c) override { A->setText(FromU16(c)); }
  QAction* A;
};

// Builds the caption tree and keeps the adapters alive for the pass.
class TreeBuilder {
 public:
  std::vector<std::unique_ptr<ILwCaptionComponent>> Adapters;
  std::map<QObject*, ILwCaptionComponent*> ByObject;

  template <typename T, typename... A>
  ILwCaptionComponent* Make(QObject* aKey, A... aArgs) {
    Adapters.push_back(std::make_unique<T>(aArgs...));
    if (aKey) ByObject[aKey] = Adapters.back().get();
    return Adapters.back().get();
  }

  void FromMenu(TCompCaptList& aList, const QList<QAction*>& aActions) {
    for (QAction* a : aActions) {
      if (a->isSeparator()) continue;
      std::unique_ptr<TCompCaptList> sub;
      if (a->menu()) {
        sub = std::make_unique<TCompCaptList>();
        FromMenu(*sub, a->menu()->actions());
      }
      aList.AddComp(Make<ActionCaption>(a, a), std::move(sub));
    }
  }

  void FromWidget(TCompCaptList& aList, QWidget* aContainer) {
    for (QObject* child : aContainer->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      if (!w || w->isWindow()) continue;
      if (auto* nb = dynamic_cast<TLwNotebook*>(w)) {
        for (int i = 0; i < nb->PageCount(); ++i) {
          auto sub = std::make_unique<TCompCaptList>();
          FromWidget(*sub, nb->Pages(i));
          aList.AddComp(Make<PageCaption>(nb->Pages(i), nb->Pages(i)), std::move(sub));
        }
        continue;
      }
      if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
          auto sub = std::make_unique<TCompCaptList>();
          FromWidget(*sub, tabs->widget(i));
          aList.AddComp(Make<TabCaption>(tabs->widget(i), tabs, i), std::move(sub));
        }
        continue;
      }
      if (auto* stack = qobject_cast<QStackedWidget*>(w)) {
        for (int i = 0; i < stack->count(); ++i) {
          auto sub = std::make_unique<TCompCaptList>();
          FromWidget(*sub, stack->widget(i));
          aList.AddComp(nullptr, std::move(sub));
        }
        continue;
      }
      if (qobject_cast<QMenuBar*>(w)) continue;  // read once, from the window's menu bar
      if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        aList.AddComp(Make<ButtonCaption>(b, b));
      } else if (auto* g = dynamic_cast<TLwButton*>(w)) {
        aList.AddComp(Make<GlyphButtonCaption>(g, g));
      } else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) {
        aList.AddComp(Make<LabelCaption>(l, l));
      }
      FromWidget(aList, w);
    }
  }
};

// The caption a control shows with its mark, when it is one the manager gives letters.
std::optional<QString> MarkedCaptionOf(QWidget* aWidget) {
  if (auto* b = qobject_cast<QAbstractButton*>(aWidget)) return b->text();
  if (auto* g = dynamic_cast<TLwButton*>(aWidget)) return g->Caption();
  if (auto* l = qobject_cast<QLabel*>(aWidget); l && l->buddy()) return l->text();
  if (auto* p = dynamic_cast<TLwNotebookPage*>(aWidget); p && p->Notebook()) return p->Caption();
  return std::nullopt;
}

// Whether a key press of aEvent could only type the letter or digit of an accelerator:
// its slot, else -1.
int AcceleratorSlotOf(const QKeyEvent& aEvent) {
  const Qt::KeyboardModifiers mods = aEvent.modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::AltModifier && mods != (Qt::AltModifier | Qt::ShiftModifier)) return -1;
  const int key = aEvent.key();
  if (!((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))) return -1;
  return LwLetterSlot(char16_t(key));
}

// Whether a key press of aEvent with Alt (or Alt and Shift) would type a character into an
// edit: a letter of another alphabet, an accented one, a sign. No control marks those, and
// an edit never takes them as text either.
bool AltTypesText(const QKeyEvent& aEvent) {
  const Qt::KeyboardModifiers mods = aEvent.modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::AltModifier && mods != (Qt::AltModifier | Qt::ShiftModifier)) return false;
  const QString text = aEvent.text();
  return !text.isEmpty() && text.at(0).isPrint();
}

// A widget that would type the key's letter.
bool TakesText(QWidget* aWidget) {
  return qobject_cast<QLineEdit*>(aWidget) || qobject_cast<QTextEdit*>(aWidget) ||
         qobject_cast<QPlainTextEdit*>(aWidget);
}

// The first control of a page that takes the focus by Tab.
QWidget* FirstFocusable(QWidget* aPage) {
  for (QWidget* w : aPage->findChildren<QWidget*>())
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(aPage)) return w;
  return nullptr;
}

}  // namespace

// Holds back from an edit the Alt and letter keys that no control took.
class TLwAccelManager::TTextGuard : public QObject {
 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    if (aEvent->type() == QEvent::KeyPress) {
      const auto& key = *static_cast<QKeyEvent*>(aEvent);
      if (AcceleratorSlotOf(key) >= 0 || AltTypesText(key)) return true;
    }
    return QObject::eventFilter(aWatched, aEvent);
  }
};

TLwAccelManager::TLwAccelManager(QWidget* aOwner)
    : QObject(aOwner), theOwner(aOwner), theTextGuard(std::make_unique<TTextGuard>()) {
  if (!aOwner || !aOwner->isWindow()) throw vm::EInvalidOperation("Invalid class typecast");
  aOwner->installEventFilter(this);
  // Key presses go to the focused widget, not to the window: they are watched on
  // their way there.
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TLwAccelManager::~TLwAccelManager() {
  if (theOwner) theOwner->removeEventFilter(this);
}

void TLwAccelManager::SetIgnoreControls(const std::vector<QWidget*>& aControls) {
  theIgnoreControls.assign(aControls.begin(), aControls.end());
}

std::vector<QWidget*> TLwAccelManager::IgnoreControls() const {
  std::vector<QWidget*> out;
  for (auto& p : theIgnoreControls)
    if (p) out.push_back(p.data());
  return out;
}

void TLwAccelManager::CalcAccelerators() {
  TreeBuilder builder;
  TCompCaptList top;
  if (auto* main = qobject_cast<QMainWindow*>(theOwner); main && main->menuWidget()) {
    if (auto* bar = qobject_cast<QMenuBar*>(main->menuWidget())) builder.FromMenu(top, bar->actions());
  } else if (auto* bar = theOwner->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)) {
    builder.FromMenu(top, bar->actions());
  }
  builder.FromWidget(top, theOwner);
  std::vector<const ILwCaptionComponent*> ignore;
  for (auto& p : theIgnoreControls) {
    auto it = p ? builder.ByObject.find(p.data()) : builder.ByObject.end();
    if (it != builder.ByObject.end()) ignore.push_back(it->second);
  }
  LwCalcAccelerators(top, theExcludeLetters.toStdString(), ignore);
}

bool TLwAccelManager::PressAccelerator(int aSlot) {
  if (aSlot < 0 || !theOwner) return false;
  for (QWidget* w : theOwner->findChildren<QWidget*>()) {
    if (w->window() != theOwner || !w->isEnabled()) continue;
    auto* page = dynamic_cast<TLwNotebookPage*>(w);
    // A page is hidden until it is shown: its notebook must be there to show it.
    if (page ? !(page->Notebook() && page->Notebook()->isVisible()) : !w->isVisible()) continue;
    const std::optional<QString> caption = MarkedCaptionOf(w);
    if (!caption || LwMarkedLetterSlot(ToU16(*caption)) != aSlot) continue;
    if (page) {
      page->Notebook()->SetActivePage(page);
      if (!page->isAncestorOf(QApplication::focusWidget()))
        if (QWidget* first = FirstFocusable(page)) first->setFocus(Qt::ShortcutFocusReason);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      if (!l->buddy()->isEnabled() || !l->buddy()->isVisible()) continue;
      l->buddy()->setFocus(Qt::ShortcutFocusReason);
    } else {
      if (w->focusPolicy() & Qt::TabFocus) w->setFocus(Qt::ShortcutFocusReason);
      if (auto* b = qobject_cast<QAbstractButton*>(w)) b->click();
      else if (auto* g = dynamic_cast<TLwButton*>(w)) g->Click();
    }
    return true;
  }
  return false;
}

bool TLwAccelManager::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aEvent->type() == QEvent::KeyPress) {
    // Alt and a letter the toolkit's shortcuts did not take: a control that marks the
    // letter is pressed; otherwise the key goes on (a language-aware hot key may take
    // it), but an edit never takes it as text.
    auto* widget = qobject_cast<QWidget*>(aWatched);
    if (widget && theOwner && widget->window() == theOwner) {
      const int slot = AcceleratorSlotOf(*static_cast<QKeyEvent*>(aEvent));
      if (slot >= 0) {
        bool pressed = false;
        LwSafeCall("TLwAccelManager.PressAccelerator", [&] { pressed = PressAccelerator(slot); });
        if (pressed) return true;
        // The edit's own filters are asked after the application's: the guard installed
        // now already holds this key back.
        if (TakesText(widget)) widget->installEventFilter(theTextGuard.get());
      } else if (AltTypesText(*static_cast<QKeyEvent*>(aEvent)) && TakesText(widget)) {
        widget->installEventFilter(theTextGuard.get());
      }
    }
    return false;
  }
  if (aWatched == theOwner) {
    bool run = false;
    if (theAutoCalcOnEvent == TLwAutoCalcEvent::acShow)
      run = aEvent->type() == QEvent::Show || aEvent->type() == QEvent::Hide;
    else if (theAutoCalcOnEvent == TLwAutoCalcEvent::acCustomMessage)
      run = theCustomMessage != 0 && aEvent->type() == QEvent::Type(theCustomMessage);
    if (run) LwSafeCall("TLwAccelManager.CalcAccelerators", [&] { CalcAccelerators(); });
  }
  return QObject::eventFilter(aWatched, aEvent);
}

}  // namespace lw
