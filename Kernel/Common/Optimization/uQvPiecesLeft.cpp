#include "uQvPiecesLeft.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>

#include "EngineRests.h"
#include "uDmCommonBase.h"
#include "uIFormat.h"
#include "uIMaterial.h"
#include "uISheet.h"
#include "uJob.h"
#include "uQvAlgorithm.h"
#include "uIDevice.h"
#include "uIFourSides.h"
#include "uQvAlgorithmPieces.h"
#include "uQvLinearAlgorithm.h"
#include "uQvRectanglesAlgorithm.h"
#include "uQvRectanglesGeometry.h"
#include "uQvDomainServices.h"
#include "uTask.h"
#include "uTryConfig.h"
#include "uUsedSheets.h"
#include "uVmFormat.h"
#include "uVmLog.h"

namespace qv {

const char* PieceLeftReasonName(TPieceLeftReason aReason) {
  switch (aReason) {
    case plSkipped: return "skipped";
    case plNoStock: return "noStock";
    case plTooLarge: return "tooLarge";
    case plGrain: return "grain";
    case plEdgeCut: return "edgeCut";
    case plStockRanOut: return "stockRanOut";
    case plTimeLimit: return "timeLimit";
    case plStopped: return "stopped";
    case plNotPlaced: return "notPlaced";
    case plCutDepth: return "cutDepth";
  }
  return "notPlaced";
}

std::string PieceLeftHeading(TPieceLeftReason aReason) {
  const char* what = "the search placed it on no stock item";
  switch (aReason) {
    case plSkipped: what = "the reader left it out"; break;
    case plNoStock: what = "no stock item of its material"; break;
    case plTooLarge: what = "too large for every stock item of its material"; break;
    case plGrain: what = "its grain fits no stock item of its material"; break;
    case plEdgeCut: what = "its last cut cannot be made on any stock item it fits"; break;
    case plStockRanOut: what = "the stock of its material ran out"; break;
    case plTimeLimit: what = "a time limit ended the search"; break;
    case plStopped: what = "the run was stopped"; break;
    case plNotPlaced: break;
    case plCutDepth: what = "the saw's cut stages cannot cut it out of any stock item it fits"; break;
  }
  return std::string("Piece left, ") + what;
}

TRunEnd RunEndOf(const TTask* aTask, bool aStopped, bool aMoreThanAvailable, bool aTimeUp) {
  TRunEnd end;
  end.Stopped = aStopped;
  end.MoreThanAvailable = aMoreThanAvailable;
  // A run whose every task ended without a layout at its time limit (a stock item given
  // up because its layout took longer than the haste allows) left its pieces for the time.
  end.TimeLimit = aTimeUp;
  if (aTask) {
    const auto* job = dynamic_cast<const TJob*>(aTask->Job());
    // A task stopped while no stop was asked for was stopped by its own time limit.
    end.TimeLimit = aTask->InHaste() || (job && job->TimeUp()) || (aTask->BreakSignaled() && !aStopped);
  }
  return end;
}

TPieceLeftReason RunReason(bool aStockLeft, const TRunEnd& aEnd) {
  if (!aStockLeft) return plStockRanOut;
  if (aEnd.Stopped) return plStopped;
  if (aEnd.TimeLimit) return plTimeLimit;
  return plNotPlaced;
}

namespace {

// How one piece lies on one stock item on its own.
enum TLoneFit : uint8_t { lfTooLarge, lfGrain, lfEdgeCut, lfCutDepth, lfFits };

// Searches of one piece alone on a stock item, by the layout algorithm of its
// material, in the greedy profile of the run: whether the algorithm cuts it out.
class TTrials {
 public:
  explicit TTrials(const TTryConfig& aProfile) : theProfile(TTask::GreedyConfig(aProfile)) {}

