// The processor time a thread has spent, where Windows has GetThreadTimes: what a
// search costs, apart from how long a busy machine keeps it waiting.
#pragma once

#include <cstdint>
#include <thread>

namespace vm {

// Nanoseconds of processor time the calling thread has spent; -1 when the system
// cannot tell.
int64_t CurrentThreadCpuNs() noexcept;
// The same of another thread of this process, still running; -1 when the system
// cannot tell (or the thread has ended).
int64_t ThreadCpuNs(std::thread::native_handle_type aThread) noexcept;

}  // namespace vm
