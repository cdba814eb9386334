#include <gtest/gtest.h>

#include <string>

#include "JsonTestHelpers.h"
#include "uQvJsonDocument.h"

using namespace qv;

TEST(JsonDocument, KeepsOrderDuplicatesAndNumberText) {
  TJsonValuePtr doc = ParseJson(R"({"b":1,"a":2.50,"b":"second","n":1E3,"neg":-7,"big":18446744073709551616})");
  ASSERT_TRUE(doc->IsObject());
  ASSERT_EQ(doc->Pairs().size(), 6u);
  EXPECT_EQ(doc->Pairs()[0].Name, "b");
  EXPECT_EQ(doc->Pairs()[2].Name, "b");
  // First match wins.
  EXPECT_TRUE(doc->Find("b")->IsNumber());
  EXPECT_EQ(doc->Find("b")->Text(), "1");
  // Numbers keep the text they were written with.
  EXPECT_EQ(doc->Find("a")->Text(), "2.50");
  EXPECT_EQ(doc->Find("n")->Text(), "1E3");
  EXPECT_EQ(doc->Find("neg")->Text(), "-7");
  EXPECT_EQ(doc->Find("big")->Text(), "18446744073709551616");
  EXPECT_EQ(PrintJson(*doc), R"({"b":1,"a":2.50,"b":"second","n":1E3,"neg":-7,"big":18446744073709551616})");
}

TEST(JsonDocument, ParsesEveryKindAndSkipsByteOrderMark) {
  TJsonValuePtr doc = ParseJson("\xEF\xBB\xBF [true, false, null, \"x\", [], {}, 0]");
  ASSERT_TRUE(doc->IsArray());
  ASSERT_EQ(doc->Count(), 7u);
  EXPECT_TRUE(doc->Item(0)->AsBoolean());
  EXPECT_TRUE(doc->Item(1)->IsBoolean());
  EXPECT_FALSE(doc->Item(1)->AsBoolean());
  EXPECT_TRUE(doc->Item(2)->IsNull());
  EXPECT_EQ(doc->Item(3)->Text(), "x");
  EXPECT_TRUE(doc->Item(4)->IsArray());
  EXPECT_TRUE(doc->Item(5)->IsObject());
  EXPECT_EQ(PrintJson(*doc), R"([true,false,null,"x",[],{},0])");
}

TEST(JsonDocument, ErrorsNameTheOffset) {
  struct Case { const char* text; const char* want; };
  const Case cases[] = {
      {R"({"a":1,})", "offset 7"},
      {R"({"a" 1})", "offset 5"},
      {"", "Invalid JSON"},
      {"[1,2", "Invalid JSON"},
      {"{\"a\":\"\xFF\"}", "Invalid JSON"},  // not UTF-8
      {"1e400", "Invalid JSON"},             // no finite number
      {"[1] x", "Invalid JSON"},
  };
  for (const Case& c : cases) {
    try {
      ParseJson(c.text);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const EJsonParseError& e) {
      EXPECT_NE(e.Message().find(c.want), std::string::npos) << e.Message();
    }
  }
}

// A NUL byte ends no text: whatever follows it (a second request, a broken rest) is
// never passed over, with a charge or without, inside a long string or outside.
TEST(JsonDocument, ANulByteIsRefusedWherever) {
  using namespace std::string_literals;
  struct Case { std::string text, want; };
  const Case cases[] = {
      {"{\"a\":1}\0"s, "offset 7"},
      {"{\"a\":1}\0{\"b\":2}"s, "offset 7"},
      {"{\"a\":1}\0\xFF\xFE junk"s, "offset 7"},
      {"{\"a\":\"x\0y\"}"s, "offset 7"},
      {"\0"s, "offset 0"},
      {"{\"a\":\""s + std::string(10000, 'x') + "\0\"}"s, "offset 10006"},
  };
  const TJsonMemoryCharge charge = [](std::size_t, std::size_t) { return true; };
  for (const Case& c : cases) {
    for (const bool charged : {false, true}) {
      SCOPED_TRACE(charged ? "with a charge" : "without");
      try {
        if (charged) ParseJson(c.text, charge); else ParseJson(c.text);
        ADD_FAILURE() << "no error for " << c.text.substr(0, 40);
      } catch (const EJsonParseError& e) {
        EXPECT_NE(e.Message().find(c.want), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("NUL"), std::string::npos) << e.Message();
      }
    }
  }
}

