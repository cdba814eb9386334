// Animated PNG at chunk level: splits a file into standalone single-frame PNGs with
// each frame's placement and disposal, and joins single-frame PNGs into one animated
// PNG. Decoding and encoding the pixels of one frame is the toolkit's job; this unit
// only moves chunks, so it needs no image library (zlib gives the CRC).
//
// Every chunk length is checked against the bytes left and every CRC is verified; a
// damaged file raises ELwApngError, never crashes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uVmExceptions.h"

namespace lw {

using vm::Exception;
VM_DECLARE_EXCEPTION(ELwApngError, Exception);

enum class TLwApngDispose : uint8_t { None = 0, Background = 1, Previous = 2 };
enum class TLwApngBlend : uint8_t { Source = 0, Over = 1 };

struct TLwApngFrame {
  uint32_t Width = 0, Height = 0, XOffset = 0, YOffset = 0;
  uint16_t DelayNum = 0, DelayDen = 0;
  TLwApngDispose Dispose = TLwApngDispose::None;
  TLwApngBlend Blend = TLwApngBlend::Source;
  std::vector<uint8_t> Png;  // a standalone PNG of this frame's own size
};

struct TLwApng {
  uint32_t Width = 0, Height = 0;  // the canvas
  uint32_t Plays = 0;              // 0: for ever
  bool Animated = false;           // false: a plain PNG, one frame
  std::vector<TLwApngFrame> Frames;
};

// Limits for files we read: canvas and frame sizes, frame count, and what one file
// can make the split hold. Every frame's PNG repeats the header and the shared chunks
// (palette, colour space) of the file: the repeats in all frames after the first
// together stay within LwApngMaxCopiedBytes. Every frame is shown on a canvas of its own: the canvases of
// all frames together stay within LwApngMaxPixels, as one plain image does. A file
// beyond either is refused.
inline constexpr uint32_t LwApngMaxSide = 16384;
inline constexpr uint64_t LwApngMaxPixels = 64ull << 20;
inline constexpr size_t LwApngMaxFrames = 4096;
inline constexpr uint64_t LwApngMaxCopiedBytes = 64ull << 20;

// Splits a PNG or animated PNG into frames.
TLwApng LwApngSplit(const std::vector<uint8_t>& aFile);
// Joins single-frame PNGs of one size and one pixel format into an animated PNG whose
// frames cover the whole canvas; a single frame gives a plain PNG.
std::vector<uint8_t> LwApngJoin(const std::vector<std::vector<uint8_t>>& aFramePngs, uint32_t aPlays,
                                uint16_t aDelayNum = 50, uint16_t aDelayDen = 1000);

}  // namespace lw
