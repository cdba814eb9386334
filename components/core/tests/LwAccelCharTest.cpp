/*
 * Checks how accelerator marks ("&" before a letter) are stripped, read and handed out to
 * captions. LwCalcAccelerators works on a tree of TCompCaptList levels: it reads each Fake through
 * GetCaption and writes the marked text back through SetCaption, where the tests pick it up as
 * UTF-8. The lists get plain pointers to the fakes, so the fakes are declared before the list and
 * outlive it, while lists for pages and submenus are handed over by unique_ptr. Most expectations
 * depend on the order of the AddComp calls.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "uLwAccelChar.h"
#include "uVmCodePage.h"

namespace lw {
namespace {

std::u16string U(const std::string& s) { return vm::TVmCodePage::Utf8ToUtf16(s); }
std::string S(const std::u16string& s) { return vm::TVmCodePage::Utf16ToUtf8(s); }

// Holds its caption as UTF-16, as the interface wants it. Writes counts the SetCaption calls, so a
// test can tell a caption that was left alone from one rewritten with the same text.
struct Fake : ILwCaptionComponent {
  explicit Fake(std::string aText, Kind aKind = Kind::Control) : Text(U(aText)), TheKind(aKind) {}
  Kind ComponentKind() const override { return TheKind; }
  std::u16string GetCaption() const override { return Text; }
  void SetCaption(const std::u16string& aCaption) override {
    Text = aCaption;
    ++Writes;
  }
  std::string Get() const { return S(Text); }
  std::u16string Text;
  Kind TheKind;
  int Writes = 0;
};

// The letter after the one "&" of a caption; fails on none or several.
char Accel(const Fake& f) {
  std::string t = f.Get();
  size_t p = t.find('&');
  EXPECT_NE(p, std::string::npos) << t;
  EXPECT_EQ(t.find('&', p + 1), std::string::npos) << t;
  // EXPECT does not stop the function, so a missing mark needs its own result. The cast keeps
  // toupper defined for UTF-8 bytes above 0x7F. With a mark at the very end, t[p + 1] is the
  // terminating zero.
  return p == std::string::npos ? 0 : char(std::toupper(static_cast<unsigned char>(t[p + 1])));
}

TEST(LwStripAccelerators, Marks) {
  // Pairs are read from the left: "&&&x" is a literal "&" followed by a mark on x. A bracketed
  // mark such as "(&O)" goes as a whole, but "(&)" names no letter and keeps its brackets.
  const std::pair<const char*, const char*> cases[] = {
      {"&File", "File"},     {"Op&en (&O)", "Open "}, {"A&&B", "A&B"},     {"Save &As...", "Save As..."},
      {"(&)", "()"},         {"End&", "End"},        {"&&&x", "&x"},      {"No marks", "No marks"},
      {"(&X)(&Y)", ""},      {"a(&b", "a(b"},        {"\u00DCber &Uns", "\u00DCber Uns"}};
  for (auto& [in, out] : cases) EXPECT_EQ(S(StripAccelerators(U(in))), out) << in;
}

// A slot is the distance of the upper-case character from '0': "&2" gives 2 and "Sa&ve" gives 86 -
// 48 = 38. A mark on a dot, on a letter outside A to Z or at the end gives -1, as no mark does.
TEST(LwMarkedLetterSlot, TheLetterAMarkNames) {
  const std::pair<const char*, int> cases[] = {
      {"Sa&ve", 'V' - '0'},        {"&speichern", 'S' - '0'}, {"Port &2", 2},  {"A&&B", -1},
      {"A&&&b", 'B' - '0'},        {"End&", -1},              {"&.txt", -1},   {"No marks", -1},
      {"\u00DC&ber", 'B' - '0'},   {"&\u00DCber", -1},        {"", -1}};
  for (auto& [caption, slot] : cases) EXPECT_EQ(LwMarkedLetterSlot(U(caption)), slot) << caption;
}

// Both captions contain S and E. Save is served first and takes A, which Send lacks, so S stays
// free for Send.
TEST(LwAccelerators, TiesKeepChildOrderAndRareLettersWin) {
  Fake save("Save"), send("Send");
  TCompCaptList top;
  top.AddComp(&save);
  top.AddComp(&send);
  LwCalcAccelerators(top, "", {});
  EXPECT_EQ(save.Get(), "S&ave");
  EXPECT_EQ(send.Get(), "&Send");
}

TEST(LwAccelerators, LiteralAmpersandsStayLiteral) {
  // The mark goes on a letter; a literal "&" is written back doubled, never as a mark.
  const std::pair<const char*, const char*> cases[] = {
      {"Salt && Pepper", "&Salt && Pepper"}, {"&& More", "&& &More"}, {"R&&&D", "&R&&D"}};
  // "R&&&D" comes in with its mark on D. That mark is not kept: R gets the new one and only the
  // literal pair remains doubled.
  for (auto& [in, out] : cases) {
    Fake f(in);
    TCompCaptList top;
    top.AddComp(&f);
    LwCalcAccelerators(top, "", {});
    EXPECT_EQ(f.Get(), out) << in;
  }
}

TEST(LwAccelerators, PagesAreScopesOfTheirOwn) {
  Fake open("Open"), options1("Options"), options2("Options");
  TCompCaptList top;
  top.AddComp(&open);
  auto page1 = std::make_unique<TCompCaptList>();
  page1->AddComp(&options1);
  auto page2 = std::make_unique<TCompCaptList>();
  page2->AddComp(&options2);
  // A null component adds a level that has no caption of its own.
  top.AddComp(nullptr, std::move(page1));
  top.AddComp(nullptr, std::move(page2));
  LwCalcAccelerators(top, "", {});
  // E is the one letter of "Open" that "Options" lacks, so the window level leaves O, P and N to
  // the pages.
  EXPECT_EQ(open.Get(), "Op&en");
  EXPECT_EQ(options1.Get(), "O&ptions");
  EXPECT_EQ(options2.Get(), "O&ptions");  // the same letter on the sibling page
}

TEST(LwAccelerators, LettersTakenOnAPageAreTakenOnTheWindow) {
  // Page captions take part on the window level; a page's letter is taken above it.
  Fake pageCaption("npService"), onPage("Pick"), onForm("Pack"), other("Pi");
  TCompCaptList top;
  auto page = std::make_unique<TCompCaptList>();
  page->AddComp(&onPage);
  top.AddComp(&pageCaption, std::move(page));
  top.AddComp(&onForm);
  auto page2 = std::make_unique<TCompCaptList>();
  page2->AddComp(&other);
  top.AddComp(nullptr, std::move(page2));
  LwCalcAccelerators(top, "", {});
  // A set drops duplicates, so size 2 below means that the page caption and the form control got
  // different letters.
  std::set<char> windowLevel = {Accel(pageCaption), Accel(onForm)};
  EXPECT_EQ(windowLevel.size(), 2u);
  for (const Fake* f : {&onPage, &other}) {
    char c = Accel(*f);
    EXPECT_EQ(windowLevel.count(c), 0u) << f->Get();
  }
  EXPECT_EQ(windowLevel.count(Accel(onPage)), 0u);
}

// The exclusion ignores case: "xy!" also bars the capital X of "Xyz", which leaves Z. The K of the
// ignored "&Keep me" does not block K on the page.
TEST(LwAccelerators, ExcludedLettersAndIgnoredControls) {
  Fake xy("xy"), xyz("Xyz"), ignored("&Keep me"), onPage("Keep");
  TCompCaptList top;
  top.AddComp(&xy);
  top.AddComp(&xyz);
  top.AddComp(&ignored);
  auto page = std::make_unique<TCompCaptList>();
  page->AddComp(&onPage);
  top.AddComp(nullptr, std::move(page));
  LwCalcAccelerators(top, "xy!", {&ignored, &onPage});
  EXPECT_EQ(xy.Get(), "xy");  // nothing free: no mark
  EXPECT_EQ(xyz.Get(), "Xy&z");
  EXPECT_EQ(ignored.Get(), "&Keep me");  // left out on the window level
  EXPECT_EQ(ignored.Writes, 0);
  EXPECT_EQ(Accel(onPage), 'K');  // inside a page the ignore list does not reach
}

// Both captions offer only A, and the first one added gets it. The second must be written back
// without its mark, or two controls would answer to the same key. The blank caption had no mark to
// lose, so it is not written at all.
TEST(LwAccelerators, ACaptionLeftWithoutLetterLosesItsOldMark) {
  Fake first("A"), second("&A"), blank("  ");
  TCompCaptList top;
  top.AddComp(&first);
  top.AddComp(&second);
  top.AddComp(&blank);
  LwCalcAccelerators(top, "", {});
  EXPECT_EQ(first.Get(), "&A");
  EXPECT_EQ(second.Get(), "A");
  EXPECT_EQ(blank.Get(), "  ");
  EXPECT_EQ(blank.Writes, 0);
}

TEST(LwAccelerators, SubMenusTakeTheFirstFreeCharacterInMenuOrder) {
  using K = ILwCaptionComponent::Kind;
  Fake file("&File", K::MenuItem), edit("Edit", K::MenuItem), open("Open", K::MenuItem),
      options("Options", K::MenuItem), exit("Exit", K::MenuItem), inner("Fine", K::MenuItem),
      button("Find");
  TCompCaptList top;
  auto fileMenu = std::make_unique<TCompCaptList>();
  fileMenu->AddComp(&open);
  auto sub = std::make_unique<TCompCaptList>();
  sub->AddComp(&inner);
  fileMenu->AddComp(&options, std::move(sub));
  fileMenu->AddComp(&exit);
  top.AddComp(&file, std::move(fileMenu));
  top.AddComp(&edit);
  top.AddComp(&button);
  // Open takes O, so Options in the same menu moves on to P. File, Edit and the Find button share
  // the window level and must differ there, although one of them is a control and two are menu
  // items.
  LwCalcAccelerators(top, "", {});
  EXPECT_EQ(open.Get(), "&Open");
  EXPECT_EQ(options.Get(), "O&ptions");
  EXPECT_EQ(exit.Get(), "&Exit");
  EXPECT_EQ(inner.Get(), "&Fine");  // its own level, whatever the window level took
  std::set<char> top3 = {Accel(file), Accel(edit), Accel(button)};
  EXPECT_EQ(top3.size(), 3u);
}

// The kind is checked as soon as a component is added, before any calculation. FAIL is reached
// only if AddComp did not throw.
TEST(LwAccelerators, UnknownComponentIsAnError) {
  Fake odd("x", ILwCaptionComponent::Kind::Other);
  TCompCaptList top;
  try {
    top.AddComp(&odd);
    FAIL();
  } catch (const vm::Exception& e) {
    EXPECT_STREQ(e.what(), "LwAccelChar.TCompCapt.Create : Unknown component!");
  }
}

TEST(LwAccelerators, ManyCaptionsGetDistinctLettersUntilTheyRunOut) {
  // The list keeps the address of each Fake. Holding them by unique_ptr keeps those addresses
  // valid when the vector grows and moves its elements.
  std::vector<std::unique_ptr<Fake>> fakes;
  TCompCaptList top;
  for (int i = 0; i < 50; ++i) {
    fakes.push_back(std::make_unique<Fake>("Item " + std::to_string(i) + " abcdefghijklmnopqrstuvwxyz"));
    top.AddComp(fakes.back().get());
  }
  LwCalcAccelerators(top, "", {});
  std::map<char, int> seen;
  int marked = 0;
  for (auto& f : fakes) {
    // Captions that came too late have no mark, and Accel would report that as a failure.
    if (f->Get().find('&') == std::string::npos) continue;
    ++marked;
    ++seen[Accel(*f)];
  }
  // There are 26 letters and 10 digits to give, so 36 of the 50 captions are marked and 14 go
  // without. Each digit occurs in some item number, which is why the digits can be used up too.
  EXPECT_EQ(marked, 36);
  for (auto& [c, n] : seen) EXPECT_EQ(n, 1) << c;
}

}  // namespace
}  // namespace lw
