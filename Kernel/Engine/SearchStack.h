// Room on the machine stack for the engine's depth-first search and the divider.
//
// Both recurse a few frames per piece on the sheet, so a sheet of many small pieces
// needs far more stack than a thread usually has. The search therefore runs on a
// thread of its own whose stack is sized for the most pieces the sheet can hold, and
// every recursive step checks that it stays above a limit near the end of its stack:
// past it the search ends with EEngineDepthError instead of overrunning the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "uVmExceptions.h"

namespace qv {

// The search would need more stack than it may have.
class EEngineDepthError : public vm::Exception {
 public:
  using vm::Exception::Exception;
  const char* ClassName() const noexcept override { return "EEngineDepthError"; }
};

// Where a recursive step must stop: the lowest address of the calling thread's stack
// plus a margin; null when the thread's stack cannot be found (no check then).
const char* SearchStackLimit();

// True while the caller's frame lies above aLimit (always true for a null limit).
inline bool StackRoomLeft(const char* aLimit) {
  return aLimit == nullptr || static_cast<const char*>(__builtin_frame_address(0)) > aLimit;
}

// Stack the search may take per piece on the sheet, and at most in all.
size_t SearchStackPerPiece();
constexpr size_t kSearchStackBase = size_t(1) << 20;
constexpr size_t kSearchStackMax = size_t(4) << 30;

// Runs aWork on the calling thread when its stack has aBytes left, otherwise on a new
// thread with a stack of aBytes while the caller waits; an exception of aWork is
// rethrown to the caller. aWork receives the stack limit of the thread it runs on.
void RunWithSearchStack(size_t aBytes, const std::function<void(const char* aLimit)>& aWork);

}  // namespace qv
