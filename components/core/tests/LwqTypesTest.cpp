/*
 * Pins the shared vocabulary of the controls: shortcut texts, the rights sets, the user profile
 * and the default state names. Counters stand in for the controls and show when a setter stays
 * silent because nothing changed, and when an assignment of several fields is reported as a single
 * change.
 */
#include <gtest/gtest.h>

#include "uLwqTypes.h"

namespace lw {
namespace {

struct ShortCutCase {
  TShortCut Key;
  const char* Text;
};

TEST(LwqHotKeyText, NamesKeysAndModifiersInTheClassicOrder) {
  // The modifiers come out as Shift, Ctrl, Alt whatever the order of the flags. A key code without
  // a name gives an empty text, dropping its modifiers too, so no dangling "Ctrl+" appears.
  const ShortCutCase cases[] = {
      {TShortCut(vk::F1 + 4), "F5"},
      {TShortCut(scCtrl | 'S'), "Ctrl+S"},
      {TShortCut(scShift | scCtrl | scAlt | vk::Delete), "Shift+Ctrl+Alt+Del"},
      {TShortCut(scAlt | vk::Down), "Alt+Down"},  // 32808, the drop-down key of the combo edit
      {TShortCut(scShift | vk::Return), "Shift+Enter"},
      {TShortCut(vk::F1 + 23), "F24"},
      {TShortCut('7'), "7"},
      {scNone, ""},
      {TShortCut(scCtrl | 0xFF), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortCutToText(c.Key), c.Text) << c.Key;
  // 32768 for Alt plus 40 for the down arrow.
  EXPECT_EQ(TShortCut(scAlt | vk::Down), 32808);
  EXPECT_EQ(LwqHotKeyText(TShortCut(vk::F1 + 4), "Save"), "<F5> Save   ");
}

struct CountingControl : ILwqRightsReceiver {
  int Calls = 0;
  void RightsChanged() override { ++Calls; }
};

TEST(LwqUserRights, TellTheControlOnlyOfRealChanges) {
  CountingControl control;
  TLwqUserRights rights(&control);
  // Seven groups with one bit each make 127, so a new object allows everyone.
  EXPECT_EQ(rights.VisibleRight(), 127);
  EXPECT_EQ(rights.EnabledRight(), 127);
  // A form listing all seven groups for both sets leaves the control untouched.
  rights.SetVisibleRight(LwqAllUserGroups);
  rights.SetEnabledRight(LwqAllUserGroups);
  EXPECT_EQ(control.Calls, 0);
  rights.SetVisibleRight(LwqBit(TLwqUserGroup::ugAdministrators));
  EXPECT_EQ(control.Calls, 1);
  EXPECT_TRUE(LwqAllows(rights.VisibleRight(), TLwqUserGroup::ugAdministrators));
  EXPECT_FALSE(LwqAllows(rights.VisibleRight(), TLwqUserGroup::ugGuest));

  // Both values differ from the current ones, so separate setters would have called the control
  // twice.
  TLwqUserRights other(nullptr, 3, 5);
  rights.Assign(other);
  EXPECT_EQ(control.Calls, 2);  // once for both sets
  EXPECT_EQ(rights.VisibleRight(), 3);
  EXPECT_EQ(rights.EnabledRight(), 5);
}

TEST(LwqUserProfile, ReportsChangesAndAssignAlwaysReports) {
  TLwqUserProfile profile;
  int calls = 0;
  profile.OnProfileChange = [&](TLwqUserProfile& p) {
    EXPECT_EQ(&p, &profile);
    ++calls;
  };
  EXPECT_EQ(profile.Group(), TLwqUserGroup::ugGuest);
  profile.SetGroup(TLwqUserGroup::ugGuest);
  profile.SetName("");
  EXPECT_EQ(calls, 0);
  profile.SetGroup(TLwqUserGroup::ugUser);
  profile.SetName("Anna");
  profile.SetLogin("anna");
  EXPECT_EQ(calls, 3);
  profile.Assign(profile);  // to itself: one call
  EXPECT_EQ(calls, 4);
  TLwqUserProfile other;
  other.SetLogin("bob");
  // The other profile was never given a group, and its default ugGuest replaces ugUser: the copy
  // takes every field checked here, not just those that were set.
  profile.Assign(other);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(profile.Login(), "bob");
  EXPECT_EQ(profile.Group(), TLwqUserGroup::ugGuest);
}

TEST(LwqVocabulary, DefaultStateNames) {
  // The enumerator serves as the array index, so the names have to stay in the order of the
  // states.
  EXPECT_STREQ(LwqDefaultStateNames[size_t(TLwqState::sReset)], "Please wait...");
  EXPECT_STREQ(LwqDefaultStateNames[size_t(TLwqState::sEdit)], "Edit");
  EXPECT_EQ(LWQ_ISLWQCONTROL, 0x508u);
}

}  // namespace
}  // namespace lw
