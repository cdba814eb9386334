// The abstract layout algorithm.
//
// Every search for the layout of one stock item runs on a worker thread through this
// interface. An algorithm reports through four single-cast callbacks, called on the
// thread that runs it, and keeps the best layout so far in its own scratch used sheet,
// which a handler of OnFoundBetter copies during the call.
//
// Contract of Run: it returns when the search is finished or cancelled and calls
// OnFinished exactly once before it returns; while searching it keeps the counters
// current and reports them through OnProgress; after Cancel it ends soon and still
// calls OnFinished.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "uQvTypes.h"

namespace qv {

class ISheet;
class TCuts;
class TQvAlgorithmPieces;
class TTryConfig;
class TUsedSheet;

enum TAlgorithmType : uint8_t { atRectangles = 0, atAnyShapes = 1, atLinear = 2 };

class TQvAlgorithm {
 public:
  using TNotify = std::function<void(TQvAlgorithm* aSender)>;

  // aThread is the worker that runs the algorithm, or none for one made only to
  // calculate cuts. Does not call SetDefaults.
  explicit TQvAlgorithm(void* aThread);
  virtual ~TQvAlgorithm();
  TQvAlgorithm(const TQvAlgorithm&) = delete;
  TQvAlgorithm& operator=(const TQvAlgorithm&) = delete;

  virtual TAlgorithmType AlgorithmType() const = 0;
  // Restores the search defaults of the algorithm.
  virtual void SetDefaults() = 0;
  // Counters 0, callbacks cleared, scratch used sheet emptied; the callbacks must be
  // assigned again before the next run.
  virtual void Reset();
  // Prepares a search of aPieces on aSheet under aTryConfig. Neither is owned; both
  // must outlive the run.
  virtual void Configure(const std::shared_ptr<ISheet>& aSheet, const TTryConfig& aTryConfig,
                         const TQvAlgorithmPieces& aPieces) = 0;
  virtual void Run() = 0;
  // The next run lays the pieces out in rows only, without a search (the sheet
  // algorithm; the others search as configured).
  virtual void SetRowLayoutsOnly(bool aValue) { (void)aValue; }
  // The most the steps after the search (the sheet algorithm's fill of the rests) may take
  // from the search's start, in seconds; below 0 (the default), their own bound. Kept
  // until set again.
  virtual void SetFillSeconds(double aSeconds) { (void)aSeconds; }
  // Whether the algorithm can repair a layout (SetRepairLayout).
  virtual bool CanRepair() const { return false; }
  // The next Configure and Run repair a layout instead of searching: the first aLaid
  // pieces given are the layout of the stock item, the others the pieces left. The run
  // reports a layout only where it finds one that holds more pieces of a higher
  // priority than the layout given, every piece of a higher priority than those it adds
  // kept, the lowest priority counted too (see TPriorityAudit); 0 searches as usual.
  // Reset clears it.
  virtual void SetRepairLayout(int32_t aLaid) { (void)aLaid; }
  // Where the layout to repair lies: aLayout holds those first pieces, in their order, at
  // their places (nullptr: not known; read by the next Configure, which must follow while
  // aLayout lives). An algorithm that knows the places fills the pieces left into the
  // layout's rests, its pieces kept where they lie, and reports a layout that holds more
  // pieces so. Reset clears it.
  virtual void SetRepairPlaces(const TUsedSheet* aLayout) { (void)aLayout; }
  // Asks a running search to end early; any thread.
  virtual void Cancel() = 0;
  // Asks the search to stop at its next safe point and call OnReadyForSuspend.
  virtual void RequestSuspend() = 0;
  // The cuts of a finished layout, preferring aPrefCutDir for the first cut.
  virtual void CalculateCuts(const TUsedSheet& aUsedSheet, TCuts& aCuts, TCutDirection aPrefCutDir) = 0;

  void* Thread() const { return theThread; }
  bool RequireAI() const { return theRequireAI; }
  bool ExternalTransformation() const { return theExternalTransformation; }
  uint32_t CombinationCount() const { return theCombinationCount; }
  // Progress steps, kept in 32 bits: a count of 65536 must not read as 0.
  uint32_t Steps() const { return theSteps; }
  uint32_t CurrentStep() const { return theCurrentStep; }
  // Percent of the steps done; 0 while the step count is 0.
  Extended Progress() const;

  const TNotify& OnFinished() const { return theOnFinished; }
  void SetOnFinished(TNotify aValue) { theOnFinished = std::move(aValue); }
  const TNotify& OnFoundBetter() const { return theOnFoundBetter; }
  void SetOnFoundBetter(TNotify aValue) { theOnFoundBetter = std::move(aValue); }
  const TNotify& OnProgress() const { return theOnProgress; }
  void SetOnProgress(TNotify aValue) { theOnProgress = std::move(aValue); }
  const TNotify& OnReadyForSuspend() const { return theOnReadyForSuspend; }
  void SetOnReadyForSuspend(TNotify aValue) { theOnReadyForSuspend = std::move(aValue); }

  TUsedSheet& UsedSheet() const { return *theUsedSheet; }

 protected:
  void FireFinished() { if (theOnFinished) theOnFinished(this); }
  void FireFoundBetter() { if (theOnFoundBetter) theOnFoundBetter(this); }
  void FireProgress() { if (theOnProgress) theOnProgress(this); }
  void FireReadyForSuspend() { if (theOnReadyForSuspend) theOnReadyForSuspend(this); }
  void ClearCallbacks();

  void* theThread;
  bool theRequireAI = false;
  bool theExternalTransformation = false;
  uint32_t theCombinationCount = 0;
  uint32_t theSteps = 0;
  uint32_t theCurrentStep = 0;

 private:
  TNotify theOnFinished, theOnFoundBetter, theOnProgress, theOnReadyForSuspend;
  std::unique_ptr<TUsedSheet> theUsedSheet;
};

// Creates an algorithm of the given type for a worker (aThread) or, with no thread,
// for one cut calculation. A type without an implementation raises
// "Unknown algorithm type!". (uQvAlgorithmFactory.cpp)
std::unique_ptr<TQvAlgorithm> CreateAlgorithm(TAlgorithmType aType, void* aThread);

}  // namespace qv
