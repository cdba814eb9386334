// The translation store of the language library: languages, captions with one text
// per language, the binary language file (versions 256, 512 and 768; always written
// as 768), the constants unit that names the caption ids, and number-dependent
// caption variants.
//
// Texts are UTF-8 in memory. The file holds UTF-16 texts and code page 1252 8-bit
// texts. Reading replaces the store's contents whole or not at all; a damaged file
// is a failed read, never a crash.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "uLwqTypes.h"

namespace lw {

class TLwqLangData;
class TLwqLanguages;
class TLwqCaptions;

class TLwqLanguage {
 public:
  TLwqLanguage(std::string aName, std::string aSymbol, std::string aTag, uint32_t aId, bool aDefault)
      : theName(std::move(aName)), theSymbol(std::move(aSymbol)), theTag(std::move(aTag)), theId(aId),
        theDefault(aDefault) {}

  TLwqLanguages* Languages() const { return theLanguages; }
  const std::string& Name() const { return theName; }
  void SetName(std::string aName) { theName = std::move(aName); }
  uint32_t Id() const { return theId; }
  void SetId(uint32_t aId) { theId = aId; }
  const std::string& Symbol() const { return theSymbol; }
  void SetSymbol(std::string aSymbol) { theSymbol = std::move(aSymbol); }
  const std::string& Tag() const { return theTag; }
  void SetTag(std::string aTag) { theTag = std::move(aTag); }
  bool Default() const { return theDefault; }
  // True clears the flag on every other language of the list; False on this one only.
  void SetDefault(bool aValue);

 private:
  friend class TLwqLanguages;
  TLwqLanguages* theLanguages = nullptr;
  std::string theName;
  std::string theSymbol;
  std::string theTag;
  uint32_t theId;
  bool theDefault;
};

class TLwqLanguages {
 public:
  explicit TLwqLanguages(TLwqLangData* aTranslations) : theTranslations(aTranslations) {}
  TLwqLanguages(const TLwqLanguages&) = delete;
  TLwqLanguages& operator=(const TLwqLanguages&) = delete;

  // Removes every language (and with it its texts).
  void Clear();
  // Appends; the only language of a list becomes its default. Returns the language.
  TLwqLanguage* AddLanguage(std::unique_ptr<TLwqLanguage> aLanguage);
  // Frees the language and removes its texts from every caption.
  void DeleteLanguage(int aIndex);
  TLwqLanguage* LanguageById(uint32_t aId) const;
  TLwqLanguage* LanguageByTag(const std::string& aTag) const;
  int IndexOf(const TLwqLanguage* aLanguage) const;
  TLwqLanguage* Default() const;
  void SetDefault(TLwqLanguage* aLanguage);
  int Count() const { return int(theItems.size()); }
  TLwqLanguage* Items(int aIndex) const;

 private:
  friend class TLwqLanguage;
  friend class TLwqLangData;
  // Exchanges the languages of two lists (a read puts what it read in place whole).
  void Swap(TLwqLanguages& aOther);
  TLwqLangData* theTranslations;
  std::vector<std::unique_ptr<TLwqLanguage>> theItems;
};

struct TLwqWord {
  TLwqLanguage* Lang = nullptr;
  std::string Word;
};

class TLwqCaption {
 public:
  TLwqCaption(std::string aName, uint32_t aId) : theId(aId), theName(std::move(aName)) {}

  uint32_t Id() const { return theId; }
  // Raises "Caption identifier already exists!" when another caption of the list has it.
  void SetId(uint32_t aId);
  const std::string& Name() const { return theName; }
  // Raises "Caption name already exists!" when another caption of the list has it.
  void SetName(const std::string& aName);

  // Replaces the text of that language's word, or appends a new word.
  void AddWord(TLwqLanguage* aLang, const std::string& aWord);
  void DeleteWord(int aIndex);
  void Clear() { theWords.clear(); }
  const TLwqWord* WordByLang(const TLwqLanguage* aLang) const;
  int WordCount() const { return int(theWords.size()); }
  const TLwqWord& Word(int aIndex) const { return theWords.at(size_t(aIndex)); }
  // Empty when the caption has no text in that language.
  std::string Text(const TLwqLanguage* aLang) const;
  void SetText(TLwqLanguage* aLang, const std::string& aText) { AddWord(aLang, aText); }
  std::string TextById(uint32_t aLangId) const;
  // An id no language of the store has changes nothing.
  void SetTextById(uint32_t aLangId, const std::string& aText);
  // Drops the word of a language that is going away.
  void RemoveLanguage(const TLwqLanguage* aLang);

