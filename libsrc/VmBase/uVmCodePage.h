// Conversions between the UTF-8 texts the system holds in memory and 8-bit code
// pages, and the character set / code page pair of the application.
//
// Code page numbers are the Windows ones that stored files and settings name:
// 0 is the system's ANSI code page (1252 unless SetAnsiCodePage says otherwise),
// 65001 is UTF-8; the others go through iconv ("CP1250", "CP932", ...).
// Conversions never raise. Every conversion ends at the first NUL. Bytes that are
// not valid in the source become U+FFFD; characters the target cannot hold become
// '?'. A code page iconv does not know gives the empty text and, in the direction
// code page to text, an error in the log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vm {

inline constexpr uint32_t CP_ACP = 0;
inline constexpr uint32_t CP_UTF8 = 65001;

class TVmCodePage {
 public:
  TVmCodePage() = default;

  uint8_t Charset() const { return theCharset; }
  // Also takes the code page paired with the character set, when there is one.
  void SetCharset(uint8_t aCharset);
  uint32_t CodePage() const { return theCodePage; }
  // Also takes the character set paired with the code page, when there is one.
  void SetCodePage(uint32_t aCodePage);
  // Takes the ANSI code page of a Windows locale id (and its character set).
  void SetLocale(uint16_t aLangId);

  // A text to the object's code page, and back.
  std::string WideStringToString(std::string_view aText) const;
  std::string StringToWideString(std::string_view aBytes) const;

  static uint8_t LocaleToCharset(uint16_t aLangId);
  // 0 when no code page is paired with the character set.
  static uint32_t CharsetToCodePage(uint8_t aCharset);

  // Lookups in the language table (first matching row; codes compared exactly).
  static std::string LCIDToLangCode(uint32_t aLCID);
  static std::string GetLangNameByLCID(uint32_t aLCID);
  static uint32_t LangCodeToLCID(std::string_view aLangCode);
  static std::string GetLangNameByLangCode(std::string_view aLangCode);

  // A text to any code page.
  static std::string WideStringToCodePage(std::string_view aText, uint32_t aCodePage);
  // Bytes in any code page to a text.
  static std::string CodePageToUnicode(uint32_t aCodePage, std::string_view aBytes);
  // Bytes from one code page to another.
  static std::string ToAnsiString(std::string_view aBytes, uint32_t aSourceCP, uint32_t aTargetCP);
  static std::string ToAnsiString(std::string_view aText, uint32_t aTargetCP) {
    return WideStringToCodePage(aText, aTargetCP);
  }
  static std::string ToWideString(std::string_view aBytes, uint32_t aSourceCP) {
    return CodePageToUnicode(aSourceCP, aBytes);
  }
  // Upper case by the Unicode rules.
  static std::string UpperCase(std::string_view aText);

  // UTF-8 and UTF-16 (invalid input becomes U+FFFD; these do not stop at NUL).
  static std::u16string Utf8ToUtf16(std::string_view aText);
  static std::string Utf16ToUtf8(std::u16string_view aText);
  // Decodes the character at aPos and moves aPos past it. Follows RFC 3629 exactly:
  // a byte that cannot start a character, or the bytes of a sequence that is cut
  // short, overlong, a surrogate or past U+10FFFF, give one U+FFFD each time the
  // longest valid beginning of a sequence ends (so aPos always moves on).
  static char32_t NextUtf8(std::string_view aText, size_t& aPos);
  // Appends one code point; surrogates and values past U+10FFFF become U+FFFD.
  static void AppendUtf8(std::string& aOut, char32_t aCode);
  // Whether every byte of aText belongs to a well-formed UTF-8 sequence.
  static bool IsValidUtf8(std::string_view aText);
  // The length of the well-formed UTF-8 sequence at aText[aPos] (1 for ASCII); 0 when
  // the bytes there are no UTF-8 (a stray byte, an overlong form, a surrogate, a value
  // past U+10FFFF, a sequence cut short).
  static size_t Utf8SequenceLength(std::string_view aText, size_t aPos);

  // The process's ANSI code page that code page 0 stands for.
  static uint32_t AnsiCodePage();
  static void SetAnsiCodePage(uint32_t aCodePage);

 private:
  uint8_t theCharset = 1;
  uint32_t theCodePage = 0;
};

// One row of the language table.
struct TVmLanguage {
  const char* theSymbol;
  const char* theName;
  uint32_t theLCID;
};
// The language table, in its fixed order.
const TVmLanguage* VmLanguages(size_t& aCount);

}  // namespace vm
