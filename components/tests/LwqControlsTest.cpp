#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "uLwqControls.h"
#include "uVmTempFolder.h"

namespace lw {
namespace {

struct LanguageFixture {
  vm::TVmTempFolder Folder;
  TLwqMain Main;
  QWidget Form;
  TLwqWindow* Window = new TLwqWindow(&Form);
  LanguageFixture() {
    TLwqLangData d;
    auto* en = d.Languages().AddLanguage(std::make_unique<TLwqLanguage>("English", "EN", "en_US", 1033, true));
    auto* de = d.Languages().AddLanguage(std::make_unique<TLwqLanguage>("Deutsch", "DE", "de_DE", 1031, false));
    const char* words[][3] = {{"1", "Save", "Speichern"}, {"2", "Stores the plan", "Speichert den Plan"}, {"3", "Save plan", ""}};
    for (auto& w : words) {
      auto c = std::make_unique<TLwqCaption>("", uint32_t(std::stoi(w[0])));
      c->AddWord(en, w[1]);
      if (*w[2]) c->AddWord(de, w[2]);
      d.Captions().AddCaption(std::move(c));
    }
    EXPECT_TRUE(d.WriteLangData(Folder.Path() + "/t.lng"));
    Main.GetEnv = [](const std::string&) { return std::string(); };
    EXPECT_TRUE(Main.SetLanguageFile(Folder.Path() + "/t.lng"));
    Form.setObjectName("fMain");
    Window->setObjectName("lwWindow");
  }
};

TEST(LwqControlsWidget, TextsFollowTheLanguageAndMissingTextsKeepTheDesign) {
  LanguageFixture f;
  auto* label = new TLwqLabel(QStringLiteral("Designed"), &f.Form);
  label->SetCaptionId(1);  // no main yet: nothing changes
  EXPECT_EQ(label->text(), QStringLiteral("Designed"));
  label->SetCaptionSuffix(":");
  label->SetLwqMain(&f.Main);
  f.Main.UpdateLanguage();
  EXPECT_EQ(label->text(), QStringLiteral("Save:"));
  label->SetHintId(2);
  EXPECT_EQ(label->toolTip(), QStringLiteral("Stores the plan"));  // no suffix on hints
  label->SetHotNameId(3);
  EXPECT_EQ(label->HotName(), "Save plan");

  f.Main.SetCurrentLanguage(f.Main.Translations().Languages().LanguageById(1031));
  EXPECT_EQ(label->text(), QStringLiteral("Speichern:"));
  EXPECT_EQ(label->HotName(), "Save plan");  // no German text: kept

  auto* plain = new TLwqLabel(QStringLiteral("Docs"), &f.Form);
  plain->SetCaptionId(732);  // no main, no window: the designed caption, enabled
  EXPECT_EQ(plain->text(), QStringLiteral("Docs"));
  EXPECT_TRUE(plain->isEnabled());
  EXPECT_TRUE(IsLwqControl(plain));
  QLabel other;
  EXPECT_FALSE(IsLwqControl(&other));
}

TEST(LwqControlsWidget, StatesRightsAndHotKeys) {
  LanguageFixture f;
  f.Window->SetLwqMain(&f.Main);
  auto* edit = new QLineEdit(&f.Form);
  auto* button = new TLwqButton(QStringLiteral("Save"), &f.Form);
  button->SetWindow(f.Window);
  button->SetStates(LwqBit(TLwqState::sEdit) | LwqBit(TLwqState::sInsert));
  EXPECT_FALSE(button->isEnabled());  // browsing
  f.Window->SetState(TLwqState::sEdit);
  EXPECT_TRUE(button->isEnabled());

  int stateChanges = 0;
  f.Window->OnStateChange = [&](TLwqWindow*) { ++stateChanges; };
  f.Window->SetState(TLwqState::sEdit);
  EXPECT_EQ(stateChanges, 0);

  // A state set from inside a state change is refused, and the window recovers.
  button->OnStateChange = [&](QWidget*, bool&) { f.Window->SetState(TLwqState::sBrowse); };
  try {
    f.Window->SetState(TLwqState::sInsert);
    FAIL();
  } catch (const ELwqError& e) {
    EXPECT_STREQ(e.what(), "State is already changing!");
  }
  button->OnStateChange = [](QWidget*, bool& enable) { enable = true; };
  f.Window->SetState(TLwqState::sBrowse);
  EXPECT_TRUE(button->isEnabled());  // forced by the handler
  button->OnStateChange = nullptr;
  f.Window->SetState(TLwqState::sSelect);
  EXPECT_FALSE(button->isEnabled());
  button->SetIgnoreState(true);
  f.Window->SetState(TLwqState::sEdit);
  EXPECT_FALSE(button->isEnabled());
  button->SetIgnoreState(false);
  f.Window->SetState(TLwqState::sInsert);
  EXPECT_TRUE(button->isEnabled());

  // Rights: the guest may see but not use it.
  button->UserRights().SetEnabledRight(LwqBit(TLwqUserGroup::ugAdministrators));
  EXPECT_FALSE(button->isEnabled());
  f.Main.UserProfile().SetGroup(TLwqUserGroup::ugAdministrators);
  EXPECT_TRUE(button->isEnabled());
  button->UserRights().SetVisibleRight(LwqBit(TLwqUserGroup::ugUser));
  EXPECT_TRUE(button->isHidden());
  button->UserRights().SetVisibleRight(LwqAllUserGroups);
  EXPECT_FALSE(button->isHidden());

  // Hot key: F5 clicks the button from anywhere on the form, and is listed.
  f.Form.show();
  std::string keyText;
  f.Window->OnKeyTextChange = [&](TLwqWindow*, const std::string& t) { keyText = t; };
  button->SetHotName("Save");
  button->SetHotKey(TShortCut(vk::F1 + 4));
  EXPECT_EQ(keyText, "<F5> Save   ");
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  f.Window->Loaded();
  QApplication::setActiveWindow(&f.Form);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_F5);
  EXPECT_EQ(clicks, 1);
  QTest::keyClick(edit, Qt::Key_F5, Qt::ShiftModifier);
  EXPECT_EQ(clicks, 1);
  button->setEnabled(false);
  QTest::keyClick(edit, Qt::Key_F5);
  EXPECT_EQ(clicks, 1);  // disabled controls never get hot keys
}

TEST(LwqControlsWidget, WindowWithoutMainFailsToLoad) {
  QWidget form;
  form.setObjectName("fWizard");
  TLwqWindow* window = new TLwqWindow(&form);
  window->setObjectName("lwqWindow1");
  try {
    window->Loaded();
    FAIL();
  } catch (const ELwqError& e) {
    EXPECT_STREQ(e.what(), "Property LwqMain in \"lwqWindow1\" component of the \"fWizard\" window is not assigned!");
  }
}

}  // namespace
}  // namespace lw

