/*
 * Turns a window's rectangle into a density-independent record and back. Saving goes from
 * QacMakePlacement to QacWritePlacement; restoring goes from JustReadWindowRect or
 * JustReadWindowDims through QacReadPlacement to QacRestore, or to centring when no record can be
 * read. Sizes and positions are stored at 96 DPI, but the monitor centre stays in physical pixels,
 * because it is matched against work areas again on restore. QacAdoptPlacements works on the
 * registry rather than on a hive file and has to run before the first read if an older version's
 * records are to be found.
 */
#include "uQacWindowPlacement.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "uVmRegistryHive.h"

namespace qac {

// The product of two ints fits 64 bits, so only the quotient can leave the int range, and it is
// clamped there. Rounding is done on magnitudes and the sign put back last, which makes it
// symmetric: 5 * 1 / 2 gives (5 + 1) / 2 = 3, and -5 * 1 / 2 gives -3.
int QacMulDiv(int a, int b, int c) {
  if (c == 0) return 0;
  const int64_t num = static_cast<int64_t>(a) * b;
  const int64_t den = c;
  const bool negative = (num < 0) != (den < 0);
  const int64_t an = num < 0 ? -num : num;
  const int64_t ad = den < 0 ? -den : den;
  int64_t q = (an + ad / 2) / ad;
  if (negative) q = -q;
  if (q > INT_MAX) return INT_MAX;
  if (q < INT_MIN) return INT_MIN;
  return static_cast<int>(q);
}

namespace {
// Zero inside the rectangle. Right and Bottom are exclusive, so the distance is measured to the
// last pixel inside: with Left 0 and Width 1920, x = 1920 is 1 away from 1919, not 0.
int64_t DistanceSq(const TQacRect& r, int x, int y) {
  const int64_t dx = x < r.Left ? int64_t(r.Left) - x : (x >= r.Right() ? int64_t(x) - (r.Right() - 1) : 0);
  const int64_t dy = y < r.Top ? int64_t(r.Top) - y : (y >= r.Bottom() ? int64_t(y) - (r.Bottom() - 1) : 0);
  return dx * dx + dy * dy;
}
}  // namespace

int QacNearestMonitor(const std::vector<TQacMonitor>& aMonitors, int aX, int aY) {
  int best = -1;
  int64_t bestDistance = 0;
  for (size_t i = 0; i < aMonitors.size(); ++i) {
    const int64_t d = DistanceSq(aMonitors[i].WorkArea, aX, aY);
    // The strict comparison lets the lower index win a tie, for example where work areas overlap
    // and both hold the point.
    if (best < 0 || d < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = d;
    }
  }
  return best;
}

int QacNearestMonitor(const std::vector<TQacMonitor>& aMonitors, const TQacRect& aWindow) {
  // The monitor sharing the largest area with the window; when none does, the one nearest
  // to the window's centre.
  int best = -1;
  int64_t bestArea = 0;
  for (size_t i = 0; i < aMonitors.size(); ++i) {
    const auto& w = aMonitors[i].WorkArea;
    const int64_t iw = int64_t(std::min(w.Right(), aWindow.Right())) - std::max(w.Left, aWindow.Left);
    const int64_t ih = int64_t(std::min(w.Bottom(), aWindow.Bottom())) - std::max(w.Top, aWindow.Top);
    // Both extents must be positive by themselves: a window apart from the monitor on both axes
    // has two negative extents, whose product would look like a shared area.
    if (iw > 0 && ih > 0 && iw * ih > bestArea) {
      best = static_cast<int>(i);
      bestArea = iw * ih;
    }
  }
  if (best >= 0) return best;
  return QacNearestMonitor(aMonitors, aWindow.Left + aWindow.Width / 2, aWindow.Top + aWindow.Height / 2);
}

TQacPlacement QacMakePlacement(const TQacRect& aWindow, TQacWindowState aState, int aPpi,
                               const std::vector<TQacMonitor>& aMonitors) {
  const int ppi = aPpi > 0 ? aPpi : 96;
  TQacPlacement p;
  // At 144 PPI a physical width of 1200 is stored as 1200 * 96 / 144 = 800.
  p.Left = QacMulDiv(aWindow.Left, 96, ppi);
  p.Top = QacMulDiv(aWindow.Top, 96, ppi);
  p.Width = QacMulDiv(aWindow.Width, 96, ppi);
  p.Height = QacMulDiv(aWindow.Height, 96, ppi);
  p.WindowState = static_cast<int>(aState);
  // With no monitors the centre stays 0, 0.
  const int m = QacNearestMonitor(aMonitors, aWindow);
  if (m >= 0) {
    const auto& w = aMonitors[m].WorkArea;
    p.MonitorCenterX = w.Left + w.Width / 2;
    p.MonitorCenterY = w.Top + w.Height / 2;
  }
  return p;
}

// A window larger than the work area gets a negative offset and sticks out about equally on both
// sides. Otherwise a window 800 wide on an area 1920 wide starts 560 from its left edge.
TQacRect QacCentered(const TQacRect& aWindow, const TQacRect& aWorkArea) {
  TQacRect r = aWindow;
  r.Left = aWorkArea.Left + (aWorkArea.Width - aWindow.Width) / 2;
  r.Top = aWorkArea.Top + (aWorkArea.Height - aWindow.Height) / 2;
  return r;
}

TQacRestored QacRestore(const TQacPlacement& aStored, const std::vector<TQacMonitor>& aMonitors,
                        const TQacRect& aCurrent, int aCurrentPpi, bool aSizable, bool aAllowMinimized) {
  TQacRestored out;
  out.Rect = aCurrent;
  // The two special states return before monitors are looked at, so out.Rect is still aCurrent and
  // ApplyRect tells the caller to leave the rectangle alone.
  if (aStored.WindowState == static_cast<int>(TQacWindowState::wsMaximized)) {
    out.State = TQacWindowState::wsMaximized;
    out.ApplyRect = false;
    return out;
  }
  if (aStored.WindowState == static_cast<int>(TQacWindowState::wsMinimized)) {
    // Not allowed: the window keeps its state and position.
    out.State = aAllowMinimized ? TQacWindowState::wsMinimized : TQacWindowState::wsNormal;
    out.ApplyRect = false;
    return out;
  }
  const int m = QacNearestMonitor(aMonitors, aStored.MonitorCenterX, aStored.MonitorCenterY);
  // Without monitors the window keeps its current rectangle in the normal state.
  if (m < 0) return out;
  const auto& mon = aMonitors[m];
  const int ppi = mon.Ppi > 0 ? mon.Ppi : 96;
  const int currentPpi = aCurrentPpi > 0 ? aCurrentPpi : 96;
  TQacRect r;
  // The scale is that of the monitor found now, not of the one at saving time: a stored Left of
  // 100 becomes 150 at 144 PPI.
  r.Left = QacMulDiv(aStored.Left, ppi, 96);
  r.Top = QacMulDiv(aStored.Top, ppi, 96);
  if (aSizable && aStored.Width > 0 && aStored.Height > 0) {
    r.Width = QacMulDiv(aStored.Width, ppi, 96);
    r.Height = QacMulDiv(aStored.Height, ppi, 96);
  } else {
    // The current size is in physical pixels at currentPpi, so it is converted directly between
    // the two densities: 600 at 96 PPI becomes 900 at 144.
    r.Width = QacMulDiv(aCurrent.Width, ppi, currentPpi);
    r.Height = QacMulDiv(aCurrent.Height, ppi, currentPpi);
  }
  const auto& w = mon.WorkArea;
  // Each axis is corrected separately and the size is never changed; a window partly on the work
  // area stays where it is. With an area from 0 to 1920, a window 800 wide at Left 2000 moves to
  // 1120.
  if (r.Right() < w.Left) r.Left = w.Left;
  if (r.Left >= w.Right()) r.Left = w.Right() - r.Width;
  if (r.Bottom() < w.Top) r.Top = w.Top;
  if (r.Top >= w.Bottom()) r.Top = w.Bottom() - r.Height;
  out.Rect = r;
  return out;
}

namespace {

// These are the value names in the hive, in the same order as the pointers in Field. Renaming one
// makes existing records incomplete, and QacReadPlacement then returns nothing for them.
const char* const kNames[] = {"Left", "Top", "Width", "Height", "WindowState", "Monitor Center X", "Monitor Center Y"};

// The index must be 0 to 6; the pointer refers into p and is valid only as long as p is.
int* Field(TQacPlacement& p, int i) {
  int* fields[] = {&p.Left, &p.Top, &p.Width, &p.Height, &p.WindowState, &p.MonitorCenterX, &p.MonitorCenterY};
  return fields[i];
}

// Reading and writing both build their path here, so they address the same key.
std::vector<std::string> RecordPath(const std::vector<std::string>& aKey, const std::string& aName) {
  auto path = aKey;
  path.push_back("Window Sizes");
  path.push_back(aName);
  return path;
}

}  // namespace

std::optional<TQacPlacement> QacReadPlacement(const std::string& aHiveFile, const std::vector<std::string>& aKey,
                                              const std::string& aName) {
  using vm::TVmRegistryHive;
  const auto hive = TVmRegistryHive(aHiveFile).Load();
  const auto* key = TVmRegistryHive::FindKey(hive, RecordPath(aKey, aName));
  // The hive is const here, so indexing "values" is allowed only once it is known to exist.
  if (!key || !key->contains("values")) return std::nullopt;
  const auto& values = (*key)["values"];
  TQacPlacement p;
  for (int i = 0; i < 7; ++i) {
    const auto it = TVmRegistryHive::FindName(values, kNames[i]);
    // One missing or wrongly typed value rejects the whole record, so a half-filled placement is
    // never returned.
    if (it == values.end() || !it->is_object() || it->value("type", "") != "dword") return std::nullopt;
    const auto& data = (*it)["data"];
    if (!data.is_number_integer()) return std::nullopt;
    // A DWORD holds the 32 bits of a signed coordinate.
    *Field(p, i) = static_cast<int32_t>(static_cast<uint32_t>(data.get<int64_t>()));
  }
  return p;
}

void QacWritePlacement(const std::string& aHiveFile, const std::vector<std::string>& aKey, const std::string& aName,
                       const TQacPlacement& aPlacement) {
  using vm::TVmRegistryHive;
  TVmRegistryHive(aHiveFile).Change([&](TVmRegistryHive::TJson& root) {
    auto* key = TVmRegistryHive::FindKey(root, RecordPath(aKey, aName), true);
    if (!key) throw vm::EVmHiveError("The window placement key cannot be created.");
    auto& values = (*key)["values"];
    // Indexing a missing "values" yields null, which becomes an empty object; anything else that
    // is no object is replaced as well.
    if (!values.is_object()) values = TVmRegistryHive::TJson::object();
    TQacPlacement p = aPlacement;
    for (int i = 0; i < 7; ++i) {
      auto it = TVmRegistryHive::FindName(values, kNames[i]);
      // A negative coordinate is stored as its unsigned 32-bit pattern: -8 becomes 4294967288,
      // which the reader's casts turn back into -8.
      TVmRegistryHive::TJson v = {{"type", "dword"}, {"data", static_cast<uint32_t>(*Field(p, i))}};
      if (it != values.end()) *it = v;
      else values[kNames[i]] = v;
    }
    return true;
  });
}

}  // namespace qac

