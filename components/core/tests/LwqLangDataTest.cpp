/*
 * Checks the language store from raw bytes up to files on disk. The Bytes builder composes files
 * field by field, so the reader is tested against the format itself and not only against the
 * store's own writer. Reading fills languages first and then captions, whose texts follow the
 * language order; LangBytes turns the store back into bytes, which most comparisons use. Further
 * tests edit captions and languages directly and check that lookups by id and name keep up, and
 * the last ones cover numerals, generated constants and the tag table.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "uLwqLangData.h"
#include "uLwqStreams.h"
#include "uVmTempFolder.h"

namespace lw {
namespace {

// Builds language-file bytes by hand, field by field.
struct Bytes {
  // The calls append in order, so a chain of them must follow the field order of the format
  // exactly.
  std::vector<uint8_t> B;
  Bytes& Int(int32_t v) {
    // Low byte first. The cast to unsigned keeps the shift well defined for the negative counts
    // used by the damaged files.
    for (int i = 0; i < 4; ++i) B.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return *this;
  }
  Bytes& Raw(std::initializer_list<uint8_t> bytes) {
    B.insert(B.end(), bytes);
    return *this;
  }
  Bytes& Ansi(const std::string& s) {  // bytes as given (code page 1252)
    Int(int32_t(s.size()));
    B.insert(B.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& Wide(const std::u16string& s) {
    // The length counts 16-bit units, not bytes: "Save" writes 4 and then 8 bytes.
    Int(int32_t(s.size()));
    for (char16_t c : s) {
      B.push_back(uint8_t(c));
      B.push_back(uint8_t(c >> 8));
    }
    return *this;
  }
  Bytes& Bool(bool v) {
    B.push_back(v ? 1 : 0);
    return *this;
  }
};

// A version-768 file: English (default) and Polish, two captions.
Bytes Sample768() {
  Bytes b;
  // The same bytes as Ansi("LwMLF"): a length of 5, then the letters.
  b.Raw({0x05, 0x00, 0x00, 0x00, 'L', 'w', 'M', 'L', 'F'});
  b.Raw({0x00, 0x03, 0x00, 0x00});  // 768
  b.Int(2);
  // Field order of a language in version 768: name, symbol, tag, id, default flag.
  b.Wide(u"English").Ansi("EN").Ansi("en_US").Int(1033).Bool(true);
  b.Wide(u"Polski").Ansi("PL").Ansi("pl_PL").Int(1045).Bool(false);
  b.Int(2);
  // A caption is id, name and then one text per language in file order. No text count is stored,
  // so a wrong language count would shift everything after it.
  b.Int(1).Ansi("sSave").Wide(u"Save").Wide(u"Zapisz");
  b.Int(2).Ansi("").Wide(u"Close").Wide(u"");
  return b;
}

TEST(LwqLangFile, ReadsTheDescribedBytesOfVersion768) {
  TLwqLangData data;
  std::string error;
  ASSERT_TRUE(data.ReadLangBytes(Sample768().B, &error)) << error;
  EXPECT_EQ(data.Version(), 768);
  ASSERT_EQ(data.Languages().Count(), 2);
  TLwqLanguage* en = data.Languages().Items(0);
  TLwqLanguage* pl = data.Languages().Items(1);
  EXPECT_EQ(en->Name(), "English");
  EXPECT_EQ(en->Symbol(), "EN");
  EXPECT_EQ(pl->Tag(), "pl_PL");
  EXPECT_EQ(pl->Id(), 1045u);
  EXPECT_EQ(data.Languages().Default(), en);
  EXPECT_EQ(data.Captions().GetCaption(pl, "sSave"), "Zapisz");
  // The unsigned argument selects the lookup by id; a string selects the one by name.
  EXPECT_EQ(data.Captions().GetCaption(en, 2u), "Close");
  // An empty text means no word in that language.
  EXPECT_EQ(data.Captions().Items(1)->WordByLang(pl), nullptr);
  EXPECT_EQ(data.Captions().GetCaption(en, 99u), "");
  EXPECT_EQ(data.Captions().GetCaption(nullptr, 1u), "");
}

TEST(LwqLangFile, OlderVersionsTakeTheirTagsFromTheTableAndTheirAnsiTextsFromCodePage1252) {
  // Version 256: names and texts are 8-bit in code page 1252.
  Bytes v256;
  // This version has no tag field, so the id follows the symbol directly.
  v256.Ansi("LwMLF").Int(256).Int(2);
  // The literal is split because a hex escape takes every hex digit after it; unsplit, the "a" of
  // "ais" would become part of the escape.
  v256.Ansi("Fran\xE7" "ais").Ansi("FR").Int(1036).Bool(false);
  v256.Ansi("Unknown").Ansi("XX").Int(4242).Bool(false);
  // Bytes 0x80 and 0x9F are the euro sign and a capital Y with diaeresis in code page 1252 but
  // control codes in Latin-1, so they tell the two apart.
  v256.Int(1).Int(7).Ansi("sEuro").Ansi("\x80 \x9F \xE9t\xE9").Ansi("");
  TLwqLangData data;
  std::string error;
  ASSERT_TRUE(data.ReadLangBytes(v256.B, &error)) << error;
  // Version reports what was read, while LangBytes writes 768 whatever the source was, as the
  // second store shows.
  EXPECT_EQ(data.Version(), 256);
  EXPECT_EQ(data.Languages().Items(0)->Name(), "Fran\u00E7ais");
  EXPECT_EQ(data.Languages().Items(0)->Tag(), "fr_FR");
  EXPECT_EQ(data.Languages().Items(1)->Tag(), "");
  EXPECT_EQ(data.Languages().Default(), data.Languages().Items(0));  // none flagged: the first
  EXPECT_EQ(data.Captions().GetCaption(data.Languages().Items(0), "sEuro"), "\u20AC \u0178 \u00E9t\u00E9");

  // Written back: version 768 with the table's tags, and read again unchanged.
  std::vector<uint8_t> written = data.LangBytes();
  TLwqLangData again;
  ASSERT_TRUE(again.ReadLangBytes(written, &error)) << error;
  EXPECT_EQ(again.Version(), 768);
  EXPECT_EQ(again.Languages().Items(0)->Tag(), "fr_FR");
  EXPECT_EQ(again.Languages().Items(0)->Name(), "Fran\u00E7ais");
  EXPECT_EQ(again.Captions().GetCaption(again.Languages().Items(0), 7u), "\u20AC \u0178 \u00E9t\u00E9");
  // Writing what was just read must give the same bytes, so repeated saves do not change a file.
  EXPECT_EQ(again.LangBytes(), written);

  // Version 512: wide names, no tag.
  Bytes v512;
  v512.Ansi("LwMLF").Int(512).Int(1).Wide(u"Polski").Ansi("PL").Int(1045).Bool(true);
  v512.Int(1).Int(3).Ansi("").Wide(u"\u017B\u00F3\u0142w");
  // Reading into a filled store replaces its contents: index 0 is now Polski, not the French
  // entry.
  ASSERT_TRUE(again.ReadLangBytes(v512.B, &error)) << error;
  EXPECT_EQ(again.Version(), 512);
  EXPECT_EQ(again.Languages().Items(0)->Tag(), "pl_PL");
  EXPECT_EQ(again.Captions().GetCaption(again.Languages().Items(0), 3u), "\u017B\u00F3\u0142w");
}

TEST(LwqLangFile, DefaultIsTheLastFlaggedLanguage) {
  Bytes b;
  b.Ansi("LwMLF").Int(768).Int(3);
  b.Wide(u"A").Ansi("").Ansi("").Int(1).Bool(true);
  b.Wide(u"B").Ansi("").Ansi("").Int(2).Bool(false);
  b.Wide(u"C").Ansi("").Ansi("").Int(3).Bool(true);
  b.Int(0);
  TLwqLangData data;
  ASSERT_TRUE(data.ReadLangBytes(b.B));
  EXPECT_EQ(data.Languages().Default()->Name(), "C");
  // A later flag takes the default away from an earlier language, so only one stays marked.
  EXPECT_FALSE(data.Languages().Items(0)->Default());
}

// Each damaged file must fail, keep the previous contents and the version.
TEST(LwqLangFile, DamagedFilesFailAndKeepThePreviousContents) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  // The builder is taken by value because the chained calls return a reference to a temporary,
  // which lives only until the end of the statement.
  auto add = [&](std::string name, Bytes b) { cases.emplace_back(std::move(name), std::move(b.B)); };
  add("empty", Bytes{});
  add("other magic", Bytes().Ansi("LwMLX").Int(768).Int(0).Int(0));
  add("magic too long", Bytes().Ansi("LwMLFF").Int(768).Int(0).Int(0));
  add("version 1024", Bytes().Ansi("LwMLF").Int(1024).Int(0).Int(0));
  add("negative language count", Bytes().Ansi("LwMLF").Int(768).Int(-1).Int(0));
  // The count passes the sign check but has no data behind it, so it must be refused by comparison
  // with what the file can hold.
  add("huge language count", Bytes().Ansi("LwMLF").Int(768).Int(0x7FFFFFFF).Int(0));
  add("huge caption count", Bytes().Ansi("LwMLF").Int(768).Int(0).Int(0x7FFFFFFF));
  // Doubled into bytes this length is 0xFFFFFFFE, which is -2 in a signed 32-bit number; a bounds
  // check done in that type would let it through.
  add("huge wide length", Bytes().Ansi("LwMLF").Int(768).Int(1).Int(0x7FFFFFFF).Raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  add("huge ansi length", Bytes().Ansi("LwMLF").Int(768).Int(0).Int(1).Int(1).Int(0x7FFFFFFF).Raw({1, 2, 3, 4}));
  // With no languages a caption is just id and name, so the repeated 5 is the sole defect here.
  add("duplicate id", Bytes().Ansi("LwMLF").Int(768).Int(0).Int(2).Int(5).Ansi("a").Int(5).Ansi("b"));
  add("duplicate name", Bytes().Ansi("LwMLF").Int(768).Int(0).Int(2).Int(5).Ansi("a").Int(6).Ansi("a"));
  std::vector<uint8_t> sample = Sample768().B;
  // The cuts fall after the first length, after the magic, inside the length of the first language
  // name, inside the empty caption name's length, and one byte before the end.
  for (size_t cut : {size_t(4), size_t(9), size_t(20), sample.size() - 20, sample.size() - 1})
    cases.emplace_back("cut at " + std::to_string(cut), std::vector<uint8_t>(sample.begin(), sample.begin() + long(cut)));

  for (auto& [name, bytes] : cases) {
    TLwqLangData data;
    // The store is filled first, since a failed read has to leave the old contents whole and not
    // half replaced.
    ASSERT_TRUE(data.ReadLangBytes(Sample768().B));
    std::string error;
    EXPECT_FALSE(data.ReadLangBytes(bytes, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
    EXPECT_EQ(data.Version(), 768) << name;
    EXPECT_EQ(data.LangBytes(), Sample768().B) << name;
  }
}

TEST(LwqLangFile, TwoEmptyCaptionNamesAreAllowedAndTrailingBytesIgnored) {
  Bytes b;
  b.Ansi("LwMLF").Int(768).Int(0).Int(2).Int(1).Ansi("").Int(2).Ansi("").Raw({0xDE, 0xAD});
  TLwqLangData data;
  ASSERT_TRUE(data.ReadLangBytes(b.B));
  EXPECT_EQ(data.Captions().Count(), 2);
  // A store with no languages writes N = 0 and captions without texts.
  EXPECT_EQ(data.LangBytes(), std::vector<uint8_t>(b.B.begin(), b.B.end() - 2));
}

TEST(LwqLangFile, FilesRoundTripAndAFailedWriteKeepsTheOldFile) {
  vm::TVmTempFolder folder;
  std::string path = folder.Path() + "/texts.lng";
  TLwqLangData data;
  ASSERT_TRUE(data.ReadLangBytes(Sample768().B));
  std::string error;
  ASSERT_TRUE(data.WriteLangData(path, &error)) << error;
  TLwqLangData back;
  ASSERT_TRUE(back.ReadLangData(path, &error)) << error;
  EXPECT_EQ(back.LangBytes(), Sample768().B);

  EXPECT_FALSE(back.ReadLangData(folder.Path() + "/missing.lng", &error));
  EXPECT_FALSE(data.WriteLangData(folder.Path() + "/no/such/folder/x.lng", &error));
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses stop this from being parsed as a function declaration.
  std::vector<uint8_t> onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(onDisk, Sample768().B);
}

TEST(LwqCaptions, MapsFollowDeletesAndIdAndNameChanges) {
  TLwqLangData data;
  TLwqCaptions& c = data.Captions();
  c.AddCaption(std::make_unique<TLwqCaption>("a", 10));
  c.AddCaption(std::make_unique<TLwqCaption>("b", 20));
  c.AddCaption(std::make_unique<TLwqCaption>("", 30));
  // A refused caption must leave the list and both lookups alone; the count below stays at 3.
  EXPECT_THROW(c.AddCaption(std::make_unique<TLwqCaption>("c", 20)), ELwqError);
  EXPECT_THROW(c.AddCaption(std::make_unique<TLwqCaption>("a", 40)), ELwqError);
  EXPECT_EQ(c.Count(), 3);

  c.DeleteCaption(0);
  // Deleting index 0 moves the others down by one, so the stored indexes must shift too: id 20
  // goes from 1 to 0.
  EXPECT_EQ(c.IndexById(10), -1);
  EXPECT_EQ(c.IndexById(20), 0);
  EXPECT_EQ(c.IndexByName("b"), 0);
  EXPECT_EQ(c.IndexById(30), 1);

  try {
    c.Items(0)->SetId(30);
    // Reached only if SetId did not throw. FAIL returns from the test, so the handler below cannot
    // swallow it.
    FAIL();
  } catch (const ELwqError& e) {
    EXPECT_STREQ(e.what(), "Caption identifier already exists!");
  }
  EXPECT_THROW(c.Items(1)->SetName("b"), ELwqError);
  // The clash is found before anything changes, so the caption keeps its empty name and "b" still
  // leads to index 0.
  EXPECT_EQ(c.Items(1)->Name(), "");
  EXPECT_EQ(c.IndexByName("b"), 0);
}

TEST(LwqCaptions, IdAndNameEdits) {
  TLwqLangData data;
  TLwqCaptions& c = data.Captions();
  c.AddCaption(std::make_unique<TLwqCaption>("a", 10));
  c.AddCaption(std::make_unique<TLwqCaption>("b", 20));
  c.Items(0)->SetId(11);
  EXPECT_EQ(c.IndexById(11), 0);
  EXPECT_EQ(c.IndexById(10), -1);
  try {
    c.Items(0)->SetName("b");
    FAIL();
  } catch (const ELwqError& e) {
    EXPECT_STREQ(e.what(), "Caption name already exists!");
  }
  EXPECT_EQ(c.Items(0)->Name(), "a");
  // An empty name leaves the name lookup, which is why several captions can go without one.
  c.Items(0)->SetName("");
  EXPECT_EQ(c.IndexByName("a"), -1);
  c.Items(0)->SetName("z");
  EXPECT_EQ(c.IndexByName("z"), 0);
  // One more than the highest id in use: the ids are 11 and 20 here.
  EXPECT_EQ(c.GenNextId(), 21u);
  c.Items(1)->SetId(0xFFFFFFF0u);
  // Read as signed, 0xFFFFFFF0 would be -16 and the highest id would be 11.
  EXPECT_EQ(c.GenNextId(), 0xFFFFFFF1u);  // ids compared unsigned
}

TEST(LwqCaptions, SortsSearchesAndLanguageRemoval) {
  TLwqLangData data;
  // The list takes ownership and returns a plain pointer, which serves below as the key for each
  // caption's words.
  TLwqLanguage* en = data.Languages().AddLanguage(std::make_unique<TLwqLanguage>("English", "EN", "en_US", 1033, false));
  TLwqLanguage* de = data.Languages().AddLanguage(std::make_unique<TLwqLanguage>("Deutsch", "DE", "de_DE", 1031, false));
  // The first language became the default although it was added with false.
  EXPECT_EQ(data.Languages().Default(), en);
  de->SetDefault(true);
  EXPECT_FALSE(en->Default());
  TLwqCaptions& c = data.Captions();
  const char* words[][3] = {{"beta", "b", "Zwei"}, {"Alpha", "a", "eins"}, {"gamma", "g", "Drei"}};
  uint32_t id = 3;
  for (auto& w : words) {
    // Ids count down, so beta is 3, Alpha 2 and gamma 1; sorting by id then reverses the insertion
    // order.
    auto cap = std::make_unique<TLwqCaption>(w[0], id--);
    cap->AddWord(en, w[1]);
    cap->AddWord(de, w[2]);
    c.AddCaption(std::move(cap));
  }
  c.SortById(true);
  EXPECT_EQ(c.Items(0)->Name(), "gamma");
  EXPECT_EQ(c.IndexByName("gamma"), 0);
  c.SortByName(true);  // without case
  EXPECT_EQ(c.Items(0)->Name(), "Alpha");
  EXPECT_EQ(c.Items(2)->Name(), "gamma");
  // Descending and without case: Zwei, eins, Drei. Comparing bytes would put the lower-case "eins"
  // first.
  c.SortByLang(de, false);
  EXPECT_EQ(c.Items(0)->Text(de), "Zwei");
  EXPECT_EQ(c.Items(2)->Text(de), "Drei");
  // Sorting moves captions, so the lookups have to be rebuilt with it; beta holds "Zwei" and is
  // now first.
  EXPECT_EQ(c.IndexByName("beta"), 0);

  EXPECT_EQ(c.FindByLangId(1031, "EINS", false)->Name(), "Alpha");
  EXPECT_EQ(c.FindByLangId(1031, "EINS", true), nullptr);
  c.Items(0)->SetTextById(9999, "x");  // unknown language: nothing
  EXPECT_EQ(c.Items(0)->WordCount(), 2);

  data.Languages().DeleteLanguage(0);
  // Removing English also removes its word from each caption, leaving just the German one.
  for (int i = 0; i < c.Count(); ++i) EXPECT_EQ(c.Items(i)->WordCount(), 1);
}

TEST(LwqLangData, NumeralsAndConstants) {
  TLwqLangData data;
  EXPECT_EQ(data.ConstsText("Empty"),
            "unit Empty;\r\n// Lwq CONST FILE\r\n// GENERATED AUTOMATICALLY! DO NOT MODIFY!\r\ninterface\r\nconst\r\n"
            "implementation\r\nend.\r\n");
  struct Case {
    std::vector<std::pair<const char*, uint32_t>> Captions;
    int32_t Number;
    // Wider than the ids, so that -1 for "not found" fits beside every 32-bit id.
    int64_t Id;
  };
  // The search goes from exact to general: Files23, then X forms matching the ending digits with
  // the longer one first, then plain Files. So 23 falls back to FilesX23 and then FilesX3, while
  // 24 matches neither and takes Files.
  const Case cases[] = {
      {{{"Files", 1}, {"FilesX3", 2}, {"FilesX23", 3}, {"Files23", 4}}, 23, 4},
      {{{"Files", 1}, {"FilesX3", 2}, {"FilesX23", 3}}, 23, 3},
      {{{"Files", 1}, {"FilesX3", 2}}, 23, 2},
      {{{"Files", 1}, {"FilesX3", 2}}, 24, 1},
      {{{"FilesX3", 2}}, 24, -1},
      {{{"FilesX-1", 5}, {"Files", 1}}, -1, 5},
  };
  for (const auto& cs : cases) {
    TLwqLangData d;
    for (auto& [name, cid] : cs.Captions) d.Captions().AddCaption(std::make_unique<TLwqCaption>(name, cid));
    EXPECT_EQ(d.FindNumeral("Files", cs.Number), cs.Id) << cs.Number;
  }
  data.Captions().AddCaption(std::make_unique<TLwqCaption>("sSave", 12));
  data.Captions().AddCaption(std::make_unique<TLwqCaption>("", 13));
  vm::TVmTempFolder folder;
  ASSERT_TRUE(data.WriteConsts(folder.Path() + "/uTexts.pas"));
  std::ifstream in(folder.Path() + "/uTexts.pas", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The unit name comes from the file name without folder and extension.
  EXPECT_EQ(text.substr(0, 12), "unit uTexts;");
  // The caption without a name yields no constant, so "implementation" follows sSave at once.
  EXPECT_NE(text.find("const\r\n  sSave = 12;\r\nimplementation"), std::string::npos);
}

TEST(LwqLanguageTags, TableRowsAndFirstMatch) {
  EXPECT_EQ(LwqLanguageTags().size(), 79u);
  EXPECT_EQ(LwqTagOfId(1045), "pl_PL");
  EXPECT_EQ(LwqTagOfId(3082), "es_ES");
  EXPECT_EQ(LwqTagOfId(1078), "af_AF");
  // An id without a row gives an empty tag, as language 4242 got in the version 256 test.
  EXPECT_EQ(LwqTagOfId(1), "");
}

}  // namespace
}  // namespace lw
