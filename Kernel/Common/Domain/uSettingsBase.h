// The settings base: every group of settings of the system as plain records, the
// list of optimisation profiles, unit conversions and number formats for people,
// the best-solution weights and the per-printer device settings.
//
// Units: lengths are 32-bit integers in tenths of a millimetre, areas 64-bit
// integers in hundredths of a square millimetre, angles radians. The conversions
// and formats read Config.Units.
//
// The object is copyable (Assign, the protected copy constructor and Clone), so
// that a job can run on a snapshot while the process-wide object changes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uQvTypes.h"
#include "uTryConfig.h"
#include "uVmMulticastEvent.h"
#include "uVmExceptions.h"

namespace qv {

enum TPieceIdentification : uint8_t {
  piDescriptionOnly = 0,
  piIdentifierAndDescription = 1,
  piBarcodeAndDescription = 2
};
enum TStockIdentification : uint8_t { siDescriptionOnly = 0, siIdentifierAndDescription = 1 };
enum TUnits : uint8_t { uMillimeters = 0, uCentimeters = 1, uInches = 2 };
enum TElementDims : uint8_t { edGross = 0, edNet = 1, edCut = 2 };
enum TDateFilter : uint8_t {
  dfLastWeek = 0,
  dfLastMonth = 1,
  dfLastQuarter = 2,
  dfLastYear = 3,
  dfEverything = 4
};
enum TUiMode : uint8_t { uimNormal = 0, uimScreenshot = 1, uimScreencast = 2 };
enum TSinglePieceSheetOrder : uint8_t {
  spsoNo = 0,
  spsoPieceIdentifier = 1,
  spsoPieceDescription = 2,
  spsoSheetIdentifier = 3,
  spsoSheetDescription = 4
};
enum TSchemaPieceIdentification : uint8_t {
  spiNo = 0,
  spiIdentifier = 1,
  spiDescription = 2,
  spiNoAndIdentifier = 3,
  spiNoAndDescription = 4,
  spiIdentifierAndDescription = 5,
  spiNoIdentifierAndDescription = 6
};
enum TPrintLabelsOrder : uint8_t { ploByCuttingOrder = 0, ploByFormatIds = 1 };
enum TBestSolutionCriterion : uint8_t {
  bscOptimal = 0,
  bscSmallestSheetArea = 1,
  bscSmallestWasteArea = 2,
  bscCustom = 3,
  bscProductionTime = 4
};
enum TLabelText : uint8_t {
  ltFormatNumber = 0,
  ltDimensions,
  ltDescription,
  ltSheetInfo,
  ltSheetDescription,
  ltAdditionalInfo,
  ltSheetMaterial,
  ltBands,
  ltFooter,
  ltFormatIdentifier,
  ltResultInfo,
  ltWasteIdentifier,
  ltProject,
  ltColor
};
inline constexpr int kLabelTextCount = 14;
enum TPrintContext : uint8_t { PC_PROJECT = 0, PC_LABELS = 1 };

// Font style bits in the platform's order: bold 1, italic 2, underline 4, strike-out 8.
enum TFontStyle : uint8_t { fsBold = 0, fsItalic = 1, fsUnderline = 2, fsStrikeOut = 3 };
using TFontStyles = TEnumSet<TFontStyle>;

// Colour values are raw 32-bit values: 0x00BBGGRR for a colour, or a platform
// sentinel such as the default colour.
inline constexpr uint32_t clDefault = 0x20000000u;
inline constexpr uint32_t clBlack = 0x00000000u;

// One label text style: what a font object of the platform held.
struct TTextStyle {
  std::string Name = "Tahoma";
  int32_t Charset = 1;
  int32_t Size = 8;  // points
  TFontStyles Style;
  uint32_t Color = clDefault;
  bool operator==(const TTextStyle&) const = default;
};

struct TConfig {
  int32_t ConfigDone = 0;
  std::string Branch;
  std::string DesignSoftware;
  int32_t QualityLevel = 0;
  bool UsingStockUpdates = false;
  bool ReusingWaste = false;
  bool VariousSizes = false;
  bool Using1D = false;
  bool Using2D = false;
  TPieceIdentification PieceIdentification = piDescriptionOnly;
  TStockIdentification StockIdentification = siDescriptionOnly;
  bool AutoGenerateStockId = false;
  std::string AutoStock2dIdTemplate;
  std::string AutoStock1dIdTemplate;
  TUnits Units = uMillimeters;
  int32_t Precision = 0;  // decimals shown; clamped to 0..18 wherever it is used
  bool SeparateThousands = false;
  TElementDims ElementDimsOnLists = edGross;
  TSlantMeasurement LeftSlantMeasurement = smFromMiddleToLeft;
  TSlantMeasurement RightSlantMeasurement = smFromMiddleToLeft;
  Extended CriticalPriorityWhenDaysLeft = 0;
  Extended HighPriorityWhenDaysLeft = 0;
};

struct TInternet {
  bool ProxyEnabled = false;
  std::string ProxyHost;
  int32_t ProxyPort = 0;
  bool CheckForNewVersionAtStart = false;
  bool CheckForNewVersionOncePerOn = false;
  int32_t CheckForNewVersionOncePerHours = 0;
};

struct TUiSettings {
  Extended Scale = 0;
  int32_t LanguageId = 0;
  bool AutoSelectBestTry = false;
  bool AutoDeleteWorseTries = false;
  int32_t ResultsBottomSliderSize = 0;
  int32_t PlotSliderSize = 0;
  TDateFilter ProjectsDateFilter = dfLastWeek;
  bool ProjectsShowCanceled = false;
  bool ProjectsShowDeleted = false;
  TDateFilter ResultsDateFilter = dfLastWeek;
  bool HideRollbackedResults = false;
  int32_t SavePlotSimulationSpeed = 0;
  bool HideProjectStats = false;
  bool HideStockStats = false;
  TUiMode UIMode = uimNormal;
};

// A folder choice.
struct TDirSetting {
  bool UseLastDir = false;
  std::string DefaultDir;
  std::string LastDir;
};

struct TAcceptActions {
  bool SaveResult = false;
  bool MarkUsedElements = false;
  bool UpdateStocks = false;
  bool AddReusableWasteToStocks = false;
  bool DeleteUsedElements = false;
  bool DeleteUnusedElements = false;
  bool SaveUnusedElements = false;
  bool DeleteUsedStocks = false;
  bool DeleteUnusedStocks = false;
  bool SaveUnusedStocks = false;
  bool SaveReusableWaste = false;
  TDirSetting SaveUnusedPiecesDir;
  TDirSetting SaveLeftStocksDir;
  std::string PrefferedSaveUnusedPiecesHandler;
  std::string PrefferedSaveLeftStocksHandler;
};

struct TStartOptions {
  bool AllowUseMoreStocksThanAvailable = false;
};

struct TPrintProject {
  std::string PrinterDevice;
  std::string PrinterDriver;
  std::string PrinterPort;
  bool AutoMargins = false;
  Extended Margin = 0;
  Extended LeftMargin = 0;
  Extended TopMargin = 0;
  Extended RightMargin = 0;
  Extended BottomMargin = 0;
  std::string FontName;
  int32_t FontCharset = 0;
  int32_t FontSize = 0;
  int32_t PaperSize = 0;
  bool Portrait = false;
  int32_t Zoom = 0;
  bool Tables = false;
  bool GroupTheSameSheets = false;
  bool SingleElementSheetsInTable = false;
  bool DrawStatistics = false;
  bool HideFormatNumbers = false;
  bool ShowPageNumbers = false;
  bool MarkWaste = false;
  bool PrintCutOrder = false;
  bool DimensionMainCuts = false;
  bool AutoRotate = false;
  bool AllTablesOnNewPages = false;
  TSinglePieceSheetOrder SinglePieceSheetOrder = spsoNo;
  TSchemaPieceIdentification SchemaPieceIdentification = spiNo;
  bool JustScheme = false;
};

// Printing of labels, with the fourteen text styles of a label.
class TPrintLabelsSettings {
 public:
  std::string PrinterDevice;
  std::string PrinterDriver;
  std::string PrinterPort;
  Extended LeftMargin = 0;
  Extended TopMargin = 0;
  Extended RightMargin = 0;
  Extended BottomMargin = 0;
  std::string FontName;
  int32_t FontCharset = 0;
  int32_t FontSize = 0;
  uint32_t FontColor = 0;
  TFontStyles FontStyle;
  int32_t PaperSize = 0;
  bool Portrait = false;
  int32_t Zoom = 0;
  bool LogoOn = false;
  std::string Logo;
  Extended HorizontalSpacing = 0;
  Extended VerticalSpacing = 0;
  int32_t Columns = 0;
  int32_t Rows = 0;
  Extended Width = 0;
  Extended Height = 0;
  Extended Margins = 0;
  Extended LineSpacing = 0;
  TPrintLabelsOrder Order = ploByCuttingOrder;
  bool Frames = false;
  bool HighContrast = false;
  bool Formats = false;
  bool FormatPreview = false;
  bool FormatRotatePreview = false;
  bool FormatTitles = false;
  bool FormatNumbers = false;
  bool FormatProject = false;
  bool FormatIdentifiers = false;
  bool FormatSize = false;
  bool FormatColor = false;
  bool FormatInfo = false;
  bool FormatSheetMaterial = false;
  bool FormatSheetNumber = false;
  bool FormatResultInfo = false;
  bool FormatAdditionalInfoOn = false;
  std::string FormatAdditionalInfo;
  bool Waste = false;
  bool WastePreview = false;
  bool WasteTitles = false;
  bool WasteIdentifiers = false;
  bool WasteSheetMaterial = false;
  bool WasteSheetNumber = false;
  bool WasteSheetInfo = false;
  bool WasteResultInfo = false;
  bool WasteAdditionalInfoOn = false;
  std::string WasteAdditionalInfo;
  bool ShowFooter = false;
  std::string FooterText;

