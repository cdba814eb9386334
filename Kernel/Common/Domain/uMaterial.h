// The material entity (see uIMaterial.h).
#pragma once

#include <memory>
#include <string>

#include "uEntityBase.h"
#include "uIMaterial.h"
#include "uNotifyEvent.h"
#include "uStandardSheetChangeEvent.h"

namespace qv {

// Holds the cutting and editing settings of one material, with shared links to a device and a
// sheet collection. Simple setters go through Set, which reports a change only if the field really
// took a new value; SetDevice and SetAllowEdgeCuts have bodies of their own because the device can
// rule out edge cuts. Sheet events are passed on separately and do not call Changed. Objects must
// come from Create or Copy, since a bare constructor call leaves the sheet collection null and the
// handlers unsubscribed.
class TMaterial final : public TEntityImpl<IMaterial> {
 public:
  TMaterial();
  // Also copes with an object that was constructed but never wired: it then returns before
  // touching the null handlers and collection.
  ~TMaterial() override;

  // Returns a wired material with the default values below and a new sheet collection.
  static IMaterialPtr Create();
  // A new material with aOther's values, the same device, copies of its standard
  // sheets (with temporary ids) and a new temporary id. No event fires.
  static IMaterialPtr Copy(const IMaterial& aOther);

  std::string GetTitle() const override { return theTitle; }
  void SetTitle(const std::string& aValue) override { Set(theTitle, aValue); }
  TMaterialKind GetKind() const override { return theKind; }
  void SetKind(TMaterialKind aValue) override { Set(theKind, aValue); }
  uint32_t GetWidth() const override { return theWidth; }
  void SetWidth(uint32_t aValue) override { Set(theWidth, aValue); }
  uint32_t GetThickness() const override { return theThickness; }
  void SetThickness(uint32_t aValue) override { Set(theThickness, aValue); }
  bool GetHasOrnament() const override { return theHasOrnament; }
  void SetHasOrnament(bool aValue) override { Set(theHasOrnament, aValue); }
  bool GetCanRotate() const override { return theCanRotate; }
  void SetCanRotate(bool aValue) override { Set(theCanRotate, aValue); }
  bool GetCanMirror() const override { return theCanMirror; }
  void SetCanMirror(bool aValue) override { Set(theCanMirror, aValue); }
  uint32_t GetSurplus() const override { return theSurplus; }
  void SetSurplus(uint32_t aValue) override { Set(theSurplus, aValue); }
  bool GetSurplusEditable() const override { return theSurplusEditable; }
  void SetSurplusEditable(bool aValue) override { Set(theSurplusEditable, aValue); }
  uint32_t GetMargin() const override { return theMargin; }
  void SetMargin(uint32_t aValue) override { Set(theMargin, aValue); }
  bool GetMarginEditable() const override { return theMarginEditable; }
  void SetMarginEditable(bool aValue) override { Set(theMarginEditable, aValue); }
  uint32_t GetDefaultEdging() const override { return theDefaultEdging; }
  void SetDefaultEdging(uint32_t aValue) override { Set(theDefaultEdging, aValue); }
  TCuttingDimensions GetCuttingDimensions() const override { return theCuttingDimensions; }
  void SetCuttingDimensions(TCuttingDimensions aValue) override { Set(theCuttingDimensions, aValue); }
  bool GetBandable() const override { return theBandable; }
  void SetBandable(bool aValue) override { Set(theBandable, aValue); }
  bool GetGrindable() const override { return theGrindable; }
  void SetGrindable(bool aValue) override { Set(theGrindable, aValue); }
  bool GetColorable() const override { return theColorable; }
  void SetColorable(bool aValue) override { Set(theColorable, aValue); }
  IDevicePtr GetDevice() const override { return theDevice; }
  // Moves the change subscription from the old device to the new one and clears the edge-cut flag
  // if the new device demands it. Null is accepted and leaves the flag as it was.
  void SetDevice(const IDevicePtr& aValue) override;
  bool GetReuseWaste() const override { return theReuseWaste; }
  void SetReuseWaste(bool aValue) override { Set(theReuseWaste, aValue); }
  uint32_t GetMinShorterRecycleSize() const override { return theMinShorterRecycleSize; }
  void SetMinShorterRecycleSize(uint32_t aValue) override { Set(theMinShorterRecycleSize, aValue); }
  uint32_t GetMinLongerRecycleSize() const override { return theMinLongerRecycleSize; }
  void SetMinLongerRecycleSize(uint32_t aValue) override { Set(theMinLongerRecycleSize, aValue); }
  uint32_t GetPrefShorterRecycleSize() const override { return thePrefShorterRecycleSize; }
  void SetPrefShorterRecycleSize(uint32_t aValue) override { Set(thePrefShorterRecycleSize, aValue); }
  uint32_t GetPrefLongerRecycleSize() const override { return thePrefLongerRecycleSize; }
  void SetPrefLongerRecycleSize(uint32_t aValue) override { Set(thePrefLongerRecycleSize, aValue); }
  uint32_t GetKerf() const override { return theKerf; }
  void SetKerf(uint32_t aValue) override { Set(theKerf, aValue); }
  uint32_t GetKerfShortfall() const override { return theKerfShortfall; }
  void SetKerfShortfall(uint32_t aValue) override { Set(theKerfShortfall, aValue); }
  bool GetAllowEdgeCuts() const override { return theAllowEdgeCuts; }
  // Has no effect while the device reports a non-zero minimum cut width; the flag stays false
  // then.
  void SetAllowEdgeCuts(bool aValue) override;
  bool GetRecycleEdgingOn() const override { return theRecycleEdgingOn; }
  void SetRecycleEdgingOn(bool aValue) override { Set(theRecycleEdgingOn, aValue); }
  uint32_t GetRecycleEdging() const override { return theRecycleEdging; }
  void SetRecycleEdging(uint32_t aValue) override { Set(theRecycleEdging, aValue); }
  bool GetStackCutting() const override { return theStackCutting; }
  void SetStackCutting(bool aValue) override { Set(theStackCutting, aValue); }
  uint32_t GetStackSize() const override { return theStackSize; }
  void SetStackSize(uint32_t aValue) override { Set(theStackSize, aValue); }
  bool GetAllowPartialStack() const override { return theAllowPartialStack; }
  void SetAllowPartialStack(bool aValue) override { Set(theAllowPartialStack, aValue); }
  uint32_t GetMinStackSize() const override { return theMinStackSize; }
  void SetMinStackSize(uint32_t aValue) override { Set(theMinStackSize, aValue); }

