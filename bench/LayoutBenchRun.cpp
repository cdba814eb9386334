#include "LayoutBenchRun.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "uEngine.h"
#include "uQvRectanglesEngine.h"
#include "uTryConfig.h"

namespace qv::bench {
namespace {

using TClock = std::chrono::steady_clock;

// Cancels the engine once the time is up, unless the search ended first.
class TWatchdog {
 public:
  TWatchdog(TEngine& aEngine, double aSeconds) {
    if (aSeconds <= 0) return;
    theThread = std::thread([this, &aEngine, aSeconds] {
      std::unique_lock lock(theMutex);
      if (!theDone.wait_for(lock, std::chrono::duration<double>(aSeconds), [this] { return theFinished; }))
        aEngine.Cancel();
    });
  }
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

}  // namespace

TBenchResult RunBenchJob(const TBenchJob& aJob) {
  // The default device (optimal trim order, no depth or length limits) and a board
  // material that keeps rests from 200 x 200 mm.
  TRectanglesStock stock;
  stock.Sheet.Length = aJob.SheetLength;
  stock.Sheet.Width = aJob.SheetWidth;
  stock.Sheet.Kerf = aJob.Kerf;
  stock.Sheet.North = aJob.North;
  stock.Sheet.East = aJob.East;
  stock.Sheet.South = aJob.South;
  stock.Sheet.West = aJob.West;
  stock.Kind = mk2D;
  stock.MinShorterRecycleSize = stock.MinLongerRecycleSize = 2000;
  stock.PrefShorterRecycleSize = stock.PrefLongerRecycleSize = 6000;

  TTryConfig config("default");
  if (aJob.Combinations > 0) {
    config.SetMaxCombsOn(true);
    config.SetMaxCombs(static_cast<int32_t>(aJob.Combinations));
  }
  const TRectanglesProfile profile = ProfileOf(config);

  TRects forms;
  int64_t field = 0;
  for (const TBenchPiece& p : aJob.Pieces) {
    forms.Add(p.Length + aJob.Kerf, p.Width + aJob.Kerf, p.Quantity, 0, p.Rotate, true);
    field += int64_t(p.Length + aJob.Kerf) * (p.Width + aJob.Kerf) * p.Quantity;
  }
  const TEngineSetup setup = MakeEngineSetup(stock, profile, field);

  TEngine engine;
  ApplyEngineSetup(setup, forms, engine);
  TBenchResult result;
  const auto start = TClock::now();
  engine.OnFoundBetter = [&](TEngine*) {
    if (result.FirstLayoutSeconds < 0)
      result.FirstLayoutSeconds = std::chrono::duration<double>(TClock::now() - start).count();
  };
  {
    TWatchdog watchdog(engine, aJob.Seconds);
    engine.Start();
  }
  result.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
  result.Combinations = engine.CombinationCount();

  // Map every placed size back to a line of the file: unturned first, then turned for
  // the lines that may turn.
  std::vector<int32_t> left;
  for (const TBenchPiece& p : aJob.Pieces) left.push_back(p.Quantity);
  auto match = [&](int32_t aLength, int32_t aWidth, int& aPiece, bool& aRotated) {
    for (int pass = 0; pass < 2; ++pass)
      for (size_t i = 0; i < aJob.Pieces.size(); ++i) {
        const TBenchPiece& p = aJob.Pieces[i];
        if (left[i] == 0) continue;
        const bool fits = pass == 0 ? p.Length == aLength && p.Width == aWidth
                                    : p.Rotate && p.Length == aWidth && p.Width == aLength;
        if (!fits) continue;
        --left[i];
        aPiece = static_cast<int>(i);
        aRotated = pass == 1;
        return true;
      }
    return false;
  };
  std::vector<TSheetPiece> placed;
  TWasteRects waste;
  PlaceEngineLayout(stock.Sheet, stock.Trims, EngineRects(engine.BestCombination()),
                    EngineRects(engine.BestWaste()), engine.BestFirstCutDirection(), match, placed, waste);
  if (!engine.BestCombination()) BuildTrimWaste(stock.Sheet, stock.Trims, {}, waste, cdAny);

  std::vector<TPlacedBlock> blocks;
  int64_t used = 0;
  for (const TSheetPiece& p : placed) {
    const TBenchPiece& src = aJob.Pieces[static_cast<size_t>(p.Piece)];
    result.Pieces.push_back({src.Line, p.X, p.Y, src.Length, src.Width, p.Rotated});
    blocks.push_back({p.X, p.Y, p.XExtent, p.YExtent});
    used += int64_t(src.Length) * src.Width;
  }
  for (int32_t l : left) result.Unplaced += l;
  for (int i = 0; i < waste.Count(); ++i) {
    const TWasteRect& r = waste[i];
    const int64_t shorter = std::min(r.Length(), r.Width()), longer = std::max(r.Length(), r.Width());
    result.Waste.push_back({r.X(), r.Y(), r.Length(), r.Width(),
                            shorter >= stock.MinShorterRecycleSize && longer >= stock.MinLongerRecycleSize});
  }
  for (const TCutLine& c : CalculateCutLines(stock.Sheet, blocks, waste, cdAny, false))
    result.Cuts.push_back({c.PosX, c.PosY, c.TarX, c.TarY});
  result.FillRatio = double(used) / (double(aJob.SheetLength) * aJob.SheetWidth);
  return result;
}

std::string ToJson(const TBenchJob& aJob, const TBenchResult& aResult) {
  std::ostringstream o;
  o.precision(6);
  o << "{\"sheet\":{\"length\":" << aJob.SheetLength << ",\"width\":" << aJob.SheetWidth
    << ",\"kerf\":" << aJob.Kerf << ",\"trims\":{\"north\":" << aJob.North << ",\"east\":" << aJob.East
    << ",\"south\":" << aJob.South << ",\"west\":" << aJob.West << "}},\"pieces\":[";
  for (size_t i = 0; i < aResult.Pieces.size(); ++i) {
    const TBenchPlaced& p = aResult.Pieces[i];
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
