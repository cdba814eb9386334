// Tasks over the rectangles algorithm, searched inline: stock order, layout repeat,
// stacks, grain, grouping, rejection, the end of a task and its bookkeeping.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "UsedSheetCheck.h"
#include "TaskTestSupport.h"
#include "uCuts.h"
#include "uQvRectanglesGeometry.h"
#include "uVmFormat.h"
#include "uVmSHA1.h"

namespace qv {
namespace {

using test::PlacedCount;
using test::RunToEnd;
using test::TSynchronousWorkers;
using test::TTaskFixture;

// Records the events of a task in order.
struct TEventLog {
  std::vector<std::string> Events;
  std::vector<int64_t> FoundBetter, Deleted;
  bool RejectNext = false;
  bool RebuildOnReject = false;

  void Progress(void*, float aTask, float aSheet) {
    if (aTask == 100 && aSheet == 100) Events.push_back("progress100");
  }
  void Better(void*, int64_t aId) { FoundBetter.push_back(aId); }
  void SheetDeleted(void*, int64_t aId) {
    Deleted.push_back(aId);
    Events.push_back("deleted");
  }
  void Complete(void*, TUsedSheet*, bool& aReject, bool& aRebuild) {
    Events.push_back("complete");
    if (RejectNext) {
      aReject = true;
      aRebuild = RebuildOnReject;
      RejectNext = false;
    }
  }
  void Start(void*) { Events.push_back("start"); }
  void Finish(void*, TTaskState aState) { Events.push_back(aState == tsWorking ? "finish(working)" : "finish"); }
  void StateChange(void*, TTaskState aNew, TTaskState) { Events.push_back("state" + std::to_string(int(aNew))); }

