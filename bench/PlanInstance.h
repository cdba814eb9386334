// The instance files plan_bench reads: items "ID,WIDTH,HEIGHT[,PROFIT]" (one copy
// of each item) and bins "ID,WIDTH,HEIGHT", each with a header line. Sizes are
// whole units; plan_bench scales them by ten into tenths of a millimetre.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::bench {

struct TPlanItem {
  std::string Id;
  int32_t Width = 0, Height = 0;  // as in the file
};

struct TPlanInstance {
  std::vector<TPlanItem> Items;
  std::vector<TPlanItem> Bins;
};

// A file that cannot be read or holds a bad line; the text names the file and line.
class EPlanInstanceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest size accepted (a tenth of it in tenths of a millimetre stays far
// below the 32-bit range) and the most lines read from one file.
inline constexpr int32_t kMaxPlanSize = 1000000;
inline constexpr size_t kMaxPlanLines = 1000000;

// Reads one file of items or bins. Blank lines are skipped; the first line is
// the header and must name ID, WIDTH and HEIGHT first.
std::vector<TPlanItem> ReadPlanItems(const std::string& aPath);

}  // namespace qv::bench
