/*
 * Holds the settings of optimisation profiles and turns them into text keys, difference sets and
 * binary records. A new profile takes its defaults from InitConfig, which derives the switch time
 * from a benchmark figure kept in one process-wide atomic, so the first construction may have to
 * wait for the measurement. Records are read back purely by position, so Save and Load must agree
 * field by field, and Load also follows older layouts. The list owns its profiles and hands out
 * plain pointers to them.
 */
#include "uTryConfig.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "uVmBinaryStream.h"
#include "uVmExceptions.h"
#include "uVmFormat.h"
#include "uVmProcessPriority.h"
#include "uVmStreams.h"

namespace qv {

namespace {

// Result of the processor benchmark in milliseconds; 0 = not measured yet.
std::atomic<int64_t> gCpuBenchmarkMs{0};

// Returns 0 to let the caller measure instead. The whole text must be one positive decimal number:
// "250" gives 250, while "250ms" and "-5" give 0.
int64_t BenchmarkFromEnvironment() {
  const char* text = std::getenv("VM_CPU_BENCHMARK_MS");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || v <= 0) return 0;
  return v;
}

[[noreturn]] void RaiseIndex(int aIdx) {
  throw EListError(vm::Format("List index out of bounds (%d)", aIdx));
}

}  // namespace

// ---------------------------------------------------------------------------
// TTryConfig

TTryConfig::TTryConfig(std::string aName) {
  InitConfig();
  theName = std::move(aName);
  theActive = true;
}

// The copy constructor takes over the switch time as it stands, so copying never runs the
// benchmark.
std::unique_ptr<TTryConfig> TTryConfig::Copy(const TTryConfig& aOther) {
  return std::make_unique<TTryConfig>(aOther);
}

void TTryConfig::InitConfig() {
  theMaxCombs = 5000;
  theMaxCombsOn = false;
  theMaxPaneTime = 5;
  theMaxPaneTimeOn = false;
  theMaxTime = 0;
  theMaxTimeOn = false;
  theMinWastePercent = 0;
  theMinWastePercentOn = false;
  // These are bits 0, 1, 2, 3, 5 and 7, so Bits() gives 1 + 2 + 4 + 8 + 32 + 128 = 175.
  theOptimizationLevels = {olPredict, olLastSheetOptimization, olGrouping, olFirstFullFit, olEqualAndMoreEqual,
                           olAdaptive};
  theDynMethodSwitch = CalcDynMethodSwitch();
  theDynMethodSwitchOn = true;
  theLastPaneFastMet = 80;
  theLastPaneFastMetOn = true;
  theSheetOrder = soFromLarge;
  theSwitchSheetOrderThresholdOn = false;
  theSwitchSheetOrderThreshold = 20;
  theSmallSheetTriesOn = false;
  theSmallSheetTries = 5;
  theRandomTries = 10;
  theAdaptiveSheetOrderChangeOn = true;
  theAdaptiveSheetOrderChangeThreshold = 15;
  theAdaptiveSheetOrderChangeMaxTries = 3;
  theAdaptiveSheetOrderChangeMaxCycles = 1;
  theFirstTryDirection = tdAuto;
  theFirstStepTries = kUnlimited;
  theNextStepTries = 1;
  theAiLevel = 0;
  theAdaptiveDepth = 5;
}

// Integer arithmetic and memory moves that only measure the machine's speed. The
// values computed are thrown away, but every step goes through memory the
// compiler must assume is observed, so no step can be folded or dropped.
int64_t TTryConfig::RunCpuBenchmark() {
  vm::TVmProcessPriority priority;
  priority.RaiseToHigh();  // a refusal only makes the figure a little noisier
  std::vector<uint8_t> buffer1(10000, 0);
  std::vector<uint8_t> buffer2(10000, 0);
  volatile uint8_t* sink = buffer1.data();
  const auto start = std::chrono::steady_clock::now();
  for (int64_t i = 1; i <= 100000000; ++i) {
    volatile int64_t c = 2 * i;
    // c holds 2 * i, so this yields 4 * i / i = 4 on every pass; the multiplication and the 64-bit
    // division are the work being timed.
    if (i != 0) c = 2 * c / i;
    sink[0] = static_cast<uint8_t>(c);
  }
  for (int i = 0; i < 100000; ++i) {
    std::memcpy(buffer2.data(), buffer1.data(), buffer1.size());
    // Emits no instruction but claims to read memory, so the compiler must complete each copy. The
    // loop moves 100000 * 10000 bytes, 1 GB in all.
    asm volatile("" : : "r"(buffer2.data()) : "memory");
  }
  const auto stop = std::chrono::steady_clock::now();
  priority.Restore();
  return std::chrono::duration_cast<std::chrono::milliseconds>(stop - start).count();
}

