/*
 * Checks that PNG frames joined into an animation split back byte for byte, that damaged or
 * oversized files are refused with ELwApngError, and that frames are placed and stepped correctly.
 * The files are put together chunk by chunk with valid checksums, so a test can bend one field and
 * have the file refused for that field alone. Damage to the checksum or a length is done
 * afterwards, in the finished bytes. The last two tests need no file: they cover the destination
 * rectangle and the frame stepper.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "uLwAnimation.h"
#include "uLwApng.h"

namespace lw {
namespace {

// PNG stores integers with the highest byte first, hence the shifts from 24 down to 0.
void Be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// The length counts the data only, while the checksum covers type and data.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Be32(out, uint32_t(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  // An empty vector may return a null pointer, for which zlib's crc32 returns its start value.
  // Without the test, IEND would lose the checksum of its type.
  if (!data.empty()) crc = crc32(crc, data.data(), uInt(data.size()));
  Be32(out, uint32_t(crc));
}

// A w x h RGBA PNG filled with one colour, written by hand.
std::vector<uint8_t> SolidPng(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  Be32(ihdr, w);
  Be32(ihdr, h);
  // 8 bits per sample, colour type 6 (RGBA), then standard compression, standard filtering and no
  // interlacing.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  Chunk(out, "IHDR", ihdr);
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < h; ++y) {
    // Each row starts with its filter type; 0 means the bytes are stored unfiltered.
    raw.push_back(0);
    for (uint32_t x = 0; x < w; ++x) raw.insert(raw.end(), {r, g, b, 255});
  }
  // compress takes the room available in size and leaves the length used there, so the buffer is
  // cut to it afterwards.
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(size);
  compress(z.data(), &size, raw.data(), uLong(raw.size()));
  z.resize(size);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  return out;
}

TEST(LwApng, JoinAndSplitRoundTrip) {
  std::vector<std::vector<uint8_t>> frames;
  // The reds run from 0 to 220 in steps of 20, so no two frames are equal and a swapped order
  // would show.
  for (uint8_t i = 0; i < 12; ++i) frames.push_back(SolidPng(32, 32, uint8_t(i * 20), 0, 0));
  std::vector<uint8_t> file = LwApngJoin(frames, 0);
  TLwApng apng = LwApngSplit(file);
  EXPECT_TRUE(apng.Animated);
  EXPECT_EQ(apng.Width, 32u);
  EXPECT_EQ(apng.Plays, 0u);
  ASSERT_EQ(apng.Frames.size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(apng.Frames[i].Width, 32u);
    // Each frame comes back as the same standalone PNG it was written from.
    EXPECT_EQ(apng.Frames[i].Png, frames[i]) << i;
  }
  // A single frame is a plain PNG, read back as one frame.
  std::vector<uint8_t> one = LwApngJoin({frames[3]}, 0);
  EXPECT_EQ(one, frames[3]);
  TLwApng plain = LwApngSplit(one);
  EXPECT_FALSE(plain.Animated);
  ASSERT_EQ(plain.Frames.size(), 1u);
  EXPECT_EQ(plain.Frames[0].Png, frames[3]);

  // Frames of different sizes and an empty list cannot be joined.
  EXPECT_THROW(LwApngJoin({frames[0], SolidPng(16, 32, 0, 0, 0)}, 0), ELwApngError);
  EXPECT_THROW(LwApngJoin({}, 0), ELwApngError);
}

TEST(LwApng, DamagedFilesAreErrors) {
  std::vector<uint8_t> good = LwApngJoin({SolidPng(4, 4, 1, 2, 3), SolidPng(4, 4, 3, 2, 1)}, 1);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  cases.emplace_back("empty", std::vector<uint8_t>{});
  cases.emplace_back("signature", std::vector<uint8_t>(good.begin(), good.begin() + 7));
  // Offset 12 ends just after the IHDR length, 30 falls inside the IHDR checksum, and the last cut
  // takes one byte off the end of IEND.
  for (size_t cut : {size_t(12), size_t(30), good.size() / 2, good.size() - 1})
    cases.emplace_back("cut " + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
  auto crc = good;
  crc[20] ^= 0xFF;  // inside IHDR
  cases.emplace_back("crc", crc);
  auto huge = good;
  // The length becomes 0x7F00000D, which PNG allows but which reaches far past the end of the
  // file.
  huge[8] = 0x7F;  // IHDR length
  cases.emplace_back("huge length", huge);
  auto wrapped = good;
  // 0xFFFFFFFF is above the PNG limit, and adding it to a position in 32 bits would wrap round to
  // a small value.
  wrapped[8] = wrapped[9] = wrapped[10] = wrapped[11] = 0xFF;
  cases.emplace_back("length past 2^31", wrapped);

  // Hand-made animations with bad frame controls.
  auto animation = [](uint32_t frameW, uint32_t xOff, bool fdatFirst, uint8_t dispose) {
    std::vector<uint8_t> png = SolidPng(4, 4, 0, 0, 0);
    // An IHDR chunk is 4 + 4 + 13 + 4 = 25 bytes, so the IDAT copied below starts at 8 + 25 = 33.
    std::vector<uint8_t> out(png.begin(), png.begin() + 8 + 25);  // signature and IHDR
    std::vector<uint8_t> actl;
    Be32(actl, 1);
    Be32(actl, 0);
    Chunk(out, "acTL", actl);
    std::vector<uint8_t> fdat;
    Be32(fdat, 1);
    if (fdatFirst) Chunk(out, "fdAT", fdat);
    std::vector<uint8_t> fctl;
    for (uint32_t v : {0u, frameW, 4u, xOff, 0u}) Be32(fctl, v);
    // The delay is 1/10 second as two 16-bit numbers, followed by the dispose and blend modes.
    fctl.insert(fctl.end(), {0, 1, 0, 10, dispose, 0});
    Chunk(out, "fcTL", fctl);
    out.insert(out.end(), png.begin() + 33, png.end());  // IDAT, IEND
    return out;
  };
  // The same builder with proper values must pass first; otherwise the cases below could be
  // refused for some other reason. Offset 1, for example, fails because 1 + 4 = 5 exceeds the
  // canvas width of 4.
  EXPECT_NO_THROW(LwApngSplit(animation(4, 0, false, 0)));
  cases.emplace_back("frame wider than canvas", animation(5, 0, false, 0));
  cases.emplace_back("frame offset outside", animation(4, 1, false, 0));
  cases.emplace_back("frame of zero width", animation(0, 0, false, 0));
  cases.emplace_back("data before control", animation(4, 0, true, 0));
  cases.emplace_back("unknown dispose", animation(4, 0, false, 3));

  for (auto& [name, bytes] : cases) EXPECT_THROW(LwApngSplit(bytes), ELwApngError) << name;
}

// An animation of aFrames frames of 1 x 1 pixel on a aSide x aSide canvas, with a
// shared iCCP chunk of aShared bytes that every frame's PNG repeats.
std::vector<uint8_t> SparseAnimation(uint32_t aSide, size_t aFrames, size_t aShared) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  Be32(ihdr, aSide);
  Be32(ihdr, aSide);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  Chunk(out, "IHDR", ihdr);
  std::vector<uint8_t> actl;
  Be32(actl, uint32_t(aFrames));
  Be32(actl, 0);
  Chunk(out, "acTL", actl);
  if (aShared) Chunk(out, "iCCP", std::vector<uint8_t>(aShared, 'p'));
  // fcTL and fdAT chunks share one running number: frame 0 uses 0 and 1, frame 1 uses 2 and 3.
  uint32_t sequence = 0;
  for (size_t i = 0; i < aFrames; ++i) {
    std::vector<uint8_t> fctl;
    for (uint32_t v : {sequence++, 1u, 1u, 0u, 0u}) Be32(fctl, v);
    fctl.insert(fctl.end(), {0, 1, 0, 10, 0, 0});
    Chunk(out, "fcTL", fctl);
    std::vector<uint8_t> fdat;
    Be32(fdat, sequence++);
    // One byte is no complete zlib stream, so the accepted cases also show that the split does not
    // insist on image data that unpacks.
    fdat.push_back(0x78);
    Chunk(out, "fdAT", fdat);
  }
  Chunk(out, "IEND", {});
  return out;
}

TEST(LwApng, WhatOneFileMakesTheSplitHoldIsBounded) {
  // A shared chunk is copied into every frame, and every frame is shown on a canvas of
  // its own: a small file must not turn into gigabytes either way.
  struct Case {
    const char* Name;
    uint32_t Side;
    size_t Frames, Shared;
    bool Refused;
  };
  // Repeating 8 KiB in 4096 frames makes 32 MiB and passes; 17 KiB makes 68 MiB and is refused.
  // For canvases, 64 Mi pixels pass and 65 Mi do not. The last case has 2^28 * 2^12 = 2^40 pixels,
  // a product that would wrap to 0 in 32 bits and slip through.
  const Case cases[] = {
      {"4096 frames repeating 8 KiB", 1, LwApngMaxFrames, 8 << 10, false},
      {"4096 frames repeating 17 KiB", 1, LwApngMaxFrames, 17 << 10, true},
      {"one frame with 1 MiB", 1, 1, 1 << 20, false},
      {"64 canvases of 1024 x 1024", 1024, 64, 0, false},
      {"65 canvases of 1024 x 1024", 1024, 65, 0, true},
      {"4096 canvases of 16384 x 16384", 16384, LwApngMaxFrames, 0, true},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = SparseAnimation(c.Side, c.Frames, c.Shared);
    if (c.Refused) {
      EXPECT_THROW(LwApngSplit(file), ELwApngError) << c.Name;
    } else {
      EXPECT_EQ(LwApngSplit(file).Frames.size(), c.Frames) << c.Name;
    }
  }
}

TEST(LwAnimation, DestinationRectangles) {
  struct Case {
    int W, H, CW, CH;
    bool Stretch, Proportional, Center;
    TLwRect Rect;
  };
  // Without Stretch a picture is only ever shrunk: 64 x 32 in 50 x 50 becomes 50 x 25, and
  // centring puts its top at (50 - 25) / 2 = 12. Halves are cut off, as in 105 / 2 = 52. A picture
  // without a size gets the whole area.
  const Case cases[] = {
      {64, 32, 50, 50, false, true, false, {0, 0, 50, 25}},
      {64, 32, 50, 50, false, true, true, {0, 12, 50, 37}},
      {100, 50, 105, 105, true, true, false, {0, 0, 105, 52}},
      {32, 32, 105, 105, false, true, false, {0, 0, 32, 32}},   // fits: own size
      {32, 32, 105, 105, false, false, true, {36, 36, 68, 68}},
      {32, 32, 105, 50, true, false, false, {0, 0, 105, 50}},
      {30, 60, 50, 50, false, true, false, {0, 0, 25, 50}},
      {30, 60, 20, 100, false, true, false, {0, 0, 20, 40}},    // tall, then limited by width
      {200, 100, 100, 30, true, true, false, {0, 0, 60, 30}},  // wide, then limited by height
      {0, 0, 50, 50, true, true, true, {0, 0, 50, 50}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LwDestRect(c.W, c.H, c.CW, c.CH, c.Stretch, c.Proportional, c.Center), c.Rect)
        << c.W << "x" << c.H << " in " << c.CW << "x" << c.CH;
}

TEST(LwAnimation, StepsWrapAndRunOnlyWhenEnabledWithSeveralFrames) {
  TLwFrameStepper s;
  EXPECT_FALSE(s.Running());
  // A tick before any frames are set must leave the position at 0.
  s.Tick();
  EXPECT_EQ(s.Active(), 0);
  s.SetFrames(1);
  EXPECT_FALSE(s.Running());
  s.SetFrames(12);
  s.SetEnabled(false);
  EXPECT_FALSE(s.Running());
  s.SetEnabled(true);
  EXPECT_TRUE(s.TimerTicks());
  // 600 for 12 frames comes to 50 a frame, the interval in force before SetInterval is called.
  EXPECT_EQ(s.TurnTime(), 600);
  // Eleven ticks reach the last index, 11; the twelfth wraps to 0.
  for (int i = 0; i < 11; ++i) s.Tick();
  EXPECT_EQ(s.Active(), 11);
  s.Tick();
  EXPECT_EQ(s.Active(), 0);
  // Moves off frame 0, so that Restart has something to undo.
  s.Tick();
  s.Restart();
  EXPECT_EQ(s.Active(), 0);
  s.SetInterval(0);
  // An interval of 0 silences the timer only. Running depends on the enabled flag and the number
  // of frames.
  EXPECT_TRUE(s.Running());
  EXPECT_FALSE(s.TimerTicks());
}

}  // namespace
}  // namespace lw
