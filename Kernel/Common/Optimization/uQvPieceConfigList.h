// TQvPieceConfigList: the start formats of a job or a task - which pieces, how
// many, with which rotation, mirroring, weight and order are to be laid out. A
// growable array of fixed-size records addressed by piece id, with a running total
// of the piece count.
#pragma once

#include <cstdint>

#include "RecordArray.h"

namespace qv {

struct TQvPieceConfig {
  int64_t Id = 0;         // the piece (format)
  int32_t Count = 0;
  uint16_t Rotation = 0;  // tenths of a degree
  bool Mirrored = false;
  int64_t Weight = 0;
  int32_t Order = 0;      // larger first
};
using PQvPieceConfig = TQvPieceConfig*;

class TQvPieceConfigList {
 public:
  TQvPieceConfigList() = default;
  TQvPieceConfigList(const TQvPieceConfigList&) = default;
  TQvPieceConfigList& operator=(const TQvPieceConfigList&) = default;

  static TQvPieceConfigList Copy(const TQvPieceConfigList& aOther) { return aOther; }
  void Clear(bool aFree = false) {
    theData.Clear(aFree);
    thePieceCount = 0;
  }
  void Assign(const TQvPieceConfigList& aOther) {
    theData.Assign(aOther.theData);
    thePieceCount = aOther.thePieceCount;
  }
  // Appends a record (equal ids are not merged); returns its index. A count that
  // would take the piece count out of the 32-bit range raises EIntOverflow and
  // changes nothing.
  int32_t Add(int64_t aId, int32_t aCount, uint16_t aRotation, bool aMirrored, int64_t aWeight, int32_t aOrder);
  // Takes aCount pieces away from the records with that id, first record first.
  // Records whose count drops to 0 stay in the list. Taking more pieces than the
  // records hold is an assertion failure (and changes nothing).
  void DeleteById(int64_t aId, int32_t aCount);
  // Takes aCount pieces away from the record at aIdx; more than it holds is an
  // assertion failure (and changes nothing).
  void DeleteAt(int32_t aIdx, int32_t aCount);
  // Gives aCount pieces back to the entry at aIdx.
  void ReturnAt(int32_t aIdx, int32_t aCount);
  int32_t GetPieceCountById(int64_t aId) const;
  // Larger Order first; at equal order larger Weight; at equal weight smaller Id.
  void SortByOrder();
  TQvPieceConfig* GetItem(int32_t aIdx);
  const TQvPieceConfig* GetItem(int32_t aIdx) const;
  TQvPieceConfig* Items(int32_t aIdx) { return GetItem(aIdx); }
  const TQvPieceConfig* Items(int32_t aIdx) const { return GetItem(aIdx); }

  int32_t PieceCount() const { return thePieceCount; }
  int32_t Count() const { return theData.Count(); }

 private:
  TRecordArray<TQvPieceConfig> theData;
  int32_t thePieceCount = 0;
};

}  // namespace qv
