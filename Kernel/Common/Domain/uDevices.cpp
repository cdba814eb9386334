/*
 * Creates devices for the store, looks for devices with equal cut rules and keeps titles distinct.
 * The searches walk theList from the front and compare titles exactly, including case.
 */
#include "uDevices.h"

#include "uDevice.h"
#include "uTitleRules.h"

namespace qv {

IDevicePtr TDevicesBase::CreateDevice() { return TDevice::Create(); }

bool TDevicesBase::SameValues(const IDevice& a, const IDevice& b) {
  // Derived values are compared, so two scByWidth devices match even if their stored directions
  // differ. Numbers count even when their limit is off: lengths 100000 and 50000 make two devices
  // different. A new cut rule must be added here too.
  return a.GetDriver() == b.GetDriver() && a.GetMaterialKind() == b.GetMaterialKind() &&
         a.GetCanCutSlants() == b.GetCanCutSlants() &&
         a.GetLeftSlantMeasurement() == b.GetLeftSlantMeasurement() &&
         a.GetRightSlantMeasurement() == b.GetRightSlantMeasurement() &&
         a.GetCanCrossCuts() == b.GetCanCrossCuts() && a.GetFullCutsOnly() == b.GetFullCutsOnly() &&
         a.GetStripCuts() == b.GetStripCuts() && a.GetMinCutWidth() == b.GetMinCutWidth() &&
         a.GetEdgingCuts() == b.GetEdgingCuts() && a.GetOriginEdgingCuts() == b.GetOriginEdgingCuts() &&
         a.GetMaxCutDepthOn() == b.GetMaxCutDepthOn() && a.GetMaxCutDepth() == b.GetMaxCutDepth() &&
         a.GetFirstCutDirection() == b.GetFirstCutDirection() &&
         a.GetMaxCutDepthIncludeSheetEdging() == b.GetMaxCutDepthIncludeSheetEdging() &&
         a.GetMaxCutLengthByLengthOn() == b.GetMaxCutLengthByLengthOn() &&
         a.GetMaxCutLengthByLength() == b.GetMaxCutLengthByLength() &&
         a.GetMaxCutLengthByWidthOn() == b.GetMaxCutLengthByWidthOn() &&
         a.GetMaxCutLengthByWidth() == b.GetMaxCutLengthByWidth();
}

IDevicePtr TDevicesBase::FindDuplicate(const IDevicePtr& aDevice, bool aRename) const {
  return SafeCall([&] {
    VM_ASSERT(aDevice != nullptr);
    return FindDuplicateByScore<IDevice>(
        theList, aDevice->GetTitle(), aRename, [](const IDevice& d) { return d.GetTitle(); },
        [&](const IDevice& d) { return SameValues(d, *aDevice); });
  });
}

IDevicePtr TDevicesBase::FindByTitle(const std::string& aTitle) const {
  for (const auto& d : theList) {
    if (d->GetTitle() == aTitle) return d;
  }
  return nullptr;
}

std::string TDevicesBase::FindUniqueName(const std::string& aTitle) const {
  // The test answers whether a title is taken, and no device is left out of it.
  return FindUniqueTitle(aTitle, [&](const std::string& t) { return FindByTitle(t) != nullptr; });
}

bool TDevicesBase::CheckUniqueName(const std::string& aTitle, const IDevicePtr& aExcept) const {
  for (const auto& d : theList) {
    // The exception goes by pointer, so a clone of aExcept with the same title still clashes.
    if (d != aExcept && d->GetTitle() == aTitle) return false;
  }
  return true;
}

bool TDevicesBase::CheckUniqueName(const IDevicePtr& aDevice, bool aFix) {
  return SafeCall([&] {
    VM_ASSERT(aDevice != nullptr);
    const bool unique = CheckUniqueName(aDevice->GetTitle(), aDevice);
    // Runs only when another device has the title. The result stays false after the rename, which
    // tells the caller that the title was changed.
    if (!unique && aFix) aDevice->SetTitle(FindUniqueName(aDevice->GetTitle()));
    return unique;
  });
}

}  // namespace qv
