/*
 * Holds the themed-or-classic answer and a load count as atomics; the answer comes from the
 * environment on first use unless it was set before.
 */
#include "uLwUxTheme.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace lw {

namespace {
std::atomic<int>& State() {
  // -1: not decided yet; 0 classic; 1 themed.
  static std::atomic<int> state{-1};
  return state;
}
std::atomic<int> theLoads{0};
}  // namespace

bool ThemesInUse() {
  int s = State().load();
  if (s < 0) {
    const char* env = std::getenv("LW_CLASSIC_LOOK");
    s = env && std::strcmp(env, "1") == 0 ? 0 : 1;
    int expected = -1;
    // Stores only while still undecided, so a concurrent SetThemesInUse wins; the reload picks up
    // whichever value stuck.
    State().compare_exchange_strong(expected, s);
    s = State().load();
  }
  return s == 1;
}

bool AppThemesActive() { return ThemesInUse(); }

void SetThemesInUse(bool aValue) { State().store(aValue ? 1 : 0); }

bool LoadThemeLibrary() {
  ++theLoads;
  return true;
}

void ReleaseThemeLibrary() {
  int n = theLoads.load();
  // A failed exchange reloads n; the count stops at 0.
  while (n > 0 && !theLoads.compare_exchange_weak(n, n - 1)) {
  }
}

int ThemeLibraryLoads() { return theLoads.load(); }

}  // namespace lw
