/*
 * Runs one sheet-cutting job through the rectangle search and turns the outcome into JSON.
 * RunBenchJob builds the sheet and its material from the job, adds the pieces and runs the search,
 * while TWatchdog may cancel it from a second thread. A callback copies the used sheet whenever
 * the search reports a better one, and the result is read from the last copy after the run. ToJson
 * only formats a job and its result, so it can be called at any time later.
 */
#include "LayoutBenchRun.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <unordered_map>

#include "uCuts.h"
#include "uDevice.h"
#include "uFormat.h"
#include "uIFourSides.h"
#include "uMaterial.h"
#include "uQvAlgorithmPieces.h"
#include "uQvRectanglesAlgorithm.h"
#include "uSheet.h"
#include "uTask.h"
#include "uTryConfig.h"
#include "uUsedSheets.h"

namespace qv::bench {
namespace {

using TClock = std::chrono::steady_clock;

// Cancels the engine once the time is up, unless the search ended first.
class TWatchdog {
 public:
  // The algorithm is held by reference and must outlive this object. With a limit of zero or less
  // no thread starts, and only the search itself decides when it ends.
  TWatchdog(TQvAlgorithm& aAlgorithm, double aSeconds) {
    if (aSeconds <= 0) return;
    theThread = std::thread([this, &aAlgorithm, aSeconds] {
      std::unique_lock lock(theMutex);
      // wait_for returns the value of theFinished, so it is false only when the time ran out
      // first. The test also covers spurious wake-ups and a search that ended before this thread
      // began to wait.
      if (!theDone.wait_for(lock, std::chrono::duration<double>(aSeconds), [this] { return theFinished; }))
        aAlgorithm.Cancel();
    });
  }
  // Ends the wait early and joins, so Cancel cannot be called once the destructor has returned.
  // The flag is set under the mutex because the thread could otherwise miss the wake-up between
  // testing it and going to sleep.
  ~TWatchdog() {
    {
      std::lock_guard lock(theMutex);
      theFinished = true;
    }
    theDone.notify_all();
    if (theThread.joinable()) theThread.join();
  }

