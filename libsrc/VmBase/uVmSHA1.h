// SHA-1 digests as 40 upper-case hexadecimal characters, and a hexadecimal codec
// for byte arrays.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "uVmByteArray.h"

namespace vm {

class TVmSHA1 {
 public:
  TVmSHA1();

  // Kept for callers that choose a key container; the digest does not depend on it.
  bool UseNamedContext() const { return theUseNamedContext; }
  void SetUseNamedContext(bool aValue) { theUseNamedContext = aValue; }
  const std::string& BaseContextName() const { return theBaseContextName; }

  // The digest of aSize bytes; false (and the failure logged) when hashing fails.
  bool HashData(const void* aData, size_t aSize, std::string& aHash);
  // The digest of a text's UTF-16 little-endian bytes (no terminator, no BOM);
  // aString is UTF-8.
  bool HashString(std::string_view aString, std::string& aHash);
  bool HashString(std::u16string_view aString, std::string& aHash);
  // The digest of an 8-bit text's bytes as they are.
  bool HashAnsiString(std::string_view aString, std::string& aHash);
  bool HashArray(const TVmByteArray& aArray, std::string& aHash);

 private:
  bool theUseNamedContext = false;
  std::string theBaseContextName;
};

class TVmHexCodec {
 public:
  // Two upper-case characters a byte, in order.
  static std::string Encode(const TVmByteArray& aArray);
  static std::string Encode(const void* aData, size_t aSize);
  // The array's count becomes half the text's length. Raises EConvertError for an
  // odd length or a character that is not hexadecimal.
  static void Decode(std::string_view aHex, TVmByteArray& aArray);
};

}  // namespace vm
