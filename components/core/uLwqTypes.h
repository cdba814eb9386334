// Shared vocabulary of the language library: window states, user groups and their
// bit sets, the caption record of a translatable text, the library's exception, the
// message numbers its pieces exchange, the hot-key text and the two small objects
// for user rights and the signed-in user's profile.
//
// Sets are one byte, bit n for ordinal n, as the form files stored them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "uVmExceptions.h"

namespace lw {

enum class TLwqState : uint8_t { sEdit = 0, sInsert = 1, sBrowse = 2, sSelect = 3, sReset = 4 };
inline constexpr int LwqStateCount = 5;
using TLwqStates = uint8_t;

enum class TLwqHotKeyStyle : uint8_t { hksAlwaysActive = 0, hksActiveWhenFocused = 1 };

enum class TLwqUserGroup : uint8_t {
  ugAdministrators = 0,
  ugPriviligedUser = 1,
  ugAdvancedUser = 2,
  ugUser = 3,
  ugGuest = 4,
  ugBackupOperator = 5,
  ugDataControler = 6
};
using TLwqUserGroups = uint8_t;
inline constexpr TLwqUserGroups LwqAllUserGroups = 127;

constexpr uint8_t LwqBit(TLwqState aState) { return uint8_t(1u << unsigned(aState)); }
constexpr uint8_t LwqBit(TLwqUserGroup aGroup) { return uint8_t(1u << unsigned(aGroup)); }
constexpr bool LwqHas(TLwqStates aSet, TLwqState aState) { return (aSet & LwqBit(aState)) != 0; }
// A rights set allows a group when the group's bit is set.
constexpr bool LwqAllows(TLwqUserGroups aSet, TLwqUserGroup aGroup) { return (aSet & LwqBit(aGroup)) != 0; }

// Caption ids per window state.
using TLwqStateIndices = std::array<int32_t, LwqStateCount>;

// One translatable text of a control.
struct TLwqCaptionData {
  int32_t Id = -1;      // caption id in the translation store; -1: not translated
  std::string DefText;  // the text as designed (for a hot name: the hot name itself)
  std::string Suffix;   // appended to the translated text
};

using vm::Exception;
VM_DECLARE_EXCEPTION(ELwqError, Exception);

extern const std::array<const char*, LwqStateCount> LwqDefaultStateNames;

// Messages between the pieces of the language library. On our side they are virtual
// calls of the language-aware controls and windows; the numbers name them in logs.
enum TLwqMessage : uint32_t {
  LWQ_STATECHANGED = 0x500,
  LWQ_HOTKEY = 0x501,
  LWQ_GETHOTKEYTEXT = 0x502,
  LWQ_REBUILDKEYTEXT = 0x503,
  LWQ_RIGHTSCHANGED = 0x504,
  LWQ_CONTROLCHANGED = 0x505,
  LWQ_DOHOTKEY = 0x506,
  LWQ_UPDATELANGUAGE = 0x507,
  LWQ_ISLWQCONTROL = 0x508,
  LWQ_SETCAPTION = 0x509,
  LWQ_SETHINT = 0x50A,
  LWQ_SETHOTNAME = 0x50B,
  LWQ_GETCAPTIONDATA = 0x50C,
  LWQ_GETHINTDATA = 0x50D,
  LWQ_GETHOTNAMEDATA = 0x50E,
  LWQ_GETWINDOW = 0x50F,
  LWQ_GETLWQMAIN = 0x510
};

// Shortcuts are the classic 16-bit words: the virtual-key code in the low byte and
// the modifier bits below.
using TShortCut = uint16_t;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
inline constexpr TShortCut scNone = 0;

// Virtual-key codes the library names.
namespace vk {
inline constexpr uint8_t Back = 0x08, Tab = 0x09, Return = 0x0D, Escape = 0x1B, Space = 0x20,
                         Prior = 0x21, Next = 0x22, End = 0x23, Home = 0x24, Left = 0x25, Up = 0x26,
                         Right = 0x27, Down = 0x28, Insert = 0x2D, Delete = 0x2E, F1 = 0x70;
}

// "Shift+Ctrl+Alt+Key" text of a shortcut; the empty text for scNone or a key with
// no name.
std::string ShortCutToText(TShortCut aShortCut);
// "<" + shortcut text + "> " + name + three blanks.
std::string LwqHotKeyText(TShortCut aShortCut, const std::string& aName);

// What the rights and the profile tell their owners.
class ILwqRightsReceiver {
 public:
  virtual ~ILwqRightsReceiver() = default;
  // The control's visibility and enabled state follow the rights anew.
  virtual void RightsChanged() = 0;
};

// Which user groups may see and use one control. Created by the control, with every
// group allowed.
class TLwqUserRights {
 public:
  explicit TLwqUserRights(ILwqRightsReceiver* aControl, TLwqUserGroups aVisible = LwqAllUserGroups,
                          TLwqUserGroups aEnabled = LwqAllUserGroups)
      : fControl(aControl), fVisibleRight(aVisible), fEnabledRight(aEnabled) {}

  TLwqUserGroups VisibleRight() const { return fVisibleRight; }
  TLwqUserGroups EnabledRight() const { return fEnabledRight; }
  // A different value is stored and the control told; an equal value changes nothing.
  void SetVisibleRight(TLwqUserGroups aValue);
  void SetEnabledRight(TLwqUserGroups aValue);
  // Copies both sets and tells the control once.
  void Assign(const TLwqUserRights& aOther);

 private:
  void Notify();
  ILwqRightsReceiver* fControl;
  TLwqUserGroups fVisibleRight;
  TLwqUserGroups fEnabledRight;
};

// The signed-in user, owned by the main language component.
class TLwqUserProfile {
 public:
  TLwqUserGroup Group() const { return fGroup; }
  const std::string& Name() const { return fName; }
  const std::string& Login() const { return fLogin; }
  // A different value is stored and OnProfileChange called.
  void SetGroup(TLwqUserGroup aValue);
  void SetName(const std::string& aValue);
  void SetLogin(const std::string& aValue);
  // Copies group, name and login and calls OnProfileChange, even when nothing differed.
  void Assign(const TLwqUserProfile& aOther);

  std::function<void(TLwqUserProfile&)> OnProfileChange;

 private:
  void Changed();
  TLwqUserGroup fGroup = TLwqUserGroup::ugGuest;
  std::string fName;
  std::string fLogin;
};

}  // namespace lw
