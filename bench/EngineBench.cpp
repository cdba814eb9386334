// The guillotine engine on fixed-seed instances of 10, 30 and 100 piece kinds on
// one sheet of 2800 x 2070 mm (tenths of a millimetre, kerf 4 mm included in the
// piece sizes), with the engine's default search settings.
//
//   FirstLayout/<kinds>   time from Start to the first layout found
//   Budget/<kinds>        a run of 20,000 layouts: layouts per second (of wall time and of
//                         the thread's processor time), the fill ratio
//                         reached (and the area offered, as a share of the sheet), and
//                         the peak resident memory of the process
//   LongRun/<kinds>/<n>   a run of n layouts: the memo's size as seen from the
//                         callbacks (capped at 1,000,000 keys) and the peak memory
//   CancelLatency/<kinds> time from Cancel (another thread, 100 ms into the run) to
//                         the return of Start
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "uEngine.h"
#include "uVmRandom.h"

using namespace qv;

namespace {

constexpr int32_t kSheetLength = 28000, kSheetWidth = 20700, kKerf = 40;

TRects Instance(int aKinds) {
  vm::RandSeed(20260101u + static_cast<uint32_t>(aKinds));
  TRects r;
  for (int i = 0; i < aKinds; ++i) {
    const int32_t l = 1500 + vm::Random(6500) + kKerf;
    const int32_t w = 1000 + vm::Random(5000) + kKerf;
    r.Add(l, w, 1 + vm::Random(3), static_cast<int64_t>(l) * w, vm::Random(4) != 0, true);
  }
  return r;
}

void Configure(TEngine& e, int aKinds) {
  e.SetSheetLength(kSheetLength + kKerf);
  e.SetSheetWidth(kSheetWidth + kKerf);
  e.SetAvailableForms(Instance(aKinds));
  e.SetMinCutSize(100 + kKerf);
  e.SetMaxCutSizeAtRightEdge(kKerf);
  e.SetMaxCutSizeAtBottomEdge(kKerf);
}

// CPU time of the calling thread, in seconds: on a shared machine it counts the
// work of the run and not the waiting for a processor.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double PeakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

void FirstLayout(benchmark::State& aState) {
  const int kinds = static_cast<int>(aState.range(0));
  for (auto _ : aState) {
    TEngine e;
    Configure(e, kinds);
    std::chrono::steady_clock::time_point start, found;
    e.OnFoundBetter = [&](TEngine* aEngine) {
      found = std::chrono::steady_clock::now();
      aEngine->Cancel();
    };
    start = std::chrono::steady_clock::now();
    e.Start();
    aState.SetIterationTime(std::chrono::duration<double>(found - start).count());
  }
}

void Budget(benchmark::State& aState) {
  const int kinds = static_cast<int>(aState.range(0));
  constexpr int32_t kBudget = 20000;
  double fill = 0, combs = 0, seconds = 0, cpu = 0;
  for (auto _ : aState) {
    TEngine e;
    Configure(e, kinds);
    e.SetMaxCombinationCount(kBudget);
    auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuSeconds();
    e.Start();
    cpu += ThreadCpuSeconds() - cpuStart;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    aState.SetIterationTime(s);
    seconds += s;
    combs += static_cast<double>(e.CombinationCount());
    fill = e.BestCombination()
               ? static_cast<double>(e.BestUsedField()) / (static_cast<double>(kSheetLength + kKerf) * (kSheetWidth + kKerf))
               : 0.0;
  }
  aState.counters["layouts_per_s"] = combs / seconds;
  aState.counters["layouts_per_cpu_s"] = combs / cpu;
  aState.counters["fill_ratio"] = fill;
  aState.counters["offered_ratio"] =
      static_cast<double>(Instance(kinds).GetField()) / (static_cast<double>(kSheetLength + kKerf) * (kSheetWidth + kKerf));
  aState.counters["peak_rss_MB"] = PeakRssMb();
}

void LongRun(benchmark::State& aState) {
  const int kinds = static_cast<int>(aState.range(0));
  size_t memo = 0;
  double combs = 0, fill = 0;
  for (auto _ : aState) {
    TEngine e;
    Configure(e, kinds);
    e.SetMaxCombinationCount(static_cast<int32_t>(aState.range(1)));
    e.OnFoundBetter = [&](TEngine* aEngine) { memo = std::max(memo, aEngine->HistoryCount()); };
    e.OnProgress = [&](TEngine* aEngine) { memo = std::max(memo, aEngine->HistoryCount()); };
    auto start = std::chrono::steady_clock::now();
    e.Start();
    aState.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    combs = static_cast<double>(e.CombinationCount());
    fill = static_cast<double>(e.BestUsedField()) / (static_cast<double>(kSheetLength + kKerf) * (kSheetWidth + kKerf));
  }
  aState.counters["layouts"] = combs;
  aState.counters["fill_ratio"] = fill;
  aState.counters["memo_keys_seen"] = static_cast<double>(memo);
  aState.counters["peak_rss_MB"] = PeakRssMb();
}

void CancelLatency(benchmark::State& aState) {
  const int kinds = static_cast<int>(aState.range(0));
  double worst = 0;
  for (auto _ : aState) {
    TEngine e;
    Configure(e, kinds);
    std::atomic<int64_t> cancelledAt{0};
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      cancelledAt = std::chrono::steady_clock::now().time_since_epoch().count();
      e.Cancel();
    });
    e.Start();
    const auto end = std::chrono::steady_clock::now().time_since_epoch().count();
    canceller.join();
    const double latency = std::chrono::duration<double>(std::chrono::steady_clock::duration(end - cancelledAt)).count();
    worst = std::max(worst, latency);
    aState.SetIterationTime(latency);
  }
  aState.counters["worst_ms"] = worst * 1000;
}

}  // namespace

BENCHMARK(FirstLayout)->Arg(10)->Arg(30)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Budget)->Arg(10)->Arg(30)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(LongRun)->Args({100, 3000000})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(CancelLatency)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
