/*
 * Keeps the settings of a cutting device and reports their changes. Every setter goes through the
 * Set template, which stores a value and notifies only when it differs. Four getters derive their
 * result from theStripCuts instead of returning the bare field, so a stored value can be hidden
 * while strip cutting is on. Copy, Clone and Assign share AssignValues, which reads through those
 * getters.
 */
#include "uDevice.h"

namespace qv {

namespace {
// One counter serves all devices of the process: the first takes -1, the next -2. Copy and Clone
// take a new id too.
TTempIdCounter theDeviceTempIds;
}

TDevice::TDevice() : TEntityImpl(theDeviceTempIds.Take()) {}

IDevicePtr TDevice::Create() { return std::make_shared<TDevice>(); }

IDevicePtr TDevice::Copy(const IDevice& aOther) {
  // The values are set after construction because a setter that changes a field fires OnChange
  // with the device itself as sender.
  auto device = std::make_shared<TDevice>();
  // The new device has no subscribers yet: its setters fire into empty events.
  device->AssignValues(aOther);
  return device;
}

int64_t TDevice::PeekNextTempId() { return theDeviceTempIds.Peek(); }

IDevicePtr TDevice::Clone() const {
  return SafeCall([&] { return Copy(*this); });
}

// The id and the subscribers of this device stay. WithUpdate merges the setters' changes into one
// notification at the end, or none when all values were equal. If a step fails, the values already
// set remain, and their change is still reported before the error goes on.
void TDevice::Assign(const IDevice& aOther) {
  SafeCall([&] { WithUpdate([&] { AssignValues(aOther); }); });
}

// A new field needs a line here, or copies silently keep its default. The order of the lines does
// not affect the stored values, since no setter looks at another field.
void TDevice::AssignValues(const IDevice& aOther) {
  SetTitle(aOther.GetTitle());
  SetDriver(aOther.GetDriver());
  SetCanCrossCuts(aOther.GetCanCrossCuts());
  SetFullCutsOnly(aOther.GetFullCutsOnly());
  SetStripCuts(aOther.GetStripCuts());
  SetMinCutWidth(aOther.GetMinCutWidth());
  SetEdgingCuts(aOther.GetEdgingCuts());
  SetOriginEdgingCuts(aOther.GetOriginEdgingCuts());
  SetMaxCutDepthOn(aOther.GetMaxCutDepthOn());
  SetMaxCutDepth(aOther.GetMaxCutDepth());
  SetFirstCutDirection(aOther.GetFirstCutDirection());
  SetMaxCutDepthIncludeSheetEdging(aOther.GetMaxCutDepthIncludeSheetEdging());
  SetMaxCutLengthByLengthOn(aOther.GetMaxCutLengthByLengthOn());
  SetMaxCutLengthByLength(aOther.GetMaxCutLengthByLength());
  SetMaxCutLengthByWidthOn(aOther.GetMaxCutLengthByWidthOn());
  SetMaxCutLengthByWidth(aOther.GetMaxCutLengthByWidth());
  SetMaterialKind(aOther.GetMaterialKind());
  SetCanCutSlants(aOther.GetCanCutSlants());
  SetLeftSlantMeasurement(aOther.GetLeftSlantMeasurement());
  SetRightSlantMeasurement(aOther.GetRightSlantMeasurement());
}

// Both parameters deduce the same V, so the field and the value must have exactly the same type.
template <class V>
void TDevice::Set(V& aField, const V& aValue) {
  SafeCall([&] {
    if (SetField(aField, aValue)) Changed();
  });
}

// Strip cutting fixes the direction: with scByLength the result is cdHorizontal even if cdVertical
// is stored.
TCutDirection TDevice::GetFirstCutDirection() const {
  return SafeCall([&] {
    switch (theStripCuts) {
      case scNone: return theFirstCutDirection;
      case scByLength: return cdHorizontal;
      case scByWidth: return cdVertical;
    }
    // Reached only when theStripCuts holds a value outside the three cases.
    throw vm::Exception("Unknown strip cuts!");
  });
}

bool TDevice::GetMaxCutDepthIncludeSheetEdging() const {
  return theStripCuts == scNone && theMaxCutDepthIncludeSheetEdging;
}
bool TDevice::GetMaxCutLengthByLengthOn() const {
  return theStripCuts == scNone && theMaxCutLengthByLengthOn;
}
bool TDevice::GetMaxCutLengthByWidthOn() const {
  return theStripCuts == scNone && theMaxCutLengthByWidthOn;
}

void TDevice::SetTitle(const std::string& aValue) { Set(theTitle, aValue); }
void TDevice::SetDriver(const std::string& aValue) { Set(theDriver, aValue); }
void TDevice::SetCanCrossCuts(bool aValue) { Set(theCanCrossCuts, aValue); }
void TDevice::SetFullCutsOnly(bool aValue) { Set(theFullCutsOnly, aValue); }
void TDevice::SetStripCuts(TStripCutting aValue) { Set(theStripCuts, aValue); }
void TDevice::SetMinCutWidth(uint32_t aValue) { Set(theMinCutWidth, aValue); }
void TDevice::SetEdgingCuts(TEdgingCuts aValue) { Set(theEdgingCuts, aValue); }
void TDevice::SetOriginEdgingCuts(TOriginEdgingCuts aValue) { Set(theOriginEdgingCuts, aValue); }
void TDevice::SetMaxCutDepthOn(bool aValue) { Set(theMaxCutDepthOn, aValue); }
void TDevice::SetMaxCutDepth(uint32_t aValue) { Set(theMaxCutDepth, aValue); }
void TDevice::SetFirstCutDirection(TCutDirection aValue) { Set(theFirstCutDirection, aValue); }
void TDevice::SetMaxCutDepthIncludeSheetEdging(bool aValue) { Set(theMaxCutDepthIncludeSheetEdging, aValue); }
// With strip cutting on, a new value is stored and reported as a change, yet the getter goes on
// returning false until theStripCuts is scNone again.
void TDevice::SetMaxCutLengthByLengthOn(bool aValue) { Set(theMaxCutLengthByLengthOn, aValue); }
void TDevice::SetMaxCutLengthByLength(uint32_t aValue) { Set(theMaxCutLengthByLength, aValue); }
void TDevice::SetMaxCutLengthByWidthOn(bool aValue) { Set(theMaxCutLengthByWidthOn, aValue); }
void TDevice::SetMaxCutLengthByWidth(uint32_t aValue) { Set(theMaxCutLengthByWidth, aValue); }
void TDevice::SetMaterialKind(TMaterialKind aValue) { Set(theMaterialKind, aValue); }
void TDevice::SetCanCutSlants(bool aValue) { Set(theCanCutSlants, aValue); }
void TDevice::SetLeftSlantMeasurement(TSlantMeasurement aValue) { Set(theLeftSlantMeasurement, aValue); }
void TDevice::SetRightSlantMeasurement(TSlantMeasurement aValue) { Set(theRightSlantMeasurement, aValue); }

}  // namespace qv
