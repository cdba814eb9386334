/*
 * Turns the "materials" array of the input document into materials and keeps the store's changed
 * flag in step with edits to their standard sizes. Load takes the document's units first, then
 * fills a fresh material from each element, finds its device and hands the finished material to
 * the store as the last step. Devices therefore have to be loaded beforehand, or the materials
 * that name them are skipped. InternalAdd and InternalDelete connect and disconnect the three
 * shared handlers as materials come and go, and the destructor disconnects what is left.
 */
#include "uMaterialsJson.h"

#include "uIDevice.h"
#include "uQvJsonChecked.h"
#include "uQvReaderMembers.h"

#include <cmath>

namespace qv {

namespace {

using R = TQvCheckedReader;

// Every member of a material the loader reads; the keys after "deviceId" are read only
// when that names a loaded device.
constexpr std::string_view kMaterialKeys[] = {
    "id", "title", "kind", "width", "thickness", "canHaveStructure", "canRotate", "canMirror", "surplus",
    "surplusEditable", "margin", "marginEditable", "defaultEdging", "cuttingDimensions", "canBeVeneered",
    "grindable", "colorable", "deviceId", "kerf", "allowEdgeCuts", "reuseWaste.enabled",
    "reuseWaste.minShorterLength", "reuseWaste.minLongerLength", "reuseWaste.prefShorterLength",
    "reuseWaste.prefLongerLength", "reuseWaste.edging.enabled", "reuseWaste.edging.default",
    "stackCutting.enabled", "stackCutting.defStackSize", "stackCutting.stackSize", "stackCutting.allowPartial",
    "stackCutting.minStackSize", "standardStockItems",
};

// Every member of a standard stock item ReadStandardSheets reads (and kEdgingKeys).
constexpr std::string_view kStandardSheetKeys[] = {"id", "title", "length", "width", "structure"};

// The standard sizes of a material.
template <class S>
void ReadStandardSheets(const TJsonValue& aJson, TLengthUnits aUnits, IMaterials& aStore, IMaterial& aMaterial,
                        const std::string& aWhere, S&& aSkipped) {
  // A missing list and a null one both mean that the material has no standard sizes; neither
  // leaves a note.
  const TJsonValue* list = TQvJsonReader::ReadSetting(aJson, "standardStockItems");
  if (!list || list->IsNull()) return;
  if (!list->IsArray()) {
    // Ignored as the format has it, but not without a word (kept with the skips).
    aSkipped(vm::Format("Standard stock items ignored: \"standardStockItems\" is no array but %s at %s",
                        ValueForMessage(*list), aWhere));
    return;
  }
  for (std::size_t i = 0; i < list->Count(); ++i) {
    const TJsonValue& j = *list->Item(i);
    // An element that is no object costs only itself: it is noted as skipped and the next one is
    // read. A wrong value inside an object, by contrast, throws and ends the load.
    if (!j.IsObject()) {
      aSkipped(NonObjectSkippedMessage("standardStockItems", i, j) + " at " + aWhere);
      continue;
    }
    const std::string where = ElementWhere("standardStockItems", i, j);
    const TJsonWarningPlace place(" at " + where);
    try {
      WarnUnreadMembers(j, {kStandardSheetKeys, kEdgingKeys});
      std::shared_ptr<IStandardSheet> sheet = aStore.CreateStandardSheet();
      int64_t id = 0;
      // Each setter runs only when its member was given, so a member left out keeps what
      // CreateStandardSheet put there.
      if (R::Int64(j, "id", id)) sheet->SetId(id);
      std::string title;
      if (R::Text(j, "title", title)) sheet->SetTitle(title);
      uint32_t v = 0;
      // Both sizes round up, so a sheet is never held smaller than the file gives it: 100.01 mm is
      // 1000.1 tenths and is kept as 1001.
      if (ReadUnsignedLength(j, "length", aUnits, v, TLengthRounding::Up)) sheet->SetLength(v);
      if (ReadUnsignedLength(j, "width", aUnits, v, TLengthRounding::Up)) sheet->SetWidth(v);
      TPieceOrnament ornament{};
      if (R::Enum(j, "structure", ornament)) sheet->SetOrnament(ornament);
      ReadEdging(j, aUnits, *sheet->GetEdging());
      // The sheet joins the material only after its last member was read, so one that fails
      // halfway is never in the list.
      aMaterial.GetStandardSheets()->Add(sheet);
    } catch (...) {
      RethrowWithWhere(" at " + where);
    }
  }
}

// A stack size or count of stacks: at least 1.
bool ReadStackCount(const TJsonValue& aJson, std::string_view aKey, uint32_t& aValue) {
  // Read as signed, so that 0 and negative numbers reach the check below and are refused with its
  // reason. When the member is missing or null, aValue stays as it was and the result is false.
  int32_t v = 0;
  if (!R::Int32(aJson, aKey, v)) return false;
  if (v < 1) R::Refuse(aKey, v, "at least 1");
  aValue = static_cast<uint32_t>(v);
  return true;
}

// How many elements of the array aKey name aId under "materialId".
int64_t CountReferences(const TJsonValue& aData, std::string_view aKey, int64_t aId) {
  // Works on the raw document because stock and pieces are loaded after the materials. A missing
  // array, or a member that is no array, counts as 0, and elements without a numeric "materialId"
  // are passed over.
  const TJsonValue* list = aData.IsObject() ? aData.Find(aKey) : nullptr;
  if (!list || !list->IsArray()) return 0;
  int64_t count = 0;
  const std::string id = std::to_string(aId);
  for (const TJsonValuePtr& item : list->Items()) {
    const TJsonValue* ref = item->IsObject() ? item->Find("materialId") : nullptr;
    if (ref && ref->IsNumber() && ref->Text() == id) ++count;
  }
  return count;
}

}  // namespace

// The three handlers do the same thing, setting the changed flag, but stay separate objects
// because each is added to a different event. They capture a raw this, which is why the destructor
// has to disconnect them. aDevices may be null; Load then finds no device and skips the materials.
TMaterialsJson::TMaterialsJson(IDevicesPtr aDevices)
    : TQvJsonStore(false),
      theDevices(std::move(aDevices)),
      theOnStandardSheetAddedHandler(TStandardSheetChangeEventHandler::CreatePlain([this] { SetChanged(true); })),
      theOnStandardSheetRemovedHandler(TStandardSheetChangeEventHandler::CreatePlain([this] { SetChanged(true); })),
      theOnStandardSheetChangedHandler(TStandardSheetChangeEventHandler::CreatePlain([this] { SetChanged(true); })) {}

// A material that outlives the store must not call back into it, so the handlers are detached
// first and then removed from each material still listed.
TMaterialsJson::~TMaterialsJson() {
  theOnStandardSheetAddedHandler->Detach();
  theOnStandardSheetRemovedHandler->Detach();
  theOnStandardSheetChangedHandler->Detach();
  for (const TItem& item : theList) Unsubscribe(*item);
}

// One handler per event serves all the materials of the store. What is added here must be removed
// in Unsubscribe, event by event.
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

// Subscribes before the base class stores the item and undoes that when storing throws, so a
// material that was not taken keeps no handler of this store.
void TMaterialsJson::InternalAdd(const TItem& aItem, bool aTriggerCb) {
  Subscribe(*aItem);
  try {
    TQvJsonStore::InternalAdd(aItem, aTriggerCb);
  } catch (...) {
    Unsubscribe(*aItem);
    throw;
  }
}

// aItem may be null, in which case the material is looked up by index; the check comes first
// because theList is indexed without one. The handlers are removed while the material is still
// listed, and the base class gets aItem as it was passed, null included.
void TMaterialsJson::InternalDelete(int32_t aIndex, TItem aItem, bool aTriggerCb) {
  CheckIndex(aIndex);
  TItem item = aItem ? aItem : theList[static_cast<std::size_t>(aIndex)];
  Unsubscribe(*item);
  TQvJsonStore::InternalDelete(aIndex, aItem, aTriggerCb);
}

// Any error thrown while an element is read leaves that material out of the store, since adding it
// is the last step. Materials without a device are skipped with a note instead of an error.
void TMaterialsJson::Load(const TJsonValue& aData, bool aTriggerCb) {
  const TDefaultUnits units = ReadDocumentUnits(aData);
  const TLengthUnits lu = units.Length;
  ForEachElement(aData, "materials", [&](const TJsonValue& j, const std::string& aWhere) {
    // Named also for a material left out below.
    WarnUnreadMembers(j, {kMaterialKeys});
    IMaterialPtr m = CreateMaterial();
    int64_t id = 0;
    // Remembers whether the id came from the file. Only such an id can be matched with the
    // "materialId" of stock and pieces, and AddLoaded is told which case it is.
    const bool fileId = R::Int64(j, "id", id);
    if (fileId) m->SetId(id);
    std::string title;
    if (R::Text(j, "title", title)) m->SetTitle(title);
    TMaterialKind kind{};
    if (R::Enum(j, "kind", kind)) m->SetKind(kind);
    // v and b are scratch values shared by the reads below. Each is stored only when its reader
    // returned true, so a value left from an earlier member never reaches the wrong setter.
    uint32_t v = 0;
    bool b = false;
    // The width has to be set before the kind is settled below, because that choice tests it.
    if (ReadUnsignedLength(j, "width", lu, v)) m->SetWidth(v);
    if (ReadUnsignedLength(j, "thickness", lu, v)) m->SetThickness(v);
    // A material that names no kind of its own is taken as the run takes it: bars when it
    // gives a width, boards otherwise. Decided here, so that its stock and pieces are read
    // as what they will be cut as.
    if (m->GetKind() != mk1D && m->GetKind() != mk2D) m->SetKind(m->GetWidth() != 0 ? mk1D : mk2D);
    if (R::Bool(j, "canHaveStructure", b)) m->SetHasOrnament(b);
    if (R::Bool(j, "canRotate", b)) m->SetCanRotate(b);
    if (R::Bool(j, "canMirror", b)) m->SetCanMirror(b);
    // The surplus rounds up, the margin and the default edging round down: after rounding, the
    // first is no smaller and the other two no larger than given.
    if (ReadUnsignedLength(j, "surplus", lu, v, TLengthRounding::Up)) m->SetSurplus(v);
    if (R::Bool(j, "surplusEditable", b)) m->SetSurplusEditable(b);
    if (ReadUnsignedLength(j, "margin", lu, v, TLengthRounding::Down)) m->SetMargin(v);
    if (R::Bool(j, "marginEditable", b)) m->SetMarginEditable(b);
    if (ReadUnsignedLength(j, "defaultEdging", lu, v, TLengthRounding::Down)) m->SetDefaultEdging(v);
    TCuttingDimensions dims{};
    if (R::Enum(j, "cuttingDimensions", dims)) m->SetCuttingDimensions(dims);
    if (R::Bool(j, "canBeVeneered", b)) m->SetBandable(b);
    if (R::Bool(j, "grindable", b)) m->SetGrindable(b);
    if (R::Bool(j, "colorable", b)) m->SetColorable(b);
    int64_t deviceId = 0;
    const bool hasDevice = R::Int64(j, "deviceId", deviceId);
    // Null in three cases: no "deviceId", no device store, or an id that no loaded device has.
    IDevicePtr device = hasDevice && theDevices ? FindByFileId(*theDevices, deviceId) : nullptr;
    // A material needs its device: without one it is left out, and so is every stock
    // item and piece of it. That is said once, here.
    if (!device) {
      NoteSkipped(fileId, id);
      const std::string why = hasDevice ? vm::Format("\"deviceId\" %d names no loaded device", deviceId)
                                        : MissingKeyText(j, "deviceId");
      std::string with;
      // Counts elements, not quantities. With 2 stock items and 5 pieces naming this material, the
      // message ends in "with it 2 stock item(s) and 5 piece(s) are skipped"; with none, nothing
      // is appended.
      if (fileId) {
        const int64_t stock = CountReferences(aData, "stock", id), pieces = CountReferences(aData, "pieces", id);
        if (stock + pieces > 0)
          with = vm::Format("; with it %d stock item(s) and %d piece(s) are skipped", stock, pieces);
      }
      Skip(vm::Format("Material skipped: %s at %s%s", why, aWhere, with));
      return;
    }
    // Set before the edge cuts are read, since the material judges that switch by its saw and the
    // code below reads the result back.
    m->SetDevice(device);
    // The shortfall is kept as whole millionths: 0.5 becomes 500000. Rounding to the nearest keeps
    // a product just below a whole number from losing one.
    if (ReadUnsignedLength(j, "kerf", lu, v, TLengthRounding::Down)) {
      m->SetKerf(v);
      // What the rounding took off the kerf; the pieces of the material are laid so much
      // larger (TFormatsJson::Load) that no piece lies closer to the next than the kerf given.
      m->SetKerfShortfall(static_cast<uint32_t>(std::lround(LengthShortfall(j, "kerf", lu, v) * 1e6L)));
    }
    if (R::Bool(j, "allowEdgeCuts", b)) {
      m->SetAllowEdgeCuts(b);
      // A saw with a narrowest strip makes no edge cuts: the material keeps them off.
      if (b && !m->GetAllowEdgeCuts())
        JsonWarning(vm::Format("Member \"allowEdgeCuts\" is not read: the saw of material %d (device %d) has a "
                               "narrowest strip (\"minCutWidth\" %s mm) and makes no edge cuts, so no cut of the "
                               "material runs off its stock%s",
                               m->GetId(), device->GetId(), vm::FormatFloat("0.#", device->GetMinCutWidth() / 10.0L),
                               JsonWarningPlace()));
    }
    if (R::Bool(j, "reuseWaste.enabled", b)) m->SetReuseWaste(b);
    if (ReadUnsignedLength(j, "reuseWaste.minShorterLength", lu, v)) m->SetMinShorterRecycleSize(v);
    if (ReadUnsignedLength(j, "reuseWaste.minLongerLength", lu, v)) m->SetMinLongerRecycleSize(v);
    if (ReadUnsignedLength(j, "reuseWaste.prefShorterLength", lu, v)) m->SetPrefShorterRecycleSize(v);
    if (ReadUnsignedLength(j, "reuseWaste.prefLongerLength", lu, v)) m->SetPrefLongerRecycleSize(v);
    if (R::Bool(j, "reuseWaste.edging.enabled", b)) m->SetRecycleEdgingOn(b);
    if (ReadUnsignedLength(j, "reuseWaste.edging.default", lu, v)) m->SetRecycleEdging(v);
    if (R::Bool(j, "stackCutting.enabled", b)) m->SetStackCutting(b);
    // "defStackSize" wins, and "stackSize" is looked at only when the first is missing or null. A
    // "defStackSize" below 1 throws and does not fall back to the second.
    if (ReadStackCount(j, "stackCutting.defStackSize", v))
      m->SetStackSize(v);
    else if (ReadStackCount(j, "stackCutting.stackSize", v))
      m->SetStackSize(v);
    if (R::Bool(j, "stackCutting.allowPartial", b)) m->SetAllowPartialStack(b);
    // Comes after the stack size is set, because that is its upper bound; without one in the file,
    // the material's own value counts. For a stack size of 4, a minimum of 4 passes and 5 is
    // refused.
    if (ReadStackCount(j, "stackCutting.minStackSize", v)) {
      if (v > m->GetStackSize())
        R::Refuse("stackCutting.minStackSize", v,
                  vm::Format("larger than the stack size %d", static_cast<int64_t>(m->GetStackSize())));
      m->SetMinStackSize(v);
    }
    // These get the switches as the material finally holds them, so they have to follow all the
    // reads that set them.
    WarnSwitchNotApplied(j, "reuseWaste", m->GetReuseWaste());
    WarnSwitchNotApplied(j, "reuseWaste.edging", m->GetRecycleEdgingOn());
    WarnSwitchNotApplied(j, "stackCutting", m->GetStackCutting());
    ReadStandardSheets(j, lu, *this, *m, aWhere, [this](const std::string& aMessage) { Skip(aMessage); });
    // Tests the material rather than v, so a thickness that was left out and is still zero is
    // refused like a given 0. The width is required of bars only.
    if (m->GetThickness() == 0) throw EQvInputError("Material thickness must be greater than zero!");
    if (m->GetKind() == mk1D && m->GetWidth() == 0) throw EQvInputError("Material width must be greater than zero!");
    AddLoaded(m, aTriggerCb, fileId);
  });
}

TReaderKeys MaterialMemberKeys() { return kMaterialKeys; }
TReaderKeys StandardStockItemMemberKeys() { return kStandardSheetKeys; }

}  // namespace qv
