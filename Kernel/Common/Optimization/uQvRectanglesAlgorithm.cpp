#include "uQvRectanglesAlgorithm.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "uCuts.h"
#include "uEngine.h"
#include "uIDevice.h"
#include "uIFormat.h"
#include "uIFourSides.h"
#include "uIMaterial.h"
#include "uISheet.h"
#include "uQvAlgorithmFactory.h"
#include "uQvAlgorithmPieces.h"
#include "uQvRectanglesEngine.h"
#include "uRects.h"
#include "uRectsOnPos.h"
#include "uTryConfig.h"
#include "uUsedSheets.h"
#include "uVmExceptions.h"

namespace qv {

TRectanglesStock StockOf(const ISheet& aSheet) {
  TRectanglesStock s;
  s.Sheet.Length = static_cast<int32_t>(aSheet.GetLength());
  s.Sheet.Width = static_cast<int32_t>(aSheet.GetWidth());
  const auto edging = aSheet.GetEdging();
  s.Sheet.North = static_cast<int32_t>(edging->GetNorth());
  s.Sheet.East = static_cast<int32_t>(edging->GetEast());
  s.Sheet.South = static_cast<int32_t>(edging->GetSouth());
  s.Sheet.West = static_cast<int32_t>(edging->GetWest());
  const auto material = aSheet.GetMaterial();
  if (!material) return s;
  s.Sheet.Kerf = static_cast<int32_t>(material->GetKerf());
  s.Kind = material->GetKind();
  s.Trims.AllowEdgeCuts = material->GetAllowEdgeCuts();
  s.MinShorterRecycleSize = material->GetEffectiveMinShorterRecycleSize();
  s.MinLongerRecycleSize = material->GetEffectiveMinLongerRecycleSize();
  s.PrefShorterRecycleSize = material->GetEffectivePrefShorterRecycleSize();
  s.PrefLongerRecycleSize = material->GetEffectivePrefLongerRecycleSize();
  const auto device = material->GetDevice();
  if (!device) return s;
  s.Trims.EdgingCuts = device->GetEdgingCuts();
  s.Trims.OriginEdgingCuts = device->GetOriginEdgingCuts();
  s.Trims.MaxCutDepthOn = device->GetMaxCutDepthOn();
  s.Trims.MaxCutDepth = static_cast<int32_t>(std::min<uint32_t>(device->GetMaxCutDepth(), kUnlimitedLength));
  s.Trims.MaxCutDepthIncludeSheetEdging = device->GetMaxCutDepthIncludeSheetEdging();
  s.Trims.FirstCutDirection = device->GetFirstCutDirection();
  s.MinCutWidth = device->GetMinCutWidth();
  s.StripCuts = device->GetStripCuts();
  s.MaxCutLengthByLengthOn = device->GetMaxCutLengthByLengthOn();
  s.MaxCutLengthByLength = device->GetMaxCutLengthByLength();
  s.MaxCutLengthByWidthOn = device->GetMaxCutLengthByWidthOn();
  s.MaxCutLengthByWidth = device->GetMaxCutLengthByWidth();
  // What goes with a trim cut with the layout, for the trim strips of a finished sheet.
  if (!s.Trims.AllowEdgeCuts) {
    const TRectanglesRoom room = RectanglesRoom(s);
    s.Trims.EastTrimRest = room.RightEdgeRest;
    s.Trims.SouthTrimRest = room.BottomEdgeRest;
  }
  return s;
}

TQvRectanglesAlgorithm::TQvRectanglesAlgorithm(void* aThread)
    : TQvAlgorithm(aThread), theSearchFormats(std::make_unique<TRects>()),
      theEngine(std::make_unique<TEngine>(aThread)) {
  theEngine->OnSheetComplete = [this](TEngine* e) {
    theCombinationCount = static_cast<uint32_t>(e->CombinationCount());
    FireFinished();
  };
  theEngine->OnFoundBetter = [this](TEngine* e) {
    theCombinationCount = static_cast<uint32_t>(e->CombinationCount());
    BuildUsedSheet();
    FireFoundBetter();
  };
  theEngine->OnProgress = [this](TEngine* e) {
    theSteps = static_cast<uint32_t>(std::max<int32_t>(e->Steps(), 0));
    theCurrentStep = static_cast<uint32_t>(std::max<int32_t>(e->CurrentStep(), 0));
    theCombinationCount = static_cast<uint32_t>(e->CombinationCount());
    FireProgress();
  };
  theEngine->OnReadyForSuspend = [this](TEngine*) { FireReadyForSuspend(); };
}

TQvRectanglesAlgorithm::~TQvRectanglesAlgorithm() = default;

void TQvRectanglesAlgorithm::SetDefaults() { theEngine->SetDefaults(); }

void TQvRectanglesAlgorithm::SetRowLayoutsOnly(bool aValue) { theEngine->SetRowLayoutsOnly(aValue); }

void TQvRectanglesAlgorithm::SetFillSeconds(double aSeconds) { theEngine->SetFillSeconds(aSeconds); }

void TQvRectanglesAlgorithm::Reset() {
  TQvAlgorithm::Reset();
  theEngine->Reset();
  theRepairLaid = 0;
  theRepairPlaces = nullptr;
  theEngine->SetRepairLayout({});
  theEngine->SetRepairPlaces({});
  theSearchFormats->Clear(false);  // the storage serves the next stock item too
}

namespace {

// Whether a piece may lie turned on the stock item (boards only).
bool MayTurn(const TQvAlgorithmPiece& aPiece, const TRectanglesStock& aStock) {
  return aStock.Kind == mk2D && aPiece.AllowedTransformations().Contains(CanRotate);
}

// The room along a side for LaidSize: aRoom where the side has no trim at either end
// (aNear, aFar), else none.
int64_t OpenRoom(int32_t aNear, int32_t aFar, int64_t aRoom) { return aNear == 0 && aFar == 0 ? aRoom : -1; }

// The cutting length and width a piece is laid at on the stock item (LaidSize): a side that
// fills the room inside the trims exactly but for its kerf allowance is laid without it. A
// piece of a fixed turn measures each side against the room it lies along; one that may
// turn keeps its allowances wherever it fits either way with them, and otherwise takes the
// first way round that fits without them.
std::pair<int32_t, int32_t> LaidCuttingSize(const TQvAlgorithmPiece& aPiece, const TRectanglesStock& aStock) {
  const IFormat& f = *aPiece.Format();
  const int64_t cl = f.GetCuttingLength(), cw = f.GetCuttingWidth();
  const auto result = [](int64_t aLength, int64_t aWidth) {
    return std::pair{static_cast<int32_t>(aLength), static_cast<int32_t>(aWidth)};
  };
  const TUsableSize usable = CalcUsableSize(aStock.Sheet, aStock.Trims);
  const int64_t k = aStock.Sheet.Kerf;
  const int64_t roomX = int64_t(usable.Length) - k, roomY = int64_t(usable.Width) - k;
  // Only a side whose room ends at the stock's edges at both ends has no cut after it: a
  // trim cut's kerf is kept to whole tenths like any other, and the allowance holds for it.
  const int64_t openX = OpenRoom(aStock.Sheet.West, aStock.Sheet.East, roomX);
  const int64_t openY = OpenRoom(aStock.Sheet.North, aStock.Sheet.South, roomY);
  const uint32_t al = f.GetLengthAllowance(), aw = f.GetWidthAllowance();
  if (!MayTurn(aPiece, aStock)) {
    const bool turned = aPiece.Rotation() == 900 || aPiece.Rotation() == 2700;
    return result(LaidSize(cl, al, turned ? openY : openX), LaidSize(cw, aw, turned ? openX : openY));
  }
  const auto fits = [&](int64_t aAlongX, int64_t aAlongY) { return aAlongX <= roomX && aAlongY <= roomY; };
  if (fits(cl, cw) || fits(cw, cl)) return result(cl, cw);
  const int64_t l = LaidSize(cl, al, openX), w = LaidSize(cw, aw, openY);
  if (fits(l, w)) return result(l, w);
  const int64_t tl = LaidSize(cl, al, openY), tw = LaidSize(cw, aw, openX);
  if (fits(tw, tl)) return result(tl, tw);
  return result(cl, cw);
}

// The cutting size along x and y of a piece placed on the stock item, turned or not: each
// side as LaidCuttingSize laid it (a side laid without its allowance fills its room).
std::pair<int32_t, int32_t> PlacedCuttingSize(const IFormat& aFormat, bool aRotated, const TRectanglesStock& aStock) {
  const TUsableSize usable = CalcUsableSize(aStock.Sheet, aStock.Trims);
  const int64_t k = aStock.Sheet.Kerf;
  const int64_t roomX = OpenRoom(aStock.Sheet.West, aStock.Sheet.East, int64_t(usable.Length) - k);
  const int64_t roomY = OpenRoom(aStock.Sheet.North, aStock.Sheet.South, int64_t(usable.Width) - k);
  int64_t x = aFormat.GetCuttingLength(), y = aFormat.GetCuttingWidth();
  uint32_t ax = aFormat.GetLengthAllowance(), ay = aFormat.GetWidthAllowance();
  if (aRotated) {
    std::swap(x, y);
    std::swap(ax, ay);
  }
  return {static_cast<int32_t>(LaidSize(x, ax, roomX)), static_cast<int32_t>(LaidSize(y, ay, roomY))};
}

}  // namespace

void TQvRectanglesAlgorithm::Configure(const std::shared_ptr<ISheet>& aSheet, const TTryConfig& aTryConfig,
                                       const TQvAlgorithmPieces& aPieces) {
  VM_ASSERT(aSheet != nullptr);
  theSheet = aSheet;
  theTryConfig = &aTryConfig;
  thePieces = &aPieces;
  theStock = StockOf(*aSheet);
  const auto material = aSheet->GetMaterial();
  const int32_t k = theStock.Sheet.Kerf;

  theSearchFormats->Clear(false);  // the storage serves the next stock item too
  // Equal pieces (size, turn flag, weight, priority) share one record, in the order first
  // met, as TRects::Add with its check would give; found by a hash, since a stock item may
  // be offered a thousand pieces of as many sizes.
  struct TRecord {
    int32_t Length, Width, Count;
    int64_t Weight;
    bool MayRotate;
    int32_t Priority;
  };
  struct TKey {
    int32_t Length, Width;
    int64_t Weight;
    bool MayRotate;
    int32_t Priority;
    bool operator==(const TKey&) const = default;
  };
  struct THash {
    size_t operator()(const TKey& k) const noexcept {
      uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(k.Length)) << 32) | static_cast<uint32_t>(k.Width);
      h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(k.Weight);
      h = h * 0xBF58476D1CE4E5B9ull ^ (static_cast<uint64_t>(static_cast<uint32_t>(k.Priority)) << 1 | k.MayRotate);
      return static_cast<size_t>(h ^ (h >> 31));
    }
  };
  std::vector<TRecord> records;
  std::unordered_map<TKey, size_t, THash> recordOf;
  // A layout to repair: how many of each record its pieces (the first given) are.
  std::vector<int32_t> laid;
  for (int32_t i = 0; i < aPieces.Count(); ++i) {
    const TQvAlgorithmPiece& p = aPieces[i];
    VM_ASSERT_MSG(p.Format()->GetMaterial() == material, "Piece of another material");
    const uint16_t rotation = p.Rotation();
    VM_ASSERT_MSG(rotation == 0 || rotation == 900 || rotation == 1800 || rotation == 2700,
                  "Piece turned by other than a quarter turn");
    const auto [laidLength, laidWidth] = LaidCuttingSize(p, theStock);
    int32_t length = laidLength + k;
    int32_t width = laidWidth + k;
    if (rotation == 900 || rotation == 2700) std::swap(length, width);
    const bool mayRotate = MayTurn(p, theStock);
    const TKey key{mayRotate ? std::min(length, width) : length, mayRotate ? std::max(length, width) : width,
                   p.Weight(), mayRotate, p.Priority()};
    const auto [at, added] = recordOf.try_emplace(key, records.size());
    if (added)
      records.push_back({length, width, 1, p.Weight(), mayRotate, p.Priority()});
    else
      ++records[at->second].Count;
    if (i < theRepairLaid) {
      if (laid.size() <= at->second) laid.resize(at->second + 1, 0);
      ++laid[at->second];
    }
  }
  if (theRepairLaid > 0) laid.resize(records.size(), 0);
  for (const TRecord& r : records)
    theSearchFormats->Add(r.Length, r.Width, r.Count, r.Weight, r.MayRotate, false, r.Priority);
  VM_ASSERT_MSG(theSearchFormats->Count() > 0, "No piece to lay out");

  theSetup = MakeEngineSetup(theStock, ProfileOf(aTryConfig), theSearchFormats->GetField());
  // A device whose depth the trim cuts use up still lays out single-level layouts;
  // the caller can see that the depth was held at 0.
  ApplyEngineSetup(theSetup, *theSearchFormats, *theEngine);
  theEngine->SetRepairLayout(std::move(laid));
  // The layout's places in the engine's measures: inside the west and north trims, each
  // piece at its placed size with a kerf (as PlaceEngineLayout brings them out).
  TRectsOnPos places;
  const TUsedSheet* at = theRepairPlaces;
  theRepairPlaces = nullptr;
  if (at && theRepairLaid > 0 && at->UsedFormats().Count() == theRepairLaid) {
    const TUsedFormats& formats = at->UsedFormats();
    for (int32_t j = 0; j < theRepairLaid; ++j) {
      const TUsedFormat& u = *formats.GetItem(j);
      const TQvAlgorithmPiece& p = aPieces[j];
      if (!u.theFormat || u.theFormat != p.Format()) {
        places.Clear();
        break;
      }
      const auto [x, y] = PlacedCuttingSize(*u.theFormat, u.theRotated, theStock);
      places.Add(u.thePosX - theStock.Sheet.Wk(), u.thePosY - theStock.Sheet.Nk(), x + k, y + k, p.Weight());
    }
  }
  // Its rests as the engine left them (PlaceEngineLayout's inverse); those of the trims
  // lie outside the engine's sheet, and the engine takes the rests only where they fit.
  TRectsOnPos rests;
  if (places.Count() > 0) {
    const TWasteRects& waste = at->Waste();
    for (int32_t r = 0; r < waste.Count(); ++r)
      rests.Add(waste[r].X() - theStock.Sheet.Wk(), waste[r].Y() - theStock.Sheet.Nk(),
                waste[r].Length() + k, waste[r].Width() + k, 0);
  }
  theEngine->SetRepairPlaces(std::move(places), std::move(rests));
}

