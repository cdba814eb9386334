/*
 * Gathers the key lists of the readers into one table of name and span. The lists are fetched
 * through accessor functions, so a list changed beside its reader needs no edit here.
 */
#include "uQvReaderMembers.h"

#include "uQvJsonStore.h"

namespace qv {

TReaderKeys EdgingMemberKeys() { return kEdgingKeys; }

// The table is static and built on the first call, so the returned span stays valid afterwards.
std::span<const TReaderMemberTable> ReaderMemberTables() {
  static const TReaderMemberTable kTables[] = {
      {"document", DocumentMemberKeys()},
      {"defaultUnits", DefaultUnitsMemberKeys()},
      {"device", DeviceMemberKeys()},
      {"band", BandMemberKeys()},
      {"material", MaterialMemberKeys()},
      {"standardStockItem", StandardStockItemMemberKeys()},
      {"stock", StockMemberKeys()},
      {"edging", EdgingMemberKeys()},
      {"piece", PieceMemberKeys()},
      {"settingsDocument", SettingsDocumentMemberKeys()},
      {"profile", ProfileMemberKeys()},
      {"internals", InternalsMemberKeys()},
      {"flatDocument", FlatDocumentMemberKeys()},
      {"flatProfile", FlatProfileMemberKeys()},
  };
  return kTables;
}

}  // namespace qv
