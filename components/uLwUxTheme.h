// "Are themes in use?" - the question every in-house control asks before drawing:
// true selects drawing through the toolkit's style, false the classic 3-D drawing.
//
// There is no run-time visual-styles library to bind on this platform: the style
// comes from the toolkit. What stays is the answer, true unless the classic look is
// asked for (environment LW_CLASSIC_LOOK=1, or SetThemesInUse), and the
// load/release pair as a reference count for callers that pair them.
#pragma once

namespace lw {

bool ThemesInUse();
bool AppThemesActive();
// Overrides the answer (tests, a "classic look" setting).
void SetThemesInUse(bool aValue);

// Counted; true while at least one load is outstanding.
bool LoadThemeLibrary();
void ReleaseThemeLibrary();
int ThemeLibraryLoads();

}  // namespace lw
