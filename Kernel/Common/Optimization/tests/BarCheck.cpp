#include "BarCheck.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "uCuts.h"
#include "uIDevice.h"
#include "uIFormat.h"
#include "uIFourSides.h"
#include "uIMaterial.h"
#include "uIPieceShape.h"
#include "uISheet.h"
#include "uUsedSheets.h"
#include "uVmFormat.h"

namespace qv::barcheck {

namespace {

// Positions are whole tenths of a millimetre: far below one of them counts as touching.
constexpr double kBarCheckTouch = 1e-6;

struct TBarPoint {
  double X, Y;
};
using TBarPolygon = std::vector<TBarPoint>;  // convex, corners in order

// The corners of an item: bottom left, bottom right, top right, top left.
struct TBarOutline {
  double BottomLeft, BottomRight, TopLeft, TopRight;
};

// How far an end runs along the bar across the width, tan(angle) x width, kept to the
// whole tenth toward the square end as the plan's positions are (a value within a
// millionth of a tenth of a whole tenth is that tenth).
double BarRun(Extended aAngle, int64_t aWidth) {
  const double r = static_cast<double>(std::tan(aAngle)) * static_cast<double>(aWidth);
  const double whole = std::floor(std::fabs(r) + 1e-6);
  return r < 0 ? -whole : whole;
}

// The outline of an item whose ends run aLeftRun and aRightRun along the bar: it starts,
// at its leftmost corner, where the plan's position less the left end's run as the plan
// keeps it puts it, and its longer edge is its length.
TBarOutline BarOutline(const TBarCheckItem& aItem, int64_t aWidth, double aLeftRun, double aRightRun) {
  const double leftmost = static_cast<double>(aItem.X) - std::max(BarRun(aItem.Left, aWidth), 0.0);
  const double rightmost = leftmost + static_cast<double>(aItem.Length);
  const double bottomLeft = leftmost + std::max(aLeftRun, 0.0);
  const double bottomRight = rightmost - std::max(aRightRun, 0.0);
  return {bottomLeft, bottomRight, bottomLeft - aLeftRun, bottomRight + aRightRun};
}

// A rest as the plan gives it: its ends run as far as the plan keeps them.
TBarOutline BarOutlineOf(const TBarCheckItem& aItem, int64_t aWidth) {
  return BarOutline(aItem, aWidth, BarRun(aItem.Left, aWidth), BarRun(aItem.Right, aWidth));
}

// A piece as it is cut: its ends at their exact angles.
TBarOutline ExactOutlineOf(const TBarCheckItem& aItem, int64_t aWidth) {
  const double w = static_cast<double>(aWidth);
  return BarOutline(aItem, aWidth, static_cast<double>(std::tan(aItem.Left)) * w,
                    static_cast<double>(std::tan(aItem.Right)) * w);
}

TBarPolygon BarPolygonOf(const TBarOutline& o, double aWidth) {
  return {{o.BottomLeft, 0}, {o.BottomRight, 0}, {o.TopRight, aWidth}, {o.TopLeft, aWidth}};
}

// Whether the insides of two convex polygons meet: no edge of either separates them
// (a degenerate polygon, a line, counts by its line).
bool BarInsidesMeet(const TBarPolygon& a, const TBarPolygon& b) {
  const auto separates = [](const TBarPolygon& p, const TBarPolygon& q) {
    for (size_t i = 0; i < p.size(); ++i) {
      const TBarPoint& s = p[i];
      const TBarPoint& e = p[(i + 1) % p.size()];
      const double nx = -(e.Y - s.Y), ny = e.X - s.X;
      const double norm = std::hypot(nx, ny);
      if (norm < kBarCheckTouch) continue;
      double pMin = std::numeric_limits<double>::max(), pMax = -pMin, qMin = pMin, qMax = -pMin;
      for (const TBarPoint& v : p) {
        const double d = (v.X * nx + v.Y * ny) / norm;
        pMin = std::min(pMin, d);
        pMax = std::max(pMax, d);
      }
      for (const TBarPoint& v : q) {
        const double d = (v.X * nx + v.Y * ny) / norm;
        qMin = std::min(qMin, d);
        qMax = std::max(qMax, d);
      }
      if (pMax <= qMin + kBarCheckTouch || qMax <= pMin + kBarCheckTouch) return true;
    }
    return false;
  };
  return !separates(a, b) && !separates(b, a);
}

std::string BarMm(double aTenths) { return vm::FormatFloat("0.##", aTenths / 10); }

std::string BarDescribe(const char* aWhat, size_t aIndex, const TBarCheckItem& aItem) {
  return vm::Format("%s %d (x %s mm, length %s mm, ends %s/%s deg)", aWhat, static_cast<int64_t>(aIndex), BarMm(aItem.X),
                    BarMm(static_cast<double>(aItem.Length)), vm::FormatFloat("0.##", aItem.Left * 180 / 3.14159265358979L),
                    vm::FormatFloat("0.##", aItem.Right * 180 / 3.14159265358979L));
}

}  // namespace

void LyingAngles(Extended aLeft, Extended aRight, bool aTurned, bool aFlipped, Extended& aLyingLeft,
                 Extended& aLyingRight) {
  // Turning end for end is half a turn in the bar's plane: the right end becomes the
  // left one and keeps its direction, so an end leaning right going up (a right angle
  // above 0) is a left end leaning right (a left angle below 0). Flipping the piece over
  // across the bar's axis turns every lean the other way.
  Extended left = aLeft, right = aRight;
  if (aTurned) {
    left = -aRight;
    right = -aLeft;
  }
  if (aFlipped) {
    left = -left;
    right = -right;
  }
  aLyingLeft = left;
  aLyingRight = right;
}

std::vector<std::string> CheckBar(const TBarCheckFrame& aFrame, const std::vector<TBarCheckItem>& aPieces,
                                  const std::vector<TBarCheckItem>& aRests) {
  std::vector<std::string> faults;
  const double width = static_cast<double>(aFrame.Width);
  const double kerf = static_cast<double>(aFrame.Kerf);
  // The room behind the trims: each trim is cut off with a square cut.
  const double first = aFrame.TrimLeft > 0 ? static_cast<double>(aFrame.TrimLeft) + kerf : 0;
  const bool kerfIntoTrim = aFrame.EdgeCuts && aFrame.TrimsWithLayout;
  const double last = static_cast<double>(aFrame.Length) -
                      (aFrame.TrimRight > 0 ? static_cast<double>(aFrame.TrimRight) + (kerfIntoTrim ? 0 : kerf) : 0);
  std::vector<TBarOutline> outlines;
  std::vector<TBarPolygon> polygons, kerfs;  // the kerf beside each end cut, two per piece
  for (size_t i = 0; i < aPieces.size(); ++i) {
    const TBarCheckItem& p = aPieces[i];
    const TBarOutline o = ExactOutlineOf(p, aFrame.Width);
    outlines.push_back(o);
    polygons.push_back(BarPolygonOf(o, width));
    if (o.BottomRight - o.BottomLeft <= kBarCheckTouch || o.TopRight - o.TopLeft <= kBarCheckTouch)
      faults.push_back(BarDescribe("piece", i, p) + ": its end cuts meet or cross within the width (no outline)");
    if (std::min(o.BottomLeft, o.TopLeft) < first - kBarCheckTouch)
      faults.push_back(BarDescribe("piece", i, p) + vm::Format(": starts before %s mm", BarMm(first)));
    if (std::max(o.BottomRight, o.TopRight) > last + kBarCheckTouch)
      faults.push_back(BarDescribe("piece", i, p) + vm::Format(": ends after %s mm", BarMm(last)));
    // The saw takes the kerf across the cut, so along the bar it takes kerf / cos(angle).
    const double left = kerf / std::cos(static_cast<double>(p.Left));
    const double right = kerf / std::cos(static_cast<double>(p.Right));
    kerfs.push_back({{o.BottomLeft - left, 0}, {o.BottomLeft, 0}, {o.TopLeft, width}, {o.TopLeft - left, width}});
    kerfs.push_back(
        {{o.BottomRight, 0}, {o.BottomRight + right, 0}, {o.TopRight + right, width}, {o.TopRight, width}});
    // The line of a left end cut lies a kerf before the piece, that of a right end cut at
    // the piece: a left end cut, which runs across the whole width, lies on the bar with
    // its kerf whatever edge cuts allow. Without edge cuts the kerf of a right end cut
    // stays on the bar too.
    const double bar = static_cast<double>(aFrame.Length);
    const bool flushLeft = std::fabs(o.BottomLeft) <= kBarCheckTouch && std::fabs(o.TopLeft) <= kBarCheckTouch;
    const bool flushRight =
        std::fabs(o.BottomRight - bar) <= kBarCheckTouch && std::fabs(o.TopRight - bar) <= kBarCheckTouch;
    if (!flushLeft && std::min(o.BottomLeft, o.TopLeft) - left < -kBarCheckTouch)
      faults.push_back(BarDescribe("piece", i, p) + ": the kerf of its left end cut runs past the bar's start");
    if (!aFrame.EdgeCuts && !flushRight && std::max(o.BottomRight, o.TopRight) + right > bar + kBarCheckTouch)
      faults.push_back(BarDescribe("piece", i, p) + ": the kerf of its right end cut runs past the bar's end");
  }
  for (size_t i = 0; i < aPieces.size(); ++i)
    for (size_t j = 0; j < aPieces.size(); ++j) {
      if (i == j) continue;
      if (i < j && BarInsidesMeet(polygons[i], polygons[j]))
        faults.push_back(BarDescribe("piece", i, aPieces[i]) + " overlaps " + BarDescribe("piece", j, aPieces[j]));
      for (int end = 0; end < 2; ++end)
        if (BarInsidesMeet(kerfs[2 * i + static_cast<size_t>(end)], polygons[j]))
          faults.push_back(vm::Format("the %s end cut of ", end == 0 ? "left" : "right") +
                           BarDescribe("piece", i, aPieces[i]) + " with its kerf runs into " +
                           BarDescribe("piece", j, aPieces[j]));
      if (i >= j) continue;
      // End cuts as lines across the width: x at the bottom and at the top.
      const double cuts[2][2][2] = {
          {{outlines[i].BottomLeft, outlines[i].TopLeft}, {outlines[i].BottomRight, outlines[i].TopRight}},
          {{outlines[j].BottomLeft, outlines[j].TopLeft}, {outlines[j].BottomRight, outlines[j].TopRight}}};
      for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) {
          const double bottom = cuts[0][a][0] - cuts[1][b][0], top = cuts[0][a][1] - cuts[1][b][1];
          if ((bottom > kBarCheckTouch && top < -kBarCheckTouch) || (bottom < -kBarCheckTouch && top > kBarCheckTouch))
            faults.push_back(vm::Format("the %s end cut of ", a == 0 ? "left" : "right") +
                             BarDescribe("piece", i, aPieces[i]) +
                             vm::Format(" crosses the %s end cut of ", b == 0 ? "left" : "right") +
                             BarDescribe("piece", j, aPieces[j]) + " within the width");
        }
    }
  for (size_t r = 0; r < aRests.size(); ++r) {
    const TBarOutline o = BarOutlineOf(aRests[r], aFrame.Width);
    if (std::min(o.BottomLeft, o.TopLeft) < -kBarCheckTouch ||
        std::max(o.BottomRight, o.TopRight) > static_cast<double>(aFrame.Length) + kBarCheckTouch)
      faults.push_back(BarDescribe("rest", r, aRests[r]) + ": off the bar");
    const TBarPolygon rest = BarPolygonOf(o, width);
    for (size_t i = 0; i < aPieces.size(); ++i)
      if (BarInsidesMeet(rest, polygons[i]))
        faults.push_back(BarDescribe("rest", r, aRests[r]) + " lies over " + BarDescribe("piece", i, aPieces[i]));
  }
  return faults;
}

