/*
 * Keeps a current language over a translation store and gives out texts, message boxes and state
 * names in it. Setting a language file resolves its path, loads the store, picks a language and
 * then tells the listeners. Changes of language, state indices or charset all end in
 * UpdateLanguage, which calls the receivers, the event and the added handlers in that order. The
 * current language is a plain pointer into the store, so it has to be replaced whenever the
 * store's contents are.
 */
#include "uLwqMain.h"

#include <cstdlib>
#include <filesystem>

#include "uVmCodePage.h"

namespace lw {

namespace {

// getenv gives null for an unset variable, which must not reach std::string; unset and empty
// variables therefore look the same to callers.
std::string RealEnv(const std::string& aName) {
  const char* v = std::getenv(aName.c_str());
  return v ? v : "";
}

// Reads the Linux link to the running program. On failure the result is empty, and
// LwqDecodeFileName then leaves relative names as they are.
std::string ProgramDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

}  // namespace

std::string LwqDecodeFileName(const std::string& aFileName, const std::string& aProgramFolder,
                              const std::function<std::string(const std::string&)>& aGetEnv) {
  // Replaces each $(NAME) with its value. With DIR set to /opt, "$(DIR)/a.lng" has start 0 and end
  // 5, so the 3 characters of the name are looked up, 6 characters are replaced and the result is
  // "/opt/a.lng". An unclosed "$(" stays in the text.
  std::string s = aFileName;
  size_t from = 0;
  for (;;) {
    size_t start = s.find("$(", from);
    if (start == std::string::npos) break;
    size_t end = s.find(')', start + 2);
    if (end == std::string::npos) break;
    std::string value = aGetEnv ? aGetEnv(s.substr(start + 2, end - start - 2)) : std::string();
    s.replace(start, end - start + 1, value);
    // The search goes on after the inserted text, so a value that names itself
    // cannot make the expansion endless.
    from = start + value.size();
  }
  // Tested only after the expansion, because a value may itself bring the leading slash. An empty
  // name stays empty and does not turn into the program folder.
  if (!s.empty() && s[0] != '/' && !aProgramFolder.empty()) s = aProgramFolder + "/" + s;
  return s;
}

uint32_t LwqUserDefaultLCID(const std::function<std::string(const std::string&)>& aGetEnv) {
  std::string locale;
  // The first non-empty variable decides, even if its locale is not in the table: LC_ALL=C gives 0
  // although LANG may name a known one.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = aGetEnv ? aGetEnv(name) : std::string();
    if (!locale.empty()) break;
  }
  // Cuts off encoding and modifier: "de_AT.UTF-8" becomes "de_AT", which the table maps to 3079. A
  // tag with several rows gives the first, so es_ES is 1034.
  size_t cut = locale.find_first_of(".@");
  if (cut != std::string::npos) locale.resize(cut);
  for (const auto& row : LwqLanguageTags())
    if (locale == row.Tag) return row.Id;
  return 0;
}

// Accepts exactly LwqStateCount numbers separated by semicolons. They are collected in a local
// array, so aIndices stays unchanged when the text is refused.
bool LwqParseStateIndices(const std::string& aText, TLwqStateIndices& aIndices) {
  TLwqStateIndices out;
  size_t pos = 0;
  for (int i = 0; i < LwqStateCount; ++i) {
    size_t semi = aText.find(';', pos);
    bool last = i == LwqStateCount - 1;
    // Each field but the last must be followed by a semicolon and the last must not, which refuses
    // both too few and too many fields.
    if (last != (semi == std::string::npos)) return false;
    std::string part = aText.substr(pos, last ? std::string::npos : semi - pos);
    if (part.empty()) return false;
    size_t used = 0;
    long long v = 0;
    try {
      v = std::stoll(part, &used, 10);
    } catch (const std::exception&) {
      return false;
    }
    // stoll stops at the first character that is no digit, so "7x" parses as 7 with used 1 of 2
    // and is refused here. The range test is needed because long long is wider than the 32-bit
    // target.
    if (used != part.size() || v < INT32_MIN || v > INT32_MAX) return false;
    out[size_t(i)] = int32_t(v);
    pos = semi + 1;
  }
  aIndices = out;
  return true;
}

