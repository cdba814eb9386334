// The cutting device entity (see uIDevice.h for the contract).
#pragma once

#include <memory>
#include <string>

#include "uEntityBase.h"
#include "uIDevice.h"

namespace qv {

// Holds one field per setting; the id and the change events come from TEntityImpl. Read settings
// through the getters, also inside the class, when the effective value is wanted: a field may hold
// a value that strip cutting overrides.
class TDevice final : public TEntityImpl<IDevice> {
 public:
  // A device with the defaults below and a new temporary id. Use Create/Copy.
  TDevice();

  static IDevicePtr Create();
  // A new device with a new temporary id and every other value read through
  // aOther's getters (so a strip-cutting device passes on its derived values).
  static IDevicePtr Copy(const IDevice& aOther);

  // The clone shares no id with this device, but it does share the title, so a title check in a
  // store sees two devices with one name.
  IDevicePtr Clone() const override;
  // Takes over the title as well as the cut rules. Hidden values of a strip-cutting source are
  // lost: with scByLength and a stored cdAny, this device ends up storing cdHorizontal.
  void Assign(const IDevice& aOther) override;

  std::string GetTitle() const override { return theTitle; }
  void SetTitle(const std::string& aValue) override;
  std::string GetDriver() const override { return theDriver; }
  void SetDriver(const std::string& aValue) override;
  bool GetCanCrossCuts() const override { return theCanCrossCuts; }
  void SetCanCrossCuts(bool aValue) override;
  bool GetFullCutsOnly() const override { return theFullCutsOnly; }
  void SetFullCutsOnly(bool aValue) override;
  TStripCutting GetStripCuts() const override { return theStripCuts; }
  void SetStripCuts(TStripCutting aValue) override;
  uint32_t GetMinCutWidth() const override { return theMinCutWidth; }
  void SetMinCutWidth(uint32_t aValue) override;
  TEdgingCuts GetEdgingCuts() const override { return theEdgingCuts; }
  void SetEdgingCuts(TEdgingCuts aValue) override;
  TOriginEdgingCuts GetOriginEdgingCuts() const override { return theOriginEdgingCuts; }
  void SetOriginEdgingCuts(TOriginEdgingCuts aValue) override;
  bool GetMaxCutDepthOn() const override { return theMaxCutDepthOn; }
  void SetMaxCutDepthOn(bool aValue) override;
  uint32_t GetMaxCutDepth() const override { return theMaxCutDepth; }
  void SetMaxCutDepth(uint32_t aValue) override;
  // Throws when theStripCuts has an unknown value; the other derived getters then return false.
  TCutDirection GetFirstCutDirection() const override;
  void SetFirstCutDirection(TCutDirection aValue) override;
  // True only without strip cutting and with the stored flag set.
  bool GetMaxCutDepthIncludeSheetEdging() const override;
  void SetMaxCutDepthIncludeSheetEdging(bool aValue) override;
  bool GetMaxCutLengthByLengthOn() const override;
  void SetMaxCutLengthByLengthOn(bool aValue) override;
  uint32_t GetMaxCutLengthByLength() const override { return theMaxCutLengthByLength; }
  void SetMaxCutLengthByLength(uint32_t aValue) override;
  bool GetMaxCutLengthByWidthOn() const override;
  void SetMaxCutLengthByWidthOn(bool aValue) override;
  uint32_t GetMaxCutLengthByWidth() const override { return theMaxCutLengthByWidth; }
  void SetMaxCutLengthByWidth(uint32_t aValue) override;
  TMaterialKind GetMaterialKind() const override { return theMaterialKind; }
  void SetMaterialKind(TMaterialKind aValue) override;
  bool GetCanCutSlants() const override { return theCanCutSlants; }
  void SetCanCutSlants(bool aValue) override;
  TSlantMeasurement GetLeftSlantMeasurement() const override { return theLeftSlantMeasurement; }
  void SetLeftSlantMeasurement(TSlantMeasurement aValue) override;
  TSlantMeasurement GetRightSlantMeasurement() const override { return theRightSlantMeasurement; }
  void SetRightSlantMeasurement(TSlantMeasurement aValue) override;

  // The value the next device will take as its temporary id (for tests).
  static int64_t PeekNextTempId();

 private:
  // Defined in uDevice.cpp, so it can be used only there.
  template <class V>
  void Set(V& aField, const V& aValue);
  // Copies aOther's values through its getters and this device's setters.
  void AssignValues(const IDevice& aOther);

  std::string theTitle;
  std::string theDriver;
  bool theCanCrossCuts = false;
  bool theFullCutsOnly = true;
  // Decides how theFirstCutDirection and the flags for sheet edging and the two length limits are
  // read. Changing it leaves those fields alone, so going back to scNone brings their stored
  // values back.
  TStripCutting theStripCuts = scNone;
  uint32_t theMinCutWidth = 0;
  TEdgingCuts theEdgingCuts = ecOptimal;
  TOriginEdgingCuts theOriginEdgingCuts = oecDefault;
  // Unlike the length limit switches, this one is reported as stored, whatever the strip cutting.
  bool theMaxCutDepthOn = false;
  // Kept apart from its switch, so turning the limit off and on again does not lose the number.
  uint32_t theMaxCutDepth = 100;
  // Reported only while theStripCuts is scNone.
  TCutDirection theFirstCutDirection = cdAny;
  bool theMaxCutDepthIncludeSheetEdging = false;
  bool theMaxCutLengthByLengthOn = false;
  // The getter returns this number even when the limit is off, so callers must ask
  // GetMaxCutLengthByLengthOn first.
  uint32_t theMaxCutLengthByLength = 100000;
  bool theMaxCutLengthByWidthOn = false;
  uint32_t theMaxCutLengthByWidth = 100000;
  TMaterialKind theMaterialKind = mk2D;
  bool theCanCutSlants = false;
  TSlantMeasurement theLeftSlantMeasurement = smFromMiddleToRight;
  TSlantMeasurement theRightSlantMeasurement = smFromMiddleToLeft;
};

}  // namespace qv
