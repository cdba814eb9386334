#include "uQvJsonStore.h"

#include "uQvJsonChecked.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

namespace qv {

TJsonValuePtr ReadInputDocument(const std::string& aFilePath) {
  struct stat info {};
  if (::stat(aFilePath.c_str(), &info) != 0)
    throw EQvInputError(vm::Format("Input file \"%s\" does not exist!", EscapeForLog(aFilePath)));
  std::string text, cause;
  if (!ReadWholeFile(aFilePath, text, cause))
    throw EQvInputError(vm::Format("Cannot read input file \"%s\": %s", EscapeForLog(aFilePath), cause));
  TJsonValuePtr doc;
  try {
    doc = ParseJson(text);
  } catch (const EJsonParseError& e) {
    throw EJsonParseError(vm::Format("Input file \"%s\" is not valid JSON: %s", EscapeForLog(aFilePath), e.Message()));
  }
  if (!doc->IsObject())
    throw EQvInputError(vm::Format("Wrong format! (file %s holds no JSON object)", QuoteForMessage(aFilePath)));
  return doc;
}

std::string ElementWhere(std::string_view aArray, std::size_t aIndex, const TJsonValue& aItem) {
  std::string where = vm::Format("%s element %d", QuoteForMessage(aArray), static_cast<int64_t>(aIndex));
  const TJsonValue* id = aItem.IsObject() ? aItem.Find("id") : nullptr;
  if (id && id->IsNumber() && id->Text().find_first_of(".eE") == std::string::npos && id->Text().size() <= 20)
    where += " (id " + id->Text() + ")";
  return where;
}

std::string MissingKeyText(const TJsonValue& aJson, std::string_view aKey) {
  const TJsonValue* v = aJson.IsObject() ? aJson.Find(aKey) : nullptr;
  return vm::Format(v && v->IsNull() ? "its %s is null" : "it has no %s", QuoteForMessage(aKey));
}

std::string NonObjectSkippedMessage(std::string_view aArray, std::size_t aIndex, const TJsonValue& aItem) {
  return vm::Format("Element skipped: %s element %d is no object but %s", QuoteForMessage(aArray),
                    static_cast<int64_t>(aIndex), ValueForMessage(aItem));
}

void RethrowWithWhere(const std::string& aWhere) {
  try {
    throw;
  } catch (const EQvJsonRangeError& e) {
    throw EQvJsonRangeError(e.Message() + aWhere);
  } catch (const EJsonParseError& e) {
    throw EJsonParseError(e.Message() + aWhere);
  } catch (const EOleSysError& e) {
    throw EQvInputError(e.InnerMessage() + aWhere);
  } catch (const vm::Exception& e) {
    throw EQvInputError(e.Message() + aWhere);
  }
}

TDefaultUnits ReadDocumentUnits(const TJsonValue& aData) {
  TDefaultUnits units;
  if (aData.IsObject()) TQvCheckedReader::DefaultUnits(aData, units);
  return units;
}

bool ReadUnsignedLength(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aUnits, uint32_t& aValue,
                        TLengthRounding aRounding) {
  return TQvCheckedReader::UnsignedLength(aJson, aKey, aUnits, aValue, aRounding);
}

Extended LengthShortfall(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aUnits, uint32_t aKept) {
  Extended exact = 0;
  if (!TQvJsonReader::ReadExactLength(aJson, aKey, aUnits, exact)) return 0;
  const Extended shortfall = exact - static_cast<Extended>(aKept);
  return shortfall > 1e-6L && shortfall < 1 ? shortfall : 0;
}

namespace {

enum class TKeyMatch { kmNone, kmKey, kmBeginning };

// How aPath stands to the key paths: one of them, the beginning of one, or neither.
TKeyMatch MatchKey(std::initializer_list<TReadKeys> aKeys, std::string_view aPath) {
  TKeyMatch match = TKeyMatch::kmNone;
  for (const TReadKeys keys : aKeys)
    for (const std::string_view key : keys) {
      if (key == aPath) return TKeyMatch::kmKey;
      if (key.size() > aPath.size() && key[aPath.size()] == '.' && key.substr(0, aPath.size()) == aPath)
        match = TKeyMatch::kmBeginning;
    }
  return match;
}

// Whether a pair before aIndex in aPairs has the name of the pair at aIndex, asked for
// each index in turn: a small object is looked back over, a large one (an outside
// document may hold thousands of members) checked through a set.
class TSeenNames {
 public:
  explicit TSeenNames(const std::vector<TJsonPair>& aPairs) : thePairs(aPairs) {}
  bool SeenBefore(std::size_t aIndex) {
    if (thePairs.size() <= kLookBack) {
      for (std::size_t i = 0; i < aIndex; ++i)
        if (thePairs[i].Name == thePairs[aIndex].Name) return true;
      return false;
    }
    return !theNames.insert(thePairs[aIndex].Name).second;
  }

