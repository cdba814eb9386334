/*
 * Converts and mixes colours, and runs a colour animation over a list of timed steps. Symbolic
 * system colours are resolved through a table guarded by a mutex before their channels are used.
 * The animation has no timer: CurrentColor compares the clock with the start of the current step,
 * moves on as many steps as have elapsed and mixes neighbouring colours near the step borders.
 * SetCurrentColor restarts it with a fade from a given colour.
 */
#include "uLwGradient.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <mutex>

namespace lw {

namespace {

// The classic window colours, by system-colour index.
std::array<TColor, 31>& SystemColors() {
  // Built on first use and changeable afterwards, so callers hold SystemColorsLock while they read
  // or write it.
  static std::array<TColor, 31> colors = {
      RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
      RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
      RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
      RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
      RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
      RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(0, 120, 215),
      RGB(240, 240, 240)};
  return colors;
}
std::mutex& SystemColorsLock() {
  static std::mutex lock;
  return lock;
}

struct Hsl {
  double H, S, L;
};

// Hue, saturation and lightness all run from 0 to 1. Pure green has a hue of 2 before the division
// by 6, so H is 1/3, with S 1 and L 0.5.
Hsl ToHsl(TColor c) {
  double r = GetRValue(c) / 255.0, g = GetGValue(c) / 255.0, b = GetBValue(c) / 255.0;
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  Hsl out{0, 0, (mx + mn) / 2};
  double d = mx - mn;
  // Greys have no hue, and going on would divide by zero.
  if (d == 0) return out;
  out.S = out.L > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
  if (mx == r)
    out.H = (g - b) / d + (g < b ? 6 : 0);
  else if (mx == g)
    out.H = (b - r) / d + 2;
  else
    out.H = (r - g) / d + 4;
  out.H /= 6;
  return out;
}

// Gives one channel from the hue shifted by a third of a turn up or down; a single wrap is enough,
// as the shifted value stays within -1/3 to 4/3.
double HueToRgb(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

// Without saturation the three channels are equal, so the lightness alone decides. Otherwise p and
// q are the lowest and highest channel values between which HueToRgb moves.
TColor FromHsl(const Hsl& h) {
  if (h.S == 0) {
    int v = TLwGradient::Clamp(h.L * 255);
    return RGB(v, v, v);
  }
  double q = h.L < 0.5 ? h.L * (1 + h.S) : h.L + h.S - h.L * h.S;
  double p = 2 * h.L - q;
  return RGB(TLwGradient::Clamp(HueToRgb(p, q, h.H + 1.0 / 3) * 255), TLwGradient::Clamp(HueToRgb(p, q, h.H) * 255),
             TLwGradient::Clamp(HueToRgb(p, q, h.H - 1.0 / 3) * 255));
}

// Returns -1 when fewer than two characters are left or one is not a hex digit, so a caller can
// tell failure from the value 0.
int HexPair(const std::string& s, size_t pos) {
  if (pos + 2 > s.size()) return -1;
  int v = 0;
  for (size_t i = pos; i < pos + 2; ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

// A negative value is a system colour whose low byte is the table index: 0x80000005 reads entry 5,
// white by default. Indexes past the table give black; non-negative values pass through unchanged.
TColor ColorToRGB(TColor aColor) {
  if (aColor < 0) {
    std::lock_guard<std::mutex> guard(SystemColorsLock());
    size_t index = uint32_t(aColor) & 0xFF;
    return index < SystemColors().size() ? SystemColors()[index] : clBlack;
  }
  return aColor;
}

void LwSetSystemColor(int aIndex, TColor aRGB) {
  std::lock_guard<std::mutex> guard(SystemColorsLock());
  // The mask keeps a stored entry non-negative, so a resolved colour cannot itself be taken for a
  // system colour.
  if (aIndex >= 0 && size_t(aIndex) < SystemColors().size()) SystemColors()[size_t(aIndex)] = aRGB & 0xFFFFFF;
}

// Values here are 0xRRGGBB, the reverse byte order of TColor. Order matters for shared values:
// Color2HTML takes the first match, so 0x00FFFF becomes "aqua" and not "cyan". Names must be lower
// case, because HTML2Color lowers its input before the exact comparison.
const std::vector<TLwHtmlColorName>& LwHtmlColorNames() {
  static const std::vector<TLwHtmlColorName> names = {
      {"aliceblue", 0xF0F8FF}, {"antiquewhite", 0xFAEBD7}, {"aqua", 0x00FFFF}, {"aquamarine", 0x7FFFD4},
      {"azure", 0xF0FFFF}, {"beige", 0xF5F5DC}, {"bisque", 0xFFE4C4}, {"black", 0x000000},
      {"blanchedalmond", 0xFFEBCD}, {"blue", 0x0000FF}, {"blueviolet", 0x8A2BE2}, {"brown", 0xA52A2A},
      {"burlywood", 0xDEB887}, {"cadetblue", 0x5F9EA0}, {"chartreuse", 0x7FFF00}, {"chocolate", 0xD2691E},
      {"coral", 0xFF7F50}, {"cornflowerblue", 0x6495ED}, {"cornsilk", 0xFFF8DC}, {"crimson", 0xDC143C},
      {"cyan", 0x00FFFF}, {"darkblue", 0x00008B}, {"darkcyan", 0x008B8B}, {"darkgoldenrod", 0xB8860B},
      {"darkgray", 0xA9A9A9}, {"darkgreen", 0x006400}, {"darkkhaki", 0xBDB76B}, {"darkmagenta", 0x8B008B},
      {"darkolivegreen", 0x556B2F}, {"darkorange", 0xFF8C00}, {"darkorchid", 0x9932CC}, {"darkred", 0x8B0000},
      {"darksalmon", 0xE9967A}, {"darkseagreen", 0x8FBC8F}, {"darkslateblue", 0x483D8B}, {"darkslategray", 0x2F4F4F},
      {"darkturquoise", 0x00CED1}, {"darkviolet", 0x9400D3}, {"deeppink", 0xFF1493}, {"deepskyblue", 0x00BFFF},
      {"dimgray", 0x696969}, {"dodgerblue", 0x1E90FF}, {"firebrick", 0xB22222}, {"floralwhite", 0xFFFAF0},
      {"forestgreen", 0x228B22}, {"fuchsia", 0xFF00FF}, {"gainsboro", 0xDCDCDC}, {"ghostwhite", 0xF8F8FF},
      {"gold", 0xFFD700}, {"goldenrod", 0xDAA520}, {"gray", 0x808080}, {"green", 0x008000},
      {"greenyellow", 0xADFF2F}, {"honeydew", 0xF0FFF0}, {"hotpink", 0xFF69B4}, {"indianred", 0xCD5C5C},
      {"indigo", 0x4B0082}, {"ivory", 0xFFFFF0}, {"khaki", 0xF0E68C}, {"lavender", 0xE6E6FA},
      {"lavenderblush", 0xFFF0F5}, {"lawngreen", 0x7CFC00}, {"lemonchiffon", 0xFFFACD}, {"lightblue", 0xADD8E6},
      {"lightcoral", 0xF08080}, {"lightcyan", 0xE0FFFF}, {"lightgoldenrodyellow", 0xFAFAD2}, {"lightgreen", 0x90EE90},
      {"lightgrey", 0xD3D3D3}, {"lightpink", 0xFFB6C1}, {"lightsalmon", 0xFFA07A}, {"lightseagreen", 0x20B2AA},
      {"lightskyblue", 0x87CEFA}, {"lightslategray", 0x778899}, {"lightsteelblue", 0xB0C4DE}, {"lightyellow", 0xFFFFE0},
      {"lime", 0x00FF00}, {"limegreen", 0x32CD32}, {"linen", 0xFAF0E6}, {"magenta", 0xFF00FF},
      {"maroon", 0x800000}, {"mediumaquamarine", 0x66CDAA}, {"mediumblue", 0x0000CD}, {"mediumorchid", 0xBA55D3},
      {"mediumpurple", 0x9370DB}, {"mediumseagreen", 0x3CB371}, {"mediumslateblue", 0x7B68EE},
      {"mediumspringgreen", 0x00FA9A}, {"mediumturquoise", 0x48D1CC}, {"mediumvioletred", 0xC71585},
      {"midnightblue", 0x191970}, {"mintcream", 0xF5FFFA}, {"mistyrose", 0xFFE4E1}, {"moccasin", 0xFFE4B5},
      {"navajowhite", 0xFFDEAD}, {"navy", 0x000080}, {"oldlace", 0xFDF5E6}, {"olive", 0x808000},
      {"olivedrab", 0x6B8E23}, {"orange", 0xFFA500}, {"orangered", 0xFF4500}, {"orchid", 0xDA70D6},
      {"palegoldenrod", 0xEEE8AA}, {"palegreen", 0x98FB98}, {"paleturquoise", 0xAFEEEE}, {"palevioletred", 0xDB7093},
      {"papayawhip", 0xFFEFD5}, {"peachpuff", 0xFFDAB9}, {"peru", 0xCD853F}, {"pink", 0xFFC0CB},
      {"plum", 0xDDA0DD}, {"powderblue", 0xB0E0E6}, {"purple", 0x800080}, {"red", 0xFF0000},
      {"rosybrown", 0xBC8F8F}, {"royalblue", 0x4169E1}, {"saddlebrown", 0x8B4513}, {"salmon", 0xFA8072},
      {"sandybrown", 0xF4A460}, {"seagreen", 0x2E8B57}, {"seashell", 0xFFF5EE}, {"sienna", 0xA0522D},
      {"silver", 0xC0C0C0}, {"skyblue", 0x87CEEB}, {"slateblue", 0x6A5ACD}, {"slategray", 0x708090},
      {"snow", 0xFFFAFA}, {"springgreen", 0x00FF7F}, {"steelblue", 0x4682B4}, {"tan", 0xD2B48C},
      {"teal", 0x008080}, {"thistle", 0xD8BFD8}, {"tomato", 0xFF6347}, {"turquoise", 0x40E0D0},
      {"violet", 0xEE82EE}, {"wheat", 0xF5DEB3}, {"white", 0xFFFFFF}, {"whitesmoke", 0xF5F5F5},
      {"yellow", 0xFFFF00}, {"yellowgreen", 0x9ACD32}};
  return names;
}

int TLwGradient::Clamp(double aValue) {
  // NaN is caught first, because converting it to int is undefined.
  if (std::isnan(aValue)) return 0;
  double r = std::nearbyint(aValue);
  return int(std::min(255.0, std::max(0.0, r)));
}

// aMix is the share of aColor1. The mixed vector is scaled to the mixed length of the two colours,
// which keeps the middle of a fade from going dim: red and blue at 0.5 give 180, 0, 180 instead of
// 128, 0, 128.
TColor TLwGradient::VectorInterpolate(TColor aColor1, TColor aColor2, double aMix) {
  TColor c1 = ColorToRGB(aColor1), c2 = ColorToRGB(aColor2);
  if (c1 == c2) return c1;
  double v1[3] = {double(GetRValue(c1)), double(GetGValue(c1)), double(GetBValue(c1))};
  double v2[3] = {double(GetRValue(c2)), double(GetGValue(c2)), double(GetBValue(c2))};
  double l1 = std::sqrt(v1[0] * v1[0] + v1[1] * v1[1] + v1[2] * v1[2]);
  double l2 = std::sqrt(v2[0] * v2[0] + v2[1] * v2[1] + v2[2] * v2[2]);
  double m[3];
  for (int i = 0; i < 3; ++i) m[i] = aMix * v1[i] + (1 - aMix) * v2[i];
  double lm = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
  // Happens when the whole weight lies on black; the scale factor below would divide by zero.
  if (lm == 0) return clBlack;
  double f = (aMix * l1 + (1 - aMix) * l2) / lm;
  return RGB(Clamp(m[0] * f), Clamp(m[1] * f), Clamp(m[2] * f));
}

TAlphaColor TLwGradient::ColorToAlphaColor(TColor aColor, uint8_t aAlpha) { return RGBToAlphaColor(ColorToRGB(aColor), aAlpha); }

// Swaps red and blue, since TColor keeps red in the low byte: 0x0000FF with alpha 255 becomes
// 0xFFFF0000. System colours are not resolved here; ColorToAlphaColor does that first.
TAlphaColor TLwGradient::RGBToAlphaColor(TColor aColor, uint8_t aAlpha) {
  return TAlphaColor(aAlpha) << 24 | TAlphaColor(GetRValue(aColor)) << 16 | TAlphaColor(GetGValue(aColor)) << 8 |
         TAlphaColor(GetBValue(aColor));
}

TAlphaColor TLwGradient::RGBAToAlphaColor(uint32_t aColor) { return RGBToAlphaColor(TColor(aColor & 0xFFFFFF), uint8_t(aColor >> 24)); }

TColor TLwGradient::Lighten(TColor aColor, double aValue) {
  Hsl h = ToHsl(ColorToRGB(aColor));
  // The change is relative to the present lightness: 0.5 with aValue 0.2 becomes 0.6, while black
  // stays black.
  h.L = std::min(1.0, h.L + aValue * h.L);
  return FromHsl(h);
}

TColor TLwGradient::Darken(TColor aColor, double aValue) {
  Hsl h = ToHsl(ColorToRGB(aColor));
  h.L = std::max(0.0, h.L - aValue * h.L);
  return FromHsl(h);
}

TColor TLwGradient::AddColor(TColor aColor, int aR, int aG, int aB) {
  TColor c = ColorToRGB(aColor);
  // Limits the sum per channel, so that an overflow cannot spill into the neighbouring channel.
  auto lim = [](int v) { return std::min(255, std::max(0, v)); };
  return RGB(lim(GetRValue(c) + aR), lim(GetGValue(c) + aG), lim(GetBValue(c) + aB));
}

TColor TLwGradient::MulColor(TColor aColor, double aR, double aG, double aB) {
  TColor c = ColorToRGB(aColor);
  return RGB(Clamp(GetRValue(c) * aR), Clamp(GetGValue(c) * aG), Clamp(GetBValue(c) * aB));
}

std::string TLwGradient::Color2HTML(TColor aColor, bool aIncludeHash) {
  TColor c = ColorToRGB(aColor);
  uint32_t rgb = uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | uint32_t(GetBValue(c));
  std::string text;
  for (const auto& row : LwHtmlColorNames()) {
    if (row.RGB == rgb) {
      text = row.Name;
      break;
    }
  }
  // Without a name the colour is written as six upper-case digits, highest nibble first.
  if (text.empty()) {
    static const char hex[] = "0123456789ABCDEF";
    for (int shift : {20, 16, 12, 8, 4, 0}) text += hex[(rgb >> shift) & 15];
  }
  return aIncludeHash ? "#" + text : text;
}

// Six hex digits are tried first and anything after them is ignored. Shorter forms such as "#F00"
// fail in HexPair and go to the name lookup, which gives black for them.
TColor TLwGradient::HTML2Color(const std::string& aHTML) {
  std::string s = !aHTML.empty() && aHTML[0] == '#' ? aHTML.substr(1) : aHTML;
  int r = HexPair(s, 0), g = HexPair(s, 2), b = HexPair(s, 4);
  if (r >= 0 && g >= 0 && b >= 0) return r + g * 256 + b * 65536;
  // The name is looked up without the leading "#", so "#red" reads back as red.
  std::string lower = s;
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return TranslateColorName(lower);
}

// An unknown name gives black, so the result alone does not tell it from "black".
TColor TLwGradient::TranslateColorName(const std::string& aName) {
  for (const auto& row : LwHtmlColorNames())
    if (aName == row.Name) return RGB(int(row.RGB >> 16 & 255), int(row.RGB >> 8 & 255), int(row.RGB & 255));
  return clBlack;
}

// ---- animator ----

TLwGradient::TLwGradient(TColor aColor, Clock aClock)
    : theClock(std::move(aClock)), theStartUpColor(aColor), theLastColor(aColor), theLastStepStart(Now()),
      theSmooth(true), theCyclic(false), theFadeTime(100) {}

// Now() reads theClock, and members are initialised in declaration order, so the class has to
// declare theClock ahead of theLastStepStart.
TLwGradient::TLwGradient(bool aSmooth, int32_t aFadeTime, bool aCyclic, Clock aClock)
    : theClock(std::move(aClock)), theStartUpColor(clNone), theLastColor(clNone), theLastStepStart(Now()),
      theSmooth(aSmooth), theCyclic(aCyclic), theFadeTime(aFadeTime) {}

// Milliseconds, the unit of the step and fade times. The steady clock keeps changes of the system
// time from disturbing the animation; a clock passed in replaces it.
int64_t TLwGradient::Now() const {
  if (theClock) return theClock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// An index out of range is ignored. theLastStep is left alone; CurrentColor sets it back to 0 if
// it has run past the end.
void TLwGradient::DeleteStep(int aIndex) {
  if (aIndex >= 0 && aIndex < StepCount()) theSteps.erase(theSteps.begin() + aIndex);
}

int TLwGradient::FindStep(int32_t aTime) const {
  for (size_t i = 0; i < theSteps.size(); ++i)
    if (theSteps[i].Time == aTime) return int(i);
  return -1;
}

// Compares stored values unresolved, so a system colour does not match the plain RGB value it
// stands for.
int TLwGradient::FindStepByColor(TColor aColor) const {
  for (size_t i = 0; i < theSteps.size(); ++i)
    if (theSteps[i].TargetColor == aColor) return int(i);
  return -1;
}

int TLwGradient::FindStep(int32_t aTime, TColor aColor) const {
  for (size_t i = 0; i < theSteps.size(); ++i)
    if (theSteps[i].Time == aTime && theSteps[i].TargetColor == aColor) return int(i);
  return -1;
}

// Needs a valid index. Fades are centred on the border between two steps, half in each. With a
// fade of 100 and a step of 500, time 0 is an even mix with the previous step, 50 to 450 is the
// pure colour, 475 has a quarter of the next colour, and 500 is an even mix again, where the next
// step takes over.
TColor TLwGradient::StepColorAt(int aIndex, int64_t aTime) const {
  const int n = StepCount();
  const TLwGradientStep& step = theSteps[size_t(aIndex)];
  if (!theSmooth || theFadeTime <= 0) return step.TargetColor;
  const int64_t h = theFadeTime / 2;
  if (aTime < h) {
    const TLwGradientStep& prev = theSteps[size_t((aIndex + n - 1) % n)];
    return VectorInterpolate(step.TargetColor, prev.TargetColor, double(aTime) / theFadeTime + 0.5);
  }
  if (aTime <= step.Time - h) return step.TargetColor;
  // The last step of a run that does not repeat has no successor, so it holds its colour.
  if (aIndex == n - 1 && !theCyclic) return step.TargetColor;
  const TLwGradientStep& next = theSteps[size_t((aIndex + 1) % n)];
  return VectorInterpolate(next.TargetColor, step.TargetColor, 0.5 - double(step.Time - aTime) / theFadeTime);
}

// Changes state as it reads: it ends the start-up fade and moves theLastStep and theLastStepStart
// forward. Calls may come at any interval, since the steps passed in between are caught up here.
TColor TLwGradient::CurrentColor() {
  if (theSteps.empty()) {
    theStartUp = false;
    return theLastColor;
  }
  const int n = StepCount();
  const int64_t now = Now();
  int64_t e = now - theLastStepStart;
  int64_t total = 0;
  bool allPositive = true;
  for (const auto& s : theSteps) {
    total += std::max<int32_t>(s.Time, 0);
    if (s.Time <= 0) allPositive = false;
  }

  // The start-up fade aims at the colour the steps will have reached when it ends. With a fade of
  // 200 and steps of 150 and 300, that is step 1 at time 50.
  if (theStartUp) {
    int64_t rest = theStartUpFadeTime;
    if (allPositive && total > 0) rest %= total;  // whole turns change nothing
    int i = 0;
    // A step without a positive time stops the walk, and the guard limits it to one turn.
    for (int guard = 0; guard < n && theSteps[size_t(i)].Time > 0 && rest >= theSteps[size_t(i)].Time; ++guard) {
      rest -= theSteps[size_t(i)].Time;
      i = (i + 1) % n;
    }
    TColor target = StepColorAt(i, rest);
    if (e < theStartUpFadeTime && theStartUpFadeTime > 0)
      return VectorInterpolate(target, theStartUpColor, double(e) / theStartUpFadeTime);
    // theLastStepStart still marks the start of the fade, so the code below counts the elapsed
    // time from step 0 and joins up with the target.
    theStartUp = false;
    theLastStep = 0;
    theLastColor = target;
  }

  if (n == 1) return theSteps[0].TargetColor;
  if (theLastStep >= n) theLastStep = 0;

  if (theCyclic) {
    // A turn of no length cannot advance; whole turns are skipped at once.
    if (total <= 0) return theSteps[size_t(theLastStep)].TargetColor;
    if (e > total) {
      // Leaves e between 1 and total: with a total of 450, 1000 becomes 100 and 900 becomes 450. A
      // whole turn ends on the same step, so theLastStep can stay.
      e -= (e - 1) / total * total;
      theLastStepStart = now - e;
    }
  }
  // The guard bounds the loop when steps have no positive time.
  for (int guard = 0; theSteps[size_t(theLastStep)].Time < e && guard <= 2 * n; ++guard) {
    if (!theCyclic && theLastStep == n - 1) break;
    // The surplus is carried into the next step and the start time is set back to match, so late
    // calls do not slow the animation.
    e -= theSteps[size_t(theLastStep)].Time;
    theLastStep = (theLastStep + 1) % n;
    theLastStepStart = now - e;
  }
  theLastColor = theSmooth ? StepColorAt(theLastStep, e) : theSteps[size_t(theLastStep)].TargetColor;
  return theLastColor;
}

// Starts again at step 0 and has CurrentColor fade from aColor into the steps; without a positive
// start-up fade time the first call goes straight to them.
void TLwGradient::SetCurrentColor(TColor aColor) {
  theLastStep = 0;
  theLastStepStart = Now();
  theStartUp = true;
  theStartUpColor = aColor;
}

}  // namespace lw
