#include "uFileSSISections.h"

#include <limits>

#include "uIFourSides.h"
#include "uIPieceShape.h"
#include "uSlantShape.h"
#include "uVmBinaryStream.h"

namespace qv {

namespace {

constexpr int64_t kMinPieceRecord = 21;  // the smallest piece record (section version 5)
constexpr int64_t kMinSheetRecord = 37;  // the smallest sheet record (section version 5)

bool AcceptedSectionVersion(uint16_t aVersion) {
  return aVersion == 5 || (aVersion >= 6 && aVersion <= 12) || (aVersion >= 20 && aVersion <= 52);
}

[[noreturn]] void OutOfRange() { throw EFileSSIError("Value out of range in file!"); }

// A signed 32-bit length or count of an old layout; aScale 10 turns whole
// millimetres into tenths.
uint32_t OldLength(int32_t aValue, uint32_t aScale) {
  if (aValue < 0) OutOfRange();
  const uint64_t v = static_cast<uint64_t>(aValue) * aScale;
  if (v > std::numeric_limits<uint32_t>::max()) OutOfRange();
  return static_cast<uint32_t>(v);
}

int32_t OldPriority(uint8_t aByte) {
  switch (aByte) {
    case 0: return 1;    // ppNormal
    case 1: return 10;   // ppHigh
    case 2: return 100;  // ppCritical
    case 3: return 0;    // ppDefault
    default: throw EFileSSIError("Unknown piece priority!");
  }
}

TPieceOrnament SheetOrnament(uint8_t aByte) {
  if (aByte > oByLength) OutOfRange();
  return static_cast<TPieceOrnament>(aByte);
}

}  // namespace

void TFileSSISections::CheckCount(vm::TVmBinaryStream& aHelper, int64_t aCount, int64_t aMinBytes) {
  if (aCount <= 0) return;
  const int64_t left = aHelper.Stream().Remaining();
  if (aCount > left / aMinBytes) throw vm::EVmBinaryStreamError("Error reading file!");
}

int64_t TFileSSISections::RefId(const IEntity* aEntity) {
  if (!aEntity) return -1;
  const int64_t id = aEntity->GetId();
  if (id < 0) throw EFileSSIError("An entity without a permanent id cannot be saved!");
  return id;
}

void TFileSSISections::SaveFormats(vm::TVmBinaryStream& aHelper, const IFormats& aFormats) {
  aHelper.WriteWord(kSectionVersion);
  aHelper.WriteInteger(aFormats.GetCount());
  for (int32_t i = 0; i < aFormats.GetCount(); ++i) {
    const IFormatPtr f = aFormats.GetItem(i);
    aHelper.WriteInt64(RefId(f.get()));
    aHelper.WriteInt64(RefId(f->GetProject().get()));
    aHelper.WriteCardinal(f->GetQuantity());
    aHelper.WriteCardinal(f->GetWidth());
    aHelper.WriteCardinal(f->GetLength());
    aHelper.WriteString(f->GetColor());
    aHelper.WriteString(f->GetIdentifier());
    aHelper.WriteString(f->GetDescription());
    aHelper.WriteByte(f->GetOrnament().Bits());
    aHelper.WriteInteger(f->GetPriority());
    aHelper.WriteInt64(RefId(f->GetMaterial().get()));
    aHelper.WriteCardinal(f->GetSurplus());
    aHelper.WriteCardinal(f->GetMargin());
    const auto shape = f->GetShape();
    if (shape) {
      aHelper.WriteByte(shape->GetShapeType());
      aHelper.WriteString(shape->SaveToString(luDefault, auRadians));
    } else {
      aHelper.WriteByte(stNone);
      aHelper.WriteString("");
    }
    const auto banding = f->GetBanding();
    aHelper.WriteInt64(RefId(banding ? banding->GetWest().get() : nullptr));
    aHelper.WriteInt64(RefId(banding ? banding->GetNorth().get() : nullptr));
    aHelper.WriteInt64(RefId(banding ? banding->GetEast().get() : nullptr));
    aHelper.WriteInt64(RefId(banding ? banding->GetSouth().get() : nullptr));
  }
}

void TFileSSISections::SaveSheets(vm::TVmBinaryStream& aHelper, const ISheets& aSheets) {
  aHelper.WriteWord(kSectionVersion);
  aHelper.WriteInteger(aSheets.GetCount());
  for (int32_t i = 0; i < aSheets.GetCount(); ++i) {
    const ISheetPtr s = aSheets.GetItem(i);
    aHelper.WriteInt64(RefId(s.get()));
    aHelper.WriteInteger(s->GetQuantity());
    aHelper.WriteCardinal(s->GetStackSize());
    aHelper.WriteCardinal(s->GetWidth());
    aHelper.WriteCardinal(s->GetLength());
    const auto edging = s->GetEdging();
    aHelper.WriteCardinal(edging->GetWest());
    aHelper.WriteCardinal(edging->GetNorth());
    aHelper.WriteCardinal(edging->GetEast());
    aHelper.WriteCardinal(edging->GetSouth());
    aHelper.WriteString(s->GetIdentifier());
    aHelper.WriteString(s->GetDescription());
    aHelper.WriteByte(s->GetPriority());
    aHelper.WriteByte(s->GetOrnament());
    aHelper.WriteInt64(RefId(s->GetMaterial().get()));
  }
}

void TFileSSISections::LoadFormats(vm::TVmBinaryStream& aHelper, IFormats& aFormats, TFileIdMap<IFormat>* aFormatMap,
                                   const TFileIdMap<IProject>& aProjectMap, const TFileIdMap<IMaterial>& aMaterialMap,
                                   const TFileIdMap<IBand>& aBandMap, const IProjectPtr& aDefProject,
                                   const IMaterialPtr& aDefMaterial) {
  const uint16_t v = aHelper.ReadWord();
  if (!AcceptedSectionVersion(v)) throw EFileSSIError("Wrong module version!");
  const int32_t count = aHelper.ReadInteger();
  CheckCount(aHelper, count, kMinPieceRecord);
  for (int32_t i = 0; i < count; ++i) {
    int64_t fileId = 0, projectId = -1, materialId = -1, bandIds[4] = {-1, -1, -1, -1};
    uint32_t quantity = 0, width = 0, length = 0, surplus = 0, margin = 0;
    std::string color, identifier, description, shapeText;
    TPieceOrnaments ornament;
    int32_t priority = 0;
    uint8_t shapeType = stNone;
    const bool modern = v >= 24;
    if (v >= 23) {
      fileId = aHelper.ReadInt64();
      if (v >= 44) projectId = aHelper.ReadInt64();
      quantity = aHelper.ReadCardinal();
      width = aHelper.ReadCardinal();
      length = aHelper.ReadCardinal();
      if (v >= 45) color = aHelper.ReadString();
      if (v >= 33) identifier = aHelper.ReadString();
      description = aHelper.ReadString();
      ornament = TPieceOrnaments::FromBits(aHelper.ReadByte());
      if (v >= 51)
        priority = aHelper.ReadInteger();
      else
        priority = OldPriority(aHelper.ReadByte());
      if (modern) {
        materialId = aHelper.ReadInt64();
        surplus = aHelper.ReadCardinal();
        if (v >= 35) margin = aHelper.ReadCardinal();
        if (v >= 41) {
          shapeType = aHelper.ReadByte();
          shapeText = aHelper.ReadString();
        }
        if (v >= 25)
          for (int64_t& b : bandIds) b = aHelper.ReadInt64();
      }
    } else {
      const uint32_t scale = v == 5 ? 10 : 1;
      fileId = aHelper.ReadInteger();
      quantity = OldLength(aHelper.ReadInteger(), 1);
      width = OldLength(aHelper.ReadInteger(), scale);
      length = OldLength(aHelper.ReadInteger(), scale);
      description = aHelper.ReadString();
      const uint8_t orn = aHelper.ReadByte();
      if (v >= 10) {
        ornament = TPieceOrnaments::FromBits(orn);
      } else {
        if (orn > 7) OutOfRange();
        ornament = TPieceOrnaments::FromBits(static_cast<uint8_t>(1u << orn));
      }
    }
    IProjectPtr project = aDefProject;
    IMaterialPtr material = aDefMaterial;
    IBandPtr bands[4];
    if (modern) {
      project = projectId < 0 ? aDefProject : Resolve(aProjectMap, projectId);
      material = Resolve(aMaterialMap, materialId);
      for (int k = 0; k < 4; ++k) bands[k] = Resolve(aBandMap, bandIds[k]);
    }
    std::shared_ptr<IPieceShape> shape;
    if (shapeType == stLinear)
      shape = TSlantShape::CreateFromString(shapeText, luDefault, auDefault);
    else if (shapeType == stRectangle)
      throw EFileSSIError("Not supported yet!");
    else if (shapeType != stNone)
      throw EFileSSIError("Unknown shape type!");
    if (aFormatMap && aFormatMap->count(fileId)) throw EFileSSIError("Duplicates not allowed");

    const IFormatPtr f = aFormats.CreateFormat();
    f->SetQuantity(quantity);
    f->SetLength(length);
    f->SetWidth(width);
    if (v >= 45) f->SetColor(color);
    if (v >= 33) f->SetIdentifier(identifier);
    f->SetDescription(description);
    f->SetOrnament(ornament);
    if (v >= 23) f->SetPriority(priority);
    f->SetMaterial(material);
    if (modern) f->SetSurplus(surplus);
    if (v >= 35) f->SetMargin(margin);
    if (shape) f->SetShape(shape);
    if (v >= 25) {
      const auto banding = f->GetBanding();
      banding->SetWest(bands[0]);
      banding->SetNorth(bands[1]);
      banding->SetEast(bands[2]);
      banding->SetSouth(bands[3]);
    }
    f->SetProject(project);
    aFormats.Add(f);
    if (aFormatMap) aFormatMap->emplace(fileId, f);
  }
}

void TFileSSISections::LoadSheets(vm::TVmBinaryStream& aHelper, ISheets& aSheets, TFileIdMap<ISheet>* aSheetMap,
                                  const TFileIdMap<IMaterial>& aMaterialMap, const IMaterialPtr& aDefMaterial) {
  const uint16_t v = aHelper.ReadWord();
  if (!AcceptedSectionVersion(v)) throw EFileSSIError("Wrong module version!");
  const int32_t count = aHelper.ReadInteger();
  CheckCount(aHelper, count, kMinSheetRecord);
  for (int32_t i = 0; i < count; ++i) {
    int64_t fileId = 0, materialId = -1;
    int32_t quantity = 0;
    uint32_t stackSize = 1, width = 0, length = 0, edge[4] = {0, 0, 0, 0};
    std::string identifier, description;
    TSheetPriority priority = spNormal;
    TPieceOrnament ornament = oNone;
    if (v >= 23) {
      fileId = aHelper.ReadInt64();
      if (v >= 39) {
        quantity = aHelper.ReadInteger();
      } else {
        const uint32_t q = aHelper.ReadCardinal();
        if (q > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) OutOfRange();
        quantity = static_cast<int32_t>(q);
      }
      if (v >= 50) stackSize = aHelper.ReadCardinal();
      width = aHelper.ReadCardinal();
      length = aHelper.ReadCardinal();
      for (uint32_t& e : edge) e = aHelper.ReadCardinal();
      if (v >= 38) identifier = aHelper.ReadString();
      description = aHelper.ReadString();
      if (v >= 40) {
        const uint8_t p = aHelper.ReadByte();
        if (p > spLow) OutOfRange();
        priority = static_cast<TSheetPriority>(p);
      }
      ornament = SheetOrnament(aHelper.ReadByte());
      if (v >= 24) materialId = aHelper.ReadInt64();
    } else {
      const uint32_t scale = v == 5 ? 10 : 1;
      fileId = aHelper.ReadInteger();
      quantity = aHelper.ReadInteger();
      width = OldLength(aHelper.ReadInteger(), scale);
      length = OldLength(aHelper.ReadInteger(), scale);
      for (uint32_t& e : edge) e = OldLength(aHelper.ReadInteger(), scale);
      description = aHelper.ReadString();
      const uint8_t orn = aHelper.ReadByte();
      if (v >= 10)
        ornament = SheetOrnament(orn);
      else
        ornament = orn == 2 ? oByWidth : orn == 4 ? oByLength : oNone;
    }
    const IMaterialPtr material =
        v >= 24 ? (materialId < 0 ? aDefMaterial : Resolve(aMaterialMap, materialId)) : aDefMaterial;
    if (v < 50) stackSize = material ? material->GetStackSize() : 1;
    if (aSheetMap && aSheetMap->count(fileId)) throw EFileSSIError("Duplicates not allowed");

    const ISheetPtr s = aSheets.CreateSheet();
    s->SetQuantity(quantity);
    if (v >= 23) s->SetStackSize(stackSize);
    s->SetLength(length);
    s->SetWidth(width);
    const auto edging = s->GetEdging();
    edging->SetWest(edge[0]);
    edging->SetNorth(edge[1]);
    edging->SetEast(edge[2]);
    edging->SetSouth(edge[3]);
    if (v >= 23) s->SetIdentifier(identifier);
    s->SetDescription(description);
    if (v >= 23) s->SetPriority(priority);
    s->SetOrnament(ornament);
    s->SetMaterial(material);
    aSheets.Add(s);
    if (aSheetMap) aSheetMap->emplace(fileId, s);
  }
}

}  // namespace qv
