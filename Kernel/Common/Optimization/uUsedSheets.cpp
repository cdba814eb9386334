/*
 * Manages the sheets of a cutting plan: a TUsedSheet ties a sheet to its placed pieces, waste,
 * cuts and page data, and TUsedSheets keeps them in an ordered list with ids. theItems is the list
 * callers see, and theSnapshot exists only while a filter is on and holds the whole list, sharing
 * the same objects. Adding and deleting change both lists, and ClearFilter puts the whole list
 * back. Cuts are worked out on first request, which is why saving and counting them can change a
 * sheet. The scores, the numbering maps and the record are built from the visible list only.
 */
#include "uUsedSheets.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "uIBand.h"
#include "uIDevice.h"
#include "uIFormat.h"
#include "uIFourSides.h"
#include "uIMaterial.h"
#include "uIProject.h"
#include "uISheet.h"
#include "uQvRectanglesAlgorithm.h"
#include "uSheet.h"
#include "uQvRecordRange.h"
#include "uQvTools.h"
#include "uVmBinaryStream.h"
#include "uVmExceptions.h"
#include "uVmStreams.h"

namespace qv {

namespace {
// Stands in for the recycle sizes when a sheet has no material.
constexpr uint32_t kUnlimited32 = 2147483647u;
}  // namespace

// The page data is created here and then kept for life, so the other methods use the pointer
// without a check.
TUsedSheet::TUsedSheet(int32_t aId) : theId(aId), thePageData(std::make_unique<TPageData>()) {}

TUsedSheet::~TUsedSheet() = default;

// The copy takes the id given here, because Assign leaves the id alone.
std::unique_ptr<TUsedSheet> TUsedSheet::Copy(int32_t aId, const TUsedSheet& aOther) {
  auto copy = std::make_unique<TUsedSheet>(aId);
  copy->Assign(aOther);
  return copy;
}

// The id and the algorithm type survive, so the emptied object can be filled again under the same
// id.
void TUsedSheet::Clear() {
  theSheet.reset();
  theUsedFormats.Clear(true);
  theWaste.Clear();
  theCuts.Clear();
  thePageData->Clear();
}

// The sheet and the piece formats are shared with the source, not copied; DetachFormatsAndSheets
// is the way to get separate ones.
void TUsedSheet::Assign(const TUsedSheet& aOther) {
  if (this == &aOther) return;
  theSheet = aOther.theSheet;
  theUsedFormats.Assign(aOther.theUsedFormats);
  theWaste.Assign(aOther.theWaste);
  theCuts.Assign(aOther.theCuts);
  thePageData->Assign(*aOther.thePageData);
  theAlgorithmType = aOther.theAlgorithmType;
}

// Setting the same sheet object again does nothing, so after a change inside the sheet
// UpdatePageData has to be called directly. Setting null keeps the former page data.
void TUsedSheet::SetSheet(std::shared_ptr<ISheet> aValue) {
  if (aValue == theSheet) return;
  theSheet = std::move(aValue);
  UpdatePageData();
}

// The cuts are worked out when the list is empty and a sheet is set; once there are cuts, they are
// returned as they are. A layout that yields no cuts is worked out again on each call.
TCuts& TUsedSheet::Cuts() {
  if (theCuts.Count() == 0 && theSheet) {
    // A sheet whose material has no device is cut without a preferred direction.
    TCutDirection dir = cdAny;
    if (const auto material = theSheet->GetMaterial())
      if (const auto device = material->GetDevice()) dir = device->GetFirstCutDirection();
    CalculateCuts(theCuts, dir);
  }
  return theCuts;
}

// Creates an algorithm object for this one call. The result goes to aCuts alone, so the method can
// be const and a caller can try another direction without touching theCuts.
void TUsedSheet::CalculateCuts(TCuts& aCuts, TCutDirection aPrefCutDir) const {
  const std::unique_ptr<TQvAlgorithm> algorithm = CreateAlgorithm(theAlgorithmType, nullptr);
  algorithm->CalculateCuts(*this, aCuts, aPrefCutDir);
}

// Goes through Cuts(), so the first call may have to work them out.
void TUsedSheet::GetCutsInfo(int32_t& aCount, Extended& aLength) {
  const TCuts& cuts = Cuts();
  aCount = cuts.Count();
  aLength = 0;
  for (int i = 0; i < cuts.Count(); ++i) {
    const TCut& c = *cuts.GetIndex(i);
    // Straight-line distance, so slanted cuts count in full: a cut from 0, 0 to 300, 400 adds 500.
    // The differences are taken in 64 bits because two far-apart 32-bit positions could overflow.
    const int64_t dx = int64_t(c.GetTarX()) - c.GetPosX(), dy = int64_t(c.GetTarY()) - c.GetPosY();
    aLength += std::sqrt(static_cast<Extended>(dx * dx + dy * dy));
  }
}

// Sheets must be the same object, while pieces are matched by id. The order of the pieces matters:
// the same layout stored in another order is different. Waste, cuts and algorithm are not
// compared.
bool TUsedSheet::Compare(const TUsedSheet& aOther) const {
  if (theSheet != aOther.theSheet) return false;
  if (theUsedFormats.Count() != aOther.theUsedFormats.Count()) return false;
  for (int32_t i = 0; i < theUsedFormats.Count(); ++i) {
    const TUsedFormat& a = *theUsedFormats.GetItem(i);
    const TUsedFormat& b = *aOther.theUsedFormats.GetItem(i);
    const int64_t ida = a.theFormat ? a.theFormat->GetId() : -1;
    const int64_t idb = b.theFormat ? b.theFormat->GetId() : -1;
    if (ida != idb || a.thePosX != b.thePosX || a.thePosY != b.thePosY || a.theRotated != b.theRotated ||
        a.theMirrored != b.theMirrored)
      return false;
  }
  return true;
}

void TUsedSheet::UpdatePageData() {
  if (!theSheet) return;
  const auto material = theSheet->GetMaterial();
  thePageData->SetKerf(material ? static_cast<int32_t>(material->GetKerf()) : 0);
  thePageData->SetSheetLength(static_cast<int32_t>(theSheet->GetLength()));
  thePageData->SetSheetWidth(static_cast<int32_t>(theSheet->GetWidth()));
  // The edging is used without a check, so a sheet must have one. West, north, east and south
  // become left, top, right and bottom.
  const auto edging = theSheet->GetEdging();
  thePageData->SetSheetEdgingLeft(static_cast<int32_t>(edging->GetWest()));
  thePageData->SetSheetEdgingTop(static_cast<int32_t>(edging->GetNorth()));
  thePageData->SetSheetEdgingRight(static_cast<int32_t>(edging->GetEast()));
  thePageData->SetSheetEdgingBottom(static_cast<int32_t>(edging->GetSouth()));
}

// Needs a sheet with a material, as the size limits come from there; shaped waste is refused. For
// mk2D the rectangle may lie either way: with limits of 100 and 300, both 350 x 120 and 120 x 350
// pass and 350 x 90 does not. For other kinds only the length counts.
bool TUsedSheet::IsReusable(const TWasteRect& aWaste) const {
  if (aWaste.Shape() || !theSheet) return false;
  const auto material = theSheet->GetMaterial();
  if (!material) return false;
  const int64_t minShorter = material->GetEffectiveMinShorterRecycleSize();
  const int64_t minLonger = material->GetEffectiveMinLongerRecycleSize();
  if (material->GetKind() == mk2D) {
    const int64_t shorter = std::min(aWaste.Length(), aWaste.Width());
    const int64_t longer = std::max(aWaste.Length(), aWaste.Width());
    return shorter >= minShorter && longer >= minLonger;
  }
  return int64_t(aWaste.Length()) >= minLonger;
}

// The mean of each waste rectangle's field times its quality, as a share of the sheet's field.
// Dividing by the number of rectangles favours waste in one part: with quality 1, a single
// rectangle of a quarter of the sheet gives 0.25, while two of an eighth each give 0.125. Without
// waste, sheet or area the result is 1.
Extended TUsedSheet::CalcWasteQuality() const {
  if (theWaste.Count() == 0) return 1.0L;
  if (!theSheet) return 1.0L;
  const auto material = theSheet->GetMaterial();
  const uint32_t span = std::min(theSheet->GetLength(), theSheet->GetWidth());
  if (span == 0) return 1.0L;
  const uint32_t minShorter = material ? material->GetEffectiveMinShorterRecycleSize() : kUnlimited32;
  const uint32_t minLonger = material ? material->GetEffectiveMinLongerRecycleSize() : kUnlimited32;
  const uint32_t prefShorter = material ? material->GetEffectivePrefShorterRecycleSize() : kUnlimited32;
  const uint32_t prefLonger = material ? material->GetEffectivePrefLongerRecycleSize() : kUnlimited32;
  Extended sum = 0;
  for (int i = 0; i < theWaste.Count(); ++i) {
    const TWasteRect& r = theWaste[i];
    // A negative side is raised to 0 before the cast, as it would otherwise turn into a huge
    // unsigned length.
    const auto shorter = static_cast<uint32_t>(std::max(0, std::min(r.Length(), r.Width())));
    const auto longer = static_cast<uint32_t>(std::max(0, std::max(r.Length(), r.Width())));
    const Extended q = CalcRecycleSizeQuality(shorter, minShorter, prefShorter, span) *
                       CalcRecycleSizeQuality(longer, minLonger, prefLonger, span);
    sum += Extended(r.Field()) * q;
  }
  const int64_t field = theSheet->GetField();
  if (field <= 0) return 1.0L;
  return sum / theWaste.Count() / Extended(field);
}

void TUsedSheet::RemapFormatsAndSheets(const std::unordered_map<int64_t, std::shared_ptr<IFormat>>& aFormatMap,
                                       const std::unordered_map<int64_t, std::shared_ptr<ISheet>>& aSheetMap) {
  if (theSheet) {
    const auto it = aSheetMap.find(theSheet->GetId());
    // A sheet missing from the map is kept as it is, whereas a missing piece raises an exception
    // in the call below.
    if (it != aSheetMap.end()) theSheet = it->second;
  }
  theUsedFormats.RemapFormats(aFormatMap);
}

// Works for the sheet as DetachFormats does for the pieces: the first used sheet of an id makes a
// copy with quantity 1, and each further one found in aSheetMap raises it by 1. The maps must
// therefore be passed on unchanged from one used sheet to the next.
void TUsedSheet::DetachFormatsAndSheets(IFormats& aFormats, ISheets& aSheets,
                                        std::unordered_map<int64_t, std::shared_ptr<IFormat>>& aFormatMap,
                                        std::unordered_map<int64_t, std::shared_ptr<ISheet>>& aSheetMap,
                                        std::unordered_map<int64_t, std::shared_ptr<IProject>>& aProjectMap) {
  if (theSheet) {
    const int64_t id = theSheet->GetId();
    if (const auto it = aSheetMap.find(id); it != aSheetMap.end()) {
      it->second->SetQuantity(it->second->GetQuantity() + 1);
      theSheet = it->second;
    } else {
      const ISheetPtr copy = TSheet::Copy(*theSheet);
      copy->SetId(id);
      copy->SetQuantity(1);
      aSheets.Add(copy);
      aSheetMap.emplace(id, copy);
      theSheet = copy;
    }
  }
  theUsedFormats.DetachFormats(aFormats, aFormatMap, aProjectMap);
}

// --- TUsedSheets ---

void TUsedSheets::Clear() {
  // The filter goes first; otherwise the snapshot would keep the sheets alive and a later
  // ClearFilter would bring them back.
  ClearFilter();
  theItems.clear();
  theCurrentId = 0;
}

// Makes new used sheets with the ids of the source and carries over an active filter, hidden
// sheets included.
void TUsedSheets::Assign(const TUsedSheets& aOther) {
  if (this == &aOther) return;
  Clear();
  theCurrentId = aOther.theCurrentId;
  if (aOther.theSnapshot) {
    theSnapshot = std::make_unique<TList>();
    for (const auto& item : *aOther.theSnapshot) {
      std::shared_ptr<TUsedSheet> copy = TUsedSheet::Copy(item->Id(), *item);
      theSnapshot->push_back(copy);
      // The same copy goes into both lists. Delete relies on this, as it finds the sheet in the
      // snapshot by its pointer.
      if (aOther.FindById(item->Id()) >= 0) theItems.push_back(copy);
    }
  } else {
    for (const auto& item : aOther.theItems) theItems.push_back(TUsedSheet::Copy(item->Id(), *item));
  }
  Renumber();
  UpdateCurrentId();
}

TUsedSheet* TUsedSheets::GetItem(int32_t aIdx) const {
  VM_ASSERT(aIdx >= 0 && aIdx < Count());
  return theItems[static_cast<size_t>(aIdx)].get();
}

// Searches the visible list from the front and gives -1 when the id is not there.
int32_t TUsedSheets::FindById(int32_t aId) const {
  for (size_t i = 0; i < theItems.size(); ++i)
    if (theItems[i]->Id() == aId) return static_cast<int32_t>(i);
  return -1;
}

TUsedSheet* TUsedSheets::GetById(int32_t aId) const {
  const int32_t idx = FindById(aId);
  return idx < 0 ? nullptr : theItems[static_cast<size_t>(idx)].get();
}

// A negative id, or one already in the visible list, is replaced by the next free one.
int32_t TUsedSheets::TakeId(int32_t aId) { return TakeFreeId(aId < 0 || FindById(aId) >= 0 ? -1 : aId); }

// The caller must know that the id is free, as nothing is checked here. theCurrentId always ends
// above the id handed out: from 5, a request for 9 gives 9 and moves it to 10, a request for 3
// gives 3 and moves it to 6, and -1 gives 5 and moves it to 6.
int32_t TUsedSheets::TakeFreeId(int32_t aFreeId) {
  const int32_t id = aFreeId < 0 ? theCurrentId : aFreeId;
  theCurrentId = theCurrentId < id ? id + 1 : theCurrentId + 1;
  return id;
}

TUsedSheet* TUsedSheets::Add(int32_t aId) { return Append(TakeId(aId)); }

// Takes an id already settled by TakeId or TakeFreeId. The list owns the new sheet; the returned
// pointer is only lent.
TUsedSheet* TUsedSheets::Append(int32_t aTakenId) {
  theItems.push_back(std::make_shared<TUsedSheet>(aTakenId));
  // Also entered in the snapshot, or the new sheet would vanish when the filter is cleared.
  if (theSnapshot) theSnapshot->push_back(theItems.back());
  TUsedSheet* item = theItems.back().get();
  item->PageData().SetIndex(Count() - 1);
  return item;
}

TUsedSheet* TUsedSheets::Insert(int32_t aIndex, int32_t aId) {
  // An index equal to Count() is allowed and appends.
  VM_ASSERT(aIndex >= 0 && aIndex <= Count());
  auto item = std::make_shared<TUsedSheet>(TakeId(aId));
  TUsedSheet* raw = item.get();
  // The place in the visible list has no counterpart in the whole list, so there the sheet goes to
  // the end. This comes before the move below, which empties item.
  if (theSnapshot) theSnapshot->push_back(item);
  theItems.insert(theItems.begin() + aIndex, std::move(item));
  Renumber();
  return raw;
}

// A sheet that is not in the visible list is ignored.
void TUsedSheets::Remove(TUsedSheet* aUsedSheet) {
  for (size_t i = 0; i < theItems.size(); ++i)
    if (theItems[i].get() == aUsedSheet) {
      Delete(static_cast<int32_t>(i));
      return;
    }
}

void TUsedSheets::Delete(int32_t aIdx) {
  VM_ASSERT(aIdx >= 0 && aIdx < Count());
  // A deleted used sheet is gone from the unfiltered list as well.
  if (theSnapshot) std::erase(*theSnapshot, theItems[static_cast<size_t>(aIdx)]);
  // Comes after the snapshot's erase, which still needs the pointer held in this slot.
  theItems.erase(theItems.begin() + aIdx);
  Renumber();
  UpdateCurrentId();
}

void TUsedSheets::DeleteById(int32_t aId) {
  const int32_t idx = FindById(aId);
  VM_ASSERT(idx >= 0);
  Delete(idx);
}

// The remaining sheets keep their positions, so no renumbering is needed.
void TUsedSheets::DeleteLast() {
  VM_ASSERT(Count() > 0);
  if (theSnapshot) std::erase(*theSnapshot, theItems.back());
  theItems.pop_back();
  UpdateCurrentId();
}

// aNewIndex is the position after the move: in A B C D, moving 0 to 2 gives B C A D.
void TUsedSheets::Move(int32_t aCurIndex, int32_t aNewIndex) {
  VM_ASSERT(aCurIndex >= 0 && aCurIndex < Count() && aNewIndex >= 0 && aNewIndex < Count());
  auto item = std::move(theItems[static_cast<size_t>(aCurIndex)]);
  theItems.erase(theItems.begin() + aCurIndex);
  theItems.insert(theItems.begin() + aNewIndex, std::move(item));
  Renumber();
}

// Brings the page index in line with the position in the visible list; sheets hidden by a filter
// are not touched.
void TUsedSheets::Renumber() {
  for (size_t i = 0; i < theItems.size(); ++i) theItems[i]->PageData().SetIndex(static_cast<int32_t>(i));
}

// The next id becomes one above the largest in theItems, so the id of a deleted last sheet can be
// given out again. An empty list starts again at 0.
void TUsedSheets::UpdateCurrentId() {
  int32_t largest = -1;
  for (const auto& item : theItems) largest = std::max(largest, item->Id());
  theCurrentId = theItems.empty() ? 0 : largest + 1;
}

void TUsedSheets::GetCutsInfo(const std::shared_ptr<IMaterial>& aMaterial, int32_t& aCount, Extended& aLength) {
  aCount = 0;
  aLength = 0;
  for (const auto& item : theItems) {
    // Materials are compared as objects, not by id. A null aMaterial picks the sheets that have no
    // material.
    if (!item->Sheet() || item->Sheet()->GetMaterial() != aMaterial) continue;
    int32_t count;
    Extended length;
    item->GetCutsInfo(count, length);
    aCount += count;
    aLength += length;
  }
}

Extended TUsedSheets::CalcPerimeter() const {
  Extended sum = 0;
  for (const auto& item : theItems) sum += item->UsedFormats().CalcPerimeter();
  return sum;
}

uint64_t TUsedSheets::CalcLayoutQuality() const {
  uint64_t sum = 0;
  for (const auto& item : theItems) sum += item->UsedFormats().CalcLayoutQuality();
  return sum;
}

// Rewards equal pieces that lie close together. A placement scores 1 if its id is already on the
// same sheet, 0.5 if it was on the sheet before and 0.25 if on the one before that; the sum is
// divided by the number of placements. Sheets with A A B, then A, then B score 1 + 0.5 + 0.25 over
// 5 placements, which is 0.35.
Extended TUsedSheets::CalcLayoutScore() const {
  std::unordered_set<int64_t> current, previous, beforePrevious;
  Extended score = 0;
  int64_t total = 0;
  for (const auto& item : theItems) {
    current.clear();
    const TUsedFormats& formats = item->UsedFormats();
    for (int32_t i = 0; i < formats.Count(); ++i) {
      const TUsedFormat& f = *formats.GetItem(i);
      // Elements without a format share the id -1 and so count as one and the same piece.
      const int64_t id = f.theFormat ? f.theFormat->GetId() : -1;
      if (current.count(id))
        score += 1;
      else if (previous.count(id))
        score += 0.5L;
      else if (beforePrevious.count(id))
        score += 0.25L;
      current.insert(id);
      ++total;
    }
    // The older set must be taken over before previous is overwritten. current is copied, not
    // moved, and is cleared at the start of the next sheet.
    beforePrevious = std::move(previous);
    previous = current;
  }
  return total > 0 ? score / total : 0;
}

// The plain mean over the visible sheets, whatever their size; an empty list gives 1, as a sheet
// without waste does.
Extended TUsedSheets::CalcWasteQuality() const {
  if (theItems.empty()) return 1.0L;
  Extended sum = 0;
  for (const auto& item : theItems) sum += item->CalcWasteQuality();
  return sum / Extended(theItems.size());
}

void TUsedSheets::RemapFormatsAndSheets(const std::unordered_map<int64_t, std::shared_ptr<IFormat>>& aFormatMap,
                                        const std::unordered_map<int64_t, std::shared_ptr<ISheet>>& aSheetMap) {
  for (const auto& item : theItems) item->RemapFormatsAndSheets(aFormatMap, aSheetMap);
}

void TUsedSheets::DetachFormatsAndSheets(IFormats& aFormats, ISheets& aSheets,
                                         std::unordered_map<int64_t, std::shared_ptr<IFormat>>& aFormatMap,
                                         std::unordered_map<int64_t, std::shared_ptr<ISheet>>& aSheetMap,
                                         std::unordered_map<int64_t, std::shared_ptr<IProject>>& aProjectMap) {
  // All sheets share the same maps, so the quantities of the copies count placements over the
  // whole visible list.
  for (const auto& item : theItems) item->DetachFormatsAndSheets(aFormats, aSheets, aFormatMap, aSheetMap, aProjectMap);
}

void TUsedSheets::MoveSinglePieceCuttingsToEnd() {
  // Both groups keep their order: a stable partition, then the page indexes.
  std::stable_partition(theItems.begin(), theItems.end(), [](const std::shared_ptr<TUsedSheet>& s) {
    // Sheets for which this is true stay in front. Only a single piece on a sheet that is not
    // standard goes to the end; a used sheet without a sheet stays.
    return !(s->UsedFormats().Count() == 1 && s->Sheet() && !s->Sheet()->IsStandard());
  });
  Renumber();
}

namespace {

int Sign(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// A negative result puts A first. Linear materials (mk1D) come before mk2D ones, then lower
// material ids, then standard sheets before others, and the rest is left to tie.
int CompareUsedSheets(const TUsedSheet& A, const TUsedSheet& B) {
  // Sheets with several pieces come before those with exactly one, then larger sheets before
  // smaller, then less waste before more. A missing sheet counts as field 0.
  auto tie = [&]() {
    const int32_t na = A.UsedFormats().Count(), nb = B.UsedFormats().Count();
    if (na == 1 && nb > 1) return 1;
    if (nb == 1 && na > 1) return -1;
    const int64_t fa = A.Sheet() ? A.Sheet()->GetField() : 0, fb = B.Sheet() ? B.Sheet()->GetField() : 0;
    if (fa == fb) return Sign(A.Waste().GetField(), B.Waste().GetField());
    return -Sign(fa, fb);
  };
  if (!A.Sheet() || !B.Sheet()) return tie();
  // One sheet id means one material, so the material tests are skipped. Equal layouts give 0, and
  // the stable sort then keeps their order.
  if (A.Sheet()->GetId() == B.Sheet()->GetId()) return A.Compare(B) ? 0 : tie();
  const auto ma = A.Sheet()->GetMaterial(), mb = B.Sheet()->GetMaterial();
  if (!ma || !mb) return tie();
  if (ma->GetKind() == mk1D && mb->GetKind() == mk2D) return -1;
  if (ma->GetKind() == mk2D && mb->GetKind() == mk1D) return 1;
  if (ma->GetId() == mb->GetId()) {
    const bool sa = A.Sheet()->IsStandard(), sb = B.Sheet()->IsStandard();
    if (sa && !sb) return -1;
    if (sb && !sa) return 1;
    return tie();
  }
  return Sign(ma->GetId(), mb->GetId());
}

}  // namespace

void TUsedSheets::Sort() {
  std::stable_sort(theItems.begin(), theItems.end(),
                   [](const auto& a, const auto& b) { return CompareUsedSheets(*a, *b) < 0; });
}

void TUsedSheets::Filter(Extended aMaxWaste, bool aIncludeRecyclableWaste) {
  // Taken only when no filter is on yet. Later filters select from the same whole list, so a
  // looser limit brings sheets back.
  if (!theSnapshot) theSnapshot = std::make_unique<TList>(theItems);
  theItems.clear();
  for (const auto& item : *theSnapshot) {
    const auto& sheet = item->Sheet();
    const int64_t area = sheet ? sheet->GetField() : 0;
    const int64_t used = UsedField(*item);
    int64_t waste = area - used;
    // The recycle sizes come from the material; without one all waste counts, whatever the flag
    // says.
    if (!aIncludeRecyclableWaste && sheet && sheet->GetMaterial()) {
      const auto material = sheet->GetMaterial();
      waste -= item->Waste().RecycledField(material->GetEffectiveMinShorterRecycleSize(),
                                           material->GetEffectiveMinLongerRecycleSize());
    }
    // A sheet of no area has no waste share to speak of: it stays visible.
    const Extended share = area > 0 ? Extended(waste) / Extended(area) : 0;
    if (aMaxWaste >= share) theItems.push_back(item);
  }
  Renumber();
}

// The whole list returns in the snapshot's own order, so moves and sorts made under the filter are
// not kept.
void TUsedSheets::ClearFilter() {
  if (!theSnapshot) return;
  theItems = std::move(*theSnapshot);
  theSnapshot.reset();
  Renumber();
}

// Writes the visible sheets. The order of the fields must match Load, and the sheet id has 64 bits
// from version 52 on.
bool TUsedSheets::Save(vm::TVmBinaryStream& aStream) {
  aStream.WriteWord(kStreamVersion);
  aStream.WriteInteger(Count());
  for (const auto& item : theItems) {
    aStream.WriteInteger(item->Id());
    aStream.WriteInt64(item->Sheet() ? item->Sheet()->GetId() : -1);
    item->UsedFormats().Save(aStream);
    item->Waste().Save(aStream);
    // Cuts() works out missing cuts at this point, so the record contains them; for this reason
    // Save is not const.
    item->Cuts().Save(aStream);
    item->PageData().Save(aStream);
  }
  return true;
}

bool TUsedSheets::Load(vm::TVmBinaryStream& aStream,
                       const std::unordered_map<int64_t, std::shared_ptr<ISheet>>& aSheetMap,
                       const std::unordered_map<int64_t, std::shared_ptr<IFormat>>& aFormatMap) {
  // Comes before any check, so an exception further down leaves the list empty or partly filled.
  Clear();
  const uint16_t version = aStream.ReadWord();
  if (version < 5 || version > 52) throw vm::Exception("Wrong module version!");
  const int32_t count = aStream.ReadInteger();
  // Each sheet takes at least 8 bytes, for its id and its sheet id. A count beyond the remaining
  // data is refused before the loop starts.
  if (count < 0 || int64_t(count) * 8 > aStream.Stream().Remaining()) throw vm::EStreamError("Error reading file!");
  // Ids and counts held to the record range keep the next id (largest + count) in 32 bits.
  CheckRecordValue(count);
  std::unordered_set<int32_t> taken;  // the ids given so far, instead of a scan per sheet
  for (int32_t i = 0; i < count; ++i) {
    const int32_t id = CheckRecordValue(aStream.ReadInteger());
    const int64_t sheetId = version < 52 ? int64_t(aStream.ReadInteger()) : aStream.ReadInt64();
    // A repeated id takes the next free one, as Add gives it.
    TUsedSheet* item = Append(TakeFreeId(taken.count(id) != 0 ? -1 : id));
    // Records the id given, not the one read: for 3, 3, 4 the second sheet gets 4, so the third
    // finds 4 taken and gets 5.
    taken.insert(item->Id());
    const auto it = aSheetMap.find(sheetId);
    if (it == aSheetMap.end()) throw vm::Exception("Item not found");
    item->SetSheet(it->second);
    // The record does not say which algorithm laid the sheet out: the one the
    // material would be given.
    const auto material = it->second ? it->second->GetMaterial() : nullptr;
    const auto device = material ? material->GetDevice() : nullptr;
    // Only a mk1D material whose device can cut slants gets atLinear; a missing material or device
    // means atRectangles.
    item->SetAlgorithmType(material && material->GetKind() == mk1D && device && device->GetCanCutSlants()
                               ? atLinear
                               : atRectangles);
    item->UsedFormats().Load(aStream, aFormatMap);
    item->Waste().Load(aStream);
    item->LoadCuts(aStream);
    item->PageData().Load(aStream);
    // Must follow PageData().Load: kerf, size and edging are then those of the sheet from the map,
    // whatever the record held.
    item->UpdatePageData();
  }
  // Handing out ids can run ahead of need: reading 9 and then 0 leaves the next id at 11, and this
  // sets it back to 10.
  UpdateCurrentId();
  return true;
}

namespace {

// Distinct entities by id in the order first met; a later object of an id replaces
// the earlier one.
template <class T>
class TDistinct {
 public:
  // Null is ignored, so callers can pass an optional project, material or band without testing it.
  void Put(const std::shared_ptr<T>& aItem) {
    if (!aItem) return;
    // The index stored is the position the new item is about to take. For a known id emplace
    // changes nothing and gives the old position.
    const auto [it, fresh] = theIndex.emplace(aItem->GetId(), theItems.size());
    if (fresh)
      theItems.push_back(aItem);
    else
      theItems[it->second] = aItem;
  }
  // Adds to the end of aList; what it held before stays.
  void AppendTo(std::vector<std::shared_ptr<T>>& aList) const { aList.insert(aList.end(), theItems.begin(), theItems.end()); }
  bool Has(int64_t aId) const { return theIndex.count(aId) != 0; }

