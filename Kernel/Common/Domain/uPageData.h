// One output page of a used sheet: the page's own rotation and mirroring, its
// status, the sheet's cuts as laid out (sheet cuts) and the same cuts turned
// into the page's orientation and ordered for the device (page cuts), the
// plotter parameters, the kerf and the sheet's size and edging. It transforms
// points between sheet coordinates and page coordinates.
//
// The effective rotation and mirroring combine the page's own with the
// plotter's defaults and axes. A setter that would give an effective rotation
// other than a multiple of 90 degrees raises and changes nothing; the page cuts
// are recalculated into a new list that replaces the old one only on success.
#pragma once

#include <cstdint>
#include <memory>

#include "uCuts.h"
#include "uIPlotterInfo.h"
#include "uQvTypes.h"

namespace vm {
class TVmBinaryStream;
}

namespace qv {

enum TPageStatus : uint8_t { sPlotted = 0, sSaved = 1 };
using TPageStatuses = TEnumSet<TPageStatus>;

struct TPagePoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPagePoint&) const = default;
};

// The four edging values of a page, left (west), top (north), right (east),
// bottom (south).
struct TPageEdging {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool operator==(const TPageEdging&) const = default;
};

class TPageData {
 public:
  TPageData();
  // Index -1; everything else copied, with new cut lists and a new plotter object.
  static std::unique_ptr<TPageData> Copy(const TPageData& aOther);
  TPageData(const TPageData&) = delete;
  TPageData& operator=(const TPageData&) = delete;
  ~TPageData();

  // Copies everything but the index; the plotter values go into this page's
  // plotter object. Nothing is recalculated.
  void Assign(const TPageData& aOther);
  // Rotation, mirroring, status, cuts, kerf, size and edging to zero; the index
  // and the plotter values stay.
  void Clear();

  // The page record (version 52); Load accepts versions 5-12 and 20-52 and
  // raises "Wrong module version!" for any other. Both return true or raise.
  bool Save(vm::TVmBinaryStream& aStream) const;
  bool Load(vm::TVmBinaryStream& aStream);

  // The page's rotation and mirroring combined with the plotter's defaults and
  // axes; the rotation is brought into 0..359.
  void GetEffectiveModificator(int32_t& aRotation, TMirrorModes& aMirror) const;
  // Sheet to page, and page to sheet. A non-quarter effective rotation raises
  // "TPageData.CalcPoint - wrong angle!" (UnCalcPoint likewise) and leaves the
  // point as it was.
  void CalcPoint(int32_t& aX, int32_t& aY) const;
  void UnCalcPoint(int32_t& aX, int32_t& aY) const;
  void CalcPointF(Extended& aX, Extended& aY) const;
  void UnCalcPointF(Extended& aX, Extended& aY) const;
  // The sheet position of the page's origin.
  void GetOriginPoint(int32_t& aX, int32_t& aY) const;
  // The signs of the page axes in sheet terms.
  TPagePoint GetDirection() const;

  // The page's edging after a turn by aRotation (0, 90, 180, 270) and the
  // mirroring: each side takes the edging of the sheet side that moves there.
  static TPageEdging CalcPageEdging(int32_t aRotation, TMirrorModes aMirror, const TPageEdging& aSheetEdging);

  int32_t GetIndex() const { return theIndex; }
  void SetIndex(int32_t aValue) { theIndex = aValue; }
  int32_t GetRotation() const { return theRotation; }
  void SetRotation(int32_t aValue);
  TMirrorModes GetMirror() const { return theMirror; }
  void SetMirror(TMirrorModes aValue);
  TPageStatuses GetStatus() const { return theStatus; }
  void SetStatus(TPageStatuses aValue) { theStatus = aValue; }
  // The page cuts.
  const TCuts& GetCuts() const { return *theCuts; }
  // The sheet cuts as laid out.
  const TCuts& GetTrueOrigCuts() const { return *theTrueOrigCuts; }
  // Takes a copy of aCuts as the sheet cuts and recalculates; null empties
  // both lists without recalculating.
  void SetCuts(const TCuts* aCuts);
  int32_t GetKerf() const { return theKerf; }
  void SetKerf(int32_t aValue) { theKerf = aValue; }
  int32_t GetSheetLength() const { return theSheetLength; }
  void SetSheetLength(int32_t aValue) { theSheetLength = aValue; }
  int32_t GetSheetWidth() const { return theSheetWidth; }
  void SetSheetWidth(int32_t aValue) { theSheetWidth = aValue; }
  int32_t GetSheetEdgingLeft() const { return theSheetEdgingLeft; }
  void SetSheetEdgingLeft(int32_t aValue) { theSheetEdgingLeft = aValue; }
  int32_t GetSheetEdgingTop() const { return theSheetEdgingTop; }
  void SetSheetEdgingTop(int32_t aValue) { theSheetEdgingTop = aValue; }
  int32_t GetSheetEdgingRight() const { return theSheetEdgingRight; }
  void SetSheetEdgingRight(int32_t aValue) { theSheetEdgingRight = aValue; }
  int32_t GetSheetEdgingBottom() const { return theSheetEdgingBottom; }
  void SetSheetEdgingBottom(int32_t aValue) { theSheetEdgingBottom = aValue; }
  const IPlotterInfoPtr& GetPlotterInfo() const { return thePlotterInfo; }
  // Stores the reference (shared, not copied) and recalculates; null raises.
  void SetPlotterInfo(IPlotterInfoPtr aPlotterInfo);

 private:
  // Effective values for a page rotation, mirroring and plotter.
  static void EffectiveModificator(int32_t aPageRotation, TMirrorModes aPageMirror, const IPlotterInfo& aPlotter,
                                   int32_t& aRotation, TMirrorModes& aMirror);
  // The page cuts for these values, computed from aSheetCuts.
  std::unique_ptr<TCuts> CalcPageCuts(const TCuts& aSheetCuts, int32_t aRotation, TMirrorModes aMirror,
                                      const IPlotterInfo& aPlotter) const;

  int32_t theIndex = -1;
  int32_t theRotation = 0;
  TMirrorModes theMirror;
  TPageStatuses theStatus;
  std::unique_ptr<TCuts> theTrueOrigCuts;
  std::unique_ptr<TCuts> theCuts;
  IPlotterInfoPtr thePlotterInfo;
  int32_t theKerf = 0;
  int32_t theSheetLength = 0;
  int32_t theSheetWidth = 0;
  int32_t theSheetEdgingLeft = 0;
  int32_t theSheetEdgingTop = 0;
  int32_t theSheetEdgingRight = 0;
  int32_t theSheetEdgingBottom = 0;
};

}  // namespace qv
