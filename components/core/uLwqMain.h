// The main language component: owns the translation store, loads the language file,
// chooses the current language (from the user's locale, else the file's default),
// holds the signed-in user's profile and the caption ids of the state names, and
// tells every registered language-aware window and control to take a new language
// or re-check the user's rights.
//
// Windows and controls register themselves (there is no application-wide list of
// forms to walk); they unregister when they go.
//
// Message boxes take their texts from the captions and go through ShowMessageBox;
// the toolkit part fills it when it ties the component to the running application
// (TLwqApplicationLink), which also raises OnActiveControlChange, OnActiveFormChange
// and OnException.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "uLwMessageBox.h"
#include "uLwqLangData.h"
#include "uLwqTypes.h"
#include "uVmFormat.h"

namespace lw {

// What the main component tells a language-aware window or control.
class ILwqLanguageReceiver {
 public:
  virtual ~ILwqLanguageReceiver() = default;
  virtual void UpdateLanguage() = 0;
  // The profile changed: visibility and enabled state follow the rights anew.
  virtual void ProfileChanged() {}
};

// Expands "$(NAME)" references (each at most once, so a value that names itself
// cannot loop) and puts aProgramFolder in front of a relative result.
std::string LwqDecodeFileName(const std::string& aFileName, const std::string& aProgramFolder,
                              const std::function<std::string(const std::string&)>& aGetEnv);
// The locale id of the user's locale (LC_ALL, then LC_MESSAGES, then LANG, without
// codeset and modifier, looked up in the tag table); 0 when unknown.
uint32_t LwqUserDefaultLCID(const std::function<std::string(const std::string&)>& aGetEnv);
// "1;2;3;4;5" to five ids; false (aIndices untouched) unless exactly five integers.
bool LwqParseStateIndices(const std::string& aText, TLwqStateIndices& aIndices);

class TLwqMain {
 public:
  TLwqMain();
  ~TLwqMain();
  TLwqMain(const TLwqMain&) = delete;
  TLwqMain& operator=(const TLwqMain&) = delete;

  TLwqLangData& Translations() { return theTranslations; }
  bool TranslationsLoaded() const { return theTranslations.Captions().Count() > 0; }
  TLwqLanguage* CurrentLanguage() const { return fCurrentLanguage; }
  void SetCurrentLanguage(TLwqLanguage* aLanguage);

  const std::string& LanguageFile() const { return fLanguageFile; }
  // Loads the file (the previous contents and name stay when it cannot be read) and
  // keeps the language by id, else takes the user's locale, else the default.
  bool SetLanguageFile(const std::string& aFileName, std::string* aError = nullptr);
  std::string RealLanguageFile() const;
  // After the owner has set the component up: OnLangFileNeeded when set (it is
  // expected to set LanguageFile), else the language file is read again.
  void Loaded();

  std::string GetCaption(uint32_t aId) const;
  std::string GetCaption(const std::string& aName) const;
  // The caption in the system's ANSI code page (1252 unless the process says
  // otherwise); characters it cannot hold become '?'.
  std::string GetAnsiCaption(uint32_t aId) const;
  std::string GetAnsiCaption(const std::string& aName) const;
  int64_t FindNumeralId(const std::string& aCaptionName, int32_t aNumber) const;
  std::string FindNumeral(const std::string& aCaptionName, int32_t aNumber) const;

  int32_t StateIndex(int aState) const { return fStateIndices.at(size_t(aState)); }
  void SetStateIndex(int aState, int32_t aId);
  const TLwqStateIndices& RawStateIndices() const { return fStateIndices; }
  void SetRawStateIndices(const TLwqStateIndices& aIndices);
  std::string StateNames(int aState) const;
  std::string StateNamesLangData() const;
  void SetStateNamesLangData(const std::string& aText);

  uint8_t Charset() const { return fCharset; }
  void SetCharset(uint8_t aCharset);
  TLwqUserProfile& UserProfile() { return fUserProfile; }
  // Copies the profile (which tells every control to follow the rights anew).
  void SetUserProfile(const TLwqUserProfile& aProfile) { fUserProfile.Assign(aProfile); }

  void UpdateLanguage();
  void ProfileChanged();

  // A box with the text of caption aCaptionId, the title of caption aTitleId and the
  // Windows flags; the answer as a Windows result code, 0 when no box could be
  // shown (no shower, an unknown button set).
  int MessageBox(int32_t aCaptionId, int32_t aTitleId, uint32_t aFlags);
  // The same with the caption as a format for aArgs (the runtime's Format rules); a
  // caption that does not fit the arguments raises the format's EConvertError and no
  // box is shown.
  int FormatMessageBox(int32_t aCaptionId, const std::vector<vm::TVarRec>& aArgs, int32_t aTitleId,
                       uint32_t aFlags);
  // The box of a flag word, its buttons captioned from the captions named "OK",
  // "Cancel", "Abort", "Retry", "Ignore", "Yes", "No", "Try Again" and "Continue" in the
  // current language (the toolkit's own captions where there is none).
  TLwMessageBoxLayout MessageBoxLayout(uint32_t aFlags) const;
  std::string CaptionText(int32_t aId) const { return aId < 0 ? std::string() : GetCaption(uint32_t(aId)); }

  void Register(ILwqLanguageReceiver* aReceiver);
  void Unregister(ILwqLanguageReceiver* aReceiver);

  // Seams: the environment and the program's folder.
  std::function<std::string(const std::string&)> GetEnv;
  std::string ProgramFolder;

  // Shows the message boxes (modal).
  TLwMessageBoxShower ShowMessageBox;

  std::function<void(TLwqMain&)> OnUpdateLanguage;
  std::function<void(TLwqMain&)> OnUserProfileChange;
  std::function<void(TLwqMain&)> OnLangFileNeeded;
  // Kept for owners that ask for it; the component never calls it.
  std::function<void(TLwqMain&)> OnGetUserProfile;
  // Raised by the toolkit part: the focused control or the active window changed, an
  // error was caught and reported (where, message).
  std::function<void(TLwqMain&)> OnActiveControlChange;
  std::function<void(TLwqMain&)> OnActiveFormChange;
  std::function<void(TLwqMain&, const std::string& aWhere, const std::string& aMessage)> OnException;
  // Handlers told after every language update (translated actions); Add returns the
  // handle that Remove takes.
  int AddUpdateCaptions(std::function<void(TLwqMain&)> aHandler);
  void RemoveUpdateCaptions(int aHandle);

 private:
  uint8_t fCharset = 1;
  TLwqUserProfile fUserProfile;
  std::string fLanguageFile;
  TLwqLanguage* fCurrentLanguage = nullptr;
  TLwqLangData theTranslations;
  TLwqStateIndices fStateIndices;
  std::vector<ILwqLanguageReceiver*> theReceivers;
  std::vector<std::pair<int, std::function<void(TLwqMain&)>>> theUpdateCaptions;
  int theNextHandle = 1;
};

}  // namespace lw
