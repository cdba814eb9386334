/*
 * Saves and loads the piece and sheet sections of a file: a version word, a count, then the
 * records. Saving writes one current record form, while loading accepts versions 5 to 12 and 20 to
 * 52 and checks each read against a layout table through TRecordReader. A record is decoded into
 * locals, its ids are resolved and its values checked before an entity is created, filled and
 * added. The maps for projects, materials and bands must therefore be filled before the sections
 * that refer to them are loaded.
 */
#include "uFileSSISections.h"

#include <limits>

#include "uIFourSides.h"
#include "uIPieceShape.h"
#include "uQvRecordRange.h"
#include "uSlantShape.h"
#include "uVmBinaryStream.h"

namespace qv {

namespace {

using F = TRecordField;

// Section versions 5 to 22 carry 32-bit ids and none of the later fields.
constexpr TRecordFieldSpec kPieceFields[] = {
    {F::Long, 0, 22},   // id
    {F::Int64, 23},     // id
    {F::Int64, 44},     // project
    {F::Long},          // quantity
    {F::Long},          // width
    {F::Long},          // length
    {F::Text, 45},      // colour
    {F::Text, 33},      // identifier
    {F::Text},          // description
    {F::Byte},          // ornament
    {F::Byte, 23, 50},  // priority, one of four
    {F::Long, 51},      // priority
    {F::Int64, 24},     // material
    {F::Long, 24},      // surplus
    {F::Long, 35},      // margin
    {F::Byte, 41},      // shape type
    {F::Text, 41},      // shape
    {F::Int64, 25},     // band west
    {F::Int64, 25},     // band north
    {F::Int64, 25},     // band east
    {F::Int64, 25},     // band south
};

// The order here is the order in the file, and LoadSheets must read in the same order. A new field
// needs an entry here, a write in SaveSheets and a read in LoadSheets under the same version
// condition.
constexpr TRecordFieldSpec kSheetFields[] = {
    {F::Long, 0, 22},  // id
    {F::Int64, 23},    // id
    {F::Long},         // quantity
    {F::Long, 50},     // stack size
    {F::Long},         // width
    {F::Long},         // length
    {F::Long},         // edging west
    {F::Long},         // edging north
    {F::Long},         // edging east
    {F::Long},         // edging south
    {F::Text, 38},     // identifier
    {F::Text},         // description
    {F::Byte, 40},     // priority
    {F::Byte},         // ornament
    {F::Int64, 24},    // material
};

// Gives the fewest bytes a field can take. Text varies in length, so its 4 is a lower bound and
// not its real size.
int64_t FieldBytes(TRecordField aType) {
  switch (aType) {
    case F::Byte: return 1;
    case F::Word: return 2;
    case F::Long: return 4;
    case F::Int64: return 8;
    case F::Extended: return 10;
    case F::Text: return 4;
  }
  return 0;
}

// Both bounds are inclusive: a piece's one-byte priority {23, 50} is present in version 50 and
// gone in 51, where the four-byte one takes over.
bool Carries(const TRecordFieldSpec& aField, uint16_t aVersion) {
  return aVersion >= aField.From && aVersion <= aField.To;
}

// Versions 13 to 19 are refused, as is everything below 5 or above 52. Raising the written version
// past 52 needs this limit raised too, or the loaders reject the new files.
bool AcceptedSectionVersion(uint16_t aVersion) {
  return aVersion == 5 || (aVersion >= 6 && aVersion <= 12) || (aVersion >= 20 && aVersion <= 52);
}

[[noreturn]] void OutOfRange() { throw EFileSSIError("Value out of range in file!"); }

// A signed 32-bit length or count of an old layout; aScale 10 turns whole
// millimetres into tenths.
uint32_t OldLength(int32_t aValue, uint32_t aScale) {
  // The sign is tested before the cast, which would turn -1 into a huge length.
  if (aValue < 0) OutOfRange();
  // The product is formed in 64 bits so that it can't wrap before the range test. With scale 10,
  // 600 becomes 6000, and 429496729 is the largest value that still fits.
  const uint64_t v = static_cast<uint64_t>(aValue) * aScale;
  if (v > std::numeric_limits<uint32_t>::max()) OutOfRange();
  return static_cast<uint32_t>(v);
}

// The old byte is a code and not a rank: 0 means normal and 3 means default, so it can't be used
// as the priority number directly.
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
  // The range test comes before the cast, so a byte above oByLength never becomes an ornament
  // value.
  if (aByte > oByLength) OutOfRange();
  return static_cast<TPieceOrnament>(aByte);
}

}  // namespace

