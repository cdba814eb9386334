// What the five stores of the input file share: reading the file, the common
// loading steps (default units, the array, non-objects skipped) and the change
// bookkeeping (Changed is set by every add, delete and change of an item).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "uIFourSides.h"
#include "uNotifyEvent.h"
#include "uQvJsonDocument.h"
#include "uQvJsonReader.h"
#include "uQvSafeCall.h"
#include "uVmFormat.h"

namespace qv {

// A validation failure of an input entity ("Piece width must be greater than zero!").
VM_DECLARE_EXCEPTION(EQvInputError, EQvJsonError);

// Reads and parses an input file (UTF-8, a leading byte-order mark skipped). A file
// that does not exist or cannot be read, text that is not JSON (the message names
// the file and the offset), and a root that is not an object ("Wrong format!") raise.
TJsonValuePtr ReadInputDocument(const std::string& aFilePath);

// The default units of a document: all Default, then its "defaultUnits" object.
TDefaultUnits ReadDocumentUnits(const TJsonValue& aData);

// Runs aRead for every object of the array aKey of aData, in order. An absent key
// does nothing; a key that is no array raises "Wrong format!"; other elements are
// skipped. A range error is raised again naming the array element.
template <class F>
void ForEachObject(const TJsonValue& aData, std::string_view aKey, F&& aRead) {
  const TJsonValue* list = aData.IsObject() ? aData.Find(aKey) : nullptr;
  if (!list) return;
  if (!list->IsArray()) throw EQvInputError("Wrong format!");
  for (std::size_t i = 0; i < list->Count(); ++i) {
    const TJsonValue* item = list->Item(i);
    if (!item->IsObject()) continue;
    try {
      aRead(*item);
    } catch (const EQvJsonRangeError& e) {
      throw EQvJsonRangeError(vm::Format("%s (\"%s\", element %d)", e.Message(), EscapeForLog(aKey),
                                         static_cast<int64_t>(i)));
    }
  }
}

// A length that a setter takes as unsigned: a negative value is out of range.
bool ReadUnsignedLength(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aUnits, uint32_t& aValue);

// The "edging" object of a stock item or a standard sheet: trims by side ("left", "right",
// "top", "bottom"); absent sides keep their value.
void ReadEdging(const TJsonValue& aJson, TLengthUnits aUnits, IFourSides& aEdging);

// The Json level over an in-memory store.
template <class TMemory>
class TQvJsonStore : public TMemory {
 public:
  using TItem = typename TMemory::TItem;

  ~TQvJsonStore() override {
    theOnChangeItemHandler->Detach();
    for (const TItem& item : this->theList) item->OnChange()->Remove(theOnChangeItemHandler);
  }

  // Adds the entities of the store's array of the document root aData.
  virtual void Load(const TJsonValue& aData, bool aTriggerCb) = 0;

  // Reads the file and loads it. The path is kept for Reload even when the load fails.
  void Load(const std::string& aFilePath, bool aTriggerCb) {
    theFilePath = aFilePath;
    TJsonValuePtr doc = ReadInputDocument(aFilePath);
    Load(*doc, aTriggerCb);
  }

  // Deletes every item (last first, with notification) and loads the file again.
  void Reload() override {
    SafeCall([&] {
      if (theReloadInUpdate) this->BeginUpdate();
      try {
        this->DeleteAll();
        Load(theFilePath, true);
      } catch (...) {
        if (theReloadInUpdate) this->EndUpdate();
        throw;
      }
      if (theReloadInUpdate) this->EndUpdate();
    });
  }

  // Deletes every item, from the last to the first, each with notification.
  void Clear() { this->DeleteAll(); }

  bool GetChanged() const { return theChanged; }
  const std::string& GetFilePath() const { return theFilePath; }
  // The file Reload reads (set by the file form of Load).
  void SetFilePath(const std::string& aFilePath) { theFilePath = aFilePath; }

 protected:
  TQvJsonStore(bool aReloadInUpdate)
      : theReloadInUpdate(aReloadInUpdate),
        theOnChangeItemHandler(TNotifyEventHandler::CreatePlain([this] { theChanged = true; })) {}

  void InternalAdd(const TItem& aItem, bool aTriggerCb) override {
    aItem->OnChange()->Add(theOnChangeItemHandler);
    try {
      TMemory::InternalAdd(aItem, aTriggerCb);
    } catch (...) {
      aItem->OnChange()->Remove(theOnChangeItemHandler);
      throw;
    }
    theChanged = true;
  }

  void InternalDelete(int32_t aIndex, TItem aItem, bool aTriggerCb) override {
    this->CheckIndex(aIndex);
    TItem item = aItem ? aItem : this->theList[static_cast<std::size_t>(aIndex)];
    item->OnChange()->Remove(theOnChangeItemHandler);
    TMemory::InternalDelete(aIndex, aItem, aTriggerCb);
    theChanged = true;
  }

  // Adds a loaded entity and moves the next id past its own (temporary negative
  // ids change nothing).
  void AddLoaded(const TItem& aItem, bool aTriggerCb) {
    const int64_t id = aItem->GetId();
    InternalAdd(aItem, aTriggerCb);
    if (id >= 0) this->MoveNextIdPast(id);
  }

  void SetChanged(bool aValue) { theChanged = aValue; }
  const std::shared_ptr<TNotifyEventHandler>& ChangeHandler() const { return theOnChangeItemHandler; }

 private:
  bool theReloadInUpdate;
  std::string theFilePath;
  bool theChanged = false;
  std::shared_ptr<TNotifyEventHandler> theOnChangeItemHandler;
};

}  // namespace qv