// The token an error quotes is cut to its beginning, however long: a number of a
// hundred thousand digits, an unterminated string of as many letters.
TEST(JsonDocument, ErrorsQuoteTheBeginningOfALongToken) {
  for (const std::string& text : {"[" + std::string(100000, '1') + "]", "[\"" + std::string(100000, 'a')}) {
    try {
      ParseJson(text);
      ADD_FAILURE() << "no error";
    } catch (const EJsonParseError& e) {
      EXPECT_LT(e.Message().size(), 400u) << e.Message().substr(0, 400);
      EXPECT_NE(e.Message().find(text.substr(1, 50)), std::string::npos) << e.Message().substr(0, 400);
    }
  }
}

TEST(JsonDocument, DeepNestingIsRejectedNotOverflowed) {
  std::string deep(100000, '[');
  EXPECT_THROW(ParseJson(deep), EJsonParseError);
  std::string ok(kJsonMaxDepth, '[');
  ok += std::string(kJsonMaxDepth, ']');
  EXPECT_NO_THROW(ParseJson(ok));
}

TEST(JsonDocument, PrinterEscapesInBothModes) {
  TJsonValuePtr v = TJsonValue::CreateString("a\"b\\c\n\t\x01/\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(PrintJson(*v, TJsonEscaping::jeRawUtf8),
            "\"a\\\"b\\\\c\\n\\t\\u0001/\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\"");
  EXPECT_EQ(PrintJson(*v, TJsonEscaping::jeAsciiEscaped), "\"a\\\"b\\\\c\\n\\t\\u0001/\\u00FC\\u20AC\\uD83D\\uDE00\"");
  // Escaped output parses back to the same text.
  EXPECT_EQ(ParseJson(PrintJson(*v, TJsonEscaping::jeAsciiEscaped))->Text(), v->Text());
}

