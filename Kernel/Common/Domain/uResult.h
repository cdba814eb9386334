// The result record entity (see uIResult.h for the contract).
//
// Unlike the other entities a result fires OnChange at every change, also inside
// an update bracket; Copy and the direct value transfer of Assign bypass the
// setters.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "uEntityBase.h"
#include "uIResult.h"

namespace qv {

class TResult final : public TEntityImpl<IResult> {
 public:
  // A record stamped with the clock's current time, all flags false and all
  // numbers 0, with a new temporary id. Use Create/Copy.
  TResult();

  static IResultPtr Create();
  // A record with a new temporary id and aOther's nineteen other values; fires nothing.
  static IResultPtr Copy(const IResult& aOther);
  // Takes aOther's values (not its id) directly and fires OnChange once, whether
  // or not a value differed.
  void Assign(const IResult& aOther);

  // The clock that stamps new records: local time as days since 30 December 1899.
  using TClock = std::function<TDateTime()>;
  static void SetClock(TClock aClock);  // an empty clock restores the system clock
  static TDateTime Now();

  std::string GetTitle() const override { return theTitle; }
  void SetTitle(const std::string& aValue) override;
  TDateTime GetDate() const override { return theDate; }
  void SetDate(TDateTime aValue) override;
  bool GetWasUsedElementsMarked() const override { return theWasUsedElementsMarked; }
  void SetWasUsedElementsMarked(bool aValue) override;
  bool GetWasStockUpdated() const override { return theWasStockUpdated; }
  void SetWasStockUpdated(bool aValue) override;
  bool GetWasReusableWasteAddedToStocks() const override { return theWasReusableWasteAddedToStocks; }
  void SetWasReusableWasteAddedToStocks(bool aValue) override;
  bool GetCancelled() const override { return theCancelled; }
  void SetCancelled(bool aValue) override;
  uint32_t GetSheetCount() const override { return theSheetCount; }
  void SetSheetCount(uint32_t aValue) override;
  uint32_t GetPieceCount() const override { return thePieceCount; }
  void SetPieceCount(uint32_t aValue) override;
  int64_t GetSheetField2d() const override { return theSheetField2d; }
  void SetSheetField2d(int64_t aValue) override;
  int64_t GetPieceField2d() const override { return thePieceField2d; }
  void SetPieceField2d(int64_t aValue) override;
  int64_t GetWasteField2d() const override { return theWasteField2d; }
  void SetWasteField2d(int64_t aValue) override;
  int64_t GetRecycledField2d() const override { return theRecycledField2d; }
  void SetRecycledField2d(int64_t aValue) override;
  int32_t GetCutCount2d() const override { return theCutCount2d; }
  void SetCutCount2d(int32_t aValue) override;
  Extended GetCutLength2d() const override { return theCutLength2d; }
  void SetCutLength2d(Extended aValue) override;
  int64_t GetSheetLength1d() const override { return theSheetLength1d; }
  void SetSheetLength1d(int64_t aValue) override;
  int64_t GetPieceLength1d() const override { return thePieceLength1d; }
  void SetPieceLength1d(int64_t aValue) override;
  int64_t GetWasteLength1d() const override { return theWasteLength1d; }
  void SetWasteLength1d(int64_t aValue) override;
  int64_t GetRecycledLength1d() const override { return theRecycledLength1d; }
  void SetRecycledLength1d(int64_t aValue) override;
  int32_t GetCutCount1d() const override { return theCutCount1d; }
  void SetCutCount1d(int32_t aValue) override;

  static int64_t PeekNextTempId();

 private:
  template <class V>
  void Set(V& aField, const V& aValue);
  void TakeValues(const IResult& aOther);

  std::string theTitle;
  TDateTime theDate = 0;
  bool theWasUsedElementsMarked = false;
  bool theWasStockUpdated = false;
  bool theWasReusableWasteAddedToStocks = false;
  bool theCancelled = false;
  uint32_t theSheetCount = 0;
  uint32_t thePieceCount = 0;
  int64_t theSheetField2d = 0;
  int64_t thePieceField2d = 0;
  int64_t theWasteField2d = 0;
  int64_t theRecycledField2d = 0;
  int32_t theCutCount2d = 0;
  Extended theCutLength2d = 0;
  int64_t theSheetLength1d = 0;
  int64_t thePieceLength1d = 0;
  int64_t theWasteLength1d = 0;
  int64_t theRecycledLength1d = 0;
  int32_t theCutCount1d = 0;
};

}  // namespace qv
