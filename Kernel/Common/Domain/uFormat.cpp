/*
 * Keeps the sizes, material, shape, bands and project of a piece and derives its cutting size,
 * area, outline path and effective priority from them. Create and Copy fill a new piece and then
 * call Wire, which subscribes it to its banding, material, shape and project; the destructor
 * undoes this. A setter that alters the geometry marks the cached area stale before it calls
 * Changed, so a listener that reads the area gets the new one. Surplus, margin and material
 * changes go through RecalcTotals, since the cutting size reads the per-side totals and not the
 * single values.
 */
#include "uFormat.h"

#include <cmath>

#include "uFourSides.h"
#include "uIBand.h"
#include "uIMaterial.h"
#include "uIProject.h"
#include "uQvDomainServices.h"
#include "uVmFormat.h"

namespace qv {

namespace {

TTempIdCounter theTempIds;
constexpr Extended kPi = 3.14159265358979323846264338327950288L;

bool IsZero(Extended aValue) { return std::fabs(aValue) <= 1e-16L; }

int64_t Thickness(const std::shared_ptr<IBand>& aBand) { return aBand ? aBand->GetThickness() : 0; }

}  // namespace

TFormat::TFormat()
    : TEntityImpl(theTempIds.Take()),
      theTotalSurplus(TFourSides::Create()),
      theTotalMargin(TFourSides::Create()),
      theBanding(TBanding::Create()) {}

TFormat::~TFormat() {
  // Wire sets the four handlers together, so a null one here means that nothing was subscribed and
  // no project was told.
  if (!theOnBandingChangeHandler) return;
  // Detaching comes first because the handlers capture this piece: if a Remove below throws, a
  // handler left in an event must no longer reach it.
  theOnBandingChangeHandler->Detach();
  theOnProjectChangeHandler->Detach();
  theOnMaterialChangeHandler->Detach();
  theOnShapeChangeHandler->Detach();
  try {
    theBanding->OnChange()->Remove(theOnBandingChangeHandler);
    if (theMaterial) theMaterial->OnChange()->Remove(theOnMaterialChangeHandler);
    if (theShape) theShape->OnChange()->Remove(theOnShapeChangeHandler);
    if (theProject) {
      theProject->OnChange()->Remove(theOnProjectChangeHandler);
      theProject->FormatRemoved(*this);
    }
  } catch (...) {
    // A destructor cannot report; the project logs its own failures.
  }
}

// Must run once the fields are filled, as it subscribes to the material, shape and project held at
// that moment. Later the setters move the subscriptions.
void TFormat::Wire() {
  theOnBandingChangeHandler = TNotifyEventHandler::CreatePlain([this] {
    MarkFieldStale();
    Changed();
  });
  theOnShapeChangeHandler = TNotifyEventHandler::CreatePlain([this] {
    MarkFieldStale();
    Changed();
  });
  // The material may dictate surplus and margin, so the totals are derived again before listeners
  // hear of the change.
  theOnMaterialChangeHandler = TNotifyEventHandler::CreatePlain([this] {
    RecalcTotals();
    Changed();
  });
  theOnProjectChangeHandler = TNotifyEventHandler::CreatePlain([this] {
    // A piece with a priority of its own ignores the project's. The update has to notify here, as
    // no Changed call follows.
    if (thePriority == 0) UpdateEffectivePriority(true);
  });
  theBanding->OnChange()->Add(theOnBandingChangeHandler);
  if (theMaterial) theMaterial->OnChange()->Add(theOnMaterialChangeHandler);
  if (theShape) theShape->OnChange()->Add(theOnShapeChangeHandler);
  if (theProject) theProject->OnChange()->Add(theOnProjectChangeHandler);
}

IFormatPtr TFormat::Create() {
  auto f = std::make_shared<TFormat>();
  f->thePriority = DomainServices().UsingStockUpdates ? 0 : 1;
  f->Wire();
  return f;
}

// Writes the fields directly, so no setter rule or event runs on a half-filled piece. The getters
// of aOther have already applied the material's rules. The totals are copied and not derived, so
// sides that differ stay different.
IFormatPtr TFormat::Copy(const IFormat& aOther, const std::shared_ptr<IProject>& aProject) {
  auto f = std::make_shared<TFormat>();
  f->theQuantity = aOther.GetQuantity();
  f->theProcessedQuantity = aOther.GetProcessedQuantity();
  f->theProject = aProject;
  f->theWidth = aOther.GetWidth();
  f->theLength = aOther.GetLength();
  f->theIdentifier = aOther.GetIdentifier();
  f->theDescription = aOther.GetDescription();
  f->theOrnament = aOther.GetOrnament();
  f->thePriority = aOther.GetPriority();
  f->theShape = aOther.GetShape();
  f->theMaterial = aOther.GetMaterial();
  f->theSurplus = aOther.GetSurplus();
  f->theTotalSurplus = TFourSides::Copy(*aOther.GetTotalSurplus());
  f->theMargin = aOther.GetMargin();
  f->theTotalMargin = TFourSides::Copy(*aOther.GetTotalMargin());
  f->theLengthAllowance = aOther.GetLengthAllowance();
  f->theWidthAllowance = aOther.GetWidthAllowance();
  f->theBanding = TBanding::Copy(*aOther.GetBanding());
  // GetColor returns an empty text while the material takes no color; reading the field keeps the
  // hidden color for a later material.
  if (auto* other = dynamic_cast<const TFormat*>(&aOther)) f->theColor = other->theColor;
  else f->theColor = aOther.GetColor();
  f->theEffectivePriority = aOther.GetEffectivePriority();
  f->theWeight = aOther.GetWeight();
  f->theWeightModifier = aOther.GetWeightModifier();
  f->Wire();
  // Comes last, so that the project sees a filled and subscribed piece.
  if (aProject) aProject->FormatAdded(*f);
  return f;
}

void TFormat::NotifyOwnersOfChange() {
  if (theProject) theProject->FormatChanged(*this);
}

void TFormat::NotifyOwnersOfIdChange(int64_t aNewId, int64_t aOldId) {
  if (theProject) theProject->FormatIdChanged(*this, aNewId, aOldId);
}

bool TFormat::Is1D() const { return theMaterial && theMaterial->GetKind() == mk1D; }

void TFormat::SetLength(uint32_t aValue) {
  SafeCall([&] {
    if (!SetField(theLength, aValue)) return;
    MarkFieldStale();
    Changed();
  });
}

// A bar takes its width from the material. Its own theWidth stays stored and counts again once the
// material is of another kind.
uint32_t TFormat::GetWidth() const { return Is1D() ? theMaterial->GetWidth() : theWidth; }

void TFormat::SetWidth(uint32_t aValue) {
  SafeCall([&] {
    if (!SetField(theWidth, aValue)) return;
    MarkFieldStale();
    Changed();
  });
}

TPieceOrnaments TFormat::GetOrnament() const { return Is1D() ? TPieceOrnaments{oByLength} : theOrnament; }

void TFormat::SetShape(const std::shared_ptr<IPieceShape>& aValue) {
  SafeCall([&] {
    if (aValue == theShape) return;
    if (theShape) theShape->OnChange()->Remove(theOnShapeChangeHandler);
    theShape = aValue;
    if (theShape) theShape->OnChange()->Add(theOnShapeChangeHandler);
    MarkFieldStale();
    Changed();
  });
}

void TFormat::SetProject(const std::shared_ptr<IProject>& aValue) {
  SafeCall([&] {
    if (aValue == theProject) return;
    if (theProject) {
      // The old project is told while theProject still points to it, the new one after the switch,
      // so GetProject agrees with both calls.
      theProject->FormatRemoved(*this);
      theProject->OnChange()->Remove(theOnProjectChangeHandler);
    }
    theProject = aValue;
    if (theProject) {
      theProject->OnChange()->Add(theOnProjectChangeHandler);
      theProject->FormatAdded(*this);
    }
    // No notification here, because Changed follows.
    if (thePriority == 0) UpdateEffectivePriority(false);
    Changed();
  });
}

void TFormat::SetMaterial(const std::shared_ptr<IMaterial>& aValue) {
  SafeCall([&] {
    if (aValue == theMaterial) return;
    if (theMaterial) theMaterial->OnChange()->Remove(theOnMaterialChangeHandler);
    theMaterial = aValue;
    if (theMaterial) theMaterial->OnChange()->Add(theOnMaterialChangeHandler);
    RecalcTotals();
    Changed();
  });
}

// Takes the material's surplus and margin where the piece may not edit them and
// derives the per-side values: bars take none on their long sides.
void TFormat::RecalcTotals() {
  if (theMaterial && !theMaterial->GetSurplusEditable()) theSurplus = theMaterial->GetSurplus();
  if (theMaterial && !theMaterial->GetMarginEditable()) theMargin = theMaterial->GetMargin();
  const bool bar = Is1D();
  auto apply = [bar](IFourSides& aSides, uint32_t aValue) {
    // EndUpdate must match BeginUpdate on the failure path too, or the sides would stay in their
    // update.
    aSides.BeginUpdate();
    try {
      aSides.SetWest(aValue);
      aSides.SetEast(aValue);
      // With a surplus of 20, a bar gets 20 at west and east and 0 at north and south: its cutting
      // length grows by 40, its width by nothing.
      aSides.SetNorth(bar ? 0 : aValue);
      aSides.SetSouth(bar ? 0 : aValue);
    } catch (...) {
      aSides.EndUpdate();
      throw;
    }
    aSides.EndUpdate();
  };
  apply(*theTotalSurplus, theSurplus);
  apply(*theTotalMargin, theMargin);
  MarkFieldStale();
}

uint32_t TFormat::GetSurplus() const {
  if (theMaterial && !theMaterial->GetSurplusEditable()) return theMaterial->GetSurplus();
  return theSurplus;
}

void TFormat::SetSurplus(uint32_t aValue) {
  SafeCall([&] {
    // The material dictates the surplus here, so the call is ignored without an error or an event.
    if (theMaterial && !theMaterial->GetSurplusEditable()) return;
    if (!SetField(theSurplus, aValue)) return;
    RecalcTotals();
    Changed();
  });
}

uint32_t TFormat::GetMargin() const {
  if (theMaterial && !theMaterial->GetMarginEditable()) return theMaterial->GetMargin();
  return theMargin;
}

void TFormat::SetLengthAllowance(uint32_t aValue) {
  SafeCall([&] {
    if (!SetField(theLengthAllowance, aValue)) return;
    MarkFieldStale();
    Changed();
  });
}

void TFormat::SetWidthAllowance(uint32_t aValue) {
  SafeCall([&] {
    if (!SetField(theWidthAllowance, aValue)) return;
    MarkFieldStale();
    Changed();
  });
}

void TFormat::SetMargin(uint32_t aValue) {
  SafeCall([&] {
    if (theMaterial && !theMaterial->GetMarginEditable()) return;
    if (!SetField(theMargin, aValue)) return;
    RecalcTotals();
    Changed();
  });
}

std::shared_ptr<IInterface> TFormat::GetGrinds() const {
  return SafeCall([]() -> std::shared_ptr<IInterface> { throw vm::Exception("TFormat.GetGrinds() not implemented!"); });
}

std::string TFormat::GetColor() const {
  return theMaterial && theMaterial->GetColorable() ? theColor : std::string();
}

void TFormat::SetPriority(int32_t aValue) {
  SafeCall([&] {
    if (!SetField(thePriority, aValue)) return;
    UpdateEffectivePriority(false);
    Changed();
  });
}

// More processed than ordered gives 0. The plain unsigned difference would wrap: 10 ordered and 12
// processed would become 4294967294.
uint32_t TFormat::GetRemainingQuantity() const {
  return theQuantity > theProcessedQuantity ? theQuantity - theProcessedQuantity : 0;
}

// West and east bands lie at the ends of the length. The cast keeps the sum from wrapping at 32
// bits. A length of 1000 with bands of 2 and 1 gives 1003.
int64_t TFormat::GetLengthWithBands() const {
  return static_cast<int64_t>(theLength) + Thickness(theBanding->GetWest()) + Thickness(theBanding->GetEast());
}

int64_t TFormat::GetWidthWithBands() const {
  return static_cast<int64_t>(GetWidth()) + Thickness(theBanding->GetNorth()) + Thickness(theBanding->GetSouth());
}

// Take length 1000, bands of 2 and 2, surplus 5 and margin 3 per side, allowance 10. Gross
// dimensions give 5 + 1004 + 5 - 3 - 3 + 10 = 1018; net ones, or no material, give 1014. Large
// margins can bring the result to 0 or below, which CheckFormatCuttingSize refuses.
int64_t TFormat::GetCuttingLength() const {
  return SafeCall([&] {
    const IFourSides& s = *theTotalSurplus;
    const IFourSides& m = *theTotalMargin;
    int64_t base = theLength;
    if (theMaterial && theMaterial->GetCuttingDimensions() != cdNet) {
      if (theMaterial->GetCuttingDimensions() != cdGross) throw vm::Exception("Unknown cutting dimensions!");
      base = GetLengthWithBands();
    }
    return static_cast<int64_t>(s.GetEast()) + base + s.GetWest() - m.GetEast() - m.GetWest() + theLengthAllowance;
  });
}

int64_t TFormat::GetCuttingWidth() const {
  return SafeCall([&] {
    const IFourSides& s = *theTotalSurplus;
    const IFourSides& m = *theTotalMargin;
    int64_t base = GetWidth();
    if (theMaterial && theMaterial->GetCuttingDimensions() != cdNet) {
      if (theMaterial->GetCuttingDimensions() != cdGross) throw vm::Exception("Unknown cutting dimensions!");
      base = GetWidthWithBands();
    }
    return static_cast<int64_t>(s.GetNorth()) + base + s.GetSouth() - m.GetNorth() - m.GetSouth() + theWidthAllowance;
  });
}

int64_t TFormat::CalcTotalField() const {
  if (theShape) {
    const TDomainServices& services = DomainServices();
    // The unrotated, unmirrored path is enough, as turning or mirroring leaves the area as it is.
    const std::string path = GetShapePath(0, false);
    return services.CalcPathField ? services.CalcPathField(path) : DefaultCalcPathField(path);
  }
  int64_t result = 0;
  if (__builtin_mul_overflow(GetCuttingLength(), GetCuttingWidth(), &result))
    throw vm::Exception("Piece area is out of range!");
  return result;
}

int64_t TFormat::GetTotalField() const {
  return SafeCall([&] {
    // The acquire pairs with the release below: a thread that sees the flag set also sees the
    // stored value. If the calculation throws, the flag stays clear and the next call tries again.
    if (theTotalFieldReady.load(std::memory_order_acquire)) return theTotalField.load(std::memory_order_relaxed);
    const int64_t value = CalcTotalField();
    theTotalField.store(value, std::memory_order_relaxed);
    theTotalFieldReady.store(true, std::memory_order_release);
    return value;
  });
}

std::string TFormat::GetShapePath(Extended aRotation, bool aMirror) const {
  return SafeCall([&] {
    const Extended length = static_cast<Extended>(GetCuttingLength());
    const Extended width = static_cast<Extended>(GetCuttingWidth());
    if (auto slant = std::dynamic_pointer_cast<ISlantShape>(theShape)) {
      const TDomainServices& services = DomainServices();
      if (services.Build1DShape)
        return services.Build1DShape(length, width, slant->GetLeftAngle(), slant->GetRightAngle(), aRotation, aMirror);
      return DefaultBuild1DShape(length, width, slant->GetLeftAngle(), slant->GetRightAngle(), aRotation, aMirror);
    }
    // A rectangle looks the same after half a turn, and a quarter turn swaps its sides: length
    // 1000 and width 400 turned by 90 degrees give H 400 and V 1000. Mirroring changes nothing
    // here. Other angles are refused.
    if (IsZero(aRotation) || SameValue(aRotation, kPi)) return vm::Format("M0,0 H%f V%f H0 Z", length, width);
    if (SameValue(aRotation, kPi / 2) || SameValue(aRotation, 3 * kPi / 2))
      return vm::Format("M0,0 H%f V%f H0 Z", width, length);
    throw vm::Exception("Unexpected rotation!");
  });
}

void TFormat::CalcSlantOverhangs(Extended aRotation, bool aMirror, Extended& aStart, Extended& aEnd) const {
  SafeCall([&] {
    aStart = 0;
    aEnd = 0;
    if (!theShape) return;
    auto slant = std::dynamic_pointer_cast<ISlantShape>(theShape);
    if (!slant) throw vm::Exception("Unknown shape!");
    Extended angle = 0;
    if (IsZero(aRotation)) {
      angle = slant->GetLeftAngle();
    } else if (SameValue(aRotation, kPi)) {
      // Half a turn brings the right end to the start, hence its angle with the sign reversed.
      angle = -slant->GetRightAngle();
    } else {
      throw vm::Exception("1D pieces may be rotated by 0 or 180 degrees only!");
    }
    if (aMirror) angle = -angle;
    // Rounds up to cover the whole slant: a width of 101 and an angle with tangent 0.5 give 50.5,
    // so 51. A zero or negative angle leaves 0.
    if (angle > 0) aStart = std::ceil(static_cast<Extended>(GetCuttingWidth()) * std::tan(angle));
  });
}

// A priority other than 0 is used as it is, so 5 stays 5; 0 takes 1, 10 or 100 from the project.
// Changed is called when aNotify is set and the result differs from the last one.
void TFormat::UpdateEffectivePriority(bool aNotify) {
  SafeCall([&] {
    int32_t p = thePriority;
    if (p == 0) {
      const TDomainServices& services = DomainServices();
      const TProjectPriority projectPriority = services.CalcEffectiveProjectPriority
                                                   ? services.CalcEffectiveProjectPriority(theProject.get())
                                                   : DefaultEffectiveProjectPriority(theProject.get());
      switch (projectPriority) {
        case prpNormal: p = 1; break;
        case prpHigh: p = 10; break;
        case prpCritical: p = 100; break;
        default: throw vm::Exception("Unexpected project priority!");
      }
    }
    if (p == theEffectivePriority) return;
    theEffectivePriority = p;
    if (aNotify) Changed();
  });
}

void TFormat::Assign(const IFormat& aOther, const std::shared_ptr<IProject>& aProject) {
  SafeCall([&] {
    if (&aOther == this && aProject == theProject) return;
    // Goes through the setters, unlike Copy, so that the subscriptions move along and the projects
    // are told. The piece keeps its id.
    WithUpdate([&] {
      SetQuantity(aOther.GetQuantity());
      SetWidth(aOther.GetWidth());
      SetLength(aOther.GetLength());
      SetDescription(aOther.GetDescription());
      SetOrnament(aOther.GetOrnament());
      SetPriority(aOther.GetPriority());
      SetColor(aOther.GetColor());
      SetShape(aOther.GetShape());
      SetSurplus(aOther.GetSurplus());
      theTotalSurplus->Assign(*aOther.GetTotalSurplus());
      SetMargin(aOther.GetMargin());
      theTotalMargin->Assign(*aOther.GetTotalMargin());
      SetLengthAllowance(aOther.GetLengthAllowance());
      SetWidthAllowance(aOther.GetWidthAllowance());
      SetMaterial(aOther.GetMaterial());
      SetProject(aProject);
      theBanding->Assign(*aOther.GetBanding());
      // The totals were assigned past the setters, which does not mark the area stale by itself.
      MarkFieldStale();
      SetWeight(aOther.GetWeight());
      SetWeightModifier(aOther.GetWeightModifier());
    });
  });
}

void CheckFormatCuttingSize(const IFormat& aFormat) {
  // Without surplus or allowance, a length of 10 with margins of 5 at both ends leaves 0 and is
  // refused.
  if (aFormat.GetCuttingLength() <= 0)
    throw vm::Exception(vm::Format("Piece %d: cutting length must be greater than zero!", aFormat.GetId()));
  if (aFormat.GetCuttingWidth() <= 0)
    throw vm::Exception(vm::Format("Piece %d: cutting width must be greater than zero!", aFormat.GetId()));
}

}  // namespace qv
