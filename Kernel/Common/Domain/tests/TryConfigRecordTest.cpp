// The profile record: the newest form round-trips; the older layouts are built
// here field by field, as the older writers laid them out.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "uTryConfig.h"
#include "uVmBinaryStream.h"
#include "uVmStreams.h"

using namespace qv;

namespace {

class TryConfigRecord : public ::testing::Test {
 protected:
  // The benchmark figure is static and thus shared by all profiles. Setting it before each test
  // keeps one test from depending on a value left by another.
  void SetUp() override { TTryConfig::SetCpuBenchmarkMs(300); }
};

// A profile whose every field differs from the defaults.
TTryConfig Unusual() {
  // Because these values are not the defaults, a field that Save or Load leaves out shows up as a
  // difference. The length of this name, 15 characters, also enters the byte offsets computed in
  // the tests further down.
  TTryConfig c("Unusual profile");
  c.SetActive(false);
  c.SetMaxCombs(123);
  c.SetMaxCombsOn(true);
  c.SetMaxPaneTime(7);
  c.SetMaxPaneTimeOn(true);
  c.SetMaxTime(99);
  c.SetMaxTimeOn(true);
  c.SetMinWastePercent(3);
  c.SetMinWastePercentOn(true);
  c.SetOptimizationLevels(TOptimizationLevels{olAI, olGrouping});
  // 1.25 has an exact binary form, so it can be compared for equality after the round trip.
  c.SetDynMethodSwitch(1.25L);
  c.SetDynMethodSwitchOn(false);
  c.SetLastPaneFastMet(66);
  c.SetLastPaneFastMetOn(false);
  c.SetSheetOrder(soRandom);
  c.SetSwitchSheetOrderThresholdOn(true);
  c.SetSwitchSheetOrderThreshold(31);
  c.SetSmallSheetTriesOn(true);
  c.SetSmallSheetTries(8);
  c.SetRandomTries(17);
  c.SetAdaptiveSheetOrderChangeOn(false);
  c.SetAdaptiveSheetOrderChangeThreshold(12);
  c.SetAdaptiveSheetOrderChangeMaxTries(4);
  c.SetAdaptiveSheetOrderChangeMaxCycles(2);
  c.SetFirstTryDirection(tdByWidth);
  c.SetFirstStepTries(9);
  c.SetNextStepTries(3);
  c.SetAiLevel(4);
  c.SetAdaptiveDepth(6);
  return c;
}

// The name is compared on its own because Diff does not report it: the unknown-version test gets
// an empty Diff between a profile named "kept" and a default one.
void ExpectSame(const TTryConfig& a, const TTryConfig& b) {
  EXPECT_EQ(a.GetName(), b.GetName());
  EXPECT_EQ(a.GetActive(), b.GetActive());
  EXPECT_EQ(a.GetKey(), b.GetKey());
  EXPECT_EQ(a.GetDynMethodSwitch(), b.GetDynMethodSwitch());
  EXPECT_TRUE(a.Diff(b).Empty());
}

// Writes one record: fWrite adds the fields after the version word.
vm::TVmMemoryStream Record(uint16_t aVersion, const std::function<void(vm::TVmBinaryStream&)>& aWrite) {
  // The record holds no field names, only values in a fixed order, so aWrite must write them
  // exactly as the layout of that version has them. The stream is rewound at the end because
  // writing leaves the position behind the last byte.
  vm::TVmMemoryStream ms;
  vm::TVmBinaryStream bs(ms);
  bs.WriteWord(aVersion);
  aWrite(bs);
  ms.SetPosition(0);
  return ms;
}

// The four value-and-flag pairs every layout starts with (after name and active).
void WriteLimits(vm::TVmBinaryStream& bs) {
  // An integer takes 4 bytes and a flag 1, so these four pairs fill 20 bytes. The offset of the
  // sheet order further down counts on that.
  bs.WriteInteger(111);  // MaxCombs
  bs.WriteBoolean(true);
  bs.WriteInteger(22);  // MaxPaneTime
  bs.WriteBoolean(true);
  bs.WriteInteger(33);  // MaxTime
  bs.WriteBoolean(true);
  bs.WriteInteger(4);  // MinWastePercent
  bs.WriteBoolean(true);
}

void ExpectLimits(const TTryConfig& c) {
  EXPECT_EQ(c.GetMaxCombs(), 111);
  EXPECT_TRUE(c.GetMaxCombsOn());
  EXPECT_EQ(c.GetMaxPaneTime(), 22);
  EXPECT_EQ(c.GetMaxTime(), 33);
  EXPECT_EQ(c.GetMinWastePercent(), 4);
  EXPECT_TRUE(c.GetMinWastePercentOn());
}

// Rows 9 to 15 of the middle and newest layouts.
void WriteSheetRows(vm::TVmBinaryStream& bs) {
  bs.WriteInteger(70);  // LastPaneFastMet
  bs.WriteBoolean(false);
  bs.WriteInteger(soFromSmall);
  bs.WriteInteger(25);  // SwitchSheetOrderThreshold
  bs.WriteBoolean(true);
  bs.WriteInteger(6);  // SmallSheetTries
  bs.WriteBoolean(true);
  bs.WriteInteger(13);    // RandomTries
  bs.WriteBoolean(false);  // AdaptiveSheetOrderChangeOn
  // These three are the threshold, the most tries and the most cycles of the adaptive sheet order
  // change. They differ from each other so that a swapped read is noticed.
  bs.WriteInteger(16);
  bs.WriteInteger(5);
  bs.WriteInteger(2);
}

void ExpectSheetRows(const TTryConfig& c) {
  EXPECT_EQ(c.GetLastPaneFastMet(), 70);
  EXPECT_FALSE(c.GetLastPaneFastMetOn());
  EXPECT_EQ(c.GetSheetOrder(), soFromSmall);
  EXPECT_EQ(c.GetSwitchSheetOrderThreshold(), 25);
  EXPECT_TRUE(c.GetSwitchSheetOrderThresholdOn());
  EXPECT_EQ(c.GetSmallSheetTries(), 6);
  EXPECT_EQ(c.GetRandomTries(), 13);
  EXPECT_FALSE(c.GetAdaptiveSheetOrderChangeOn());
  EXPECT_EQ(c.GetAdaptiveSheetOrderChangeThreshold(), 16);
  EXPECT_EQ(c.GetAdaptiveSheetOrderChangeMaxTries(), 5);
  EXPECT_EQ(c.GetAdaptiveSheetOrderChangeMaxCycles(), 2);
}

}  // namespace

