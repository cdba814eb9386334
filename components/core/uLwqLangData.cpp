/*
 * Holds languages and captions in memory and moves them to and from the binary language file.
 * TLwqLanguages owns the languages; a caption refers to them through plain pointers in its words,
 * so a language's words must go before the language does. TLwqCaptions pairs its list with two
 * maps from id and name to index, which have to follow each change of order, id or name. Load
 * fills separate lists and swaps them into the store at the end, while LangBytes writes the
 * records back as version 768.
 */
#include "uLwqLangData.h"

#include <algorithm>
#include <filesystem>

#include "uLwSort.h"
#include "uLwqStreams.h"
#include "uVmCodePage.h"
#include "uVmStreams.h"

namespace lw {

namespace {

const char kMagic[] = "LwMLF";

// Gives -1, 0 or 1, the form SortBy hands to the sort. Both sides are upper-cased first, so "abc"
// and "ABC" give 0; otherwise the order is that of the upper-cased strings.
int CompareText(const std::string& a, const std::string& b) {
  std::string ua = vm::TVmCodePage::UpperCase(a);
  std::string ub = vm::TVmCodePage::UpperCase(b);
  return ua < ub ? -1 : (ua == ub ? 0 : 1);
}

}  // namespace

// ---- languages ----

void TLwqLanguage::SetDefault(bool aValue) {
  // The loop clears this language's own flag as well, so the assignment has to come after it. A
  // language that is in no list just takes the value.
  if (aValue && theLanguages) {
    for (auto& l : theLanguages->theItems) l->theDefault = false;
  }
  theDefault = aValue;
}

// Deletes from the end, so no remaining element has to move, and goes through DeleteLanguage so
// that the captions lose their words for each language too.
void TLwqLanguages::Clear() {
  while (!theItems.empty()) DeleteLanguage(Count() - 1);
}

// Takes ownership; the returned pointer stays valid until the language is deleted, because the
// list moves only the owning pointers and not the objects. The argument is dereferenced at once
// and must not be null.
TLwqLanguage* TLwqLanguages::AddLanguage(std::unique_ptr<TLwqLanguage> aLanguage) {
  TLwqLanguage* lang = aLanguage.get();
  lang->theLanguages = this;
  bool isDefault = lang->theDefault;
  theItems.push_back(std::move(aLanguage));
  // Runs after the append, so the clearing loop in SetDefault sees the whole list and a newcomer
  // with its flag set takes the default from the previous holder.
  if (isDefault || theItems.size() == 1) lang->SetDefault(true);
  return lang;
}

void TLwqLanguages::DeleteLanguage(int aIndex) {
  if (aIndex < 0 || aIndex >= Count()) throw vm::EArgumentException("List index out of bounds");
  TLwqLanguage* lang = theItems[size_t(aIndex)].get();
  // The words hold plain pointers to the language, so they are removed from the captions before
  // the erase below destroys it. The other order would leave them pointing at freed memory.
  if (theTranslations) {
    TLwqCaptions& captions = theTranslations->Captions();
    for (int i = 0; i < captions.Count(); ++i) captions.Items(i)->RemoveLanguage(lang);
  }
  theItems.erase(theItems.begin() + aIndex);
}

// Adding does not check that ids are unique, so with two languages of one id the first in list
// order is found.
TLwqLanguage* TLwqLanguages::LanguageById(uint32_t aId) const {
  for (auto& l : theItems)
    if (l->Id() == aId) return l.get();
  return nullptr;
}

TLwqLanguage* TLwqLanguages::LanguageByTag(const std::string& aTag) const {
  for (auto& l : theItems)
    if (l->Tag() == aTag) return l.get();
  return nullptr;
}

// Compares addresses, not contents: a different object with the same id or tag gives -1.
int TLwqLanguages::IndexOf(const TLwqLanguage* aLanguage) const {
  for (size_t i = 0; i < theItems.size(); ++i)
    if (theItems[i].get() == aLanguage) return int(i);
  return -1;
}

// Gives nullptr when no language has the flag, as in an empty list or after SetDefault(false) on
// the default language.
TLwqLanguage* TLwqLanguages::Default() const {
  for (auto& l : theItems)
    if (l->Default()) return l.get();
  return nullptr;
}

// Ignores null and languages of other lists, so the flags of a foreign list cannot be changed
// through this one.
void TLwqLanguages::SetDefault(TLwqLanguage* aLanguage) {
  if (aLanguage && IndexOf(aLanguage) >= 0) aLanguage->SetDefault(true);
}

TLwqLanguage* TLwqLanguages::Items(int aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw vm::EArgumentException("List index out of bounds");
  return theItems[size_t(aIndex)].get();
}

// ---- captions ----

void TLwqCaption::SetId(uint32_t aId) {
  // Returning here for an unchanged id also means that a hit in the map below must belong to
  // another caption.
  if (aId == theId) return;
  if (theCaptions) {
    // Checked before anything changes, so a refused id leaves both the caption and the map as they
    // were.
    if (theCaptions->theIdMap.count(aId)) throw ELwqError("Caption identifier already exists!");
    auto it = theCaptions->theIdMap.find(theId);
    if (it != theCaptions->theIdMap.end()) {
      // The index is copied out before the erase, which makes the iterator invalid. Changing id 5
      // to 9 on the caption at index 2 turns the entry 5 -> 2 into 9 -> 2; the caption keeps its
      // place in the list.
      int index = it->second;
      theCaptions->theIdMap.erase(it);
      theCaptions->theIdMap[aId] = index;
    }
  }
  theId = aId;
}

void TLwqCaption::SetName(const std::string& aName) {
  if (aName == theName) return;
  if (theCaptions) {
    // Only non-empty names have to be unique; several captions may go without one.
    if (!aName.empty() && theCaptions->theNameMap.count(aName)) throw ELwqError("Caption name already exists!");
    // The index comes from the id map because an unnamed caption has no entry in the name map.
    // Empty names are not entered there, which is why both the old and the new name are tested
    // below.
    int index = theCaptions->IndexById(theId);
    if (!theName.empty()) theCaptions->theNameMap.erase(theName);
    if (!aName.empty()) theCaptions->theNameMap[aName] = index;
  }
  theName = aName;
}

// Keeps at most one word per language: an existing word is overwritten in place and only a new
// language appends. An empty text is stored as a word too, and counts in WordCount.
void TLwqCaption::AddWord(TLwqLanguage* aLang, const std::string& aWord) {
  for (auto& w : theWords) {
    if (w.Lang == aLang) {
      w.Word = aWord;
      return;
    }
  }
  theWords.push_back({aLang, aWord});
}

void TLwqCaption::DeleteWord(int aIndex) {
  if (aIndex < 0 || aIndex >= WordCount()) throw vm::EArgumentException("List index out of bounds");
  theWords.erase(theWords.begin() + aIndex);
}

// The result points into theWords, so adding or deleting words can make it invalid; use it before
// the caption changes.
const TLwqWord* TLwqCaption::WordByLang(const TLwqLanguage* aLang) const {
  for (auto& w : theWords)
    if (w.Lang == aLang) return &w;
  return nullptr;
}

// A null language is accepted and gives an empty text, which is how lookups behave while no
// language is current. The result does not tell a missing word from an empty one.
std::string TLwqCaption::Text(const TLwqLanguage* aLang) const {
  const TLwqWord* w = aLang ? WordByLang(aLang) : nullptr;
  return w ? w->Word : std::string();
}

// Matches on the id of the language rather than on its address, so the caller needs no language
// pointer.
std::string TLwqCaption::TextById(uint32_t aLangId) const {
  for (auto& w : theWords)
    if (w.Lang && w.Lang->Id() == aLangId) return w.Word;
  return {};
}

// The id is resolved through the store, so a caption that has not been added to a store's list is
// left unchanged.
void TLwqCaption::SetTextById(uint32_t aLangId, const std::string& aText) {
  if (!theCaptions || !theCaptions->theTranslations) return;
  TLwqLanguage* lang = theCaptions->theTranslations->Languages().LanguageById(aLangId);
  if (lang) AddWord(lang, aText);
}

// Called for each caption by DeleteLanguage before the language is destroyed. A caption without a
// word in that language stays as it is.
void TLwqCaption::RemoveLanguage(const TLwqLanguage* aLang) {
  theWords.erase(std::remove_if(theWords.begin(), theWords.end(), [&](const TLwqWord& w) { return w.Lang == aLang; }),
                 theWords.end());
}

void TLwqCaptions::Clear() {
  theNameMap.clear();
  theIdMap.clear();
  theItems.clear();
}

// Both checks come before the first change, so a refused caption leaves the list and the maps
// untouched. The index is the count before the append: the first caption gets 0, the next one 1.
int TLwqCaptions::AddCaption(std::unique_ptr<TLwqCaption> aCaption) {
  if (theIdMap.count(aCaption->Id())) throw ELwqError("Duplicates not allowed");
  if (!aCaption->Name().empty() && theNameMap.count(aCaption->Name())) throw ELwqError("Duplicates not allowed");
  int index = Count();
  aCaption->theCaptions = this;
  theIdMap[aCaption->Id()] = index;
  if (!aCaption->Name().empty()) theNameMap[aCaption->Name()] = index;
  theItems.push_back(std::move(aCaption));
  return index;
}

void TLwqCaptions::DeleteCaption(int aIndex) {
  if (aIndex < 0 || aIndex >= Count()) throw vm::EArgumentException("List index out of bounds");
  // Each caption behind the erased one moves down by one: after deleting index 1 of 4, the old
  // indices 2 and 3 are 1 and 2. The maps would still hold the old numbers, hence the rebuild.
  theItems.erase(theItems.begin() + aIndex);
  RebuildMaps();
}

// Must run after each change of the list order, because the maps store positions. Unnamed captions
// are left out, so IndexByName finds nothing for an empty name.
void TLwqCaptions::RebuildMaps() {
  theNameMap.clear();
  theIdMap.clear();
  for (size_t i = 0; i < theItems.size(); ++i) {
    theIdMap[theItems[i]->Id()] = int(i);
    if (!theItems[i]->Name().empty()) theNameMap[theItems[i]->Name()] = int(i);
  }
}

int TLwqCaptions::IndexById(uint32_t aId) const {
  auto it = theIdMap.find(aId);
  return it == theIdMap.end() ? -1 : it->second;
}

int TLwqCaptions::IndexByName(const std::string& aName) const {
  auto it = theNameMap.find(aName);
  return it == theNameMap.end() ? -1 : it->second;
}

// An unknown id and a caption without a text in the language both give an empty string.
std::string TLwqCaptions::GetCaption(const TLwqLanguage* aLang, uint32_t aId) const {
  int i = IndexById(aId);
  return i < 0 ? std::string() : theItems[size_t(i)]->Text(aLang);
}

std::string TLwqCaptions::GetCaption(const TLwqLanguage* aLang, const std::string& aName) const {
  int i = IndexByName(aName);
  return i < 0 ? std::string() : theItems[size_t(i)]->Text(aLang);
}

// Walks the captions in list order, since texts have no map. A caption without a word in the
// language reads as empty, so searching for an empty word finds the first such caption.
TLwqCaption* TLwqCaptions::FindByLangId(uint32_t aLangId, const std::string& aWord, bool aCaseSensitive) const {
  for (auto& c : theItems) {
    std::string text = c->TextById(aLangId);
    if (aCaseSensitive ? text == aWord : CompareText(text, aWord) == 0) return c.get();
  }
  return nullptr;
}

TLwqCaption* TLwqCaptions::Items(int aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw vm::EArgumentException("List index out of bounds");
  return theItems[size_t(aIndex)].get();
}

template <typename Compare>
void TLwqCaptions::SortBy(Compare aCompare, bool aAscending) {
  // Sorts plain pointers first and then moves the owning pointers into that order, so the captions
  // themselves stay where they are in memory. Descending order swaps the arguments of the
  // comparison, which keeps equal pairs equal.
  if (theItems.empty()) return;
  std::vector<TLwqCaption*> order;
  for (auto& c : theItems) order.push_back(c.get());
  LwQuickSort(
      order, [&](TLwqCaption* a, TLwqCaption* b) { return aAscending ? aCompare(a, b) : aCompare(b, a); }, false);
  std::vector<std::unique_ptr<TLwqCaption>> sorted;
  for (TLwqCaption* c : order) {
    // Finds the owner of each sorted pointer by a scan, so the work grows with the square of the
    // list length. A slot already moved from is null and cannot match again.
    for (auto& owned : theItems) {
      if (owned.get() == c) {
        sorted.push_back(std::move(owned));
        break;
      }
    }
  }
  theItems = std::move(sorted);
  RebuildMaps();
}

void TLwqCaptions::SortById(bool aAscending) {
  // Compared rather than subtracted, because the ids are unsigned: 1 - 2 would wrap to a huge
  // value and not give a negative result.
  SortBy([](TLwqCaption* a, TLwqCaption* b) { return a->Id() < b->Id() ? -1 : (a->Id() == b->Id() ? 0 : 1); },
         aAscending);
}

void TLwqCaptions::SortByName(bool aAscending) {
  SortBy([](TLwqCaption* a, TLwqCaption* b) { return CompareText(a->Name(), b->Name()); }, aAscending);
}

// Captions without a text in the language compare as empty strings, so they come first in
// ascending order.
void TLwqCaptions::SortByLang(const TLwqLanguage* aLanguage, bool aAscending) {
  SortBy([&](TLwqCaption* a, TLwqCaption* b) { return CompareText(a->Text(aLanguage), b->Text(aLanguage)); },
         aAscending);
}

// Gaps are not filled: the ids 3, 10 and 7 give 11.
uint32_t TLwqCaptions::GenNextId() const {
  uint32_t largest = 0;
  for (auto& c : theItems) largest = std::max(largest, c->Id());
  return largest + 1;
}

// ---- tags ----

const std::vector<TLwqLanguageTag>& LwqLanguageTags() {
  // Built once, on the first call. The row order matters to searches by tag: es_ES stands under
  // both 1034 and 3082, and a search from the front finds 1034.
  static const std::vector<TLwqLanguageTag> tags = {
      {1026, "bg_BG"},  {1027, "ca_ES"},  {1029, "cs_CZ"},  {1030, "da_DK"},  {1032, "el_GR"},  {1035, "fi_FI"},
      {1045, "pl_PL"},  {1048, "ro_RO"},  {1049, "ru_RU"},  {1050, "hr_HR"},  {3098, "sr_CS"},  {2074, "sr_RS"},
      {1051, "sk_SK"},  {1052, "sq_AL"},  {1055, "tr_TR"},  {1057, "id_ID"},  {1058, "uk_UA"},  {1059, "be_BY"},
      {1060, "sl_SI"},  {1061, "et_EE"},  {1062, "lv_LV"},  {1063, "lt_LT"},  {1069, "eu_ES"},  {1078, "af_AF"},
      {1080, "fo_FO"},  {1038, "hu_HU"},  {1039, "is_IS"},  {2052, "zh_CN"},  {1031, "de_DE"},  {2055, "de_CH"},
      {3079, "de_AT"},  {4103, "de_LU"},  {5127, "de_LI"},  {1033, "en_US"},  {2057, "en_GB"},  {3081, "en_AU"},
      {4105, "en_CA"},  {5129, "en_NZ"},  {6153, "en_IE"},  {7177, "en_ZA"},  {8201, "en_JM"},  {9225, "en_CB"},
      {10249, "en_BZ"}, {11273, "en_TT"}, {1034, "es_ES"},  {2058, "es_MX"},  {3082, "es_ES"},  {4106, "es_GT"},
      {5130, "es_CR"},  {6154, "es_PA"},  {7178, "es_DO"},  {8202, "es_VE"},  {9226, "es_CO"},  {10250, "es_PE"},
      {11274, "es_AR"}, {12298, "es_EC"}, {13322, "es_CL"}, {14346, "es_UY"}, {15370, "es_PY"}, {16394, "es_BO"},
      {17418, "es_SV"}, {18442, "es_HN"}, {19466, "es_NI"}, {20490, "es_PR"}, {1036, "fr_FR"},  {2060, "fr_BE"},
      {3084, "fr_CA"},  {4108, "fr_CH"},  {5132, "fr_LU"},  {1040, "it_IT"},  {2064, "it_CH"},  {1043, "nl_NL"},
      {2067, "nl_BE"},  {1044, "nb_NO"},  {2068, "no_NO"},  {1046, "pt_BR"},  {2070, "pt_PT"},  {1053, "sv_SE"},
      {2077, "sv_FI"}};
  return tags;
}

// Load uses this for versions 256 and 512, whose records carry no tag.
std::string LwqTagOfId(uint32_t aId) {
  for (auto& row : LwqLanguageTags())
    if (row.Id == aId) return row.Tag;
  return {};
}

// ---- the store ----

void TLwqLangData::ClearData() {
  // Captions go first, so that deleting the languages afterwards has no captions left to search
  // for words.
  theCaptions.Clear();
  theLanguages.Clear();
}

// Only the owning pointers change sides, so pointers to the languages held by words stay valid.
// The back pointers are set again because each language must name the list that now owns it. The
// lists keep their own theTranslations.
void TLwqLanguages::Swap(TLwqLanguages& aOther) {
  theItems.swap(aOther.theItems);
  for (auto& l : theItems) l->theLanguages = this;
  for (auto& l : aOther.theItems) l->theLanguages = &aOther;
}

// The maps travel with the items, since their indices fit only that list; then each caption is
// pointed at its new list, whose maps SetId and SetName change.
void TLwqCaptions::Swap(TLwqCaptions& aOther) {
  theItems.swap(aOther.theItems);
  theNameMap.swap(aOther.theNameMap);
  theIdMap.swap(aOther.theIdMap);
  for (auto& c : theItems) c->theCaptions = this;
  for (auto& c : aOther.theItems) c->theCaptions = &aOther;
}

namespace {

// The memory the contents of one file take, charged as they are read: the objects,
// their places in the lists (with the room a growing list keeps) and the maps, and the
// texts too long to live inside a string. The bytes read so far set what may be spent,
// so bytes after the last record (which are not read) buy nothing, and a file written
// back from what was read (never shorter) reads again.
class TLwqMemoryBudget {
 public:
  explicit TLwqMemoryBudget(const TLwqStreamReader& aReader) : theReader(aReader) {}

