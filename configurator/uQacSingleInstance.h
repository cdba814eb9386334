#pragma once
// One configurator a user session: the first start takes the run lock and serves a
// message slot of the same name beside it (uVmRunLock.h, uVmLocalSlot.h); a second
// start finds the lock taken, asks the running wizard through the slot to come to the
// front, and ends.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <string>

#include "uVmRunLock.h"

class QSocketNotifier;

namespace qac {

// The name of the run lock and slot, the same for every build of the configurator.
inline constexpr const char* kQacInstanceName = "QuorvelForAutomationConfigurator";
// The message that asks the running wizard to come to the front.
inline constexpr const char* kQacShowMessage = "show";

class TQacSingleInstance : public QObject {
 public:
  explicit TQacSingleInstance(std::string aName = kQacInstanceName);
  ~TQacSingleInstance() override;

  // Takes the run lock and opens the slot; false when another start holds the lock.
  // Raises vm::EVmIpcError when the lock file cannot be used at all.
  bool Acquire();
  // Brings aWindow to the front whenever a later start asks for it. Messages that
  // came before (a start while this one was still setting up) are served now.
  void ServeWindow(QWidget* aWindow);

  // A second start's side: asks the running one to come to the front. Waits, at most
  // aWait, while the running one holds the lock but has no slot yet (it is still
  // starting). False when it could not be asked.
  static bool AskRunningToShow(const std::string& aName = kQacInstanceName,
                               std::chrono::milliseconds aWait = std::chrono::seconds(5));

  // Shows a window that may be hidden, minimised or under others, raises it and asks
  // the window manager to give it the focus.
  static void BringToFront(QWidget* aWindow);

 private:
  void ReadMessages();

  std::string theName;
  vm::TVmRunLock theLock;
  int theSlot = -1;
  QSocketNotifier* theNotifier = nullptr;
  QPointer<QWidget> theWindow;
};

}  // namespace qac
