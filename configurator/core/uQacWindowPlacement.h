#pragma once
// Window placement per monitor: where a window was left, kept independent of the monitors'
// pixel densities, and where it reappears. Pure arithmetic on rectangles in physical pixels;
// the wizard's toolkit adapter supplies the monitors and applies the result. The record is
// kept in the user's hive below "<key>\Window Sizes\<window name>".

#include <optional>
#include <string>
#include <vector>

namespace qac {

struct TQacRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int Right() const { return Left + Width; }
  int Bottom() const { return Top + Height; }
  bool operator==(const TQacRect&) const = default;
};

struct TQacMonitor {
  TQacRect WorkArea;  // physical pixels
  int Ppi = 96;
};

enum class TQacWindowState { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

// The stored record: position and size at 96 DPI, the state, and the centre of the work
// area of the monitor the window was on (physical pixels).
struct TQacPlacement {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int WindowState = 0;
  int MonitorCenterX = 0, MonitorCenterY = 0;
  bool operator==(const TQacPlacement&) const = default;
};

// a * b / c rounded to the nearest integer, halves away from zero, in 64 bits; 0 when c is 0.
int QacMulDiv(int a, int b, int c);

// Index of the monitor whose work area holds the point, else of the one nearest to it;
// -1 when there are none.
int QacNearestMonitor(const std::vector<TQacMonitor>& aMonitors, int aX, int aY);
int QacNearestMonitor(const std::vector<TQacMonitor>& aMonitors, const TQacRect& aWindow);

// What is stored for a window with rectangle aWindow (physical pixels) at aPpi.
TQacPlacement QacMakePlacement(const TQacRect& aWindow, TQacWindowState aState, int aPpi,
                               const std::vector<TQacMonitor>& aMonitors);

// The window centred on a work area; its size stays.
TQacRect QacCentered(const TQacRect& aWindow, const TQacRect& aWorkArea);

struct TQacRestored {
  TQacWindowState State = TQacWindowState::wsNormal;
  TQacRect Rect;          // meaningful for the normal state
  bool ApplyRect = true;  // false for a maximised or minimised window
};

// Where a stored placement puts a window that is now aCurrent at aCurrentPpi. Only sizable
// windows take the stored size. A window that would lie wholly outside the monitor's work
// area is brought back to its edge; a minimised state is kept only when aAllowMinimized.
TQacRestored QacRestore(const TQacPlacement& aStored, const std::vector<TQacMonitor>& aMonitors,
                        const TQacRect& aCurrent, int aCurrentPpi, bool aSizable, bool aAllowMinimized);

// The record of window aName below key aKey (path of names from the hive's root) in the hive
// file aHiveFile. Reading gives nothing when the record or one of its values is missing.
std::optional<TQacPlacement> QacReadPlacement(const std::string& aHiveFile, const std::vector<std::string>& aKey,
                                              const std::string& aName);
// Raises vm::EVmHiveError when the hive cannot be written.
void QacWritePlacement(const std::string& aHiveFile, const std::vector<std::string>& aKey, const std::string& aName,
                       const TQacPlacement& aPlacement);

}  // namespace qac

namespace qac {

// The window placements of the user's settings below aBaseKey (for example
// "\SOFTWARE\Vermio\QuorvelForAutomation"): when the own version's key has no
// "Window Sizes" but the newest older version's key has, that tree is copied to the own
// version's key (the old one stays), so a new version starts where the old one left its
// windows. Returns the own version's key path; raises when the hive cannot be changed.
std::vector<std::string> QacAdoptPlacements(const std::string& aBaseKey);

}  // namespace qac

namespace qac {

// Restoring from the record of window aName below aKey alone (path of names from the
// user hive's root), with no version search and no copying. A stored minimised
// state is applied. No record, or a hive that cannot be read: the window centred on
// the work area of the monitor nearest to it, its size kept.
TQacRestored JustReadWindowRect(const std::string& aHiveFile, const std::vector<std::string>& aKey,
                                const std::string& aName, const std::vector<TQacMonitor>& aMonitors,
                                const TQacRect& aCurrent, int aCurrentPpi, bool aSizable);
// The same, but a window of normal state keeps its position: a sizable window takes
// the stored size at its own PPI, another keeps its size.
TQacRestored JustReadWindowDims(const std::string& aHiveFile, const std::vector<std::string>& aKey,
                                const std::string& aName, const std::vector<TQacMonitor>& aMonitors,
                                const TQacRect& aCurrent, int aCurrentPpi, bool aSizable);

}  // namespace qac
