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

namespace {

const std::string& EmptyText() {
  static const std::string kEmpty;
  return kEmpty;
}

const std::vector<TJsonPair>& NoPairs() {
  static const std::vector<TJsonPair> kNone;
  return kNone;
}

const std::vector<TJsonValuePtr>& NoItems() {
  static const std::vector<TJsonValuePtr> kNone;
  return kNone;
}

}  // namespace

TJsonValue::TJsonValue(TJsonType aType) : theType(aType) {
  switch (theType) {
    case TJsonType::jtObject: new (&thePairs) std::vector<TJsonPair>(); break;
    case TJsonType::jtArray: new (&theItems) std::vector<TJsonValuePtr>(); break;
    default: new (&theText) std::string(); break;
  }
}

TJsonValue::~TJsonValue() {
  switch (theType) {
    case TJsonType::jtObject: thePairs.~vector(); break;
    case TJsonType::jtArray: theItems.~vector(); break;
    default: theText.~basic_string(); break;
  }
}

const std::string& TJsonValue::Text() const {
  return theType == TJsonType::jtObject || theType == TJsonType::jtArray ? EmptyText() : theText;
}

const std::vector<TJsonPair>& TJsonValue::Pairs() const {
  return theType == TJsonType::jtObject ? thePairs : NoPairs();
}

const std::vector<TJsonValuePtr>& TJsonValue::Items() const {
  return theType == TJsonType::jtArray ? theItems : NoItems();
}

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
  switch (theType) {
    case TJsonType::jtObject:
      v->thePairs.reserve(thePairs.size());
      for (const TJsonPair& p : thePairs) v->thePairs.push_back({p.Name, p.Value->Clone()});
      break;
    case TJsonType::jtArray:
      v->theItems.reserve(theItems.size());
      for (const TJsonValuePtr& i : theItems) v->theItems.push_back(i->Clone());
      break;
    default: v->theText = theText; break;
  }
  return v;
}

const TJsonValue* TJsonValue::Find(std::string_view aName) const {
  for (const TJsonPair& p : Pairs())
    if (p.Name == aName) return p.Value.get();
  return nullptr;
}

