// The range of coordinates and sizes a binary record may carry.
//
// Layouts hold positions and extents as 32-bit tenths of a millimetre and add them
// up everywhere (right edge = x + length, plus a kerf, minus another position). A
// record read from a file or a message is outside input: every coordinate, size and
// position-plus-size it brings is held to 0 .. kMaxRecordExtent (100 km), far enough
// from the 32-bit limit that those sums cannot overflow. Anything else is a damaged
// record and raises "Error reading file!", like a record that ends too early.
#pragma once

#include <cstdint>

#include "uVmBinaryStream.h"

namespace qv {

inline constexpr int32_t kMaxRecordExtent = 1'000'000'000;

// aValue when 0 <= aValue <= kMaxRecordExtent.
inline int32_t CheckRecordValue(int64_t aValue) {
  if (aValue < 0 || aValue > kMaxRecordExtent) throw vm::EVmBinaryStreamError("Error reading file!");
  return static_cast<int32_t>(aValue);
}

// A position and the extent from it: both in range, and their sum too.
inline void CheckRecordSpan(int64_t aPos, int64_t aExtent) {
  CheckRecordValue(aPos);
  CheckRecordValue(aExtent);
  CheckRecordValue(aPos + aExtent);
}

// A value that every page laid out on a sheet carries in its record: the sheet's
// length, width and four trims, and its material's kerf (and, for bars, width).
// The page record, the sheet and material records and every other reader that
// takes one of them hold it to this one range, so that whatever loads is saved as
// a record that loads again.
inline uint32_t CheckPageValue(int64_t aValue) { return static_cast<uint32_t>(CheckRecordValue(aValue)); }

// A value of the oldest records (whole millimetres) in tenths of a millimetre.
inline int32_t RecordMillimetres(int32_t aValue) { return CheckRecordValue(int64_t{aValue} * 10); }

}  // namespace qv
