/*
 * Implements standard sheets and the ordered list that holds them. Each sheet listens to its own
 * trim, so a change there is reported like a change of one of its fields. In the list, Add gives
 * an id to an item with a negative one and fires OnAdd, and each removal passes through DoDelete,
 * which fires OnRemove. Copy fills a new list silently, whereas Assign replaces the contents
 * through DoDelete and Add and so notifies for each item.
 */
#include "uStandardSheet.h"

#include <algorithm>

#include "uEntityStore.h"
#include "uFourSides.h"
#include "uStandardSheetChangeEvent.h"

namespace qv {

namespace {
TTempIdCounter theStandardSheetTempIds;
}

TStandardSheet::TStandardSheet() : TEntityImpl(theStandardSheetTempIds.Take()), theEdging(TFourSides::Create()) {}

TStandardSheet::~TStandardSheet() {
  // The handler's lambda holds a bare this pointer and the trim is shared through GetEdging, so it
  // must be unhooked before the sheet goes.
  theOnEdgingChangeHandler->Detach();
  theEdging->OnChange()->Remove(theOnEdgingChangeHandler);
}

void TStandardSheet::Wire() {
  theOnEdgingChangeHandler = TNotifyEventHandler::CreatePlain([this] { Changed(); });
  theEdging->OnChange()->Add(theOnEdgingChangeHandler);
}

std::shared_ptr<IStandardSheet> TStandardSheet::Create() {
  auto sheet = std::make_shared<TStandardSheet>();
  sheet->Wire();
  return sheet;
}

std::shared_ptr<IStandardSheet> TStandardSheet::Copy(const IStandardSheet& aOther) {
  auto sheet = std::make_shared<TStandardSheet>();
  sheet->theTitle = aOther.GetTitle();
  sheet->theLength = aOther.GetLength();
  sheet->theWidth = aOther.GetWidth();
  sheet->theOrnament = aOther.GetOrnament();
  sheet->theEdging = TFourSides::Copy(*aOther.GetEdging());
  // Must follow the exchange of the trim: wired earlier, the handler would sit on the trim made by
  // the constructor.
  sheet->Wire();
  return sheet;
}

void TStandardSheet::SetTitle(const std::string& aValue) { Set(theTitle, aValue); }
void TStandardSheet::SetLength(uint32_t aValue) { Set(theLength, aValue); }
void TStandardSheet::SetWidth(uint32_t aValue) { Set(theWidth, aValue); }
void TStandardSheet::SetOrnament(TPieceOrnament aValue) { Set(theOrnament, aValue); }

void TStandardSheet::Assign(const IStandardSheet& aOther) {
  SafeCall([&] {
    if (&aOther == this) return;
    WithUpdate([&] {
      SetTitle(aOther.GetTitle());
      SetLength(aOther.GetLength());
      SetWidth(aOther.GetWidth());
      SetOrnament(aOther.GetOrnament());
      // Writes into the existing trim, on which Wire's handler stays registered; the id is not
      // copied.
      theEdging->Assign(*aOther.GetEdging());
    });
  });
}

TStandardSheets::TStandardSheets()
    : theOnAdd(TStandardSheetChangeEventMulticast::Create()), theOnRemove(TStandardSheetChangeEventMulticast::Create()) {}

std::shared_ptr<IStandardSheets> TStandardSheets::Create() { return std::make_shared<TStandardSheets>(); }

std::shared_ptr<IStandardSheets> TStandardSheets::Copy(const IStandardSheets& aOther) {
  auto result = std::make_shared<TStandardSheets>();
  for (int32_t i = 0; i < aOther.GetCount(); ++i) result->theList.push_back(TStandardSheet::Copy(*aOther.GetItem(i)));
  return result;
}

int64_t TStandardSheets::NextId() const {
  // Starting at 0 makes negative ids count for nothing: an empty list gives 1, and ids 3, 7 and -2
  // give 8.
  int64_t largest = 0;
  for (const TItem& item : theList) largest = std::max(largest, item->GetId());
  CheckStoreId(largest);  // the next id must not overflow
  return largest + 1;
}

void TStandardSheets::Add(const TItem& aStandardSheet) {
  SafeCall([&] {
    VM_ASSERT(aStandardSheet != nullptr);
    // The id is set before the event, so listeners see the final one; an id of 0 or more is kept.
    if (aStandardSheet->GetId() < 0) aStandardSheet->SetId(NextId());
    theList.push_back(aStandardSheet);
    theOnAdd->Invoke(SelfAs<IInterface>(), aStandardSheet, static_cast<int32_t>(theList.size()) - 1);
  });
}

void TStandardSheets::DoDelete(int32_t aIndex) {
  if (aIndex < 0 || aIndex >= GetCount()) throw EArgumentOutOfRangeException(kArgumentOutOfRange);
  // This reference keeps the item alive after the erase for the listeners, who get its former
  // index and a list without it.
  TItem item = theList[static_cast<size_t>(aIndex)];
  theList.erase(theList.begin() + aIndex);
  theOnRemove->Invoke(SelfAs<IInterface>(), item, aIndex);
}

void TStandardSheets::Delete(int32_t aIndex) {
  SafeCall([&] { DoDelete(aIndex); });
}

void TStandardSheets::Remove(const TItem& aStandardSheet) {
  // An item not in the list gives -1, which DoDelete rejects with its range exception.
  SafeCall([&] { DoDelete(IndexOf(aStandardSheet)); });
}

void TStandardSheets::Clear() {
  SafeCall([&] {
    // Going from the end leaves the remaining indexes valid: three items go as 2, 1, 0.
    for (int32_t i = GetCount() - 1; i >= 0; --i) DoDelete(i);
  });
}

void TStandardSheets::Assign(const IStandardSheets& aOther) {
  SafeCall([&] {
    if (&aOther == this) return;  // clearing first would lose the source
    for (int32_t i = GetCount() - 1; i >= 0; --i) DoDelete(i);
    // The copies arrive with temporary ids and the list has been emptied, so Add numbers them
    // afresh from 1; the source's ids are not carried over.
    for (int32_t i = 0; i < aOther.GetCount(); ++i) Add(TStandardSheet::Copy(*aOther.GetItem(i)));
  });
}

int32_t TStandardSheets::IndexOf(const TItem& aStandardSheet) const {
  for (size_t i = 0; i < theList.size(); ++i) {
    // Compares pointers: a copy with equal values is not found.
    if (theList[i] == aStandardSheet) return static_cast<int32_t>(i);
  }
  return -1;
}

TStandardSheets::TItem TStandardSheets::Find(uint32_t aLength, uint32_t aWidth, TPieceOrnament aOrnament,
                                             uint32_t aWest, uint32_t aNorth, uint32_t aEast, uint32_t aSouth) const {
  for (const TItem& item : theList) {
    if (item->GetOrnament() != aOrnament) continue;
    const auto& e = *item->GetEdging();
    if (item->GetLength() == aLength && item->GetWidth() == aWidth && e.GetWest() == aWest &&
        e.GetNorth() == aNorth && e.GetEast() == aEast && e.GetSouth() == aSouth)
      return item;
  }
  return nullptr;
}

TStandardSheets::TItem TStandardSheets::Find(uint32_t aLength, uint32_t aWidth, uint32_t aWest, uint32_t aNorth,
                                             uint32_t aEast, uint32_t aSouth) const {
  // Ornament is ignored here, so of two sizes that differ only in it the first in the list is
  // returned.
  for (const TItem& item : theList) {
    const auto& e = *item->GetEdging();
    if (item->GetLength() == aLength && item->GetWidth() == aWidth && e.GetWest() == aWest &&
        e.GetNorth() == aNorth && e.GetEast() == aEast && e.GetSouth() == aSouth)
      return item;
  }
  return nullptr;
}

bool TStandardSheets::CheckUniqueName(const std::string& aTitle, const TItem& aExcept) const {
  for (const TItem& item : theList) {
    // aExcept lets a sheet keep its own title; with null, each item is compared.
    if (item != aExcept && item->GetTitle() == aTitle) return false;
  }
  return true;
}

TStandardSheets::TItem TStandardSheets::GetItem(int32_t aIndex) const {
  return SafeCall([&] {
    if (aIndex < 0 || aIndex >= GetCount()) throw EArgumentOutOfRangeException(kArgumentOutOfRange);
    return theList[static_cast<size_t>(aIndex)];
  });
}

}  // namespace qv
