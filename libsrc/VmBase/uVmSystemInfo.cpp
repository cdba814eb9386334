/*
 * Gathers facts about the machine from the kernel, the environment and /proc. The constructor
 * fills the version, processor and memory fields once, and the accessors read them without a lock.
 * The folders and the speed index are worked out on first request and cached under theLock, so
 * later changes to the environment do not affect a cached value. IsProcessRunning keeps nothing
 * and scans /proc on each call.
 */
#include "uVmSystemInfo.h"

#include <dirent.h>
#include <sched.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "uVmDebugOutput.h"
#include "uVmWmi.h"

namespace vm {

namespace {

// An empty path stays empty; adding the slash would turn "unknown" into the root folder.
std::string WithSlash(std::string aPath) {
  if (!aPath.empty() && aPath.back() != '/') aPath += '/';
  return aPath;
}

// An unset variable and an empty one look the same, so both fall through to the next choice.
std::string Env(const char* aName) {
  const char* v = std::getenv(aName);
  return v ? std::string(v) : std::string();
}

}  // namespace

// Empty when the link cannot be read; VmExecutablePath then falls back to "./".
std::string VmModuleName() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::string VmExecutablePath() {
  std::string module = VmModuleName();
  size_t slash = module.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : module.substr(0, slash + 1);
}

bool ForceDirectories(const std::string& aPath) {
  if (aPath.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(aPath, ec);
  // create_directories returns false for a folder that already exists, so the result comes from a
  // separate check.
  return std::filesystem::is_directory(aPath, ec);
}

TVmSystemInfo::TVmSystemInfo() {
  struct utsname u{};
  if (::uname(&u) == 0) {
    unsigned major = 0, minor = 0, build = 0;
    // A release such as "5.15.0-91-generic" gives 5, 15 and 0; parts that do not parse stay 0.
    std::sscanf(u.release, "%u.%u.%u", &major, &minor, &build);
    theMajorVersion = major;
    theMinorVersion = minor;
    theBuildNumber = build;
    theDescription = std::string(u.version).substr(0, 128);
    std::string machine = u.machine;
    // "x86_64" and "aarch64" both count as 64-bit, "i686" does not.
    theArchitecture = machine.find("64") != std::string::npos ? TVmArchitecture::csaWin64 : TVmArchitecture::csaWin32;
  }
  std::string cpus = Env("VM_NUMBER_OF_CPUS");
  long pinned = cpus.empty() ? 0 : std::strtol(cpus.c_str(), nullptr, 10);
  // Text without a leading number parses as 0 and, like values above 4096, leaves the count to the
  // system.
  if (pinned > 0 && pinned <= 4096) {
    theNumberOfCPUs = static_cast<uint32_t>(pinned);
  } else {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts the processors this process may run on, which can be fewer than
    // those online. The fallback is held to at least 1 because sysconf returns -1 on failure.
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
      theNumberOfCPUs = static_cast<uint32_t>(CPU_COUNT(&set));
    else
      theNumberOfCPUs = static_cast<uint32_t>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  }
  struct sysinfo si{};
  // totalram is counted in units of mem_unit bytes.
  if (::sysinfo(&si) == 0) theTotalPhysicalMemory = static_cast<uint64_t>(si.totalram) * si.mem_unit;
  struct rlimit rl{};
  theTotalVirtualMemory = uint64_t{1} << 47;  // the user address space of x86-64
  if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) theTotalVirtualMemory = rl.rlim_cur;
}

std::string TVmSystemInfo::AppDataPath() {
  std::lock_guard<std::mutex> guard(theLock);
  if (theAppDataPath.empty()) {
    std::string path = Env("VM_APPDATA");
    if (path.empty()) path = Env("XDG_DATA_HOME");
    if (path.empty() && !Env("HOME").empty()) path = WithSlash(Env("HOME")) + ".local/share";
    if (path.empty()) path = VmExecutablePath();
    theAppDataPath = WithSlash(path);
  }
  return theAppDataPath;
}

std::string TVmSystemInfo::LocalAppDataPath() {
  {
    std::lock_guard<std::mutex> guard(theLock);
    if (!theLocalAppDataPath.empty()) return theLocalAppDataPath;
    std::string path = Env("VM_LOCALAPPDATA");
    if (path.empty()) path = Env("XDG_CACHE_HOME");
    if (!path.empty()) return theLocalAppDataPath = WithSlash(path);
  }
  // AppDataPath takes theLock itself and the mutex is not recursive, so the block above must
  // release it first.
  std::string path = AppDataPath();
  std::lock_guard<std::mutex> guard(theLock);
  return theLocalAppDataPath = path;
}

std::string TVmSystemInfo::SystemPath() {
  std::lock_guard<std::mutex> guard(theLock);
  if (theSystemPath.empty()) theSystemPath = "/usr/lib/";
  return theSystemPath;
}

int32_t TVmSystemInfo::CpuSpeedIndex() {
  std::lock_guard<std::mutex> guard(theLock);
  if (theCpuSpeedIndex < 0) {
    // -1 means not computed yet. Storing 0 first caches the answer even when no processor is
    // listed.
    theCpuSpeedIndex = 0;
    TVmWin32Processor processors(true);
    for (int i = 0; i < processors.GetCollectionCount(); ++i) {
      processors.SetCollectionIndex(i);
      // Rounding comes after the multiplication: 2450 with 4 cores adds 98, not 4 times a rounded
      // 24.
      long double part = static_cast<long double>(processors.MaxClockSpeed()) / 100 * processors.NumberOfCores();
      theCpuSpeedIndex += static_cast<int32_t>(std::nearbyintl(part));
    }
  }
  return theCpuSpeedIndex;
}

bool TVmSystemInfo::IsProcessRunning(const std::string& aName) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    // Only the all-digit names in /proc are processes.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code lec;
    auto exe = std::filesystem::read_symlink(entry.path() / "exe", lec);
    // Kernel threads have no readable exe link, nor do processes this user may not inspect; they
    // count as not found.
    if (lec) continue;
    std::string path = exe.string();
    VmOutputDebugString("  + " + path + "\r\n");
    std::string name = exe.filename().string();
    if (::strcasecmp(name.c_str(), aName.c_str()) == 0) return true;
  }
  return false;
}

TVmSystemInfo& VmSystemInfo() {
  // Never destroyed, like the application object that uses it.
  static TVmSystemInfo* const theInstance = new TVmSystemInfo();
  return *theInstance;
}

}  // namespace vm
