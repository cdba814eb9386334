// A stand-in for the nesting library, for tests of its callers.
//
// It exports the same fifteen functions, writes one line per call into a log, and
// replays a script on Start instead of nesting. Three more exports serve the test:
//   FakeLog(handle)            the log so far, one call per line
//   FakeClearLog(handle)
//   FakeScript(handle, text)   the script for the next Start, one command per line:
//     place INDEX X Y ROTATION MIRRORED    add a placement to the current layout
//     waste XMAX XMIN YMAX YMIN            add a usable waste rectangle
//     clear                                empty the layout
//     better                               call the improvement callback
//     progress STEPS CURRENT COMBINATIONS  set the progress and call the progress callback
//     pausepoint                           call the ready-for-pause callback if Pause came
//     waitstop                             wait (at most ten seconds) until Stop comes
// Before every command the run ends if Stop came. The completion callback comes once at
// the end of every Start.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "uVmNestingAbi.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct TFake {
  std::mutex Lock;  // the log is written from the run's thread and from Stop's
  std::string Log;
  std::string LogCopy;
  std::string Script;
  NestingCallbacks Callbacks{};
  std::vector<NestingPlacedPiece> Placed;
  std::vector<NestingWasteRectangle> Waste;
  NestingProgress Progress{};
  std::atomic<bool> StopFlag{false};
  std::atomic<bool> PauseFlag{false};

  void Write(const std::string& aLine) {
    std::lock_guard<std::mutex> guard(Lock);
    Log += aLine;
    Log += '\n';
  }
  void Call(NestingCallback aCallback) {
    if (aCallback) aCallback(Callbacks.context);
  }
};

TFake* Of(void* aHandle) { return static_cast<TFake*>(aHandle); }

std::string Num(double aValue) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", aValue);
  return buffer;
}

std::string Points(const NestingPathPoint* aPoints, int32_t aCount) {
  std::string text;
  static const char* const kKinds[] = {"M", "L", "C", "Z"};
  for (int32_t i = 0; aPoints && i < aCount; ++i) {
    const NestingPathPoint& p = aPoints[i];
    if (!text.empty()) text += ' ';
    if (p.kind < 0 || p.kind > 3) {
      text += "?";
      continue;
    }
    text += kKinds[p.kind];
    if (p.kind != NestingPointClose) text += Num(p.x) + "," + Num(p.y);
  }
  return text;
}

}  // namespace

FAKE_EXPORT void* Create(void) { return new TFake(); }

FAKE_EXPORT void Destroy(void* aHandle) { delete Of(aHandle); }

FAKE_EXPORT void Configure(void* aHandle, const NestingSheet* aSheet, double aKerf, double aMinCutWidth,
                           double aMinShorterRecycleSize, double aMinLongerRecycleSize,
                           const NestingCallbacks* aCallbacks) {
  TFake* f = Of(aHandle);
  f->Callbacks = aCallbacks ? *aCallbacks : NestingCallbacks{};
  f->Write("Configure sheet=" + Num(aSheet->width) + "," + Num(aSheet->length) + " edging=" +
           Num(aSheet->edgingNorth) + "," + Num(aSheet->edgingEast) + "," + Num(aSheet->edgingSouth) + "," +
           Num(aSheet->edgingWest) + " kerf=" + Num(aKerf) + " mincut=" + Num(aMinCutWidth) +
           " recycle=" + Num(aMinShorterRecycleSize) + "," + Num(aMinLongerRecycleSize) +
           " callbacks=" + (f->Callbacks.onComplete && f->Callbacks.onImprovement && f->Callbacks.onProgress &&
                                    f->Callbacks.onReadyForPause && f->Callbacks.context
                                ? "set"
                                : "missing"));
}

FAKE_EXPORT void AddShapeFromPathPoints(void* aHandle, const NestingPathPoint* aPoints, int32_t aCount,
                                        double aTolerance, const NestingShape* aShape) {
  Of(aHandle)->Write("AddShape key=" + std::to_string(aShape->key) + " surplus=" + Num(aShape->surplus) +
                     " step=" + Num(aShape->rotationStep) + " range=" + Num(aShape->rotationRange) +
                     " mirror=" + (aShape->mayMirror ? "1" : "0") + " tolerance=" + Num(aTolerance) +
                     " points=" + Points(aPoints, aCount));
}

FAKE_EXPORT void AddHoleToShapeFromPathPoints(void* aHandle, const NestingPathPoint* aPoints, int32_t aCount,
                                              double aTolerance, int64_t aShapeKey) {
  Of(aHandle)->Write("AddHole key=" + std::to_string(aShapeKey) + " tolerance=" + Num(aTolerance) +
                     " points=" + Points(aPoints, aCount));
}

