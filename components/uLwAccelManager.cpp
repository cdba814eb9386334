#include "uLwAccelManager.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <map>
#include <memory>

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

}  // namespace

TLwAccelManager::TLwAccelManager(QWidget* aOwner) : QObject(aOwner), theOwner(aOwner) {
  if (!aOwner || !aOwner->isWindow()) throw vm::EInvalidOperation("Invalid class typecast");
  aOwner->installEventFilter(this);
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

bool TLwAccelManager::eventFilter(QObject* aWatched, QEvent* aEvent) {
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
