// What the five stores of the input file share: reading the file, the common
// loading steps (default units, the array, non-objects skipped) and the change
// bookkeeping (Changed is set by every add, delete and change of an item).
#pragma once

#include <cstdint>
#include <limits>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "uIFourSides.h"
#include "uNotifyEvent.h"
#include "uQvJsonDocument.h"
#include "uQvJsonReader.h"
#include "uQvPiecesLeft.h"
#include "uQvSafeCall.h"
#include "uVmFormat.h"

namespace qv {

// A validation failure of an input entity ("Piece width must be greater than zero!").
VM_DECLARE_EXCEPTION(EQvInputError, EQvJsonError);

// Reads and parses an input file (UTF-8, a leading byte-order mark skipped). A file
// that does not exist or cannot be read, text that is not JSON (the message names
// the file and the offset), and a root that is not an object ("Wrong format!") raise.
TJsonValuePtr ReadInputDocument(const std::string& aFilePath);

// The default units of a document: all Default, then its "defaultUnits" object (an
// unknown unit name or a value of another type raises, naming the key).
TDefaultUnits ReadDocumentUnits(const TJsonValue& aData);

// Where a loader is in a document: ""pieces" element 3 (id 17)" (the id when the
// element has a whole-number "id").
std::string ElementWhere(std::string_view aArray, std::size_t aIndex, const TJsonValue& aItem);

// Raises the failure of a load again with aWhere appended (" at <element>", " in file
// <path>"): range errors stay range errors, parse errors parse errors, every other
// failure of the system (validation, unit texts, duplicate ids) becomes EQvInputError.
[[noreturn]] void RethrowWithWhere(const std::string& aWhere);

// Why a reference is missing, for a warning: "it has no "<key>"", or "its "<key>" is
// null".
std::string MissingKeyText(const TJsonValue& aJson, std::string_view aKey);

// The warning for an element of an input array that is no object and is left out.
std::string NonObjectSkippedMessage(std::string_view aArray, std::size_t aIndex, const TJsonValue& aItem);

// Runs aRead(item, where) for every object of the array aKey of aData, in order. An
// absent key does nothing; a key that is no array raises "Wrong format!"; every other
// element is left out, and aSkipped(message) says so. A failure is raised again naming
// the array element.
template <class F, class S>
void ForEachObject(const TJsonValue& aData, std::string_view aKey, F&& aRead, S&& aSkipped) {
  const TJsonValue* list = TQvJsonReader::ReadSetting(aData, aKey);
  if (!list) return;
  if (!list->IsArray()) throw EQvInputError(vm::Format("Wrong format! (%s is no array)", QuoteForMessage(aKey)));
  for (std::size_t i = 0; i < list->Count(); ++i) {
    const TJsonValue* item = list->Item(i);
    if (!item->IsObject()) {
      aSkipped(NonObjectSkippedMessage(aKey, i, *item));
      continue;
    }
    const std::string where = ElementWhere(aKey, i, *item);
    const TJsonWarningPlace place(" at " + where);
    try {
      aRead(*item, where);
    } catch (...) {
      RethrowWithWhere(" at " + where);
    }
  }
}

// The same with a plain warning for each element left out.
template <class F>
void ForEachObject(const TJsonValue& aData, std::string_view aKey, F&& aRead) {
  ForEachObject(aData, aKey, std::forward<F>(aRead), [](const std::string& aMessage) { JsonWarning(aMessage); });
}

// A length that a setter takes as unsigned: a negative value is out of range.
bool ReadUnsignedLength(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aUnits, uint32_t& aValue,
                        TLengthRounding aRounding = TLengthRounding::Nearest);

// Tenths a length rounded to aKept falls short of the length as given at aKey (0 to 1;
// 0 when it does not fall short, or within a millionth of a tenth).
Extended LengthShortfall(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aUnits, uint32_t aKept);

// The "edging" object of a stock item or a standard sheet: trims by side ("left", "right",
// "top", "bottom"); absent sides keep their value.
void ReadEdging(const TJsonValue& aJson, TLengthUnits aUnits, IFourSides& aEdging);

// The members the reader of one kind of object reads, as the key paths it reads them
// by ("id", "reuseWaste.edging.enabled"). Each reader keeps its table beside its reads.
// A member in the table counts as read also when the reader reads it only under some
// condition (the keys of a material after its "deviceId", "stripCuts" without
// "stripCutting").
using TReadKeys = std::span<const std::string_view>;

// The members ReadEdging reads.
inline constexpr std::string_view kEdgingKeys[] = {"edging.left", "edging.right", "edging.top", "edging.bottom"};

// Names in a warning each member of aObject that no key path of aKeys reads, with the
// reader's place (JsonWarningPlace): "Member "limits.maxTme" is not read: ...". The
// members of an object at the beginning of a path ("limits") are looked at in turn; a
// value of another type there is the reader's to refuse or warn of. A name holding a
// "." is never read (no path reaches it). aShownPrefix goes before the path in the
// warning ("defaultUnits."). It changes nothing and raises nothing.
//
// A member given again in an object it looks at (a second "quantity", a second
// "limits") is named too: lookups take the first pair of a name, so the later one is
// passed over ("Member "quantity" is given more than once: ...").
void WarnUnreadMembers(const TJsonValue& aObject, std::initializer_list<TReadKeys> aKeys,
                       std::string_view aShownPrefix = {});

// The warning for a member at aPath given again (the place appended).
std::string DuplicateMemberMessage(std::string_view aPath);

// Names in a warning the object at aPath of aObject ("limits.maxTime") when it gives
// members but no "enabled" (or "enabled": null) and the switch it belongs to is off (aOn
// false): what it gives is read and not applied. An explicit "enabled": false is the
// user's choice and stays silent; so does an empty object.
void WarnSwitchNotApplied(const TJsonValue& aObject, std::string_view aPath, bool aOn);

// What a store knows about the ids of what it loaded. Entities without "id" hold
// temporary ids; a file can never name them, so a reference to such an id finds
// nothing. A store also remembers the file ids of entities it skipped, so that the
// entities that refer to them are reported once, with the skipped one.
class TQvLoadedIds {
 public:
  virtual ~TQvLoadedIds() = default;
  virtual bool IsTemporaryId(int64_t aId) const = 0;
  virtual bool WasSkipped(int64_t aId) const = 0;
};

// The entity of a file id in aStore: none for an id the store gave an entity
// without "id".
template <class TStore>
auto FindByFileId(const TStore& aStore, int64_t aId) -> decltype(aStore.Find(aId)) {
  auto item = aStore.Find(aId);
  const auto* ids = dynamic_cast<const TQvLoadedIds*>(&aStore);
  if (item && ids && ids->IsTemporaryId(aId)) return nullptr;
  return item;
}

// Whether a file id names an entity the store skipped.
template <class TStore>
bool IsSkippedIn(const TStore& aStore, int64_t aId) {
  const auto* ids = dynamic_cast<const TQvLoadedIds*>(&aStore);
  return ids && ids->WasSkipped(aId);
}

// The Json level over an in-memory store.
template <class TMemory>
class TQvJsonStore : public TMemory, public TQvLoadedIds {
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
    const TJsonWarningPlace place(" in file " + QuoteForMessage(aFilePath));
    try {
      Load(*doc, aTriggerCb);
    } catch (...) {
      RethrowWithWhere(" in file " + QuoteForMessage(aFilePath));
    }
  }

