/*
 * Checks translation loading against .lng files written into temporary folders and a made-up
 * environment, which keeps the machine's own locale out of the results. The helpers fill a
 * TLwqLangData, write it and hand back the path; the tests load that path through SetLanguageFile
 * and then read captions, state names and message boxes. GetEnv has to be set before a file is
 * loaded, since both the $(...) references in its name and the choice of language go through it.
 * Counting receivers and recording callbacks show whether a step reached its listeners or was
 * dropped.
 */
#include <gtest/gtest.h>

#include <map>

#include "uLwqMain.h"
#include "uVmTempFolder.h"

namespace lw {
namespace {

// The map is moved into the lambda, so the returned function owns its variables and can outlive
// the call. An unknown name gives an empty string instead of an error, the same as a variable set
// to nothing.
std::function<std::string(const std::string&)> Env(std::map<std::string, std::string> aVars) {
  return [vars = std::move(aVars)](const std::string& name) {
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

TEST(LwqDecodeFileName, EnvironmentReferencesAndRelativeNames) {
  // REL holds a relative path and SELF a reference to itself, so expansion has to come before the
  // test for an absolute path and must not scan its own output again.
  auto env = Env({{"DATA", "/srv/q"}, {"SELF", "$(SELF)x"}, {"REL", "lang"}});
  const std::pair<const char*, const char*> cases[] = {
      {"$(DATA)/texts.lng", "/srv/q/texts.lng"},
      {"$(MISSING)texts.lng", "/opt/app/texts.lng"},  // vanishes; the rest is relative
      {"$(REL)/t.lng", "/opt/app/lang/t.lng"},
      {"$(DATA/t.lng", "/opt/app/$(DATA/t.lng"},       // no ")": the rest stays as written
      {"$(SELF)", "/opt/app/$(SELF)x"},                // names itself: expanded once
      {"/abs/$(DATA)", "/abs//srv/q"},
  };
  // "$(REL)/t.lng" first becomes "lang/t.lng", which is still relative and gets "/opt/app/" in
  // front. "/abs/$(DATA)" is absolute already, and the double slash left by the expansion is not
  // collapsed.
  for (const auto& [in, out] : cases) EXPECT_EQ(LwqDecodeFileName(in, "/opt/app", env), out) << in;
}

TEST(LwqUserLocale, FromTheEnvironmentInOrder) {
  EXPECT_EQ(LwqUserDefaultLCID(Env({{"LANG", "pl_PL.UTF-8"}})), 1045u);
  // LC_ALL wins over LANG, and the "@euro" suffix does not stop de_DE from being recognised.
  EXPECT_EQ(LwqUserDefaultLCID(Env({{"LANG", "pl_PL.UTF-8"}, {"LC_ALL", "de_DE@euro"}})), 1031u);
  EXPECT_EQ(LwqUserDefaultLCID(Env({{"LANG", "C"}, {"LC_MESSAGES", "es_ES"}})), 1034u);  // first row
  // A locale without a language gives 0, with or without a character set after the "C".
  EXPECT_EQ(LwqUserDefaultLCID(Env({{"LANG", "C.UTF-8"}})), 0u);
}

TEST(LwqStateIndices, ExactlyFiveIntegers) {
  struct Case {
    const char* Text;
    bool Ok;
  };
  // The trailing semicolon in "1;2;3;4;" leaves the fifth field empty, which does not count as an
  // integer. 99999999999 is a well-formed number but does not fit 32 bits.
  const Case cases[] = {{"1;2;3;4;5", true}, {"-1;-1;-1;-1;-1", true}, {"1;2;3;4", false}, {"1;2;3;4;5;6", false},
                        {"1;x;3;4;5", false}, {"1;2;3;4;", false},     {"", false},        {"1;2;3;4;99999999999", false}};
  for (const auto& c : cases) {
    TLwqStateIndices idx;
    // The marker 7 reveals a parser that stores fields as it goes: "1;x;3;4;5" would leave 1 in
    // the first slot before failing at the second.
    idx.fill(7);
    EXPECT_EQ(LwqParseStateIndices(c.Text, idx), c.Ok) << c.Text;
    if (!c.Ok) {
      EXPECT_EQ(idx[0], 7) << c.Text;
    }
  }
}

struct Receiver : ILwqLanguageReceiver {
  // Counters instead of flags, so that a notification sent twice is noticed as well.
  int Updates = 0, Profiles = 0;
  void UpdateLanguage() override { ++Updates; }
  void ProfileChanged() override { ++Profiles; }
};

// Writes a file with English (default) and Polish, one caption 10 "Save"/"Zapisz".
std::string WriteFile(const vm::TVmTempFolder& aFolder, const char* aName, bool aWithPolish) {
  // Caption 11 has an English word in both variants and no Polish one. The languages are added
  // before the captions because AddWord needs the pointers that AddLanguage returns.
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
  // EXPECT and not ASSERT, because a fatal googletest assertion can only be used in a function
  // returning void.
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
  // The receiver is declared after main and is destroyed before it, so the Unregister at the end
  // of the test keeps main from being left with a pointer to a dead object.
  main.Register(&r);
  EXPECT_EQ(main.GetCaption(10u), "");  // no file: nothing translated

  ASSERT_TRUE(main.SetLanguageFile("$(Q)/both.lng"));
  EXPECT_EQ(main.CurrentLanguage()->Id(), 1045u);  // the user's locale
  EXPECT_EQ(main.GetCaption("sSave"), "Zapisz");
  EXPECT_EQ(r.Updates, 1);  // applied, not just chosen

  EXPECT_FALSE(main.SetLanguageFile("$(Q)/missing.lng"));
  // The name is kept as it was given, with $(Q) unexpanded. A failed load changes neither this
  // name nor the captions in use.
  EXPECT_EQ(main.LanguageFile(), "$(Q)/both.lng");
  EXPECT_EQ(main.GetCaption(10u), "Zapisz");

  ASSERT_TRUE(main.SetLanguageFile(english));  // Polish gone: the default
  EXPECT_EQ(main.CurrentLanguage()->Id(), 1033u);
  // The locale is still pl_PL and Polish is available again, yet the language in use wins: the
  // locale only decided while there was no current language.
  ASSERT_TRUE(main.SetLanguageFile(both));  // English kept by id
  EXPECT_EQ(main.CurrentLanguage()->Id(), 1033u);

  // State names: the caption, else the default name.
  main.SetStateNamesLangData("-1;-1;-1;-1;11");
  EXPECT_EQ(main.StateNamesLangData(), "-1;-1;-1;-1;11");
  // Entry 4 points to caption 11 and shows its text, while the -1 in entry 0 means no caption and
  // falls back to the built-in name.
  EXPECT_EQ(main.StateNames(4), "Busy...");
  EXPECT_EQ(main.StateNames(0), "Edit");
  main.SetStateNamesLangData("1;2");
  // Two integers are not a valid list, so the setter leaves the earlier five indices in place.
  EXPECT_EQ(main.StateIndex(4), 11);

  // Measured as a difference, so the check does not depend on how many profile calls the steps
  // above have caused.
  int before = r.Profiles;
  main.UserProfile().SetGroup(TLwqUserGroup::ugAdministrators);
  // The group is changed through the reference UserProfile() returns, without a call on main
  // itself, and the registered receiver still hears of it.
  EXPECT_EQ(r.Profiles, before + 1);

  ASSERT_TRUE(main.SetLanguageFile(""));
  EXPECT_EQ(main.CurrentLanguage(), nullptr);
  EXPECT_FALSE(main.TranslationsLoaded());
  main.Unregister(&r);
}

// A file with one language (English) and the given captions (id, name, text).
struct CaptionRow {
  uint32_t Id;
  const char* Name;
  const char* Text;
};
// The file name is fixed, so a second call with the same folder replaces the first file. The
// reload test relies on this to change a file behind the manager's back.
std::string WriteCaptions(const vm::TVmTempFolder& aFolder, std::initializer_list<CaptionRow> aRows) {
  TLwqLangData d;
  auto* en = d.Languages().AddLanguage(std::make_unique<TLwqLanguage>("English", "EN", "en_US", 1033, true));
  for (const auto& r : aRows) {
    auto c = std::make_unique<TLwqCaption>(r.Name, r.Id);
    c->AddWord(en, r.Text);
    d.Captions().AddCaption(std::move(c));
  }
  std::string path = aFolder.Path() + "/captions.lng";
  EXPECT_TRUE(d.WriteLangData(path));
  return path;
}

TEST(LwqMain, AnsiCaptionsInCodePage1252) {
  vm::TVmTempFolder folder;
  // Text is the UTF-8 that goes into the file, Ansi the bytes expected back in code page 1252.
  struct Case {
    uint32_t Id;
    const char* Name;
    const char* Text;
    std::string Ansi;
  };
  // The result has one byte per character, not per UTF-8 byte: the three bytes of the euro sign
  // become 0x80, and the six bytes of the two Japanese characters become two question marks. The
  // literal is split before "d?", and another d is written as \x64, because a hex escape would
  // otherwise take the d as one more digit.
  const Case cases[] = {
      {1, "sPlain", "Save plan", "Save plan"},
      {2, "sEuro", "20 \xE2\x82\xAC", "20 \x80"},                                    // euro sign
      {3, "sCafe", "Caf\xC3\xA9 \xC3\x9F \xC5\x92", "Caf\xE9 \xDF \x8C"},                 // é ß Œ
      {4, "sPolish", "Zapisz \xC5\x81\xC3\xB3\x64\xC5\xBA", "Zapisz ?\xF3" "d?"},        // Ł ó d ź
      {5, "sJapanese", "\xE6\x97\xA5\xE6\x9C\xAC", "??"},
      {6, "sQuotes", "\xE2\x80\x9Ej\xE2\x80\x9C \xE2\x80\xA6", "\x84j\x93 \x85"},  // „ “ …
      {7, "sEmpty", "", ""},
  };
  TLwqLangData d;
  auto* en = d.Languages().AddLanguage(std::make_unique<TLwqLanguage>("English", "EN", "en_US", 1033, true));
  for (const auto& c : cases) {
    auto cap = std::make_unique<TLwqCaption>(c.Name, c.Id);
    cap->AddWord(en, c.Text);
    d.Captions().AddCaption(std::move(cap));
  }
  ASSERT_TRUE(d.WriteLangData(folder.Path() + "/a.lng"));
  TLwqMain main;
  // An environment without variables names no locale, so the file's default language is used on
  // every machine.
  main.GetEnv = Env({});
  ASSERT_TRUE(main.SetLanguageFile(folder.Path() + "/a.lng"));
  for (const auto& c : cases) {
    // Looked up by id and by name, since the two overloads must give the same bytes.
    EXPECT_EQ(main.GetAnsiCaption(c.Id), c.Ansi) << c.Name;
    EXPECT_EQ(main.GetAnsiCaption(c.Name), c.Ansi) << c.Name;
  }
  EXPECT_EQ(main.GetAnsiCaption(99u), "");
  EXPECT_EQ(main.GetAnsiCaption("sMissing"), "");
}

// Holds copies, because the callback receives its texts by reference and the test reads them after
// the call has returned.
struct ShownBox {
  std::string Text, Title;
  TLwMessageBoxLayout Layout;
};

TEST(LwqMain, MessageBoxesTakeTheirTextsFromTheCaptions) {
  vm::TVmTempFolder folder;
  std::string path = WriteCaptions(folder, {{1, "sTitle", "Service"},
                                            {2, "sAsk", "Port numbers below 1024 are reserved. Continue?"},
                                            {3, "sCount", "%d of %d sheets used (%s, %.1f%%)"},
                                            {4, "sOrder", "%1:s before %0:s"},
                                            {5, "sMarkup", "<b>not bold</b> 100%%"}});
  TLwqMain main;
  main.GetEnv = Env({});
  ASSERT_TRUE(main.SetLanguageFile(path));
  // Without a ShowMessageBox callback the result is 0, which is none of the button ids.
  EXPECT_EQ(main.MessageBox(2, 1, MB_OK), 0);  // nothing to show it with

  std::vector<ShownBox> shown;
  // Captured by reference, so a later assignment changes what the same callback answers.
  int answer = IDNO;
  main.ShowMessageBox = [&](const std::string& aText, const std::string& aTitle, const TLwMessageBoxLayout& aLayout) {
    shown.push_back({aText, aTitle, aLayout});
    return answer;
  };
  // The first number is the caption of the text, the second that of the title. MB_DEFBUTTON2
  // selects the second entry of the Yes and No pair, hence IDNO as the default button below.
  EXPECT_EQ(main.MessageBox(2, 1, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2), IDNO);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, "Port numbers below 1024 are reserved. Continue?");
  EXPECT_EQ(shown[0].Title, "Service");
  EXPECT_EQ(shown[0].Layout.Buttons, (std::vector<int>{IDYES, IDNO}));
  EXPECT_EQ(shown[0].Layout.DefaultButton, IDNO);
  EXPECT_EQ(shown[0].Layout.Icon, TLwMessageBoxIcon::Warning);

  // Missing captions and negative ids give empty texts; an unknown button set shows nothing.
  answer = IDOK;
  EXPECT_EQ(main.MessageBox(99, -1, MB_OK), IDOK);
  EXPECT_EQ(shown.back().Text, "");
  EXPECT_EQ(shown.back().Title, "");
  EXPECT_EQ(main.MessageBox(2, 1, 7), 0);
  // One box came from the question and one from the missing captions; button set 7 added none.
  EXPECT_EQ(shown.size(), 2u);

  // Formatted texts, with the runtime's rules.
  struct Case {
    int32_t Id;
    std::vector<vm::TVarRec> Args;
    const char* Text;
  };
  const std::string mat = "Birch 18";
  // %1:s and %0:s choose their argument by a position counted from zero, which lets a translation
  // swap the order. 81.25 with one decimal rounds up to 81.3 instead of to the even 81.2. "%%"
  // becomes one percent sign even without arguments, so this text is formatted too, and the markup
  // passes through untouched.
  const Case cases[] = {
      {3, {vm::TVarRec::From(3), vm::TVarRec::From(5), vm::TVarRec::From(mat), vm::TVarRec::From(81.25)},
       "3 of 5 sheets used (Birch 18, 81.3%)"},
      {4, {vm::TVarRec::From("first"), vm::TVarRec::From("second")}, "second before first"},
      {2, {}, "Port numbers below 1024 are reserved. Continue?"},
      {5, {}, "<b>not bold</b> 100%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(main.FormatMessageBox(c.Id, c.Args, 1, MB_OKCANCEL), IDOK) << c.Id;
    EXPECT_EQ(shown.back().Text, c.Text) << c.Id;
    EXPECT_EQ(shown.back().Title, "Service");
  }

  // A caption that does not fit its arguments (a translator's slip) raises the
  // format's error and shows no box.
  size_t before = shown.size();
  // A text where %d wants a number, too few arguments, and none at all for a caption that needs
  // four.
  const std::vector<std::vector<vm::TVarRec>> bad = {
      {vm::TVarRec::From("three"), vm::TVarRec::From(5), vm::TVarRec::From(mat), vm::TVarRec::From(1.0)},
      {vm::TVarRec::From(3)},
      {}};
  for (const auto& args : bad) {
    try {
      main.FormatMessageBox(3, args, 1, MB_OK);
      // Reached only when no exception came; the argument count tells which row it was.
      ADD_FAILURE() << args.size();
    } catch (const vm::EConvertError& e) {
      // The message has to quote the format, so that the faulty caption can be found from the
      // error alone.
      EXPECT_NE(std::string(e.what()).find("%d of %d sheets used"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(shown.size(), before);
}

TEST(LwqMain, LoadedAsksForTheFileOrReadsItAgain) {
  vm::TVmTempFolder folder;
  TLwqMain main;
  main.GetEnv = Env({});
  main.Loaded();  // nothing set: nothing happens
  EXPECT_FALSE(main.TranslationsLoaded());

  std::string path = WriteCaptions(folder, {{1, "sSave", "Save"}});
  ASSERT_TRUE(main.SetLanguageFile(path));
  // The manager goes on serving "Save" from memory until Loaded reads the same path again.
  WriteCaptions(folder, {{1, "sSave", "Store"}});  // changed on disk
  main.Loaded();
  EXPECT_EQ(main.GetCaption(1u), "Store");

  std::string other = WriteFile(folder, "other.lng", false);
  int asked = 0;
  // The handler calls SetLanguageFile while Loaded is still running, so Loaded has to cope with
  // the file being replaced under it.
  main.OnLangFileNeeded = [&](TLwqMain& m) {
    ++asked;
    m.SetLanguageFile(other);
  };
  main.Loaded();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(main.LanguageFile(), other);
  // Caption 10 exists only in other.lng, so finding it proves that the handler's file is the one
  // in use.
  EXPECT_EQ(main.GetCaption(10u), "Save");

  // A profile is taken by copying, and the controls are told.
  Receiver r;
  main.Register(&r);
  TLwqUserProfile signedIn;
  signedIn.SetGroup(TLwqUserGroup::ugAdministrators);
  signedIn.SetName("Ann");
  signedIn.SetLogin("ann");
  // Three fields arrive together and the receiver is told once, not once per field.
  main.SetUserProfile(signedIn);
  EXPECT_EQ(main.UserProfile().Group(), TLwqUserGroup::ugAdministrators);
  EXPECT_EQ(main.UserProfile().Login(), "ann");
  EXPECT_EQ(r.Profiles, 1);
  main.SetUserProfile(signedIn);  // also when nothing differs
  EXPECT_EQ(r.Profiles, 2);
  main.Unregister(&r);
}

}  // namespace
}  // namespace lw
