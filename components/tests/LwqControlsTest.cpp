/*
 * Checks controls and actions whose texts follow a language store, and windows that enable, hide
 * and click their controls. A fixture writes a small English and German store to a temporary file
 * and loads it into a TLwqMain. Controls get texts from that main component directly or through a
 * linked action; state, rights and hot keys reach them through the window they are joined to.
 * Order matters: a caption id changes no text until a main component is known, and a window needs
 * one before Loaded.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "uLwqControls.h"
#include "uVmTempFolder.h"

namespace lw {
namespace {

// Members are destroyed in reverse order, so the form and the controls placed on it go while the
// main component they use still exists; the folder with the language file goes last.
struct LanguageFixture {
  vm::TVmTempFolder Folder;
  TLwqMain Main;
  QWidget Form;
  TLwqWindow* Window = new TLwqWindow(&Form);
  LanguageFixture() {
    TLwqLangData d;
    auto* en = d.Languages().AddLanguage(std::make_unique<TLwqLanguage>("English", "EN", "en_US", 1033, true));
    auto* de = d.Languages().AddLanguage(std::make_unique<TLwqLanguage>("Deutsch", "DE", "de_DE", 1031, false));
    // Each row holds a caption number, the English word and the German word. Row 3 has no German
    // word, so the tests can see what becomes of a text the chosen language lacks.
    const char* words[][3] = {{"1", "Save", "Speichern"}, {"2", "Stores the plan", "Speichert den Plan"}, {"3", "Save plan", ""}};
    for (auto& w : words) {
      auto c = std::make_unique<TLwqCaption>("", uint32_t(std::stoi(w[0])));
      c->AddWord(en, w[1]);
      // An empty string is not added: caption 3 gets no German entry at all, rather than an empty
      // one.
      if (*w[2]) c->AddWord(de, w[2]);
      d.Captions().AddCaption(std::move(c));
    }
    EXPECT_TRUE(d.WriteLangData(Folder.Path() + "/t.lng"));
    // Lookups made through this hook give an empty string, so the environment of the machine
    // cannot influence the result by this way. It is set before the language file is loaded.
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

  // 1031 is the id German was added with. Caption 1 turns from "Save" into "Speichern" and the
  // suffix is put on again, without another UpdateLanguage call.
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
  // The two bits form a set: the button is enabled while the window's state is one of them, so
  // sEdit and sInsert enable it and sSelect does not.
  button->SetStates(LwqBit(TLwqState::sEdit) | LwqBit(TLwqState::sInsert));
  EXPECT_FALSE(button->isEnabled());  // browsing
  f.Window->SetState(TLwqState::sEdit);
  EXPECT_TRUE(button->isEnabled());

  int stateChanges = 0;
  f.Window->OnStateChange = [&](TLwqWindow*) { ++stateChanges; };
  // Setting the state the window already has raises no event, so the count stays 0.
  f.Window->SetState(TLwqState::sEdit);
  EXPECT_EQ(stateChanges, 0);

  // A state set from inside a state change is refused, and the window recovers.
  button->OnStateChange = [&](QWidget*, bool&) { f.Window->SetState(TLwqState::sBrowse); };
  try {
    // The button's handler runs inside this call and asks for another state. The inner call
    // throws, and the exception passes out through this outer one.
    f.Window->SetState(TLwqState::sInsert);
    FAIL();
  } catch (const ELwqError& e) {
    EXPECT_STREQ(e.what(), "State is already changing!");
  }
  // A handler may overrule the decision through its second argument: sBrowse is not in the
  // button's set, yet the button ends up enabled. That the state can be set at all shows that the
  // exception above did not leave the window marked as changing.
  button->OnStateChange = [](QWidget*, bool& enable) { enable = true; };
  f.Window->SetState(TLwqState::sBrowse);
  EXPECT_TRUE(button->isEnabled());  // forced by the handler
  button->OnStateChange = nullptr;
  f.Window->SetState(TLwqState::sSelect);
  EXPECT_FALSE(button->isEnabled());
  // While the state is ignored, the button keeps what it had: it was disabled under sSelect and
  // stays so, although sEdit is in its set.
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
  // The form is not shown yet, so isVisible would be false in either case; isHidden tells whether
  // the button itself was hidden.
  EXPECT_TRUE(button->isHidden());
  button->UserRights().SetVisibleRight(LwqAllUserGroups);
  EXPECT_FALSE(button->isHidden());

  // Hot key: F5 clicks the button from anywhere on the form, and is listed.
  f.Form.show();
  std::string keyText;
  f.Window->OnKeyTextChange = [&](TLwqWindow*, const std::string& t) { keyText = t; };
  button->SetHotName("Save");
  // Function key codes are consecutive, so F1 + 4 is F5. The hot name set before it supplies the
  // text listed after the key.
  button->SetHotKey(TShortCut(vk::F1 + 4));
  EXPECT_EQ(keyText, "<F5> Save   ");
  int clicks = 0;
  button->OnClick = [&](TLwPictureButton*) { ++clicks; };
  f.Window->Loaded();
  QApplication::setActiveWindow(&f.Form);
  edit->setFocus();
  // The key goes to the edit, not to the button, so the click has to come by way of the window.
  QTest::keyClick(edit, Qt::Key_F5);
  EXPECT_EQ(clicks, 1);
  QTest::keyClick(edit, Qt::Key_F5, Qt::ShiftModifier);
  EXPECT_EQ(clicks, 1);
  button->setEnabled(false);
  QTest::keyClick(edit, Qt::Key_F5);
  EXPECT_EQ(clicks, 1);  // disabled controls never get hot keys
}

// The message is built from the object names of the component and its form, which is why both are
// set first.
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
  // The action unregisters itself when destroyed; otherwise the update below would call into freed
  // memory.
  action.reset();
  f.Main.UpdateLanguage();  // the destroyed action is no longer told
  TLwqMain other;
  TLwqAction moved;
  moved.SetLwqMain(&f.Main);
  moved.SetLwqMain(&other);
  f.Main.UpdateLanguage();
}

TEST(LwqActionWidget, LabelsAndButtonsFollowTheirAction) {
  LanguageFixture f;
  auto* label = new TLwqLabel(QStringLiteral("Designed"), f.Window);
  auto* button = new TLwqButton(QStringLiteral("Designed"), f.Window);
  f.Form.show();

  // A plain action: caption, hint, enabled and visible, and a click runs it.
  QAction plain;
  plain.setText(QStringLiteral("&Plain"));
  plain.setToolTip(QStringLiteral("Plain hint"));
  int runs = 0;
  QObject::connect(&plain, &QAction::triggered, [&] { ++runs; });
  button->SetAction(&plain);
  EXPECT_EQ(button->text(), QStringLiteral("&Plain"));
  EXPECT_EQ(button->toolTip(), QStringLiteral("Plain hint"));
  EXPECT_FALSE(button->IsCaptionIdLinked());  // not a language action
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(runs, 1);
  plain.setEnabled(false);
  EXPECT_FALSE(button->isEnabled());
  plain.setVisible(false);
  EXPECT_TRUE(button->isHidden());
  // Both are switched back on, so that the button does not start hidden or disabled when the next
  // action takes over.
  plain.setEnabled(true);
  plain.setVisible(true);

  // A language action hands over its main component, ids, suffix and hot name.
  auto action = std::make_unique<TLwqAction>();
  action->SetCaptionSuffix(":");
  action->SetHintId(2);
  action->SetHotName("Store");
  action->SetLwqMain(&f.Main);
  action->SetCaptionId(1);
  label->SetAction(action.get());
  button->SetAction(action.get());
  for (auto* c : std::initializer_list<ILwqActionLink*>{label, button}) {
    EXPECT_TRUE(c->IsLwqMainLinked());
    EXPECT_TRUE(c->IsCaptionIdLinked());
    EXPECT_TRUE(c->IsCaptionSuffixLinked());
    EXPECT_TRUE(c->IsHintIdLinked());
    EXPECT_TRUE(c->IsHotNameLinked());
    EXPECT_TRUE(c->IsHotNameIdLinked());
  }
  EXPECT_EQ(label->text(), QStringLiteral("Save:"));
  EXPECT_EQ(button->toolTip(), QStringLiteral("Stores the plan"));
  EXPECT_EQ(button->HotName(), "Store");
  EXPECT_EQ(label->CaptionId(), 1);

  // Later changes reach the clients, also with another language.
  action->SetCaptionId(3);
  EXPECT_EQ(label->CaptionId(), 3);
  EXPECT_EQ(button->text(), QStringLiteral("Save plan:"));
  // Until now the hot name was the literal "Store". With an id it is looked up instead, and
  // caption 1 gives "Save" in English.
  action->SetHotNameId(1);
  EXPECT_EQ(button->HotNameId(), 1);
  EXPECT_EQ(button->HotName(), "Save");
  // Caption 3 has no German word, so the id goes back to 1 before the language changes.
  action->SetCaptionId(1);
  f.Main.SetCurrentLanguage(f.Main.Translations().Languages().LanguageById(1031));
  EXPECT_EQ(label->text(), QStringLiteral("Speichern:"));
  action->setEnabled(false);
  EXPECT_FALSE(label->isEnabled());
  EXPECT_FALSE(button->isEnabled());

  // A client that changed a value on its own is no longer linked for it.
  label->SetCaptionSuffix("!");
  EXPECT_FALSE(label->IsCaptionSuffixLinked());
  EXPECT_TRUE(label->IsCaptionIdLinked());

  // Unlinked and destroyed actions are no longer followed.
  label->SetAction(nullptr);
  EXPECT_FALSE(label->IsCaptionIdLinked());
  // The unlinked label keeps the last id it was given, 1, while the button, still linked, moves on
  // to 2.
  action->SetCaptionId(2);
  EXPECT_EQ(label->CaptionId(), 1);
  EXPECT_EQ(button->CaptionId(), 2);
  delete button;  // the action must not call a destroyed client
  action->SetCaptionId(1);
  action.reset();
  EXPECT_EQ(label->Action(), nullptr);
}

TEST(LwqActionWidget, TakingDefaultsKeepsValuesTheControlHasOfItsOwn) {
  LanguageFixture f;
  auto* label = new TLwqLabel(QStringLiteral("Own"), f.Window);
  label->SetCaptionSuffix("!");
  TLwqAction action;
  action.SetCaptionSuffix(":");
  action.SetHintId(2);
  action.SetCaption(QStringLiteral("From action"));
  // Linking overwrites even values the label had set itself: its "!" gives way to ":".
  label->SetAction(&action);  // takes everything
  EXPECT_EQ(label->CaptionSuffix(), ":");
  EXPECT_EQ(label->text(), QStringLiteral("From action:"));
  label->SetCaptionSuffix("!");
  label->setText(QStringLiteral("Own"));
  // -1 is the empty value of a hint id, so this is the one of the three properties that
  // ActionChange(true) may fill again from the action.
  label->SetHintId(-1);
  label->ActionChange(true);  // only where the control has its empty value
  EXPECT_EQ(label->CaptionSuffix(), "!");
  EXPECT_EQ(label->text(), QStringLiteral("Own"));
  EXPECT_EQ(label->HintId(), 2);
}

}  // namespace
}  // namespace lw
