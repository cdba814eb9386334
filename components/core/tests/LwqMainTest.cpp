#include <gtest/gtest.h>

#include <map>

#include "uLwqMain.h"
#include "uVmTempFolder.h"

namespace lw {
namespace {

std::function<std::string(const std::string&)> Env(std::map<std::string, std::string> aVars) {
  return [vars = std::move(aVars)](const std::string& name) {
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

TEST(LwqDecodeFileName, EnvironmentReferencesAndRelativeNames) {
  auto env = Env({{"DATA", "/srv/q"}, {"SELF", "$(SELF)x"}, {"REL", "lang"}});
  const std::pair<const char*, const char*> cases[] = {
      {"$(DATA)/texts.lng", "/srv/q/texts.lng"},
      {"$(MISSING)texts.lng", "/opt/app/texts.lng"},  // vanishes; the rest is relative
      {"$(REL)/t.lng", "/opt/app/lang/t.lng"},
      {"$(DATA/t.lng", "/opt/app/$(DATA/t.lng"},       // no ")": the rest stays as written
      {"$(SELF)", "/opt/app/$(SELF)x"},                // names itself: expanded once
      {"/abs/$(DATA)", "/abs//srv/q"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(LwqDecodeFileName(in, "/opt/app", env), out) << in;
}

TEST(LwqUserLocale, FromTheEnvironmentInOrder) {
  EXPECT_EQ(LwqUserDefaultLCID(Env({{"LANG", "pl_PL.UTF-8"}})), 1045u);
  EXPECT_EQ(LwqUserDefaultLCID(Env({{"LANG", "pl_PL.UTF-8"}, {"LC_ALL", "de_DE@euro"}})), 1031u);
  EXPECT_EQ(LwqUserDefaultLCID(Env({{"LANG", "C"}, {"LC_MESSAGES", "es_ES"}})), 1034u);  // first row
  EXPECT_EQ(LwqUserDefaultLCID(Env({{"LANG", "C.UTF-8"}})), 0u);
}

TEST(LwqStateIndices, ExactlyFiveIntegers) {
  struct Case {
    const char* Text;
    bool Ok;
  };
  const Case cases[] = {{"1;2;3;4;5", true}, {"-1;-1;-1;-1;-1", true}, {"1;2;3;4", false}, {"1;2;3;4;5;6", false},
                        {"1;x;3;4;5", false}, {"1;2;3;4;", false},     {"", false},        {"1;2;3;4;99999999999", false}};
  for (const auto& c : cases) {
    TLwqStateIndices idx;
    idx.fill(7);
    EXPECT_EQ(LwqParseStateIndices(c.Text, idx), c.Ok) << c.Text;
    if (!c.Ok) {
      EXPECT_EQ(idx[0], 7) << c.Text;
    }
  }
}

struct Receiver : ILwqLanguageReceiver {
  int Updates = 0, Profiles = 0;
  void UpdateLanguage() override { ++Updates; }
  void ProfileChanged() override { ++Profiles; }
};

// Writes a file with English (default) and Polish, one caption 10 "Save"/"Zapisz".
std::string WriteFile(const vm::TVmTempFolder& aFolder, const char* aName, bool aWithPolish) {
  TLwqLangData d;
  auto* en = d.Languages().AddLanguage(std::make_unique<TLwqLanguage>("English", "EN", "en_US", 1033, true));
  TLwqLanguage* pl = nullptr;
  if (aWithPolish) pl = d.Languages().AddLanguage(std::make_unique<TLwqLanguage>("Polski", "PL", "pl_PL", 1045, false));
  auto c = std::make_unique<TLwqCaption>("sSave", 10);
  c->AddWord(en, "Save");
  if (pl) c->AddWord(pl, "Zapisz");
  d.Captions().AddCaption(std::move(c));
  auto s = std::make_unique<TLwqCaption>("sWait", 11);
  s->AddWord(en, "Busy...");
  d.Captions().AddCaption(std::move(s));
  std::string path = aFolder.Path() + "/" + aName;
  EXPECT_TRUE(d.WriteLangData(path));
  return path;
}

TEST(LwqMain, LanguageChoiceAndReloading) {
  vm::TVmTempFolder folder;
  std::string both = WriteFile(folder, "both.lng", true);
  std::string english = WriteFile(folder, "en.lng", false);
  TLwqMain main;
  main.GetEnv = Env({{"LANG", "pl_PL.UTF-8"}, {"Q", folder.Path()}});
  Receiver r;
  main.Register(&r);
  EXPECT_EQ(main.GetCaption(10u), "");  // no file: nothing translated

  ASSERT_TRUE(main.SetLanguageFile("$(Q)/both.lng"));
  EXPECT_EQ(main.CurrentLanguage()->Id(), 1045u);  // the user's locale
  EXPECT_EQ(main.GetCaption("sSave"), "Zapisz");
  EXPECT_EQ(r.Updates, 1);  // applied, not just chosen

  EXPECT_FALSE(main.SetLanguageFile("$(Q)/missing.lng"));
  EXPECT_EQ(main.LanguageFile(), "$(Q)/both.lng");
  EXPECT_EQ(main.GetCaption(10u), "Zapisz");

  ASSERT_TRUE(main.SetLanguageFile(english));  // Polish gone: the default
  EXPECT_EQ(main.CurrentLanguage()->Id(), 1033u);
  ASSERT_TRUE(main.SetLanguageFile(both));  // English kept by id
  EXPECT_EQ(main.CurrentLanguage()->Id(), 1033u);

  // State names: the caption, else the default name.
  main.SetStateNamesLangData("-1;-1;-1;-1;11");
  EXPECT_EQ(main.StateNamesLangData(), "-1;-1;-1;-1;11");
  EXPECT_EQ(main.StateNames(4), "Busy...");
  EXPECT_EQ(main.StateNames(0), "Edit");
  main.SetStateNamesLangData("1;2");
  EXPECT_EQ(main.StateIndex(4), 11);

  int before = r.Profiles;
  main.UserProfile().SetGroup(TLwqUserGroup::ugAdministrators);
  EXPECT_EQ(r.Profiles, before + 1);

  ASSERT_TRUE(main.SetLanguageFile(""));
  EXPECT_EQ(main.CurrentLanguage(), nullptr);
  EXPECT_FALSE(main.TranslationsLoaded());
  main.Unregister(&r);
}

}  // namespace
}  // namespace lw
