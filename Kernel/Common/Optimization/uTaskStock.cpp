// How a task chooses its next stock item and prepares the search for it, and the
// orders of stock that a job asks for.
#include <algorithm>
#include <tuple>
#include <cmath>
#include <unordered_map>

#include "uDmCommonBase.h"
#include "uIDevice.h"
#include "uIFormat.h"
#include "uIFourSides.h"
#include "uIMaterial.h"
#include "uISheet.h"
#include "uQvAlgorithmFactory.h"
#include "uQvDomainServices.h"
#include "uQvRectanglesAlgorithm.h"
#include "uQvTaskWorker.h"
#include "uSettingsBase.h"
#include "uTask.h"
#include "uVmExceptions.h"
#include "uVmPathData.h"
#include "uVmRandom.h"

namespace qv {

namespace {

constexpr int64_t kNoSize = 2147483647;

bool SameMaterial(const std::shared_ptr<IMaterial>& a, const std::shared_ptr<IMaterial>& b) {
  if (a == b) return true;
  return a && b && a->GetId() == b->GetId();
}

bool EraseFirst(std::vector<int64_t>& aList, int64_t aId) {
  const auto it = std::find(aList.begin(), aList.end(), aId);
  if (it == aList.end()) return false;
  aList.erase(it);
  return true;
}

uint32_t EffectiveStackSize(const ISheet& aSheet) { return std::max<uint32_t>(aSheet.GetStackSize(), 1); }

}  // namespace

namespace {

// The allowances a piece may be laid without (LaidSize), where a side fills its room: on
// the stock the rectangles algorithm lays out; the bar search lays each piece at its size.
std::pair<int64_t, int64_t> DroppableAllowances(const IFormat& aFormat) {
  const IMaterialPtr material = aFormat.GetMaterial();
  if (!material || GetAlgorithmType(*material) != atRectangles) return {0, 0};
  return {aFormat.GetLengthAllowance(), aFormat.GetWidthAllowance()};
}

}  // namespace

TPieceSize CuttingSizeOf(const IFormat& aFormat, bool aTurned) {
  TPieceSize size;
  size.FormatId = aFormat.GetId();
  size.Length = aFormat.GetCuttingLength();
  size.Width = aFormat.GetCuttingWidth();
  if (aFormat.GetShape()) {
    try {
      const vm::TPathData path(aFormat.GetShapePath(aTurned ? 3.14159265358979323846264338327950288L / 2 : 0, false));
      const vm::TPathBounds box = path.GetBounds();
      size.Length = static_cast<int64_t>(std::ceil(box.Width()));
      size.Width = static_cast<int64_t>(std::ceil(box.Height()));
      return size;
    } catch (const std::exception&) {
      // An outline that cannot be read counts by its cutting size.
    }
  }
  std::tie(size.LengthAllowance, size.WidthAllowance) = DroppableAllowances(aFormat);
  if (aTurned) {
    std::swap(size.Length, size.Width);
    std::swap(size.LengthAllowance, size.WidthAllowance);
  }
  return size;
}

bool SizeInRoom(const TPieceSize& aSize, const TStockRoom& aRoom) {
  return aSize.Length - (aRoom.LengthOpen ? aSize.LengthAllowance : 0) <= aRoom.Length &&
         aSize.Width - (aRoom.WidthOpen ? aSize.WidthAllowance : 0) <= aRoom.Width;
}

TStockRoom StockRoom(const ISheet& aSheet) {
  const IMaterialPtr material = aSheet.GetMaterial();
  const auto edging = aSheet.GetEdging();
  const int64_t kerf = material ? int64_t(material->GetKerf()) : 0;
  TStockRoom room;
  room.Length = int64_t(aSheet.GetLength()) - edging->GetWest() - edging->GetEast();
  room.Width = int64_t(aSheet.GetWidth()) - edging->GetNorth() - edging->GetSouth();
  if (edging->GetWest() > 0) room.Length -= kerf;
  if (edging->GetNorth() > 0) room.Width -= kerf;
  // With edge cuts the last cut before a right or bottom trim that the saw cuts with the
  // layout may run its kerf into the trim; trims cut off first take their kerf inside.
  const IDevicePtr device = material ? material->GetDevice() : nullptr;
  const bool trimsWithLayout = !device || device->GetEdgingCuts() == ecOptimal;
  if (material && !(material->GetAllowEdgeCuts() && trimsWithLayout)) {
    if (edging->GetEast() > 0) room.Length -= kerf;
    if (edging->GetSouth() > 0) room.Width -= kerf;
  }
  room.LengthOpen = edging->GetWest() == 0 && edging->GetEast() == 0;
  room.WidthOpen = edging->GetNorth() == 0 && edging->GetSouth() == 0;
  return room;
}

TGrainWays GrainWays(TPieceOrnament aStockGrain, TPieceOrnaments aGrains) {
  switch (aStockGrain) {
    case oNone:
      return aGrains.Contains(oNone) ? gwBoth : gwNone;
    case oByWidth:
    case oByLength: {
      const bool same = aGrains.Contains(aStockGrain);
      const bool other = aGrains.Contains(aStockGrain == oByWidth ? oByLength : oByWidth);
      return static_cast<TGrainWays>((same ? gwUnturned : 0) | (other ? gwTurned : 0));
    }
    default:
      return gwNone;
  }
}

void CalcPieceSizes(TPieceSizes& aPieceSizes, const TQvPieceConfigList& aFormats, const IFormats& aStore) {
  aPieceSizes.clear();
  for (int32_t i = 0; i < aFormats.Count(); ++i) {
    const TQvPieceConfig& c = *aFormats.GetItem(i);
    if (c.Count <= 0) continue;
    const IFormatPtr format = aStore.Find(c.Id);
    if (!format) continue;
    const IMaterialPtr material = format->GetMaterial();
    TMaterialPieceSizes& sizes = aPieceSizes[material ? material->GetId() : -1];
    if (material && material->GetKind() == mk2D) {
      const TPieceOrnaments grains = format->GetOrnament();
      if (grains.Contains(oByLength)) {
        sizes.StructByLength.push_back(CuttingSizeOf(*format, false));
        sizes.StructByWidth.push_back(CuttingSizeOf(*format, true));
      }
      if (grains.Contains(oByWidth)) {
        sizes.StructByWidth.push_back(CuttingSizeOf(*format, false));
        sizes.StructByLength.push_back(CuttingSizeOf(*format, true));
      }
      if (grains.Contains(oNone)) {
        sizes.StructNone.push_back(CuttingSizeOf(*format, false));
        sizes.StructNone.push_back(CuttingSizeOf(*format, true));
      }
    } else {
      sizes.StructByLength.push_back(CuttingSizeOf(*format, false));
    }
  }
  const auto byArea = [](const TPieceSize& a, const TPieceSize& b) { return a.Length * a.Width < b.Length * b.Width; };
  for (auto& [id, sizes] : aPieceSizes) {
    std::stable_sort(sizes.StructNone.begin(), sizes.StructNone.end(), byArea);
    std::stable_sort(sizes.StructByWidth.begin(), sizes.StructByWidth.end(), byArea);
    std::stable_sort(sizes.StructByLength.begin(), sizes.StructByLength.end(), byArea);
  }
}

TTask::TOpenPiece& TTask::OpenPiece(int64_t aId) {
  auto [it, added] = theOpenPieces.try_emplace(aId);
  TOpenPiece& piece = it->second;
  if (added) {
    if (const IFormatPtr format = SourceFormats().Find(aId)) {
      const IMaterialPtr material = format->GetMaterial();
      piece.Found = true;
      piece.MaterialId = material ? material->GetId() : -1;
      piece.Board = material && material->GetKind() == mk2D;
      piece.Grains = format->GetOrnament();
      piece.Priority = format->GetEffectivePriority();
    }
  }
  return piece;
}

const TPieceSize& TTask::OpenPieceSize(int64_t aId, TOpenPiece& aPiece, bool aTurned) {
  if (!aPiece.Known[aTurned]) {
    aPiece.Size[aTurned] = CuttingSizeOf(*SourceFormats().Find(aId), aTurned);
    aPiece.Known[aTurned] = true;
  }
  return aPiece.Size[aTurned];
}

TTask::TStockFit& TTask::StockFit(int64_t aId) {
  auto [it, added] = theStockFits.try_emplace(aId);
  TStockFit& fit = it->second;
  if (!added) return fit;
  const ISheetPtr sheet = FindSheet(aId);
  if (!sheet) return fit;
  const IMaterialPtr material = sheet->GetMaterial();
  const TStockRoom room = StockRoom(*sheet);
  const TPieceOrnament grain = sheet->GetOrnament();
  if (grain != oNone && grain != oByWidth && grain != oByLength) {
    theStockFits.erase(it);
    throw vm::Exception("Unknown sheet structure!");
  }
  fit.Found = true;
  fit.MaterialId = material ? material->GetId() : -1;
  fit.Room = room;
  fit.Grain = grain;
  return fit;
}

bool TTask::PieceFitsStock(const TStockFit& aFit, int64_t aPieceId, TOpenPiece& aPiece) {
  if (!aFit.Found || !aPiece.Found || aPiece.MaterialId != aFit.MaterialId) return false;
  const auto fits = [&](bool aTurned) {
    const TPieceSize& s = OpenPieceSize(aPieceId, aPiece, aTurned);
    return SizeInRoom(s, aFit.Room);
  };
  // A bar piece lists its unturned size under the length grain only.
  if (!aPiece.Board) return aFit.Grain == oByLength && fits(false);
  const TGrainWays ways = GrainWays(aFit.Grain, aPiece.Grains);
  return ((ways & gwUnturned) && fits(false)) || ((ways & gwTurned) && fits(true));
}

void TTask::FilterFreeSheets() {
  // A stock item stays when one open piece fits it, under the grain rules of
  // CalcPieceSizes. Only whether some piece fits counts, so the search stops at the first
  // one, and the next filter starts from it (see TStockFit).
  const auto decide = [&](int64_t aId) {
    TStockFit& fit = StockFit(aId);
    if (!fit.Found) return false;
    for (int32_t k = fit.Next; k < theFreeFormats.Count(); ++k) {
      const TQvPieceConfig& c = *theFreeFormats.GetItem(k);
      if (c.Count <= 0) continue;
      if (PieceFitsStock(fit, c.Id, OpenPiece(c.Id))) {
        fit.Next = k;
        return true;
      }
    }
    fit.Next = theFreeFormats.Count();
    return false;
  };
  // Many entries name the same stock item: decide each once.
  std::unordered_map<int64_t, bool> keep;
  std::vector<int64_t> kept;
  kept.reserve(theFreeSheets.size());
  for (const int64_t id : theFreeSheets) {
    auto it = keep.find(id);
    if (it == keep.end()) it = keep.emplace(id, decide(id)).first;
    if (it->second) kept.push_back(id);
  }
  theFreeSheets = std::move(kept);
}

void TTask::RebuildFreeSheets() {
  theFreeSheets.clear();
  // The materials of the open pieces, in the order first met.
  std::vector<IMaterialPtr> materials;
  struct TMinimum {
    int64_t None = kNoSize, LengthByLength = kNoSize, WidthByLength = kNoSize, LengthByWidth = kNoSize,
            WidthByWidth = kNoSize;
  };
  std::vector<TMinimum> minimum;
  for (int32_t i = 0; i < theFreeFormats.Count(); ++i) {
    const IFormatPtr format = FindFormat(theFreeFormats.GetItem(i)->Id);
    if (!format) continue;
    const IMaterialPtr material = format->GetMaterial();
    size_t m = 0;
    while (m < materials.size() && !SameMaterial(materials[m], material)) ++m;
    if (m == materials.size()) {
      materials.push_back(material);
      minimum.emplace_back();
    }
    TMinimum& mm = minimum[m];
    // A side that fills a room exactly is laid without its kerf allowance.
    const auto [lengthAllowance, widthAllowance] = DroppableAllowances(*format);
    const int64_t l = format->GetCuttingLength() - lengthAllowance, w = format->GetCuttingWidth() - widthAllowance;
    const TPieceOrnaments grains = format->GetOrnament();
    if (grains.Contains(oNone)) mm.None = std::min(mm.None, std::min(l, w));
    if (grains.Contains(oByLength)) {
      mm.LengthByLength = std::min(mm.LengthByLength, l);
      mm.WidthByLength = std::min(mm.WidthByLength, w);
    }
    if (grains.Contains(oByWidth)) {
      mm.LengthByWidth = std::min(mm.LengthByWidth, l);
      mm.WidthByWidth = std::min(mm.WidthByWidth, w);
    }
  }
  std::unordered_map<int64_t, ISheetPtr> cache;
  const auto sheetOf = [&](int64_t aId) -> ISheetPtr {
    auto it = cache.find(aId);
    if (it == cache.end()) it = cache.emplace(aId, FindSheet(aId)).first;
    return it->second;
  };
  for (size_t m = 0; m < materials.size(); ++m) {
    const TMinimum& mm = minimum[m];
    for (const int64_t id : theStartSheets) {
      const ISheetPtr sheet = sheetOf(id);
      if (!sheet || !SameMaterial(sheet->GetMaterial(), materials[m])) continue;
      const int64_t L = sheet->GetLength(), W = sheet->GetWidth();
      bool fits;
      switch (sheet->GetOrnament()) {
        case oNone: fits = L >= mm.None && W >= mm.None; break;
        case oByWidth:
          fits = (L >= mm.LengthByWidth && W >= mm.WidthByWidth) || (L >= mm.WidthByLength && W >= mm.LengthByLength);
          break;
        case oByLength:
          fits = (L >= mm.LengthByLength && W >= mm.WidthByLength) || (L >= mm.WidthByWidth && W >= mm.LengthByWidth);
          break;
        default: fits = true; break;
      }
      if (fits) theFreeSheets.push_back(id);
    }
  }
  for (int32_t i = 0; i < theUsedSheets->Count(); ++i)
    if (const ISheetPtr& sheet = (*theUsedSheets)[i]->Sheet()) EraseFirst(theFreeSheets, sheet->GetId());
  CheckStockBookkeeping();
}

int32_t TTask::TopPriority(int64_t aMaterialId) {
  const auto [it, added] = theTopPriority.try_emplace(aMaterialId, INT32_MIN);
  if (added)
    for (int32_t i = 0; i < theFreeFormats.Count(); ++i) {
      const TQvPieceConfig& entry = *theFreeFormats.GetItem(i);
      if (entry.Count <= 0) continue;
      const TOpenPiece& info = OpenPiece(entry.Id);
      if (!info.Found || info.MaterialId != aMaterialId) continue;
      if (const IFormatPtr format = FindFormat(entry.Id))
        it->second = std::max(it->second, format->GetEffectivePriority());
    }
  return it->second;
}

// The copies of a stock item listed at the start follow from the pieces' area, and
// layouts under the saw's limits (a cut-depth limit with a first cut direction, pieces
// that leave most of a sheet unused) can take more sheets than that. Rather than
// leave pieces while the stock has more, a stock item whose listed copies were all
// laid out gets as many again, within what the job allows of it and never more than
// pieces are open. A stock item with a copy given up (left without a layout, or
// filtered out because no open piece fits it) is not offered again.
bool TTask::OfferMoreStock() {
  if (!theFreeSheets.empty()) return true;
  const int64_t open = theFreeFormats.PieceCount();
  if (open <= 0) return false;
  struct TCopies {
    int64_t Listed = 0;
    int64_t Used = 0;
  };
  std::vector<int64_t> order;  // the stock ids in the order first listed
  std::unordered_map<int64_t, TCopies> copies;
  for (const int64_t id : theStartSheets) {
    const auto [it, added] = copies.try_emplace(id);
    if (added) order.push_back(id);
    ++it->second.Listed;
  }
  for (int32_t i = 0; i < theUsedSheets->Count(); ++i)
    if (const ISheetPtr& sheet = (*theUsedSheets)[i]->Sheet())
      if (const auto it = copies.find(sheet->GetId()); it != copies.end()) ++it->second.Used;
  int64_t room = kMaxPhysicalItems - static_cast<int64_t>(theStartSheets.size());
  std::vector<int64_t> more;
  for (const int64_t id : order) {
    const TCopies& c = copies[id];
    if (c.Used < c.Listed || room <= 0) continue;
    const ISheetPtr sheet = FindSheet(id);
    if (!sheet) continue;
    const int64_t allowed =
        theJob ? theJob->StockCopiesAllowed(*sheet) : std::max<int64_t>(0, sheet->GetAvailableQuantity());
    const int64_t n = std::min({allowed - c.Listed, c.Listed, open, room});
    if (n <= 0) continue;
    more.insert(more.end(), static_cast<size_t>(n), id);
    room -= n;
  }
  if (more.empty()) return false;
  theFreeSheets = std::move(more);
  FilterFreeSheets();
  theStartSheets.insert(theStartSheets.end(), theFreeSheets.begin(), theFreeSheets.end());
  CheckStockBookkeeping();
  return !theFreeSheets.empty();
}

bool TTask::HasSeveralPriorities(const TQvAlgorithmPieces& aPieces) {
  for (int32_t i = 1; i < aPieces.Count(); ++i)
    if (aPieces[i].Format()->GetEffectivePriority() != aPieces[0].Format()->GetEffectivePriority()) return true;
  return false;
}

Extended TTask::AreaTaken(const IFormat& aFormat) const {
  const IMaterialPtr material = aFormat.GetMaterial();
  const Extended k = material ? material->GetKerf() : 0;
  const Extended length = Extended(aFormat.GetCuttingLength()) + k;
  return material && material->GetKind() == mk1D ? length : length * (Extended(aFormat.GetCuttingWidth()) + k);
}

namespace {
// What a stock item offers to the pieces of its material, with a kerf at its far edges.
Extended StockOffer(const ISheet& aStock, const IMaterial& aMaterial) {
  const Extended k = aMaterial.GetKerf();
  const auto edging = aStock.GetEdging();
  const Extended length = Extended(aStock.GetLength()) - edging->GetWest() - edging->GetEast() + k;
  const Extended width = Extended(aStock.GetWidth()) - edging->GetNorth() - edging->GetSouth() + k;
  return aMaterial.GetKind() == mk1D ? std::max<Extended>(length, 0)
                                     : std::max<Extended>(length, 0) * std::max<Extended>(width, 0);
}
}  // namespace

Extended TTask::FreeStockOffer(const IMaterialPtr& aMaterial, Extended aStart) {
  Extended stock = aStart;
  std::unordered_map<int64_t, Extended> known;
  for (const int64_t id : theFreeSheets) {
    auto it = known.find(id);
    if (it == known.end()) {
      const ISheetPtr s = FindSheet(id);
      it = known.emplace(id, s && SameMaterial(s->GetMaterial(), aMaterial) ? StockOffer(*s, *aMaterial) : 0).first;
    }
    stock += it->second;
  }
  return stock;
}

Extended TTask::OpenAreaOf(const IMaterialPtr& aMaterial) {
  if (!theOpenAreaKnown) {
    theOpenArea.clear();
    for (int32_t i = 0; i < theFreeFormats.Count(); ++i) {
      const TQvPieceConfig& entry = *theFreeFormats.GetItem(i);
      if (entry.Count <= 0) continue;
      const IFormatPtr format = FindFormat(entry.Id);
      if (!format || !format->GetMaterial()) continue;
      theOpenArea[format->GetMaterial()->GetId()] += Extended(entry.Count) * AreaTaken(*format);
    }
    theOpenAreaKnown = true;
  }
  const auto it = theOpenArea.find(aMaterial->GetId());
  return it == theOpenArea.end() ? 0 : it->second;
}

bool TTask::StockRunsShort(const ISheet& aSheet) {
  const IMaterialPtr material = aSheet.GetMaterial();
  if (!material) return false;
  const Extended stock = FreeStockOffer(material, StockOffer(aSheet, *material));
  if (!theOpenAreaKnown) OpenAreaOf(material);
  const auto it = theOpenArea.find(material->GetId());
  return it != theOpenArea.end() && it->second > stock;
}

bool TTask::NeedsPriorityRetry() {
  if (theSearchByPriority || !theActualSheet || theStackCandidate || theStackSize > 0) return false;
  const ISheetPtr& sheet = theActualSheet->Sheet();
  const IMaterialPtr material = sheet ? sheet->GetMaterial() : nullptr;
  if (!material || !HasSeveralPriorities(theSearchPieces)) return false;
  const TUsedFormats& used = theActualSheet->UsedFormats();
  if (used.Count() >= theSearchPieces.Count()) return false;  // every search piece is placed
  Extended taken = 0;
  for (int32_t j = 0; j < used.Count(); ++j)
    if (const IFormatPtr& f = used.GetItem(j)->theFormat) taken += AreaTaken(*f);
  return OpenAreaOf(material) - taken > FreeStockOffer(material, 0);
}

bool TTask::StartNextSheet(bool aAllowRepeat) {
  theSheetStartTime = NowAsDateTime();
  theSheetStartStamp = ClockNow();
  theSheetSecondsLeft = SecondsLeft();
  FilterFreeSheets();
  if (theFreeSheets.empty() && !OfferMoreStock()) {
    theFinishASAP = true;
    return true;
  }
  const int64_t id = theFreeSheets.front();
  const ISheetPtr sheet = FindSheet(id);
  const IMaterialPtr material = sheet ? sheet->GetMaterial() : nullptr;
  if (!material) {
    // Filtering keeps only stock it can look up; this is a store changed under the task.
    theFreeSheets.erase(theFreeSheets.begin());
    return false;
  }
  const IDevicePtr device = material->GetDevice();
  theSheetIsBar = material->GetKind() == mk1D;
  // A stock item searched again greedily is the one the last search left without a layout.
  // In haste, a stock item is searched for a few layouts while the haste is young, and
  // then gets the first layout of a greedy search.
  // A sheet whose greedy search of the haste ran out of time is laid out in rows, and so
  // is every later copy of its stock item in the haste.
  // And once the haste's time is nearly out, every sheet is (a bar's greedy search takes
  // milliseconds): when less is left than kRowsOnlySeconds and a row layout's time for
  // each stock item still to lay out (as many as the open pieces cover, at most the
  // stock left), so that the stock left is laid out by the deadline.
  double rowsTime = kRowsOnlySeconds;
  if (theHaste) {
    const Extended offer = StockOffer(*sheet, *material);
    const Extended need = offer > 0 ? std::ceil(OpenAreaOf(material) / offer) : 0;
    rowsTime += kRowSecondsEach * static_cast<double>(std::min<Extended>(need, Extended(theFreeSheets.size())));
  }
  const bool rowsAgain = theHaste && (theRowsStock.count(id) != 0 ||
                                      (theSheetSecondsLeft < rowsTime &&
                                       TdmCommonBase::GetAlgorithmType(*material) == atRectangles));
  const bool rows = (theRowsRetry && id == theActualSheetId) || rowsAgain;
  const bool retry = ((theGreedyRetry || theRowsRetry) && id == theActualSheetId) || rowsAgain;
  const bool priorityRetry = thePriorityRetry && id == theActualSheetId;
  thePriorityRetry = false;
  theSearchByPriority = false;
  const bool hasteSearch = theHaste && !retry && HasteIsYoung();
  const bool greedy = (theHaste && !hasteSearch) || retry;
  theHasteSearch = false;
  theGreedyRetry = false;
  theRowsRetry = false;
  theActualSheetId = id;

  // Layout repeat: the same stock item again with the same layout, without a search: the
  // latest layout of the stock item, or in haste the fullest of its layouts whose pieces
  // are all still open.
  if (aAllowRepeat && theStackSize == 0 && !theStackCandidate && theUsedSheets->Count() > 0) {
    int32_t chosen = -1;
    Extended chosenFill = 0;
    TPlacements chosenPlacements;
    for (int32_t u = theUsedSheets->Count() - 1; u >= 0; --u) {
      const TUsedSheet& previous = *(*theUsedSheets)[u];
      if (!previous.Sheet() || previous.Sheet()->GetId() != id) continue;
      if (theHaste && theSpentLayouts.count(previous.Id())) continue;
      TPlacements placements = PlacementsOf(previous);
      if (OpenCopies(placements) > 0) {
        const Extended fill = theHaste ? LayoutFill(previous) : 0;
        if (chosen < 0 || fill > chosenFill) {
          chosen = u;
          chosenFill = fill;
          chosenPlacements = std::move(placements);
        }
      } else if (theHaste) {
        // Open pieces only get fewer: this layout cannot come again.
        theSpentLayouts.insert(previous.Id());
      }
      if (!theHaste) break;
    }
    if (chosen >= 0 && EraseFirst(theFreeSheets, id)) {
      TUsedSheet* copy = InsertCopyAfter(*(*theUsedSheets)[chosen], chosen);
      CheckStockBookkeeping();
      theOnNewSheet.Invoke(this);
      theOnFoundBetter.Invoke(this, int64_t(copy->Id()));
      for (const auto& [pieceId, count] : chosenPlacements) TakeFree(pieceId, count);
      return false;
    }
  }

  EraseFirst(theFreeSheets, id);
  theSearchPieces.Clear();

  // The search pieces: every open piece of the stock item's material, weighed and
  // turned as the grain allows.
  const bool equalAndMoreEqual = theTryConfig->GetOptimizationLevels().Contains(olEqualAndMoreEqual);
  // The free stock as distinct items with their number of entries, in the order met.
  std::vector<TStockSize> freeSizes;
  if (equalAndMoreEqual) {
    std::unordered_map<int64_t, size_t> known;
    for (const int64_t freeId : theFreeSheets) {
      auto it = known.find(freeId);
      if (it == known.end()) {
        TStockSize size;
        size.Count = 0;
        if (const ISheetPtr s = FindSheet(freeId)) {
          size.Length = s->GetLength();
          size.Width = s->GetWidth();
          size.Ornament = s->GetOrnament();
        }
        freeSizes.push_back(size);
        it = known.emplace(freeId, freeSizes.size() - 1).first;
      }
      ++freeSizes[it->second].Count;
    }
  }
  TSearchWeightInput weightInput;
  weightInput.EqualAndMoreEqual = equalAndMoreEqual;
  weightInput.Sheet = {sheet->GetLength(), sheet->GetWidth(), sheet->GetOrnament()};
  weightInput.FreeSheets = freeSizes;
  weightInput.BigThreshold = GlobalConfig()->GetInternals()->EqualAndMoreEqual.BigThreshold;
  weightInput.WeightModifiers = &theWeightModifiers;
  bool otherMaterial = false;
  // What the stock item can hold: its area, or a bar's length; the pieces offered stop
  // once they cover kOfferedAreaFactor times that (and number kMinOfferedPieces). Only
  // pieces that can lie on the stock item are offered, so pieces that fit nothing do not
  // hold back the ones behind them.
  const bool bar = material->GetKind() == mk1D;
  const Extended enough = Extended(kOfferedAreaFactor) * Extended(sheet->GetLength()) *
                          (bar ? 1.0L : Extended(sheet->GetWidth()));
  const TStockFit& stockFit = StockFit(id);
  // The records offered, in list order, with the number of their pieces offered.
  struct TOffered {
    int32_t Record = 0;
    IFormatPtr Format;
    uint16_t Rotation = 0;
    uint16_t Step = 900;
    TAllowedTransformations Transformations;
    int32_t Priority = 0;
    Extended Each = 0;  // the area (a bar piece: the length) of one piece
    int32_t Open = 0;   // the record's open pieces
    int32_t Count = 0;  // of which offered
  };
  std::vector<TOffered> offer;
  // How a record's pieces would be offered; false when they cannot lie on the stock item.
  const auto describe = [&](int32_t aRecord, const TQvPieceConfig& aEntry, TOpenPiece& aInfo, TOffered& aOut) {
    const IFormatPtr format = FindFormat(aEntry.Id);
    if (!format) return false;
    aOut.Record = aRecord;
    aOut.Format = format;
    TOfferedWays ways;
    if (!PieceOffered(*format, *sheet, aEntry.Rotation, ways)) return false;
    aOut.Rotation = ways.Rotation;
    aOut.Step = ways.Step;
    aOut.Transformations = ways.Transformations;
    if (!PieceFitsStock(stockFit, aEntry.Id, aInfo)) return false;
    aOut.Priority = format->GetEffectivePriority();
    aOut.Each = Extended(format->GetCuttingLength()) * (bar ? 1.0L : Extended(format->GetCuttingWidth()));
    // No layout holds more copies of a piece than the stock item's area (a bar's length)
    // has room for, so copies beyond that (on every sheet of a stack) are not offered and
    // do not count toward the bound. Outlines can interlock, so their copies are not held to their boxes.
    aOut.Open = aEntry.Count;
    // By the size PieceFitsStock measures (CuttingSizeOf: a side that fills the room is
    // laid without its allowance).
    const auto [lengthAllowance, widthAllowance] = DroppableAllowances(*format);
    const int64_t length = format->GetCuttingLength() - lengthAllowance,
                  width = bar ? 1 : format->GetCuttingWidth() - widthAllowance;
    if (!format->GetShape() && length > 0 && width > 0) {
      const Extended room = Extended(stockFit.Room.Length) * (bar ? 1.0L : Extended(stockFit.Room.Width));
      // A stack's layout is cut from each of its sheets.
      const Extended sheets = material->GetStackCutting() ? Extended(EffectiveStackSize(*sheet)) : 1.0L;
      const Extended copies = sheets * std::floor(room / (Extended(length) * Extended(width)));
      if (copies < Extended(aOut.Open)) aOut.Open = static_cast<int32_t>(copies);
    }
    return true;
  };
  int32_t count = 0;
  Extended offered = 0;
  const auto isFull = [&] { return count >= kMinOfferedPieces && offered >= enough; };
  // Takes the pieces of a record while the offer has room.
  const auto take = [&](TOffered& aRecord) {
    aRecord.Count = 0;
    while (aRecord.Count < aRecord.Open && !isFull()) {
      ++aRecord.Count;
      ++count;
      offered += aRecord.Each;
    }
  };
  // The records before theFirstOpen[material] hold no open piece of the material, and
  // never will again.
  const int64_t materialId = material->GetId();
  int32_t& firstOpen = theFirstOpen[materialId];
  bool before = true;  // no open piece of the material met yet
  int32_t next = firstOpen;  // the first record not looked at
  int32_t lowest = INT32_MAX;  // the lowest priority offered
  for (; next < theFreeFormats.Count() && !isFull(); ++next) {
    const TQvPieceConfig entry = *theFreeFormats.GetItem(next);
    TOpenPiece* info = entry.Count > 0 ? &OpenPiece(entry.Id) : nullptr;
    if (!info || !info->Found || info->MaterialId != materialId) {
      if (info && info->Found) otherMaterial = true;
      if (before) firstOpen = next + 1;
      continue;
    }
    before = false;
    TOffered record;
    if (!describe(next, entry, *info, record)) continue;
    take(record);
    lowest = std::min(lowest, record.Priority);
    offer.push_back(std::move(record));
  }
  // An offer cut short takes the pieces of a higher priority first: the pieces behind
  // the cut that stand above the lowest priority offered are offered before it.
  if (isFull() && next < theFreeFormats.Count() && TopPriority(materialId) > lowest) {
    bool more = false;
    for (int32_t i = next; i < theFreeFormats.Count(); ++i) {
      const TQvPieceConfig entry = *theFreeFormats.GetItem(i);
      if (entry.Count <= 0) continue;
      TOpenPiece& info = OpenPiece(entry.Id);
      if (!info.Found || info.MaterialId != materialId) {
        if (info.Found) otherMaterial = true;
        continue;
      }
      TOffered record;
      if (!describe(i, entry, info, record) || record.Priority <= lowest) continue;
      offer.push_back(std::move(record));
      more = true;
    }
    if (more) {
      std::vector<size_t> byPriority(offer.size());
      for (size_t k = 0; k < offer.size(); ++k) byPriority[k] = k;
      std::stable_sort(byPriority.begin(), byPriority.end(),
                       [&](size_t x, size_t y) { return offer[x].Priority > offer[y].Priority; });
      count = 0;
      offered = 0;
      for (const size_t k : byPriority) take(offer[k]);
      std::erase_if(offer, [](const TOffered& aRecord) { return aRecord.Count == 0; });
    }
  }
  for (const TOffered& record : offer) {
    weightInput.EntryWeight = theFreeFormats.GetItem(record.Record)->Weight;
    const int64_t weight = CalcSearchPieceWeight(*record.Format, weightInput);
    const bool mirrored = theFreeFormats.GetItem(record.Record)->Mirrored;
    for (int32_t n = 0; n < record.Count; ++n)
      theSearchPieces.Add(std::make_shared<TQvAlgorithmPiece>(record.Format, mirrored, record.Rotation,
                                                              record.Transformations, record.Step, weight));
  }
  // When the stock cannot hold every piece, the layout algorithms place the pieces of
  // a higher priority first: a piece is not left for pieces of a lower one to take its
  // place.
  const bool byPriority = HasSeveralPriorities(theSearchPieces) && (priorityRetry || StockRunsShort(*sheet));
  theSearchByPriority = byPriority;
  if (byPriority) theMaterialsShortByPriority.insert(material->GetId());
  if (byPriority)
    for (int32_t i = 0; i < theSearchPieces.Count(); ++i)
      theSearchPieces[i].SetPriority(theSearchPieces[i].Format()->GetEffectivePriority());

  // While a stack is set aside, its stock item is searched on its own.
  theStackSize = 0;
  if (!theStackCandidate && material->GetStackCutting() && sheet->GetStackSize() >= 2 && sheet->IsStandard())
    PrepareStack(*sheet);

  if (theSearchPieces.Count() > 0) {
    theGroups.Clear();
    const bool noGrouping =
        material->GetKind() == mk2D && device && (device->GetMaxCutDepthOn() || device->GetStripCuts() != scNone);
    if (!noGrouping) {
      theGroups.Prepare(material, &theSearchPieces);
      // Under priorities a piece left must be free to take the room beside the higher
      // ones: the pieces are not packed into blocks.
      if (!byPriority && theTryConfig->GetOptimizationLevels().Contains(olGrouping) &&
          (!theTryConfig->GetDynMethodSwitchOn() || theGroups.NeedGrouping(*sheet))) {
        const TGroupingThresholds& thresholds = GroupingThresholds();
        theGroups.Group(*sheet, thresholds.BigBoundary, thresholds.MidBoundary);
      }
      theGroups.Reduce(*sheet);
    }
    // Caches the search thread reads are filled here, on the driving thread.
    for (int32_t i = 0; i < theSearchPieces.Count(); ++i) theSearchPieces[i].Format()->GetTotalField();
    theActualSheet = nullptr;
    if (!theWorker) theWorker = AllocateWorker();
    theWorker->SetOnFinish(&TTask::WorkerFinished);
    theGreedySearch = greedy;
    theRowsSearch = rows;
    if (greedy && !theGreedyConfig) theGreedyConfig = std::make_unique<TTryConfig>(GreedyConfig(*theTryConfig));
    theHasteSearch = hasteSearch;
    if (hasteSearch && !theHasteSearchConfig) {
      theHasteSearchConfig = std::make_unique<TTryConfig>(GreedyConfig(*theTryConfig));
      theHasteSearchConfig->SetMaxCombs(kHasteLayouts);
    }
    try {
      theWorker->Prepare(sheet, SearchConfig(), theSearchPieces, 1, greedy, rows,
                         theDeadline == 0 ? -1.0 : std::max(0.0, theSheetSecondsLeft));
      theWorker->Start();
    } catch (...) {
      // The error goes to the caller; the worker is not left holding this task's pieces.
      if (theWorker->State() == sIdle) ReleaseWorker(theWorker);
      theWorker = nullptr;
      theHasteSearch = false;
      throw;
    }
    if (theSuspended) theWorker->Pause();
    return true;
  }
  // Pieces of other materials before the first record searched count too.
  for (int32_t i = 0; i < firstOpen && !otherMaterial; ++i) {
    const TQvPieceConfig& entry = *theFreeFormats.GetItem(i);
    if (entry.Count <= 0) continue;
    const TOpenPiece& info = OpenPiece(entry.Id);
    otherMaterial = info.Found && info.MaterialId != materialId;
  }
  if (otherMaterial) return false;
  theFinishASAP = true;
  return true;
}

// Stack cutting. Each full stack of equal pieces is searched as its last piece in list
// order, carrying the weight of them all; after acceptance the layout is repeated on
// the other stock items of the stack. A stack has the stock item's stack size, or, when
// the material allows partial stacks, fewer sheets, down to its minimum; without enough
// stock or pieces for any such stack the stock item is searched on its own, so no piece
// stays unplaced while fitting stock remains. A stack is searched only when its pieces
// cover enough of the stock item for the stack to be within the task's stack budget
// (StackCost); pieces that fill no such stack are cut on single sheets with the rest.
bool TTask::PrepareStack(const ISheet& aSheet) {
  const int32_t full = static_cast<int32_t>(std::min<uint32_t>(aSheet.GetStackSize(), INT32_MAX));
  const int64_t id = aSheet.GetId();
  const int64_t available = 1 + std::count(theFreeSheets.begin(), theFreeSheets.end(), id);
  const int64_t field = aSheet.GetField();
  if (field <= 0) return false;
  // Per piece id: its search pieces and the area of one.
  std::unordered_map<int64_t, std::pair<int32_t, int64_t>> counts;
  int32_t most = 0;
  for (int32_t i = 0; i < theSearchPieces.Count(); ++i) {
    auto& [n, area] = counts[theSearchPieces[i].Format()->GetId()];
    area = theSearchPieces[i].Format()->GetTotalField();
    most = std::max(most, ++n);
  }
  std::vector<int32_t> sizes;
  if (available >= full) sizes.push_back(full);
  if (const IMaterialPtr material = aSheet.GetMaterial(); material && material->GetAllowPartialStack()) {
    const int64_t smallest = std::max<int64_t>(2, material->GetMinStackSize());
    for (int64_t s = std::min<int64_t>(full - 1, available); s >= smallest; --s)
      sizes.push_back(static_cast<int32_t>(s));
  }
  const auto refused = theRefusedStack.find(id);
  const auto single = theSingleFill.find(id);
  // Before the stock item was searched on its own, a full sheet is the measure.
  const Extended singleFill = single != theSingleFill.end() ? single->second : 1.0L;
  for (const int32_t size : sizes) {
    if (size < 2 || most < size) continue;
    if (refused != theRefusedStack.end() && size >= refused->second) continue;
    // The stack's layout holds at most its representatives: a stack that could not
    // be worth its sheets even then is not searched.
    Extended pieces = 0;
    for (const auto& [pieceId, entry] : counts) pieces += Extended(entry.first / size) * Extended(entry.second);
    const Extended fill = std::min<Extended>(1.0L, pieces / Extended(field));
    if (StackCost(size, fill, singleFill) > theStackBudget) continue;
    ApplyStack(size);
    return true;
  }
  return false;
}

Extended TTask::StackCost(int32_t aStackSize, Extended aStackFill, Extended aSingleFill) {
  if (aStackSize < 2 || aSingleFill <= 0 || aStackFill >= aSingleFill) return 0;
  return Extended(aStackSize) * (1.0L - aStackFill / aSingleFill);
}

Extended TTask::LayoutFill(const TUsedSheet& aUsedSheet) {
  const ISheetPtr& sheet = aUsedSheet.Sheet();
  const int64_t field = sheet ? sheet->GetField() : 0;
  if (field <= 0) return 0;
  return Extended(UsedField(aUsedSheet)) / Extended(field);
}

// Whether the stack just searched is cut. The first stack of a stock item is set aside
// while the stock item is searched on its own; the single layout's fill is the measure
// of that stack and of the later ones. A stack that would take the task over its stack
// budget is refused, and with it every stack of that size or more on that stock item:
// its stock item is searched again, in a lower stack or on its own. False when the
// task went on with another search.
bool TTask::ReviewStack() {
  const int64_t id = theActualSheetId;
  if (theStackCandidate) {
    const Extended single = LayoutFill(*theActualSheet);
    theSingleFill[id] = single;
    const Extended cost = StackCost(theCandidateStackSize, LayoutFill(*theStackCandidate), single);
    if (cost <= theStackBudget) {
      theStackBudget -= cost;
      theActualSheet->Assign(*theStackCandidate);
      theStackSize = theCandidateStackSize;
      KeepNextToIdentical();
      theOnFoundBetter.Invoke(this, int64_t(theActualSheet->Id()));
    } else {
      theRefusedStack[id] = theCandidateStackSize;
      theStackSize = 0;
    }
    theStackCandidate.reset();
    theCandidateStackSize = 0;
    return true;
  }
  if (theStackSize < 2) return true;
  const auto single = theSingleFill.find(id);
  if (single != theSingleFill.end()) {
    const Extended cost = StackCost(theStackSize, LayoutFill(*theActualSheet), single->second);
    if (cost <= theStackBudget) {
      theStackBudget -= cost;
      return true;
    }
    theRefusedStack[id] = theStackSize;
  } else {
    theStackCandidate = TUsedSheet::Copy(-1, *theActualSheet);
    theCandidateStackSize = theStackSize;
  }
  SearchStockItemAgain();
  return false;
}

// The layout of the current stock item goes, and the stock item is searched again.
void TTask::SearchStockItemAgain() {
  const int32_t usedId = theActualSheet->Id();
  theUsedSheets->Remove(theActualSheet);
  theSpentLayouts.clear();  // the id may be given again
  theActualSheet = nullptr;
  theStackSize = 0;
  theOnSheetDeleted.Invoke(this, usedId);
  theFreeSheets.insert(theFreeSheets.begin(), theActualSheetId);
  StartSheetCycle(false);
}

// The stack set aside stands when its stock item found no layout on its own.
void TTask::RestoreStackCandidate() {
  theActualSheet = theUsedSheets->Add(-1);
  theActualSheet->Assign(*theStackCandidate);
  theStackSize = theCandidateStackSize;
  theStackCandidate.reset();
  theCandidateStackSize = 0;
  KeepNextToIdentical();
  theOnNewSheet.Invoke(this);
  theOnFoundBetter.Invoke(this, int64_t(theActualSheet->Id()));
}

void TTask::ApplyStack(int32_t aStackSize) {
  theStackSize = aStackSize;
  struct TStack {
    int64_t ToAssign = 0;
    int64_t Weight = 0;
  };
  std::unordered_map<int64_t, int32_t> counts;
  for (int32_t i = 0; i < theSearchPieces.Count(); ++i) ++counts[theSearchPieces[i].Format()->GetId()];
  std::unordered_map<int64_t, TStack> stacks;
  for (const auto& [id, n] : counts)
    if (n / aStackSize > 0) stacks[id].ToAssign = int64_t(n / aStackSize) * aStackSize;
  std::vector<std::shared_ptr<TQvAlgorithmPiece>> kept;
  for (int32_t i = 0; i < theSearchPieces.Count(); ++i) {
    const TQvAlgorithmPiece& piece = theSearchPieces[i];
    const auto it = stacks.find(piece.Format()->GetId());
    if (it == stacks.end() || it->second.ToAssign <= 0) continue;
    TStack& stack = it->second;
    if ((stack.ToAssign - 1) % aStackSize != 0) {
      stack.Weight += piece.Weight();
    } else {
      kept.push_back(std::make_shared<TQvAlgorithmPiece>(piece.Format(), piece.Mirrored(), piece.Rotation(),
                                                         piece.AllowedTransformations(), piece.RotationStep(),
                                                         piece.Weight() + stack.Weight));
      stack.Weight = 0;
    }
    --stack.ToAssign;
  }
  theSearchPieces.Clear();
  for (auto& p : kept) theSearchPieces.Add(std::move(p));
}

void TTask::CompleteStack() {
  if (theStackSize < 2 || !theActualSheet) return;
  const TUsedSheet& source = *theActualSheet;
  int32_t previous = -1;
  for (int32_t i = 0; i < theUsedSheets->Count(); ++i)
    if ((*theUsedSheets)[i] == theActualSheet) previous = i;
  for (int32_t n = 1; n < theStackSize; ++n) {
    if (!EraseFirst(theFreeSheets, theActualSheetId)) throw vm::Exception("This should not happen!");
    TUsedSheet* copy = InsertCopyAfter(source, previous);
    ++previous;
    CheckStockBookkeeping();
    theOnNewSheet.Invoke(this);
    theOnFoundBetter.Invoke(this, int64_t(copy->Id()));
    RemovePlacedFromFree(*copy);
  }
}

// Stock orders.

namespace {

const ISheets& StoreOrModule(const ISheets* aStore) {
  if (aStore) return *aStore;
  if (TdmCommonBase* module = dmCommon())
    if (module->Sheets()) return *module->Sheets();
  throw vm::Exception("No stock store to order!");
}

struct TSortKey {
  int64_t Id;
  int64_t Larger = 0;
  int64_t Field = 0;
  bool Stack = false;
  int64_t StackSize = 1;
  int64_t Length = 0, Width = 0;
};

std::vector<TSortKey> KeysOf(const std::vector<int64_t>& aIds, const ISheets& aStore) {
  std::vector<TSortKey> keys;
  keys.reserve(aIds.size());
  std::unordered_map<int64_t, TSortKey> known;
  for (const int64_t id : aIds) {
    auto it = known.find(id);
    if (it == known.end()) {
      TSortKey k{id};
      if (const ISheetPtr s = aStore.Find(id)) {
        k.Length = s->GetLength();
        k.Width = s->GetWidth();
        k.Larger = std::max(k.Length, k.Width);
        k.Field = s->GetField();
        const IMaterialPtr m = s->GetMaterial();
        k.Stack = m && m->GetStackCutting() && s->IsStandard();
        k.StackSize = EffectiveStackSize(*s);
      }
      it = known.emplace(id, k).first;
    }
    keys.push_back(it->second);
  }
  return keys;
}

// Large first: larger side, then area, then stacked before not, then larger stacks.
bool LargeFirst(const TSortKey& a, const TSortKey& b) {
  if (a.Larger != b.Larger) return a.Larger > b.Larger;
  if (a.Field != b.Field) return a.Field > b.Field;
  if (a.Stack != b.Stack) return a.Stack;
  if (a.Stack && a.StackSize != b.StackSize) return a.StackSize > b.StackSize;
  return false;
}

bool SmallFirst(const TSortKey& a, const TSortKey& b) {
  if (a.Larger != b.Larger) return a.Larger < b.Larger;
  if (a.Field != b.Field) return a.Field < b.Field;
  if (a.Stack != b.Stack) return b.Stack;
  if (a.Stack && a.StackSize != b.StackSize) return a.StackSize < b.StackSize;
  return false;
}

void SortGroup(std::vector<int64_t>& aGroup, const ISheets& aStore, bool (*aLess)(const TSortKey&, const TSortKey&)) {
  std::vector<TSortKey> keys = KeysOf(aGroup, aStore);
  std::stable_sort(keys.begin(), keys.end(), aLess);
  for (size_t i = 0; i < keys.size(); ++i) aGroup[i] = keys[i].Id;
}

// Exchanges entry i, from aCount - 1 down to 1, with a uniformly chosen entry 0 .. i.
void Shuffle(std::vector<int64_t>& aList, size_t aCount) {
  for (size_t i = aCount; i-- > 1;)
    std::swap(aList[i], aList[static_cast<size_t>(vm::Random(static_cast<int32_t>(i + 1)))]);
}

void Concat(std::vector<int64_t>& aSheets, std::vector<int64_t>* const (&aGroups)[4]) {
  aSheets.clear();
  for (const auto* g : aGroups) aSheets.insert(aSheets.end(), g->begin(), g->end());
}

}  // namespace

void TTask::SplitSheetList(const std::vector<int64_t>& aSheets, std::vector<int64_t>& aNormal,
                           std::vector<int64_t>& aLow, std::vector<int64_t>& aExtraNormal,
                           std::vector<int64_t>& aExtraLow, const ISheets* aStore) {
  const ISheets& store = StoreOrModule(aStore);
  std::unordered_map<int64_t, int64_t> remaining;
  for (int32_t i = 0; i < store.GetCount(); ++i) {
    const ISheetPtr s = store.GetItem(i);
    remaining[s->GetId()] = s->GetQuantity();
  }
  int64_t lastId = 0;
  bool low = false, first = true;
  for (const int64_t id : aSheets) {
    if (first || id != lastId) {
      const ISheetPtr s = store.Find(id);
      low = s && s->GetPriority() == spLow;
      lastId = id;
      first = false;
    }
    int64_t& left = remaining[id];
    if (left > 0) {
      (low ? aLow : aNormal).push_back(id);
      --left;
    } else {
      (low ? aExtraLow : aExtraNormal).push_back(id);
    }
  }
}

bool TTask::SortSheetsFromLarge(std::vector<int64_t>& aSheets, const TTryConfig&, const ISheets* aStore) {
  const ISheets& store = StoreOrModule(aStore);
  std::vector<int64_t> normal, low, extraNormal, extraLow;
  SplitSheetList(aSheets, normal, low, extraNormal, extraLow, &store);
  std::vector<int64_t>* const groups[4] = {&normal, &low, &extraNormal, &extraLow};
  for (auto* g : groups) SortGroup(*g, store, &LargeFirst);
  Concat(aSheets, groups);
  return true;
}

bool TTask::SortSheetsFromSmall(std::vector<int64_t>& aSheets, const TTryConfig& aTryConfig, const ISheets* aStore) {
  const ISheets& store = StoreOrModule(aStore);
  std::vector<int64_t> normal, low, extraNormal, extraLow;
  SplitSheetList(aSheets, normal, low, extraNormal, extraLow, &store);
  std::vector<int64_t>* const groups[4] = {&normal, &low, &extraNormal, &extraLow};
  for (auto* g : groups) SortGroup(*g, store, &SmallFirst);
  bool result = true;
  if (aTryConfig.GetSmallSheetTriesOn()) {
    int64_t largest = 0;
    for (auto* g : groups)
      for (const TSortKey& k : KeysOf(*g, store)) largest = std::max(largest, k.Larger);
    const int64_t threshold = largest / 3;
    result = false;
    for (auto* g : groups) {
      const std::vector<TSortKey> keys = KeysOf(*g, store);
      size_t k = 0;
      while (k < keys.size() && keys[k].Length <= threshold && keys[k].Width <= threshold) ++k;
      Shuffle(*g, k);
      if (k >= 2) {
        result = true;
        break;
      }
    }
  }
  Concat(aSheets, groups);
  return result;
}

bool TTask::SortSheetsRandom(std::vector<int64_t>& aSheets, const TTryConfig&, const ISheets* aStore) {
  const ISheets& store = StoreOrModule(aStore);
  std::vector<int64_t> normal, low, extraNormal, extraLow;
  SplitSheetList(aSheets, normal, low, extraNormal, extraLow, &store);
  std::vector<int64_t>* const groups[4] = {&normal, &low, &extraNormal, &extraLow};
  for (auto* g : groups) Shuffle(*g, g->size());
  Concat(aSheets, groups);
  return true;
}

bool TTask::SortSheets(std::vector<int64_t>& aSheets, const TTryConfig& aTryConfig, const ISheets* aStore) {
  switch (aTryConfig.GetSheetOrder()) {
    case soFromLarge: return SortSheetsFromLarge(aSheets, aTryConfig, aStore);
    case soFromSmall: return SortSheetsFromSmall(aSheets, aTryConfig, aStore);
    case soRandom: return SortSheetsRandom(aSheets, aTryConfig, aStore);
    case soCustom: return true;
  }
  throw vm::Exception("TTask.SortSheets() - Unknown sheet order!");
}

}  // namespace qv