// Clamps after converting: 250 ms is 0.25 and becomes 0.3, 4200 ms stays 4.2, and 12000 ms becomes
// 10.
Extended TTryConfig::DynMethodSwitchFromBenchmark(int64_t aMs) {
  Extended seconds = static_cast<Extended>(aMs) / 1000;
  if (seconds > 10) seconds = 10;
  if (seconds < 0.3L) seconds = 0.3L;
  return seconds;
}

// Takes the stored figure first, then the environment, and measures only when neither gives one.
// The result is stored for later calls.
Extended TTryConfig::CalcDynMethodSwitch() {
  int64_t ms = gCpuBenchmarkMs.load();
  if (ms == 0) {
    ms = BenchmarkFromEnvironment();
    if (ms == 0) ms = RunCpuBenchmark();
    // 0 means not measured, so a run that rounds down to 0 ms is stored as 1; otherwise the next
    // call would measure again.
    if (ms <= 0) ms = 1;
    gCpuBenchmarkMs.store(ms);
  }
  return DynMethodSwitchFromBenchmark(ms);
}

// A negative figure is stored as 0 and so also clears the result. Existing profiles keep the
// switch time they have.
void TTryConfig::SetCpuBenchmarkMs(int64_t aMs) { gCpuBenchmarkMs.store(aMs < 0 ? 0 : aMs); }

// Looks the size up by level, so level 2 gives 80. SetAiLevel and Load accept any number, which is
// why the range is checked before indexing.
int32_t TTryConfig::GetGaPopulations() const {
  static const int32_t kPopulations[] = {20, 50, 80, 140, 200};
  if (theAiLevel < 0 || theAiLevel > 4) throw vm::Exception("Unknown AI level!");
  return kPopulations[theAiLevel];
}

int32_t TTryConfig::GetGaIndividuals() const {
  static const int32_t kIndividuals[] = {15, 20, 25, 30, 40};
  if (theAiLevel < 0 || theAiLevel > 4) throw vm::Exception("Unknown AI level!");
  return kIndividuals[theAiLevel];
}

// Flattens the settings to integers in a fixed order; flags become 0 or 1 and the switch time
// becomes thousandths of a second. A default profile starts "5000;0;5;0;0;0;0;0;175;". A setting
// left out here would let two profiles that differ only in it share a key.
std::string TTryConfig::GetKey() const {
  const int64_t values[] = {theMaxCombs,
                            theMaxCombsOn,
                            theMaxPaneTime,
                            theMaxPaneTimeOn,
                            theMaxTime,
                            theMaxTimeOn,
                            theMinWastePercent,
                            theMinWastePercentOn,
                            theOptimizationLevels.Bits(),
                            vm::Round(theDynMethodSwitch * 1000),
                            theDynMethodSwitchOn,
                            theLastPaneFastMet,
                            theLastPaneFastMetOn,
                            theSheetOrder,
                            theSwitchSheetOrderThresholdOn,
                            theSwitchSheetOrderThreshold,
                            theSmallSheetTriesOn,
                            theSmallSheetTries,
                            theRandomTries,
                            theAdaptiveSheetOrderChangeOn,
                            theAdaptiveSheetOrderChangeThreshold,
                            theAdaptiveSheetOrderChangeMaxTries,
                            theAdaptiveSheetOrderChangeMaxCycles,
                            theFirstTryDirection,
                            theFirstStepTries,
                            theNextStepTries,
                            theAiLevel,
                            theAdaptiveDepth};
  std::string key;
  for (int64_t v : values) {
    if (!key.empty()) key += ';';
    key += std::to_string(v);
  }
  return key;
}

