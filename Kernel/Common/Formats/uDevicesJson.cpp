/*
 * Turns the elements of a JSON document's "devices" list into devices. Load takes the document's
 * units once, then for each element fills a fresh device through ReadDevice, checks it with
 * ValidateDevice and passes it to AddLoaded. The check comes before AddLoaded, so a refused device
 * is not handed on. kDeviceKeys must name what ReadDevice reads, since WarnUnreadMembers is given
 * that list.
 */
#include "uDevicesJson.h"

#include "uDevice.h"
#include "uQvJsonChecked.h"
#include "uQvReaderMembers.h"

namespace qv {

namespace {

using R = TQvCheckedReader;

// Every member ReadDevice reads.
constexpr std::string_view kDeviceKeys[] = {
    "id", "title", "driver", "materialKind", "slants.supported", "slants.leftMeasurement",
    "slants.rightMeasurement", "canCrossCuts", "fullCutsOnly", "stripCutting", "stripCuts", "minCutWidth",
    "edgingCuts", "originEdgingCuts", "firstCutDirection", "maxCutDepth.enabled", "maxCutDepth.limit",
    "maxCutDepth.includeEdging", "maxCutLengthByLength.enabled", "maxCutLengthByLength.limit",
    "maxCutLengthByWidth.enabled", "maxCutLengthByWidth.limit",
};

// Reads the keys of one device; true when it carries an "id".
bool ReadDevice(const TJsonValue& j, IDevice& d, TLengthUnits aUnits) {
  // A setter runs only when its read succeeds, so an absent member leaves the value CreateDevice
  // gave. The locals are shared between reads, so a value counts only under its own condition.
  int64_t id = 0;
  const bool fileId = R::Int64(j, "id", id);
  if (fileId) d.SetId(id);
  std::string text;
  if (R::Text(j, "title", text)) d.SetTitle(text);
  if (R::Text(j, "driver", text)) d.SetDriver(text);
  TMaterialKind kind{};
  if (R::Enum(j, "materialKind", kind)) d.SetMaterialKind(kind);
  bool b = false;
  if (R::Bool(j, "slants.supported", b)) d.SetCanCutSlants(b);
  TSlantMeasurement measurement{};
  if (R::Enum(j, "slants.leftMeasurement", measurement)) d.SetLeftSlantMeasurement(measurement);
  if (R::Enum(j, "slants.rightMeasurement", measurement)) d.SetRightSlantMeasurement(measurement);
  if (R::Bool(j, "canCrossCuts", b)) d.SetCanCrossCuts(b);
  if (R::Bool(j, "fullCutsOnly", b)) d.SetFullCutsOnly(b);
  TStripCutting strip{};
  // "stripCutting" wins; the boolean "stripCuts" is looked at only when the first read yields
  // nothing. True then becomes scByLength and false scNone.
  if (R::Enum(j, "stripCutting", strip))
    d.SetStripCuts(strip);
  else if (R::Bool(j, "stripCuts", b))
    d.SetStripCuts(b ? scByLength : scNone);
  uint32_t length = 0;
  if (ReadUnsignedLength(j, "minCutWidth", aUnits, length)) d.SetMinCutWidth(length);
  TEdgingCuts edging{};
  if (R::Enum(j, "edgingCuts", edging)) d.SetEdgingCuts(edging);
  TOriginEdgingCuts origin{};
  if (R::Enum(j, "originEdgingCuts", origin)) d.SetOriginEdgingCuts(origin);
  TCutDirection direction{};
  if (R::Enum(j, "firstCutDirection", direction)) d.SetFirstCutDirection(direction);
  if (R::Bool(j, "maxCutDepth.enabled", b)) d.SetMaxCutDepthOn(b);
  // The depth limit is read as a plain unsigned number, without the length unit that the two cut
  // length limits take.
  uint32_t depth = 0;
  if (R::UInt32(j, "maxCutDepth.limit", depth)) d.SetMaxCutDepth(depth);
  if (R::Bool(j, "maxCutDepth.includeEdging", b)) d.SetMaxCutDepthIncludeSheetEdging(b);
  if (R::Bool(j, "maxCutLengthByLength.enabled", b)) d.SetMaxCutLengthByLengthOn(b);
  if (ReadUnsignedLength(j, "maxCutLengthByLength.limit", aUnits, length)) d.SetMaxCutLengthByLength(length);
  if (R::Bool(j, "maxCutLengthByWidth.enabled", b)) d.SetMaxCutLengthByWidthOn(b);
  if (ReadUnsignedLength(j, "maxCutLengthByWidth.limit", aUnits, length)) d.SetMaxCutLengthByWidth(length);
  // These calls take each switch as the device now holds it, so they must follow the setters
  // above.
  WarnSwitchNotApplied(j, "maxCutDepth", d.GetMaxCutDepthOn());
  WarnSwitchNotApplied(j, "maxCutLengthByLength", d.GetMaxCutLengthByLengthOn());
  WarnSwitchNotApplied(j, "maxCutLengthByWidth", d.GetMaxCutLengthByWidthOn());
  return fileId;
}

// A limit of 0 is refused only while its switch is on: enabled with limit 0 throws, disabled with
// limit 0 passes. It tests the finished device, so values left at their defaults count too.
void ValidateDevice(const IDevice& d) {
  if (d.GetMaxCutDepthOn() && d.GetMaxCutDepth() == 0)
    throw EQvInputError("Device max cut depth must be greater than zero!");
  if (d.GetMaxCutLengthByLengthOn() && d.GetMaxCutLengthByLength() == 0)
    throw EQvInputError("Device max cut length by sheet length must be greater than zero!");
  if (d.GetMaxCutLengthByWidthOn() && d.GetMaxCutLengthByWidth() == 0)
    throw EQvInputError("Device max cut length by sheet width must be greater than zero!");
}

}  // namespace

void TDevicesJson::Load(const TJsonValue& aData, bool aTriggerCb) {
  const TDefaultUnits units = ReadDocumentUnits(aData);
  ForEachElement(aData, "devices", [&](const TJsonValue& aItem, const std::string&) {
    WarnUnreadMembers(aItem, {kDeviceKeys});
    IDevicePtr device = CreateDevice();
    const bool fileId = ReadDevice(aItem, *device, units.Length);
    ValidateDevice(*device);
    // A cut depth limits a panel saw's cuts through a stack of boards; a bar saw's
    // run does not use it.
    if (device->GetMaterialKind() == mk1D && device->GetMaxCutDepthOn())
      JsonWarning(vm::Format("Member \"maxCutDepth\" is not read: device %d cuts bars (\"materialKind\" \"1d\"), "
                             "and a cut depth limits a panel saw's cuts only%s",
                             device->GetId(), JsonWarningPlace()));
    AddLoaded(device, aTriggerCb, fileId);
  });
}

TReaderKeys DeviceMemberKeys() { return kDeviceKeys; }

}  // namespace qv
