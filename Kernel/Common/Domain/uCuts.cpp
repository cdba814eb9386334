/*
 * Keeps an ordered list of cuts, changes them along with their sheet, stores them in a stream and
 * orders them for a cutting device. theItems owns the cuts and its order is the cutting order;
 * theIndexById maps an id to a position in it. Methods that move or remove cuts must therefore
 * bring the map up to date before they return, mostly through ReindexIds. Optimize either splits
 * the sheet into strips with TStripOrdering or joins cuts and takes the nearest one next.
 */
#include "uCuts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include "uQvRecordRange.h"
#include "uVmApplication.h"
#include "uVmBinaryStream.h"
#include "uVmExceptions.h"
#include "uVmFormat.h"

namespace qv {

namespace {

void CutsLogWarning(const std::string& aText) { vm::VmApp().Log().Warning(aText); }

// Save writes this version and Load accepts nothing above it, so a change of the record layout
// needs a new number here and a branch in Load.
constexpr uint16_t kCutsVersion = 52;

int32_t NormalizeAngle(int32_t aAngle) {
  // The C++ remainder keeps the sign of the angle: -90 gives -90 and becomes 270 below, while 450
  // gives 90 at once.
  int64_t a = static_cast<int64_t>(aAngle) % 360;
  if (a < 0) a += 360;
  return static_cast<int32_t>(a);
}

Extended Distance(Extended aX1, Extended aY1, Extended aX2, Extended aY2) {
  // Subtracting in Extended keeps coordinates that lie far apart from overflowing 32 bits.
  const Extended dx = aX2 - aX1;
  const Extended dy = aY2 - aY1;
  return sqrtl(dx * dx + dy * dy);
}

[[noreturn]] void RaiseIndex(int64_t aIdx) {
  throw EListError(vm::Format("List index out of bounds (%d)", aIdx));
}

// Raised inside Optimize when the device's rules cannot be met; never leaves it.
class EOptimizeFailed : public vm::Exception {
 public:
  using vm::Exception::Exception;
};

// Orders the cuts of a device that makes only through cuts: the sheet is split
// recursively into strips by through cuts, alternating the direction.
class TStripOrdering {
 public:
  // The vector is held by reference, so it must outlive this object.
  TStripOrdering(const std::vector<TCut*>& aCuts, const IPlotterInfo& aPlotter)
      : theCuts(aCuts),
        theDepthOn(aPlotter.GetCutsDepthOn()),
        theMaxDepth(aPlotter.GetCutsDepth()) {}

  void Emit(TCut* aCut) {
    if (theEmitted.insert(aCut).second) theOutput.push_back(aCut);
  }

