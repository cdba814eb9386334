#include "uQvJsonDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

#include "uVmCodePage.h"
#include "uVmFormat.h"
#include "uVmLog.h"

namespace qv {

TJsonValue::~TJsonValue() = default;

TJsonValuePtr TJsonValue::CreateNull() { return TJsonValuePtr(new TJsonValue(TJsonType::jtNull)); }

TJsonValuePtr TJsonValue::CreateBoolean(bool aValue) {
  TJsonValuePtr v(new TJsonValue(TJsonType::jtBoolean));
  v->theBoolean = aValue;
  return v;
}

TJsonValuePtr TJsonValue::CreateNumber(std::string aText) {
  TJsonValuePtr v(new TJsonValue(TJsonType::jtNumber));
  v->theText = std::move(aText);
  return v;
}

TJsonValuePtr TJsonValue::CreateString(std::string aValue) {
  TJsonValuePtr v(new TJsonValue(TJsonType::jtString));
  v->theText = std::move(aValue);
  return v;
}

TJsonValuePtr TJsonValue::CreateArray() { return TJsonValuePtr(new TJsonValue(TJsonType::jtArray)); }

TJsonValuePtr TJsonValue::CreateObject() { return TJsonValuePtr(new TJsonValue(TJsonType::jtObject)); }

TJsonValuePtr TJsonValue::Clone() const {
  TJsonValuePtr v(new TJsonValue(theType));
  v->theBoolean = theBoolean;
  v->theText = theText;
  v->thePairs.reserve(thePairs.size());
  for (const TJsonPair& p : thePairs) v->thePairs.push_back({p.Name, p.Value->Clone()});
  v->theItems.reserve(theItems.size());
  for (const TJsonValuePtr& i : theItems) v->theItems.push_back(i->Clone());
  return v;
}

const TJsonValue* TJsonValue::Find(std::string_view aName) const {
  for (const TJsonPair& p : thePairs)
    if (p.Name == aName) return p.Value.get();
  return nullptr;
}

TJsonValue* TJsonValue::Find(std::string_view aName) {
  for (TJsonPair& p : thePairs)
    if (p.Name == aName) return p.Value.get();
  return nullptr;
}

TJsonValue* TJsonValue::Add(std::string aName, TJsonValuePtr aValue) {
  VM_ASSERT(theType == TJsonType::jtObject && aValue);
  thePairs.push_back({std::move(aName), std::move(aValue)});
  return thePairs.back().Value.get();
}

TJsonValue* TJsonValue::Append(TJsonValuePtr aValue) {
  VM_ASSERT(theType == TJsonType::jtArray && aValue);
  theItems.push_back(std::move(aValue));
  return theItems.back().get();
}

namespace {

// Builds our tree from the parser's events. Containers under construction sit on
// a stack; a finished value goes into the container on top (or becomes the root).
class TSaxBuilder {
 public:
  explicit TSaxBuilder(const TJsonMemoryCharge* aCharge) : theCharge(aCharge) {}

  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  bool null() { return Put(TJsonValue::CreateNull()); }
  bool boolean(bool aValue) { return Put(TJsonValue::CreateBoolean(aValue)); }
  bool number_integer(number_integer_t aValue) { return Put(TJsonValue::CreateNumber(std::to_string(aValue))); }
  bool number_unsigned(number_unsigned_t aValue) { return Put(TJsonValue::CreateNumber(std::to_string(aValue))); }
  bool number_float(number_float_t, const string_t& aText) { return Put(TJsonValue::CreateNumber(aText)); }
  bool string(string_t& aValue) {
    if (!Charge(TextCost(aValue))) return false;
    return Put(TJsonValue::CreateString(std::move(aValue)));
  }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) { return Open(TJsonValue::CreateObject()); }
  bool key(string_t& aName) {
    if (!Charge(TextCost(aName))) return false;
    theKeys.push_back(std::move(aName));
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(TJsonValue::CreateArray()); }
  bool end_array() { return Close(); }

  bool parse_error(std::size_t aPosition, const std::string&, const nlohmann::detail::exception& aError) {
    // The library's text reads "[json.exception.parse_error.101] parse error at line 1, column 5: ...".
    std::string what = aError.what();
    const std::size_t at = what.find("] ");
    if (at != std::string::npos) what.erase(0, at + 2);
    // The library quotes the whole token read so far ("last read: '...'"), which for
    // an unterminated string is the rest of the text: keep its beginning only.
    const std::size_t lastRead = what.find("; last read: '");
    if (lastRead != std::string::npos) {
      const std::size_t from = lastRead + 14;
      const std::size_t to = what.size() > from && what.back() == '\'' ? what.size() - 1 : what.size();
      what = what.substr(0, lastRead) + "; last read: " + QuoteForMessage(std::string_view(what).substr(from, to - from));
    }
    // The library counts the characters read, the faulty one included; we name its
    // zero-based byte offset.
    const int64_t offset = aPosition > 0 ? static_cast<int64_t>(aPosition) - 1 : 0;
    theError = vm::Format("Invalid JSON at offset %d: %s", offset, what);
    return false;
  }

