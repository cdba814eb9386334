// Cutting device (saw or cutting line) and the device store, as interfaces.
//
// A device carries the cut rules the layout algorithms respect. Devices are shared
// by reference between the device store, the materials that name them and the
// algorithms. With strip cutting on, the getters of FirstCutDirection and of the
// three strip-dependent switches report derived values; the stored values survive
// and reappear when strip cutting is turned off again.
//
// Stores hand out std::shared_ptr<IDevice>; a new device has a negative temporary
// id until a store gives it a permanent one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "uIDeviceChangeEvent.h"
#include "uIEntity.h"
#include "uIEntityStore.h"
#include "uQvTypes.h"

namespace qv {

class IDevice;
using IDevicePtr = std::shared_ptr<IDevice>;

class IDevice : public IEntity {
 public:
  // A new device made from this one's values (through the getters), with a new
  // temporary id.
  virtual IDevicePtr Clone() const = 0;
  // Copies the other device's values (read through its getters) inside one update,
  // so OnChange fires at most once. The id is not copied.
  virtual void Assign(const IDevice& aOther) = 0;

  virtual std::string GetTitle() const = 0;
  virtual void SetTitle(const std::string& aValue) = 0;
  virtual std::string GetDriver() const = 0;
  virtual void SetDriver(const std::string& aValue) = 0;
  virtual bool GetCanCrossCuts() const = 0;
  virtual void SetCanCrossCuts(bool aValue) = 0;
  virtual bool GetFullCutsOnly() const = 0;
  virtual void SetFullCutsOnly(bool aValue) = 0;
  virtual TStripCutting GetStripCuts() const = 0;
  virtual void SetStripCuts(TStripCutting aValue) = 0;
  virtual uint32_t GetMinCutWidth() const = 0;
  virtual void SetMinCutWidth(uint32_t aValue) = 0;
  virtual TEdgingCuts GetEdgingCuts() const = 0;
  virtual void SetEdgingCuts(TEdgingCuts aValue) = 0;
  virtual TOriginEdgingCuts GetOriginEdgingCuts() const = 0;
  virtual void SetOriginEdgingCuts(TOriginEdgingCuts aValue) = 0;
  virtual bool GetMaxCutDepthOn() const = 0;
  virtual void SetMaxCutDepthOn(bool aValue) = 0;
  virtual uint32_t GetMaxCutDepth() const = 0;
  virtual void SetMaxCutDepth(uint32_t aValue) = 0;
  // scByLength reads cdHorizontal, scByWidth cdVertical; an unknown strip mode
  // raises "Unknown strip cuts!".
  virtual TCutDirection GetFirstCutDirection() const = 0;
  virtual void SetFirstCutDirection(TCutDirection aValue) = 0;
  // False whenever strip cutting is on.
  virtual bool GetMaxCutDepthIncludeSheetEdging() const = 0;
  virtual void SetMaxCutDepthIncludeSheetEdging(bool aValue) = 0;
  // False whenever strip cutting is on.
  virtual bool GetMaxCutLengthByLengthOn() const = 0;
  virtual void SetMaxCutLengthByLengthOn(bool aValue) = 0;
  virtual uint32_t GetMaxCutLengthByLength() const = 0;
  virtual void SetMaxCutLengthByLength(uint32_t aValue) = 0;
  // False whenever strip cutting is on.
  virtual bool GetMaxCutLengthByWidthOn() const = 0;
  virtual void SetMaxCutLengthByWidthOn(bool aValue) = 0;
  virtual uint32_t GetMaxCutLengthByWidth() const = 0;
  virtual void SetMaxCutLengthByWidth(uint32_t aValue) = 0;
  virtual TMaterialKind GetMaterialKind() const = 0;
  virtual void SetMaterialKind(TMaterialKind aValue) = 0;
  virtual bool GetCanCutSlants() const = 0;
  virtual void SetCanCutSlants(bool aValue) = 0;
  virtual TSlantMeasurement GetLeftSlantMeasurement() const = 0;
  virtual void SetLeftSlantMeasurement(TSlantMeasurement aValue) = 0;
  virtual TSlantMeasurement GetRightSlantMeasurement() const = 0;
  virtual void SetRightSlantMeasurement(TSlantMeasurement aValue) = 0;
};

// The devices of a job, in insertion order and by id. Titles are unique across the
// store when callers keep them so with CheckUniqueName.
class IDevices : public IUpdatableEntityStore<IDevice> {
 public:
  using IEntityStore<IDevice>::IndexOf;

  // A new device with defaults and a temporary id; not added.
  virtual IDevicePtr CreateDevice() = 0;
  // Add: a negative id is replaced by the store's next id; a non-negative id
  // already in the store raises "Device already exists!".
  // A stored device with the same cut rules (2 points) preferring one with the
  // same title (1 more point); with aRename only devices titled aDevice's title or
  // its numbered forms ("T 1", "T 2", ...) are considered. None when no stored
  // device has the same cut rules.
  virtual IDevicePtr FindDuplicate(const IDevicePtr& aDevice, bool aRename) const = 0;
  virtual IDevicePtr FindByTitle(const std::string& aTitle) const = 0;
  // aTitle when free, else the first free "aTitle n" for n = 1, 2, ...
  virtual std::string FindUniqueName(const std::string& aTitle) const = 0;
  // True unless a device other than aExcept has aTitle.
  virtual bool CheckUniqueName(const std::string& aTitle, const IDevicePtr& aExcept) const = 0;
  // Whether aDevice's title is unique; with aFix a taken title is replaced by
  // FindUniqueName of it. The result is the uniqueness before the fix.
  virtual bool CheckUniqueName(const IDevicePtr& aDevice, bool aFix) = 0;
};

using IDevicesPtr = std::shared_ptr<IDevices>;

}  // namespace qv
