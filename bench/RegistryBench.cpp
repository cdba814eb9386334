// Reading a registry hive: every value of a key with many values (each read by name),
// and a key 512 levels deep under long names, opened one level at a time, from a hive
// file written well before it is read; and every value of a hive written just before
// it is read (its times now, or ahead of this machine's clock).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "uVmRegistry.h"
#include "uVmTempFolder.h"

namespace {

std::string WriteHive(const vm::TVmTempFolder& aFolder, const std::string& aText) {
  const std::string file = aFolder.File("registry.json");
  std::ofstream(file, std::ios::trunc) << aText;
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::minutes(1));
  setenv("VM_REGISTRY_HKCU", file.c_str(), 1);
  return file;
}

void BM_ReadEveryValueOfAKey(benchmark::State& aState) {
  const int values = static_cast<int>(aState.range(0));
  vm::TVmTempFolder folder("vmbench");
  std::string text = R"({"keys":{"K":{"values":{)";
  for (int i = 0; i < values; ++i)
    text += (i ? "," : "") + std::string("\"Value") + std::to_string(i) + R"(":{"type":"dword","data":)" +
            std::to_string(i) + "}";
  text += "}}}}";
  const std::string file = WriteHive(folder, text);
  for (auto _ : aState) {
    // A change of the file, as another program makes it: the next read parses it.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::seconds(1));
    vm::TVmRegistry reg(vm::TVmRegAccess::KEY_READ);
    reg.OpenKey("\\K", false);
    int64_t sum = 0;
    for (int i = 0; i < values; ++i) sum += reg.ReadIntegerDef("value" + std::to_string(i), 0);
    benchmark::DoNotOptimize(sum);
  }
  aState.SetItemsProcessed(aState.iterations() * values);
}
BENCHMARK(BM_ReadEveryValueOfAKey)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Arguments: the number of values; 1 when the file's times lie a minute ahead of this
// clock (a file system whose clock is ahead), 0 when they are the time of writing.
void BM_ReadEveryValueOfAFreshHive(benchmark::State& aState) {
  const int values = static_cast<int>(aState.range(0));
  const bool ahead = aState.range(1) != 0;
  vm::TVmTempFolder folder("vmbench");
  const std::string file = folder.File("registry.json");
  setenv("VM_REGISTRY_HKCU", file.c_str(), 1);
  uint64_t parses = 0;
  for (auto _ : aState) {
    aState.PauseTiming();
    {
      std::ofstream out(file, std::ios::trunc);
      out << R"({"keys":{"K":{"values":{)";
      for (int i = 0; i < values; ++i)
        out << (i ? "," : "") << "\"Value" << i << R"(":{"type":"dword","data":)" << i << "}";
      out << "}}}}";
    }
    if (ahead)
      std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + std::chrono::minutes(1));
    const uint64_t before = vm::TVmRegistryHive::ParseCount();
    aState.ResumeTiming();
    vm::TVmRegistry reg(vm::TVmRegAccess::KEY_READ);
    reg.OpenKey("\\K", false);
    int64_t sum = 0;
    for (int i = 0; i < values; ++i) sum += reg.ReadIntegerDef("value" + std::to_string(i), 0);
    benchmark::DoNotOptimize(sum);
    parses += vm::TVmRegistryHive::ParseCount() - before;
  }
  aState.counters["parses"] = benchmark::Counter(double(parses), benchmark::Counter::kAvgIterations);
  aState.SetItemsProcessed(aState.iterations() * values);
}
BENCHMARK(BM_ReadEveryValueOfAFreshHive)
    ->Args({2500, 0})
    ->Args({20000, 0})
    ->Args({2500, 1})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_OpenADeepKeyLevelByLevel(benchmark::State& aState) {
  const int levels = 512;
  const size_t nameLength = static_cast<size_t>(aState.range(0));
  vm::TVmTempFolder folder("vmbench");
  std::string text;
  for (int i = 0; i < levels; ++i) text += R"({"keys":{")" + std::string(nameLength, char('a' + i % 26)) + "\":";
  text += "{}";
  for (int i = 0; i < levels; ++i) text += "}}";
  const std::string file = WriteHive(folder, text);
  for (auto _ : aState) {
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::seconds(1));
    vm::TVmRegistry reg(vm::TVmRegAccess::KEY_READ);
    bool all = true;
    for (int i = 0; i < levels; ++i) all = reg.OpenKey(std::string(nameLength, char('a' + i % 26)), false) && all;
    if (!all) aState.SkipWithError("a level did not open");
  }
}
BENCHMARK(BM_OpenADeepKeyLevelByLevel)->Arg(16)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
