#include "uTitleRules.h"

#include <gtest/gtest.h>

#include <set>

namespace qv {
namespace {

struct Item {
  std::string Title;
  int Value;
};
using ItemPtr = std::shared_ptr<Item>;

ItemPtr MakeItem(const std::string& aTitle, int aValue) {
  return std::make_shared<Item>(Item{aTitle, aValue});
}

ItemPtr Duplicate(const std::vector<ItemPtr>& aList, const std::string& aTitle, int aValue,
                  bool aRename) {
  return FindDuplicateByScore<Item>(
      aList, aTitle, aRename, [](const Item& i) { return i.Title; },
      [aValue](const Item& i) { return i.Value == aValue; });
}

TEST(TitleRules, UniqueTitleNumbersFromOne) {
  struct Case {
    std::set<std::string> Taken;
    std::string Wanted;
    std::string Expected;
  };
  const Case cases[] = {
      {{}, "T", "T"},
      {{"T"}, "T", "T 1"},
      {{"T", "T 1"}, "T", "T 2"},
      {{"T", "T 2"}, "T", "T 1"},
      {{"T 1"}, "T", "T"},
      {{""}, "", " 1"},
      // A title that looks like a pattern stays text.
      {{"%s %d"}, "%s %d", "%s %d 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindUniqueTitle(c.Wanted, [&](const std::string& t) { return c.Taken.count(t) > 0; }),
              c.Expected)
        << c.Wanted;
  }
}

TEST(TitleRules, DuplicateScoring) {
  const std::vector<ItemPtr> list = {MakeItem("A", 1), MakeItem("T", 2), MakeItem("B", 1),
                                     MakeItem("T", 1)};
  // Same values under another title: score 2, the first one wins.
  EXPECT_EQ(Duplicate(list, "X", 1, false), list[0]);
  // Same values and title (score 3) wins wherever it stands.
  EXPECT_EQ(Duplicate(list, "T", 1, false), list[3]);
  // Only the title is the same (score 1): no duplicate.
  EXPECT_EQ(Duplicate(list, "T", 5, false), nullptr);
  EXPECT_EQ(Duplicate({}, "T", 1, false), nullptr);
}

TEST(TitleRules, DuplicateRenamePasses) {
  // "T" differs, "T 1" is equal: the rename pass finds "T 1".
  const std::vector<ItemPtr> list = {MakeItem("T", 2), MakeItem("U", 1), MakeItem("T 1", 1)};
  EXPECT_EQ(Duplicate(list, "T", 1, true), list[2]);
  // An equal item under an unrelated title does not count in rename mode.
  EXPECT_EQ(Duplicate({MakeItem("T", 2), MakeItem("U", 1)}, "T", 1, true), nullptr);
  // The passes stop at the first free numbered title: "T 2" is never reached.
  EXPECT_EQ(Duplicate({MakeItem("T", 2), MakeItem("T 2", 1)}, "T", 1, true), nullptr);
  // No item with the wanted title: one pass, nothing found.
  EXPECT_EQ(Duplicate({MakeItem("T 1", 1)}, "T", 1, true), nullptr);
  // Earlier passes win ties: "T" equal (score 3) beats "T 1" equal (score 3).
  const std::vector<ItemPtr> both = {MakeItem("T 1", 1), MakeItem("T", 1)};
  EXPECT_EQ(Duplicate(both, "T", 1, true), both[1]);
}

}  // namespace
}  // namespace qv
