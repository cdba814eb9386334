// What a language file can make the store hold: files of many records of nearly no
// bytes each (empty languages, empty captions, empty or one-letter texts) must cost
// no more than a small multiple of their size, read or refused. The heap is measured
// by counting what operator new hands out while a read runs.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "uLwqLangData.h"

namespace {

std::atomic<bool> gLangHeapCounting{false};
std::atomic<int64_t> gLangHeapLive{0};
std::atomic<int64_t> gLangHeapPeak{0};

void* CountedAlloc(std::size_t aSize) {
  void* p = std::malloc(aSize ? aSize : 1);
  if (!p) throw std::bad_alloc();
  if (gLangHeapCounting.load(std::memory_order_relaxed)) {
    const int64_t live = gLangHeapLive += int64_t(malloc_usable_size(p));
    int64_t peak = gLangHeapPeak.load();
    while (live > peak && !gLangHeapPeak.compare_exchange_weak(peak, live)) {
    }
  }
  return p;
}

void CountedFree(void* aPointer) {
  if (aPointer && gLangHeapCounting.load(std::memory_order_relaxed))
    gLangHeapLive -= int64_t(malloc_usable_size(aPointer));
  std::free(aPointer);
}

}  // namespace

void* operator new(std::size_t aSize) { return CountedAlloc(aSize); }
void* operator new[](std::size_t aSize) { return CountedAlloc(aSize); }
void operator delete(void* aPointer) noexcept { CountedFree(aPointer); }
void operator delete[](void* aPointer) noexcept { CountedFree(aPointer); }
void operator delete(void* aPointer, std::size_t) noexcept { CountedFree(aPointer); }
void operator delete[](void* aPointer, std::size_t) noexcept { CountedFree(aPointer); }

namespace lw {
namespace {

struct TLangFileBytes {
  std::vector<uint8_t> B;
  TLangFileBytes& Int(int32_t v) {
    for (int i = 0; i < 4; ++i) B.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return *this;
  }
  TLangFileBytes& Ansi(const std::string& s) {
    Int(int32_t(s.size()));
    B.insert(B.end(), s.begin(), s.end());
    return *this;
  }
  TLangFileBytes& Wide(char16_t c) {  // one letter, or the empty text for 0
    if (!c) return Int(0);
    Int(1);
    B.push_back(uint8_t(c));
    B.push_back(uint8_t(c >> 8));
    return *this;
  }
  TLangFileBytes& Bool(bool v) {
    B.push_back(v ? 1 : 0);
    return *this;
  }
};

// A version-768 file of aLanguages empty languages (flagged as default when
// aFlagged) and aCaptions captions, each with aLetter (0: empty) in every language
// and named after its id when aNamed.
std::vector<uint8_t> LangFile(int32_t aLanguages, bool aFlagged, int32_t aCaptions, char16_t aLetter, bool aNamed) {
  TLangFileBytes b;
  b.Ansi("LwMLF").Int(768).Int(aLanguages);
  for (int32_t i = 0; i < aLanguages; ++i) b.Int(0).Ansi("").Ansi("").Int(i).Bool(aFlagged);
  b.Int(aCaptions);
  for (int32_t i = 0; i < aCaptions; ++i) {
    b.Int(i).Ansi(aNamed ? "sCaption" + std::to_string(i) : std::string());
    for (int32_t k = 0; k < aLanguages; ++k) b.Wide(aLetter);
  }
  return b.B;
}

struct TLangHeapPeak {
  bool Read;
  int64_t Peak;
};

TLangHeapPeak ReadCounted(const std::vector<uint8_t>& aFile) {
  TLwqLangData data;
  gLangHeapLive = 0;
  gLangHeapPeak = 0;
  gLangHeapCounting = true;
  const bool read = data.ReadLangBytes(aFile);
  gLangHeapCounting = false;
  return {read, gLangHeapPeak.load()};
}

TEST(LwqLangFile, MemoryStaysWithinASmallMultipleOfTheFileSize) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> File;
  };
  const Case cases[] = {
      {"200,000 empty languages", LangFile(200000, false, 0, 0, false)},
      {"20,000 languages, every one flagged as default", LangFile(20000, true, 0, 0, false)},
      {"2,000 languages x 100 captions of empty texts", LangFile(2000, false, 100, 0, false)},
      {"200,000 captions without name or text", LangFile(0, false, 200000, 0, false)},
      {"100,000 named captions without text", LangFile(0, false, 100000, 0, true)},
      {"300 languages x 800 captions of one letter", LangFile(300, false, 800, u'x', false)},
      {"one caption with 50,000 one-letter texts", LangFile(50000, false, 1, u'x', false)},
  };
  for (const Case& c : cases) {
    const int64_t size = int64_t(c.File.size());
    const TLangHeapPeak r = ReadCounted(c.File);
    // The store's own structures within their budget; the file's bytes (held by the
    // reader, and the copy handed to it) on top.
    const int64_t bound = int64_t(TLwqLangData::MaxMemoryPerFileByte + 2) * size +
                          int64_t(TLwqLangData::MemoryAllowance);
    EXPECT_LE(r.Peak, bound) << c.Name << " (" << size << " bytes, " << (r.Read ? "read" : "refused") << ")";
  }

  // A file of ordinary captions reads in full.
  TLwqLangData names;
  auto* en = names.Languages().AddLanguage(std::make_unique<TLwqLanguage>("English", "EN", "en_US", 1033, true));
  auto* de = names.Languages().AddLanguage(std::make_unique<TLwqLanguage>("Deutsch", "DE", "de_DE", 1031, false));
  auto* pl = names.Languages().AddLanguage(std::make_unique<TLwqLanguage>("Polski", "PL", "pl_PL", 1045, false));
  for (uint32_t id = 1; id <= 20000; ++id) {
    auto c = std::make_unique<TLwqCaption>("sMsg" + std::to_string(id), id);
    c->AddWord(en, "OK");
    c->AddWord(de, "Speichern " + std::to_string(id));
    if (id % 3) c->AddWord(pl, "Zapisz plik");
    names.Captions().AddCaption(std::move(c));
  }
  const std::vector<uint8_t> ordinary = names.LangBytes();
  TLwqLangData again;
  std::string error;
  EXPECT_TRUE(again.ReadLangBytes(ordinary, &error)) << error;
  EXPECT_EQ(again.Captions().Count(), 20000);
  EXPECT_EQ(again.LangBytes(), ordinary);
}

}  // namespace
}  // namespace lw
