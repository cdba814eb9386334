// Placement and frame stepping of the animated image, apart from any toolkit.
#pragma once

#include <cstdint>

namespace lw {

struct TLwRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TLwRect&) const = default;
};

// Where a frame of aW x aH goes in a client area of aCW x aCH: stretched (keeping the
// aspect ratio when proportional; a proportional frame that fits keeps its size),
// then centred when asked. Divisions truncate toward zero.
TLwRect LwDestRect(int aW, int aH, int aCW, int aCH, bool aStretch, bool aProportional, bool aCenter);

// The frame on screen and whether the timer runs: it runs exactly when the control is
// enabled and holds more than one frame; an interval of 0 or less never ticks.
class TLwFrameStepper {
 public:
  int Count() const { return theCount; }
  int Active() const { return theActive; }
  bool Enabled() const { return theEnabled; }
  int32_t Interval() const { return theInterval; }

  // New frames (or changed options) start again from the first frame.
  void SetFrames(int aCount) {
    theCount = aCount < 0 ? 0 : aCount;
    Restart();
  }
  void Restart() { theActive = 0; }
  void SetEnabled(bool aValue) { theEnabled = aValue; }
  void SetInterval(int32_t aValue) { theInterval = aValue; }
  bool Running() const { return theEnabled && theCount > 1; }
  bool TimerTicks() const { return Running() && theInterval > 0; }
  // One timer tick: the next frame, after the last the first; nothing without frames.
  void Tick() {
    if (theCount > 0) theActive = (theActive + 1) % theCount;
  }
  // Milliseconds of one turn through all frames.
  int64_t TurnTime() const { return int64_t(theCount) * theInterval; }

 private:
  int theCount = 0;
  int theActive = 0;
  bool theEnabled = true;
  int32_t theInterval = 50;
};

}  // namespace lw
