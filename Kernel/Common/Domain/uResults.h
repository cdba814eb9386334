// The result store: the store pattern over result records, without an update lock.
// The in-memory level gives new records ids from 10000000000.
#pragma once

#include <memory>

#include "uEntityStore.h"
#include "uIResult.h"

namespace qv {

class TResultsBase : public TEntityStoreBase<IResults, IResult> {
 public:
  IResultPtr CreateResult() override;
};

class TResultsMemory : public TEntityStoreMemory<TResultsBase> {
 public:
  TResultsMemory() : TEntityStoreMemory("Result already exists!") {}
  static std::shared_ptr<TResultsMemory> Create() { return std::make_shared<TResultsMemory>(); }
};

}  // namespace qv
