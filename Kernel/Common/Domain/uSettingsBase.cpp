/*
 * Keeps the program's settings, fills them with defaults and converts and formats lengths and
 * areas for display. Lengths are held in tenths of a millimetre and areas in hundredths of a
 * square millimetre; the configured unit only matters on the way in and out. Printer settings take
 * another path: they go by print context and printer to a replaceable store, which is the registry
 * unless another is set. The current settings object is shared through GlobalConfig, which creates
 * one with defaults when none is installed. Mutexes guard the two shared pointers, not the objects
 * behind them.
 */
#include "uSettingsBase.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "uVmApplication.h"
#include "uVmFormat.h"
#include "uVmRegistry.h"

namespace qv {

namespace {

// Millimetres per inch. With the tenths of the internal length an inch is 25.4 * 10 = 254.
constexpr Extended kInch = 25.4L;
// The divisor of square inches, held as one constant.
constexpr Extended kSquareInch = 25.4L * 25.4L * 100;

// Keeps a configured precision usable as a count of decimals: -3 becomes 0 and 30 becomes 18. The
// format builders need this, as a negative count cast to size_t would ask for a gigantic string.
int32_t ClampPrecision(int32_t aPrecision) {
  if (aPrecision < 0) return 0;
  if (aPrecision > 18) return 18;
  return aPrecision;
}

[[noreturn]] void RaiseUnknownUnit() { throw ESettingsError("Unknown Unit!"); }

// Rounds half to even and checks the result fits the target type.
template <class T>
T RoundChecked(Extended aValue, const char* aWhat) {
  const Extended r = nearbyintl(aValue);
  // The test is written as a negated "in range" so that NaN, for which both comparisons are false,
  // is refused as well. It must come before the cast, which is undefined for a value that does not
  // fit.
  if (!(r >= static_cast<Extended>(std::numeric_limits<T>::min()) &&
        r <= static_cast<Extended>(std::numeric_limits<T>::max())))
    throw ESettingsError(vm::Format("%s out of range!", aWhat));
  return static_cast<T>(r);
}

// Printer settings in the current user's registry hive, below the application
// key of this base version: <context>\<device>,<driver>,<port>.
class TRegistryPrinterStore final : public IPrinterSettingsStore {
 public:
  // A missing key, a missing value and a value of another type all read as "nothing stored", so
  // the caller needs no separate handling for them.
  std::optional<int64_t> ReadSize(const std::string& aContext, const std::string& aSubKey) override {
    vm::TVmRegistry reg(vm::TVmRegAccess::KEY_READ);
    reg.SetRootKey(vm::HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly(KeyPath(aContext, aSubKey)) || !reg.ValueExists("Size")) return std::nullopt;
    if (reg.GetDataType("Size") != vm::TRegDataType::rdInteger) return std::nullopt;
    return reg.ReadInteger("Size");
  }
  std::optional<std::vector<uint8_t>> ReadSettings(const std::string& aContext, const std::string& aSubKey) override {
    vm::TVmRegistry reg(vm::TVmRegAccess::KEY_READ);
    reg.SetRootKey(vm::HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly(KeyPath(aContext, aSubKey)) || !reg.ValueExists("Settings")) return std::nullopt;
    return reg.ReadBinaryData("Settings");
  }
  bool Write(const std::string& aContext, const std::string& aSubKey, int64_t aSize,
             const std::vector<uint8_t>& aSettings) override {
    // The size is stored as a 32-bit integer, so a larger one is refused before the registry is
    // touched.
    if (aSize < 0 || aSize > std::numeric_limits<int32_t>::max()) return false;
    try {
      vm::TVmRegistry reg(vm::TVmRegAccess::KEY_ALL_ACCESS);
      reg.SetRootKey(vm::HKEY_CURRENT_USER);
      if (!reg.OpenKey(KeyPath(aContext, aSubKey), true)) return false;
      // The two values are written one after the other. If the second write fails, a new size may
      // stand beside old data; GetPrinterSettings compares the two and ignores the block when they
      // disagree.
      reg.WriteInteger("Size", static_cast<int32_t>(aSize));
      reg.WriteBinaryData("Settings", aSettings);
      return true;
    } catch (const vm::Exception&) {
      // Failures are reported as false, which SetPrinterSettings turns into an ESettingsError
      // naming the device.
      return false;
    } catch (const std::runtime_error&) {
      return false;
    }
  }

