/*
 * Builds stock sheets and derives the values that depend on their material. Create and Copy fill a
 * new object first and then call Wire, so that later changes of the trim or the material are
 * passed on through Changed. While the material's kind is mk1D, the getters of width, ornament and
 * trim follow the rules for bars instead of the stored fields; IsStandard reads the stored fields
 * directly.
 */
#include "uSheet.h"

#include "uFourSides.h"
#include "uIMaterial.h"
#include "uIStandardSheet.h"

namespace qv {

namespace {

TTempIdCounter theSheetTempIds;

// Two 32-bit sides can exceed the signed 64-bit range: 4294967295 squared is about 1.8e19, over
// the limit of about 9.2e18.
int64_t CheckedProduct(int64_t aA, int64_t aB) {
  int64_t result = 0;
  if (__builtin_mul_overflow(aA, aB, &result)) throw vm::Exception("Sheet area is out of range!");
  return result;
}

}  // namespace

TSheet::TSheet() : TEntityImpl(theSheetTempIds.Take()) {}

TSheet::~TSheet() {
  // The handler is null when Wire has not run; then nothing is registered and theEdging may be
  // null too.
  if (!theOnEdgingChangeHandler) return;
  // Both lambdas hold a bare this pointer, and the trim and material are shared objects that can
  // outlive the sheet, so their events must drop the handlers here.
  theOnEdgingChangeHandler->Detach();
  theOnMaterialChangeHandler->Detach();
  theEdging->OnChange()->Remove(theOnEdgingChangeHandler);
  if (theMaterial) theMaterial->OnChange()->Remove(theOnMaterialChangeHandler);
}

void TSheet::Wire() {
  theOnEdgingChangeHandler = TNotifyEventHandler::CreatePlain([this] { Changed(); });
  theOnMaterialChangeHandler = TNotifyEventHandler::CreatePlain([this] { Changed(); });
  theEdging->OnChange()->Add(theOnEdgingChangeHandler);
  if (theMaterial) theMaterial->OnChange()->Add(theOnMaterialChangeHandler);
}

ISheetPtr TSheet::Create() {
  auto sheet = std::make_shared<TSheet>();
  sheet->theEdging = TFourSides::Create();
  sheet->Wire();
  return sheet;
}

ISheetPtr TSheet::Copy(const ISheet& aOther) {
  auto sheet = std::make_shared<TSheet>();
  sheet->theQuantity = aOther.GetQuantity();
  sheet->theStackSize = aOther.GetStackSize();
  sheet->theWidth = aOther.GetWidth();
  sheet->theLength = aOther.GetLength();
  sheet->theIdentifier = aOther.GetIdentifier();
  sheet->theDescription = aOther.GetDescription();
  sheet->theOrnament = aOther.GetOrnament();
  sheet->theMaterial = aOther.GetMaterial();
  sheet->theEdging = TFourSides::Copy(*aOther.GetEdging());
  sheet->thePriority = aOther.GetPriority();
  // Wire comes last because it registers on the trim and material the sheet holds at that moment.
  sheet->Wire();
  return sheet;
}

bool TSheet::Is1D() const { return theMaterial && theMaterial->GetKind() == mk1D; }

uint32_t TSheet::GetWidth() const { return Is1D() ? theMaterial->GetWidth() : theWidth; }

TPieceOrnament TSheet::GetOrnament() const { return Is1D() ? oByLength : theOrnament; }

std::shared_ptr<IFourSides> TSheet::GetEdging() const {
  // A bar has no trim on its long sides: reading its trim sets them to 0 through
  // the trim's own writers, a real change that fires OnChange when a side was set.
  if (Is1D()) {
    theEdging->SetNorth(0);
    theEdging->SetSouth(0);
  }
  return theEdging;
}

void TSheet::SetMaterial(const std::shared_ptr<IMaterial>& aValue) {
  SafeCall([&] {
    if (aValue == theMaterial) return;
    // The handler moves with the material: left on the old one, it would keep reporting changes of
    // a material the sheet no longer uses.
    if (theMaterial) theMaterial->OnChange()->Remove(theOnMaterialChangeHandler);
    theMaterial = aValue;
    if (theMaterial) theMaterial->OnChange()->Add(theOnMaterialChangeHandler);
    Changed();
  });
}

int64_t TSheet::GetField() const {
  return SafeCall([&] { return CheckedProduct(GetLength(), GetWidth()); });
}

int64_t TSheet::GetTotalField() const {
  // Three sheets of 2000 by 1000 give 6000000; a negative quantity counts as 0 and gives 0.
  return SafeCall([&] { return CheckedProduct(GetAvailableQuantity(), GetField()); });
}

bool TSheet::IsStandard() const {
  if (!theMaterial) return false;
  const auto standards = theMaterial->GetStandardSheets();
  // GetEdging would write zeros into the trim of a bar, so the check goes round it.
  const IFourSides& e = *theEdging;  // the trims as stored
  if (theMaterial->GetKind() == mk1D) {
    // A bar is as wide as its material: a standard size of bars is a length with its trims,
    // whatever width the bar or the standard size was given.
    for (int32_t i = 0; i < standards->GetCount(); ++i) {
      const auto item = standards->GetItem(i);
      const IFourSides& s = *item->GetEdging();
      if (item->GetLength() == theLength && s.GetWest() == e.GetWest() && s.GetNorth() == e.GetNorth() &&
          s.GetEast() == e.GetEast() && s.GetSouth() == e.GetSouth())
        return true;
    }
    return false;
  }
  return standards->Find(theLength, theWidth, theOrnament, e.GetWest(), e.GetNorth(), e.GetEast(), e.GetSouth()) !=
         nullptr;
}

void TSheet::Assign(const ISheet& aOther) {
  SafeCall([&] {
    if (&aOther == this) return;
    WithUpdate([&] {
      SetQuantity(aOther.GetQuantity());
      SetStackSize(aOther.GetStackSize());
      SetWidth(aOther.GetWidth());
      SetLength(aOther.GetLength());
      SetDescription(aOther.GetDescription());
      SetOrnament(aOther.GetOrnament());
      SetMaterial(aOther.GetMaterial());
      // Copies the sides into the sheet's own trim, on which Wire's handler stays registered. The
      // identifier, priority and id are left as they were.
      theEdging->Assign(*aOther.GetEdging());
    });
  });
}

}  // namespace qv
