// TDivider: can a layout be cut out of its sheet with guillotine cuts that respect
// the cut rules (minimum distance between cuts, cut lengths, cut depth, strip
// cutting), and which waste rectangles does the best way of cutting leave?
//
// The sheet is divided recursively along candidate cut lines at piece edges. The
// division whose waste is least fragmented and best reusable wins, and the
// direction of its first cut is reported. Two memos (TWasteHistory) remember the
// result of every sub-region examined during one Divide call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "EngineClock.h"
#include "EngineRunState.h"
#include "RecordArray.h"
#include "uQvTypes.h"
#include "uRectsOnPos.h"

namespace qv {

// One memoised result of a region.
class TWasteHistoryEntry {
 public:
  TWasteHistoryEntry(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, int32_t aCutDepth,
                     TCutDirection aCutDirection, TCutDirection aFirstCutDir, const TRectsOnPos* aWaste);

  int32_t theLeft, theTop, theLength, theWidth;
  int32_t theCutDepth;             // depth the region needed beyond the depth it was entered with
  TCutDirection theCutDirection;   // the cut that created the region
  TCutDirection theFirstCutDir;    // the first cut inside the region
  std::unique_ptr<TRectsOnPos> theWaste;
};

// Memo of regions, keyed on the full position and size (no packing of the values,
// so long work pieces never alias one another).
class TWasteHistory {
 public:
  // Adds an entry unless the region is present; the waste is copied.
  void Add(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, int32_t aCutDepth,
           TCutDirection aCutDirection, TCutDirection aFirstCutDir, const TRectsOnPos* aWaste);
  const TWasteHistoryEntry* Find(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth) const;
  void Clear() { theEntries.clear(); }
  size_t Count() const { return theEntries.size(); }

 private:
  struct TKey {
    int32_t Left, Top, Length, Width;
    bool operator==(const TKey&) const = default;
  };
  struct THash {
    size_t operator()(const TKey& k) const noexcept {
      uint64_t a = (static_cast<uint64_t>(static_cast<uint32_t>(k.Left)) << 32) | static_cast<uint32_t>(k.Top);
      uint64_t b = (static_cast<uint64_t>(static_cast<uint32_t>(k.Length)) << 32) | static_cast<uint32_t>(k.Width);
      uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2));
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };
  std::unordered_map<TKey, TWasteHistoryEntry, THash> theEntries;
};

// Regions that could not be cut out, with the depth and the direction of the cut they
// were entered with: the same question asked again gets the same answer without the
// search.
class TFailedRegions {
 public:
  void Add(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, int32_t aDepth, TCutDirection aCutDir) {
    theKeys.insert({aLeft, aTop, aLength, aWidth, aDepth, aCutDir});
  }
  bool Has(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, int32_t aDepth,
           TCutDirection aCutDir) const {
    return theKeys.count({aLeft, aTop, aLength, aWidth, aDepth, aCutDir}) != 0;
  }
  void Clear() { theKeys.clear(); }

 private:
  struct TKey {
    int32_t Left, Top, Length, Width, Depth;
    TCutDirection CutDir;
    bool operator==(const TKey&) const = default;
  };
  struct THash {
    size_t operator()(const TKey& k) const noexcept {
      uint64_t a = (static_cast<uint64_t>(static_cast<uint32_t>(k.Left)) << 32) | static_cast<uint32_t>(k.Top);
      uint64_t b = (static_cast<uint64_t>(static_cast<uint32_t>(k.Length)) << 32) | static_cast<uint32_t>(k.Width);
      uint64_t c = (static_cast<uint64_t>(static_cast<uint32_t>(k.Depth)) << 8) | k.CutDir;
      uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2));
      h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull ^ c;
      return static_cast<size_t>(h ^ (h >> 31));
    }
  };
  std::unordered_set<TKey, THash> theKeys;
};

enum TDividerStyle : uint8_t { ds_Horizontal = 0, ds_Vertical = 1 };

// A candidate cut line: ds_Horizontal runs along X from (X, Y), ds_Vertical along Y.
struct TDividerCut {
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Length = 0;
  TDividerStyle Style = ds_Horizontal;
  int32_t Note = 0;
};

// Indices of the pieces of a layout that lie inside a region, in the layout's order.
using TRegionPieces = std::vector<int32_t>;

