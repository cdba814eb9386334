/*
 * Ties a uniquely named folder on disk to an object's life: construction makes it, destruction
 * deletes it whole.
 */
#include "uVmTempFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vm {

TVmTempFolder::TVmTempFolder(std::string_view aPrefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string name = base + "/" + std::string(aPrefix) + ".XXXXXX";
  // mkdtemp writes the chosen letters over the six X in place, so it needs a writable, terminated
  // copy.
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr)
    throw std::runtime_error("Cannot create a temporary folder in " + base + ": " + std::strerror(errno));
  thePath = buf.data();
}

TVmTempFolder::~TVmTempFolder() {
  std::error_code ec;
  // The error_code form keeps a failed delete from throwing here.
  std::filesystem::remove_all(thePath, ec);
}

std::string TVmTempFolder::File(std::string_view aName) const { return thePath + "/" + std::string(aName); }

}  // namespace vm
