#include "uQacSingleInstance.h"

#include <QSocketNotifier>
#include <thread>

#include "uLwSafeCall.h"
#include "uLwWindow.h"
#include "uVmLocalSlot.h"

namespace qac {

TQacSingleInstance::TQacSingleInstance(std::string aName) : theName(std::move(aName)) {}

TQacSingleInstance::~TQacSingleInstance() {
  delete theNotifier;
  if (theSlot >= 0) vm::VmCloseSlot(theSlot, theName);
}

bool TQacSingleInstance::Acquire() {
  if (!theLock.TryAcquire(theName)) return false;
  // The slot right after the lock, so a second start finds it at once; its messages
  // wait in the socket until the window serves them.
  theSlot = vm::VmMakeSlot(theName);
  return true;
}

void TQacSingleInstance::ServeWindow(QWidget* aWindow) {
  theWindow = aWindow;
  if (theSlot < 0 || theNotifier) return;
  theNotifier = new QSocketNotifier(theSlot, QSocketNotifier::Read);
  connect(theNotifier, &QSocketNotifier::activated, this,
          [this] { lw::LwSafeCall("TQacSingleInstance.ReadMessages", [this] { ReadMessages(); }); });
}

void TQacSingleInstance::ReadMessages() {
  bool show = false;
  char buffer[64];
  for (;;) {
    size_t size = sizeof buffer;
    const int r = vm::VmReadSlot(theSlot, theName, buffer, size);
    if (r == vm::srOk) {
      show |= std::string(buffer, size) == kQacShowMessage;
      continue;
    }
    if (r == vm::srDropped) continue;
    if (r == vm::srBufferSmall) {
      // Not ours: take it out and drop it.
      std::string big(size, '\0');
      if (vm::VmReadSlot(theSlot, theName, big.data(), size) == vm::srOk) continue;
    }
    break;
  }
  if (show && theWindow) BringToFront(theWindow);
}

bool TQacSingleInstance::AskRunningToShow(const std::string& aName, std::chrono::milliseconds aWait) {
  const auto end = std::chrono::steady_clock::now() + aWait;
  for (;;) {
    if (vm::VmWriteSlot(aName, kQacShowMessage, std::char_traits<char>::length(kQacShowMessage))) return true;
    // No slot: the running start has not made it yet, or it has ended meanwhile.
    if (!vm::TVmRunLock::IsHeld(aName) || std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void TQacSingleInstance::BringToFront(QWidget* aWindow) {
  aWindow->show();
  lw::ForceForegroundWindow(aWindow);
}

}  // namespace qac