TEST_F(TryConfigRecord, NewestVersionRoundTrips) {
  const TTryConfig original = Unusual();
  vm::TVmMemoryStream ms;
  EXPECT_TRUE(original.Save(ms));
  ms.SetPosition(0);
  TTryConfig loaded("other");
  EXPECT_TRUE(loaded.Load(ms));
  ExpectSame(original, loaded);
  // Nothing may be left over, otherwise Load and Save disagree on the length of the record even if
  // the fields happen to match.
  EXPECT_EQ(ms.Remaining(), 0);
}

TEST_F(TryConfigRecord, OldestLayout) {
  struct Case {
    uint16_t Version;
    bool HasActive, HasNextStepTries;
  };
  // Version 6 has neither optional field, 7 has NextStepTries, and 12 has the active flag as well.
  for (const Case& k : {Case{6, false, false}, Case{7, false, true}, Case{12, true, true}}) {
    SCOPED_TRACE(k.Version);
    auto ms = Record(k.Version, [&](vm::TVmBinaryStream& bs) {
      bs.WriteString("old");
      if (k.HasActive) bs.WriteBoolean(false);
      WriteLimits(bs);
      bs.WriteInteger(2);  // DynMethodSwitch, whole seconds
      bs.WriteBoolean(true);
      bs.WriteInteger(75);
      bs.WriteBoolean(true);
      bs.WriteBoolean(false);  // sheet order: from small
      bs.WriteBoolean(true);   // first try direction: by width
      bs.WriteInteger(12);     // FirstStepTries
      if (k.HasNextStepTries) bs.WriteInteger(4);
      // The optimization levels are stored as a set of bits in one word, so 15 stands for the
      // lowest four bits and comes back unchanged from Bits().
      bs.WriteWord(15);
    });
    TTryConfig c("before");
    // Load fills an existing profile and leaves fields the layout lacks as they were. These values
    // are set beforehand so the checks below can tell a kept field from an overwritten one.
    c.SetNextStepTries(7);
    c.SetAiLevel(3);
    c.SetRandomTries(44);
    ASSERT_TRUE(c.Load(ms));
    EXPECT_EQ(ms.Remaining(), 0);
    EXPECT_EQ(c.GetName(), "old");
    EXPECT_EQ(c.GetActive(), !k.HasActive);  // kept true when the record has no flag
    ExpectLimits(c);
    EXPECT_EQ(c.GetDynMethodSwitch(), 2.0L);
    EXPECT_EQ(c.GetLastPaneFastMet(), 75);
    EXPECT_EQ(c.GetSheetOrder(), soFromSmall);
    EXPECT_EQ(c.GetFirstTryDirection(), tdByWidth);
    EXPECT_EQ(c.GetFirstStepTries(), 12);
    EXPECT_EQ(c.GetNextStepTries(), k.HasNextStepTries ? 4 : 7);
    EXPECT_EQ(c.GetOptimizationLevels().Bits(), 15);
    EXPECT_EQ(c.GetAiLevel(), 3);  // not carried
    EXPECT_EQ(c.GetRandomTries(), 44);
  }
}