 private:
  std::vector<std::shared_ptr<T>> theItems;
  // The position in theItems for each id.
  std::unordered_map<int64_t, size_t> theIndex;
};

// Numbers run from 1 in the order of the store, not of the layout, and skip items not in use: with
// 10, 20 and 30 in the store and 10 and 30 placed, 10 gets 1 and 30 gets 2.
template <class TStore, class TSet>
void NumberInStoreOrder(const TStore& aStore, const TSet& aInUse, std::map<int64_t, uint32_t>& aMap) {
  uint32_t next = 1;
  for (int32_t i = 0; i < aStore.GetCount(); ++i) {
    const auto item = aStore.GetItem(i);
    if (item && aInUse.Has(item->GetId())) aMap[item->GetId()] = next++;
  }
}

// Calls aFn once per placement, so a piece placed three times is passed three times; elements
// without a format are left out.
template <class TFn>
void ForEachPiece(const std::vector<std::shared_ptr<TUsedSheet>>& aItems, TFn aFn) {
  for (const auto& item : aItems) {
    const TUsedFormats& formats = item->UsedFormats();
    for (int32_t i = 0; i < formats.Count(); ++i)
      if (const auto& f = formats.GetItem(i)->theFormat) aFn(f);
  }
}

}  // namespace

void TUsedSheets::BuildSheetList(std::vector<std::shared_ptr<ISheet>>& aList) const {
  TDistinct<ISheet> d;
  for (const auto& item : theItems) d.Put(item->Sheet());
  d.AppendTo(aList);
}

void TUsedSheets::BuildFormatList(std::vector<std::shared_ptr<IFormat>>& aList) const {
  TDistinct<IFormat> d;
  ForEachPiece(theItems, [&](const std::shared_ptr<IFormat>& f) { d.Put(f); });
  d.AppendTo(aList);
}

void TUsedSheets::BuildProjectList(std::vector<std::shared_ptr<IProject>>& aList) const {
  TDistinct<IProject> d;
  ForEachPiece(theItems, [&](const std::shared_ptr<IFormat>& f) { d.Put(f->GetProject()); });
  d.AppendTo(aList);
}

void TUsedSheets::BuildMaterialList(std::vector<std::shared_ptr<IMaterial>>& aList) const {
  TDistinct<IMaterial> d;
  for (const auto& item : theItems)
    if (item->Sheet()) d.Put(item->Sheet()->GetMaterial());
  d.AppendTo(aList);
}

namespace {

void PutBands(TDistinct<IBand>& aSet, const std::shared_ptr<IFormat>& aFormat) {
  const auto banding = aFormat->GetBanding();
  // A piece may have no banding at all, and a side without a band is ignored by Put.
  if (!banding) return;
  aSet.Put(banding->GetWest());
  aSet.Put(banding->GetNorth());
  aSet.Put(banding->GetEast());
  aSet.Put(banding->GetSouth());
}

}  // namespace

void TUsedSheets::BuildBandList(std::vector<std::shared_ptr<IBand>>& aList) const {
  TDistinct<IBand> d;
  ForEachPiece(theItems, [&](const std::shared_ptr<IFormat>& f) { PutBands(d, f); });
  d.AppendTo(aList);
}

void TUsedSheets::BuildSheetNoMap(const ISheets& aSheets, std::map<int64_t, uint32_t>& aMap) const {
  TDistinct<ISheet> d;
  for (const auto& item : theItems) d.Put(item->Sheet());
  NumberInStoreOrder(aSheets, d, aMap);
}

// The set only tells which pieces are placed; their numbers follow from aFormats.
void TUsedSheets::BuildFormatNoMap(const IFormats& aFormats, std::map<int64_t, uint32_t>& aMap) const {
  TDistinct<IFormat> d;
  ForEachPiece(theItems, [&](const std::shared_ptr<IFormat>& f) { d.Put(f); });
  NumberInStoreOrder(aFormats, d, aMap);
}

void TUsedSheets::BuildMaterialNoMap(const IMaterials& aMaterials, std::map<int64_t, uint32_t>& aMap) const {
  TDistinct<IMaterial> d;
  for (const auto& item : theItems)
    if (item->Sheet()) d.Put(item->Sheet()->GetMaterial());
  NumberInStoreOrder(aMaterials, d, aMap);
}

void TUsedSheets::BuildBandNoMap(const IBands& aBands, std::map<int64_t, uint32_t>& aMap) const {
  TDistinct<IBand> d;
  ForEachPiece(theItems, [&](const std::shared_ptr<IFormat>& f) { PutBands(d, f); });
  NumberInStoreOrder(aBands, d, aMap);
}

// Numbers pieces within their project and then the projects themselves. If the store holds a of
// project 7, b of project 3 and c of project 7, all placed, then a and c get 1 and 2, b gets 1,
// project 3 gets number 1 and project 7 number 2.
void TUsedSheets::BuildProjectFormatNoMap(const IFormats& aFormats, std::map<int64_t, TProjectNo>& aMap) const {
  TDistinct<IFormat> placed;
  ForEachPiece(theItems, [&](const std::shared_ptr<IFormat>& f) { placed.Put(f); });
  for (int32_t i = 0; i < aFormats.GetCount(); ++i) {
    const auto format = aFormats.GetItem(i);
    if (!format || !placed.Has(format->GetId())) continue;
    const auto project = format->GetProject();
    if (!project) continue;
    TProjectNo& entry = aMap[project->GetId()];
    // The map's size gives the last number used, as it grows by one with each new piece of the
    // project.
    const auto number = static_cast<uint32_t>(entry.theFormatNoMap.size() + 1);
    entry.theFormatNoMap.emplace(format->GetId(), number);
  }
  std::vector<std::shared_ptr<IProject>> projects;
  CollectFormatProjects(aFormats, projects);
  // Sorting by id makes the project numbers independent of the order in which the projects were
  // collected.
  std::sort(projects.begin(), projects.end(),
            [](const auto& a, const auto& b) { return a->GetId() < b->GetId(); });
  uint32_t next = 1;
  for (const auto& p : projects) {
    // A project without an entry has no placed piece. It is passed over without using up a number,
    // so the numbers have no gaps.
    const auto it = aMap.find(p->GetId());
    if (it != aMap.end()) it->second.theNumber = next++;
  }
}

}  // namespace qv
