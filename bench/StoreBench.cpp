// Filling and emptying the piece store of an input file: every piece subscribes to
// its material's changes, so one material carries one handler per piece and the
// store's clear removes them all.
#include <benchmark/benchmark.h>

#include "uQvInputFile.h"

namespace {

void BM_ClearPieceStore(benchmark::State& aState) {
  const int pieces = static_cast<int>(aState.range(0));
  qv::TQvInputStores stores = qv::TQvInputStores::Create();
  const std::string doc = R"({"devices":[{"id":1}],"materials":[{"id":10,"kind":"2d","thickness":18,"deviceId":1}]})";
  stores.Load(*qv::ParseJson(doc));
  const qv::IMaterialPtr material = stores.Materials->Find(10);
  for (auto _ : aState) {
    aState.PauseTiming();
    for (int i = 0; i < pieces; ++i) {
      qv::IFormatPtr p = stores.Formats->CreateFormat();
      p->SetMaterial(material);
      p->SetLength(100);
      p->SetWidth(100);
      p->SetQuantity(1);
      stores.Formats->Add(p);
    }
    aState.ResumeTiming();
    stores.Formats->Clear();
  }
  aState.SetItemsProcessed(aState.iterations() * pieces);
}
BENCHMARK(BM_ClearPieceStore)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
