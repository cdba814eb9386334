// The project file: a whole cutting job in one binary file.
//
// Layout: the magic "SSID" (signed 32-bit 1145656147), the 16-bit format version
// (52 written), then the device, project, material (with standard sheets) and band
// sections, each a signed 32-bit count and records; the piece and sheet sections;
// the job list. Only what the saved pieces and sheets refer to is written. Records
// carry the ids the entities had when the file was written; references are those
// ids, -1 for none.
//
// Save writes the whole file into memory first and then through a temporary file
// beside the target, flushed to disk and renamed over it: a failed save leaves the
// old file whole. Load reads everything into staging lists first; the caller's
// stores and job list change only when the whole file was read. Devices, materials
// and bands equal to stored ones (title included) are not added again; the others
// get unique titles and the stores' ids. With aKeepOriginalIds the loaded entities
// (and stored duplicates) take the file's ids back, kind by kind, unless some other
// stored entity already holds one of them, or one of them is negative (not a
// permanent id, which a save refuses): then that kind keeps the store's ids.
//
// Files of versions 1 to 23 name one device and one material for the whole file
// and hold no ids of their own: their pieces and sheets take the stores' ids, and
// the used sheets of versions 1 to 4 refer to the file's own pieces and sheets by
// position and size, never to other entities of the stores.
#pragma once

#include <cstdint>
#include <string>

#include "uFileSSISections.h"
#include "uIBand.h"
#include "uIDevice.h"
#include "uIFormat.h"
#include "uIMaterial.h"
#include "uIProject.h"
#include "uISheet.h"

namespace qv {

class TJobs;

class TFileSSI : public TFileSSISections {
 public:
  static constexpr int32_t kMagic = 1145656147;
  static constexpr uint16_t kVersion = 52;

  enum TResult : int { frOk = 0, frNotMyFile = 1, frWrongVersion = 2, frError = 3 };

  // The titles of the one device and the one material of a file of versions 1 to 23.
  static inline const std::string DefaultDeviceTitle{};
  static inline const std::string DefaultMaterialTitle{};

  static bool IsMyFile(const std::string& aFileName);
  // 0 when all was written, 3 when anything failed (the old file then stays).
  static int Save(const std::string& aFileName, const IFormats& aFormats, const ISheets& aSheets, TJobs& aJobs);
  // 0 loaded, 1 not a project file, 2 a version that is not read, 3 a read error,
  // a broken reference, a duplicate id or a layout this build does not read; on
  // every result but 0 nothing was changed.
  static int Load(const std::string& aFileName, IDevices& aDevices, IProjects& aProjects, IMaterials& aMaterials,
                  IBands& aBands, IFormats& aFormats, ISheets& aSheets, TJobs& aJobs, bool aKeepOriginalIds);

  static bool AcceptedVersion(uint16_t aVersion) {
    return (aVersion >= 1 && aVersion <= 12) || (aVersion >= 20 && aVersion <= kVersion);
  }
};

}  // namespace qv
