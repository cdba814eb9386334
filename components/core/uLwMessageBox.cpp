/*
 * Turns a classic flag word into the description of a message box and supplies the English button
 * captions. The button-set bits pick a row of a fixed table, the default-button bits pick an entry
 * of that row, and the icon bits map to an enum. ButtonTexts stays empty here.
 */
#include "uLwMessageBox.h"

namespace lw {

TLwMessageBoxLayout LwMessageBoxLayout(uint32_t aFlags) {
  struct Set {
    std::vector<int> Buttons;
    int Escape;
  };
  // Indexed directly by the button-set bits, so the rows must stay in the numeric order of the MB_
  // values.
  static const Set sets[] = {
      {{IDOK}, IDOK},                             // MB_OK
      {{IDOK, IDCANCEL}, IDCANCEL},               // MB_OKCANCEL
      {{IDABORT, IDRETRY, IDIGNORE}, IDABORT},    // MB_ABORTRETRYIGNORE
      {{IDYES, IDNO, IDCANCEL}, IDCANCEL},        // MB_YESNOCANCEL
      {{IDYES, IDNO}, IDNO},                      // MB_YESNO
      {{IDRETRY, IDCANCEL}, IDCANCEL},            // MB_RETRYCANCEL
      {{IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCANCEL},  // MB_CANCELTRYCONTINUE
  };
  TLwMessageBoxLayout out;
  uint32_t type = aFlags & MB_TYPEMASK;
  if (type >= std::size(sets)) return out;
  out.Valid = true;
  out.Buttons = sets[type].Buttons;
  out.EscapeResult = sets[type].Escape;
  size_t def = (aFlags & MB_DEFMASK) >> 8;
  // MB_YESNO with MB_DEFBUTTON3 gives def 2, past its two buttons, so index 0 makes IDYES the
  // default.
  out.DefaultButton = out.Buttons[def < out.Buttons.size() ? def : 0];
  switch (aFlags & MB_ICONMASK) {
    case MB_ICONHAND: out.Icon = TLwMessageBoxIcon::Error; break;
    case MB_ICONQUESTION: out.Icon = TLwMessageBoxIcon::Question; break;
    case MB_ICONEXCLAMATION: out.Icon = TLwMessageBoxIcon::Warning; break;
    case MB_ICONASTERISK: out.Icon = TLwMessageBoxIcon::Information; break;
    default: out.Icon = TLwMessageBoxIcon::None; break;
  }
  return out;
}

std::string LwMessageBoxButtonText(int aResult) {
  switch (aResult) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case IDTRYAGAIN: return "Try Again";
    case IDCONTINUE: return "Continue";
    default: return {};
  }
}

}  // namespace lw
