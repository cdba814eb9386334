// Little-endian packing of record fields into the buffers that the memo checksums read.
// The byte order is fixed so that checksums do not depend on the host.
#pragma once

#include <cstdint>

namespace qv::enginebytes {

inline uint8_t* Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
  return p + 4;
}

inline uint8_t* Put64(uint8_t* p, uint64_t v) {
  p = Put32(p, static_cast<uint32_t>(v));
  return Put32(p, static_cast<uint32_t>(v >> 32));
}

}  // namespace qv::enginebytes
