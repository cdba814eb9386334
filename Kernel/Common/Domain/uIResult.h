// Result record (the summary of one optimisation result) and the result store.
//
// A result record has no deferred change: every setter that changes a value fires
// OnChange at once, also inside BeginUpdate .. EndUpdate. Areas are in hundredths of a square millimetre, lengths in
// tenths of a millimetre. The result store has no update lock and no OnChange.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "uIEntity.h"
#include "uIEntityStore.h"
#include "uIResultChangeEvent.h"
#include "uQvTypes.h"

namespace qv {

class IResult;
using IResultPtr = std::shared_ptr<IResult>;

class IResult : public IEntity {
 public:
  virtual std::string GetTitle() const = 0;
  virtual void SetTitle(const std::string& aValue) = 0;
  virtual TDateTime GetDate() const = 0;
  virtual void SetDate(TDateTime aValue) = 0;
  virtual bool GetWasUsedElementsMarked() const = 0;
  virtual void SetWasUsedElementsMarked(bool aValue) = 0;
  virtual bool GetWasStockUpdated() const = 0;
  virtual void SetWasStockUpdated(bool aValue) = 0;
  virtual bool GetWasReusableWasteAddedToStocks() const = 0;
  virtual void SetWasReusableWasteAddedToStocks(bool aValue) = 0;
  virtual bool GetCancelled() const = 0;
  virtual void SetCancelled(bool aValue) = 0;
  virtual uint32_t GetSheetCount() const = 0;
  virtual void SetSheetCount(uint32_t aValue) = 0;
  virtual uint32_t GetPieceCount() const = 0;
  virtual void SetPieceCount(uint32_t aValue) = 0;
  virtual int64_t GetSheetField2d() const = 0;
  virtual void SetSheetField2d(int64_t aValue) = 0;
  virtual int64_t GetPieceField2d() const = 0;
  virtual void SetPieceField2d(int64_t aValue) = 0;
  virtual int64_t GetWasteField2d() const = 0;
  virtual void SetWasteField2d(int64_t aValue) = 0;
  virtual int64_t GetRecycledField2d() const = 0;
  virtual void SetRecycledField2d(int64_t aValue) = 0;
  virtual int32_t GetCutCount2d() const = 0;
  virtual void SetCutCount2d(int32_t aValue) = 0;
  virtual Extended GetCutLength2d() const = 0;
  virtual void SetCutLength2d(Extended aValue) = 0;
  virtual int64_t GetSheetLength1d() const = 0;
  virtual void SetSheetLength1d(int64_t aValue) = 0;
  virtual int64_t GetPieceLength1d() const = 0;
  virtual void SetPieceLength1d(int64_t aValue) = 0;
  virtual int64_t GetWasteLength1d() const = 0;
  virtual void SetWasteLength1d(int64_t aValue) = 0;
  virtual int64_t GetRecycledLength1d() const = 0;
  virtual void SetRecycledLength1d(int64_t aValue) = 0;
  virtual int32_t GetCutCount1d() const = 0;
  virtual void SetCutCount1d(int32_t aValue) = 0;
};

class IResults : public IEntityStore<IResult> {
 public:
  virtual IResultPtr CreateResult() = 0;
  // Add: a negative id is replaced by the store's next id; a non-negative id
  // already in the store raises "Result already exists!".
};

using IResultsPtr = std::shared_ptr<IResults>;

}  // namespace qv