// A limit counts as different when its switch or its value differs, even if it is switched off in
// both profiles. Name and active flag are not compared.
TTryConfigDiffs TTryConfig::Diff(const TTryConfig& aOther) const {
  TTryConfigDiffs d;
  auto pair = [](bool aOn1, bool aOn2, bool aValuesDiffer) { return aOn1 != aOn2 || aValuesDiffer; };
  if (pair(theMaxCombsOn, aOther.theMaxCombsOn, theMaxCombs != aOther.theMaxCombs)) d.Include(ptdMaxCombs);
  if (pair(theMaxPaneTimeOn, aOther.theMaxPaneTimeOn, theMaxPaneTime != aOther.theMaxPaneTime))
    d.Include(ptdMaxPaneTime);
  if (pair(theMaxTimeOn, aOther.theMaxTimeOn, theMaxTime != aOther.theMaxTime)) d.Include(ptdMaxTime);
  if (pair(theMinWastePercentOn, aOther.theMinWastePercentOn, theMinWastePercent != aOther.theMinWastePercent))
    d.Include(ptdMinWastePercent);
  if (theOptimizationLevels != aOther.theOptimizationLevels) d.Include(ptdOptimizationLevels);
  {
    const Extended a = theDynMethodSwitch;
    const Extended b = aOther.theDynMethodSwitch;
    // Times are floating-point, so a gap of up to a millionth of a second counts as equal.
    const bool equal = (a > b ? a - b : b - a) <= 0.000001L;
    if (pair(theDynMethodSwitchOn, aOther.theDynMethodSwitchOn, !equal)) d.Include(ptdDynMethodSwitch);
  }
  if (pair(theLastPaneFastMetOn, aOther.theLastPaneFastMetOn, theLastPaneFastMet != aOther.theLastPaneFastMet))
    d.Include(ptdLastPaneFastMet);
  {
    bool differ = theSheetOrder != aOther.theSheetOrder;
    // With the same order on both sides, only the settings tied to that order count: two soRandom
    // profiles differ by theRandomTries, whatever their theSmallSheetTries.
    if (!differ) {
      switch (theSheetOrder) {
        case soFromLarge:
          differ = theSwitchSheetOrderThresholdOn != aOther.theSwitchSheetOrderThresholdOn ||
                   theSwitchSheetOrderThreshold != aOther.theSwitchSheetOrderThreshold;
          break;
        case soFromSmall:
          differ = theSmallSheetTriesOn != aOther.theSmallSheetTriesOn ||
                   theSmallSheetTries != aOther.theSmallSheetTries;
          break;
        case soRandom:
          differ = theRandomTries != aOther.theRandomTries;
          break;
        default:
          break;
      }
    }
    if (differ) d.Include(ptdSheetOrder);
  }
  if (theFirstTryDirection != aOther.theFirstTryDirection) d.Include(ptdFormatPlacementDir);
  if (theFirstStepTries != aOther.theFirstStepTries) d.Include(ptdFirstStepTries);
  if (theNextStepTries != aOther.theNextStepTries) d.Include(ptdNextStepTries);
  // Depth is compared only when both profiles have olAdaptive; if just one has it,
  // ptdOptimizationLevels already reports a difference.
  if (theOptimizationLevels.Contains(olAdaptive) && aOther.theOptimizationLevels.Contains(olAdaptive) &&
      theAdaptiveDepth != aOther.theAdaptiveDepth)
    d.Include(ptdAdaptiveDepth);
  if (aOther.theOptimizationLevels.Contains(olAI) && theAiLevel != aOther.theAiLevel) d.Include(ptdAI);
  return d;
}

namespace {

// Enumerations read from a record: a value that does not fit the byte becomes
// 255, which every user of the field rejects as unknown.
TSheetOrder SheetOrderFromRecord(int32_t aValue) {
  // A plain cast would keep only the low byte, so 257 would pass as 1, soFromSmall.
  return static_cast<TSheetOrder>(aValue >= 0 && aValue <= 255 ? aValue : 255);
}

Extended SecondsFromRecord(int32_t aValue) { return static_cast<Extended>(aValue); }

}  // namespace

