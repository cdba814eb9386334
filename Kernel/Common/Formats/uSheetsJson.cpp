#include "uSheetsJson.h"

#include <cstdlib>
#include <limits>

#include "uIFourSides.h"
#include "uIMaterial.h"
#include "uQvJsonChecked.h"
#include "uQvReaderMembers.h"

namespace qv {

namespace {

using R = TQvCheckedReader;

// Every member of a stock item the loader reads (and kEdgingKeys).
constexpr std::string_view kStockKeys[] = {
    "id", "materialId", "length", "width", "structure", "stackSize", "quantity", "identifier", "description",
    "priority",
};

}  // namespace

void TSheetsJson::Load(const TJsonValue& aData, bool aTriggerCb) {
  const TDefaultUnits units = ReadDocumentUnits(aData);
  const TLengthUnits lu = units.Length;
  ForEachElement(aData, "stock", [&](const TJsonValue& j, const std::string& aWhere) {
    // Named also for an item left out below: a misspelt "materialId" is one of them.
    WarnUnreadMembers(j, {kStockKeys, kEdgingKeys});
    ISheetPtr s = CreateSheet();
    int64_t id = 0;
    const bool fileId = R::Int64(j, "id", id);
    if (fileId) s->SetId(id);
    int64_t materialId = 0;
    const bool hasMaterial = R::Int64(j, "materialId", materialId);
    IMaterialPtr material = hasMaterial && theMaterials ? FindByFileId(*theMaterials, materialId) : nullptr;
    // A stock item needs its material: without one it is left out (said with the
    // material when that was left out itself).
    if (!material) {
      if (!hasMaterial)
        Skip(vm::Format("Stock item skipped: %s at %s", MissingKeyText(j, "materialId"), aWhere));
      else if (!theMaterials || !IsSkippedIn(*theMaterials, materialId))
        Skip(vm::Format("Stock item skipped: \"materialId\" %d names no loaded material at %s", materialId, aWhere));
      return;
    }
    s->SetMaterial(material);
    uint32_t v = 0;
    if (ReadUnsignedLength(j, "length", lu, v, TLengthRounding::Up)) s->SetLength(v);
    if (ReadUnsignedLength(j, "width", lu, v, TLengthRounding::Up)) {
      s->SetWidth(v);
      // A bar is as wide as its material.
      if (material->GetKind() == mk1D)
        JsonWarning(vm::Format("Member \"width\" is not read: a bar of material %d is as wide as its material (%s "
                               "mm), its stock item's width is not used%s",
                               material->GetId(), vm::FormatFloat("0.#", material->GetWidth() / 10.0L),
                               JsonWarningPlace()));
    }
    TPieceOrnament ornament{};
    if (R::Enum(j, "structure", ornament)) s->SetOrnament(ornament);
    uint32_t stackSize = 0;
    if (R::UInt32(j, "stackSize", stackSize)) {
      if (stackSize < 1) R::Refuse("stackSize", stackSize, "at least 1");
      s->SetStackSize(stackSize);
    }
    int32_t quantity = 0;
    if (R::Int32(j, "quantity", quantity)) {
      // A negative count is no count, not even for a standard size.
      if (quantity < 0) throw EQvInputError("Sheet quantity must be greater than zero!");
      // With stack cutting the number counts stacks.
      int64_t sheets = quantity;
      if (material->GetStackCutting()) sheets *= static_cast<int64_t>(s->GetStackSize());
      if (sheets > std::numeric_limits<int32_t>::max())
        R::Refuse("quantity", quantity,
                  vm::Format("%d stacks of %d sheets, more than the %d sheets a stock item holds",
                             static_cast<int64_t>(quantity), static_cast<int64_t>(s->GetStackSize()),
                             static_cast<int64_t>(std::numeric_limits<int32_t>::max())));
      s->SetQuantity(static_cast<int32_t>(sheets));
    }
    std::string text;
    if (R::Text(j, "identifier", text)) s->SetIdentifier(text);
    if (R::Text(j, "description", text)) s->SetDescription(text);
    TSheetPriority priority{};
    if (R::Enum(j, "priority", priority)) s->SetPriority(priority);
    ReadEdging(j, lu, *s->GetEdging());
    // A bar is trimmed at its two ends only.
    if (material->GetKind() == mk1D)
      for (const char* side : {"edging.top", "edging.bottom"})
        if (const TJsonValue* given = TQvJsonReader::ReadSetting(j, side);
            given && !given->IsNull() && !(given->IsNumber() && std::strtod(given->Text().c_str(), nullptr) == 0))
          JsonWarning(vm::Format("Member \"%s\" is not read: a bar of material %d is trimmed at its ends only "
                                 "(\"left\", \"right\"), its sides are not%s",
                                 side, material->GetId(), JsonWarningPlace()));
    if (s->GetLength() == 0) throw EQvInputError("Sheet length must be greater than zero!");
    if (s->GetWidth() == 0) throw EQvInputError("Sheet width must be greater than zero!");
    if (!s->IsStandard() && s->GetQuantity() < 1) throw EQvInputError("Sheet quantity must be greater than zero!");
    // A stack of two or more is cut only when the material cuts in stacks, and then only
    // on stock items of one of its standard sizes; otherwise the sheets go one by one.
    if (s->GetStackSize() >= 2) {
      const bool bar = material->GetKind() == mk1D;
      if (!material->GetStackCutting())
        JsonWarning(vm::Format("Member \"stackSize\" is not read: %s material %d is not cut in stacks (no "
                               "\"stackCutting\": {\"enabled\": true}), so its %s are cut one by one%s",
                               bar ? "bar" : "board", material->GetId(), bar ? "bars" : "sheets",
                               JsonWarningPlace()));
      else if (!s->IsStandard())
        JsonWarning(vm::Format(
            "Member \"stackSize\" asks for stacks that are not cut: material %d cuts in stacks only stock items "
            "of its standard sizes, and %s, so this item's %d %s are cut one by one%s",
            material->GetId(),
            material->GetStandardSheets()->GetCount() == 0
                ? std::string("it has no \"standardStockItems\"")
                : std::string(bar ? "the length and trims of this item match none of its \"standardStockItems\""
                                  : "the length, width, \"structure\" and trims of this item match none of "
                                    "its \"standardStockItems\""),
            static_cast<int64_t>(s->GetQuantity()), bar ? "bars" : "sheets", JsonWarningPlace()));
    }
    AddLoaded(s, aTriggerCb, fileId);
    // The plan names the stock item by the id it was given here: the client is told which.
    if (!fileId)
      JsonWarning(vm::Format("Stock item without \"id\": it is given the id %d%s", s->GetId(), JsonWarningPlace()));
  });
}

TReaderKeys StockMemberKeys() { return kStockKeys; }

}  // namespace qv
