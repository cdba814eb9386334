// A folder of its own under the temporary folder, for work files and tests.
//
// The folder is made with mkdtemp under $TMPDIR (or /tmp), so no other process,
// nor a second run of the same program, can share it; it is removed with
// everything in it when the object goes.
#pragma once

#include <string>
#include <string_view>

namespace vm {

class TVmTempFolder {
 public:
  // Raises std::runtime_error when no folder can be made. aPrefix starts the folder's name.
  explicit TVmTempFolder(std::string_view aPrefix = "vm");
  ~TVmTempFolder();
  TVmTempFolder(const TVmTempFolder&) = delete;
  TVmTempFolder& operator=(const TVmTempFolder&) = delete;

  // The folder, without a trailing '/'.
  const std::string& Path() const { return thePath; }
  // A name inside the folder: Path() + '/' + aName.
  std::string File(std::string_view aName) const;

 private:
  std::string thePath;
};

}  // namespace vm
