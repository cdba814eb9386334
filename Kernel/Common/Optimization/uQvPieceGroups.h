// Blocks of equal pieces.
//
// Before a stock item is searched, many equal rectangular search pieces may be packed
// into rectangular blocks, so that the search handles one block piece instead of
// dozens of small ones. TQvPieceGroups changes the task's search-piece list in place:
// the grouped pieces leave it and one search piece per block takes the place of the
// first of them. Ungroup replaces each placed block of a layout by its pieces.
//
// Group makes blocks of a share of the usable stock area while big (then mid-sized)
// pieces are scarce; Reduce packs very small pieces that come in great numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "uQvAlgorithmPieces.h"
#include "uQvTypes.h"

namespace qv {

class IFormat;
class IMaterial;
class ISheet;
class TUsedSheet;

// The grouping thresholds of the run, captured from the internals settings when a run
// starts (driving thread only).
struct TGroupingThresholds {
  Extended BigBoundary = 0.4L;
  Extended MidBoundary = 0.15L;
  Extended BigLimit = 0.6L;
  Extended MidLimit = 0.3L;
};
TGroupingThresholds& GroupingThresholds();

// One piece inside a block.
class TQvPieceGroupItem {
 public:
  TQvPieceGroupItem(std::shared_ptr<IFormat> aFormat, int32_t aPosX, int32_t aPosY, uint16_t aRotation,
                    bool aMirrored)
      : theFormat(std::move(aFormat)), thePosX(aPosX), thePosY(aPosY), theRotation(aRotation),
        theMirrored(aMirrored) {}
  const std::shared_ptr<IFormat>& Format() const { return theFormat; }
  int32_t PosX() const { return thePosX; }  // along the block's length
  int32_t PosY() const { return thePosY; }  // along the block's width
  uint16_t Rotation() const { return theRotation; }
  bool Mirrored() const { return theMirrored; }

 private:
  std::shared_ptr<IFormat> theFormat;
  int32_t thePosX, thePosY;
  uint16_t theRotation;
  bool theMirrored;
};

// One block: its pieces, and the piece that stands for it in the search.
class TQvPieceGroup {
 public:
  TQvPieceGroup(std::shared_ptr<IFormat> aGroupFormat, int32_t aLength, int32_t aWidth, int64_t aWaste)
      : theGroupFormat(std::move(aGroupFormat)), theLength(aLength), theWidth(aWidth),
        theField(int64_t(aLength) * aWidth), theWaste(aWaste) {}
  const std::shared_ptr<IFormat>& GroupFormat() const { return theGroupFormat; }
  int32_t Length() const { return theLength; }  // kerfs between the pieces included
  int32_t Width() const { return theWidth; }
  int64_t Field() const { return theField; }
  int64_t Weight() const { return theWeight; }
  void SetWeight(int64_t aValue) { theWeight = aValue; }
  int64_t Waste() const { return theWaste; }
  int32_t Count() const { return static_cast<int32_t>(theItems.size()); }
  const TQvPieceGroupItem& operator[](int32_t aIdx) const { return theItems.at(static_cast<size_t>(aIdx)); }
  void Add(TQvPieceGroupItem aItem) { theItems.push_back(std::move(aItem)); }

 private:
  std::shared_ptr<IFormat> theGroupFormat;
  int32_t theLength, theWidth;
  int64_t theField;
  int64_t theWeight = 0;
  int64_t theWaste;
  std::vector<TQvPieceGroupItem> theItems;
};

class TQvPieceGroups {
 public:
  // A class of equal search pieces.
  class TSamePiece {
   public:
    explicit TSamePiece(const TQvAlgorithmPiece& aFirst);
    int32_t Length() const { return theLength; }
    int32_t Width() const { return theWidth; }
    int64_t Field() const { return theField; }
    bool Mirrored() const { return theMirrored; }
    uint16_t Rotation() const { return theRotation; }
    TAllowedTransformations AllowedTransformations() const { return theAllowedTransformations; }
    uint16_t RotationStep() const { return theRotationStep; }
    int32_t Priority() const { return thePriority; }
    TFieldSum SumField() const { return theSumField; }
    int32_t Count() const { return static_cast<int32_t>(thePieces.size()); }
    const std::vector<TQvAlgorithmPiece*>& Pieces() const { return thePieces; }

