// The edge-band store of the input file ("veneers").
#pragma once

#include <memory>

#include "uBands.h"
#include "uQvJsonStore.h"

namespace qv {

class TBandsJson : public TQvJsonStore<TBandsMemory> {
 public:
  TBandsJson() : TQvJsonStore(false) {}
  static std::shared_ptr<TBandsJson> Create() { return std::make_shared<TBandsJson>(); }

  using TQvJsonStore::Load;
  void Load(const TJsonValue& aData, bool aTriggerCb) override;
};

}  // namespace qv
