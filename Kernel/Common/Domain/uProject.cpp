/*
 * Keeps a project's totals of pieces, areas, lengths and materials in step with the pieces
 * reported to it. A report given as an IFormat is reduced to plain facts by FactsOf, and the
 * overloads that take facts or ids do the bookkeeping. theFormatInfos remembers what was counted
 * under each piece id, so a removal or change takes back exactly that, even if the piece has
 * altered since. New totals are computed on a local copy and range-checked by StoreTotals before
 * the maps are touched. While theLoading is set the maps are filled but the totals stay as they
 * are, and UpdateStats rebuilds everything from the known pieces.
 */
#include "uProject.h"

#include <atomic>
#include <limits>

#include "uIFormat.h"
#include "uIMaterial.h"

namespace qv {

namespace {

TTempIdCounter theProjectTempIds;
// One flag for all projects, atomic so that it can be set on one thread while another reports a
// removal. Only FormatRemoved reads it.
std::atomic<bool> theDataModuleDestroying{false};

// The builtin returns true when the exact result does not fit into r, so an overflow raises
// instead of wrapping round.
int64_t CheckedMul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) throw vm::Exception("Project totals out of range!");
  return r;
}
int64_t CheckedAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) throw vm::Exception("Project totals out of range!");
  return r;
}
int32_t CheckedInt32(int64_t a) {
  if (a < std::numeric_limits<int32_t>::min() || a > std::numeric_limits<int32_t>::max())
    throw vm::Exception("Project totals out of range!");
  return static_cast<int32_t>(a);
}

}  // namespace

TProject::TProject() : TEntityImpl(theProjectTempIds.Take()) {}

IProjectPtr TProject::Create() { return std::make_shared<TProject>(); }

// Takes over the descriptive fields only. Totals and known pieces are left out, because they
// belong to the pieces reported to the other project. The copy draws its own temporary id in the
// constructor.
IProjectPtr TProject::Copy(const IProject& aOther) {
  auto p = std::make_shared<TProject>();
  p->theTitle = aOther.GetTitle();
  p->theDescription = aOther.GetDescription();
  p->thePriority = aOther.GetPriority();
  p->theCreateDate = aOther.GetCreateDate();
  p->theTargetDate = aOther.GetTargetDate();
  p->theState = aOther.GetState();
  return p;
}

void TProject::SetDataModuleDestroying(bool aValue) { theDataModuleDestroying = aValue; }
int64_t TProject::PeekNextTempId() { return theProjectTempIds.Peek(); }

IProjectPtr TProject::Clone() const {
  return SafeCall([&] { return Copy(*this); });
}

// Goes through the setters, unlike Copy, so changes are reported. SafeCall is entered again inside
// each setter and must therefore allow nesting.
void TProject::Assign(const IProject& aOther) {
  SafeCall([&] {
    WithUpdate([&] {
      SetTitle(aOther.GetTitle());
      SetDescription(aOther.GetDescription());
      SetPriority(aOther.GetPriority());
      SetCreateDate(aOther.GetCreateDate());
      SetTargetDate(aOther.GetTargetDate());
      SetState(aOther.GetState());
    });
  });
}

template <class V>
void TProject::Set(V& aField, const V& aValue) {
  SafeCall([&] {
    if (SetField(aField, aValue)) Changed();
  });
}