 private:
  // The parts are joined as they are, so aSubKey must already be free of backslashes;
  // PrinterKeyName sees to that. The base version in the path gives each base version its own
  // printer settings.
  static std::string KeyPath(const std::string& aContext, const std::string& aSubKey) {
    return "\\SOFTWARE\\Vermio\\Quorvel\\" + vm::VmApp().BaseVersion() + "\\" + aContext + "\\" + aSubKey;
  }
};

std::mutex gPrinterStoreLock;
// Building the registry store at program start touches neither the registry nor the application
// object; both are first used when settings are read or written.
std::shared_ptr<IPrinterSettingsStore> gPrinterStore = std::make_shared<TRegistryPrinterStore>();

std::mutex gGlobalLock;
// Null until GlobalConfig is first called or SetGlobalConfig installs an object.
std::shared_ptr<TSettingsBase> gGlobalConfig;

// The settings with their defaults, serving until the program installs its own.
class TDefaultSettings final : public TSettingsBase {
 public:
  TDefaultSettings() { InitDefaults(); }
  TDefaultSettings(const TDefaultSettings& aOther) : TSettingsBase(aOther) {}
  std::unique_ptr<TSettingsBase> Clone() const override { return std::make_unique<TDefaultSettings>(*this); }
  void ReadGlobalConfig() override { InitDefaults(); }
  // These settings have no storage behind them: writing does nothing, and reading just restores
  // the defaults.
  void WriteGlobalConfig() override {}
  void AddDefaultTryConfigs(TTryConfigs& aTryConfigs) override { aTryConfigs.Clear(); }
};

// The names become part of the registry path, so changing one would make the settings stored under
// it unreachable. A value outside the enumeration falls through the switch and raises.
const char* PrintContextName(TPrintContext aContext) {
  switch (aContext) {
    case PC_PROJECT:
      return "Print Project";
    case PC_LABELS:
      return "Print Labels";
  }
  throw ESettingsError("Unknown print context!");
}

// Key names of the registry must not carry separators or control characters.
std::string EscapeKeyPart(const std::string& aText) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(aText.size());
  // The bytes are taken as unsigned, since a negative char would index kHex out of bounds. A comma
  // becomes "%2C" and a backslash "%5C". The percent sign is escaped too, so two different names
  // cannot end up as the same text. Bytes from 0x80 on pass unchanged, which keeps UTF-8 names
  // intact.
  for (unsigned char ch : aText) {
    if (ch < 0x20 || ch == 0x7F || ch == '\\' || ch == '/' || ch == '%' || ch == ',' || ch == '"') {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// TPrintLabelsSettings

TTextStyle& TPrintLabelsSettings::GetTextStyles(TLabelText aText) {
  // The value indexes a fixed array, so the count itself and anything above it is refused.
  if (aText >= kLabelTextCount) throw ESettingsError("Unknown label text!");
  return theTextStyles[aText];
}

const TTextStyle& TPrintLabelsSettings::GetTextStyles(TLabelText aText) const {
  if (aText >= kLabelTextCount) throw ESettingsError("Unknown label text!");
  return theTextStyles[aText];
}

// Writes through the reference of the checked getter, so an unknown text raises here as well.
void TPrintLabelsSettings::SetTextStyles(TLabelText aText, const TTextStyle& aStyle) { GetTextStyles(aText) = aStyle; }

// Members are assigned one by one and not from a fresh object, so a new member needs its own line
// here to be reset when defaults are restored on an object in use.
void TPrintLabelsSettings::InitDefaults() {
  PrinterDevice.clear();
  PrinterDriver.clear();
  PrinterPort.clear();
  LeftMargin = 1.0L;
  TopMargin = 5.0L;
  RightMargin = 1.0L;
  BottomMargin = 5.0L;
  FontName = "Tahoma";
  FontCharset = 1;
  FontSize = 14;
  FontColor = clBlack;
  FontStyle = {};
  PaperSize = 9;
  Portrait = true;
  Zoom = 2;
  LogoOn = false;
  Logo.clear();
  HorizontalSpacing = 0;
  VerticalSpacing = 0;
  Columns = 3;
  Rows = 8;
  Width = 69.2L;
  Height = 36.0L;
  Margins = 3.0L;
  LineSpacing = 1.0L;
  Order = ploByCuttingOrder;
  Frames = true;
  HighContrast = false;
  Formats = true;
  FormatPreview = true;
  FormatRotatePreview = false;
  FormatTitles = FormatNumbers = FormatProject = FormatIdentifiers = FormatSize = true;
  FormatColor = false;
  FormatInfo = FormatSheetMaterial = true;
  FormatSheetNumber = FormatResultInfo = FormatAdditionalInfoOn = false;
  FormatAdditionalInfo.clear();
  Waste = false;
  WastePreview = WasteTitles = WasteIdentifiers = WasteSheetMaterial = WasteSheetNumber = WasteSheetInfo = true;
  WasteResultInfo = WasteAdditionalInfoOn = false;
  WasteAdditionalInfo.clear();
  ShowFooter = false;
  FooterText.clear();

  // Indexed by the ordinal of TLabelText. A text inserted in the middle of that enumeration needs
  // its size at the same position here; a size missing at the end would silently become 0.
  static const int32_t kSizes[kLabelTextCount] = {6, 4, 5, 5, 5, 5, 5, 4, 4, 5, 5, 5, 5, 5};
  for (int i = 0; i < kLabelTextCount; ++i) {
    TTextStyle& s = theTextStyles[i];
    s.Size = kSizes[i];
    s.Style = {};
    s.Color = i == ltFooter ? 0x999999u : clDefault;
  }
}

// ---------------------------------------------------------------------------
// TSettingsBase

TSettingsBase::TSettingsBase()
    : theTryConfigs(std::make_unique<TTryConfigs>()),
      thePrintLabels(std::make_unique<TPrintLabelsSettings>()),
      theOnChange(std::make_unique<vm::TVmMulticastEvent<vm::TNotifyEvent>>()) {}

TSettingsBase::~TSettingsBase() = default;

// The copy gets an event of its own and Assign does not transfer listeners, so those registered
// with aOther hear nothing from the copy.
TSettingsBase::TSettingsBase(const TSettingsBase& aOther)
    : theTryConfigs(std::make_unique<TTryConfigs>()),
      thePrintLabels(std::make_unique<TPrintLabelsSettings>()),
      theOnChange(std::make_unique<vm::TVmMulticastEvent<vm::TNotifyEvent>>()) {
  Assign(aOther);
}

TSettingsBase& TSettingsBase::operator=(const TSettingsBase& aOther) {
  Assign(aOther);
  return *this;
}

// The listeners of this object stay registered, and the change event is not invoked here.
void TSettingsBase::Assign(const TSettingsBase& aOther) {
  if (this == &aOther) return;
  // Copy what can fail first, so that a failure leaves this object as it was;
  // the owned objects stay the same, so references to them remain valid.
  TTryConfigs tryConfigs(*aOther.theTryConfigs);
  TPrintLabelsSettings printLabels(*aOther.thePrintLabels);
  theConfig = aOther.theConfig;
  theInternet = aOther.theInternet;
  *theTryConfigs = std::move(tryConfigs);
  theUiSettings = aOther.theUiSettings;
  theAcceptActions = aOther.theAcceptActions;
  theStartOptions = aOther.theStartOptions;
  thePrintProject = aOther.thePrintProject;
  *thePrintLabels = std::move(printLabels);
  theImportExport = aOther.theImportExport;
  theResults = aOther.theResults;
  theStats = aOther.theStats;
  theBackup = aOther.theBackup;
  theInternals = aOther.theInternals;
}

// Null is replaced by an empty set, because Assign dereferences the pointer without a test. Unlike
// Assign this exchanges the owned object, so references to the former one become invalid.
void TSettingsBase::SetTryConfigs(std::unique_ptr<TTryConfigs> aTryConfigs) {
  theTryConfigs = aTryConfigs ? std::move(aTryConfigs) : std::make_unique<TTryConfigs>();
}

// Resets everything but the try configurations, which keep their content. The change event is not
// invoked.
void TSettingsBase::InitDefaults() {
  // This structure is not replaced by a fresh one first, as the ones below are, so a new member of
  // TConfig needs its own line here.
  TConfig& c = theConfig;
  c.ConfigDone = 0;
  c.Branch.clear();
  c.DesignSoftware.clear();
  c.QualityLevel = 2;
  c.UsingStockUpdates = true;
  c.ReusingWaste = true;
  c.VariousSizes = true;
  c.Using1D = true;
  c.Using2D = true;
  c.PieceIdentification = piIdentifierAndDescription;
  c.StockIdentification = siIdentifierAndDescription;
  c.AutoGenerateStockId = true;
  c.AutoStock2dIdTemplate = "R-%I";
  c.AutoStock1dIdTemplate = "R-%I";
  c.Units = uMillimeters;
  c.Precision = 1;
  c.SeparateThousands = false;
  c.ElementDimsOnLists = edGross;
  c.LeftSlantMeasurement = smFromMiddleToRight;
  c.RightSlantMeasurement = smFromMiddleToLeft;
  c.CriticalPriorityWhenDaysLeft = 1.0L;
  c.HighPriorityWhenDaysLeft = 3.0L;

  theInternet = TInternet{};
  theInternet.ProxyPort = 8080;
  theInternet.CheckForNewVersionAtStart = true;
  theInternet.CheckForNewVersionOncePerOn = true;
  theInternet.CheckForNewVersionOncePerHours = 24;

  TUiSettings& u = theUiSettings;
  // Starting from a fresh structure clears whatever the lines below do not name, so only the
  // defaults that differ from it need to be listed.
  u = TUiSettings{};
  u.Scale = 1.1L;
  u.LanguageId = 1033;
  u.AutoSelectBestTry = true;
  u.AutoDeleteWorseTries = false;
  u.ProjectsDateFilter = dfLastQuarter;
  u.ResultsDateFilter = dfLastQuarter;
  u.HideRollbackedResults = true;
  u.SavePlotSimulationSpeed = 70;
  u.UIMode = uimNormal;

  TAcceptActions& a = theAcceptActions;
  a = TAcceptActions{};
  a.SaveResult = a.MarkUsedElements = a.UpdateStocks = a.AddReusableWasteToStocks = true;
  a.DeleteUsedElements = a.DeleteUnusedElements = a.SaveUnusedElements = true;
  a.DeleteUsedStocks = a.DeleteUnusedStocks = a.SaveUnusedStocks = a.SaveReusableWaste = true;
  a.SaveUnusedPiecesDir.UseLastDir = true;
  a.SaveLeftStocksDir.UseLastDir = true;

  theStartOptions = TStartOptions{};

  TPrintProject& p = thePrintProject;
  p = TPrintProject{};
  p.AutoMargins = true;
  p.Margin = 2.0L;
  p.FontName = "Tahoma";
  p.FontCharset = 1;
  p.FontSize = 10;
  p.PaperSize = 9;
  p.Portrait = true;
  p.Zoom = 2;
  p.Tables = true;
  p.GroupTheSameSheets = true;
  p.MarkWaste = true;
  p.PrintCutOrder = true;
  p.DimensionMainCuts = true;
  p.AutoRotate = true;
  p.SinglePieceSheetOrder = spsoNo;
  p.SchemaPieceIdentification = spiNoAndDescription;

  // The label settings are reset in place, which keeps references to them valid.
  thePrintLabels->InitDefaults();

  theImportExport = TImportExport{};
  theImportExport.ImportDir.UseLastDir = true;
  theImportExport.ExportDir.UseLastDir = true;
  theImportExport.ExportResultDir.UseLastDir = true;

  theResults = TResults{};
  theResults.FilterMaxWaste = 10.0L;
  theResults.BestSolutionCriterion = bscOptimal;

  theStats = TStats{};
  theBackup = TBackup{};

  InitInternals();
}

void TSettingsBase::InitInternals() {
  TInternals& i = theInternals;
  i.Grouping = {0.4L, 0.15L, 0.6L, 0.3L};
  // The values follow the member order of TBestSolutionCriteria: waste 1.25, recycled 0.25, used
  // field 2.0 and so on. They take effect only under bscCustom; the other criteria have fixed
  // weights in GetBestSolutionCriteria.
  i.BestSolutionCriteria = {1.25L, 0.25L, 2.0L, 0.0L, 0.5L, 0.005L, 0.007L, 0.03L};
  i.EqualAndMoreEqual.BigThreshold = 0.35L;
  i.Adaptive.Threshold = 0.8L;
  i.Priority = {15.0L, 12.0L, 3.5L, 2.0L};
}

Extended TSettingsBase::CalcLengthToUnit(int32_t aValue) const {
  return CalcLengthToUnit(static_cast<Extended>(aValue));
}

// Nothing is rounded here. An internal length of 254 gives 25.4 in millimetres, 2.54 in
// centimetres and 1 in inches.
Extended TSettingsBase::CalcLengthToUnit(Extended aValue) const {
  switch (theConfig.Units) {
    case uMillimeters:
      return aValue / 10;
    case uCentimeters:
      return aValue / 100;
    case uInches:
      return aValue / 254;
  }
  // Reached only when the configuration holds a value outside the enumeration, since each case
  // returns.
  RaiseUnknownUnit();
}

int32_t TSettingsBase::CalcLengthFromUnit(Extended aValue) const {
  switch (theConfig.Units) {
    case uMillimeters:
      return RoundChecked<int32_t>(aValue * 10, "Length");
    case uCentimeters:
      return RoundChecked<int32_t>(aValue * 10 * 10, "Length");
    case uInches:
      return RoundChecked<int32_t>(aValue * kInch * 10, "Length");
  }
  RaiseUnknownUnit();
}

// The 128-bit sum becomes an Extended before the division, so fractions survive. One square metre
// is 100000000 internally and gives 1000000 mm² or 10000 cm²; one square inch is 25.4 * 25.4 * 100
// = 64516.
Extended TSettingsBase::CalcFieldToUnit(TFieldSum aValue) const {
  const Extended v = static_cast<Extended>(aValue);
  switch (theConfig.Units) {
    case uMillimeters:
      return v / 100;
    case uCentimeters:
      return v / 10000;
    case uInches:
      return v / kSquareInch;
  }
  RaiseUnknownUnit();
}

// For example 2 cm² give 2 * 10 * 10 * 100 = 20000. The result has 64 bits while CalcFieldToUnit
// takes 128, so a very large sum that can be shown may raise here on its way back.
int64_t TSettingsBase::CalcFieldFromUnit(Extended aValue) const {
  switch (theConfig.Units) {
    case uMillimeters:
      return RoundChecked<int64_t>(aValue * 100, "Area");
    case uCentimeters:
      return RoundChecked<int64_t>(aValue * 10 * 10 * 100, "Area");
    case uInches:
      return RoundChecked<int64_t>(aValue * kInch * kInch * 100, "Area");
  }
  RaiseUnknownUnit();
}

int32_t TSettingsBase::GetLengthPrecision() const { return ClampPrecision(theConfig.Precision); }
int32_t TSettingsBase::GetFieldPrecision() const { return ClampPrecision(theConfig.Precision); }

// The smallest step that the configured precision can show: 1 for precision 0 and 0.1 for
// precision 1. Through the float the latter is about 0.1000000015, so it must not be compared for
// equality with 0.1L.
Extended TSettingsBase::GetMinLengthValue() const {
  // Single precision, as the display controls compute it.
  return static_cast<Extended>(static_cast<float>(1.0L / powl(10.0L, ClampPrecision(theConfig.Precision))));
}

// With precision 2 and no thousands separators this gives "0.00", which always shows both
// decimals.
std::string TSettingsBase::GetLengthFormat() const {
  std::string f = theConfig.SeparateThousands ? "###,###,###,###,##0" : "0";
  const int32_t p = ClampPrecision(theConfig.Precision);
  if (p > 0) f += "." + std::string(static_cast<size_t>(p), '0');
  return f;
}

// The same pattern with optional decimals, "0.##" for precision 2, so 12.5 is not padded to 12.50.
std::string TSettingsBase::GetShortLengthFormat() const {
  std::string f = theConfig.SeparateThousands ? "###,###,###,###,##0" : "0";
  const int32_t p = ClampPrecision(theConfig.Precision);
  if (p > 0) f += "." + std::string(static_cast<size_t>(p), '#');
  return f;
}

std::string TSettingsBase::FormatLength(int32_t aValue, bool aShort) const {
  return FormatLength(static_cast<Extended>(aValue), aShort);
}

// Expects the internal length and converts it itself, so a value already converted must not be
// passed. With millimetres and precision 1, 12345 is shown as 1234.5.
std::string TSettingsBase::FormatLength(Extended aValue, bool aShort) const {
  const Extended v = CalcLengthToUnit(aValue);
  return vm::FormatFloat(aShort ? GetShortLengthFormat() : GetLengthFormat(), v);
}

// Takes the internal area: with centimetres, 250000 is formatted as 25.
std::string TSettingsBase::FormatField(TFieldSum aValue, bool aShort) const {
  const Extended v = CalcFieldToUnit(aValue);
  return vm::FormatFloat(aShort ? GetShortFieldFormat() : GetFieldFormat(), v);
}

namespace {
// Three decimals whatever precision is configured; the short form drops trailing zeros.
const char* HumanPattern(bool aShort) { return aShort ? "###,###,###,###,##0.###" : "###,###,###,###,##0.000"; }
}  // namespace

std::string TSettingsBase::HumanReadableLength(Extended aValue, bool aShort) const {
  const char* unit;
  Extended base;
  switch (theConfig.Units) {
    case uMillimeters:
    case uCentimeters:
      // Below one metre the value is shown in millimetres, also when centimetres are configured:
      // 9999 gives 999.9 mm and 10000 gives 1 m. Zero and negative values take the larger unit.
      if (aValue > 0 && aValue < 10000) {
        unit = "mm";
        base = 1;
      } else {
        unit = "m";
        base = 1000;
      }
      break;
    case uInches:
      // The limit is one foot, 304.8 * 10 = 3048 internally, so 2540 is shown as 10 in and 3048 as
      // 1 ft.
      if (aValue > 0 && aValue < 3048) {
        unit = "in";
        base = kInch;
      } else {
        unit = "ft";
        base = 304.8L;
      }
      break;
    default:
      throw ESettingsError("Unknown measurement unit!");
  }
  // The quotes make the unit literal text, so that its letters are not taken for format
  // characters.
  const std::string format = std::string(HumanPattern(aShort)) + "\" " + unit + "\"";
  // The base is in millimetres and the value in tenths, hence the factor 10.
  return vm::FormatFloat(format, aValue / (base * 10));
}

std::string TSettingsBase::HumanReadableField(int64_t aValue, bool aShort) const {
  return HumanReadableField(static_cast<Extended>(aValue), aShort);
}

// Unlike the lengths, areas do not switch to a smaller unit: a small area shows as a fraction of a
// square metre or square foot.
std::string TSettingsBase::HumanReadableField(Extended aValue, bool aShort) const {
  const char* unit;
  Extended base;
  switch (theConfig.Units) {
    case uMillimeters:
    case uCentimeters:
      unit = "m";
      base = 1000;
      break;
    case uInches:
      unit = "ft";
      base = 304.8L;
      break;
    default:
      throw ESettingsError("Unknown measurement unit!");
  }
  const std::string format = std::string(HumanPattern(aShort)) + "\" " + unit + "\xC2\xB2\"";
  // Squaring the base and the tenths gives the divisor: 1000 * 1000 * 100 = 100000000 for a square
  // metre and 304.8 * 304.8 * 100 = 9290304 for a square foot.
  return vm::FormatFloat(format, aValue / (base * base * 100));
}

std::string TSettingsBase::FormatDegrees(Extended aAngle, bool aShort) const {
  return vm::FormatFloat(std::string(aShort ? "#0.#" : "#0.0") + "\"\xC2\xB0\"", aAngle);
}

// Takes radians but shows degrees: half of pi appears as 90.0 with the degree sign.
std::string TSettingsBase::FormatRadians(Extended aAngle, bool aShort) const {
  return FormatDegrees(aAngle * 180 / 3.14159265358979323846264338327950288L, aShort);
}

// The weights are given by position, in the member order of TBestSolutionCriteria, so reordering
// that structure would silently change the scoring. The fixed sets leave the waste, recycled and
// not-used weights at 0. An unknown criterion raises and leaves aCriteria unchanged.
void TSettingsBase::GetBestSolutionCriteria(TBestSolutionCriteria& aCriteria) const {
  switch (theResults.BestSolutionCriterion) {
    case bscOptimal:
      aCriteria = {0, 0, 2.0L, 0, 0.4L, 0.005L, 0.007L, 1.5L};
      return;
    case bscSmallestSheetArea:
      aCriteria = {0, 0, 2.0L, 0, 1.0L, 0.005L, 0.007L, 0.03L};
      return;
    case bscSmallestWasteArea:
      aCriteria = {0, 0, 2.0L, 0, 0.15L, 0.005L, 0.007L, 1.8L};
      return;
    case bscCustom:
      aCriteria = theInternals.BestSolutionCriteria;
      return;
    // Here the layout quality and score weigh 0.5 and 2.0, against 0.005 and 0.007 in the other
    // fixed sets, while the used field counts less.
    case bscProductionTime:
      aCriteria = {0, 0, 0.6L, 0, 0.15L, 0.5L, 2.0L, 0.5L};
      return;
  }
  throw ESettingsError("Unknown best solution criterion!");
}

TBestSolutionCriteria TSettingsBase::GetBestSolutionCriteria() const {
  TBestSolutionCriteria c;
  GetBestSolutionCriteria(c);
  return c;
}

// The commas between the parts are the only plain ones, since those inside a part are escaped.
// Device "A,B" therefore gives "A%2CB" and cannot be confused with a device "A" whose driver is
// "B".
std::string TSettingsBase::PrinterKeyName(const std::string& aDevice, const std::string& aDriver,
                                          const std::string& aPort) {
  return EscapeKeyPart(aDevice) + "," + EscapeKeyPart(aDriver) + "," + EscapeKeyPart(aPort);
}

// Null brings back the registry store.
void TSettingsBase::SetPrinterSettingsStore(std::shared_ptr<IPrinterSettingsStore> aStore) {
  std::lock_guard<std::mutex> lock(gPrinterStoreLock);
  gPrinterStore = aStore ? std::move(aStore) : std::make_shared<TRegistryPrinterStore>();
}

std::optional<std::vector<uint8_t>> TSettingsBase::GetPrinterSettings(TPrintContext aContext,
                                                                      const std::string& aDevice,
                                                                      const std::string& aDriver,
                                                                      const std::string& aPort) const {
  // Resolved first, so an unknown context raises instead of looking like missing settings.
  const std::string context = PrintContextName(aContext);
  std::shared_ptr<IPrinterSettingsStore> store;
  {
    // Only the pointer is copied under the lock. The copy keeps the store alive during the slower
    // reads, even if another thread replaces it meanwhile.
    std::lock_guard<std::mutex> lock(gPrinterStoreLock);
    store = gPrinterStore;
  }
  if (!store) return std::nullopt;
  const std::string key = PrinterKeyName(aDevice, aDriver, aPort);
  const std::optional<int64_t> size = store->ReadSize(context, key);
  // A recorded size of 0 counts as nothing stored, so writing an empty block has the effect of
  // removing the settings.
  if (!size || *size == 0) return std::nullopt;
  std::optional<std::vector<uint8_t>> data = store->ReadSettings(context, key);
  // A block whose recorded size disagrees with its data is not handed to a driver.
  if (!data || *size < 0 || static_cast<uint64_t>(*size) != data->size()) return std::nullopt;
  return data;
}

void TSettingsBase::SetPrinterSettings(TPrintContext aContext, const std::string& aDevice,
                                       const std::string& aDriver, const std::string& aPort,
                                       const std::vector<uint8_t>& aSettings) const {
  const std::string context = PrintContextName(aContext);
  std::shared_ptr<IPrinterSettingsStore> store;
  {
    std::lock_guard<std::mutex> lock(gPrinterStoreLock);
    store = gPrinterStore;
  }
  const std::string key = PrinterKeyName(aDevice, aDriver, aPort);
  // The size is recorded beside the data because GetPrinterSettings accepts a block only when both
  // agree.
  if (!store || !store->Write(context, key, static_cast<int64_t>(aSettings.size()), aSettings))
    throw ESettingsError(vm::Format("Printer settings of \"%s\" could not be stored!", aDevice));
}

// The methods above that replace or reset settings do not call this, so several edits can be
// announced with one call. Listeners receive this object as the sender.
void TSettingsBase::Changed() { theOnChange->Invoke(this); }

// Does not return null. The caller shares ownership, so its object stays usable after
// SetGlobalConfig installs another, but it then no longer sees the current settings. The lock does
// not cover access to the settings themselves.
std::shared_ptr<TSettingsBase> GlobalConfig() {
  std::lock_guard<std::mutex> lock(gGlobalLock);
  if (!gGlobalConfig) gGlobalConfig = std::make_shared<TDefaultSettings>();
  return gGlobalConfig;
}

// After a null argument the next GlobalConfig call creates fresh defaults.
void SetGlobalConfig(std::shared_ptr<TSettingsBase> aSettings) {
  std::lock_guard<std::mutex> lock(gGlobalLock);
  gGlobalConfig = std::move(aSettings);
}

}  // namespace qv
