/*
 * Checks lists of used sheets and their placed pieces against results worked out by hand: ids,
 * copies, scores, filtering, sorting, saving and detaching. Most tests take pieces and sheets from
 * TSheetStock, put them on a TUsedSheet of a TUsedSheets list, call one operation and read the
 * order back. The stock's kerf of 4 explains the coordinates: a neighbour starts 4 after the end
 * of the piece before it. Ids does the reading and checks page indexes as it goes, so the tests
 * that use it also check the renumbering.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "uQvAlgorithm.h"
#include "uUsedSheets.h"
#include "uVmExceptions.h"

namespace qv {
namespace {

// The index check does not stop the loop, so a wrong page index is reported and the whole id list
// is still returned for the caller's comparison.
std::vector<int32_t> Ids(const TUsedSheets& aList) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < aList.Count(); ++i) {
    ids.push_back(aList[i]->Id());
    EXPECT_EQ(aList[i]->PageData().GetIndex(), i);  // page index = position
  }
  return ids;
}

// An id of -1 asks for the next free one. Ids belong to the sheet and not to its place: inserting
// in front gives the new sheet id 3 and leaves 0, 1 and 2 as they were, while the page indexes are
// counted anew.
TEST(UsedSheets, IdsAndPageIndexes) {
  TUsedSheets list;
  list.Add(-1);
  list.Add(-1);
  list.Add(-1);
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{0, 1, 2}));
  list.Insert(0, -1);
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{3, 0, 1, 2}));
  EXPECT_EQ(list.CurrentId(), 4);
  // Deleting the largest id lowers the counter; deleting everything resets it.
  list.Delete(0);
  // The sheet at place 0 had id 3, the largest, so the counter falls from 4 to 3 and the next
  // sheet would take 3 again.
  EXPECT_EQ(list.CurrentId(), 3);
  list.DeleteById(1);
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{0, 2}));
  list.DeleteLast();
  list.Delete(0);
  EXPECT_EQ(list.CurrentId(), 0);
  // The list is empty here, so an id that is not found has to raise the assertion and not pass
  // silently.
  EXPECT_THROW(list.DeleteById(7), vm::EAssertionFailed);
}

// A requested id is used when it is free. The counter goes to 6 after id 5 and to 7 after id 3,
// although 3 lies below it, so the second request for 5 gets 7.
TEST(UsedSheets, RequestedIds) {
  TUsedSheets list;
  EXPECT_EQ(list.Add(5)->Id(), 5);
  EXPECT_EQ(list.CurrentId(), 6);
  EXPECT_EQ(list.Add(3)->Id(), 3);
  EXPECT_EQ(list.CurrentId(), 7);
  EXPECT_EQ(list.Add(5)->Id(), 7);  // taken: the next id instead
  // Takes the sheet at place 2 to place 0: 5, 3, 7 becomes 7, 5, 3. The ids travel with their
  // sheets.
  list.Move(2, 0);
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{7, 5, 3}));
}

// Changes a rest through the copy and reads the original, which must still hold 10. A copy that
// shared its sheets or their waste would show 99 in both lists.
TEST(UsedSheets, CopiesAreDeepAndKeepIds) {
  TUsedSheets list;
  list.Add(4)->Waste().Add(0, 0, 10, 10);
  TUsedSheets copy(list);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy[0]->Id(), 4);
  copy[0]->Waste()[0].SetLength(99);
  EXPECT_EQ(list[0]->Waste()[0].Length(), 10);
}

// The two sheets differ only in their id, so Compare must leave the id out. An empty list has to
// score 0 and not fail for want of sheets.
TEST(UsedSheets, EmptySheetsCompareEqualAndScoreZero) {
  TUsedSheet a(1), b(2);
  EXPECT_TRUE(a.Compare(b));
  TUsedSheets list;
  EXPECT_EQ(list.CalcLayoutScore(), 0);
}

// A new algorithm has counted no steps, and Progress must still give a plain 0. Its working sheet
// carries id -1 because it does not come from a list.
TEST(Algorithm, ProgressWithoutStepsIsZero) {
  const auto algorithm = CreateAlgorithm(atRectangles, nullptr);
  EXPECT_EQ(algorithm->Steps(), 0u);
  EXPECT_EQ(algorithm->Progress(), 0);
  EXPECT_EQ(algorithm->UsedSheet().Id(), -1);
  EXPECT_EQ(CreateAlgorithm(atLinear, nullptr)->AlgorithmType(), atLinear);
  // The cast makes a type the factory has no algorithm for; it must throw and not hand back a null
  // pointer.
  EXPECT_THROW(CreateAlgorithm(static_cast<TAlgorithmType>(7), nullptr), vm::Exception);
}

}  // namespace
}  // namespace qv

#include <unordered_map>

#include "uFormat.h"
#include "uIFourSides.h"
#include "uMaterial.h"
#include "uSheet.h"
#include "uSlantShape.h"
#include "uVmBinaryStream.h"
#include "uVmStreams.h"

namespace qv {
namespace {

// Source of stock items and pieces for the tests below. Sheets and pieces hold a shared pointer to
// Material, so a test can change its kerf or recycling limits afterwards and the sheets already
// made follow the change.
struct TSheetStock {
  IMaterialPtr Material = TMaterial::Create();
  IMaterialPtr Other = TMaterial::Create();
  TSheetStock() {
    Material->SetKind(mk2D);
    Material->SetKerf(4);
    Other->SetKind(mk2D);
  }
  // Makes a new sheet on each call; without a material it gets the stock's own, the one with kerf
  // 4.
  ISheetPtr Sheet(uint32_t aLength, uint32_t aWidth, const IMaterialPtr& aMaterial = nullptr) {
    ISheetPtr s = TSheet::Create();
    s->SetMaterial(aMaterial ? aMaterial : Material);
    s->SetLength(aLength);
    s->SetWidth(aWidth);
    return s;
  }
  IFormatPtr Format(uint32_t aLength, uint32_t aWidth) {
    IFormatPtr f = TFormat::Create();
    f->SetLength(aLength);
    f->SetWidth(aWidth);
    f->SetMaterial(Material);
    return f;
  }
};

TEST(UsedFormats, ListEditing) {
  TSheetStock stock;
  TUsedFormats list;
  std::vector<IFormatPtr> formats;
  for (int i = 0; i < 5; ++i) {
    formats.push_back(stock.Format(100 + i, 50));
    list.Add(formats.back(), i * 10, 0, false, false);
  }
  // Takes out the piece at 1 and opens three empty places there: 5 - 1 + 3 = 7. The pieces 2, 3
  // and 4 move to 4, 5 and 6, hence the i - 2 below.
  list.DeleteAndInsertEmpty(1, 3);
  ASSERT_EQ(list.Count(), 7);
  EXPECT_EQ(list.GetItem(0)->theFormat, formats[0]);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(list.GetItem(i)->theFormat, nullptr);
  for (int i = 4; i <= 6; ++i) EXPECT_EQ(list.GetItem(i)->theFormat, formats[static_cast<size_t>(i - 2)]);
  // AddMore returns the index of the first place it appended, which is the old count 7.
  EXPECT_EQ(list.AddMore(2), 7);
  EXPECT_EQ(list.Count(), 9);
  list.Offset(5, 7);
  // Place 4 holds the piece that was added third at x 20, so the offset of 5 gives 25.
  EXPECT_EQ(list.GetItem(4)->thePosX, 25);
  // With nine places the last valid index is 8, so 9 is the first one that must be refused.
  EXPECT_THROW(list.GetItem(9), vm::EAssertionFailed);
}

// A single piece has no neighbour to share an edge with, so its quality is 0, while its perimeter
// is 2 * (300 + 200) = 1000 without the kerf.
TEST(UsedFormats, LayoutQualityAndPerimeter) {
  TSheetStock stock;  // kerf 4
  const IFormatPtr f = stock.Format(300, 200);
  TUsedFormats one;
  one.Add(f, 0, 0, false, false);
  EXPECT_EQ(one.CalcLayoutQuality(), 0u);
  EXPECT_EQ(one.CalcPerimeter(), 1000);
  // Side by side one kerf apart: their common edge, lengthened by the kerf.
  TUsedFormats two(one);
  // The first piece's right edge is taken at 300 + 4 = 304, the very line where the second begins.
  // Both edges run from 0 to 204, so they match exactly and count whole. The horizontal edges meet
  // at 304 without overlapping and add nothing.
  two.Add(f, 304, 0, false, false);
  EXPECT_EQ(two.CalcLayoutQuality(), 204u);
  // A shaped piece is skipped, the pieces after it still count.
  const IFormatPtr shaped = stock.Format(300, 200);
  shaped->SetShape(TSlantShape::Create(0.1L, 0));
  TUsedFormats mixed;
  mixed.Add(shaped, 0, 0, false, false);
  mixed.Add(f, 0, 0, false, false);
  EXPECT_EQ(mixed.CalcPerimeter(), 1000);
}

// The shared edges of a layout measured line by line equal the measure of each edge
// against every edge laid before it (an exact twin counts whole and ends the count, any
// other overlap on the same line counts half), on layouts of rows, of columns, of one
// piece again and again at the same place, of overlapping and turned pieces.
TEST(UsedFormats, LayoutQualityMatchesEdgeByEdgeMeasure) {
  TSheetStock stock;  // kerf 4
  // An edge on the line c, which is an x for vertical edges and a y for horizontal ones, running
  // from a to b.
  struct TEdgeRef {
    int64_t c, a, b;
  };
  // The slow but plain measure. A new edge is compared with the earlier ones before it is stored,
  // so a pair is counted once and an edge never meets itself. Vertical and horizontal edges are
  // kept apart because equal c values mean different lines.
  const auto reference = [](const TUsedFormats& aList) {
    std::vector<TEdgeRef> vertical, horizontal;
    int64_t result = 0;
    const auto add = [&result](std::vector<TEdgeRef>& aEdges, TEdgeRef aEdge) {
      for (const TEdgeRef& e : aEdges) {
        if (e.c != aEdge.c) continue;
        if (e.a == aEdge.a && e.b == aEdge.b) {
          result += aEdge.b - aEdge.a;
          break;
        }
        // Edges that merely touch at an end do not overlap. The half is cut down for each pair
        // separately: an overlap of 7 adds 3, and two of them add 6, not 7. Halving a sum at the
        // end would give other results.
        if (e.a < aEdge.b && aEdge.a < e.b) result += (std::min(aEdge.b, e.b) - std::max(aEdge.a, e.a)) / 2;
      }
      aEdges.push_back(aEdge);
    };
    for (int32_t i = 0; i < aList.Count(); ++i) {
      const TUsedFormat& f = *aList.GetItem(i);
      int64_t x = f.theFormat->GetCuttingLength(), y = f.theFormat->GetCuttingWidth();
      if (f.theRotated) std::swap(x, y);
      // The 4 is the kerf set in TSheetStock and has to change together with it.
      const int64_t right = f.thePosX + x + 4, bottom = f.thePosY + y + 4;
      add(vertical, {f.thePosX, f.thePosY, bottom});
      add(vertical, {right, f.thePosY, bottom});
      add(horizontal, {f.thePosY, f.thePosX, right});
      add(horizontal, {bottom, f.thePosX, right});
    }
    return static_cast<uint64_t>(result);
  };
  // A fixed seed gives the same layouts on each run, so the layout number in a failure message is
  // enough to repeat it. The unsigned product wraps by design, and the shift drops the low bits,
  // which repeat quickly in this kind of generator.
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t aMod) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % aMod;
  };
  // Twelve sizes. The first, 60 x 40, is the one the grid layouts use, which is why their step is
  // 64 by 44.
  std::vector<IFormatPtr> sizes;
  for (uint32_t l : {60u, 40u, 100u, 7u})
    for (uint32_t w : {40u, 60u, 13u}) sizes.push_back(stock.Format(l, w));
  // Forty layouts go through the four kinds in turn and grow from 20 to 293 pieces.
  for (int layout = 0; layout < 40; ++layout) {
    TUsedFormats list;
    const int kind = layout % 4, n = 20 + layout * 7;
    for (int i = 0; i < n; ++i) {
      const IFormatPtr& f = sizes[kind == 0 ? 0 : next(static_cast<uint32_t>(sizes.size()))];
      const bool rotated = kind >= 2 && next(2) == 1;
      int32_t x = 0, y = 0;
      if (kind == 0) {  // a grid of one size, one kerf apart
        x = (i % 10) * 64;
        y = (i / 10) * 44;
      } else if (kind == 1) {  // rows on a few lines
        x = static_cast<int32_t>(next(8)) * 64;
        y = static_cast<int32_t>(next(4)) * 64;
      } else if (kind == 2) {  // the same few places again and again
        // Only nine places for many pieces, so exact twins and partial overlaps on one line both
        // come up often.
        x = static_cast<int32_t>(next(3)) * 104;
        y = static_cast<int32_t>(next(3)) * 104;
      } else {  // anywhere
        x = static_cast<int32_t>(next(400));
        y = static_cast<int32_t>(next(400));
      }
      list.Add(f, x, y, rotated, false);
    }
    EXPECT_EQ(list.CalcLayoutQuality(), reference(list)) << "layout " << layout;
  }
}

// Two equal pieces on one sheet score 0.5, and the same piece repeated on two neighbouring sheets
// scores 0.25. Both values are exact in binary, so they can be compared without a tolerance.
TEST(UsedSheets, ScoresAndWasteQuality) {
  TSheetStock stock;
  const IFormatPtr a = stock.Format(300, 200), b = stock.Format(400, 200);
  const ISheetPtr sheet = stock.Sheet(2000, 1000);
  TUsedSheets same;
  TUsedSheet* s = same.Add(-1);
  s->SetSheet(sheet);
  s->UsedFormats().Add(a, 0, 0, false, false);
  s->UsedFormats().Add(a, 304, 0, false, false);
  EXPECT_EQ(same.CalcLayoutScore(), 0.5L);
  EXPECT_EQ(same.CalcWasteQuality(), 1.0L);  // no rests
  TUsedSheets neighbours;
  for (int i = 0; i < 2; ++i) {
    TUsedSheet* u = neighbours.Add(-1);
    u->SetSheet(sheet);
    u->UsedFormats().Add(b, 0, 0, false, false);
  }
  EXPECT_EQ(neighbours.CalcLayoutScore(), 0.25L);
  // A list without sheets has no rests either and gets the full quality 1.
  EXPECT_EQ(TUsedSheets().CalcWasteQuality(), 1.0L);
}

// The limits are 300 for the shorter side and 600 for the longer. A rest of 200 x 1000 fails on
// its shorter side, and 600 x 300 passes because both limits are inclusive. The same size with a
// slant is refused.
TEST(UsedSheets, ReusableRests) {
  TSheetStock stock;
  stock.Material->SetMinShorterRecycleSize(300);
  stock.Material->SetMinLongerRecycleSize(600);
  TUsedSheet u(0);
  u.SetSheet(stock.Sheet(2000, 1000));
  EXPECT_FALSE(u.IsReusable(TWasteRect(0, 0, 200, 1000)));
  EXPECT_TRUE(u.IsReusable(TWasteRect(0, 0, 600, 300)));
  EXPECT_FALSE(u.IsReusable(TWasteRect(0, 0, 600, 300, TSlantShape::Create(0.2L, 0))));
  // Switched off after the sheet was given to u, so IsReusable has to ask the material at the time
  // of the call. The 1000 x 1000 rest is large enough and fails by this setting alone.
  stock.Material->SetReuseWaste(false);
  EXPECT_FALSE(u.IsReusable(TWasteRect(0, 0, 1000, 1000)));
}

// A full piece leaves no waste on its 1000 x 500 sheet and the half piece leaves 50 percent. The
// limit 0 therefore keeps sheets 0 and 2, and the limit 1 keeps them all.
TEST(UsedSheets, FilterBySharedWaste) {
  TSheetStock stock;
  const IFormatPtr full = stock.Format(1000, 500), half = stock.Format(500, 500);
  TUsedSheets list;
  for (const IFormatPtr& f : {full, half, full}) {
    TUsedSheet* u = list.Add(-1);
    u->SetSheet(stock.Sheet(1000, 500));
    u->UsedFormats().Add(f, 0, 0, false, false);
  }
  list.Filter(0.0L, true);
  EXPECT_TRUE(list.IsFiltered());
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{0, 2}));
  list.Filter(1.0L, true);  // starts again from all used sheets
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{0, 1, 2}));
  list.Filter(0.0L, true);
  // Copied while the filter is on: the copy must be filtered too and show the same two sheets.
  TUsedSheets copy(list);
  EXPECT_TRUE(copy.IsFiltered());
  EXPECT_EQ(Ids(copy), (std::vector<int32_t>{0, 2}));
  // The hidden sheet was only set aside, so it returns to its old place between 0 and 2.
  list.ClearFilter();
  EXPECT_FALSE(list.IsFiltered());
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{0, 1, 2}));
}

// The bar goes first although it was added last. Among the sheets, 2 comes before 0 because it is
// larger, and 1 goes last in spite of its size because it holds a single piece.
TEST(UsedSheets, SortPutsBarsFirstThenStandardAndLargerSheets) {
  TSheetStock stock;
  const IMaterialPtr bars = TMaterial::Create();
  bars->SetKind(mk1D);
  bars->SetWidth(100);
  const IFormatPtr f = stock.Format(100, 100);
  TUsedSheets list;
  auto add = [&](const ISheetPtr& aSheet, int aPieces) {
    TUsedSheet* u = list.Add(-1);
    u->SetSheet(aSheet);
    for (int i = 0; i < aPieces; ++i) u->UsedFormats().Add(f, i * 104, 0, false, false);
  };
  add(stock.Sheet(1000, 500), 2);  // 0: small
  add(stock.Sheet(2000, 1000), 1); // 1: large, one piece
  add(stock.Sheet(2000, 1000), 2); // 2: large
  add(stock.Sheet(3000, 100, bars), 2);  // 3: a bar
  list.Sort();
  // The ids are read here without the Ids helper, so the test says nothing about page indexes
  // after Sort.
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < list.Count(); ++i) ids.push_back(list[i]->Id());
  EXPECT_EQ(ids, (std::vector<int32_t>{3, 2, 0, 1}));
}

TEST(UsedSheets, RecordRoundTripCalculatesCutsOnce) {
  TSheetStock stock;
  const IFormatPtr a = stock.Format(400, 500), b = stock.Format(300, 500);
  // 400 + 4 + 300 = 704: the two pieces and one kerf fill the sheet exactly, which leaves a single
  // cut to find.
  const ISheetPtr sheet = stock.Sheet(704, 500);
  TUsedSheets list;
  TUsedSheet* u = list.Add(3);
  u->SetSheet(sheet);
  u->UsedFormats().Add(a, 0, 0, false, false);
  u->UsedFormats().Add(b, 404, 0, false, false);
  // StoredCuts shows what is there and calculates nothing, so it is still empty at this point.
  EXPECT_EQ(u->StoredCuts().Count(), 0);
  vm::TVmMemoryStream mem;
  vm::TVmBinaryStream out(mem);
  list.Save(out);
  // Saving read the cuts, so they were calculated: one cut between the two pieces.
  ASSERT_EQ(u->StoredCuts().Count(), 1);
  EXPECT_EQ(u->StoredCuts()[0]->GetPosX(), 404);
  mem.SetPosition(0);
  vm::TVmBinaryStream in(mem);
  TUsedSheets back;
  // The record refers to sheets and pieces by id, so the caller supplies the objects in two maps.
  // The loaded list then points to these same objects.
  back.Load(in, {{sheet->GetId(), sheet}}, {{a->GetId(), a}, {b->GetId(), b}});
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back[0]->Id(), 3);
  EXPECT_TRUE(back[0]->Compare(*u));
  EXPECT_EQ(back[0]->StoredCuts().Count(), 1);
  EXPECT_EQ(back[0]->PageData().GetSheetLength(), 704);
  // A piece id the map does not know stops the load.
  mem.SetPosition(0);
  vm::TVmBinaryStream again(mem);
  EXPECT_THROW(back.Load(again, {{sheet->GetId(), sheet}}, {}), vm::Exception);
}

}  // namespace
}  // namespace qv

#include "uFormats.h"

namespace qv {
namespace {

// Both sheets use the same stock item and the same two pieces, so the lists built from them must
// name an entity once and not once per use.
TEST(UsedSheets, EntitiesInUseAndTheirNumbers) {
  TSheetStock stock;
  const auto store = TFormatsMemory::Create();
  const IFormatPtr unused = stock.Format(100, 100), a = stock.Format(200, 100), b = stock.Format(300, 100);
  // The store holds b before a while the sheets place a before b. The numbers 1 for b and 2 for a
  // can therefore only come from the store's order.
  for (const IFormatPtr& f : {unused, b, a}) store->Add(f);
  const ISheetPtr sheet = stock.Sheet(1000, 500);
  TUsedSheets list;
  for (int i = 0; i < 2; ++i) {
    TUsedSheet* u = list.Add(-1);
    u->SetSheet(sheet);
    u->UsedFormats().Add(a, 0, 0, false, false);
    u->UsedFormats().Add(b, 204, 0, false, false);
  }
  std::vector<IFormatPtr> formats;
  list.BuildFormatList(formats);
  EXPECT_EQ(formats.size(), 2u);
  std::vector<ISheetPtr> sheets;
  list.BuildSheetList(sheets);
  EXPECT_EQ(sheets.size(), 1u);
  std::vector<IMaterialPtr> materials;
  list.BuildMaterialList(materials);
  ASSERT_EQ(materials.size(), 1u);
  EXPECT_EQ(materials[0], stock.Material);
  // Numbered in the store's order, the unused piece skipped.
  std::map<int64_t, uint32_t> numbers;
  list.BuildFormatNoMap(*store, numbers);
  EXPECT_EQ(numbers, (std::map<int64_t, uint32_t>{{b->GetId(), 1}, {a->GetId(), 2}}));
}

}  // namespace
}  // namespace qv

#include "uSheets.h"

namespace qv {
namespace {

// After detaching, the list works on copies whose quantities are the numbers used, while ids such
// as 77 are kept.
TEST(UsedSheets, DetachedSolutionCountsUses) {
  TSheetStock stock;
  const IFormatPtr f = stock.Format(200, 100);
  f->SetId(77);
  const ISheetPtr sheet = stock.Sheet(1000, 500);
  sheet->SetId(5);
  TUsedSheets list;
  for (int i = 0; i < 2; ++i) {
    TUsedSheet* u = list.Add(-1);
    u->SetSheet(sheet);
    u->UsedFormats().Add(f, 0, 0, false, false);
    // The first sheet holds the piece twice and the second once, which makes the three placements
    // expected below.
    if (i == 0) u->UsedFormats().Add(f, 204, 0, false, false);
  }
  const auto formats = TFormatsMemory::Create();
  const auto sheets = TSheetsMemory::Create();
  std::unordered_map<int64_t, IFormatPtr> formatMap;
  std::unordered_map<int64_t, ISheetPtr> sheetMap;
  std::unordered_map<int64_t, std::shared_ptr<IProject>> projectMap;
  list.DetachFormatsAndSheets(*formats, *sheets, formatMap, sheetMap, projectMap);
  ASSERT_EQ(formats->GetCount(), 1);
  ASSERT_EQ(sheets->GetCount(), 1);
  EXPECT_EQ(formats->GetItem(0)->GetId(), 77);
  EXPECT_EQ(formats->GetItem(0)->GetQuantity(), 3u);  // placed three times
  EXPECT_EQ(sheets->GetItem(0)->GetQuantity(), 2);    // used twice
  EXPECT_NE(list[0]->Sheet(), sheet);
  // The placed pieces must point to the very object in the new store, not to a second copy of it.
  EXPECT_EQ(list[1]->UsedFormats().GetItem(0)->theFormat, formats->GetItem(0));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Sheets 0 and 2 hold one piece each and move behind 1 and 3. Both groups keep their order, so the
// move has to be stable.
TEST(UsedSheets, SinglePieceLayoutsGoLastInTheirOrder) {
  TSheetStock stock;
  const IFormatPtr f = stock.Format(200, 100);
  const ISheetPtr sheet = stock.Sheet(1000, 500);
  TUsedSheets list;
  for (int pieces : {1, 2, 1, 3}) {
    TUsedSheet* u = list.Add(-1);
    u->SetSheet(sheet);
    for (int i = 0; i < pieces; ++i) u->UsedFormats().Add(f, i * 204, 0, false, false);
  }
  list.MoveSinglePieceCuttingsToEnd();
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{1, 3, 0, 2}));
}

}  // namespace
}  // namespace qv