// The order and type of these writes are the version 52 layout. Changing either needs a new
// kRecordVersion and a matching branch in Load.
bool TTryConfig::Save(vm::TVmStream& aStream) const {
  vm::TVmBinaryStream bs(aStream);
  bs.WriteWord(kRecordVersion);
  bs.WriteString(theName);
  bs.WriteBoolean(theActive);
  bs.WriteInteger(theMaxCombs);
  bs.WriteBoolean(theMaxCombsOn);
  bs.WriteInteger(theMaxPaneTime);
  bs.WriteBoolean(theMaxPaneTimeOn);
  bs.WriteInteger(theMaxTime);
  bs.WriteBoolean(theMaxTimeOn);
  bs.WriteInteger(theMinWastePercent);
  bs.WriteBoolean(theMinWastePercentOn);
  bs.WriteExtended(theDynMethodSwitch);
  bs.WriteBoolean(theDynMethodSwitchOn);
  bs.WriteInteger(theLastPaneFastMet);
  bs.WriteBoolean(theLastPaneFastMetOn);
  bs.WriteInteger(theSheetOrder);
  bs.WriteInteger(theSwitchSheetOrderThreshold);
  bs.WriteBoolean(theSwitchSheetOrderThresholdOn);
  bs.WriteInteger(theSmallSheetTries);
  bs.WriteBoolean(theSmallSheetTriesOn);
  bs.WriteInteger(theRandomTries);
  bs.WriteBoolean(theAdaptiveSheetOrderChangeOn);
  bs.WriteInteger(theAdaptiveSheetOrderChangeThreshold);
  bs.WriteInteger(theAdaptiveSheetOrderChangeMaxTries);
  bs.WriteInteger(theAdaptiveSheetOrderChangeMaxCycles);
  bs.WriteByte(theFirstTryDirection);
  bs.WriteInteger(theFirstStepTries);
  bs.WriteInteger(theNextStepTries);
  bs.WriteInteger(theAiLevel);
  bs.WriteInteger(theAdaptiveDepth);
  bs.WriteWord(theOptimizationLevels.Bits());
  return true;
}

// Sorts the version into one of three layout families, reads the shared first part and then
// branches. Versions 13 to 19 belong to no family and are refused.
bool TTryConfig::Load(vm::TVmStream& aStream) {
  vm::TVmBinaryStream bs(aStream);
  const uint16_t version = bs.ReadWord();
  const bool oldest = version >= 6 && version <= 12;
  const bool middle = version >= 20 && version <= 35;
  const bool newest = version >= 36 && version <= 52;
  if (!oldest && !middle && !newest) throw vm::Exception("Wrong module version!");

  theName = bs.ReadString();
  if (!oldest || version >= 12) theActive = bs.ReadBoolean();
  theMaxCombs = bs.ReadInteger();
  theMaxCombsOn = bs.ReadBoolean();
  theMaxPaneTime = bs.ReadInteger();
  theMaxPaneTimeOn = bs.ReadBoolean();
  theMaxTime = bs.ReadInteger();
  theMaxTimeOn = bs.ReadBoolean();
  theMinWastePercent = bs.ReadInteger();
  theMinWastePercentOn = bs.ReadBoolean();
  // Records from version 49 on carry fractions of a second; earlier ones hold whole seconds.
  if (newest && version >= 49)
    theDynMethodSwitch = bs.ReadExtended();
  else
    theDynMethodSwitch = SecondsFromRecord(bs.ReadInteger());
  theDynMethodSwitchOn = bs.ReadBoolean();
  theLastPaneFastMet = bs.ReadInteger();
  theLastPaneFastMetOn = bs.ReadBoolean();

  if (oldest) {
    // The oldest layout knows two sheet orders and two directions, each a boolean, and ends with
    // the level word, hence the early return.
    theSheetOrder = bs.ReadBoolean() ? soFromLarge : soFromSmall;
    theFirstTryDirection = bs.ReadBoolean() ? tdByWidth : tdByLength;
    theFirstStepTries = bs.ReadInteger();
    if (version >= 7) theNextStepTries = bs.ReadInteger();
    theOptimizationLevels = TOptimizationLevels::FromBits(bs.ReadWord());
    return true;
  }

  theSheetOrder = SheetOrderFromRecord(bs.ReadInteger());
  theSwitchSheetOrderThreshold = bs.ReadInteger();
  theSwitchSheetOrderThresholdOn = bs.ReadBoolean();
  theSmallSheetTries = bs.ReadInteger();
  theSmallSheetTriesOn = bs.ReadBoolean();
  theRandomTries = bs.ReadInteger();
  theAdaptiveSheetOrderChangeOn = bs.ReadBoolean();
  theAdaptiveSheetOrderChangeThreshold = bs.ReadInteger();
  theAdaptiveSheetOrderChangeMaxTries = bs.ReadInteger();
  theAdaptiveSheetOrderChangeMaxCycles = bs.ReadInteger();
  // Before version 34 the direction is a boolean, which cannot express tdAuto; from then on it is
  // a byte.
  if (middle && version < 34)
    theFirstTryDirection = bs.ReadBoolean() ? tdByWidth : tdByLength;
  else
    theFirstTryDirection = static_cast<TFirstTryDirection>(bs.ReadByte());
  theFirstStepTries = bs.ReadInteger();
  theNextStepTries = bs.ReadInteger();
  // The discarded reads must stay: they move the stream past retired fields, and without them
  // every later field would be read from the wrong place. The middle family has no AI level, so
  // theAiLevel is untouched.
  if (middle) {
    bs.ReadInteger();  // no longer used
    theAdaptiveDepth = bs.ReadInteger();
    if (version >= 34) {
      bs.ReadInteger();
      bs.ReadInteger();
    }
  } else {
    theAiLevel = bs.ReadInteger();
    theAdaptiveDepth = bs.ReadInteger();
    if (version < 45) bs.ReadInteger();  // no longer used
  }
  theOptimizationLevels = TOptimizationLevels::FromBits(bs.ReadWord());
  return true;
}