// Adds up the fields present in the given version, with each text at its minimum. A version 5
// piece has four longs, a text and a byte: 16 + 4 + 1 = 21 bytes.
int64_t MinRecordSize(TRecordLayout aLayout, uint16_t aVersion) {
  int64_t n = 0;
  for (const TRecordFieldSpec& f : aLayout)
    if (Carries(f, aVersion)) n += FieldBytes(f.Type);
  return n;
}

// Moves past fields the version lacks, then asserts that the next one has the type about to be
// read. Each typed read calls this before touching the stream, so a read out of step with the
// table is caught at that field. Only types are compared: swapping width and length, both Long,
// goes unnoticed.
void TRecordReader::Next(TRecordField aType) {
  while (theIndex < theLayout.size() && !Carries(theLayout[theIndex], theVersion)) ++theIndex;
  VM_ASSERT(theIndex < theLayout.size() && theLayout[theIndex].Type == aType);
  ++theIndex;
}

uint8_t TRecordReader::Byte() {
  Next(F::Byte);
  return theStream.ReadByte();
}

// Shares the Byte field type, since the layout describes size and not meaning; Integer and
// Cardinal share Long in the same way.
bool TRecordReader::Boolean() {
  Next(F::Byte);
  return theStream.ReadBoolean();
}

uint16_t TRecordReader::Word() {
  Next(F::Word);
  return theStream.ReadWord();
}

int32_t TRecordReader::Integer() {
  Next(F::Long);
  return theStream.ReadInteger();
}

uint32_t TRecordReader::Cardinal() {
  Next(F::Long);
  return theStream.ReadCardinal();
}

int64_t TRecordReader::Int64() {
  Next(F::Int64);
  return theStream.ReadInt64();
}

vm::Extended TRecordReader::ReadExtended() {
  Next(F::Extended);
  return theStream.ReadExtended();
}

std::string TRecordReader::Text() {
  Next(F::Text);
  return theStream.ReadString();
}

// Closes a record: once absent fields are skipped, nothing may be left over. This catches a field
// that is in the table but that the loader forgot to read, which would shift all the records after
// it.
void TRecordReader::Done() {
  while (theIndex < theLayout.size() && !Carries(theLayout[theIndex], theVersion)) ++theIndex;
  VM_ASSERT(theIndex == theLayout.size());
}

TRecordLayout TFileSSISections::PieceLayout() { return kPieceFields; }
TRecordLayout TFileSSISections::SheetLayout() { return kSheetFields; }

void TFileSSISections::CheckCount(vm::TVmBinaryStream& aHelper, int64_t aCount, int64_t aMinBytes) {
  // A zero or negative count passes, and the loaders' loops then run no times.
  if (aCount <= 0) return;
  const int64_t left = aHelper.Stream().Remaining();
  // Rejects an impossible count before any record is read. Dividing avoids the overflow a product
  // could cause: with 100 bytes left and 21 per record, 100 / 21 = 4, so a count of 5 is refused.
  // aMinBytes must not be zero.
  if (aCount > left / aMinBytes) throw vm::EVmBinaryStreamError("Error reading file!");
}

// Turns a reference into the number stored for it. Null becomes -1, so an entity whose own id is
// negative has to be refused, or it would read back as no reference.
int64_t TFileSSISections::RefId(const IEntity* aEntity) {
  if (!aEntity) return -1;
  const int64_t id = aEntity->GetId();
  if (id < 0) throw EFileSSIError("An entity without a permanent id cannot be saved!");
  return id;
}

// The writes must follow kPieceFields for the written version field by field; unlike reading,
// nothing here checks them against the table.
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
    // A piece without a shape still writes a type byte and an empty text, because the record form
    // has both fields in every case.
    const auto shape = f->GetShape();
    if (shape) {
      aHelper.WriteByte(shape->GetShapeType());
      aHelper.WriteString(shape->SaveToString(luDefault, auRadians));
    } else {
      aHelper.WriteByte(stNone);
      aHelper.WriteString("");
    }
    // Banding may be null, in which case all four edges are written as -1.
    const auto banding = f->GetBanding();
    aHelper.WriteInt64(RefId(banding ? banding->GetWest().get() : nullptr));
    aHelper.WriteInt64(RefId(banding ? banding->GetNorth().get() : nullptr));
    aHelper.WriteInt64(RefId(banding ? banding->GetEast().get() : nullptr));
    aHelper.WriteInt64(RefId(banding ? banding->GetSouth().get() : nullptr));
  }
}