FAKE_EXPORT void AddPiece(void* aHandle, int64_t aShapeKey, int64_t aPieceIndex) {
  Of(aHandle)->Write("AddPiece key=" + std::to_string(aShapeKey) + " index=" + std::to_string(aPieceIndex));
}

FAKE_EXPORT void Start(void* aHandle) {
  TFake* f = Of(aHandle);
  f->Write("Start");
  std::istringstream script(f->Script);
  std::string line;
  while (std::getline(script, line)) {
    if (f->StopFlag.load()) break;
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "place") {
      NestingPlacedPiece p{};
      int mirrored = 0;
      in >> p.pieceIndex >> p.x >> p.y >> p.rotation >> mirrored;
      p.mirrored = mirrored != 0;
      f->Placed.push_back(p);
    } else if (command == "waste") {
      NestingWasteRectangle r{};
      in >> r.xMax >> r.xMin >> r.yMax >> r.yMin;
      f->Waste.push_back(r);
    } else if (command == "clear") {
      f->Placed.clear();
      f->Waste.clear();
    } else if (command == "better") {
      f->Call(f->Callbacks.onImprovement);
    } else if (command == "progress") {
      in >> f->Progress.steps >> f->Progress.currentStep >> f->Progress.combinationCount;
      f->Call(f->Callbacks.onProgress);
    } else if (command == "pausepoint") {
      if (f->PauseFlag.exchange(false)) f->Call(f->Callbacks.onReadyForPause);
    } else if (command == "waitstop") {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!f->StopFlag.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  f->Write("Complete");
  f->Call(f->Callbacks.onComplete);
}

FAKE_EXPORT void Stop(void* aHandle) {
  Of(aHandle)->StopFlag.store(true);
  Of(aHandle)->Write("Stop");
}

FAKE_EXPORT void Pause(void* aHandle) {
  Of(aHandle)->PauseFlag.store(true);
  Of(aHandle)->Write("Pause");
}

FAKE_EXPORT void HardReset(void* aHandle) {
  TFake* f = Of(aHandle);
  f->Write("HardReset");
  f->Placed.clear();
  f->Waste.clear();
  f->Progress = {};
  f->StopFlag.store(false);
  f->PauseFlag.store(false);
}

FAKE_EXPORT void GetProgress(void* aHandle, NestingProgress* aProgress) {
  Of(aHandle)->Write("GetProgress");
  *aProgress = Of(aHandle)->Progress;
}

FAKE_EXPORT int32_t GetPlacedPiecesCount(void* aHandle) {
  Of(aHandle)->Write("GetPlacedPiecesCount");
  return static_cast<int32_t>(Of(aHandle)->Placed.size());
}

FAKE_EXPORT void GetPlacedPiece(void* aHandle, int32_t aIndex, NestingPlacedPiece* aPiece) {
  TFake* f = Of(aHandle);
  f->Write("GetPlacedPiece " + std::to_string(aIndex));
  *aPiece = aIndex >= 0 && size_t(aIndex) < f->Placed.size() ? f->Placed[size_t(aIndex)] : NestingPlacedPiece{};
}

FAKE_EXPORT int32_t GetUsableWasteRectanglesCount(void* aHandle) {
  Of(aHandle)->Write("GetUsableWasteRectanglesCount");
  return static_cast<int32_t>(Of(aHandle)->Waste.size());
}

FAKE_EXPORT void GetUsableWasteRectangle(void* aHandle, int32_t aIndex, NestingWasteRectangle* aRect) {
  TFake* f = Of(aHandle);
  f->Write("GetUsableWasteRectangle " + std::to_string(aIndex));
  *aRect = aIndex >= 0 && size_t(aIndex) < f->Waste.size() ? f->Waste[size_t(aIndex)] : NestingWasteRectangle{};
}

FAKE_EXPORT const char* FakeLog(void* aHandle) {
  TFake* f = Of(aHandle);
  std::lock_guard<std::mutex> guard(f->Lock);
  f->LogCopy = f->Log;
  return f->LogCopy.c_str();
}

FAKE_EXPORT void FakeClearLog(void* aHandle) {
  TFake* f = Of(aHandle);
  std::lock_guard<std::mutex> guard(f->Lock);
  f->Log.clear();
}

FAKE_EXPORT void FakeScript(void* aHandle, const char* aScript) { Of(aHandle)->Script = aScript ? aScript : ""; }

#define FAKE_CHECK_TYPE(name, type) static_assert(std::is_same_v<decltype(&name), type>, #name);
VM_NESTING_FUNCTIONS(FAKE_CHECK_TYPE)
