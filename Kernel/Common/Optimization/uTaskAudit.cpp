// The order of priorities over a task's plan.
//
// Whether a stock item's layout was searched with priorities depends on a forecast by
// area, which can be wrong both ways, and stacks, bars and the haste lay stock items out
// on paths of their own. So when a task's plan ends (by itself, in haste or stopped),
// every layout of a material with pieces left is checked against those pieces: no piece
// may be left while the layout, laid out again with its pieces of that piece's priority
// or higher and that piece (in rows or columns on a sheet, in a row on a bar), would
// hold it. Where one would, that layout is the repair: it is taken, with the lower
// pieces filled into its free room, the pieces it no longer holds go back to the open
// pieces, and the check runs again over the whole plan until it finds nothing. Each
// repair holds more of a higher priority, so the rounds end. Over the finished plan the
// open pieces that a layout's rests hold are laid into them too, of any priority, the
// layout's pieces kept where they lie (each such repair holds more pieces).
#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "uDmCommonBase.h"
#include "uIFormat.h"
#include "uIFourSides.h"
#include "uIMaterial.h"
#include "uISheet.h"
#include "uQvAlgorithm.h"
#include "uQvDomainServices.h"
#include "uTask.h"
#include "uVmApplication.h"
#include "uVmLog.h"