// Text that is no valid UTF-8 (stray bytes, cut-off sequences, overlong forms,
// surrogates, code points above U+10FFFF) is written as U+FFFD in both modes, so
// that the reader takes back everything the writer wrote.
TEST(JsonDocument, InvalidUtf8BecomesReplacementCharacter) {
  struct Case { const char* name; std::string text; const char* raw; const char* ascii; };
  const Case cases[] = {
      {"stray continuation", "a\x80z", "a\xEF\xBF\xBDz", "a\\uFFFDz"},
      {"byte FF", "\xFF", "\xEF\xBF\xBD", "\\uFFFD"},
      {"bytes F5 80 80", "\xF5\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\\uFFFD\\uFFFD\\uFFFD"},
      {"cut-off sequence", "x\xE2\x82", "x\xEF\xBF\xBD", "x\\uFFFD"},  // one U+FFFD for the cut-off beginning
      {"surrogate ED A0 80", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\\uFFFD\\uFFFD\\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "\\uFFFD\\uFFFD\\uFFFD\\uFFFD"},
      {"overlong NUL E0 80 80", "\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\\uFFFD\\uFFFD\\uFFFD"},
      {"overlong C0 AF", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "\\uFFFD\\uFFFD"},
      {"valid around invalid", "\xC3\xBC\xFE\xF0\x9F\x98\x80", "\xC3\xBC\xEF\xBF\xBD\xF0\x9F\x98\x80",
       "\\u00FC\\uFFFD\\uD83D\\uDE00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJsonValuePtr doc = TJsonValue::CreateObject();
    doc->Add(c.text, TJsonValue::CreateString(c.text));
    const std::string raw = PrintJson(*doc, TJsonEscaping::jeRawUtf8);
    const std::string ascii = PrintJson(*doc, TJsonEscaping::jeAsciiEscaped);
    EXPECT_EQ(raw, std::string("{\"") + c.raw + "\":\"" + c.raw + "\"}");
    EXPECT_EQ(ascii, std::string("{\"") + c.ascii + "\":\"" + c.ascii + "\"}");
    // Both read back, to the same text.
    EXPECT_EQ(ParseJson(raw)->Find(c.raw)->Text(), c.raw);
    EXPECT_EQ(ParseJson(ascii)->Find(c.raw)->Text(), c.raw);
  }
}

TEST(JsonDocument, CloneIsDeep) {
  TJsonValuePtr doc = ParseJson(R"({"a":{"b":[1,"x"]}})");
  TJsonValuePtr copy = doc->Clone();
  doc->Find("a")->Add("c", TJsonValue::CreateNull());
  EXPECT_EQ(PrintJson(*copy), R"({"a":{"b":[1,"x"]}})");
}

TEST(JsonDocument, EscapeForLogNeutralisesControlCharacters) {
  EXPECT_EQ(EscapeForLog("a\nb\r\tc\x1B"), "a\\nb\\r\\tc\\u001B");
  EXPECT_EQ(EscapeForLog("plain \xC3\xBC"), "plain \xC3\xBC");
}

namespace {

// A parse with a charge that accepts everything, keeping what it was told.
struct TChargeLog {
  std::size_t Total = 0;
  std::size_t Calls = 0;
  std::size_t LastRead = 0;
  bool ReadWentBack = false;
  // The first charge, for the parser's own buffers, is told with the whole text as
  // read; the others as far as the text has been read by then.
  TJsonMemoryCharge Charge() {
    return [this](std::size_t aBytes, std::size_t aRead) {
      Total += aBytes;
      if (++Calls > 2) ReadWentBack = ReadWentBack || aRead < LastRead;
      LastRead = aRead;
      return true;
    };
  }
};

std::string Repeated(const std::string& aUnit, std::size_t aBytes) {
  std::string out;
  while (out.size() < aBytes) out += aUnit;
  return out;
}

}  // namespace

// Long strings are read once, exactly as the parser reads short ones: the same value
// with a charge as without, and about one copy charged instead of the parser's many.
TEST(JsonDocument, LongStringsUnderAChargeKeepTheirValueAndCostOneCopy) {
  const std::size_t size = 1 << 20;
  const std::vector<std::string> units{"a", "\\\"", "\\\\", "\\/", "\\b\\f\\n\\r\\t", "\\u0000", "\\u00FC",
                                       "\\uD83D\\uDE00", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "x\\u20ACy"};
  for (const std::string& unit : units) {
    SCOPED_TRACE(unit);
    const std::string text = "{\"key\":\"" + Repeated(unit, size) + "\",\"" + Repeated(unit, 8192) + "\":[1]}";
    TChargeLog log;
    TJsonValuePtr charged = ParseJson(text, log.Charge());
    TJsonValuePtr plain = ParseJson(text);
    EXPECT_EQ(charged->Find("key")->Text(), plain->Find("key")->Text());
    ASSERT_EQ(charged->Pairs().size(), 2u);
    EXPECT_EQ(charged->Pairs()[1].Name, plain->Pairs()[1].Name);
    EXPECT_LT(log.Total, size + size / 4);
    EXPECT_FALSE(log.ReadWentBack);
    EXPECT_EQ(log.LastRead, text.size());
  }
}

// A broken long string fails as the parser names it, at the same offset, without
// the parser holding it: the charge stays far below the string's size.
TEST(JsonDocument, BrokenLongStringsUnderAChargeFailAtTheirFault) {
  const std::string body(1 << 20, 'a');
  struct TCase {
    std::string Text;
    std::size_t MaxCharge;
  };
  const std::vector<TCase> cases{
      {"{\"key\":\"" + body, body.size() / 4},                     // never ends
      {"{\"key\":\"" + body + "\\q\"}", body.size() / 4},          // unknown escape
      {"{\"key\":\"" + body + "\x01\"}", body.size() / 4},         // control character
      {"{\"key\":\"" + body + "\xC0\xAF\"}", body.size() / 4},     // no UTF-8
      {"{\"key\":\"" + body + "\\uDC00\"}", body.size() / 4},      // lone low surrogate
      {"{\"key\":\"" + body + "\\uD800x\"}", body.size() / 4},     // high surrogate alone
      {"{\"key\":\"\\q" + body + "\"}", body.size() / 4},          // broken at once
      // No comma after a good one: the first one's value is built.
      {"[\"" + body + "\" \"" + body + "\"]", body.size() + body.size() / 4},
  };
  for (const TCase& c : cases) {
    const std::string& text = c.Text;
    SCOPED_TRACE(text.substr(text.size() - 12));
    std::string plainError, chargedError;
    try {
      ParseJson(text);
    } catch (const EJsonParseError& e) {
      plainError = e.what();
    }
    TChargeLog log;
    try {
      ParseJson(text, log.Charge());
    } catch (const EJsonMemoryError& e) {
      ADD_FAILURE() << e.what();
    } catch (const EJsonParseError& e) {
      chargedError = e.what();
    }
    ASSERT_FALSE(plainError.empty());
    // The same fault at the same offset.
    EXPECT_EQ(chargedError.substr(0, chargedError.find(':')), plainError.substr(0, plainError.find(':')));
    EXPECT_LT(log.Total, c.MaxCharge);
  }
}

// An error after long strings names the same line and column as the plain parse: the
// column counts the whole line, the strings read on it included.
TEST(JsonDocument, ErrorsAfterLongStringsCountTheWholeLine) {
  const std::string body(2000000, 'a');
  struct TCase {
    const char* Name;
    std::string Text;
    const char* Position;  // when given, what the message must name
  };
  const std::vector<TCase> cases{
      {"after one on the first line", "{\"key\":\"" + body + "\" x}", "line 1, column 2000011"},
      {"two on the line", "[\"" + body + "\",\"" + body + "\",x]", "line 1, column 4000008"},
      {"on a later line", "{\"a\":\"" + body + "\",\n\"b\":\"" + body + "\",x}", "line 2, column 2000008"},
      {"a line after the one that held it", "{\"a\":\"" + body + "\",\n x}", "line 2, column 2"},
      {"inside a broken one", "[\n\"" + body + "\\q\"]", nullptr},
      {"after an unterminated one", "[1,\n\"" + body, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string plainError, chargedError;
    try {
      ParseJson(c.Text);
    } catch (const EJsonParseError& e) {
      plainError = e.what();
    }
    TChargeLog log;
    try {
      ParseJson(c.Text, log.Charge());
    } catch (const EJsonParseError& e) {
      chargedError = e.what();
    }
    ASSERT_FALSE(plainError.empty());
    if (c.Position) {
      EXPECT_NE(plainError.find(c.Position), std::string::npos) << plainError;
    }
    // The quoted token may be cut differently; offset, line and column are the same.
    const auto position = [](const std::string& aError) {
      return aError.substr(0, aError.find(':', aError.find(", column ")));
    };
    EXPECT_EQ(position(chargedError), position(plainError)) << chargedError;
  }
}

// What a document is charged follows what it takes: a job's text of compact pieces
// costs less than ten times its size, a text of small numbers far more.
TEST(JsonDocument, ChargeFollowsTheDocumentsSize) {
  std::string job = "{\"pieces\":[";
  for (int i = 1; i <= 20000; ++i)
    job += (i > 1 ? "," : "") + std::string("{\"id\":") + std::to_string(i) +
           ",\"materialId\":1,\"length\":" + std::to_string(200 + i % 500) + ",\"width\":" + std::to_string(100 + i % 300) +
           ",\"quantity\":1}";
  job += "]}";
  TChargeLog jobLog;
  ParseJson(job, jobLog.Charge());
  EXPECT_LT(jobLog.Total, 10 * job.size());
  EXPECT_GT(jobLog.Total, 5 * job.size());
  std::string numbers = "[0";
  for (int i = 0; i < 100000; ++i) numbers += ",0";
  numbers += "]";
  TChargeLog numbersLog;
  ParseJson(numbers, numbersLog.Charge());
  EXPECT_GT(numbersLog.Total, 20 * numbers.size());
}
