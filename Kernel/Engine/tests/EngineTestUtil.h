// Helpers of the engine tests: running the engine on a small instance and handing
// its layouts to the independent layout checker.
#pragma once

#include <vector>

#include "EngineClock.h"
#include "LayoutChecker.h"
#include "uEngine.h"

namespace qvtest {

inline std::vector<TCheckRect> ToCheck(const qv::TRectsOnPos& aList) {
  std::vector<TCheckRect> v;
  for (int32_t i = 0; i < aList.Count(); ++i) {
    const qv::TRectOnPos& r = aList[i];
    v.push_back(TCheckRect{r.X, r.Y, r.Length, r.Width});
  }
  return v;
}

// The engine's cut rules as the checker states them. The engine's sizes already
// hold the kerf, so the checker sees kerf 0.
inline TCheckRules RulesOf(const qv::TEngine& aEngine) {
  TCheckRules r;
  r.MinCutSize = aEngine.MinCutSize();
  r.MaxCutSizeAtRightEdge = aEngine.MaxCutSizeAtRightEdge();
  r.MaxCutSizeAtBottomEdge = aEngine.MaxCutSizeAtBottomEdge();
  if (aEngine.MaxHorzCutLength() != qv::kUnlimited) r.MaxHorzCutLength = aEngine.MaxHorzCutLength();
  if (aEngine.MaxVertCutLength() != qv::kUnlimited) r.MaxVertCutLength = aEngine.MaxVertCutLength();
  r.MaxCutDepth = aEngine.MaxCutDepth() == qv::kUnlimited ? -1 : aEngine.MaxCutDepth();
  r.EnteredDir = aEngine.FirstCutDirection() == qv::cdHorizontal ? TCheckDir::Horizontal
                 : aEngine.FirstCutDirection() == qv::cdVertical ? TCheckDir::Vertical
                                                                 : TCheckDir::Any;
  r.Strip = aEngine.StripCutting() == qv::scByLength  ? TCheckStrip::ByLength
            : aEngine.StripCutting() == qv::scByWidth ? TCheckStrip::ByWidth
                                                      : TCheckStrip::None;
  return r;
}

// A clock that moves a millisecond at every reading, as a long run or division reads it.
class TSteppingClock : public qv::TEngineClock {
 public:
  vm::TDateTime Now() const override { return theNow += 0.001 / 86400.0; }

 private:
  mutable vm::TDateTime theNow = 0;
};

}  // namespace qvtest
