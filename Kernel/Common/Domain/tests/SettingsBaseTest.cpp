/*
 * Checks the settings base class through a minimal subclass: defaults, copying, unit conversion,
 * text formats, solution weights and stored printer settings. Lengths are held in tenths of a
 * millimetre and areas in hundredths of a square millimetre, and the configured unit decides how
 * they are converted and shown. The fixture gives each test settings with defaults already
 * applied. The global settings, the input unit, the printer store and the registry path outlive a
 * test, so the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "uQvDomainServices.h"
#include "uSettingsBase.h"
#include "uVmApplication.h"
#include "uVmRegistry.h"
#include "uVmTempFolder.h"

using namespace qv;

namespace {

// Supplies the overrides the tests need to create and clone settings. Reading and writing the
// global configuration do nothing, so the tests work on values in memory.
class TTestSettings final : public TSettingsBase {
 public:
  TTestSettings() = default;
  TTestSettings(const TTestSettings& aOther) : TSettingsBase(aOther) {}
  // Copies through the copy constructor above, so what a clone shares or owns is decided by the
  // base class copy.
  std::unique_ptr<TSettingsBase> Clone() const override { return std::make_unique<TTestSettings>(*this); }
  void ReadGlobalConfig() override {}
  void WriteGlobalConfig() override {}
  void AddDefaultTryConfigs(TTryConfigs& aTryConfigs) override { aTryConfigs.Add("Default"); }
};

// Bound to the change event to count calls and keep the last sender, which tells whether the
// original or its copy raised the event.
struct TSettingsChangeCounter {
  int Calls = 0;
  void* Sender = nullptr;
  void Changed(void* aSender) {
    ++Calls;
    Sender = aSender;
  }
};

class SettingsBase : public ::testing::Test {
 protected:
  void SetUp() override {
    TTryConfig::SetCpuBenchmarkMs(300);
    s.InitDefaults();
  }
  TTestSettings s;
};

}  // namespace

TEST(SettingsBaseCreate, RecordsStartZeroedUntilInitDefaults) {
  // Created without the fixture, whose SetUp would already have applied the defaults and hidden
  // the zeroed state.
  TTestSettings s;
  EXPECT_EQ(s.GetConfig()->Precision, 0);
  EXPECT_FALSE(s.GetConfig()->UsingStockUpdates);
  EXPECT_EQ(s.GetInternals()->Adaptive.Threshold, 0);
  EXPECT_EQ(s.GetTryConfigs().Count(), 0);
  s.InitDefaults();
  EXPECT_EQ(s.GetConfig()->Precision, 1);
  EXPECT_TRUE(s.GetConfig()->UsingStockUpdates);
  EXPECT_EQ(s.GetConfig()->LeftSlantMeasurement, smFromMiddleToRight);
  EXPECT_EQ(s.GetConfig()->AutoStock2dIdTemplate, "R-%I");
  EXPECT_EQ(s.GetInternet()->ProxyPort, 8080);
  EXPECT_EQ(s.GetUiSettings()->LanguageId, 1033);
  EXPECT_EQ(s.GetUiSettings()->ProjectsDateFilter, dfLastQuarter);
  EXPECT_TRUE(s.GetAcceptActions()->SaveReusableWaste);
  EXPECT_TRUE(s.GetAcceptActions()->SaveLeftStocksDir.UseLastDir);
  EXPECT_EQ(s.GetPrintProject()->SchemaPieceIdentification, spiNoAndDescription);
  // The L suffix matters in these exact comparisons: where long double is wider than double, a
  // plain 69.2 would be a different number.
  EXPECT_EQ(s.GetPrintLabels().Width, 69.2L);
  EXPECT_EQ(s.GetResults()->FilterMaxWaste, 10.0L);
  EXPECT_EQ(s.GetInternals()->Priority.HighWeightMax, 3.5L);
  EXPECT_EQ(s.GetInternals()->Grouping.MidBoundary, 0.15L);
  EXPECT_EQ(s.GetTryConfigs().Count(), 0) << "InitDefaults leaves the profiles alone";
}

TEST(SettingsBaseCreate, LabelTextStylesFromTheTable) {
  TTestSettings s;
  // Name, size and style are all set to unusual values first, to separate what InitDefaults
  // overwrites (size 30 becomes 4, bold is dropped) from what it keeps.
  TTextStyle custom;
  custom.Name = "Arial";
  custom.Size = 30;
  custom.Style = {fsBold};
  s.GetPrintLabels().SetTextStyles(ltDimensions, custom);
  s.InitDefaults();
  const TTextStyle& dims = s.GetPrintLabels().GetTextStyles(ltDimensions);
  EXPECT_EQ(dims.Name, "Arial") << "the font name is left alone";
  EXPECT_EQ(dims.Size, 4);
  EXPECT_TRUE(dims.Style.Empty());
  EXPECT_EQ(dims.Color, clDefault);
  EXPECT_EQ(s.GetPrintLabels().GetTextStyles(ltFormatNumber).Size, 6);
  EXPECT_EQ(s.GetPrintLabels().GetTextStyles(ltFooter).Color, 0x999999u);
  EXPECT_EQ(s.GetPrintLabels().GetTextStyles(ltColor).Size, 5);
}

TEST_F(SettingsBase, CopyIsIndependent) {
  s.GetTryConfigs().Add("A");
  s.GetConfig()->Units = uInches;
  TSettingsChangeCounter counter;
  s.GetOnChange().Add(vm::TNotifyEvent::Bind<&TSettingsChangeCounter::Changed>(&counter));
  std::unique_ptr<TSettingsBase> copy = s.Clone();
  EXPECT_EQ(copy->GetConfig()->Units, uInches);
  ASSERT_EQ(copy->GetTryConfigs().Count(), 1);
  // The profile list is copied in depth: the clone holds its own profile objects, so setting 7
  // there leaves 5000 here.
  EXPECT_NE(copy->GetTryConfigs().GetItem(0), s.GetTryConfigs().GetItem(0));
  copy->GetTryConfigs().GetItem(0)->SetMaxCombs(7);
  copy->GetConfig()->Units = uMillimeters;
  copy->GetPrintLabels().Columns = 99;
  EXPECT_EQ(s.GetTryConfigs().GetItem(0)->GetMaxCombs(), 5000);
  EXPECT_EQ(s.GetConfig()->Units, uInches);
  EXPECT_EQ(s.GetPrintLabels().Columns, 3);
  // The handler was registered before cloning, so a copied handler list would raise the count
  // here.
  copy->Changed();
  EXPECT_EQ(counter.Calls, 0) << "handlers are not copied";
  s.Changed();
  EXPECT_EQ(counter.Calls, 1);
  EXPECT_EQ(counter.Sender, &s);

  // Assign copies into the objects the settings own.
  TTryConfigs& profiles = s.GetTryConfigs();
  s.Assign(*copy);
  EXPECT_EQ(&s.GetTryConfigs(), &profiles);
  EXPECT_EQ(profiles.GetItem(0)->GetMaxCombs(), 7);
  EXPECT_EQ(s.GetPrintLabels().Columns, 99);
}

TEST_F(SettingsBase, LengthConversions) {
  struct Case {
    TUnits Units;
    Extended Value;
    int32_t Tenths;
  };
  // Ties go to the even number: 0.25 mm is 2.5 tenths and gives 2, 0.75 mm is 7.5 and gives 8, and
  // 123.45 mm is 1234.5 and gives 1234. One inch is 254 tenths and one centimetre 100.
  const Case cases[] = {
      {uInches, 1.0L, 254},     {uCentimeters, 0.05L, 5}, {uMillimeters, 0.25L, 2}, {uMillimeters, 0.75L, 8},
      {uMillimeters, -0.25L, -2}, {uMillimeters, 123.45L, 1234}, {uCentimeters, 1.25L, 125}, {uInches, 0.5L, 127},
  };
  for (const Case& c : cases) {
    s.GetConfig()->Units = c.Units;
    EXPECT_EQ(s.CalcLengthFromUnit(c.Value), c.Tenths) << int(c.Units) << " " << double(c.Value);
  }
  s.GetConfig()->Units = uInches;
  EXPECT_EQ(s.CalcLengthToUnit(254), 1.0L);
  s.GetConfig()->Units = uCentimeters;
  // The casts pick between the integer and the Extended overload; both have to divide without
  // dropping the fraction.
  EXPECT_EQ(s.CalcLengthToUnit(int32_t(5)), 0.05L);
  s.GetConfig()->Units = uMillimeters;
  EXPECT_EQ(s.CalcLengthToUnit(Extended(25)), 2.5L);
}

TEST_F(SettingsBase, AreaConversions) {
  s.GetConfig()->Units = uMillimeters;
  // One square millimetre is 100 area units, so 579600000 becomes 5796000. A square centimetre is
  // 10000 units and a square inch 254 x 254 = 64516.
  EXPECT_EQ(s.CalcFieldToUnit(int64_t(579600000)), 5796000.0L);
  EXPECT_EQ(s.CalcFieldFromUnit(2.5L), 250);
  s.GetConfig()->Units = uCentimeters;
  EXPECT_EQ(s.CalcFieldToUnit(int64_t(10000)), 1.0L);
  EXPECT_EQ(s.CalcFieldFromUnit(1.0L), 10000);
  s.GetConfig()->Units = uInches;
  EXPECT_EQ(s.CalcFieldFromUnit(1.0L), 64516);
  EXPECT_NEAR(double(s.CalcFieldToUnit(int64_t(64516))), 1.0, 1e-15);
}

TEST_F(SettingsBase, ConversionErrors) {
  // A value outside the enum. It must raise an error in each conversion and formatting call
  // instead of falling back to some unit.
  s.GetConfig()->Units = static_cast<TUnits>(7);
  EXPECT_THROW(
      {
        try {
          // The inner try checks the message and then rethrows. A bare throw keeps the original
          // type, so the outer check still sees ESettingsError although the handler caught the
          // base class.
          s.CalcLengthToUnit(int32_t(1));
        } catch (const vm::Exception& e) {
          EXPECT_EQ(e.Message(), "Unknown Unit!");
          // The reported class name is the base one, although the C++ type thrown is
          // ESettingsError.
          EXPECT_STREQ(e.ClassName(), "Exception");
          throw;
        }
      },
      ESettingsError);
  EXPECT_THROW(s.CalcLengthFromUnit(1), ESettingsError);
  EXPECT_THROW(s.CalcFieldToUnit(int64_t(1)), ESettingsError);
  EXPECT_THROW(s.CalcFieldFromUnit(1), ESettingsError);
  EXPECT_THROW(s.FormatLength(int32_t(1)), ESettingsError);
  EXPECT_THROW(s.HumanReadableLength(1), ESettingsError);
  s.GetConfig()->Units = uMillimeters;
  // A length beyond 32 bits is refused instead of wrapping.
  EXPECT_THROW(s.CalcLengthFromUnit(1e12L), ESettingsError);
}

TEST_F(SettingsBase, LengthFormats) {
  struct Case {
    int32_t Precision;
    bool Separate;
    const char* Long;
    const char* Short;
    Extended MinValue;
  };
  // Precision is limited to 0 to 18 digits: -4 behaves like 0 and 40 like 18. The smallest value
  // is one unit of the last digit, rounded to single precision and widened again, which is why
  // precision 1 expects 0.10000000149 and not 0.1.
  const Case cases[] = {
      {1, false, "0.0", "0.#", 0.100000001490116119384765625L},
      {0, false, "0", "0", 1.0L},
      {3, true, "###,###,###,###,##0.000", "###,###,###,###,##0.###", static_cast<float>(0.001L)},
      {-4, false, "0", "0", 1.0L},
      {40, false, "0.000000000000000000", "0.##################", static_cast<float>(1e-18L)},
  };
  for (const Case& c : cases) {
    s.GetConfig()->Precision = c.Precision;
    s.GetConfig()->SeparateThousands = c.Separate;
    EXPECT_EQ(s.GetLengthFormat(), c.Long) << c.Precision;
    EXPECT_EQ(s.GetShortLengthFormat(), c.Short) << c.Precision;
    EXPECT_EQ(s.GetFieldFormat(), c.Long);
    EXPECT_EQ(s.GetMinLengthValue(), c.MinValue) << c.Precision;
  }
}

TEST_F(SettingsBase, FormatLengthAndField) {
  // A sheet of 2800 x 2070 mm with the default settings.
  EXPECT_EQ(s.FormatField(int64_t(28000) * 20700), "5796000.0");
  EXPECT_EQ(s.FormatLength(int32_t(28000)), "2800.0");
  // The flag selects the short format, which drops trailing zeros and a bare decimal point.
  EXPECT_EQ(s.FormatLength(int32_t(28000), true), "2800");
  EXPECT_EQ(s.FormatLength(int32_t(25)), "2.5");
  // The value is a quarter of a tenth, 0.025 mm, and rounds down to 0.0.
  EXPECT_EQ(s.FormatLength(Extended(0.25L)), "0.0");
  // Half-way digits round up in formatting (not to even).
  EXPECT_EQ(s.FormatLength(Extended(0.5L)), "0.1");
  // 0.25 mm shows as 0.3, while converting the same 0.25 mm into tenths gives 2. Formatting and
  // conversion follow different tie rules, so one cannot stand in for the other.
  EXPECT_EQ(s.FormatLength(Extended(2.5L)), "0.3");
  s.GetConfig()->Precision = 0;
  EXPECT_EQ(s.FormatLength(int32_t(25)), "3");
  EXPECT_EQ(s.FormatLength(int32_t(35)), "4");
  s.GetConfig()->SeparateThousands = true;
  s.GetConfig()->Precision = 2;
  // 12345678 tenths are 1234567.8 mm; the long form fills up to two decimals and the short form
  // does not.
  EXPECT_EQ(s.FormatLength(int32_t(12345678)), "1,234,567.80");
  EXPECT_EQ(s.FormatLength(int32_t(12345678), true), "1,234,567.8");
  s.GetConfig()->Units = uInches;
  EXPECT_EQ(s.FormatLength(int32_t(254)), "1.00");
  EXPECT_EQ(s.FormatField(int64_t(64516)), "1.00");
}

// A message gives a length in the unit the input was given in, as the configuration
// shows lengths in its short form (no needless decimals); the unit the plan is shown
// in does not count.
TEST(InputLength, InTheInputsUnitAsTheConfigurationShowsLengths) {
  struct TCase {
    TLengthUnits Units;
    int32_t Precision;
    bool Separate;
    Extended Value;
    const char* Text;
  };
  // luDefault reads as millimetres, although the configuration is set to centimetres below. 20704
  // tenths give 2070.4 at precision 1 and 2070 at precision 0; 12319 / 254 is 48.5 inches, and
  // 28000 / 254 is 110.236, cut to 110.2 at precision 1.
  const TCase cases[] = {
      {luDefault, 1, false, 28000, "2800"},
      {luMillimeters, 1, false, 28000, "2800"},
      {luMillimeters, 1, false, 20704, "2070.4"},
      {luMillimeters, 0, false, 20704, "2070"},
      {luMillimeters, 2, true, 123456, "12,345.6"},
      {luCentimeters, 1, false, 28000, "280"},
      {luCentimeters, 1, false, 20750, "207.5"},
      {luInches, 1, false, 24384, "96"},
      {luInches, 1, false, 12319, "48.5"},
      {luInches, 1, false, 28000, "110.2"},
      {luInches, 3, false, 28000, "110.236"},
  };
  const auto settings = std::make_shared<TTestSettings>();
  settings->InitDefaults();
  settings->GetConfig()->Units = uCentimeters;
  // The global settings refer to this same object, so the changes made through the local pointer
  // in the loop reach FormatInputLength without installing it again.
  SetGlobalConfig(settings);
  for (const TCase& c : cases) {
    settings->GetConfig()->Precision = c.Precision;
    settings->GetConfig()->SeparateThousands = c.Separate;
    DomainServices().InputLengthUnits = c.Units;
    EXPECT_EQ(FormatInputLength(c.Value), c.Text) << int(c.Units) << " " << static_cast<double>(c.Value);
  }
  settings->GetConfig()->Precision = 1;
  settings->GetConfig()->SeparateThousands = false;
  DomainServices().InputLengthUnits = luMillimeters;
  EXPECT_EQ(FormatInputSize(28000, 20700), "2800x2070");
  // Both values are process-wide. They go back to their initial state for later tests and also set
  // up the last check, which runs without installed settings.
  DomainServices().InputLengthUnits = luDefault;
  SetGlobalConfig(nullptr);
  // Without settings of its own the process shows lengths with the defaults.
  EXPECT_EQ(FormatInputSize(28005, 20700), "2800.5x2070");
}

TEST_F(SettingsBase, HumanReadableTexts) {
  struct Case {
    TUnits Units;
    Extended Value;
    bool Short;
    const char* Text;
  };
  // The small unit is used only between zero and one large unit: 9999 tenths read 999.9 mm, 10000
  // read 1 m, and zero and negative lengths stay in metres. Centimetres are shown like
  // millimetres. For inches the change comes at 3048 tenths, one foot, so 3047 / 254 gives 11.996
  // in. The last row has a thousands separator although the configuration leaves it off.
  const Case cases[] = {
      {uMillimeters, 9999, true, "999.9 mm"},  {uMillimeters, 10000, true, "1 m"},
      {uMillimeters, 0, true, "0 m"},          {uMillimeters, -5000, false, "-0.500 m"},
      {uMillimeters, 2505, true, "250.5 mm"},  {uMillimeters, 12500, false, "1.250 m"},
      {uCentimeters, 9999, false, "999.900 mm"}, {uInches, 3047, true, "11.996 in"},
      {uInches, 3048, true, "1 ft"},            {uMillimeters, 123456789, true, "12,345.679 m"},
  };
  for (const Case& c : cases) {
    s.GetConfig()->Units = c.Units;
    EXPECT_EQ(s.HumanReadableLength(c.Value, c.Short), c.Text) << double(c.Value);
  }
  s.GetConfig()->Units = uMillimeters;
  // A square metre is 100000000 area units, so 1250000000 gives 12.5. The two escaped bytes are
  // the UTF-8 form of the superscript two.
  EXPECT_EQ(s.HumanReadableField(int64_t(1250000000), true), "12.5 m\xC2\xB2");
  EXPECT_EQ(s.HumanReadableField(int64_t(0), false), "0.000 m\xC2\xB2");
  s.GetConfig()->Units = uInches;
  // A foot is 304.8 mm, so its square times 100 is one square foot in area units, here taken three
  // times.
  EXPECT_EQ(s.HumanReadableField(Extended(304.8L * 304.8L * 100 * 3), false), "3.000 ft\xC2\xB2");
  s.GetConfig()->Units = static_cast<TUnits>(3);
  // Checks the text inside and rethrows for the type check outside. The wording differs from the
  // one the length conversion uses.
  EXPECT_THROW(
      {
        try {
          s.HumanReadableField(int64_t(1));
        } catch (const ESettingsError& e) {
          EXPECT_EQ(e.Message(), "Unknown measurement unit!");
          throw;
        }
      },
      ESettingsError);
}

TEST_F(SettingsBase, Angles) {
  EXPECT_EQ(s.FormatDegrees(45, true), "45\xC2\xB0");
  EXPECT_EQ(s.FormatDegrees(45, false), "45.0\xC2\xB0");
  // At one decimal 0.25 rounds up to 0.3, the same tie rule as for lengths.
  EXPECT_EQ(s.FormatDegrees(0.25L, true), "0.3\xC2\xB0");
  EXPECT_EQ(s.FormatRadians(3.14159265358979323846L / 2, false), "90.0\xC2\xB0");
}

TEST_F(SettingsBase, BestSolutionCriteriaTable) {
  struct Case {
    TBestSolutionCriterion Criterion;
    TBestSolutionCriteria Weights;
  };
  // The bscCustom row equals the weights InitDefaults puts into the internal settings; the other
  // rows are fixed in the code. The weights are listed in field order: waste, recycled, used
  // field, not used, field, layout quality, layout score, waste quality.
  const Case cases[] = {
      {bscOptimal, {0, 0, 2.0L, 0, 0.4L, 0.005L, 0.007L, 1.5L}},
      {bscSmallestSheetArea, {0, 0, 2.0L, 0, 1.0L, 0.005L, 0.007L, 0.03L}},
      {bscSmallestWasteArea, {0, 0, 2.0L, 0, 0.15L, 0.005L, 0.007L, 1.8L}},
      {bscCustom, {1.25L, 0.25L, 2.0L, 0, 0.5L, 0.005L, 0.007L, 0.03L}},
      {bscProductionTime, {0, 0, 0.6L, 0, 0.15L, 0.5L, 2.0L, 0.5L}},
  };
  for (const Case& c : cases) {
    s.GetResults()->BestSolutionCriterion = c.Criterion;
    const TBestSolutionCriteria w = s.GetBestSolutionCriteria();
    EXPECT_EQ(w.WasteWeight, c.Weights.WasteWeight) << int(c.Criterion);
    EXPECT_EQ(w.RecycledWeight, c.Weights.RecycledWeight) << int(c.Criterion);
    EXPECT_EQ(w.UsedFieldWeight, c.Weights.UsedFieldWeight) << int(c.Criterion);
    EXPECT_EQ(w.NotUsedWeight, c.Weights.NotUsedWeight) << int(c.Criterion);
    EXPECT_EQ(w.FieldWeight, c.Weights.FieldWeight) << int(c.Criterion);
    EXPECT_EQ(w.LayoutQualityWeight, c.Weights.LayoutQualityWeight) << int(c.Criterion);
    EXPECT_EQ(w.LayoutScoreWeight, c.Weights.LayoutScoreWeight) << int(c.Criterion);
    EXPECT_EQ(w.WasteQualityWeight, c.Weights.WasteQualityWeight) << int(c.Criterion);
  }
  // Only the custom criterion follows the configuration.
  s.GetInternals()->BestSolutionCriteria.FieldWeight = 9;
  s.GetResults()->BestSolutionCriterion = bscCustom;
  EXPECT_EQ(s.GetBestSolutionCriteria().FieldWeight, 9);
  // Going back to bscOptimal returns 0.4 again, so the changed custom weight does not leak into
  // the fixed rows.
  s.GetResults()->BestSolutionCriterion = bscOptimal;
  EXPECT_EQ(s.GetBestSolutionCriteria().FieldWeight, 0.4L);
  s.GetResults()->BestSolutionCriterion = static_cast<TBestSolutionCriterion>(5);
  EXPECT_THROW(s.GetBestSolutionCriteria(), ESettingsError);
}

TEST(SettingsGlobal, DefaultObjectUntilOneIsInstalled) {
  // Removes settings another test may have left, so that the next call has to supply the default
  // object. That object already has its defaults applied, as UsingStockUpdates shows.
  SetGlobalConfig(nullptr);
  auto def = GlobalConfig();
  ASSERT_TRUE(def);
  EXPECT_TRUE(def->GetConfig()->UsingStockUpdates);
  auto mine = std::make_shared<TTestSettings>();
  SetGlobalConfig(mine);
  EXPECT_EQ(GlobalConfig(), mine);
  SetGlobalConfig(nullptr);
}

namespace {

// Printer settings kept in memory, keyed by context and key name.
class TMemoryPrinterStore : public IPrinterSettingsStore {
 public:
  // Size and block are separately optional, so a test can make them disagree or remove one of
  // them, as damaged storage would.
  struct TEntry {
    std::optional<int64_t> Size;
    std::optional<std::vector<uint8_t>> Settings;
  };
  std::map<std::pair<std::string, std::string>, TEntry> Entries;
  bool FailWrites = false;

  std::optional<int64_t> ReadSize(const std::string& aContext, const std::string& aSubKey) override {
    // An unknown printer gives no value rather than an empty entry, and looking it up does not add
    // it to the map.
    auto it = Entries.find({aContext, aSubKey});
    return it == Entries.end() ? std::nullopt : it->second.Size;
  }
  std::optional<std::vector<uint8_t>> ReadSettings(const std::string& aContext, const std::string& aSubKey) override {
    auto it = Entries.find({aContext, aSubKey});
    return it == Entries.end() ? std::nullopt : it->second.Settings;
  }
  bool Write(const std::string& aContext, const std::string& aSubKey, int64_t aSize,
             const std::vector<uint8_t>& aSettings) override {
    // Refuses before touching the map, so a failed write leaves the earlier entry in place.
    if (FailWrites) return false;
    Entries[{aContext, aSubKey}] = {aSize, aSettings};
    return true;
  }
};

class PrinterSettings : public SettingsBase {
 protected:
  void SetUp() override {
    // Must run first, because this override hides the base version that applies the defaults.
    SettingsBase::SetUp();
    store = std::make_shared<TMemoryPrinterStore>();
    TSettingsBase::SetPrinterSettingsStore(store);
  }
  // The store is static in TSettingsBase; without this reset later tests would keep using the
  // memory store.
  void TearDown() override { TSettingsBase::SetPrinterSettingsStore(nullptr); }
  std::shared_ptr<TMemoryPrinterStore> store;
};

}  // namespace

TEST_F(PrinterSettings, RoundTripPerContext) {
  EXPECT_FALSE(s.GetPrinterSettings(PC_PROJECT, "HP", "drv", "LPT1")) << "never stored";
  const std::vector<uint8_t> blob{1, 2, 3, 0, 255};
  s.SetPrinterSettings(PC_PROJECT, "HP", "drv", "LPT1", blob);
  EXPECT_EQ(s.GetPrinterSettings(PC_PROJECT, "HP", "drv", "LPT1"), blob);
  // The same printer under another context has an entry of its own, so project and label printing
  // do not overwrite each other.
  EXPECT_FALSE(s.GetPrinterSettings(PC_LABELS, "HP", "drv", "LPT1"));
  EXPECT_EQ(store->Entries.begin()->first.first, "Print Project");
  EXPECT_EQ(store->Entries.begin()->first.second, "HP,drv,LPT1");
  // A context outside the enum is an error, unlike an unknown printer, which simply has no
  // settings. The single entry afterwards shows that neither case stores anything.
  EXPECT_THROW(s.GetPrinterSettings(static_cast<TPrintContext>(2), "HP", "drv", "LPT1"), ESettingsError);
  EXPECT_TRUE(store->Entries.size() == 1);
}

TEST_F(PrinterSettings, NamesAreEscapedIntoOneKey) {
  struct Case {
    const char* Device;
    const char* Driver;
    const char* Port;
    const char* Key;
  };
  // The comma separates the three parts and the percent sign starts an escape, so both must be
  // escaped inside a name. Slashes, backslashes, quotes and control characters are escaped as
  // well, while colons, dots and non-ASCII letters stay as they are. Empty parts keep their
  // commas.
  const Case cases[] = {
      {"\\\\server\\Laser", "winspool", "Ne01:", "%5C%5Cserver%5CLaser,winspool,Ne01:"},
      {"../../etc", "a/b", "x", "..%2F..%2Fetc,a%2Fb,x"},
      {"a,b", "c", "d", "a%2Cb,c,d"},
      {"100%", "\n", "\"q\"", "100%25,%0A,%22q%22"},
      {"Büro", "", "", "Büro,,"},
  };
  for (const Case& c : cases) EXPECT_EQ(TSettingsBase::PrinterKeyName(c.Device, c.Driver, c.Port), c.Key);
  // Two printers that only differ in where a comma sits do not share a key.
  EXPECT_NE(TSettingsBase::PrinterKeyName("a,b", "c", ""), TSettingsBase::PrinterKeyName("a", "b,c", ""));
}

TEST_F(PrinterSettings, DamagedOrFailedStorage) {
  const std::vector<uint8_t> blob{9, 8, 7};
  s.SetPrinterSettings(PC_LABELS, "P", "D", "O", blob);
  auto& entry = store->Entries.begin()->second;
  // The block has three bytes, so each of these sizes disagrees with it. Zero, negative, one too
  // few, one too many and 2 to the power of 40 all count as no settings, not as an error.
  for (int64_t size : {int64_t(0), int64_t(-3), int64_t(2), int64_t(4), int64_t(1) << 40}) {
    entry.Size = size;
    EXPECT_FALSE(s.GetPrinterSettings(PC_LABELS, "P", "D", "O")) << size;
  }
  // Now the size is right but the block is gone, so the size alone must not be enough.
  entry.Size = 3;
  entry.Settings.reset();
  EXPECT_FALSE(s.GetPrinterSettings(PC_LABELS, "P", "D", "O"));

  store->FailWrites = true;
  EXPECT_THROW(s.SetPrinterSettings(PC_LABELS, "P", "D", "O", blob), ESettingsError);
}

// Uses the plain settings fixture, because the printer fixture would install the memory store and
// the registry would never be reached.
TEST_F(SettingsBase, PrinterSettingsInTheUserRegistry) {
  const vm::TVmTempFolder folder("qvtest");
  const std::string file = folder.File("qv_printer_registry.json");
  // Points the user hive at a file in a temporary folder, so the test does not touch real user
  // settings. This must come before the first access below.
  setenv("VM_REGISTRY_HKCU", file.c_str(), 1);
  // Passing null selects the store that works on the registry.
  TSettingsBase::SetPrinterSettingsStore(nullptr);

  EXPECT_FALSE(s.GetPrinterSettings(PC_LABELS, "\\\\srv\\Laser", "drv", "IP_1"));
  const std::vector<uint8_t> blob{0, 1, 2, 250};
  s.SetPrinterSettings(PC_LABELS, "\\\\srv\\Laser", "drv", "IP_1", blob);
  EXPECT_EQ(s.GetPrinterSettings(PC_LABELS, "\\\\srv\\Laser", "drv", "IP_1"), blob);

  // The printer is one key below the context, whatever its name holds.
  vm::TVmRegistry reg(vm::TVmRegAccess::KEY_READ);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\Vermio\\Quorvel\\" + vm::VmApp().BaseVersion() + "\\Print Labels"));
  // One child key proves that the backslashes in the device name were escaped; left as they are,
  // they would split it into nested keys.
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"%5C%5Csrv%5CLaser,drv,IP_1"});

  // A size that disagrees with the stored block is not handed out.
  vm::TVmRegistry writer;
  ASSERT_TRUE(writer.OpenKey("\\SOFTWARE\\Vermio\\Quorvel\\" + vm::VmApp().BaseVersion() +
                                 "\\Print Labels\\%5C%5Csrv%5CLaser,drv,IP_1",
                             false));
  // The stored block has four bytes, so 5 contradicts it. The value is changed through a separate
  // registry object, behind the back of the settings.
  writer.WriteInteger("Size", 5);
  EXPECT_FALSE(s.GetPrinterSettings(PC_LABELS, "\\\\srv\\Laser", "drv", "IP_1"));

  // A hive that cannot be written is reported, not passed over.
  const std::string blocked = file + "/hive.json";  // below a plain file
  setenv("VM_REGISTRY_HKCU", blocked.c_str(), 1);
  EXPECT_THROW(s.SetPrinterSettings(PC_PROJECT, "P", "D", "O", blob), ESettingsError);
  // The variable belongs to the whole process and would otherwise send later tests to the blocked
  // path.
  unsetenv("VM_REGISTRY_HKCU");
  std::filesystem::remove(file);
}
