// The key figures of a task's result: board areas, bar lengths, cuts and banding.
#include <gtest/gtest.h>

#include "TaskTestSupport.h"
#include "uBand.h"

namespace qv {
namespace {

using test::RunToEnd;
using test::TSynchronousWorkers;
using test::TTaskFixture;

// Areas of the whole plan are wide sums, lengths and one sheet's areas 64-bit ones.
template <class T>
struct TFiguresOf {
  // Each figure starts at -1, a value no expectation below uses, so one that a call leaves
  // unwritten fails the comparison.
  T Total = -1, Used = -1, Wasted = -1, Recyclable = -1;
  bool operator==(const TFiguresOf&) const = default;
};
using TFigures = TFiguresOf<int64_t>;
using TAreas = TFiguresOf<TFieldSum>;
// Builds the decimal text by hand, putting the lowest digit in front each time: 305 gives "5",
// "05", then "305". A negative value such as the initial -1 calls itself once with the sign
// turned.
std::string Text(TFieldSum aValue) {
  if (aValue < 0) return "-" + Text(-aValue);
  std::string digits;
  // The body runs before the test, so zero prints as "0" and not as an empty text.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(aValue % 10)));
    aValue /= 10;
  } while (aValue > 0);
  return digits;
}
// One printer serves both figure types, since a 64-bit figure widens to the sum type on its way
// into Text.
template <class T>
std::ostream& operator<<(std::ostream& aOut, const TFiguresOf<T>& f) {
  return aOut << Text(f.Total) << "/" << Text(f.Used) << "/" << Text(f.Wasted) << "/" << Text(f.Recyclable);
}

// A finished task over given used sheets.
std::unique_ptr<TTask> FinishedTask(TTaskFixture& aFx, const TUsedSheets& aUsed) {
  // Start is not called, so the figures come from placements the test wrote by hand, not from a
  // search.
  auto task = std::make_unique<TTask>(0, nullptr, aFx.Profile, aUsed, &aFx.StartSheets, &aFx.StartFormats, nullptr,
                                      true);
  task->SetStores(aFx.Sheets, aFx.Formats);
  return task;
}

TEST(TaskStatisticsTest, BoardAreasByKindIndexAndSum) {
  TTaskFixture fx;
  fx.Material->SetReuseWaste(true);
  // Both sides have to reach their limit: the rest of 500 x 400 passes, the one of 500 x 100 fails
  // on its shorter side.
  fx.Material->SetMinShorterRecycleSize(200);
  fx.Material->SetMinLongerRecycleSize(200);
  const ISheetPtr sheet = fx.AddSheet(1000, 1000, 2);
  const IFormatPtr piece = fx.AddPiece(500, 500, 2);
  TUsedSheets used;
  TUsedSheet* a = used.Add(-1);
  a->SetSheet(sheet);
  a->UsedFormats().Add(piece, 0, 0, false, false);
  a->UsedFormats().Add(piece, 500, 0, false, false);
  a->Waste().Append(0, 500, 500, 400);  // kept: 200,000
  a->Waste().Append(500, 500, 500, 100);  // too narrow: waste
  TUsedSheet* b = used.Add(-1);  // an empty one: all waste
  b->SetSheet(sheet);
  auto task = FinishedTask(fx, used);

  const auto fields = [&](int32_t aIdx, TMaterialKinds aKinds) {
    TAreas f;
    task->CalcFields(aIdx, f.Total, f.Used, f.Wasted, f.Recyclable, aKinds);
    return f;
  };
  const TMaterialKinds both{mk1D, mk2D};
  // Waste is what remains of the sheet, not the sum of the listed rests: 1,000,000 less two pieces
  // of 250,000 and the kept 200,000 leaves 300,000, though the narrow rest measures only 50,000.
  EXPECT_EQ(fields(0, both), (TAreas{1000000, 500000, 300000, 200000}));
  EXPECT_EQ(fields(1, both), (TAreas{1000000, 0, 1000000, 0}));
  // Index -1 sums the whole plan: 300,000 and 1,000,000 of waste make 1,300,000.
  EXPECT_EQ(fields(-1, both), (TAreas{2000000, 500000, 1300000, 200000}));
  EXPECT_EQ(fields(2, both), (TAreas{0, 0, 0, 0}));                 // past the end
  EXPECT_EQ(fields(0, TMaterialKinds{mk1D}), (TAreas{0, 0, 0, 0}));  // boards asked as bars
  EXPECT_EQ(fields(-1, TMaterialKinds{mk1D}), (TAreas{0, 0, 0, 0}));
  TFigures lengths;
  task->CalcLengths(lengths.Total, lengths.Used, lengths.Wasted, lengths.Recyclable);
  EXPECT_EQ(lengths, (TFigures{0, 0, 0, 0}));

  // Without rest reuse nothing is recyclable.
  fx.Material->SetReuseWaste(false);
  // The same task follows the material's present setting without being rebuilt: the 200,000 move
  // from recyclable to waste.
  EXPECT_EQ(fields(0, both), (TAreas{1000000, 500000, 500000, 0}));
}

TEST(TaskStatisticsTest, BarLengthsCountRestsByLength) {
  // The 60 is the width of the bars: stock and pieces are added with width 0, yet the areas below
  // are lengths times 60.
  TTaskFixture fx(mk1D, 0, 60);
  fx.Material->SetReuseWaste(true);
  fx.Material->SetMinShorterRecycleSize(200);  // wider than the bar: plays no part for bars
  fx.Material->SetMinLongerRecycleSize(1000);
  const ISheetPtr bar = fx.AddSheet(6000, 0, 1);
  const IFormatPtr piece = fx.AddPiece(2000, 0, 2);
  TUsedSheets used;
  TUsedSheet* u = used.Add(-1);
  u->SetSheet(bar);
  u->UsedFormats().Add(piece, 0, 0, false, false);
  u->UsedFormats().Add(piece, 2000, 0, false, false);
  u->Waste().Append(4000, 0, 1900, 60);  // a rest worth keeping
  u->Waste().Append(5900, 0, 100, 60);   // an offcut
  auto task = FinishedTask(fx, used);

  TFigures lengths;
  task->CalcLengths(0, lengths.Total, lengths.Used, lengths.Wasted, lengths.Recyclable);
  // Only the length decides here: 1900 reaches the limit of 1000 and is kept, 100 does not and is
  // waste.
  EXPECT_EQ(lengths, (TFigures{6000, 4000, 100, 1900}));
  task->CalcLengths(-1, lengths.Total, lengths.Used, lengths.Wasted, lengths.Recyclable);
  EXPECT_EQ(lengths, (TFigures{6000, 4000, 100, 1900}));
  TAreas areas;
  task->CalcFields(areas.Total, areas.Used, areas.Wasted, areas.Recyclable, TMaterialKinds{mk1D});
  // The lengths times the width of 60: 6000 gives 360,000 and the kept 1900 gives 114,000.
  EXPECT_EQ(areas, (TAreas{360000, 240000, 6000, 114000}));
  task->CalcFields(areas.Total, areas.Used, areas.Wasted, areas.Recyclable, TMaterialKinds{mk2D});
  EXPECT_EQ(areas, (TAreas{0, 0, 0, 0}));
}

// Sheets of 10 km x 10 km (1e16 hundredths of mm² each): from 923 of them on, the areas
// of the plan pass 2^63 and are still summed exactly, each sheet's alone as before.
TEST(TaskStatisticsTest, AreasOfThePlanPastThe64BitRange) {
  constexpr uint32_t kSide = 100000000, kPiece = 99990000;
  // The first factor is widened before multiplying; the product of two 32-bit values would wrap,
  // as 1e16 is far beyond 2^32.
  constexpr TFieldSum kSheetArea = TFieldSum{kSide} * kSide, kPieceArea = TFieldSum{kPiece} * kPiece;
  // 922 sheets make 9.22e18, just below 2^63 (about 9.223e18), and 923 are just above it. 2000
  // make 2e19, past 2^64 as well, so an unsigned 64-bit sum would not do either.
  for (const int32_t n : {922, 923, 2000}) {
    SCOPED_TRACE(n);
    TTaskFixture fx;
    const ISheetPtr sheet = fx.AddSheet(kSide, kSide, n);
    const IFormatPtr piece = fx.AddPiece(kPiece, kPiece, n);
    TUsedSheets used;
    for (int32_t i = 0; i < n; ++i) {
      TUsedSheet* u = used.Add(-1);
      u->SetSheet(sheet);
      u->UsedFormats().Add(piece, 0, 0, false, false);
    }
    auto task = FinishedTask(fx, used);
    TAreas all;
    task->CalcFields(-1, all.Total, all.Used, all.Wasted, all.Recyclable, TMaterialKinds{mk2D});
    // No rest is listed on these sheets, so all the area beside the piece is waste and nothing is
    // recyclable.
    EXPECT_EQ(all, (TAreas{n * kSheetArea, n * kPieceArea, n * (kSheetArea - kPieceArea), 0}));
    task->CalcFields(all.Total, all.Used, all.Wasted, all.Recyclable, TMaterialKinds{mk2D});
    EXPECT_EQ(all, (TAreas{n * kSheetArea, n * kPieceArea, n * (kSheetArea - kPieceArea), 0}));
    TFigures one;
    task->CalcFields(*used[n - 1], one.Total, one.Used, one.Wasted, one.Recyclable, TMaterialKinds{mk2D});
    EXPECT_EQ(one, (TFigures{int64_t{kSide} * kSide, int64_t{kPiece} * kPiece,
                             int64_t{kSide} * kSide - int64_t{kPiece} * kPiece, 0}));
  }
}

TEST(TaskStatisticsTest, CutsOfALaidOutTask) {
  TSynchronousWorkers inline_;
  TTaskFixture fx;
  fx.AddSheet(1000, 1000, 2);
  fx.AddPiece(500, 500, 8);
  auto task = fx.NewTask();
  task->Start();
  ASSERT_TRUE(RunToEnd(*task));
  int32_t count = 0, first = 0, second = 0;
  Extended length = 0, firstLength = 0, secondLength = 0;
  task->GetCutsInfo(count, length, TMaterialKinds{mk2D});
  task->GetCutsInfo(0, first, firstLength);
  task->GetCutsInfo(1, second, secondLength);
  EXPECT_GT(first, 0);
  // The cuts depend on the layout found, so no fixed number is expected: eight pieces at four a
  // sheet fill two sheets, and the total has to equal the sum of both.
  EXPECT_EQ(count, first + second);
  EXPECT_DOUBLE_EQ(double(length), double(firstLength + secondLength));
  // Index 2 is past the two used sheets. The call overwrites the total with zeros, which is why
  // the last check adds up first and second again.
  task->GetCutsInfo(2, count, length);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(length, 0);
  task->GetCutsInfo(count, length, TMaterialKinds{mk1D});
  EXPECT_EQ(count, 0);
  task->GetCutsInfo(fx.Material, count, length);
  EXPECT_EQ(count, first + second);
}

TEST(TaskStatisticsTest, BandsCountEdgesWithTheirSurplus) {
  TTaskFixture fx;
  const ISheetPtr sheet = fx.AddSheet(1000, 1000, 1);
  const IFormatPtr piece = fx.AddPiece(300, 200, 1);
  const IBandPtr band = TBand::Create();
  band->SetSurplus(5);
  const IBandPtr other = TBand::Create();
  const auto banding = piece->GetBanding();
  banding->SetWest(band);
  banding->SetNorth(band);
  banding->SetEast(band);
  banding->SetSouth(band);
  const IFormatPtr half = fx.AddPiece(100, 50, 1);
  half->GetBanding()->SetNorth(band);
  half->GetBanding()->SetWest(other);
  TUsedSheets used;
  TUsedSheet* u = used.Add(-1);
  u->SetSheet(sheet);
  u->UsedFormats().Add(piece, 0, 0, false, false);
  u->UsedFormats().Add(half, 400, 0, false, false);
  auto task = FinishedTask(fx, used);
  int32_t count = 0;
  Extended length = 0;
  task->GetBandInfo(band, count, length);
  EXPECT_EQ(count, 5);
  // Every edge gets the surplus at both ends, 10 in all: the four edges of the first piece make
  // 1000 + 40, the north edge of the second 100 + 10, together 1150.
  EXPECT_DOUBLE_EQ(double(length), 2 * (300 + 200) + 8 * 5 + (100 + 10));
  task->GetBandInfo(other, count, length);
  EXPECT_EQ(count, 1);
  // The west edge runs along the width of 50, and this band has no surplus set, so nothing is
  // added.
  EXPECT_DOUBLE_EQ(double(length), 50);
}

}  // namespace
}  // namespace qv
