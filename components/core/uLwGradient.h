// Colour helper: conversions between window colours (0x00BBGGRR, or a system-colour
// constant), alpha colours (0xAARRGGBB) and HTML colour texts, channel arithmetic,
// lightening and darkening, a brightness-preserving mix, and an animator that runs
// through timed colour steps with cross-fades and an optional start-up fade.
//
// The animator has no timer: the colour advances only when CurrentColor is read.
// Its clock is injectable (milliseconds on a steady clock).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lw {

using TColor = int32_t;
using TAlphaColor = uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clNone = 0x1FFFFFFF;
// System colours: the high byte 0xFF and the colour's index in the low byte.
inline constexpr TColor clSystemColor = TColor(0xFF000000u);
inline constexpr TColor clBtnFace = TColor(0xFF00000Fu);
inline constexpr TColor clBtnShadow = TColor(0xFF000010u);
inline constexpr TColor clBtnText = TColor(0xFF000012u);
inline constexpr TColor clBtnHighlight = TColor(0xFF000014u);
inline constexpr TColor clHighlight = TColor(0xFF00000Du);
inline constexpr TColor clWindow = TColor(0xFF000005u);
inline constexpr TColor clWindowText = TColor(0xFF000008u);
inline constexpr TColor clGrayText = TColor(0xFF000011u);
inline constexpr TColor clHotLight = TColor(0xFF00001Au);

constexpr TColor RGB(int r, int g, int b) { return TColor(uint32_t(r & 255) | uint32_t(g & 255) << 8 | uint32_t(b & 255) << 16); }
constexpr int GetRValue(TColor c) { return int(uint32_t(c) & 255); }
constexpr int GetGValue(TColor c) { return int(uint32_t(c) >> 8 & 255); }
constexpr int GetBValue(TColor c) { return int(uint32_t(c) >> 16 & 255); }

// System colours resolve through one process-wide table (classic defaults; the
// toolkit side fills it from its palette).
TColor ColorToRGB(TColor aColor);
void LwSetSystemColor(int aIndex, TColor aRGB);

struct TLwHtmlColorName {
  const char* Name;
  uint32_t RGB;  // 0xRRGGBB
};
// The 140 named colours, in their fixed order.
const std::vector<TLwHtmlColorName>& LwHtmlColorNames();

struct TLwGradientStep {
  int32_t Time;  // milliseconds the step lasts
  TColor TargetColor;
};

class TLwGradient {
 public:
  using Clock = std::function<int64_t()>;

  explicit TLwGradient(TColor aColor, Clock aClock = nullptr);
  TLwGradient(bool aSmooth, int32_t aFadeTime, bool aCyclic, Clock aClock = nullptr);

  // ---- colour functions ----
  static TColor VectorInterpolate(TColor aColor1, TColor aColor2, double aMix);
  // Rounded (halves to even) and limited to 0..255.
  static int Clamp(double aValue);
  static TAlphaColor ColorToAlphaColor(TColor aColor, uint8_t aAlpha = 255);
  static TAlphaColor RGBToAlphaColor(TColor aColor, uint8_t aAlpha);
  static TAlphaColor RGBAToAlphaColor(uint32_t aColor);
  static TColor Lighten(TColor aColor, double aValue);
  static TColor Darken(TColor aColor, double aValue);
  static TColor AddColor(TColor aColor, int aR, int aG, int aB);
  static TColor MulColor(TColor aColor, double aR, double aG, double aB);
  static std::string Color2HTML(TColor aColor, bool aIncludeHash);
  static TColor HTML2Color(const std::string& aHTML);
  static TColor TranslateColorName(const std::string& aName);
  static TColor IfThen(bool aValue, TColor aTrue, TColor aFalse) { return aValue ? aTrue : aFalse; }

  // ---- animator ----
  void AddStep(int32_t aTime, TColor aTargetColor) { theSteps.push_back({aTime, aTargetColor}); }
  void DeleteStep(int aIndex);
  void DeleteAllSteps() { theSteps.clear(); }
  int FindStep(int32_t aTime) const;
  int FindStepByColor(TColor aColor) const;
  int FindStep(int32_t aTime, TColor aColor) const;
  const TLwGradientStep& GetStep(int aIndex) const { return theSteps.at(size_t(aIndex)); }
  int StepCount() const { return int(theSteps.size()); }

  bool Smooth() const { return theSmooth; }
  void SetSmooth(bool aValue) { theSmooth = aValue; }
  bool Cyclic() const { return theCyclic; }
  void SetCyclic(bool aValue) { theCyclic = aValue; }
  int32_t FadeTime() const { return theFadeTime; }
  void SetFadeTime(int32_t aValue) { theFadeTime = aValue; }

  // The colour of now.
  TColor CurrentColor();
  // Starts a start-up fade from aColor into the sequence.
  void SetCurrentColor(TColor aColor);

 private:
  int64_t Now() const;
  TColor StepColorAt(int aIndex, int64_t aTime) const;
  Clock theClock;
  bool theStartUp = false;
  TColor theStartUpColor;
  int32_t theStartUpFadeTime = 500;
  TColor theLastColor;
  int theLastStep = 0;
  int64_t theLastStepStart;
  bool theSmooth;
  bool theCyclic;
  int32_t theFadeTime;
  std::vector<TLwGradientStep> theSteps;
};

}  // namespace lw