  // The style of one part of a label; it stays owned by the label settings.
  TTextStyle& GetTextStyles(TLabelText aText);
  const TTextStyle& GetTextStyles(TLabelText aText) const;
  // Copies every attribute of aStyle into that part's style.
  void SetTextStyles(TLabelText aText, const TTextStyle& aStyle);

  // Every field to its default, and size, style and colour of each text style.
  void InitDefaults();

 private:
  std::array<TTextStyle, kLabelTextCount> theTextStyles{};
};

struct TImportExport {
  TDirSetting ImportDir;
  TDirSetting ExportDir;
  TDirSetting ExportResultDir;
  std::string PrefferedImportHandler;
  std::string PrefferedExportHandler;
  std::string PrefferedExportResultHandler;
};

struct TResults {
  Extended FilterMaxWaste = 0;
  bool FilterIncludeRecyclableWaste = false;
  TBestSolutionCriterion BestSolutionCriterion = bscOptimal;
  std::string PrefferedPlotter;
};

struct TStats {
  bool AllowSessionStats = false;
};

struct TBackup {
  std::string LastManualBackupPath;
};

// Internal tuning values of the optimiser.
struct TInternals {
  struct TGrouping {
    Extended BigBoundary = 0;
    Extended MidBoundary = 0;
    Extended BigLimit = 0;
    Extended MidLimit = 0;
  };
  struct TEqualAndMoreEqual {
    Extended BigThreshold = 0;
  };
  struct TAdaptive {
    Extended Threshold = 0;
  };
  struct TPriority {
    Extended AllUsedWeightMax = 0;
    Extended CriticalWeightMax = 0;
    Extended HighWeightMax = 0;
    Extended NormalWeightMax = 0;
  };
  TGrouping Grouping;
  TBestSolutionCriteria BestSolutionCriteria;
  TEqualAndMoreEqual EqualAndMoreEqual;
  TAdaptive Adaptive;
  TPriority Priority;
};

using PConfig = TConfig*;
using PInternet = TInternet*;
using PUiSettings = TUiSettings*;
using PAcceptActions = TAcceptActions*;
using PStartOptions = TStartOptions*;
using PPrintProject = TPrintProject*;
using PImportExport = TImportExport*;
using PResults = TResults*;
using PStats = TStats*;
using PBackup = TBackup*;
using PInternals = TInternals*;

// Everything the settings raise ("Unknown Unit!" and the like). It shows as the
// general exception class.
class ESettingsError : public vm::Exception {
 public:
  using vm::Exception::Exception;
};

// Where the per-printer device settings are kept: a key-value store below the
// application key. The process uses the current user's registry hive; tests
// install a store of their own.
class IPrinterSettingsStore {
 public:
  virtual ~IPrinterSettingsStore() = default;
  // The values "Size" and "Settings" below aSubKey (one escaped key name), or
  // nothing when the key or a value is missing.
  virtual std::optional<int64_t> ReadSize(const std::string& aContext, const std::string& aSubKey) = 0;
  virtual std::optional<std::vector<uint8_t>> ReadSettings(const std::string& aContext,
                                                           const std::string& aSubKey) = 0;
  // Writes both values, creating the key; false when nothing could be written.
  virtual bool Write(const std::string& aContext, const std::string& aSubKey, int64_t aSize,
                     const std::vector<uint8_t>& aSettings) = 0;
};

class TSettingsBase {
 public:
  TSettingsBase();
  virtual ~TSettingsBase();

