/*
 * Opens the nesting library with dlopen and fills a table of its functions, one per name in
 * VM_NESTING_FUNCTIONS. Load keeps the finished tables in a process-wide map keyed by path, under
 * one lock, so references it returned stay valid while other libraries are added. A table enters
 * the map only when complete, so a failed load can be tried again.
 */
#include "uVmNestingLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <memory>
#include <mutex>

namespace vm {

namespace {

std::mutex& LibrariesLock() {
  static std::mutex lock;
  return lock;
}

// Process-wide: a library once loaded is never unloaded.
std::map<std::string, std::unique_ptr<TVmNestingLibrary>>& Libraries() {
  static std::map<std::string, std::unique_ptr<TVmNestingLibrary>> libraries;
  return libraries;
}

}  // namespace

// dlsym takes a null handle as RTLD_DEFAULT and would search the whole process, so a table without
// a module answers nullptr itself.
void* TVmNestingLibrary::Symbol(const char* aName) const { return Module ? dlsym(Module, aName) : nullptr; }

const TVmNestingLibrary& TVmNestingLibrary::Load(const std::string& aPath) {
  if (aPath.empty() || aPath.front() != '/')
    throw ENestingLibraryError("Cannot load nesting library \"" + aPath + "\": the path must be absolute");
  std::lock_guard<std::mutex> guard(LibrariesLock());
  auto& libraries = Libraries();
  if (auto it = libraries.find(aPath); it != libraries.end()) return *it->second;

  // Clears an older error, so that the text read below belongs to this dlopen.
  dlerror();
  // RTLD_NOW reports unresolved symbols here and not at a first call; RTLD_LOCAL keeps names as
  // common as Create or Stop from serving other libraries.
  void* module = dlopen(aPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    throw ENestingLibraryError("Cannot load nesting library \"" + aPath + "\": " + (why ? why : "unknown error"));
  }
  auto library = std::make_unique<TVmNestingLibrary>();
  library->Path = aPath;
  library->Module = module;
#define VM_NESTING_RESOLVE(name, type)                                                                   \
  library->name = reinterpret_cast<type>(dlsym(module, #name));                                          \
  if (!library->name) {                                                                                  \
    dlclose(module);                                                                                     \
    throw ENestingLibraryError("Cannot load nesting library \"" + aPath + "\": function " #name " missing"); \
  }
  VM_NESTING_FUNCTIONS(VM_NESTING_RESOLVE)
#undef VM_NESTING_RESOLVE
  return *libraries.emplace(aPath, std::move(library)).first->second;
}

const TVmNestingLibrary& TVmNestingLibrary::Default() { return Load(DefaultPath()); }

std::string TVmNestingLibrary::ExecutableFolder() {
  char buffer[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) throw ENestingLibraryError("Cannot find the folder of the running program");
  // readlink writes no terminating zero, so the length must come from n.
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace vm