namespace qv {

namespace {

// The priorities of a layout's pieces, highest first, with how many pieces of each.
std::map<int32_t, int64_t, std::greater<>> PriorityCountsOf(const TUsedSheet& aUsedSheet) {
  std::map<int32_t, int64_t, std::greater<>> counts;
  const TUsedFormats& placed = aUsedSheet.UsedFormats();
  for (int32_t j = 0; j < placed.Count(); ++j)
    if (const IFormatPtr& f = placed.GetItem(j)->theFormat) ++counts[f->GetEffectivePriority()];
  return counts;
}

// Whether a layout holding aAfter pieces of each priority holds more of a higher
// priority than one holding aBefore (every priority counted, the lowest too).
bool HoldsMoreOfAHigherPriority(const std::map<int32_t, int64_t, std::greater<>>& aAfter,
                                const std::map<int32_t, int64_t, std::greater<>>& aBefore) {
  std::vector<int32_t> levels;
  for (const auto& [p, n] : aAfter) levels.push_back(p);
  for (const auto& [p, n] : aBefore) levels.push_back(p);
  std::sort(levels.begin(), levels.end(), std::greater<>());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  for (const int32_t p : levels) {
    const auto a = aAfter.find(p), b = aBefore.find(p);
    const int64_t x = a == aAfter.end() ? 0 : a->second, y = b == aBefore.end() ? 0 : b->second;
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace

namespace {

// Whether a rest of aRests is as long and as wide as aFormat, either way round (a bar's:
// as long).
bool FitsARest(const TWasteRects& aRests, const IFormat& aFormat, bool aBar) {
  const int64_t l = aFormat.GetCuttingLength(), w = aFormat.GetCuttingWidth();
  for (int r = 0; r < aRests.Count(); ++r) {
    const int64_t x = aRests[r].Length(), y = aRests[r].Width();
    if (aBar ? l <= x : (l <= x && w <= y) || (w <= x && l <= y)) return true;
  }
  return false;
}

}  // namespace

std::vector<TTask::TAuditUnit> TTask::AuditUnits() const {
  std::vector<TAuditUnit> units;
  const int32_t count = theUsedSheets->Count();
  for (int32_t i = 0; i < count;) {
    const TUsedSheet& first = *(*theUsedSheets)[i];
    int32_t run = 1;
    while (i + run < count && (*theUsedSheets)[i + run]->Compare(first)) ++run;
    const ISheetPtr& sheet = first.Sheet();
    const IMaterialPtr material = sheet ? sheet->GetMaterial() : nullptr;
    const int32_t stack = material && material->GetStackCutting() && sheet->IsStandard()
                              ? static_cast<int32_t>(std::clamp<int64_t>(sheet->GetStackSize(), 1, INT32_MAX))
                              : 1;
    // A run of identical stack-cut sheets is cut in full stacks and the sheets left over
    // one at a time (or in a lower stack, which may be split alike): a full stack keeps one
    // layout on all its sheets.
    const int32_t full = stack >= 2 ? run / stack : 0;
    for (int32_t s = 0; s < full; ++s)
      units.push_back({i + s * stack, stack, material && material->GetAllowPartialStack()});
    for (int32_t r = full * stack; r < run; ++r) units.push_back({i + r, 1, false});
    i += run;
  }
  return units;
}

void TTask::ReturnFree(int64_t aId, int32_t aCount) {
  if (aCount <= 0) return;
  const auto it = std::lower_bound(theFreeById.begin(), theFreeById.end(), std::make_pair(aId, INT32_MIN));
  if (it != theFreeById.end() && it->first == aId) {
    theFreeFormats.ReturnAt(it->second, aCount);
  } else {
    theFreeFormats.Add(aId, aCount, 0, false, 0, 0);
  }
}

bool TTask::PieceOffered(const IFormat& aFormat, const ISheet& aSheet, uint16_t aRotation, TOfferedWays& aWays) {
  const IMaterialPtr material = aSheet.GetMaterial();
  if (!material) return false;
  aWays = TOfferedWays();
  aWays.Rotation = aRotation;
  if (material->GetKind() == mk1D) {
    aWays.Step = 1800;
    if (material->GetCanRotate()) aWays.Transformations.Include(CanRotate);
    if (material->GetCanMirror()) aWays.Transformations.Include(CanMirror);
    return true;
  }
  switch (GrainWays(aSheet.GetOrnament(), aFormat.GetOrnament())) {
    case gwBoth: aWays.Transformations.Include(CanRotate); return true;
    case gwUnturned: aWays.Rotation = 0; return true;
    case gwTurned: aWays.Rotation = 900; return true;
    default: return false;
  }
}

bool TTask::AuditPriorities() {
  if (theFreeFormats.PieceCount() <= 0 || theUsedSheets->Count() == 0) return false;
  // The check runs on the driving thread: it packs rows, it does not search. It ends
  // within its own time, which only a plan of very many stock items with pieces left of
  // every priority comes near.
  TDateTime deadline = ClockNow() + kAuditSeconds / 86400.0;
  if (theDeadline != 0) deadline = std::min(deadline, theDeadline);
  const TAuditDeadline bound(*this, theDeadline == 0 ? 0 : deadline);
  bool changed = false;
  // Units whose check found nothing while the open pieces stayed as they were, by the
  // layout they hold: an identical layout needs no check of its own.
  std::vector<const TUsedSheet*> clean;
  // A pass goes over the plan once, from its last stock item to its first (the last ones
  // were laid out in the least time): after a repair it goes on with the stock items
  // before the one repaired, and a pass that repaired anything is followed by another
  // (the pieces it gave back may breach a layout it passed), until one finds nothing.
  // The first passes take only the layouts with a rest that an open piece fits (found
  // without a search, so a plan of very many stock items gets its fills first), the
  // others every layout.
  for (const bool restsOnly : {true, false}) {
    for (int32_t round = 0; round < kAuditMaxRepairs;) {
      bool repaired = false;
      clean.clear();
      int32_t below = INT32_MAX;  // this pass checks the stock items before this one
      for (bool more = true; more && round < kAuditMaxRepairs;) {
        more = false;
        const std::vector<TAuditUnit> units = AuditUnits();
        for (auto unit = units.rbegin(); unit != units.rend(); ++unit) {
          if (unit->First >= below) continue;
          if (ClockNow() >= deadline) return changed;
          const TUsedSheet& layout = *(*theUsedSheets)[unit->First];
          if (std::any_of(clean.begin(), clean.end(), [&](const TUsedSheet* c) { return c->Compare(layout); }))
            continue;
          if ((!restsOnly || RestHoldsAPieceLeft(layout)) && RepairUnit(*unit, true)) {
            repaired = changed = more = true;
            ++round;
            // The open pieces changed: the layouts found clean before may not be now.
            clean.clear();
            below = unit->First;
            break;
          }
          clean.push_back(&layout);
        }
      }
      if (!repaired) break;
    }
  }
  return changed;
}

bool TTask::RestHoldsAPieceLeft(const TUsedSheet& aLayout) {
  const TWasteRects& rests = aLayout.Waste();
  const ISheetPtr& sheet = aLayout.Sheet();
  const IMaterialPtr material = sheet ? sheet->GetMaterial() : nullptr;
  if (!material || rests.Count() == 0) return false;
  const ISheetPtr stock = FindSheet(sheet->GetId());
  if (!stock) return false;
  const TStockFit& fit = StockFit(stock->GetId());
  const bool bar = material->GetKind() == mk1D;
  for (int32_t i = 0; i < theFreeFormats.Count(); ++i) {
    const TQvPieceConfig& entry = *theFreeFormats.GetItem(i);
    if (entry.Count <= 0) continue;
    TOpenPiece& info = OpenPiece(entry.Id);
    if (!info.Found || info.MaterialId != material->GetId() || !PieceFitsStock(fit, entry.Id, info)) continue;
    const IFormatPtr format = FindFormat(entry.Id);
    if (format && FitsARest(rests, *format, bar)) return true;
  }
  return false;
}

void TTask::AuditLaidStockItem() {
  if (!theActualSheet || !theActualSheet->Sheet()) return;
  // Once the run's limit has struck, the stock left is laid out first: the check of the
  // finished plan (AuditPriorities) takes what time is left before the deadline.
  if (theDeadline != 0) return;
  const IMaterialPtr material = theActualSheet->Sheet()->GetMaterial();
  if (!material || OpenAreaOf(material) <= FreeStockOffer(material, 0)) return;
  int32_t first = -1;
  for (int32_t i = 0; i < theUsedSheets->Count() && first < 0; ++i)
    if ((*theUsedSheets)[i] == theActualSheet) first = i;
  if (first < 0) return;
  // The stack just laid out is its layout's copies after it.
  const int32_t sheets = std::min(std::max(theStackSize, 1), theUsedSheets->Count() - first);
  const ISheetPtr& sheet = theActualSheet->Sheet();
  RepairUnit({first, sheets, sheets >= 2 && material->GetAllowPartialStack() && sheet->IsStandard()});
}

bool TTask::RepairUnit(const TAuditUnit& aUnit, bool aFillRests) {
  TUsedSheet& layout = *(*theUsedSheets)[aUnit.First];
  const ISheetPtr& sheet = layout.Sheet();
  const IMaterialPtr material = sheet ? sheet->GetMaterial() : nullptr;
  if (!material) return false;
  const TAlgorithmType type = TdmCommonBase::GetAlgorithmType(*material);
  if (type != atRectangles && type != atLinear) return false;
  const ISheetPtr stock = FindSheet(sheet->GetId());
  if (!stock) return false;
  const bool bar = material->GetKind() == mk1D;
  const int64_t materialId = material->GetId();

  // What the layout holds: per priority the area (a bar's length) of its pieces of that
  // priority, each with a kerf.
  const TUsedFormats& placed = layout.UsedFormats();
  std::map<int32_t, Extended, std::greater<>> heldArea;
  for (int32_t j = 0; j < placed.Count(); ++j)
    if (const IFormatPtr& f = placed.GetItem(j)->theFormat) heldArea[f->GetEffectivePriority()] += AreaTaken(*f);
  // A piece left of priority p breaches the order only where the layout holds pieces of a
  // lower priority, or only pieces of higher ones: a layout of pieces of p alone is no
  // breach of it (so a job of one priority costs no check at all).
  const int32_t lowest = heldArea.empty() ? INT32_MAX : heldArea.rbegin()->first;
  // The rests are filled while time is left before the deadline.
  const bool fill = aFillRests && (theDeadline == 0 || ClockNow() < theDeadline);
  // Nor is a piece left that one of the layout's rests holds (the fills lay it there, the
  // layout's pieces kept where they lie), whatever its priority.
  const TWasteRects& rests = layout.Waste();
  const auto mayBreach = [&](int32_t aPriority, const IFormat& aFormat) {
    return lowest != aPriority || (fill && FitsARest(rests, aFormat, bar));
  };
  const TStockRoom room = StockRoom(*stock);
  const Extended kerf = material->GetKerf();
  const Extended roomArea = bar ? Extended(room.Length) + kerf : (Extended(room.Length) + kerf) * (Extended(room.Width) + kerf);

  // The open pieces of the material that lie on the stock item, with how many copies a
  // unit of aSheets sheets can take of each (one on every sheet).
  struct TLeft {
    IFormatPtr Format;
    int32_t Open = 0;
    int32_t Priority = 0;
    Extended Area = 0;
  };
  std::vector<TLeft> left;
  const TStockFit& fit = StockFit(stock->GetId());
  for (int32_t i = 0; i < theFreeFormats.Count(); ++i) {
    const TQvPieceConfig& entry = *theFreeFormats.GetItem(i);
    if (entry.Count <= 0) continue;
    TOpenPiece& info = OpenPiece(entry.Id);
    if (!info.Found || info.MaterialId != materialId || !PieceFitsStock(fit, entry.Id, info)) continue;
    const IFormatPtr format = FindFormat(entry.Id);
    if (!format || !mayBreach(info.Priority, *format)) continue;
    left.push_back({format, entry.Count, format->GetEffectivePriority(), AreaTaken(*format)});
  }
  if (left.empty()) return false;
  // The highest priorities left are offered first: the order puts them before the
  // others, and the offer is capped.
  std::stable_sort(left.begin(), left.end(), [](const TLeft& a, const TLeft& b) { return a.Priority > b.Priority; });

  // A piece left can take a place only where the layout's pieces of its priority or
  // higher leave room for it: the area says where that is impossible.
  const auto heldFrom = [&](int32_t aPriority) {
    Extended held = 0;
    for (const auto& [p, area] : heldArea)
      if (p >= aPriority) held += area;
    return held;
  };
  const auto mayHold = [&](const TLeft& aLeft, int32_t aSheets) {
    return aLeft.Open >= aSheets && heldFrom(aLeft.Priority) + aLeft.Area <= roomArea;
  };
  const auto tryRepair = [&](int32_t aSheets) {
    bool any = false;
    for (const TLeft& l : left) any = any || mayHold(l, aSheets);
    if (!any) return false;
    // The layout's pieces first, in their order, then the pieces left.
    TQvAlgorithmPieces pieces;
    const auto add = [&](const IFormatPtr& aFormat, int32_t aCount) {
      TOfferedWays ways;
      if (!PieceOffered(*aFormat, *stock, 0, ways)) return false;
      const int64_t weight = CalcSearchPieceWeight(*aFormat);
      for (int32_t n = 0; n < aCount; ++n) {
        auto piece = std::make_shared<TQvAlgorithmPiece>(aFormat, false, ways.Rotation, ways.Transformations,
                                                         ways.Step, weight);
        piece->SetPriority(aFormat->GetEffectivePriority());
        pieces.Add(std::move(piece));
      }
      return true;
    };
    for (int32_t j = 0; j < placed.Count(); ++j) {
      const IFormatPtr& f = placed.GetItem(j)->theFormat;
      if (!f || !add(f, 1)) return false;  // a layout this check cannot read
    }
    const int32_t laid = pieces.Count();
    int32_t offered = 0;
    for (const TLeft& l : left) {
      // No more copies than the room beside the layout's pieces of the piece's priority
      // or higher (which a repair keeps) holds: on a full sheet a few, so that the capped
      // offer reaches every kind left, not only the first ones.
      const Extended free = roomArea - heldFrom(l.Priority);
      const int32_t copies = static_cast<int32_t>(
          std::min<Extended>(l.Open / aSheets, l.Area > 0 && free > 0 ? std::floor(free / l.Area) : 0));
      if (copies <= 0 || offered >= kMinOfferedPieces) continue;
      const int32_t n = std::min(copies, kMinOfferedPieces - offered);
      add(l.Format, n);
      offered += n;
    }
    if (offered == 0) return false;
    for (int32_t i = 0; i < pieces.Count(); ++i) pieces[i].Format()->GetTotalField();

    std::unique_ptr<TQvAlgorithm>& algorithm = theAuditAlgorithms[type];
    std::unique_ptr<TUsedSheet> found;
    try {
      if (algorithm)
        algorithm->Reset();
      else
        algorithm = TdmCommonBase::CreateAlgorithm(type, nullptr);
      if (!algorithm->CanRepair()) return false;
      algorithm->SetOnFoundBetter([&found](TQvAlgorithm* a) {
        if (!found) found = TUsedSheet::Copy(-1, a->UsedSheet());
        else found->Assign(a->UsedSheet());
      });
      algorithm->SetRepairLayout(laid);
      algorithm->SetRepairPlaces(fill ? &layout : nullptr);
      // After the run's limit the fills and the division of a repair end by the check's
      // deadline; the fill of the rests ends by the run's deadline, in haste too; before
      // either they keep their own short time.
      TDateTime end = theAuditDeadline;
      if (fill && theDeadline != 0 && (end == 0 || theDeadline < end)) end = theDeadline;
      algorithm->SetFillSeconds(end == 0 ? -1.0 : std::max(0.0, static_cast<double>((end - ClockNow()) * 86400.0)));
      algorithm->Configure(stock, *theTryConfig, pieces);
      algorithm->Run();
    } catch (const std::exception& e) {
      // A repair that fails leaves the layout as it is.
      vm::VmApp().Log().Warning("The check of the priorities of a layout failed: %s", std::string(e.what()));
      algorithm.reset();
      return false;
    }
    if (!found || found->UsedFormats().Count() == 0) return false;
    if (!HoldsMoreOfAHigherPriority(PriorityCountsOf(*found), PriorityCountsOf(layout))) return false;
    // The pieces it adds must be open on every sheet of the unit.
    std::unordered_map<int64_t, int64_t> change;
    for (const auto& [id, n] : PlacementsOf(*found)) change[id] += n;
    for (const auto& [id, n] : PlacementsOf(layout)) change[id] -= n;
    for (const auto& [id, n] : change)
      if (n > 0 && int64_t{FreeCountOf(id)} < n * aSheets) return false;
    found->SetSheet(layout.Sheet());
    for (int32_t s = 0; s < aSheets; ++s) {
      TUsedSheet& target = *(*theUsedSheets)[aUnit.First + s];
      for (const auto& [id, n] : change)
        if (n < 0) ReturnFree(id, static_cast<int32_t>(-n));
      target.Assign(*found);
      for (const auto& [id, n] : change)
        if (n > 0) TakeFree(id, static_cast<int32_t>(n));
      theOnFoundBetter.Invoke(this, int64_t(target.Id()));
    }
    // Pieces came back: what the stock filter and the offers know of the open pieces goes.
    IndexFreeFormats();
    theMaterialsShortByPriority.insert(materialId);
    return true;
  };
  if (tryRepair(aUnit.Sheets)) return true;
  // A lower stack, where the material allows one: as many sheets as the pieces left of a
  // priority above the layout's lowest fill, one on each.
  if (aUnit.Sheets >= 2 && aUnit.Partial) {
    int32_t most = 0;
    for (const TLeft& l : left)
      if (l.Open < aUnit.Sheets && mayHold(l, l.Open)) most = std::max(most, l.Open);
    if (most >= 1) return tryRepair(most);
  }
  return false;
}

}  // namespace qv