  // A copy of the whole object (records, label settings and profiles; not the
  // change handlers), for a job that runs on its own snapshot.
  virtual std::unique_ptr<TSettingsBase> Clone() const = 0;
  // Copies records, label settings and profiles of aOther; handlers stay.
  void Assign(const TSettingsBase& aOther);

  virtual void ReadGlobalConfig() = 0;
  virtual void WriteGlobalConfig() = 0;
  virtual void AddDefaultTryConfigs(TTryConfigs& aTryConfigs) = 0;

  // Every record and the label settings to their defaults, then InitInternals.
  // Fires no event; leaves the profile list alone.
  void InitDefaults();
  void InitInternals();

  PConfig GetConfig() { return &theConfig; }
  PInternet GetInternet() { return &theInternet; }
  PUiSettings GetUiSettings() { return &theUiSettings; }
  PAcceptActions GetAcceptActions() { return &theAcceptActions; }
  PStartOptions GetStartOptions() { return &theStartOptions; }
  PPrintProject GetPrintProject() { return &thePrintProject; }
  PImportExport GetImportExport() { return &theImportExport; }
  PResults GetResults() { return &theResults; }
  PStats GetStats() { return &theStats; }
  PBackup GetBackup() { return &theBackup; }
  PInternals GetInternals() { return &theInternals; }
  const TConfig* GetConfig() const { return &theConfig; }
  const TInternet* GetInternet() const { return &theInternet; }
  const TUiSettings* GetUiSettings() const { return &theUiSettings; }
  const TAcceptActions* GetAcceptActions() const { return &theAcceptActions; }
  const TStartOptions* GetStartOptions() const { return &theStartOptions; }
  const TPrintProject* GetPrintProject() const { return &thePrintProject; }
  const TImportExport* GetImportExport() const { return &theImportExport; }
  const TResults* GetResults() const { return &theResults; }
  const TStats* GetStats() const { return &theStats; }
  const TBackup* GetBackup() const { return &theBackup; }
  const TInternals* GetInternals() const { return &theInternals; }
  TPrintLabelsSettings& GetPrintLabels() { return *thePrintLabels; }
  const TPrintLabelsSettings& GetPrintLabels() const { return *thePrintLabels; }
  TTryConfigs& GetTryConfigs() { return *theTryConfigs; }
  const TTryConfigs& GetTryConfigs() const { return *theTryConfigs; }
  // Replaces the profile list (the settings own it from now on).
  void SetTryConfigs(std::unique_ptr<TTryConfigs> aTryConfigs);

