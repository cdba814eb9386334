// Basic value types shared by every part of the system.
#pragma once

#include <cstdint>

namespace vm {

// The wide floating-point type of all layout arithmetic. On x86-64 this is the
// 80-bit x87 format, which the binary stream writes as 10 bytes.
using Extended = long double;

// Days since 1899-12-30 00:00 local time; the fraction is the time of day.
using TDateTime = double;

static_assert(sizeof(Extended) >= 10, "Extended needs the 80-bit x87 format");

}  // namespace vm
