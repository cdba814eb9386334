// The five stores of one input file, wired to each other, and loading them from a
// file that is read and parsed once.
#pragma once

#include <memory>
#include <string>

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

  // New empty stores: materials look up devices, stock and pieces materials, pieces bands.
  static TQvInputStores Create();

  // Loads devices, bands, materials, stock and pieces of aData, in that order (a
  // reference resolves only to what is already loaded).
  void Load(const TJsonValue& aData, bool aTriggerCb = false);
  // The same from a file; every store keeps the path for its Reload.
  void Load(const std::string& aFilePath, bool aTriggerCb = false);
  // Empties the five stores, pieces first.
  void Clear();
};

}  // namespace qv