   private:
    friend class TQvPieceGroups;
    int32_t theLength, theWidth;
    int64_t theField;
    bool theMirrored;
    uint16_t theRotation;
    TAllowedTransformations theAllowedTransformations;
    uint16_t theRotationStep;
    int32_t thePriority;
    TFieldSum theSumField = 0;  // over pieces of an offer (see TFieldSum)
    std::vector<TQvAlgorithmPiece*> thePieces;  // not owned, in search-list order
  };

  TQvPieceGroups() = default;
  TQvPieceGroups(const TQvPieceGroups&) = delete;
  TQvPieceGroups& operator=(const TQvPieceGroups&) = delete;

  // "length:width:mirrored:rotation:transformations:step" of a search piece, with
  // ":priority" behind it when the piece has one (see TQvAlgorithmPiece::Priority).
  static std::string GetPieceKey(const TQvAlgorithmPiece& aPiece);

  // Sorts the plain rectangles of aPieces into classes of equal pieces. aPieces is
  // changed in place by Group and Reduce and must outlive this object's use of it.
  void Prepare(std::shared_ptr<IMaterial> aMaterial, TQvAlgorithmPieces* aPieces);
  // Makes blocks of a share of the usable area of aSheet while big, then mid-sized
  // pieces cover less than the run's limits.
  void Group(const ISheet& aSheet, Extended aBigBound, Extended aMidBound);
  // Packs classes of at least 100 tiny pieces into blocks of about a thousandth of the
  // stock area, leaving between 20 and 100 of each loose.
  void Reduce(const ISheet& aSheet);
  // Replaces every placed block of aUsedSheet by its pieces at their places.
  void Ungroup(TUsedSheet& aUsedSheet) const;
  // Whether Group is worth running on aSheet.
  bool NeedGrouping(const ISheet& aSheet) const;

  // The blocks.
  int32_t Count() const { return static_cast<int32_t>(theGroups.size()); }
  const TQvPieceGroup& operator[](int32_t aIdx) const { return *theGroups.at(static_cast<size_t>(aIdx)); }
  // Frees the blocks (the classes stay until the next Prepare).
  void Clear() { theGroups.clear(); }

  int32_t SamePieceCount() const { return static_cast<int32_t>(theSamePieces.size()); }
  const TSamePiece& SamePiece(int32_t aIdx) const { return *theSamePieces.at(static_cast<size_t>(aIdx)); }
  TFieldSum Field() const { return theField; }

 private:
  struct TChoice {
    int32_t Index = -1;
    int32_t Nx = 0, Ny = 0;
  };
  TChoice BestToGroup(Extended aBound, int64_t aUsableLength, int64_t aUsableWidth, Extended aUsableArea);
  void CreateGroup(TSamePiece& aSamePiece, int32_t aNx, int32_t aNy);
  int64_t Kerf() const;

  std::shared_ptr<IMaterial> theMaterial;
  TQvAlgorithmPieces* thePieces = nullptr;
  std::vector<std::unique_ptr<TSamePiece>> theSamePieces;
  // The values of GetPieceKey, compared as numbers: the same classes, without making
  // a text per piece for every stock item.
  struct TPieceKey {
    int64_t Length, Width;
    bool Mirrored;
    uint16_t Rotation;
    uint32_t Transformations;
    uint16_t RotationStep;
    int32_t Priority;  // pieces placed first when the stock is short are never packed with others
    bool operator==(const TPieceKey&) const = default;
  };
  struct TPieceKeyHash {
    size_t operator()(const TPieceKey& aKey) const noexcept;
  };
  static TPieceKey PieceKeyOf(const TQvAlgorithmPiece& aPiece);
  std::unordered_map<TPieceKey, TSamePiece*, TPieceKeyHash> theSamePieceMap;
  TFieldSum theField = 0;  // of every piece offered (see TFieldSum)
  std::vector<std::unique_ptr<TQvPieceGroup>> theGroups;
};

}  // namespace qv
