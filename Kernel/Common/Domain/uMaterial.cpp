/*
 * Builds materials, copies values between them and keeps each one linked to its device and
 * standard sheets. Create and Copy first set up the sheet collection and then call Wire, which
 * subscribes handlers that capture the raw material pointer; the destructor detaches and removes
 * them again. Notices from the collection and its sheets are republished as the material's own
 * sheet events, while a device change is reported through Changed. A device with a non-zero
 * minimum cut width forces edge cuts off, a rule applied when the device is set, when it changes
 * and when the flag is set.
 */
#include "uMaterial.h"

#include "uIDevice.h"
#include "uStandardSheet.h"

namespace qv {

namespace {
// One counter serves all materials, so created and copied ones draw their temporary ids from the
// same sequence.
TTempIdCounter theMaterialTempIds;
}

// Creates only the outgoing events. The sheet collection and the handlers are still null until
// Create or Copy supplies them.
TMaterial::TMaterial()
    : TEntityImpl(theMaterialTempIds.Take()),
      theOnStandardSheetAdded(TStandardSheetChangeEventMulticast::Create()),
      theOnStandardSheetRemoved(TStandardSheetChangeEventMulticast::Create()),
      theOnStandardSheetChanged(TStandardSheetChangeEventMulticast::Create()) {}

TMaterial::~TMaterial() {
  if (!theOnStandardSheetChangedHandler) return;  // never wired
  // Detach comes first because the callbacks hold a raw pointer to this object, while sheets,
  // collection and device are shared and may outlive it.
  theOnDeviceChangeHandler->Detach();
  theOnStandardSheetAddedHandler->Detach();
  theOnStandardSheetRemovedHandler->Detach();
  theOnStandardSheetChangedHandler->Detach();
  for (int32_t i = 0; i < theStandardSheets->GetCount(); ++i)
    theStandardSheets->GetItem(i)->OnChange()->Remove(theOnStandardSheetChangedHandler);
  theStandardSheets->OnAdd()->Remove(theOnStandardSheetAddedHandler);
  theStandardSheets->OnRemove()->Remove(theOnStandardSheetRemovedHandler);
  if (theDevice) theDevice->OnChange()->Remove(theOnDeviceChangeHandler);
}

// Creates the handlers and subscribes them to the collection, its sheets and the device.
void TMaterial::Wire() {
  theOnDeviceChangeHandler = TNotifyEventHandler::CreatePlain([this] {
    // The flag is cleared before Changed, so listeners already see the corrected value and one
    // notice covers both changes.
    if (DeviceHasNarrowestStrip()) theAllowEdgeCuts = false;
    Changed();
  });
  theOnStandardSheetChangedHandler = TNotifyEventHandler::Create([this](const TSender& aSender) {
    auto sheet = std::dynamic_pointer_cast<IStandardSheet>(aSender);
    // The index is looked up at the time of the change, since earlier additions or removals may
    // have moved the sheet.
    theOnStandardSheetChanged->Invoke(SelfAs<IInterface>(), sheet, theStandardSheets->IndexOf(sheet));
  });
  theOnStandardSheetAddedHandler = TStandardSheetChangeEventHandler::Create(
      [this](const TSender&, const std::shared_ptr<IStandardSheet>& aSheet, int32_t aIndex) {
        theOnStandardSheetAdded->Invoke(SelfAs<IInterface>(), aSheet, aIndex);
        // Subscribing after the republished event means that listeners learn of the sheet before
        // this handler can report a change to it.
        aSheet->OnChange()->Add(theOnStandardSheetChangedHandler);
      });
  theOnStandardSheetRemovedHandler = TStandardSheetChangeEventHandler::Create(
      [this](const TSender&, const std::shared_ptr<IStandardSheet>& aSheet, int32_t aIndex) {
        // Unsubscribing first keeps a listener that edits the removed sheet from causing a changed
        // event for a sheet no longer in the collection.
        aSheet->OnChange()->Remove(theOnStandardSheetChangedHandler);
        theOnStandardSheetRemoved->Invoke(SelfAs<IInterface>(), aSheet, aIndex);
      });
  // Sheets already present, as after Copy, were added before the subscription below and would not
  // reach the added handler, so they are subscribed here.
  for (int32_t i = 0; i < theStandardSheets->GetCount(); ++i)
    theStandardSheets->GetItem(i)->OnChange()->Add(theOnStandardSheetChangedHandler);
  theStandardSheets->OnAdd()->Add(theOnStandardSheetAddedHandler);
  theStandardSheets->OnRemove()->Add(theOnStandardSheetRemovedHandler);
  if (theDevice) theDevice->OnChange()->Add(theOnDeviceChangeHandler);
}

IMaterialPtr TMaterial::Create() {
  auto m = std::make_shared<TMaterial>();
  m->theStandardSheets = TStandardSheets::Create();
  m->Wire();
  return m;
}

IMaterialPtr TMaterial::Copy(const IMaterial& aOther) {
  // Fields are written directly instead of through setters: nothing is wired yet, and SetDevice
  // would use a handler that does not exist until Wire.
  auto m = std::make_shared<TMaterial>();
  m->theTitle = aOther.GetTitle();
  m->theKind = aOther.GetKind();
  m->theWidth = aOther.GetWidth();
  m->theThickness = aOther.GetThickness();
  m->theHasOrnament = aOther.GetHasOrnament();
  m->theCanRotate = aOther.GetCanRotate();
  m->theCanMirror = aOther.GetCanMirror();
  m->theSurplus = aOther.GetSurplus();
  m->theSurplusEditable = aOther.GetSurplusEditable();
  m->theMargin = aOther.GetMargin();
  m->theMarginEditable = aOther.GetMarginEditable();
  m->theDefaultEdging = aOther.GetDefaultEdging();
  m->theCuttingDimensions = aOther.GetCuttingDimensions();
  m->theBandable = aOther.GetBandable();
  m->theGrindable = aOther.GetGrindable();
  m->theColorable = aOther.GetColorable();
  m->theDevice = aOther.GetDevice();
  m->theReuseWaste = aOther.GetReuseWaste();
  m->theMinShorterRecycleSize = aOther.GetMinShorterRecycleSize();
  m->theMinLongerRecycleSize = aOther.GetMinLongerRecycleSize();
  m->thePrefShorterRecycleSize = aOther.GetPrefShorterRecycleSize();
  m->thePrefLongerRecycleSize = aOther.GetPrefLongerRecycleSize();
  m->theKerf = aOther.GetKerf();
  m->theKerfShortfall = aOther.GetKerfShortfall();
  m->theAllowEdgeCuts = aOther.GetAllowEdgeCuts();
  m->theRecycleEdgingOn = aOther.GetRecycleEdgingOn();
  m->theRecycleEdging = aOther.GetRecycleEdging();
  m->theStackCutting = aOther.GetStackCutting();
  m->theStackSize = aOther.GetStackSize();
  m->theAllowPartialStack = aOther.GetAllowPartialStack();
  m->theMinStackSize = aOther.GetMinStackSize();
  // Must precede Wire, which subscribes to this collection object and to the sheets in it.
  m->theStandardSheets = TStandardSheets::Copy(*aOther.GetStandardSheets());
  m->Wire();
  return m;
}

// False without a device, so a material with none may allow edge cuts freely.
bool TMaterial::DeviceHasNarrowestStrip() const { return theDevice && theDevice->GetMinCutWidth() != 0; }

void TMaterial::SetDevice(const IDevicePtr& aValue) {
  SafeCall([&] {
    // Compares pointers: setting the same device again does nothing, which also prevents a second
    // subscription.
    if (aValue == theDevice) return;
    // The old device must be released before theDevice is overwritten, or its changes would go on
    // reaching this material.
    if (theDevice) theDevice->OnChange()->Remove(theOnDeviceChangeHandler);
    theDevice = aValue;
    if (theDevice) {
      if (DeviceHasNarrowestStrip()) theAllowEdgeCuts = false;
      theDevice->OnChange()->Add(theOnDeviceChangeHandler);
    }
    Changed();
  });
}

void TMaterial::SetAllowEdgeCuts(bool aValue) {
  SafeCall([&] {
    // While the device has a non-zero minimum cut width the call is ignored silently, without an
    // error or a change notice.
    if (aValue == theAllowEdgeCuts || DeviceHasNarrowestStrip()) return;
    theAllowEdgeCuts = aValue;
    Changed();
  });
}

void TMaterial::Assign(const IMaterial& aOther) {
  SafeCall([&] {
    if (&aOther == this) return;
    WithUpdate([&] {
      SetTitle(aOther.GetTitle());
      SetKind(aOther.GetKind());
      SetWidth(aOther.GetWidth());
      SetThickness(aOther.GetThickness());
      SetHasOrnament(aOther.GetHasOrnament());
      SetSurplus(aOther.GetSurplus());
      SetSurplusEditable(aOther.GetSurplusEditable());
      SetMargin(aOther.GetMargin());
      SetMarginEditable(aOther.GetMarginEditable());
      SetDefaultEdging(aOther.GetDefaultEdging());
      SetCuttingDimensions(aOther.GetCuttingDimensions());
      SetBandable(aOther.GetBandable());
      SetGrindable(aOther.GetGrindable());
      SetColorable(aOther.GetColorable());
      // Must run before SetAllowEdgeCuts below. If the old device forbids edge cuts and the new
      // one permits them, setting the flag first would be ignored and the value lost.
      SetDevice(aOther.GetDevice());
      SetReuseWaste(aOther.GetReuseWaste());
      SetMinShorterRecycleSize(aOther.GetMinShorterRecycleSize());
      SetMinLongerRecycleSize(aOther.GetMinLongerRecycleSize());
      SetPrefShorterRecycleSize(aOther.GetPrefShorterRecycleSize());
      SetPrefLongerRecycleSize(aOther.GetPrefLongerRecycleSize());
      SetKerf(aOther.GetKerf());
      SetKerfShortfall(aOther.GetKerfShortfall());
      SetAllowEdgeCuts(aOther.GetAllowEdgeCuts());
      SetRecycleEdgingOn(aOther.GetRecycleEdgingOn());
      SetRecycleEdging(aOther.GetRecycleEdging());
      SetStackCutting(aOther.GetStackCutting());
      SetStackSize(aOther.GetStackSize());
      SetAllowPartialStack(aOther.GetAllowPartialStack());
      SetMinStackSize(aOther.GetMinStackSize());
      // Fills the existing collection instead of replacing it, so the subscriptions made by Wire
      // remain on the right object.
      theStandardSheets->Assign(*aOther.GetStandardSheets());
    });
  });
}

}  // namespace qv