#include "uLwqAction.h"

namespace lw {
namespace {

TEST(LwqActionWidget, CaptionAndHintFollowTheMainComponent) {
  LanguageFixture f;
  auto action = std::make_unique<TLwqAction>();
  action->SetCaption(QStringLiteral("Designed"));
  action->SetCaptionId(1);  // no main: nothing
  EXPECT_EQ(action->text(), QStringLiteral("Designed"));
  action->SetCaptionMenuSuffix("...");
  action->SetCaptionSuffix(":");
  action->SetHintId(2);
  action->SetLwqMain(&f.Main);
  EXPECT_EQ(action->text(), QStringLiteral("Save..."));   // menus
  EXPECT_EQ(action->iconText(), QStringLiteral("Save:"));  // buttons
  EXPECT_EQ(action->toolTip(), QStringLiteral("Stores the plan"));
  f.Main.SetCurrentLanguage(f.Main.Translations().Languages().LanguageById(1031));
  EXPECT_EQ(action->Caption(), QStringLiteral("Speichern"));
  action->SetCaptionId(3);  // no German text: the empty text, as the store gives it
  EXPECT_EQ(action->Caption(), QString());
  action.reset();
  f.Main.UpdateLanguage();  // the destroyed action is no longer told
  TLwqMain other;
  TLwqAction moved;
  moved.SetLwqMain(&f.Main);
  moved.SetLwqMain(&other);
  f.Main.UpdateLanguage();
}

}  // namespace
}  // namespace lw
