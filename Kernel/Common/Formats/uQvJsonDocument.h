// The JSON document model of the system's files and messages.
//
// Objects keep their pairs in document order and may hold one name twice; lookup
// takes the first pair of a name. A number keeps the text it was parsed from (or
// was written with), and that text is also its value when it is read as a string.
// Parsing runs through the SAX interface of nlohmann-json, which checks the grammar
// and UTF-8; the tree and the printer are ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uVmExceptions.h"

namespace qv {

// A text that is not JSON. Message() names the byte offset where parsing stopped.
using vm::Exception;
VM_DECLARE_EXCEPTION(EJsonParseError, Exception);
// The document would take more memory than its caller allows.
VM_DECLARE_EXCEPTION(EJsonMemoryError, EJsonParseError);

enum class TJsonType : uint8_t { jtNull, jtBoolean, jtNumber, jtString, jtArray, jtObject };

class TJsonValue;
using TJsonValuePtr = std::unique_ptr<TJsonValue>;

struct TJsonPair {
  std::string Name;
  TJsonValuePtr Value;
};

class TJsonValue {
 public:
  static TJsonValuePtr CreateNull();
  static TJsonValuePtr CreateBoolean(bool aValue);
  // aText must be a JSON number; it is kept as written.
  static TJsonValuePtr CreateNumber(std::string aText);
  static TJsonValuePtr CreateString(std::string aValue);
  static TJsonValuePtr CreateArray();
  static TJsonValuePtr CreateObject();

  TJsonValuePtr Clone() const;

  TJsonType Type() const { return theType; }
  bool IsNull() const { return theType == TJsonType::jtNull; }
  bool IsBoolean() const { return theType == TJsonType::jtBoolean; }
  bool IsNumber() const { return theType == TJsonType::jtNumber; }
  bool IsString() const { return theType == TJsonType::jtString; }
  bool IsArray() const { return theType == TJsonType::jtArray; }
  bool IsObject() const { return theType == TJsonType::jtObject; }

  bool AsBoolean() const { return theBoolean; }
  // The string value, or the text of a number ("" for other values).
  const std::string& Text() const;

  // Objects: pairs in order. Find gives the first pair of that exact name.
  const std::vector<TJsonPair>& Pairs() const;
  const TJsonValue* Find(std::string_view aName) const;
  TJsonValue* Find(std::string_view aName);
  // Appends a pair (an existing pair of the same name stays); returns the value.
  TJsonValue* Add(std::string aName, TJsonValuePtr aValue);

  // Arrays: items in order.
  const std::vector<TJsonValuePtr>& Items() const;
  std::size_t Count() const { return Items().size(); }
  const TJsonValue* Item(std::size_t aIndex) const { return Items()[aIndex].get(); }
  TJsonValue* Append(TJsonValuePtr aValue);

  // Objects and arrays: room for this many pairs or items in all.
  void Reserve(std::size_t aCount);

  ~TJsonValue();
  TJsonValue(const TJsonValue&) = delete;
  TJsonValue& operator=(const TJsonValue&) = delete;

 private:
  explicit TJsonValue(TJsonType aType);

  TJsonType theType;
  bool theBoolean = false;
  // By type, one of them: the text of a number or a string, the pairs of an object,
  // the items of an array (a value of a large document costs no more than it needs).
  union {
    std::string theText;
    std::vector<TJsonPair> thePairs;
    std::vector<TJsonValuePtr> theItems;
  };
};

// Deepest nesting of arrays and objects a parsed document may have.
inline constexpr std::size_t kJsonMaxDepth = 512;

// Parses one JSON text (a leading UTF-8 byte-order mark is skipped). Raises
// EJsonParseError with the offset of the fault.
TJsonValuePtr ParseJson(std::string_view aText);

// Told, while a document is built, the bytes of memory it takes beyond what was told
// before (aBytes) and how many bytes of the text have been read by then (aRead):
// first what the parser itself may hold (its buffers and, when it fails, its message:
// kJsonParserTokenCopies times the longest token it reads, told with the whole text
// as read), then the values, their texts and their containers, in steps of about
// kJsonChargeStep. Returning false stops the parse with EJsonMemoryError. A value
// takes about 50 bytes and a member of an object about 90, so a text of small
// numbers ("0,0,0,...") builds a document about 28 times its size. With a charge, a
// string of more than a few KiB is kept once, never copied by the parser.
using TJsonMemoryCharge = std::function<bool(std::size_t aBytes, std::size_t aRead)>;
inline constexpr std::size_t kJsonChargeStep = 64 * 1024;
inline constexpr std::size_t kJsonParserTokenCopies = 10;
TJsonValuePtr ParseJson(std::string_view aText, const TJsonMemoryCharge& aCharge);

enum class TJsonEscaping : uint8_t {
  jeRawUtf8,      // non-ASCII text is written as it is
  jeAsciiEscaped  // every non-ASCII character becomes \uXXXX (surrogate pairs above U+FFFF)
};

// Compact text of a value: no spaces, pairs in order.
std::string PrintJson(const TJsonValue& aValue, TJsonEscaping aEscaping = TJsonEscaping::jeRawUtf8);

// A JSON string literal with its quotes.
std::string QuoteJsonString(std::string_view aText, TJsonEscaping aEscaping = TJsonEscaping::jeRawUtf8);

// Reads a whole file as bytes. False with the cause ("No such file or directory",
// "Is a directory", ...) when it cannot be read; never raises.
bool ReadWholeFile(const std::string& aPath, std::string& aText, std::string& aCause);

// Outside text made safe for one log line: control characters as \n, \t, \u001B ...
std::string EscapeForLog(std::string_view aText);

// Outside text quoted for a message: at most kQuoteChars characters (then "..."
// follows the closing quote), escaped for one line, with quotes inside as \".
inline constexpr std::size_t kQuoteChars = 100;
std::string QuoteForMessage(std::string_view aText);

}  // namespace qv