 private:
  friend class TLwqCaptions;
  friend class TLwqLangData;
  TLwqCaptions* theCaptions = nullptr;
  std::vector<TLwqWord> theWords;
  uint32_t theId;
  std::string theName;
};

class TLwqCaptions {
 public:
  explicit TLwqCaptions(TLwqLangData* aTranslations) : theTranslations(aTranslations) {}
  TLwqCaptions(const TLwqCaptions&) = delete;
  TLwqCaptions& operator=(const TLwqCaptions&) = delete;

  void Clear();
  // Appends and returns the index; a duplicate id or non-empty name raises ELwqError
  // and the caption is not added.
  int AddCaption(std::unique_ptr<TLwqCaption> aCaption);
  void DeleteCaption(int aIndex);
  void RebuildMaps();
  int IndexById(uint32_t aId) const;
  int IndexByName(const std::string& aName) const;
  std::string GetCaption(const TLwqLanguage* aLang, uint32_t aId) const;
  std::string GetCaption(const TLwqLanguage* aLang, const std::string& aName) const;
  // The first caption whose text in the language with that id equals aWord; without
  // case sensitivity both sides are compared upper-cased.
  TLwqCaption* FindByLangId(uint32_t aLangId, const std::string& aWord, bool aCaseSensitive) const;
  void SortById(bool aAscending);
  void SortByName(bool aAscending);
  void SortByLang(const TLwqLanguage* aLanguage, bool aAscending);
  // 1 + the largest id (unsigned); 1 for an empty list.
  uint32_t GenNextId() const;
  int Count() const { return int(theItems.size()); }
  TLwqCaption* Items(int aIndex) const;

 private:
  friend class TLwqCaption;
  friend class TLwqLanguages;
  friend class TLwqLangData;
  // Exchanges the captions (and their maps) of two lists.
  void Swap(TLwqCaptions& aOther);
  template <typename Compare>
  void SortBy(Compare aCompare, bool aAscending);
  TLwqLangData* theTranslations;
  std::vector<std::unique_ptr<TLwqCaption>> theItems;
  std::unordered_map<std::string, int> theNameMap;
  std::unordered_map<uint32_t, int> theIdMap;
};

// One row of the built-in locale tag table.
struct TLwqLanguageTag {
  uint32_t Id;
  const char* Tag;
};
// The 79 rows, in their fixed order.
const std::vector<TLwqLanguageTag>& LwqLanguageTags();
// The tag of the first row with that id; empty when none.
std::string LwqTagOfId(uint32_t aId);

class TLwqLangData {
 public:
  // Language files larger than this are refused as damaged.
  static constexpr uint64_t MaxFileSize = 64ull << 20;
  // What the contents of one file may take in memory: this many times its size, plus
  // MemoryAllowance. A file whose languages, captions and texts would take more (many
  // records of nearly no bytes each) is refused as damaged. Empty texts take nothing.
  static constexpr uint64_t MaxMemoryPerFileByte = 8;
  static constexpr uint64_t MemoryAllowance = 8ull << 20;

  TLwqLangData() : theLanguages(this), theCaptions(this) {}
  TLwqLangData(const TLwqLangData&) = delete;
  TLwqLangData& operator=(const TLwqLangData&) = delete;

  int32_t Version() const { return theVersion; }
  TLwqLanguages& Languages() { return theLanguages; }
  const TLwqLanguages& Languages() const { return theLanguages; }
  TLwqCaptions& Captions() { return theCaptions; }
  const TLwqCaptions& Captions() const { return theCaptions; }

  void ClearData();
  // True when the whole file was read; otherwise the contents and the version stay as
  // they were and aError (when given) tells why.
  bool ReadLangData(const std::string& aFileName, std::string* aError = nullptr);
  // The same over bytes already in memory.
  bool ReadLangBytes(std::vector<uint8_t> aBytes, std::string* aError = nullptr);
  // Writes version 768 through a temporary file, so a failed write keeps the old file.
  bool WriteLangData(const std::string& aFileName, std::string* aError = nullptr) const;
  std::vector<uint8_t> LangBytes() const;
  // The source unit that names the caption ids (CR LF lines).
  bool WriteConsts(const std::string& aFileName) const;
  std::string ConstsText(const std::string& aUnitName) const;
  // Id of the number-dependent variant of a caption, or -1.
  int64_t FindNumeral(const std::string& aCaptionName, int32_t aNumber) const;

 private:
  void Load(class TLwqStreamReader& aReader);
  int32_t theVersion = 256;
  TLwqLanguages theLanguages;
  TLwqCaptions theCaptions;
};

}  // namespace lw
