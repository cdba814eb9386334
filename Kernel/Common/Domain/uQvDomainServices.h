// What the domain model needs of the layers above it: a few settings of the
// process-wide configuration, the length unit of the input being laid out, the clock,
// and three functions of the common data module (the effective priority of a project,
// the outline of a bar piece with slanted ends, and the area of an outline). The
// engine program sets the settings at start-up and the unit with every input it
// loads; the functions have working defaults here and may be replaced, and tests set
// what they need.
#pragma once

#include <atomic>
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
  // The length unit the input was given in (its "defaultUnits"; luDefault is
  // millimetres): messages for people give lengths in it (FormatInputLength). Set
  // between runs, read by the searches of a run.
  std::atomic<TLengthUnits> InputLengthUnits{luDefault};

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
// A length (tenths of a millimetre) as a message for people gives it: in the input's
// length unit, in the short form of the configured length format (no needless
// decimals): 28000 is "2800" for an input in millimetres, 24384 is "96" for one in
// inches.
std::string FormatInputLength(Extended aValue);
// A size so given: "2800x2070".
std::string FormatInputSize(Extended aLength, Extended aWidth);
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
