// The task record of the project file's job list.
//
// Layout (version 52): depth; start-sheet ids; start-piece entries (id, count,
// rotation, mirrored, weight, order); weight modifiers (id, factor); the remaining
// pieces and sheets as piece and sheet sections; the used-sheet list. The ids of
// the start sheets, start pieces and weight modifiers are 32-bit, read back
// sign-extended; version 53 is the same record with 64-bit ids, written only when
// one of them does not fit in 32 bits. Versions 20-43 carried the start-piece
// entries as id and count only, and versions 20-42 no remaining pieces or sheets.
#include <limits>
#include <unordered_map>
#include <vector>

#include "uFileSSISections.h"
#include "uFormats.h"
#include "uSheets.h"
#include "uTask.h"
#include "uVmBinaryStream.h"

namespace qv {

namespace {

// Both limits count as fitting: 2147483647 and -2147483648 pass, 2147483648 does not. Save asks
// this of each id WriteId will write, so the cast to 32 bits there never drops a bit.
bool FitsInt32(int64_t aId) {
  return aId >= std::numeric_limits<int32_t>::min() && aId <= std::numeric_limits<int32_t>::max();
}

// aVersion has to be the version word that opens the record, because ReadId picks the width from
// that word alone. An id written in the other width would shift every value behind it.
void WriteId(vm::TVmBinaryStream& aStream, uint16_t aVersion, int64_t aId) {
  if (aVersion >= TTask::kWideIdRecordVersion)
    aStream.WriteInt64(aId);
  else
    aStream.WriteInteger(static_cast<int32_t>(aId));
}

// The counterpart of WriteId. A narrow id is widened with its sign, so -1 stored in 32 bits comes
// back as -1 and not as 4294967295.
int64_t ReadId(TRecordReader& aRecord) {
  return aRecord.Version() >= TTask::kWideIdRecordVersion ? aRecord.Int64() : static_cast<int64_t>(aRecord.Integer());
}

using F = TRecordField;
// The last version with 32-bit ids. It closes the range of the narrow rows below just where
// kWideIds opens the wide ones, so the two id rows of a table never apply to the same version.
constexpr uint16_t kNarrowIds = TTask::kWideIdRecordVersion - 1;

constexpr uint16_t kWideIds = TTask::kWideIdRecordVersion;

// The tables give each field's type with its first and, where it ended, last version. Their rows
// have to stay in the order in which Save writes an entry and Load takes it apart. For any version
// just one of the two id rows holds.
constexpr TRecordFieldSpec kStartSheetFields[] = {
    {F::Long, 0, kNarrowIds},  // id
    {F::Int64, kWideIds},      // id
};

// The rows starting at 44 belong to the same version test in Load; changing one without the other
// would make the table and the reads disagree.
constexpr TRecordFieldSpec kStartFormatFields[] = {
    {F::Long, 0, kNarrowIds},  // id
    {F::Int64, kWideIds},      // id
    {F::Long},                 // count
    {F::Word, 44},             // rotation
    {F::Byte, 44},             // mirrored
    {F::Int64, 44},            // weight
    {F::Long, 44},             // order
};

constexpr TRecordFieldSpec kWeightModifierFields[] = {
    {F::Long, 0, kNarrowIds},  // id
    {F::Int64, kWideIds},      // id
    {F::Extended},             // factor
};

}  // namespace

// Chooses one id width for the whole record: a single start piece with id 3000000000 makes the
// start sheets and the weight modifiers wide as well. The remaining pieces and sheets and the used
// sheets take no part in that choice. Load reads in exactly this order, so a field added here
// needs a new version and a matching step there.
bool TTask::Save(vm::TVmBinaryStream& aStream) {
  // The narrow layout whenever it holds every id exactly.
  bool narrow = true;
  for (int64_t id : theStartSheets) narrow = narrow && FitsInt32(id);
  for (int32_t i = 0; i < theStartFormats.Count(); ++i) narrow = narrow && FitsInt32(theStartFormats.GetItem(i)->Id);
  for (const auto& [id, factor] : theWeightModifiers) narrow = narrow && FitsInt32(id);
  const uint16_t v = narrow ? kRecordVersion : kWideIdRecordVersion;

  aStream.WriteWord(v);
  aStream.WriteInteger(theDepth);
  aStream.WriteInteger(static_cast<int32_t>(theStartSheets.size()));
  for (int64_t id : theStartSheets) WriteId(aStream, v, id);
  aStream.WriteInteger(theStartFormats.Count());
  for (int32_t i = 0; i < theStartFormats.Count(); ++i) {
    const TQvPieceConfig* c = theStartFormats.GetItem(i);
    WriteId(aStream, v, c->Id);
    aStream.WriteInteger(c->Count);
    aStream.WriteWord(c->Rotation);
    aStream.WriteBoolean(c->Mirrored);
    aStream.WriteInt64(c->Weight);
    aStream.WriteInteger(c->Order);
  }
  // The number of entries goes first, as for the lists above, since Load reads exactly that many
  // and has no end mark to look for.
  aStream.WriteInteger(theWeightModifiers.Count());
  for (const auto& [id, factor] : theWeightModifiers) {
    WriteId(aStream, v, id);
    aStream.WriteExtended(factor);
  }
  // Load reads both sections from version 43 on without asking whether they are there. A task
  // without remaining stores therefore writes empty ones in their place.
  const auto noFormats = TFormatsMemory::Create();
  const auto noSheets = TSheetsMemory::Create();
  TFileSSISections::SaveFormats(aStream, theRestFormats ? *theRestFormats : *noFormats);
  TFileSSISections::SaveSheets(aStream, theRestSheets ? *theRestSheets : *noSheets);
  return theUsedSheets->Save(aStream);
}

// Rebuilds the task from a record, filling the fields in the order Save wrote them. The ids of
// start sheets, start pieces and weight modifiers are kept as the file has them. The remaining
// pieces and sheets take their ids from the caller's entities, so aSheetMap and aFormatMap have to
// be complete before the call.
bool TTask::Load(vm::TVmBinaryStream& aStream, const TFileIdMap<ISheet>& aSheetMap,
                 const TFileIdMap<IFormat>& aFormatMap, const TFileIdMap<IProject>& aProjectMap,
                 const TFileIdMap<IMaterial>& aMaterialMap, const TFileIdMap<IBand>& aBandMap,
                 const IProjectPtr& aDefProject) {
  const uint16_t v = aStream.ReadWord();
  // This comes before any other read because the version decides the field tables, the id width
  // and whether the remaining sections follow. Versions 20 to kWideIdRecordVersion are accepted,
  // both ends included.
  if (v < 20 || v > kWideIdRecordVersion) throw EFileSSIError("Wrong module version!");
  theDepth = aStream.ReadInteger();

  theStartSheets.clear();
  const int32_t sheetCount = aStream.ReadInteger();
  // The count comes straight from the file, so it is checked against the entry layout of this
  // version before the loop relies on it. The other two lists do the same.
  TFileSSISections::CheckCount(aStream, sheetCount, kStartSheetFields, v);
  for (int32_t i = 0; i < sheetCount; ++i) {
    TRecordReader r(aStream, kStartSheetFields, v);
    theStartSheets.push_back(ReadId(r));
    r.Done();
  }

  theStartFormats.Clear(true);
  const int32_t formatCount = aStream.ReadInteger();
  TFileSSISections::CheckCount(aStream, formatCount, kStartFormatFields, v);
  for (int32_t i = 0; i < formatCount; ++i) {
    TRecordReader r(aStream, kStartFormatFields, v);
    const int64_t id = ReadId(r);
    const int32_t count = r.Integer();
    uint16_t rotation = 0;
    bool mirrored = false;
    int64_t weight = 0;
    int32_t order = 0;
    // Entries before version 44 end after the count. Their pieces keep the zero rotation, weight
    // and order set above and are not mirrored.
    if (v >= 44) {
      rotation = r.Word();
      mirrored = r.Boolean();
      weight = r.Int64();
      order = r.Integer();
    }
    r.Done();
    // A count of pieces is never negative, and all of them together still fit the
    // list's 32-bit total.
    if (count < 0 || int64_t{theStartFormats.PieceCount()} + count > std::numeric_limits<int32_t>::max())
      throw vm::EVmBinaryStreamError("Error reading file!");
    // The sum in the check is taken in 64 bits so that it cannot wrap. With 2147483600 pieces
    // already listed, an entry of 47 still gets here and one of 48 throws.
    theStartFormats.Add(id, count, rotation, mirrored, weight, order);
  }

  theWeightModifiers.Clear();
  const int32_t modifierCount = aStream.ReadInteger();
  TFileSSISections::CheckCount(aStream, modifierCount, kWeightModifierFields, v);
  for (int32_t i = 0; i < modifierCount; ++i) {
    TRecordReader r(aStream, kWeightModifierFields, v);
    const int64_t id = ReadId(r);
    theWeightModifiers.Set(id, r.ReadExtended());
    r.Done();
  }

  // For versions 20 to 42 this block is skipped, and theRestFormats and theRestSheets are not
  // touched.
  if (v >= 43) {
    // The sections are read into stores of their own; each remaining piece and sheet
    // then takes the id of the caller's entity that its file id stands for.
    const auto formats = TFormatsMemory::Create();
    TFileIdMap<IFormat> formatIds;
    TFileSSISections::LoadFormats(aStream, *formats, &formatIds, aProjectMap, aMaterialMap, aBandMap, aDefProject,
                                  nullptr);
    const auto sheets = TSheetsMemory::Create();
    TFileIdMap<ISheet> sheetIds;
    TFileSSISections::LoadSheets(aStream, *sheets, &sheetIds, aMaterialMap, nullptr);

    // LoadFormats and LoadSheets key their maps by file id, but the loops below start from a store
    // item and need its file id. The maps are therefore turned round, with the entity's address as
    // the key.
    std::unordered_map<const IFormat*, int64_t> formatFileIds;
    for (const auto& [key, value] : formatIds) formatFileIds.emplace(value.get(), key);
    std::unordered_map<const ISheet*, int64_t> sheetFileIds;
    for (const auto& [key, value] : sheetIds) sheetFileIds.emplace(value.get(), key);
    // Copies go into a second store instead of being renumbered in the first. If file ids 1 and 2
    // stand for the caller's 2 and 1, renumbering in place would give two items the same id for a
    // moment.
    const auto restFormats = TFormatsMemory::Create();
    for (int32_t i = 0; i < formats->GetCount(); ++i) {
      const IFormatPtr loaded = formats->GetItem(i);
      const auto it = aFormatMap.find(formatFileIds.at(loaded.get()));
      if (it == aFormatMap.end()) throw EFileSSIError("It should never happen!");
      const IFormatPtr copy = restFormats->CreateFormat();
      copy->Assign(*loaded, loaded->GetProject());
      // The caller's id is set before the copy enters the store.
      copy->SetId(it->second->GetId());
      restFormats->Add(copy);
    }
    const auto restSheets = TSheetsMemory::Create();
    for (int32_t i = 0; i < sheets->GetCount(); ++i) {
      const ISheetPtr loaded = sheets->GetItem(i);
      const auto it = aSheetMap.find(sheetFileIds.at(loaded.get()));
      if (it == aSheetMap.end()) throw EFileSSIError("It should never happen!");
      const ISheetPtr copy = restSheets->CreateSheet();
      copy->Assign(*loaded);
      copy->SetId(it->second->GetId());
      restSheets->Add(copy);
    }
    // Assigned only once both sections are read and translated, so an exception above leaves the
    // former remaining stores in place.
    theRestFormats = restFormats;
    theRestSheets = restSheets;
  }
  return LoadUsedSheets(aStream, aSheetMap, aFormatMap);
}

// Only a used-sheet list that loads makes the task finished. On false the state stays as it was,
// and Load passes the result on.
bool TTask::LoadUsedSheets(vm::TVmBinaryStream& aStream, const TFileIdMap<ISheet>& aSheetMap,
                           const TFileIdMap<IFormat>& aFormatMap) {
  const bool ok = theUsedSheets->Load(aStream, aSheetMap, aFormatMap);
  if (ok) SetState(tsFinished);
  return ok;
}

// Gives the remaining pieces and sheets new ids in two passes. With 1 to 2 and 2 to 3, a single
// pass would give the first item id 2 while the second still has it. The first pass notes the
// targets 2 and 3 and parks both items on temporary ids, the second hands the targets out. An id
// missing from the map is kept.
void TTask::RemapRestIds(const std::unordered_map<int64_t, int64_t>& aFormatIds,
                         const std::unordered_map<int64_t, int64_t>& aSheetIds) {
  // Through ids no store hands out first, so that no new id meets an old one.
  auto remap = [](auto& aStore, const std::unordered_map<int64_t, int64_t>& aIds) {
    std::vector<int64_t> target;
    int64_t temp = std::numeric_limits<int64_t>::min() / 2;
    for (int32_t i = 0; i < aStore.GetCount(); ++i) {
      const auto item = aStore.GetItem(i);
      const auto it = aIds.find(item->GetId());
      target.push_back(it == aIds.end() ? item->GetId() : it->second);
      item->SetId(temp--);
    }
    // Targets are matched by position, so the store's order must not change between the two loops.
    for (int32_t i = 0; i < aStore.GetCount(); ++i) aStore.GetItem(i)->SetId(target[static_cast<size_t>(i)]);
  };
  if (theRestFormats) remap(*theRestFormats, aFormatIds);
  if (theRestSheets) remap(*theRestSheets, aSheetIds);
}

// Covers the used sheets alone; the remaining pieces and sheets are renumbered through
// RemapRestIds.
void TTask::RemapFormatsAndSheets(const TFileIdMap<IFormat>& aFormatMap, const TFileIdMap<ISheet>& aSheetMap) {
  theUsedSheets->RemapFormatsAndSheets(aFormatMap, aSheetMap);
}

// Gathers what the task refers to in stores of its own. The used sheets go first and fill the
// stores and maps, then the remaining pieces and sheets add what is not there yet. The order
// matters, since the second step looks into those maps to avoid adding an entity twice.
void TTask::DetachFormatsAndSheets() {
  const auto formats = TFormatsMemory::Create();
  const auto sheets = TSheetsMemory::Create();
  TFileIdMap<IFormat> formatMap;
  TFileIdMap<ISheet> sheetMap;
  TFileIdMap<IProject> projectMap;
  theUsedSheets->DetachFormatsAndSheets(*formats, *sheets, formatMap, sheetMap, projectMap);
  // The maps are keyed by the ids the originals had, also where a copy got a new one.
  if (theRestFormats) {
    for (int32_t i = 0; i < theRestFormats->GetCount(); ++i) {
      const IFormatPtr rest = theRestFormats->GetItem(i);
      IProjectPtr project;
      // One clone serves all pieces of a project: three pieces of project 7 share the clone made
      // or found for the first. The remaining piece is pointed at it even when the test below
      // finds that the piece itself needs no copy.
      if (const auto live = rest->GetProject()) {
        const auto it = projectMap.find(live->GetId());
        if (it != projectMap.end()) {
          project = it->second;
        } else {
          project = live->Clone();
          project->SetId(live->GetId());
          projectMap.emplace(live->GetId(), project);
        }
        rest->SetProject(project);
      }
      const int64_t id = rest->GetId();
      // Two tests, because the map knows the original ids and the store the ids its copies carry
      // now. Either match means that adding a copy under this id would clash or repeat.
      if (formatMap.count(id) || formats->IndexOf(id) >= 0) continue;
      const IFormatPtr copy = formats->CreateFormat();
      copy->Assign(*rest, project);
      copy->SetId(id);
      // The copy only describes the piece. How many remain is still held by the entry in
      // theRestFormats, which keeps its quantity.
      copy->SetQuantity(0);
      formats->Add(copy);
      formatMap.emplace(id, copy);
    }
  }
  if (theRestSheets) {
    for (int32_t i = 0; i < theRestSheets->GetCount(); ++i) {
      const ISheetPtr rest = theRestSheets->GetItem(i);
      const int64_t id = rest->GetId();
      if (sheetMap.count(id) || sheets->IndexOf(id) >= 0) continue;
      const ISheetPtr copy = sheets->CreateSheet();
      copy->Assign(*rest);
      copy->SetId(id);
      copy->SetQuantity(0);
      sheets->Add(copy);
      sheetMap.emplace(id, copy);
    }
  }
  // Copies added above stand behind those of the used sheets, so both stores are put in ascending
  // id order. The ids are compared, not subtracted, as a 64-bit difference may not fit the int
  // result.
  formats->Sort([](const IFormatPtr& a, const IFormatPtr& b) { return a->GetId() < b->GetId() ? -1 : a->GetId() > b->GetId() ? 1 : 0; });
  sheets->Sort([](const ISheetPtr& a, const ISheetPtr& b) { return a->GetId() < b->GetId() ? -1 : a->GetId() > b->GetId() ? 1 : 0; });
  SetDetachedStores(sheets, formats);
}

// Drops the cuts of every used sheet and the page data's reference to them together, so that the
// page does not go on showing cuts the sheet no longer has. The placed pieces are not touched.
void TTask::ResetCuts() {
  for (int32_t i = 0; i < theUsedSheets->Count(); ++i) {
    TUsedSheet& sheet = *(*theUsedSheets)[i];
    sheet.Cuts().Clear();
    sheet.PageData().SetCuts(nullptr);
  }
}

bool TTask::IsFiltered() const { return theUsedSheets->IsFiltered(); }

// Handlers are called after the filter is applied, so they already see the filtered list;
// ClearFilter keeps the same order.
void TTask::Filter(Extended aMaxWaste, bool aIncludeRecyclableWaste) {
  theUsedSheets->Filter(aMaxWaste, aIncludeRecyclableWaste);
  theOnFilterSheets.Invoke(this);
}

void TTask::ClearFilter() {
  theUsedSheets->ClearFilter();
  theOnFilterSheets.Invoke(this);
}

}  // namespace qv
