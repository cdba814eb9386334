// The task record of the project file's job list.
//
// Layout (version 53): depth; start-sheet ids; start-piece entries (id, count,
// rotation, mirrored, weight, order); weight modifiers (id, factor); the remaining
// pieces and sheets as piece and sheet sections; the used-sheet list. Versions
// 20-52 carried the ids as their low 32 bits (read back sign-extended), versions
// 20-43 the start-piece entries as id and count only, and versions 20-42 no
// remaining pieces or sheets.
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

void WriteIds(vm::TVmBinaryStream& aStream, int64_t aId) { aStream.WriteInt64(aId); }

int64_t ReadId(vm::TVmBinaryStream& aStream, uint16_t aVersion) {
  return aVersion >= 53 ? aStream.ReadInt64() : static_cast<int64_t>(aStream.ReadInteger());
}

}  // namespace

bool TTask::Save(vm::TVmBinaryStream& aStream) {
  aStream.WriteWord(kRecordVersion);
  aStream.WriteInteger(theDepth);
  aStream.WriteInteger(static_cast<int32_t>(theStartSheets.size()));
  for (int64_t id : theStartSheets) WriteIds(aStream, id);
  aStream.WriteInteger(theStartFormats.Count());
  for (int32_t i = 0; i < theStartFormats.Count(); ++i) {
    const TQvPieceConfig* c = theStartFormats.GetItem(i);
    WriteIds(aStream, c->Id);
    aStream.WriteInteger(c->Count);
    aStream.WriteWord(c->Rotation);
    aStream.WriteBoolean(c->Mirrored);
    aStream.WriteInt64(c->Weight);
    aStream.WriteInteger(c->Order);
  }
  aStream.WriteInteger(theWeightModifiers.Count());
  for (const auto& [id, factor] : theWeightModifiers) {
    WriteIds(aStream, id);
    aStream.WriteExtended(factor);
  }
  const auto noFormats = TFormatsMemory::Create();
  const auto noSheets = TSheetsMemory::Create();
  TFileSSISections::SaveFormats(aStream, theRestFormats ? *theRestFormats : *noFormats);
  TFileSSISections::SaveSheets(aStream, theRestSheets ? *theRestSheets : *noSheets);
  return theUsedSheets->Save(aStream);
}

bool TTask::Load(vm::TVmBinaryStream& aStream, const TFileIdMap<ISheet>& aSheetMap,
                 const TFileIdMap<IFormat>& aFormatMap, const TFileIdMap<IProject>& aProjectMap,
                 const TFileIdMap<IMaterial>& aMaterialMap, const TFileIdMap<IBand>& aBandMap,
                 const IProjectPtr& aDefProject) {
  const uint16_t v = aStream.ReadWord();
  if (v < 20 || v > kRecordVersion) throw EFileSSIError("Wrong module version!");
  theDepth = aStream.ReadInteger();

  theStartSheets.clear();
  const int32_t sheetCount = aStream.ReadInteger();
  TFileSSISections::CheckCount(aStream, sheetCount, v >= 53 ? 8 : 4);
  for (int32_t i = 0; i < sheetCount; ++i) theStartSheets.push_back(ReadId(aStream, v));

  theStartFormats.Clear(true);
  const int32_t formatCount = aStream.ReadInteger();
  TFileSSISections::CheckCount(aStream, formatCount, v >= 44 ? 23 : 8);
  for (int32_t i = 0; i < formatCount; ++i) {
    const int64_t id = ReadId(aStream, v);
    const int32_t count = aStream.ReadInteger();
    uint16_t rotation = 0;
    bool mirrored = false;
    int64_t weight = 0;
    int32_t order = 0;
    if (v >= 44) {
      rotation = aStream.ReadWord();
      mirrored = aStream.ReadBoolean();
      weight = aStream.ReadInt64();
      order = aStream.ReadInteger();
    }
    theStartFormats.Add(id, count, rotation, mirrored, weight, order);
  }

  theWeightModifiers.Clear();
  const int32_t modifierCount = aStream.ReadInteger();
  TFileSSISections::CheckCount(aStream, modifierCount, v >= 53 ? 18 : 14);
  for (int32_t i = 0; i < modifierCount; ++i) {
    const int64_t id = ReadId(aStream, v);
    theWeightModifiers.Set(id, aStream.ReadExtended());
  }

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

    std::unordered_map<const IFormat*, int64_t> formatFileIds;
    for (const auto& [key, value] : formatIds) formatFileIds.emplace(value.get(), key);
    std::unordered_map<const ISheet*, int64_t> sheetFileIds;
    for (const auto& [key, value] : sheetIds) sheetFileIds.emplace(value.get(), key);
    const auto restFormats = TFormatsMemory::Create();
    for (int32_t i = 0; i < formats->GetCount(); ++i) {
      const IFormatPtr loaded = formats->GetItem(i);
      const auto it = aFormatMap.find(formatFileIds.at(loaded.get()));
      if (it == aFormatMap.end()) throw EFileSSIError("It should never happen!");
      const IFormatPtr copy = restFormats->CreateFormat();
      copy->Assign(*loaded, loaded->GetProject());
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
    theRestFormats = restFormats;
    theRestSheets = restSheets;
  }
  return LoadUsedSheets(aStream, aSheetMap, aFormatMap);
}

bool TTask::LoadUsedSheets(vm::TVmBinaryStream& aStream, const TFileIdMap<ISheet>& aSheetMap,
                           const TFileIdMap<IFormat>& aFormatMap) {
  const bool ok = theUsedSheets->Load(aStream, aSheetMap, aFormatMap);
  if (ok) SetState(tsFinished);
  return ok;
}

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
    for (int32_t i = 0; i < aStore.GetCount(); ++i) aStore.GetItem(i)->SetId(target[static_cast<size_t>(i)]);
  };
  if (theRestFormats) remap(*theRestFormats, aFormatIds);
  if (theRestSheets) remap(*theRestSheets, aSheetIds);
}

void TTask::RemapFormatsAndSheets(const TFileIdMap<IFormat>& aFormatMap, const TFileIdMap<ISheet>& aSheetMap) {
  theUsedSheets->RemapFormatsAndSheets(aFormatMap, aSheetMap);
}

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
      if (formatMap.count(id) || formats->IndexOf(id) >= 0) continue;
      const IFormatPtr copy = formats->CreateFormat();
      copy->Assign(*rest, project);
      copy->SetId(id);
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
  formats->Sort([](const IFormatPtr& a, const IFormatPtr& b) { return a->GetId() < b->GetId() ? -1 : a->GetId() > b->GetId() ? 1 : 0; });
  sheets->Sort([](const ISheetPtr& a, const ISheetPtr& b) { return a->GetId() < b->GetId() ? -1 : a->GetId() > b->GetId() ? 1 : 0; });
  SetDetachedStores(sheets, formats);
}

void TTask::ResetCuts() {
  for (int32_t i = 0; i < theUsedSheets->Count(); ++i) {
    TUsedSheet& sheet = *(*theUsedSheets)[i];
    sheet.Cuts().Clear();
    sheet.PageData().SetCuts(nullptr);
  }
}

bool TTask::IsFiltered() const { return theUsedSheets->IsFiltered(); }

void TTask::Filter(Extended aMaxWaste, bool aIncludeRecyclableWaste) {
  theUsedSheets->Filter(aMaxWaste, aIncludeRecyclableWaste);
  theOnFilterSheets.Invoke(this);
}

void TTask::ClearFilter() {
  theUsedSheets->ClearFilter();
  theOnFilterSheets.Invoke(this);
}

}  // namespace qv