// Follows kSheetFields in the same way. Quantity is written signed here, unlike that of a piece,
// and the ornament is a single value where a piece stores a set of bits.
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

// Each record passes all its checks before its piece is created, so a bad record adds nothing,
// though the records before it stay in aFormats. Fields a version lacks keep the starting values
// of the locals or the defaults passed in.
void TFileSSISections::LoadFormats(vm::TVmBinaryStream& aHelper, IFormats& aFormats, TFileIdMap<IFormat>* aFormatMap,
                                   const TFileIdMap<IProject>& aProjectMap, const TFileIdMap<IMaterial>& aMaterialMap,
                                   const TFileIdMap<IBand>& aBandMap, const IProjectPtr& aDefProject,
                                   const IMaterialPtr& aDefMaterial) {
  const uint16_t v = aHelper.ReadWord();
  if (!AcceptedSectionVersion(v)) throw EFileSSIError("Wrong module version!");
  const int32_t count = aHelper.ReadInteger();
  CheckCount(aHelper, count, PieceLayout(), v);
  for (int32_t i = 0; i < count; ++i) {
    TRecordReader r(aHelper, PieceLayout(), v);
    int64_t fileId = 0, projectId = -1, materialId = -1, bandIds[4] = {-1, -1, -1, -1};
    uint32_t quantity = 0, width = 0, length = 0, surplus = 0, margin = 0;
    std::string color, identifier, description, shapeText;
    TPieceOrnaments ornament;
    int32_t priority = 0;
    uint8_t shapeType = stNone;
    // Version 23 already has 64-bit ids and a priority but no material, so it counts as not modern
    // and takes the default project and material.
    const bool modern = v >= 24;
    if (v >= 23) {
      fileId = r.Int64();
      if (v >= 44) projectId = r.Int64();
      quantity = r.Cardinal();
      width = r.Cardinal();
      length = r.Cardinal();
      if (v >= 45) color = r.Text();
      if (v >= 33) identifier = r.Text();
      description = r.Text();
      ornament = TPieceOrnaments::FromBits(r.Byte());
      if (v >= 51)
        priority = r.Integer();
      else
        priority = OldPriority(r.Byte());
      if (modern) {
        materialId = r.Int64();
        surplus = r.Cardinal();
        if (v >= 35) margin = r.Cardinal();
        if (v >= 41) {
          shapeType = r.Byte();
          shapeText = r.Text();
        }
        if (v >= 25)
          for (int64_t& b : bandIds) b = r.Int64();
      }
    } else {
      // Version 5 stores whole millimetres and the later ones tenths, so its 250 becomes 2500.
      // Quantity always uses scale 1, which leaves just the sign check.
      const uint32_t scale = v == 5 ? 10 : 1;
      fileId = r.Integer();
      quantity = OldLength(r.Integer(), 1);
      width = OldLength(r.Integer(), scale);
      length = OldLength(r.Integer(), scale);
      description = r.Text();
      const uint8_t orn = r.Byte();
      if (v >= 10) {
        ornament = TPieceOrnaments::FromBits(orn);
      } else {
        // Before version 10 the byte is the index of one ornament, which becomes a set with that
        // single bit: 3 gives 1 << 3 = 8. The limit of 7 keeps the bit inside a byte. From version
        // 10 on the byte is already a set, so there 3 means bits 0 and 1.
        if (orn > 7) OutOfRange();
        ornament = TPieceOrnaments::FromBits(static_cast<uint8_t>(1u << orn));
      }
    }
    r.Done();
    IProjectPtr project = aDefProject;
    IMaterialPtr material = aDefMaterial;
    IBandPtr bands[4];
    if (modern) {
      // Versions 24 to 43 have no project field; projectId is still -1 for them, which selects the
      // default project.
      project = projectId < 0 ? aDefProject : Resolve(aProjectMap, projectId);
      material = Resolve(aMaterialMap, materialId);
      for (int k = 0; k < 4; ++k) bands[k] = Resolve(aBandMap, bandIds[k]);
    }
    std::shared_ptr<IPieceShape> shape;
    // Before version 41 shapeType stays stNone and the piece gets no shape. The text is parsed for
    // stLinear alone.
    if (shapeType == stLinear)
      shape = TSlantShape::CreateFromString(shapeText, luDefault, auDefault);
    else if (shapeType == stRectangle)
      throw EFileSSIError("Not supported yet!");
    else if (shapeType != stNone)
      throw EFileSSIError("Unknown shape type!");
    // Tested before the piece is created, so a repeated id never reaches the store. Without a map
    // the caller gets no such check.
    if (aFormatMap && aFormatMap->count(fileId)) throw EFileSSIError("Duplicates not allowed");

    const IFormatPtr f = aFormats.CreateFormat();
    f->SetQuantity(quantity);
    f->SetLength(length);
    f->SetWidth(width);
    // The version tests around the setters leave a new piece's own initial value in place where
    // the file has no such field, instead of overwriting it with the blank local.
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
    // The file's id is used just as a key and is not set on the piece; the map is what lets other
    // sections find the piece by that id.
    if (aFormatMap) aFormatMap->emplace(fileId, f);
  }
}

