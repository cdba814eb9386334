/*
 * Takes an animated PNG apart into one complete PNG per frame, and builds an animated PNG from
 * such frames. Both directions start with ReadChunks, which verifies the structure and CRCs and
 * returns views into the caller's bytes, so the input has to stay alive and unchanged until the
 * result is built. LwApngSplit first scans for the animation header and the shared chunks, then
 * walks the chunks again and collects pixel data per frame. Size limits are charged before a
 * frame's PNG is made. Errors leave as ELwApngError, without a partial result.
 */
#include "uLwApng.h"

#include <zlib.h>

#include <cstring>
#include <span>
#include <string_view>

namespace lw {

namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A chunk of a file in memory: it points into the file's bytes, which outlive it.
struct Chunk {
  std::string_view Type;
  std::span<const uint8_t> Data;
};

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
void PutBe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

uint32_t Crc(std::string_view aType, const uint8_t* aData, size_t aSize) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(aType.data()), 4);
  // Skipped for an empty chunk such as IEND, whose data pointer may be null: zlib answers a null
  // buffer with its initial value, which would lose the checksum of the type.
  if (aSize) crc = crc32(crc, aData, uInt(aSize));
  return uint32_t(crc);
}

void PutChunk(std::vector<uint8_t>& out, std::string_view aType, std::span<const uint8_t> aData) {
  PutBe32(out, uint32_t(aData.size()));
  out.insert(out.end(), aType.begin(), aType.end());
  out.insert(out.end(), aData.begin(), aData.end());
  PutBe32(out, Crc(aType, aData.data(), aData.size()));
}

// Returns only once IEND has been stored, so the result is never empty and callers may look at its
// first chunk. Bytes after IEND are ignored.
std::vector<Chunk> ReadChunks(const std::vector<uint8_t>& aFile) {
  if (aFile.size() < 8 || std::memcmp(aFile.data(), kSignature, 8) != 0) throw ELwApngError("Not a PNG image");
  std::vector<Chunk> chunks;
  size_t pos = 8;
  for (;;) {
    // Length, type and CRC take 12 bytes even without data. pos never passes the end of the file,
    // so the subtraction cannot wrap, and this check makes the one below it sound as well.
    if (aFile.size() - pos < 12) throw ELwApngError("PNG image cut short");
    uint32_t length = Be32(&aFile[pos]);
    if (length > 0x7FFFFFFFu || length > aFile.size() - pos - 12) throw ELwApngError("PNG chunk longer than the file");
    Chunk c;
    c.Type = std::string_view(reinterpret_cast<const char*>(&aFile[pos + 4]), 4);
    for (char ch : c.Type)
      if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) throw ELwApngError("Damaged PNG chunk type");
    const uint8_t* data = &aFile[pos + 8];
    if (Crc(c.Type, data, length) != Be32(data + length))
      throw ELwApngError("PNG chunk " + std::string(c.Type) + " has a wrong CRC");
    c.Data = std::span<const uint8_t>(data, length);
    pos += 12 + size_t(length);
    bool end = c.Type == "IEND";
    chunks.push_back(std::move(c));
    if (end) return chunks;
  }
}

void CheckSize(uint32_t w, uint32_t h) {
  // The product is taken in 64 bits, since two sides within their own limit could still overflow
  // 32.
  if (w == 0 || h == 0 || w > LwApngMaxSide || h > LwApngMaxSide || uint64_t(w) * h > LwApngMaxPixels)
    throw ELwApngError("PNG image size out of range");
}

// Ancillary chunks every frame needs to decode on its own (palette, transparency,
// colour space).
bool IsSharedChunk(std::string_view aType) {
  return aType == "PLTE" || aType == "tRNS" || aType == "gAMA" || aType == "cHRM" || aType == "sRGB" ||
         aType == "iCCP" || aType == "sBIT";
}

// Every frame gets the file's own header with just width and height replaced; bit depth, colour
// type and the remaining fields must match the pixel data, which is copied without being decoded.
std::vector<uint8_t> FramePng(std::span<const uint8_t> aIhdr, uint32_t aWidth, uint32_t aHeight,
                              const std::vector<Chunk>& aShared, const std::vector<std::span<const uint8_t>>& aData) {
  std::vector<uint8_t> out(kSignature, kSignature + 8);
  std::vector<uint8_t> ihdr(aIhdr.begin(), aIhdr.end());
  for (int i = 0; i < 4; ++i) {
    ihdr[size_t(i)] = uint8_t(aWidth >> (24 - 8 * i));
    ihdr[size_t(4 + i)] = uint8_t(aHeight >> (24 - 8 * i));
  }
  PutChunk(out, "IHDR", ihdr);
  // The palette and its companions have to stand before the pixel data, as the PNG format demands.
  for (const auto& c : aShared) PutChunk(out, c.Type, c.Data);
  for (const auto& d : aData) PutChunk(out, "IDAT", d);
  PutChunk(out, "IEND", {});
  return out;
}

}  // namespace