  // Length conversions (tenths of a millimetre <-> display unit).
  Extended CalcLengthToUnit(int32_t aValue) const;
  Extended CalcLengthToUnit(Extended aValue) const;
  int32_t CalcLengthFromUnit(Extended aValue) const;
  // Area conversions (hundredths of a square millimetre <-> square display unit).
  Extended CalcFieldToUnit(TFieldSum aValue) const;
  int64_t CalcFieldFromUnit(Extended aValue) const;

  std::string FormatLength(int32_t aValue, bool aShort = false) const;
  std::string FormatLength(Extended aValue, bool aShort = false) const;
  std::string FormatField(TFieldSum aValue, bool aShort = false) const;
  std::string HumanReadableLength(Extended aValue, bool aShort = false) const;
  std::string HumanReadableField(int64_t aValue, bool aShort = false) const;
  std::string HumanReadableField(Extended aValue, bool aShort = false) const;
  std::string FormatDegrees(Extended aAngle, bool aShort = false) const;
  std::string FormatRadians(Extended aAngle, bool aShort = false) const;

  // The weights of Results.BestSolutionCriterion.
  void GetBestSolutionCriteria(TBestSolutionCriteria& aCriteria) const;
  TBestSolutionCriteria GetBestSolutionCriteria() const;

  // Per-printer device settings. Get gives nothing for a printer never stored.
  std::optional<std::vector<uint8_t>> GetPrinterSettings(TPrintContext aContext, const std::string& aDevice,
                                                         const std::string& aDriver,
                                                         const std::string& aPort) const;
  // Stores them; raises when they cannot be written.
  void SetPrinterSettings(TPrintContext aContext, const std::string& aDevice, const std::string& aDriver,
                          const std::string& aPort, const std::vector<uint8_t>& aSettings) const;
  // The store the two operations above use: the current user's registry
  // unless replaced (null puts the registry back).
  static void SetPrinterSettingsStore(std::shared_ptr<IPrinterSettingsStore> aStore);
  // The escaped key name of one printer: device, driver and port joined by ",".
  static std::string PrinterKeyName(const std::string& aDevice, const std::string& aDriver,
                                    const std::string& aPort);

