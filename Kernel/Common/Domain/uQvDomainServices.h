// What the domain model needs of the layers above it: a few settings of the
// process-wide configuration, the clock, and three functions of the common data
// module (the effective priority of a project, the outline of a bar piece with
// slanted ends, and the area of an outline). The engine program sets the settings
// at start-up; the functions have working defaults here and may be replaced, and
// tests set what they need.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "uQvTypes.h"

namespace qv {

class IProject;

struct TDomainServices {
  // Of the configuration record: a new piece takes its priority from its project.
  bool UsingStockUpdates = true;
  Extended HighPriorityWhenDaysLeft = 3.0;
  Extended CriticalPriorityWhenDaysLeft = 1.0;

  // The current local date and time; empty means the system clock.
  std::function<TDateTime()> Now;
  std::function<TProjectPriority(const IProject* aProject)> CalcEffectiveProjectPriority;
  std::function<std::string(Extended aLength, Extended aWidth, Extended aAngleLeft, Extended aAngleRight,
                            Extended aRotation, bool aMirror)>
      Build1DShape;
  std::function<int64_t(const std::string& aPathData)> CalcPathField;
};

// The process-wide services object.
TDomainServices& DomainServices();

TDateTime NowAsDateTime();
// prpNormal without a project; the project's own priority unless prpDefault;
// otherwise by the days left to its target date against the two thresholds.
TProjectPriority DefaultEffectiveProjectPriority(const IProject* aProject);
// "M0,0 h<top> l<dR>,<width> h<-bottom> z": a bar along x with slanted ends.
std::string DefaultBuild1DShape(Extended aLength, Extended aWidth, Extended aAngleLeft, Extended aAngleRight,
                                Extended aRotation, bool aMirror);
// Enclosed area of a path (hundredths of a square millimetre for tenths of a
// millimetre), rounded half to even; holes count negatively.
int64_t DefaultCalcPathField(const std::string& aPathData);

}  // namespace qv
