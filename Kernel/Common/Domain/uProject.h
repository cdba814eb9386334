// The project entity (see uIProject.h for the contract).
//
// The project keeps one TFormatInfo per piece id: what that piece contributed to
// the totals when it was last reported. Every report takes the old contribution
// back by exactly the rule that added it and adds the new one, so the totals are
// always the sum over the infos (while not loading). A report is checked before
// anything is changed: a piece reported twice, or a piece the project does not
// know, raises and leaves the project as it was.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "uEntityBase.h"
#include "uIProject.h"

namespace qv {

class TProject final : public TEntityImpl<IProject> {
 public:
  // What a piece report needs of a piece.
  struct TFormatFacts {
    int64_t Id = 0;
    int64_t Quantity = 0;
    int64_t ProcessedQuantity = 0;
    int64_t TotalField = 0;     // area of one piece
    int64_t CuttingLength = 0;  // length of one piece
    bool HasMaterial = false;
    int64_t MaterialId = 0;
    TMaterialKind MaterialKind = mkUnknown;
  };
  // The last known contribution of one piece. A piece of a sheet material counts
  // its area, a piece of any other material its length, a piece without material
  // neither.
  struct TFormatInfo {
    int64_t Quantity = 0;
    int64_t ProcessedQuantity = 0;
    int64_t Field2D = 0;
    int64_t Length1D = 0;
    bool HasMaterial = false;
    int64_t MaterialId = 0;
    TMaterialKind MaterialKind = mkUnknown;
  };

  TProject();
  static IProjectPtr Create();
  // Title, description, priority, dates and state of aOther; a new temporary id,
  // no pieces, totals 0.
  static IProjectPtr Copy(const IProject& aOther);

  // While set, piece removals only drop the piece's info (the owner of all stores
  // is being torn down and totals no longer matter).
  static void SetDataModuleDestroying(bool aValue);
  static int64_t PeekNextTempId();

  std::string GetTitle() const override { return theTitle; }
  void SetTitle(const std::string& aValue) override;
  std::string GetDescription() const override { return theDescription; }
  void SetDescription(const std::string& aValue) override;
  TProjectPriority GetPriority() const override { return thePriority; }
  void SetPriority(TProjectPriority aValue) override;
  TDateTime GetCreateDate() const override { return theCreateDate; }
  void SetCreateDate(TDateTime aValue) override;
  TDateTime GetTargetDate() const override { return theTargetDate; }
  void SetTargetDate(TDateTime aValue) override;
  TProjectState GetState() const override { return theState; }
  void SetState(TProjectState aValue) override;

  int32_t GetPieceCount() const override { return thePieceCount; }
  void SetPieceCount(int32_t aValue) override;
  int64_t GetPieceField2D() const override { return thePieceField2D; }
  void SetPieceField2D(int64_t aValue) override;
  int64_t GetPieceLength1D() const override { return thePieceLength1D; }
  void SetPieceLength1D(int64_t aValue) override;
  int32_t GetProcessedCount() const override { return theProcessedCount; }
  void SetProcessedCount(int32_t aValue) override;
  int64_t GetProcessedField2D() const override { return theProcessedField2D; }
  void SetProcessedField2D(int64_t aValue) override;
  int64_t GetProcessedLength1D() const override { return theProcessedLength1D; }
  void SetProcessedLength1D(int64_t aValue) override;
  int32_t GetMaterialGroupCount() const override { return theMaterialGroupCount; }
  void SetMaterialGroupCount(int32_t aValue) override;

  bool GetLoading() const override { return theLoading; }
  void SetLoading(bool aValue) override { theLoading = aValue; }
  bool GetLoaded() const override { return theLoaded; }
  void SetLoaded(bool aValue) override { theLoaded = aValue; }

  IProjectPtr Clone() const override;
  void Assign(const IProject& aOther) override;
  void UpdateStats(IFormats& aFormats) override;

  void FormatAdded(IFormat& aFormat) override;
  void FormatRemoved(IFormat& aFormat) override;
  void FormatChanged(IFormat& aFormat) override;
  void FormatIdChanged(IFormat& aSender, int64_t aNewId, int64_t aOldId) override;
  void GetFormats(IFormats& aDest, IFormats& aSource, bool aScanAll) override;

  // The same reports from the facts of a piece (what the IFormat forms read).
  void FormatAdded(const TFormatFacts& aFacts);
  void FormatRemoved(int64_t aFormatId);
  void FormatChanged(const TFormatFacts& aFacts);
  void FormatIdChanged(int64_t aNewId, int64_t aOldId);

  // The info of a piece id, nullptr when the project does not know it.
  const TFormatInfo* FindFormatInfo(int64_t aFormatId) const;
  int32_t FormatInfoCount() const { return static_cast<int32_t>(theFormatInfos.size()); }

  static TFormatFacts FactsOf(IFormat& aFormat);

 private:
  // The running totals, summed in 64 bits and range-checked when stored.
  struct TTotals {
    int64_t Count = 0;
    int64_t Field2D = 0;
    int64_t Length1D = 0;
    int64_t ProcessedCount = 0;
    int64_t ProcessedField2D = 0;
    int64_t ProcessedLength1D = 0;
    void Add(const TFormatInfo& aInfo, int aSign);
  };

  template <class V>
  void Set(V& aField, const V& aValue);
  TTotals CurrentTotals() const;
  void StoreTotals(const TTotals& aTotals);
  static TFormatInfo InfoOf(const TFormatFacts& aFacts);
  void CountMaterial(int64_t aMaterialId, int aDelta);

  std::string theTitle;
  std::string theDescription;
  TProjectPriority thePriority = prpDefault;
  TDateTime theCreateDate = 0;
  TDateTime theTargetDate = 0;
  TProjectState theState = prsNew;
  std::map<int64_t, TFormatInfo> theFormatInfos;
  std::map<int64_t, int32_t> theMaterialGroupCounters;
  int32_t thePieceCount = 0;
  int64_t thePieceField2D = 0;
  int64_t thePieceLength1D = 0;
  int32_t theProcessedCount = 0;
  int64_t theProcessedField2D = 0;
  int64_t theProcessedLength1D = 0;
  int32_t theMaterialGroupCount = 0;
  bool theLoading = false;
  bool theLoaded = false;
};

}  // namespace qv
