/*
 * Sorts rectangular search pieces into classes of equals and swaps grids of them for single block
 * pieces. Prepare must run first: it fills the classes with raw pointers into the caller's list,
 * so those pieces have to stay alive while grouping runs. Group and Reduce differ only in how they
 * choose a grid; both hand it to CreateGroup, which takes pieces from the front of a class, edits
 * the list and records the block in theGroups. Ungroup later finds placed blocks by the address of
 * their format, so theGroups must not be cleared before it.
 */
#include "uQvPieceGroups.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "uFormat.h"
#include "uIFormat.h"
#include "uIFourSides.h"
#include "uIMaterial.h"
#include "uISheet.h"
#include "uIDevice.h"
#include "uUsedSheets.h"
#include "uVmFormat.h"

namespace qv {

TGroupingThresholds& GroupingThresholds() {
  static TGroupingThresholds theThresholds;
  return theThresholds;
}

// The class starts empty: aFirst only supplies the shared values, and Prepare adds it to thePieces
// like the others.
TQvPieceGroups::TSamePiece::TSamePiece(const TQvAlgorithmPiece& aFirst)
    : theLength(static_cast<int32_t>(aFirst.Format()->GetCuttingLength())),
      theWidth(static_cast<int32_t>(aFirst.Format()->GetCuttingWidth())),
      theField(aFirst.Format()->GetTotalField()),
      theMirrored(aFirst.Mirrored()),
      theRotation(aFirst.Rotation()),
      theAllowedTransformations(aFirst.AllowedTransformations()),
      theRotationStep(aFirst.RotationStep()),
      thePriority(aFirst.Priority()) {}

std::string TQvPieceGroups::GetPieceKey(const TQvAlgorithmPiece& aPiece) {
  const IFormat& f = *aPiece.Format();
  const std::string key =
      vm::Format("%d:%d:%d:%d:%d:%d", f.GetCuttingLength(), f.GetCuttingWidth(), aPiece.Mirrored() ? 1 : 0,
                 int32_t(aPiece.Rotation()), int32_t(aPiece.AllowedTransformations().Bits()),
                 int32_t(aPiece.RotationStep()));
  return aPiece.Priority() == 0 ? key : key + vm::Format(":%d", aPiece.Priority());
}

TQvPieceGroups::TPieceKey TQvPieceGroups::PieceKeyOf(const TQvAlgorithmPiece& aPiece) {
  const IFormat& f = *aPiece.Format();
  return TPieceKey{f.GetCuttingLength(),
                   f.GetCuttingWidth(),
                   aPiece.Mirrored(),
                   aPiece.Rotation(),
                   static_cast<uint32_t>(aPiece.AllowedTransformations().Bits()),
                   aPiece.RotationStep(),
                   aPiece.Priority()};
}

size_t TQvPieceGroups::TPieceKeyHash::operator()(const TPieceKey& aKey) const noexcept {
  uint64_t h = static_cast<uint64_t>(aKey.Length) * 0x9E3779B97F4A7C15ULL;
  h ^= static_cast<uint64_t>(aKey.Width) + 0x7F4A7C159E3779B9ULL + (h << 6) + (h >> 2);
  // The step takes bits 24 to 39, the rotation bits 40 to 55 and mirroring bit 63. Transformation
  // bits above 23 would overlap the step, which costs only collisions, as operator== decides
  // equality.
  const uint64_t rest = (uint64_t(aKey.Mirrored) << 63) | (uint64_t(aKey.Rotation) << 40) |
                        (uint64_t(aKey.RotationStep) << 24) | aKey.Transformations;
  h ^= rest + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  h ^= static_cast<uint64_t>(static_cast<uint32_t>(aKey.Priority)) * 0xC2B2AE3D27D4EB4FULL;
  return static_cast<size_t>(h);
}

void TQvPieceGroups::Prepare(std::shared_ptr<IMaterial> aMaterial, TQvAlgorithmPieces* aPieces) {
  // The map holds raw pointers to the classes, so both are emptied together. theGroups is left
  // alone; Clear frees it.
  theSamePieceMap.clear();
  theSamePieces.clear();
  theMaterial = std::move(aMaterial);
  thePieces = aPieces;
  theField = 0;
  if (!thePieces) return;
  for (int32_t i = 0; i < thePieces->Count(); ++i) {
    TQvAlgorithmPiece& piece = (*thePieces)[i];
    // Pieces without a format or with an outline join no class and do not count in theField; they
    // stay single in the list.
    if (!piece.Format() || piece.Format()->GetShape()) continue;
    // A new key yields a null pointer in the map, and writing through the reference fills that
    // entry without a second lookup. The class lives behind a unique_ptr, so its address survives
    // growth and sorting of theSamePieces.
    TSamePiece*& same = theSamePieceMap[PieceKeyOf(piece)];
    if (!same) {
      theSamePieces.push_back(std::make_unique<TSamePiece>(piece));
      same = theSamePieces.back().get();
    }
    same->thePieces.push_back(&piece);
    same->theSumField += piece.Format()->GetTotalField();
    theField += piece.Format()->GetTotalField();
  }
}

int64_t TQvPieceGroups::Kerf() const { return theMaterial ? int64_t(theMaterial->GetKerf()) : 0; }

namespace {

int64_t KerfOf(const TQvPieceGroups::TSamePiece& aSame, int64_t aDefault) {
  if (aSame.Pieces().empty()) return aDefault;
  const auto material = aSame.Pieces().front()->Format()->GetMaterial();
  return material ? int64_t(material->GetKerf()) : aDefault;
}

}  // namespace

void TQvPieceGroups::Group(const ISheet& aSheet, Extended aBigBound, Extended aMidBound) {
  if (!thePieces) return;
  const int64_t k = Kerf();
  const auto edging = aSheet.GetEdging();
  int64_t usableLength = int64_t(aSheet.GetLength()) - edging->GetEast() - edging->GetWest();
  int64_t usableWidth = int64_t(aSheet.GetWidth()) - edging->GetNorth() - edging->GetSouth();
  // A trimmed edge also costs the kerf of its trim cut, an untrimmed one nothing. Length 2800 with
  // 10 trimmed at both ends and kerf 4 leaves 2800 - 20 - 8 = 2772.
  if (edging->GetEast() > 0) usableLength -= k;
  if (edging->GetWest() > 0) usableLength -= k;
  if (edging->GetNorth() > 0) usableWidth -= k;
  if (edging->GetSouth() > 0) usableWidth -= k;
  if (theMaterial && theMaterial->GetKind() == mk2D) {
    if (const IDevicePtr device = theMaterial->GetDevice()) {
      if (device->GetMaxCutLengthByLengthOn())
        usableLength = std::min<int64_t>(usableLength, device->GetMaxCutLengthByLength());
      if (device->GetMaxCutLengthByWidthOn())
        usableWidth = std::min<int64_t>(usableWidth, device->GetMaxCutLengthByWidth());
    }
  }
  // Also keeps the divisions by usable below from dividing by zero.
  if (usableLength <= 0 || usableWidth <= 0) return;
  const Extended usable = Extended(usableLength) * Extended(usableWidth);

  enum TSize { kBig, kMid, kSmall };
  Extended area[3];
  const auto classify = [&] {
    area[kBig] = area[kMid] = area[kSmall] = 0;
    for (const auto& same : theSamePieces) {
      const Extended single = Extended(same->Length()) * Extended(same->Width());
      const Extended r = single / usable;
      // A share equal to either bound counts as mid.
      const TSize size = r > aBigBound ? kBig : (r < aMidBound ? kSmall : kMid);
      area[size] += single * same->Count();
    }
  };
  const TGroupingThresholds& limits = GroupingThresholds();

  classify();
  // Each round uses up at least two pieces, so the loop ends even if the limit is never reached.
  // With a limit of 0.6 and no big pieces, a block of share 0.45 is followed by a second one.
  while (limits.BigLimit > area[kBig] / usable) {
    const TChoice choice = BestToGroup(aBigBound, usableLength, usableWidth, usable);
    if (choice.Index < 0) break;
    CreateGroup(*theSamePieces[static_cast<size_t>(choice.Index)], choice.Nx, choice.Ny);
    // Blocks do not join theSamePieces, so classify would miss them and their area is added by
    // hand.
    area[kBig] += Extended(theGroups.back()->Field());
  }
  // Counted afresh, because the first loop may have taken pieces out of the classes.
  classify();
  while (limits.MidLimit > area[kMid] / usable) {
    const TChoice choice = BestToGroup(aMidBound, usableLength, usableWidth, usable);
    if (choice.Index < 0) break;
    CreateGroup(*theSamePieces[static_cast<size_t>(choice.Index)], choice.Nx, choice.Ny);
    area[kMid] += Extended(theGroups.back()->Field());
  }
}

TQvPieceGroups::TChoice TQvPieceGroups::BestToGroup(Extended aBound, int64_t aUsableLength, int64_t aUsableWidth,
                                                    Extended aUsableArea) {
  // Classes of the smallest pieces are tried first. The index returned refers to this order, so
  // the caller must use it before the next sort.
  std::stable_sort(theSamePieces.begin(), theSamePieces.end(),
                   [](const auto& a, const auto& b) { return a->Field() < b->Field(); });
  for (size_t i = 0; i < theSamePieces.size(); ++i) {
    const TSamePiece& same = *theSamePieces[i];
    const Extended single = Extended(same.Field());
    // Skips classes whose single piece already covers a fifth of the usable area, and those that
    // could not fill the bound even with all their pieces.
    if (same.Count() < 2 || single >= 0.2L * aUsableArea || same.Count() * single < aBound * aUsableArea) continue;
    const int64_t k = KerfOf(same, Kerf());
    const int64_t l = same.Length(), w = same.Width();
    // A piece without extent would never make the block grow.
    if (l + k <= 0 || w + k <= 0 || l <= 0 || w <= 0) continue;
    int64_t L = l, W = w;
    int32_t nx = 1, ny = 1;
    // Grows towards a square: across the width while the block is longer than wide, otherwise
    // along the length. Pieces of 100 x 50 with kerf 4 on 500 x 400 and a bound of 0.15 (area
    // 30000) go from 100 x 50 to 100 x 104, 204 x 104 and 204 x 158, whose 32232 is enough: nx 2,
    // ny 3.
    while (Extended(L) * Extended(W) / aUsableArea < aBound) {
      if (L > W && W + k + w <= aUsableWidth && L <= aUsableLength) {
        ++ny;
        W += k + w;
      } else if (W <= aUsableWidth && L + k + l <= aUsableLength) {
        ++nx;
        L += k + l;
      } else {
        break;
      }
    }
    const int64_t n = int64_t(nx) * ny;
    // A block stopped short of the bound is still taken if it holds several pieces; a grid the
    // class cannot fill moves the search on to the next class.
    if (n > 1 && n <= same.Count()) return {static_cast<int32_t>(i), nx, ny};
  }
  return {};
}

// The class must hold at least aNx * aNy pieces, as thePieces is read without a bounds check; both
// callers see to that.
void TQvPieceGroups::CreateGroup(TSamePiece& aSamePiece, int32_t aNx, int32_t aNy) {
  const int64_t k = Kerf();
  const int64_t l = aSamePiece.Length(), w = aSamePiece.Width();
  // Kerfs lie only between pieces: two of 100 with kerf 4 make 204.
  const int64_t length = k * (aNx - 1) + l * aNx;
  const int64_t width = k * (aNy - 1) + w * aNy;
  const int64_t waste = length * width - aSamePiece.Field() * aNx * aNy;

  // The block's piece: its cutting size is the block's size.
  const IFormatPtr groupFormat = TFormat::Create();
  const IFormat& model = *aSamePiece.Pieces().front()->Format();
  groupFormat->SetMaterial(theMaterial);
  groupFormat->SetOrnament(model.GetOrnament());
  groupFormat->SetPriority(model.GetEffectivePriority());
  groupFormat->SetQuantity(1);
  const auto fit = [](int64_t aTarget, int64_t aOffset) {
    return static_cast<uint32_t>(std::clamp<int64_t>(aTarget - aOffset, 0, INT32_MAX));
  };
  // The size is set twice: first to measure how far the cutting size differs from the set size,
  // then with that difference taken off. If 204 gives a cutting length of 208, the length becomes
  // 200.
  groupFormat->SetLength(static_cast<uint32_t>(std::clamp<int64_t>(length, 0, INT32_MAX)));
  groupFormat->SetWidth(static_cast<uint32_t>(std::clamp<int64_t>(width, 0, INT32_MAX)));
  groupFormat->SetLength(fit(length, groupFormat->GetCuttingLength() - groupFormat->GetLength()));
  groupFormat->SetWidth(fit(width, groupFormat->GetCuttingWidth() - groupFormat->GetWidth()));
  groupFormat->GetTotalField();  // warmed here, read by the search thread

  auto group = std::make_unique<TQvPieceGroup>(groupFormat, static_cast<int32_t>(length),
                                               static_cast<int32_t>(width), waste);
  std::unordered_set<const TQvAlgorithmPiece*> taken;
  int64_t weight = 0;
  int64_t y = 0;
  size_t next = 0;
  // Columns run along the length and rows along the width. In the 2 x 3 grid of 100 x 50 pieces
  // with kerf 4, x is 0 or 104 and y is 0, 54 or 108.
  for (int32_t row = 0; row < aNy; ++row, y += w + k) {
    int64_t x = 0;
    for (int32_t col = 0; col < aNx; ++col, x += l + k) {
      TQvAlgorithmPiece* piece = aSamePiece.thePieces[next++];
      group->Add(TQvPieceGroupItem(piece->Format(), static_cast<int32_t>(x), static_cast<int32_t>(y),
                                   aSamePiece.Rotation(), aSamePiece.Mirrored()));
      weight += piece->Weight();
      aSamePiece.theSumField -= piece->Format()->GetTotalField();
      taken.insert(piece);
    }
  }
  aSamePiece.thePieces.erase(aSamePiece.thePieces.begin(), aSamePiece.thePieces.begin() + static_cast<long>(next));
  group->SetWeight(weight);
  // Pieces are matched by address, not by value, so equal ones outside the block stay. Their
  // formats and weights were read above, before the list lets go of them.
  const int32_t at = thePieces->DeleteWhere([&](const TQvAlgorithmPiece& p) { return taken.count(&p) != 0; });
  auto block = std::make_shared<TQvAlgorithmPiece>(groupFormat, aSamePiece.Mirrored(), aSamePiece.Rotation(),
                                                   aSamePiece.AllowedTransformations(), aSamePiece.RotationStep(),
                                                   weight);
  block->SetPriority(aSamePiece.Priority());
  thePieces->Insert(std::max(at, 0), std::move(block));
  theGroups.push_back(std::move(group));
}

void TQvPieceGroups::Reduce(const ISheet& aSheet) {
  if (!thePieces) return;
  const Extended t = 0.001L * Extended(aSheet.GetField());
  const int64_t stockLength = aSheet.GetLength(), stockWidth = aSheet.GetWidth();
  for (size_t c = 0; c < theSamePieces.size(); ++c) {
    TSamePiece& same = *theSamePieces[c];
    if (same.Count() < 100) continue;
    const int64_t k = KerfOf(same, Kerf());
    const int64_t l = same.Length(), w = same.Width();
    if (l <= 0 || w <= 0) continue;
    bool firstShape = true;
    while (t > Extended(same.Field()) && same.Count() > 100) {
      int64_t nx, ny;
      // The two shapes alternate between strips along the length and along the width. For a stock
      // field of 5796000, t is 5796; pieces of 20 x 10 give nx = ceil(28.98) = 29 and ny = 1, and
      // the next round ny = 29 and nx = 1. A class of 150 drops to 121, then to 92, and stops.
      if (firstShape) {
        nx = static_cast<int64_t>(std::ceil(t / Extended(w) / Extended(l)));
        ny = static_cast<int64_t>(std::ceil(t / (Extended(l) * Extended(nx)) / Extended(w)));
      } else {
        ny = static_cast<int64_t>(std::ceil(t / Extended(l) / Extended(w)));
        nx = static_cast<int64_t>(std::ceil(t / (Extended(w) * Extended(ny)) / Extended(l)));
      }
      firstShape = !firstShape;
      // More than the class holds never fits; this also bounds the shrinking below.
      nx = std::min<int64_t>(nx, same.Count());
      ny = std::min<int64_t>(ny, same.Count());
      // Shrinks the longer side until at least 20 pieces stay loose and the block fits the stock
      // size.
      while (nx * ny > same.Count() - 20 || (nx - 1) * k + l * nx > stockLength || (ny - 1) * k + w * ny > stockWidth) {
        if (l * nx > w * ny)
          --nx;
        else
          --ny;
      }
      // A grid shrunk to nothing or to one piece ends the work on this class.
      if (nx < 1 || ny < 1 || (nx <= 1 && ny <= 1)) break;
      CreateGroup(same, static_cast<int32_t>(nx), static_cast<int32_t>(ny));
    }
  }
}

void TQvPieceGroups::Ungroup(TUsedSheet& aUsedSheet) const {
  if (theGroups.empty()) return;
  std::unordered_map<const IFormat*, const TQvPieceGroup*> open;
  for (const auto& g : theGroups) open.emplace(g->GroupFormat().get(), g.get());
  const bool bar = aUsedSheet.Sheet() && aUsedSheet.Sheet()->GetMaterial() &&
                   aUsedSheet.Sheet()->GetMaterial()->GetKind() == mk1D;
  TUsedFormats& placed = aUsedSheet.UsedFormats();
  // Goes backwards, so that the entries inserted for a block shift only those already visited.
  // Each block has its own format and is dropped from open once found, which ends the loop early.
  for (int32_t i = placed.Count() - 1; i >= 0 && !open.empty(); --i) {
    // A copy, because the entry is replaced before its position and flags are used.
    const TUsedFormat block = *placed.GetItem(i);
    const auto it = open.find(block.theFormat.get());
    if (it == open.end()) continue;
    const TQvPieceGroup& group = *it->second;
    open.erase(it);
    placed.DeleteAndInsertEmpty(i, group.Count());
    for (int32_t j = 0; j < group.Count(); ++j) {
      const TQvPieceGroupItem& item = group[j];
      TUsedFormat& p = *placed.GetItem(i + j);
      p.theFormat = item.Format();
      p.theMirrored = block.theMirrored;
      if (bar || !block.theRotated) {
        p.thePosX = block.thePosX + item.PosX();
        p.thePosY = block.thePosY + item.PosY();
        p.theRotated = bar && block.theRotated;
      } else {
        // On a turned block the offsets swap axes: with the block at (10, 20), an item at (104,
        // 54) lands at (64, 124). On a bar the offsets are never swapped and only the flag is
        // passed on.
        p.thePosX = block.thePosX + item.PosY();
        p.thePosY = block.thePosY + item.PosX();
        p.theRotated = true;
      }
    }
  }
}

bool TQvPieceGroups::NeedGrouping(const ISheet& aSheet) const {
  const int64_t field = aSheet.GetField();
  // Without a stock field no share can be formed, so having any grouped area at all decides.
  if (field <= 0) return theField > 0;
  // True when the classed pieces would fill more than one and a half stock items, or when over 20
  // equal pieces each cover less than a hundredth of one.
  if (Extended(theField) / Extended(field) > 1.5L) return true;
  for (const auto& same : theSamePieces)
    if (Extended(same->Field()) < 0.01L * Extended(field) && same->Count() > 20) return true;
  return false;
}

}  // namespace qv