// ---------------------------------------------------------------------------
// TTryConfigs

TTryConfigs::TTryConfigs(const TTryConfigs& aOther) { *this = aOther; }

// Builds the copies in a separate vector and moves it in last, so a failure while copying leaves
// the old list whole. Pointers to the old entries become invalid.
TTryConfigs& TTryConfigs::operator=(const TTryConfigs& aOther) {
  if (this == &aOther) return *this;
  std::vector<std::unique_ptr<TTryConfig>> items;
  items.reserve(aOther.theItems.size());
  for (const auto& c : aOther.theItems) items.push_back(TTryConfig::Copy(*c));
  theItems = std::move(items);
  return *this;
}

int TTryConfigs::Add(const std::string& aName) {
  const int idx = IndexOf(aName);
  if (idx >= 0) return idx;
  theItems.push_back(std::make_unique<TTryConfig>(aName));
  return Count() - 1;
}

// Unlike Add, this does not look for the name, so two profiles can share one; IndexOf then finds
// the first.
int TTryConfigs::AddTry(const TTryConfig& aTryConfig) {
  theItems.push_back(TTryConfig::Copy(aTryConfig));
  return Count() - 1;
}

void TTryConfigs::Delete(int aIdx) {
  if (aIdx < 0 || aIdx >= Count()) RaiseIndex(aIdx);
  theItems.erase(theItems.begin() + aIdx);
}

int TTryConfigs::IndexOf(const std::string& aName) const {
  for (size_t i = 0; i < theItems.size(); ++i)
    if (theItems[i]->GetName() == aName) return static_cast<int>(i);
  return -1;
}

// The list keeps ownership; the pointer is valid until that entry is deleted, replaced or cleared.
TTryConfig* TTryConfigs::FindByName(const std::string& aName) const {
  const int idx = IndexOf(aName);
  return idx < 0 ? nullptr : theItems[idx].get();
}

TTryConfig* TTryConfigs::GetItem(int aIdx) const {
  if (aIdx < 0 || aIdx >= Count()) RaiseIndex(aIdx);
  return theItems[aIdx].get();
}

// aItem is taken by value, so if a check throws, the profile passed in is destroyed. On success
// the former entry is destroyed.
void TTryConfigs::SetItem(int aIdx, std::unique_ptr<TTryConfig> aItem) {
  if (aIdx < 0 || aIdx >= Count()) RaiseIndex(aIdx);
  if (!aItem) throw EListError("A profile list holds no empty entries!");
  theItems[aIdx] = std::move(aItem);
}

int TTryConfigs::GetActiveCount() const {
  int n = 0;
  for (const auto& c : theItems)
    if (c->GetActive()) ++n;
  return n;
}

bool TTryConfigs::Save(vm::TVmStream& aStream) const {
  vm::TVmBinaryStream bs(aStream);
  bs.WriteWord(TTryConfig::kRecordVersion);
  bs.WriteInteger(Count());
  for (const auto& c : theItems) c->Save(aStream);
  return true;
}

