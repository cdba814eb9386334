#include "uQvLinearAlgorithm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "EngineClock.h"
#include "uCuts.h"
#include "uIDevice.h"
#include "uIFormat.h"
#include "uIFourSides.h"
#include "uIMaterial.h"
#include "uIPieceShape.h"
#include "uISheet.h"
#include "uQvAlgorithmPieces.h"
#include "uQvRunWarnings.h"
#include "uQvTools.h"
#include "uRects.h"
#include "uSettingsBase.h"
#include "uSlantShape.h"
#include "uTryConfig.h"
#include "uUsedSheets.h"
#include "uVmFormat.h"
#include "uVmMath.h"

namespace qv {

namespace {

// The open candidates together may hold this many available-list entries; beyond it
// the search extends by one piece per step, which keeps the stack from growing.
constexpr size_t kMaxOpenEntries = size_t(1) << 25;

int64_t Abs(int64_t aValue) { return aValue < 0 ? -aValue : aValue; }
// |x| when x < 0, else 0.
int64_t NegPart(int64_t aValue) { return aValue < 0 ? -aValue : 0; }
bool AngleIsZero(Extended aAngle) { return std::fabs(aAngle) <= 1e-16L; }
// The first position at or after aFrom in the ascending range [aFrom, aEnd) that holds
// a value >= aValue: galloping, since the value sought is usually close.
std::vector<int32_t>::const_iterator SeekForward(std::vector<int32_t>::const_iterator aFrom,
                                                std::vector<int32_t>::const_iterator aEnd, int32_t aValue) {
  std::ptrdiff_t step = 1;
  auto low = aFrom;
  while (aEnd - low > step && *(low + step) < aValue) {
    low += step;
    step *= 2;
  }
  return std::lower_bound(low, aEnd - low > step ? low + step + 1 : aEnd, aValue);
}
int32_t To32(int64_t aValue) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(aValue, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

[[noreturn]] void ShapeError(const IFormat& aFormat, const char* aWhat) {
  RunWarning(vm::Format("Piece %d cannot be laid out on a bar: %s", static_cast<long long>(aFormat.GetId()), aWhat));
  throw vm::Exception("Unknown shape type!");
}

// A shift SymCeil(aValue), refused when it does not fit 32 bits.
int32_t Shift(const IFormat& aFormat, Extended aValue) {
  if (!std::isfinite(aValue) || std::fabs(aValue) > 2147483647.0L)
    ShapeError(aFormat, "an end measurement does not fit 32 bits");
  return vm::TVmMath::SymCeil(aValue);
}

// How far a slanted end runs along the bar across the width w, tan(angle) x w, to the
// whole tenth toward the square end (a value within a millionth of a tenth of a whole
// tenth is that tenth). A piece is laid in the outline these runs give it, with its
// longest extent along the bar its length: its exact ends run no further, so the piece
// as cut lies inside that outline and inside its cuts, and the kerf between neighbours
// stays whole.
int64_t SlantRun(Extended aAngle, Extended aWidth) {
  const Extended run = std::tan(aAngle) * aWidth;
  if (!std::isfinite(run)) return 0;
  const Extended whole = std::floor(std::fabs(run) + 1e-6L);
  return static_cast<int64_t>(run < 0 ? -whole : whole);
}

// The run of a piece's slanted end (SlantRun), refused when it does not fit 32 bits.
int32_t SlantShift(const IFormat& aFormat, Extended aAngle, Extended aWidth) {
  const Extended run = std::tan(aAngle) * aWidth;
  if (!std::isfinite(run) || std::fabs(run) > 2147483647.0L)
    ShapeError(aFormat, "an end measurement does not fit 32 bits");
  return static_cast<int32_t>(SlantRun(aAngle, aWidth));
}

// The angles of a placed piece's ends as they lie on the bar: from its slant shape
// when the device cuts slants, turned and/or mirrored as placed; else square.
void EffectiveAngles(const TUsedFormat& aPlaced, Extended& aLeft, Extended& aRight) {
  aLeft = aRight = 0;
  if (!aPlaced.theFormat) return;
  const auto material = aPlaced.theFormat->GetMaterial();
  const auto device = material ? material->GetDevice() : nullptr;
  if (!device || !device->GetCanCutSlants()) return;
  const auto slant = std::dynamic_pointer_cast<ISlantShape>(aPlaced.theFormat->GetShape());
  if (!slant) return;
  const Extended L = slant->GetLeftAngle(), R = slant->GetRightAngle();
  if (aPlaced.theRotated && aPlaced.theMirrored) {
    aLeft = R;
    aRight = L;
  } else if (aPlaced.theRotated) {
    aLeft = -R;
    aRight = -L;
  } else if (aPlaced.theMirrored) {
    aLeft = -L;
    aRight = -R;
  } else {
    aLeft = L;
    aRight = R;
  }
}

}  // namespace

// The end measurements of a piece in one orientation (or of a made-up piece).
struct TQvLinearAlgorithm::TEnds {
  int64_t LS = 0, RS = 0, LK = 0, RK = 0, LM = 0, RM = 0;
};

TQvLinearAlgorithm::TQvLinearAlgorithm(void* aThread)
    : TQvAlgorithm(aThread), theMyPieces(std::make_unique<TQvLinearPieces>()), theClock(TEngineClock::System()) {
  SetDefaults();
}

TQvLinearAlgorithm::~TQvLinearAlgorithm() = default;

void TQvLinearAlgorithm::SetDefaults() {
  theBestUsedField = 0;
  theBestUsedWeight = 0;
  // Below every possible score, so the first complete layout always counts, and no
  // bound on the waste until a layout is found.
  theBestScore = -std::numeric_limits<Extended>::infinity();
  theBestScoreWithoutRest = -std::numeric_limits<Extended>::infinity();
  theBestWaste = std::numeric_limits<Extended>::infinity();
}

void TQvLinearAlgorithm::Reset() {
  TQvAlgorithm::Reset();
  theCancelled.store(false, std::memory_order_relaxed);
  theMaterial.reset();
  theDevice.reset();
  theSheet.reset();
  theTryConfig = nullptr;
  thePieces = nullptr;
  theRepairLaid = 0;
  ClearMeasuredPieces();
  SetDefaults();
}

void TQvLinearAlgorithm::ClearMeasuredPieces() {
  theMyPieces->Clear();
  theVariants.clear();
  theFormatSlots.clear();
  thePieceSlot.clear();
  theSearchState.clear();
  theSlotChoices.clear();
  theHotPieces.clear();
  theLengthIndex.Clear();
  theSetAside.clear();
  theIndexedJointRule = false;
  theJointTree.clear();
  theGroupOf.clear();
  theGroupLeader.clear();
  theGroupStep.clear();
  theSlotFirst.clear();
  theSlotGroups.clear();
  theOrientationMemo.clear();
}

void TQvLinearAlgorithm::SetClock(std::shared_ptr<TEngineClock> aClock) {
  theClock = aClock ? std::move(aClock) : TEngineClock::System();
}

vm::TDateTime TQvLinearAlgorithm::Now() const { return theClock->Now(); }

void TQvLinearAlgorithm::MeasurePieces(const TQvAlgorithmPieces& aPieces) {
  const bool canCutSlants = theDevice && theDevice->GetCanCutSlants();
  // The measurements depend on the piece's format alone, and the pieces of a search come
  // in runs of one format: each run is measured once.
  const IFormat* measured = nullptr;
  bool measuredIsLeft = false;
  TQvLinearMeasurements last;
  for (int32_t i = 0; i < aPieces.Count(); ++i) {
    const TQvAlgorithmPiece& piece = aPieces[i];
    VM_ASSERT_MSG(piece.Format() != nullptr, "Piece without a format");
    const IFormat& format = *piece.Format();
    if (&format == measured && measuredIsLeft) continue;
    if (&format == measured) {
      theTotalWeight += piece.Weight();
      theTotalField += format.GetTotalField();
      auto linear = std::make_unique<TQvLinearPiece>(piece);
      linear->SetMeasurements(last);
      theMyPieces->Add(std::move(linear));
      continue;
    }
    // The angles and shifts are checked before anything else is computed from the shape.
    Extended la = 0, ra = 0;
    if (canCutSlants) {
      if (const auto shape = format.GetShape()) {
        const auto slant = std::dynamic_pointer_cast<ISlantShape>(shape);
        if (!slant) throw EIntfCastError("Interface not supported");
        la = slant->GetLeftAngle();
        ra = slant->GetRightAngle();
        // A piece whose end cuts meet or cross within the bar's width cannot be cut
        // out: it is left, and the others are laid out as if it were not there.
        if (!SlantEdges(static_cast<Extended>(BarSearchLength(format)),
                        static_cast<Extended>(format.GetCuttingWidth()), la, ra)
                 .HasOutline()) {
          RunWarning(vm::Format("Piece %d is left: its end angles give no outline on a bar %d wide",
                                static_cast<long long>(format.GetId()), format.GetCuttingWidth()));
          measured = &format;
          measuredIsLeft = true;
          continue;
        }
      }
    }
    const Extended L = static_cast<Extended>(BarSearchLength(format));
    const Extended W = static_cast<Extended>(format.GetCuttingWidth());
    const Extended kerf = static_cast<Extended>(theKerf), minCut = static_cast<Extended>(theMinCutWidth);
    TQvLinearMeasurements m;
    m.LeftSlantShift = SlantShift(format, la, W);
    m.RightSlantShift = SlantShift(format, ra, W);
    m.InnerLength = To32(BarSearchLength(format) - Abs(m.LeftSlantShift) - Abs(m.RightSlantShift));
    m.Field = L * W - std::tan(std::fabs(la)) * W * W / 2 - std::tan(std::fabs(ra)) * W * W / 2;
    const int32_t sL = la > 0 ? 1 : -1;
    const int32_t sR = ra >= 0 ? 1 : -1;
    m.LeftKerfShift = Shift(format, kerf / std::cos(la)) * sL;
    m.LeftMinSpaceShift = Shift(format, minCut / std::cos(la)) * sL;
    m.RightKerfShift = Shift(format, kerf / std::cos(ra)) * sR;
    m.RightMinSpaceShift = Shift(format, minCut / std::cos(ra)) * sR;
    measured = &format;
    measuredIsLeft = false;
    last = m;
    theTotalWeight += piece.Weight();
    theTotalField += format.GetTotalField();
    auto linear = std::make_unique<TQvLinearPiece>(piece);
    linear->SetMeasurements(m);
    theMyPieces->Add(std::move(linear));
  }
}

void TQvLinearAlgorithm::Configure(const std::shared_ptr<ISheet>& aSheet, const TTryConfig& aTryConfig,
                                   const TQvAlgorithmPieces& aPieces) {
  VM_ASSERT(aSheet != nullptr);
  theSheet = aSheet;
  theTryConfig = &aTryConfig;
  thePieces = &aPieces;
  theBestSolutionCriteria = GlobalConfig()->GetBestSolutionCriteria();

  theMaterial = aSheet->GetMaterial();
  theDevice = theMaterial ? theMaterial->GetDevice() : nullptr;
  theKerf = theMaterial ? BarSearchKerf(*theMaterial) : 0;
  theMinCutWidth = theDevice ? theDevice->GetMinCutWidth() : 0;
  theEdgingCuts = theDevice ? theDevice->GetEdgingCuts() : ecOptimal;
  const auto edging = aSheet->GetEdging();
  theEdgingLeft = edging ? edging->GetWest() : 0;
  theEdgingRight = edging ? edging->GetEast() : 0;
  theMinRecycleSize = theMaterial ? theMaterial->GetEffectiveMinLongerRecycleSize() : kUnlimited;
  thePrefRecycleSize = theMaterial ? theMaterial->GetEffectivePrefLongerRecycleSize() : kUnlimited;
  theAllowEdgeCuts = theMaterial && theMaterial->GetAllowEdgeCuts();
  theTrimTakesStrip = BarTrimTakesStrip(theEdgingRight, theEdgingCuts);
  theSheetLength = aSheet->GetLength();
  theSheetWidth = aSheet->GetWidth();
  theSheetField = aSheet->GetField();

  theFastMethod = false;
  theFastMethodSwitch = 0;
  theFastMethodSwitchLimit = aTryConfig.GetDynMethodSwitchOn() ? aTryConfig.GetDynMethodSwitch() / 86400 : 0;
  theLevels = aTryConfig.GetOptimizationLevels().Bits();
  theNextStepTries = aTryConfig.GetNextStepTries();
  theMaxCombs = aTryConfig.GetMaxCombsOn() ? std::max<int64_t>(aTryConfig.GetMaxCombs(), 0) : 0;

  theTotalWeight = 0;
  theTotalField = 0;
  ClearMeasuredPieces();
  try {
    MeasurePieces(aPieces);
  } catch (...) {
    // A refused piece leaves nothing half measured: a Run after it lays out nothing.
    theMyPieces->Clear();
    throw;
  }
  thePriorities.clear();
  for (int32_t i = 0; i < theMyPieces->Count(); ++i) thePriorities.push_back((*theMyPieces)[i].Piece().Priority());
  thePriorities = PriorityLevels(std::move(thePriorities));
  theByPriority = thePriorities.size() > 1;
  if (!theByPriority) thePriorities.clear();
  theBestPriorityCounts.assign(thePriorities.size(), 0);
  thePriorityTotals.assign(thePriorities.size(), 0);
  thePriorityLeastLength.assign(thePriorities.size(), std::numeric_limits<int64_t>::max());
  for (int32_t i = 0; theByPriority && i < theMyPieces->Count(); ++i) {
    const TQvLinearPiece& p = (*theMyPieces)[i];
    const size_t k = PriorityIndex(p.Piece().Priority());
    ++thePriorityTotals[k];
    thePriorityLeastLength[k] = std::min<int64_t>(thePriorityLeastLength[k], std::max(p.InnerLength(), 1));
  }
  theBestMayBeBeaten = theByPriority;
  // With several priorities the higher ones come first, each in the profile's order.
  const auto higher = [](const TQvLinearPiece& a, const TQvLinearPiece& b) {
    return a.Piece().Priority() > b.Piece().Priority();
  };
  if (HasLevel(olAI)) {
    // The given order stays.
    if (theByPriority) theMyPieces->Sort(higher);
  } else if (HasLevel(olEqualAndMoreEqual) || HasLevel(olAdaptive)) {
    if (theByPriority)
      theMyPieces->Sort([&](const TQvLinearPiece& a, const TQvLinearPiece& b) {
        return higher(a, b) || (!higher(b, a) && a.Weight() > b.Weight());
      });
    else
      theMyPieces->Sort([](const TQvLinearPiece& a, const TQvLinearPiece& b) { return a.Weight() > b.Weight(); });
  } else {
    if (theByPriority)
      theMyPieces->Sort([&](const TQvLinearPiece& a, const TQvLinearPiece& b) {
        return higher(a, b) || (!higher(b, a) && a.CuttingLength() > b.CuttingLength());
      });
    else
      theMyPieces->Sort(
          [](const TQvLinearPiece& a, const TQvLinearPiece& b) { return a.CuttingLength() > b.CuttingLength(); });
  }

  theFormatSlots.clear();
  thePieceSlot.assign(static_cast<size_t>(theMyPieces->Count()), 0);
  for (int32_t i = 0; i < theMyPieces->Count(); ++i) {
    const auto found = theFormatSlots.try_emplace((*theMyPieces)[i].FormatId(),
                                                  static_cast<int32_t>(theFormatSlots.size()));
    thePieceSlot[static_cast<size_t>(i)] = found.first->second;
  }
  theSearchState.assign(theFormatSlots.size(), 0);
  theSlotChoices.assign(theFormatSlots.size(), TSlotChoice{});
  theOrientationMemo.assign(static_cast<size_t>(theMyPieces->Count()), TOrientationMemo{});
  theExtendStamp = 0;
  theHotPieces.clear();
  theHotPieces.reserve(static_cast<size_t>(theMyPieces->Count()));
  for (int32_t i = 0; i < theMyPieces->Count(); ++i) {
    const TQvLinearPiece& p = (*theMyPieces)[i];
    theHotPieces.push_back({p.InnerLength(), thePieceSlot[static_cast<size_t>(i)], p.Weight(),
                            static_cast<Extended>(p.CuttingLength()) * static_cast<Extended>(p.CuttingWidth()),
                            p.Piece().AllowedTransformations().Bits(), p.Field(), p.Piece().Priority()});
  }
  // What a piece needs behind the joint: its inner length, its right slant shift and,
  // without edge cuts, its right kerf and strip, in its most favourable orientation.
  // A piece of an unknown shape raises its error only when the search tries it, so
  // then the index holds the inner lengths alone and the choice skips only what is
  // longer than the room after the used length, as it always did.
  theInnerLengthsOnly = false;
  std::vector<int64_t> needs(theHotPieces.size());
  for (int32_t i = 0; i < theMyPieces->Count() && !theInnerLengthsOnly; ++i) {
    const TQvLinearPiece& p = (*theMyPieces)[i];
    int64_t least = std::numeric_limits<int64_t>::max();
    try {
      for (int o = 0; o < 4; ++o) {
        const TQvLinearEffectiveMetrics& m = p.CalcEffectiveMetrics(o & 1, o & 2);
        int64_t end = Abs(m.RightSlantShift);
        const bool square = m.RightSlantShift == 0 && Abs(m.RightKerfShift) == theKerf;
        if (!theAllowEdgeCuts && !(theTrimTakesStrip && square))
          end += Abs(m.RightKerfShift) + Abs(m.RightMinSpaceShift);
        least = std::min(least, end);
      }
    } catch (const vm::Exception&) {
      theInnerLengthsOnly = true;
    }
    needs[static_cast<size_t>(i)] = static_cast<int64_t>(p.InnerLength()) + least;
  }
  if (theInnerLengthsOnly)
    for (size_t i = 0; i < needs.size(); ++i) needs[i] = theHotPieces[i].InnerLength;
  theLengthIndex.Build(needs);

  // The joint rule can keep the pieces that fit in a tree only where it compares
  // like an order: no joint reaches the rule's starting value (every slant shift is
  // below 2^30, so a joint of two is below 2^31 - 1), and no two different fields
  // count as equal. For positive fields it is enough to look at neighbours in
  // ascending order: a value within the tolerance of a larger one is within the
  // tolerance of every value between them.
  theIndexedJointRule = !HasLevel(olAI) && !HasLevel(olEqualAndMoreEqual) && !HasLevel(olAdaptive) &&
                        !theInnerLengthsOnly && !theByPriority;
  std::vector<Extended> fields;
  fields.reserve(theHotPieces.size());
  for (int32_t i = 0; i < theMyPieces->Count() && theIndexedJointRule; ++i) {
    const TQvLinearPiece& p = (*theMyPieces)[i];
    for (int o = 0; o < 4; ++o) {
      const TQvLinearEffectiveMetrics& m = p.CalcEffectiveMetrics(o & 1, o & 2);
      if (Abs(m.LeftSlantShift) >= (int64_t(1) << 30) || Abs(m.RightSlantShift) >= (int64_t(1) << 30))
        theIndexedJointRule = false;
    }
    if (!(p.Field() > 0)) theIndexedJointRule = false;
    fields.push_back(p.Field());
  }
  if (theIndexedJointRule) {
    std::sort(fields.begin(), fields.end());
    fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
    for (size_t k = 1; k < fields.size() && theIndexedJointRule; ++k)
      if (SameValue(fields[k - 1], fields[k])) theIndexedJointRule = false;
  }
  theJointTreeStep = 0;
  theGroupOf.assign(theHotPieces.size(), 0);
  std::vector<int32_t> groupSlot;
  {
    std::map<std::tuple<int32_t, int64_t, uint32_t>, int32_t> groups;
    for (size_t i = 0; i < theHotPieces.size(); ++i) {
      const THotPiece& h = theHotPieces[i];
      const auto found = groups.try_emplace({h.Slot, h.Weight, h.Transformations},
                                            static_cast<int32_t>(groups.size()));
      if (found.second) groupSlot.push_back(h.Slot);
      theGroupOf[i] = found.first->second;
    }
  }
  theGroupLeader.assign(groupSlot.size(), -1);
  theGroupStep.assign(groupSlot.size(), 0);
  theJointLeaves = 1;
  while (theJointLeaves < groupSlot.size()) theJointLeaves *= 2;
  theJointTree.assign(theIndexedJointRule ? 2 * theJointLeaves : 0, -1);
  theSlotFirst.assign(theFormatSlots.size() + 1, 0);
  for (const int32_t slot : groupSlot) ++theSlotFirst[static_cast<size_t>(slot) + 1];
  for (size_t k = 1; k < theSlotFirst.size(); ++k) theSlotFirst[k] += theSlotFirst[k - 1];
  theSlotGroups.assign(groupSlot.size(), 0);
  {
    std::vector<int32_t> next(theSlotFirst.begin(), theSlotFirst.end() - 1);
    for (size_t g = 0; g < groupSlot.size(); ++g)
      theSlotGroups[static_cast<size_t>(next[static_cast<size_t>(groupSlot[g])]++)] = static_cast<int32_t>(g);
  }
  theChoiceStamp = 0;
}

int64_t BarEndLimit(int64_t aLength, int64_t aRightTrim, int64_t aKerf, bool aKerfIntoTrim) {
  return aLength - (aRightTrim != 0 ? aRightTrim + (aKerfIntoTrim ? 0 : aKerf) : 0);
}

bool BarEndFits(int64_t aEnd, int64_t aEndKerf, int64_t aEndStrip, int64_t aEndLimit, bool aAllowEdgeCuts,
                bool aSquareEndAtTrim) {
  return (aAllowEdgeCuts || aSquareEndAtTrim) ? aEnd <= aEndLimit
                                              : aEnd + Abs(aEndKerf) + Abs(aEndStrip) <= aEndLimit;
}

bool BarTrimTakesStrip(int64_t aRightTrim, TEdgingCuts aEdgingCuts) {
  return aRightTrim != 0 && aEdgingCuts == ecOptimal;
}

TFitAlone FitAloneOnBar(const ISheet& aBar, int64_t aCuttingLength) {
  const IMaterialPtr material = aBar.GetMaterial();
  const IDevicePtr device = material ? material->GetDevice() : nullptr;
  const int64_t k = material ? BarSearchKerf(*material) : 0;
  const int64_t m = device ? device->GetMinCutWidth() : 0;
  const auto edging = aBar.GetEdging();
  const int64_t left = edging ? edging->GetWest() : 0, right = edging ? edging->GetEast() : 0;
  const bool edgeCuts = material && material->GetAllowEdgeCuts();
  const bool trimTakesStrip = BarTrimTakesStrip(right, device ? device->GetEdgingCuts() : ecOptimal);
  // A square end behind the left trim shares the trim's cut; at the bar's start it needs none.
  const int64_t end = (left != 0 ? left + k : 0) + aCuttingLength;
  const int64_t limit = BarEndLimit(aBar.GetLength(), right, k, edgeCuts && trimTakesStrip);
  if (end > limit) return TFitAlone::TooLarge;
  return BarEndFits(end, k, m, limit, edgeCuts, trimTakesStrip) ? TFitAlone::Fits : TFitAlone::LastCutOffTheStock;
}

int32_t TQvLinearAlgorithm::EndLimit() const {
  return To32(BarEndLimit(theSheetLength, theEdgingRight, theKerf, theAllowEdgeCuts && theTrimTakesStrip));
}

int32_t TQvLinearAlgorithm::RestLimit() const {
  if (theEdgingCuts != ecOptimal && theEdgingRight != 0) return To32(theSheetLength - theEdgingRight - theKerf);
  return To32(theSheetLength);
}

int64_t TQvLinearAlgorithm::StartAfter(const TQvLinearCandidate& aCandidate, const TEnds& aEnds) const {
  const int64_t S = aCandidate.SlantShift();
  const int64_t LS = aEnds.LS;
  // The joint gap: slants that run the same way add up, opposite ones overlap.
  const int64_t g = ((S >= 0 && LS >= 0) || (S < 0 && LS < 0)) ? Abs(S) + Abs(LS) : std::max(Abs(S), Abs(LS));
  const int64_t used = aCandidate.UsedLength();
  const int64_t KS = aCandidate.KerfShift();
  int64_t k = 0;
  if (used != 0) {
    if (theAllowEdgeCuts || KS + aEnds.LK == 0)
      k = used + std::max(Abs(KS), Abs(aEnds.LK));  // one common cut
    else
      k = std::max(Abs(aCandidate.MinSpaceShift()), Abs(aEnds.LM)) + Abs(KS) + used + Abs(aEnds.LK);
  } else if (aEnds.LS != 0) {
    // A slanted end at the bar's start is cut like any other, with its line and kerf on
    // the bar, edge cuts or not: its line runs across the whole width, which the bar's
    // square start does not hold, and the wedge before it is a rest. Without edge cuts
    // the strip it cuts off is at least the narrowest one the saw cuts. A square end
    // there needs no cut.
    k = Abs(aEnds.LK) + Abs(aEnds.LM);
  }
  return k + g;
}

int64_t TQvLinearAlgorithm::RestStart(const TQvLinearCandidate& aCandidate) const {
  return StartAfter(aCandidate, TEnds{0, 0, -theKerf, theKerf, -theMinCutWidth, theMinCutWidth});
}

std::optional<TQvLinearAlgorithm::TFitResult> TQvLinearAlgorithm::Fit(const TQvLinearCandidate& aCandidate,
                                                                      const TEnds& aEnds,
                                                                      int32_t aInnerLength, bool aPiece) const {
  const int64_t LS = aEnds.LS;
  const int64_t p = StartAfter(aCandidate, aEnds);
  const int64_t pos = LS < 0 ? p + LS : p;
  const int64_t newUsed = p + aInnerLength;
  const int64_t end = newUsed + Abs(aEnds.RS);
  const int64_t max = aCandidate.MaxLength();
  const bool fits = BarEndFits(end, aEnds.RK, aEnds.RM, max, theAllowEdgeCuts,
                               aPiece && theTrimTakesStrip && aEnds.RS == 0 && Abs(aEnds.RK) == theKerf);
  if (!fits || pos > max || newUsed < std::numeric_limits<int32_t>::min()) return std::nullopt;
  TFitResult r;
  r.PosX = static_cast<int32_t>(pos);
  r.UsedLength = static_cast<int32_t>(newUsed);
  r.Joint = To32(Abs(aCandidate.SlantShift() + LS));
  r.SlantShift = static_cast<int32_t>(aEnds.RS);
  r.KerfShift = static_cast<int32_t>(aEnds.RK);
  r.MinSpaceShift = static_cast<int32_t>(aEnds.RM);
  return r;
}

std::optional<TQvLinearAlgorithm::TFitResult> TQvLinearAlgorithm::FitPiece(const TQvLinearCandidate& aCandidate,
                                                                           const TQvLinearPiece& aPiece,
                                                                           bool aRotated, bool aMirrored) const {
  const TQvLinearEffectiveMetrics& m = aPiece.CalcEffectiveMetrics(aRotated, aMirrored);
  const TEnds ends{m.LeftSlantShift, m.RightSlantShift, m.LeftKerfShift,
                   m.RightKerfShift, m.LeftMinSpaceShift, m.RightMinSpaceShift};
  auto r = Fit(aCandidate, ends, aPiece.InnerLength(), true);
  if (r) {
    r->Rotated = aRotated;
    r->Mirrored = aMirrored;
  }
  return r;
}

std::optional<int32_t> TQvLinearAlgorithm::ClosingFit(const TQvLinearCandidate& aCandidate) const {
  const TEnds ends{0, 0, -theKerf, theKerf, -theMinCutWidth, theMinCutWidth};
  const auto r = Fit(aCandidate, ends, 0);
  if (!r) return std::nullopt;
  return r->PosX;
}

std::optional<TQvLinearAlgorithm::TFitResult> TQvLinearAlgorithm::ChooseOrientation(
    const TQvLinearCandidate& aCandidate, int32_t aPieceIndex) const {
  const TQvLinearPiece& piece = (*theMyPieces)[aPieceIndex];
  // Whatever the orientation, the piece's full-width part starts behind the used
  // length: a piece longer than the room left fits in none.
  if (static_cast<int64_t>(aCandidate.UsedLength()) + piece.InnerLength() > aCandidate.MaxLength())
    return std::nullopt;
  const TSearchFlags f = theSearchState[static_cast<size_t>(thePieceSlot[static_cast<size_t>(aPieceIndex)])];
  const TAllowedTransformations t = piece.Piece().AllowedTransformations();
  const int64_t S = aCandidate.SlantShift();
  const int64_t sL = piece.LeftSlantShift(), sR = piece.RightSlantShift();
  constexpr int64_t kExcluded = kUnlimited;
  auto flagged = [&](TSearchFlag aFlag) { return ((f >> aFlag) & 1u) != 0; };
  // Indexed as Orientation(): plain, turned, mirrored, turned and mirrored.
  const int64_t joints[4] = {
      flagged(sfOriginal) ? kExcluded : Abs(S + sL),
      (flagged(sfRotated) || !t.Contains(CanRotate)) ? kExcluded : Abs(S - sR),
      (flagged(sfMirrored) || !t.Contains(CanMirror)) ? kExcluded : Abs(S - sL),
      (flagged(sfRotatedAndMirrored) || !t.Contains(CanRotate) || !t.Contains(CanMirror)) ? kExcluded
                                                                                           : Abs(S + sR)};
  const bool excluded[4] = {flagged(sfOriginal), flagged(sfRotated) || !t.Contains(CanRotate),
                            flagged(sfMirrored) || !t.Contains(CanMirror),
                            flagged(sfRotatedAndMirrored) || !t.Contains(CanRotate) || !t.Contains(CanMirror)};
  for (int o = 0; o < 4; ++o) {
    if (excluded[o]) continue;
    int64_t others = kExcluded;
    for (int j = 0; j < 4; ++j)
      if (j != o) others = std::min(others, joints[j]);
    if (joints[o] > others) continue;
    if (auto r = FitPiece(aCandidate, piece, o & 1, o & 2)) return r;
    // Square ends measure the same in every orientation: none of the others fits either.
    if (!piece.Slanted()) break;
  }
  return std::nullopt;
}

int32_t TQvLinearAlgorithm::ChooseNextPiece(const TQvLinearCandidate& aCandidate, TFitResult& aFit) {
  int32_t best = -1;
  TFitResult bestFit;
  const bool firstFit = HasLevel(olAI);
  const bool byWeight = !firstFit && (HasLevel(olEqualAndMoreEqual) || HasLevel(olAdaptive));
  const bool byJoint = !firstFit && !byWeight;
  int64_t bestWeight = 0;
  int64_t bestJoint = kUnlimited;
  Extended bestField = 0;
  // The room left for what a piece needs behind the joint (the length index): a
  // piece starts behind the used length, past the last piece's kerf shift when
  // something is placed, and past its slant shift (whatever the orientation, the
  // joint gap is at least |SlantShift|). A piece that needs more fits in no
  // orientation.
  const int64_t used = aCandidate.UsedLength();
  int64_t limit = static_cast<int64_t>(aCandidate.MaxLength()) - used;
  if (!theInnerLengthsOnly) {
    limit -= Abs(aCandidate.SlantShift());
    if (used != 0) limit -= Abs(aCandidate.KerfShift());
  }
  // Most steps end after a choice or two; a step whose extensions are dropped goes
  // on through every piece and orientation.
  constexpr int32_t kWalksBeforeTree = 3;
  if (theIndexedJointRule && ++theStepChoices > kWalksBeforeTree) return ChooseByJointTree(aCandidate, limit, aFit);
  // Copies of one format with the same weight and transformations give the same
  // answer: only the first available one is tried.
  ++theChoiceStamp;
  const std::vector<int32_t>& available = aCandidate.AvailablePieces();
  auto at = available.begin();
  int32_t i = -1;
  while (NextShortEnough(at, available.end(), limit, i)) {
    const THotPiece& hot = theHotPieces[static_cast<size_t>(i)];
    // Sorted by priority first: a piece of a lower priority than the best one, and all
    // after it, cannot win.
    if (theByPriority && best >= 0 && hot.Priority < theHotPieces[static_cast<size_t>(best)].Priority) break;
    // The pieces are sorted heaviest first for the weight rule: a lighter one and all
    // after it cannot win any more.
    if (byWeight && hot.Weight < bestWeight) break;
    // Nor can a piece win whose full rectangle is smaller than the best area found
    // with the smallest possible joint.
    // (Under the weight rule only a piece as heavy as the best one is left to compare.)
    if (best >= 0 && bestJoint == 0) {
      if (byJoint && hot.RectField < bestField && !SameValue(hot.RectField, bestField)) continue;
      if (byWeight && hot.Weight == bestWeight && hot.RectField <= bestField) continue;
    }
    TSlotChoice& seen = theSlotChoices[static_cast<size_t>(hot.Slot)];
    if (seen.Stamp == theChoiceStamp && seen.Weight == hot.Weight && seen.Transformations == hot.Transformations)
      continue;
    seen = {theChoiceStamp, hot.Weight, hot.Transformations};
    // Within one extension step a piece's answer changes only with its format's flags.
    TOrientationMemo& memo = theOrientationMemo[static_cast<size_t>(i)];
    const TSearchFlags flags = theSearchState[static_cast<size_t>(hot.Slot)];
    if (memo.Step != theExtendStamp || memo.Flags != flags) {
      const auto found = ChooseOrientation(aCandidate, i);
      memo.Step = theExtendStamp;
      memo.Flags = flags;
      memo.Fits = found.has_value();
      if (found) memo.Fit = *found;
    }
    if (!memo.Fits) {
      theLengthIndex.Remove(i);
      theSetAside.push_back(i);
      continue;
    }
    const TFitResult* fit = &memo.Fit;
    if (firstFit) {
      best = i;
      bestFit = *fit;
      break;
    }
    const TQvLinearPiece& piece = (*theMyPieces)[i];
    const int64_t weight = piece.Weight();
    const int64_t joint = fit->Joint;
    const Extended field = piece.Field();
    bool better;
    if (byWeight) {
      better = weight > bestWeight ||
               (weight == bestWeight && (joint < bestJoint || (joint == bestJoint && field > bestField)));
    } else if (joint != bestJoint) {
      better = joint < bestJoint;
    } else if (!SameValue(field, bestField)) {
      better = field > bestField;
    } else {
      better = weight > bestWeight;
    }
    if (!better) continue;
    best = i;
    bestFit = *fit;
    bestWeight = weight;
    bestJoint = joint;
    bestField = field;
  }
  if (best < 0) return -1;
  TSearchFlag flag = sfOriginal;
  if (bestFit.Rotated && bestFit.Mirrored)
    flag = sfRotatedAndMirrored;
  else if (bestFit.Rotated)
    flag = sfRotated;
  else if (bestFit.Mirrored)
    flag = sfMirrored;
  TSearchFlags& state = theSearchState[static_cast<size_t>(thePieceSlot[static_cast<size_t>(best)])];
  state = static_cast<TSearchFlags>(state | (1u << flag));
  aFit = bestFit;
  return best;
}

bool TQvLinearAlgorithm::JointBefore(int32_t aLeft, int32_t aRight) const {
  const int32_t ja = theOrientationMemo[static_cast<size_t>(aLeft)].Fit.Joint;
  const int32_t jb = theOrientationMemo[static_cast<size_t>(aRight)].Fit.Joint;
  if (ja != jb) return ja < jb;
  const THotPiece& a = theHotPieces[static_cast<size_t>(aLeft)];
  const THotPiece& b = theHotPieces[static_cast<size_t>(aRight)];
  if (a.Field != b.Field) return a.Field > b.Field;
  if (a.Weight != b.Weight) return a.Weight > b.Weight;
  return aLeft < aRight;
}

void TQvLinearAlgorithm::SetJointLeaf(const TQvLinearCandidate& aCandidate, int32_t aGroup) {
  const int32_t leader = theGroupLeader[static_cast<size_t>(aGroup)];
  const size_t i = static_cast<size_t>(leader);
  TOrientationMemo& memo = theOrientationMemo[i];
  const TSearchFlags flags = theSearchState[static_cast<size_t>(theHotPieces[i].Slot)];
  if (memo.Step != theExtendStamp || memo.Flags != flags) {
    const auto found = ChooseOrientation(aCandidate, leader);
    memo.Step = theExtendStamp;
    memo.Flags = flags;
    memo.Fits = found.has_value();
    if (found) memo.Fit = *found;
  }
  theJointTree[theJointLeaves + static_cast<size_t>(aGroup)] = memo.Fits ? leader : -1;
}

void TQvLinearAlgorithm::UpdateJointTree(int32_t aGroup) {
  for (size_t k = (theJointLeaves + static_cast<size_t>(aGroup)) / 2; k >= 1; k /= 2) {
    const int32_t l = theJointTree[2 * k], r = theJointTree[2 * k + 1];
    theJointTree[k] = l < 0 ? r : r < 0 ? l : (JointBefore(l, r) ? l : r);
  }
}

bool TQvLinearAlgorithm::NextShortEnough(std::vector<int32_t>::const_iterator& aAt,
                                         std::vector<int32_t>::const_iterator aEnd, int64_t aLimit,
                                         int32_t& aPiece) const {
  while (aAt != aEnd) {
    const int32_t i = theLengthIndex.FindFirst(*aAt, aLimit);
    if (i != *aAt) {
      // Forward to i in the available list; i may have been placed already.
      aAt = SeekForward(aAt, aEnd, i);
      if (aAt == aEnd || *aAt != i) continue;
    }
    ++aAt;
    aPiece = i;
    return true;
  }
  return false;
}

int32_t TQvLinearAlgorithm::ChooseByJointTree(const TQvLinearCandidate& aCandidate, int64_t aLimit,
                                              TFitResult& aFit) {
  const std::vector<int32_t>& available = aCandidate.AvailablePieces();
  if (theJointTreeStep != theExtendStamp) {
    // The step's first choice: the first available piece of every group that is
    // short enough is tried once.
    theJointTreeStep = theExtendStamp;
    std::fill(theJointTree.begin(), theJointTree.end(), -1);
    auto at = available.begin();
    int32_t i = -1;
    while (NextShortEnough(at, available.end(), aLimit, i)) {
      const int32_t g = theGroupOf[static_cast<size_t>(i)];
      if (theGroupStep[static_cast<size_t>(g)] == theExtendStamp) continue;
      theGroupStep[static_cast<size_t>(g)] = theExtendStamp;
      theGroupLeader[static_cast<size_t>(g)] = i;
      SetJointLeaf(aCandidate, g);
    }
    for (size_t k = theJointLeaves - 1; k >= 1; --k) {
      const int32_t l = theJointTree[2 * k], r = theJointTree[2 * k + 1];
      theJointTree[k] = l < 0 ? r : r < 0 ? l : (JointBefore(l, r) ? l : r);
    }
  }
  const int32_t best = theJointTree[1];
  if (best < 0) return -1;
  const TFitResult bestFit = theOrientationMemo[static_cast<size_t>(best)].Fit;
  TSearchFlag flag = sfOriginal;
  if (bestFit.Rotated && bestFit.Mirrored)
    flag = sfRotatedAndMirrored;
  else if (bestFit.Rotated)
    flag = sfRotated;
  else if (bestFit.Mirrored)
    flag = sfMirrored;
  const int32_t slot = theHotPieces[static_cast<size_t>(best)].Slot;
  TSearchFlags& state = theSearchState[static_cast<size_t>(slot)];
  state = static_cast<TSearchFlags>(state | (1u << flag));
  // Only the groups of the chosen format answer differently now.
  for (int32_t k = theSlotFirst[static_cast<size_t>(slot)]; k < theSlotFirst[static_cast<size_t>(slot) + 1]; ++k) {
    const int32_t g = theSlotGroups[static_cast<size_t>(k)];
    if (theGroupStep[static_cast<size_t>(g)] != theExtendStamp) continue;  // none available and short enough
    SetJointLeaf(aCandidate, g);
    UpdateJointTree(g);
  }
  aFit = bestFit;
  return best;
}

void TQvLinearAlgorithm::BringBackSetAside() {
  for (const int32_t i : theSetAside) theLengthIndex.Restore(i);
  theSetAside.clear();
}

void TQvLinearAlgorithm::Apply(TQvLinearCandidate& aCandidate, int32_t aPieceIndex, const TFitResult& aFit) const {
  aCandidate.RemoveAvailable(aPieceIndex);
  aCandidate.Add((*theMyPieces)[aPieceIndex], aFit.PosX, aFit.Rotated, aFit.Mirrored);
  aCandidate.SetUsedLength(aFit.UsedLength);
  aCandidate.SetSlantShift(aFit.SlantShift);
  aCandidate.SetKerfShift(aFit.KerfShift);
  aCandidate.SetMinSpaceShift(aFit.MinSpaceShift);
}

void TQvLinearAlgorithm::Run() {
  theVariants.clear();
  const int32_t n = theMyPieces->Count();
  if (n == 0 || theSheetField <= 0 || theSheetLength <= 0 || theSheetWidth <= 0) {
    FireFinished();
    return;
  }
  if (theRepairLaid > 0) {
    RunRepair();
    FireFinished();
    return;
  }
  const int32_t maxLength = EndLimit();
  const int32_t startUsed = To32(theEdgingLeft);
  const int32_t startKerf = theEdgingLeft != 0 ? To32(theKerf) : 0;
  std::fill(theSearchState.begin(), theSearchState.end(), 0);
  // One start candidate per run of neighbouring pieces of one format, the first
  // format of the sorted list on top.
  for (int32_t i = n - 1; i >= 0; --i) {
    if (i < n - 1 && (*theMyPieces)[i].FormatId() == (*theMyPieces)[i + 1].FormatId()) continue;
    TQvLinearCandidate candidate(*theMyPieces, maxLength, startUsed, 0, startKerf, 0);
    if (const auto fit = ChooseOrientation(candidate, i)) {
      Apply(candidate, i, *fit);
      theVariants.push_back(std::move(candidate));
    }
  }
  theSteps = static_cast<uint32_t>(theVariants.size());
  theCurrentStep = 0;
  theFastMethodSwitch = Now();
  int64_t currentStart = (*theMyPieces)[0].FormatId();

  while (!theCancelled.load(std::memory_order_relaxed) && !theVariants.empty()) {
    const TQvLinearCandidate c = std::move(theVariants.back());
    theVariants.pop_back();
    const int64_t start = c.GetPiece(0).Piece().FormatId();
    if (start != currentStart) {
      theFastMethodSwitch = Now();
      theFastMethod = false;
      ++theCurrentStep;
      FireProgress();
      currentStart = start;
    }
    if (theFastMethodSwitchLimit > 0 && Now() - theFastMethodSwitch > theFastMethodSwitchLimit) theFastMethod = true;
    int32_t breadth = theFastMethod ? 1 : (theNextStepTries < 3 ? 2 : theNextStepTries);
    if ((theVariants.size() + static_cast<size_t>(breadth)) * static_cast<size_t>(n) > kMaxOpenEntries) breadth = 1;

    theBetterFound = false;
    Extend(c, breadth);
    if (theBetterFound && HasLevel(olFirstFullFit) && !theBestMayBeBeaten && BestIsFirstFullFit()) break;
    if (theMaxCombs > 0 && theCombinationCount >= theMaxCombs) break;
    if (theSuspendRequested.exchange(false, std::memory_order_relaxed)) FireReadyForSuspend();
  }
  FireFinished();
}

void TQvLinearAlgorithm::RunRepair() {
  if (!theByPriority || !thePieces) return;
  const int32_t n = theMyPieces->Count();
  // The pieces of the bar's layout, in their order on it, and the others.
  std::unordered_map<const TQvAlgorithmPiece*, int32_t> indexOf;
  for (int32_t i = 0; i < n; ++i) indexOf.emplace(&(*theMyPieces)[i].Piece(), i);
  std::vector<int32_t> laid;
  std::vector<bool> isLaid(static_cast<size_t>(n), false);
  for (int32_t i = 0; i < std::min(theRepairLaid, thePieces->Count()); ++i) {
    const auto it = indexOf.find(&(*thePieces)[i]);
    if (it == indexOf.end()) return;  // a piece of the layout was not measured: nothing to compare
    laid.push_back(it->second);
    isLaid[static_cast<size_t>(it->second)] = true;
  }
  const auto priorityOf = [&](int32_t i) { return (*theMyPieces)[i].Piece().Priority(); };
  std::vector<int32_t> left;
  for (int32_t i = 0; i < n; ++i)
    if (!isLaid[static_cast<size_t>(i)]) left.push_back(i);
  std::vector<int32_t> levels;
  for (const int32_t i : left) levels.push_back(priorityOf(i));
  levels = PriorityLevels(std::move(levels));
  const int32_t maxLength = EndLimit();
  const int32_t startUsed = To32(theEdgingLeft);
  const int32_t startKerf = theEdgingLeft != 0 ? To32(theKerf) : 0;
  const auto add = [&](TQvLinearCandidate& aCandidate, int32_t aPiece) {
    std::fill(theSearchState.begin(), theSearchState.end(), 0);
    ++theExtendStamp;
    const auto fit = ChooseOrientation(aCandidate, aPiece);
    if (!fit) return false;
    Apply(aCandidate, aPiece, *fit);
    return true;
  };
  for (const int32_t p : levels) {
    if (theCancelled.load(std::memory_order_relaxed)) return;
    TQvLinearCandidate candidate(*theMyPieces, maxLength, startUsed, 0, startKerf, 0);
    bool keptAll = true;
    for (const int32_t i : laid)
      if (priorityOf(i) >= p && !add(candidate, i)) {
        keptAll = false;
        break;
      }
    if (!keptAll) continue;
    std::vector<int32_t> more, lower;
    for (const int32_t i : left)
      if (priorityOf(i) == p) more.push_back(i);
    for (int32_t i = 0; i < n; ++i)
      if (priorityOf(i) < p) lower.push_back(i);
    std::stable_sort(more.begin(), more.end(), [&](int32_t a, int32_t b) {
      return (*theMyPieces)[a].CuttingLength() < (*theMyPieces)[b].CuttingLength();
    });
    int32_t added = 0;
    for (const int32_t i : more)
      if (add(candidate, i)) ++added;
    if (added == 0) continue;
    std::stable_sort(lower.begin(), lower.end(), [&](int32_t a, int32_t b) {
      if (priorityOf(a) != priorityOf(b)) return priorityOf(a) > priorityOf(b);
      return (*theMyPieces)[a].CuttingLength() > (*theMyPieces)[b].CuttingLength();
    });
    for (const int32_t i : lower) add(candidate, i);
    ++theCombinationCount;
    TUsedSheet& used = UsedSheet();
    used.Clear();
    used.SetSheet(theSheet);
    used.SetAlgorithmType(atLinear);
    theBestUsedField = candidate.UsedField();
    theBestUsedWeight = candidate.UsedWeight();
    theBestWaste = static_cast<Extended>(theSheetField) - candidate.UsedField();
    theBestPriorityCounts = PriorityCounts(candidate);
    WriteLayout(candidate);
    FireFoundBetter();
    return;
  }
}

size_t TQvLinearAlgorithm::PriorityIndex(int32_t aPriority) const {
  return static_cast<size_t>(std::find(thePriorities.begin(), thePriorities.end(), aPriority) - thePriorities.begin());
}

std::vector<int32_t> TQvLinearAlgorithm::PriorityCounts(const TQvLinearCandidate& aCandidate) const {
  std::vector<int32_t> counts(thePriorities.size(), 0);
  for (const TQvLinearCandidatePiece& p : aCandidate.PlacedPieces()) ++counts[PriorityIndex(p.Piece().Piece().Priority())];
  return counts;
}

int TQvLinearAlgorithm::PriorityOutlook(const std::vector<int32_t>& aCounts, int64_t aUsed, int64_t aMaxLength) const {
  return qv::PriorityOutlook(aCounts, thePriorityTotals, thePriorityLeastLength, theBestPriorityCounts,
                             aMaxLength - aUsed);
}

void TQvLinearAlgorithm::Extend(const TQvLinearCandidate& aCandidate, int32_t aBreadth) {
  std::fill(theSearchState.begin(), theSearchState.end(), 0);
  BringBackSetAside();
  ++theExtendStamp;
  theStepChoices = 0;
  std::vector<TQvLinearCandidate> kept;
  int32_t made = 0;
  std::vector<int32_t> counts = theByPriority ? PriorityCounts(aCandidate) : std::vector<int32_t>();
  while (static_cast<int32_t>(kept.size()) < aBreadth) {
    TFitResult fit;
    const int32_t next = ChooseNextPiece(aCandidate, fit);
    if (next < 0) break;
    ++made;
    int outlook = 0;
    if (theByPriority) {
      // The candidate's counts with the next piece, for the moment.
      const size_t k = PriorityIndex((*theMyPieces)[next].Piece().Priority());
      ++counts[k];
      outlook = PriorityOutlook(counts, fit.UsedLength, aCandidate.MaxLength());
      --counts[k];
      if (outlook < 0) continue;
    }
    // Most extensions are dropped for their waste: the candidate is copied only for
    // those kept.
    if (outlook == 0 &&
        aCandidate.WasteFieldAfter((*theMyPieces)[next], fit.PosX, fit.Rotated, fit.Mirrored) > theBestWaste)
      continue;
    TQvLinearCandidate extension = aCandidate;
    Apply(extension, next, fit);
    kept.push_back(std::move(extension));
  }
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) theVariants.push_back(std::move(*it));

