// The heap of the process: how much freed memory the C library keeps.
//
// The C library gives each thread that allocates a heap of its own (an arena), up to
// eight for every processor, and keeps the memory freed in a heap for later use there.
// A server with a thread per connection that builds a large document now on this
// thread and now on that one so keeps the freed memory of every document in a heap of
// its own, and its resident memory climbs far past what it holds at any moment.
// VmLimitHeapArenas bounds the number of heaps; VmReleaseFreeMemory gives the free
// pages of every heap back to the system.
#pragma once

namespace vm {

// At most aCount heaps for the threads made from now on (process-wide).
void VmLimitHeapArenas(int aCount);
// Gives the free memory of every heap back to the system; takes a few milliseconds.
void VmReleaseFreeMemory();

}  // namespace vm
