// The reference pages and the JSON Schemas of docs/ against the readers' member tables
// and enumeration tables: a member added to a reader and not to the reference or the
// schema, or one the reference names and no reader reads, fails here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ReferencePages.h"
#include "uQaCommon.h"
#include "uQaEngine.h"
#include "uQvJsonCommon.h"
#include "uQvReaderMembers.h"

namespace {

using qa::reference::CompareKeys;
using qa::reference::MemberTablesOfPage;
using qa::reference::TPageTable;

std::string ReadText(const std::filesystem::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> KeySet(qv::TReaderKeys aKeys) { return {aKeys.begin(), aKeys.end()}; }

// Every table the reference checks: the readers' under their names, and the job message's.
std::map<std::string, std::set<std::string>> AllTables() {
  std::map<std::string, std::set<std::string>> tables;
  for (const qv::TReaderMemberTable& t : qv::ReaderMemberTables()) tables[std::string(t.Name)] = KeySet(t.Keys);
  tables["jobMessage"] = KeySet(qa::JobMessageMemberKeys());
  return tables;
}

// ---------------------------------------------------------------------------
// The parser of the pages, proven on a page of its own.

TEST(ReferencePages, TheFirstTableAfterEachMarkerHoldsOneKeyPerRow) {
  const std::string page = ReadText(std::filesystem::path(QA_REFERENCE_FIXTURE));
  ASSERT_FALSE(page.empty()) << QA_REFERENCE_FIXTURE;
  const std::map<std::string, TPageTable> tables = MemberTablesOfPage(page);

  ASSERT_TRUE(tables.count("tool"));
  const TPageTable& tool = tables.at("tool");
  // Text between the marker and the table is passed over; the second table after the
  // marker is not the tool's.
  EXPECT_EQ(tool.Keys, (std::set<std::string>{"id", "blade.width", "blade.Width"}));
  EXPECT_TRUE(tool.Problems.empty()) << testing::PrintToString(tool.Problems);

  ASSERT_TRUE(tables.count("fence"));
  const TPageTable& fence = tables.at("fence");
  EXPECT_EQ(fence.Keys, (std::set<std::string>{"length"}));
  // A row with two keys and a row with none are named with their line.
  ASSERT_EQ(fence.Problems.size(), 2u) << testing::PrintToString(fence.Problems);
  EXPECT_NE(fence.Problems[0].find("line 23"), std::string::npos) << fence.Problems[0];
  EXPECT_NE(fence.Problems[0].find("two keys"), std::string::npos) << fence.Problems[0];
  EXPECT_NE(fence.Problems[1].find("no key"), std::string::npos) << fence.Problems[1];

  // A marker followed by no table before the next marker or the end of the page.
  ASSERT_TRUE(tables.count("empty"));
  EXPECT_TRUE(tables.at("empty").Keys.empty());
  ASSERT_EQ(tables.at("empty").Problems.size(), 1u);
  EXPECT_NE(tables.at("empty").Problems[0].find("no table"), std::string::npos);

  // A name given twice on one page is named.
  ASSERT_TRUE(tables.count("twice"));
  EXPECT_FALSE(tables.at("twice").Problems.empty());
  EXPECT_NE(tables.at("twice").Problems.back().find("more than once"), std::string::npos);
}

TEST(ReferencePages, TheComparisonNamesTheMissingAndTheExtraKeys) {
  struct TCase {
    std::set<std::string> Read, Page;
    std::string Expected;
  };
  const TCase cases[] = {
      {{"id", "title"}, {"id", "title"}, ""},
      {{"id", "title", "kerf"}, {"id"}, "not in the page: `kerf`, `title`"},
      {{"id"}, {"id", "kerff"}, "no reader reads: `kerff`"},
      {{"a.b", "c"}, {"a.B", "c"}, "not in the page: `a.b`; no reader reads: `a.B`"},
  };
  for (const TCase& c : cases) EXPECT_EQ(CompareKeys(c.Read, c.Page), c.Expected);
}

// Each table of the reference pages holds exactly the keys its reader reads. Run as
// the ctest test reference_pages_whole, which gives the pages' folder in
// QA_REFERENCE_PAGES.
TEST(ReferencePages, EveryMemberTableMatchesItsReader) {
  const char* folder = std::getenv("QA_REFERENCE_PAGES");
  if (!folder) GTEST_SKIP() << "checked by the ctest test reference_pages_whole";
  const std::filesystem::path docs(folder);
  const std::map<std::string, std::string> pageOf = {
      {"document", "job.md"},          {"defaultUnits", "job.md"},       {"device", "job.md"},
      {"band", "job.md"},              {"material", "job.md"},           {"standardStockItem", "job.md"},
      {"stock", "job.md"},             {"edging", "job.md"},             {"piece", "job.md"},
      {"settingsDocument", "configuration.md"}, {"profile", "configuration.md"},
      {"internals", "configuration.md"}, {"flatDocument", "configuration.md"},
      {"flatProfile", "configuration.md"}, {"jobMessage", "protocol.md"},
  };
  const std::map<std::string, std::set<std::string>> tables = AllTables();
  ASSERT_EQ(tables.size(), pageOf.size()) << "a reader's table has no page";
  std::map<std::string, std::map<std::string, TPageTable>> pages;
  for (const auto& [name, file] : pageOf) {
    if (!pages.count(file)) {
      const std::filesystem::path path = docs / file;
      if (!std::filesystem::exists(path)) {
        ADD_FAILURE() << "docs/" << file << " is missing: it holds the members of " << name;
        pages[file];
        continue;
      }
      pages[file] = MemberTablesOfPage(ReadText(path));
    }
    const std::map<std::string, TPageTable>& tablesOfPage = pages.at(file);
    if (!std::filesystem::exists(docs / file)) continue;
    const auto found = tablesOfPage.find(name);
    if (found == tablesOfPage.end()) {
      ADD_FAILURE() << "docs/" << file << " has no line <!-- members: " << name << " --> before the table of "
                    << name;
      continue;
    }
    for (const std::string& problem : found->second.Problems) ADD_FAILURE() << "docs/" << file << ": " << problem;
    const std::string diff = CompareKeys(tables.at(name), found->second.Keys);
    EXPECT_EQ(diff, "") << "docs/" << file << ", the table of " << name;
  }
}

// ---------------------------------------------------------------------------
// The schemas.

nlohmann::json ReadSchema(const std::string& aName) {
  const std::filesystem::path path = std::filesystem::path(QA_DOCS_DIR) / "schema" / aName;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return nlohmann::json::parse(in);
}

// The inline object a member's schema gives ("veneers" is one; so is the object form of
// "shape", one of its choices), or nullptr for a member of a single value or a
// reference to another definition.
const nlohmann::json* InlineObject(const nlohmann::json& aMember) {
  if (aMember.contains("properties")) return &aMember;
  if (aMember.contains("anyOf"))
    for (const nlohmann::json& choice : aMember["anyOf"])
      if (choice.contains("properties")) return &choice;
  return nullptr;
}

// The key paths a definition lists, dotted as the readers spell them, and the places
// (key paths of objects) that take members they do not list.
void SchemaKeys(const nlohmann::json& aObject, const std::string& aPrefix, std::set<std::string>& aKeys,
                std::vector<std::string>& aOpen) {
  if (aObject.value("additionalProperties", true) != false) aOpen.push_back(aPrefix.empty() ? "(top)" : aPrefix);
  for (const auto& [name, member] : aObject["properties"].items()) {
    const std::string path = aPrefix.empty() ? name : aPrefix + "." + name;
    if (const nlohmann::json* inner = InlineObject(member)) SchemaKeys(*inner, path, aKeys, aOpen);
    else aKeys.insert(path);
  }
}

TEST(ReferenceSchemas, EachDefinitionListsTheMembersItsReaderReads) {
  const std::map<std::string, std::set<std::string>> tables = AllTables();
  std::set<std::string> covered;
  for (const char* file : {"job.schema.json", "config.schema.json"}) {
    SCOPED_TRACE(file);
    const nlohmann::json schema = ReadSchema(file);
    ASSERT_TRUE(schema.contains("$defs"));
    for (const auto& [name, def] : schema["$defs"].items()) {
      const auto table = tables.find(name);
      if (table == tables.end()) continue;
      covered.insert(name);
      SCOPED_TRACE(name);
      std::set<std::string> read = table->second;
      // A stock item and a standard size read their trims by the edging's table.
      if (name == "stock" || name == "standardStockItem") {
        read.insert("edging");
        EXPECT_EQ(def["properties"]["edging"].value("$ref", ""), "#/$defs/edging");
      }
      std::set<std::string> listed;
      std::vector<std::string> open;
      ASSERT_TRUE(def.contains("properties"));
      // The edging's keys are read inside the object "edging", which its definition is.
      SchemaKeys(def, name == "edging" ? "edging" : "", listed, open);
      EXPECT_EQ(CompareKeys(read, listed, "the schema"), "");
      // The readers warn of every member they do not read: so does the schema.
      EXPECT_TRUE(open.empty()) << "objects that take any member: " << testing::PrintToString(open);
    }
  }
  std::set<std::string> missing;
  for (const auto& [name, keys] : tables)
    if (!covered.count(name)) missing.insert(name);
  EXPECT_TRUE(missing.empty()) << "tables no schema defines: " << testing::PrintToString(missing);
}

// Whether a value definition of a schema takes aText: one of its choices is a text
// whose pattern matches, or an enumeration that lists it.
const std::regex& PatternOf(const std::string& aPattern) {
  static std::map<std::string, std::regex> compiled;
  auto found = compiled.find(aPattern);
  if (found == compiled.end()) found = compiled.emplace(aPattern, std::regex(aPattern, std::regex::ECMAScript)).first;
  return found->second;
}

bool Takes(const nlohmann::json& aDef, const std::string& aText) {
  for (const nlohmann::json& choice : aDef["anyOf"]) {
    if (choice.contains("pattern") && std::regex_search(aText, PatternOf(choice["pattern"].get<std::string>())))
      return true;
    if (choice.contains("enum"))
      for (const nlohmann::json& item : choice["enum"])
        if (item == aText) return true;
  }
  return false;
}

std::string WithCase(std::string aText, bool aUpper) {
  for (char& c : aText)
    if (c >= 'a' && c <= 'z' && aUpper) c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z' && !aUpper) c = static_cast<char>(c - 'A' + 'a');
  return aText;
}

// The definition named for an enumeration type: "TSheetPriority" is "sheetPriority",
// and a set of its values "sheetPrioritySet".
std::string DefinitionName(std::string_view aTypeName) {
  std::string name(aTypeName.substr(1));
  name[0] = static_cast<char>(name[0] - 'A' + 'a');
  return name;
}

// An enumeration takes its names in any case of letters and its aliases exactly (the
// reader's FindEnum); a set takes both exactly. The schemas say the same.
TEST(ReferenceSchemas, EnumerationsTakeWhatTheReadersTake) {
  int checked = 0;
  for (const char* file : {"job.schema.json", "config.schema.json"}) {
    SCOPED_TRACE(file);
    const nlohmann::json defs = ReadSchema(file)["$defs"];
    for (const qv::TEnumTypeInfo* info : qv::kAllEnumTypes) {
      const std::string name = DefinitionName(info->TypeName);
      for (const bool isSet : {false, true}) {
        const std::string defName = isSet ? name + "Set" : name;
        if (!defs.contains(defName)) continue;
        SCOPED_TRACE(defName);
        ++checked;
        const nlohmann::json& def = defs[defName];
        auto takes = [&](const std::string& aText) {
          if (!isSet) return Takes(def, aText);
          // A set's text form, and its array form item by item.
          bool inArray = false;
          for (const nlohmann::json& choice : def["anyOf"])
            if (choice.contains("items"))
              for (const nlohmann::json& item : choice["items"]["enum"]) inArray = inArray || item == aText;
          EXPECT_EQ(Takes(def, aText), inArray) << aText;
          return inArray;
        };
        auto readerTakes = [&](const std::string& aText) {
          if (!isSet) {
            int ordinal = 0;
            return qv::FindEnum(*info, aText, ordinal);
          }
          for (std::size_t i = 0; i < info->Count; ++i)
            if (info->Values[i].Name == aText || (info->HasAliases && info->Values[i].Alias == aText)) return true;
          return false;
        };
        std::set<std::string> tries = {"", "unknown-name", "1"};
        // What the schema lists, too: an alias no reader takes is caught here.
        for (const nlohmann::json& choice : def["anyOf"]) {
          if (choice.contains("enum"))
            for (const nlohmann::json& item : choice["enum"]) tries.insert(item.get<std::string>());
          if (choice.contains("items"))
            for (const nlohmann::json& item : choice["items"]["enum"]) tries.insert(item.get<std::string>());
        }
        for (std::size_t i = 0; i < info->Count; ++i)
          for (const std::string_view word : {info->Values[i].Name, info->Values[i].Alias})
            for (const std::string& text : {std::string(word), WithCase(std::string(word), true),
                                            WithCase(std::string(word), false), std::string(word) + "x"})
              tries.insert(text);
        for (const std::string& text : tries) {
          if (text.empty() && isSet) continue;
          EXPECT_EQ(takes(text), readerTakes(text)) << "\"" << text << "\"";
        }
        // A set's text lists names separated by commas.
        if (isSet && info->Count >= 2) {
          const std::string two = std::string(info->Values[0].Name) + "," + std::string(info->Values[1].Name);
          EXPECT_TRUE(Takes(def, two)) << two;
          EXPECT_FALSE(Takes(def, two + ",")) << two << ",";
        }
      }
    }
  }
  EXPECT_GE(checked, 1) << "no enumeration found in the schemas";

  // A job's message names its command as the server finds it, in any case of letters.
  const nlohmann::json cmd = ReadSchema("job.schema.json")["$defs"]["jobMessage"]["properties"]["cmd"];
  const std::regex pattern(cmd["pattern"].get<std::string>(), std::regex::ECMAScript);
  for (const std::string text : {"cmdAddJob", "CMDADDJOB", "cmdaddjob", "cmdListJobs", "addJob", "cmdAddJob "}) {
    int ordinal = 0;
    const bool isAddJob = qv::FindEnum(qa::ServerCommandInfo(), text, ordinal) &&
                          ordinal == static_cast<int>(qa::TServerCommand::cmdAddJob);
    EXPECT_EQ(std::regex_search(text, pattern), isAddJob) << text;
  }
}

}  // namespace
