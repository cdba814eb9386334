// Optimisation profiles (try configurations): one profile is a name, an active
// flag, the limits of the search, the sheet order, the depth and breadth of the
// search steps, the level of the genetic search and the strategies switched on.
// The settings own the list of profiles; every job keeps its own copy.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "uQvTypes.h"

namespace vm {
class TVmStream;
}

namespace qv {

// A set of enumeration values stored as a 16-bit word, bit n for value n.
template <class E>
class TWordSet {
 public:
  constexpr TWordSet() = default;
  constexpr TWordSet(std::initializer_list<E> aValues) {
    for (E v : aValues) Include(v);
  }
  static constexpr TWordSet FromBits(uint16_t aBits) {
    TWordSet s;
    s.theBits = aBits;
    return s;
  }
  constexpr uint16_t Bits() const { return theBits; }
  constexpr bool Contains(E aValue) const { return (theBits >> static_cast<unsigned>(aValue)) & 1u; }
  constexpr bool Empty() const { return theBits == 0; }
  constexpr TWordSet& Include(E aValue) {
    theBits = static_cast<uint16_t>(theBits | (1u << static_cast<unsigned>(aValue)));
    return *this;
  }
  constexpr TWordSet& Exclude(E aValue) {
    theBits = static_cast<uint16_t>(theBits & ~(1u << static_cast<unsigned>(aValue)));
    return *this;
  }
  constexpr bool operator==(const TWordSet&) const = default;

 private:
  uint16_t theBits = 0;
};

enum TSheetOrder : uint8_t { soFromLarge = 0, soFromSmall = 1, soRandom = 2, soCustom = 3 };
enum TFirstTryDirection : uint8_t { tdByLength = 0, tdByWidth = 1, tdAuto = 2 };
enum TOptimizationLevel : uint8_t {
  olPredict = 0,
  olLastSheetOptimization = 1,
  olGrouping = 2,
  olFirstFullFit = 3,
  olOnlyFastMethod = 4,
  olEqualAndMoreEqual = 5,
  olReserved1 = 6,  // never set
  olAdaptive = 7,
  olAI = 8
};
using TOptimizationLevels = TWordSet<TOptimizationLevel>;
inline constexpr uint16_t kOptimizationLevelsMask = 0x01FF;

enum TTryConfigDiff : uint8_t {
  ptdMaxCombs = 0,
  ptdMaxPaneTime,
  ptdMaxTime,
  ptdMinWastePercent,
  ptdOptimizationLevels,
  ptdDynMethodSwitch,
  ptdLastPaneFastMet,
  ptdSheetOrder,
  ptdFormatPlacementDir,
  ptdFirstStepTries,
  ptdNextStepTries,
  ptdAdaptiveDepth,
  ptdAI
};
using TTryConfigDiffs = TWordSet<TTryConfigDiff>;

// One optimisation profile. Every field has a reader GetX and a writer SetX.
class TTryConfig {
 public:
  explicit TTryConfig(std::string aName = std::string());
  // A new profile equal to aOther (name and active flag included).
  static std::unique_ptr<TTryConfig> Copy(const TTryConfig& aOther);
  TTryConfig(const TTryConfig&) = default;
  TTryConfig& operator=(const TTryConfig&) = default;
  virtual ~TTryConfig() = default;

  // Copies every field, name and active flag included.
  void Assign(const TTryConfig& aOther) { *this = aOther; }
  // Sets the defaults; the name and the active flag stay.
  void InitConfig();

  // The profile record in the binary form, newest version (52). Load reads the
  // versions 6 to 12, 20 to 35 and 36 to 52; the fields an older record does not
  // carry keep their values. Another version raises "Wrong module version!"
  // before anything changes; a record cut short raises the stream's read error
  // with the fields read so far already set. Both return true.
  bool Save(vm::TVmStream& aStream) const;
  bool Load(vm::TVmStream& aStream);
  static constexpr uint16_t kRecordVersion = 52;

  // The time after which the layout engine switches to its fast method, in
  // seconds: the processor benchmark clamped to 0.3..10. The benchmark runs once
  // per process (the environment variable VM_CPU_BENCHMARK_MS, or
  // SetCpuBenchmarkMs, gives its result instead).
  static Extended CalcDynMethodSwitch();
  // The seconds of CalcDynMethodSwitch for a benchmark result in milliseconds.
  static Extended DynMethodSwitchFromBenchmark(int64_t aMs);
  // Sets the stored benchmark result in milliseconds (0 = measure again).
  static void SetCpuBenchmarkMs(int64_t aMs);
  // Runs the processor benchmark now, at high process priority when the system
  // grants it, and returns the elapsed milliseconds. Nothing is stored.
  static int64_t RunCpuBenchmark();

  // Sizes of the genetic search by AI level; another level raises "Unknown AI level!".
  int32_t GetGaPopulations() const;
  int32_t GetGaIndividuals() const;