  // aLiftCutDepth: the search ignores the saw's limit of cut stages (boards).
  bool PlacedAlone(const ISheetPtr& aSheet, const IFormatPtr& aFormat, TGrainWays aWays, bool aLiftCutDepth = false) {
    const IMaterialPtr material = aSheet->GetMaterial();
    if (!material) return false;
    const TAlgorithmType type = TdmCommonBase::GetAlgorithmType(*material);
    // Outlines on boards are laid out by the nesting library: not tried, the room
    // decides. The ends of a bar piece are the bar search's own.
    const bool bar = material->GetKind() == mk1D;
    if (type == atAnyShapes || (aFormat->GetShape() && !bar)) return true;
    const auto key = std::make_tuple(aSheet->GetId(), aFormat->GetCuttingLength(), aFormat->GetCuttingWidth(),
                                     static_cast<int>(aWays) | (aLiftCutDepth ? 0x100 : 0),
                                     aFormat->GetShape() ? aFormat->GetId() : int64_t{-1});
    if (const auto it = theDone.find(key); it != theDone.end()) return it->second;
    if (theCount >= kMaxPieceLeftTrials) return true;
    ++theCount;
    uint16_t rotation = 0, step = 900;
    TAllowedTransformations transformations;
    if (bar) {
      step = 1800;
      if (material->GetCanRotate()) transformations.Include(CanRotate);
      if (material->GetCanMirror()) transformations.Include(CanMirror);
    } else if (aWays == gwBoth) {
      transformations.Include(CanRotate);
    } else if (aWays == gwTurned) {
      rotation = 900;
    }
    TQvAlgorithmPieces pieces;
    pieces.Add(std::make_shared<TQvAlgorithmPiece>(aFormat, false, rotation, transformations, step, 1));
    std::unique_ptr<TQvAlgorithm>& algorithm = theAlgorithms[type];
    bool placed = false;
    try {
      if (algorithm)
        algorithm->Reset();
      else
        algorithm = TdmCommonBase::CreateAlgorithm(type, nullptr);
      algorithm->SetOnFoundBetter([&placed](TQvAlgorithm* a) {
        if (a->UsedSheet().UsedFormats().Count() > 0) placed = true;
      });
      algorithm->Configure(aSheet, theProfile, pieces);
      if (aLiftCutDepth)
        if (auto* rectangles = dynamic_cast<TQvRectanglesAlgorithm*>(algorithm.get())) rectangles->LiftCutDepth();
      algorithm->Run();
    } catch (const std::exception&) {
      // A search that fails says nothing of the piece: the room decides.
      placed = true;
      algorithm.reset();
    }
    theDone.emplace(key, placed);
    return placed;
  }

