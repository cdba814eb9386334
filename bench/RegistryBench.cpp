// Reading a registry hive: every value of a key with many values (each read by name),
// and a key 512 levels deep under long names, opened one level at a time. The hive
// file is written once, well before it is read.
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
