// TRunState: what stops a run of the engine, and when it reports a better layout.
//
// A cancel only counts: Cancel may come from any thread at any time. Everything else is
// read and changed on the thread that runs the engine. A run goes through phases:
//
//   Search       stops at any cancel since Reset; every better layout is reported at once.
//   Fill         the fills and repairs after the search. Begun after a cancel (the haste's,
//                a time limit's, a first-layout search's), it lets the cancels so far pass
//                and stops at a later one; begun without one, it stops at any cancel like
//                the search. Either way it stops at its deadline, where it has one (after a
//                cancel, and in a run held to a time), which the engine compares with its
//                clock.
//                The better layouts it finds are held and reported once, at its end.
//   Unstoppable  inside the fill, a step that no cancel stops (a division that ends within
//                milliseconds); its better layouts are held like the fill's.
//
// The search, the fill and the divider all ask the same state (Stopped), so a division
// stops as the phase it runs in does.
#pragma once

#include <atomic>
#include <cstdint>

#include "uVmTypes.h"

namespace qv {

class TRunState {
 public:
  enum class TPhase : uint8_t { Search, Fill, Unstoppable };

  // Any thread.
  void Cancel() noexcept { theCancels.fetch_add(1, std::memory_order_relaxed); }

  // No cancel counted; the search.
  void Reset() noexcept {
    theCancels.store(0, std::memory_order_relaxed);
    thePhase = TPhase::Search;
    theLetPass = 0;
    theDeadline = 0;
    theHeld = false;
  }
  TPhase Phase() const noexcept { return thePhase; }
  // Whether any cancel came since Reset.
  bool Cancelled() const noexcept { return Cancels() > 0; }
  // Whether the work of the phase under way stops (the fill's deadline aside).
  bool Stopped() const noexcept {
    switch (thePhase) {
      case TPhase::Search:
        return Cancels() > 0;
      case TPhase::Fill:
        return Cancels() > theLetPass;
      case TPhase::Unstoppable:
        return false;
    }
    return false;
  }

  // The fill begins: after a cancel it lets the cancels so far pass and ends by aDeadline
  // (only read then).
  void BeginFill(vm::TDateTime aDeadline) noexcept {
    theLetPass = Cancels();
    theDeadline = aDeadline;
    theHeld = false;
    thePhase = TPhase::Fill;
  }
  // Whether the fill began after a cancel.
  bool FillAfterCancel() const noexcept { return thePhase != TPhase::Search && theLetPass > 0; }
  // The fill's deadline, 0 for none (a fill begun without a cancel and not held to time).
  vm::TDateTime FillDeadline() const noexcept { return thePhase != TPhase::Search ? theDeadline : 0; }
  // Back to the search's rules; whether a better layout was held meanwhile (to be
  // reported now).
  bool EndFill() noexcept {
    const bool held = theHeld;
    thePhase = TPhase::Search;
    theLetPass = 0;
    theHeld = false;
    return held;
  }

  // A better layout was found: true when it is reported now, false when it is held to the
  // end of the fill.
  bool ReportNow() noexcept {
    if (thePhase == TPhase::Search) return true;
    theHeld = true;
    return false;
  }

  // A scope of the fill that no cancel stops.
  class TUnstoppable {
   public:
    explicit TUnstoppable(TRunState& aRun) noexcept : theRun(aRun), theWas(aRun.thePhase) {
      aRun.thePhase = TPhase::Unstoppable;
    }
    ~TUnstoppable() { theRun.thePhase = theWas; }
    TUnstoppable(const TUnstoppable&) = delete;
    TUnstoppable& operator=(const TUnstoppable&) = delete;

   private:
    TRunState& theRun;
    TPhase theWas;
  };

 private:
  uint64_t Cancels() const noexcept { return theCancels.load(std::memory_order_relaxed); }

  std::atomic<uint64_t> theCancels{0};
  TPhase thePhase = TPhase::Search;
  uint64_t theLetPass = 0;
  vm::TDateTime theDeadline = 0;
  bool theHeld = false;
};

}  // namespace qv