// The candidate cut lines of one region. Items are numbered from 1.
class TDividerCuts {
 public:
  void Clear(bool aFree = false) { theData.Clear(aFree); }
  bool HasOfType(TDividerStyle aType) const;
  void RemoveOfType(TDividerStyle aType);
  void SortByNote();
  void SortByX();
  void SortByY();
  // Adds a line with Note 0 unless the same line is present.
  void Add(int32_t aX, int32_t aY, int32_t aLength, TDividerStyle aStyle);
  // aIdx from 1 to Count().
  void Delete(int32_t aIdx);
  TDividerCut* GetItem(int32_t aIdx);
  int32_t Count() const { return theData.Count(); }
  // Fills the list with the lines of a region (see TDivider).
  void FindInRect(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, const TRectsOnPos& aComb,
                  int32_t aMinCutSize, int32_t aMaxCutSizeAtRightEdge, int32_t aMaxCutSizeAtBottomEdge,
                  int32_t aMaxHorzCutLength, int32_t aMaxVertCutLength, int32_t& aNumRects);
  // The same for a region whose pieces are known (aInside); sorts and sweeps instead
  // of comparing every line with every piece. aRightBorder and aBottomBorder are the
  // allowances for a line's rest before the region's right and bottom borders
  // (EngineRests.h); below 0 the edge allowances.
  void FindInRegion(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, const TRectsOnPos& aComb,
                    const TRegionPieces& aInside, int32_t aMinCutSize, int32_t aMaxCutSizeAtRightEdge,
                    int32_t aMaxCutSizeAtBottomEdge, int32_t aMaxHorzCutLength, int32_t aMaxVertCutLength,
                    int32_t aRightBorder = -1, int32_t aBottomBorder = -1);

  // The same by pairing every line with every piece (what FindInRegion does for at
  // most kFewPieces pieces, where it is cheaper).
  static constexpr int32_t kFewPieces = 16;
  void FindAmongFew(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, const TRectsOnPos& aComb,
                    const TRegionPieces& aInside, int32_t aMinCutSize, int32_t aMaxCutSizeAtRightEdge,
                    int32_t aMaxCutSizeAtBottomEdge, int32_t aMaxHorzCutLength, int32_t aMaxVertCutLength,
                    int32_t aRightBorder = -1, int32_t aBottomBorder = -1);

 private:
  TRecordArray<TDividerCut> theData;
};

class TDivider {
 public:
  TDivider();

  // Clears both memos and resets the cut rules to their defaults (no recycle sizes,
  // no minimum cut, unlimited cut lengths and depth).
  void Clear();

  // The waste rectangles of the best guillotine division of the region, or null
  // when the layout aComb cannot be cut within the rules (or the division was
  // cancelled). aFirstCutDir receives the direction of the region's first cut
  // (cdAny when it needs none). aPrefCutDir is the direction the region is taken
  // to have been cut in.
  std::unique_ptr<TRectsOnPos> Divide(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth,
                                      const TRectsOnPos& aComb, TCutDirection aPrefCutDir,
                                      TCutDirection& aFirstCutDir);

  // Sum of the boundaries shared by two rectangles of the list.
  static int64_t WasteAdjacency(const TRectsOnPos& aList);

  // A division weighs, for each region, several ways of cutting it (every line at the
  // top, up to three per direction below, one once 25 ms pass without a better one).
  // After this many seconds of one division every region keeps the first way that
  // works: a layout of hundreds of strips or small pieces is otherwise weighed for
  // seconds, past any time limit.
  static constexpr double kFirstWaySeconds = 0.05;
  // In a hurry (the run's time is up) every region of a layout of more than
  // kHurriedPieces pieces keeps the first way that works from the start of a division, as
  // it would after kFirstWaySeconds. Kept until set again.
  void SetHurried(bool aValue) { theHurried = aValue; }
  static constexpr int32_t kHurriedPieces = 150;

  // The regions the last Divide searched (those it answered from its memos not counted).
  int64_t RegionsSearched() const { return theRegionsSearched; }
  // The pieces of those regions, added up: the work the last Divide did.
  int64_t PiecesWeighed() const { return thePiecesWeighed; }

  // The state of the engine's run: once it says stop, a running division gives up
  // (returning null). Null: never.
  void SetRunState(const TRunState* aRun) { theRun = aRun; }
  void SetClock(std::shared_ptr<TEngineClock> aClock) { theClock = std::move(aClock); }
  // A division whose recursion reaches below this stack address raises
  // EEngineDepthError (null: no limit).
  void SetStackLimit(const char* aLimit) { theStackLimit = aLimit; }

