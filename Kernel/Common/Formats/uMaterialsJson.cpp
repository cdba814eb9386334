#include "uMaterialsJson.h"

namespace qv {

namespace {

using R = TQvJsonReader;

// A whole number that a setter takes as unsigned.
bool ReadCount(const TJsonValue& aJson, std::string_view aKey, uint32_t& aValue) {
  int32_t v = 0;
  if (!R::ReadSetting(aJson, aKey, v)) return false;
  if (v < 0) throw EQvJsonRangeError(vm::Format("Value out of range for \"%s\": %d", EscapeForLog(aKey), v));
  aValue = static_cast<uint32_t>(v);
  return true;
}

void ReadStandardSheets(const TJsonValue& aJson, TLengthUnits aUnits, IMaterials& aStore, IMaterial& aMaterial) {
  const TJsonValue* list = aJson.Find("standardStockItems");
  if (!list || !list->IsArray()) return;
  for (const TJsonValuePtr& item : list->Items()) {
    if (!item->IsObject()) continue;
    const TJsonValue& j = *item;
    std::shared_ptr<IStandardSheet> sheet = aStore.CreateStandardSheet();
    int64_t id = 0;
    if (R::ReadSetting(j, "id", id)) sheet->SetId(id);
    std::string title;
    if (R::ReadSetting(j, "title", title)) sheet->SetTitle(title);
    uint32_t v = 0;
    if (ReadUnsignedLength(j, "length", aUnits, v)) sheet->SetLength(v);
    if (ReadUnsignedLength(j, "width", aUnits, v)) sheet->SetWidth(v);
    TPieceOrnament ornament{};
    if (R::ReadEnumSetting(j, "structure", ornament)) sheet->SetOrnament(ornament);
    ReadEdging(j, aUnits, *sheet->GetEdging());
    aMaterial.GetStandardSheets()->Add(sheet);
  }
}

}  // namespace

TMaterialsJson::TMaterialsJson(IDevicesPtr aDevices)
    : TQvJsonStore(false),
      theDevices(std::move(aDevices)),
      theOnStandardSheetAddedHandler(TStandardSheetChangeEventHandler::CreatePlain([this] { SetChanged(true); })),
      theOnStandardSheetRemovedHandler(TStandardSheetChangeEventHandler::CreatePlain([this] { SetChanged(true); })),
      theOnStandardSheetChangedHandler(TStandardSheetChangeEventHandler::CreatePlain([this] { SetChanged(true); })) {}

TMaterialsJson::~TMaterialsJson() {
  theOnStandardSheetAddedHandler->Detach();
  theOnStandardSheetRemovedHandler->Detach();
  theOnStandardSheetChangedHandler->Detach();
  for (const TItem& item : theList) Unsubscribe(*item);
}

void TMaterialsJson::Subscribe(IMaterial& aMaterial) {
  aMaterial.OnStandardSheetAdded()->Add(theOnStandardSheetAddedHandler);
  aMaterial.OnStandardSheetRemoved()->Add(theOnStandardSheetRemovedHandler);
  aMaterial.OnStandardSheetChanged()->Add(theOnStandardSheetChangedHandler);
}

void TMaterialsJson::Unsubscribe(IMaterial& aMaterial) {
  aMaterial.OnStandardSheetAdded()->Remove(theOnStandardSheetAddedHandler);
  aMaterial.OnStandardSheetRemoved()->Remove(theOnStandardSheetRemovedHandler);
  aMaterial.OnStandardSheetChanged()->Remove(theOnStandardSheetChangedHandler);
}

void TMaterialsJson::InternalAdd(const TItem& aItem, bool aTriggerCb) {
  Subscribe(*aItem);
  try {
    TQvJsonStore::InternalAdd(aItem, aTriggerCb);
  } catch (...) {
    Unsubscribe(*aItem);
    throw;
  }
}

void TMaterialsJson::InternalDelete(int32_t aIndex, TItem aItem, bool aTriggerCb) {
  CheckIndex(aIndex);
  TItem item = aItem ? aItem : theList[static_cast<std::size_t>(aIndex)];
  Unsubscribe(*item);
  TQvJsonStore::InternalDelete(aIndex, aItem, aTriggerCb);
}

void TMaterialsJson::Load(const TJsonValue& aData, bool aTriggerCb) {
  const TDefaultUnits units = ReadDocumentUnits(aData);
  const TLengthUnits lu = units.Length;
  ForEachObject(aData, "materials", [&](const TJsonValue& j) {
    IMaterialPtr m = CreateMaterial();
    int64_t id = 0;
    if (R::ReadSetting(j, "id", id)) m->SetId(id);
    std::string title;
    if (R::ReadSetting(j, "title", title)) m->SetTitle(title);
    TMaterialKind kind{};
    if (R::ReadEnumSetting(j, "kind", kind)) m->SetKind(kind);
    uint32_t v = 0;
    bool b = false;
    if (ReadUnsignedLength(j, "width", lu, v)) m->SetWidth(v);
    if (ReadUnsignedLength(j, "thickness", lu, v)) m->SetThickness(v);
    if (R::ReadSetting(j, "canHaveStructure", b)) m->SetHasOrnament(b);
    if (R::ReadSetting(j, "canRotate", b)) m->SetCanRotate(b);
    if (R::ReadSetting(j, "canMirror", b)) m->SetCanMirror(b);
    if (ReadUnsignedLength(j, "surplus", lu, v)) m->SetSurplus(v);
    if (R::ReadSetting(j, "surplusEditable", b)) m->SetSurplusEditable(b);
    if (ReadUnsignedLength(j, "margin", lu, v)) m->SetMargin(v);
    if (R::ReadSetting(j, "marginEditable", b)) m->SetMarginEditable(b);
    if (ReadUnsignedLength(j, "defaultEdging", lu, v)) m->SetDefaultEdging(v);
    TCuttingDimensions dims{};
    if (R::ReadEnumSetting(j, "cuttingDimensions", dims)) m->SetCuttingDimensions(dims);
    if (R::ReadSetting(j, "canBeVeneered", b)) m->SetBandable(b);
    if (R::ReadSetting(j, "grindable", b)) m->SetGrindable(b);
    if (R::ReadSetting(j, "colorable", b)) m->SetColorable(b);
    int64_t deviceId = 0;
    IDevicePtr device;
    if (R::ReadSetting(j, "deviceId", deviceId) && theDevices) device = theDevices->Find(deviceId);
    // A material needs its device: without one it is left out.
    if (!device) return;
    m->SetDevice(device);
    if (ReadUnsignedLength(j, "kerf", lu, v)) m->SetKerf(v);
    if (R::ReadSetting(j, "allowEdgeCuts", b)) m->SetAllowEdgeCuts(b);
    if (R::ReadSetting(j, "reuseWaste.enabled", b)) m->SetReuseWaste(b);
    if (ReadUnsignedLength(j, "reuseWaste.minShorterLength", lu, v)) m->SetMinShorterRecycleSize(v);
    if (ReadUnsignedLength(j, "reuseWaste.minLongerLength", lu, v)) m->SetMinLongerRecycleSize(v);
    if (ReadUnsignedLength(j, "reuseWaste.prefShorterLength", lu, v)) m->SetPrefShorterRecycleSize(v);
    if (ReadUnsignedLength(j, "reuseWaste.prefLongerLength", lu, v)) m->SetPrefLongerRecycleSize(v);
    if (R::ReadSetting(j, "reuseWaste.edging.enabled", b)) m->SetRecycleEdgingOn(b);
    if (ReadUnsignedLength(j, "reuseWaste.edging.default", lu, v)) m->SetRecycleEdging(v);
    if (R::ReadSetting(j, "stackCutting.enabled", b)) m->SetStackCutting(b);
    if (ReadCount(j, "stackCutting.defStackSize", v))
      m->SetStackSize(v);
    else if (ReadCount(j, "stackCutting.stackSize", v))
      m->SetStackSize(v);
    if (R::ReadSetting(j, "stackCutting.allowPartial", b)) m->SetAllowPartialStack(b);
    if (ReadCount(j, "stackCutting.minStackSize", v)) m->SetMinStackSize(v);
    ReadStandardSheets(j, lu, *this, *m);
    if (m->GetThickness() == 0) throw EQvInputError("Material thickness must be greater than zero!");
    if (m->GetKind() == mk1D && m->GetWidth() == 0) throw EQvInputError("Material width must be greater than zero!");
    AddLoaded(m, aTriggerCb);
  });
}

}  // namespace qv
