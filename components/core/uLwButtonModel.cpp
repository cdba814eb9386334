/*
 * Tracks hover, press and latch state from mouse, key and property events, and asks for a repaint
 * through Update. Buttons enrol themselves in their group on construction and leave on
 * destruction, so the group holds plain pointers and must outlive its buttons. Releases and key
 * clicks change the latch through SetDown, which finds partners by group index.
 */
#include "uLwButtonModel.h"

#include <algorithm>
#include <cmath>

namespace lw {

void TLwButtonGroup::Remove(TLwButtonModel* aButton) { std::erase(theButtons, aButton); }

TLwButtonModel* TLwButtonGroup::FindDownButton(int aGroupIndex) const {
  if (aGroupIndex == 0) return nullptr;
  for (auto* b : theButtons)
    if (b->GroupIndex() == aGroupIndex && b->Down()) return b;
  return nullptr;
}

TLwButtonModel::TLwButtonModel(TLwButtonGroup* aGroup) : theGroup(aGroup) {
  if (theGroup) theGroup->Add(this);
}

TLwButtonModel::~TLwButtonModel() {
  if (theGroup) theGroup->Remove(this);
}

TLwButtonFlags TLwButtonModel::Flags() const {
  TLwButtonFlags f;
  f.Down = fDown || (fMouseDown && fMouseIn) || fSpaceDown;
  f.Pressed = fMouseDown || fSpaceDown;
  f.Hover = fMouseIn;
  f.Focus = fFocus;
  f.Active = fActive;
  f.Enable = fEnabled;
  return f;
}

void TLwButtonModel::SetDown(bool aValue) {
  if (fGroupIndex == 0 || aValue == fDown) return;
  if (aValue) {
    // The partner is looked up before this button goes down, because the search returns the first
    // match and could otherwise return this one.
    TLwButtonModel* other = theGroup ? theGroup->FindDownButton(fGroupIndex) : nullptr;
    fDown = true;
    if (other && other != this) {
      other->fDown = false;
      other->Update();
    }
  } else {
    // Released first so the search cannot find this button itself; when no partner is down, the
    // latch goes back unless all may be up.
    fDown = false;
    bool anyDown = theGroup && theGroup->FindDownButton(fGroupIndex);
    if (!anyDown && !fAllowAllUp) fDown = true;
  }
  // The handler gets fDown by reference, so it can overrule the new state before the repaint.
  if (OnDownChanging) OnDownChanging(fDown);
  Update();
}

void TLwButtonModel::SetGroupIndex(int aValue) {
  if (aValue == fGroupIndex) return;
  fGroupIndex = aValue;
  if (fGroupIndex == 0) {
    fDown = false;
    Update();
  } else if (!fAllowAllUp && !(theGroup && theGroup->FindDownButton(fGroupIndex))) {
    SetDown(true);
  }
}

void TLwButtonModel::SetAllowAllUp(bool aValue) {
  if (aValue == fAllowAllUp) return;
  fAllowAllUp = aValue;
  if (fGroupIndex != 0 && !fAllowAllUp && !(theGroup && theGroup->FindDownButton(fGroupIndex))) SetDown(true);
}

void TLwButtonModel::MousePress(bool aLeftWithoutModifiers) {
  if (!aLeftWithoutModifiers || fMouseDown || fSpaceDown) return;
  fMouseDown = true;
  Update();
}

bool TLwButtonModel::MouseMove(int aX, int aY, int aWidth, int aHeight) {
  // Hover is frozen while the space key holds the button down.
  if (fSpaceDown) return false;
  bool in = aX >= 0 && aX < aWidth && aY >= 0 && aY < aHeight;
  if (in == fMouseIn) return false;
  fMouseIn = in;
  Update();
  return true;
}

bool TLwButtonModel::MouseLeave() {
  if (!fMouseIn) return false;
  fMouseIn = false;
  Update();
  return true;
}

bool TLwButtonModel::MouseRelease(bool aInside) {
  if (!fMouseDown || fSpaceDown) return false;
  fMouseDown = false;
  if (!aInside) {
    Update();
    return false;
  }
  bool before = fDown;
  SetDown(!(fDown && fAllowUp));
  // SetDown returns early when nothing changes, yet the ended press still has to be painted.
  if (fDown == before) Update();
  return CanClick();
}

bool TLwButtonModel::PressClick() {
  bool grouped = fGroupIndex != 0;
  if (!fAllowUp || (!fDown && grouped)) {
    // Clearing the latch first keeps SetDown from returning early on a grouped button that is
    // already down.
    fDown = false;
    SetDown(true);
  } else {
    fDown = false;
    Update();
  }
  return CanClick();
}

bool TLwButtonModel::EnterKey() {
  if (fMouseDown) return false;
  fSpaceDown = false;
  if (!fDown || fGroupIndex != 0) return PressClick();
  return CanClick();
}

bool TLwButtonModel::SpaceKeyDown() {
  if (fMouseDown || fSpaceDown) return false;
  if (fDown && !fAllowAllUp) return CanClick();
  fSpaceDown = true;
  Update();
  return false;
}

void TLwButtonModel::OtherKeyDown() {
  if (fMouseDown || !fSpaceDown) return;
  fSpaceDown = false;
  Update();
}

bool TLwButtonModel::KeyUp(bool aSpace) {
  if (fMouseDown || !fSpaceDown) return false;
  fSpaceDown = false;
  if (!aSpace) {
    Update();
    return false;
  }
  return PressClick();
}

// A flatter area than the picture limits the height, otherwise the width. A 200x100 picture in
// 100x100 becomes 100x50 and, centred, lies at y 25 to 75. Zero sides return the whole area before
// any division.
TLwRect LwPictureRect(int aPW, int aPH, int aCW, int aCH, bool aStretch, bool aProportional, bool aCenter) {
  int w = aPW, h = aPH;
  if (aStretch) {
    if (!aProportional || aCW == 0 || aCH == 0 || aPW == 0 || aPH == 0) return TLwRect{0, 0, aCW, aCH};
    if (double(aCH) / aCW < double(aPH) / aPW) {
      h = aCH;
      w = int(std::nearbyint(double(aCH) * aPW / aPH));
    } else {
      w = aCW;
      h = int(std::nearbyint(double(aCW) * aPH / aPW));
    }
  }
  int x = aCenter ? (aCW - w) / 2 : 0, y = aCenter ? (aCH - h) / 2 : 0;
  return TLwRect{x, y, x + w, y + h};
}

}  // namespace lw
