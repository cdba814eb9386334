/*
 * Feeds arbitrary bytes to the language file reader and the animated PNG splitter, and aborts when
 * a result breaks a rule that must hold for every input. Refusing the input is a normal outcome.
 * Accepted input is written or joined again, read back and compared with the first result.
 */
#include "FuzzTargets.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "uLwApng.h"
#include "uLwqLangData.h"

namespace lw::fuzz {

namespace {

[[noreturn]] void LwFuzzBroken(const char* aWhat) {
  std::fprintf(stderr, "fuzz: %s\n", aWhat);
  std::abort();
}

// A store with contents of its own, which a refused file must leave alone.
void LwFuzzFill(TLwqLangData& aData) {
  // Languages come first, because each word of the caption is added under the pointer returned
  // here.
  auto* en = aData.Languages().AddLanguage(std::make_unique<TLwqLanguage>("English", "EN", "en_US", 1033, true));
  auto* pl = aData.Languages().AddLanguage(std::make_unique<TLwqLanguage>("Polski", "PL", "pl_PL", 1045, false));
  auto caption = std::make_unique<TLwqCaption>("sSave", 1);
  caption->AddWord(en, "Save");
  caption->AddWord(pl, "Zapisz");
  aData.Captions().AddCaption(std::move(caption));
}

}  // namespace

void LangFileOne(const uint8_t* aData, std::size_t aSize) {
  TLwqLangData data;
  LwFuzzFill(data);
  // The store's written form serves as its snapshot, to be compared after a refusal.
  const std::vector<uint8_t> before = data.LangBytes();
  std::string error;
  if (!data.ReadLangBytes(std::vector<uint8_t>(aData, aData + aSize), &error)) {
    if (error.empty()) LwFuzzBroken("a refused language file gives no reason");
    if (data.LangBytes() != before || data.Version() != 256) LwFuzzBroken("a refused language file changed the store");
    return;
  }
  // What was read answers its own lookups.
  const TLwqCaptions& captions = data.Captions();
  // The lookup must return this very index, so an accepted file may not repeat an id or a
  // non-empty name: if captions 0 and 2 shared an id, one lookup result could not match both.
  for (int i = 0; i < captions.Count(); ++i) {
    const TLwqCaption* c = captions.Items(i);
    if (captions.IndexById(c->Id()) != i) LwFuzzBroken("a caption is not found by its id");
    if (!c->Name().empty() && captions.IndexByName(c->Name()) != i) LwFuzzBroken("a caption is not found by its name");
    if (!c->Name().empty()) data.FindNumeral(c->Name(), -123);
  }
  if (data.Languages().Count() > 0 && !data.Languages().Default()) LwFuzzBroken("languages without a default");
  // The text is dropped; the call is made just to run the code on whatever was read.
  data.ConstsText("Fuzz");

  // Written, it reads again to the same contents.
  const std::vector<uint8_t> written = data.LangBytes();
  // The comparison is between two written forms, not with aData, so a file may be accepted without
  // being in the exact form the writer gives.
  TLwqLangData again;
  if (!again.ReadLangBytes(written, &error)) LwFuzzBroken(("a written language file does not read: " + error).c_str());
  if (again.LangBytes() != written) LwFuzzBroken("a written language file reads back differently");
  // Compared by position, since the two stores hold separate language objects.
  if (again.Languages().IndexOf(again.Languages().Default()) != data.Languages().IndexOf(data.Languages().Default()))
    LwFuzzBroken("the default language changed on the way");
}

void ApngOne(const uint8_t* aData, std::size_t aSize) {
  TLwApng apng;
  try {
    apng = LwApngSplit(std::vector<uint8_t>(aData, aData + aSize));
  } catch (const ELwApngError&) {
    return;
  }
  if (apng.Frames.empty()) LwFuzzBroken("an image without frames");
  std::vector<std::vector<uint8_t>> pngs;
  bool oneSize = true;
  for (const TLwApngFrame& f : apng.Frames) {
    TLwApng plain;
    try {
      plain = LwApngSplit(f.Png);
    } catch (const ELwApngError& e) {
      LwFuzzBroken(("a frame's PNG does not split: " + e.Message()).c_str());
    }
    // Splitting a frame's own PNG must change nothing: one frame, the same bytes and the same
    // size.
    if (plain.Animated || plain.Frames.size() != 1 || plain.Frames[0].Png != f.Png || plain.Width != f.Width ||
        plain.Height != f.Height)
      LwFuzzBroken("a frame's PNG is not a plain PNG of the frame");
    oneSize = oneSize && f.Width == apng.Frames[0].Width && f.Height == apng.Frames[0].Height;
    pngs.push_back(f.Png);
  }
  // The join is tested just for two or more frames that all match the first one's size.
  if (!oneSize || pngs.size() < 2) return;
  TLwApng joined;
  try {
    joined = LwApngSplit(LwApngJoin(pngs, apng.Plays));
  } catch (const ELwApngError& e) {
    LwFuzzBroken(("frames of one size do not join and split: " + e.Message()).c_str());
  }
  // The count is checked first, which keeps the index in the loop below within joined.Frames.
  if (joined.Frames.size() != pngs.size() || joined.Plays != apng.Plays) LwFuzzBroken("joined frames split differently");
  for (size_t i = 0; i < pngs.size(); ++i)
    if (joined.Frames[i].Png != pngs[i]) LwFuzzBroken("a joined frame splits into another PNG");
}

}  // namespace lw::fuzz