  // Collects the cuts that run from edge to edge of this strip and lie strictly inside it, emits
  // those of one direction, then splits the strips between them in the other direction. For a 1000
  // x 600 sheet starting horizontally, a cut at y = 200 over the full length comes first. The
  // vertical cut at x = 400 from y = 200 to 600 does not span the sheet, but it does span the
  // lower strip and is found there.
  void Split(int32_t aX0, int32_t aY0, int64_t aL, int64_t aW, int64_t aDepth, bool aVertical) {
    std::vector<TCut*> vert;
    std::vector<TCut*> horz;
    const int64_t x1 = aX0 + aL;
    const int64_t y1 = aY0 + aW;
    for (TCut* c : theCuts) {
      if (c->IsVertical()) {
        const int64_t lo = std::min(c->GetPosY(), c->GetTarY());
        const int64_t hi = std::max(c->GetPosY(), c->GetTarY());
        if (lo == aY0 && hi == y1 && c->GetPosX() > aX0 && c->GetPosX() < x1) vert.push_back(c);
      } else {
        const int64_t lo = std::min(c->GetPosX(), c->GetTarX());
        const int64_t hi = std::max(c->GetPosX(), c->GetTarX());
        const int64_t y = std::min(c->GetPosY(), c->GetTarY());
        if (lo == aX0 && hi == x1 && y > aY0 && y < y1) horz.push_back(c);
      }
    }
    // The wanted direction wins when both have through cuts; the other is taken when the wanted
    // one has none. With neither, the recursion ends.
    if (!vert.empty() && (aVertical || horz.empty())) {
      // Going against the wanted direction uses up the skipped level as well: at depth 0 these
      // cuts count as depth 1 and their strips are split at depth 2.
      if (!aVertical) {
        CheckDepth(aDepth);
        ++aDepth;
      }
      CheckDepth(aDepth);
      std::stable_sort(vert.begin(), vert.end(),
                       [](const TCut* a, const TCut* b) { return a->GetPosX() < b->GetPosX(); });
      for (TCut* c : vert) Emit(c);
      // p is the start of the next strip. Cuts at 300 and 700 in a strip of 1000 give lengths 300,
      // 400 and 300, the last one from the call after the loop.
      int64_t p = aX0;
      for (TCut* c : vert) {
        Split(static_cast<int32_t>(p), aY0, c->GetPosX() - p, aW, aDepth + 1, false);
        p = c->GetPosX();
      }
      Split(static_cast<int32_t>(p), aY0, x1 - p, aW, aDepth + 1, false);
    } else if (!horz.empty() && (!aVertical || vert.empty())) {
      if (aVertical) {
        CheckDepth(aDepth);
        ++aDepth;
      }
      CheckDepth(aDepth);
      // A horizontal cut may be stored in either direction, so its lower Y end stands for its
      // position, as in the selection above.
      auto startY = [](const TCut* c) { return std::min(c->GetPosY(), c->GetTarY()); };
      std::stable_sort(horz.begin(), horz.end(),
                       [&](const TCut* a, const TCut* b) { return startY(a) < startY(b); });
      for (TCut* c : horz) Emit(c);
      int64_t p = aY0;
      for (TCut* c : horz) {
        Split(aX0, static_cast<int32_t>(p), aL, startY(c) - p, aDepth + 1, true);
        p = startY(c);
      }
      Split(aX0, static_cast<int32_t>(p), aL, y1 - p, aDepth + 1, true);
    }
  }

  const std::vector<TCut*>& Output() const { return theOutput; }

 private:
  void CheckDepth(int64_t aDepth) const {
    // Depth counts from 0, so a limit of 2 permits three levels.
    if (theDepthOn && aDepth > static_cast<int64_t>(theMaxDepth)) throw EOptimizeFailed("Max cut depth exceeded!");
  }

