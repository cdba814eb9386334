// Small fixtures for the task and worker tests: stores with stock and pieces, a
// profile that searches briefly and repeatably, a scripted algorithm, and guards for
// the process-wide test seams.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "uDevice.h"
#include "uFormat.h"
#include "uFormats.h"
#include "uIFourSides.h"
#include "uMaterial.h"
#include "uQvAlgorithmFactory.h"
#include "uQvAlgorithmPieces.h"
#include "uQvTaskWorker.h"
#include "uSheet.h"
#include "uSheets.h"
#include "uStandardSheet.h"
#include "uTask.h"
#include "uTryConfig.h"
#include "uUsedSheets.h"

namespace qv::test {

// Workers created while it lives run their searches inline.
class TSynchronousWorkers {
 public:
  explicit TSynchronousWorkers(bool aValue = true) : theOld(TQvTaskWorker::Synchronous()) {
    TQvTaskWorker::SetSynchronous(aValue);
  }
  ~TSynchronousWorkers() { TQvTaskWorker::SetSynchronous(theOld); }

 private:
  bool theOld;
};

// A scripted search. Configure keeps the sheet and pieces; Run reports Layouts better
// layouts (the first piece at the origin), then, as told, throws, or waits for Cancel
// (stopping at its safe point whenever a pause is asked for), or ends.
class TScriptedAlgorithm : public TQvAlgorithm {
 public:
  struct TScript {
    int Layouts = 1;
    bool Throw = false;
    bool WaitForCancel = false;
    bool ThrowInConfigure = false;
    // The first QuietRuns runs report no layout. With WaitForCancel, the first
    // QuickRuns runs still end by themselves, and only WaitingRuns runs after them wait
    // (0: every later run does). Runs count across algorithms made from one script.
    int QuietRuns = 0;
    int QuickRuns = 0;
    int WaitingRuns = 0;
    // While set, a run holds its layouts back (a slow first layout): it waits, and
    // reports them when released; a run cancelled while held reports none.
    std::shared_ptr<std::atomic<bool>> Hold = std::make_shared<std::atomic<bool>>(false);
    // The layout budget of the profile the last search was configured with (-1: off).
    std::shared_ptr<std::atomic<int>> LastMaxCombs = std::make_shared<std::atomic<int>>(-2);
    // Counts runs and safe-point stops, across algorithms made from one script.
    std::shared_ptr<std::atomic<int>> Runs = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> Suspends = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> Steps = std::make_shared<std::atomic<int>>(0);
    // Runs asked to lay their sheet out in rows only: never held and never waiting, as
    // such a layout takes no search; with RowsFindNothing they report no layout.
    std::shared_ptr<std::atomic<int>> RowRuns = std::make_shared<std::atomic<int>>(0);
    bool RowsFindNothing = false;
    // The time the last search was given for the steps after it (-1: its own bound).
    std::shared_ptr<std::atomic<double>> LastFillSeconds = std::make_shared<std::atomic<double>>(-2);
  };