void TQvRectanglesAlgorithm::LiftCutDepth() {
  if (!theTryConfig || !theStock.Trims.MaxCutDepthOn) return;
  theStock.Trims.MaxCutDepthOn = false;
  theSetup = MakeEngineSetup(theStock, ProfileOf(*theTryConfig), theSearchFormats->GetField());
  ApplyEngineSetup(theSetup, *theSearchFormats, *theEngine);
}

void TQvRectanglesAlgorithm::Run() { theEngine->Start(); }

void TQvRectanglesAlgorithm::Cancel() { theEngine->Cancel(); }

void TQvRectanglesAlgorithm::RequestSuspend() { theEngine->Pause(); }

void TQvRectanglesAlgorithm::BuildUsedSheet() {
  TUsedSheet& used = UsedSheet();
  used.Clear();
  used.SetSheet(theSheet);
  used.SetAlgorithmType(atRectangles);

  // Every placed rectangle goes back to a piece of its size; the pieces are indexed by
  // size once for the whole layout.
  std::vector<TPieceView> views;
  views.reserve(static_cast<size_t>(thePieces->Count()));
  for (int32_t i = 0; i < thePieces->Count(); ++i) {
    const IFormat& f = *(*thePieces)[i].Format();
    TPieceView v;
    v.Id = f.GetId();
    v.Material = f.GetMaterial().get();
    std::tie(v.CuttingLength, v.CuttingWidth) = LaidCuttingSize((*thePieces)[i], theStock);
    v.Ornaments = f.GetOrnament();
    v.EffectivePriority = f.GetEffectivePriority();
    views.push_back(v);
  }
  TPieceIndex index(views);
  const TPieceOrnament ornament = theSheet->GetOrnament();
  const auto material = theSheet->GetMaterial();

  auto match = [&](int32_t aLength, int32_t aWidth, int& aPiece, bool& aRotated) {
    const int found = index.Take(material.get(), aLength, aWidth, ornament, aRotated);
    if (found < 0) return false;
    aPiece = found;
    return true;
  };
  std::vector<TSheetPiece> placed;
  PlaceEngineLayout(theStock.Sheet, theStock.Trims, EngineRects(theEngine->BestCombination()),
                    EngineRects(theEngine->BestWaste()), theEngine->BestFirstCutDirection(), match, placed,
                    used.Waste());
  TUsedFormats& formats = used.UsedFormats();
  for (const TSheetPiece& p : placed)
    formats.Add((*thePieces)[p.Piece].Format(), p.X, p.Y, p.Rotated, false);
}

