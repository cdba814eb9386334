// The member tables of the readers of the job and of the configuration, under the
// names the reference pages and the JSON Schemas give them ("device", "profile").
// Each table stays beside the reader that reads by it; this only hands them out, so
// that the reference and the schemas can be checked against what is read.
#pragma once

#include <span>
#include <string_view>

namespace qv {

// The key paths one reader reads ("id", "reuseWaste.edging.enabled").
using TReaderKeys = std::span<const std::string_view>;

struct TReaderMemberTable {
  std::string_view Name;
  TReaderKeys Keys;
};

// Every table of the job file and of the settings document, in the order of the
// reference: document, defaultUnits, device, band, material, standardStockItem, stock,
// edging, piece, settingsDocument, profile, internals, flatDocument, flatProfile.
std::span<const TReaderMemberTable> ReaderMemberTables();

// Each reader's table, defined beside it.
TReaderKeys DocumentMemberKeys();
TReaderKeys DefaultUnitsMemberKeys();
TReaderKeys DeviceMemberKeys();
TReaderKeys BandMemberKeys();
TReaderKeys MaterialMemberKeys();
TReaderKeys StandardStockItemMemberKeys();
TReaderKeys StockMemberKeys();
TReaderKeys EdgingMemberKeys();
TReaderKeys PieceMemberKeys();
TReaderKeys SettingsDocumentMemberKeys();
TReaderKeys ProfileMemberKeys();
TReaderKeys InternalsMemberKeys();
TReaderKeys FlatDocumentMemberKeys();
TReaderKeys FlatProfileMemberKeys();

}  // namespace qv
