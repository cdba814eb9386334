#include "uQaResultFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "uDmQaCommon.h"
#include "uIMaterial.h"
#include "uIPieceShape.h"
#include "uISheet.h"
#include "uIFormat.h"
#include "uQvJsonWriter.h"
#include "uTask.h"
#include "uUsedSheets.h"
#include "uVmFormat.h"

namespace qa {

using qv::TJsonValue;
using qv::TJsonValuePtr;
using qv::TQvJsonWriter;
using vm::Extended;

namespace {

struct TUnits {
  qv::TLengthUnits Length;
  qv::TFieldUnits Field;
  qv::TAngleUnits Angle;
};

TUnits ResolveUnits(const qv::TDefaultUnits& aDefUnits) {
  return {aDefUnits.Length == qv::luDefault ? qv::luMillimeters : aDefUnits.Length,
          aDefUnits.Field == qv::fuDefault ? qv::fuSquareMillimeters : aDefUnits.Field,
          aDefUnits.Angle == qv::auDefault ? qv::auRadians : aDefUnits.Angle};
}

template <class T>
void AddEnumSetting(TJsonValue& aJson, std::string_view aKey, T aValue) {
  TQvJsonWriter::AddSetting(aJson, aKey, qv::EnumAlias(aValue));
}

TJsonValue& AddObject(TJsonValue& aJson, std::string_view aKey) {
  return *TQvJsonWriter::AddSetting(aJson, aKey, TJsonValue::CreateObject());
}

TJsonValue& AddArray(TJsonValue& aJson, std::string_view aKey) {
  return *TQvJsonWriter::AddSetting(aJson, aKey, TJsonValue::CreateArray());
}

void Add2d(TJsonValue& aParent, const TUnits& aUnits, const TQaFigures& aFigures) {
  TJsonValue& o = AddObject(aParent, "2d");
  TQvJsonWriter::AddField(o, "field", aUnits.Field, aFigures.Total);
  TQvJsonWriter::AddField(o, "usedField", aUnits.Field, aFigures.Used);
  TQvJsonWriter::AddField(o, "wasteField", aUnits.Field, aFigures.Wasted);
  TQvJsonWriter::AddField(o, "unusedField", aUnits.Field, aFigures.Recyclable);
  TQvJsonWriter::AddSetting(o, "cutCount", aFigures.CutCount);
  TQvJsonWriter::AddLength(o, "cutsLength", aUnits.Length, aFigures.CutsLength);
}

void Add1d(TJsonValue& aParent, const TUnits& aUnits, const TQaFigures& aFigures) {
  TJsonValue& o = AddObject(aParent, "1d");
  TQvJsonWriter::AddLength(o, "length", aUnits.Length, static_cast<Extended>(aFigures.Total));
  TQvJsonWriter::AddLength(o, "usedLength", aUnits.Length, static_cast<Extended>(aFigures.Used));
  TQvJsonWriter::AddLength(o, "wasteLength", aUnits.Length, static_cast<Extended>(aFigures.Wasted));
  TQvJsonWriter::AddLength(o, "unusedLength", aUnits.Length, static_cast<Extended>(aFigures.Recyclable));
  TQvJsonWriter::AddSetting(o, "cutCount", aFigures.CutCount);
  TQvJsonWriter::AddLength(o, "cutsLength", aUnits.Length, aFigures.CutsLength);
}

// The shape's text embedded as JSON when it is JSON, else as a string.
TJsonValuePtr ShapeValue(const std::string& aText) {
  try {
    return qv::ParseJson(aText);
  } catch (const qv::EJsonParseError&) {
    return TJsonValue::CreateString(aText);
  }
}

// The plan's file as named: "" (standard output) for a name of blanks and control
// characters only; any other name as it is written, as the job's and the configuration's
// are read (a name may begin or end with a blank).
std::string PlanFileName(const std::string& aText) {
  for (const char c : aText)
    if (static_cast<unsigned char>(c) > ' ') return aText;
  return {};
}

// The stack size of a stack-cut standard sheet (a stack size of 0 counts as 1); 0 for
// a sheet that is cut one at a time.
int64_t StackSizeOf(const qv::TUsedSheet& aUsedSheet) {
  const qv::ISheetPtr& sheet = aUsedSheet.Sheet();
  const qv::IMaterialPtr material = sheet ? sheet->GetMaterial() : nullptr;
  if (!sheet || !material || !material->GetStackCutting() || !sheet->IsStandard()) return 0;
  return sheet->GetStackSize() == 0 ? 1 : static_cast<int64_t>(sheet->GetStackSize());
}

}  // namespace

TQaFigures& TQaFigures::operator+=(const TQaFigures& aOther) {
  Total += aOther.Total;
  Used += aOther.Used;
  Wasted += aOther.Wasted;
  Recyclable += aOther.Recyclable;
  CutCount += aOther.CutCount;
  CutsLength += aOther.CutsLength;
  return *this;
}

std::vector<TQaPlanElement> PlanElements(qv::TUsedSheets& aSheets) {
  std::vector<TQaPlanElement> elements;
  // A run of identical stack-cut sheets is cut in full stacks and, for the sheets left
  // over, once more in a lower stack when the material allows a partial stack of that
  // many sheets, else one sheet at a time: no sheet of the run is dropped, and no stack
  // is lower than the material allows.
  auto closeRun = [&](qv::TUsedSheet& aFirst, int64_t aCount) {
    const int64_t stack = StackSizeOf(aFirst);
    if (stack == 0) {
      elements.push_back({&aFirst, aCount, 0});
      return;
    }
    if (aCount / stack > 0) elements.push_back({&aFirst, aCount / stack, stack});
    const int64_t rest = aCount % stack;
    if (rest == 0) return;
    const qv::IMaterialPtr material = aFirst.Sheet()->GetMaterial();
    if (rest >= 2 && material->GetAllowPartialStack() && rest >= int64_t{material->GetMinStackSize()})
      elements.push_back({&aFirst, 1, rest});
    else
      elements.push_back({&aFirst, rest, 1});
  };
  qv::TUsedSheet* first = nullptr;
  int64_t count = 0;
  for (int32_t i = 0; i < aSheets.Count(); ++i) {
    qv::TUsedSheet* sheet = aSheets.GetItem(i);
    if (first && sheet->Compare(*first)) {
      ++count;
      continue;
    }
    if (first) closeRun(*first, count);
    first = sheet;
    count = 1;
  }
  if (first) closeRun(*first, count);
  return elements;
}

TQaFigures ElementFigures(qv::TTask& aTask, const TQaPlanElement& aElement, bool& aBoards) {
  qv::TUsedSheet& sheet = *aElement.Sheet;
  const qv::IMaterialPtr material = sheet.Sheet() ? sheet.Sheet()->GetMaterial() : nullptr;
  aBoards = material && material->GetKind() == qv::mk2D;
  int64_t total = 0, used = 0, wasted = 0, recyclable = 0;
  if (aBoards)
    aTask.CalcFields(sheet, total, used, wasted, recyclable, qv::TMaterialKinds{qv::mk2D});
  else
    aTask.CalcLengths(sheet, total, used, wasted, recyclable);
  int32_t cutCount = 0;
  Extended cutsLength = 0;
  aTask.GetCutsInfo(sheet, cutCount, cutsLength);
  // One sheet's areas times many sheets: past 64 bits for large stock.
  const qv::TFieldSum n = aElement.Sheets();
  TQaFigures figures;
  figures.Total = total * n;
  figures.Used = used * n;
  figures.Wasted = wasted * n;
  figures.Recyclable = recyclable * n;
  figures.CutCount = int64_t{cutCount} * aElement.Sheets();
  figures.CutsLength = cutsLength * static_cast<Extended>(aElement.Sheets());
  return figures;
}

TQaPlanFigures PlanFigures(qv::TTask& aTask) {
  TQaPlanFigures plan;
  for (const TQaPlanElement& element : PlanElements(aTask.UsedSheets())) {
    TQaPlanFigures::TElement& out = plan.Elements.emplace_back();
    out.Element = element;
    out.Figures = ElementFigures(aTask, element, out.Boards);
    (out.Boards ? plan.Boards : plan.Bars) += out.Figures;
  }
  return plan;
}

namespace {

// An element of "cuttings" with the statistics computed for it.
TJsonValuePtr ElementToJson(const TQaPlanElement& aElement, const TQaFigures& aFigures, bool aBoards,
                            const qv::TDefaultUnits& aDefUnits) {
  const TUnits units = ResolveUnits(aDefUnits);
  TJsonValuePtr result = TJsonValue::CreateObject();
  TJsonValue& e = *result;
  qv::TUsedSheet& used = *aElement.Sheet;
  const qv::ISheetPtr& sheet = used.Sheet();

  TQvJsonWriter::AddSetting(e, "stockItemId", sheet ? sheet->GetId() : int64_t{-1});
  TQvJsonWriter::AddSetting(e, "quantity", aElement.Quantity);
  if (aElement.StackSize > 0) TQvJsonWriter::AddSetting(e, "stackSize", aElement.StackSize);
  TJsonValue& stats = AddObject(e, "statistics");
  if (aBoards)
    Add2d(stats, units, aFigures);
  else
    Add1d(stats, units, aFigures);

  TJsonValue& pieces = AddArray(e, "pieces");
  const qv::TUsedFormats& placed = used.UsedFormats();
  for (int32_t i = 0; i < placed.Count(); ++i) {
    const qv::TUsedFormat& p = *placed.GetItem(i);
    TJsonValue& o = *pieces.Append(TJsonValue::CreateObject());
    TQvJsonWriter::AddSetting(o, "pieceId", p.theFormat ? p.theFormat->GetId() : int64_t{-1});
    TQvJsonWriter::AddLength(o, "x", units.Length, static_cast<Extended>(p.thePosX));
    TQvJsonWriter::AddLength(o, "y", units.Length, static_cast<Extended>(p.thePosY));
    TQvJsonWriter::AddSetting(o, "rotated", p.theRotated);
    const qv::IMaterialPtr pieceMaterial = p.theFormat ? p.theFormat->GetMaterial() : nullptr;
    if (pieceMaterial && pieceMaterial->GetKind() == qv::mk1D) TQvJsonWriter::AddSetting(o, "mirrored", p.theMirrored);
  }

  TJsonValue& rest = AddArray(e, "rest");
  const qv::TWasteRects& waste = used.Waste();
  for (int i = 0; i < waste.Count(); ++i) {
    const qv::TWasteRect& w = waste[i];
    TJsonValue& o = *rest.Append(TJsonValue::CreateObject());
    TQvJsonWriter::AddLength(o, "x", units.Length, static_cast<Extended>(w.X()));
    TQvJsonWriter::AddLength(o, "y", units.Length, static_cast<Extended>(w.Y()));
    TQvJsonWriter::AddLength(o, "length", units.Length, static_cast<Extended>(w.Length()));
    TQvJsonWriter::AddLength(o, "width", units.Length, static_cast<Extended>(w.Width()));
    if (w.Shape()) {
      AddEnumSetting(o, "shapeType", w.Shape()->GetShapeType());
      TQvJsonWriter::AddSetting(o, "shape", ShapeValue(w.Shape()->SaveToString(units.Length, units.Angle)));
    }
    TQvJsonWriter::AddSetting(o, "identifier", w.Identifier());
    TQvJsonWriter::AddSetting(o, "usable", used.IsReusable(w));
  }

  TJsonValue& cuts = AddArray(e, "cuts");
  qv::TCuts& list = used.Cuts();
  for (int i = 0; i < list.Count(); ++i) {
    const qv::TCut& c = *list[i];
    TJsonValue& o = *cuts.Append(TJsonValue::CreateObject());
    TQvJsonWriter::AddLength(o, "startX", units.Length, static_cast<Extended>(c.GetPosX()));
    TQvJsonWriter::AddLength(o, "startY", units.Length, static_cast<Extended>(c.GetPosY()));
    TQvJsonWriter::AddLength(o, "endX", units.Length, static_cast<Extended>(c.GetTarX()));
    TQvJsonWriter::AddLength(o, "endY", units.Length, static_cast<Extended>(c.GetTarY()));
  }
  return result;
}

}  // namespace

TJsonValuePtr CuttingToJson(qv::TTask& aTask, qv::TUsedSheet& aUsedSheet, int64_t aQuantity, int64_t aStackSize,
                            const qv::TDefaultUnits& aDefUnits) {
  const TQaPlanElement element{&aUsedSheet, aQuantity, aStackSize};
  bool boards = false;
  const TQaFigures figures = ElementFigures(aTask, element, boards);
  return ElementToJson(element, figures, boards, aDefUnits);
}

namespace {

// "leftPieces": each piece left, with how many of it and why.
void AddLeftPieces(TJsonValue& aData, const std::vector<qv::TPieceLeft>& aLeft) {
  TJsonValue& list = AddArray(aData, "leftPieces");
  for (const qv::TPieceLeft& piece : aLeft) {
    TJsonValue& o = *list.Append(TJsonValue::CreateObject());
    if (piece.HasId) TQvJsonWriter::AddSetting(o, "pieceId", piece.PieceId);
    TQvJsonWriter::AddSetting(o, "quantity", piece.Quantity);
    TQvJsonWriter::AddSetting(o, "reason", std::string(qv::PieceLeftReasonName(piece.Reason)));
    if (piece.Reason == qv::plStockRanOut) {
      TJsonValue& first = AddArray(o, "priorities");
      for (const int32_t priority : piece.Priorities) first.Append(TJsonValue::CreateNumber(std::to_string(priority)));
    }
  }
}

}  // namespace

void SaveOutput(qv::TTask* aTask, TJsonValue& aData, const qv::TDefaultUnits& aDefUnits) {
  const TUnits units = ResolveUnits(aDefUnits);
  TQvJsonWriter::AddSetting(aData, "version", 2);
  TJsonValue& defUnits = AddObject(aData, "defaultUnits");
  AddEnumSetting(defUnits, "length", units.Length);
  AddEnumSetting(defUnits, "field", units.Field);
  AddEnumSetting(defUnits, "angle", units.Angle);
  TdmQaCommon* const module = dmQaCommon();
  if (!aTask) {
    if (module) AddLeftPieces(aData, module->PiecesLeft(nullptr));
    return;
  }

  // The plan's statistics are the sums of its elements': each computed once, from the
  // layout the element writes.
  const TQaPlanFigures plan = PlanFigures(*aTask);
  TJsonValue& stats = AddObject(aData, "statistics");
  Add2d(stats, units, plan.Boards);
  Add1d(stats, units, plan.Bars);
  // The pieces: placed, and left of every piece the input asks for (those the reader
  // skipped among them).
  if (module) {
    const int64_t placed = TdmQaCommon::PlacedPieces(aTask);
    TJsonValue& pieces = AddObject(stats, "pieces");
    TQvJsonWriter::AddSetting(pieces, "used", placed);
    TQvJsonWriter::AddSetting(pieces, "left", module->DemandedPieces() - placed);
  }

  TJsonValue& cuttings = AddArray(aData, "cuttings");
  for (const TQaPlanFigures::TElement& out : plan.Elements)
    cuttings.Append(ElementToJson(out.Element, out.Figures, out.Boards, aDefUnits));
  if (module) AddLeftPieces(aData, module->PiecesLeft(aTask));
}

namespace {

namespace fs = std::filesystem;

// The most symbolic links followed from one path, as the system's own limit.
constexpr int kMaxLinkHops = 40;

// The folder of a path as written ("." for a bare name).
std::string FolderOf(const std::string& aPath) {
  const fs::path path(aPath);
  return path.has_parent_path() ? path.parent_path().string() : std::string(".");
}

// The name of the temporary file beside aFileName that the result is written to first
// (mkstemp's pattern): "." and the plan's name, cut short where the folder's longest
// name or the longest path leaves no room for the eight characters it adds (at a
// character's start, for a name in UTF-8).
std::string TemporaryBeside(const std::string& aFileName) {
  const std::string folder = FolderOf(aFileName);
  std::string name = fs::path(aFileName).filename().string();
  const long longestName = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  constexpr size_t kAdded = 8;  // "." before, ".XXXXXX" after
  size_t room = (longestName > 0 ? static_cast<size_t>(longestName) : size_t{NAME_MAX}) - kAdded;
  const size_t path = aFileName.size() + kAdded;
  if (path >= PATH_MAX) room = std::min(room, name.size() - std::min(name.size(), path - PATH_MAX + 1));
  if (name.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return (fs::path(folder) / ("." + name + ".XXXXXX")).string();
}

bool OnProcessFileSystem(const std::string& aPath) {
  struct statfs info {};
  return ::statfs(aPath.c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

[[noreturn]] void Refuse(const std::string& aVerb, const std::string& aName, const std::string& aCause) {
  throw EQaResultFileError(vm::Format("Cannot %s file \"%s\". %s", aVerb, aName, aCause));
}

// The paths by which aPath reaches its file: aPath, then the target of each symbolic
// link on the way. A link that the process file system keeps (a descriptor's, such as
// /proc/self/fd/1) ends the list: its text names no entry; aThroughDescriptor then
// tells that one was met.
std::vector<std::string> LinkChain(const std::string& aPath, bool* aThroughDescriptor = nullptr) {
  std::vector<std::string> hops{aPath};
  if (aThroughDescriptor) *aThroughDescriptor = false;
  for (int i = 0; i < kMaxLinkHops; ++i) {
    const std::string hop = hops.back();
    struct stat info {};
    if (::lstat(hop.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    if (OnProcessFileSystem(FolderOf(hop))) {
      if (aThroughDescriptor) *aThroughDescriptor = true;
      break;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(hop.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) break;
    target.resize(static_cast<size_t>(n));
    hops.push_back(target.front() == '/' ? target : (fs::path(FolderOf(hop)) / target).string());
  }
  return hops;
}

// A directory entry: the folder it stands in (device and inode) and its name.
struct TEntry {
  dev_t Device = 0;
  ino_t Folder = 0;
  std::string Name;
  bool operator==(const TEntry&) const = default;
};

std::optional<TEntry> EntryOf(const std::string& aPath) {
  const std::string name = fs::path(aPath).filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  struct stat folder {};
  if (::stat(FolderOf(aPath).c_str(), &folder) != 0) return std::nullopt;
  return TEntry{folder.st_dev, folder.st_ino, name};
}

bool SameFile(const struct stat& aA, const struct stat& aB) {
  return aA.st_dev == aB.st_dev && aA.st_ino == aB.st_ino;
}

// How a plan reaches a path.
enum class TPlanWay { Renamed, InPlace };

// How the plan is written to aName; raises for a path it is never written to.
TPlanWay PlanWayOf(const std::string& aName) {
  struct stat entry {}, file {};
  // Not there yet (or not reachable: making the file says why), or a link to nothing.
  if (::lstat(aName.c_str(), &entry) != 0 || ::stat(aName.c_str(), &file) != 0) return TPlanWay::Renamed;
  if (S_ISDIR(file.st_mode)) Refuse("create", aName, std::strerror(EISDIR));
  if (OnProcessFileSystem(aName)) Refuse("write", aName, "It is a file of the process file system (/proc).");
  if (S_ISBLK(file.st_mode)) Refuse("write", aName, "It is a block device.");
  if (S_ISSOCK(file.st_mode)) Refuse("write", aName, "It is a socket, which cannot be opened as a file.");
  if (!S_ISREG(file.st_mode)) return TPlanWay::InPlace;
  bool throughDescriptor = false;
  LinkChain(aName, &throughDescriptor);
  return throughDescriptor ? TPlanWay::InPlace : TPlanWay::Renamed;
}

// Whether the plan, written to aName the way aWay, would replace the file aKept.
bool Replaces(const std::string& aName, TPlanWay aWay, const std::string& aKept) {
  if (aKept.empty()) return false;
  struct stat kept {}, file {};
  const bool keptExists = ::stat(aKept.c_str(), &kept) == 0;
  if (aWay == TPlanWay::InPlace) return keptExists && ::stat(aName.c_str(), &file) == 0 && SameFile(file, kept);
  // Renamed into place: the entry the rename replaces is one through which aKept
  // reaches its file (its own entry, a link on the way, the file's), even when that
  // file does not exist yet.
  const std::optional<TEntry> replaced = EntryOf(aName);
  if (replaced) {
    for (const std::string& hop : LinkChain(aKept))
      if (EntryOf(hop) == replaced) return true;
  }
  // The same file under its only name, spelt in a way the entries do not show (a file
  // system that ignores case). A hard link of its own leaves the file under its other name,
  // unless aKept reaches the file through a descriptor (/dev/stdin): which name it was
  // opened by is not known.
  bool throughDescriptor = false;
  LinkChain(aKept, &throughDescriptor);
  return keptExists && ::lstat(aName.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
         (file.st_nlink == 1 || throughDescriptor) && SameFile(file, kept);
}

// Whether the process may remove or rename any user's files (CAP_FOWNER among its
// effective capabilities).
bool MayRenameOthersFiles() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    const unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
    constexpr int kCapFowner = 3;
    return (caps >> kCapFowner) & 1;
  }
  return ::geteuid() == 0;
}

// Raises when the rename of the plan's temporary file would not be allowed to replace
// the entry aName: in a folder with the sticky bit, the file of another user (in a
// folder of another user); an immutable or append-only file.
void CheckReplaceable(const std::string& aName) {
  struct stat entry {}, folder {};
  if (::lstat(aName.c_str(), &entry) != 0) return;
  if (::stat(FolderOf(aName).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) && entry.st_uid != ::geteuid() &&
      folder.st_uid != ::geteuid() && !MayRenameOthersFiles())
    Refuse("create", aName, std::strerror(EPERM));
  if (!S_ISREG(entry.st_mode)) return;
  const int fd = ::open(aName.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  int flags = 0;
  const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  if (known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) Refuse("create", aName, std::strerror(EPERM));
}

// The descriptor of this process a link of /proc names (/proc/self/fd/3,
// /proc/thread-self/fd/3, /dev/fd/3 through its folder); -1 for any other path.
int OwnDescriptorOf(const std::string& aLink) {
  char* folder = ::realpath(FolderOf(aLink).c_str(), nullptr);
  if (!folder) return -1;
  const std::string real = folder;
  std::free(folder);
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/";
  if (real.rfind(own, 0) != 0 || real.size() < 3 || real.compare(real.size() - 3, 3, "/fd") != 0) return -1;
  const std::string name = fs::path(aLink).filename().string();
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(name);
}

// While it lives, a write of this thread to a pipe without a reader fails with EPIPE
// instead of ending the process.
class TPipeSignalHeld {
 public:
  TPipeSignalHeld() {
    sigemptyset(&thePipe);
    sigaddset(&thePipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &thePipe, &theOld);
  }
  ~TPipeSignalHeld() {
    if (sigismember(&theOld, SIGPIPE)) return;
    sigset_t pending;
    sigemptyset(&pending);
    if (::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
      const timespec none{};
      ::sigtimedwait(&thePipe, nullptr, &none);
    }
    ::pthread_sigmask(SIG_SETMASK, &theOld, nullptr);
  }
  TPipeSignalHeld(const TPipeSignalHeld&) = delete;
  TPipeSignalHeld& operator=(const TPipeSignalHeld&) = delete;

 private:
  sigset_t thePipe{}, theOld{};
};

// Writes all of aText to aFd; the errno of a write that fails (0 when all is written).
int WriteAll(int aFd, const std::string& aText) {
  size_t done = 0;
  while (done < aText.size()) {
    const ssize_t n = ::write(aFd, aText.data() + done, aText.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left without blocking (inherited so): wait until it takes more.
      pollfd ready{aFd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
      continue;
    }
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Writes aText through the file aName as it is (a pipe, a device): opened for writing,
// never made, replaced or cut short.
void WriteInPlace(const std::string& aName, const std::string& aText) {
  struct stat file {};
  const bool pipe = ::stat(aName.c_str(), &file) == 0 && S_ISFIFO(file.st_mode);
  // Opened without waiting: a pipe that no process reads yet is asked again until one
  // does, for a while, instead of waiting for ever.
  const int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kPipeReaderWaitSeconds);
  int fd = -1;
  while ((fd = ::open(aName.c_str(), flags)) < 0) {
    if (errno == EINTR) continue;
    if (errno != ENXIO || !pipe) Refuse("write", aName, std::strerror(errno));
    if (std::chrono::steady_clock::now() >= end)
      Refuse("write", aName,
             vm::Format("No process opened the pipe for reading within %d seconds.", kPipeReaderWaitSeconds));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  int error = 0;
  {
    const TPipeSignalHeld held;
    error = WriteAll(fd, aText);
  }
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) Refuse("write", aName, std::strerror(error));
}

// Writes aText to a stream (standard output) and flushes it: a failure raises.
void WriteToStream(std::FILE* aStream, const std::string& aText) {
  auto fail = [](int aError) {
    throw EQaResultFileError(vm::Format("Cannot write to standard output. %s", std::strerror(aError)));
  };
  const TPipeSignalHeld held;
  errno = 0;
  if (std::fflush(aStream) != 0) fail(errno ? errno : EIO);
  const int fd = ::fileno(aStream);
  if (fd >= 0) {
    if (const int error = WriteAll(fd, aText)) fail(error);
    return;
  }
  errno = 0;
  if (std::fwrite(aText.data(), 1, aText.size(), aStream) != aText.size() || std::fflush(aStream) != 0) {
    const int error = errno ? errno : EIO;
    ::__fpurge(aStream);  // nothing of it is written again when the process ends
    fail(error);
  }
}

}  // namespace

void CheckResultFileWritable(const std::string& aFileName, const std::vector<TQaKeptFile>& aKeep) {
  const std::string name = PlanFileName(aFileName);
  if (name.empty()) return;
  const TPlanWay way = PlanWayOf(name);
  for (const TQaKeptFile& kept : aKeep) {
    if (Replaces(name, way, kept.Path))
      Refuse("create", name, vm::Format("It is %s (\"%s\"), which the plan never replaces.", kept.What, kept.Path));
  }
  if (way == TPlanWay::InPlace) {
    // Only its rights are looked at: opening a pipe or a device has effects of its own.
    if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) Refuse("write", name, std::strerror(errno));
    return;
  }
  CheckReplaceable(name);
  std::string probe = TemporaryBeside(name);
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) Refuse("create", name, std::strerror(errno));
  ::close(fd);
  ::unlink(probe.c_str());
}

void WriteFileAtomically(const std::string& aFileName, const std::string& aText) {
  std::string temp = TemporaryBeside(aFileName);
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    throw EQaResultFileError(vm::Format("Cannot create file \"%s\". %s", aFileName, std::strerror(errno)));
  }
  auto fail = [&](int aErr) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw EQaResultFileError(vm::Format("Cannot write file \"%s\". %s", aFileName, std::strerror(aErr)));
  };
  // A file replaced keeps its permission bits, owner and group; a new one is readable
  // as a file created the usual way would be (mkstemp makes it private).
  mode_t mode = 0;
  struct stat old {};
  if (::lstat(aFileName.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 0777;
    struct stat made {};
    if (::fstat(fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 &&
        made.st_gid != old.st_gid) {
      // Another group: its members get no more than every other user had.
      mode &= ~mode_t{070} | ((mode & 07) << 3);
    }
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  if (const int error = WriteAll(fd, aText)) fail(error);
  if (::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw EQaResultFileError(vm::Format("Cannot write file \"%s\". %s", aFileName, std::strerror(err)));
  }
  if (::rename(temp.c_str(), aFileName.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw EQaResultFileError(vm::Format("Cannot create file \"%s\". %s", aFileName, std::strerror(err)));
  }
}

bool PlanGoesToStandardOutput(const std::string& aFileName) {
  const std::string name = PlanFileName(aFileName);
  if (name.empty()) return true;
  bool throughDescriptor = false;
  const std::vector<std::string> chain = LinkChain(name, &throughDescriptor);
  if (!throughDescriptor) return false;
  const int fd = OwnDescriptorOf(chain.back());
  if (fd == STDOUT_FILENO) return true;
  struct stat file {}, out {};
  return fd >= 0 && ::fstat(fd, &file) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && SameFile(file, out) &&
         (S_ISREG(file.st_mode) || S_ISFIFO(file.st_mode));
}

void CheckStandardOutputKeeps(const std::vector<TQaKeptFile>& aKeep) {
  struct stat out {}, file {};
  if (::fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) return;
  for (const TQaKeptFile& kept : aKeep) {
    if (!kept.Path.empty() && ::stat(kept.Path.c_str(), &file) == 0 && SameFile(file, out))
      throw EQaResultFileError(vm::Format(
          "Cannot write to standard output. It is %s (\"%s\"), which the plan never replaces.", kept.What, kept.Path));
  }
}

bool SaveOutput(qv::TTask* aTask, const std::string& aFileName, const qv::TDefaultUnits& aDefUnits,
                std::FILE* aStdout) {
  TJsonValuePtr doc = TJsonValue::CreateObject();
  SaveOutput(aTask, *doc, aDefUnits);
  const std::string text = qv::PrintJson(*doc);
  const std::string name = PlanFileName(aFileName);
  if (name.empty()) {
    WriteToStream(aStdout, text);
  } else if (PlanWayOf(name) == TPlanWay::InPlace) {
    WriteInPlace(name, text);
  } else {
    WriteFileAtomically(name, text);
  }
  return true;
}

}  // namespace qa