  void Attach(TTask& aTask) {
    aTask.OnProgress().Add(TOnTaskProgress::Bind<&TEventLog::Progress>(this));
    aTask.OnFoundBetter().Add(TOnFoundBetter::Bind<&TEventLog::Better>(this));
    aTask.OnSheetDeleted().Add(TOnSheetDeleted::Bind<&TEventLog::SheetDeleted>(this));
    aTask.OnSheetComplete().Add(TOnSheetComplete::Bind<&TEventLog::Complete>(this));
    aTask.OnStart().Add(vm::TNotifyEvent::Bind<&TEventLog::Start>(this));
    aTask.OnFinish().Add(TOnTaskFinish::Bind<&TEventLog::Finish>(this));
    aTask.OnStateChange().Add(TOnStateChange::Bind<&TEventLog::StateChange>(this));
  }
};

void ExpectTaskSheetSound(TUsedSheet& aUsed) {
  const auto faults = testing::UsedSheetFaults(aUsed, testing::SheetFrameOf(aUsed, false));
  EXPECT_TRUE(faults.empty()) << faults.front();
}

TEST(TaskTest, TwoEqualStockItemsRepeatTheFirstLayout) {
  TSynchronousWorkers inline_;
  TTaskFixture fx;
  const ISheetPtr sheet = fx.AddSheet(1000, 1000, 2);
  fx.AddPiece(500, 500, 8);
  auto task = fx.NewTask();
  TEventLog log;
  log.Attach(*task);
  task->Start();
  ASSERT_TRUE(RunToEnd(*task));

  ASSERT_EQ(task->UsedSheets().Count(), 2);
  TUsedSheet& first = *task->UsedSheets()[0];
  TUsedSheet& second = *task->UsedSheets()[1];
  EXPECT_EQ(first.UsedFormats().Count(), 4);
  EXPECT_TRUE(second.Compare(first));  // copied, not searched
  EXPECT_EQ(second.Sheet(), sheet);
  // The copy was announced; only one stock item was completed by a search.
  EXPECT_EQ(log.FoundBetter.back(), second.Id());
  EXPECT_EQ(std::count(log.Events.begin(), log.Events.end(), "complete"), 1);
  EXPECT_EQ(log.Events.front(), "state1");
  EXPECT_EQ(log.Events[log.Events.size() - 3], "state2");
  EXPECT_EQ(log.Events[log.Events.size() - 2], "progress100");
  EXPECT_EQ(log.Events.back(), "finish(working)");
  EXPECT_EQ(task->Progress(), 100);
  EXPECT_GT(task->CombinationCount(), 0u);
  EXPECT_EQ(task->Worker(), nullptr);
  ExpectTaskSheetSound(first);
}

TEST(TaskTest, StackOfThreeWithSevenEqualPiecesPlacesAllSeven) {
  TSynchronousWorkers inline_;
  TTaskFixture fx;
  fx.Material->SetStackCutting(true);
  const ISheetPtr sheet = fx.AddSheet(1000, 1000, 6);
  sheet->SetStackSize(3);
  fx.MakeStandard(sheet);
  ASSERT_TRUE(sheet->IsStandard());
  // Two pieces fill a sheet: the stack is as full as a single sheet.
  const IFormatPtr piece = fx.AddPiece(1000, 500, 7);
  auto task = fx.NewTask();
  TEventLog log;
  log.Attach(*task);
  task->Start();

  // The first stock item is searched with two representatives of three pieces each.
  ASSERT_EQ(task->StackSize(), 3);
  ASSERT_TRUE(RunToEnd(*task));
  EXPECT_EQ(PlacedCount(*task), 7);
  ASSERT_EQ(task->UsedSheets().Count(), 4);
  EXPECT_EQ(task->UsedSheets()[0]->UsedFormats().Count(), 2);
  EXPECT_TRUE(task->UsedSheets()[1]->Compare(*task->UsedSheets()[0]));
  EXPECT_TRUE(task->UsedSheets()[2]->Compare(*task->UsedSheets()[0]));
  // The seventh piece has no stack: it goes on a stock item of its own.
  EXPECT_EQ(task->UsedSheets()[3]->UsedFormats().Count(), 1);
}

TEST(TaskTest, PartialStacksFollowTheMaterial) {
  TSynchronousWorkers inline_;
  TTaskFixture fx;
  fx.Material->SetStackCutting(true);
  fx.Material->SetAllowPartialStack(true);
  fx.Material->SetMinStackSize(2);
  const ISheetPtr sheet = fx.AddSheet(1000, 1000, 2);  // fewer than a full stack
  sheet->SetStackSize(3);
  fx.MakeStandard(sheet);
  fx.AddPiece(500, 500, 8);
  auto task = fx.NewTask();
  task->Start();
  EXPECT_EQ(task->StackSize(), 2);
  ASSERT_TRUE(RunToEnd(*task));
  EXPECT_EQ(PlacedCount(*task), 8);
  EXPECT_EQ(task->UsedSheets().Count(), 2);
  EXPECT_EQ(task->UsedSheets()[0]->UsedFormats().Count(), 4);
  EXPECT_TRUE(task->UsedSheets()[1]->Compare(*task->UsedSheets()[0]));
}

TEST(TaskTest, StackCostCountsTheSheetsAStackTakesBeyondSingleSheets) {
  struct TCase {
    int32_t Size;
    Extended Stack, Single, Cost;
  } cases[] = {
      {4, 0.9L, 0.9L, 0},      // as full as a single sheet
      {4, 0.95L, 0.9L, 0},     // fuller
      {4, 0.45L, 0.9L, 2},     // half as full: half of the stack's sheets
      {5, 0.24L, 0.88L, 5 * (1 - 0.24L / 0.88L)},
      {2, 0.5L, 1.0L, 1},
      {1, 0.1L, 0.9L, 0},      // one sheet is no stack
      {3, 0.5L, 0, 0},         // nothing fits on its own
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(vm::Format("%d sheets, %.2f against %.2f", c.Size, double(c.Stack), double(c.Single)));
    EXPECT_NEAR(double(TTask::StackCost(c.Size, c.Stack, c.Single)), double(c.Cost), 1e-9);
  }
}

// Seven pieces of which four fill a sheet: two stacks of three would hold two pieces a
// sheet, three sheets at a third, where single sheets take two in all.
TEST(TaskTest, PiecesThatFillNoStackGoOnSingleSheets) {
  TSynchronousWorkers inline_;
  TTaskFixture fx;
  fx.Material->SetStackCutting(true);
  const ISheetPtr sheet = fx.AddSheet(1000, 1000, 6);
  sheet->SetStackSize(3);
  fx.MakeStandard(sheet);
  fx.AddPiece(400, 400, 7);
  auto task = fx.NewTask();
  task->Start();
  EXPECT_EQ(task->StackSize(), 0);
  ASSERT_TRUE(RunToEnd(*task));
  EXPECT_EQ(PlacedCount(*task), 7);
  EXPECT_EQ(task->UsedSheets().Count(), 2);
}

// Stacks of two of a 620 x 620 piece look full enough by area (two of them a sheet, 77 %),
// but a sheet holds one of them, at 38 %; searched on its own the stock item also takes
// the two pieces that fill no stack beside it. The stack is refused, and every big piece
// lies on a single sheet with room to spare.
TEST(TaskTest, AStackLessFullThanASingleSheetIsRefused) {
  TSynchronousWorkers inline_;
  TTaskFixture fx;
  fx.Material->SetStackCutting(true);
  const ISheetPtr sheet = fx.AddSheet(1000, 1000, 8);
  sheet->SetStackSize(2);
  fx.MakeStandard(sheet);
  fx.AddPiece(620, 620, 6);
  fx.AddPiece(1000, 380, 1);
  fx.AddPiece(380, 380, 1);
  auto task = fx.NewTask();
  TEventLog log;
  log.Attach(*task);
  task->Start();
  EXPECT_EQ(task->StackSize(), 2);  // searched as a stack first
  ASSERT_TRUE(RunToEnd(*task));
  EXPECT_EQ(PlacedCount(*task), 8);
  EXPECT_EQ(task->UsedSheets().Count(), 6);
  // The stack's layout was set aside and is gone; no stack was cut, so the budget stands.
  EXPECT_FALSE(log.Deleted.empty());
  EXPECT_EQ(task->StackBudget(), TTask::kStackBudget);
  for (int32_t i = 0; i < task->UsedSheets().Count(); ++i) ExpectTaskSheetSound(*task->UsedSheets()[i]);
}

TEST(TaskTest, SearchPiecesFollowTheGrainTable) {
  struct TCase {
    TPieceOrnament Sheet;
    TPieceOrnaments Piece;
    bool Used;
    uint16_t Rotation;
    bool CanRotate;
  };
  const std::vector<TCase> cases = {
      {oNone, {oNone}, true, 0, true},
      {oNone, {oByLength}, false, 0, false},
      {oByWidth, {oByWidth, oByLength}, true, 0, true},
      {oByWidth, {oByWidth}, true, 0, false},
      {oByWidth, {oByLength}, true, 900, false},
      {oByLength, {oByLength, oByWidth}, true, 0, true},
      {oByLength, {oByLength}, true, 0, false},
      {oByLength, {oByWidth}, true, 900, false},
      {oByLength, {oNone}, false, 0, false},
  };
  TSynchronousWorkers inline_;
  for (const TCase& c : cases) {
    TTaskFixture fx;
    fx.AddSheet(2000, 1000, 1, c.Sheet);
    fx.AddPiece(300, 200, 1, c.Piece);
    // A second piece that fits everywhere keeps the stock item in use.
    fx.AddPiece(100, 100, 1, TPieceOrnaments{oNone, oByLength, oByWidth});
    auto task = fx.NewTask();
    task->Start();
    const TQvAlgorithmPieces& pieces = task->SearchPieces();
    ASSERT_EQ(pieces.Count(), c.Used ? 2 : 1) << int(c.Sheet);
    if (!c.Used) continue;
    EXPECT_EQ(pieces[0].Rotation(), c.Rotation) << int(c.Sheet);
    EXPECT_EQ(pieces[0].AllowedTransformations().Contains(CanRotate), c.CanRotate) << int(c.Sheet);
    EXPECT_EQ(pieces[0].RotationStep(), 900);
  }
}

TEST(TaskTest, PieceAllowedOnlyByLengthComesBackTurnedOnAByWidthSheet) {
  TSynchronousWorkers inline_;
  TTaskFixture fx;
  fx.AddSheet(2000, 1000, 1, oByWidth);
  const IFormatPtr piece = fx.AddPiece(600, 300, 1, TPieceOrnaments{oByLength});
  auto task = fx.NewTask();
  task->Start();
  ASSERT_TRUE(RunToEnd(*task));
  ASSERT_EQ(task->UsedSheets().Count(), 1);
  const TUsedFormats& placed = task->UsedSheets()[0]->UsedFormats();
  ASSERT_EQ(placed.Count(), 1);
  EXPECT_EQ(placed.GetItem(0)->theFormat, piece);
  EXPECT_TRUE(placed.GetItem(0)->theRotated);
}

TEST(TaskTest, TinyEqualPiecesAreGroupedAndComeBackAsPieces) {
  TSynchronousWorkers inline_;
  TTaskFixture fx(mk2D, 4);
  fx.AddSheet(10000, 10000, 1);
  const IFormatPtr piece = fx.AddPiece(100, 100, 150);
  auto task = fx.NewTask();
  task->Start();
  // Blocks took the place of 50 pieces; 100 stay loose.
  ASSERT_GT(task->Groups().Count(), 0);
  int32_t grouped = 0;
  for (int32_t i = 0; i < task->Groups().Count(); ++i) grouped += task->Groups()[i].Count();
  EXPECT_EQ(task->SearchPieces().Count(), 150 - grouped + task->Groups().Count());
  EXPECT_LE(150 - grouped, 100);
  ASSERT_TRUE(RunToEnd(*task));
  ASSERT_EQ(task->UsedSheets().Count(), 1);
  TUsedSheet& used = *task->UsedSheets()[0];
  EXPECT_EQ(used.UsedFormats().Count(), 150);
  for (int32_t i = 0; i < used.UsedFormats().Count(); ++i)
    EXPECT_EQ(used.UsedFormats().GetItem(i)->theFormat, piece);
  ExpectTaskSheetSound(used);
}

TEST(TaskTest, RejectedStockItemIsDeletedAndTheNextTakenWithoutRepeat) {
  TSynchronousWorkers inline_;
  TTaskFixture fx;
  fx.AddSheet(1000, 1000, 3);
  fx.AddPiece(500, 500, 8);
  auto task = fx.NewTask();
  TEventLog log;
  log.RejectNext = true;
  log.Attach(*task);
  task->Start();
  ASSERT_TRUE(RunToEnd(*task));
  ASSERT_EQ(log.Deleted.size(), 1u);
  // The rejected layout is gone; two searched stock items hold the eight pieces.
  EXPECT_EQ(task->UsedSheets().Count(), 2);
  EXPECT_EQ(PlacedCount(*task), 8);
  EXPECT_EQ(std::count(log.Events.begin(), log.Events.end(), "complete"), 2);
}

TEST(TaskTest, StockWherePiecesDoNotFitIsDroppedAndTheTaskEnds) {
  TSynchronousWorkers inline_;
  TTaskFixture fx;
  fx.AddSheet(300, 300, 2);
  fx.AddSheet(1000, 1000, 1);
  fx.AddPiece(500, 500, 1);
  auto task = fx.NewTask();
  task->Start();
  // The small stock was filtered away before any search.
  EXPECT_EQ(task->FreeSheets().size(), 0u);
  ASSERT_TRUE(RunToEnd(*task));
  ASSERT_EQ(task->UsedSheets().Count(), 1);
  EXPECT_EQ(task->UsedSheets()[0]->Sheet()->GetLength(), 1000u);
}

// The stock filter keeps an offcut while any open piece fits it: when the piece that
// kept it is used up, the next one that fits keeps it, and with none left it goes.
TEST(TaskTest, StockStaysWhileAnyOpenPieceFitsIt) {
  TSynchronousWorkers inline_;
  TTaskFixture fx;
  fx.AddSheet(1000, 1000, 2);
  fx.AddSheet(300, 300, 3);
  fx.AddPiece(900, 900, 2);  // a large sheet each, with no room beside
  fx.AddPiece(250, 250, 1);
  fx.AddPiece(260, 260, 1);
  auto task = fx.NewTask();
  task->Start();
  ASSERT_TRUE(RunToEnd(*task));
  EXPECT_EQ(PlacedCount(*task), 4);
  ASSERT_EQ(task->UsedSheets().Count(), 4);
  EXPECT_EQ(task->UsedSheets()[2]->Sheet()->GetLength(), 300u);
  EXPECT_EQ(task->UsedSheets()[3]->Sheet()->GetLength(), 300u);
}

TEST(TaskTest, PiecesOfAnotherMaterialSkipTheStockItem) {
  TSynchronousWorkers inline_;
  TTaskFixture fx;
  const IMaterialPtr other = TMaterial::Create();
  other->SetKind(mk2D);
  other->SetDevice(fx.Device);
  fx.AddSheet(1000, 1000, 1);
  fx.AddSheet(1000, 1000, 1, oNone, other);
  fx.AddPiece(400, 400, 1, TPieceOrnaments{oNone}, other);
  auto task = fx.NewTask();
  task->Start();
  ASSERT_TRUE(RunToEnd(*task));
  ASSERT_EQ(task->UsedSheets().Count(), 1);
  EXPECT_EQ(task->UsedSheets()[0]->Sheet()->GetMaterial(), other);
}

TEST(TaskTest, StopWithoutWorkerFinishesAtOnceAndAgainDoesNothing) {
  TTaskFixture fx;
  fx.AddSheet(1000, 1000, 1);
  fx.AddPiece(500, 500, 1);
  auto task = fx.NewTask();
  TEventLog log;
  log.Attach(*task);
  task->Stop();
  EXPECT_EQ(task->State(), tsFinished);
  EXPECT_TRUE(task->BreakSignaled());
  EXPECT_EQ(log.Events.back(), "finish");
  const size_t events = log.Events.size();
  task->Stop();
  EXPECT_EQ(log.Events.size(), events);
  EXPECT_EQ(task->Progress(), 100);
  EXPECT_NO_THROW(task->GetSheets());
}

// A job that only keeps its active task, as a real job does through SetActiveTask.
struct TActiveJob : ITaskJob {
  TTask* Active = nullptr;
  void SetActiveTask(TTask* aTask) override {
    if (aTask == Active) return;
    if (Active) Active->Deactivated();
    Active = aTask;
    if (Active) Active->Activated();
  }
  TTask* GetActiveTask() const override { return Active; }
};

struct TIndexLog {
  std::vector<std::pair<int32_t, int32_t>> Changes;
  int Activations = 0, Deactivations = 0;
  void Index(void*, int32_t aNew, int32_t aOld) { Changes.emplace_back(aNew, aOld); }
  void Activate(void*) { ++Activations; }
  void Deactivate(void*) { ++Deactivations; }
};

TEST(TaskTest, IndexAndActivationEvents) {
  TTaskFixture fx;
  TActiveJob job;
  TTask a(0, &job, fx.Profile, nullptr, nullptr, nullptr);
  TTask b(0, &job, fx.Profile, nullptr, nullptr, nullptr);
  TIndexLog log;
  a.OnIndexChange().Add(TOnIndexChange::Bind<&TIndexLog::Index>(&log));
  a.OnActivate().Add(vm::TNotifyEvent::Bind<&TIndexLog::Activate>(&log));
  a.OnDeactivate().Add(vm::TNotifyEvent::Bind<&TIndexLog::Deactivate>(&log));
  EXPECT_EQ(a.Index(), -1);
  a.SetIndex(0);
  a.SetIndex(0);  // unchanged: no event
  a.SetIndex(3);
  EXPECT_EQ(log.Changes, (std::vector<std::pair<int32_t, int32_t>>{{0, -1}, {3, 0}}));
  EXPECT_FALSE(a.Active());
  a.Activate();
  EXPECT_TRUE(a.Active());
  b.Activate();
  EXPECT_FALSE(a.Active());
  EXPECT_TRUE(b.Active());
  EXPECT_EQ(log.Activations, 1);
  EXPECT_EQ(log.Deactivations, 1);
  EXPECT_EQ(a.Note(), -1);
  EXPECT_EQ(a.State(), tsWaiting);
}

TEST(TaskTest, DetachedStoresAreRefusedBeforeTheEnd) {
  TTaskFixture fx;
  auto task = fx.NewTask();
  EXPECT_EQ(task->Progress(), 0);
  try {
    task->GetSheets();
    FAIL();
  } catch (const vm::Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot get task sheets while it is not finished yet!");
  }
  EXPECT_THROW(task->GetFormats(), vm::Exception);
}

TEST(TaskTest, ConfigHashFollowsTheInputs) {
  TTaskFixture fx;
  fx.AddSheet(1000, 1000, 1);
  fx.AddSheet(800, 600, 1);
  const IFormatPtr piece = fx.AddPiece(500, 500, 2);
  const auto base = fx.NewTask();
  EXPECT_EQ(base->ConfigHash().size(), 40u);
  EXPECT_EQ(fx.NewTask()->ConfigHash(), base->ConfigHash());

  std::vector<int64_t> swapped = {fx.StartSheets[1], fx.StartSheets[0]};
  TTask reordered(0, nullptr, fx.Profile, &swapped, &fx.StartFormats, nullptr);
  EXPECT_NE(reordered.ConfigHash(), base->ConfigHash());

  TWeightModifiers modifiers;
  modifiers.Set(piece->GetId(), 1.5L);
  TTask weighted(0, nullptr, fx.Profile, &fx.StartSheets, &fx.StartFormats, &modifiers);
  modifiers.Set(piece->GetId(), 1.25L);
  TTask reweighted(0, nullptr, fx.Profile, &fx.StartSheets, &fx.StartFormats, &modifiers);
  EXPECT_NE(weighted.ConfigHash(), base->ConfigHash());
  EXPECT_NE(weighted.ConfigHash(), reweighted.ConfigHash());

  TTryConfig other = fx.Profile;
  other.SetMaxCombs(301);
  TTask otherProfile(0, nullptr, other, &fx.StartSheets, &fx.StartFormats, nullptr);
  EXPECT_NE(otherProfile.ConfigHash(), base->ConfigHash());
}

TEST(TaskTest, CopyTakesResultsAndReplacesGivenLists) {
  TSynchronousWorkers inline_;
  TTaskFixture fx;
  fx.AddSheet(1000, 1000, 2);
  fx.AddPiece(500, 500, 4);
  auto task = fx.NewTask();
  task->Start();
  ASSERT_TRUE(RunToEnd(*task));
  std::vector<int64_t> sheets = {fx.StartSheets[0]};
  auto copy = TTask::Copy(3, nullptr, *task, &sheets, nullptr, nullptr);
  EXPECT_EQ(copy->Depth(), 3);
  EXPECT_EQ(copy->State(), tsFinished);
  EXPECT_EQ(copy->UsedSheets().Count(), task->UsedSheets().Count());
  EXPECT_EQ(copy->StartSheets(), sheets);
  EXPECT_EQ(copy->StartFormats().PieceCount(), 4);
  EXPECT_NE(copy->ConfigHash(), task->ConfigHash());
}

TEST(TaskTest, StartingWithUsedSheetsCountsTheirPieces) {
  TSynchronousWorkers inline_;
  TTaskFixture fx;
  fx.AddSheet(1000, 1000, 3);
  fx.AddPiece(500, 500, 8);
  auto first = fx.NewTask();
  first->Start();
  first->Update();  // one stock item laid out and repeated
  ASSERT_GE(first->UsedSheets().Count(), 1);
  TUsedSheets prefix;
  prefix.Add(-1)->Assign(*first->UsedSheets()[0]);
  TTask task(0, nullptr, fx.Profile, prefix, &fx.StartSheets, &fx.StartFormats, nullptr, false);
  task.SetStores(fx.Sheets, fx.Formats);
  task.Start();
  ASSERT_TRUE(RunToEnd(task));
  EXPECT_EQ(PlacedCount(task), 8);
  EXPECT_EQ(task.UsedSheets().Count(), 2);
  ASSERT_TRUE(RunToEnd(*first));
}

TEST(TaskTest, QuantitiesBeyondTheCapAreRefusedByName) {
  TTaskFixture fx;
  std::vector<int64_t> sheets(static_cast<size_t>(TTask::kMaxPhysicalItems) + 1, 42);
  TQvPieceConfigList none;
  try {
    TTask::CheckQuantities(sheets, none);
    FAIL();
  } catch (const vm::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("stock item 42"), std::string::npos) << e.what();
  }
  TQvPieceConfigList many;
  many.Add(7, 600000, 0, false, 0, 0);
  many.Add(8, 400001, 0, false, 0, 0);
  try {
    TTask::CheckQuantities({}, many);
    FAIL();
  } catch (const vm::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("piece 7"), std::string::npos) << e.what();
  }
  EXPECT_NO_THROW(TTask::CheckQuantities(std::vector<int64_t>(1000, 1), TQvPieceConfigList()));
}

