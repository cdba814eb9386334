#include "uSheetsJson.h"

#include <limits>

#include "uIFourSides.h"

namespace qv {

namespace {

using R = TQvJsonReader;

}  // namespace

void TSheetsJson::Load(const TJsonValue& aData, bool aTriggerCb) {
  const TDefaultUnits units = ReadDocumentUnits(aData);
  const TLengthUnits lu = units.Length;
  ForEachObject(aData, "stock", [&](const TJsonValue& j) {
    ISheetPtr s = CreateSheet();
    int64_t id = 0;
    if (R::ReadSetting(j, "id", id)) s->SetId(id);
    int64_t materialId = 0;
    IMaterialPtr material;
    if (R::ReadSetting(j, "materialId", materialId) && theMaterials) material = theMaterials->Find(materialId);
    // A stock item needs its material: without one it is left out.
    if (!material) return;
    s->SetMaterial(material);
    uint32_t v = 0;
    if (ReadUnsignedLength(j, "length", lu, v)) s->SetLength(v);
    if (ReadUnsignedLength(j, "width", lu, v)) s->SetWidth(v);
    TPieceOrnament ornament{};
    if (R::ReadEnumSetting(j, "structure", ornament)) s->SetOrnament(ornament);
    uint32_t stackSize = 0;
    if (R::ReadSetting(j, "stackSize", stackSize)) s->SetStackSize(stackSize);
    int32_t quantity = 0;
    if (R::ReadSetting(j, "quantity", quantity)) {
      // With stack cutting the number counts stacks.
      int64_t sheets = quantity;
      if (material->GetStackCutting()) sheets *= static_cast<int64_t>(s->GetStackSize());
      if (sheets > std::numeric_limits<int32_t>::max() || sheets < std::numeric_limits<int32_t>::min())
        throw EQvJsonRangeError(vm::Format("Value out of range for \"quantity\": %d stacks of %d sheets",
                                           quantity, static_cast<int64_t>(s->GetStackSize())));
      s->SetQuantity(static_cast<int32_t>(sheets));
    }
    std::string text;
    if (R::ReadSetting(j, "identifier", text)) s->SetIdentifier(text);
    if (R::ReadSetting(j, "description", text)) s->SetDescription(text);
    TSheetPriority priority{};
    if (R::ReadEnumSetting(j, "priority", priority)) s->SetPriority(priority);
    ReadEdging(j, lu, *s->GetEdging());
    if (s->GetLength() == 0) throw EQvInputError("Sheet length must be greater than zero!");
    if (s->GetWidth() == 0) throw EQvInputError("Sheet width must be greater than zero!");
    if (!s->IsStandard() && s->GetQuantity() < 1) throw EQvInputError("Sheet quantity must be greater than zero!");
    AddLoaded(s, aTriggerCb);
  });
}

}  // namespace qv
