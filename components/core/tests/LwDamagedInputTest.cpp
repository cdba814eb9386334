// Every cut and every single-byte change of a good language file or animated PNG
// either reads or fails cleanly; none may crash or allocate without bound (the
// sanitizer build runs these too).
#include <gtest/gtest.h>
#include <zlib.h>

#include "uLwApng.h"
#include "uLwqLangData.h"

namespace lw {
namespace {

// The languages are added first because AddWord needs the pointers that AddLanguage returns. Each
// caption gets its words before it is moved into the store. The Polish text puts a two-byte UTF-8
// character into the file.
std::vector<uint8_t> GoodLangFile() {
  TLwqLangData d;
  auto* en = d.Languages().AddLanguage(std::make_unique<TLwqLanguage>("English", "EN", "en_US", 1033, true));
  auto* pl = d.Languages().AddLanguage(std::make_unique<TLwqLanguage>("Polski", "PL", "pl_PL", 1045, false));
  for (uint32_t id = 1; id <= 3; ++id) {
    auto c = std::make_unique<TLwqCaption>("s" + std::to_string(id), id);
    c->AddWord(en, "Text " + std::to_string(id));
    c->AddWord(pl, "Tekst \u0105 " + std::to_string(id));
    d.Captions().AddCaption(std::move(c));
  }
  return d.LangBytes();
}

TEST(LwDamagedInput, LanguageFileCutsAndByteChanges) {
  const std::vector<uint8_t> good = GoodLangFile();
  // The loop stops short of the full size, so each cut is a true beginning of the file and must be
  // refused.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    TLwqLangData d;
    EXPECT_FALSE(d.ReadLangBytes(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)))) << cut;
  }
  for (size_t at = 0; at < good.size(); ++at) {
    // These are the ends of the signed and unsigned byte ranges. A changed byte may still give a
    // readable file, so success is allowed; a refusal must come with a message.
    for (uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0x80), uint8_t(0xFF)}) {
      std::vector<uint8_t> bytes = good;
      bytes[at] = value;
      TLwqLangData d;
      std::string error;
      if (!d.ReadLangBytes(bytes, &error)) {
        EXPECT_FALSE(error.empty()) << at;
      }
    }
  }
}

// Builds a 2 x 2 greyscale PNG with 8 bits per pixel; each row in raw is a filter byte 0 and two
// shades.
std::vector<uint8_t> TinyPng(uint8_t aShade) {
  auto be32 = [](std::vector<uint8_t>& o, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) o.push_back(uint8_t(v >> s));
  };
  auto chunk = [&](std::vector<uint8_t>& o, const char* type, const std::vector<uint8_t>& data) {
    be32(o, uint32_t(data.size()));
    o.insert(o.end(), type, type + 4);
    o.insert(o.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (!data.empty()) crc = crc32(crc, data.data(), uInt(data.size()));
    be32(o, uint32_t(crc));
  };
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  be32(ihdr, 2);
  be32(ihdr, 2);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  std::vector<uint8_t> raw = {0, aShade, aShade, 0, aShade, aShade};
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(size);
  compress(z.data(), &size, raw.data(), uLong(raw.size()));
  z.resize(size);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

TEST(LwDamagedInput, AnimatedPngCutsAndByteChanges) {
  const std::vector<uint8_t> good = LwApngJoin({TinyPng(10), TinyPng(200), TinyPng(90)}, 0);
  // The whole file must split first, or the cuts below would throw without proving anything.
  ASSERT_EQ(LwApngSplit(good).Frames.size(), 3u);
  for (size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_THROW(LwApngSplit(std::vector<uint8_t>(good.begin(), good.begin() + long(cut))), ELwApngError) << cut;
  for (size_t at = 0; at < good.size(); ++at) {
    for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF)}) {
      std::vector<uint8_t> bytes = good;
      bytes[at] = value;
      try {
        TLwApng a = LwApngSplit(bytes);
        // Some changes write the value already there, so the split may succeed, but then it must
        // deliver frames. Only ELwApngError is caught; any other exception fails the test.
        EXPECT_FALSE(a.Frames.empty());
      } catch (const ELwApngError&) {
      }
    }
  }
}

}  // namespace
}  // namespace lw
