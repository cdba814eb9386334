#include "uDevicesJson.h"

#include "uDevice.h"

namespace qv {

namespace {

using R = TQvJsonReader;

void ReadDevice(const TJsonValue& j, IDevice& d, TLengthUnits aUnits) {
  int64_t id = 0;
  if (R::ReadSetting(j, "id", id)) d.SetId(id);
  std::string text;
  if (R::ReadSetting(j, "title", text)) d.SetTitle(text);
  if (R::ReadSetting(j, "driver", text)) d.SetDriver(text);
  TMaterialKind kind{};
  if (R::ReadEnumSetting(j, "materialKind", kind)) d.SetMaterialKind(kind);
  bool b = false;
  if (R::ReadSetting(j, "slants.supported", b)) d.SetCanCutSlants(b);
  TSlantMeasurement measurement{};
  if (R::ReadEnumSetting(j, "slants.leftMeasurement", measurement)) d.SetLeftSlantMeasurement(measurement);
  if (R::ReadEnumSetting(j, "slants.rightMeasurement", measurement)) d.SetRightSlantMeasurement(measurement);
  if (R::ReadSetting(j, "canCrossCuts", b)) d.SetCanCrossCuts(b);
  if (R::ReadSetting(j, "fullCutsOnly", b)) d.SetFullCutsOnly(b);
  TStripCutting strip{};
  if (R::ReadEnumSetting(j, "stripCutting", strip))
    d.SetStripCuts(strip);
  else if (R::ReadSetting(j, "stripCuts", b))
    d.SetStripCuts(b ? scByLength : scNone);
  uint32_t length = 0;
  if (ReadUnsignedLength(j, "minCutWidth", aUnits, length)) d.SetMinCutWidth(length);
  TEdgingCuts edging{};
  if (R::ReadEnumSetting(j, "edgingCuts", edging)) d.SetEdgingCuts(edging);
  TOriginEdgingCuts origin{};
  if (R::ReadEnumSetting(j, "originEdgingCuts", origin)) d.SetOriginEdgingCuts(origin);
  TCutDirection direction{};
  if (R::ReadEnumSetting(j, "firstCutDirection", direction)) d.SetFirstCutDirection(direction);
  if (R::ReadSetting(j, "maxCutDepth.enabled", b)) d.SetMaxCutDepthOn(b);
  uint32_t depth = 0;
  if (R::ReadSetting(j, "maxCutDepth.limit", depth)) d.SetMaxCutDepth(depth);
  if (R::ReadSetting(j, "maxCutDepth.includeEdging", b)) d.SetMaxCutDepthIncludeSheetEdging(b);
  if (R::ReadSetting(j, "maxCutLengthByLength.enabled", b)) d.SetMaxCutLengthByLengthOn(b);
  if (ReadUnsignedLength(j, "maxCutLengthByLength.limit", aUnits, length)) d.SetMaxCutLengthByLength(length);
  if (R::ReadSetting(j, "maxCutLengthByWidth.enabled", b)) d.SetMaxCutLengthByWidthOn(b);
  if (ReadUnsignedLength(j, "maxCutLengthByWidth.limit", aUnits, length)) d.SetMaxCutLengthByWidth(length);
}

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
  ForEachObject(aData, "devices", [&](const TJsonValue& aItem) {
    IDevicePtr device = CreateDevice();
    ReadDevice(aItem, *device, units.Length);
    ValidateDevice(*device);
    AddLoaded(device, aTriggerCb);
  });
}

}  // namespace qv
