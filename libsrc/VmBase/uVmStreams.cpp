/*
 * Gives streams over memory and over POSIX file descriptors, with copying between any two of them.
 * The shared part, Remaining and CopyFrom, relies only on size, position, reads and writes. The
 * memory stream keeps its own position next to its data, while the file stream leaves the position
 * to the descriptor. Loading and saving a memory stream go through a file stream, and a save
 * replaces the target by renaming a finished temporary file.
 */
#include "uVmStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "uVmFileSync.h"

namespace vm {

namespace {

std::string ErrorText(int aErrno) { return std::strerror(aErrno); }

}  // namespace

int64_t TVmStream::Remaining() {
  // A position past the end makes the difference negative: size 10 at position 15 counts as 0
  // left.
  int64_t rest = Size() - Position();
  return rest > 0 ? rest : 0;
}

int64_t TVmStream::CopyFrom(TVmStream& aSource, int64_t aCount) {
  // Zero or less means all that is left from the source's current position, not from its start.
  if (aCount <= 0) aCount = aSource.Remaining();
  std::vector<uint8_t> buffer(64 * 1024);
  int64_t copied = 0;
  while (copied < aCount) {
    size_t want = static_cast<size_t>(std::min<int64_t>(aCount - copied, buffer.size()));
    size_t got = aSource.Read(buffer.data(), want);
    // The source may end early, so the result can be smaller than the count asked for.
    if (got == 0) break;
    Write(buffer.data(), got);
    copied += static_cast<int64_t>(got);
  }
  return copied;
}

// --- memory stream ---

size_t TVmMemoryStream::Read(void* aBuffer, size_t aCount) {
  // Seek allows a position past the end; without this test the unsigned subtraction below would
  // wrap.
  if (thePosition >= theData.size()) return 0;
  size_t n = std::min(aCount, theData.size() - thePosition);
  if (n) std::memcpy(aBuffer, theData.data() + thePosition, n);
  thePosition += n;
  return n;
}

void TVmMemoryStream::Write(const void* aBuffer, size_t aCount) {
  if (aCount == 0) return;
  // Grows only when the write passes the end: 2 bytes at position 6 of 4 make the size 8, while a
  // write inside the data overwrites in place.
  if (thePosition + aCount > theData.size()) theData.resize(thePosition + aCount);
  std::memcpy(theData.data() + thePosition, aBuffer, aCount);
  thePosition += aCount;
}

int64_t TVmMemoryStream::Seek(int64_t aOffset, TVmSeekOrigin aOrigin) {
  int64_t base = aOrigin == TVmSeekOrigin::soBeginning ? 0
                 : aOrigin == TVmSeekOrigin::soCurrent ? static_cast<int64_t>(thePosition)
                                                       : static_cast<int64_t>(theData.size());
  int64_t target = base + aOffset;
  // Only a target before the start is refused. From the end, offset -3 in 10 bytes gives 7.
  if (target < 0) throw EStreamError("Invalid stream position!");
  thePosition = static_cast<size_t>(target);
  return target;
}

void TVmMemoryStream::SetSize(int64_t aSize) {
  if (aSize < 0) throw EStreamError("Invalid stream size!");
  theData.resize(static_cast<size_t>(aSize));
  // Shrinking pulls the position back to the new end; growing leaves it alone.
  thePosition = std::min(thePosition, theData.size());
}

void TVmMemoryStream::Clear() {
  theData.clear();
  thePosition = 0;
}

void TVmMemoryStream::LoadFromFile(const std::string& aFileName) {
  // Opened before Clear, so a file that cannot be opened leaves the present contents untouched.
  TVmFileStream file(aFileName, TVmFileStream::fmOpenRead);
  Clear();
  CopyFrom(file, 0);
  thePosition = 0;
}

void TVmMemoryStream::SaveToFile(const std::string& aFileName) const {
  // Beside the target, so the rename stays within one directory and replaces the file in one step.
  std::string temp = aFileName + ".tmp";
  {
    TVmFileStream file(temp, TVmFileStream::fmCreate);
    // Saved only when the disk took every step; otherwise the temporary file goes and
    // the file stays as it was.
    try {
      file.Write(theData.data(), theData.size());
      file.Flush();
      // Closed explicitly because the destructor drops a close error; here it raises and stops the
      // rename.
      file.Close();
    } catch (const EStreamError& e) {
      ::unlink(temp.c_str());
      throw EFCreateError("Cannot create file \"" + aFileName + "\". " + e.Message());
    }
  }
  if (::rename(temp.c_str(), aFileName.c_str()) != 0) {
    // Kept before unlink, which may overwrite errno.
    int err = errno;
    ::unlink(temp.c_str());
    throw EFCreateError("Cannot create file \"" + aFileName + "\". " + ErrorText(err));
  }
}

// --- file stream ---

TVmFileStream::TVmFileStream(const std::string& aFileName, TMode aMode) : theFileName(aFileName) {
  int flags = O_CLOEXEC;
  switch (aMode) {
    case fmOpenRead: flags |= O_RDONLY; break;
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    case fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  theHandle = ::open(aFileName.c_str(), flags, 0644);
  if (theHandle < 0) {
    int err = errno;
    if (aMode == fmCreate) throw EFCreateError("Cannot create file \"" + aFileName + "\". " + ErrorText(err));
    throw EFOpenError("Cannot open file \"" + aFileName + "\". " + ErrorText(err));
  }
  struct stat st;
  // A directory can be opened for reading, so it is refused here. The handle is closed by hand
  // because the destructor does not run when a constructor throws.
  if (::fstat(theHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(theHandle);
    theHandle = -1;
    throw EFOpenError("Cannot open file \"" + aFileName + "\". " + ErrorText(EISDIR));
  }
}

TVmFileStream::~TVmFileStream() {
  if (theHandle >= 0) VmCloseFile(theHandle);
}

size_t TVmFileStream::Read(void* aBuffer, size_t aCount) {
  size_t done = 0;
  auto* p = static_cast<uint8_t*>(aBuffer);
  while (done < aCount) {
    ssize_t n = ::read(theHandle, p + done, aCount - done);
    // A signal can interrupt a read before any data arrives, so it is tried again. Short reads
    // also go round the loop, until the buffer is full or nothing more comes.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void TVmFileStream::Write(const void* aBuffer, size_t aCount) {
  if (!VmWriteFile(theHandle, aBuffer, aCount)) throw EStreamError("Stream write error: " + ErrorText(errno));
}

int64_t TVmFileStream::Seek(int64_t aOffset, TVmSeekOrigin aOrigin) {
  int whence = aOrigin == TVmSeekOrigin::soBeginning ? SEEK_SET
               : aOrigin == TVmSeekOrigin::soCurrent ? SEEK_CUR
                                                     : SEEK_END;
  off_t pos = ::lseek(theHandle, aOffset, whence);
  if (pos < 0) throw EStreamError("Invalid stream position!");
  return pos;
}

int64_t TVmFileStream::Size() const {
  struct stat st;
  if (::fstat(theHandle, &st) != 0) return 0;
  return st.st_size;
}

void TVmFileStream::Flush() {
  if (!VmSyncFile(theHandle)) throw EStreamError("Stream write error: " + ErrorText(errno));
}

void TVmFileStream::Close() {
  if (theHandle < 0) return;
  const int handle = theHandle;
  // Cleared before the close, so after a failure neither the destructor nor a second Close touches
  // a descriptor number that may already be reused.
  theHandle = -1;
  if (!VmCloseFile(handle)) throw EStreamError("Stream write error: " + ErrorText(errno));
}

}  // namespace vm