TJsonValue* TJsonValue::Find(std::string_view aName) {
  if (theType != TJsonType::jtObject) return nullptr;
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

void TJsonValue::Reserve(std::size_t aCount) {
  if (theType == TJsonType::jtObject)
    thePairs.reserve(aCount);
  else if (theType == TJsonType::jtArray)
    theItems.reserve(aCount);
}

namespace {

// A string of at least this many bytes between its quotes is checked and decoded
// here, not by the parser: the parser would keep two growing copies of it while it
// reads it (and, when it fails, build its message from more), where one exact copy
// is enough.
constexpr std::size_t kLongString = 4096;

// The bytes a block of aSize bytes takes on the heap: its header, rounded up to 16.
constexpr std::size_t HeapBlock(std::size_t aSize) { return std::max<std::size_t>(32, (aSize + 8 + 15) & ~std::size_t{15}); }

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

unsigned HexValue(std::string_view aText, std::size_t aAt) {
  unsigned value = 0;
  for (std::size_t i = aAt; i < aAt + 4; ++i) {
    const char c = aText[i];
    value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}

// The length of the UTF-8 sequence at aAt within [aAt, aEnd), 0 when it is none
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t Utf8Length(std::string_view aText, std::size_t aAt, std::size_t aEnd) {
  return vm::TVmCodePage::Utf8SequenceLength(aText.substr(0, aEnd), aAt);
}

// Reads the inside of a string literal, [aFrom, aTo) (between its quotes), as the
// parser would: false when it holds a raw control character, a broken escape, a
// lone surrogate or bytes that are no UTF-8. aLength receives the length of its
// value; with aOut, the value is written there too.
bool ReadStringLiteral(std::string_view aText, std::size_t aFrom, std::size_t aTo, std::size_t& aLength,
                       std::string* aOut, std::size_t* aStop = nullptr) {
  aLength = 0;
  std::size_t at = aFrom;  // the start of the character or escape being read
  if (aStop) *aStop = aTo;
  auto broken = [&] {
    if (aStop) *aStop = at;
    return false;
  };
  auto put = [&](const char* aBytes, std::size_t aCount) {
    aLength += aCount;
    if (aOut) aOut->append(aBytes, aCount);
  };
  for (std::size_t i = aFrom; i < aTo;) {
    at = i;
    const unsigned char c = static_cast<unsigned char>(aText[i]);
    if (c < 0x20) return broken();
    if (c < 0x80 && c != '\\') {
      // A run of plain ASCII at once.
      std::size_t end = i + 1;
      while (end < aTo) {
        const unsigned char d = static_cast<unsigned char>(aText[end]);
        if (d < 0x20 || d >= 0x80 || d == '\\') break;
        ++end;
      }
      at = end;
      put(aText.data() + i, end - i);
      i = end;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t length = Utf8Length(aText, i, aTo);
      if (length == 0) return broken();
      put(aText.data() + i, length);
      i += length;
      continue;
    }
    // An escape.
    if (i + 1 >= aTo) return broken();
    const char e = aText[i + 1];
    char plain = 0;
    switch (e) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': break;
      default: return broken();
    }
    if (e != 'u') {
      put(&plain, 1);
      i += 2;
      continue;
    }
    auto hex4 = [&](std::size_t aAt) {
      return aAt + 4 <= aTo && IsHex(aText[aAt]) && IsHex(aText[aAt + 1]) && IsHex(aText[aAt + 2]) &&
             IsHex(aText[aAt + 3]);
    };
    if (!hex4(i + 2)) return broken();
    char32_t code = HexValue(aText, i + 2);
    i += 6;
    if (code >= 0xDC00 && code <= 0xDFFF) return broken();
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (i + 1 >= aTo || aText[i] != '\\' || aText[i + 1] != 'u' || !hex4(i + 2)) return broken();
      const char32_t low = HexValue(aText, i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return broken();
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      i += 6;
    }
    std::string bytes;
    vm::TVmCodePage::AppendUtf8(bytes, code);
    put(bytes.data(), bytes.size());
  }
  return true;
}

// What the parser is not shown of a long string literal: the whole inside of one it
// would accept (read here instead), or the middle of a broken one, cut between two
// characters, so that it still meets the fault (and names it) without holding the
// rest.
struct TSkippedString {
  std::size_t From, To;  // the bytes left out
  std::size_t Length;    // of the value
  bool Broken;
};

// Bytes of a broken long string the parser is shown before the part left out, and
// before its fault.
constexpr std::size_t kBrokenStringKept = 64;

// The length of the character or escape at aAt of a string literal that is valid up
// to beyond it.
std::size_t StringUnitLength(std::string_view aText, std::size_t aAt, std::size_t aTo) {
  const unsigned char c = static_cast<unsigned char>(aText[aAt]);
  if (c >= 0x80) return std::max<std::size_t>(1, Utf8Length(aText, aAt, aTo));
  if (c != '\\') return 1;
  if (aAt + 1 < aTo && aText[aAt + 1] == 'u') {
    // A surrogate pair is one unit of two escapes.
    if (aAt + 6 <= aTo) {
      const unsigned code = HexValue(aText, aAt + 2);
      if (code >= 0xD800 && code <= 0xDBFF) return 12;
    }
    return 6;
  }
  return 2;
}

// Where the parser is in the text; shared by the copies of a cursor.
struct TCursorState {
  const char* Begin = nullptr;
  const TSkippedString* Skips = nullptr;
  std::size_t SkipCount = 0;
  std::size_t NextSkip = 0;  // the skipped strings passed so far
  const char* At = nullptr;  // the next byte the parser reads
};

// The parser's input: the text, less the inside of the long strings listed, so that
// the parser sees each of them as "". It keeps the state's position up to date.
class TCursor {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TCursor() = default;
  TCursor(const char* aAt, TCursorState* aState) : theAt(aAt), theState(aState) {}
  reference operator*() const { return *theAt; }
  TCursor& operator++() {
    ++theAt;
    TCursorState& state = *theState;
    if (state.NextSkip < state.SkipCount && theAt == state.Begin + state.Skips[state.NextSkip].From) {
      theAt = state.Begin + state.Skips[state.NextSkip].To;
      ++state.NextSkip;
    }
    state.At = theAt;
    return *this;
  }
  TCursor operator++(int) {
    TCursor old = *this;
    ++*this;
    return old;
  }
  bool operator==(const TCursor& aOther) const { return theAt == aOther.theAt; }
  bool operator!=(const TCursor& aOther) const { return theAt != aOther.theAt; }

 private:
  const char* theAt = nullptr;
  TCursorState* theState = nullptr;
};

// Builds our tree from the parser's events. The values of the open containers wait
// on a stack (the names of their members on another); when a container closes, they move into it at their exact count, so
// that no container keeps room it does not use.
class TSaxBuilder {
 public:
  TSaxBuilder(const TJsonMemoryCharge* aCharge, std::string_view aText, const TCursorState* aCursor)
      : theCharge(aCharge), theText(aText), theCursor(aCursor) {}

  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  bool null() { return Put(TJsonValue::CreateNull()); }
  bool boolean(bool aValue) { return Put(TJsonValue::CreateBoolean(aValue)); }
  bool number_integer(number_integer_t aValue) { return PutText(TJsonValue::CreateNumber(std::to_string(aValue))); }
  bool number_unsigned(number_unsigned_t aValue) { return PutText(TJsonValue::CreateNumber(std::to_string(aValue))); }
  bool number_float(number_float_t, const string_t& aText) { return PutText(TJsonValue::CreateNumber(aText)); }
  bool string(string_t& aValue) {
    std::string value;
    if (!TakeString(aValue, value)) return false;
    return PutText(TJsonValue::CreateString(std::move(value)));
  }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) { return Open(TJsonValue::CreateObject()); }
  bool key(string_t& aName) {
    std::string name;
    if (!TakeString(aName, name) || !ChargeText(name)) return false;
    thePendingName = std::move(name);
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
    // The library quotes the whole token read so far ("last read: '...'", "number
    // overflow parsing '...'"), which for an unterminated string is the rest of the text
    // and for a number all its digits: keep its beginning only.
    for (const std::string_view lead : {std::string_view("; last read: '"), std::string_view(" parsing '")}) {
      const std::size_t quoted = what.find(lead);
      if (quoted == std::string::npos) continue;
      const std::size_t from = quoted + lead.size();
      const std::size_t to = what.size() > from && what.back() == '\'' ? what.size() - 1 : what.size();
      what = what.substr(0, from - 1) + QuoteForMessage(std::string_view(what).substr(from, to - from));
      break;
    }
    // The library counts the characters read, the faulty one included; we name its
    // zero-based byte offset (in the whole text, the strings it was not shown included).
    std::size_t read = aPosition;
    if (theCursor && theCursor->NextSkip > 0) {
      for (std::size_t i = 0; i < theCursor->NextSkip; ++i) read += theCursor->Skips[i].To - theCursor->Skips[i].From;
      // The library counts the column within the text it was shown; the line also holds
      // the parts of long strings passed on it (they hold no line break themselves).
      const std::size_t lineBreak = theText.substr(0, std::min(read, theText.size())).rfind('\n');
      const std::size_t lineStart = lineBreak == std::string_view::npos ? 0 : lineBreak + 1;
      std::size_t hidden = 0;
      for (std::size_t i = 0; i < theCursor->NextSkip; ++i)
        if (theCursor->Skips[i].From >= lineStart) hidden += theCursor->Skips[i].To - theCursor->Skips[i].From;
      AddToColumn(what, hidden);
    }
    const int64_t offset = read > 0 ? static_cast<int64_t>(read) - 1 : 0;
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
    const std::size_t read = theCursor ? static_cast<std::size_t>(theCursor->At - theCursor->Begin) : theText.size();
    if ((*theCharge)(bytes, read)) return true;
    theOverMemory = true;
    theError = "Invalid JSON: the document needs more memory than it may take";
    return false;
  }

 private:
  // Adds aCount to the number after the first ", column " of the library's text.
  static void AddToColumn(std::string& aWhat, std::size_t aCount) {
    if (aCount == 0) return;
    constexpr std::string_view kColumn = ", column ";
    const std::size_t from = aWhat.find(kColumn);
    if (from == std::string::npos) return;
    const std::size_t digits = from + kColumn.size();
    std::size_t end = digits;
    std::size_t column = 0;
    while (end < aWhat.size() && aWhat[end] >= '0' && aWhat[end] <= '9' && end - digits < 19)
      column = column * 10 + static_cast<std::size_t>(aWhat[end++] - '0');
    if (end == digits) return;
    aWhat.replace(digits, end - digits, std::to_string(column + aCount));
  }

  // A value's node on the heap; a text longer than the string's inner buffer has a
  // block of its own.
  static constexpr std::size_t kValueCost = HeapBlock(sizeof(TJsonValue));
  static std::size_t TextCost(const std::string& aText) { return aText.capacity() < 16 ? 0 : HeapBlock(aText.capacity() + 1); }
  bool Charge(std::size_t aBytes) {
    if (!theCharge) return true;
    theUncharged += aBytes;
    return theUncharged < kJsonChargeStep || FlushCharge();
  }

  // The string the parser has just read: its value, or (for a long one it was shown
  // as "") the value read here.
  bool TakeString(string_t& aParsed, std::string& aValue) {
    if (theCursor && theCursor->NextSkip > theSkipsTaken) {
      const TSkippedString& skipped = theCursor->Skips[theSkipsTaken++];
      if (skipped.Broken) {
        // Read here as broken, but the parser took it: keep to the stricter reading.
        theError = vm::Format("Invalid JSON at offset %d: invalid string", static_cast<int64_t>(skipped.From));
        return false;
      }
      // Counted before it is taken: a long string is most of what its message holds.
      if (!Charge(skipped.Length < 16 ? 0 : HeapBlock(skipped.Length + 1))) return false;
      theTextCharged = true;
      aValue.reserve(skipped.Length);
      std::size_t length = 0;
      ReadStringLiteral(theText, skipped.From, skipped.To, length, &aValue);
      return true;
    }
    aValue = std::move(aParsed);
    return true;
  }

  // A text's block, unless TakeString counted it already.
  bool ChargeText(const std::string& aText) {
    if (theTextCharged) {
      theTextCharged = false;
      return true;
    }
    return Charge(TextCost(aText));
  }

  bool PutText(TJsonValuePtr aValue) {
    if (!ChargeText(aValue->Text())) return false;
    return Put(std::move(aValue));
  }

  bool Open(TJsonValuePtr aContainer) {
    if (theOpen.size() >= kJsonMaxDepth) {
      theError = vm::Format("Invalid JSON: nesting deeper than %d levels", static_cast<int>(kJsonMaxDepth));
      return false;
    }
    TJsonValue* raw = aContainer.get();
    if (!Put(std::move(aContainer))) return false;
    theOpen.push_back({raw, thePending.size(), thePendingNames.size()});
    return true;
  }

  bool Close() {
    const TOpen open = theOpen.back();
    theOpen.pop_back();
    const std::size_t count = thePending.size() - open.First;
    TJsonValue& container = *open.Container;
    container.Reserve(count);
    if (!Charge(count == 0 ? 0 : HeapBlock(count * (container.IsObject() ? sizeof(TJsonPair) : sizeof(TJsonValuePtr)))))
      return false;
    if (container.IsObject()) {
      for (std::size_t i = 0; i < count; ++i)
        container.Add(std::move(thePendingNames[open.FirstName + i]), std::move(thePending[open.First + i]));
      thePendingNames.resize(open.FirstName);
    } else {
      for (std::size_t i = 0; i < count; ++i) container.Append(std::move(thePending[open.First + i]));
    }
    thePending.resize(open.First);
    return true;
  }

  bool Put(TJsonValuePtr aValue) {
    if (!Charge(kValueCost)) return false;
    if (theOpen.empty()) {
      theRoot = std::move(aValue);
      return true;
    }
    // The stacks grow by doubling; what they hold on the heap counts as they grow.
    const std::size_t before = StackBytes();
    if (theOpen.back().Container->IsObject()) thePendingNames.push_back(std::move(thePendingName));
    thePending.push_back(std::move(aValue));
    const std::size_t after = StackBytes();
    return after == before || Charge(after - before);
  }

  struct TOpen {
    TJsonValue* Container;
    std::size_t First;      // its first value on the stack of values
    std::size_t FirstName;  // an object's first name on the stack of names
  };
  std::size_t StackBytes() const {
    return (thePending.capacity() ? HeapBlock(thePending.capacity() * sizeof(TJsonValuePtr)) : 0) +
           (thePendingNames.capacity() ? HeapBlock(thePendingNames.capacity() * sizeof(std::string)) : 0);
  }

  const TJsonMemoryCharge* theCharge;
  std::string_view theText;
  const TCursorState* theCursor;
  std::size_t theSkipsTaken = 0;
  bool theTextCharged = false;  // the string just taken was counted by TakeString
  std::size_t theUncharged = 0;
  bool theOverMemory = false;
  TJsonValuePtr theRoot;
  std::vector<TOpen> theOpen;
  std::vector<TJsonValuePtr> thePending;
  std::vector<std::string> thePendingNames;
  std::string thePendingName;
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

// What the parser will be shown of a text: the parts of long strings it is not shown
// (aSkips), and the bytes of the longest token it is shown (a string with its quotes,
// a number, a literal, or a run of other bytes, which the parser reads as one token
// until it fails): the parser holds up to two copies of a token while it reads it.
std::size_t ScanTokens(std::string_view aText, std::vector<TSkippedString>* aSkips) {
  std::size_t longest = 0, start = 0;
  bool inToken = false;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const char c = aText[i];
    if (c == '"') {
      if (inToken) {
        inToken = false;
        longest = std::max(longest, i - start);
      }
      std::size_t end = i + 1;
      while (end < aText.size() && aText[end] != '"') end += aText[end] == '\\' ? 2 : 1;
      end = std::min(end, aText.size());
      std::size_t shown = std::min(end + 1, aText.size()) - i;
      std::size_t length = 0, stop = end;
      if (aSkips && end - (i + 1) >= kLongString) {
        const bool valid = ReadStringLiteral(aText, i + 1, end, length, nullptr, &stop);
        if (valid && end < aText.size()) {
          aSkips->push_back({i + 1, end, length, false});
          shown = 2;
        } else {
          // The parser reads up to the fault (the end of the text for a string that
          // never ends): all of it but a middle part, cut between two characters.
          std::size_t cutFrom = std::string_view::npos, cutTo = std::string_view::npos;
          for (std::size_t at = i + 1; at < stop; at += StringUnitLength(aText, at, stop)) {
            if (cutFrom == std::string_view::npos && at >= i + 1 + kBrokenStringKept) cutFrom = at;
            if (at + kBrokenStringKept <= stop) cutTo = at;
          }
          shown = std::min(stop + 1, aText.size()) - i;
          if (cutFrom != std::string_view::npos && cutTo != std::string_view::npos && cutFrom < cutTo) {
            aSkips->push_back({cutFrom, cutTo, 0, true});
            shown -= cutTo - cutFrom;
          }
        }
      }
      longest = std::max(longest, shown);
      i = end;
      continue;
    }
    const bool separator = c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' || c == ' ' ||
                           c == '\t' || c == '\r' || c == '\n';
    if (inToken && separator) {
      inToken = false;
      longest = std::max(longest, i - start);
    } else if (!separator && !inToken) {
      inToken = true;
      start = i;
    }
  }
  if (inToken) longest = std::max(longest, aText.size() - start);
  return longest;
}

TJsonValuePtr Parse(std::string_view aText, const TJsonMemoryCharge* aCharge) {
  if (aText.size() >= 3 && aText.substr(0, 3) == "\xEF\xBB\xBF") aText.remove_prefix(3);
  // A NUL byte is no part of any JSON text (nor of a string, where control characters
  // must be escaped). The parser would take it for the end of the text and pass over
  // whatever follows: a second request, a broken rest.
  if (const std::size_t nul = aText.find('\0'); nul != std::string_view::npos)
    throw EJsonParseError(vm::Format("Invalid JSON at offset %d: a NUL byte; a JSON text holds none, and "
                                     "nothing may follow its value",
                                     static_cast<int64_t>(nul)));
  std::vector<TSkippedString> skips;
  TCursorState cursor;
  std::unique_ptr<TSaxBuilder> builder;
  bool ok = false;
  try {
    if (aCharge) {
      // The parser keeps two buffers of the token it reads, each grown by doubling;
      // when it fails, it builds its message from a third copy and quotes it twice
      // more. That token lies somewhere in the whole text.
      const std::size_t longest = ScanTokens(aText, &skips);
      if (!(*aCharge)(kJsonParserTokenCopies * longest, aText.size()))
        throw EJsonMemoryError("Invalid JSON: the document needs more memory than it may take");
      cursor.Begin = aText.data();
      cursor.Skips = skips.data();
      cursor.SkipCount = skips.size();
      cursor.At = aText.data();
      builder = std::make_unique<TSaxBuilder>(aCharge, aText, &cursor);
      // The first byte is never skipped: a skipped string starts after its quote.
      ok = nlohmann::json::sax_parse(TCursor(aText.data(), &cursor), TCursor(aText.data() + aText.size(), &cursor),
                                     builder.get()) &&
           builder->FlushCharge();
    } else {
      builder = std::make_unique<TSaxBuilder>(nullptr, aText, nullptr);
      ok = nlohmann::json::sax_parse(aText.begin(), aText.end(), builder.get());
    }
  } catch (const nlohmann::json::exception& e) {
    throw EJsonParseError(std::string("Invalid JSON: ") + e.what());
  }
  if (builder->OverMemory()) throw EJsonMemoryError(builder->Error());
  if (!ok) throw EJsonParseError(builder->Error().empty() ? std::string("Invalid JSON") : builder->Error());
  TJsonValuePtr root = builder->TakeRoot();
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
