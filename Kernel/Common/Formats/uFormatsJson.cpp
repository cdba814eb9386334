#include "uFormatsJson.h"

#include <limits>

#include "uIFourSides.h"
#include "uSlantShape.h"

namespace qv {

namespace {

using R = TQvJsonReader;

std::shared_ptr<IPieceShape> ReadShape(const TJsonValue& j, const TDefaultUnits& aUnits) {
  TShapeType type = stNone;
  R::ReadEnumSetting(j, "shapeType", type);
  switch (type) {
    case stNone: return nullptr;
    case stRectangle: throw EQvInputError("Not supported yet!");
    case stLinear: break;
  }
  const TJsonValue* shape = R::ReadSetting(j, "shape");
  if (!shape) throw EQvInputError("No shape defined!");
  const std::string text = shape->IsString() ? shape->Text() : PrintJson(*shape);
  try {
    return TSlantShape::CreateFromString(text, aUnits.Length, aUnits.Angle);
  } catch (const std::exception&) {
    throw EQvInputError("Failed to load shape from string!");
  }
}

void ReadPriority(const TJsonValue& j, IFormat& aPiece) {
  const TJsonValue* v = R::ReadSetting(j, "priority");
  if (!v) return;
  if (v->IsNumber()) {
    int32_t priority = 0;
    R::ReadSetting(j, "priority", priority);
    aPiece.SetPriority(priority);
  } else if (v->IsString()) {
    TOldPiecePriority old{};
    if (!R::ReadEnumSetting(j, "priority", old)) return;
    static constexpr int32_t kPriorities[] = {1, 10, 100, 0};  // normal, high, critical, auto
    aPiece.SetPriority(kPriorities[old]);
  }
}

}  // namespace

void TFormatsJson::Load(const TJsonValue& aData, bool aTriggerCb) {
  const TDefaultUnits units = ReadDocumentUnits(aData);
  const TLengthUnits lu = units.Length;
  ForEachObject(aData, "pieces", [&](const TJsonValue& j) {
    IFormatPtr p = CreateFormat();
    int64_t id = 0;
    if (R::ReadSetting(j, "id", id)) p->SetId(id);
    int64_t materialId = 0;
    IMaterialPtr material;
    if (R::ReadSetting(j, "materialId", materialId) && theMaterials) material = theMaterials->Find(materialId);
    // A piece needs its material: without one it is left out.
    if (!material) return;
    p->SetMaterial(material);
    uint32_t v = 0;
    if (ReadUnsignedLength(j, "length", lu, v)) p->SetLength(v);
    if (ReadUnsignedLength(j, "width", lu, v)) p->SetWidth(v);
    p->SetShape(ReadShape(j, units));
    uint32_t mask = 0;
    if (R::ReadSetSetting(j, "structure", kTPieceOrnamentInfo, mask))
      p->SetOrnament(TPieceOrnaments::FromBits(static_cast<uint8_t>(mask)));
    uint32_t quantity = 0;
    if (R::ReadSetting(j, "quantity", quantity)) {
      // Counts beyond the signed range would turn negative in the sums of a run.
      if (quantity > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        throw EQvJsonRangeError(vm::Format("Value out of range for \"quantity\": %u", quantity));
      p->SetQuantity(quantity);
    }
    std::string text;
    if (R::ReadSetting(j, "identifier", text)) p->SetIdentifier(text);
    if (R::ReadSetting(j, "description", text)) p->SetDescription(text);
    if (R::ReadSetting(j, "color", text)) p->SetColor(text);
    ReadPriority(j, *p);
    if (ReadUnsignedLength(j, "surplus", lu, v)) p->SetSurplus(v);
    if (ReadUnsignedLength(j, "margin", lu, v)) p->SetMargin(v);
    const TJsonValue* veneers = j.Find("veneers");
    if (veneers && veneers->IsObject()) {
      IBanding& banding = *p->GetBanding();
      int64_t bandId = 0;
      auto band = [&]() { return theBands ? theBands->Find(bandId) : nullptr; };
      if (R::ReadSetting(*veneers, "leftVeneerId", bandId)) banding.SetWest(band());
      if (R::ReadSetting(*veneers, "rightVeneerId", bandId)) banding.SetEast(band());
      if (R::ReadSetting(*veneers, "topVeneerId", bandId)) banding.SetNorth(band());
      if (R::ReadSetting(*veneers, "bottomVeneerId", bandId)) banding.SetSouth(band());
    }
    Extended weight = 0;
    if (R::ReadSetting(j, "weight", weight)) p->SetWeight(weight);
    if (R::ReadSetting(j, "weightModifier", weight)) p->SetWeightModifier(weight);
    if (p->GetLength() == 0) throw EQvInputError("Piece length must be greater than zero!");
    if (p->GetWidth() == 0) throw EQvInputError("Piece width must be greater than zero!");
    if (p->GetQuantity() == 0) throw EQvInputError("Piece quantity must be greater than zero!");
    AddLoaded(p, aTriggerCb);
  });
}

}  // namespace qv
