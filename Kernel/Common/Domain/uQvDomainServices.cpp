/*
 * Provides the process-wide services object and the default clock, length texts, project priority,
 * bar outline and path area. Settings are read from that object on each call, so a change counts
 * from the next call.
 */
#include "uQvDomainServices.h"

#include <cmath>
#include <ctime>

#include "uIProject.h"
#include "uIPieceShape.h"
#include "uSettingsBase.h"
#include "uVmFormat.h"
#include "uVmPathData.h"

namespace qv {

namespace {
constexpr Extended kServicesPi = 3.14159265358979323846264338327950288L;
}

TDomainServices& DomainServices() {
  static TDomainServices theServices;
  return theServices;
}

TDateTime NowAsDateTime() {
  const TDomainServices& s = DomainServices();
  if (s.Now) return s.Now();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  const time_t seconds = ts.tv_sec;
  localtime_r(&seconds, &local);
  // Days since 1899-12-30 of the local calendar date, plus the time of day.
  const time_t localSeconds = seconds + local.tm_gmtoff;
  // Day 25569 is 1970-01-01, so local 1970-01-02 06:00, 108000 seconds, gives 25570.25.
  return static_cast<TDateTime>(localSeconds) / 86400.0 + 25569.0 + static_cast<double>(ts.tv_nsec) / 86400e9;
}

std::string FormatInputLength(Extended aValue) {
  const Extended perUnit = LengthFactor(DomainServices().InputLengthUnits.load(std::memory_order_relaxed));
  return vm::FormatFloat(GlobalConfig()->GetShortLengthFormat(), aValue / perUnit);
}

std::string FormatInputSize(Extended aLength, Extended aWidth) {
  return FormatInputLength(aLength) + "x" + FormatInputLength(aWidth);
}

TProjectPriority DefaultEffectiveProjectPriority(const IProject* aProject) {
  if (aProject == nullptr) return prpNormal;
  if (aProject->GetPriority() != prpDefault) return aProject->GetPriority();
  const TDomainServices& s = DomainServices();
  // Fractions of a day count. With thresholds 3 and 1, 3.5 days left is normal, exactly 3 or 1 is
  // high, and 0.5 or an overdue date is critical.
  const Extended days = static_cast<Extended>(aProject->GetTargetDate()) - NowAsDateTime();
  if (days > s.HighPriorityWhenDaysLeft) return prpNormal;
  if (days < s.CriticalPriorityWhenDaysLeft) return prpCritical;
  return prpHigh;
}

std::string DefaultBuild1DShape(Extended aLength, Extended aWidth, Extended aAngleLeft, Extended aAngleRight,
                                Extended aRotation, bool aMirror) {
  const Extended dL = aWidth * std::tan(aAngleLeft);
  Extended dR = aWidth * std::tan(aAngleRight);
  // Each slant shortens one edge: a positive angle the top, a negative one the bottom. Length
  // 1000, width 100 and a left angle of 45 degrees (passed in radians) give top 900, bottom 1000.
  Extended top = aLength, bottom = aLength;
  if (dL > 0) top -= dL; else bottom += dL;
  if (dR > 0) top -= dR; else bottom += dR;
  const bool turned = SameValue(aRotation, kServicesPi);
  // Half turn plus mirror just exchanges the two ends, so the edges keep their lengths. Either one
  // alone also swaps top and bottom, which reverses the slant's sign. Any other rotation is drawn
  // as unturned.
  if (turned && aMirror) {
    dR = dL;
  } else if (turned) {
    std::swap(top, bottom);
    dR = -dL;
  } else if (aMirror) {
    std::swap(top, bottom);
    dR = -dR;
  }
  return vm::Format("M0,0 h%f l%f,%f h%f z", top, dR, aWidth, -bottom);
}

int64_t DefaultCalcPathField(const std::string& aPathData) {
  const vm::TPathData path(aPathData);
  return vm::Round(static_cast<Extended>(path.Area(vm::TPathData::kDefaultFlatness)));
}

}  // namespace qv