TLwqMain::TLwqMain() : GetEnv(RealEnv), ProgramFolder(ProgramDir()) {
  // A negative index means no caption, so StateNames starts with the default names.
  fStateIndices.fill(-1);
  fUserProfile.OnProfileChange = [this](TLwqUserProfile&) {
    if (OnUserProfileChange) OnUserProfileChange(*this);
    ProfileChanged();
  };
}

TLwqMain::~TLwqMain() = default;

// Adding twice has no effect, so a receiver is told once per change. The receivers are not owned
// and must unregister before they are destroyed.
void TLwqMain::Register(ILwqLanguageReceiver* aReceiver) {
  for (auto* r : theReceivers)
    if (r == aReceiver) return;
  theReceivers.push_back(aReceiver);
}

void TLwqMain::Unregister(ILwqLanguageReceiver* aReceiver) {
  std::erase(theReceivers, aReceiver);
}

// Tells the listeners even if the pointer is unchanged. Texts are looked up by this address, so
// the language must come from this object's own store.
void TLwqMain::SetCurrentLanguage(TLwqLanguage* aLanguage) {
  fCurrentLanguage = aLanguage;
  UpdateLanguage();
}

std::string TLwqMain::RealLanguageFile() const { return LwqDecodeFileName(fLanguageFile, ProgramFolder, GetEnv); }

bool TLwqMain::SetLanguageFile(const std::string& aFileName, std::string* aError) {
  // The id is remembered instead of the pointer, because a successful read destroys the old
  // languages. 64 bits leave room for -1 as no language.
  int64_t previous = fCurrentLanguage ? int64_t(fCurrentLanguage->Id()) : -1;
  if (aFileName.empty()) {
    fLanguageFile.clear();
    theTranslations.ClearData();
    SetCurrentLanguage(nullptr);
    return true;
  }
  // On failure the store, the file name and the current language all stay as they were, and no
  // listener is called.
  if (!theTranslations.ReadLangData(LwqDecodeFileName(aFileName, ProgramFolder, GetEnv), aError)) return false;
  // Kept with its variables unexpanded; RealLanguageFile expands them on each call.
  fLanguageFile = aFileName;
  TLwqLanguages& langs = theTranslations.Languages();
  TLwqLanguage* chosen = nullptr;
  if (previous >= 0) chosen = langs.LanguageById(uint32_t(previous));
  // Order of choice: the language with the previous id, then that of the user's locale, then the
  // file's default. A file without languages leaves null, and captions then read as empty.
  if (!chosen) {
    uint32_t user = LwqUserDefaultLCID(GetEnv);
    if (user != 0) chosen = langs.LanguageById(user);
  }
  if (!chosen) chosen = langs.Default();
  // The chosen language is applied in every case, so controls never keep the texts
  // of a language that is no longer current.
  SetCurrentLanguage(chosen);
  return true;
}

void TLwqMain::Loaded() {
  // A handler replaces the automatic load: if one is set, it is left to the handler to set the
  // file.
  if (OnLangFileNeeded) {
    OnLangFileNeeded(*this);
  } else if (!fLanguageFile.empty()) {
    SetLanguageFile(fLanguageFile);
  }
}

std::string TLwqMain::GetCaption(uint32_t aId) const { return theTranslations.Captions().GetCaption(fCurrentLanguage, aId); }

std::string TLwqMain::GetCaption(const std::string& aName) const {
  return theTranslations.Captions().GetCaption(fCurrentLanguage, aName);
}

std::string TLwqMain::GetAnsiCaption(uint32_t aId) const {
  return vm::TVmCodePage::WideStringToCodePage(GetCaption(aId), vm::CP_ACP);
}

std::string TLwqMain::GetAnsiCaption(const std::string& aName) const {
  return vm::TVmCodePage::WideStringToCodePage(GetCaption(aName), vm::CP_ACP);
}

// Adds one text per button in button order; a button without a matching caption gets an empty
// text, so the positions still agree.
TLwMessageBoxLayout TLwqMain::MessageBoxLayout(uint32_t aFlags) const {
  TLwMessageBoxLayout layout = LwMessageBoxLayout(aFlags);
  // The buttons speak the current language too: the captions named like the buttons.
  for (int result : layout.Buttons) layout.ButtonTexts.push_back(GetCaption(LwMessageBoxButtonText(result)));
  return layout;
}