  TJsonValuePtr TakeRoot() { return std::move(theRoot); }
  const std::string& Error() const { return theError; }
  bool OverMemory() const { return theOverMemory; }
  // Tells the charge what is still untold; false when it refuses.
  bool FlushCharge() {
    if (!theCharge || theUncharged == 0) return true;
    const std::size_t bytes = theUncharged;
    theUncharged = 0;
    if ((*theCharge)(bytes)) return true;
    theOverMemory = true;
    theError = "Invalid JSON: the document needs more memory than it may take";
    return false;
  }

 private:
  // One value: the node, its heap block, and its slot in the parent (a vector grows
  // to twice what it holds, and while it moves its items the old block is there too).
  static constexpr std::size_t kValueCost = sizeof(TJsonValue) + 16;
  static constexpr std::size_t kItemSlotCost = 3 * sizeof(TJsonValuePtr);
  static constexpr std::size_t kPairSlotCost = 3 * sizeof(TJsonPair);
  // A text longer than the string's inner buffer has a heap block of its own.
  static std::size_t TextCost(const string_t& aText) { return aText.size() < 16 ? 0 : aText.capacity() + 16; }
  bool Charge(std::size_t aBytes) {
    if (!theCharge) return true;
    theUncharged += aBytes;
    return theUncharged < kJsonChargeStep || FlushCharge();
  }

  bool Open(TJsonValuePtr aContainer) {
    if (theStack.size() >= kJsonMaxDepth) {
      theError = vm::Format("Invalid JSON: nesting deeper than %d levels", static_cast<int>(kJsonMaxDepth));
      return false;
    }
    TJsonValue* raw = aContainer.get();
    if (!Put(std::move(aContainer))) return false;
    theStack.push_back(raw);
    return true;
  }

  bool Close() {
    theStack.pop_back();
    return true;
  }

  bool Put(TJsonValuePtr aValue) {
    if (!Charge(kValueCost + (!theStack.empty() && theStack.back()->IsObject() ? kPairSlotCost : kItemSlotCost)))
      return false;
    if (theStack.empty()) {
      theRoot = std::move(aValue);
      return true;
    }
    TJsonValue* top = theStack.back();
    if (top->IsObject()) {
      top->Add(std::move(theKeys.back()), std::move(aValue));
      theKeys.pop_back();
    } else {
      top->Append(std::move(aValue));
    }
    return true;
  }

  const TJsonMemoryCharge* theCharge;
  std::size_t theUncharged = 0;
  bool theOverMemory = false;
  TJsonValuePtr theRoot;
  std::vector<TJsonValue*> theStack;
  std::vector<std::string> theKeys;
  std::string theError;
};

void AppendHex4(std::string& aOut, unsigned aCode) {
  static const char kHex[] = "0123456789ABCDEF";
  aOut += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) aOut += kHex[(aCode >> shift) & 0xF];
}

// Text is written as valid UTF-8 (raw) or as ASCII with \u escapes; whatever is no
// valid UTF-8 becomes U+FFFD in both, so that every text written reads back.
void AppendQuoted(std::string& aOut, std::string_view aText, TJsonEscaping aEscaping) {
  aOut += '"';
  for (std::size_t i = 0; i < aText.size();) {
    const unsigned char c = static_cast<unsigned char>(aText[i]);
    switch (c) {
      case '"': aOut += "\\\""; ++i; continue;
      case '\\': aOut += "\\\\"; ++i; continue;
      case '\b': aOut += "\\b"; ++i; continue;
      case '\f': aOut += "\\f"; ++i; continue;
      case '\n': aOut += "\\n"; ++i; continue;
      case '\r': aOut += "\\r"; ++i; continue;
      case '\t': aOut += "\\t"; ++i; continue;
      default: break;
    }
    if (c < 0x20) {
      AppendHex4(aOut, c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      aOut += static_cast<char>(c);
      ++i;
      continue;
    }
    // Valid sequences come back as they were; whatever is no UTF-8 becomes U+FFFD.
    char32_t code = vm::TVmCodePage::NextUtf8(aText, i);
    if (aEscaping == TJsonEscaping::jeRawUtf8) {
      vm::TVmCodePage::AppendUtf8(aOut, code);
    } else if (code >= 0x10000) {
      code -= 0x10000;
      AppendHex4(aOut, 0xD800 + (code >> 10));
      AppendHex4(aOut, 0xDC00 + (code & 0x3FF));
    } else {
      AppendHex4(aOut, code);
    }
  }
  aOut += '"';
}

void Print(std::string& aOut, const TJsonValue& aValue, TJsonEscaping aEscaping) {
  switch (aValue.Type()) {
    case TJsonType::jtNull: aOut += "null"; break;
    case TJsonType::jtBoolean: aOut += aValue.AsBoolean() ? "true" : "false"; break;
    case TJsonType::jtNumber: aOut += aValue.Text(); break;
    case TJsonType::jtString: AppendQuoted(aOut, aValue.Text(), aEscaping); break;
    case TJsonType::jtArray: {
      aOut += '[';
      bool first = true;
      for (const TJsonValuePtr& item : aValue.Items()) {
        if (!first) aOut += ',';
        first = false;
        Print(aOut, *item, aEscaping);
      }
      aOut += ']';
      break;
    }
    case TJsonType::jtObject: {
      aOut += '{';
      bool first = true;
      for (const TJsonPair& p : aValue.Pairs()) {
        if (!first) aOut += ',';
        first = false;
        AppendQuoted(aOut, p.Name, aEscaping);
        aOut += ':';
        Print(aOut, *p.Value, aEscaping);
      }
      aOut += '}';
      break;
    }
  }
}

}  // namespace