  // A layout is finished only when no piece fits any more. Scoring one that still has
  // room for a piece would let the rest's quality outweigh a piece cut: the bar would
  // keep a rest while the piece stays unplaced or takes a bar of its own.
  if (made > 0) return;
  Score(aCandidate);
}

void TQvLinearAlgorithm::Score(const TQvLinearCandidate& aCandidate) {
  const int32_t n = aCandidate.Count();
  if (n == 0) return;
  ++theCombinationCount;
  FireProgress();

  // More pieces of a higher priority win whatever the score.
  int priority = 0;
  std::vector<int32_t> counts;
  if (theByPriority) {
    counts = PriorityCounts(aCandidate);
    priority = CompareByPriority(counts, theBestPriorityCounts);
    if (priority < 0) return;
  }

  const auto rest = ClosingFit(aCandidate);
  const int64_t b = rest ? RestLimit() - static_cast<int64_t>(*rest) : 0;
  const int64_t q = (b < 0 || (b < thePrefRecycleSize && b < theMinRecycleSize)) ? 0 : b;
  const Extended SF = static_cast<Extended>(theSheetField);
  const Extended e = SF - aCandidate.UsedField();
  const Extended count = n;
  const TBestSolutionCriteria& w = theBestSolutionCriteria;
  const Extended t1 = 1 - e / SF;
  const Extended t2 = 1 - (e - static_cast<Extended>(q) * static_cast<Extended>(theSheetWidth)) / SF;
  const Extended t3 = static_cast<Extended>(q) / static_cast<Extended>(theSheetLength);
  const Extended t4 = 1 - (static_cast<Extended>(aCandidate.CutCount()) - count) / count;
  const Extended t5 = 1 - aCandidate.LayoutPenalty() / count / 3;
  const auto asSize = [](int64_t aValue) { return static_cast<uint32_t>(std::clamp<int64_t>(aValue, 0, 0xFFFFFFFFLL)); };
  const Extended t6 = CalcRecycleSizeQuality(asSize(b), asSize(theMinRecycleSize), asSize(thePrefRecycleSize),
                                             asSize(theSheetLength));
  Extended t7;
  if ((HasLevel(olAI) || HasLevel(olEqualAndMoreEqual) || HasLevel(olAdaptive)) && theTotalWeight > 0)
    t7 = vm::TVmMath::Sigmoid((static_cast<Extended>(theTotalField) / SF) * aCandidate.UsedWeight() /
                              static_cast<Extended>(theTotalWeight));
  else
    t7 = aCandidate.UsedField() / SF;  // also when the weights sum to 0 or less
  const Extended score = t1 * w.NotUsedWeight + t2 * w.WasteWeight + t3 * w.RecycledWeight +
                         t4 * w.LayoutQualityWeight + t5 * w.LayoutScoreWeight + t6 * w.WasteQualityWeight +
                         t7 * w.UsedFieldWeight;
  // A rest worth keeping weighs only between layouts that place the same: one that
  // places more or less is weighed with such a rest as waste (no recycled length, no
  // quality of it), so that keeping a rest never leaves a piece off a bar that holds it
  // in another order (nine mitred pieces that only turn: eight and a usable rest scored
  // above all nine interlocked). A rest too short to keep weighs as before.
  const Extended t2WithoutRest = 1 - e / SF;
  const Extended t6WithoutRest = q > 0 ? 0 : t6;
  const Extended scoreWithoutRest = t1 * w.NotUsedWeight + t2WithoutRest * w.WasteWeight +
                                    t4 * w.LayoutQualityWeight + t5 * w.LayoutScoreWeight +
                                    t6WithoutRest * w.WasteQualityWeight + t7 * w.UsedFieldWeight;
  const Extended placed = aCandidate.UsedField();
  const bool samePlaced = std::fabs(placed - theBestUsedField) <= std::max(placed, theBestUsedField) * 1e-12L;
  if (priority == 0 && !(samePlaced ? score > theBestScore : scoreWithoutRest > theBestScoreWithoutRest)) return;
  if (theByPriority) {
    theBestPriorityCounts = counts;
    theBestMayBeBeaten = PriorityOutlook(std::vector<int32_t>(thePriorities.size(), 0), 0, EndLimit()) > 0;
  }

  theFastMethodSwitch = Now();
  theFastMethod = false;
  TUsedSheet& used = UsedSheet();
  used.Clear();
  used.SetSheet(theSheet);
  used.SetAlgorithmType(atLinear);
  theBestUsedField = aCandidate.UsedField();
  theBestUsedWeight = aCandidate.UsedWeight();
  theBestScore = score;
  theBestScoreWithoutRest = scoreWithoutRest;
  theBestWaste = SF - aCandidate.UsedField();
  WriteLayout(aCandidate);
  theBetterFound = true;
  FireFoundBetter();
}

void TQvLinearAlgorithm::WriteLayout(const TQvLinearCandidate& c) {
  TUsedSheet& used = UsedSheet();
  TUsedFormats& formats = used.UsedFormats();
  TWasteRects& waste = used.Waste();
  const int32_t width = To32(theSheetWidth);
  const auto plain = [&](int64_t aX, int64_t aLength) {
    if (aLength > 0) waste.Add(To32(aX), 0, To32(aLength), width);
  };
  const auto slanted = [&](int64_t aX, int64_t aLength, Extended aLeft, Extended aRight) {
    if (aLength > 0) waste.Add(To32(aX), 0, To32(aLength), width, TSlantShape::Create(aLeft, aRight));
  };

  const auto& pieces = c.PlacedPieces();
  for (const TQvLinearCandidatePiece& p : pieces)
    formats.Add(p.Piece().Piece().Format(), p.thePosX, 0, p.Rotated(), p.Mirrored());

  // Between neighbours.
  for (size_t i = 1; i < pieces.size(); ++i) {
    const TQvLinearCandidatePiece& A = pieces[i - 1];
    const TQvLinearCandidatePiece& B = pieces[i];
    const int64_t endA = static_cast<int64_t>(A.thePosX) + A.Piece().InnerLength() + Abs(A.RightKerfShift()) +
                         NegPart(A.LeftSlantShift()) + NegPart(A.RightSlantShift());
    const int64_t gap = B.thePosX - Abs(B.LeftKerfShift()) - endA;
    const int64_t inner = gap - A.RightSlantShift() - B.LeftSlantShift();
    if (gap >= 0 && inner >= 0 && !(gap == 0 && inner == 0))
      slanted(endA, gap + NegPart(A.RightSlantShift()) + NegPart(B.LeftSlantShift()), -A.RightAngle(),
              -B.LeftAngle());
  }

  // Before the first piece.
  if (!pieces.empty()) {
    const TQvLinearCandidatePiece& F = pieces.front();
    if (theEdgingCuts != ecOptimal) {
      int64_t s = 0;
      if (theEdgingLeft != 0) {
        plain(0, theEdgingLeft);
        s = theEdgingLeft + theKerf;
      }
      const int64_t l = F.thePosX - Abs(F.LeftKerfShift()) - s + NegPart(F.LeftSlantShift());
      if (l >= Abs(F.LeftSlantShift())) slanted(s, l, 0, -F.LeftAngle());
    } else {
      // The left trim is part of the leading rest.
      const int64_t l = F.thePosX - Abs(F.LeftKerfShift()) + NegPart(F.LeftSlantShift());
      if (l >= Abs(F.LeftSlantShift())) slanted(0, l, 0, -F.LeftAngle());
    }
  }

  // After the last piece: everything from the kerf of its end cut to the bar's end, or
  // to the right trim's cut when the trim is cut on its own (the trim a rest of its own
  // then). A usable rest begins after a square cut (none when the piece's end is square,
  // else with the wedge before it); it is usable by its whole length, to the bar's end
  // and so with a right trim cut with the layout, as on a board. Otherwise the whole of
  // it is waste continuing the piece's end.
  if (pieces.empty()) return;
  const TQvLinearCandidatePiece& Z = pieces.back();
  const bool trimRight = theEdgingCuts != ecOptimal && theEdgingRight != 0;
  const int64_t end = trimRight ? theSheetLength - theEdgingRight - theKerf : theSheetLength;
  const int64_t S = c.SlantShift();
  const int64_t from = static_cast<int64_t>(c.UsedLength()) + Abs(c.KerfShift());  // its leftmost corner
  const int64_t start = RestStart(c);
  if (end - start >= theMinRecycleSize && end > start) {
    const int64_t l = start - theKerf - from;
    if (start > from && l >= Abs(S)) slanted(from + NegPart(S), l, -Z.RightAngle(), 0);
    plain(start, end - start);
  } else if (end > from && end >= from + Abs(S)) {
    slanted(from + NegPart(S), end - from, -Z.RightAngle(), 0);
  }
  if (trimRight) plain(theSheetLength - theEdgingRight, theEdgingRight);
}

bool TQvLinearAlgorithm::BestIsFirstFullFit() const {
  const TUsedFormats& formats = UsedSheet().UsedFormats();
  if (formats.Count() == 0) return false;
  Extended previousRight = 0;
  Extended left = 0, right = 0;
  for (int32_t i = 0; i < formats.Count(); ++i) {
    EffectiveAngles(*formats.GetItem(i), left, right);
    if (!SameValue(left, previousRight)) return false;
    previousRight = right;
  }
  if (!AngleIsZero(right)) return false;
  const TUsedFormat& Z = *formats.GetItem(formats.Count() - 1);
  EffectiveAngles(Z, left, right);
  const int64_t t = SlantRun(left, static_cast<Extended>(Z.theFormat->GetCuttingWidth()));
  int64_t end = static_cast<int64_t>(Z.thePosX) + BarSearchLength(*Z.theFormat) - (t > 0 ? t : 0);
  if (theEdgingRight != 0) end += theKerf + theEdgingRight;
  return end >= theSheetLength;
}

void TQvLinearAlgorithm::CalculateCuts(const TUsedSheet& aUsedSheet, TCuts& aCuts, TCutDirection) {
  aCuts.Clear();
  const auto& sheet = aUsedSheet.Sheet();
  if (!sheet) return;
  const auto material = sheet->GetMaterial();
  const int64_t kerf = material ? BarSearchKerf(*material) : 0;
  const auto add = [&](int64_t aPosX, int64_t aPosY, int64_t aTarX, int64_t aTarY) {
    aCuts.Add(-1, To32(aPosX), To32(aPosY), To32(aTarX), To32(aTarY));
  };
  // The two cuts of a block at x, y of length aLength and width aWidth whose ends lie
  // at the angles given.
  const auto block = [&](int64_t aX, int64_t aY, int64_t aLength, int64_t aWidth, Extended aLeft, Extended aRight) {
    const Extended w = static_cast<Extended>(aWidth);
    const int64_t t = SlantRun(aLeft, w);
    const int64_t u = SlantRun(aRight, w);
    const int64_t o = vm::VmCeil(std::fabs(static_cast<Extended>(kerf) / std::cos(aLeft)));
    add(aX - o, aY, aX - o - t, aY + aWidth);
    const int64_t x = aX + aLength - (t > 0 ? t : 0) - (u > 0 ? u : 0);
    add(x, aY, x + u, aY + aWidth);
  };
  const TUsedFormats& formats = aUsedSheet.UsedFormats();
  for (int32_t i = 0; i < formats.Count(); ++i) {
    const TUsedFormat& u = *formats.GetItem(i);
    if (!u.theFormat) continue;
    Extended left = 0, right = 0;
    EffectiveAngles(u, left, right);
    block(u.thePosX, u.thePosY, BarSearchLength(*u.theFormat), u.theFormat->GetCuttingWidth(), left, right);
  }
  const TWasteRects& waste = aUsedSheet.Waste();
  for (int i = 0; i < waste.Count(); ++i) {
    const TWasteRect& r = waste[i];
    Extended left = 0, right = 0;
    if (const auto slant = std::dynamic_pointer_cast<ISlantShape>(r.Shape())) {
      left = slant->GetLeftAngle();
      right = slant->GetRightAngle();
    }
    block(r.X(), r.Y(), r.Length(), r.Width(), left, right);
  }
  aCuts.RemoveInvalid(To32(sheet->GetLength()), To32(sheet->GetWidth()));
  aCuts.RemoveDuplicates();
}

}  // namespace qv