  // The search settings as one text of 28 numbers joined by ";" (name and
  // active flag are not part of it).
  std::string GetKey() const;
  // Which settings of aTryConfig differ from this profile.
  TTryConfigDiffs Diff(const TTryConfig& aTryConfig) const;

#define QV_TRY_PROPERTY(aType, aName) \
  aType Get##aName() const { return the##aName; } \
  void Set##aName(aType aValue) { the##aName = aValue; }
  const std::string& GetName() const { return theName; }
  void SetName(const std::string& aValue) { theName = aValue; }
  QV_TRY_PROPERTY(bool, Active)
  QV_TRY_PROPERTY(int32_t, MaxCombs)
  QV_TRY_PROPERTY(bool, MaxCombsOn)
  QV_TRY_PROPERTY(int32_t, MaxPaneTime)
  QV_TRY_PROPERTY(bool, MaxPaneTimeOn)
  QV_TRY_PROPERTY(int32_t, MaxTime)
  QV_TRY_PROPERTY(bool, MaxTimeOn)
  QV_TRY_PROPERTY(int32_t, MinWastePercent)
  QV_TRY_PROPERTY(bool, MinWastePercentOn)
  QV_TRY_PROPERTY(TOptimizationLevels, OptimizationLevels)
  QV_TRY_PROPERTY(Extended, DynMethodSwitch)
  QV_TRY_PROPERTY(bool, DynMethodSwitchOn)
  QV_TRY_PROPERTY(int32_t, LastPaneFastMet)
  QV_TRY_PROPERTY(bool, LastPaneFastMetOn)
  QV_TRY_PROPERTY(TSheetOrder, SheetOrder)
  QV_TRY_PROPERTY(bool, SwitchSheetOrderThresholdOn)
  QV_TRY_PROPERTY(int32_t, SwitchSheetOrderThreshold)
  QV_TRY_PROPERTY(bool, SmallSheetTriesOn)
  QV_TRY_PROPERTY(int32_t, SmallSheetTries)
  QV_TRY_PROPERTY(int32_t, RandomTries)
  QV_TRY_PROPERTY(bool, AdaptiveSheetOrderChangeOn)
  QV_TRY_PROPERTY(int32_t, AdaptiveSheetOrderChangeThreshold)
  QV_TRY_PROPERTY(int32_t, AdaptiveSheetOrderChangeMaxTries)
  QV_TRY_PROPERTY(int32_t, AdaptiveSheetOrderChangeMaxCycles)
  QV_TRY_PROPERTY(TFirstTryDirection, FirstTryDirection)
  QV_TRY_PROPERTY(int32_t, FirstStepTries)
  QV_TRY_PROPERTY(int32_t, NextStepTries)
  QV_TRY_PROPERTY(int32_t, AiLevel)
  QV_TRY_PROPERTY(int32_t, AdaptiveDepth)
#undef QV_TRY_PROPERTY

 private:
  std::string theName;
  bool theActive = true;
  int32_t theMaxCombs = 5000;
  bool theMaxCombsOn = false;
  int32_t theMaxPaneTime = 5;
  bool theMaxPaneTimeOn = false;
  int32_t theMaxTime = 0;
  bool theMaxTimeOn = false;
  int32_t theMinWastePercent = 0;
  bool theMinWastePercentOn = false;
  TOptimizationLevels theOptimizationLevels;
  Extended theDynMethodSwitch = 0;
  bool theDynMethodSwitchOn = true;
  int32_t theLastPaneFastMet = 80;
  bool theLastPaneFastMetOn = true;
  TSheetOrder theSheetOrder = soFromLarge;
  bool theSwitchSheetOrderThresholdOn = false;
  int32_t theSwitchSheetOrderThreshold = 20;
  bool theSmallSheetTriesOn = false;
  int32_t theSmallSheetTries = 5;
  int32_t theRandomTries = 10;
  bool theAdaptiveSheetOrderChangeOn = true;
  int32_t theAdaptiveSheetOrderChangeThreshold = 15;
  int32_t theAdaptiveSheetOrderChangeMaxTries = 3;
  int32_t theAdaptiveSheetOrderChangeMaxCycles = 1;
  TFirstTryDirection theFirstTryDirection = tdAuto;
  int32_t theFirstStepTries = kUnlimited;
  int32_t theNextStepTries = 1;
  int32_t theAiLevel = 0;
  int32_t theAdaptiveDepth = 5;
};

// The ordered list of profiles; it owns its entries. Copying the list copies
// every profile.
class TTryConfigs {
 public:
  TTryConfigs() = default;
  TTryConfigs(const TTryConfigs& aOther);
  TTryConfigs& operator=(const TTryConfigs& aOther);
  TTryConfigs(TTryConfigs&&) noexcept = default;
  TTryConfigs& operator=(TTryConfigs&&) noexcept = default;

  // The index of the profile of that name; a new default profile is appended
  // only when there is none.
  int Add(const std::string& aName);
  // Appends a copy of aTryConfig (the caller keeps its object).
  int AddTry(const TTryConfig& aTryConfig);
  void Delete(int aIdx);
  void Clear() { theItems.clear(); }
  int IndexOf(const std::string& aName) const;
  TTryConfig* FindByName(const std::string& aName) const;
  int Count() const { return static_cast<int>(theItems.size()); }
  // An index outside the list raises EListError.
  TTryConfig* GetItem(int aIdx) const;
  // Replaces the entry at aIdx; the list owns aItem from now on.
  void SetItem(int aIdx, std::unique_ptr<TTryConfig> aItem);
  TTryConfig* operator[](int aIdx) const { return GetItem(aIdx); }
  int GetActiveCount() const;
  // The aIdx-th active profile in list order, or null.
  TTryConfig* GetActiveItem(int aIdx) const;

  // The whole list in the binary form: the version word 52, the number of
  // profiles and every profile record in list order. Load replaces the list only
  // when every record was read; a count the stream cannot hold is refused.
  bool Save(vm::TVmStream& aStream) const;
  bool Load(vm::TVmStream& aStream);

 private:
  std::vector<std::unique_ptr<TTryConfig>> theItems;
};

// Empties the list and appends the engine's eleven built-in profiles: ten
// inactive ones by sheet order and strategy ("from-small" ... "equal-slow-from-big")
// and the active genetic search "ai".
void AddBuiltInTryConfigs(TTryConfigs& aTryConfigs);

}  // namespace qv
