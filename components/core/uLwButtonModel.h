// Press, hover, focus and latching state of the picture button, apart from any
// toolkit: six flags choose one of 64 pictures; grouped buttons latch down one at a
// time. The widget feeds mouse and key events in and paints the chosen picture.
#pragma once

#include <functional>
#include <vector>

#include "uLwAnimation.h"

namespace lw {

struct TLwButtonFlags {
  bool Down = false, Pressed = false, Hover = false, Focus = false, Active = false, Enable = true;
  // Down*32 + Pressed*16 + Hover*8 + Focus*4 + Active*2 + Enable.
  int Index() const { return Down * 32 + Pressed * 16 + Hover * 8 + Focus * 4 + Active * 2 + Enable; }
};

class TLwButtonModel;

// The buttons of one owner, among which a group index finds its partners.
class TLwButtonGroup {
 public:
  void Add(TLwButtonModel* aButton) { theButtons.push_back(aButton); }
  void Remove(TLwButtonModel* aButton);
  // The first button with that non-zero group index that is down (may be the asker).
  TLwButtonModel* FindDownButton(int aGroupIndex) const;

 private:
  std::vector<TLwButtonModel*> theButtons;
};

class TLwButtonModel {
 public:
  explicit TLwButtonModel(TLwButtonGroup* aGroup = nullptr);
  ~TLwButtonModel();
  TLwButtonModel(const TLwButtonModel&) = delete;
  TLwButtonModel& operator=(const TLwButtonModel&) = delete;

  TLwButtonFlags Flags() const;

  bool Down() const { return fDown; }
  // Only a grouped button latches; the last down button of a group stays down
  // unless AllowAllUp.
  void SetDown(bool aValue);
  int GroupIndex() const { return fGroupIndex; }
  void SetGroupIndex(int aValue);
  bool AllowAllUp() const { return fAllowAllUp; }
  void SetAllowAllUp(bool aValue);
  bool AllowUp() const { return fAllowUp; }
  void SetAllowUp(bool aValue) { fAllowUp = aValue; }

  void SetFocus(bool aValue) { fFocus = aValue; }
  void SetActive(bool aValue) { fActive = aValue; }
  void SetEnabled(bool aValue) { fEnabled = aValue; }
  bool Hovered() const { return fMouseIn; }
  void SetHovered(bool aValue) { fMouseIn = aValue; }
  bool MouseDown() const { return fMouseDown; }
  bool SpaceDown() const { return fSpaceDown; }

  // Events; each returns true when the button is clicked by it.
  void MousePress(bool aLeftWithoutModifiers);
  // Returns whether the hover flag changed.
  bool MouseMove(int aX, int aY, int aWidth, int aHeight);
  bool MouseRelease(bool aInside);
  bool MouseLeave();  // returns whether the hover flag changed
  bool EnterKey();
  bool SpaceKeyDown();
  void OtherKeyDown();
  bool KeyUp(bool aSpace);
  // The click goes through only while no mouse or space press is in progress.
  bool CanClick() const { return !fMouseDown && !fSpaceDown; }

  std::function<void(bool&)> OnDownChanging;
  std::function<void()> OnUpdate;

 private:
  void Update() {
    if (OnUpdate) OnUpdate();
  }
  bool PressClick();
  TLwButtonGroup* theGroup;
  bool fDown = false, fMouseDown = false, fMouseIn = false, fSpaceDown = false;
  bool fFocus = false, fActive = false, fEnabled = true;
  bool fAllowAllUp = false, fAllowUp = true;
  int fGroupIndex = 0;
};

// Where the picture goes: its own size, or stretched (proportionally, rounded halves
// to even), and centred when asked.
TLwRect LwPictureRect(int aPW, int aPH, int aCW, int aCH, bool aStretch, bool aProportional, bool aCenter);

}  // namespace lw
