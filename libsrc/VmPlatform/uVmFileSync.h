// The steps of writing a file that is promised to be stored: write, sync, close.
// Writers that replace a file whole (the registry hive, the memory stream's
// SaveToFile) take every step through these, so a failure at any of them is seen.
#pragma once

#include <cstddef>

namespace vm {

// Writes all aSize bytes, again after a signal or a short write. False, with errno
// set, when a write fails.
bool VmWriteFile(int aFile, const void* aData, size_t aSize);
// Pushes the file's data to the disk (fsync). False, with errno set, when the disk
// did not take it: what was written may be lost.
bool VmSyncFile(int aFile);
// Closes the file; the descriptor is gone either way. False, with errno set, when
// the close reports that written data was not stored.
bool VmCloseFile(int aFile);

}  // namespace vm