// Works as LoadFormats does: decode, check, then create and add. Sheets refer to nothing but a
// material, so the material map is the only one needed.
void TFileSSISections::LoadSheets(vm::TVmBinaryStream& aHelper, ISheets& aSheets, TFileIdMap<ISheet>* aSheetMap,
                                  const TFileIdMap<IMaterial>& aMaterialMap, const IMaterialPtr& aDefMaterial) {
  const uint16_t v = aHelper.ReadWord();
  if (!AcceptedSectionVersion(v)) throw EFileSSIError("Wrong module version!");
  const int32_t count = aHelper.ReadInteger();
  CheckCount(aHelper, count, SheetLayout(), v);
  for (int32_t i = 0; i < count; ++i) {
    TRecordReader r(aHelper, SheetLayout(), v);
    int64_t fileId = 0, materialId = -1;
    int32_t quantity = 0;
    uint32_t stackSize = 1, width = 0, length = 0, edge[4] = {0, 0, 0, 0};
    std::string identifier, description;
    TSheetPriority priority = spNormal;
    TPieceOrnament ornament = oNone;
    if (v >= 23) {
      fileId = r.Int64();
      if (v >= 39) {
        quantity = r.Integer();
      } else {
        const uint32_t q = r.Cardinal();
        // Versions 23 to 38 store the quantity unsigned, while a sheet holds it signed; anything
        // above 2147483647 is refused so that it can't turn negative.
        if (q > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) OutOfRange();
        quantity = static_cast<int32_t>(q);
      }
      if (v >= 50) stackSize = r.Cardinal();
      width = r.Cardinal();
      length = r.Cardinal();
      for (uint32_t& e : edge) e = r.Cardinal();
      if (v >= 38) identifier = r.Text();
      description = r.Text();
      if (v >= 40) {
        const uint8_t p = r.Byte();
        // Checked before the cast, as with ornaments. Versions below 40 have no priority byte and
        // keep spNormal.
        if (p > spLow) OutOfRange();
        priority = static_cast<TSheetPriority>(p);
      }
      ornament = SheetOrnament(r.Byte());
      if (v >= 24) materialId = r.Int64();
    } else {
      const uint32_t scale = v == 5 ? 10 : 1;
      fileId = r.Integer();
      quantity = r.Integer();
      width = OldLength(r.Integer(), scale);
      length = OldLength(r.Integer(), scale);
      for (uint32_t& e : edge) e = OldLength(r.Integer(), scale);
      description = r.Text();
      const uint8_t orn = r.Byte();
      if (v >= 10)
        ornament = SheetOrnament(orn);
      else
        ornament = orn == 2 ? oByWidth : orn == 4 ? oByLength : oNone;
    }
    r.Done();
    // The sizes and trims of a sheet become those of the pages laid out on it:
    // the range of the page records holds here too.
    width = CheckPageValue(width);
    length = CheckPageValue(length);
    for (uint32_t& e : edge) e = CheckPageValue(e);
    const IMaterialPtr material =
        v >= 24 ? (materialId < 0 ? aDefMaterial : Resolve(aMaterialMap, materialId)) : aDefMaterial;
    // Before version 50 the stack size is not in the record and comes from the material, or is 1
    // without one, so this has to follow the material lookup.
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
    // Registered after Add under the id from the file, which also arms the duplicate test for the
    // records that follow.
    if (aSheetMap) aSheetMap->emplace(fileId, s);
  }
}

}  // namespace qv
