/*
 * Cuts byte arrays into tokens, and converts, replaces and escapes texts. Both token getters share
 * one scanner: a caller walks an array by passing the returned next pointer back as the start
 * until it is nullptr. EscapeString and UnescapeString are counterparts. UnescapeGetToken looks
 * for separators with EscapeChrPos while the text is still escaped and unescapes just the piece it
 * cut out, so an escaped separator does not split a token. StrToInt narrows what StrToInt64
 * parsed.
 */
#include "uVmStrings.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "uVmCodePage.h"

namespace vm {

// --- tokenizer ---

namespace {

// The view points into aArray's buffer, so it must be copied before the array changes. A null
// start means the first byte, so a loop that passes the final nullptr back in starts over instead
// of ending.
std::string_view Token(const TVmByteArray& aArray, const uint8_t* aStartIt, uint8_t aSeparator,
                       const uint8_t*& aNextIt) {
  const uint8_t* begin = aStartIt ? aStartIt : aArray.BeginIterator();
  const uint8_t* end = aArray.EndIterator();
  const uint8_t* p = begin;
  while (p < end && *p != aSeparator) ++p;
  // With ';' as separator, "a;b" leaves aNextIt at the b, but "a;" gives nullptr: an empty token
  // after a trailing separator is not reported.
  aNextIt = (p < end && p + 1 < end) ? p + 1 : nullptr;
  return std::string_view(reinterpret_cast<const char*>(begin), static_cast<size_t>(p - begin));
}

// Upper case character by character, keeping every character's byte length, so
// that positions in the folded text are positions in the given one.
std::string UpperSameLength(std::string_view aText) {
  std::string out;
  out.reserve(aText.size());
  for (size_t i = 0; i < aText.size();) {
    size_t next = i;
    TVmCodePage::NextUtf8(aText, next);
    const size_t len = next - i;
    std::string_view ch = aText.substr(i, len);
    std::string upper = TVmCodePage::UpperCase(ch);
    // A character whose upper case takes more or fewer bytes stays as it is; otherwise every later
    // offset would shift.
    out += upper.size() == ch.size() ? upper : std::string(ch);
    i += len;
  }
  return out;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string TVmByteArrayTokenizer::GetTokenAsAnsiString(const uint8_t* aStartIt, uint8_t aSeparator,
                                                        const uint8_t*& aNextIt) const {
  return std::string(Token(theArray, aStartIt, aSeparator, aNextIt));
}

std::string TVmByteArrayTokenizer::GetTokenAsUTF8String(const uint8_t* aStartIt, uint8_t aSeparator,
                                                        const uint8_t*& aNextIt) const {
  std::string_view bytes = Token(theArray, aStartIt, aSeparator, aNextIt);
  return TVmCodePage::CodePageToUnicode(CP_UTF8, bytes);
}

// aArray must not be the tokenized array itself, since it is cleared before the bytes are copied.
void TVmByteArrayTokenizer::GetRest(const uint8_t* aStartIt, TVmByteArray& aArray) const {
  const uint8_t* begin = aStartIt ? aStartIt : theArray.BeginIterator();
  const uint8_t* end = theArray.EndIterator();
  aArray.Clear();
  if (begin < end) aArray.AppendBytes(begin, static_cast<uint32_t>(end - begin));
}

// --- strings ---

std::string TVmStrings::Replace(std::string_view aString, std::string_view aOldPattern, std::string_view aNewPattern,
                                TVmReplaceFlags aFlags) {
  // An empty pattern would match at every position without moving on, so csrfReplaceAll would loop
  // forever.
  if (aOldPattern.empty()) return std::string(aString);
  std::string text(aString), pattern(aOldPattern);
  if (aFlags & csrfIgnoreCase) {
    // Only the search uses the folded copies. The output is cut from aString at the same offsets,
    // which keeps its original case and relies on folding not changing lengths.
    text = UpperSameLength(aString);
    pattern = UpperSameLength(aOldPattern);
  }
  std::string out;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(pattern, from);
    if (at == std::string::npos) break;
    out.append(aString.substr(from, at - from));
    out.append(aNewPattern);
    // The search resumes behind the match in the source text, so inserted text is not searched
    // again: "aba" with "a" replaced by "aa" becomes "aabaa".
    from = at + pattern.size();
    if (!(aFlags & csrfReplaceAll)) break;
  }
  out.append(aString.substr(from));
  return out;
}

std::string TVmStrings::RemoveBOM(std::string_view aString) {
  if (aString.substr(0, 3) == "\xEF\xBB\xBF") aString.remove_prefix(3);
  return std::string(aString);
}

int64_t TVmStrings::StrToInt64(std::string_view aText) {
  auto fail = [&]() -> int64_t { throw EConvertError("'" + std::string(aText) + "' is not a valid integer value"); };
  size_t p = 0;
  while (p < aText.size() && aText[p] == ' ') ++p;
  bool negative = false;
  if (p < aText.size() && (aText[p] == '+' || aText[p] == '-')) negative = aText[p++] == '-';
  bool hex = false;
  if (p < aText.size() && aText[p] == '$') {
    hex = true;
    ++p;
  } else if (p + 1 < aText.size() && aText[p] == '0' && (aText[p + 1] == 'x' || aText[p + 1] == 'X')) {
    hex = true;
    p += 2;
  }
  // Nothing but blanks, a sign or a hex prefix is no number.
  if (p >= aText.size()) return fail();
  uint64_t value = 0;
  // The magnitude is gathered unsigned. Decimal allows 2^63, one more than the largest int64_t, so
  // that the smallest negative value can be parsed; hex may fill all 64 bits.
  const uint64_t limit = hex ? std::numeric_limits<uint64_t>::max() : uint64_t{1} << 63;
  for (; p < aText.size(); ++p) {
    char c = aText[p];
    unsigned digit;
    if (hex) {
      if (!IsHex(c)) return fail();
      digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
      // If the top four bits are already in use, another hex digit would push them out.
      if (value > (limit >> 4)) return fail();
      value = value * 16 + digit;
    } else {
      if (c < '0' || c > '9') return fail();
      digit = c - '0';
      // Tests value * 10 + digit against the limit without overflowing: after 922337203685477580
      // the digit 8 passes and 9 fails.
      if (value > (limit - digit) / 10) return fail();
      value = value * 10 + digit;
    }
  }
  // A decimal 2^63 is valid only with a minus sign.
  if (!hex && !negative && value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return fail();
  int64_t result = static_cast<int64_t>(value);
  // Negating as unsigned avoids signed overflow for 2^63. Hex is taken as a bit pattern, so
  // sixteen F digits give -1.
  return negative ? static_cast<int64_t>(0 - value) : result;
}

int32_t TVmStrings::StrToInt(std::string_view aText) {
  int64_t v = StrToInt64(aText);
  bool hex = aText.find('$') != std::string_view::npos || aText.find("0x") != std::string_view::npos ||
             aText.find("0X") != std::string_view::npos;
  // Hex may use all 32 bits as a pattern: "$FFFFFFFF" gives -1, while decimal "4294967295" raises.
  if (hex && v >= 0 && v <= 0xFFFFFFFFLL) return static_cast<int32_t>(static_cast<uint32_t>(v));
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw EConvertError("'" + std::string(aText) + "' is not a valid integer value");
  return static_cast<int32_t>(v);
}

std::string TVmStrings::EscapeForFormat(std::string_view aString) {
  std::string out;
  for (char c : aString) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// A lone CR or LF also becomes \n, and UnescapeString turns each \n into CR LF, so a round trip
// keeps the number of line breaks but not their original form.
std::string TVmStrings::EscapeString(std::string_view aString) {
  std::string out;
  for (size_t i = 0; i < aString.size(); ++i) {
    char c = aString[i];
    if (c == '\r' || c == '\n') {
      // A CR LF or LF CR pair is one line break.
      if (i + 1 < aString.size() && (aString[i + 1] == '\r' || aString[i + 1] == '\n') && aString[i + 1] != c) ++i;
      out += "\\n";
    } else if (c == ';' || c == '=' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

// A backslash always hides the character after it. In "a\;b;c" the search for ';' returns 5, the
// second semicolon.
size_t TVmStrings::EscapeChrPos(char aChar, std::string_view aString) {
  for (size_t i = 0; i < aString.size(); ++i) {
    if (aString[i] == '\\') {
      ++i;
      continue;
    }
    if (aString[i] == aChar) return i + 1;
  }
  return 0;
}

std::string TVmStrings::UnescapeString(std::string_view aString) {
  std::string out;
  for (size_t i = 0; i < aString.size(); ++i) {
    char c = aString[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= aString.size()) break;  // a backslash at the very end is dropped
    switch (char e = aString[i]) {
      case ';': case '=': case '\\': out += e; break;
      case 'n': out += "\r\n"; break;
      default: throw Exception(std::string("Unknow escape character: \\") + e + "!");
    }
  }
  return out;
}

// Token 0 of "a\;b;c" is cut as "a\;b" and returned as "a;b". Unescaping first would make both
// semicolons look like separators.
std::string TVmStrings::UnescapeGetToken(int aToken, char aSeparator, std::string_view aString) {
  std::string_view rest = aString, token;
  for (int i = 0; i <= aToken; ++i) {
    if (rest.empty()) return {};
    size_t pos = EscapeChrPos(aSeparator, rest);
    if (pos == 0) {
      token = rest;
      rest = {};
    } else {
      // pos is 1-based, so pos - 1 characters precede the separator and the rest starts at offset
      // pos.
      token = rest.substr(0, pos - 1);
      rest = rest.substr(pos);
    }
  }
  return UnescapeString(token);
}

// A backslash is an ordinary character here: token 0 of "a\;b" at ';' is "a\". A missing token and
// an empty one both give "".
std::string TVmStrings::GetToken(int aToken, char aSeparator, std::string_view aString) {
  std::string_view rest = aString, token;
  for (int i = 0; i <= aToken; ++i) {
    if (rest.empty()) return {};
    size_t pos = rest.find(aSeparator);
    if (pos == std::string_view::npos) {
      token = rest;
      rest = {};
    } else {
      token = rest.substr(0, pos);
      rest = rest.substr(pos + 1);
    }
  }
  return std::string(token);
}

}  // namespace vm