void TProject::SetTitle(const std::string& aValue) { Set(theTitle, aValue); }
void TProject::SetDescription(const std::string& aValue) { Set(theDescription, aValue); }
void TProject::SetPriority(TProjectPriority aValue) { Set(thePriority, aValue); }
void TProject::SetCreateDate(TDateTime aValue) { Set(theCreateDate, aValue); }
void TProject::SetTargetDate(TDateTime aValue) { Set(theTargetDate, aValue); }
void TProject::SetState(TProjectState aValue) { Set(theState, aValue); }
// This setter and those for the other totals store a number without touching theFormatInfos. Later
// reports add to or subtract from the stored number, and UpdateStats overwrites it.
void TProject::SetPieceCount(int32_t aValue) { Set(thePieceCount, aValue); }
void TProject::SetPieceField2D(int64_t aValue) { Set(thePieceField2D, aValue); }
void TProject::SetPieceLength1D(int64_t aValue) { Set(thePieceLength1D, aValue); }
void TProject::SetProcessedCount(int32_t aValue) { Set(theProcessedCount, aValue); }
void TProject::SetProcessedField2D(int64_t aValue) { Set(theProcessedField2D, aValue); }
void TProject::SetProcessedLength1D(int64_t aValue) { Set(theProcessedLength1D, aValue); }
void TProject::SetMaterialGroupCount(int32_t aValue) { Set(theMaterialGroupCount, aValue); }

// ---- bookkeeping ----

void TProject::TTotals::Add(const TFormatInfo& aInfo, int aSign) {
  // aSign is +1 to count a piece and -1 to take it back. Quantity 4 with 1 processed and Field2D
  // 250 adds 4 and 1000 to the totals, and 1 and 250 to the processed ones. An overflow raises
  // midway and leaves this object partly updated, which is why callers work on a local copy.
  const int64_t q = aSign * aInfo.Quantity;
  const int64_t r = aSign * aInfo.ProcessedQuantity;
  Count = CheckedAdd(Count, q);
  ProcessedCount = CheckedAdd(ProcessedCount, r);
  Field2D = CheckedAdd(Field2D, CheckedMul(q, aInfo.Field2D));
  ProcessedField2D = CheckedAdd(ProcessedField2D, CheckedMul(r, aInfo.Field2D));
  Length1D = CheckedAdd(Length1D, CheckedMul(q, aInfo.Length1D));
  ProcessedLength1D = CheckedAdd(ProcessedLength1D, CheckedMul(r, aInfo.Length1D));
}

TProject::TTotals TProject::CurrentTotals() const {
  TTotals t;
  t.Count = thePieceCount;
  t.Field2D = thePieceField2D;
  t.Length1D = thePieceLength1D;
  t.ProcessedCount = theProcessedCount;
  t.ProcessedField2D = theProcessedField2D;
  t.ProcessedLength1D = theProcessedLength1D;
  return t;
}

void TProject::StoreTotals(const TTotals& aTotals) {
  // Both counts are narrowed before the first field is written, so a count above 2147483647 raises
  // with all six totals still unchanged.
  const int32_t count = CheckedInt32(aTotals.Count);
  const int32_t processed = CheckedInt32(aTotals.ProcessedCount);
  thePieceCount = count;
  theProcessedCount = processed;
  thePieceField2D = aTotals.Field2D;
  thePieceLength1D = aTotals.Length1D;
  theProcessedField2D = aTotals.ProcessedField2D;
  theProcessedLength1D = aTotals.ProcessedLength1D;
}

TProject::TFormatInfo TProject::InfoOf(const TFormatFacts& aFacts) {
  TFormatInfo info;
  info.Quantity = aFacts.Quantity;
  info.ProcessedQuantity = aFacts.ProcessedQuantity;
  info.HasMaterial = aFacts.HasMaterial;
  // A piece without material adds to the counts but to neither the area nor the length. With a
  // material, mk2D counts by area and every other kind by length.
  if (aFacts.HasMaterial) {
    info.MaterialId = aFacts.MaterialId;
    info.MaterialKind = aFacts.MaterialKind;
    if (aFacts.MaterialKind == mk2D)
      info.Field2D = aFacts.TotalField;
    else
      info.Length1D = aFacts.CuttingLength;
  }
  return info;
}

// Counts how many known pieces use each material; only the sign of aDelta matters. An entry is
// erased when it reaches zero, so the size of the map is the number of materials in use. With two
// pieces of material 7, the first removal leaves 1 and the second drops the entry.
void TProject::CountMaterial(int64_t aMaterialId, int aDelta) {
  auto it = theMaterialGroupCounters.find(aMaterialId);
  if (aDelta > 0) {
    if (it == theMaterialGroupCounters.end())
      theMaterialGroupCounters.emplace(aMaterialId, 1);
    else
      ++it->second;
  } else if (it != theMaterialGroupCounters.end()) {
    if (--it->second <= 0) theMaterialGroupCounters.erase(it);
  }
}

