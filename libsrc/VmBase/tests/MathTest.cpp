/*
 * Checks the numeric helpers of TVmMath and a few shared Vm helpers by fixed inputs and exact
 * expected results, mostly at edges such as sign changes, wrap-around and null. The tests share no
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "uVmCommon.h"
#include "uVmMath.h"

using namespace vm;

TEST(VmMath, Comparisons) {
  // The results fit counting whole steps of the third argument, cut towards zero, rather than
  // measuring distance: 0.9 and -0.9 both give 0, while 0.99 gives 0 and 1.01 gives 1.
  EXPECT_TRUE(TVmMath::IsEqual(0.9L, -0.9L, 1));
  EXPECT_FALSE(TVmMath::IsEqual(0.99L, 1.01L, 1));
  EXPECT_TRUE(TVmMath::IsEqual(1.234L, 1.2349L, 0.001L));
  EXPECT_TRUE(TVmMath::IsZero(-0.5L, 1));
  EXPECT_FALSE(TVmMath::IsZero(1, 1));
  // The names are swapped on purpose: Min gives the greatest, Max the least.
  EXPECT_EQ(TVmMath::MinExtendedValue({3, 7, 5}), 7);
  EXPECT_EQ(TVmMath::MaxExtendedValue({3, 7, 5}), 3);
  EXPECT_EQ(TVmMath::MinExtendedValue({4}), 4);
}

TEST(VmMath, HexToInt) {
  struct Case {
    const char* text;
    int64_t value;
  };
  // A trailing H is accepted as a suffix (1 * 16 + 15 = 31), but another non-hex character makes
  // the whole result 0.
  for (Case c : {Case{"1FH", 31}, Case{"1g", 0}, Case{"", 0}, Case{"ff", 255}, Case{"H", 0},
                 Case{"FFFFFFFFFFFFFFFF", -1}, Case{"10000000000000000", 0} /* wraps */}) {
    EXPECT_EQ(TVmMath::HexToInt(c.text), c.value) << c.text;
  }
}

TEST(VmMath, RoundingHelpers) {
  struct Case {
    Extended value;
    int32_t ceil, floor;
  };
  // SymCeil rounds away from zero and SymFloor towards it, so -1.5 gives -2 and -1.
  for (Case c : {Case{-1.5L, -2, -1}, Case{1.5L, 2, 1}, Case{0, 0, 0}, Case{-2, -2, -2}, Case{2.0001L, 3, 2}}) {
    EXPECT_EQ(TVmMath::SymCeil(c.value), c.ceil) << static_cast<double>(c.value);
    EXPECT_EQ(TVmMath::SymFloor(c.value), c.floor) << static_cast<double>(c.value);
  }
  int32_t y = 0;
  // The quotient is rounded down, which keeps this remainder positive: -1.25 = -2 + 0.75.
  EXPECT_EQ(TVmMath::fmod(-1.25L, y), 0.75L);
  EXPECT_EQ(y, -2);
  // Out of the 32-bit range is an error, not undefined behaviour.
  EXPECT_THROW(TVmMath::SymCeil(3e9L), EInvalidOp);
  EXPECT_THROW(TVmMath::SymFloor(-3e9L), EInvalidOp);
  // NaN compares false with both bounds, so a plain "too small or too large" test would miss it.
  EXPECT_THROW(TVmMath::SymCeil(std::numeric_limits<Extended>::quiet_NaN()), EInvalidOp);
}

TEST(VmMath, SquaresAndSigmoid) {
  // The largest magnitude whose square still fits in int64_t.
  EXPECT_EQ(TVmMath::Sqr(-3037000499LL), 9223372030926249001LL);
  EXPECT_EQ(TVmMath::Sqr(int64_t{1} << 32), 0);  // wraps
  EXPECT_EQ(TVmMath::Sqrt(144), 12);
  EXPECT_EQ(TVmMath::Sigmoid(0), 0.5L);
}

TEST(VmCommon, Helpers) {
  int* p = new int(5);
  VmFreeAndNil(p);
  EXPECT_EQ(p, nullptr);
  VmFreeAndNil(p);  // nothing on an empty reference
  // The null entry requires the helper to cope with gaps in the list.
  auto* list = new std::vector<int*>{new int(1), nullptr, new int(2)};
  VmFreeObjectListAndNil(list);
  EXPECT_EQ(list, nullptr);

  TVmAnsiCharSet set = VmMakeCharSet("-/");
  EXPECT_TRUE(VmCharInSet(u'-', set));
  EXPECT_FALSE(VmCharInSet(u'a', set));
  // The low byte 0x2D is '-', which is in the set, so narrowing to eight bits would wrongly match.
  EXPECT_FALSE(VmCharInSet(static_cast<char16_t>(0x12D), set));  // above 255, whatever its low byte

  uint8_t bytes[] = {1, 2, 3};
  VmReverseBytes(bytes, 3);
  EXPECT_EQ(bytes[0], 3);
  Extended a = 1, b = 2;
  VmSwapExtended(a, b);
  EXPECT_EQ(a, 2);
}

TEST(VmCommon, JsonTruth) {
  // Only the boolean true counts; 1 and "true" are not converted.
  const nlohmann::ordered_json values[] = {true, false, 1, "true", nullptr};
  const bool expected[] = {true, false, false, false, false};
  for (size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(VmIsJsonTrue(&values[i]), expected[i]) << values[i];
  EXPECT_FALSE(VmIsJsonTrue<nlohmann::json>(nullptr));
}
