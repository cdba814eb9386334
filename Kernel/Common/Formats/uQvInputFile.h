// The five stores of one input file, wired to each other, and loading them from a
// file that is read and parsed once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "uBandsJson.h"
#include "uDevicesJson.h"
#include "uFormatsJson.h"
#include "uMaterialsJson.h"
#include "uSheetsJson.h"

namespace qv {

struct TQvInputStores {
  std::shared_ptr<TDevicesJson> Devices;
  std::shared_ptr<TBandsJson> Bands;
  std::shared_ptr<TMaterialsJson> Materials;
  std::shared_ptr<TSheetsJson> Sheets;
  std::shared_ptr<TFormatsJson> Formats;
  // The "defaultUnits" of the document last loaded whole (all Default before any and
  // after Clear).
  TDefaultUnits Units;

  // New empty stores: materials look up devices, stock and pieces materials, pieces bands.
  static TQvInputStores Create();

  // Loads devices, bands, materials, stock and pieces of aData, in that order (a
  // reference resolves only to what is already loaded). Its warnings are summarised
  // (TJsonWarningSummary): the first few of each kind, then one count per kind.
  void Load(const TJsonValue& aData, bool aTriggerCb = false);
  // The same from a file; every store keeps the path for its Reload.
  void Load(const std::string& aFilePath, bool aTriggerCb = false);
  // Empties the five stores, pieces first, and forgets the units.
  void Clear();

  // The pieces the loads left out (a piece without a loaded material), by quantity:
  // demanded, never laid out.
  int64_t SkippedPieces() const;
  // The same piece by piece: its id when it gave one, and its quantity.
  std::vector<TSkippedPiece> SkippedPieceList() const;
  // The warnings of every element left out, in the order of the stores (at most
  // TQvJsonStore's kSkipNotesKept of each), and how many there were in all.
  std::vector<std::string> SkipNotes() const;
  int64_t SkipCount() const;
};

}  // namespace qv