const TProject::TFormatInfo* TProject::FindFormatInfo(int64_t aFormatId) const {
  auto it = theFormatInfos.find(aFormatId);
  return it == theFormatInfos.end() ? nullptr : &it->second;
}

void TProject::FormatAdded(const TFormatFacts& aFacts) {
  SafeCall([&] {
    if (theFormatInfos.count(aFacts.Id) != 0) throw EListError(kDuplicatesNotAllowed);
    const TFormatInfo info = InfoOf(aFacts);
    TTotals totals = CurrentTotals();
    // During loading the piece is remembered but not added to the totals. The stored totals must
    // then already include it, because a later removal subtracts it.
    if (!theLoading) {
      totals.Add(info, +1);
      StoreTotals(totals);  // checked before anything else changes
    }
    if (info.HasMaterial) CountMaterial(info.MaterialId, +1);
    theFormatInfos.emplace(aFacts.Id, info);
    if (!theLoading) {
      theMaterialGroupCount = static_cast<int32_t>(theMaterialGroupCounters.size());
      Changed();
    }
  });
}

void TProject::FormatRemoved(int64_t aFormatId) {
  SafeCall([&] {
    auto it = theFormatInfos.find(aFormatId);
    if (it == theFormatInfos.end()) throw EListError(kItemNotFound);
    // While the data module is being destroyed the piece is merely forgotten: totals and material
    // counters stay as they are and Changed is not called. An unknown id still raises first.
    if (theDataModuleDestroying) {
      theFormatInfos.erase(it);
      return;
    }
    // A copy is taken because erasing the entry further down would invalidate a reference to it.
    const TFormatInfo info = it->second;
    if (!theLoading) {
      TTotals totals = CurrentTotals();
      totals.Add(info, -1);
      StoreTotals(totals);
    }
    if (info.HasMaterial) CountMaterial(info.MaterialId, -1);
    theFormatInfos.erase(it);
    if (!theLoading) {
      theMaterialGroupCount = static_cast<int32_t>(theMaterialGroupCounters.size());
      Changed();
    }
  });
}

void TProject::FormatChanged(const TFormatFacts& aFacts) {
  SafeCall([&] {
    auto it = theFormatInfos.find(aFacts.Id);
    if (it == theFormatInfos.end()) throw EListError(kItemNotFound);
    const TFormatInfo old = it->second;
    const TFormatInfo now = InfoOf(aFacts);
    if (!theLoading) {
      TTotals totals = CurrentTotals();
      // The old contribution comes out and the new one goes in before anything is stored, so only
      // the final result has to fit the 32-bit counts. A quantity going from 3 to 5 raises the
      // count by 2.
      totals.Add(old, -1);
      totals.Add(now, +1);
      StoreTotals(totals);
    }
    const bool sameMaterial = old.HasMaterial == now.HasMaterial && old.MaterialId == now.MaterialId;
    if (!sameMaterial) {
      if (old.HasMaterial) CountMaterial(old.MaterialId, -1);
      if (now.HasMaterial) CountMaterial(now.MaterialId, +1);
    }
    it->second = now;
    if (!theLoading) {
      theMaterialGroupCount = static_cast<int32_t>(theMaterialGroupCounters.size());
      Changed();
    }
  });
}

// Moves the remembered info to the new key. What was counted stays the same, so neither the totals
// nor the material counters change, and Changed is not called.
void TProject::FormatIdChanged(int64_t aNewId, int64_t aOldId) {
  SafeCall([&] {
    if (aNewId == aOldId) return;
    auto it = theFormatInfos.find(aOldId);
    if (it == theFormatInfos.end()) return;  // nothing known under the old id
    // Tested before the erase, so a clash of ids leaves the old entry in place.
    if (theFormatInfos.count(aNewId) != 0) throw EListError(kDuplicatesNotAllowed);
    const TFormatInfo info = it->second;
    theFormatInfos.erase(it);
    theFormatInfos.emplace(aNewId, info);
  });
}

}  // namespace qv

