/*
 * Searches, loads, unloads and totals the pieces of a store, and copies whole stores in memory.
 * The searches walk the list in store order and report through aRotated whether the match needs a
 * turn; without a match the output arguments keep their old values. GetByProject puts its result
 * into a fresh memory store. Removal goes through InternalDelete, so the id map, the subscriptions
 * and the events stay in step with the list.
 */
#include "uFormats.h"

#include <algorithm>

#include "uFormat.h"
#include "uIBand.h"
#include "uIMaterial.h"
#include "uIProject.h"

namespace qv {

namespace {

TPieceOrnament Turned(TPieceOrnament aOrnament) {
  return aOrnament == oByWidth ? oByLength : aOrnament == oByLength ? oByWidth : aOrnament;
}

// Turns the set member by member: {oNone, oByWidth} becomes {oNone, oByLength}.
TPieceOrnaments Turned(TPieceOrnaments aSet) {
  TPieceOrnaments result;
  for (TPieceOrnament o : {oNone, oByWidth, oByLength}) {
    if (aSet.Contains(o)) result.Include(Turned(o));
  }
  return result;
}

// No project counts as id 0, so two pieces without one compare as equal.
int64_t ProjectId(const IFormat& aFormat) {
  const auto project = aFormat.GetProject();
  return project ? project->GetId() : 0;
}

int64_t MaterialId(const IFormat& aFormat) {
  const auto material = aFormat.GetMaterial();
  return material ? material->GetId() : 0;
}

bool SameShape(const IFormat& aX, const IFormat& aOther) {
  const auto x = aX.GetShape(), other = aOther.GetShape();
  if (x == other) return true;
  return x && x->IsSame(other);
}

}  // namespace

IFormatPtr TFormatsBase::CreateFormat() { return TFormat::Create(); }

// Returns the position in this store, and in aListIndex the position in aIds. Among matches the
// highest effective priority wins, and the first one on a tie.
int32_t TFormatsBase::IndexOf(const std::vector<int64_t>& aIds, const std::shared_ptr<IMaterial>& aMaterial,
                              int64_t aLength, int64_t aWidth, TPieceOrnament aOrnament, bool& aRotated,
                              int32_t& aListIndex) const {
  return SafeCall([&] {
    int32_t result = -1;
    int32_t best = 0;
    for (size_t i = 0; i < theList.size(); ++i) {
      const IFormat& f = *theList[i];
      if (f.GetMaterial() != aMaterial) continue;
      // The binary search needs aIds in ascending order. With ids 5, 8 and 12, a piece with id 8
      // gives position 1.
      auto it = std::lower_bound(aIds.begin(), aIds.end(), f.GetId());
      if (it == aIds.end() || *it != f.GetId()) continue;
      const int32_t position = static_cast<int32_t>(it - aIds.begin());
      const int64_t cl = f.GetCuttingLength(), cw = f.GetCuttingWidth();
      const TPieceOrnaments ornament = f.GetOrnament();
      const int32_t priority = f.GetEffectivePriority();
      const bool better = result < 0 || priority > best;
      // A square piece that fits both ways is taken as not rotated, since the turned test comes
      // second. That test turns the ornament too.
      if (cw == aWidth && cl == aLength && ornament.Contains(aOrnament)) {
        if (better) {
          result = static_cast<int32_t>(i);
          aListIndex = position;
          aRotated = false;
          best = priority;
        }
      } else if (cw == aLength && cl == aWidth && Turned(ornament).Contains(aOrnament)) {
        if (better) {
          result = static_cast<int32_t>(i);
          aListIndex = position;
          aRotated = true;
          best = priority;
        }
      }
    }
    return result;
  });
}

// Finds the first piece that equals aFormat in the values compared here, as it lies or turned. The
// piece with the id aExceptId is passed over.
int32_t TFormatsBase::IndexOf(const IFormatPtr& aFormat, int64_t aExceptId, bool& aRotated) const {
  return SafeCall([&]() -> int32_t {
    VM_ASSERT(aFormat != nullptr);
    const IFormat& o = *aFormat;
    const auto ob = o.GetBanding();
    for (size_t i = 0; i < theList.size(); ++i) {
      const IFormat& x = *theList[i];
      if (x.GetId() == aExceptId) continue;
      if (ProjectId(x) != ProjectId(o) || MaterialId(x) != MaterialId(o) || !SameShape(x, o) ||
          x.GetSurplus() != o.GetSurplus() || x.GetMargin() != o.GetMargin() ||
          x.GetIdentifier() != o.GetIdentifier() || x.GetDescription() != o.GetDescription() ||
          x.GetColor() != o.GetColor() || x.GetPriority() != o.GetPriority())
        continue;
      const auto xb = x.GetBanding();
      if (x.GetLength() == o.GetLength() && x.GetWidth() == o.GetWidth() && x.GetOrnament() == o.GetOrnament()) {
        const bool same = xb->GetNorth() == ob->GetNorth() && xb->GetSouth() == ob->GetSouth() &&
                          xb->GetWest() == ob->GetWest() && xb->GetEast() == ob->GetEast();
        // Half a turn keeps length, width and ornament but swaps west with east and north with
        // south.
        const bool halfTurn = xb->GetWest() == ob->GetEast() && xb->GetEast() == ob->GetWest() &&
                              xb->GetNorth() == ob->GetSouth() && xb->GetSouth() == ob->GetNorth();
        if (same || halfTurn) {
          aRotated = false;
          return static_cast<int32_t>(i);
        }
      }
      if (x.GetLength() == o.GetWidth() && x.GetWidth() == o.GetLength() && x.GetOrnament() == Turned(o.GetOrnament())) {
        // A quarter turn to the left brings north to west, west to south, south to east and east
        // to north; to the right it runs the other way round.
        const bool left = xb->GetWest() == ob->GetNorth() && xb->GetEast() == ob->GetSouth() &&
                          xb->GetNorth() == ob->GetEast() && xb->GetSouth() == ob->GetWest();
        const bool right = xb->GetWest() == ob->GetSouth() && xb->GetEast() == ob->GetNorth() &&
                           xb->GetNorth() == ob->GetWest() && xb->GetSouth() == ob->GetEast();
        if (left || right) {
          aRotated = true;
          return static_cast<int32_t>(i);
        }
      }
    }
    return -1;
  });
}

// Compares the plain sizes, without bands or surplus. An earlier piece that fits turned wins over
// a later one that fits as it lies.
IFormatPtr TFormatsBase::Find(uint32_t aLength, uint32_t aWidth, bool& aRotated) const {
  for (const IFormatPtr& f : theList) {
    if (f->GetLength() == aLength && f->GetWidth() == aWidth) {
      aRotated = false;
      return f;
    }
    if (f->GetLength() == aWidth && f->GetWidth() == aLength) {
      aRotated = true;
      return f;
    }
  }
  return nullptr;
}

std::shared_ptr<IFormats> TFormatsBase::GetByProject(const std::shared_ptr<IProject>& aProject) {
  return SafeCall([&]() -> std::shared_ptr<IFormats> {
    auto result = TFormatsMemory::Create();
    // A loaded project fills the result with this store at hand; otherwise, also for a null
    // project, LoadByProject has to do it, which the memory store refuses.
    if (aProject && aProject->GetLoaded()) {
      aProject->GetFormats(*result, *this, false);
    } else {
      this->LoadByProject(aProject, *result);
    }
    return result;
  });
}

void TFormatsBase::UnloadByProject(const std::shared_ptr<IProject>& aProject) {
  SafeCall([&] {
    // Runs backwards, so that a deletion does not shift the positions still to visit.
    for (int32_t i = GetCount() - 1; i >= 0; --i) {
      const IFormatPtr f = theList[static_cast<size_t>(i)];
      if (f->GetProject() == aProject) InternalDelete(i, f, true);
    }
  });
}

void TFormatsBase::UnloadFormat(const IFormatPtr& aFormat) {
  // An unknown or null piece has position -1, which InternalDelete refuses as out of range.
  SafeCall([&] { InternalDelete(PositionOf(aFormat.get()), aFormat, true); });
}

uint32_t TFormatsBase::CalcMaxLength() const {
  uint32_t result = 0;
  for (const IFormatPtr& f : theList) result = std::max(result, f->GetLength());
  return result;
}

int64_t TFormatsBase::CalcTotalField() const {
  return SafeCall([&] {
    int64_t sum = 0, part = 0;
    for (const IFormatPtr& f : theList) {
      // Both steps are checked, since a large area times its quantity can overflow before the sum
      // does.
      if (__builtin_mul_overflow(f->GetTotalField(), static_cast<int64_t>(f->GetQuantity()), &part) ||
          __builtin_add_overflow(sum, part, &sum))
        throw vm::Exception("Piece area is out of range!");
    }
    return sum;
  });
}

int64_t TFormatsBase::CalcTotalQuantity() const {
  int64_t sum = 0;
  for (const IFormatPtr& f : theList) sum += f->GetQuantity();
  return sum;
}

std::shared_ptr<TFormatsMemory> TFormatsMemory::Copy(const IFormats& aOther) {
  auto store = Create();
  for (int32_t i = 0; i < aOther.GetCount(); ++i) {
    const IFormatPtr source = aOther.GetItem(i);
    IFormatPtr piece = store->CreateFormat();
    // Set before Add, which keeps an id of 0 or more and replaces a negative one by the next id.
    piece->SetId(source->GetId());
    piece->Assign(*source, nullptr);
    store->Add(piece);
  }
  return store;
}

void TFormatsMemory::Assign(const IFormats& aOther) {
  SafeCall([&] {
    // Without this check DeleteAll would empty the source as well.
    if (&aOther == this) return;
    DeleteAll();
    // TFormat::Copy gives a temporary id, so the source's ids are not taken over here as they are
    // in Copy.
    for (int32_t i = 0; i < aOther.GetCount(); ++i) AddItem(TFormat::Copy(*aOther.GetItem(i), nullptr));
  });
}

void TFormatsMemory::Clear() {
  SafeCall([&] { DeleteAll(); });
}

void TFormatsMemory::LoadByProject(const std::shared_ptr<IProject>&, IFormats&) {
  SafeCall([] { throw vm::Exception("Does not make sense!"); });
}

void TFormatsMemory::LoadByProject(const std::shared_ptr<IProject>&) {
  SafeCall([] { throw vm::Exception("Does not make sense!"); });
}

}  // namespace qv