  const std::vector<TCut*>& theCuts;
  bool theDepthOn;
  uint32_t theMaxDepth;
  std::vector<TCut*> theOutput;
  std::set<const TCut*> theEmitted;
};

}  // namespace

// ---------------------------------------------------------------------------
// TCut

std::unique_ptr<TCut> TCut::Copy(int32_t aId, const TCut& aOther) {
  auto c = std::make_unique<TCut>(aId);
  c->Assign(aOther);
  return c;
}

// Copies the coordinates only; the target keeps its own id.
void TCut::Assign(const TCut& aOther) {
  Set(aOther.thePosX, aOther.thePosY, aOther.theTarX, aOther.theTarY);
}

void TCut::Set(int32_t aPosX, int32_t aPosY, int32_t aTarX, int32_t aTarY) {
  thePosX = aPosX;
  thePosY = aPosY;
  theTarX = aTarX;
  theTarY = aTarY;
}

void TCut::Reverse() {
  std::swap(thePosX, theTarX);
  std::swap(thePosY, theTarY);
}

// ---------------------------------------------------------------------------
// TCuts

TCuts::TCuts(const TCuts& aOther) { Assign(aOther); }

TCuts& TCuts::operator=(const TCuts& aOther) {
  if (this != &aOther) Assign(aOther);
  return *this;
}

std::unique_ptr<TCuts> TCuts::Copy(const TCuts& aOther) { return std::make_unique<TCuts>(aOther); }

void TCuts::Assign(const TCuts& aOther) {
  if (this == &aOther) return;
  std::vector<std::unique_ptr<TCut>> items;
  items.reserve(aOther.theItems.size());
  // The copies are complete before the old cuts are released. They keep ids and positions, which
  // is why the other list's index map can be taken over unchanged.
  for (const auto& c : aOther.theItems) items.push_back(TCut::Copy(c->GetId(), *c));
  theItems = std::move(items);
  theCurrentId = aOther.theCurrentId;
  theIndexById = aOther.theIndexById;
}

void TCuts::Clear() {
  theItems.clear();
  theIndexById.clear();
  theCurrentId = 0;
}

void TCuts::ReindexIds() {
  theIndexById.clear();
  theIndexById.reserve(theItems.size());
  for (size_t i = 0; i < theItems.size(); ++i) theIndexById.emplace(theItems[i]->GetId(), static_cast<int>(i));
}

// A negative or taken id is replaced by the next free one. With the next id at 3, Add(-1) gives 3,
// Add(10) gives 10 and moves the next id to 11, and Add(5) then keeps 5. The list owns the
// returned cut; the pointer survives later additions but not the cut's removal.
TCut* TCuts::Add(int32_t aId) {
  int32_t id = aId;
  if (id < 0 || IndexById(id) >= 0) id = theCurrentId;
  // The next id stays above every id in the list; it cannot pass the largest
  // 32-bit value.
  int64_t next = id > theCurrentId ? static_cast<int64_t>(id) + 1 : static_cast<int64_t>(theCurrentId) + 1;
  if (next > std::numeric_limits<int32_t>::max()) next = std::numeric_limits<int32_t>::max();
  // Reached once the largest id is in use and the next id can no longer rise. It is tested before
  // anything changes, so the list stays as it was.
  if (id == theCurrentId && IndexById(id) >= 0) throw EListError("No free cut id left!");
  theCurrentId = static_cast<int32_t>(next);
  theItems.push_back(std::make_unique<TCut>(id));
  theIndexById.emplace(id, static_cast<int>(theItems.size() - 1));
  return theItems.back().get();
}

TCut* TCuts::Add(int32_t aId, int32_t aPosX, int32_t aPosY, int32_t aTarX, int32_t aTarY) {
  TCut* c = Add(aId);
  c->Set(aPosX, aPosY, aTarX, aTarY);
  return c;
}

void TCuts::Delete(int32_t aId) {
  const int idx = IndexById(aId);
  if (idx < 0) RaiseIndex(idx);
  DeleteIndex(idx);
}

void TCuts::DeleteIndex(int aIdx) {
  if (aIdx < 0 || aIdx >= Count()) RaiseIndex(aIdx);
  const bool last = aIdx == Count() - 1;
  // Read before the erase, which destroys the cut.
  const int32_t id = theItems[aIdx]->GetId();
  theItems.erase(theItems.begin() + aIdx);
  // The cuts behind it move up by one.
  if (last)
    theIndexById.erase(id);
  else
    ReindexIds();
}

int TCuts::IndexById(int32_t aId) const {
  const auto found = theIndexById.find(aId);
  return found == theIndexById.end() ? -1 : found->second;
}

// Direction matters: a cut stored from the other end is not found. The first match counts, and -1
// means none.
int TCuts::IndexOf(int32_t aPosX, int32_t aPosY, int32_t aTarX, int32_t aTarY) const {
  for (size_t i = 0; i < theItems.size(); ++i) {
    const TCut& c = *theItems[i];
    if (c.GetPosX() == aPosX && c.GetPosY() == aPosY && c.GetTarX() == aTarX && c.GetTarY() == aTarY)
      return static_cast<int>(i);
  }
  return -1;
}

TCut* TCuts::GetIndex(int aIdx) const {
  if (aIdx < 0 || aIdx >= Count()) RaiseIndex(aIdx);
  return theItems[aIdx].get();
}

// The record is a 2-byte version, a 4-byte count and 20 bytes per cut, so three cuts take 66
// bytes. The next free id is not written; Load gets it back through Add.
bool TCuts::Save(vm::TVmBinaryStream& aStream) const {
  aStream.WriteWord(kCutsVersion);
  aStream.WriteInteger(Count());
  for (const auto& c : theItems) {
    aStream.WriteInteger(c->GetId());
    aStream.WriteInteger(c->GetPosX());
    aStream.WriteInteger(c->GetPosY());
    aStream.WriteInteger(c->GetTarX());
    aStream.WriteInteger(c->GetTarY());
  }
  return true;
}

bool TCuts::Load(vm::TVmBinaryStream& aStream) {
  // The old cuts go first, so a load that throws leaves the list empty or partly filled, not as it
  // was.
  Clear();
  const uint16_t version = aStream.ReadWord();
  // Records of versions 5 and 6 are read but not kept: the load succeeds with an empty list.
  const bool dropped = version == 5 || version == 6;
  const bool yFirst = (version >= 7 && version <= 12) || (version >= 20 && version <= 31);
  const bool current = version >= 32 && version <= kCutsVersion;
  if (!dropped && !yFirst && !current) throw vm::Exception("Wrong module version!");
  const int32_t count = aStream.ReadInteger();
  // Each cut takes 20 bytes; a count the stream cannot hold is a damaged record.
  if (count < 0 || static_cast<int64_t>(count) * 20 > aStream.Stream().Remaining())
    throw vm::EVmBinaryStreamError("Error reading file!");
  for (int32_t i = 0; i < count; ++i) {
    const int32_t id = aStream.ReadInteger();
    int32_t v[4];
    for (int32_t& x : v) x = CheckRecordValue(aStream.ReadInteger());
    // Skipping happens after the values are read, so the stream still ends up behind the record.
    if (dropped) continue;
    // Older versions store Y before X: the values 10, 20, 30, 40 become a cut from (20, 10) to
    // (40, 30).
    if (yFirst)
      Add(id, v[1], v[0], v[3], v[2]);
    else
      Add(id, v[0], v[1], v[2], v[3]);
  }
  return true;
}

void TCuts::RemoveInvalid(int32_t aLength, int32_t aWidth) {
  // Going backwards, an erase moves only cuts already checked. The index map is stale until the
  // ReindexIds after the loop.
  for (int i = Count() - 1; i >= 0; --i) {
    const TCut& c = *theItems[i];
    // Borders count as outside: with a length of 1000, vertical cuts at 0 and 1000 go and one at
    // 999 stays.
    const bool onVerticalBorder = c.IsVertical() && (c.GetPosX() <= 0 || c.GetPosX() >= aLength);
    const bool onHorizontalBorder = c.GetPosY() == c.GetTarY() && (c.GetPosY() <= 0 || c.GetPosY() >= aWidth);
    if (onVerticalBorder || onHorizontalBorder) theItems.erase(theItems.begin() + i);
  }
  ReindexIds();
}

void TCuts::RemoveDuplicates() {
  std::set<std::tuple<int32_t, int32_t, int32_t, int32_t>> seen;
  std::vector<std::unique_ptr<TCut>> kept;
  kept.reserve(theItems.size());
  for (auto& c : theItems) {
    // The first of equal cuts stays, with its id and place. The same line cut in the opposite
    // direction is not equal and stays too.
    if (seen.emplace(c->GetPosX(), c->GetPosY(), c->GetTarX(), c->GetTarY()).second) kept.push_back(std::move(c));
  }
  theItems = std::move(kept);
  ReindexIds();
}

// aLength and aWidth are the sheet's sides before the turn. On a 1000 x 600 sheet the point (100,
// 50) goes to (50, 900) at 90 degrees, (900, 550) at 180 and (550, 100) at 270.
void TCuts::Rotate(int32_t aAngle, int32_t aLength, int32_t aWidth) {
  const int32_t angle = NormalizeAngle(aAngle);
  // An empty list returns before the angle is checked, so a wrong angle throws only when there are
  // cuts.
  if (angle == 0 || theItems.empty()) return;
  if (angle != 90 && angle != 180 && angle != 270) throw vm::Exception("TCuts.Rotate - wrong angle!");
  auto turn = [&](int32_t& x, int32_t& y) {
    // Both old values are needed after x has been overwritten.
    const int32_t ox = x;
    const int32_t oy = y;
    switch (angle) {
      case 90:
        x = oy;
        y = aLength - ox;
        break;
      case 180:
        x = aLength - ox;
        y = aWidth - oy;
        break;
      default:
        x = aWidth - oy;
        y = ox;
        break;
    }
  };
  for (auto& c : theItems) {
    int32_t px = c->GetPosX(), py = c->GetPosY(), tx = c->GetTarX(), ty = c->GetTarY();
    turn(px, py);
    turn(tx, ty);
    c->Set(px, py, tx, ty);
  }
}

void TCuts::Mirror(TMirrorModes aMirror, int32_t aRotation, int32_t aLength, int32_t aWidth) {
  if (aMirror.Empty()) return;
  // The cuts already lie on the turned sheet, so a quarter turn swaps its sides: for 1000 x 600 at
  // 90 degrees a horizontal mirror takes x = 100 to 500. The angle is not normalized here, so -90
  // would not swap them.
  if (aRotation == 90 || aRotation == 270) std::swap(aLength, aWidth);
  const bool horizontal = aMirror.Contains(mHorizontal);
  const bool vertical = aMirror.Contains(mVertical);
  for (auto& c : theItems) {
    if (horizontal) {
      c->SetPosX(aLength - c->GetPosX());
      c->SetTarX(aLength - c->GetTarX());
    }
    if (vertical) {
      c->SetPosY(aWidth - c->GetPosY());
      c->SetTarY(aWidth - c->GetTarY());
    }
  }
}

bool TCuts::Optimize(int32_t aLength, int32_t aWidth, int32_t aEdgingLeft, int32_t aEdgingTop, int32_t aEdgingRight,
                     int32_t aEdgingBottom, int32_t aKerf, const IPlotterInfo& aPlotterInfo) {
  // A single cut is left alone, even its direction.
  if (theItems.size() < 2) return true;
  const bool fullCutsOnly = aPlotterInfo.GetFullCutsOnly();
  const TStripCutting stripCuts = aPlotterInfo.GetStripCuts();
  const bool depthOn = aPlotterInfo.GetCutsDepthOn();
  const bool depthIncMargins = aPlotterInfo.GetCutsDepthIncMargins();
  const bool twoDimensionMoves = aPlotterInfo.GetTwoDimensionMoves();
  const bool canCrossCuts = aPlotterInfo.GetCanCrossCuts();

  if (fullCutsOnly) {
    if (stripCuts != scNone) {
      try {
        bool firstVertical;
        // Cutting by length starts with the horizontal cuts, by width with the vertical ones.
        if (stripCuts == scByLength)
          firstVertical = false;
        else if (stripCuts == scByWidth)
          firstVertical = true;
        else
          throw EOptimizeFailed("Unknown device preffered cut direction!");

        std::vector<TCut*> all;
        all.reserve(theItems.size());
        for (auto& c : theItems) all.push_back(c.get());
        TStripOrdering ordering(all, aPlotterInfo);

        int64_t x0 = 0, y0 = 0, l = aLength, w = aWidth;
        // When margins do not count towards the depth, the cuts on or outside the margin lines are
        // emitted first without a depth check, and splitting starts on the area inside. With
        // length 1000, margins of 10 and a kerf of 4, that area runs from 14 over 976 to 990.
        if (depthOn && !depthIncMargins) {
          const int64_t left = static_cast<int64_t>(aEdgingLeft) + aKerf;
          const int64_t top = static_cast<int64_t>(aEdgingTop) + aKerf;
          const int64_t right = static_cast<int64_t>(aLength) - aEdgingRight;
          const int64_t bottom = static_cast<int64_t>(aWidth) - aEdgingBottom;
          for (TCut* c : all) {
            if (c->IsVertical()) {
              if (c->GetPosX() <= left || c->GetPosX() >= right) ordering.Emit(c);
            } else {
              const int64_t y = std::min(c->GetPosY(), c->GetTarY());
              if (y <= top || y >= bottom) ordering.Emit(c);
            }
          }
          x0 = left;
          y0 = top;
          l = static_cast<int64_t>(aLength) - aEdgingLeft - aEdgingRight - aKerf;
          w = static_cast<int64_t>(aWidth) - aEdgingTop - aEdgingBottom - aKerf;
        }
        // Split works on plain pointers, so theItems and its index are untouched if the depth
        // limit makes it throw.
        ordering.Split(static_cast<int32_t>(x0), static_cast<int32_t>(y0), l, w, 0, firstVertical);

        // Rebuild the list in the output order; cuts no step reached are dropped.
        const auto& out = ordering.Output();
        std::vector<std::unique_ptr<TCut>> items;
        items.reserve(out.size());
        for (TCut* c : out) {
          // Ownership moves over one cut at a time; an entry already moved is null and cannot
          // match again.
          for (auto& owned : theItems) {
            if (owned.get() == c) {
              items.push_back(std::move(owned));
              break;
            }
          }
        }
        theItems = std::move(items);
      } catch (const EOptimizeFailed& e) {
        // The layout cannot be cut by the device's rules; keep the cuts as
        // they are rather than hand an empty cut list to the device.
        CutsLogWarning(vm::Format("Cuts not ordered for the device: %s", e.Message()));
        return false;
      }
    }
    if (twoDimensionMoves) {
      Extended cx = 0, cy = 0;
      for (auto& c : theItems) {
        // The order stays and only directions change. From (0, 0), a cut from (0, 600) to (0, 0)
        // is reversed, and the next distance is measured from (0, 600). On a tie the direction is
        // kept.
        if (Distance(cx, cy, c->GetPosX(), c->GetPosY()) > Distance(cx, cy, c->GetTarX(), c->GetTarY()))
          c->Reverse();
        cx = c->GetTarX();
        cy = c->GetTarY();
      }
    }
    ReindexIds();
    return true;
  }

  // The device can make partial cuts: join touching collinear cuts, then take
  // the nearest cut next.
  if (canCrossCuts) {
    bool joinedAny = true;
    // One pass is not enough, because a joined cut can reach one it passed before. With 0-100,
    // 200-300 and 100-200 on one line, the first pass makes 0-200 and the second 0-300.
    while (joinedAny) {
      joinedAny = false;
      for (size_t i = 0; i < theItems.size(); ++i) {
        size_t j = i + 1;
        while (j < theItems.size()) {
          TCut& a = *theItems[i];
          const TCut& b = *theItems[j];
          bool joined = false;
          if (a.IsVertical() && b.IsVertical() && b.GetPosX() == a.GetPosX()) {
            // Cuts join only where one ends and the other starts: 200 to 400 and 0 to 200 become 0
            // to 400. The earlier cut in the list survives with its id.
            if (b.GetTarY() == a.GetPosY()) {
              a.SetPosY(b.GetPosY());
              joined = true;
            } else if (a.GetTarY() == b.GetPosY()) {
              a.SetTarY(b.GetTarY());
              joined = true;
            }
          }
          if (!joined && a.GetPosY() == a.GetTarY() && b.GetPosY() == b.GetTarY() && b.GetPosY() == a.GetTarY()) {
            if (b.GetTarX() == a.GetPosX()) {
              a.SetPosX(b.GetPosX());
              joined = true;
            } else if (a.GetTarX() == b.GetPosX()) {
              a.SetTarX(b.GetTarX());
              joined = true;
            }
          }
          if (joined) {
            // The next cut slides into place j, so j advances only when nothing was joined.
            theItems.erase(theItems.begin() + static_cast<std::ptrdiff_t>(j));
            joinedAny = true;
          } else {
            ++j;
          }
        }
      }
    }
  }

  Extended cx = 0, cy = 0;
  // Places before k are settled. Each round picks, from the rest, the cut nearest to the end of
  // the previous one, starting from (0, 0).
  for (size_t k = 0; k < theItems.size(); ++k) {
    Extended best = 2147483647.0L;
    size_t bestIdx = k;
    bool bestReversed = false;
    for (size_t i = k; i < theItems.size(); ++i) {
      const TCut& c = *theItems[i];
      const Extended ds = Distance(cx, cy, c.GetPosX(), c.GetPosY());
      Extended d = ds;
      bool reversed = false;
      // Without two-dimensional moves only the start point counts and no cut is reversed.
      if (twoDimensionMoves) {
        const Extended dt = Distance(cx, cy, c.GetTarX(), c.GetTarY());
        if (ds > dt) {
          d = dt;
          reversed = true;
        }
      }
      // The strict comparison lets the earlier cut win a tie. If none beats the starting limit,
      // the cut at k stays where it is.
      if (d < best) {
        best = d;
        bestIdx = i;
        bestReversed = reversed;
      }
    }
    std::swap(theItems[k], theItems[bestIdx]);
    if (bestReversed) theItems[k]->Reverse();
    cx = theItems[k]->GetTarX();
    cy = theItems[k]->GetTarY();
  }
  // The swaps and joins above did not touch the index map, so ids would lead to the wrong cuts
  // without this.
  ReindexIds();
  return true;
}

}  // namespace qv
