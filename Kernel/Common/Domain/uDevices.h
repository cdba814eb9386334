// The device store: the store pattern over devices plus the duplicate search and
// the title rules (a title is taken by any device of the store).
//
// The in-memory level gives new devices ids from 10000000000; the input reader's
// store derives from TDevicesMemory.
#pragma once

#include <memory>
#include <string>

#include "uEntityStore.h"
#include "uIDevice.h"

namespace qv {

class TDevicesBase : public TEntityStoreBase<IDevices, IDevice> {
 public:
  IDevicePtr CreateDevice() override;
  IDevicePtr FindDuplicate(const IDevicePtr& aDevice, bool aRename) const override;
  IDevicePtr FindByTitle(const std::string& aTitle) const override;
  std::string FindUniqueName(const std::string& aTitle) const override;
  bool CheckUniqueName(const std::string& aTitle, const IDevicePtr& aExcept) const override;
  bool CheckUniqueName(const IDevicePtr& aDevice, bool aFix) override;

  // Whether two devices have the same cut rules, as their getters report them
  // (the title and the id are not compared).
  static bool SameValues(const IDevice& aLeft, const IDevice& aRight);
};

class TDevicesMemory : public TEntityStoreMemory<TDevicesBase> {
 public:
  TDevicesMemory() : TEntityStoreMemory("Device already exists!") {}
  static std::shared_ptr<TDevicesMemory> Create() { return std::make_shared<TDevicesMemory>(); }
};

}  // namespace qv