  // Deletes every item (last first, with notification) and loads the file again.
  void Reload() override {
    SafeCall([&] {
      if (theReloadInUpdate) this->BeginUpdate();
      try {
        this->DeleteAll();
        ForgetSkips();
        Load(theFilePath, true);
      } catch (...) {
        if (theReloadInUpdate) this->EndUpdate();
        throw;
      }
      if (theReloadInUpdate) this->EndUpdate();
    });
  }

  // Deletes every item, from the last to the first, each with notification. It
  // overrides the interface's Clear where the interface has one.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winconsistent-missing-override"
#endif
  void Clear() {
    this->DeleteAll();
    theSkippedIds.clear();
    ForgetSkips();
  }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

  // The warnings of the elements the loads since the last Clear left out, in order (the
  // first kSkipNotesKept of them), and how many there were in all.
  static constexpr std::size_t kSkipNotesKept = 100;
  const std::vector<std::string>& SkipNotes() const { return theSkipNotes; }
  int64_t SkipCount() const { return theSkipCount; }
  // What the elements left out asked for (the pieces of skipped pieces; 0 for stores
  // that do not count).
  int64_t SkippedQuantity() const { return theSkippedQuantity; }
  // The elements left out that asked for something, each with its id when it gave one.
  const std::vector<TSkippedPiece>& SkippedItems() const { return theSkippedItems; }

