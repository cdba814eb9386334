#include "uQvTools.h"

#include <cmath>
#include <memory>
#include <unordered_set>

#include "uIFormat.h"
#include "uIProject.h"
#include "uVmExceptions.h"

namespace qv {

namespace {

Extended RecycleSizeQuality(uint32_t aSize, uint32_t aMinimum, uint32_t aPreferred, uint32_t aReference) {
  // Differences of the lengths go negative above the preferred size: signed arithmetic.
  const Extended size = aSize;
  const Extended minimum = aMinimum;
  const Extended preferred = aPreferred;
  const Extended reference = aReference;
  if (aMinimum >= 2147483647u) return 2.0L / (std::exp(size) + 1.0L);
  if (aSize >= aPreferred) {
    if (aPreferred > 0)
      return 0.65L + 0.7L * (1.0L / (std::exp(10.0L * (preferred - size) / reference) + 1.0L) - 0.5L);
    return 0.65L + 0.35L * std::min(size / reference, 1.0L);
  }
  if (aSize >= aMinimum) return 0.3L + 0.35L * std::pow((size - minimum) / (preferred - minimum), 5.0L);
  Extended q = std::pow(2.0L * size / minimum - 1.0L, 20.0L);
  if (aSize >= aMinimum / 2) q *= 0.3L;
  return q;
}

// The curve's values last asked for, per thread: a guillotine division rates the same few
// sizes over and over (every way of cutting a region rates its waste again), and a power of
// extended precision costs far more than a look-up. The values are the curve's own, so a
// layout is rated alike with or without the memo.
struct TRecycleQualityMemo {
  struct TEntry {
    uint32_t Size = 0, Minimum = 0, Preferred = 0, Reference = 0;  // Reference 0: empty
    Extended Value = 0;
  };
  static constexpr uint32_t kBits = 12;
  TEntry Entries[1u << kBits];

  static uint32_t Slot(uint32_t aSize, uint32_t aMinimum, uint32_t aPreferred, uint32_t aReference) {
    const uint32_t h = aSize * 0x9E3779B1u ^ aMinimum * 0x85EBCA77u ^ aPreferred * 0xC2B2AE3Du ^ aReference * 0x27D4EB2Fu;
    return h >> (32 - kBits);
  }
};

}  // namespace

Extended CalcRecycleSizeQuality(uint32_t aSize, uint32_t aMinimum, uint32_t aPreferred, uint32_t aReference) {
  VM_ASSERT(aReference > 0);
  // On the heap: a thread's static storage is taken from its stack.
  thread_local std::unique_ptr<TRecycleQualityMemo> memo;
  if (!memo) memo = std::make_unique<TRecycleQualityMemo>();
  TRecycleQualityMemo::TEntry& e = memo->Entries[TRecycleQualityMemo::Slot(aSize, aMinimum, aPreferred, aReference)];
  if (e.Reference != aReference || e.Size != aSize || e.Minimum != aMinimum || e.Preferred != aPreferred) {
    e.Value = RecycleSizeQuality(aSize, aMinimum, aPreferred, aReference);
    e.Size = aSize;
    e.Minimum = aMinimum;
    e.Preferred = aPreferred;
    e.Reference = aReference;
  }
  return e.Value;
}

TPieceOrnaments SwapOrnamentDirections(TPieceOrnaments aOrnaments) {
  TPieceOrnaments r;
  if (aOrnaments.Contains(oNone)) r.Include(oNone);
  if (aOrnaments.Contains(oByWidth)) r.Include(oByLength);
  if (aOrnaments.Contains(oByLength)) r.Include(oByWidth);
  return r;
}

void CollectFormatProjects(const IFormats& aFormats, std::vector<std::shared_ptr<IProject>>& aProjects) {
  std::unordered_set<int64_t> seen;
  for (int32_t i = 0; i < aFormats.GetCount(); ++i) {
    std::shared_ptr<IProject> project = aFormats.GetItem(i)->GetProject();
    if (project && seen.insert(project->GetId()).second) aProjects.push_back(std::move(project));
  }
}

}  // namespace qv