  // The effective sizes are computed on each call from the stored size and theReuseWaste, so they
  // need no update when either changes. Use the plain getters to show or edit the stored values.
  uint32_t GetEffectiveMinShorterRecycleSize() const override { return Effective(theMinShorterRecycleSize); }
  uint32_t GetEffectiveMinLongerRecycleSize() const override { return Effective(theMinLongerRecycleSize); }
  uint32_t GetEffectivePrefShorterRecycleSize() const override { return Effective(thePrefShorterRecycleSize); }
  uint32_t GetEffectivePrefLongerRecycleSize() const override { return Effective(thePrefLongerRecycleSize); }

  // Hands out the live collection, not a copy: adding or removing sheets through it raises this
  // material's own sheet events.
  std::shared_ptr<IStandardSheets> GetStandardSheets() const override { return theStandardSheets; }
  std::shared_ptr<IStandardSheetChangeEvent> OnStandardSheetAdded() const override { return theOnStandardSheetAdded; }
  std::shared_ptr<IStandardSheetChangeEvent> OnStandardSheetRemoved() const override {
    return theOnStandardSheetRemoved;
  }
  std::shared_ptr<IStandardSheetChangeEvent> OnStandardSheetChanged() const override {
    return theOnStandardSheetChanged;
  }
  // Unlike Copy, keeps this object with its subscribers and goes through the setters, so listeners
  // hear of the differences. Assigning a material to itself does nothing.
  void Assign(const IMaterial& aOther) override;