// The hash is that of the documented text: profile key, stock ids, the six values of
// every piece entry (negative and 64-bit ones too) and the weights.
TEST(TaskTest, ConfigHashIsTheHashOfItsText) {
  TTaskFixture fx;
  const ISheetPtr sheet = fx.AddSheet(1000, 1000, 2);
  const IFormatPtr piece = fx.AddPiece(500, 500, 2);
  TQvPieceConfigList formats;
  formats.Add(piece->GetId(), 2, 900, true, int64_t(5000000000), -3);
  formats.Add(piece->GetId() + 7, 0, 0, false, -12, 2147483647);
  TWeightModifiers modifiers;
  modifiers.Set(piece->GetId(), 1.5L);
  TTask task(0, nullptr, fx.Profile, &fx.StartSheets, &formats, &modifiers);
  std::string text = fx.Profile.GetKey() + "|" + std::to_string(sheet->GetId()) + ";" +
                     std::to_string(sheet->GetId()) + "|";
  for (int32_t i = 0; i < formats.Count(); ++i) {
    const TQvPieceConfig& c = *formats.GetItem(i);
    if (i) text += ";";
    text += vm::Format("%d:%d:%d:%d:%d:%d", c.Id, c.Count, int32_t(c.Rotation), c.Mirrored ? 1 : 0, c.Weight,
                       c.Order);
  }
  text += "|" + std::to_string(piece->GetId()) + "=1.5";
  std::string expected;
  vm::TVmSHA1 sha;
  ASSERT_TRUE(sha.HashString(std::string_view(text), expected));
  EXPECT_EQ(task.ConfigHash(), expected);
}

// A stock item stays in the free list when an open piece fits it as the grains allow:
// the piece 400 x 1000 fits the narrow stock 2000 x 500 only turned.
TEST(TaskTest, StockFilterTurnsPiecesAsTheGrainsAllow) {
  struct TCase {
    TPieceOrnament Sheet;
    TPieceOrnaments Piece;
    bool Kept;
  };
  const TCase cases[] = {
      {oNone, {oNone}, true},          {oNone, {oByLength, oByWidth}, false},
      {oByLength, {oByLength}, false}, {oByLength, {oByWidth}, true},
      {oByWidth, {oByLength}, true},   {oByWidth, {oByWidth}, false},
  };
  TSynchronousWorkers inline_;
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "sheet grain " << int(c.Sheet) << ", piece grains " << int(c.Piece.Bits()));
    TTaskFixture fx;
    fx.AddSheet(3000, 3000, 1, c.Sheet);
    fx.AddSheet(2000, 500, 1, c.Sheet);
    fx.AddPiece(400, 1000, 2, c.Piece);
    auto task = fx.NewTask();
    task->Start();
    EXPECT_EQ(task->FreeSheets().size(), c.Kept ? 1u : 0u);
  }
}

}  // namespace
}  // namespace qv