int TLwqMain::MessageBox(int32_t aCaptionId, int32_t aTitleId, uint32_t aFlags) {
  TLwMessageBoxLayout layout = MessageBoxLayout(aFlags);
  // 0 means that no box was shown: either the flags gave no valid layout or no display function is
  // set.
  if (!layout.Valid || !ShowMessageBox) return 0;
  return ShowMessageBox(CaptionText(aCaptionId), CaptionText(aTitleId), layout);
}

int TLwqMain::FormatMessageBox(int32_t aCaptionId, const std::vector<vm::TVarRec>& aArgs, int32_t aTitleId,
                               uint32_t aFlags) {
  // Formatted first: a caption that does not fit its arguments fails before any box.
  std::string text = vm::FormatArgs(CaptionText(aCaptionId), aArgs);
  TLwMessageBoxLayout layout = MessageBoxLayout(aFlags);
  if (!layout.Valid || !ShowMessageBox) return 0;
  return ShowMessageBox(text, CaptionText(aTitleId), layout);
}

int64_t TLwqMain::FindNumeralId(const std::string& aCaptionName, int32_t aNumber) const {
  return theTranslations.FindNumeral(aCaptionName, aNumber);
}

std::string TLwqMain::FindNumeral(const std::string& aCaptionName, int32_t aNumber) const {
  int64_t id = FindNumeralId(aCaptionName, aNumber);
  // The sign is tested before the cast, since -1 would otherwise become the id 4294967295.
  return id < 0 ? std::string() : GetCaption(uint32_t(id));
}

void TLwqMain::SetStateIndex(int aState, int32_t aId) {
  // at() throws for a state out of range, negative ones included, before anything changes or is
  // announced.
  fStateIndices.at(size_t(aState)) = aId;
  UpdateLanguage();
}

void TLwqMain::SetRawStateIndices(const TLwqStateIndices& aIndices) {
  fStateIndices = aIndices;
  UpdateLanguage();
}

// Falls back to the default name both when the index is negative and when the caption has no text
// in the current language.
std::string TLwqMain::StateNames(int aState) const {
  int32_t id = fStateIndices.at(size_t(aState));
  std::string text = id >= 0 ? GetCaption(uint32_t(id)) : std::string();
  return text.empty() ? LwqDefaultStateNames.at(size_t(aState)) : text;
}

// Produces the form that LwqParseStateIndices accepts, without a semicolon after the last number.
std::string TLwqMain::StateNamesLangData() const {
  std::string out;
  for (int i = 0; i < LwqStateCount; ++i) out += (i ? ";" : "") + std::to_string(fStateIndices[size_t(i)]);
  return out;
}

void TLwqMain::SetStateNamesLangData(const std::string& aText) {
  TLwqStateIndices parsed;
  // Text that does not parse is ignored: the indices stay and no update is sent.
  if (LwqParseStateIndices(aText, parsed)) SetRawStateIndices(parsed);
}

void TLwqMain::SetCharset(uint8_t aCharset) {
  // An unchanged charset ends here, which spares the listeners an update.
  if (aCharset == fCharset) return;
  fCharset = aCharset;
  UpdateLanguage();
}

void TLwqMain::UpdateLanguage() {
  // A receiver may unregister while it is told; work on a copy.
  std::vector<ILwqLanguageReceiver*> receivers = theReceivers;
  for (auto* r : receivers) r->UpdateLanguage();
  if (OnUpdateLanguage) OnUpdateLanguage(*this);
  // Copied for the same reason as the receivers: a handler may add or remove handlers while the
  // loop runs. Empty handlers are skipped, as calling one would throw.
  auto handlers = theUpdateCaptions;
  for (auto& [handle, handler] : handlers)
    if (handler) handler(*this);
}

// The handle is the only way to remove the handler again, since std::function objects cannot be
// compared with each other.
int TLwqMain::AddUpdateCaptions(std::function<void(TLwqMain&)> aHandler) {
  int handle = theNextHandle++;
  theUpdateCaptions.emplace_back(handle, std::move(aHandler));
  return handle;
}

void TLwqMain::RemoveUpdateCaptions(int aHandle) {
  std::erase_if(theUpdateCaptions, [&](const auto& h) { return h.first == aHandle; });
}

// Reached from the profile's change callback, after OnUserProfileChange. It loops over a copy so
// that receivers may register or unregister meanwhile.
void TLwqMain::ProfileChanged() {
  std::vector<ILwqLanguageReceiver*> receivers = theReceivers;
  for (auto* r : receivers) r->ProfileChanged();
}

}  // namespace lw
