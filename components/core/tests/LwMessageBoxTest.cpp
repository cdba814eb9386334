/*
 * Checks how a Windows message box flag word becomes a layout, without opening a box. The first
 * test runs flag words through LwMessageBoxLayout and compares buttons, default, Escape result and
 * icon, then tries undefined button sets. The second looks up the button text for each result
 * code.
 */
#include <gtest/gtest.h>

#include "uLwMessageBox.h"

namespace lw {
namespace {

TEST(LwMessageBoxLayout, ButtonSetsDefaultsIconsAndEscape) {
  struct Case {
    uint32_t Flags;
    std::vector<int> Buttons;
    int Default;
    // What Escape returns: IDCANCEL where the set has it, otherwise IDABORT for
    // abort/retry/ignore, IDNO for yes/no and IDOK for a lone OK button. It does not follow the
    // default button.
    int Escape;
    TLwMessageBoxIcon Icon;
  };
  using I = TLwMessageBoxIcon;
  // The flag word is made of separate fields: button set in the low four bits, icon in the next
  // four, default button in the four after that. MB_YESNO | MB_DEFBUTTON2 therefore gives IDNO as
  // default.
  const Case cases[] = {
      {MB_OK, {IDOK}, IDOK, IDOK, I::None},
      {MB_OKCANCEL | MB_ICONQUESTION, {IDOK, IDCANCEL}, IDOK, IDCANCEL, I::Question},
      {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL, IDCANCEL, I::None},
      {MB_ABORTRETRYIGNORE | MB_ICONERROR, {IDABORT, IDRETRY, IDIGNORE}, IDABORT, IDABORT, I::Error},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE, IDABORT, I::None},
      {MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL, IDCANCEL, I::Warning},
      {MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO, IDNO, I::Information},
      {MB_RETRYCANCEL | MB_ICONSTOP, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL, I::Error},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDTRYAGAIN, IDCANCEL, I::None},
      // A default button beyond the set is the first one.
      {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, IDYES, IDNO, I::None},
      {MB_OK | MB_DEFBUTTON4, {IDOK}, IDOK, IDOK, I::None},
      // Icon values without a meaning show none; modality and placement bits change nothing.
      {MB_OK | 0x50, {IDOK}, IDOK, IDOK, I::None},
      {MB_OK | 0x80, {IDOK}, IDOK, IDOK, I::None},
      {MB_YESNO | 0x1000 | 0x2000 | 0x40000, {IDYES, IDNO}, IDYES, IDNO, I::None},
  };
  for (const auto& c : cases) {
    TLwMessageBoxLayout l = LwMessageBoxLayout(c.Flags);
    EXPECT_TRUE(l.Valid) << std::hex << c.Flags;
    EXPECT_EQ(l.Buttons, c.Buttons) << std::hex << c.Flags;
    EXPECT_EQ(l.DefaultButton, c.Default) << std::hex << c.Flags;
    EXPECT_EQ(l.EscapeResult, c.Escape) << std::hex << c.Flags;
    EXPECT_EQ(l.Icon, c.Icon) << std::hex << c.Flags;
  }
  // Button sets that do not exist give no box.
  for (uint32_t type = 7; type <= 15; ++type) {
    // Sets 0 to 6 exist, so 7 to 15 are the rest of the four-bit field. The valid icon added here
    // must not make the layout valid.
    TLwMessageBoxLayout l = LwMessageBoxLayout(type | MB_ICONERROR);
    EXPECT_FALSE(l.Valid) << type;
    EXPECT_TRUE(l.Buttons.empty()) << type;
  }
}

TEST(LwMessageBoxLayout, ResultCodesAndButtonTexts) {
  // The last two codes have no text: 0 is no button, and 8 lies between IDNO (7) and IDTRYAGAIN
  // (10).
  const std::pair<int, const char*> cases[] = {{IDOK, "OK"},       {IDCANCEL, "Cancel"},      {IDABORT, "Abort"},
                                               {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"},      {IDYES, "Yes"},
                                               {IDNO, "No"},       {IDTRYAGAIN, "Try Again"}, {IDCONTINUE, "Continue"},
                                               {0, ""},            {8, ""}};
  for (const auto& [code, text] : cases) EXPECT_EQ(LwMessageBoxButtonText(code), text) << code;
}

}  // namespace
}  // namespace lw
