#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "uFormat.h"
#include "uMaterial.h"
#include "uSheet.h"
#include "uTaskNote.h"
#include "uTimeSpan.h"
#include "uUsedSheets.h"

namespace qv {
namespace {

struct TStock {
  IMaterialPtr Material = TMaterial::Create();
  TStock() { Material->SetKind(mk2D); }
  ISheetPtr Sheet(TSheetPriority aPriority = spNormal) {
    ISheetPtr s = TSheet::Create();
    s->SetMaterial(Material);
    s->SetLength(2000);
    s->SetWidth(1000);
    s->SetPriority(aPriority);
    return s;
  }
  IFormatPtr Piece(int32_t aPriority) {
    IFormatPtr f = TFormat::Create();
    f->SetLength(100);
    f->SetWidth(100);
    f->SetMaterial(Material);
    f->SetPriority(aPriority);
    return f;
  }
};

TEST(TaskNote, EmptyTaskWeighsOne) {
  TUsedSheets none;
  const TTaskNoteFigures f = TTaskNote::Measure(none, {}, nullptr);
  EXPECT_EQ(f.Weight, 1);
  EXPECT_EQ(f.LayoutQuality, 0);
  EXPECT_EQ(f.Field + f.UsedField + f.Wasted + f.Recycled, 0);
  EXPECT_EQ(f.PieceCount, 0);
}

TEST(TaskNote, StockFactors) {
  struct Case {
    TSheetPriority Priority;
    int32_t Quantity;
    Extended Weight;
  };
  // Three used sheets of one stock sheet with two in stock: the third one counts
  // as used-up stock.
  for (const Case& c : {Case{spNormal, 2, 0.95L}, Case{spLow, 2, 0.85L}, Case{spNormal, 3, 1.0L}}) {
    TStock stock;
    const ISheetPtr sheet = stock.Sheet(c.Priority);
    TUsedSheets used;
    for (int i = 0; i < 3; ++i) used.Add(-1)->SetSheet(sheet);
    const int64_t id = sheet->GetId();
    const TTaskNoteFigures f = TTaskNote::Measure(
        used, {}, [&](int64_t aId) { return aId == id ? std::optional<int32_t>(c.Quantity) : std::nullopt; });
    EXPECT_NEAR(static_cast<double>(f.Weight), static_cast<double>(c.Weight), 1e-15)
        << c.Priority << " " << c.Quantity;
  }
}

TEST(TaskNote, PriorityBandsAddPriorities) {
  TStock stock;
  TUsedSheets used;
  TUsedSheet* u = used.Add(-1);
  u->SetSheet(stock.Sheet());
  for (int32_t p : {1, 9, 10, 10, 99, 100, 250}) u->UsedFormats().Add(stock.Piece(p), 0, 0, false, false);
  const TTaskNoteFigures f = TTaskNote::Measure(used, {10, 7, 2, 1}, nullptr);
  EXPECT_EQ(f.PieceCount, 7);
  EXPECT_EQ(f.PriorityNormalCount, 10);
  EXPECT_EQ(f.PriorityHighCount, 119);
  EXPECT_EQ(f.PriorityCriticalCount, 350);
  EXPECT_EQ(f.Field, 10);
  EXPECT_EQ(f.UsedField, 7);
  EXPECT_EQ(f.Wasted, 2);
  EXPECT_EQ(f.Recycled, 1);
}

// Priorities are any 32-bit number and areas of a plan pass 64 bits (sheets of 10 km):
// their sums are kept whole.
TEST(TaskNote, SumsPastThe32And64BitRanges) {
  TStock stock;
  TUsedSheets used;
  TUsedSheet* u = used.Add(-1);
  u->SetSheet(stock.Sheet());
  for (int i = 0; i < 3; ++i) u->UsedFormats().Add(stock.Piece(2000000000), 0, 0, false, false);
  const TFieldSum big = TFieldSum{1} << 70;
  const TTaskNoteFigures f = TTaskNote::Measure(used, {3 * big, 2 * big, big - 1, 1}, nullptr);
  EXPECT_EQ(f.PriorityCriticalCount, 6000000000);
  EXPECT_EQ(f.Field, 3 * big);
  EXPECT_EQ(f.UsedField, 2 * big);
  EXPECT_EQ(f.Wasted, big - 1);
  EXPECT_EQ(f.Recycled, 1);
}

TEST(TaskNote, RelativeNotes) {
  TBestSolutionCriteria c;
  c.WasteWeight = 1;
  c.RecycledWeight = 2;
  c.NotUsedWeight = 4;
  c.UsedFieldWeight = 8;
  c.FieldWeight = 16;
  c.LayoutQualityWeight = 0.5L;
  TInternals::TPriority p;
  p.AllUsedWeightMax = 100;
  p.CriticalWeightMax = 50;
  p.HighWeightMax = 30;
  p.NormalWeightMax = 20;
  TPieceDemand demand{4, 0, 0, 8, {}};

  TTaskNoteFigures a, b;
  a.PieceCount = 4;  // all placed
  a.Field = 100;
  a.UsedField = 80;
  a.Wasted = 20;
  a.Recycled = 0;
  a.LayoutQuality = 2;
  b.PieceCount = 3;
  b.PriorityNormalCount = 6;
  b.Field = 200;
  b.UsedField = 60;
  b.Wasted = 100;
  b.Recycled = 40;
  TTaskNote na(nullptr, a), nb(nullptr, b);
  TTaskNote::CalcRelativeNotes({&na, &nb}, demand, c, p);
  // a: 150 + waste 1 + recycled 2 + not used 4 + used 8 + field 16 + 0.5 x 2
  EXPECT_NEAR(static_cast<double>(na.Note()), 150 + 1 + 2 + 4 + 8 + 16 + 1, 1e-12);
  // b: 100 (no critical demand) + 30 (no high demand) + 20 x 6 / 8, min-max terms all 0
  EXPECT_NEAR(static_cast<double>(nb.Note()), 100 + 30 + 15, 1e-12);

  // The same plans on stock 2^62 times as large (past 64 bits) score alike.
  for (TTaskNoteFigures* f : {&a, &b})
    for (TFieldSum* area : {&f->Field, &f->UsedField, &f->Wasted, &f->Recycled}) *area <<= 62;
  TTaskNote la(nullptr, a), lb(nullptr, b);
  TTaskNote::CalcRelativeNotes({&la, &lb}, demand, c, p);
  EXPECT_NEAR(static_cast<double>(la.Note()), 150 + 1 + 2 + 4 + 8 + 16 + 1, 1e-12);
  EXPECT_NEAR(static_cast<double>(lb.Note()), 100 + 30 + 15, 1e-12);

  // All notes alike: every min-max term is its full weight.
  TTaskNote s1(nullptr, b), s2(nullptr, b);
  TTaskNote::CalcRelativeNotes({&s1, &s2}, demand, c, p);
  EXPECT_NEAR(static_cast<double>(s1.Note()), 145 + 1 + 2 + 4 + 8 + 16, 1e-12);
  EXPECT_EQ(s1.Note(), s2.Note());
}

// Under the default criterion a plan's rests weigh 1.5 (waste quality) against 0.4
// for the stock it takes: plans that place the same pieces on more stock, leaving a
// large rest, must still rank below the plan that takes less.
TEST(TaskNote, MoreStockForTheSamePiecesNeverRanksHigher) {
  TBestSolutionCriteria c;
  c.UsedFieldWeight = 2;
  c.FieldWeight = 0.4L;
  c.WasteQualityWeight = 1.5L;
  c.LayoutQualityWeight = 0.005L;
  c.LayoutScoreWeight = 0.007L;
  TInternals::TPriority p;
  p.AllUsedWeightMax = 15;
  p.CriticalWeightMax = 12;
  p.HighWeightMax = 3.5L;
  p.NormalWeightMax = 2;
  TPieceDemand demand{15, 0, 0, 15, {}};
  const auto figures = [](uint64_t aPieces, int32_t aCount, int64_t aField, Extended aWasteQuality) {
    TTaskNoteFigures f;
    f.PlacedPieces = aPieces;
    f.PieceCount = aCount;
    f.PriorityNormalCount = aCount;
    f.UsedField = 273600;
    f.Field = aField;
    f.Wasted = aField - f.UsedField;
    f.WasteQuality = aWasteQuality;
    return f;
  };
  // Three sheets, four sheets (the fourth nearly empty), five sheets, all for the same
  // 15 pieces; three sheets with other pieces and a fine layout; and a second plan of
  // three sheets.
  TTaskNote three(nullptr, figures(77, 15, 937500, 0.10L));
  TTaskNote four(nullptr, figures(77, 15, 1250000, 0.45L));
  TTaskNote five(nullptr, figures(77, 15, 1562500, 0.70L));
  TTaskNote other(nullptr, figures(78, 15, 937500, 0.05L));
  TTaskNote threeAgain(nullptr, figures(77, 15, 937500, 0.12L));
  TTaskNote::CalcRelativeNotes({&five, &four, &three, &other, &threeAgain}, demand, c, p);
  EXPECT_LT(four.Note(), three.Note());
  EXPECT_LT(four.Note(), threeAgain.Note());
  EXPECT_LT(five.Note(), four.Note());
  // Plans of equal stock keep their order and their notes.
  EXPECT_GT(threeAgain.Note(), three.Note());
  EXPECT_NEAR(static_cast<double>(three.Note()), 20.5 + 2 + 0.4 + 1.5 * 0.10, 1e-12);
  EXPECT_NEAR(static_cast<double>(threeAgain.Note()), 20.5 + 2 + 0.4 + 1.5 * 0.12, 1e-12);
  EXPECT_NEAR(static_cast<double>(other.Note()), 20.5 + 2 + 0.4 + 1.5 * 0.05, 1e-12);
}

// The sheet: one high piece of 700 x 700 or four normal ones of 500 x 500 fit.
// The four fill the sheet and outscore the high piece on every area term; a plan that
// places more pieces of a higher priority still ranks above every plan that places
// fewer, whatever its note, and plans that place as many of each keep their order.
TEST(TaskNote, APlanPlacingMoreOfAHigherPriorityRanksFirst) {
  TBestSolutionCriteria c;  // the default criterion's weights
  c.WasteWeight = 1.25L;
  c.RecycledWeight = 0.25L;
  c.UsedFieldWeight = 2;
  c.FieldWeight = 0.5L;
  TInternals::TPriority p;
  p.AllUsedWeightMax = 15;
  p.CriticalWeightMax = 12;
  p.HighWeightMax = 3.5L;
  p.NormalWeightMax = 2;
  const auto figures = [](std::vector<std::pair<int32_t, int32_t>> aPlaced, int64_t aUsed) {
    TTaskNoteFigures f;
    f.PlacedByPriority = aPlaced;
    for (const auto& [priority, count] : aPlaced) {
      f.PieceCount += count;
      (priority >= 10 ? f.PriorityHighCount : f.PriorityNormalCount) += priority * count;
    }
    f.Field = 10000;
    f.UsedField = aUsed;
    f.Wasted = f.Field - aUsed;
    f.PlacedPieces = static_cast<uint64_t>(f.PieceCount);
    return f;
  };
  // The notes of the four plans with the demanded priorities given.
  const auto notes = [&](std::vector<int32_t> aLevels) {
    TPieceDemand demand{5, 0, 10, 4, aLevels};
    TTaskNote high(nullptr, figures({{10, 1}}, 4900));
    TTaskNote highAndOne(nullptr, figures({{10, 1}, {1, 1}}, 7400));
    TTaskNote normals(nullptr, figures({{1, 4}}, 10000));
    TTaskNote three(nullptr, figures({{1, 3}}, 7500));
    TTaskNote::CalcRelativeNotes({&normals, &high, &three, &highAndOne}, demand, c, p);
    return std::vector<Extended>{high.Note(), highAndOne.Note(), normals.Note(), three.Note()};
  };
  const std::vector<Extended> plain = notes({});
  ASSERT_GT(plain[2], plain[0]) << "the four fill the sheet and outscore the high piece";
  const std::vector<Extended> ranked = notes({10, 1});
  // The plans with the high piece keep their notes; the others go below both, in
  // their order.
  EXPECT_EQ(ranked[0], plain[0]);
  EXPECT_EQ(ranked[1], plain[1]);
  EXPECT_LT(ranked[2], std::min(ranked[0], ranked[1]));
  EXPECT_GT(ranked[2], ranked[3]);
  // With one priority demanded the notes are the plain ones.
  EXPECT_EQ(notes({1}), plain);
}

// A run whose time limit stopped some tasks while another laid its plan to the end: the
// stopped plans took little stock because they stopped, and outscore the complete plan
// on every area term. They go below it, in their order; without a complete plan, or when
// a stopped plan placed every piece, the notes stay as they are.
TEST(TaskNote, APlanCutShortNeverOutranksACompleteOne) {
  TBestSolutionCriteria c;  // a criterion of the least waste and the least stock
  c.WasteWeight = 4;
  c.UsedFieldWeight = 2;
  c.FieldWeight = 4;
  TInternals::TPriority p;
  p.AllUsedWeightMax = 15;
  p.HighWeightMax = 3.5L;
  p.NormalWeightMax = 2;
  const auto figures = [](int32_t aPieces, int64_t aField) {
    TTaskNoteFigures f;
    f.PieceCount = aPieces;
    f.PriorityNormalCount = aPieces;
    f.PlacedPieces = static_cast<uint64_t>(aPieces);
    f.Field = aField;
    f.UsedField = aField * 8 / 10;
    f.Wasted = aField - f.UsedField;
    return f;
  };
  const TPieceDemand demand{547, 0, 0, 547, {}};
  struct TCase {
    const char* Name;
    std::vector<bool> CutShort;  // of: complete, few, fewer
    bool Lowered;
  } cases[] = {
      {"two plans cut short", {false, true, true}, true},
      {"no complete plan", {true, true, true}, false},
      {"none cut short", {false, false, false}, false},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TTaskNote complete(nullptr, figures(547, 35));
    TTaskNote few(nullptr, figures(73, 5));
    TTaskNote fewer(nullptr, figures(60, 4));
    const std::vector<TTaskNote*> notes{&complete, &few, &fewer};
    TTaskNote::CalcRelativeNotes(notes, demand, c, p);
    const Extended plain[] = {complete.Note(), few.Note(), fewer.Note()};
    ASSERT_GT(few.Note(), complete.Note()) << "the plans cut short outscore the complete one";
    TTaskNote::RankCompletePlansFirst(notes, k.CutShort);
    if (k.Lowered) {
      EXPECT_EQ(complete.Note(), plain[0]);
      EXPECT_LT(few.Note(), complete.Note());
      EXPECT_LT(fewer.Note(), complete.Note());
      EXPECT_EQ(few.Note() > fewer.Note(), plain[1] > plain[2]) << "their order stays";
    } else {
      EXPECT_EQ(complete.Note(), plain[0]);
      EXPECT_EQ(few.Note(), plain[1]);
      EXPECT_EQ(fewer.Note(), plain[2]);
    }
  }
}

TEST(TaskNote, PriorityCountsCompareFromTheHighestDemandedPriority) {
  struct TCase {
    const char* Name;
    TPriorityCounts Left, Right;
    std::vector<int32_t> Levels;
    int Result;
  };
  const TCase cases[] = {
      {"more of the highest", {{100, 2}}, {{100, 1}, {10, 5}}, {100, 10, 1}, 1},
      {"fewer of the highest", {{100, 1}, {10, 5}}, {{100, 2}}, {100, 10, 1}, -1},
      {"equal highest, more of the next", {{100, 1}, {10, 2}}, {{100, 1}, {10, 1}, {1, 9}}, {100, 10, 1}, 1},
      {"the lowest demanded priority is not compared", {{10, 1}, {1, 1}}, {{10, 1}, {1, 9}}, {10, 1}, 0},
      {"one demanded priority", {{1, 1}}, {{1, 9}}, {1}, 0},
      {"a priority nobody demanded is not compared", {{50, 3}, {1, 1}}, {{1, 1}}, {10, 1}, 0},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    EXPECT_EQ(ComparePriorityCounts(t.Left, t.Right, t.Levels), t.Result);
    EXPECT_EQ(ComparePriorityCounts(t.Right, t.Left, t.Levels), -t.Result);
  }
  TPriorityCounts counts;
  for (const int32_t priority : {1, 10, 1, 100, 10, 1}) AddPriorityCount(counts, priority);
  EXPECT_EQ(counts, (TPriorityCounts{{100, 1}, {10, 2}, {1, 3}}));
}

TEST(TaskNote, ComparerPutsTheBestFinalNoteFirst) {
  std::vector<std::unique_ptr<TTaskNote>> notes;
  for (Extended v : {2.0L, 5.0L, 3.5L}) {
    notes.push_back(std::make_unique<TTaskNote>(nullptr, TTaskNoteFigures{}));
    notes.back()->SetNote(v);
  }
  std::stable_sort(notes.begin(), notes.end(),
                   [](const auto& l, const auto& r) { return TTaskNoteComparer::Compare(*l, *r) < 0; });
  EXPECT_EQ(notes[0]->FinalNote(), 5.0L);
  EXPECT_EQ(notes[1]->FinalNote(), 3.5L);
  EXPECT_EQ(notes[2]->FinalNote(), 2.0L);
}

TEST(TimeSpan, UnionDuration) {
  constexpr double kMinute = 1.0 / 1440;
  struct Case {
    const char* Name;
    std::vector<std::pair<double, double>> Spans;  // minutes
    double Minutes;
  };
  const Case cases[] = {
      {"overlapping", {{600, 610}, {605, 620}}, 20},
      {"apart", {{0, 10}, {20, 25}}, 15},
      {"contained", {{0, 30}, {5, 10}}, 30},
      {"chain joined only after sorting", {{20, 30}, {0, 10}, {9, 21}}, 30},
      {"touching ends", {{0, 10}, {10, 15}}, 15},
      {"none", {}, 0},
  };
  for (const Case& c : cases) {
    TTimeSpanUnion u;
    for (const auto& [s, e] : c.Spans) u.Add(TTimeSpan(s * kMinute, e * kMinute));
    EXPECT_NEAR(u.Duration() / kMinute, c.Minutes, 1e-6) << c.Name;
  }
}

}  // namespace
}  // namespace qv
