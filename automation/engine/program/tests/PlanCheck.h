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

#include "LayoutChecker.h"
#include "SheetCheck.h"
#include "uIFormat.h"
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

}  // namespace plancheck

// Every fault of a plan (written in millimetres) for the input it was made from:
// pieces inside their sheets, no overlaps, the cuts separating the pieces, and a
// guillotine cut tree for every board; pieces of a bar inside it, one after another.
// Every sheet of the plan is cut: each element is cut at least once, and quantity x
// stack size over the elements counts the sheets of the plan's statistics.
inline std::vector<std::string> CheckPlan(const qv::TJsonValue& aPlan, const std::string& aInputPath) {
  using namespace plancheck;
  std::vector<std::string> faults;
  qv::TQvInputStores input = qv::TQvInputStores::Create();
  input.Load(aInputPath);
  const TJsonValue& cuttings = Member(aPlan, "cuttings");
  double field = 0, length = 0;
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
    const TJsonValue& stats = Member(cutting, "statistics");
    if (material->GetKind() == qv::mk1D) {
      const double total = Number(Member(stats, "1d"), "length");
      length += total;
      if (std::abs(total - sheets * sheet->GetLength() / 10.0) > 0.01)
        faults.push_back(where + "statistics of " + std::to_string(total) + " mm for " + std::to_string(sheets) +
                         " bars");
    } else {
      const double total = Number(Member(stats, "2d"), "field");
      field += total;
      if (std::abs(total - sheets * sheet->GetLength() / 10.0 * sheet->GetWidth() / 10.0) > 0.01)
        faults.push_back(where + "statistics of " + std::to_string(total) + " mm2 for " + std::to_string(sheets) +
                         " sheets");
    }
    const int32_t kerf = static_cast<int32_t>(material->GetKerf());
    const TJsonValue& pieces = Member(cutting, "pieces");
    std::vector<qv::TPlacedBlock> blocks;
    std::vector<qvtest::TCheckRect> rects;
    std::vector<bool> slanted;
    std::vector<int32_t> leftShift;  // how far a slanted left end reaches along the bar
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
      slanted.push_back(format->GetShape() && format->GetShape()->GetShapeType() == qv::stLinear);
      const auto slant = std::dynamic_pointer_cast<qv::ISlantShape>(format->GetShape());
      leftShift.push_back(slant ? static_cast<int32_t>(std::lround(std::abs(std::tan(double(slant->GetLeftAngle())) *
                                                                            double(format->GetCuttingWidth()))))
                                : 0);
      rects.push_back({blocks.back().X, blocks.back().Y, x, y});
    }
    if (material->GetKind() == qv::mk1D) {
      // Pieces with slanted ends may share the slant with their neighbour; square
      // ones lie one after another.
      std::vector<size_t> order(blocks.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return blocks[a].X < blocks[b].X; });
      for (size_t k = 0; k < order.size(); ++k) {
        const qv::TPlacedBlock& b = blocks[order[k]];
        // A piece with a slanted left end is placed by the corner where the slant ends,
        // which lies up to the slant's reach further along the bar than its other corner.
        const auto inside = [&](int32_t aLeft) {
          return aLeft >= 0 && aLeft + b.XExtent <= static_cast<int32_t>(sheet->GetLength());
        };
        if (!inside(b.X) && !inside(b.X - leftShift[order[k]]))
          faults.push_back(where + "bar piece outside the bar");
        if (k == 0) continue;
        const size_t prev = order[k - 1];
        if (!slanted[prev] && !slanted[order[k]] && blocks[prev].X + blocks[prev].XExtent > b.X)
          faults.push_back(where + "bar pieces overlap");
      }
      continue;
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
  if (std::abs(Number(Member(stats, "2d"), "field") - field) > 0.01)
    faults.push_back("the elements' sheets are not the plan's sheets");
  if (std::abs(Number(Member(stats, "1d"), "length") - length) > 0.01)
    faults.push_back("the elements' bars are not the plan's bars");
  return faults;
}

}  // namespace qfatest
