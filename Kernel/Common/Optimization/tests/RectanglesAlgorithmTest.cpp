// The rectangles algorithm over real entities: configuration from sheet, material,
// device and profile, the used sheet it reports, and its cuts.
#include <gtest/gtest.h>

#include "UsedSheetCheck.h"
#include "uDevice.h"
#include "uFormat.h"
#include "uFourSides.h"
#include "uIFourSides.h"
#include "uMaterial.h"
#include "uQvAlgorithmPieces.h"
#include "uQvRectanglesAlgorithm.h"
#include "uTask.h"
#include "uRects.h"
#include "uSheet.h"
#include "uTryConfig.h"
#include "uUsedSheets.h"
#include "uVmExceptions.h"

namespace qv {
namespace {

// Inputs of one layout job, built up before RunJob hands them to Configure: the constructor links
// sheet, material and device, Trims and Piece add the rest. Every piece gets this job's Material,
// which matters because Configure refuses a piece made for another job.
struct TJob {
  IDevicePtr Device = TDevice::Create();
  IMaterialPtr Material = TMaterial::Create();
  ISheetPtr Sheet = TSheet::Create();
  TTryConfig Profile{"test"};
  TQvAlgorithmPieces Pieces;
  std::vector<IFormatPtr> Formats;

  TJob(uint32_t aLength, uint32_t aWidth, uint32_t aKerf) {
    Material->SetKind(mk2D);
    Material->SetKerf(aKerf);
    Material->SetDevice(Device);
    Sheet->SetMaterial(Material);
    Sheet->SetLength(aLength);
    Sheet->SetWidth(aWidth);
    // The search is bounded by a number of combinations, not by time, so a test ends soon and
    // gives the same result on a slow machine. The cancel test lifts this limit again.
    Profile.SetMaxCombsOn(true);
    Profile.SetMaxCombs(200);
    Profile.SetDynMethodSwitchOn(false);
  }
  // Writes through the edging object that the sheet hands out. Call it before Configure; the
  // values run clockwise from north, in the sheet's units.
  void Trims(uint32_t n, uint32_t e, uint32_t s, uint32_t w) {
    const auto edging = Sheet->GetEdging();
    edging->SetNorth(n);
    edging->SetEast(e);
    edging->SetSouth(s);
    edging->SetWest(w);
  }
  // Adds aCount separate pieces that share one format; Configure later merges equal ones into a
  // search record with a count. aRotate lets the search turn the piece, while aRotation is a turn
  // already fixed: 900 swaps the sides, 450 is refused. The weight is taken from the sheet's size
  // and ornament and from the profile as they are now, so a later change to those does not reach
  // it.
  IFormatPtr Piece(uint32_t aLength, uint32_t aWidth, int aCount = 1, bool aRotate = true, uint16_t aRotation = 0) {
    IFormatPtr f = TFormat::Create();
    f->SetLength(aLength);
    f->SetWidth(aWidth);
    f->SetMaterial(Material);
    Formats.push_back(f);
    TAllowedTransformations t;
    if (aRotate) t.Include(CanRotate);
    // Each piece weighs what a task gives it on this sheet.
    TSearchWeightInput weighing;
    weighing.EqualAndMoreEqual = Profile.GetOptimizationLevels().Contains(olEqualAndMoreEqual);
    weighing.Sheet = TStockSize{Sheet->GetLength(), Sheet->GetWidth(), Sheet->GetOrnament(), 1};
    const int64_t weight = TTask::CalcSearchPieceWeight(*f, weighing);
    for (int i = 0; i < aCount; ++i)
      Pieces.Add(std::make_shared<TQvAlgorithmPiece>(f, false, aRotation, t, 900, weight));
    return f;
  }
};

// What the callbacks collected. Best stays null when no layout was reported, so tests assert it
// before they dereference it.
struct TRun {
  std::unique_ptr<TUsedSheet> Best;
  int Finished = 0;
  int Better = 0;
};

// Configures, hooks up the callbacks and runs, in that order; the results are read as soon as Run
// returns. Each report replaces Best, so the last one remains.
TRun RunJob(TJob& aJob, TQvRectanglesAlgorithm& aAlgorithm) {
  TRun run;
  aAlgorithm.Configure(aJob.Sheet, aJob.Profile, aJob.Pieces);
  aAlgorithm.SetOnFoundBetter([&](TQvAlgorithm* a) {
    ++run.Better;
    // A copy is needed because the sheet passed here is the algorithm's own scratch sheet, which
    // Reset empties.
    run.Best = TUsedSheet::Copy(0, a->UsedSheet());
  });
  aAlgorithm.SetOnFinished([&](TQvAlgorithm*) { ++run.Finished; });
  aAlgorithm.Run();
  return run;
}


void ExpectSound(TUsedSheet& aUsed) {
  // The first fault is streamed only when the expectation fails, so front() is not reached on an
  // empty list.
  const auto faults = testing::UsedSheetFaults(aUsed, testing::SheetFrameOf(aUsed));
  EXPECT_TRUE(faults.empty()) << faults.front();
}

TEST(RectanglesAlgorithm, LaysOutASheetAndReportsOnce) {
  TJob job(2800, 2070, 4);
  job.Trims(10, 20, 30, 15);
  job.Piece(700, 500, 6);
  job.Piece(400, 300, 5);
  job.Piece(1200, 260, 3, false);
  TQvRectanglesAlgorithm algorithm(nullptr);
  TRun run = RunJob(job, algorithm);
  EXPECT_EQ(run.Finished, 1);
  ASSERT_GE(run.Better, 1);
  ASSERT_TRUE(run.Best);
  // 6 + 5 + 3 pieces: all of them must land on this one sheet. Their area is 3,636,000 of the
  // sheet's 5,796,000.
  EXPECT_EQ(run.Best->UsedFormats().Count(), 14);
  EXPECT_EQ(run.Best->AlgorithmType(), atRectangles);
  EXPECT_EQ(run.Best->PageData().GetSheetLength(), 2800);
  EXPECT_EQ(run.Best->PageData().GetKerf(), 4);
  EXPECT_GT(algorithm.CombinationCount(), 0u);
  ExpectSound(*run.Best);
  // The cuts are calculated once, on their first read.
  const int count = run.Best->Cuts().Count();
  EXPECT_GT(count, 0);
  int32_t n;
  Extended length;
  run.Best->GetCutsInfo(n, length);
  EXPECT_EQ(n, count);
  EXPECT_GT(length, 0);
}

TEST(RectanglesAlgorithm, TrimsAndKerfMoveThePieces) {
  // Trims North 100 and West 50 with kerf 4, horizontal first with two full cuts.
  TJob job(2000, 1000, 4);
  job.Device->SetEdgingCuts(ecHorizontalFirst);
  job.Device->SetOriginEdgingCuts(oecTwoFullCuts);
  job.Trims(100, 0, 0, 50);
  job.Piece(500, 300, 2);
  TQvRectanglesAlgorithm algorithm(nullptr);
  TRun run = RunJob(job, algorithm);
  ASSERT_TRUE(run.Best);
  // The smallest position over all pieces is the corner where the usable area begins. With no
  // piece placed both stay at INT32_MAX and the checks below fail.
  int32_t minX = INT32_MAX, minY = INT32_MAX;
  for (int32_t i = 0; i < run.Best->UsedFormats().Count(); ++i) {
    minX = std::min(minX, run.Best->UsedFormats().GetItem(i)->thePosX);
    minY = std::min(minY, run.Best->UsedFormats().GetItem(i)->thePosY);
  }
  // The trim cut takes its kerf behind the strip: 50 + 4 along the length, and 100 + 4 across it.
  EXPECT_EQ(minX, 54);
  EXPECT_EQ(minY, 104);
  const TWasteRects& w = run.Best->Waste();
  // Horizontal first: the north strip runs over the full length of 2000, and the west strip starts
  // only below that cut, at 104, which leaves it 896 long. IndexOf is negative when there is no
  // such rectangle.
  EXPECT_GE(w.IndexOf(0, 0, 2000, 100), 0);
  EXPECT_GE(w.IndexOf(0, 104, 50, 1000 - 104), 0);
  ExpectSound(*run.Best);
}

TEST(RectanglesAlgorithm, SearchRecordsAndEngineSettings) {
  TJob job(2800, 2070, 4);
  job.Material->SetReuseWaste(false);
  job.Piece(500, 300, 2);          // equal pieces: one record with count 2
  job.Piece(500, 300, 1, false);   // not turnable: a record of its own
  job.Piece(400, 200, 1, true, 900);  // placed turned: length and width swap
  TQvRectanglesAlgorithm algorithm(nullptr);
  // Configure alone fills the search records and the engine setup, so both can be read without a
  // run.
  algorithm.Configure(job.Sheet, job.Profile, job.Pieces);
  const TRects& records = algorithm.SearchFormats();
  ASSERT_EQ(records.Count(), 3);
  EXPECT_EQ(records.GetItem(0)->Count, 2);
  EXPECT_TRUE(records.GetItem(0)->CanRotate);
  EXPECT_FALSE(records.GetItem(1)->CanRotate);
  // Each side carries the kerf: 400 x 200 turned becomes 200 + 4 by 400 + 4.
  EXPECT_EQ(records.GetItem(2)->Length, 204);
  EXPECT_EQ(records.GetItem(2)->Width, 404);
  const TEngineSetup& s = algorithm.Setup();
  // With waste reuse switched off, the sizes from which a rest counts as recyclable go to the
  // unlimited value, so no rest reaches them.
  EXPECT_EQ(s.MinShorterRecycleSize, kUnlimitedLength);
  EXPECT_EQ(s.PrefLongerRecycleSize, kUnlimitedLength);
  EXPECT_TRUE(s.FirstByWidth);  // automatic: the usable width is the smaller side
}

TEST(RectanglesAlgorithm, GrainTurnsPieces) {
  TJob job(2000, 1000, 0);
  job.Sheet->SetOrnament(oByLength);
  const IFormatPtr f = job.Piece(600, 400, 2);
  f->SetOrnament(TPieceOrnaments{oByWidth});  // its grain must run across the sheet's
  TQvRectanglesAlgorithm algorithm(nullptr);
  TRun run = RunJob(job, algorithm);
  ASSERT_TRUE(run.Best);
  // Without this check an empty layout would pass the loop below unnoticed.
  ASSERT_GT(run.Best->UsedFormats().Count(), 0);
  for (int32_t i = 0; i < run.Best->UsedFormats().Count(); ++i)
    EXPECT_TRUE(run.Best->UsedFormats().GetItem(i)->theRotated);
}

// The same algorithm object is used for all three refusals: an empty list, a rotation of 450, and
// a piece whose material belongs to another job.
TEST(RectanglesAlgorithm, RefusesWrongInput) {
  TJob job(2000, 1000, 0);
  TQvRectanglesAlgorithm algorithm(nullptr);
  EXPECT_THROW(algorithm.Configure(job.Sheet, job.Profile, job.Pieces), vm::EAssertionFailed);  // nothing to lay out
  job.Piece(100, 100, 1, true, 450);
  EXPECT_THROW(algorithm.Configure(job.Sheet, job.Profile, job.Pieces), vm::EAssertionFailed);
  TJob other(2000, 1000, 0);
  const IFormatPtr f = other.Piece(100, 100);
  TQvAlgorithmPieces foreign;
  foreign.Add(std::make_shared<TQvAlgorithmPiece>(f, false, 0, TAllowedTransformations{}, 900, 0));
  EXPECT_THROW(algorithm.Configure(job.Sheet, job.Profile, foreign), vm::EAssertionFailed);
}

TEST(RectanglesAlgorithm, CancelDuringTheSearchStillFinishesOnce) {
  TJob job(2800, 2070, 4);
  // 60 pieces from 100 x 90 up to 1173 x 757, over three times the sheet's area, so the search has
  // plenty left to try when the first report cancels it.
  for (int i = 0; i < 30; ++i) job.Piece(100 + 37 * i, 90 + 23 * i, 2);
  job.Profile.SetMaxCombsOn(false);
  TQvRectanglesAlgorithm algorithm(nullptr);
  algorithm.Configure(job.Sheet, job.Profile, job.Pieces);
  int finished = 0, better = 0;
  algorithm.SetOnFoundBetter([&](TQvAlgorithm* a) {
    ++better;
    // Cancels from inside the report. The search must then give no second report, yet still call
    // the finished callback once.
    a->Cancel();
  });
  algorithm.SetOnFinished([&](TQvAlgorithm*) { ++finished; });
  algorithm.Run();
  EXPECT_EQ(better, 1);
  EXPECT_EQ(finished, 1);
  // After a reset the callbacks are gone and the scratch sheet is empty.
  algorithm.Reset();
  EXPECT_FALSE(algorithm.OnFinished());
  EXPECT_EQ(algorithm.UsedSheet().UsedFormats().Count(), 0);
}

}  // namespace
}  // namespace qv
