// Byte streams under the binary stream: an abstract stream, a memory stream and a
// file stream. Read returns how many bytes it delivered (fewer at the end); Write
// writes everything or raises EStreamError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "uVmExceptions.h"

namespace vm {

VM_DECLARE_EXCEPTION(EFOpenError, EStreamError);
VM_DECLARE_EXCEPTION(EFCreateError, EStreamError);

enum class TVmSeekOrigin { soBeginning, soCurrent, soEnd };

class TVmStream {
 public:
  virtual ~TVmStream() = default;
  // Reads up to aCount bytes; returns the number read (0 at the end).
  virtual size_t Read(void* aBuffer, size_t aCount) = 0;
  // Writes all aCount bytes; raises EStreamError when that fails.
  virtual void Write(const void* aBuffer, size_t aCount) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t aOffset, TVmSeekOrigin aOrigin) = 0;
  virtual int64_t Size() const = 0;

  int64_t Position() { return Seek(0, TVmSeekOrigin::soCurrent); }
  void SetPosition(int64_t aPosition) { Seek(aPosition, TVmSeekOrigin::soBeginning); }
  // Bytes between the position and the end (0 when the position is past the end).
  int64_t Remaining();
  // Copies aCount bytes (all that is left when aCount is 0) from aSource at its
  // position; returns the number copied.
  int64_t CopyFrom(TVmStream& aSource, int64_t aCount);
};

// A growable stream in memory.
class TVmMemoryStream : public TVmStream {
 public:
  TVmMemoryStream() = default;
  explicit TVmMemoryStream(std::vector<uint8_t> aBytes) : theData(std::move(aBytes)) {}

  size_t Read(void* aBuffer, size_t aCount) override;
  void Write(const void* aBuffer, size_t aCount) override;
  int64_t Seek(int64_t aOffset, TVmSeekOrigin aOrigin) override;
  int64_t Size() const override { return static_cast<int64_t>(theData.size()); }

  // Size changes keep the position unless it would lie past the new end.
  void SetSize(int64_t aSize);
  void Clear();
  const std::vector<uint8_t>& Bytes() const { return theData; }
  const uint8_t* Memory() const { return theData.data(); }

  void LoadFromFile(const std::string& aFileName);
  // Written to a temporary file, synced and renamed, so a crash never leaves half a
  // file. Raises EFCreateError when a step fails: the file stays as it was and the
  // temporary file is removed.
  void SaveToFile(const std::string& aFileName) const;

 private:
  std::vector<uint8_t> theData;
  size_t thePosition = 0;
};

// A file on disk.
class TVmFileStream : public TVmStream {
 public:
  enum TMode {
    fmOpenRead,       // existing file, read only
    fmOpenWrite,      // existing file, write only
    fmOpenReadWrite,  // existing file, read and write
    fmCreate,         // new or truncated file, read and write
  };
  // Raises EFOpenError ("Cannot open file \"<name>\". <reason>") or EFCreateError
  // ("Cannot create file \"<name>\". <reason>").
  TVmFileStream(const std::string& aFileName, TMode aMode);
  ~TVmFileStream() override;
  TVmFileStream(const TVmFileStream&) = delete;
  TVmFileStream& operator=(const TVmFileStream&) = delete;

  size_t Read(void* aBuffer, size_t aCount) override;
  void Write(const void* aBuffer, size_t aCount) override;
  int64_t Seek(int64_t aOffset, TVmSeekOrigin aOrigin) override;
  int64_t Size() const override;

  const std::string& FileName() const { return theFileName; }
  // Pushes written data to the disk; raises EStreamError when the disk did not take it.
  void Flush();
  // Closes the file; raises EStreamError when the close reports that written data
  // was not stored. The stream is closed either way. (The destructor closes too, but
  // cannot tell: a writer that must know calls Flush and Close.)
  void Close();

 private:
  std::string theFileName;
  int theHandle = -1;
};

}  // namespace vm
