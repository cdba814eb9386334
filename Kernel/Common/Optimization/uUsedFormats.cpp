/*
 * Keeps the pieces placed on one sheet in a vector, measures the layout they form, exchanges the
 * piece objects behind them and streams the list in binary form. An element may have no format:
 * AddMore and DeleteAndInsertEmpty create such elements, and the measuring and exchanging methods
 * skip them. Pointers from GetItem lead into the vector, so a call that adds or removes elements
 * can invalidate them. Load accepts several record layouts, brings them to the present form and
 * appends each element through Add.
 */
#include "uUsedFormats.h"

#include <algorithm>

#include "uFormat.h"
#include "uIFormat.h"
#include "uIProject.h"
#include "uProject.h"
#include "uIMaterial.h"
#include "uQvRecordRange.h"
#include "uVmBinaryStream.h"
#include "uVmExceptions.h"
#include "uVmStreams.h"

namespace qv {

void TUsedFormats::Clear(bool aFree) {
  theData.clear();
  // clear alone keeps the capacity, which suits a list about to be filled again; shrink_to_fit
  // asks for the memory back.
  if (aFree) theData.shrink_to_fit();
}

int32_t TUsedFormats::Add(std::shared_ptr<IFormat> aFormat, int32_t aPosX, int32_t aPosY, bool aRotated,
                          bool aMirrored) {
  theData.push_back({std::move(aFormat), aPosX, aPosY, aRotated, aMirrored});
  return Count() - 1;
}

void TUsedFormats::Replace(int32_t aIndex, std::shared_ptr<IFormat> aFormat, int32_t aPosX, int32_t aPosY,
                           bool aRotated, bool aMirrored) {
  VM_ASSERT(aIndex >= 0 && aIndex < Count());
  theData[static_cast<size_t>(aIndex)] = {std::move(aFormat), aPosX, aPosY, aRotated, aMirrored};
}

void TUsedFormats::Delete(int32_t aIndex) {
  VM_ASSERT(aIndex >= 0 && aIndex < Count());
  theData.erase(theData.begin() + aIndex);
}

// Elements behind aIndex move by aCount - 1. Replacing index 1 of four elements by three empty
// ones puts those at 1 to 3 and the former element 2 at 4. A count of 0 acts as Delete.
void TUsedFormats::DeleteAndInsertEmpty(int32_t aIndex, int32_t aCount) {
  VM_ASSERT(aIndex >= 0 && aIndex < Count());
  VM_ASSERT(aCount >= 0);
  theData.erase(theData.begin() + aIndex);
  theData.insert(theData.begin() + aIndex, static_cast<size_t>(aCount), TUsedFormat{});
}

// With a count of 0 the returned index equals Count() and names no element yet.
int32_t TUsedFormats::AddMore(int32_t aCount) {
  VM_ASSERT(aCount >= 0);
  const int32_t first = Count();
  theData.resize(theData.size() + static_cast<size_t>(aCount));
  return first;
}

PUsedFormat TUsedFormats::GetItem(int32_t aIdx) {
  VM_ASSERT(aIdx >= 0 && aIdx < Count());
  return &theData[static_cast<size_t>(aIdx)];
}

const TUsedFormat* TUsedFormats::GetItem(int32_t aIdx) const {
  VM_ASSERT(aIdx >= 0 && aIdx < Count());
  return &theData[static_cast<size_t>(aIdx)];
}

void TUsedFormats::Offset(int32_t aX, int32_t aY) {
  for (TUsedFormat& f : theData) {
    f.thePosX += aX;
    f.thePosY += aY;
  }
}

Extended TUsedFormats::CalcPerimeter() const {
  Extended sum = 0;
  for (const TUsedFormat& f : theData) {
    if (!f.theFormat || f.theFormat->GetShape()) continue;
    // Widened to 64 bits before doubling, so a long side cannot overflow the product.
    sum += 2 * int64_t(f.theFormat->GetCuttingLength()) + 2 * int64_t(f.theFormat->GetCuttingWidth());
  }
  return sum;
}

namespace {

// Edges in 64 bits: a position plus an extent plus the kerf may pass the 32-bit range.
struct TEdge {
  // c is the coordinate of the line the edge lies on; a and b are where it starts and ends along
  // that line.
  int64_t c, a, b;
};

// What an edge shares with the edges laid before it on the same line: its whole length
// when one of them is the same edge (and no more is counted), else half of each overlap.
// Only edges of one line meet, so the edges are sorted by their line (stably: the order of
// the pieces decides within a line) and each line is measured on its own; measured against
// every edge laid before, a sheet of thousands of small pieces took seconds.
int64_t SharedLength(std::vector<TEdge>& aEdges) {
  // Sorts the caller's vector in place; CalcLayoutQuality passes local vectors it no longer needs
  // in order.
  std::stable_sort(aEdges.begin(), aEdges.end(), [](const TEdge& x, const TEdge& y) { return x.c < y.c; });
  int64_t result = 0;
  for (size_t first = 0; first < aEdges.size();) {
    size_t end = first + 1;
    while (end < aEdges.size() && aEdges[end].c == aEdges[first].c) ++end;
    // Starts at the second edge of the line, as the first has none laid before it.
    for (size_t i = first + 1; i < end; ++i) {
      const TEdge& edge = aEdges[i];
      for (size_t j = first; j < i; ++j) {
        const TEdge& e = aEdges[j];
        // The break ends the search at the first identical edge, but halves added for edges ahead
        // of it remain. With 50-150, 0-100 and 0-100 on one line, the second edge adds 25, and the
        // third adds 25 and then 100.
        if (e.a == edge.a && e.b == edge.b) {
          result += edge.b - edge.a;
          break;
        }
        // Strict comparisons leave out edges that meet only at a point. The halving is in whole
        // numbers: an overlap of 5 adds 2.
        if (e.a < edge.b && edge.a < e.b) result += (std::min(edge.b, e.b) - std::max(edge.a, e.a)) / 2;
      }
    }
    first = end;
  }
  return result;
}

}  // namespace

// With a kerf of 4, a 100 x 50 piece at x 0 has its far edge at 104. The same piece at x 104 has
// its near edge there too, both running from 0 to 54, so the pair scores 54. Their horizontal
// edges only meet at a point and add nothing.
uint64_t TUsedFormats::CalcLayoutQuality() const {
  std::vector<TEdge> vertical, horizontal;
  vertical.reserve(theData.size() * 2);
  horizontal.reserve(theData.size() * 2);
  for (const TUsedFormat& f : theData) {
    if (!f.theFormat || f.theFormat->GetShape()) continue;
    const auto material = f.theFormat->GetMaterial();
    const int64_t kerf = material ? int64_t{material->GetKerf()} : 0;
    int64_t alongX = f.theFormat->GetCuttingLength();
    int64_t alongY = f.theFormat->GetCuttingWidth();
    // The swap must come before the far edges are worked out, as the kerf is added to the extents
    // as they lie on the sheet.
    if (f.theRotated) std::swap(alongX, alongY);
    const int64_t right = f.thePosX + alongX + kerf, bottom = f.thePosY + alongY + kerf;
    vertical.push_back({f.thePosX, f.thePosY, bottom});
    vertical.push_back({right, f.thePosY, bottom});
    horizontal.push_back({f.thePosY, f.thePosX, right});
    horizontal.push_back({bottom, f.thePosX, right});
  }
  return static_cast<uint64_t>(SharedLength(vertical) + SharedLength(horizontal));
}

// Unlike the perimeter and the layout quality this counts shaped pieces too, and it leaves the
// kerf out.
void TUsedFormats::CalcBoundingBox(int32_t& aLeft, int32_t& aTop, int32_t& aRight, int32_t& aBottom) const {
  aLeft = aTop = aRight = aBottom = 0;
  bool first = true;
  for (const TUsedFormat& f : theData) {
    if (!f.theFormat) continue;
    int32_t alongX = static_cast<int32_t>(f.theFormat->GetCuttingLength());
    int32_t alongY = static_cast<int32_t>(f.theFormat->GetCuttingWidth());
    if (f.theRotated) std::swap(alongX, alongY);
    // The first piece sets the box outright. Starting from the zeros would stretch the box to the
    // origin: a lone piece at 100, 100 would get a left edge of 0.
    if (first) {
      aLeft = f.thePosX;
      aTop = f.thePosY;
      aRight = f.thePosX + alongX;
      aBottom = f.thePosY + alongY;
      first = false;
      continue;
    }
    aLeft = std::min(aLeft, f.thePosX);
    aTop = std::min(aTop, f.thePosY);
    aRight = std::max(aRight, f.thePosX + alongX);
    aBottom = std::max(aBottom, f.thePosY + alongY);
  }
}

void TUsedFormats::RemapFormats(const std::unordered_map<int64_t, std::shared_ptr<IFormat>>& aFormatMap) {
  for (TUsedFormat& f : theData) {
    if (!f.theFormat) continue;
    const auto it = aFormatMap.find(f.theFormat->GetId());
    // The exception leaves the list partly changed: elements before this one already point to the
    // new formats.
    if (it == aFormatMap.end()) throw vm::Exception("Piece not found in map!");
    f.theFormat = it->second;
  }
}

// The maps carry over from call to call, so a piece placed on several sheets gets one copy. Three
// placements of one id give a copy made with quantity 1 and then raised to 3.
void TUsedFormats::DetachFormats(IFormats& aFormats,
                                 std::unordered_map<int64_t, std::shared_ptr<IFormat>>& aFormatMap,
                                 std::unordered_map<int64_t, std::shared_ptr<IProject>>& aProjectMap) {
  for (TUsedFormat& f : theData) {
    if (!f.theFormat) continue;
    const int64_t id = f.theFormat->GetId();
    if (const auto it = aFormatMap.find(id); it != aFormatMap.end()) {
      it->second->SetQuantity(it->second->GetQuantity() + 1);
      f.theFormat = it->second;
      continue;
    }
    std::shared_ptr<IProject> project;
    // Projects are looked up by id, so pieces of one project share one project copy. A piece
    // without a project gets a copy without one.
    if (const auto live = f.theFormat->GetProject()) {
      const auto it = aProjectMap.find(live->GetId());
      if (it != aProjectMap.end()) {
        project = it->second;
      } else {
        project = TProject::Copy(*live);
        project->SetId(live->GetId());
        aProjectMap.emplace(live->GetId(), project);
      }
    }
    const IFormatPtr copy = TFormat::Copy(*f.theFormat, nullptr);
    copy->SetId(id);
    copy->SetQuantity(1);
    copy->SetProcessedQuantity(0);
    copy->SetProject(project);
    aFormats.Add(copy);
    // Later placements find the copy through this entry; without it each would add another copy to
    // aFormats.
    aFormatMap.emplace(id, copy);
    f.theFormat = copy;
  }
}

// The field order must match what Load reads for kStreamVersion. An element without a format is
// written with id -1, which Load accepts only if the map has an entry for -1.
bool TUsedFormats::Save(vm::TVmBinaryStream& aStream) const {
  aStream.WriteWord(kStreamVersion);
  aStream.WriteInteger(Count());
  for (const TUsedFormat& f : theData) {
    aStream.WriteInt64(f.theFormat ? f.theFormat->GetId() : -1);
    aStream.WriteInteger(f.thePosX);
    aStream.WriteInteger(f.thePosY);
    aStream.WriteBoolean(f.theRotated);
    aStream.WriteBoolean(f.theMirrored);
  }
  return true;
}

bool TUsedFormats::Load(vm::TVmBinaryStream& aStream,
                        const std::unordered_map<int64_t, std::shared_ptr<IFormat>>& aFormatMap) {
  // The old list is dropped before the version is checked, so a failed load leaves the list empty
  // or holding only the elements read so far.
  Clear(true);
  const uint16_t version = aStream.ReadWord();
  const bool known = (version >= 5 && version <= 12) || (version >= 20 && version <= 52);
  if (!known) throw vm::Exception("Wrong module version!");
  const int32_t count = aStream.ReadInteger();
  // The smallest element takes 13 bytes: a count the data cannot hold is refused.
  if (count < 0 || int64_t(count) * 13 > aStream.Stream().Remaining()) throw vm::EStreamError("Error reading file!");
  for (int32_t i = 0; i < count; ++i) {
    int64_t id;
    int32_t x, y;
    bool mirrored = false;
    // Records up to version 28 have an extra integer in front and a 32-bit id; later ones have a
    // 64-bit id alone. The unused integer must still be read to keep the stream in step.
    if (version <= 28) {
      aStream.ReadInteger();  // not used
      id = aStream.ReadInteger();
    } else {
      id = aStream.ReadInt64();
    }
    // Up to version 31 the y position was written before x.
    if (version <= 31) {
      y = aStream.ReadInteger();
      x = aStream.ReadInteger();
    } else {
      x = aStream.ReadInteger();
      y = aStream.ReadInteger();
    }
    // Converted ahead of the range checks below, so these see the values that will be stored.
    if (version == 5) {
      x = RecordMillimetres(x);
      y = RecordMillimetres(y);
    }
    const bool rotated = aStream.ReadBoolean();
    if (version >= 41) mirrored = aStream.ReadBoolean();
    const auto it = aFormatMap.find(id);
    if (it == aFormatMap.end()) throw vm::Exception("Item not found");
    // The piece's extent from its position stays in range too (layout sums add them).
    int64_t alongX = 0, alongY = 0;
    if (it->second) {
      alongX = it->second->GetCuttingLength();
      alongY = it->second->GetCuttingWidth();
      if (rotated) std::swap(alongX, alongY);
    }
    CheckRecordSpan(x, alongX);
    CheckRecordSpan(y, alongY);
    Add(it->second, x, y, rotated, mirrored);
  }
  return true;
}

}  // namespace qv
