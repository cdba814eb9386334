/*
 * Creates the five stores of an input file, runs them over one parsed document and gathers what
 * they skipped. The stores share pointers to those they look things up in, so loading goes from
 * devices to pieces and clearing goes back the other way.
 */
#include "uQvInputFile.h"

#include "uQvReaderMembers.h"

namespace qv {

namespace {

// Every member of the document the loaders read: its units and the arrays of the five
// stores (each element's members are named by its store).
constexpr std::string_view kDocumentKeys[] = {"defaultUnits", "devices", "veneers", "materials", "stock", "pieces"};

}  // namespace

TQvInputStores TQvInputStores::Create() {
  TQvInputStores s;
  s.Devices = TDevicesJson::Create();
  s.Bands = TBandsJson::Create();
  s.Materials = TMaterialsJson::Create(s.Devices);
  s.Sheets = TSheetsJson::Create(s.Materials);
  s.Formats = TFormatsJson::Create(s.Materials, s.Bands);
  return s;
}

void TQvInputStores::Load(const TJsonValue& aData, bool aTriggerCb) {
  // Both objects live until this Load returns, so the warnings of all five stores fall into one
  // scope.
  const TJsonWarningsOnce once;
  const TJsonWarningSummary summary;
  WarnUnreadMembers(aData, {kDocumentKeys});
  Devices->Load(aData, aTriggerCb);
  Bands->Load(aData, aTriggerCb);
  Materials->Load(aData, aTriggerCb);
  Sheets->Load(aData, aTriggerCb);
  Formats->Load(aData, aTriggerCb);
  // Set last, so a load that throws leaves the earlier units in place.
  Units = ReadDocumentUnits(aData);
}

void TQvInputStores::Load(const std::string& aFilePath, bool aTriggerCb) {
  // The paths are set before the file is read, so they stay set even when reading or loading
  // fails.
  Devices->SetFilePath(aFilePath);
  Bands->SetFilePath(aFilePath);
  Materials->SetFilePath(aFilePath);
  Sheets->SetFilePath(aFilePath);
  Formats->SetFilePath(aFilePath);
  TJsonValuePtr doc = ReadInputDocument(aFilePath);
  const TJsonWarningPlace place(" in file " + QuoteForMessage(aFilePath));
  try {
    Load(*doc, aTriggerCb);
  } catch (...) {
    RethrowWithWhere(" in file " + QuoteForMessage(aFilePath));
  }
}

// Needs all five stores to exist, unlike the queries below, which take a missing store as one that
// skipped nothing.
void TQvInputStores::Clear() {
  Formats->Clear();
  Sheets->Clear();
  Materials->Clear();
  Bands->Clear();
  Devices->Clear();
  Units = TDefaultUnits{};
}

int64_t TQvInputStores::SkippedPieces() const { return Formats ? Formats->SkippedQuantity() : 0; }
std::vector<TSkippedPiece> TQvInputStores::SkippedPieceList() const {
  return Formats ? Formats->SkippedItems() : std::vector<TSkippedPiece>();
}

std::vector<std::string> TQvInputStores::SkipNotes() const {
  std::vector<std::string> notes;
  // A generic lambda, because each store has its own type.
  auto add = [&](const auto& aStore) {
    if (aStore) notes.insert(notes.end(), aStore->SkipNotes().begin(), aStore->SkipNotes().end());
  };
  add(Devices);
  add(Bands);
  add(Materials);
  add(Sheets);
  add(Formats);
  return notes;
}

int64_t TQvInputStores::SkipCount() const {
  int64_t count = 0;
  auto add = [&](const auto& aStore) {
    if (aStore) count += aStore->SkipCount();
  };
  add(Devices);
  add(Bands);
  add(Materials);
  add(Sheets);
  add(Formats);
  return count;
}

TReaderKeys DocumentMemberKeys() { return kDocumentKeys; }

}  // namespace qv
