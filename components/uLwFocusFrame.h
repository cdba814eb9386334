// A focus that shows on push buttons: the toolkit's default look draws a focused button
// and the default button alike, so after the focus has moved to a button nobody could tell
// where it went. Buttons given this look draw a dotted frame inside their caption's area
// while they have the focus from the keyboard.
#pragma once

class QWidget;

namespace lw {

// Gives aWidget, when it is a push button, and every push button below it the look.
void LwShowKeyboardFocus(QWidget* aWidget);

}  // namespace lw