#include "uVmApplication.h"
#include "uVmRegistry.h"

namespace qac {

// The returned path is a list of names, the form the reading and writing functions take as aKey,
// and is the same whether or not anything was copied.
std::vector<std::string> QacAdoptPlacements(const std::string& aBaseKey) {
  std::vector<std::string> own;
  std::string part;
  // The added final backslash flushes the last name, and empty parts are skipped: "\A\B" with
  // version "2.0" gives A, B, 2.0.
  for (char c : aBaseKey + "\\" + vm::VmApp().BaseVersion() + "\\") {
    if (c == '\\') {
      if (!part.empty()) own.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  vm::TVmRegistry reg;
  reg.SetRootKey(vm::TVmRootKey::HKEY_CURRENT_USER);
  std::string version;
  if (vm::VmApp().OpenAppRootKey(reg, aBaseKey, "Window Sizes", {}, version) &&
      version != vm::VmApp().BaseVersion()) {
    // The key is reopened at aBaseKey because both paths given to MoveKey start with a version and
    // are relative to it.
    reg.CloseKey();
    if (reg.OpenKey(aBaseKey, true)) {
      reg.MoveKey(version + "\\Window Sizes", vm::VmApp().BaseVersion() + "\\Window Sizes", false);
    }
  }
  return own;
}

}  // namespace qac

namespace qac {

namespace {

std::optional<TQacPlacement> ReadPlacementQuietly(const std::string& aHiveFile, const std::vector<std::string>& aKey,
                                                  const std::string& aName) {
  try {
    return QacReadPlacement(aHiveFile, aKey, aName);
  } catch (const std::exception&) {
    return std::nullopt;  // a damaged or unreadable hive counts as no record
  }
}

// With no monitors the current rectangle is returned unchanged.
TQacRestored CenteredOnNearest(const std::vector<TQacMonitor>& aMonitors, const TQacRect& aCurrent) {
  TQacRestored out;
  out.Rect = aCurrent;
  const int m = QacNearestMonitor(aMonitors, aCurrent);
  if (m >= 0) out.Rect = QacCentered(aCurrent, aMonitors[static_cast<size_t>(m)].WorkArea);
  return out;
}

}  // namespace

TQacRestored JustReadWindowRect(const std::string& aHiveFile, const std::vector<std::string>& aKey,
                                const std::string& aName, const std::vector<TQacMonitor>& aMonitors,
                                const TQacRect& aCurrent, int aCurrentPpi, bool aSizable) {
  const auto stored = ReadPlacementQuietly(aHiveFile, aKey, aName);
  if (!stored) return CenteredOnNearest(aMonitors, aCurrent);
  return QacRestore(*stored, aMonitors, aCurrent, aCurrentPpi, aSizable, true);
}

TQacRestored JustReadWindowDims(const std::string& aHiveFile, const std::vector<std::string>& aKey,
                                const std::string& aName, const std::vector<TQacMonitor>& aMonitors,
                                const TQacRect& aCurrent, int aCurrentPpi, bool aSizable) {
  const auto stored = ReadPlacementQuietly(aHiveFile, aKey, aName);
  if (!stored) return CenteredOnNearest(aMonitors, aCurrent);
  // For a maximised or minimised record QacRestore returns without using the stored position, so
  // only the state takes effect.
  if (stored->WindowState != static_cast<int>(TQacWindowState::wsNormal))
    return QacRestore(*stored, aMonitors, aCurrent, aCurrentPpi, aSizable, true);
  // The window stays on its present monitor, so the stored size is scaled by the window's own PPI:
  // 800 becomes 1200 at 144. The result is not fitted to a work area.
  TQacRestored out;
  out.Rect = aCurrent;
  if (aSizable && stored->Width > 0 && stored->Height > 0) {
    const int ppi = aCurrentPpi > 0 ? aCurrentPpi : 96;
    out.Rect.Width = QacMulDiv(stored->Width, ppi, 96);
    out.Rect.Height = QacMulDiv(stored->Height, ppi, 96);
  }
  return out;
}

}  // namespace qac
