/*
 * Derives the cuts of an output page from the cuts of its sheet, converts points both ways between
 * the two, and reads and writes the page record. The geometry rests on EffectiveModificator, which
 * merges the page's turn and mirroring with the plotter's; the turn is applied first and the
 * mirroring second. theTrueOrigCuts is the source and theCuts the result, so each recalculation
 * starts from the sheet cuts and successive turns never add up. Sheet size, edging and kerf are
 * read during a recalculation, so they must be set before the call that triggers it. Copy, Assign
 * and Load take over both lists without recalculating.
 */
#include "uPageData.h"

#include <utility>

#include "uPlotterInfo.h"
#include "uQvRecordRange.h"
#include "uVmBinaryStream.h"
#include "uVmExceptions.h"

namespace qv {

namespace {

// The remainder keeps the sign of the dividend in C++, so a negative angle needs one more turn:
// -90 stays -90 after the division and becomes 270, while 450 becomes 90.
int32_t NormalizeAngle(int64_t aAngle) {
  int64_t a = aAngle % 360;
  if (a < 0) a += 360;
  return static_cast<int32_t>(a);
}

// Expects an angle already brought into 0..359; 360 or -90 would be refused.
bool IsQuarter(int32_t aRotation) {
  return aRotation == 0 || aRotation == 90 || aRotation == 180 || aRotation == 270;
}

// Works on its own copy of the set, so the caller has to store the result. Toggling the same mode
// twice gives the starting set again.
TMirrorModes Toggle(TMirrorModes aMirror, TMirrorMode aMode) {
  return aMirror.Contains(aMode) ? aMirror.Exclude(aMode) : aMirror.Include(aMode);
}

// The rotation step and mirroring of a point, sheet to page. T is int64_t for
// the integer transforms (results fit 32 bits for points on the sheet) or
// Extended.
template <class T>
bool CalcPointT(int32_t aRotation, TMirrorModes aMirror, T aL, T aW, T& aX, T& aY) {
  // Both formulas read the original aX and aY, so the results are gathered in locals and written
  // back at the end. l2 and w2 are the page's length and width, swapped for a quarter turn. On a
  // sheet of 1000 by 600, the point (100, 200) turned by 90 gives (200, 900) on a page of 600 by
  // 1000.
  T x, y, l2, w2;
  switch (aRotation) {
    case 0:
      x = aX;
      y = aY;
      l2 = aL;
      w2 = aW;
      break;
    case 90:
      x = aY;
      y = aL - aX;
      l2 = aW;
      w2 = aL;
      break;
    case 180:
      x = aL - aX;
      y = aW - aY;
      l2 = aL;
      w2 = aW;
      break;
    case 270:
      x = aW - aY;
      y = aX;
      l2 = aW;
      w2 = aL;
      break;
    default:
      return false;
  }
  // Mirroring runs inside the turned page and therefore uses l2 and w2, not the sheet size. In the
  // example above a horizontal mirror turns x = 200 into 600 - 200 = 400.
  if (aMirror.Contains(mHorizontal)) x = l2 - x;
  if (aMirror.Contains(mVertical)) y = w2 - y;
  aX = x;
  aY = y;
  return true;
}

// The inverse of CalcPointT: it undoes the mirroring first and the turn second. Page point (400,
// 900) of the 90 degree example goes back through px = 600 - 400 = 200 to aX = 1000 - 900 = 100
// and aY = 200. A change to one of the two templates needs the matching change in the other.
template <class T>
bool UnCalcPointT(int32_t aRotation, TMirrorModes aMirror, T aL, T aW, T& aX, T& aY) {
  if (!IsQuarter(aRotation)) return false;
  const bool turned = aRotation == 90 || aRotation == 270;
  const T l2 = turned ? aW : aL;
  const T w2 = turned ? aL : aW;
  T px = aX;
  T py = aY;
  if (aMirror.Contains(mHorizontal)) px = l2 - px;
  if (aMirror.Contains(mVertical)) py = w2 - py;
  switch (aRotation) {
    case 0:
      aX = px;
      aY = py;
      break;
    case 90:
      aX = aL - py;
      aY = px;
      break;
    case 180:
      aX = aL - px;
      aY = aW - py;
      break;
    // Only 270 can arrive here, because IsQuarter has turned away all other angles.
    default:
      aX = py;
      aY = aW - px;
      break;
  }
  return true;
}

// Save writes this number and Load accepts nothing above it. A new record layout needs a higher
// number and a branch for the older layout, here or in TPlotterInfo::LoadFromStream, which
// receives the same number.
constexpr uint16_t kPageVersion = 52;

// The low byte of a stored set; bits outside the set make the record unreadable.
template <class TSet>
TSet ReadSet32(vm::TVmBinaryStream& aStream) {
  // The upper three bytes are ignored: a stored 0x0102 is read as 2, while a stored 4 raises.
  const uint8_t bits = static_cast<uint8_t>(aStream.ReadInteger() & 0xFF);
  if (bits & ~0x03u) throw vm::EVmBinaryStreamError("Error reading file!");
  return TSet::FromBits(bits);
}

}  // namespace

// The three objects are created here and only ever replaced by other objects, so the remaining
// methods use them without a null test.
TPageData::TPageData()
    : theTrueOrigCuts(std::make_unique<TCuts>()), theCuts(std::make_unique<TCuts>()),
      thePlotterInfo(TPlotterInfo::Create()) {}

TPageData::~TPageData() = default;

// The fields are listed by hand here, in Assign, in Clear, in Save and in Load; a new field has to
// be added to each of them that should carry it.
std::unique_ptr<TPageData> TPageData::Copy(const TPageData& aOther) {
  auto p = std::make_unique<TPageData>();
  p->theIndex = -1;
  p->theRotation = aOther.theRotation;
  p->theMirror = aOther.theMirror;
  p->theStatus = aOther.theStatus;
  p->theTrueOrigCuts = TCuts::Copy(*aOther.theTrueOrigCuts);
  p->theCuts = TCuts::Copy(*aOther.theCuts);
  p->thePlotterInfo = TPlotterInfo::Copy(*aOther.thePlotterInfo);
  p->theKerf = aOther.theKerf;
  p->theSheetLength = aOther.theSheetLength;
  p->theSheetWidth = aOther.theSheetWidth;
  p->theSheetEdgingLeft = aOther.theSheetEdgingLeft;
  p->theSheetEdgingTop = aOther.theSheetEdgingTop;
  p->theSheetEdgingRight = aOther.theSheetEdgingRight;
  p->theSheetEdgingBottom = aOther.theSheetEdgingBottom;
  return p;
}

void TPageData::Assign(const TPageData& aOther) {
  if (this == &aOther) return;
  theRotation = aOther.theRotation;
  theMirror = aOther.theMirror;
  theStatus = aOther.theStatus;
  theTrueOrigCuts->Assign(*aOther.theTrueOrigCuts);
  theCuts->Assign(*aOther.theCuts);
  // The plotter object is overwritten in place, so anyone else holding the same pointer from
  // SetPlotterInfo or GetPlotterInfo sees the new values too.
  thePlotterInfo->Assign(*aOther.thePlotterInfo);
  theKerf = aOther.theKerf;
  theSheetLength = aOther.theSheetLength;
  theSheetWidth = aOther.theSheetWidth;
  theSheetEdgingLeft = aOther.theSheetEdgingLeft;
  theSheetEdgingTop = aOther.theSheetEdgingTop;
  theSheetEdgingRight = aOther.theSheetEdgingRight;
  theSheetEdgingBottom = aOther.theSheetEdgingBottom;
}

void TPageData::Clear() {
  theRotation = 0;
  theMirror = {};
  theStatus = {};
  theTrueOrigCuts->Clear();
  theCuts->Clear();
  theKerf = 0;
  theSheetLength = 0;
  theSheetWidth = 0;
  theSheetEdgingLeft = 0;
  theSheetEdgingTop = 0;
  theSheetEdgingRight = 0;
  theSheetEdgingBottom = 0;
}

// The order of the writes is the file format and must match the branch for current versions in
// Load: length comes before width, and the edging runs left, top, right, bottom.
bool TPageData::Save(vm::TVmBinaryStream& aStream) const {
  aStream.WriteWord(kPageVersion);
  aStream.WriteInteger(theIndex);
  aStream.WriteInteger(theRotation);
  aStream.WriteInteger(theMirror.Bits());
  aStream.WriteInteger(theStatus.Bits());
  theTrueOrigCuts->Save(aStream);
  theCuts->Save(aStream);
  TPlotterInfo::SaveToStream(aStream, *thePlotterInfo);
  aStream.WriteInteger(theKerf);
  aStream.WriteInteger(theSheetLength);
  aStream.WriteInteger(theSheetWidth);
  aStream.WriteInteger(theSheetEdgingLeft);
  aStream.WriteInteger(theSheetEdgingTop);
  aStream.WriteInteger(theSheetEdgingRight);
  aStream.WriteInteger(theSheetEdgingBottom);
  return true;
}

bool TPageData::Load(vm::TVmBinaryStream& aStream) {
  const uint16_t v = aStream.ReadWord();
  // There are three layouts. The oldest has a second cut list and no kerf or edging, the middle
  // one stores width before length, and the current one stores length first. Versions 13 to 19
  // fall in none of the ranges and are refused.
  const bool oldest = (v >= 5 && v <= 12) || (v >= 20 && v <= 23);
  const bool widthFirst = v >= 24 && v <= 31;
  const bool current = v >= 32 && v <= kPageVersion;
  if (!oldest && !widthFirst && !current) throw vm::Exception("Wrong module version!");

  // Everything is read into new objects first, so that a damaged record
  // leaves the page as it was.
  const int32_t index = aStream.ReadInteger();
  const int32_t rotation = aStream.ReadInteger();
  const TMirrorModes mirror = ReadSet32<TMirrorModes>(aStream);
  TPageStatuses status = ReadSet32<TPageStatuses>(aStream);
  status.Exclude(sSaved);
  auto sheetCuts = std::make_unique<TCuts>();
  sheetCuts->Load(aStream);
  if (oldest) {
    // The extra list of the oldest layout is not kept, but it must be read so that the stream
    // stands at the page cuts.
    TCuts dropped;
    dropped.Load(aStream);
  }
  auto pageCuts = std::make_unique<TCuts>();
  pageCuts->Load(aStream);
  // The record is read over a copy of the present plotter, because values that an older version
  // lacks keep what the target holds. Reading into thePlotterInfo directly would leave it half
  // changed when the stream raises.
  auto plotter = TPlotterInfo::Copy(*thePlotterInfo);
  TPlotterInfo::LoadFromStream(v, aStream, *plotter);
  // The zeros remain for kerf and edging when the oldest layout is read.
  int32_t kerf = 0, length = 0, width = 0, left = 0, top = 0, right = 0, bottom = 0;
  if (oldest) {
    width = aStream.ReadInteger();
    length = aStream.ReadInteger();
  } else {
    kerf = aStream.ReadInteger();
    if (widthFirst) {
      width = aStream.ReadInteger();
      length = aStream.ReadInteger();
    } else {
      length = aStream.ReadInteger();
      width = aStream.ReadInteger();
    }
    left = aStream.ReadInteger();
    top = aStream.ReadInteger();
    right = aStream.ReadInteger();
    bottom = aStream.ReadInteger();
  }

  // Sizes and trims of the sheet enter the geometry of the page: held to the range
  // of record coordinates.
  for (int32_t value : {kerf, length, width, left, top, right, bottom}) CheckPageValue(value);
  theIndex = index;
  theRotation = rotation;
  theMirror = mirror;
  theStatus = status;
  theTrueOrigCuts = std::move(sheetCuts);
  theCuts = std::move(pageCuts);
  thePlotterInfo->Assign(*plotter);
  theKerf = kerf;
  theSheetLength = length;
  theSheetWidth = width;
  theSheetEdgingLeft = left;
  theSheetEdgingTop = top;
  theSheetEdgingRight = right;
  theSheetEdgingBottom = bottom;
  return true;
}

void TPageData::EffectiveModificator(int32_t aPageRotation, TMirrorModes aPageMirror, const IPlotterInfo& aPlotter,
                                     int32_t& aRotation, TMirrorModes& aMirror) {
  // A mirroring set on both the page and the plotter cancels out, hence the exclusive or of the
  // bits.
  TMirrorModes mirror = TMirrorModes::FromBits(
      static_cast<uint8_t>((aPlotter.GetDefaultMirror().Bits() ^ aPageMirror.Bits()) & 3u));
  // The sum is taken in 64 bits so that two large 32-bit angles cannot overflow before they are
  // normalized.
  int64_t rotation = static_cast<int64_t>(aPlotter.GetDefaultRotation()) + aPageRotation;
  switch (aPlotter.GetAxisX()) {
    case adWest:
    case adSouth:
      mirror = Toggle(mirror, mHorizontal);
      break;
    default:
      break;
  }
  // A Y axis to the south needs no correction. West and east lie across it and add a quarter turn,
  // and west and north also flip vertically. With default rotation 270, page rotation 90 and the Y
  // axis east, the sum is 450 and the effective rotation 90.
  switch (aPlotter.GetAxisY()) {
    case adWest:
      rotation += 90;
      mirror = Toggle(mirror, mVertical);
      break;
    case adNorth:
      mirror = Toggle(mirror, mVertical);
      break;
    case adEast:
      rotation += 90;
      break;
    default:
      break;
  }
  aRotation = NormalizeAngle(rotation);
  aMirror = mirror;
}

void TPageData::GetEffectiveModificator(int32_t& aRotation, TMirrorModes& aMirror) const {
  EffectiveModificator(theRotation, theMirror, *thePlotterInfo, aRotation, aMirror);
}

void TPageData::CalcPoint(int32_t& aX, int32_t& aY) const {
  int32_t r;
  TMirrorModes m;
  GetEffectiveModificator(r, m);
  // The subtraction from the sheet size is done in 64 bits, and the caller's values are replaced
  // only after the angle has been accepted.
  int64_t x = aX, y = aY;
  if (!CalcPointT<int64_t>(r, m, theSheetLength, theSheetWidth, x, y))
    throw vm::Exception("TPageData.CalcPoint - wrong angle!");
  aX = static_cast<int32_t>(x);
  aY = static_cast<int32_t>(y);
}

void TPageData::UnCalcPoint(int32_t& aX, int32_t& aY) const {
  int32_t r;
  TMirrorModes m;
  GetEffectiveModificator(r, m);
  int64_t x = aX, y = aY;
  if (!UnCalcPointT<int64_t>(r, m, theSheetLength, theSheetWidth, x, y))
    throw vm::Exception("TPageData.UnCalcPoint - wrong angle!");
  aX = static_cast<int32_t>(x);
  aY = static_cast<int32_t>(y);
}

void TPageData::CalcPointF(Extended& aX, Extended& aY) const {
  int32_t r;
  TMirrorModes m;
  GetEffectiveModificator(r, m);
  // The caller's variables can be passed directly, since CalcPointT writes to them only when it
  // succeeds.
  if (!CalcPointT<Extended>(r, m, theSheetLength, theSheetWidth, aX, aY))
    throw vm::Exception("TPageData.CalcPoint - wrong angle!");
}

void TPageData::UnCalcPointF(Extended& aX, Extended& aY) const {
  int32_t r;
  TMirrorModes m;
  GetEffectiveModificator(r, m);
  if (!UnCalcPointT<Extended>(r, m, theSheetLength, theSheetWidth, aX, aY))
    throw vm::Exception("TPageData.UnCalcPoint - wrong angle!");
}

// Traces page point (0, 0) back to the sheet. For a 1000 by 600 sheet turned by 180 without
// mirroring this gives (1000, 600). The outputs stay untouched if UnCalcPoint raises.
void TPageData::GetOriginPoint(int32_t& aX, int32_t& aY) const {
  int32_t x = 0, y = 0;
  UnCalcPoint(x, y);
  aX = x;
  aY = y;
}

TPagePoint TPageData::GetDirection() const {
  int32_t r;
  TMirrorModes m;
  GetEffectiveModificator(r, m);
  // Each sign tells whether a page coordinate grows or falls with the sheet coordinate it is taken
  // from. At 90 degrees x comes from the sheet's y and y from L - x, which gives (1, -1). The swap
  // of the axes itself does not show in the result.
  TPagePoint p;
  switch (r) {
    case 0:
      p = {1, 1};
      break;
    case 90:
      p = {1, -1};
      break;
    case 180:
      p = {-1, -1};
      break;
    case 270:
      p = {-1, 1};
      break;
    default:
      throw vm::Exception("TPageData.GetDirection - wrong angle!");
  }
  if (m.Contains(mHorizontal)) p.X = -p.X;
  if (m.Contains(mVertical)) p.Y = -p.Y;
  return p;
}

TPageEdging TPageData::CalcPageEdging(int32_t aRotation, TMirrorModes aMirror, const TPageEdging& aSheetEdging) {
  const TPageEdging& s = aSheetEdging;
  // The sheet's own edging is the answer for 0 and also for an angle that is not one of the cases.
  // Edging 1, 2, 3, 4 (left, top, right, bottom) turned by 90 becomes 2, 3, 4, 1, and a horizontal
  // mirror then makes it 4, 3, 2, 1.
  TPageEdging e = s;
  // With x' = y, y' = L - x the sheet's top becomes the page's left side.
  switch (aRotation) {
    case 90:
      e = {s.Top, s.Right, s.Bottom, s.Left};
      break;
    case 180:
      e = {s.Right, s.Bottom, s.Left, s.Top};
      break;
    case 270:
      e = {s.Bottom, s.Left, s.Top, s.Right};
      break;
    default:
      break;
  }
  if (aMirror.Contains(mHorizontal)) std::swap(e.Left, e.Right);
  if (aMirror.Contains(mVertical)) std::swap(e.Top, e.Bottom);
  return e;
}

std::unique_ptr<TCuts> TPageData::CalcPageCuts(const TCuts& aSheetCuts, int32_t aRotation, TMirrorModes aMirror,
                                               const IPlotterInfo& aPlotter) const {
  auto cuts = TCuts::Copy(aSheetCuts);
  // Rotate and Mirror are given the size of the sheet, whereas Optimize below needs the size and
  // edging of the turned page. The turn has to precede the mirroring, as in CalcPointT, or cuts
  // and points would no longer agree.
  cuts->Rotate(aRotation, theSheetLength, theSheetWidth);
  cuts->Mirror(aMirror, aRotation, theSheetLength, theSheetWidth);
  int32_t l = theSheetLength;
  int32_t w = theSheetWidth;
  if (aRotation == 90 || aRotation == 270) std::swap(l, w);
  const TPageEdging e = CalcPageEdging(
      aRotation, aMirror, {theSheetEdgingLeft, theSheetEdgingTop, theSheetEdgingRight, theSheetEdgingBottom});
  // A layout the device rules cannot order keeps its transformed cuts (logged).
  cuts->Optimize(l, w, e.Left, e.Top, e.Right, e.Bottom, theKerf, aPlotter);
  return cuts;
}

void TPageData::SetRotation(int32_t aValue) {
  // Setting the present value does nothing, so this call cannot be used to refresh the cuts after
  // a change of size or kerf.
  if (aValue == theRotation) return;
  int32_t r;
  TMirrorModes m;
  EffectiveModificator(aValue, theMirror, *thePlotterInfo, r, m);
  if (!IsQuarter(r)) throw vm::Exception("TPageData.SetRotation - wrong angle!");
  // The calculation that may raise comes before the first assignment, so rotation and cuts always
  // change together.
  auto cuts = CalcPageCuts(*theTrueOrigCuts, r, m, *thePlotterInfo);
  theRotation = aValue;
  theCuts = std::move(cuts);
}

void TPageData::SetMirror(TMirrorModes aValue) {
  if (aValue == theMirror) return;
  int32_t r;
  TMirrorModes m;
  EffectiveModificator(theRotation, aValue, *thePlotterInfo, r, m);
  if (!IsQuarter(r)) throw vm::Exception("TPageData.SetMirror - wrong angle!");
  auto cuts = CalcPageCuts(*theTrueOrigCuts, r, m, *thePlotterInfo);
  theMirror = aValue;
  theCuts = std::move(cuts);
}

// There is no shortcut for an unchanged pointer: passing the same plotter again recalculates the
// page cuts, which is needed after its values were altered in place.
void TPageData::SetPlotterInfo(IPlotterInfoPtr aPlotterInfo) {
  if (!aPlotterInfo) throw vm::EArgumentException("TPageData.SetPlotterInfo - no plotter!");
  int32_t r;
  TMirrorModes m;
  EffectiveModificator(theRotation, theMirror, *aPlotterInfo, r, m);
  if (!IsQuarter(r)) throw vm::Exception("TPageData.SetPlotterInfo - wrong angle!");
  auto cuts = CalcPageCuts(*theTrueOrigCuts, r, m, *aPlotterInfo);
  thePlotterInfo = std::move(aPlotterInfo);
  theCuts = std::move(cuts);
}

void TPageData::SetCuts(const TCuts* aCuts) {
  if (aCuts == nullptr) {
    theTrueOrigCuts->Clear();
    theCuts->Clear();
    return;
  }
  int32_t r;
  TMirrorModes m;
  GetEffectiveModificator(r, m);
  if (!IsQuarter(r)) throw vm::Exception("TPageData.SetCuts - wrong angle!");
  // The argument is copied before either list is replaced, so it may be the page's own list from
  // GetTrueOrigCuts.
  auto sheetCuts = TCuts::Copy(*aCuts);
  auto cuts = CalcPageCuts(*sheetCuts, r, m, *thePlotterInfo);
  theTrueOrigCuts = std::move(sheetCuts);
  theCuts = std::move(cuts);
}

}  // namespace qv