 private:
  // Common body of the simple setters. It applies no range check or cross-field rule; a setter
  // that needs one must have its own body, as SetDevice does.
  template <class V>
  void Set(V& aField, const V& aValue) {
    SafeCall([&] {
      if (SetField(aField, aValue)) Changed();
    });
  }
  // With waste reuse off, returns the largest signed 32-bit value, a threshold that no smaller
  // size can reach. A stored 2000 yields 2000 with reuse on and 2147483647 with it off; the stored
  // value survives, so switching reuse on again restores 2000.
  uint32_t Effective(uint32_t aSize) const { return theReuseWaste ? aSize : 2147483647u; }
  // Tells whether the current device forces theAllowEdgeCuts to false.
  bool DeviceHasNarrowestStrip() const;
  // To be called once per object, after theStandardSheets is set. A second call would replace the
  // handlers while the first set stayed subscribed.
  void Wire();

  std::string theTitle = "";
  TMaterialKind theKind = mkUnknown;
  uint32_t theWidth = 0;
  uint32_t theThickness = 0;
  bool theHasOrnament = false;
  bool theCanRotate = false;
  bool theCanMirror = false;
  uint32_t theSurplus = 0;
  bool theSurplusEditable = true;
  uint32_t theMargin = 0;
  bool theMarginEditable = true;
  uint32_t theDefaultEdging = 0;
  TCuttingDimensions theCuttingDimensions = cdNet;
  bool theBandable = false;
  bool theGrindable = false;
  bool theColorable = false;
  // May be null. Whenever it is replaced, the change subscription has to move with it, so after
  // wiring it should be changed only through SetDevice.
  IDevicePtr theDevice;
  bool theReuseWaste = true;
  // The four recycle sizes are stored as given even while reuse is off; only the effective getters
  // take theReuseWaste into account.
  uint32_t theMinShorterRecycleSize = 2000;
  uint32_t theMinLongerRecycleSize = 2000;
  uint32_t thePrefShorterRecycleSize = 6000;
  uint32_t thePrefLongerRecycleSize = 6000;
  uint32_t theKerf = 0;
  uint32_t theKerfShortfall = 0;
  // Stays false while the device has a non-zero minimum cut width. Code that writes it directly
  // must keep to that.
  bool theAllowEdgeCuts = false;
  bool theRecycleEdgingOn = false;
  uint32_t theRecycleEdging = 0;
  bool theStackCutting = false;
  uint32_t theStackSize = 1;
  bool theAllowPartialStack = false;
  uint32_t theMinStackSize = 1;
  // Set once by Create or Copy and then kept for the object's life, because the handlers are
  // subscribed to this very object.
  std::shared_ptr<IStandardSheets> theStandardSheets;
  // The three outgoing sheet events exist from construction on, so they can be subscribed to
  // before any sheet is added.
  std::shared_ptr<IStandardSheetChangeEvent> theOnStandardSheetAdded;
  std::shared_ptr<IStandardSheetChangeEvent> theOnStandardSheetRemoved;
  std::shared_ptr<IStandardSheetChangeEvent> theOnStandardSheetChanged;
  // The handlers are kept as members because Remove needs the same pointers that were added, and
  // as the concrete adapter types because the destructor calls Detach on them.
  std::shared_ptr<TNotifyEventHandler> theOnDeviceChangeHandler;
  std::shared_ptr<TStandardSheetChangeEventHandler> theOnStandardSheetAddedHandler;
  std::shared_ptr<TStandardSheetChangeEventHandler> theOnStandardSheetRemovedHandler;
  std::shared_ptr<TNotifyEventHandler> theOnStandardSheetChangedHandler;
};

}  // namespace qv