  TScriptedAlgorithm(void* aThread, TScript aScript) : TQvAlgorithm(aThread), theScript(std::move(aScript)) {}
  TAlgorithmType AlgorithmType() const override { return atRectangles; }
  void SetDefaults() override {}
  void Configure(const std::shared_ptr<ISheet>& aSheet, const TTryConfig& aTryConfig,
                 const TQvAlgorithmPieces& aPieces) override {
    if (theScript.ThrowInConfigure) throw vm::Exception("cannot lay out these pieces");
    *theScript.LastMaxCombs = aTryConfig.GetMaxCombsOn() ? aTryConfig.GetMaxCombs() : -1;
    theSheet = aSheet;
    thePieces = &aPieces;
    theCancel = false;
  }
  void SetRowLayoutsOnly(bool aValue) override { theRows = aValue; }
  void SetFillSeconds(double aSeconds) override { *theScript.LastFillSeconds = aSeconds; }
  void Run() override {
    const int run = ++*theScript.Runs;
    if (theRows) ++*theScript.RowRuns;
    int layouts = run <= theScript.QuietRuns || (theRows && theScript.RowsFindNothing) ? 0 : theScript.Layouts;
    const bool wait = !theRows && theScript.WaitForCancel && run > theScript.QuickRuns &&
                      (theScript.WaitingRuns == 0 || run <= theScript.QuickRuns + theScript.WaitingRuns);
    while (!theRows && theScript.Hold->load()) {
      if (theCancel) {
        layouts = 0;
        break;
      }
      ++*theScript.Steps;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (int i = 0; i < layouts && thePieces->Count() > 0; ++i) {
      UsedSheet().Clear();
      UsedSheet().SetSheet(theSheet);
      UsedSheet().UsedFormats().Add((*thePieces)[0].Format(), 0, 0, false, false);
      ++theCombinationCount;
      FireFoundBetter();
    }
    if (theScript.Throw) throw vm::Exception("scripted failure");
    while (wait && !theCancel) {
      if (theSuspend.exchange(false)) {
        ++*theScript.Suspends;
        FireReadyForSuspend();
      }
      ++*theScript.Steps;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    FireFinished();
  }
  void Cancel() override { theCancel = true; }
  void RequestSuspend() override { theSuspend = true; }
  void CalculateCuts(const TUsedSheet&, TCuts&, TCutDirection) override {}

 private:
  TScript theScript;
  std::shared_ptr<ISheet> theSheet;
  const TQvAlgorithmPieces* thePieces = nullptr;
  std::atomic<bool> theCancel{false};
  std::atomic<bool> theSuspend{false};
  bool theRows = false;
};

// Algorithms made for workers follow the script while it lives (cut calculations
// without a thread keep the real algorithm). The pool's workers, which keep the
// algorithms they made, are ended before and after.
class TScriptedAlgorithms {
 public:
  explicit TScriptedAlgorithms(TScriptedAlgorithm::TScript aScript) : theScript(aScript) {
    WorkerPool().Finalize();
    SetAlgorithmFactoryOverride([aScript](TAlgorithmType, void* aThread) -> std::unique_ptr<TQvAlgorithm> {
      if (!aThread) return nullptr;
      return std::make_unique<TScriptedAlgorithm>(aThread, aScript);
    });
  }
  ~TScriptedAlgorithms() {
    WorkerPool().Finalize();
    SetAlgorithmFactoryOverride(nullptr);
  }
  const TScriptedAlgorithm::TScript& Script() const { return theScript; }

 private:
  TScriptedAlgorithm::TScript theScript;
};

// Waits for a condition that another thread brings about; fails the test instead of
// hanging when it never comes (after a limit no loaded machine reaches).
inline bool Eventually(const std::function<bool()>& aCondition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!aCondition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Stock and pieces of one board material, in stores of their own.
struct TTaskFixture {
  std::shared_ptr<TSheetsMemory> Sheets = TSheetsMemory::Create();
  std::shared_ptr<TFormatsMemory> Formats = TFormatsMemory::Create();
  IDevicePtr Device = TDevice::Create();
  IMaterialPtr Material = TMaterial::Create();
  TTryConfig Profile{"test"};
  std::vector<int64_t> StartSheets;
  TQvPieceConfigList StartFormats;

  explicit TTaskFixture(TMaterialKind aKind = mk2D, uint32_t aKerf = 0, uint32_t aBarWidth = 0) {
    Material->SetKind(aKind);
    Material->SetKerf(aKerf);
    Material->SetWidth(aBarWidth);
    Material->SetDevice(Device);
    Profile.SetMaxCombsOn(true);
    Profile.SetMaxCombs(300);
    Profile.SetDynMethodSwitchOn(false);
    Profile.SetMinWastePercentOn(false);
  }

  // A stock item listed aCopies times in the start sheets.
  ISheetPtr AddSheet(uint32_t aLength, uint32_t aWidth, int32_t aCopies, TPieceOrnament aOrnament = oNone,
                     IMaterialPtr aMaterial = nullptr) {
    ISheetPtr sheet = TSheet::Create();
    sheet->SetMaterial(aMaterial ? aMaterial : Material);
    sheet->SetLength(aLength);
    sheet->SetWidth(aWidth);
    sheet->SetOrnament(aOrnament);
    sheet->SetQuantity(aCopies);
    Sheets->Add(sheet);
    for (int32_t i = 0; i < aCopies; ++i) StartSheets.push_back(sheet->GetId());
    return sheet;
  }
  // Makes aSheet one of its material's standard sizes.
  void MakeStandard(const ISheetPtr& aSheet) {
    auto standard = TStandardSheet::Create();
    standard->SetLength(aSheet->GetLength());
    standard->SetWidth(aSheet->GetWidth());
    standard->SetOrnament(aSheet->GetOrnament());
    aSheet->GetMaterial()->GetStandardSheets()->Add(standard);
  }
  IFormatPtr AddPiece(uint32_t aLength, uint32_t aWidth, int32_t aCount,
                      TPieceOrnaments aGrains = TPieceOrnaments{oNone, oByLength, oByWidth},
                      IMaterialPtr aMaterial = nullptr) {
    IFormatPtr piece = TFormat::Create();
    piece->SetMaterial(aMaterial ? aMaterial : Material);
    piece->SetLength(aLength);
    piece->SetWidth(aWidth);
    piece->SetQuantity(static_cast<uint32_t>(aCount));
    piece->SetOrnament(aGrains);
    Formats->Add(piece);
    StartFormats.Add(piece->GetId(), aCount, 0, false, 0, 1);
    return piece;
  }
  std::unique_ptr<TTask> NewTask() {
    auto task = std::make_unique<TTask>(0, nullptr, Profile, &StartSheets, &StartFormats, nullptr);
    task->SetStores(Sheets, Formats);
    return task;
  }
};

// Polls until the task has finished (the worker may run on its own thread).
inline bool RunToEnd(TTask& aTask) {
  return Eventually([&] {
    aTask.Update();
    return aTask.State() == tsFinished;
  });
}

inline int32_t PlacedCount(const TTask& aTask) {
  int32_t n = 0;
  for (int32_t i = 0; i < aTask.UsedSheets().Count(); ++i) n += aTask.UsedSheets()[i]->UsedFormats().Count();
  return n;
}

}  // namespace qv::test