bool TTryConfigs::Load(vm::TVmStream& aStream) {
  // The smallest profile record: version word, empty name, and the fixed fields.
  constexpr int64_t kMinRecordBytes = 2 + 4 + 1 + 4 * 1 + 4 * 1 + 4;
  vm::TVmBinaryStream bs(aStream);
  const uint16_t version = bs.ReadWord();
  if (version != TTryConfig::kRecordVersion) throw vm::Exception("Wrong module version!");
  const int32_t count = bs.ReadInteger();
  // The constant is 2 + 4 + 1 + 4 + 4 + 4 = 19 bytes, so 100 remaining bytes allow a count of at
  // most 5. Checking before reserve keeps a damaged count from requesting a huge allocation.
  if (count < 0 || count > aStream.Remaining() / kMinRecordBytes)
    throw vm::EVmBinaryStreamError("Error reading file!");
  std::vector<std::unique_ptr<TTryConfig>> items;
  items.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    auto c = std::make_unique<TTryConfig>();
    c->Load(aStream);
    items.push_back(std::move(c));
  }
  theItems = std::move(items);
  return true;
}

// Counts aIdx down at each active profile it passes. With only entries 1 and 3 active, aIdx 1
// drops to 0 at entry 1 and returns entry 3; aIdx 2 gives null.
TTryConfig* TTryConfigs::GetActiveItem(int aIdx) const {
  if (aIdx < 0) return nullptr;
  for (const auto& c : theItems) {
    if (!c->GetActive()) continue;
    if (aIdx == 0) return c.get();
    --aIdx;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The built-in profiles

void AddBuiltInTryConfigs(TTryConfigs& aTryConfigs) {
  struct TRow {
    const char* Name;
    uint16_t Levels;
    TSheetOrder Order;
    int32_t MaxPaneTime;
    bool MaxPaneTimeOn;
    int32_t NextStepTries;
  };
  // The second column is a bit set: 143 = 128 + 8 + 4 + 2 + 1 is olAdaptive plus values 0 to 3.
  // 159 adds olOnlyFastMethod (16) to that, and 175 adds olEqualAndMoreEqual (32). 128 is
  // olAdaptive alone, and 160 joins it with olEqualAndMoreEqual.
  static const TRow kRows[] = {
      {"from-small", 143, soFromSmall, 5, false, 1},
      {"from-big", 143, soFromLarge, 5, false, 1},
      {"equal-from-small", 175, soFromSmall, 5, false, 1},
      {"equal-from-big", 175, soFromLarge, 5, false, 1},
      {"fast-from-small", 159, soFromSmall, 5, false, 1},
      {"fast-from-big", 159, soFromLarge, 5, false, 1},
      {"slow-from-small", 128, soFromSmall, 1, true, 2},
      {"slow-from-big", 128, soFromLarge, 1, true, 2},
      {"equal-slow-from-small", 160, soFromSmall, 1, true, 2},
      {"equal-slow-from-big", 160, soFromLarge, 1, true, 2},
  };
  // Makes each Add below append a fresh profile; an existing one of that name would keep the
  // settings not written here.
  aTryConfigs.Clear();
  for (const TRow& r : kRows) {
    TTryConfig* c = aTryConfigs.GetItem(aTryConfigs.Add(r.Name));
    c->SetActive(false);
    c->SetMaxCombs(5000000);
    c->SetMaxCombsOn(false);
    c->SetOptimizationLevels(TOptimizationLevels::FromBits(r.Levels));
    c->SetSheetOrder(r.Order);
    c->SetMaxPaneTime(r.MaxPaneTime);
    c->SetMaxPaneTimeOn(r.MaxPaneTimeOn);
    c->SetNextStepTries(r.NextStepTries);
  }
  // Stays active as constructed, and settings not written here keep their InitConfig defaults,
  // such as soFromLarge.
  TTryConfig* ai = aTryConfigs.GetItem(aTryConfigs.Add("ai"));
  ai->SetOptimizationLevels(TOptimizationLevels{olAI});
  ai->SetAdaptiveSheetOrderChangeOn(false);
  ai->SetFirstStepTries(3);
  ai->SetNextStepTries(1);
  ai->SetAiLevel(0);
}

}  // namespace qv
