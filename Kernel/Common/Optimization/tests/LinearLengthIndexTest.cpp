// The length index of the linear algorithm: the first position at or after another
// whose length is within a limit, with positions taken out and put back.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "uQvLinearLengthIndex.h"

namespace qv {
namespace {

// The answer by walking the positions one by one.
int32_t FirstByWalking(const std::vector<int64_t>& aLengths, const std::vector<bool>& aRemoved, int32_t aFrom,
                       int64_t aLimit) {
  for (int32_t p = std::max(aFrom, 0); p < static_cast<int32_t>(aLengths.size()); ++p)
    if (!aRemoved[static_cast<size_t>(p)] && aLengths[static_cast<size_t>(p)] <= aLimit) return p;
  return static_cast<int32_t>(aLengths.size());
}

TEST(LinearLengthIndex, FirstPositionWithinTheLimit) {
  // Six positions: the tree has eight leaves, two of them beyond the last piece.
  const std::vector<int64_t> lengths{50, 90, 20, 70, 20, 100};
  TQvLinearLengthIndex index;
  index.Build(lengths);
  EXPECT_EQ(index.Count(), 6);
  struct TCase {
    int32_t From;
    int64_t Limit;
    int32_t Found;
  };
  const TCase cases[] = {
      {0, 50, 0},   {0, 49, 2},    {1, 90, 1},  {1, 19, 6},    {3, 20, 4},  {3, 75, 3},   {5, 100, 5},
      {5, 99, 6},   {6, 1000, 6},  {-3, 20, 2}, {0, -1, 6},    {2, 20, 2},  {4, 19, 6},   {0, 1000, 0},
      {1, 60, 2},   {6, 0, 6},     {9, 100, 6},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(index.FindFirst(c.From, c.Limit), c.Found) << "from " << c.From << " limit " << c.Limit;
}

TEST(LinearLengthIndex, RemovedPositionsAreSkippedUntilRestored) {
  TQvLinearLengthIndex index;
  index.Build({10, 10, 10, 40, 10});
  index.Remove(0);
  index.Remove(2);
  EXPECT_EQ(index.FindFirst(0, 10), 1);
  index.Remove(1);
  EXPECT_EQ(index.FindFirst(0, 10), 4);
  EXPECT_EQ(index.FindFirst(0, 40), 3);
  index.Remove(4);
  index.Remove(3);
  EXPECT_EQ(index.FindFirst(0, 1000000), 5);
  index.Restore(2);
  EXPECT_EQ(index.FindFirst(0, 10), 2);
  EXPECT_EQ(index.FindFirst(3, 10), 5);
  // Positions outside the list are ignored.
  index.Remove(-1);
  index.Remove(5);
  index.Restore(7);
  EXPECT_EQ(index.FindFirst(0, 10), 2);
}

TEST(LinearLengthIndex, EmptyAndSingleLists) {
  TQvLinearLengthIndex index;
  EXPECT_EQ(index.FindFirst(0, 100), 0);
  index.Build({});
  EXPECT_EQ(index.FindFirst(0, 100), 0);
  index.Build({7});
  EXPECT_EQ(index.FindFirst(0, 7), 0);
  EXPECT_EQ(index.FindFirst(0, 6), 1);
  index.Remove(0);
  EXPECT_EQ(index.FindFirst(0, 7), 1);
  index.Clear();
  EXPECT_EQ(index.Count(), 0);
  EXPECT_EQ(index.FindFirst(0, 7), 0);
}

// Lists of every size up to a few powers of two, negative and equal lengths, random
// removals: the index answers as the walk does.
TEST(LinearLengthIndex, AgreesWithAWalkOverTheList) {
  std::mt19937 generator(4711);
  const auto Random = [&](int aRange) { return static_cast<int>(generator() % static_cast<unsigned>(aRange)); };
  for (int size = 0; size <= 70; ++size) {
    std::vector<int64_t> lengths(static_cast<size_t>(size));
    for (int64_t& l : lengths) l = Random(200) - 20;
    std::vector<bool> removed(lengths.size(), false);
    TQvLinearLengthIndex index;
    index.Build(lengths);
    for (int step = 0; step < 200; ++step) {
      if (size > 0 && Random(3) == 0) {
        const int32_t p = Random(size);
        if (removed[static_cast<size_t>(p)])
          index.Restore(p);
        else
          index.Remove(p);
        removed[static_cast<size_t>(p)] = !removed[static_cast<size_t>(p)];
      }
      const int32_t from = Random(size + 3) - 1;
      const int64_t limit = Random(240) - 30;
      ASSERT_EQ(index.FindFirst(from, limit), FirstByWalking(lengths, removed, from, limit))
          << "size " << size << " step " << step << " from " << from << " limit " << limit;
    }
  }
}

}  // namespace
}  // namespace qv
