/*
 * Hashes bytes through OpenSSL's EVP interface and turns bytes into hexadecimal text and back. The
 * text and array forms only prepare bytes: UTF-8 text becomes UTF-16, then a byte array, and ends
 * in HashData, which encodes the digest with TVmHexCodec. Each hash call makes its own context, so
 * calls share no hashing state. The cached user name is shared by the whole process, but it goes
 * only into the base context name.
 */
#include "uVmSHA1.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "uVmApplication.h"
#include "uVmCodePage.h"

namespace vm {

namespace {

std::string LookUpUserName(uid_t aUid) {
  struct passwd pw;
  struct passwd* result = nullptr;
  char buffer[4096];
  // pw_name points into the local buffer, so it has to be copied into the returned string here. A
  // user without an entry gives a zero result code with a null result, hence both tests; the name
  // is then the number, such as "1000".
  if (::getpwuid_r(aUid, &pw, buffer, sizeof buffer, &result) == 0 && result) return result->pw_name;
  return std::to_string(aUid);
}

// Looked up once per user: the lookup reads the user database, and an optimisation
// run makes a hash for each of its tasks.
std::string UserName() {
  static std::mutex lock;
  static bool known = false;
  static uid_t knownUid = 0;
  static std::string knownName;
  const uid_t uid = ::getuid();
  std::lock_guard<std::mutex> guard(lock);
  // The cache holds one user, so a process whose real user id changes looks the name up again. The
  // lock also covers the copy made for the return.
  if (!known || knownUid != uid) {
    knownName = LookUpUserName(uid);
    knownUid = uid;
    known = true;
  }
  return knownName;
}

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

TVmSHA1::TVmSHA1() : theBaseContextName("VermioSoftware[" + UserName().substr(0, 128) + "]") {}

bool TVmSHA1::HashData(const void* aData, size_t aSize, std::string& aHash) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1) {
    VmApp().Log().Error("TVmSHA1: Failed to create hash! Error: %d.", static_cast<uint64_t>(ERR_get_error()));
    return false;
  }
  if (EVP_DigestUpdate(ctx.get(), aData, aSize) != 1) {
    VmApp().Log().Error("TVmSHA1: Failed to hash data! Error: %d.", static_cast<uint64_t>(ERR_get_error()));
    return false;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) {
    VmApp().Log().Error("TVmSHA1: Failed to get hash value! Error: %d.", static_cast<uint64_t>(ERR_get_error()));
    return false;
  }
  // Assigned only after the last step succeeded, so a failed call leaves the caller's string as it
  // was. SHA-1 gives 20 bytes, hence 40 characters.
  aHash = TVmHexCodec::Encode(digest, size);
  return true;
}

bool TVmSHA1::HashString(std::string_view aString, std::string& aHash) {
  return HashString(TVmCodePage::Utf8ToUtf16(aString), aHash);
}

bool TVmSHA1::HashString(std::u16string_view aString, std::string& aHash) {
  TVmByteArray bytes;
  bytes.AppendBytes(aString);
  return HashArray(bytes, aHash);
}

bool TVmSHA1::HashAnsiString(std::string_view aString, std::string& aHash) {
  return HashData(aString.data(), aString.size(), aHash);
}

bool TVmSHA1::HashArray(const TVmByteArray& aArray, std::string& aHash) {
  return HashData(aArray.Memory(), aArray.Count(), aHash);
}

std::string TVmHexCodec::Encode(const void* aData, size_t aSize) {
  static const char* digits = "0123456789ABCDEF";
  const auto* p = static_cast<const uint8_t*>(aData);
  std::string hex;
  hex.reserve(aSize * 2);
  for (size_t i = 0; i < aSize; ++i) {
    // High half first: byte 63 gives 3 and 15, so "3F".
    hex += digits[p[i] >> 4];
    hex += digits[p[i] & 15];
  }
  return hex;
}

std::string TVmHexCodec::Encode(const TVmByteArray& aArray) { return Encode(aArray.Memory(), aArray.Count()); }

void TVmHexCodec::Decode(std::string_view aHex, TVmByteArray& aArray) {
  if (aHex.size() % 2) throw EConvertError("'" + std::string(aHex) + "' is not a valid hexadecimal text");
  // Sized before the characters are checked, so the array has already changed when a bad character
  // raises.
  aArray.SetCount(static_cast<uint32_t>(aHex.size() / 2));
  for (size_t i = 0; i < aHex.size(); i += 2) {
    int hi = Nibble(aHex[i]), lo = Nibble(aHex[i + 1]);
    if (hi < 0 || lo < 0) throw EConvertError("'" + std::string(aHex) + "' is not a valid hexadecimal text");
    aArray.SetItem(static_cast<uint32_t>(i / 2), static_cast<uint8_t>(hi * 16 + lo));
  }
}

}  // namespace vm
