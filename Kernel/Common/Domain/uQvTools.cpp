#include "uQvTools.h"

#include <cmath>
#include <unordered_set>

#include "uIFormat.h"
#include "uIProject.h"
#include "uVmExceptions.h"

namespace qv {

Extended CalcRecycleSizeQuality(uint32_t aSize, uint32_t aMinimum, uint32_t aPreferred, uint32_t aReference) {
  VM_ASSERT(aReference > 0);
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