  // Adds a cost and throws once the total exceeds 8 times the bytes read plus 8 MiB. After 1000
  // bytes read the limit is 8000 + 8388608 = 8396608.
  void Charge(uint64_t aBytes) {
    theSpent += aBytes;
    // Load seeks back to read the texts a second time, so the largest position reached is kept;
    // otherwise the limit would shrink during the second pass.
    theRead = std::max<uint64_t>(theRead, theReader.Position());
    if (theSpent > theRead * TLwqLangData::MaxMemoryPerFileByte + TLwqLangData::MemoryAllowance)
      throw vm::EStreamError("Error reading file!");
  }
  // A heap block: its size rounded up as the allocator does, and its header.
  static uint64_t Block(uint64_t aSize) { return (aSize + 8 + 15) / 16 * 16; }
  // Up to 15 characters cost nothing extra. With 16 characters the block holds 17 bytes including
  // the terminating zero, and (17 + 8 + 15) / 16 * 16 charges 32.
  static uint64_t Text(const std::string& aText) { return aText.size() > 15 ? Block(aText.size() + 1) : 0; }
  // An entry of a hash map: its node and its bucket.
  template <typename Entry>
  static uint64_t MapEntry() {
    return Block(sizeof(Entry) + 2 * sizeof(void*)) + 2 * sizeof(void*);
  }
  // A place in a list that grows by doubling.
  static constexpr uint64_t kSlot = 2 * sizeof(void*);

