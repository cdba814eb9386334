// Loader of the nesting library.
//
// The library is a shared object with the fifteen functions of uVmNestingAbi.h. It is
// always opened by an explicit path - by default the file "quorvel-nesting-lib.so" in
// the folder of the running executable - never through the loader's search path, so
// neither the working directory nor LD_LIBRARY_PATH can slip another file in.
//
// A loaded library stays loaded for the life of the process (handles of it may live in
// any thread); loading the same path again returns the same table.
#pragma once

#include <stdexcept>
#include <string>

#include "uVmNestingAbi.h"

namespace vm {

// The library file is missing, cannot be loaded, or lacks one of the functions.
class ENestingLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TVmNestingLibrary {
#define VM_NESTING_MEMBER(name, type) type name = nullptr;
  VM_NESTING_FUNCTIONS(VM_NESTING_MEMBER)
#undef VM_NESTING_MEMBER
  std::string Path;
  void* Module = nullptr;  // the dlopen handle

  // Any further symbol of the library (test libraries export more); nullptr if absent.
  void* Symbol(const char* aName) const;

  // Loads the library at aPath, which must be absolute. Raises ENestingLibraryError
  // naming the file and the missing function.
  static const TVmNestingLibrary& Load(const std::string& aPath);
  // Loads the library from the executable's folder.
  static const TVmNestingLibrary& Default();
  // The folder of the running executable, without a trailing slash.
  static std::string ExecutableFolder();
  static std::string DefaultPath() { return ExecutableFolder() + "/" + VM_NESTING_LIBRARY_NAME; }
};

}  // namespace vm