// ---- the piece forms ----

namespace qv {

// Takes a snapshot of the piece. A piece without a material is valid and leaves the material
// fields and both sizes at their defaults.
TProject::TFormatFacts TProject::FactsOf(IFormat& aFormat) {
  TFormatFacts f;
  f.Id = aFormat.GetId();
  f.Quantity = aFormat.GetQuantity();
  f.ProcessedQuantity = aFormat.GetProcessedQuantity();
  const std::shared_ptr<IMaterial> material = aFormat.GetMaterial();
  f.HasMaterial = material != nullptr;
  if (material) {
    f.MaterialId = material->GetId();
    f.MaterialKind = material->GetKind();
    // Only the size that counts is read: a bar piece has no meaningful area.
    if (f.MaterialKind == mk2D)
      f.TotalField = aFormat.GetTotalField();
    else
      f.CuttingLength = aFormat.GetCuttingLength();
  }
  return f;
}

void TProject::FormatAdded(IFormat& aFormat) {
  SafeCall([&] { FormatAdded(FactsOf(aFormat)); });
}

// Reads only the id, so a piece may report its removal from its destructor.
void TProject::FormatRemoved(IFormat& aFormat) {
  SafeCall([&] { FormatRemoved(aFormat.GetId()); });
}

void TProject::FormatChanged(IFormat& aFormat) {
  SafeCall([&] { FormatChanged(FactsOf(aFormat)); });
}

// The piece itself is not consulted, since both ids arrive as arguments.
void TProject::FormatIdChanged(IFormat&, int64_t aNewId, int64_t aOldId) { FormatIdChanged(aNewId, aOldId); }

void TProject::UpdateStats(IFormats& aFormats) {
  SafeCall([&] {
    // Every known piece is refreshed from the store so that the infos hold what
    // the totals count; a piece missing from the store keeps its last report.
    std::map<int64_t, TFormatInfo> infos = theFormatInfos;
    std::map<int64_t, int32_t> counters;
    // Starts from empty totals, not from CurrentTotals, so any difference that has crept into the
    // stored numbers disappears. Pieces in aFormats that were never reported to this project are
    // not added.
    TTotals totals;
    for (auto& [id, info] : infos) {
      if (IFormatPtr piece = aFormats.Find(id)) info = InfoOf(FactsOf(*piece));
      if (info.HasMaterial) ++counters[info.MaterialId];
      totals.Add(info, +1);
    }
    // The range check comes before the maps are replaced, so a total out of range leaves totals,
    // infos and counters as they were.
    StoreTotals(totals);
    theFormatInfos = std::move(infos);
    theMaterialGroupCounters = std::move(counters);
    theMaterialGroupCount = static_cast<int32_t>(theMaterialGroupCounters.size());
    Changed();
  });
}

// Adds to aDest without clearing it first. A full scan asks each piece of aSource for its project
// and so also finds pieces never reported here; otherwise only the known ids are looked up.
void TProject::GetFormats(IFormats& aDest, IFormats& aSource, bool aScanAll) {
  SafeCall([&] {
    if (aScanAll) {
      for (int32_t i = 0; i < aSource.GetCount(); ++i) {
        IFormatPtr piece = aSource.GetItem(i);
        // Compares object identity, not ids, so a copy of this project does not match.
        if (piece->GetProject().get() == static_cast<IProject*>(this)) aDest.Add(piece);
      }
      return;
    }
    // The map yields the pieces in ascending order of id, whereas the full scan keeps the order of
    // aSource. Ids that aSource does not hold are skipped.
    for (const auto& entry : theFormatInfos) {
      if (IFormatPtr piece = aSource.Find(entry.first)) aDest.Add(piece);
    }
  });
}

}  // namespace qv