 private:
  const TLwqStreamReader& theReader;
  uint64_t theSpent = 0, theRead = 0;
};

}  // namespace

// Throws on bad input and leaves the catching to ReadLangBytes and ReadLangData. The order of
// reads is the file layout: magic, version, language count and records, caption count and records.
void TLwqLangData::Load(TLwqStreamReader& aReader) {
  // Everything is read and checked into lists of its own before the store changes, so
  // a failure anywhere leaves the previous contents in place.
  if (aReader.ReadAnsiBytes() != kMagic) throw vm::EStreamError("Not a language file");
  int32_t version = aReader.ReadInteger();
  if (version != 256 && version != 512 && version != 768)
    throw vm::EStreamError("Unknown language file version " + std::to_string(version));
  TLwqMemoryBudget budget(aReader);

  int32_t n = aReader.ReadInteger();
  if (n < 0) throw vm::EStreamError("Error reading file!");
  // The smallest language record: empty name and symbol (and tag), id, flag.
  aReader.NeedItems(uint64_t(n), version == 768 ? 17 : 13);
  TLwqLanguages languages(this);
  // Words in the file carry no language id; the k-th text of a caption belongs to the k-th
  // language record.
  std::vector<TLwqLanguage*> order;  // the languages in file order, for the texts
  int32_t flagged = -1;
  for (int32_t i = 0; i < n; ++i) {
    std::string name = version == 256 ? aReader.ReadAnsiString() : aReader.ReadWideString();
    std::string symbol = aReader.ReadAnsiString();
    std::string tag = version == 768 ? aReader.ReadAnsiString() : std::string();
    const uint32_t id = uint32_t(aReader.ReadInteger());
    // Each later record with the flag set overwrites the index, so the last one wins; -1 means
    // that none had it.
    if (aReader.ReadBoolean()) flagged = i;
    if (version != 768) tag = LwqTagOfId(id);
    auto language = std::make_unique<TLwqLanguage>(std::move(name), std::move(symbol), std::move(tag), id, false);
    // Two slots are charged because the language takes a place both in the list and in order.
    budget.Charge(2 * TLwqMemoryBudget::kSlot + TLwqMemoryBudget::Block(sizeof(TLwqLanguage)) +
                  TLwqMemoryBudget::Text(language->Name()) +
                  TLwqMemoryBudget::Text(language->Symbol()) + TLwqMemoryBudget::Text(language->Tag()));
    order.push_back(languages.AddLanguage(std::move(language)));
  }
  // The last language whose stored flag is set is the default, else the first (which
  // adding made the default); set once, so the read stays linear in the languages.
  if (flagged >= 0) order[size_t(flagged)]->SetDefault(true);

  int32_t m = aReader.ReadInteger();
  if (m < 0) throw vm::EStreamError("Error reading file!");
  // The smallest caption record: id, empty name, one empty text per language.
  aReader.NeedItems(uint64_t(m), 8 + 4 * uint64_t(n));
  TLwqCaptions captions(this);
  const bool wide = version != 256;
  for (int32_t i = 0; i < m; ++i) {
    const uint32_t id = uint32_t(aReader.ReadInteger());
    std::string name = aReader.ReadAnsiString();
    // Tested here, before the texts are read, so a duplicate ends the load with its specific
    // message rather than the general one from AddCaption.
    if (captions.IndexById(id) >= 0) throw ELwqError("Caption identifier already exists!");
    if (!name.empty() && captions.IndexByName(name) >= 0) throw ELwqError("Caption name already exists!");
    // Empty texts are no words: count the others first, so the words take no more
    // room than they need.
    const size_t textsAt = aReader.Position();
    // First pass over the texts of this caption: it only counts the non-empty ones. The cost is
    // then charged before the caption and its word list are allocated.
    size_t filled = 0;
    for (int32_t k = 0; k < n; ++k) filled += aReader.SkipString(wide) ? 1 : 0;
    uint64_t cost = TLwqMemoryBudget::kSlot + TLwqMemoryBudget::Block(sizeof(TLwqCaption)) +
                    TLwqMemoryBudget::Text(name) + TLwqMemoryBudget::MapEntry<std::pair<const uint32_t, int>>() +
                    (filled ? TLwqMemoryBudget::Block(filled * sizeof(TLwqWord)) : 0);
    if (!name.empty())
      cost += TLwqMemoryBudget::MapEntry<std::pair<const std::string, int>>() + TLwqMemoryBudget::Text(name);
    budget.Charge(cost);
    // Back to the first text for the second pass, which stores what the first one counted.
    aReader.Seek(textsAt);
    auto caption = std::make_unique<TLwqCaption>(std::move(name), id);
    caption->theWords.reserve(filled);
    for (int32_t k = 0; k < n; ++k) {
      std::string text = wide ? aReader.ReadWideString() : aReader.ReadAnsiString();
      if (text.empty()) continue;
      budget.Charge(TLwqMemoryBudget::Text(text));
      // Appended directly, without the search in AddWord: each k stands for a different language,
      // so no word can occur twice.
      caption->theWords.push_back({order[size_t(k)], std::move(text)});
    }
    captions.AddCaption(std::move(caption));
  }

  // The old contents go with the lists read here when they end.
  theCaptions.Swap(captions);
  // Both lists have to be swapped, because the words of the new captions point at the new
  // languages. The version follows last, once nothing more can fail.
  theLanguages.Swap(languages);
  theVersion = version;
}

// The reader is created inside the try block, so a failure there is reported in the same way as
// one in Load.
bool TLwqLangData::ReadLangBytes(std::vector<uint8_t> aBytes, std::string* aError) {
  try {
    TLwqStreamReader reader(std::move(aBytes));
    Load(reader);
    return true;
  } catch (const std::exception& e) {
    if (aError) *aError = e.what();
    return false;
  }
}

bool TLwqLangData::ReadLangData(const std::string& aFileName, std::string* aError) {
  try {
    TLwqStreamReader reader = TLwqStreamReader::FromFile(aFileName, MaxFileSize);
    Load(reader);
    return true;
  } catch (const std::exception& e) {
    if (aError) *aError = e.what();
    return false;
  }
}

// Writes the languages in list order and then, for each caption, one text per language in that
// same order, which is what lets Load match them by position. A missing text is written as an
// empty string to hold its place.
std::vector<uint8_t> TLwqLangData::LangBytes() const {
  TLwqStreamWriter w;
  w.WriteAnsiBytes(kMagic);
  w.WriteInteger(768);
  w.WriteInteger(theLanguages.Count());
  for (int i = 0; i < theLanguages.Count(); ++i) {
    const TLwqLanguage* l = theLanguages.Items(i);
    w.WriteWideString(l->Name());
    w.WriteAnsiString(l->Symbol());
    w.WriteAnsiString(l->Tag());
    w.WriteInteger(int32_t(l->Id()));
    w.WriteBoolean(l->Default());
  }
  w.WriteInteger(theCaptions.Count());
  for (int i = 0; i < theCaptions.Count(); ++i) {
    const TLwqCaption* c = theCaptions.Items(i);
    w.WriteInteger(int32_t(c->Id()));
    w.WriteAnsiString(c->Name());
    for (int k = 0; k < theLanguages.Count(); ++k) w.WriteWideString(c->Text(theLanguages.Items(k)));
  }
  return w.Bytes();
}

bool TLwqLangData::WriteLangData(const std::string& aFileName, std::string* aError) const {
  try {
    // The bytes are complete before SaveToFile is called, so a failure while building them does
    // not touch the file.
    vm::TVmMemoryStream(LangBytes()).SaveToFile(aFileName);
    return true;
  } catch (const std::exception& e) {
    if (aError) *aError = e.what();
    return false;
  }
}

// A caption named Title with id 12 gives the line "  Title = 12;". Captions without a name are
// left out, as there is nothing to call the constant.
std::string TLwqLangData::ConstsText(const std::string& aUnitName) const {
  std::string text;
  auto line = [&](const std::string& s) { text += s + "\r\n"; };
  line("unit " + aUnitName + ";");
  line("// Lwq CONST FILE");
  line("// GENERATED AUTOMATICALLY! DO NOT MODIFY!");
  line("interface");
  line("const");
  for (int i = 0; i < theCaptions.Count(); ++i) {
    const TLwqCaption* c = theCaptions.Items(i);
    if (!c->Name().empty()) line("  " + c->Name() + " = " + std::to_string(c->Id()) + ";");
  }
  line("implementation");
  line("end.");
  return text;
}

bool TLwqLangData::WriteConsts(const std::string& aFileName) const {
  try {
    // The unit is named after the file without folder and extension: "out/LangIds.pas" gives
    // "LangIds".
    std::string unit = std::filesystem::path(aFileName).stem().string();
    std::string text = ConstsText(unit);
    vm::TVmMemoryStream(std::vector<uint8_t>(text.begin(), text.end())).SaveToFile(aFileName);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Goes from the most specific name to the plain one. For "Day" and 21 it tries Day21, DayX21,
// DayX1 and then Day, so DayX1 serves the numbers ending in 1 that have no closer match. The
// result is 64 bits wide so that -1 cannot collide with an unsigned 32-bit id.
int64_t TLwqLangData::FindNumeral(const std::string& aCaptionName, int32_t aNumber) const {
  auto idOf = [&](const std::string& name) -> int64_t {
    int i = theCaptions.IndexByName(name);
    return i < 0 ? -1 : int64_t(theCaptions.Items(i)->Id());
  };
  std::string digits = std::to_string(aNumber);
  if (int64_t id = idOf(aCaptionName + digits); id >= 0) return id;
  // Drops the leading character each time, so longer endings win over shorter ones: 105 tries
  // X105, X05 and X5. The minus sign of a negative number is dropped first in the same way.
  for (std::string d = digits; !d.empty(); d.erase(0, 1))
    if (int64_t id = idOf(aCaptionName + "X" + d); id >= 0) return id;
  return idOf(aCaptionName);
}

}  // namespace lw
