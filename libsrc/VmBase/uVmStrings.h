// Text helpers: a tokenizer over byte arrays, and replacing, converting, formatting
// and escaping texts for a line form of name=value pairs separated by ";", in which
// ";", "=" and "\" are escaped with a backslash and line breaks are written as \n.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "uVmByteArray.h"
#include "uVmFormat.h"

namespace vm {

// Cuts a byte array into tokens at a separator byte. Positions are pointers into
// the array's buffer; nullptr means "from the beginning" when passed in and "no
// more tokens" when returned.
class TVmByteArrayTokenizer {
 public:
  explicit TVmByteArrayTokenizer(const TVmByteArray& aArray) : theArray(aArray) {}
  const TVmByteArray& ByteArray() const { return theArray; }

  // The bytes from aStartIt up to the next separator or the end; aNextIt is the
  // position after the separator, or nullptr when the end was reached (also when
  // the separator was the last byte).
  std::string GetTokenAsAnsiString(const uint8_t* aStartIt, uint8_t aSeparator, const uint8_t*& aNextIt) const;
  // The same bytes as a UTF-8 text (invalid sequences become U+FFFD).
  std::string GetTokenAsUTF8String(const uint8_t* aStartIt, uint8_t aSeparator, const uint8_t*& aNextIt) const;
  // Copies the bytes from aStartIt to the end into aArray.
  void GetRest(const uint8_t* aStartIt, TVmByteArray& aArray) const;

 private:
  const TVmByteArray& theArray;
};

enum TVmReplaceFlag : uint8_t { csrfReplaceAll = 1, csrfIgnoreCase = 2 };
using TVmReplaceFlags = uint8_t;

class TVmStrings {
 public:
  // Replaces the first occurrence (every one with csrfReplaceAll) of aOldPattern;
  // with csrfIgnoreCase the search ignores case. An empty pattern replaces nothing.
  static std::string Replace(std::string_view aString, std::string_view aOldPattern, std::string_view aNewPattern,
                             TVmReplaceFlags aFlags);
  // The text without a leading byte-order mark (U+FEFF).
  static std::string RemoveBOM(std::string_view aString);
  // Decimal, or hexadecimal with "$" or "0x"; an optional sign and leading blanks.
  // Raises EConvertError ("'<text>' is not a valid integer value").
  static int32_t StrToInt(std::string_view aText);
  static int64_t StrToInt64(std::string_view aText);
  template <class... TArgs>
  static std::string Format(std::string_view aFormat, const TArgs&... aArgs) {
    return vm::Format(aFormat, aArgs...);
  }
  // With the caller's decimal and thousands separators.
  template <class... TArgs>
  static std::string Format(std::string_view aFormat, const TFormatSettings& aFormatSettings, const TArgs&... aArgs) {
    return vm::Format(aFormat, aFormatSettings, aArgs...);
  }
  // Every "%" doubled, so that the text passes through Format unchanged.
  static std::string EscapeForFormat(std::string_view aString);
  static std::string EscapeString(std::string_view aString);
  // The 1-based position of the first aChar not escaped by a backslash; 0 when none.
  static size_t EscapeChrPos(char aChar, std::string_view aString);
  // Reverses EscapeString (\n becomes CR LF); any other escaped character raises
  // "Unknow escape character: \<c>!"; a backslash at the very end is dropped.
  static std::string UnescapeString(std::string_view aString);
  // Token aToken (from 0) of aString split at unescaped separators, unescaped; "" when there are fewer.
  static std::string UnescapeGetToken(int aToken, char aSeparator, std::string_view aString);
  // The same without escapes.
  static std::string GetToken(int aToken, char aSeparator, std::string_view aString);
};

}  // namespace vm