  bool GetChanged() const { return theChanged; }
  bool IsTemporaryId(int64_t aId) const override { return theTempIds.count(aId) != 0; }
  bool WasSkipped(int64_t aId) const override { return theSkippedIds.count(aId) != 0; }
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
    theTempIds.erase(item->GetId());
    theChanged = true;
  }

  // Adds a loaded entity and moves the next id past its own (temporary negative ids
  // change nothing). aFileId: the entity carries the id its element gave. Ids of the
  // file and temporary ids never meet: an entity without "id" whose temporary id the
  // store holds takes a fresh one, and a file id that an entity without "id" holds
  // sends that entity to a fresh temporary id.
  void AddLoaded(const TItem& aItem, bool aTriggerCb, bool aFileId) {
    const int64_t id = aItem->GetId();
    if (!aFileId) {
      if (this->Find(id)) aItem->SetId(FreshTemporaryId());
    } else if (id < 0) {
      if (theTempIds.count(id) != 0) {
        if (const TItem other = this->Find(id)) {
          const int64_t fresh = FreshTemporaryId();
          other->SetId(fresh);
          theTempIds.insert(fresh);
        }
      }
      theTempIds.erase(id);
    }
    InternalAdd(aItem, aTriggerCb);
    const int64_t added = aItem->GetId();
    if (!aFileId) theTempIds.insert(added);
    if (added < theLowestId) theLowestId = added;
    if (added >= 0) this->MoveNextIdPast(added);
  }

  // Remembers the file id of an entity left out (none for an entity without "id").
  void NoteSkipped(bool aFileId, int64_t aId) {
    if (aFileId) theSkippedIds.insert(aId);
  }

  // An element left out: the warning goes out and is kept for SkipNotes; aQuantity is
  // what it asked for, aFileId whether it gave the id aId. An empty message counts the
  // quantity only (the warning was given with what the element depends on).
  void Skip(const std::string& aMessage, int64_t aQuantity = 0, bool aFileId = false, int64_t aId = 0) {
    theSkippedQuantity += aQuantity;
    if (aQuantity > 0) theSkippedItems.push_back({aFileId, aFileId ? aId : 0, aQuantity});
    if (aMessage.empty()) return;
    JsonWarning(aMessage);
    if (theSkipNotes.size() < kSkipNotesKept) theSkipNotes.push_back(aMessage);
    ++theSkipCount;
  }

  // ForEachObject whose elements that are no object are skips of this store.
  template <class F>
  void ForEachElement(const TJsonValue& aData, std::string_view aKey, F&& aRead) {
    ForEachObject(aData, aKey, std::forward<F>(aRead), [this](const std::string& aMessage) { Skip(aMessage); });
  }

  void SetChanged(bool aValue) { theChanged = aValue; }
  const std::shared_ptr<TNotifyEventHandler>& ChangeHandler() const { return theOnChangeItemHandler; }

 private:
  bool theReloadInUpdate;
  std::string theFilePath;
  bool theChanged = false;
  std::shared_ptr<TNotifyEventHandler> theOnChangeItemHandler;
  std::unordered_set<int64_t> theTempIds;     // ids of entities loaded without "id"
  std::unordered_set<int64_t> theSkippedIds;  // file ids of entities left out
  int64_t theLowestId = 0;                    // no id the store ever held lies below
  std::vector<std::string> theSkipNotes;
  int64_t theSkipCount = 0;
  int64_t theSkippedQuantity = 0;
  std::vector<TSkippedPiece> theSkippedItems;

  void ForgetSkips() {
    theSkippedItems.clear();
    theSkipNotes.clear();
    theSkipCount = 0;
    theSkippedQuantity = 0;
  }

  // A temporary id below every id the store has held.
  int64_t FreshTemporaryId() {
    if (theLowestId == std::numeric_limits<int64_t>::min())
      throw EQvInputError("No temporary id is left below the ids of the file!");
    int64_t id = theLowestId - 1;
    while (this->Find(id) && id > std::numeric_limits<int64_t>::min()) --id;
    theLowestId = id;
    return id;
  }
};

}  // namespace qv
