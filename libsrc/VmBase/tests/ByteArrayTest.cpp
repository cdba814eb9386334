/*
 * Checks TVmByteArray: how its capacity grows, how edits move the bytes, the wording of its range
 * errors, and its conversion to texts and streams. Most tests run a short series of edits on one
 * array, so later expectations depend on the earlier steps. The range checks go through Error,
 * which turns a raised EVmByteArrayError into its message.
 */
#include <gtest/gtest.h>

#include <functional>

#include "uVmByteArray.h"

using namespace vm;

namespace {

// Another exception type is not caught here and fails the calling test.
std::string Error(const std::function<void()>& aAction) {
  try {
    aAction();
  } catch (const EVmByteArrayError& e) {
    return e.Message();
  }
  return "no error";
}

class TUpperDecoder : public TVmDecoder {
 public:
  bool Decode(const uint8_t* aData, uint32_t aSize, std::string& aString) override {
    aString.clear();
    for (uint32_t i = 0; i < aSize; ++i) aString += static_cast<char>(std::toupper(aData[i]));
    return true;
  }
};

}  // namespace

// Capacity is the next multiple of four above the count, (count / 4 + 1) * 4, so 7 gives 8 but 8
// already gives 12. A smaller count keeps the room: going from 8 to 2 stays at 12.
TEST(ByteArray, GrowthSteps) {
  TVmByteArray a(0);
  EXPECT_EQ(a.Capacity(), 4u);
  a.Append(1);
  EXPECT_EQ(a.Capacity(), 4u);
  struct Step {
    uint32_t count, capacity;
  };
  for (Step s : {Step{4, 8}, Step{7, 8}, Step{8, 12}, Step{2, 12}}) {
    a.SetCount(s.count);
    EXPECT_EQ(a.Count(), s.count);
    EXPECT_EQ(a.Capacity(), s.capacity) << s.count;
  }
  EXPECT_EQ(TVmByteArray(5).Capacity(), 8u);
}

TEST(ByteArray, EditingOperations) {
  TVmByteArray a;
  EXPECT_EQ(a.Append('b'), 0u);
  EXPECT_EQ(a.Append('d'), 1u);
  // "bd" becomes "abd", then "abcd", then "abcde".
  a.Insert(0, 'a');
  a.Insert(2, 'c');
  a.Insert(a.Count(), 'e');  // at the count appends
  std::string text;
  a.GetAsAnsiString(text);
  EXPECT_EQ(text, "abcde");
  // The last byte goes first: after Delete(0) the array would have four bytes and index 4 would be
  // out of range.
  a.Delete(4);
  a.Delete(0);
  a.Reverse();
  a.GetAsAnsiString(text);
  EXPECT_EQ(text, "dcb");
  TVmByteArray copy(a);
  EXPECT_TRUE(copy.IsSame(a));
  copy.SetItem(0, 'x');
  EXPECT_FALSE(copy.IsSame(a));
  a.Clear();
  EXPECT_EQ(a.Count(), 0u);
  EXPECT_FALSE(copy.IsSame(a));
}

// Insert accepts the count itself as index, so its range ends one higher than that of Delete and
// GetItem. For an empty array the upper bound is shown as -1, which after the dash of Delete reads
// "0--1".
TEST(ByteArray, RangeErrors) {
  TVmByteArray two(2);
  TVmByteArray empty(0);
  EXPECT_EQ(Error([&] { two.Insert(3, 0); }), "Index 3 out of range [0-2]!");
  EXPECT_EQ(Error([&] { two.Delete(2); }), "Index 2 out of range [0-1]!");
  EXPECT_EQ(Error([&] { two.GetItem(2); }), "Index 2 out of range [0..1]!");
  EXPECT_EQ(Error([&] { empty.GetItem(0); }), "Index 0 out of range [0..-1]!");
  EXPECT_EQ(Error([&] { empty.SetItem(0, 1); }), "Index 0 out of range [0..-1]!");
  EXPECT_EQ(Error([&] { empty.Delete(0); }), "Index 0 out of range [0--1]!");
  // Indexes are unsigned: a negative one is simply too large.
  EXPECT_EQ(Error([&] { two.GetItem(static_cast<uint32_t>(-1)); }), "Index 4294967295 out of range [0..1]!");
}

TEST(ByteArray, TextViews) {
  TVmByteArray a;
  // UTF-16 units are stored low byte first, so the array holds 41 00 AC 20.
  a.AppendBytes(std::u16string(u"A\u20AC"));
  EXPECT_EQ(a.Count(), 4u);
  EXPECT_EQ(a[2], 0xAC);
  EXPECT_EQ(a[3], 0x20);
  a.Append(0x41);  // an odd last byte is ignored
  std::u16string wide;
  EXPECT_TRUE(a.GetAsWideString(wide));
  EXPECT_EQ(wide, u"A\u20AC");

  TVmByteArray b;
  b.AppendBytes(std::string_view("caf\xE9"));
  std::string text;
  EXPECT_TRUE(b.GetAsUnicodeString(text));  // ANSI code page 1252
  EXPECT_EQ(text, "caf\xC3\xA9");
  TUpperDecoder decoder;
  EXPECT_TRUE(b.GetAsUnicodeString(text, &decoder));
  // Only the ASCII part is compared, since what toupper makes of 0xE9 depends on the C locale.
  EXPECT_EQ(text.substr(0, 3), "CAF");
}

TEST(ByteArray, StreamsCountWhatWasRead) {
  TVmMemoryStream m(std::vector<uint8_t>{1, 2, 3});
  TVmByteArray a;
  // Asking for more than the stream holds is no error; the count tells how much arrived.
  a.ReadFromStream(m, 10);
  EXPECT_EQ(a.Count(), 3u);  // only the bytes the stream delivered
  TVmMemoryStream out;
  a.WriteToStream(out);
  EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{1, 2, 3}));
}