TLwApng LwApngSplit(const std::vector<uint8_t>& aFile) {
  std::vector<Chunk> chunks = ReadChunks(aFile);
  if (chunks.empty() || chunks[0].Type != "IHDR" || chunks[0].Data.size() != 13) throw ELwApngError("PNG image without header");
  TLwApng result;
  const std::span<const uint8_t> ihdr = chunks[0].Data;
  result.Width = Be32(&ihdr[0]);
  result.Height = Be32(&ihdr[4]);
  CheckSize(result.Width, result.Height);

  std::vector<Chunk> shared;
  // Signature, IHDR and IEND, then the shared chunks: what every frame's PNG repeats.
  uint64_t copiedPerFrame = 8 + 25 + 12;
  bool seenData = false;
  for (const auto& c : chunks) {
    if (c.Type == "acTL") {
      if (c.Data.size() != 8) throw ELwApngError("Damaged acTL chunk");
      result.Animated = true;
      result.Plays = Be32(&c.Data[4]);
    } else if (IsSharedChunk(c.Type) && !seenData) {
      shared.push_back(c);
      // The 12 bytes are the length, type and CRC around the data, the same that turn the 13 bytes
      // of IHDR into 25.
      copiedPerFrame += 12 + c.Data.size();
    } else if (c.Type == "IDAT" || c.Type == "fdAT") {
      seenData = true;
    }
  }
  // Charged for every frame before its PNG is made or the frame is taken; the first
  // frame's copy stands for the file's own chunks.
  uint64_t copied = 0, canvasPixels = 0;
  bool first = true;
  // Many small frames can still be costly, because each one repeats the shared chunks and is
  // charged with the full canvas: 100 frames of 10x10 on a 1000x1000 image count as 100 million
  // pixels.
  auto chargeFrame = [&] {
    if (!first) copied += copiedPerFrame;
    first = false;
    canvasPixels += uint64_t(result.Width) * result.Height;
    if (copied > LwApngMaxCopiedBytes || canvasPixels > LwApngMaxPixels)
      throw ELwApngError("Animated PNG too large: its frames would take too much memory");
  };

  // A still image becomes a single frame holding all its IDAT chunks.
  if (!result.Animated) {
    TLwApngFrame frame;
    frame.Width = result.Width;
    frame.Height = result.Height;
    std::vector<std::span<const uint8_t>> data;
    for (const auto& c : chunks)
      if (c.Type == "IDAT") data.push_back(c.Data);
    if (data.empty()) throw ELwApngError("PNG image without pixel data");
    chargeFrame();
    frame.Png = FramePng(ihdr, result.Width, result.Height, shared, data);
    result.Frames.push_back(std::move(frame));
    return result;
  }

  // Points into result.Frames, which may move when it grows. finish() therefore clears it before
  // the next frame is added, and it is taken again afterwards.
  TLwApngFrame* current = nullptr;
  std::vector<std::span<const uint8_t>> data;
  // Nothing in the file marks the end of a frame, so the next fcTL or the end of the chunks closes
  // it. Before the first fcTL there is no frame and the call does nothing.
  auto finish = [&] {
    if (!current) return;
    if (data.empty()) throw ELwApngError("Animation frame without pixel data");
    current->Png = FramePng(ihdr, current->Width, current->Height, shared, data);
    data.clear();
    current = nullptr;
  };
  for (const auto& c : chunks) {
    if (c.Type == "fcTL") {
      finish();
      if (c.Data.size() != 26) throw ELwApngError("Damaged fcTL chunk");
      if (result.Frames.size() >= LwApngMaxFrames) throw ELwApngError("Too many animation frames");
      TLwApngFrame f;
      f.Width = Be32(&c.Data[4]);
      f.Height = Be32(&c.Data[8]);
      f.XOffset = Be32(&c.Data[12]);
      f.YOffset = Be32(&c.Data[16]);
      f.DelayNum = Be16(&c.Data[20]);
      f.DelayDen = Be16(&c.Data[22]);
      // Checked before the casts, so the enums only ever hold values they define.
      if (c.Data[24] > 2 || c.Data[25] > 1) throw ELwApngError("Damaged fcTL chunk");
      f.Dispose = TLwApngDispose(c.Data[24]);
      f.Blend = TLwApngBlend(c.Data[25]);
      CheckSize(f.Width, f.Height);
      // Added in 64 bits, as an offset near the top of the 32-bit range would wrap around and seem
      // to fit.
      if (uint64_t(f.XOffset) + f.Width > result.Width || uint64_t(f.YOffset) + f.Height > result.Height)
        throw ELwApngError("Animation frame outside the image");
      chargeFrame();
      result.Frames.push_back(std::move(f));
      current = &result.Frames.back();
    } else if (c.Type == "IDAT") {
      // Pixels before the first frame control are a default image outside the animation.
      if (current) data.push_back(c.Data);
    } else if (c.Type == "fdAT") {
      if (c.Data.size() < 4) throw ELwApngError("Damaged fdAT chunk");
      if (!current) throw ELwApngError("Frame data without frame control");
      // The first four bytes are the sequence number; what follows is the same stream an IDAT
      // chunk would carry.
      data.push_back(c.Data.subspan(4));
    }
  }
  finish();
  if (result.Frames.empty()) throw ELwApngError("Animated PNG without frames");
  return result;
}

