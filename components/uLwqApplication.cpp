#include "uLwqApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPushButton>
#include <QThread>
#include <QWindow>
#include <vector>

#include "uLwAccelManager.h"
#include "uLwMessageDialog.h"
#include "uLwSafeCall.h"
#include "uLwWidgetWalk.h"
#include "uLwqControls.h"

namespace lw {

// What the application's hooks reach of a link; it stays (without its component)
// as long as a reporter set on top of it still calls through it.
struct TLwqApplicationLink::TState {
  TLwqMain* Main = nullptr;  // none once the link is gone
  TLwErrorReporter Previous;
};

namespace {

Q_LOGGING_CATEGORY(lcLanguage, "lw.language", QtWarningMsg)

using TState = TLwqApplicationLink::TState;

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

bool OnWindowThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Set while a component's OnException runs, so an error reported from inside it
// cannot call it again without end.
thread_local bool theInOnException = false;

// The reporter a link installs: the one found before first, then the component.
struct TChainedReporter {
  std::shared_ptr<TState> State;
  void operator()(const QString& aWhere, const QString& aMessage) const {
    if (State->Previous) {
      State->Previous(aWhere, aMessage);
    } else {
      LwDefaultErrorReport(aWhere, aMessage);
    }
    // The component belongs to the window thread; reports from other threads stop here.
    if (!OnWindowThread() || theInOnException) return;
    TLwqMain* main = State->Main;
    if (!main || !main->OnException) return;
    theInOnException = true;
    try {
      main->OnException(*main, aWhere.toStdString(), aMessage.toStdString());
    } catch (const std::exception& e) {
      LwDefaultErrorReport(QStringLiteral("TLwqMain.OnException"), QString::fromUtf8(e.what()));
    } catch (...) {
      LwDefaultErrorReport(QStringLiteral("TLwqMain.OnException"), QStringLiteral("Unknown error"));
    }
    theInOnException = false;
  }
};

}  // namespace

int LwShowMessageBox(const std::string& aText, const std::string& aTitle, const TLwMessageBoxLayout& aLayout) {
  if (!aLayout.Valid || !qobject_cast<QApplication*>(QCoreApplication::instance()) || !OnWindowThread()) return 0;
  // Texts come from language files: plain text, never markup; the box fits its screen.
  TLwMessageDialog box(QApplication::activeWindow());
  box.SetText(Q(aText));
  box.setWindowTitle(Q(aTitle));
  box.SetIcon(aLayout.Icon);
  for (size_t i = 0; i < aLayout.Buttons.size(); ++i)
    box.AddButton(aLayout.Buttons[i], i < aLayout.ButtonTexts.size() ? Q(aLayout.ButtonTexts[i]) : QString());
  box.SetDefaultResult(aLayout.DefaultButton);
  box.SetEscapeResult(aLayout.EscapeResult);
  return box.Run();
}

void LwqUpdateChildrenLanguage(QWidget* aParent) {
  if (!aParent) return;
  for (QWidget* child : LwLiveDescendants(aParent)) {
    if (auto* w = dynamic_cast<TLwqWindow*>(child)) {
      w->UpdateLanguage();
    } else if (auto* c = dynamic_cast<ILwqControl*>(child)) {
      c->UpdateLanguage();
    } else {
      qCDebug(lcLanguage).noquote() << "not language-aware:" << child->objectName() << child->metaObject()->className();
    }
  }
}

void LwqTellControlChanged(QWidget* aForm) {
  if (!aForm) return;
  // The controls carry no meta-object of their own: qobject_cast cannot tell them apart.
  for (QWidget* child : LwLiveDescendants(aForm))
    if (auto* w = dynamic_cast<TLwqWindow*>(child); w && w->parentWidget() && w->window() == aForm) w->ControlChanged();
}

TLwqApplicationLink::TLwqApplicationLink(TLwqMain& aMain)
    : theMain(aMain), theState(std::make_shared<TState>()), theContext(std::make_unique<QObject>()) {
  theState->Main = &aMain;
  theState->Previous = LwErrorReporter();
  LwSetErrorReporter(TChainedReporter{theState});
  if (!aMain.ShowMessageBox) aMain.ShowMessageBox = LwShowMessageBox;
  // Translated captions come without their hot-key letters: the windows on screen
  // hand the letters out again once every control has its new caption.
  theUpdateCaptions = aMain.AddUpdateCaptions([](TLwqMain&) {
    LwSafeCall("TLwqMain.UpdateLanguage", [] {
      if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
      for (QWidget* form : QApplication::topLevelWidgets()) {
        if (!form->isVisible()) continue;
        // The manager carries no meta-object of its own: qobject_cast cannot find it.
        for (QObject* child : form->children())
          if (auto* manager = dynamic_cast<TLwAccelManager*>(child)) manager->CalcAccelerators();
      }
    });
  });

  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return;
  std::shared_ptr<TState> state = theState;
  QObject::connect(app, &QApplication::focusChanged, theContext.get(), [state](QWidget*, QWidget* aNow) {
    LwSafeCall("TLwqMain.ActiveControlChange", [&] {
      TLwqMain* main = state->Main;
      if (!main) return;
      if (main->OnActiveControlChange) main->OnActiveControlChange(*main);
      QWidget* form = QApplication::activeWindow();
      if (!form && aNow) form = aNow->window();
      LwqTellControlChanged(form);
    });
  });
  QObject::connect(app, &QGuiApplication::focusWindowChanged, theContext.get(), [state](QWindow*) {
    LwSafeCall("TLwqMain.ActiveFormChange", [&] {
      TLwqMain* main = state->Main;
      if (main && main->OnActiveFormChange) main->OnActiveFormChange(*main);
    });
  });
}

TLwqApplicationLink::~TLwqApplicationLink() {
  theMain.RemoveUpdateCaptions(theUpdateCaptions);
  theContext.reset();
  theState->Main = nullptr;
  // Put back what was found, unless someone has set a reporter on top of this one:
  // then this link stays in that chain and only passes reports down.
  TLwErrorReporter current = LwErrorReporter();
  const auto* mine = current.target<TChainedReporter>();
  if (!mine || mine->State != theState) return;
  TLwErrorReporter previous = theState->Previous;
  // Links below that have gone already are skipped.
  while (const auto* below = previous.target<TChainedReporter>()) {
    std::shared_ptr<TState> state = below->State;
    if (state->Main) break;
    previous = state->Previous;
  }
  LwSetErrorReporter(std::move(previous));
}

}  // namespace lw
