// Standard sheets and their collection (see uIStandardSheet.h).
#pragma once

#include <memory>
#include <vector>

#include "uEntityBase.h"
#include "uIStandardSheet.h"
#include "uNotifyEvent.h"

namespace qv {

// Holds the values and trim of one standard sheet; the collection below keeps such sheets in
// order. Setters pass through Set, which calls Changed only when SetField returns true, and Wire
// links the trim to the same notification, so objects come from Create or Copy rather than from
// the bare constructor. The collection reports items joining and leaving through its two events,
// not changes inside an item.
class TStandardSheet final : public TEntityImpl<IStandardSheet> {
 public:
  TStandardSheet();
  ~TStandardSheet() override;

  static std::shared_ptr<IStandardSheet> Create();
  // A new standard sheet with aOther's values, a trim of its own and a new temporary id.
  static std::shared_ptr<IStandardSheet> Copy(const IStandardSheet& aOther);

  std::string GetTitle() const override { return theTitle; }
  void SetTitle(const std::string& aValue) override;
  uint32_t GetLength() const override { return theLength; }
  void SetLength(uint32_t aValue) override;
  uint32_t GetWidth() const override { return theWidth; }
  void SetWidth(uint32_t aValue) override;
  TPieceOrnament GetOrnament() const override { return theOrnament; }
  void SetOrnament(TPieceOrnament aValue) override;
  std::shared_ptr<IFourSides> GetEdging() const override { return theEdging; }
  void Assign(const IStandardSheet& aOther) override;

 private:
  template <class V>
  void Set(V& aField, const V& aValue) {
    SafeCall([&] {
      if (SetField(aField, aValue)) Changed();
    });
  }
  // Run once per object, after theEdging has its final value.
  void Wire();

  std::string theTitle;
  uint32_t theLength = 0;
  uint32_t theWidth = 0;
  TPieceOrnament theOrnament = oNone;
  // Not replaced after Wire, since theOnEdgingChangeHandler is registered on this very object.
  std::shared_ptr<IFourSides> theEdging;
  std::shared_ptr<TNotifyEventHandler> theOnEdgingChangeHandler;
};

class TStandardSheets final : public IStandardSheets {
 public:
  TStandardSheets();
  static std::shared_ptr<IStandardSheets> Create();
  // Copies of aOther's items with temporary ids; no ids are given and no event fires.
  static std::shared_ptr<IStandardSheets> Copy(const IStandardSheets& aOther);

  void Assign(const IStandardSheets& aOther) override;
  void Clear() override;
  void Add(const TItem& aStandardSheet) override;
  void Delete(int32_t aIndex) override;
  void Remove(const TItem& aStandardSheet) override;
  int32_t IndexOf(const TItem& aStandardSheet) const override;
  TItem Find(uint32_t aLength, uint32_t aWidth, TPieceOrnament aOrnament, uint32_t aWest, uint32_t aNorth,
             uint32_t aEast, uint32_t aSouth) const override;
  // The same search without regard to the ornament. The sides go west, north, east, south, and as
  // all are of one type, a swapped pair compiles unnoticed.
  TItem Find(uint32_t aLength, uint32_t aWidth, uint32_t aWest, uint32_t aNorth, uint32_t aEast,
             uint32_t aSouth) const override;
  bool CheckUniqueName(const std::string& aTitle, const TItem& aExcept) const override;
  int32_t GetCount() const override { return static_cast<int32_t>(theList.size()); }
  TItem GetItem(int32_t aIndex) const override;
  std::shared_ptr<IStandardSheetChangeEvent> OnAdd() const override { return theOnAdd; }
  std::shared_ptr<IStandardSheetChangeEvent> OnRemove() const override { return theOnRemove; }

 private:
  // Shared by Delete, Remove, Clear and Assign; it has no SafeCall of its own, so each of them
  // supplies it.
  void DoDelete(int32_t aIndex);
  // One above the largest id now in the list, so the id of a removed item can be given again if it
  // was the largest.
  int64_t NextId() const;

  std::vector<TItem> theList;
  std::shared_ptr<IStandardSheetChangeEvent> theOnAdd;
  std::shared_ptr<IStandardSheetChangeEvent> theOnRemove;
};

}  // namespace qv
