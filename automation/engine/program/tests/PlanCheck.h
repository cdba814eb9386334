// An independent check of a whole plan the engine program wrote, against the job it
// was made from: the sheets' layouts and cuts, the bars' pieces, and the statistics.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BarCheck.h"
#include "LayoutChecker.h"
#include "SheetCheck.h"
#include "uIFormat.h"
#include "uIDevice.h"
#include "uIFourSides.h"
#include "uIMaterial.h"
#include "uIPieceShape.h"
#include "uISheet.h"
#include "uQvInputFile.h"
#include "uQvJsonDocument.h"
#include "uWaste.h"

namespace qfatest {

namespace plancheck {

using qv::TJsonValue;

inline const TJsonValue& Member(const TJsonValue& aObject, const char* aName) {
  const TJsonValue* v = aObject.Find(aName);
  if (!v) throw std::runtime_error(std::string("missing member ") + aName);
  return *v;
}

inline double Number(const TJsonValue& aObject, const char* aName) { return std::stod(Member(aObject, aName).Text()); }

// A value of the document in tenths of a millimetre (the document in millimetres).
inline int32_t Tenths(const TJsonValue& aObject, const char* aName) {
  return static_cast<int32_t>(std::llround(Number(aObject, aName) * 10));
}

// An angle of a rest's "shape" ("-0.785398rad"), in radians.
inline double Angle(const TJsonValue& aShape, const char* aName) {
  const std::string text = Member(aShape, aName).Text();
  const double value = std::stod(text);
  return text.size() > 3 && text.compare(text.size() - 3, 3, "deg") == 0 ? value * M_PI / 180 : value;
}

// A rest's angle as read from the plan, or the angle of the job it stands for (the plan
// writes angles to six decimals).
inline double JobAngle(double aRead, const std::vector<double>& aJobAngles) {
  for (const double a : aJobAngles)
    if (std::abs(a - aRead) < 5e-6) return a;
  return aRead;
}

// The figures of a board's or a bar's statistics, as a plan writes them.
struct TPlanFigures {
  double Total = 0, Used = 0, Waste = 0, Unused = 0, CutCount = 0, CutsLength = 0;
  void Add(const TPlanFigures& aOther) {
    Total += aOther.Total;
    Used += aOther.Used;
    Waste += aOther.Waste;
    Unused += aOther.Unused;
    CutCount += aOther.CutCount;
    CutsLength += aOther.CutsLength;
  }
};

inline TPlanFigures FiguresOf(const TJsonValue& aStats, bool aBoards) {
  TPlanFigures f;
  f.Total = Number(aStats, aBoards ? "field" : "length");
  f.Used = Number(aStats, aBoards ? "usedField" : "usedLength");
  f.Waste = Number(aStats, aBoards ? "wasteField" : "wasteLength");
  f.Unused = Number(aStats, aBoards ? "unusedField" : "unusedLength");
  f.CutCount = Number(aStats, "cutCount");
  f.CutsLength = Number(aStats, "cutsLength");
  return f;
}

// The faults of figures aWritten against aExpected: each within aTolerance (and a
// millionth of its size, for sums of many sheets), the cuts exactly.
inline void CompareFigures(const std::string& aWhere, bool aBoards, const TPlanFigures& aWritten,
                           const TPlanFigures& aExpected, double aTolerance, std::vector<std::string>& aFaults) {
  const struct {
    const char* Name;
    double Written, Expected, Tolerance;
  } figures[] = {
      {aBoards ? "field" : "length", aWritten.Total, aExpected.Total, 0.01},
      {aBoards ? "usedField" : "usedLength", aWritten.Used, aExpected.Used, aTolerance},
      {aBoards ? "wasteField" : "wasteLength", aWritten.Waste, aExpected.Waste, aTolerance},
      {aBoards ? "unusedField" : "unusedLength", aWritten.Unused, aExpected.Unused, 0.01},
      {"cutCount", aWritten.CutCount, aExpected.CutCount, 0},
      {"cutsLength", aWritten.CutsLength, aExpected.CutsLength, 0.01},
  };
  for (const auto& f : figures)
    if (std::abs(f.Written - f.Expected) > f.Tolerance + 1e-9 * std::abs(f.Expected))
      aFaults.push_back(aWhere + f.Name + " " + std::to_string(f.Written) + " where its layout gives " +
                        std::to_string(f.Expected));
}

}  // namespace plancheck

// Every fault of a plan (written in millimetres) for the input it was made from:
// pieces inside their sheets, no overlaps, the cuts separating the pieces, and a
// guillotine cut tree for every board; the pieces of a bar at their exact angles inside
// it and inside their cuts, a whole kerf between neighbours, the rests covering the bar
// outside its pieces and kerfs once, every cut on the bar, a rest with square ends usable
// by its length (BarCheck.h). Every sheet of
// the plan is cut: each element is cut at least once, and quantity x stack size over the
// elements counts the sheets of the plan's statistics. Every figure of the statistics
// comes from the layouts: an element's are those of its layout for every sheet it
// stands for (the area or the length of its pieces as laid, a bar piece with slanted
// ends by the area of its outline; the usable rests; the cuts and their length), and
// the plan's are the sums of its elements'.
inline std::vector<std::string> CheckPlan(const qv::TJsonValue& aPlan, const std::string& aInputPath) {
  using namespace plancheck;
  std::vector<std::string> faults;
  qv::TQvInputStores input = qv::TQvInputStores::Create();
  input.Load(aInputPath);
  const TJsonValue& cuttings = Member(aPlan, "cuttings");
  TPlanFigures boards, bars;  // the sums of the elements' figures
  // The end angles of the job's pieces, either way: a rest's angle written to six
  // decimals is the piece's end it lies against.
  std::vector<double> angles;
  for (int32_t i = 0; i < input.Formats->GetCount(); ++i)
    if (const auto slant = std::dynamic_pointer_cast<qv::ISlantShape>(input.Formats->GetItem(i)->GetShape()))
      for (const double a : {double(slant->GetLeftAngle()), double(slant->GetRightAngle())})
        angles.insert(angles.end(), {a, -a});
  for (size_t c = 0; c < cuttings.Count(); ++c) {
    const TJsonValue& cutting = *cuttings.Item(c);
    const std::string where = "cutting " + std::to_string(c) + ": ";
    const qv::ISheetPtr sheet = input.Sheets->Find(std::stoll(Member(cutting, "stockItemId").Text()));
    if (!sheet) {
      faults.push_back(where + "unknown stock item");
      continue;
    }
    const qv::IMaterialPtr material = sheet->GetMaterial();
    const double quantity = Number(cutting, "quantity");
    const double stackSize = cutting.Find("stackSize") ? Number(cutting, "stackSize") : 1;
    if (quantity < 1 || stackSize < 1) faults.push_back(where + "cut no time or through no sheet");
    const double sheets = quantity * stackSize;
    const bool board = material->GetKind() != qv::mk1D;
    const TJsonValue* stats = Member(cutting, "statistics").Find(board ? "2d" : "1d");
    if (!stats) {
      faults.push_back(where + "no statistics of its kind");
      continue;
    }
    const TPlanFigures written = FiguresOf(*stats, board);
    (board ? boards : bars).Add(written);
    // The figures of one sheet of the element, from its layout; the areas in square
    // millimetres, the lengths in millimetres.
    TPlanFigures one;
    one.Total = board ? sheet->GetLength() / 10.0 * sheet->GetWidth() / 10.0 : sheet->GetLength() / 10.0;
    double usedTolerance = 0.01;
    const bool slants = material->GetDevice() && material->GetDevice()->GetCanCutSlants();
    for (const qv::TJsonValuePtr& piece : Member(cutting, "pieces").Items()) {
      const qv::IFormatPtr format = input.Formats->Find(std::stoll(Member(*piece, "pieceId").Text()));
      if (!format) continue;
      double x = format->GetCuttingLength() / 10.0, y = format->GetCuttingWidth() / 10.0;
      if (Member(*piece, "rotated").AsBoolean() && board) std::swap(x, y);
      const auto slant = std::dynamic_pointer_cast<qv::ISlantShape>(format->GetShape());
      // The bar search lays a piece at its kept size, without the allowance.
      if (slants && !board) x -= format->GetLengthAllowance() / 10.0;
      // A side that fills its room at an open edge is laid without its kerf allowance.
      if (!slant || !slants) x = std::min(x, sheet->GetLength() / 10.0 - Number(*piece, "x"));
      if (board) {
        y = std::min(y, sheet->GetWidth() / 10.0 - Number(*piece, "y"));
        one.Used += x * y;
        continue;
      }
      if (slant && slants) {
        // Its outline's area over the width: the mean of its two edges.
        const double w = format->GetCuttingWidth() / 10.0;
        x -= (std::abs(std::tan(double(slant->GetLeftAngle()))) + std::abs(std::tan(double(slant->GetRightAngle())))) *
             w / 2;
        usedTolerance = 0.05;  // the bar's used length is kept to the nearest tenth
      }
      one.Used += x;
    }
    for (const qv::TJsonValuePtr& rest : Member(cutting, "rest").Items())
      if (Member(*rest, "usable").AsBoolean())
        one.Unused += board ? Number(*rest, "length") * Number(*rest, "width") : Number(*rest, "length");
    one.Waste = one.Total - one.Used - one.Unused;
    for (const qv::TJsonValuePtr& cut : Member(cutting, "cuts").Items()) {
      ++one.CutCount;
      one.CutsLength += std::hypot(Number(*cut, "endX") - Number(*cut, "startX"),
                                   Number(*cut, "endY") - Number(*cut, "startY"));
    }
    TPlanFigures expected;
    for (int i = 0; i < static_cast<int>(sheets); ++i) expected.Add(one);
    CompareFigures(where + "statistics: ", board, written, expected, usedTolerance * sheets, faults);
    const int32_t kerf = static_cast<int32_t>(material->GetKerf());
    const TJsonValue& pieces = Member(cutting, "pieces");
    if (!board) {
      // Each piece at its exact angles (where its saw cuts them), each rest as the plan
      // gives it.
      qv::barcheck::TBarCheckFrame bar;
      bar.Length = sheet->GetLength();
      bar.Width = sheet->GetWidth();
      bar.Kerf = kerf + material->GetKerfShortfall() / 1e6;  // as given
      bar.TrimLeft = sheet->GetEdging()->GetWest();
      bar.TrimRight = sheet->GetEdging()->GetEast();
      bar.EdgeCuts = material->GetAllowEdgeCuts();
      bar.TrimsWithLayout = !material->GetDevice() || material->GetDevice()->GetEdgingCuts() == qv::ecOptimal;
      std::vector<qv::barcheck::TBarCheckItem> items, rests;
      for (const qv::TJsonValuePtr& piece : pieces.Items()) {
        const qv::IFormatPtr format = input.Formats->Find(std::stoll(Member(*piece, "pieceId").Text()));
        if (!format) {
          faults.push_back(where + "unknown piece");
          continue;
        }
        qv::barcheck::TBarCheckItem item{Tenths(*piece, "x"), format->GetCuttingLength(), 0, 0};
        if (slants) item.Length -= format->GetLengthAllowance();  // laid at its kept size
        if (const auto slant = std::dynamic_pointer_cast<qv::ISlantShape>(format->GetShape()); slant && slants)
          qv::barcheck::LyingAngles(slant->GetLeftAngle(), slant->GetRightAngle(), Member(*piece, "rotated").AsBoolean(),
                                    Member(*piece, "mirrored").AsBoolean(), item.Left, item.Right);
        items.push_back(item);
      }
      for (const qv::TJsonValuePtr& rest : Member(cutting, "rest").Items()) {
        qv::barcheck::TBarCheckItem item{Tenths(*rest, "x"), Tenths(*rest, "length"), 0, 0};
        if (const TJsonValue* shape = rest->Find("shape")) {
          item.Left = JobAngle(Angle(*shape, "leftAngle"), angles);
          item.Right = JobAngle(Angle(*shape, "rightAngle"), angles);
        }
        rests.push_back(item);
      }
      for (const std::string& f : qv::barcheck::CheckBar(bar, items, rests)) faults.push_back(where + f);
      for (const std::string& f : qv::barcheck::CheckBarCover(bar, items, rests)) faults.push_back(where + f);
      // A rest with square ends is usable by its length alone, to the bar's end when it
      // reaches it.
      for (size_t r = 0; r < rests.size(); ++r)
        if (rests[r].Left == 0 && rests[r].Right == 0 &&
            Member(*Member(cutting, "rest").Item(r), "usable").AsBoolean() !=
                (rests[r].Length >= int64_t{material->GetEffectiveMinLongerRecycleSize()}))
          faults.push_back(where + "rest " + std::to_string(r) + " of " + std::to_string(rests[r].Length / 10.0) +
                           " mm: usable is not what its length gives");
      for (const qv::TJsonValuePtr& cut : Member(cutting, "cuts").Items())
        if (std::min(Tenths(*cut, "startX"), Tenths(*cut, "endX")) < 0 ||
            std::max(Tenths(*cut, "startX"), Tenths(*cut, "endX")) > bar.Length ||
            std::min(Tenths(*cut, "startY"), Tenths(*cut, "endY")) < 0 ||
            std::max(Tenths(*cut, "startY"), Tenths(*cut, "endY")) > bar.Width)
          faults.push_back(where + "a cut from (" + Member(*cut, "startX").Text() + ", " +
                           Member(*cut, "startY").Text() + ") leaves the bar");
      continue;
    }
    std::vector<qv::TPlacedBlock> blocks;
    std::vector<qvtest::TCheckRect> rects;
    for (size_t p = 0; p < pieces.Count(); ++p) {
      const TJsonValue& piece = *pieces.Item(p);
      const qv::IFormatPtr format = input.Formats->Find(std::stoll(Member(piece, "pieceId").Text()));
      if (!format) {
        faults.push_back(where + "unknown piece");
        continue;
      }
      int32_t x = static_cast<int32_t>(format->GetCuttingLength());
      int32_t y = static_cast<int32_t>(format->GetCuttingWidth());
      if (Member(piece, "rotated").AsBoolean()) std::swap(x, y);
      blocks.push_back({Tenths(piece, "x"), Tenths(piece, "y"), x, y});
      rects.push_back({blocks.back().X, blocks.back().Y, x, y});
    }
    qv::TSheetFrame frame;
    frame.Length = static_cast<int32_t>(sheet->GetLength());
    frame.Width = static_cast<int32_t>(sheet->GetWidth());
    frame.Kerf = kerf;
    const auto edging = sheet->GetEdging();
    frame.North = static_cast<int32_t>(edging->GetNorth());
    frame.East = static_cast<int32_t>(edging->GetEast());
    frame.South = static_cast<int32_t>(edging->GetSouth());
    frame.West = static_cast<int32_t>(edging->GetWest());
    qv::TWasteRects waste;
    const TJsonValue& rest = Member(cutting, "rest");
    for (size_t r = 0; r < rest.Count(); ++r) {
      const TJsonValue& w = *rest.Item(r);
      waste.Append(Tenths(w, "x"), Tenths(w, "y"), Tenths(w, "length"), Tenths(w, "width"));
    }
    std::vector<qv::TCutLine> cuts;
    const TJsonValue& cutList = Member(cutting, "cuts");
    for (size_t k = 0; k < cutList.Count(); ++k) {
      const TJsonValue& cut = *cutList.Item(k);
      cuts.push_back({Tenths(cut, "startX"), Tenths(cut, "startY"), Tenths(cut, "endX"), Tenths(cut, "endY")});
    }
    for (const std::string& f : qv::testing::CheckSheet(frame, blocks, waste, cuts)) faults.push_back(where + f);
    qvtest::TCheckRules rules;
    rules.Kerf = kerf;
    const qvtest::TCheckResult layout = qvtest::CheckLayout(frame.Length, frame.Width, rects, rules);
    if (!layout.Ok) faults.push_back(where + layout.Error);
  }
  const TJsonValue& stats = Member(aPlan, "statistics");
  CompareFigures("the plan's statistics: ", true, FiguresOf(Member(stats, "2d"), true), boards, 0.01, faults);
  CompareFigures("the plan's statistics: ", false, FiguresOf(Member(stats, "1d"), false), bars, 0.01, faults);
  return faults;
}

}  // namespace qfatest