int64_t UsedField(const TUsedSheet& aUsedSheet) {
  const TUsedFormats& placed = aUsedSheet.UsedFormats();
  const ISheetPtr& sheet = aUsedSheet.Sheet();
  const IMaterialPtr material = sheet ? sheet->GetMaterial() : nullptr;
  // The rectangles algorithm lays every piece as the rectangle of its laid size, a piece
  // with an outline too (a bar piece's slanted ends on a saw that cuts none are cut
  // square); the bar search cuts a bar piece's ends as its outline gives them.
  const bool rectangles = material && GetAlgorithmType(*material) == atRectangles;
  std::optional<TRectanglesStock> stock;
  int64_t used = 0;
  for (int32_t i = 0; i < placed.Count(); ++i) {
    const TUsedFormat& u = *placed.GetItem(i);
    const IFormatPtr& f = u.theFormat;
    if (!f) continue;
    if (rectangles) {
      if (!stock) stock = StockOf(*sheet);
      const auto [x, y] = PlacedCuttingSize(*f, u.theRotated, *stock);
      used += int64_t{x} * y;
    } else {
      // Laid at its kept size, without the tenth a kerf kept short adds elsewhere.
      used += f->GetTotalField() - int64_t{f->GetLengthAllowance()} * f->GetCuttingWidth();
    }
  }
  return used;
}

void TQvRectanglesAlgorithm::CalculateCuts(const TUsedSheet& aUsedSheet, TCuts& aCuts, TCutDirection aPrefCutDir) {
  aCuts.Clear();
  if (!aUsedSheet.Sheet()) return;
  const TRectanglesStock stock = StockOf(*aUsedSheet.Sheet());
  std::vector<TPlacedBlock> blocks;
  const TUsedFormats& formats = aUsedSheet.UsedFormats();
  blocks.reserve(static_cast<size_t>(formats.Count()));
  for (int32_t i = 0; i < formats.Count(); ++i) {
    const TUsedFormat& f = *formats.GetItem(i);
    const auto [x, y] = PlacedCuttingSize(*f.theFormat, f.theRotated, stock);
    blocks.push_back({f.thePosX, f.thePosY, x, y});
  }
  for (const TCutLine& c :
       CalculateCutLines(stock.Sheet, blocks, aUsedSheet.Waste(), aPrefCutDir, stock.Trims.MaxCutDepthOn))
    aCuts.Add(-1, c.PosX, c.PosY, c.TarX, c.TarY);
}

}  // namespace qv