std::vector<std::string> CheckBarCover(const TBarCheckFrame& aFrame, const std::vector<TBarCheckItem>& aPieces,
                                       const std::vector<TBarCheckItem>& aRests) {
  std::vector<std::string> faults;
  const double width = static_cast<double>(aFrame.Width), bar = static_cast<double>(aFrame.Length);
  // What the saw takes along the bar beside an end at aAngle, to the tenth above as
  // positions are kept, and the tenth an outline's slanted side may differ by. Between
  // two items there may be two cuts (an end cut, then a trim's cut) and no strip.
  const auto kerfBeside = [&](Extended aAngle) {
    return std::ceil(aFrame.Kerf / std::cos(static_cast<double>(aAngle)) - 1e-6) + 1;
  };
  struct TSpan {
    double From, To, Reach;  // Reach: its rightmost corner
    Extended Left, Right;
    std::string What;
  };
  for (const double y : {0.5, width / 2, width - 0.5}) {
    const double t = y / width;
    std::vector<TSpan> spans;
    const auto add = [&](const char* aWhat, size_t aIndex, const TBarCheckItem& aItem) {
      const TBarOutline o = BarOutlineOf(aItem, aFrame.Width);
      spans.push_back({o.BottomLeft + (o.TopLeft - o.BottomLeft) * t, o.BottomRight + (o.TopRight - o.BottomRight) * t,
                       std::max(o.BottomRight, o.TopRight), aItem.Left, aItem.Right, BarDescribe(aWhat, aIndex, aItem)});
    };
    for (size_t i = 0; i < aPieces.size(); ++i) add("piece", i, aPieces[i]);
    for (size_t r = 0; r < aRests.size(); ++r) add("rest", r, aRests[r]);
    std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.From < b.From; });
    double at = 0;
    Extended angle = 0;
    const TSpan* last = nullptr;
    const std::string line = vm::Format(" (at y = %s mm)", BarMm(y));
    for (const TSpan& s : spans) {
      // Only between parallel ends (and at the bar's start): between ends at other angles
      // the kerfs may cross within the width (with edge cuts a square end shares the cut
      // of a slanted one before it), and the sliver between them, a triangle with a corner
      // inside the bar, is in no rest.
      const bool parallel = !last || std::fabs(angle + s.Left) <= 1e-9;
      if (parallel && s.From - at > kerfBeside(angle) + kerfBeside(s.Left) + kBarCheckTouch)
        faults.push_back(vm::Format("nothing covers the bar from %s to %s mm", BarMm(at), BarMm(s.From)) + line +
                         " (more than a kerf), before " + s.What);
      if (last && s.From < at - kBarCheckTouch && (s.What.rfind("rest", 0) == 0 || last->What.rfind("rest", 0) == 0))
        faults.push_back(s.What + " overlaps " + last->What + line);
      if (s.To > at) {
        at = s.To;
        angle = s.Right;
        last = &s;
      }
    }
    // With edge cuts the kerf of a slanted last cut may leave the bar: the triangle after
    // it, with a corner on the bar's end, is in no rest either.
    const double beyond = aFrame.EdgeCuts && last && last->Reach + kerfBeside(angle) > bar
                              ? std::fabs(std::tan(static_cast<double>(angle))) * width
                              : 0;
    if (bar - at > kerfBeside(angle) + beyond + kBarCheckTouch)
      faults.push_back(vm::Format("nothing covers the bar from %s mm to its end", BarMm(at)) + line);
  }
  return faults;
}

