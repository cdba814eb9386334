// The piece store: Base and Memory levels of the store pattern.
#pragma once

#include <memory>
#include <vector>

#include "uEntityStore.h"
#include "uIFormat.h"

namespace qv {

class TFormatsBase : public TEntityStoreBase<IFormats, IFormat> {
 public:
  using TEntityStoreBase::Find;
  using TEntityStoreBase::IndexOf;

  IFormatPtr CreateFormat() override;
  int32_t IndexOf(const std::vector<int64_t>& aIds, const std::shared_ptr<IMaterial>& aMaterial, int64_t aLength,
                  int64_t aWidth, TPieceOrnament aOrnament, bool& aRotated, int32_t& aListIndex) const override;
  int32_t IndexOf(const IFormatPtr& aFormat, int64_t aExceptId, bool& aRotated) const override;
  IFormatPtr Find(uint32_t aLength, uint32_t aWidth, bool& aRotated) const override;
  std::shared_ptr<IFormats> GetByProject(const std::shared_ptr<IProject>& aProject) override;
  void UnloadByProject(const std::shared_ptr<IProject>& aProject) override;
  void UnloadFormat(const IFormatPtr& aFormat) override;
  uint32_t CalcMaxLength() const override;
  int64_t CalcTotalField() const override;
  int64_t CalcTotalQuantity() const override;
  bool GetLoading() const override { return theLoading; }
  void SetLoading(bool aValue) override { theLoading = aValue; }

 protected:
  bool theLoading = false;
};

class TFormatsMemory : public TEntityStoreMemory<TFormatsBase> {
 public:
  TFormatsMemory() : TEntityStoreMemory("Format already exists!") {}
  static std::shared_ptr<TFormatsMemory> Create() { return std::make_shared<TFormatsMemory>(); }
  // New pieces with aOther's ids and values, without project.
  static std::shared_ptr<TFormatsMemory> Copy(const IFormats& aOther);

  // Deletes every piece (last first, with events), then adds copies of aOther's
  // pieces without project (new ids).
  void Assign(const IFormats& aOther) override;
  void Clear() override;
  // Fail with "Does not make sense!": a store in memory has nothing to load from.
  void LoadByProject(const std::shared_ptr<IProject>& aProject, IFormats& aDest) override;
  void LoadByProject(const std::shared_ptr<IProject>& aProject) override;
  void Sort(const TComparer& aComparer) { SortItems(aComparer); }
};

}  // namespace qv