  Extended GetMinLengthValue() const;
  int32_t GetLengthPrecision() const;
  int32_t GetFieldPrecision() const;
  std::string GetLengthFormat() const;
  std::string GetShortLengthFormat() const;
  std::string GetFieldFormat() const { return GetLengthFormat(); }
  std::string GetShortFieldFormat() const { return GetShortLengthFormat(); }

  // The change event; nothing in this class fires it but Changed. A copy
  // starts with no handlers.
  vm::TVmMulticastEvent<vm::TNotifyEvent>& GetOnChange() { return *theOnChange; }
  // Invokes OnChange with this object as sender.
  void Changed();

 protected:
  TSettingsBase(const TSettingsBase& aOther);
  TSettingsBase& operator=(const TSettingsBase& aOther);

 private:
  TConfig theConfig;
  TInternet theInternet;
  std::unique_ptr<TTryConfigs> theTryConfigs;
  TUiSettings theUiSettings;
  TAcceptActions theAcceptActions;
  TStartOptions theStartOptions;
  TPrintProject thePrintProject;
  std::unique_ptr<TPrintLabelsSettings> thePrintLabels;
  TImportExport theImportExport;
  TResults theResults;
  TStats theStats;
  TBackup theBackup;
  TInternals theInternals;
  std::unique_ptr<vm::TVmMulticastEvent<vm::TNotifyEvent>> theOnChange;
};

// The process-wide settings object. Until one is installed, a built-in object
// with the defaults serves (its profile list is empty).
std::shared_ptr<TSettingsBase> GlobalConfig();
void SetGlobalConfig(std::shared_ptr<TSettingsBase> aSettings);

}  // namespace qv