std::vector<std::string> CheckBarPlan(const TUsedSheet& aUsed) {
  const auto& sheet = aUsed.Sheet();
  if (!sheet) return {"no bar"};
  TBarCheckFrame frame;
  frame.Length = sheet->GetLength();
  frame.Width = sheet->GetWidth();
  const auto material = sheet->GetMaterial();
  frame.Kerf = material ? material->GetKerf() + material->GetKerfShortfall() / 1e6 : 0;
  frame.EdgeCuts = material && material->GetAllowEdgeCuts();
  frame.TrimsWithLayout = !material || !material->GetDevice() || material->GetDevice()->GetEdgingCuts() == ecOptimal;
  if (const auto edging = sheet->GetEdging()) {
    frame.TrimLeft = edging->GetWest();
    frame.TrimRight = edging->GetEast();
  }
  const bool slants = material && material->GetDevice() && material->GetDevice()->GetCanCutSlants();
  std::vector<TBarCheckItem> pieces, rests;
  for (int32_t i = 0; i < aUsed.UsedFormats().Count(); ++i) {
    const TUsedFormat& u = *aUsed.UsedFormats().GetItem(i);
    // At its kept size: the tenth a kerf kept short adds to it elsewhere is not laid here.
    TBarCheckItem item{u.thePosX, u.theFormat->GetCuttingLength() - u.theFormat->GetLengthAllowance(), 0, 0};
    if (const auto slant = std::dynamic_pointer_cast<ISlantShape>(u.theFormat->GetShape()); slant && slants)
      LyingAngles(slant->GetLeftAngle(), slant->GetRightAngle(), u.theRotated, u.theMirrored, item.Left, item.Right);
    if (u.theFormat->GetCuttingWidth() != frame.Width) return {"a piece is not as wide as the bar"};
    pieces.push_back(item);
  }
  for (int i = 0; i < aUsed.Waste().Count(); ++i) {
    const TWasteRect& w = aUsed.Waste()[i];
    TBarCheckItem item{w.X(), w.Length(), 0, 0};
    if (const auto slant = std::dynamic_pointer_cast<ISlantShape>(w.Shape())) {
      item.Left = slant->GetLeftAngle();
      item.Right = slant->GetRightAngle();
    }
    rests.push_back(item);
  }
  std::vector<std::string> faults = CheckBar(frame, pieces, rests);
  for (std::string& f : CheckBarCover(frame, pieces, rests)) faults.push_back(std::move(f));
  const TCuts& cuts = aUsed.StoredCuts();
  for (int i = 0; i < cuts.Count(); ++i) {
    const TCut& c = *cuts[i];
    if (std::min(c.GetPosX(), c.GetTarX()) < 0 || std::max(c.GetPosX(), c.GetTarX()) > frame.Length ||
        std::min(c.GetPosY(), c.GetTarY()) < 0 || std::max(c.GetPosY(), c.GetTarY()) > frame.Width)
      faults.push_back(vm::Format("the cut from (%s, %s) to (%s, %s) mm leaves the bar", BarMm(c.GetPosX()),
                                  BarMm(c.GetPosY()), BarMm(c.GetTarX()), BarMm(c.GetTarY())));
  }
  return faults;
}

}  // namespace qv::barcheck