TEST_F(TryConfigRecord, MiddleLayout) {
  struct Case {
    uint16_t Version;
    bool DirectionAsByte;
  };
  // The pairs stand on both sides of a change in the layout: up to 33 the first try direction is a
  // flag, and from 34 it is a byte followed later by two more integers.
  for (const Case& k : {Case{20, false}, Case{33, false}, Case{34, true}, Case{35, true}}) {
    SCOPED_TRACE(k.Version);
    auto ms = Record(k.Version, [&](vm::TVmBinaryStream& bs) {
      bs.WriteString("middle");
      bs.WriteBoolean(false);
      WriteLimits(bs);
      bs.WriteInteger(3);  // DynMethodSwitch, whole seconds
      bs.WriteBoolean(false);
      WriteSheetRows(bs);
      // A flag can tell only by length from by width, while a byte can also carry tdAuto.
      if (k.DirectionAsByte)
        bs.WriteByte(tdAuto);
      else
        bs.WriteBoolean(false);  // by length
      bs.WriteInteger(8);
      bs.WriteInteger(2);
      // This slot holds AiLevel in the newer layouts. Here it must be read and dropped, and the
      // AiLevel of 2 set before loading has to survive.
      bs.WriteInteger(-5);  // ignored
      bs.WriteInteger(9);   // AdaptiveDepth
      if (k.DirectionAsByte) {
        // Both integers have to be read past. If they were not, the word with the levels would be
        // taken from the first bytes of -6 and data would remain in the stream.
        bs.WriteInteger(-6);
        bs.WriteInteger(-7);
      }
      bs.WriteWord(128);
    });
    TTryConfig c;
    c.SetAiLevel(2);
    ASSERT_TRUE(c.Load(ms));
    EXPECT_EQ(ms.Remaining(), 0);
    EXPECT_EQ(c.GetName(), "middle");
    EXPECT_FALSE(c.GetActive());
    ExpectLimits(c);
    EXPECT_EQ(c.GetDynMethodSwitch(), 3.0L);
    EXPECT_FALSE(c.GetDynMethodSwitchOn());
    ExpectSheetRows(c);
    EXPECT_EQ(c.GetFirstTryDirection(), k.DirectionAsByte ? tdAuto : tdByLength);
    EXPECT_EQ(c.GetFirstStepTries(), 8);
    EXPECT_EQ(c.GetNextStepTries(), 2);
    EXPECT_EQ(c.GetAdaptiveDepth(), 9);
    EXPECT_EQ(c.GetAiLevel(), 2);  // not carried
    EXPECT_EQ(c.GetOptimizationLevels().Bits(), 128);
  }
}

TEST_F(TryConfigRecord, NewestLayoutFamily) {
  struct Case {
    uint16_t Version;
    bool SwitchAsExtended, TrailingInteger;
  };
  // The versions mark where the layout changes: 36 to 44 end with an extra integer, 45 to 48 do
  // not, and from 49 on DynMethodSwitch is a fractional number instead of whole seconds.
  for (const Case& k : {Case{36, false, true}, Case{44, false, true}, Case{45, false, false}, Case{48, false, false},
                        Case{49, true, false}, Case{52, true, false}}) {
    SCOPED_TRACE(k.Version);
    auto ms = Record(k.Version, [&](vm::TVmBinaryStream& bs) {
      bs.WriteString("new");
      bs.WriteBoolean(true);
      WriteLimits(bs);
      if (k.SwitchAsExtended)
        bs.WriteExtended(0.75L);
      else
        bs.WriteInteger(4);
      bs.WriteBoolean(true);
      WriteSheetRows(bs);
      bs.WriteByte(tdByWidth);
      bs.WriteInteger(8);
      bs.WriteInteger(2);
      bs.WriteInteger(1);  // AiLevel
      bs.WriteInteger(7);  // AdaptiveDepth
      // The integer stands before the levels, so a reader that missed it would take part of -1 for
      // them instead of 256.
      if (k.TrailingInteger) bs.WriteInteger(-1);
      bs.WriteWord(256);
    });
    TTryConfig c;
    ASSERT_TRUE(c.Load(ms));
    EXPECT_EQ(ms.Remaining(), 0);
    ExpectLimits(c);
    EXPECT_EQ(c.GetDynMethodSwitch(), k.SwitchAsExtended ? 0.75L : 4.0L);
    ExpectSheetRows(c);
    EXPECT_EQ(c.GetFirstTryDirection(), tdByWidth);
    EXPECT_EQ(c.GetAiLevel(), 1);
    EXPECT_EQ(c.GetAdaptiveDepth(), 7);
    EXPECT_EQ(c.GetOptimizationLevels().Bits(), 256);
  }
}