 private:
  TTryConfig theProfile;
  int theCount = 0;
  std::map<std::tuple<int64_t, int64_t, int64_t, int, int64_t>, bool> theDone;
  std::map<TAlgorithmType, std::unique_ptr<TQvAlgorithm>> theAlgorithms;
};

// The stock items of a material that are alike for the pieces: the same size, trims
// and grain. One of them stands for all; Free: one of them is left unused.
struct TStockShape {
  ISheetPtr Sheet;
  TStockRoom Room;
  TPieceOrnament Grain = oNone;
  bool Free = false;
};

TLastCut LastCutOf(const TStockShape& aShape, const IFormatPtr& aFormat, const TPieceSize (&aSize)[2],
                   TGrainWays aWays);

// The saw's limit of cut stages on a board of aShape; none (Stages 0) where the saw has
// none or the stock is no board.
TCutDepthLimit CutDepthOf(const TStockShape& aShape) {
  TCutDepthLimit limit;
  const ISheet& sheet = *aShape.Sheet;
  const IMaterialPtr material = sheet.GetMaterial();
  const IDevicePtr device = material ? material->GetDevice() : nullptr;
  if (!device || material->GetKind() != mk2D || !device->GetMaxCutDepthOn()) return limit;
  limit.StockId = sheet.GetId();
  limit.StockLength = sheet.GetLength();
  limit.StockWidth = sheet.GetWidth();
  limit.DeviceId = device->GetId();
  limit.Stages = device->GetMaxCutDepth();
  limit.CountsTrims = device->GetMaxCutDepthIncludeSheetEdging();
  return limit;
}

// How aFormat lies on a stock item of aShape alone: in the room the task offers it (as
// its grain allows), and cut out by the layout algorithm (aTry: false when the piece is
// known to be cut out where it lies in the room). lfEdgeCut: aLastCut says why;
// lfCutDepth: the search cuts it out once the saw's limit of cut stages (aCutDepth) is
// lifted.
TLoneFit LoneFit(const TStockShape& aShape, const IFormatPtr& aFormat, const TPieceSize (&aSize)[2], bool aBoard,
                 bool aTry, TTrials& aTrials, TLastCut& aLastCut, TCutDepthLimit& aCutDepth) {
  const auto inRoom = [&](bool aTurned) {
    return SizeInRoom(aSize[aTurned], aShape.Room);
  };
  const bool unturned = inRoom(false), turned = aBoard && inRoom(true);
  if (!unturned && !turned) return lfTooLarge;
  TGrainWays ways = gwUnturned;
  if (aBoard) {
    ways = GrainWays(aShape.Grain, aFormat->GetOrnament());
    const bool lies = ((ways & gwUnturned) && unturned) || ((ways & gwTurned) && turned);
    if (!lies) return lfGrain;
    // Only the ways that lie in the room are tried.
    ways = static_cast<TGrainWays>(((ways & gwUnturned) && unturned ? gwUnturned : 0) |
                                   ((ways & gwTurned) && turned ? gwTurned : 0));
  } else if (aShape.Grain != oByLength) {
    return lfGrain;
  }
  if (!aTry) {
    // A piece the plan cuts elsewhere is not laid out alone again, but the rule of this
    // stock item's edges still holds: an offcut can refuse what a full board takes.
    const TLastCut cut = LastCutOf(aShape, aFormat, aSize, ways);
    if (cut.Cause == ecUnknown) return lfFits;
    aLastCut = cut;
    return lfEdgeCut;
  }
  if (aTrials.PlacedAlone(aShape.Sheet, aFormat, ways)) return lfFits;
  if (const TCutDepthLimit depth = CutDepthOf(aShape);
      depth.Stages > 0 && aTrials.PlacedAlone(aShape.Sheet, aFormat, ways, true)) {
    aCutDepth = depth;
    return lfCutDepth;
  }
  aLastCut = LastCutOf(aShape, aFormat, aSize, ways);
  return lfEdgeCut;
}

// Why the last cut of aFormat cannot be made on the stock item of aShape, by the rule the
// layout algorithm of its material leaves rests by (RectanglesRoom, the bar search's end
// rule), over the ways it lies in the room (aWays). Unknown when some way passes that rule.
TLastCut LastCutOf(const TStockShape& aShape, const IFormatPtr& aFormat, const TPieceSize (&aSize)[2],
                   TGrainWays aWays) {
  TLastCut cut;
  const ISheet& sheet = *aShape.Sheet;
  const IMaterialPtr material = sheet.GetMaterial();
  if (!material || aFormat->GetShape()) return cut;
  const IDevicePtr device = material->GetDevice();
  cut.StockId = sheet.GetId();
  cut.StockLength = sheet.GetLength();
  cut.StockWidth = sheet.GetWidth();
  cut.Kerf = material->GetKerf();
  cut.MinCutWidth = device ? device->GetMinCutWidth() : 0;
  cut.DeviceId = device ? device->GetId() : -1;
  const int64_t k = cut.Kerf;
  // The rests that the rule refuses, one a way the piece lies.
  std::vector<int64_t> refused;
  if (TdmCommonBase::GetAlgorithmType(*material) == atLinear) {
    const auto edging = sheet.GetEdging();
    const int64_t left = edging ? edging->GetWest() : 0, right = edging ? edging->GetEast() : 0;
    const int64_t end = (left != 0 ? left + k : 0) + aSize[0].Length;
    const bool trimTakesStrip = BarTrimTakesStrip(right, device ? device->GetEdgingCuts() : ecOptimal);
    const int64_t limit = BarEndLimit(sheet.GetLength(), right, k, material->GetAllowEdgeCuts() && trimTakesStrip);
    if (BarEndFits(end, k, cut.MinCutWidth, limit, material->GetAllowEdgeCuts(), trimTakesStrip)) return cut;
    refused.push_back(limit - end);
  } else {
    const TRectanglesStock stock = StockOf(sheet);
    const TRectanglesRoom room = RectanglesRoom(stock);
    const int32_t right = BorderAllowance(true, room.RightEdgeRest, 0);
    const int32_t bottom = BorderAllowance(true, room.BottomEdgeRest, 0);
    for (const bool turned : {false, true}) {
      if (!(aWays & (turned ? gwTurned : gwUnturned))) continue;
      const int64_t restX = room.Usable.Length - (aSize[turned].Length + k);
      const int64_t restY = room.Usable.Width - (aSize[turned].Width + k);
      const bool xFits = RestAllowed(restX, room.MinCutSize, right);
      const bool yFits = RestAllowed(restY, room.MinCutSize, bottom);
      if (xFits && yFits) return cut;
      refused.push_back(xFits ? restY : restX);
    }
  }
  if (refused.empty()) return cut;
  // Of the ways refused, the first one tells why.
  const int64_t rest = refused.front();
  if (rest < 0) return cut;
  if (rest < k) {
    cut.Cause = ecOffTheStock;
    cut.Strip = rest;
  } else {
    cut.Cause = ecNarrowStrip;
    cut.Strip = rest - k;
  }
  return cut;
}

// A grain as the job names it.
const char* GrainName(TPieceOrnament aGrain) {
  switch (aGrain) {
    case oNone: return "none";
    case oByWidth: return "byWidth";
    case oByLength: return "byLength";
  }
  return "none";
}

std::string SizeText(const TPieceLeft& aPiece, bool aBar) {
  if (aPiece.Length <= 0) return std::string();
  return " (" +
         (aBar ? FormatInputLength(static_cast<Extended>(aPiece.Length))
               : FormatInputSize(static_cast<Extended>(aPiece.Length), static_cast<Extended>(aPiece.Width))) +
         ")";
}

}  // namespace

std::vector<TPieceLeft> FindPiecesLeft(const TTask* aTask, const IFormats& aPieces, const ISheets& aStock,
                                       const TRunEnd& aEnd, std::span<const TSkippedPiece> aSkipped) {
  // What the plan placed: of each piece, on each stock item, and the priorities placed
  // on the stock of each material.
  std::unordered_map<int64_t, int64_t> placed, used;
  std::unordered_map<int64_t, std::set<int32_t>> priorities;
  if (aTask) {
    const TUsedSheets& sheets = aTask->UsedSheets();
    for (int32_t i = 0; i < sheets.Count(); ++i) {
      const TUsedSheet& sheet = *sheets.GetItem(i);
      if (sheet.Sheet()) ++used[sheet.Sheet()->GetId()];
      const TUsedFormats& formats = sheet.UsedFormats();
      for (int32_t k = 0; k < formats.Count(); ++k) {
        const IFormatPtr& format = formats.GetItem(k)->theFormat;
        if (!format) continue;
        ++placed[format->GetId()];
        const IMaterialPtr material = format->GetMaterial();
        priorities[material ? material->GetId() : -1].insert(format->GetEffectivePriority());
      }
    }
  }
  const auto stockLeft = [&](const ISheet& aSheet) {
    if (aEnd.MoreThanAvailable && aSheet.IsStandard()) return true;
    const auto it = used.find(aSheet.GetId());
    return int64_t{aSheet.GetAvailableQuantity()} > (it == used.end() ? 0 : it->second);
  };
  // The stock of each material, alike stock items once.
  std::unordered_map<int64_t, std::vector<TStockShape>> stockOf;
  std::map<std::tuple<int64_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int>, size_t> shapeOf;
  for (int32_t i = 0; i < aStock.GetCount(); ++i) {
    const ISheetPtr sheet = aStock.GetItem(i);
    const IMaterialPtr material = sheet ? sheet->GetMaterial() : nullptr;
    if (!material) continue;
    const auto edging = sheet->GetEdging();
    const auto key = std::make_tuple(material->GetId(), sheet->GetLength(), sheet->GetWidth(), edging->GetNorth(),
                                     edging->GetEast(), edging->GetSouth(), edging->GetWest(),
                                     static_cast<int>(sheet->GetOrnament()));
    std::vector<TStockShape>& shapes = stockOf[material->GetId()];
    const auto [at, added] = shapeOf.emplace(key, shapes.size());
    if (added) shapes.push_back({sheet, StockRoom(*sheet), sheet->GetOrnament(), false});
    shapes[at->second].Free = shapes[at->second].Free || stockLeft(*sheet);
  }

  TTrials trials(aTask ? aTask->TryConfig() : TTryConfig("pieces left"));
  struct TFits {
    bool Grain = false, EdgeCut = false, CutDepth = false, Holds = false, Free = false;
    TLastCut LastCut;  // on the first stock item whose last cut is refused
    TCutDepthLimit Depth;  // of the first stock item whose cut stages are too few
    uint8_t StockGrains = 0;  // the grains of the stock items it lies on against its grain
    bool AnyWay = false;      // its grain set lets it lie on one of those some way
  };
  std::map<std::tuple<int64_t, int64_t, int64_t, int64_t, int64_t, int, int64_t, bool>, TFits> fits;
  int64_t checks = 0;
  std::vector<TPieceLeft> left;
  for (int32_t i = 0; i < aPieces.GetCount(); ++i) {
    const IFormatPtr format = aPieces.GetItem(i);
    if (!format) continue;
    const auto done = placed.find(format->GetId());
    const int64_t placedOfIt = done == placed.end() ? 0 : done->second;
    TPieceLeft piece;
    piece.PieceId = format->GetId();
    piece.Asked = format->GetQuantity();
    piece.Quantity = piece.Asked - placedOfIt;
    if (piece.Quantity <= 0) continue;
    const IMaterialPtr material = format->GetMaterial();
    piece.MaterialId = material ? material->GetId() : -1;
    piece.Length = format->GetCuttingLength();
    piece.Width = format->GetCuttingWidth();
    piece.Bar = material && material->GetKind() == mk1D;
    piece.EdgeCutsAllowed = material && material->GetAllowEdgeCuts();
    const auto stock = stockOf.find(piece.MaterialId);
    if (!material || stock == stockOf.end()) {
      piece.Reason = plNoStock;
      left.push_back(std::move(piece));
      continue;
    }
    // Alike pieces lie alike: each is looked at once (and at most kMaxPieceLeftChecks
    // times on a stock item in all; beyond that a piece counts as held by the stock).
    const bool board = material->GetKind() == mk2D;
    const TPieceSize size[2] = {CuttingSizeOf(*format, false), CuttingSizeOf(*format, true)};
    const auto key = std::make_tuple(piece.MaterialId, size[0].Length, size[0].Width, size[1].Length,
                                     size[1].Width, static_cast<int>(format->GetOrnament().Bits()),
                                     format->GetShape() ? format->GetId() : int64_t{-1}, placedOfIt == 0);
    auto known = fits.find(key);
    if (known == fits.end()) {
      TFits found;
      for (const TStockShape& shape : stock->second) {
        if (++checks > kMaxPieceLeftChecks) {
          found.Holds = true;
          break;
        }
        // A piece the plan cuts is cut out alone wherever it lies in the room.
        TLastCut lastCut;
        TCutDepthLimit depth;
        switch (LoneFit(shape, format, size, board, placedOfIt == 0, trials, lastCut, depth)) {
          case lfTooLarge: break;
          case lfGrain:
            found.Grain = true;
            found.StockGrains |= static_cast<uint8_t>(1u << static_cast<unsigned>(shape.Grain));
            found.AnyWay = found.AnyWay || (board && GrainWays(shape.Grain, format->GetOrnament()) != gwNone);
            break;
          case lfEdgeCut:
            if (!found.EdgeCut) found.LastCut = lastCut;
            found.EdgeCut = true;
            break;
          case lfCutDepth:
            if (!found.CutDepth) found.Depth = depth;
            found.CutDepth = true;
            break;
          case lfFits:
            found.Holds = true;
            found.Free = found.Free || shape.Free;
            break;
        }
      }
      known = fits.emplace(key, found).first;
    }
    const bool grain = known->second.Grain, edgeCut = known->second.EdgeCut, cutDepth = known->second.CutDepth,
               holds = known->second.Holds, free = known->second.Free;
    if (holds) {
      piece.Reason = RunReason(free, aEnd);
      if (piece.Reason == plStockRanOut) {
        const std::set<int32_t>& first = priorities[piece.MaterialId];
        piece.Priorities.assign(first.rbegin(), first.rend());
      }
    } else {
      // The saw's stages first: lifting them would cut it out of a stock item it fits.
      piece.Reason = cutDepth ? plCutDepth : edgeCut ? plEdgeCut : grain ? plGrain : plTooLarge;
      if (cutDepth) piece.CutDepth = known->second.Depth;
      if (edgeCut) piece.LastCut = known->second.LastCut;
      piece.StockGrains = known->second.StockGrains;
      piece.NoWay = grain && board && !known->second.AnyWay;
      if (piece.Reason == plTooLarge)
        for (const TStockShape& shape : stock->second)
          if (shape.Room.Length * std::max<int64_t>(shape.Room.Width, 1) >
              piece.RoomLength * std::max<int64_t>(piece.RoomWidth, 1)) {
            piece.RoomLength = shape.Room.Length;
            piece.RoomWidth = shape.Room.Width;
          }
    }
    left.push_back(std::move(piece));
  }
  for (const TSkippedPiece& skipped : aSkipped) {
    if (skipped.Quantity <= 0) continue;
    TPieceLeft piece;
    piece.HasId = skipped.HasId;
    piece.PieceId = skipped.HasId ? skipped.Id : -1;
    piece.Quantity = piece.Asked = skipped.Quantity;
    piece.Length = piece.Width = 0;
    piece.Reason = plSkipped;
    left.push_back(std::move(piece));
  }
  return left;
}

std::string PieceLeftWarning(const TPieceLeft& aPiece) {
  const std::string count = vm::Format(", %d of %d", aPiece.Quantity, aPiece.Asked);
  const std::string name = aPiece.HasId ? vm::Format("piece %d", aPiece.PieceId) : std::string("a piece without id");
  const std::string material = vm::Format("material %d", aPiece.MaterialId);
  const std::string head = PieceLeftHeading(aPiece.Reason) + ": " + name + SizeText(aPiece, aPiece.Bar) + count + "; ";
  const auto length = [](int64_t aValue) { return FormatInputLength(static_cast<Extended>(aValue)); };
  const auto size = [](int64_t aLength, int64_t aWidth) {
    return FormatInputSize(static_cast<Extended>(aLength), static_cast<Extended>(aWidth));
  };
  switch (aPiece.Reason) {
    case plSkipped:
      return head + "the warning on its element says why";
    case plNoStock:
      return head + material + " has no stock item";
    case plTooLarge: {
      std::string room;
      if (aPiece.RoomLength > 0)
        room = " (the largest: " +
               (aPiece.Bar ? length(aPiece.RoomLength) : size(aPiece.RoomLength, aPiece.RoomWidth)) + ")";
      return head + "no stock item of " + material + " holds it in the room inside its trims and their cuts" + room +
             (aPiece.Bar ? std::string() : std::string(", either way round"));
    }
    case plGrain: {
      if (!aPiece.NoWay) return head + "a stock item of " + material + " holds it only turned against its grain";
      std::string grains;
      for (unsigned g = 0; g < 8; ++g)
        if (aPiece.StockGrains & (1u << g))
          grains += std::string(grains.empty() ? "" : ", ") + "\"" + GrainName(static_cast<TPieceOrnament>(g)) + "\"";
      return head + "its \"structure\" lets it lie on no stock item of " + material +
             " that is large enough (their grain: " + grains + "): give it the grains it may lie in";
    }
    case plEdgeCut: {
      const TLastCut& cut = aPiece.LastCut;
      const std::string stock = vm::Format("on stock item %d", cut.StockId) + " (" +
                                (aPiece.Bar ? length(cut.StockLength) : size(cut.StockLength, cut.StockWidth)) + ")";
      switch (cut.Cause) {
        case ecOffTheStock: {
          // Where no edge cuts are made, say who forbids them: a saw with a narrowest strip
          // makes none, whatever the material says.
          const std::string why =
              cut.MinCutWidth > 0
                  ? vm::Format("the saw of %s (device %d) makes no edge cuts, as it has a narrowest strip "
                               "(\"minCutWidth\" %s)",
                               material, cut.DeviceId, length(cut.MinCutWidth))
                  : material + " does not allow edge cuts (\"allowEdgeCuts\")";
          // The bar search cuts the end of a piece that reaches the bar's end too.
          if (cut.Strip == 0)
            return head + stock + " it would end at the edge, where its end cut (the kerf, " + length(cut.Kerf) +
                   ") would run off the stock, and " + why;
          return head + stock + " it would leave a strip of " + length(cut.Strip) + " before the edge, narrower " +
                 "than the kerf (" + length(cut.Kerf) + "), so the blade would run off the stock, and " + why;
        }
        case ecNarrowStrip:
          return head + stock + " the strip its last cut leaves would be " + length(cut.Strip) +
                 ", narrower than the saw's \"minCutWidth\" (" + length(cut.MinCutWidth) + ")";
        case ecUnknown: break;
      }
      return head + "the saw cuts it out of no stock item of " + material + " on its own";
    }
    case plCutDepth: {
      const TCutDepthLimit& depth = aPiece.CutDepth;
      return head + vm::Format("on stock item %d (%s) ", depth.StockId, size(depth.StockLength, depth.StockWidth)) +
             vm::Format("the saw of %s (device %d) cuts in at most %d %s (\"maxCutDepth\"%s), too few to cut it "
                        "out there",
                        material, depth.DeviceId, depth.Stages, depth.Stages == 1 ? "stage" : "stages",
                        depth.CountsTrims ? ", the trims' cuts among them" : "");
    }
    case plStockRanOut: {
      std::string first;
      for (size_t i = 0; i < aPiece.Priorities.size(); ++i)
        first += (i ? ", " : "") + std::to_string(aPiece.Priorities[i]);
      return head + "the stock items of " + material + " that hold it are used" +
             (first.empty() ? std::string() : ", by pieces of priority " + first);
    }
    case plTimeLimit:
    case plStopped:
    case plNotPlaced:
      return head + "stock of " + material + " that holds it is left";
  }
  return head + "stock of " + material + " that holds it is left";
}

bool IsPieceLeftLine(std::string_view aLine) {
  static constexpr std::string_view kCount = "... and ", kLikeThis = " more like this: ", kKind = "Piece left";
  if (aLine.substr(0, kCount.size()) == kCount) {
    const std::size_t at = aLine.find(kLikeThis);
    if (at == std::string_view::npos) return false;
    aLine.remove_prefix(at + kLikeThis.size());
  }
  return aLine.substr(0, kKind.size()) == kKind &&
         (aLine.size() == kKind.size() || aLine[kKind.size()] == ',' || aLine[kKind.size()] == ':');
}

}  // namespace qv