 private:
  std::mutex theMutex;
  std::condition_variable theDone;
  bool theFinished = false;
  std::thread theThread;
};

// The profile the job names, with its overrides.
TTryConfig MakeProfile(const TBenchJob& aJob) {
  // "default" is built here and not looked up, because ProfileNames adds that name itself ahead of
  // the built-in ones.
  TTryConfig config("default");
  if (aJob.Profile != "default") {
    TTryConfigs builtIn;
    AddBuiltInTryConfigs(builtIn);
    const TTryConfig* found = builtIn.FindByName(aJob.Profile);
    if (!found) {
      std::string names;
      for (const std::string& n : ProfileNames()) names += (names.empty() ? "" : ", ") + n;
      throw std::invalid_argument("unknown profile \"" + aJob.Profile + "\" (choose one of " + names + ")");
    }
    // Copied while builtIn still exists, since the list ends with this block.
    config = *found;
  }
  // Zero is a real override for these three fields; only negative values keep the profile's
  // setting.
  if (aJob.FirstStepTries >= 0) config.SetFirstStepTries(static_cast<int32_t>(aJob.FirstStepTries));
  if (aJob.NextStepTries >= 0) config.SetNextStepTries(static_cast<int32_t>(aJob.NextStepTries));
  if (aJob.Levels >= 0) config.SetOptimizationLevels(TOptimizationLevels::FromBits(static_cast<uint16_t>(aJob.Levels)));
  if (aJob.Combinations > 0) {
    // The limit has its own switch, so the switch and the number are set together.
    config.SetMaxCombsOn(true);
    config.SetMaxCombs(static_cast<int32_t>(aJob.Combinations));
  }
  return config;
}

}  // namespace

std::vector<std::string> ProfileNames() {
  std::vector<std::string> names{"default"};
  TTryConfigs builtIn;
  AddBuiltInTryConfigs(builtIn);
  for (int i = 0; i < builtIn.Count(); ++i) names.push_back(builtIn.GetItem(i)->GetName());
  return names;
}

TBenchResult RunBenchJob(const TBenchJob& aJob) {
  // The default device and a board material with the default rest sizes (waste from
  // 200 x 200 mm is kept).
  const IDevicePtr device = TDevice::Create();
  const IMaterialPtr material = TMaterial::Create();
  material->SetKind(mk2D);
  material->SetKerf(static_cast<uint32_t>(aJob.Kerf));
  material->SetDevice(device);
  if (aJob.MaxCutDepth >= 0) {
    device->SetMaxCutDepthOn(true);
    device->SetMaxCutDepth(static_cast<uint32_t>(aJob.MaxCutDepth));
  }
  const ISheetPtr sheet = TSheet::Create();
  sheet->SetMaterial(material);
  sheet->SetLength(static_cast<uint32_t>(aJob.SheetLength));
  sheet->SetWidth(static_cast<uint32_t>(aJob.SheetWidth));
  const auto edging = sheet->GetEdging();
  edging->SetNorth(static_cast<uint32_t>(aJob.North));
  edging->SetEast(static_cast<uint32_t>(aJob.East));
  edging->SetSouth(static_cast<uint32_t>(aJob.South));
  edging->SetWest(static_cast<uint32_t>(aJob.West));

  // Resolved before the pieces are made because their weights depend on its levels. An unknown
  // profile name throws here, before any search starts.
  const TTryConfig config = MakeProfile(aJob);
  // A search piece weighs what a task gives it on this sheet (its area, with the
  // equal-and-more-equal rule when the profile asks for it).
  TSearchWeightInput weighing;
  weighing.EqualAndMoreEqual = config.GetOptimizationLevels().Contains(olEqualAndMoreEqual);
  weighing.Sheet = TStockSize{static_cast<uint32_t>(aJob.SheetLength), static_cast<uint32_t>(aJob.SheetWidth),
                              sheet->GetOrnament(), 1};

  // One piece (format) per line of the file, one algorithm piece per copy.
  TQvAlgorithmPieces pieces;
  // Leads from a placed format back to its input line by object address. It works because the
  // copies of a line share one format object; at() below throws for a format that was not entered
  // here.
  std::unordered_map<const IFormat*, size_t> lineOf;
  for (size_t i = 0; i < aJob.Pieces.size(); ++i) {
    const TBenchPiece& p = aJob.Pieces[i];
    const IFormatPtr format = TFormat::Create();
    format->SetLength(static_cast<uint32_t>(p.Length));
    format->SetWidth(static_cast<uint32_t>(p.Width));
    format->SetQuantity(static_cast<uint32_t>(p.Quantity));
    format->SetMaterial(material);
    lineOf[format.get()] = i;
    TAllowedTransformations allowed;
    if (p.Rotate) allowed.Include(CanRotate);
    const int64_t weight = TTask::CalcSearchPieceWeight(*format, weighing);
    // A quantity of 3 adds three pieces with the same format and weight; a quantity of 0 adds
    // none.
    for (int32_t q = 0; q < p.Quantity; ++q)
      pieces.Add(std::make_shared<TQvAlgorithmPiece>(format, false, 0, allowed, 900, weight));
  }

  TQvRectanglesAlgorithm algorithm(nullptr);
  algorithm.Configure(sheet, config, pieces);
  TBenchResult result;
  std::unique_ptr<TUsedSheet> best;
  const auto start = TClock::now();
  // Must be set before Run. FirstLayoutSeconds starts at -1, so only the first call records a
  // time, and it stays -1 when no layout is reported.
  algorithm.SetOnFoundBetter([&](TQvAlgorithm* a) {
    if (result.FirstLayoutSeconds < 0)
      result.FirstLayoutSeconds = std::chrono::duration<double>(TClock::now() - start).count();
    best = TUsedSheet::Copy(0, a->UsedSheet());
  });
  {
    // The block destroys the watchdog before the results are read, so a late Cancel cannot overlap
    // with that. The measured seconds include joining its thread.
    TWatchdog watchdog(algorithm, aJob.Seconds);
    algorithm.Run();
  }
  result.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
  result.Combinations = algorithm.CombinationCount();

  // Without a reported layout both stay 0, so every piece counts as unplaced and the fill ratio is
  // 0.
  int64_t used = 0, placed = 0;
  if (best) {
    const TUsedFormats& formats = best->UsedFormats();
    for (int32_t i = 0; i < formats.Count(); ++i) {
      const TUsedFormat& f = *formats.GetItem(i);
      const TBenchPiece& src = aJob.Pieces[lineOf.at(f.theFormat.get())];
      // Length and width are those of the input line, not swapped for a turned piece: a 600 x 400
      // piece placed rotated is still listed as 600 x 400, with the flag set.
      result.Pieces.push_back({src.Line, f.thePosX, f.thePosY, src.Length, src.Width, f.theRotated});
      // Widened before multiplying, as 50000 x 50000 = 2500000000 does not fit in 32 bits.
      used += int64_t(src.Length) * src.Width;
    }
    placed = formats.Count();
    for (int i = 0; i < best->Waste().Count(); ++i) {
      const TWasteRect& r = best->Waste()[i];
      result.Waste.push_back({r.X(), r.Y(), r.Length(), r.Width(), best->IsReusable(r)});
    }
    const TCuts& cuts = best->Cuts();
    for (int i = 0; i < cuts.Count(); ++i)
      result.Cuts.push_back({cuts[i]->GetPosX(), cuts[i]->GetPosY(), cuts[i]->GetTarX(), cuts[i]->GetTarY()});
  }
  result.Unplaced = pieces.Count() - placed;
  // Measured against the whole sheet, trims included: pieces of 1500000 in total on a 2000 x 1000
  // sheet give 0.75. Both sheet sizes must be non-zero.
  result.FillRatio = double(used) / (double(aJob.SheetLength) * aJob.SheetWidth);
  return result;
}

std::string ToJson(const TBenchJob& aJob, const TBenchResult& aResult) {
  std::ostringstream o;
  // Six significant digits, not six decimals: 1234.5678 is written as 1234.57. Integers are not
  // affected.
  o.precision(6);
  o << "{\"profile\":\"" << aJob.Profile << "\",\"sheet\":{\"length\":" << aJob.SheetLength << ",\"width\":" << aJob.SheetWidth
    << ",\"kerf\":" << aJob.Kerf << ",\"trims\":{\"north\":" << aJob.North << ",\"east\":" << aJob.East
    << ",\"south\":" << aJob.South << ",\"west\":" << aJob.West << "}},\"pieces\":[";
  for (size_t i = 0; i < aResult.Pieces.size(); ++i) {
    const TBenchPlaced& p = aResult.Pieces[i];
    // The comma goes before every entry but the first, so an empty list becomes [].
    o << (i ? "," : "") << "{\"line\":" << p.Line << ",\"x\":" << p.X << ",\"y\":" << p.Y
      << ",\"length\":" << p.Length << ",\"width\":" << p.Width << ",\"rotated\":" << (p.Rotated ? "true" : "false")
      << "}";
  }
  o << "],\"waste\":[";
  for (size_t i = 0; i < aResult.Waste.size(); ++i) {
    const TBenchWaste& w = aResult.Waste[i];
    o << (i ? "," : "") << "{\"x\":" << w.X << ",\"y\":" << w.Y << ",\"length\":" << w.Length
      << ",\"width\":" << w.Width << ",\"recyclable\":" << (w.Recyclable ? "true" : "false") << "}";
  }
  o << "],\"cuts\":[";
  for (size_t i = 0; i < aResult.Cuts.size(); ++i) {
    const TBenchCut& c = aResult.Cuts[i];
    o << (i ? "," : "") << "{\"x1\":" << c.X1 << ",\"y1\":" << c.Y1 << ",\"x2\":" << c.X2 << ",\"y2\":" << c.Y2
      << "}";
  }
  o << "],\"unplaced\":" << aResult.Unplaced << ",\"fillRatio\":" << aResult.FillRatio
    << ",\"combinations\":" << aResult.Combinations << ",\"seconds\":" << aResult.Seconds
    << ",\"firstLayoutSeconds\":" << aResult.FirstLayoutSeconds << "}";
  return o.str();
}

}  // namespace qv::bench