 private:
  static constexpr std::size_t kLookBack = 16;
  const std::vector<TJsonPair>& thePairs;
  std::unordered_set<std::string_view> theNames;
};

void WarnUnreadIn(const TJsonValue& aObject, std::initializer_list<TReadKeys> aKeys, const std::string& aPath,
                  std::string_view aShownPrefix) {
  const std::vector<TJsonPair>& pairs = aObject.Pairs();
  TSeenNames seen(pairs);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const TJsonPair& pair = pairs[i];
    const std::string path = aPath + pair.Name;
    const TKeyMatch match =
        pair.Name.find('.') == std::string::npos ? MatchKey(aKeys, path) : TKeyMatch::kmNone;
    const bool again = seen.SeenBefore(i);
    if (match == TKeyMatch::kmNone)
      JsonWarning(vm::Format("Member %s is not read: no member of that name is known there, it is passed over%s",
                             QuoteForMessage(std::string(aShownPrefix) + path), JsonWarningPlace()));
    else if (again)
      // Lookups take the first pair of a name: a second one would change nothing, unseen.
      JsonWarning(DuplicateMemberMessage(std::string(aShownPrefix) + path));
    else if (match == TKeyMatch::kmBeginning && pair.Value->IsObject())
      WarnUnreadIn(*pair.Value, aKeys, path + ".", aShownPrefix);
  }
}

}  // namespace

void WarnUnreadMembers(const TJsonValue& aObject, std::initializer_list<TReadKeys> aKeys,
                       std::string_view aShownPrefix) {
  if (aObject.IsObject()) WarnUnreadIn(aObject, aKeys, std::string(), aShownPrefix);
}

std::string DuplicateMemberMessage(std::string_view aPath) {
  return vm::Format("Member %s is given more than once: the first one is read, this one is passed over%s",
                    QuoteForMessage(aPath), JsonWarningPlace());
}

void WarnSwitchNotApplied(const TJsonValue& aObject, std::string_view aPath, bool aOn) {
  if (aOn) return;
  // Walked here, not read: a value of another type on the way is the reader's to name.
  const TJsonValue* value = &aObject;
  for (std::size_t start = 0; value && start <= aPath.size();) {
    const std::size_t dot = std::min(aPath.find('.', start), aPath.size());
    value = value->IsObject() ? value->Find(aPath.substr(start, dot - start)) : nullptr;
    start = dot + 1;
  }
  if (!value || !value->IsObject() || value->Pairs().empty()) return;
  // A null "enabled" is an absent one, as null is for every single value.
  const TJsonValue* enabled = value->Find("enabled");
  if (enabled && !enabled->IsNull()) return;
  JsonWarning(vm::Format("Member %s is not applied: %s, and only \"enabled\": true applies what it gives%s",
                         QuoteForMessage(aPath), enabled ? "its \"enabled\" is null" : "it has no \"enabled\"",
                         JsonWarningPlace()));
}

void ReadEdging(const TJsonValue& aJson, TLengthUnits aUnits, IFourSides& aEdging) {
  if (!TQvCheckedReader::Object(aJson, "edging")) return;
  uint32_t v = 0;
  if (ReadUnsignedLength(aJson, "edging.left", aUnits, v, TLengthRounding::Down)) aEdging.SetWest(v);
  if (ReadUnsignedLength(aJson, "edging.right", aUnits, v, TLengthRounding::Down)) aEdging.SetEast(v);
  if (ReadUnsignedLength(aJson, "edging.top", aUnits, v, TLengthRounding::Down)) aEdging.SetNorth(v);
  if (ReadUnsignedLength(aJson, "edging.bottom", aUnits, v, TLengthRounding::Down)) aEdging.SetSouth(v);
}

}  // namespace qv
