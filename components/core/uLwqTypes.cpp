/*
 * Builds the display text of shortcuts and reports changes of user rights and of the user profile.
 * The setters store the new value before they notify, so a receiver already reads the new state,
 * and an equal value ends the call early. Both Assign methods notify without comparing.
 */
#include "uLwqTypes.h"

namespace lw {

// Indexed by the ordinal of TLwqState, so the order must follow that enumeration.
const std::array<const char*, LwqStateCount> LwqDefaultStateNames = {"Edit", "Insert", "Browse", "Select",
                                                                    "Please wait..."};

namespace {

std::string KeyName(uint8_t aKey) {
  switch (aKey) {
    case vk::Back: return "BkSp";
    case vk::Tab: return "Tab";
    case vk::Return: return "Enter";
    case vk::Escape: return "Esc";
    case vk::Space: return "Space";
    case vk::Prior: return "PgUp";
    case vk::Next: return "PgDn";
    case vk::End: return "End";
    case vk::Home: return "Home";
    case vk::Left: return "Left";
    case vk::Up: return "Up";
    case vk::Right: return "Right";
    case vk::Down: return "Down";
    case vk::Insert: return "Ins";
    case vk::Delete: return "Del";
    default: break;
  }
  // Virtual-key codes of digits and letters equal their ASCII codes, so the code is the text.
  if ((aKey >= '0' && aKey <= '9') || (aKey >= 'A' && aKey <= 'Z')) return std::string(1, char(aKey));
  // Covers F1 to F24: 0x7B minus 0x70 plus 1 gives "F12".
  if (aKey >= vk::F1 && aKey <= vk::F1 + 23) return "F" + std::to_string(aKey - vk::F1 + 1);
  // The digits of the numeric keypad: 0x65 gives "Num 5".
  if (aKey >= 0x60 && aKey <= 0x69) return "Num " + std::to_string(aKey - 0x60);
  return {};
}

}  // namespace

// The low byte is named first, so modifiers without a named key give no text: 0x4053 gives
// "Ctrl+S", 0x4000 alone gives an empty one.
std::string ShortCutToText(TShortCut aShortCut) {
  std::string name = KeyName(uint8_t(aShortCut & 0xFF));
  if (name.empty()) return {};
  std::string text;
  if (aShortCut & scShift) text += "Shift+";
  if (aShortCut & scCtrl) text += "Ctrl+";
  if (aShortCut & scAlt) text += "Alt+";
  return text + name;
}

// A shortcut without text still gets its brackets: "<> " and the name.
std::string LwqHotKeyText(TShortCut aShortCut, const std::string& aName) {
  return "<" + ShortCutToText(aShortCut) + "> " + aName + "   ";
}

void TLwqUserRights::Notify() {
  if (fControl) fControl->RightsChanged();
}

void TLwqUserRights::SetVisibleRight(TLwqUserGroups aValue) {
  // Masking precedes the comparison, so 255 counts as equal to a stored 127 and notifies nobody.
  aValue &= LwqAllUserGroups;
  if (aValue == fVisibleRight) return;
  fVisibleRight = aValue;
  Notify();
}

void TLwqUserRights::SetEnabledRight(TLwqUserGroups aValue) {
  aValue &= LwqAllUserGroups;
  if (aValue == fEnabledRight) return;
  fEnabledRight = aValue;
  Notify();
}

// Writes the fields directly, because going through the two setters could notify twice.
void TLwqUserRights::Assign(const TLwqUserRights& aOther) {
  fVisibleRight = aOther.fVisibleRight;
  fEnabledRight = aOther.fEnabledRight;
  Notify();
}

void TLwqUserProfile::Changed() {
  if (OnProfileChange) OnProfileChange(*this);
}

void TLwqUserProfile::SetGroup(TLwqUserGroup aValue) {
  if (aValue == fGroup) return;
  fGroup = aValue;
  Changed();
}

void TLwqUserProfile::SetName(const std::string& aValue) {
  if (aValue == fName) return;
  fName = aValue;
  Changed();
}

void TLwqUserProfile::SetLogin(const std::string& aValue) {
  if (aValue == fLogin) return;
  fLogin = aValue;
  Changed();
}

// Assigning a profile to itself skips the copying but still raises the event. The event comes
// after all three fields are set, so its handler never sees a half-copied profile.
void TLwqUserProfile::Assign(const TLwqUserProfile& aOther) {
  if (&aOther != this) {
    fGroup = aOther.fGroup;
    fName = aOther.fName;
    fLogin = aOther.fLogin;
  }
  Changed();
}

}  // namespace lw
