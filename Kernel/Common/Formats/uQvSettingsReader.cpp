/*
 * Applies a JSON settings document to a settings object. Load picks the layout by "version", flat
 * below 2 and sectioned from 2 up, and passes version, scope and default units along in a context.
 * The typed reads change a field when its key holds a value and leave it alone otherwise. Desktop
 * sections are written straight into the settings, so an error midway leaves earlier sections
 * changed; profiles and internals are built aside and stored once whole. The key tables drive the
 * warnings about unread members and must match the reads.
 */
#include "uQvSettingsReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "uQvJsonChecked.h"
#include "uQvReaderMembers.h"
#include "uVmFormat.h"

namespace qv {

namespace {

using JR = TQvJsonReader;

using C = TQvCheckedReader;

// Small typed reads into a field of the desktop sections: an absent key (or null) leaves
// it alone, and a value of another JSON type is refused, as it is in a profile: every
// member a reader reads is read by the one rule of the checked reads.
void Str(const TJsonValue& aJson, std::string_view aKey, std::string& aField) { C::Text(aJson, aKey, aField); }
void Bool(const TJsonValue& aJson, std::string_view aKey, bool& aField) { C::Bool(aJson, aKey, aField); }
void Int(const TJsonValue& aJson, std::string_view aKey, int32_t& aField) { C::Int32(aJson, aKey, aField); }
void UInt(const TJsonValue& aJson, std::string_view aKey, uint32_t& aField) { C::UInt32(aJson, aKey, aField); }
void Ext(const TJsonValue& aJson, std::string_view aKey, Extended& aField) { C::Float(aJson, aKey, aField); }
template <class T>
void Enum(const TJsonValue& aJson, std::string_view aKey, T& aField) {
  C::Enum(aJson, aKey, aField);
}

// Callers test the result for null and then skip the section, so a document without it keeps the
// values in force.
const TJsonValue* Section(const TJsonValue& aJson, std::string_view aKey) { return C::Object(aJson, aKey); }

// Checked reads of the profiles and internals (the values the engine runs with): a
// wrong JSON type or a text that holds no number is an error naming the key.
void CBool(const TJsonValue& aJson, std::string_view aKey, bool& aField) { C::Bool(aJson, aKey, aField); }
// An internal tuning value: weights, shares and thresholds of a few units; beyond a
// million the search's sums of them with areas would lose all meaning or overflow.
void CInternal(const TJsonValue& aJson, std::string_view aKey, Extended& aField) {
  // Read into a local first, so that a refused number does not reach aField.
  Extended v = 0;
  if (!C::Float(aJson, aKey, v)) return;
  // Written as a negated comparison so that a NaN, which fails any comparison, is refused as well.
  // The limit holds for both signs: -1000000 and 1000000 pass, 1000001 does not.
  if (!(std::fabs(v) <= 1e6L)) C::Refuse(aJson, aKey, "beyond 1e6");
  aField = v;
}
template <class T>
void CEnum(const TJsonValue& aJson, std::string_view aKey, T& aField) {
  C::Enum(aJson, aKey, aField);
}
// Takes negative numbers too. The profile members read this way (MaxCombs, FirstStepTries,
// NextStepTries) are judged in CheckProfile, since whether a MaxCombs below 1 is wrong depends on
// its switch, which may be read later.
void CInt(const TJsonValue& aJson, std::string_view aKey, int32_t& aField) { C::Int32(aJson, aKey, aField); }
// A count or level: a whole number, never negative.
void CCount(const TJsonValue& aJson, std::string_view aKey, int32_t& aField) {
  // The local keeps a negative number out of aField; an absent key returns on the next line and
  // leaves the field as it was.
  int32_t v = 0;
  if (!C::Int32(aJson, aKey, v)) return;
  if (v < 0) C::Refuse(aKey, v, "may not be negative");
  aField = v;
}
// A time limit in whole seconds (halves to the even neighbour), never negative. A limit
// above 0 is at least one second: rounded to 0 it would be no limit at all, and a
// shorter limit would make a longer run.
void CSeconds(const TJsonValue& aJson, std::string_view aKey, TTimeUnits aUnits, int32_t& aField) {
  Extended seconds = 0;
  if (!C::Time(aJson, aKey, aUnits, seconds)) return;
  // 2.5 rounds to 2 and 3.5 to 4. 0.4 rounds to 0 but was above 0, so it is stored as 1, while a
  // limit given as 0 stays 0.
  const int32_t whole = static_cast<int32_t>(vm::Round(seconds));
  aField = whole == 0 && seconds > 0 ? 1 : whole;
}
// A time threshold in seconds with fraction, never negative, and no longer than the
// longest time limit (the search counts it in whole milliseconds).
void CTime(const TJsonValue& aJson, std::string_view aKey, TTimeUnits aUnits, Extended& aField) {
  // Unlike CSeconds this keeps the fraction, so 0.25 seconds stay 0.25 and are not raised to one
  // second.
  Extended seconds = 0;
  if (!C::Time(aJson, aKey, aUnits, seconds)) return;
  aField = seconds;
}
// A share of waste or stock: 0 to 100 percent.
void CPercent(const TJsonValue& aJson, std::string_view aKey, TPercentUnits aUnits, int32_t& aField) {
  // No range test follows the read here, unlike in CCount: the limit of 0 to 100 percent rests on
  // the checked percent read.
  int32_t v = 0;
  if (!C::Percent(aJson, aKey, aUnits, v)) return;
  aField = v;
}

// "0xFF0000" and "$FF0000" are hexadecimal, other texts decimal.
void Color(const TJsonValue& aJson, std::string_view aKey, uint32_t& aField) {
  std::string text;
  if (!C::Text(aJson, aKey, text)) return;
  // Rewrites the "0x" prefix to "$" so that one test below covers both spellings. An "0x" further
  // inside is rewritten too but does not pass: "10x5" becomes "1$5", which the decimal parse
  // leaves at the "$". The search is for a small x, so "0XFF" is treated as decimal text and
  // refused.
  const std::size_t at = text.find("0x");
  if (at != std::string::npos) text.replace(at, 2, "$");
  std::string_view digits = text;
  int base = 10;
  if (!digits.empty() && digits[0] == '$') {
    digits.remove_prefix(1);
    base = 16;
  }
  // A minus sign is taken off by hand because from_chars does not accept one for an unsigned type.
  // That also refuses "$-1" and "--1", where a sign is left in front of the digits.
  bool negative = false;
  if (base == 10 && !digits.empty() && digits[0] == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  // Parsed in 64 bits so that a number slightly too large, such as 4294967296, is read in full and
  // then caught by the range test; still longer ones come back as an error in ec.
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // Refuses an empty text, a lone "$" or "-", digits followed by something else ("255 "), and
  // numbers beyond 32 bits. Negative numbers go down to -2147483648, the lowest signed 32-bit
  // value.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > 0xFFFFFFFFu ||
      (negative && value > 0x80000000u))
    throw EQvJsonRangeError(vm::Format("Value of \"%s\" is not a valid colour: %s", EscapeForLog(aKey),
                                       EscapeForLog(text)));
  // A negative number keeps its 32-bit pattern: -1 becomes 0xFFFFFFFF and -16777201 becomes
  // 0xFF00000F. Negating in int64_t avoids the overflow that 2147483648 would cause in 32 bits.
  aField = negative ? static_cast<uint32_t>(-static_cast<int64_t>(value)) : static_cast<uint32_t>(value);
}

// A given set replaces the field as a whole, since the mask starts from 0: styles that the
// document does not name are off afterwards. Without the key the field keeps its styles.
void FontStyles(const TJsonValue& aJson, std::string_view aKey, TFontStyles& aField) {
  uint32_t mask = 0;
  if (C::Set(aJson, aKey, kTFontStyleInfo, mask)) aField = TFontStyles::FromBits(static_cast<uint8_t>(mask));
}

// Reads one directory setting of either layout. The layouts differ in the first letter of the
// member names, which aFlat chooses; member names are matched with their case.
void Dir(const TJsonValue& aJson, std::string_view aKey, bool aFlat, TDirSetting& aDir) {
  const TJsonValue* d = Section(aJson, aKey);
  if (!d) return;
  Bool(*d, aFlat ? "UseLastDir" : "useLastDir", aDir.UseLastDir);
  Str(*d, aFlat ? "DefaultDir" : "defaultDir", aDir.DefaultDir);
  Str(*d, aFlat ? "LastDir" : "lastDir", aDir.LastDir);
}

// aJson is the style object itself, not its parent. Members it lacks keep the values already in
// aStyle, so a document may change the size alone.
void Font(const TJsonValue& aJson, bool aFlat, TTextStyle& aStyle) {
  Int(aJson, aFlat ? "Size" : "size", aStyle.Size);
  FontStyles(aJson, aFlat ? "Style" : "style", aStyle.Style);
  Color(aJson, aFlat ? "Color" : "color", aStyle.Color);
}

void TextStyles(const TJsonValue& aJson, std::string_view aKey, bool aFlat, TPrintLabelsSettings& aLabels) {
  const TJsonValue* styles = Section(aJson, aKey);
  if (!styles) return;
  // The member names come from the enum's own table and are the same in both layouts; aFlat
  // matters inside the style object. The index is cast to TLabelText, so the table must list its
  // names in ordinal order.
  for (std::size_t i = 0; i < kTLabelTextInfo.Count; ++i)
    if (const TJsonValue* font = Section(*styles, kTLabelTextInfo.Values[i].Name))
      Font(*font, aFlat, aLabels.GetTextStyles(static_cast<TLabelText>(i)));
}

// What a profile may not hold whatever the layout: a combination limit that is on
// but allows none, a negative search precision, a genetic search of a level it does not
// have (refused here rather than when the run starts).
void CheckProfile(const TTryConfig& p, bool aFlat) {
  // The level is judged when the profile is active and the AI strategy is on: level 5 is refused
  // there but passes in an inactive profile or with the strategy off. aFlat picks the key for the
  // message, so that it names the member as the user's document spells it.
  if (p.GetActive() && p.GetOptimizationLevels().Contains(olAI) && (p.GetAiLevel() < 0 || p.GetAiLevel() > 4))
    C::Refuse(aFlat ? "AiLevel" : "algorithms.ai.level", p.GetAiLevel(), "the levels are 0 to 4");
  // With the limit off, 0 is accepted, as is a negative number, because the limit is not applied.
  if (p.GetMaxCombsOn() && p.GetMaxCombs() < 1)
    C::Refuse(aFlat ? "MaxCombs" : "limits.maxCombinations.limit", p.GetMaxCombs(), "at least 1 when the limit is on");
  // The two search precisions have no switch, so they are tested whether or not the profile is
  // active.
  if (p.GetFirstStepTries() < 0)
    C::Refuse(aFlat ? "FirstStepTries" : "advanced.searchPrecision.firstLevel", p.GetFirstStepTries(),
              "may not be negative");
  if (p.GetNextStepTries() < 0)
    C::Refuse(aFlat ? "NextStepTries" : "advanced.searchPrecision.nextLevels", p.GetNextStepTries(),
              "may not be negative");
}

// A time limit switched on without its limit (absent, or null) limits nothing: the
// profile searches until its search ends. Said, as a switch without "enabled" is.
void WarnTimeLimitNotGiven(const TJsonValue& aProfile, std::string_view aOnKey, std::string_view aLimitKey, bool aOn) {
  if (!aOn) return;
  // Looks the limit up in the document rather than in the profile, because the profile holds a
  // number in either case and cannot tell a given limit from a default. A limit given as 0 counts
  // as given and brings no warning.
  const TJsonValue* limit = JR::ReadSetting(aProfile, aLimitKey);
  if (limit && !limit->IsNull()) return;
  JsonWarning(vm::Format("Member %s is true, but %s %s: the profile has no time limit%s", QuoteForMessage(aOnKey),
                         QuoteForMessage(aLimitKey), limit ? "is null" : "is not given", JsonWarningPlace()));
}

// Every member of a profile ReadProfileSectioned reads.
constexpr std::string_view kProfileKeys[] = {
    "name", "active", "algorithms.grouping", "algorithms.deduction", "algorithms.lastStockItem",
    "algorithms.firstHit", "algorithms.fast", "algorithms.balance", "algorithms.adaptive.enabled",
    "algorithms.adaptive.level", "algorithms.ai.enabled", "algorithms.ai.level", "limits.maxCombinations.enabled",
    "limits.maxCombinations.limit", "limits.maxTimeSingle.enabled", "limits.maxTimeSingle.limit",
    "limits.maxTime.enabled", "limits.maxTime.limit", "limits.goodEnoughWaste.enabled",
    "limits.goodEnoughWaste.limit", "stockOrder.order.direction", "stockOrder.order.switchToSmall.enabled",
    "stockOrder.order.switchToSmall.minWaste", "stockOrder.order.randomOrders.enabled",
    "stockOrder.order.randomOrders.count", "stockOrder.order.randomDrawCount", "stockOrder.adaptiveOrder.enabled",
    "stockOrder.adaptiveOrder.minWaste", "stockOrder.adaptiveOrder.maxTries", "stockOrder.adaptiveOrder.maxCycles",
    "advanced.dynamicMethodSwitch.enabled", "advanced.dynamicMethodSwitch.threshold",
    "advanced.fastMethodForLastStockItems.enabled", "advanced.fastMethodForLastStockItems.threshold",
    "advanced.searchDirection", "advanced.searchPrecision.firstLevel", "advanced.searchPrecision.nextLevels",
};

// Reads a profile of the sectioned layout over the values p already holds: an absent key keeps the
// value, with the exception of the strategy flags, which are collected anew. Values are stored as
// they are read and judged together at the end, so a throw can leave p half changed. ReadProfiles
// therefore passes a fresh profile that it drops on an error.
void ReadProfileSectioned(const TJsonValue& j, TTryConfig& p, const TQvSettingsReader::TContext& c) {
  // Done before any value is read, so the warnings are given even when a bad value ends the
  // reading.
  WarnUnreadMembers(j, {kProfileKeys});
  // The name is stored before the other members are read, because ReadProfiles puts GetName into
  // the message when a later member is refused.
  std::string name = p.GetName();
  C::Text(j, "name", name);
  p.SetName(name);
  // The profile is reached through getters and setters, so each value is fetched into a variable,
  // overwritten if its key is there, and put back. With the key absent the setter gets the old
  // value again.
  bool b = p.GetActive();
  CBool(j, "active", b);
  p.SetActive(b);

  // The flags rebuild the set: a strategy is on only when its key says true.
  TOptimizationLevels levels;
  auto flag = [&](std::string_view aKey, TOptimizationLevel aLevel) {
    // An absent key, a null and false have the same effect: the strategy is not put into the new
    // set. A profile without any of these keys thus ends with an empty set, whatever it held
    // before.
    bool on = false;
    if (C::Bool(j, aKey, on) && on) levels.Include(aLevel);
  };
  // Shared by the two level reads. It must be loaded from the profile before each of them, or an
  // absent "algorithms.ai.level" would store the adaptive level instead.
  int32_t i = 0;
  flag("algorithms.grouping", olGrouping);
  flag("algorithms.deduction", olPredict);
  flag("algorithms.lastStockItem", olLastSheetOptimization);
  flag("algorithms.firstHit", olFirstFullFit);
  flag("algorithms.fast", olOnlyFastMethod);
  flag("algorithms.balance", olEqualAndMoreEqual);
  flag("algorithms.adaptive.enabled", olAdaptive);
  // The level is stored even when its strategy is off; the switch warning further down covers a
  // level given without "enabled".
  i = p.GetAdaptiveDepth();
  CCount(j, "algorithms.adaptive.level", i);
  p.SetAdaptiveDepth(i);
  flag("algorithms.ai.enabled", olAI);
  i = p.GetAiLevel();
  CCount(j, "algorithms.ai.level", i);
  p.SetAiLevel(i);
  // Stored after the last flag, since the levels variable is filled step by step by the calls
  // above.
  p.SetOptimizationLevels(levels);

// Fetch, read and store for one profile property, using j and p of the surrounding function. Extra
// arguments go before the value: with CSeconds, MaxTime and tu it runs GetMaxTime, then
// CSeconds(j, key, tu, v), then SetMaxTime(v). The variable takes the getter's type and is bound
// to the read's reference, so the two types must agree. ReadProfileFlat uses the macro as well,
// which is why it is undefined only after that function.
#define QV_READ_(aRead, aKey, aProp, ...) \
  do {                                    \
    auto v = p.Get##aProp();              \
    aRead(j, aKey, ##__VA_ARGS__, v);     \
    p.Set##aProp(v);                      \
  } while (0)
  // The document's default units say how a bare number is to be understood. ReadSectioned reads
  // them before it reads the profiles.
  const TTimeUnits tu = c.Units.Time;
  const TPercentUnits pu = c.Units.Percent;
  QV_READ_(CBool, "limits.maxCombinations.enabled", MaxCombsOn);
  // Read without a lower bound; CheckProfile refuses a number below 1 if the switch is on.
  QV_READ_(CInt, "limits.maxCombinations.limit", MaxCombs);
  QV_READ_(CBool, "limits.maxTimeSingle.enabled", MaxPaneTimeOn);
  QV_READ_(CSeconds, "limits.maxTimeSingle.limit", MaxPaneTime, tu);
  QV_READ_(CBool, "limits.maxTime.enabled", MaxTimeOn);
  QV_READ_(CSeconds, "limits.maxTime.limit", MaxTime, tu);
  QV_READ_(CBool, "limits.goodEnoughWaste.enabled", MinWastePercentOn);
  QV_READ_(CPercent, "limits.goodEnoughWaste.limit", MinWastePercent, pu);
  QV_READ_(CEnum, "stockOrder.order.direction", SheetOrder);
  QV_READ_(CBool, "stockOrder.order.switchToSmall.enabled", SwitchSheetOrderThresholdOn);
  QV_READ_(CPercent, "stockOrder.order.switchToSmall.minWaste", SwitchSheetOrderThreshold, pu);
  QV_READ_(CBool, "stockOrder.order.randomOrders.enabled", SmallSheetTriesOn);
  QV_READ_(CCount, "stockOrder.order.randomOrders.count", SmallSheetTries);
  QV_READ_(CCount, "stockOrder.order.randomDrawCount", RandomTries);
  QV_READ_(CBool, "stockOrder.adaptiveOrder.enabled", AdaptiveSheetOrderChangeOn);
  QV_READ_(CPercent, "stockOrder.adaptiveOrder.minWaste", AdaptiveSheetOrderChangeThreshold, pu);
  QV_READ_(CCount, "stockOrder.adaptiveOrder.maxTries", AdaptiveSheetOrderChangeMaxTries);
  QV_READ_(CCount, "stockOrder.adaptiveOrder.maxCycles", AdaptiveSheetOrderChangeMaxCycles);
  QV_READ_(CBool, "advanced.dynamicMethodSwitch.enabled", DynMethodSwitchOn);
  {
    // Written out instead of using the macro, with the variable declared as Extended, the type
    // that CTime takes by reference.
    Extended v = p.GetDynMethodSwitch();
    CTime(j, "advanced.dynamicMethodSwitch.threshold", tu, v);
    p.SetDynMethodSwitch(v);
  }
  QV_READ_(CBool, "advanced.fastMethodForLastStockItems.enabled", LastPaneFastMetOn);
  QV_READ_(CPercent, "advanced.fastMethodForLastStockItems.threshold", LastPaneFastMet, pu);
  QV_READ_(CEnum, "advanced.searchDirection", FirstTryDirection);
  QV_READ_(CInt, "advanced.searchPrecision.firstLevel", FirstStepTries);
  QV_READ_(CInt, "advanced.searchPrecision.nextLevels", NextStepTries);
  // A limit or switch given with its value but without "enabled" stays off: said, not
  // left to be found from a run that took longer than asked.
  WarnSwitchNotApplied(j, "algorithms.adaptive", levels.Contains(olAdaptive));
  // The switches are passed as they ended up in the profile, not as the document spells them, so
  // one that was already on before the read counts as on.
  WarnSwitchNotApplied(j, "algorithms.ai", levels.Contains(olAI));
  WarnSwitchNotApplied(j, "limits.maxCombinations", p.GetMaxCombsOn());
  WarnSwitchNotApplied(j, "limits.maxTimeSingle", p.GetMaxPaneTimeOn());
  WarnSwitchNotApplied(j, "limits.maxTime", p.GetMaxTimeOn());
  WarnSwitchNotApplied(j, "limits.goodEnoughWaste", p.GetMinWastePercentOn());
  WarnSwitchNotApplied(j, "stockOrder.order.switchToSmall", p.GetSwitchSheetOrderThresholdOn());
  WarnSwitchNotApplied(j, "stockOrder.order.randomOrders", p.GetSmallSheetTriesOn());
  WarnSwitchNotApplied(j, "stockOrder.adaptiveOrder", p.GetAdaptiveSheetOrderChangeOn());
  WarnSwitchNotApplied(j, "advanced.dynamicMethodSwitch", p.GetDynMethodSwitchOn());
  WarnSwitchNotApplied(j, "advanced.fastMethodForLastStockItems", p.GetLastPaneFastMetOn());
  WarnTimeLimitNotGiven(j, "limits.maxTime.enabled", "limits.maxTime.limit", p.GetMaxTimeOn());
  // Has to come last: it weighs limits against their switches and the AI level against the active
  // flag and the strategy set, and these are complete only now.
  CheckProfile(p, false);
}

// Reads a profile of the flat layout, where the members lie side by side and a switch is named
// after its limit with "On" added. It gives no warning about unread members itself, because
// WarnUnreadFlatMembers has gone through the elements of "TryConfigs" before.
void ReadProfileFlat(const TJsonValue& j, TTryConfig& p) {
  // Read first for the same reason as in the sectioned layout: an error in a later member is
  // reported with the profile's name.
  std::string name = p.GetName();
  C::Text(j, "Name", name);
  p.SetName(name);
  // The flat layout has no default units: seconds and percent.
  const TTimeUnits tu = tuDefault;
  const TPercentUnits pu = puDefault;
  QV_READ_(CBool, "Active", Active);
  QV_READ_(CInt, "MaxCombs", MaxCombs);
  QV_READ_(CBool, "MaxCombsOn", MaxCombsOn);
  QV_READ_(CSeconds, "MaxPaneTime", MaxPaneTime, tu);
  QV_READ_(CBool, "MaxPaneTimeOn", MaxPaneTimeOn);
  QV_READ_(CSeconds, "MaxTime", MaxTime, tu);
  QV_READ_(CBool, "MaxTimeOn", MaxTimeOn);
  QV_READ_(CBool, "MinWastePercentOn", MinWastePercentOn);
  QV_READ_(CPercent, "MinWastePercent", MinWastePercent, pu);
  QV_READ_(CBool, "DynMethodSwitchOn", DynMethodSwitchOn);
  {
    // Extended on purpose, as CTime needs a reference to that type.
    Extended v = p.GetDynMethodSwitch();
    CTime(j, "DynMethodSwitch", tu, v);
    p.SetDynMethodSwitch(v);
  }
  QV_READ_(CBool, "LastPaneFastMetOn", LastPaneFastMetOn);
  QV_READ_(CPercent, "LastPaneFastMet", LastPaneFastMet, pu);
  QV_READ_(CEnum, "SheetOrder", SheetOrder);
  QV_READ_(CPercent, "SwitchSheetOrderThreshold", SwitchSheetOrderThreshold, pu);
  QV_READ_(CBool, "SwitchSheetOrderThresholdOn", SwitchSheetOrderThresholdOn);
  QV_READ_(CCount, "SmallSheetTries", SmallSheetTries);
  QV_READ_(CBool, "SmallSheetTriesOn", SmallSheetTriesOn);
  QV_READ_(CCount, "RandomTries", RandomTries);
  QV_READ_(CBool, "AdaptiveSheetOrderChangeOn", AdaptiveSheetOrderChangeOn);
  QV_READ_(CPercent, "AdaptiveSheetOrderChangeThreshold", AdaptiveSheetOrderChangeThreshold, pu);
  QV_READ_(CCount, "AdaptiveSheetOrderChangeMaxTries", AdaptiveSheetOrderChangeMaxTries);
  QV_READ_(CCount, "AdaptiveSheetOrderChangeMaxCycles", AdaptiveSheetOrderChangeMaxCycles);
  QV_READ_(CEnum, "FirstTryDirection", FirstTryDirection);
  QV_READ_(CInt, "FirstStepTries", FirstStepTries);
  QV_READ_(CInt, "NextStepTries", NextStepTries);
  uint32_t mask = 0;
  // The strategies come as one set here. Without the member the profile keeps its strategies,
  // whereas the sectioned layout would clear them. The mask drops bits that are no known strategy
  // before the value is narrowed to 16 bits.
  if (C::Set(j, "OptimizationLevels", kTOptimizationLevelInfo, mask))
    p.SetOptimizationLevels(TOptimizationLevels::FromBits(static_cast<uint16_t>(mask & kOptimizationLevelsMask)));
  // Must not be negative even when the AI strategy is off; the upper limit of 4 is left to
  // CheckProfile, which applies it to active profiles that use the strategy.
  QV_READ_(CCount, "AiLevel", AiLevel);
  QV_READ_(CCount, "AdaptiveDepth", AdaptiveDepth);
#undef QV_READ_
  WarnTimeLimitNotGiven(j, "MaxTimeOn", "MaxTime", p.GetMaxTimeOn());
  // Run after the last read, and told to use the flat member names in its messages.
  CheckProfile(p, true);
}

// The profile array: every element must be an object. The new list replaces the
// settings' list only when all of it was read.
void ReadProfiles(const TJsonValue& aJson, std::string_view aKey, TSettingsBase& aSettings,
                  const TQvSettingsReader::TContext& aContext) {
  const TJsonValue* list = JR::ReadSetting(aJson, aKey);
  // A member of another type, null included, is reported and the profiles in force stay. An absent
  // member leaves them without a warning, and an empty array is a valid list that replaces them
  // with no profiles.
  if (list && !list->IsArray())
    JsonWarning(vm::Format("Member %s is not read: it is no array of profiles, so the profiles in force stay%s",
                           QuoteForMessage(aKey), JsonWarningPlace()));
  if (!list || !list->IsArray()) return;
  // Collected in a list of its own, so that an error in the third element does not leave the
  // settings with two new profiles.
  auto profiles = std::make_unique<TTryConfigs>();
  for (std::size_t i = 0; i < list->Count(); ++i) {
    const TJsonValue* item = list->Item(i);
    if (!item->IsObject())
      throw EQvJsonError(vm::Format("Element %d of \"%s\" is not an object!", static_cast<int64_t>(i),
                                    EscapeForLog(aKey)));
    // Each element starts from a new profile, so a member it leaves out gets the default and not
    // the value of the element before it or of a profile in force.
    TTryConfig profile("");
    // In force until the end of this pass of the loop, so warnings raised while the element is
    // read can say which one they concern.
    const TJsonWarningPlace place(" at " + ElementWhere(aKey, i, *item));
    try {
      // Goes through the public function, which chooses the layout by the version in the context.
      TQvSettingsReader::ReadProfile(*item, profile, aContext);
    } catch (...) {
      // Adds the profile's name and position to the error and passes it on. The name is empty when
      // the error came before it was read, or when the element gives none, so the position is
      // added as well.
      RethrowWithWhere(" in profile " + QuoteForMessage(profile.GetName()) + " at " + ElementWhere(aKey, i, *item));
    }
    profiles->AddTry(profile);
  }
  // Hands the finished list over. This line is reached only if each element was read, so a refused
  // profile leaves the old list in place.
  aSettings.SetTryConfigs(std::move(profiles));
}

// ---- Desktop sections (scope cpConfig), sectioned layout ----

void ReadConfigSection(const TJsonValue& j, TConfig& c) {
  // Fills the values one by one in place. A refused value throws, and the members read before it
  // stay changed; the same holds for the other desktop sections below.
  Int(j, "configDone", c.ConfigDone);
  Str(j, "branch", c.Branch);
  Str(j, "designSoftware", c.DesignSoftware);
  Int(j, "qualityLevel", c.QualityLevel);
  Bool(j, "usingStockUpdates", c.UsingStockUpdates);
  Bool(j, "reusingWaste", c.ReusingWaste);
  Bool(j, "variousSizes", c.VariousSizes);
  Bool(j, "using1D", c.Using1D);
  Bool(j, "using2D", c.Using2D);
  Enum(j, "pieceIdentification", c.PieceIdentification);
  Enum(j, "stockIdentification", c.StockIdentification);
  Bool(j, "autoGenerateStockId", c.AutoGenerateStockId);
  // A document gives either one template for each of the two kinds or a single one for both. The
  // presence of "autoStock2dIdTemplate" decides which form is read.
  if (j.Find("autoStock2dIdTemplate")) {
    Str(j, "autoStock2dIdTemplate", c.AutoStock2dIdTemplate);
    Str(j, "autoStock1dIdTemplate", c.AutoStock1dIdTemplate);
  } else {
    Str(j, "autoStockIdTemplate", c.AutoStock2dIdTemplate);
    c.AutoStock1dIdTemplate = c.AutoStock2dIdTemplate;
  }
  Enum(j, "units", c.Units);
  Int(j, "precision", c.Precision);
  Bool(j, "separateThousands", c.SeparateThousands);
  Enum(j, "elementDimsOnLists", c.ElementDimsOnLists);
  Enum(j, "leftSlantMeasurement", c.LeftSlantMeasurement);
  Enum(j, "rightSlantMeasurement", c.RightSlantMeasurement);
  Ext(j, "criticalPriorityWhenDaysLeft", c.CriticalPriorityWhenDaysLeft);
  Ext(j, "highPriorityWhenDaysLeft", c.HighPriorityWhenDaysLeft);
}

// Keys with dots are paths inside the section: "proxy.host" is the member "host" of the object
// "proxy".
void ReadInternetSection(const TJsonValue& j, TInternet& n) {
  Bool(j, "proxy.enabled", n.ProxyEnabled);
  Str(j, "proxy.host", n.ProxyHost);
  Int(j, "proxy.port", n.ProxyPort);
  Bool(j, "checkForNewVersion.atStart", n.CheckForNewVersionAtStart);
  Bool(j, "checkForNewVersion.periodically.enabled", n.CheckForNewVersionOncePerOn);
  // The period is a time with a unit, but the field counts whole hours, so it is converted: 7200
  // seconds become 2. Halves go to the even neighbour, so 5400 seconds (1.5 hours) become 2 and
  // 9000 seconds (2.5 hours) become 2 as well.
  Extended seconds = 0;
  if (C::Time(j, "checkForNewVersion.periodically.period", tuSeconds, seconds)) {
    const Extended hours = seconds / 3600;
    // Tested before the cast, since converting a number that does not fit into int32_t is
    // undefined. The bounds lie half a unit outside the range, so whatever passes still rounds to
    // a valid number; the negated form refuses a NaN too.
    if (!(hours > -2147483648.5L && hours < 2147483647.5L))
      throw EQvJsonRangeError("Value out of range for \"checkForNewVersion.periodically.period\"!");
    n.CheckForNewVersionOncePerHours = static_cast<int32_t>(vm::Round(hours));
  }
}

// Sizes, scale and filters are stored as given, without a range test of their own here; the reads
// check the JSON type and the enum names.
void ReadUiSection(const TJsonValue& j, TUiSettings& u) {
  Int(j, "languageId", u.LanguageId);
  Ext(j, "scale", u.Scale);
  Bool(j, "autoSelectBestTry", u.AutoSelectBestTry);
  Bool(j, "autoDeleteWorseTries", u.AutoDeleteWorseTries);
  Int(j, "resultsBottomSliderSize", u.ResultsBottomSliderSize);
  Int(j, "plotSliderSize", u.PlotSliderSize);
  Enum(j, "projectsDateFilter", u.ProjectsDateFilter);
  Bool(j, "projectsShowCanceled", u.ProjectsShowCanceled);
  Bool(j, "projectsShowDeleted", u.ProjectsShowDeleted);
  Enum(j, "resultsDateFilter", u.ResultsDateFilter);
  Bool(j, "hideRollbackedResults", u.HideRollbackedResults);
  Int(j, "savePlotSimulationSpeed", u.SavePlotSimulationSpeed);
  Bool(j, "hideProjectStats", u.HideProjectStats);
  Bool(j, "hideStockStats", u.HideStockStats);
}

// Takes the scope as well as the section, because the two directories in it belong to cpPaths and
// the rest to cpConfig.
void ReadAcceptActionsSection(const TJsonValue& j, TAcceptActions& a, TConfigParts aScope) {
  Bool(j, "saveResult", a.SaveResult);
  Bool(j, "markUsedElements", a.MarkUsedElements);
  Bool(j, "updateStocks", a.UpdateStocks);
  Bool(j, "addReusableWasteToStocks", a.AddReusableWasteToStocks);
  Bool(j, "deleteUsedElements", a.DeleteUsedElements);
  Bool(j, "deleteUnusedElements", a.DeleteUnusedElements);
  Bool(j, "saveUnusedElements", a.SaveUnusedElements);
  Bool(j, "deleteUsedStocks", a.DeleteUsedStocks);
  Bool(j, "deleteUnusedStocks", a.DeleteUnusedStocks);
  Bool(j, "saveUnusedStocks", a.SaveUnusedStocks);
  Bool(j, "saveReusableWaste", a.SaveReusableWaste);
  // Without cpPaths the directories in force stay, even if the document gives others, while the
  // flags and handlers around them are still taken over.
  if (aScope.Contains(cpPaths)) {
    Dir(j, "saveUnusedPiecesDir", false, a.SaveUnusedPiecesDir);
    Dir(j, "saveLeftStocksDir", false, a.SaveLeftStocksDir);
  }
  // "preffered" is how the key is spelled in the documents. Spelling it differently here would
  // make the read miss the member, and the field would silently keep its old value.
  Str(j, "prefferedHandlers.saveUnusedPieces", a.PrefferedSaveUnusedPiecesHandler);
  Str(j, "prefferedHandlers.saveLeftStocks", a.PrefferedSaveLeftStocksHandler);
}

// Reads the project printing options in place. The groups ("printer", "margins", "font") exist
// only in the document; the target structure holds plain fields.
void ReadPrintProjectSection(const TJsonValue& j, TPrintProject& p) {
  Str(j, "printer.device", p.PrinterDevice);
  Str(j, "printer.driver", p.PrinterDriver);
  Str(j, "printer.port", p.PrinterPort);
  // The automatic margin and the four manual ones are read whichever way the switch stands, so a
  // document can carry both and the unused values are kept for later.
  Bool(j, "margins.auto.enabled", p.AutoMargins);
  Ext(j, "margins.auto.margin", p.Margin);
  Ext(j, "margins.manual.left", p.LeftMargin);
  Ext(j, "margins.manual.top", p.TopMargin);
  Ext(j, "margins.manual.right", p.RightMargin);
  Ext(j, "margins.manual.bottom", p.BottomMargin);
  Str(j, "font.family", p.FontName);
  Int(j, "font.charset", p.FontCharset);
  Int(j, "font.size", p.FontSize);
  Int(j, "layout.paperSize", p.PaperSize);
  Bool(j, "layout.portrait", p.Portrait);
  Int(j, "preview.zoom", p.Zoom);
  Bool(j, "options.tables", p.Tables);
  Bool(j, "options.groupTheSameSheets", p.GroupTheSameSheets);
  Bool(j, "options.singleElementSheetsInTable", p.SingleElementSheetsInTable);
  Bool(j, "options.drawStatistics", p.DrawStatistics);
  Bool(j, "options.showPageNumbers", p.ShowPageNumbers);
  Bool(j, "options.markWaste", p.MarkWaste);
  Bool(j, "options.printCutOrder", p.PrintCutOrder);
  Bool(j, "options.dimensionMainCuts", p.DimensionMainCuts);
  Bool(j, "options.autoRotate", p.AutoRotate);
  Bool(j, "options.allTablesOnNewPages", p.AllTablesOnNewPages);
  Enum(j, "options.singlePieceSheetOrder", p.SinglePieceSheetOrder);
  Enum(j, "options.schemaPieceIdentification", p.SchemaPieceIdentification);
  Bool(j, "options.justScheme", p.JustScheme);
}

// Reads the label printing options, the counterpart of the printing section above with fields for
// the label grid, the pieces, the waste and the footer. The flat layout fills the same structure
// from members that begin with "PrintLabels", so a new field has to be considered in both places.
void ReadPrintLabelsSection(const TJsonValue& j, TPrintLabelsSettings& l) {
  Str(j, "printer.device", l.PrinterDevice);
  Str(j, "printer.driver", l.PrinterDriver);
  Str(j, "printer.port", l.PrinterPort);
  Ext(j, "margins.left", l.LeftMargin);
  Ext(j, "margins.top", l.TopMargin);
  Ext(j, "margins.right", l.RightMargin);
  Ext(j, "margins.bottom", l.BottomMargin);
  Str(j, "font.family", l.FontName);
  Int(j, "font.charset", l.FontCharset);
  Int(j, "font.size", l.FontSize);
  // This colour is a plain number, whereas the colours inside "textStyles" are texts that go
  // through Color and may be hexadecimal.
  UInt(j, "font.color", l.FontColor);
  FontStyles(j, "font.style", l.FontStyle);
  Int(j, "layout.paperSize", l.PaperSize);
  Bool(j, "layout.portrait", l.Portrait);
  Ext(j, "layout.horizontalSpacing", l.HorizontalSpacing);
  Ext(j, "layout.verticalSpacing", l.VerticalSpacing);
  Int(j, "layout.columns", l.Columns);
  Int(j, "layout.rows", l.Rows);
  Ext(j, "layout.width", l.Width);
  Ext(j, "layout.height", l.Height);
  Ext(j, "layout.margins", l.Margins);
  Ext(j, "layout.lineSpacing", l.LineSpacing);
  Int(j, "preview.zoom", l.Zoom);
  Bool(j, "logo.enabled", l.LogoOn);
  Str(j, "logo.picturePath", l.Logo);
  Enum(j, "options.order", l.Order);
  Bool(j, "options.frames", l.Frames);
  Bool(j, "options.highContrast", l.HighContrast);
  // The "pieces" group fills the fields that start with Format: "enabled" goes to Formats, and the
  // other members choose what is shown for a piece. The "waste" group does the same for the fields
  // starting with Waste.
  Bool(j, "pieces.enabled", l.Formats);
  Bool(j, "pieces.preview", l.FormatPreview);
  Bool(j, "pieces.titles", l.FormatTitles);
  Bool(j, "pieces.numbers", l.FormatNumbers);
  Bool(j, "pieces.project", l.FormatProject);
  Bool(j, "pieces.identifiers", l.FormatIdentifiers);
  Bool(j, "pieces.size", l.FormatSize);
  Bool(j, "pieces.color", l.FormatColor);
  Bool(j, "pieces.info", l.FormatInfo);
  Bool(j, "pieces.sheetMaterial", l.FormatSheetMaterial);
  Bool(j, "pieces.sheetNumber", l.FormatSheetNumber);
  Bool(j, "pieces.resultInfo", l.FormatResultInfo);
  Bool(j, "pieces.additionalInfo.enabled", l.FormatAdditionalInfoOn);
  Str(j, "pieces.additionalInfo.text", l.FormatAdditionalInfo);
  Bool(j, "waste.enabled", l.Waste);
  Bool(j, "waste.preview", l.WastePreview);
  Bool(j, "waste.titles", l.WasteTitles);
  Bool(j, "waste.identifiers", l.WasteIdentifiers);
  Bool(j, "waste.sheetMaterial", l.WasteSheetMaterial);
  Bool(j, "waste.sheetNumber", l.WasteSheetNumber);
  Bool(j, "waste.sheetInfo", l.WasteSheetInfo);
  Bool(j, "waste.resultInfo", l.WasteResultInfo);
  Bool(j, "waste.additionalInfo.enabled", l.WasteAdditionalInfoOn);
  Str(j, "waste.additionalInfo.text", l.WasteAdditionalInfo);
  Bool(j, "footer.enabled", l.ShowFooter);
  Str(j, "footer.text", l.FooterText);
  // The name table of the enum gives the members of "textStyles"; false selects the lower-case
  // names of the sectioned layout inside them.
  TextStyles(j, "textStyles", false, l);
}

void ReadImportExportSection(const TJsonValue& j, TImportExport& e, TConfigParts aScope) {
  // As with the accept actions, the directories need cpPaths in addition to the scope that led
  // here, and the handlers below do not.
  if (aScope.Contains(cpPaths)) {
    Dir(j, "importDir", false, e.ImportDir);
    Dir(j, "exportDir", false, e.ExportDir);
    Dir(j, "exportResultDir", false, e.ExportResultDir);
  }
  Str(j, "prefferedHandlers.import", e.PrefferedImportHandler);
  Str(j, "prefferedHandlers.export", e.PrefferedExportHandler);
  Str(j, "prefferedHandlers.exportResult", e.PrefferedExportResultHandler);
}

void ReadResultsSection(const TJsonValue& j, TResults& r) {
  // In the flat layout the same fields are filled from the top of the document, in both of its
  // passes.
  Ext(j, "filter.maxWaste", r.FilterMaxWaste);
  Bool(j, "filter.includeRecyclableWaste", r.FilterIncludeRecyclableWaste);
  Enum(j, "bestSolutionCriterion", r.BestSolutionCriterion);
  Str(j, "prefferedPlotter", r.PrefferedPlotter);
}

// Every member of a document in the current layout that some scope reads (the members of
// the sections only cpConfig reads are that scope's business).
constexpr std::string_view kSectionedDocumentKeys[] = {
    "version", "defaultUnits", "config", "internet", "profiles", "ui", "acceptActions", "startOptions",
    "printProject", "printLabels", "importExport", "results", "stats", "backup", "internals",
};

// The members of a document in the current layout that hold an object, whatever the
// scope reads of them.
constexpr std::string_view kSectionedObjectKeys[] = {
    "config", "internet", "ui", "acceptActions", "startOptions", "printProject", "printLabels", "importExport",
    "results", "stats", "backup", "internals",
};

// The members of a document in the flat layout that hold an object, whatever the scope
// reads of them.
constexpr std::string_view kFlatObjectKeys[] = {
    "Config", "AcceptActions", "StartOptions", "ImportDir", "ExportDir", "ExportResultDir", "SaveUnusedPiecesDir",
    "SaveLeftStocksDir", "PrintLabelsTextStyles",
};

// The members of a document that hold an object are refused as anything else (null
// included), whatever the scope reads: the values they were meant to give would be
// missing without a word.
template <std::size_t N>
void CheckObjectMembers(const TJsonValue& aData, const std::string_view (&aKeys)[N]) {
  // Called for the refusal alone; the returned object is not needed here, because the section
  // readers look it up again.
  for (const std::string_view key : aKeys) C::Object(aData, key);
}

// Reads a document of the sectioned layout in the order of its steps: warnings, type checks,
// default units, then the parts the scope allows. The context is changed on the way, since the
// default units are stored in it for the profiles.
void ReadSectioned(const TJsonValue& aData, TSettingsBase& aSettings, TQvSettingsReader::TContext& aContext) {
  WarnUnreadMembers(aData, {kSectionedDocumentKeys});
  // Before the first write to the settings, so a section of the wrong type is refused while the
  // settings are still untouched, even a section outside the scope.
  CheckObjectMembers(aData, kSectionedObjectKeys);
  // Must come before the profiles: their time limits and percentages without a unit are read in
  // these units.
  TQvCheckedReader::DefaultUnits(aData, aContext.Units);
  const TConfigParts scope = aContext.Scope;
  if (scope.Contains(cpConfig)) {
    // The section readers write into the settings object itself. If a later section is refused,
    // the changes made here remain.
    if (const TJsonValue* s = Section(aData, "config")) ReadConfigSection(*s, *aSettings.GetConfig());
    if (const TJsonValue* s = Section(aData, "internet")) ReadInternetSection(*s, *aSettings.GetInternet());
  }
  // Does not depend on cpConfig, so profiles can be loaded alone, with the desktop sections left
  // as they are.
  if (scope.Contains(cpProfiles)) ReadProfiles(aData, "profiles", aSettings, aContext);
  if (scope.Contains(cpConfig)) {
    if (const TJsonValue* s = Section(aData, "ui")) ReadUiSection(*s, *aSettings.GetUiSettings());
    if (const TJsonValue* s = Section(aData, "acceptActions"))
      ReadAcceptActionsSection(*s, *aSettings.GetAcceptActions(), scope);
    // A section with a single member, so it is read here without a function of its own.
    if (const TJsonValue* s = Section(aData, "startOptions"))
      Bool(*s, "allowUseMoreStocksThanAvailable", aSettings.GetStartOptions()->AllowUseMoreStocksThanAvailable);
    if (const TJsonValue* s = Section(aData, "printProject")) ReadPrintProjectSection(*s, *aSettings.GetPrintProject());
    if (const TJsonValue* s = Section(aData, "printLabels")) ReadPrintLabelsSection(*s, aSettings.GetPrintLabels());
    if (const TJsonValue* s = Section(aData, "importExport"))
      ReadImportExportSection(*s, *aSettings.GetImportExport(), scope);
    if (const TJsonValue* s = Section(aData, "results")) ReadResultsSection(*s, *aSettings.GetResults());
    if (const TJsonValue* s = Section(aData, "stats")) Bool(*s, "allowSessionStats", aSettings.GetStats()->AllowSessionStats);
    // "backup" is accepted; nothing in it is read.
  }
  // Internals have a scope of their own, so a document that contains them has no effect on the
  // engine's tuning unless the caller asks for it. Their keys are not read in the flat layout at
  // all.
  if (scope.Contains(cpInternals))
    if (const TJsonValue* s = TQvCheckedReader::Object(aData, "internals")) {
      // Read into a copy: a bad value leaves the values in force as they were.
      TInternals internals = *aSettings.GetInternals();
      // Covers the warnings and the handler below covers the errors, so both name "internals" as
      // their place.
      const TJsonWarningPlace place(" in \"internals\"");
      try {
        TQvSettingsReader::ReadInternals(*s, internals);
      } catch (...) {
        RethrowWithWhere(" in \"internals\"");
      }
      *aSettings.GetInternals() = internals;
    }
}

// ---- Flat layout ----

void ReadFlatConfigFirst(const TJsonValue& j, TSettingsBase& s, TConfigParts aScope) {
  // First of two passes over the flat layout. It takes the nested objects "Config",
  // "AcceptActions" and "StartOptions" and a number of members at the top of the document.
  // ReadFlat runs it before the directories and the second pass, and a field that is set again
  // there ends with the later value.
  Ext(j, "FilterMaxWaste", s.GetResults()->FilterMaxWaste);
  Bool(j, "FilterIncludeRecyclableWaste", s.GetResults()->FilterIncludeRecyclableWaste);
  // "Config" is optional. Its fields are the same ones that the "config" section fills, with
  // member names that begin with a capital.
  if (const TJsonValue* c = Section(j, "Config")) {
    TConfig& cfg = *s.GetConfig();
    Int(*c, "ConfigDone", cfg.ConfigDone);
    Str(*c, "Branch", cfg.Branch);
    Str(*c, "DesignSoftware", cfg.DesignSoftware);
    Int(*c, "QualityLevel", cfg.QualityLevel);
    Bool(*c, "UsingStockUpdates", cfg.UsingStockUpdates);
    Bool(*c, "ReusingWaste", cfg.ReusingWaste);
    Bool(*c, "VariousSizes", cfg.VariousSizes);
    Bool(*c, "Using1D", cfg.Using1D);
    Bool(*c, "Using2D", cfg.Using2D);
    Enum(*c, "PieceIdentification", cfg.PieceIdentification);
    Enum(*c, "StockIdentification", cfg.StockIdentification);
    Bool(*c, "AutoGenerateStockId", cfg.AutoGenerateStockId);
    // The flat layout knows one template for both kinds. It is copied to the second field only if
    // it was given, so a document without it leaves both as they are.
    if (C::Text(*c, "AutoStockIdTemplate", cfg.AutoStock2dIdTemplate))
      cfg.AutoStock1dIdTemplate = cfg.AutoStock2dIdTemplate;
    Enum(*c, "Units", cfg.Units);
    Int(*c, "Precision", cfg.Precision);
    Bool(*c, "SeparateThousands", cfg.SeparateThousands);
    Enum(*c, "ElementDimsOnLists", cfg.ElementDimsOnLists);
    Enum(*c, "LeftSlantMeasurement", cfg.LeftSlantMeasurement);
    Enum(*c, "RightSlantMeasurement", cfg.RightSlantMeasurement);
  }
  if (const TJsonValue* a = Section(j, "AcceptActions")) {
    TAcceptActions& acc = *s.GetAcceptActions();
    Bool(*a, "MarkUsedElements", acc.MarkUsedElements);
    Bool(*a, "UpdateStocks", acc.UpdateStocks);
    Bool(*a, "AddReusableWasteToStocks", acc.AddReusableWasteToStocks);
    Bool(*a, "DeleteUsedElements", acc.DeleteUsedElements);
    Bool(*a, "DeleteUnusedElements", acc.DeleteUnusedElements);
    Bool(*a, "SaveUnusedElements", acc.SaveUnusedElements);
    Bool(*a, "DeleteUsedStocks", acc.DeleteUsedStocks);
    Bool(*a, "DeleteUnusedStocks", acc.DeleteUnusedStocks);
    Bool(*a, "SaveUnusedStocks", acc.SaveUnusedStocks);
    Bool(*a, "SaveReusableWaste", acc.SaveReusableWaste);
    // The same two directories may also stand at the top of the document. ReadFlat reads those
    // after this pass, so a value given there wins over the one in "AcceptActions".
    if (aScope.Contains(cpPaths)) {
      Dir(*a, "SaveUnusedPiecesDir", true, acc.SaveUnusedPiecesDir);
      Dir(*a, "SaveLeftStocksDir", true, acc.SaveLeftStocksDir);
    }
    // Read again from the top of the document by ReadFlatConfigSecond, where a given value
    // replaces this one.
    Str(*a, "PrefferedSaveUnusedPiecesHandler", acc.PrefferedSaveUnusedPiecesHandler);
    Str(*a, "PrefferedSaveLeftStocksHandler", acc.PrefferedSaveLeftStocksHandler);
  }
  if (const TJsonValue* o = Section(j, "StartOptions"))
    Bool(*o, "AllowUseMoreStocksThanAvailable", s.GetStartOptions()->AllowUseMoreStocksThanAvailable);
  TInternet& net = *s.GetInternet();
  Bool(j, "CheckForNewVersionAtStart", net.CheckForNewVersionAtStart);
  Bool(j, "CheckForNewVersionOncePerOn", net.CheckForNewVersionOncePerOn);
  // A plain number of hours, stored without conversion; the sectioned layout gives a time with a
  // unit instead.
  Int(j, "CheckForNewVersionOncePerHours", net.CheckForNewVersionOncePerHours);
  Bool(j, "AllowSessionStats", s.GetStats()->AllowSessionStats);
  Enum(j, "BestSolutionCriterion", s.GetResults()->BestSolutionCriterion);
  Bool(j, "AutoSelectBestTry", s.GetUiSettings()->AutoSelectBestTry);
  Bool(j, "AutoDeleteWorseTries", s.GetUiSettings()->AutoDeleteWorseTries);
  Bool(j, "ProxyEnabled", net.ProxyEnabled);
  Str(j, "ProxyHost", net.ProxyHost);
  Int(j, "ProxyPort", net.ProxyPort);
}

// Second pass over the flat layout. The members read here lie at the top of the document, with
// prefixes such as "PrintProject" and "PrintLabels" standing in for the sections of the other
// layout.
void ReadFlatConfigSecond(const TJsonValue& j, TSettingsBase& s) {
  TUiSettings& ui = *s.GetUiSettings();
  Int(j, "LanguageId", ui.LanguageId);
  Int(j, "ResultsBottomSliderSize", ui.ResultsBottomSliderSize);
  Int(j, "PlotSliderSize", ui.PlotSliderSize);
  Enum(j, "ResultsDateFilter", ui.ResultsDateFilter);
  Bool(j, "HideRollbackedResults", ui.HideRollbackedResults);

  // Fills the same structure as ReadPrintProjectSection. Fields for which the flat layout has no
  // member, such as SinglePieceSheetOrder, keep the values they had.
  TPrintProject& p = *s.GetPrintProject();
  Str(j, "PrintProjectPrinterDevice", p.PrinterDevice);
  Str(j, "PrintProjectPrinterDriver", p.PrinterDriver);
  Str(j, "PrintProjectPrinterPort", p.PrinterPort);
  Bool(j, "PrintProjectAutoMargins", p.AutoMargins);
  Ext(j, "PrintProjectMargin", p.Margin);
  Ext(j, "PrintProjectLeftMargin", p.LeftMargin);
  Ext(j, "PrintProjectTopMargin", p.TopMargin);
  Ext(j, "PrintProjectRightMargin", p.RightMargin);
  Ext(j, "PrintProjectBottomMargin", p.BottomMargin);
  Str(j, "PrintProjectFontName", p.FontName);
  Int(j, "PrintProjectFontCharset", p.FontCharset);
  Int(j, "PrintProjectFontSize", p.FontSize);
  Int(j, "PrintProjectPaperSize", p.PaperSize);
  Bool(j, "PrintProjectPortrait", p.Portrait);
  Int(j, "PrintProjectZoom", p.Zoom);
  Bool(j, "PrintProjectTables", p.Tables);
  Bool(j, "PrintProjectGroupTheSameSheets", p.GroupTheSameSheets);
  Bool(j, "PrintProjectDrawStatistics", p.DrawStatistics);
  Bool(j, "PrintProjectShowPageNumbers", p.ShowPageNumbers);
  Bool(j, "PrintProjectMarkWaste", p.MarkWaste);
  Bool(j, "PrintProjectPrintCutOrder", p.PrintCutOrder);
  Bool(j, "PrintProjectDimensionMainCuts", p.DimensionMainCuts);
  Bool(j, "PrintProjectAutoRotate", p.AutoRotate);
  Enum(j, "PrintProjectSchemaPieceIdentification", p.SchemaPieceIdentification);
  Bool(j, "PrintProjectJustScheme", p.JustScheme);

  // Fills the same structure as ReadPrintLabelsSection. FormatProject and FormatColor have no
  // member in this layout and stay as they are.
  TPrintLabelsSettings& l = s.GetPrintLabels();
  Str(j, "PrintLabelsPrinterDevice", l.PrinterDevice);
  Str(j, "PrintLabelsPrinterDriver", l.PrinterDriver);
  Str(j, "PrintLabelsPrinterPort", l.PrinterPort);
  Ext(j, "PrintLabelsLeftMargin", l.LeftMargin);
  Ext(j, "PrintLabelsTopMargin", l.TopMargin);
  Ext(j, "PrintLabelsRightMargin", l.RightMargin);
  Ext(j, "PrintLabelsBottomMargin", l.BottomMargin);
  Str(j, "PrintLabelsFontName", l.FontName);
  Int(j, "PrintLabelsFontCharset", l.FontCharset);
  Int(j, "PrintLabelsFontSize", l.FontSize);
  // A plain number, as in the sectioned layout; only the colours of the text styles are texts.
  UInt(j, "PrintLabelsFontColor", l.FontColor);
  FontStyles(j, "PrintLabelsFontStyle", l.FontStyle);
  Int(j, "PrintLabelsPaperSize", l.PaperSize);
  Bool(j, "PrintLabelsPortrait", l.Portrait);
  Int(j, "PrintLabelsZoom", l.Zoom);
  Bool(j, "PrintLabelsLogoOn", l.LogoOn);
  Str(j, "PrintLabelsLogo", l.Logo);
  Ext(j, "PrintLabelsHorizontalSpacing", l.HorizontalSpacing);
  Ext(j, "PrintLabelsVerticalSpacing", l.VerticalSpacing);
  Int(j, "PrintLabelsColumns", l.Columns);
  Int(j, "PrintLabelsRows", l.Rows);
  Ext(j, "PrintLabelsWidth", l.Width);
  Ext(j, "PrintLabelsHeight", l.Height);
  Ext(j, "PrintLabelsMargins", l.Margins);
  Ext(j, "PrintLabelsLineSpacing", l.LineSpacing);
  Enum(j, "PrintLabelsOrder", l.Order);
  Bool(j, "PrintLabelsFrames", l.Frames);
  Bool(j, "PrintLabelsHighContrast", l.HighContrast);
  Bool(j, "PrintLabelsFormats", l.Formats);
  Bool(j, "PrintLabelsFormatPreview", l.FormatPreview);
  Bool(j, "PrintLabelsFormatTitles", l.FormatTitles);
  Bool(j, "PrintLabelsFormatNumbers", l.FormatNumbers);
  Bool(j, "PrintLabelsFormatIdentifiers", l.FormatIdentifiers);
  Bool(j, "PrintLabelsFormatSize", l.FormatSize);
  Bool(j, "PrintLabelsFormatInfo", l.FormatInfo);
  Bool(j, "PrintLabelsFormatSheetMaterial", l.FormatSheetMaterial);
  Bool(j, "PrintLabelsFormatSheetNumber", l.FormatSheetNumber);
  Bool(j, "PrintLabelsFormatResultInfo", l.FormatResultInfo);
  Bool(j, "PrintLabelsFormatAdditionalInfoOn", l.FormatAdditionalInfoOn);
  Str(j, "PrintLabelsFormatAdditionalInfo", l.FormatAdditionalInfo);
  Bool(j, "PrintLabelsWaste", l.Waste);
  Bool(j, "PrintLabelsWastePreview", l.WastePreview);
  Bool(j, "PrintLabelsWasteTitles", l.WasteTitles);
  Bool(j, "PrintLabelsWasteIdentifiers", l.WasteIdentifiers);
  Bool(j, "PrintLabelsWasteSheetMaterial", l.WasteSheetMaterial);
  Bool(j, "PrintLabelsWasteSheetNumber", l.WasteSheetNumber);
  Bool(j, "PrintLabelsWasteSheetInfo", l.WasteSheetInfo);
  Bool(j, "PrintLabelsWasteResultInfo", l.WasteResultInfo);
  Bool(j, "PrintLabelsWasteAdditionalInfoOn", l.WasteAdditionalInfoOn);
  Str(j, "PrintLabelsWasteAdditionalInfo", l.WasteAdditionalInfo);
  Bool(j, "PrintLabelsShowFooter", l.ShowFooter);
  Str(j, "PrintLabelsFooterText", l.FooterText);
  // The text styles are an object even in this layout. Passing true selects the capitalised names
  // "Size", "Style" and "Color" inside it.
  TextStyles(j, "PrintLabelsTextStyles", true, l);

  TImportExport& ie = *s.GetImportExport();
  Str(j, "PrefferedImportHandler", ie.PrefferedImportHandler);
  Str(j, "PrefferedExportHandler", ie.PrefferedExportHandler);
  Str(j, "PrefferedExportResultHandler", ie.PrefferedExportResultHandler);
  TAcceptActions& acc = *s.GetAcceptActions();
  // These two handlers may have been set from "AcceptActions" in the first pass. A value at the
  // top of the document replaces them, and an absent one leaves them alone.
  Str(j, "PrefferedSaveUnusedPiecesHandler", acc.PrefferedSaveUnusedPiecesHandler);
  Str(j, "PrefferedSaveLeftStocksHandler", acc.PrefferedSaveLeftStocksHandler);
  Str(j, "PrefferedPlotter", s.GetResults()->PrefferedPlotter);
  Int(j, "SavePlotSimulationSpeed", ui.SavePlotSimulationSpeed);
}

// Reads a document of the flat layout. The order decides which value wins where the layout has two
// places for one field: first the nested objects, then the directories at the top, then the
// remaining members at the top. Default units are not read, as the flat layout has none.
void ReadFlat(const TJsonValue& aData, TSettingsBase& aSettings, const TQvSettingsReader::TContext& aContext) {
  // Before any write, so a member of the wrong type is refused with the settings unchanged.
  CheckObjectMembers(aData, kFlatObjectKeys);
  const TConfigParts scope = aContext.Scope;
  if (scope.Contains(cpConfig)) ReadFlatConfigFirst(aData, aSettings, scope);
  // Stands outside the cpConfig test, so a load with cpPaths alone takes over the directories and
  // nothing else.
  if (scope.Contains(cpPaths)) {
    TImportExport& ie = *aSettings.GetImportExport();
    Dir(aData, "ImportDir", true, ie.ImportDir);
    Dir(aData, "ExportDir", true, ie.ExportDir);
    Dir(aData, "ExportResultDir", true, ie.ExportResultDir);
    TAcceptActions& acc = *aSettings.GetAcceptActions();
    Dir(aData, "SaveUnusedPiecesDir", true, acc.SaveUnusedPiecesDir);
    Dir(aData, "SaveLeftStocksDir", true, acc.SaveLeftStocksDir);
  }
  if (scope.Contains(cpConfig)) ReadFlatConfigSecond(aData, aSettings);
  // Last, so a refused profile is reported after the other parts have been stored; the profiles in
  // force then stay.
  if (scope.Contains(cpProfiles)) ReadProfiles(aData, "TryConfigs", aSettings, aContext);
}


// Every member the flat layout reads, in any scope: at the top of a document and in an
// element of "TryConfigs".
constexpr std::string_view kFlatDocumentKeys[] = {
    "version", "FilterMaxWaste", "FilterIncludeRecyclableWaste", "Config", "AcceptActions", "StartOptions",
    "CheckForNewVersionAtStart", "CheckForNewVersionOncePerOn", "CheckForNewVersionOncePerHours",
    "AllowSessionStats", "BestSolutionCriterion", "AutoSelectBestTry", "AutoDeleteWorseTries", "ProxyEnabled",
    "ProxyHost", "ProxyPort", "ImportDir", "ExportDir", "ExportResultDir", "SaveUnusedPiecesDir",
    "SaveLeftStocksDir", "LanguageId", "ResultsBottomSliderSize", "PlotSliderSize", "ResultsDateFilter",
    "HideRollbackedResults", "PrintProjectPrinterDevice", "PrintProjectPrinterDriver",
    "PrintProjectPrinterPort", "PrintProjectAutoMargins", "PrintProjectMargin", "PrintProjectLeftMargin",
    "PrintProjectTopMargin", "PrintProjectRightMargin", "PrintProjectBottomMargin", "PrintProjectFontName",
    "PrintProjectFontCharset", "PrintProjectFontSize", "PrintProjectPaperSize", "PrintProjectPortrait",
    "PrintProjectZoom", "PrintProjectTables", "PrintProjectGroupTheSameSheets", "PrintProjectDrawStatistics",
    "PrintProjectShowPageNumbers", "PrintProjectMarkWaste", "PrintProjectPrintCutOrder",
    "PrintProjectDimensionMainCuts", "PrintProjectAutoRotate", "PrintProjectSchemaPieceIdentification",
    "PrintProjectJustScheme", "PrintLabelsPrinterDevice", "PrintLabelsPrinterDriver",
    "PrintLabelsPrinterPort", "PrintLabelsLeftMargin", "PrintLabelsTopMargin", "PrintLabelsRightMargin",
    "PrintLabelsBottomMargin", "PrintLabelsFontName", "PrintLabelsFontCharset", "PrintLabelsFontSize",
    "PrintLabelsFontColor", "PrintLabelsFontStyle", "PrintLabelsPaperSize", "PrintLabelsPortrait",
    "PrintLabelsZoom", "PrintLabelsLogoOn", "PrintLabelsLogo", "PrintLabelsHorizontalSpacing",
    "PrintLabelsVerticalSpacing", "PrintLabelsColumns", "PrintLabelsRows", "PrintLabelsWidth",
    "PrintLabelsHeight", "PrintLabelsMargins", "PrintLabelsLineSpacing", "PrintLabelsOrder",
    "PrintLabelsFrames", "PrintLabelsHighContrast", "PrintLabelsFormats", "PrintLabelsFormatPreview",
    "PrintLabelsFormatTitles", "PrintLabelsFormatNumbers", "PrintLabelsFormatIdentifiers",
    "PrintLabelsFormatSize", "PrintLabelsFormatInfo", "PrintLabelsFormatSheetMaterial",
    "PrintLabelsFormatSheetNumber", "PrintLabelsFormatResultInfo", "PrintLabelsFormatAdditionalInfoOn",
    "PrintLabelsFormatAdditionalInfo", "PrintLabelsWaste", "PrintLabelsWastePreview",
    "PrintLabelsWasteTitles", "PrintLabelsWasteIdentifiers", "PrintLabelsWasteSheetMaterial",
    "PrintLabelsWasteSheetNumber", "PrintLabelsWasteSheetInfo", "PrintLabelsWasteResultInfo",
    "PrintLabelsWasteAdditionalInfoOn", "PrintLabelsWasteAdditionalInfo", "PrintLabelsShowFooter",
    "PrintLabelsFooterText", "PrintLabelsTextStyles", "PrefferedImportHandler", "PrefferedExportHandler",
    "PrefferedExportResultHandler", "PrefferedSaveUnusedPiecesHandler", "PrefferedSaveLeftStocksHandler",
    "PrefferedPlotter", "SavePlotSimulationSpeed", "TryConfigs",
};
// Has to name what ReadProfileFlat reads. A member read there but missing here would be taken over
// and yet be reported as not read.
constexpr std::string_view kFlatProfileKeys[] = {
    "Name", "Active", "MaxCombs", "MaxCombsOn", "MaxPaneTime", "MaxPaneTimeOn", "MaxTime", "MaxTimeOn",
    "MinWastePercentOn", "MinWastePercent", "DynMethodSwitchOn", "DynMethodSwitch", "LastPaneFastMetOn",
    "LastPaneFastMet", "SheetOrder", "SwitchSheetOrderThreshold", "SwitchSheetOrderThresholdOn",
    "SmallSheetTries", "SmallSheetTriesOn", "RandomTries", "AdaptiveSheetOrderChangeOn",
    "AdaptiveSheetOrderChangeThreshold", "AdaptiveSheetOrderChangeMaxTries",
    "AdaptiveSheetOrderChangeMaxCycles", "FirstTryDirection", "FirstStepTries", "NextStepTries",
    "OptimizationLevels", "AiLevel", "AdaptiveDepth",
};

// An exact comparison that respects case, so "name" is not found in the flat profile table, which
// has "Name". The tables are short enough to be searched from the front.
template <std::size_t N>
bool IsOneOf(const std::string_view (&aKeys)[N], std::string_view aName) {
  return std::find(std::begin(aKeys), std::end(aKeys), aName) != std::end(aKeys);
}

// The flat layout is chosen by the absence of "version" 2: a document written for the
// current layout without it would lose its profiles and units silently. Each member the
// flat layout does not read is named.
void WarnUnreadFlatMembers(const TJsonValue& aData) {
  static constexpr char kWhy[] =
      "a settings document without \"version\" 2 is read in the older flat layout, which does not read it "
      "(\"version\": 2 chooses the current layout)";
  // Holds views of the names inside aData, which outlives this function, so no text is copied.
  std::set<std::string_view> seen;
  // An unknown name is reported at each occurrence. A known one passes the first time, and a
  // repetition is reported as a duplicate, because insert fails when the name is already in the
  // set.
  for (const TJsonPair& pair : aData.Pairs())
    if (!IsOneOf(kFlatDocumentKeys, pair.Name))
      JsonWarning(vm::Format("Member %s is not read: %s%s", QuoteForMessage(pair.Name), kWhy, JsonWarningPlace()));
    else if (!seen.insert(pair.Name).second)
      JsonWarning(DuplicateMemberMessage(pair.Name));
  // Looks into the profiles only when they are an array; what else the member may be is reported
  // by ReadProfiles.
  const TJsonValue* profiles = aData.Find("TryConfigs");
  if (!profiles || !profiles->IsArray()) return;
  for (std::size_t i = 0; i < profiles->Count(); ++i) {
    const TJsonValue& profile = *profiles->Item(i);
    // An element that is no object has no members to go through. It is passed over here, as
    // ReadProfiles refuses it with an error of its own.
    if (!profile.IsObject()) continue;
    // Duplicates count within one profile. Without the reset, "Name" in the second profile would
    // be reported as a repetition of the first one's.
    seen.clear();
    for (const TJsonPair& pair : profile.Pairs())
      if (!IsOneOf(kFlatProfileKeys, pair.Name)) {
        JsonWarning(vm::Format("Member %s of %s is not read: %s%s", QuoteForMessage(pair.Name),
                               ElementWhere("TryConfigs", i, profile), kWhy, JsonWarningPlace()));
      } else if (!seen.insert(pair.Name).second) {
        // DuplicateMemberMessage is given the name alone, so the place is set around it to tell in
        // which profile the member stands.
        const TJsonWarningPlace place(" at " + ElementWhere("TryConfigs", i, profile));
        JsonWarning(DuplicateMemberMessage(pair.Name));
      }
  }
}

}  // namespace

// The newest layout of a settings document this reader knows.
constexpr int32_t kCurrentSettingsLayout = 2;

// Takes a parsed document. A value that is no object changes nothing and still returns true, so
// callers who need to know must test it before. Refused values are thrown. Without "version" or
// with 1 the flat layout is read, with 2 the sectioned one, with 3 the sectioned one after a
// warning, and 0 is refused.
bool TQvSettingsReader::Load(const TJsonValue& aData, TSettingsBase& aSettings, TConfigParts aScope) {
  if (!aData.IsObject()) return true;
  // Created before the first warning can be given and kept until the load ends, also when it ends
  // with an exception.
  const TJsonWarningSummary summary;
  TContext context;
  // The default for a document without "version"; the read below overwrites it only if the member
  // is there.
  context.Version = 1;
  // The version chooses the layout: a version that is no whole number from 1 up would
  // silently read the wrong one.
  if (TQvCheckedReader::Int32(aData, "version", context.Version) && context.Version < 1)
    TQvCheckedReader::Refuse("version", context.Version, "at least 1");
  // A version above the current layout's is read as the current layout: said, since a
  // document written for another layout may lose what that layout would have read.
  if (context.Version > kCurrentSettingsLayout)
    JsonWarning(vm::Format("Member \"version\" is %d, a layout this reader does not know: the document is read in "
                           "the current layout (\"version\": %d)%s",
                           static_cast<int64_t>(context.Version), static_cast<int64_t>(kCurrentSettingsLayout),
                           JsonWarningPlace()));
  // The scope travels with the context, so the section readers can ask for cpPaths where a section
  // mixes directories with other values.
  context.Scope = aScope;
  if (context.Version < 2) {
    // Run ahead of the reading and whatever the scope, so the hint about a missing "version" is
    // given even if a value is refused afterwards.
    WarnUnreadFlatMembers(aData);
    ReadFlat(aData, aSettings, context);
  }
  else ReadSectioned(aData, aSettings, context);
  return true;
}

// Returns false for a text that is no JSON or holds no object, with the settings untouched. A
// stream that cannot be read and a value that is refused are thrown, so false means "not a
// settings document" and not "a bad one".
bool TQvSettingsReader::Load(std::istream& aStream, TSettingsBase& aSettings, TConfigParts aScope) {
  std::string text;
  try {
    // Takes the bytes as they are; reading with the >> operator would drop the white space,
    // including that inside strings.
    text.assign(std::istreambuf_iterator<char>(aStream), std::istreambuf_iterator<char>());
  } catch (const std::exception& e) {
    // A stream over a directory or a failing device: an error of its own, not "no JSON".
    throw EQvConfigError(vm::Format("Cannot read settings: %s", EscapeForLog(e.what())));
  }
  // The iterators read from the stream's buffer and do not set the stream's own state, so a stream
  // that was already marked as failed is noticed by this test.
  if (aStream.bad()) throw EQvConfigError("Cannot read settings: the stream failed");
  TJsonValuePtr doc;
  try {
    doc = ParseJson(text);
  } catch (const EJsonParseError&) {
    return false;
  }
  // Tested here because the Load for a parsed value would answer true.
  if (!doc->IsObject()) return false;
  return Load(*doc, aSettings, aScope);
}

// Unlike the stream form this reports each failure as an exception that names the file: not
// readable, not JSON, no object, or a refused value.
void TQvSettingsReader::LoadFile(const std::string& aPath, TSettingsBase& aSettings, TConfigParts aScope) {
  std::string text, cause;
  // The reader gives the reason for the failure in cause, which goes into the message as it is.
  if (!ReadWholeFile(aPath, text, cause))
    throw EQvConfigError(vm::Format("Cannot read config file \"%s\": %s", EscapeForLog(aPath), cause));
  TJsonValuePtr doc;
  try {
    doc = ParseJson(text);
  } catch (const EJsonParseError& e) {
    throw EQvConfigError(vm::Format("Config file \"%s\" is not valid JSON: %s", EscapeForLog(aPath), e.Message()));
  }
  // Caught before Load, which would accept such a document silently and change nothing.
  if (!doc->IsObject())
    throw EQvConfigError(vm::Format("Config file \"%s\" does not hold a JSON object!", EscapeForLog(aPath)));
  // In force while Load runs, so its warnings can name the file. Errors get the same text from the
  // handler below.
  const TJsonWarningPlace place(" in file " + QuoteForMessage(aPath));
  try {
    // The result needs no test: the document is known to be an object, and Load then either
    // returns true or throws.
    Load(*doc, aSettings, aScope);
  } catch (...) {
    RethrowWithWhere(" in file " + QuoteForMessage(aPath));
  }
}

// Chooses the layout by the context and not by the profile, which has no version of its own. A
// caller who reads a single profile must set Version, and from version 2 on also Units, since bare
// times and percentages are read in them.
void TQvSettingsReader::ReadProfile(const TJsonValue& aJson, TTryConfig& aTryConfig, const TContext& aContext) {
  if (aContext.Version >= 2) ReadProfileSectioned(aJson, aTryConfig, aContext);
  else ReadProfileFlat(aJson, aTryConfig);
}

namespace {

// Every member of "internals" ReadInternals reads.
constexpr std::string_view kInternalsKeys[] = {
    "grouping.bigBoundary", "grouping.midBoundary", "grouping.bigLimit", "grouping.midLimit",
    "bestSolutionCriteria.wasteWeight", "bestSolutionCriteria.recycledWeight",
    "bestSolutionCriteria.usedFieldWeight", "bestSolutionCriteria.notUsedWeight",
    "bestSolutionCriteria.fieldWeight", "bestSolutionCriteria.layoutQualityWeight",
    "bestSolutionCriteria.layoutScoreWeight", "bestSolutionCriteria.wasteQualityWeight",
    "equalAndMoreEqual.bigThreshold", "adaptive.threshold", "priority.allUsedWeightMax",
    "priority.criticalWeightMax", "priority.highWeightMax", "priority.normalWeightMax",
};

}  // namespace

// Overwrites the values that the document gives and keeps the others. It writes straight into
// aInternals, so a refused value leaves the earlier ones changed; ReadSectioned therefore passes a
// copy and stores it afterwards. Each number is held within a million by CInternal, but the values
// are not compared with one another.
void TQvSettingsReader::ReadInternals(const TJsonValue& aJson, TInternals& aInternals) {
  WarnUnreadMembers(aJson, {kInternalsKeys});
  // Its groups are objects, as a profile's sections are.
  const auto Section = [](const TJsonValue& aParent, std::string_view aKey) { return C::Object(aParent, aKey); };
  // Error messages name the key inside the group, such as "bigLimit", because the group and not
  // the whole of "internals" is passed to the read.
  if (const TJsonValue* g = Section(aJson, "grouping")) {
    CInternal(*g, "bigBoundary", aInternals.Grouping.BigBoundary);
    CInternal(*g, "midBoundary", aInternals.Grouping.MidBoundary);
    CInternal(*g, "bigLimit", aInternals.Grouping.BigLimit);
    CInternal(*g, "midLimit", aInternals.Grouping.MidLimit);
  }
  if (const TJsonValue* b = Section(aJson, "bestSolutionCriteria")) {
    TBestSolutionCriteria& c = aInternals.BestSolutionCriteria;
    CInternal(*b, "wasteWeight", c.WasteWeight);
    CInternal(*b, "recycledWeight", c.RecycledWeight);
    CInternal(*b, "usedFieldWeight", c.UsedFieldWeight);
    CInternal(*b, "notUsedWeight", c.NotUsedWeight);
    CInternal(*b, "fieldWeight", c.FieldWeight);
    CInternal(*b, "layoutQualityWeight", c.LayoutQualityWeight);
    CInternal(*b, "layoutScoreWeight", c.LayoutScoreWeight);
    CInternal(*b, "wasteQualityWeight", c.WasteQualityWeight);
  }
  // Groups with one value; an absent group leaves its threshold as it was.
  if (const TJsonValue* e = Section(aJson, "equalAndMoreEqual")) CInternal(*e, "bigThreshold", aInternals.EqualAndMoreEqual.BigThreshold);
  if (const TJsonValue* a = Section(aJson, "adaptive")) CInternal(*a, "threshold", aInternals.Adaptive.Threshold);
  if (const TJsonValue* p = Section(aJson, "priority")) {
    CInternal(*p, "allUsedWeightMax", aInternals.Priority.AllUsedWeightMax);
    CInternal(*p, "criticalWeightMax", aInternals.Priority.CriticalWeightMax);
    CInternal(*p, "highWeightMax", aInternals.Priority.HighWeightMax);
    CInternal(*p, "normalWeightMax", aInternals.Priority.NormalWeightMax);
  }
}

// These functions give the key tables to ReaderMemberTables. The spans point to constants of this
// file and stay valid while the program runs, and the warnings use the same tables, so both show
// the same keys.
TReaderKeys SettingsDocumentMemberKeys() { return kSectionedDocumentKeys; }
TReaderKeys ProfileMemberKeys() { return kProfileKeys; }
TReaderKeys InternalsMemberKeys() { return kInternalsKeys; }
TReaderKeys FlatDocumentMemberKeys() { return kFlatDocumentKeys; }
TReaderKeys FlatProfileMemberKeys() { return kFlatProfileKeys; }

}  // namespace qv
