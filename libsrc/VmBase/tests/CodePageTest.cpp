#include <gtest/gtest.h>
#include <cstring>

#include "uVmCodePage.h"

using namespace vm;

TEST(CodePage, Conversions) {
  struct Case {
    const char* what;
    uint32_t codePage;
    std::string text, bytes;
  };
  const Case cases[] = {
      {"empty", 1252, "", ""},
      {"western", 1252, "Grüße €", "Gr\xFC\xDF" "e \x80"},
      {"system ANSI", 0, "é", "\xE9"},
      {"cyrillic", 1251, "Да", "\xC4\xE0"},
      {"utf-8", 65001, "Grüße", "Grüße"},
      {"japanese", 932, "日本", "\x93\xFA\x96\x7B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TVmCodePage::WideStringToCodePage(c.text, c.codePage), c.bytes) << c.what;
    EXPECT_EQ(TVmCodePage::CodePageToUnicode(c.codePage, c.bytes), c.text) << c.what;
  }
  // Characters the code page lacks become '?'; bytes invalid in the source become U+FFFD.
  EXPECT_EQ(TVmCodePage::WideStringToCodePage("a日b", 1252), "a?b");
  EXPECT_EQ(TVmCodePage::CodePageToUnicode(932, "a\x81"), "a\xEF\xBF\xBD");
  // Everything ends at the first NUL.
  EXPECT_EQ(TVmCodePage::WideStringToCodePage(std::string("ab\0c", 4), 1252), "ab");
  EXPECT_EQ(TVmCodePage::CodePageToUnicode(1252, std::string("ab\0c", 4)), "ab");
  EXPECT_EQ(TVmCodePage::ToAnsiString("\xE9", 1252, 850), "\x82");
  // A long text takes the same way as a short one.
  std::string longText(2000, 'x');
  longText += "ä";
  EXPECT_EQ(TVmCodePage::CodePageToUnicode(1252, TVmCodePage::WideStringToCodePage(longText, 1252)), longText);
  // An unknown code page gives the empty text.
  EXPECT_EQ(TVmCodePage::WideStringToCodePage("abc", 99999), "");
  EXPECT_EQ(TVmCodePage::CodePageToUnicode(99999, "abc"), "");
}

TEST(CodePage, CharsetPairs) {
  TVmCodePage cp;
  EXPECT_EQ(cp.Charset(), 1);
  EXPECT_EQ(cp.CodePage(), 0u);
  cp.SetCodePage(1252);
  EXPECT_EQ(cp.Charset(), 0);
  cp.SetCharset(204);
  EXPECT_EQ(cp.CodePage(), 1251u);
  cp.SetCodePage(12345);  // unknown: only the code page changes
  EXPECT_EQ(cp.Charset(), 204);
  cp.SetLocale(0x0411);
  EXPECT_EQ(cp.CodePage(), 932u);
  EXPECT_EQ(cp.Charset(), 128);
  EXPECT_EQ(TVmCodePage::LocaleToCharset(0x0419), 204);
}

TEST(CodePage, LanguageTable) {
  size_t count = 0;
  const TVmLanguage* rows = VmLanguages(count);
  EXPECT_EQ(count, 124u);
  EXPECT_STREQ(rows[31].theSymbol, "en");
  EXPECT_STREQ(rows[122].theName, "Yiddish");
  EXPECT_EQ(TVmCodePage::LangCodeToLCID("en"), 0x0409u);
  EXPECT_EQ(TVmCodePage::LCIDToLangCode(0x0409), "en");
  EXPECT_EQ(TVmCodePage::GetLangNameByLCID(0x2409), "English (Caribbean)");
  EXPECT_EQ(TVmCodePage::LangCodeToLCID("EN"), 0u);
  EXPECT_EQ(TVmCodePage::LangCodeToLCID("en_gb"), 0u);
  EXPECT_EQ(TVmCodePage::LangCodeToLCID("en-gb"), 0x0809u);
  EXPECT_EQ(TVmCodePage::GetLangNameByLangCode("sr"), "Serbian (Cyrillic)");
}

TEST(CodePage, UpperCaseAndUtf16) {
  EXPECT_EQ(TVmCodePage::UpperCase("abc äöü ß ж"), "ABC ÄÖÜ ß Ж");
  EXPECT_EQ(TVmCodePage::Utf8ToUtf16("a€😀"), u"a€😀");
  EXPECT_EQ(TVmCodePage::Utf16ToUtf8(u"a€😀"), "a€😀");
  EXPECT_EQ(TVmCodePage::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

// Every byte string that is not UTF-8 decodes to U+FFFD in place of the bad bytes:
// one per byte that cannot start a character, one per valid beginning cut short.
TEST(CodePage, Utf8DecoderFollowsTheUtf8Definition) {
  struct Case {
    const char* bytes;
    std::u16string text;
  };
  const std::u16string R(1, char16_t(0xFFFD));
  const Case cases[] = {
      {"\x7F", u"\x7F"},
      {"\xC2\x80", u"\x80"},
      {"\xDF\xBF", u"\x7FF"},
      {"\xE0\xA0\x80", u"\x800"},
      {"\xED\x9F\xBF", u"\xD7FF"},
      {"\xEE\x80\x80", u"\xE000"},
      {"\xEF\xBF\xBD", R},
      {"\xEF\xBF\xBF", u"\xFFFF"},
      {"\xF0\x90\x80\x80", u"\U00010000"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      // bytes that never start a character
      {"\xF5\x80\x80", R + R + R},
      {"\xFF\xBF\xBF", R + R + R},
      {"\xF8\x88\x80\x80\x80", R + R + R + R + R},
      {"\x80", R},
      {"\xC0\xAF", R + R},
      {"\xC1\xBF", R + R},
      // overlong forms
      {"\xE0\x80\xAF", R + R + R},
      {"\xE0\x9F\xBF", R + R + R},
      {"\xF0\x8F\xBF\xBF", R + R + R + R},
      // surrogates
      {"\xED\xA0\x80", R + R + R},
      {"\xED\xBF\xBF", R + R + R},
      // past U+10FFFF
      {"\xF4\x90\x80\x80", R + R + R + R},
      // cut short: one U+FFFD for the valid beginning, the next byte read afresh
      {"\xE2\x82", R},
      {"\xE2\x82" "A", R + u"A"},
      {"\xF0\x9F\x98", R},
      {"\xF0\x9F\x98\xC3\xA4", R + u"ä"},
      {"a\xC3", u"a" + R},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(TVmCodePage::Utf8ToUtf16(c.bytes), c.text);
    const bool valid = c.text.find(char16_t(0xFFFD)) == std::u16string::npos || std::string(c.bytes) == "\xEF\xBF\xBD";
    EXPECT_EQ(TVmCodePage::IsValidUtf8(c.bytes), valid);
    // The UTF-8 text of the decoded characters is what the upper-case helper keeps.
    std::string utf8;
    for (size_t i = 0; i < std::strlen(c.bytes);) TVmCodePage::AppendUtf8(utf8, TVmCodePage::NextUtf8(c.bytes, i));
    EXPECT_EQ(utf8, TVmCodePage::Utf16ToUtf8(c.text));
  }
  // Two different invalid byte strings never turn into the text of a valid character.
  EXPECT_NE(TVmCodePage::UpperCase("\xF5\x80\x80"), TVmCodePage::UpperCase("\xE5\x80\x80"));
  std::string out;
  TVmCodePage::AppendUtf8(out, 0xD800);
  TVmCodePage::AppendUtf8(out, 0x110000);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}
