#include <gtest/gtest.h>

#include "uVmErrorStatus.h"
#include "uVmStrings.h"

using namespace vm;

TEST(Strings, EscapeAndUnescape) {
  // A line break of two characters becomes one \n escape, and unescaping gives \r\n back, so a
  // lone \n does not survive the round trip unchanged.
  EXPECT_EQ(TVmStrings::EscapeString("a;b=c\\d\r\ne"), "a\\;b\\=c\\\\d\\ne");
  EXPECT_EQ(TVmStrings::UnescapeString("a\\;b\\=c\\\\d\\ne"), "a;b=c\\d\r\ne");
  // \n\r counts as one break too, while \r\r is two.
  EXPECT_EQ(TVmStrings::EscapeString("x\n\ry\nz\r\r"), "x\\ny\\nz\\n\\n");
  // A backslash with nothing after it is dropped without an error.
  EXPECT_EQ(TVmStrings::UnescapeString("end\\"), "end");
  try {
    TVmStrings::UnescapeString("a\\tb");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unknow escape character: \\t!");
  }
  // Positions count from 1 and 0 means not found: the separator at 3 is escaped, so the one at 5
  // is reported.
  EXPECT_EQ(TVmStrings::EscapeChrPos(';', "x\\;y;z"), 5u);
  EXPECT_EQ(TVmStrings::EscapeChrPos(';', "x\\;y"), 0u);
  EXPECT_EQ(TVmStrings::EscapeForFormat("100%"), "100%%");
}

TEST(Strings, Tokens) {
  struct Case {
    int token;
    const char* text;
    std::string unescaped, plain;
  };
  // Tokens count from 0. GetToken also splits at an escaped separator, giving "x\", "y", "z"; an
  // empty token and one past the end both read as "".
  for (const Case& c : {Case{0, "x\\;y;z", "x;y", "x\\"}, Case{1, "x\\;y;z", "z", "y"}, Case{2, "a;b", "", ""},
                        Case{1, "a;;b", "", ""}, Case{0, "", "", ""}}) {
    EXPECT_EQ(TVmStrings::UnescapeGetToken(c.token, ';', c.text), c.unescaped) << c.text << c.token;
    EXPECT_EQ(TVmStrings::GetToken(c.token, ';', c.text), c.plain) << c.text << c.token;
  }
}

TEST(Strings, ReplaceAndConvert) {
  const auto both = csrfReplaceAll | csrfIgnoreCase;
  EXPECT_EQ(TVmStrings::Replace("aXbx", "x", "-", both), "a-b-");
  EXPECT_EQ(TVmStrings::Replace("aXbx", "x", "-", csrfIgnoreCase), "a-bx");
  EXPECT_EQ(TVmStrings::Replace("aXbx", "x", "-", csrfReplaceAll), "aXb-");
  EXPECT_EQ(TVmStrings::Replace("aaa", "a", "aa", csrfReplaceAll), "aaaaaa");  // replacements are not searched again
  EXPECT_EQ(TVmStrings::Replace("abc", "", "x", both), "abc");
  EXPECT_EQ(TVmStrings::Replace("Äpfel äpfel", "ä", "A", both), "Apfel Apfel");
  // A stray byte is one position of its own: the character after it still folds.
  EXPECT_EQ(TVmStrings::Replace("\xFF" "äb", "Ä", "a", both), "\xFF" "ab");
  EXPECT_EQ(TVmStrings::RemoveBOM("\xEF\xBB\xBF"), "");
  EXPECT_EQ(TVmStrings::RemoveBOM("\xEF\xBB\xBFx"), "x");
  struct Case {
    const char* text;
    int32_t value;
  };
  // Hex fills all 32 bits, so $FFFFFFFF wraps to -1, whereas decimal 2147483648 is refused.
  // Leading blanks pass, trailing ones do not.
  for (Case c : {Case{"42", 42}, Case{" -7", -7}, Case{"+5", 5}, Case{"$1F90", 8080}, Case{"0x10", 16},
                 Case{"-2147483648", INT32_MIN}, Case{"$FFFFFFFF", -1}}) {
    EXPECT_EQ(TVmStrings::StrToInt(c.text), c.value) << c.text;
  }
  for (const char* bad : {"", "12a", "2147483648", " ", "0x", "1 ", "--1"})
    EXPECT_THROW(TVmStrings::StrToInt(bad), EConvertError) << bad;
}

TEST(ByteArrayTokenizer, TokensAndRest) {
  TVmByteArray bytes;
  bytes.AppendBytes(std::string_view("a,b,,"));
  TVmByteArrayTokenizer tokens(bytes);
  const uint8_t* next = nullptr;
  // A null start means the first byte; next then points just past the separator found.
  EXPECT_EQ(tokens.GetTokenAsAnsiString(nullptr, ',', next), "a");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(tokens.GetTokenAsUTF8String(next, ',', next), "b");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(tokens.GetTokenAsAnsiString(next, ',', next), "");
  EXPECT_EQ(next, nullptr);  // the separator was the last byte: no further empty token
  TVmByteArray rest;
  // The rest starts at offset 2, the "b", and keeps its separators.
  tokens.GetRest(bytes.BeginIterator() + 2, rest);
  std::string text;
  rest.GetAsAnsiString(text);
  EXPECT_EQ(text, "b,,");
}

TEST(ErrorStatus, KindsAndDescriptions) {
  TVmErrorStatus s;
  EXPECT_FALSE(s.IsError());
  s.SetWindowsError(0);
  EXPECT_FALSE(s.IsError());
  s.SetWindowsError(2);
  EXPECT_TRUE(s.IsError());
  EXPECT_EQ(s.Description(), "No such file or directory");
  // Replaces the system error, along with its text.
  s.SetError(TVmErrorStatusCode::cseFailed);
  EXPECT_TRUE(s.IsError());
  EXPECT_EQ(s.Description(), "");
  // The sublanguage sits above the low 10 bits: 1 << 10 is 0x0400, and 0x0409 splits into 1 and 9.
  EXPECT_EQ(TVmWin32::MAKELANGID(0, 1), 0x0400);
  EXPECT_EQ(TVmWin32::PRIMARYLANGID(0x0409), 9);
  EXPECT_EQ(TVmWin32::SUBLANGID(0x0409), 1);
  TVmErrorStatus e;
  EXPECT_FALSE(TVmWin32::GetComputerName(&e).empty());
  EXPECT_FALSE(e.IsError());
}