std::vector<uint8_t> LwApngJoin(const std::vector<std::vector<uint8_t>>& aFramePngs, uint32_t aPlays,
                                uint16_t aDelayNum, uint16_t aDelayDen) {
  if (aFramePngs.empty()) throw ELwApngError("No frames to write");
  // A single frame is handed back byte for byte, as an ordinary PNG without animation chunks and
  // without being read.
  if (aFramePngs.size() == 1) return aFramePngs[0];
  std::vector<std::vector<Chunk>> frames;
  for (const auto& png : aFramePngs) frames.push_back(ReadChunks(png));
  const std::span<const uint8_t> ihdr = frames[0][0].Data;
  if (frames[0][0].Type != "IHDR" || ihdr.size() != 13) throw ELwApngError("PNG image without header");
  // All 13 header bytes are compared, because the animation has one IHDR to describe the pixels of
  // every frame.
  for (const auto& f : frames)
    if (f[0].Type != "IHDR" || !std::equal(f[0].Data.begin(), f[0].Data.end(), ihdr.begin(), ihdr.end()))
      throw ELwApngError("Frames differ in size or pixel format");

  std::vector<uint8_t> out(kSignature, kSignature + 8);
  PutChunk(out, "IHDR", ihdr);
  std::vector<uint8_t> actl;
  PutBe32(actl, uint32_t(frames.size()));
  PutBe32(actl, aPlays);
  PutChunk(out, "acTL", actl);
  for (const auto& c : frames[0])
    if (IsSharedChunk(c.Type)) PutChunk(out, c.Type, c.Data);

  // One counter runs through fcTL and fdAT alike, while IDAT has no number. Three frames with one
  // data chunk each give fcTL 0, IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
  uint32_t sequence = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    std::vector<uint8_t> fctl;
    PutBe32(fctl, sequence++);
    fctl.insert(fctl.end(), ihdr.begin(), ihdr.begin() + 8);  // width and height
    // Both offsets are zero, as each frame covers the whole image.
    PutBe32(fctl, 0);
    PutBe32(fctl, 0);
    PutBe16(fctl, aDelayNum);
    PutBe16(fctl, aDelayDen);
    // Every frame overwrites the full canvas, so nothing of the one before has to be cleared or
    // blended.
    fctl.push_back(uint8_t(TLwApngDispose::None));
    fctl.push_back(uint8_t(TLwApngBlend::Source));
    PutChunk(out, "fcTL", fctl);
    for (const auto& c : frames[i]) {
      if (c.Type != "IDAT") continue;
      // The first frame stays in IDAT, so a viewer that knows nothing of animation shows it as a
      // still image.
      if (i == 0) {
        PutChunk(out, "IDAT", c.Data);
      } else {
        std::vector<uint8_t> fdat;
        PutBe32(fdat, sequence++);
        fdat.insert(fdat.end(), c.Data.begin(), c.Data.end());
        PutChunk(out, "fdAT", fdat);
      }
    }
  }
  PutChunk(out, "IEND", {});
  return out;
}

}  // namespace lw