TEST_F(TryConfigRecord, UnknownVersionChangesNothing) {
  // 5 and 13 lie just outside the oldest layouts (6 to 12), 19 and 53 just outside the later ones
  // (20 to 52), and 0 and 65535 are the ends of the word.
  for (uint16_t version : {0, 5, 13, 19, 53, 65535}) {
    SCOPED_TRACE(version);
    vm::TVmMemoryStream ms;
    Unusual().Save(ms);
    ms.SetPosition(0);
    // Only the first two bytes are replaced. The rest is still a complete record of the newest
    // form, so the version alone can cause the failure.
    vm::TVmBinaryStream(ms).WriteWord(version);
    ms.SetPosition(0);
    TTryConfig c("kept");
    try {
      c.Load(ms);
      FAIL() << "no error";
    } catch (const vm::Exception& e) {
      EXPECT_STREQ(e.what(), "Wrong module version!");
    }
    EXPECT_EQ(c.GetName(), "kept");
    // The version is checked before any field is set, so a refused record leaves the profile as it
    // was.
    EXPECT_TRUE(c.Diff(TTryConfig()).Empty());
  }
}

TEST_F(TryConfigRecord, CutShortKeepsWhatWasRead) {
  vm::TVmMemoryStream full;
  Unusual().Save(full);
  // Version, name and active flag and the MaxCombs pair, then nothing.
  const size_t keep = 2 + 4 + std::string("Unusual profile").size() + 1 + 4 + 1;
  // The part kept is 2 + 4 + 15 + 1 + 4 + 1 = 27 bytes: version, length of the name, its
  // characters, active flag, and MaxCombs with its flag.
  vm::TVmMemoryStream ms(std::vector<uint8_t>(full.Bytes().begin(), full.Bytes().begin() + keep));
  TTryConfig c;
  // Fields are stored as they are read and are not taken back on an error. A caller that needs all
  // or nothing has to load into a spare profile.
  EXPECT_THROW(c.Load(ms), vm::EVmBinaryStreamError);
  EXPECT_EQ(c.GetName(), "Unusual profile");
  EXPECT_EQ(c.GetMaxCombs(), 123);
  EXPECT_EQ(c.GetMaxPaneTime(), 5);  // not reached
}

TEST_F(TryConfigRecord, OutOfRangeSheetOrderIsKeptUnknown) {
  vm::TVmMemoryStream ms;
  Unusual().Save(ms);
  // The sheet order integer follows the LastPaneFastMet pair.
  const int64_t at = 2 + 4 + 15 + 1 + 4 * 5 + 10 + 1 + 5;
  // The offset is 58: 22 bytes up to the active flag, 20 for the four limit pairs, 11 for
  // DynMethodSwitch (10 bytes and a flag) and 5 for LastPaneFastMet. It moves if the name or the
  // newest layout changes.
  ms.SetPosition(at);
  // Cut down to one byte, 259 would turn into 3. The expected 255 shows that the range is checked
  // on the full integer first.
  vm::TVmBinaryStream(ms).WriteInteger(259);
  ms.SetPosition(0);
  TTryConfig c;
  c.Load(ms);
  EXPECT_EQ(static_cast<int>(c.GetSheetOrder()), 255);
}

TEST_F(TryConfigRecord, ListRoundTripsAndRefusesImpossibleCounts) {
  TTryConfigs list;
  list.Add("first");
  list.AddTry(Unusual());
  list.Add("third");
  list.GetItem(2)->SetActive(false);
  vm::TVmMemoryStream ms;
  EXPECT_TRUE(list.Save(ms));
  ms.SetPosition(0);
  TTryConfigs loaded;
  // Load replaces the contents instead of adding to them, so the count afterwards is 3 and not 4.
  loaded.Add("replaced");
  EXPECT_TRUE(loaded.Load(ms));
  ASSERT_EQ(loaded.Count(), 3);
  for (int i = 0; i < 3; ++i) ExpectSame(*list.GetItem(i), *loaded.GetItem(i));
  EXPECT_EQ(loaded.GetActiveCount(), 1);  // "Unusual profile" and "third" are inactive

  // Nothing follows the count in the stream, so neither a negative number nor a million records
  // can be true.
  for (int32_t count : {-1, 1000000}) {
    SCOPED_TRACE(count);
    vm::TVmMemoryStream bad;
    vm::TVmBinaryStream bs(bad);
    bs.WriteWord(52);
    bs.WriteInteger(count);
    bad.SetPosition(0);
    TTryConfigs target;
    target.Add("kept");
    EXPECT_THROW(target.Load(bad), vm::EVmBinaryStreamError);
    // Unlike a single record that is cut short, a list refused for its count keeps its old
    // contents.
    ASSERT_EQ(target.Count(), 1);
    EXPECT_EQ(target.GetItem(0)->GetName(), "kept");
  }
}
