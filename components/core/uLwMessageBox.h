// Message boxes described by the classic Windows flag word, without a toolkit.
//
// Callers (and the language file's users) speak in the Windows flag values: one
// button set in the low four bits, an icon in the next four, the default button in
// the next four. LwMessageBoxLayout turns a flag word into what a toolkit needs to
// build the box; the box's answer is one of the Windows result codes (IDOK...).
// The toolkit part shows the box through a TLwMessageBoxShower.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lw {

// Button sets.
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_CANCELTRYCONTINUE = 0x6;
inline constexpr uint32_t MB_TYPEMASK = 0xF;
// Icons.
inline constexpr uint32_t MB_ICONHAND = 0x10;
inline constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
inline constexpr uint32_t MB_ICONSTOP = MB_ICONHAND;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr uint32_t MB_ICONASTERISK = 0x40;
inline constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr uint32_t MB_ICONMASK = 0xF0;
// Default button (the n-th from the left).
inline constexpr uint32_t MB_DEFBUTTON1 = 0x000;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr uint32_t MB_DEFBUTTON4 = 0x300;
inline constexpr uint32_t MB_DEFMASK = 0xF00;

// Results. 0 means the box was not shown.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

enum class TLwMessageBoxIcon : uint8_t { None, Error, Question, Warning, Information };

// What a box built from a flag word looks like and how it may end.
struct TLwMessageBoxLayout {
  // False for a button set that does not exist: no box is shown and the result is 0.
  bool Valid = false;
  std::vector<int> Buttons;  // the results of the buttons, left to right
  int DefaultButton = 0;     // the result of the default button
  // What Esc or the window's close button answer: Cancel where there is one, No for
  // Yes/No, Abort for Abort/Retry/Ignore (every box closes with Esc); 0 when the box
  // cannot be closed that way (a layout built by hand).
  int EscapeResult = 0;
  TLwMessageBoxIcon Icon = TLwMessageBoxIcon::None;
  // The captions of the buttons in the program's language, beside Buttons; an empty
  // text (or none) leaves the toolkit's own caption.
  std::vector<std::string> ButtonTexts;
};

// The layout of a flag word. A default button beyond the set falls back to the
// first; the modality, placement and help bits are not part of the layout.
TLwMessageBoxLayout LwMessageBoxLayout(uint32_t aFlags);
// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No", "Try Again", "Continue".
std::string LwMessageBoxButtonText(int aResult);

// Shows a box (modal) and returns the result code of the answer, 0 when it could not
// be shown.
using TLwMessageBoxShower =
    std::function<int(const std::string& aText, const std::string& aTitle, const TLwMessageBoxLayout& aLayout)>;

}  // namespace lw
