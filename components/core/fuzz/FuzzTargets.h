// The fuzz targets of the component core: the language file and the animated PNG
// splitter. The libFuzzer programs (fuzz_lang_file, fuzz_apng) call these for every
// generated input; the unit tests call them for every file of fuzz/corpus/<target>.
//
// Each returns normally for any input. A refused input is fine; a crash, an escaping
// exception of another kind, or a broken promise aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lw::fuzz {

// The bytes as a language file, read over a store that holds other contents. A
// refused file leaves those contents as they were; a file that reads writes a file
// that reads to the same contents and writes the same bytes again. The lookups of
// the store answer for every caption read.
void LangFileOne(const uint8_t* aData, std::size_t aSize);

// The bytes as an animated PNG, split into frames. Every frame is a plain PNG of the
// frame's size that splits into itself; frames of one size join into an animation
// that splits back into the same frames.
void ApngOne(const uint8_t* aData, std::size_t aSize);

}  // namespace lw::fuzz