namespace {

// The bytes of the longest token of a JSON text (a string with its quotes, a number,
// a literal, or a run of other bytes, which the parser reads as one token until it
// fails): the parser holds up to two copies of a token while it reads it.
std::size_t LongestToken(std::string_view aText) {
  std::size_t longest = 0, start = 0;
  bool inString = false, inToken = false;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const char c = aText[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
        longest = std::max(longest, i + 1 - start);
      }
      continue;
    }
    const bool separator = c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' || c == ' ' ||
                           c == '\t' || c == '\r' || c == '\n' || c == '"';
    if (inToken && separator) {
      inToken = false;
      longest = std::max(longest, i - start);
    }
    if (c == '"') {
      inString = true;
      start = i;
    } else if (!separator && !inToken) {
      inToken = true;
      start = i;
    }
  }
  if (inString || inToken) longest = std::max(longest, aText.size() - start);
  return longest;
}

TJsonValuePtr Parse(std::string_view aText, const TJsonMemoryCharge* aCharge) {
  if (aText.size() >= 3 && aText.substr(0, 3) == "\xEF\xBB\xBF") aText.remove_prefix(3);
  // The parser keeps two buffers of the token it reads, each grown by doubling; when
  // it fails, it builds its message from a third copy and quotes it twice more.
  if (aCharge && !(*aCharge)(kJsonParserTokenCopies * LongestToken(aText)))
    throw EJsonMemoryError("Invalid JSON: the document needs more memory than it may take");
  TSaxBuilder builder(aCharge);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(aText.begin(), aText.end(), &builder) && builder.FlushCharge();
  } catch (const nlohmann::json::exception& e) {
    throw EJsonParseError(std::string("Invalid JSON: ") + e.what());
  }
  if (builder.OverMemory()) throw EJsonMemoryError(builder.Error());
  if (!ok) throw EJsonParseError(builder.Error().empty() ? std::string("Invalid JSON") : builder.Error());
  TJsonValuePtr root = builder.TakeRoot();
  if (!root) throw EJsonParseError("Invalid JSON: empty text");
  return root;
}

}  // namespace

TJsonValuePtr ParseJson(std::string_view aText) { return Parse(aText, nullptr); }

TJsonValuePtr ParseJson(std::string_view aText, const TJsonMemoryCharge& aCharge) { return Parse(aText, &aCharge); }

std::string PrintJson(const TJsonValue& aValue, TJsonEscaping aEscaping) {
  std::string out;
  Print(out, aValue, aEscaping);
  return out;
}

std::string QuoteJsonString(std::string_view aText, TJsonEscaping aEscaping) {
  std::string out;
  AppendQuoted(out, aText, aEscaping);
  return out;
}

bool ReadWholeFile(const std::string& aPath, std::string& aText, std::string& aCause) {
  const int fd = ::open(aPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    aCause = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    aCause = std::strerror(S_ISDIR(info.st_mode) ? EISDIR : errno);
    ::close(fd);
    return false;
  }
  aText.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      aCause = std::strerror(errno);
      ::close(fd);
      return false;
    }
    aText.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

std::string EscapeForLog(std::string_view aText) { return vm::VmEscapeForLog(aText); }

std::string QuoteForMessage(std::string_view aText) {
  // Cut after kQuoteChars characters (a UTF-8 character starts at every byte that is
  // no continuation byte).
  std::size_t chars = 0, end = 0;
  while (end < aText.size()) {
    if ((static_cast<unsigned char>(aText[end]) & 0xC0) != 0x80) {
      if (chars == kQuoteChars) break;
      ++chars;
    }
    ++end;
  }
  std::string out = "\"";
  for (char c : EscapeForLog(aText.substr(0, end))) {
    if (c == '"') out += '\\';
    out += c;
  }
  out += '"';
  if (end < aText.size()) out += "...";
  return out;
}

}  // namespace qv
