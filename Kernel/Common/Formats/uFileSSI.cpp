/*
 * Reads and writes the binary project file: devices, projects, materials, bands, pieces, sheets
 * and jobs. Save collects what the pieces and sheets refer to and builds the file in memory. Load
 * reads either through ReadLegacy (below version 24) or record by record, stages pieces and
 * sheets, and merges into the caller's stores only once the reading succeeded. Maps from file id
 * to entity tie the steps together, so referenced records come before those that refer to them. A
 * field table, its Write and its Read function must agree in field order.
 */
#include "uFileSSI.h"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_set>
#include <vector>

#include "uFormats.h"
#include "uIFourSides.h"
#include "uIStandardSheet.h"
#include "uQvRecordRange.h"
#include "uJob.h"
#include "uJobs.h"
#include "uUsedSheets.h"
#include "uSheets.h"
#include "uVmBinaryStream.h"
#include "uVmApplication.h"
#include "uVmLog.h"
#include "uVmStreams.h"

namespace qv {

namespace {

using vm::TVmBinaryStream;

// aLast must be the highest enumerator of E, because the unsigned byte is checked against an upper
// bound only. With aLast mk2D, a byte one above mk2D throws before the cast.
template <class E>
E ReadEnum(TRecordReader& aRecord, E aLast) {
  const uint8_t b = aRecord.Byte();
  if (b > static_cast<uint8_t>(aLast)) throw EFileSSIError("Value out of range in file!");
  return static_cast<E>(b);
}

// The records of devices, projects, materials (with their standard sheets) and
// bands, by file version.
using F = TRecordField;

// The rows stand in stream order, and a number after the type is the first file version that holds
// the field: {F::Byte, 26} is present from version 26 on. ReadDevice must ask for the fields in
// this order and under the same version conditions, and Load passes the same table to CheckCount.
// A new field needs a row here, a write, and a read guarded by its version.
constexpr TRecordFieldSpec kDeviceFields[] = {
    {F::Int64},         // id
    {F::Text},          // title
    {F::Text},          // driver
    {F::Byte},          // can cross cuts
    {F::Byte},          // full cuts only
    {F::Byte},          // strip cuts
    {F::Long},          // min cut width
    {F::Byte},          // edging cuts
    {F::Byte},          // origin edging cuts
    {F::Byte},          // max cut depth on
    {F::Long},          // max cut depth
    {F::Byte},          // first cut direction
    {F::Byte},          // max cut depth includes sheet edging
    {F::Byte},          // max cut length by length on
    {F::Long},          // max cut length by length
    {F::Byte, 26},      // max cut length by width on
    {F::Long, 26},      // max cut length by width
    {F::Byte, 42},      // material kind
    {F::Byte, 42},      // can cut slants
    {F::Byte, 42},      // left slant measurement
    {F::Byte, 42},      // right slant measurement
};

constexpr TRecordFieldSpec kProjectFields[] = {
    {F::Int64},     // id
    {F::Text},      // title
    {F::Text},      // description
    {F::Byte},      // priority
    {F::Extended},  // created
    {F::Extended},  // target date
    {F::Byte},      // state
};

// Row order is stream order, not version order: the margin of version 35 stands before the default
// edging of version 30. The last field is a count, and that many kStandardSheetFields records
// follow directly after this record.
constexpr TRecordFieldSpec kMaterialFields[] = {
    {F::Int64},     // id
    {F::Text},      // title
    {F::Long},      // thickness
    {F::Byte},      // has ornament
    {F::Byte, 41},  // can rotate
    {F::Byte, 41},  // can mirror
    {F::Long},      // surplus
    {F::Byte, 28},  // surplus editable
    {F::Long, 35},  // margin
    {F::Byte, 35},  // margin editable
    {F::Long, 30},  // default edging
    {F::Byte, 31},  // cutting dimensions
    {F::Byte},      // bandable
    {F::Byte},      // grindable
    {F::Byte, 45},  // colorable
    {F::Int64},     // device
    {F::Byte, 46},  // reuse waste
    {F::Long},      // min shorter recycle size
    {F::Long},      // min longer recycle size
    {F::Long, 45},  // preferred shorter recycle size
    {F::Long, 45},  // preferred longer recycle size
    {F::Long},      // kerf
    {F::Byte},      // allow edge cuts
    {F::Byte},      // recycle edging on
    {F::Long},      // recycle edging
    {F::Byte, 45},  // stack cutting
    {F::Long, 45},  // stack size
    {F::Byte, 45},  // allow partial stack
    {F::Long, 45},  // min stack size
    {F::Byte, 27},  // kind
    {F::Long, 27},  // width
    {F::Long, 47},  // standard sheet count (the standard sheets follow)
};

constexpr TRecordFieldSpec kStandardSheetFields[] = {
    {F::Int64},  // id
    {F::Text},   // title
    {F::Long},   // length
    {F::Long},   // width
    {F::Byte},   // ornament
    {F::Long},   // edging west
    {F::Long},   // edging north
    {F::Long},   // edging east
    {F::Long},   // edging south
};

// The third number is the last version with the field. The maximum material thickness therefore
// has two rows: up to version 27 it comes right after the title, from 28 on at the end. A version
// 30 record holds id, title, width, thickness and maximum material thickness.
constexpr TRecordFieldSpec kBandFields[] = {
    {F::Int64},         // id
    {F::Text},          // title
    {F::Long, 0, 27},   // max material thickness (width and thickness follow from it)
    {F::Long, 28},      // width
    {F::Long, 28},      // thickness
    {F::Long, 45},      // surplus
    {F::Long, 28},      // max material thickness
};

// ---- records of devices, projects, materials and bands ----

void WriteDevice(TVmBinaryStream& h, const IDevice& d) {
  // Writing uses the current layout only, so no version conditions appear here. The id comes from
  // RefId, as do the device reference in WriteMaterial and the map keys in Save; they must stay
  // the same for Load to match them up.
  h.WriteInt64(TFileSSISections::RefId(&d));
  h.WriteString(d.GetTitle());
  h.WriteString(d.GetDriver());
  h.WriteBoolean(d.GetCanCrossCuts());
  h.WriteBoolean(d.GetFullCutsOnly());
  h.WriteByte(d.GetStripCuts());
  h.WriteCardinal(d.GetMinCutWidth());
  h.WriteByte(d.GetEdgingCuts());
  h.WriteByte(d.GetOriginEdgingCuts());
  h.WriteBoolean(d.GetMaxCutDepthOn());
  h.WriteCardinal(d.GetMaxCutDepth());
  h.WriteByte(d.GetFirstCutDirection());
  h.WriteBoolean(d.GetMaxCutDepthIncludeSheetEdging());
  h.WriteBoolean(d.GetMaxCutLengthByLengthOn());
  h.WriteCardinal(d.GetMaxCutLengthByLength());
  h.WriteBoolean(d.GetMaxCutLengthByWidthOn());
  h.WriteCardinal(d.GetMaxCutLengthByWidth());
  h.WriteByte(d.GetMaterialKind());
  h.WriteBoolean(d.GetCanCutSlants());
  h.WriteByte(d.GetLeftSlantMeasurement());
  h.WriteByte(d.GetRightSlantMeasurement());
}

void ReadDevice(TVmBinaryStream& aHelper, uint16_t v, IDevice& d) {
  TRecordReader h(aHelper, kDeviceFields, v);
  d.SetId(h.Int64());
  d.SetTitle(h.Text());
  d.SetDriver(h.Text());
  d.SetCanCrossCuts(h.Boolean());
  d.SetFullCutsOnly(h.Boolean());
  // The field is one byte in either case and only its meaning changes at version 45: an enumerator
  // from then on, a boolean before. That is why its row in the table has no version bound.
  if (v >= 45)
    d.SetStripCuts(ReadEnum(h, scByWidth));
  else
    d.SetStripCuts(h.Boolean() ? scByLength : scByWidth);
  d.SetMinCutWidth(h.Cardinal());
  d.SetEdgingCuts(ReadEnum(h, ecVerticalFirst));
  d.SetOriginEdgingCuts(ReadEnum(h, oecTwoFullCuts));
  d.SetMaxCutDepthOn(h.Boolean());
  d.SetMaxCutDepth(h.Cardinal());
  d.SetFirstCutDirection(ReadEnum(h, cdAny));
  d.SetMaxCutDepthIncludeSheetEdging(h.Boolean());
  // Both values are kept in locals because files before version 26 hold a single limit, which then
  // serves both directions: switched on with 25000, it sets the limit by length and by width to
  // 25000. From version 26 on the width pair has its own fields.
  const bool byLengthOn = h.Boolean();
  const uint32_t byLength = h.Cardinal();
  d.SetMaxCutLengthByLengthOn(byLengthOn);
  d.SetMaxCutLengthByLength(byLength);
  if (v >= 26) {
    d.SetMaxCutLengthByWidthOn(h.Boolean());
    const int32_t byWidth = h.Integer();
    if (byWidth < 0) throw EFileSSIError("Value out of range in file!");
    d.SetMaxCutLengthByWidth(static_cast<uint32_t>(byWidth));
  } else {
    d.SetMaxCutLengthByWidthOn(byLengthOn);
    d.SetMaxCutLengthByWidth(byLength);
  }
  if (v >= 42) {
    d.SetMaterialKind(ReadEnum(h, mk2D));
    d.SetCanCutSlants(h.Boolean());
    d.SetLeftSlantMeasurement(ReadEnum(h, smFromRight));
    d.SetRightSlantMeasurement(ReadEnum(h, smFromRight));
  }
  h.Done();
}

void WriteProject(TVmBinaryStream& h, const IProject& p) {
  h.WriteInt64(TFileSSISections::RefId(&p));
  h.WriteString(p.GetTitle());
  h.WriteString(p.GetDescription());
  h.WriteByte(p.GetPriority());
  h.WriteExtended(p.GetCreateDate());
  h.WriteExtended(p.GetTargetDate());
  h.WriteByte(p.GetState());
}

// Priority and state are checked against prpCritical and prsDeleted, so these have to stay the
// highest enumerators. One added after them would be refused on load until the bound here follows.
void ReadProject(TVmBinaryStream& aHelper, uint16_t v, IProject& p) {
  TRecordReader h(aHelper, kProjectFields, v);
  p.SetId(h.Int64());
  p.SetTitle(h.Text());
  p.SetDescription(h.Text());
  p.SetPriority(ReadEnum(h, prpCritical));
  p.SetCreateDate(static_cast<vm::TDateTime>(h.ReadExtended()));
  p.SetTargetDate(static_cast<vm::TDateTime>(h.ReadExtended()));
  p.SetState(ReadEnum(h, prsDeleted));
  h.Done();
}

void WriteMaterial(TVmBinaryStream& h, const IMaterial& m) {
  h.WriteInt64(TFileSSISections::RefId(&m));
  h.WriteString(m.GetTitle());
  h.WriteCardinal(m.GetThickness());
  h.WriteBoolean(m.GetHasOrnament());
  h.WriteBoolean(m.GetCanRotate());
  h.WriteBoolean(m.GetCanMirror());
  h.WriteCardinal(m.GetSurplus());
  h.WriteBoolean(m.GetSurplusEditable());
  h.WriteCardinal(m.GetMargin());
  h.WriteBoolean(m.GetMarginEditable());
  h.WriteCardinal(m.GetDefaultEdging());
  h.WriteByte(m.GetCuttingDimensions());
  h.WriteBoolean(m.GetBandable());
  h.WriteBoolean(m.GetGrindable());
  h.WriteBoolean(m.GetColorable());
  h.WriteInt64(TFileSSISections::RefId(m.GetDevice().get()));
  h.WriteBoolean(m.GetReuseWaste());
  h.WriteCardinal(m.GetMinShorterRecycleSize());
  h.WriteCardinal(m.GetMinLongerRecycleSize());
  h.WriteCardinal(m.GetPrefShorterRecycleSize());
  h.WriteCardinal(m.GetPrefLongerRecycleSize());
  h.WriteCardinal(m.GetKerf());
  h.WriteBoolean(m.GetAllowEdgeCuts());
  h.WriteBoolean(m.GetRecycleEdgingOn());
  h.WriteCardinal(m.GetRecycleEdging());
  h.WriteBoolean(m.GetStackCutting());
  h.WriteCardinal(m.GetStackSize());
  h.WriteBoolean(m.GetAllowPartialStack());
  h.WriteCardinal(m.GetMinStackSize());
  h.WriteByte(m.GetKind());
  h.WriteCardinal(m.GetWidth());
  // A missing list is written as count 0, just like an empty one, so the count field is there for
  // each material.
  const auto sheets = m.GetStandardSheets();
  const int32_t count = sheets ? sheets->GetCount() : 0;
  h.WriteInteger(count);
  for (int32_t i = 0; i < count; ++i) {
    const auto s = sheets->GetItem(i);
    h.WriteInt64(s->GetId());
    h.WriteString(s->GetTitle());
    h.WriteCardinal(s->GetLength());
    h.WriteCardinal(s->GetWidth());
    h.WriteByte(s->GetOrnament());
    const auto e = s->GetEdging();
    h.WriteCardinal(e->GetWest());
    h.WriteCardinal(e->GetNorth());
    h.WriteCardinal(e->GetEast());
    h.WriteCardinal(e->GetSouth());
  }
}

// aDeviceMap must already hold the file's devices, because the device id is resolved at once.
// aStore serves only to create the standard sheets; the material itself is not added to it here.
void ReadMaterial(TVmBinaryStream& aHelper, uint16_t v, IMaterials& aStore, IMaterial& m,
                  const TFileIdMap<IDevice>& aDeviceMap) {
  TRecordReader h(aHelper, kMaterialFields, v);
  m.SetId(h.Int64());
  m.SetTitle(h.Text());
  m.SetThickness(h.Cardinal());
  m.SetHasOrnament(h.Boolean());
  if (v >= 41) {
    m.SetCanRotate(h.Boolean());
    m.SetCanMirror(h.Boolean());
  }
  m.SetSurplus(h.Cardinal());
  if (v >= 28) m.SetSurplusEditable(h.Boolean());
  if (v >= 35) {
    m.SetMargin(h.Cardinal());
    m.SetMarginEditable(h.Boolean());
  }
  if (v >= 30) m.SetDefaultEdging(h.Cardinal());
  if (v >= 31) m.SetCuttingDimensions(ReadEnum(h, cdGross));
  m.SetBandable(h.Boolean());
  m.SetGrindable(h.Boolean());
  if (v >= 45) m.SetColorable(h.Boolean());
  m.SetDevice(TFileSSISections::Resolve(aDeviceMap, h.Int64()));
  m.SetReuseWaste(v >= 46 ? h.Boolean() : true);
  // The minimum sizes are held in locals because files before version 45 have no preferred sizes.
  // There the preferred pair copies them: minimum sizes 300 and 800 give preferred sizes 300 and
  // 800.
  const uint32_t minShorter = h.Cardinal();
  const uint32_t minLonger = h.Cardinal();
  m.SetMinShorterRecycleSize(minShorter);
  m.SetMinLongerRecycleSize(minLonger);
  if (v >= 45) {
    m.SetPrefShorterRecycleSize(h.Cardinal());
    m.SetPrefLongerRecycleSize(h.Cardinal());
  } else {
    m.SetPrefShorterRecycleSize(minShorter);
    m.SetPrefLongerRecycleSize(minLonger);
  }
  // The kerf and a bar's width go into the record of every page cut from the material.
  m.SetKerf(CheckPageValue(h.Cardinal()));
  m.SetAllowEdgeCuts(h.Boolean());
  m.SetRecycleEdgingOn(h.Boolean());
  m.SetRecycleEdging(h.Cardinal());
  if (v >= 45) {
    m.SetStackCutting(h.Boolean());
    m.SetStackSize(h.Cardinal());
    m.SetAllowPartialStack(h.Boolean());
    m.SetMinStackSize(h.Cardinal());
  }
  if (v >= 27) {
    m.SetKind(ReadEnum(h, mk2D));
    m.SetWidth(CheckPageValue(h.Cardinal()));
  } else {
    m.SetKind(mk2D);
  }
  // The count is the last field of the material record, so Done is called before the sheets, which
  // use readers of their own on the same stream. Below version 47 the count is 0 and the loop does
  // not run.
  const int32_t count = v >= 47 ? h.Integer() : 0;
  h.Done();
  TFileSSISections::CheckCount(aHelper, count, kStandardSheetFields, v);
  for (int32_t i = 0; i < count; ++i) {
    TRecordReader r(aHelper, kStandardSheetFields, v);
    // The stored id is read only to move past it and is not given to the new sheet.
    const auto s = aStore.CreateStandardSheet();
    (void)r.Int64();
    s->SetTitle(r.Text());
    s->SetLength(CheckPageValue(r.Cardinal()));
    s->SetWidth(CheckPageValue(r.Cardinal()));
    s->SetOrnament(ReadEnum(r, oByLength));
    const auto e = s->GetEdging();
    e->SetWest(CheckPageValue(r.Cardinal()));
    e->SetNorth(CheckPageValue(r.Cardinal()));
    e->SetEast(CheckPageValue(r.Cardinal()));
    e->SetSouth(CheckPageValue(r.Cardinal()));
    r.Done();
    m.GetStandardSheets()->Add(s);
  }
}

void WriteBand(TVmBinaryStream& h, const IBand& b) {
  h.WriteInt64(TFileSSISections::RefId(&b));
  h.WriteString(b.GetTitle());
  h.WriteCardinal(b.GetWidth());
  h.WriteCardinal(b.GetThickness());
  h.WriteCardinal(b.GetSurplus());
  h.WriteCardinal(b.GetMaxMaterialThickness());
}

void ReadBand(TVmBinaryStream& aHelper, uint16_t v, IBand& b) {
  TRecordReader h(aHelper, kBandFields, v);
  b.SetId(h.Int64());
  b.SetTitle(h.Text());
  // Old bands store only the maximum material thickness; the width is that plus 40 and the
  // thickness is fixed at 10. A stored 180 gives width 220. The bound keeps the addition from
  // wrapping: without it 4294967290 would give width 34.
  if (v < 28) {
    const uint32_t t = h.Cardinal();
    if (t > UINT32_MAX - 40) throw EFileSSIError("Value out of range in file!");
    b.SetMaxMaterialThickness(t);
    b.SetWidth(t + 40);
    b.SetThickness(10);
  } else {
    b.SetWidth(h.Cardinal());
    b.SetThickness(h.Cardinal());
    if (v >= 45) b.SetSurplus(h.Cardinal());
    b.SetMaxMaterialThickness(h.Cardinal());
  }
  h.Done();
}

// ---- id restoration ----

// Gives the entities of aMap their file ids back, unless an entity of aStore that
// the map does not name holds one of the target ids (or one of the passing ids), or
// one of the file ids is negative (no permanent id: such an entity could not be
// saved again): then nothing changes and false is returned.
template <class T, class S>
bool RestoreIds(const TFileIdMap<T>& aMap, const S* aStore) {
  for (const auto& [id, e] : aMap)
    if (id < 0) return false;
  // The passing ids run down from -10000000, one per map entry, and lastPassId is the first value
  // no longer used: with 3 entries they are -10000000 to -10000002 and lastPassId is -10000003.
  constexpr int64_t kFirstPassId = -10000000;
  const int64_t lastPassId = kFirstPassId - static_cast<int64_t>(aMap.size());
  if (aStore) {
    // Entities are told apart by pointer, not by id: those in the map are about to be renumbered,
    // so their present ids do not matter. A null store skips this clash check.
    std::unordered_set<const T*> mine;
    for (const auto& [id, e] : aMap) mine.insert(e.get());
    for (int32_t i = 0; i < aStore->GetCount(); ++i) {
      const auto e = aStore->GetItem(i);
      if (mine.count(e.get())) continue;
      const int64_t id = e->GetId();
      if (aMap.count(id) || (id <= kFirstPassId && id > lastPassId)) return false;
    }
  }
  // Two passes keep ids from meeting halfway. If A goes from 1 to 2 while B goes from 2 to 1,
  // setting A directly would give two entities id 2; moving both to passing ids first avoids that.
  int64_t counter = kFirstPassId;
  for (const auto& [id, e] : aMap) e->SetId(counter--);
  for (const auto& [id, e] : aMap) e->SetId(id);
  return true;
}

// Must run before the emplace of the same id: emplace leaves an existing entry in place, so
// references to the second record would silently resolve to the first.
template <class T>
void Reject(const TFileIdMap<T>& aMap, int64_t aId) {
  if (aMap.count(aId)) throw EFileSSIError("Duplicates not allowed");
}

// ---- versions 1 to 23: one device and one material for the whole file ----

uint32_t Tenths(int64_t aWholeMillimetres) {
  // The limit is tested before multiplying: 429496729 is the largest accepted value and gives
  // 4294967290, which still fits 32 bits. An ordinary 250 becomes 2500.
  if (aWholeMillimetres < 0 || aWholeMillimetres > UINT32_MAX / 10) throw EFileSSIError("Value out of range in file!");
  return static_cast<uint32_t>(aWholeMillimetres * 10);
}

// A plain cast would turn -1 into 4294967295, so negative values are refused first. Unlike Tenths,
// this does not scale.
uint32_t Length32(int32_t aValue) {
  if (aValue < 0) throw EFileSSIError("Value out of range in file!");
  return static_cast<uint32_t>(aValue);
}

// Reads the whole body of an old file. The header fills one new device and one new material. Then
// versions 1 to 4 have plain lists of pieces, sheets and used sheets, version 5 has one used sheet
// list after its pieces and sheets, and 6 to 23 have jobs. The device and material are only put in
// the maps; Load adds them to the stores later.
void ReadLegacy(TVmBinaryStream& h, uint16_t v, IDevices& aDevices, IMaterials& aMaterials,
                TFileIdMap<IDevice>& aDeviceMap, TFileIdMap<IMaterial>& aMaterialMap, IFormats& aFormats,
                ISheets& aSheets, TFileIdMap<IFormat>& aFormatMap, TFileIdMap<ISheet>& aSheetMap,
                std::vector<std::unique_ptr<TJob>>& aJobs) {
  IDevicePtr device = aDevices.CreateDevice();
  device->SetTitle(aDevices.FindUniqueName(TFileSSI::DefaultDeviceTitle));
  IMaterialPtr material = aMaterials.CreateMaterial();
  material->SetKind(mk2D);
  material->SetReuseWaste(true);
  // The minimum sizes also become the preferred ones, as in ReadMaterial before version 45.
  auto setRecycle = [&](uint32_t aShorter, uint32_t aLonger) {
    material->SetMinShorterRecycleSize(aShorter);
    material->SetPrefShorterRecycleSize(aShorter);
    material->SetMinLongerRecycleSize(aLonger);
    material->SetPrefLongerRecycleSize(aLonger);
  };
  // The header after the version word.
  int64_t pieceCount = 0, sheetCount = 0, usedCount = 0;
  // Field order and width differ by version. Versions 1 and 2 use 16-bit words, with the minimum
  // cut width of version 2 after the counts; version 4 puts it before them as a 32-bit integer,
  // and version 3 has only the counts. From version 5 on this header holds no counts, and from 6
  // on lengths are taken as stored, not times ten.
  if (v <= 2) {
    const uint32_t recycle = Tenths(h.ReadWord());
    setRecycle(recycle, recycle);
    pieceCount = h.ReadWord();
    sheetCount = h.ReadWord();
    usedCount = h.ReadWord();
    if (v == 2) device->SetMinCutWidth(Tenths(h.ReadWord()));
  } else if (v <= 4) {
    if (v == 4) {
      const uint32_t recycle = Tenths(h.ReadInteger());
      setRecycle(recycle, recycle);
      device->SetMinCutWidth(Tenths(h.ReadInteger()));
    }
    pieceCount = h.ReadInteger();
    sheetCount = h.ReadInteger();
    usedCount = h.ReadInteger();
  } else if (v == 5) {
    const uint32_t recycle = Tenths(h.ReadInteger());
    setRecycle(recycle, recycle);
    device->SetMinCutWidth(Tenths(h.ReadInteger()));
  } else {
    if (v <= 10) {
      const uint32_t recycle = Length32(h.ReadInteger());
      setRecycle(recycle, recycle);
    } else {
      const uint32_t shorter = Length32(h.ReadInteger());
      const uint32_t longer = Length32(h.ReadInteger());
      setRecycle(shorter, longer);
    }
    device->SetMinCutWidth(Length32(h.ReadInteger()));
    material->SetKerf(CheckPageValue(h.ReadInteger()));
    material->SetRecycleEdgingOn(h.ReadBoolean());
    material->SetRecycleEdging(Length32(h.ReadInteger()));
    if (v >= 8) {
      const int32_t edging = h.ReadInteger();
      if (edging < 0 || edging > ecVerticalFirst) throw EFileSSIError("Value out of range in file!");
      device->SetEdgingCuts(static_cast<TEdgingCuts>(edging));
    }
    if (v >= 9) {
      const int32_t origin = h.ReadInteger();
      if (origin < 0 || origin > oecTwoFullCuts) throw EFileSSIError("Value out of range in file!");
      device->SetOriginEdgingCuts(static_cast<TOriginEdgingCuts>(origin));
      device->SetMaxCutDepthOn(h.ReadBoolean());
      device->SetMaxCutDepth(Length32(h.ReadInteger()));
      const int32_t direction = h.ReadInteger();
      if (direction < 0 || direction > cdAny) throw EFileSSIError("Value out of range in file!");
      device->SetFirstCutDirection(static_cast<TCutDirection>(direction));
      // The field that came with version 22 lies before the pair that came with 21, so these two
      // conditions cannot be put in version order.
      if (v >= 22) device->SetMaxCutDepthIncludeSheetEdging(h.ReadBoolean());
      if (v >= 21) {
        const bool on = h.ReadBoolean();
        const uint32_t limit = Length32(h.ReadInteger());
        device->SetMaxCutLengthByLengthOn(on);
        device->SetMaxCutLengthByWidthOn(on);
        device->SetMaxCutLengthByLength(limit);
        device->SetMaxCutLengthByWidth(limit);
      }
      material->SetAllowEdgeCuts(h.ReadBoolean());
    }
  }
  // The device is settled first, so that the material refers to the stored device when an equal
  // one exists and is compared with that reference in place. The maps are keyed by current ids,
  // because an old file gives its device and material none.
  if (const auto dup = aDevices.FindDuplicate(device, false)) device = dup;
  aDeviceMap.emplace(device->GetId(), device);
  material->SetHasOrnament(true);
  material->SetTitle(aMaterials.FindUniqueName(TFileSSI::DefaultMaterialTitle, material->GetKind(),
                                               material->GetWidth(), material->GetThickness()));
  material->SetDevice(device);
  if (const auto dup = aMaterials.FindDuplicate(material, false)) material = dup;
  aMaterialMap.emplace(material->GetId(), material);

  TUsedSheets used;
  if (v <= 4) {
    // Pieces and sheets; placed pieces and used sheets refer to them by their
    // position in the file's own lists.
    const bool wide = v >= 3;
    // Bytes per list entry: three 32-bit integers make 12, one byte and two words make 5. Used
    // sheets, placed pieces and waste have four values, hence the 16 or 8 below.
    const int64_t itemBytes = wide ? 12 : 5;
    auto readValue = [&]() -> int64_t { return wide ? h.ReadInteger() : h.ReadWord(); };
    auto readQuantity = [&]() -> int64_t { return wide ? h.ReadInteger() : h.ReadByte(); };
    std::vector<IFormatPtr> pieces;
    std::vector<ISheetPtr> sheets;
    TFileSSI::CheckCount(h, pieceCount, itemBytes);
    // Width comes before length in these lists, for pieces and sheets alike. The map key is the
    // position counted from 0.
    for (int64_t i = 0; i < pieceCount; ++i) {
      const int64_t quantity = readQuantity();
      const int64_t width = readValue();
      const int64_t length = readValue();
      if (quantity < 0 || width < 0 || length < 0) throw EFileSSIError("Value out of range in file!");
      const IFormatPtr f = aFormats.CreateFormat();
      f->SetLength(static_cast<uint32_t>(length));
      f->SetWidth(static_cast<uint32_t>(width));
      f->SetQuantity(static_cast<uint32_t>(quantity));
      f->SetMaterial(material);
      aFormats.Add(f);
      aFormatMap.emplace(i, f);
      pieces.push_back(f);
    }
    TFileSSI::CheckCount(h, sheetCount, itemBytes);
    for (int64_t i = 0; i < sheetCount; ++i) {
      const int64_t quantity = readQuantity();
      const int64_t width = readValue();
      const int64_t length = readValue();
      if (quantity < 0 || width < 0 || length < 0) throw EFileSSIError("Value out of range in file!");
      const ISheetPtr s = aSheets.CreateSheet();
      s->SetLength(CheckPageValue(length));
      s->SetWidth(CheckPageValue(width));
      s->SetQuantity(static_cast<int32_t>(quantity));
      s->SetMaterial(material);
      aSheets.Add(s);
      aSheetMap.emplace(i, s);
      sheets.push_back(s);
    }
    TFileSSI::CheckCount(h, usedCount, wide ? 16 : 8);
    for (int64_t u = 0; u < usedCount; ++u) {
      // Sheets are numbered from 1 in versions 1 and 2 and from 0 in 3 and 4: number 1 means the
      // first sheet in the former and the second in the latter.
      const int64_t number = readValue();
      const int64_t placed = readValue();
      const int64_t waste = readValue();
      const int64_t extra = readValue();
      if (placed < 0 || waste < 0 || extra < 0) throw EFileSSIError("Value out of range in file!");
      // A used sheet that names no sheet of the file cannot be saved again (its
      // record needs the sheet): it is read and left out, with a warning.
      const int64_t index = wide ? number : number - 1;
      // scratch takes the pieces and waste of a used sheet that is left out. They still have to be
      // read, or the next used sheet would start in the middle of them; they vanish with scratch
      // at the end of the iteration.
      TUsedSheet scratch(-1);
      TUsedSheet* us = &scratch;
      if (index >= 0 && index < static_cast<int64_t>(sheets.size())) {
        us = used.Add(-1);
        us->SetSheet(sheets[static_cast<size_t>(index)]);
      } else {
        vm::VmApp().Log().Warning("Project file: used sheet %d names sheet %d, which the file does not hold; left out",
                                  u + 1, number);
      }
      TFileSSI::CheckCount(h, placed, wide ? 16 : 8);
      for (int64_t i = 0; i < placed; ++i) {
        // The declarators are evaluated left to right, so their order is the order in the stream.
        // Width precedes length here, while the waste entries below store length before width.
        const int64_t x = readValue(), y = readValue(), width = readValue(), length = readValue();
        // The first piece of the file of that size, either way round.
        IFormatPtr found;
        bool turned = false;
        // The earliest match wins, even a turned one. With pieces 300 by 200 and then 200 by 300
        // (length by width), a placement of length 200 and width 300 takes the first piece,
        // turned. A square piece passes the upright test first, so it is never marked as turned.
        for (const IFormatPtr& f : pieces) {
          if (f->GetLength() == length && f->GetWidth() == width) {
            found = f;
            break;
          }
          if (f->GetLength() == width && f->GetWidth() == length) {
            found = f;
            turned = true;
            break;
          }
        }
        if (!found) throw EFileSSIError("Item not found");
        // The check uses the cutting size of the piece found, not the size in the placement.
        // Turning swaps the two extents, so alongX stays the extent on the x axis.
        int64_t alongX = found->GetCuttingLength(), alongY = found->GetCuttingWidth();
        if (turned) std::swap(alongX, alongY);
        CheckRecordSpan(x, alongX);
        CheckRecordSpan(y, alongY);
        us->UsedFormats().Add(found, static_cast<int32_t>(x), static_cast<int32_t>(y), turned, false);
      }
      TFileSSI::CheckCount(h, waste, wide ? 16 : 8);
      for (int64_t i = 0; i < waste; ++i) {
        const int64_t x = readValue(), y = readValue(), length = readValue(), width = readValue();
        CheckRecordSpan(x, length);
        CheckRecordSpan(y, width);
        us->Waste().Add(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(length),
                        static_cast<int32_t>(width));
      }
      TFileSSI::CheckCount(h, extra, wide ? 12 : 5);
      for (int64_t i = 0; i < extra; ++i) {
        // These entries are read and dropped; without the reads the stream would stand in the
        // wrong place for the next used sheet.
        if (wide) {
          h.ReadInteger();
          h.ReadInteger();
          h.ReadInteger();
        } else {
          h.ReadByte();
          h.ReadWord();
          h.ReadWord();
        }
      }
    }
  } else {
    // The reference maps are empty here, and the file's single material is passed in their place.
    TFileSSI::LoadFormats(h, aFormats, &aFormatMap, {}, {}, {}, nullptr, material);
    TFileSSI::LoadSheets(h, aSheets, &aSheetMap, {}, material);
    if (v == 5) {
      if (!used.Load(h, aSheetMap, aFormatMap)) throw EFileSSIError("Error reading file!");
    } else {
      int32_t active = 0;
      aJobs = TJobs::ReadJobs(h, aSheetMap, aFormatMap, {}, {}, {}, nullptr, active);
    }
  }
  // Versions up to 5 hold one list of used sheets without a job around it, so a job with one task
  // is built here. The start lists take ids from the staging lists, and Load later rewrites them.
  // Without used sheets no job is made.
  if (v <= 5 && used.Count() > 0) {
    auto job = std::make_unique<TJob>(nullptr);
    job->TryConfig().InitConfig();
    std::vector<int64_t> startSheets;
    for (int32_t i = 0; i < aSheets.GetCount(); ++i) startSheets.push_back(aSheets.GetItem(i)->GetId());
    TQvPieceConfigList startFormats;
    for (int32_t i = 0; i < aFormats.GetCount(); ++i) {
      const IFormatPtr f = aFormats.GetItem(i);
      // A quantity beyond INT32_MAX is capped, since it is passed on as a signed 32-bit number:
      // 3000000000 becomes 2147483647.
      startFormats.Add(f->GetId(), static_cast<int32_t>(std::min<uint32_t>(f->GetQuantity(), INT32_MAX)), 0, false, 0,
                       0);
    }
    job->CreateTask(0, used, &startSheets, &startFormats, nullptr, true);
    aJobs.push_back(std::move(job));
  }
}

}  // namespace

// Looks only at the first four bytes, not at the version, so Load may still answer frWrongVersion
// for a file accepted here. A file that is too short or cannot be opened gives false.
bool TFileSSI::IsMyFile(const std::string& aFileName) {
  try {
    vm::TVmFileStream file(aFileName, vm::TVmFileStream::fmOpenRead);
    int32_t magic = 0;
    if (file.Read(&magic, 4) != 4) return false;
    return magic == kMagic;
  } catch (const std::exception&) {
    return false;
  }
}

// The disk is touched only in the last step, so a failure while records are being written leaves
// an existing file as it was. The sections must come out in the order Load reads them.
int TFileSSI::Save(const std::string& aFileName, const IFormats& aFormats, const ISheets& aSheets, TJobs& aJobs) {
  try {
    vm::TVmMemoryStream memory;
    TVmBinaryStream h(memory);
    h.WriteInteger(kMagic);
    h.WriteWord(kVersion);

    // What the pieces and sheets refer to, by current id.
    std::map<int64_t, IProjectPtr> projects;
    // The keys merge repeated references into one record and put the records in ascending id
    // order. Only entities reached from a piece or a sheet get in; a device is reached through its
    // material, so one that no collected material names is not saved.
    std::map<int64_t, IMaterialPtr> materials;
    std::map<int64_t, IDevicePtr> devices;
    std::map<int64_t, IBandPtr> bands;
    auto addMaterial = [&](const IMaterialPtr& m) {
      if (!m) return;
      materials[RefId(m.get())] = m;
      if (const auto d = m->GetDevice()) devices[RefId(d.get())] = d;
    };
    auto addBand = [&](const IBandPtr& b) {
      if (b) bands[RefId(b.get())] = b;
    };
    for (int32_t i = 0; i < aFormats.GetCount(); ++i) {
      const auto f = aFormats.GetItem(i);
      if (const auto p = f->GetProject()) projects[RefId(p.get())] = p;
      addMaterial(f->GetMaterial());
      if (const auto banding = f->GetBanding()) {
        addBand(banding->GetWest());
        addBand(banding->GetNorth());
        addBand(banding->GetEast());
        addBand(banding->GetSouth());
      }
    }
    for (int32_t i = 0; i < aSheets.GetCount(); ++i) addMaterial(aSheets.GetItem(i)->GetMaterial());

    h.WriteInteger(static_cast<int32_t>(devices.size()));
    for (const auto& [id, d] : devices) WriteDevice(h, *d);
    h.WriteInteger(static_cast<int32_t>(projects.size()));
    for (const auto& [id, p] : projects) WriteProject(h, *p);
    h.WriteInteger(static_cast<int32_t>(materials.size()));
    for (const auto& [id, m] : materials) WriteMaterial(h, *m);
    h.WriteInteger(static_cast<int32_t>(bands.size()));
    for (const auto& [id, b] : bands) WriteBand(h, *b);
    SaveFormats(h, aFormats);
    SaveSheets(h, aSheets);
    if (!aJobs.Save(h)) throw EFileSSIError("Failed to save job!");
    memory.SaveToFile(aFileName);
    return frOk;
  } catch (const std::exception& e) {
    vm::VmApp().Log().Error("Project file \"%s\" not saved: %s", aFileName, std::string(e.what()));
    return frError;
  }
}

// Returns frNotMyFile or frWrongVersion from the first two values, frOk after a complete load, and
// frError with a log entry when a std::exception ends it. With aKeepOriginalIds it tries at the
// end to give the entities their ids from the file.
int TFileSSI::Load(const std::string& aFileName, IDevices& aDevices, IProjects& aProjects, IMaterials& aMaterials,
                   IBands& aBands, IFormats& aFormats, ISheets& aSheets, TJobs& aJobs, bool aKeepOriginalIds) {
  try {
    vm::TVmMemoryStream memory;
    memory.LoadFromFile(aFileName);
    TVmBinaryStream h(memory);
    if (h.ReadInteger() != kMagic) return frNotMyFile;
    const uint16_t v = h.ReadWord();
    if (!AcceptedVersion(v)) return frWrongVersion;

    TFileIdMap<IDevice> deviceMap;
    TFileIdMap<IProject> projectMap;
    TFileIdMap<IMaterial> materialMap;
    TFileIdMap<IBand> bandMap;
    TFileIdMap<IFormat> formatMap;
    TFileIdMap<ISheet> sheetMap;
    const auto stagedFormats = TFormatsMemory::Create();
    const auto stagedSheets = TSheetsMemory::Create();
    std::vector<std::unique_ptr<TJob>> jobs;
    int32_t activeJob = 0;
    const bool legacy = v < 24;
    if (legacy) {
      ReadLegacy(h, v, aDevices, aMaterials, deviceMap, materialMap, *stagedFormats, *stagedSheets, formatMap,
                 sheetMap, jobs);
    } else {
    // Devices, materials and bands: a stored entity equal in every field, title
    // included, stands for the record; else the new entity with a title unique in
    // its store (added only once the whole file was read).
    int32_t count = h.ReadInteger();
    CheckCount(h, count, kDeviceFields, v);
    for (int32_t i = 0; i < count; ++i) {
      const auto d = aDevices.CreateDevice();
      ReadDevice(h, v, *d);
      // The file id is the map key even when a stored device stands in: if device 7 of the file
      // equals stored device 3, deviceMap[7] is device 3, and materials naming 7 get it.
      const int64_t fileId = d->GetId();
      Reject(deviceMap, fileId);
      const auto dup = aDevices.FindDuplicate(d, true);
      if (dup && dup->GetTitle() == d->GetTitle()) {
        deviceMap.emplace(fileId, dup);
      } else {
        aDevices.CheckUniqueName(d, true);
        deviceMap.emplace(fileId, d);
      }
    }
    if (v >= 44) {
      count = h.ReadInteger();
      CheckCount(h, count, kProjectFields, v);
      for (int32_t i = 0; i < count; ++i) {
        // Projects are neither matched with stored ones nor merged into aProjects, which serves
        // only to create them. LoadFormats receives them through projectMap.
        const auto p = aProjects.CreateProject();
        ReadProject(h, v, *p);
        Reject(projectMap, p->GetId());
        projectMap.emplace(p->GetId(), p);
      }
    }
    count = h.ReadInteger();
    CheckCount(h, count, kMaterialFields, v);
    for (int32_t i = 0; i < count; ++i) {
      const auto m = aMaterials.CreateMaterial();
      ReadMaterial(h, v, aMaterials, *m, deviceMap);
      const int64_t fileId = m->GetId();
      Reject(materialMap, fileId);
      const auto dup = aMaterials.FindDuplicate(m, true);
      if (dup && dup->GetTitle() == m->GetTitle()) {
        materialMap.emplace(fileId, dup);
      } else {
        aMaterials.CheckUniqueName(m, true);
        materialMap.emplace(fileId, m);
      }
    }
    // A version 24 file has no band section, so nothing may be read here and bandMap stays empty.
    if (v >= 25) {
      count = h.ReadInteger();
      CheckCount(h, count, kBandFields, v);
      for (int32_t i = 0; i < count; ++i) {
        const auto b = aBands.CreateBand();
        ReadBand(h, v, *b);
        const int64_t fileId = b->GetId();
        Reject(bandMap, fileId);
        const auto dup = aBands.FindDuplicate(b, true);
        if (dup && dup->GetTitle() == b->GetTitle()) {
          bandMap.emplace(fileId, dup);
        } else {
          aBands.CheckUniqueName(b, true);
          bandMap.emplace(fileId, b);
        }
      }
    }

    // Pieces, sheets and jobs go into staging lists first.
    LoadFormats(h, *stagedFormats, &formatMap, projectMap, materialMap, bandMap, nullptr, nullptr);
    // The jobs come last because they need the sheetMap and formatMap that these two loads fill.
    LoadSheets(h, *stagedSheets, &sheetMap, materialMap, nullptr);
    jobs = TJobs::ReadJobs(h, sheetMap, formatMap, projectMap, materialMap, bandMap, nullptr, activeJob);
    }

    // The whole file was read: merge.
    auto apply = [](auto& aStore, auto& aMap) {
      for (auto& [fileId, e] : aMap) {
        if (aStore.IndexOf(e) >= 0) continue;
        e->SetId(-1);
        aStore.CheckUniqueName(e, true);
        aStore.Add(e);
      }
    };
    apply(aDevices, deviceMap);
    apply(aMaterials, materialMap);
    apply(aBands, bandMap);

    // The vectors keep hold of the entities while the staging lists are emptied, and fix the order
    // that the id lists below rely on.
    std::vector<IFormatPtr> formats;
    for (int32_t i = 0; i < stagedFormats->GetCount(); ++i) formats.push_back(stagedFormats->GetItem(i));
    std::vector<ISheetPtr> sheets;
    for (int32_t i = 0; i < stagedSheets->GetCount(); ++i) sheets.push_back(stagedSheets->GetItem(i));
    while (stagedFormats->GetCount() > 0) stagedFormats->DeleteByIndex(stagedFormats->GetCount() - 1);
    while (stagedSheets->GetCount() > 0) stagedSheets->DeleteByIndex(stagedSheets->GetCount() - 1);
    // Staged ids go out of the way first: a project re-keys its pieces on every
    // change of id, and a new id must never meet a staged one.
    std::unordered_map<int64_t, int64_t> formatIds, sheetIds;  // staged id -> id in the caller's store
    // Entry i of an id list belongs to entry i of formats or sheets, and it must be noted before
    // SetId overwrites the staged id. One counter serves both kinds, so no passing id is given
    // twice.
    std::vector<int64_t> stagedFormatIds, stagedSheetIds;
    int64_t passId = std::numeric_limits<int64_t>::min() / 2;
    for (const auto& f : formats) {
      stagedFormatIds.push_back(f->GetId());
      f->SetId(passId--);
    }
    for (const auto& s : sheets) {
      stagedSheetIds.push_back(s->GetId());
      s->SetId(passId--);
    }
    // The id is read back after Add, because the map needs the one the piece has in the caller's
    // store. A piece staged as 5 that ends up as 12 gives formatIds[5] = 12.
    for (size_t i = 0; i < formats.size(); ++i) {
      formats[i]->SetId(-1);
      aFormats.Add(formats[i]);
      formatIds[stagedFormatIds[i]] = formats[i]->GetId();
    }
    for (size_t i = 0; i < sheets.size(); ++i) {
      sheets[i]->SetId(-1);
      aSheets.Add(sheets[i]);
      sheetIds[stagedSheetIds[i]] = sheets[i]->GetId();
    }
    // The jobs were read against staged ids, so they are remapped once the final ids are known and
    // before they are handed over.
    for (const auto& job : jobs)
      for (int32_t t = 0; t < job->TaskCount(); ++t) job->Task(t)->RemapRestIds(formatIds, sheetIds);
    if (legacy && v <= 5) {
      // The run of an old file is one more job; its task's start lists follow the
      // pieces and sheets to their ids in the caller's stores.
      for (auto& job : jobs) {
        for (int32_t t = 0; t < job->TaskCount(); ++t) {
          TTask& task = *job->Task(t);
          // The ids are rewritten in place. For an id without an entry, at throws and the load
          // ends with frError, where operator[] would quietly supply 0.
          for (int64_t& id : task.StartSheets()) id = sheetIds.at(id);
          for (int32_t i = 0; i < task.StartFormats().Count(); ++i) {
            TQvPieceConfig* c = task.StartFormats().GetItem(i);
            c->Id = formatIds.at(c->Id);
          }
        }
        aJobs.AddJob(std::move(job));
      }
    } else {
      // From version 6 on the file's job list takes the place of the caller's jobs instead of
      // being added to them.
      aJobs.Replace(std::move(jobs), activeJob);
    }

    // Files of versions 1 to 23 restore no ids.
    if (aKeepOriginalIds && !legacy) {
      // Both maps are built before RestoreIds runs, because their keys are the ids in use now;
      // after a restoration GetId would give the file id instead.
      std::unordered_map<int64_t, int64_t> formatFileIds, sheetFileIds;  // current id -> file id
      for (const auto& [fileId, f] : formatMap) formatFileIds[f->GetId()] = fileId;
      for (const auto& [fileId, s] : sheetMap) sheetFileIds[s->GetId()] = fileId;
      // A refused map leaves its entities with their present ids and does not stop the others.
      // Only the answers for pieces and sheets are kept, because the remapping of the tasks below
      // depends on them.
      RestoreIds(deviceMap, &aDevices);
      RestoreIds(projectMap, static_cast<IProjects*>(nullptr));
      RestoreIds(materialMap, &aMaterials);
      RestoreIds(bandMap, &aBands);
      const bool formatsRestored = RestoreIds(formatMap, &aFormats);
      const bool sheetsRestored = RestoreIds(sheetMap, &aSheets);
      // A kind that was not restored gets an empty map, because its ids have not changed.
      for (int32_t j = 0; j < aJobs.Count(); ++j)
        for (int32_t t = 0; t < aJobs.Job(j)->TaskCount(); ++t)
          aJobs.Job(j)->Task(t)->RemapRestIds(formatsRestored ? formatFileIds : std::unordered_map<int64_t, int64_t>{},
                                              sheetsRestored ? sheetFileIds : std::unordered_map<int64_t, int64_t>{});
    }
    return frOk;
  } catch (const std::exception& e) {
    vm::VmApp().Log().Error("Project file \"%s\" not loaded: %s", aFileName, std::string(e.what()));
    return frError;
  }
}

}  // namespace qv