  int32_t theSheetLength = 0, theSheetWidth = 0;
  // The stock item the sheet is cut from, which messages name the sheet by (0 x 0:
  // the sheet's own size).
  int32_t theStockLength = 0, theStockWidth = 0;
  // The sheet as messages name it ("2800x2070").
  std::string SheetText() const;
  int32_t theMinShorterRecycleSize = 0, theMinLongerRecycleSize = 0;
  int32_t thePrefShorterRecycleSize = 0, thePrefLongerRecycleSize = 0;
  int32_t theMinCutSize = 0, theMaxCutSizeAtRightEdge = 0, theMaxCutSizeAtBottomEdge = 0;
  // The engine's allowances before a trimmed right and bottom sheet edge (EngineRests.h).
  int32_t theTrimmedRightEdgeRest = 0, theTrimmedBottomEdgeRest = 0;
  TStripCutting theStripCutting = scNone;
  int32_t theMaxHorzCutLength = kUnlimited, theMaxVertCutLength = kUnlimited;
  int32_t theMaxCutDepth = kUnlimited;  // direction changes; kUnlimited = no limit
  // The kerf every piece is enlarged by (0: not known): a part no wider than it holds no
  // material, so no line cuts one off while the region has another line.
  int32_t theKerf = 0;
  vm::TDateTime theLastFoundDate = 0;

 private:
  void ResetSettings();
  void ForgetRegions() {
    theWasteHistory.Clear();
    theDepthHistory.Clear();
    theFailedRegions.Clear();
    theFailedDepths.Clear();
  }
  void CheckStackRoom() const;
  bool DepthLimited() const { return theMaxCutDepth != kUnlimited; }
  bool theHurried = false;
  bool theHurriedNow = false;  // theHurried, for the layout being divided
  // Whether the running division has weighed ways of cutting for kFirstWaySeconds.
  bool FirstWayTime() const;
  bool Cancelled() const { return theRun && theRun->Stopped(); }
  // aInside: the pieces of aComb inside the region. A region is always cut out along
  // lines that cross no piece, so every piece lies inside it or wholly outside.
  std::unique_ptr<TRectsOnPos> DivideRegion(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth,
                                            const TRectsOnPos& aComb, const TRegionPieces& aInside,
                                            int32_t aDepth, TCutDirection aCutDir, int32_t& aCutDepth,
                                            TCutDirection& aFirstCutDir);
  bool TryCut(const TDividerCut& aLine, int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth,
              const TRectsOnPos& aComb, const TRegionPieces& aInside, int32_t aDepth, TCutDirection aCutDir,
              TRectsOnPos& aInto, int32_t& aCutDepth, TCutDirection& aFirstCutDir);
  bool CheckDepth(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, const TRectsOnPos& aComb,
                  const TRegionPieces& aInside, int32_t aDepth, TCutDirection aCutDir, int32_t& aCutDepth,
                  TCutDirection& aFirstCutDir);
  bool TryCutDepth(const TDividerCut& aLine, int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth,
                   const TRectsOnPos& aComb, const TRegionPieces& aInside, int32_t aDepth, TCutDirection aCutDir,
                   int32_t& aCutDepth, TCutDirection& aFirstCutDir);
  void ApplyStripRule(TDividerCuts& aCuts, int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth) const;
  void Memoise(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, int32_t aCutDepth,
               TCutDirection aCutDir, TCutDirection aFirstCutDir, const TRectsOnPos* aWaste) {
    theWasteHistory.Add(aLeft, aTop, aLength, aWidth, aCutDepth, aCutDir, aFirstCutDir, aWaste);
  }

  TWasteHistory theWasteHistory;
  TWasteHistory theDepthHistory;
  TFailedRegions theFailedRegions;  // of the division
  TFailedRegions theFailedDepths;   // of the depth check
  int64_t theRegionsSearched = 0;
  int64_t thePiecesWeighed = 0;
  vm::TDateTime theDivideStart = 0;  // of the running Divide
  const TRunState* theRun = nullptr;
  const char* theStackLimit = nullptr;
  std::shared_ptr<TEngineClock> theClock = TEngineClock::System();
};

}  // namespace qv
