// The outcome of an operation: success, a system error code (errno), or a failure kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vm {

enum class TVmErrorStatusCode : uint8_t {
  cseWindows,  // a system error: see WinErrCode (an errno value on this platform)
  cseOK,
  cseFailed,
  cseCannotInitialize,
  cseCannotRead,
  cseCannotWrite,
  cseCannotGetHostName,
  cseCannotSelect,
  cseCannotSetOption,
  cseCannotCreate,
  cseCannotGetHostByName,
  cseCannotConnect,
  cseCannotBind,
  cseCannotListen,
  cseConnectionClosed,
};

class TVmErrorStatus {
 public:
  TVmErrorStatus() = default;

  TVmErrorStatusCode ErrCode() const { return theErrCode; }
  uint32_t WinErrCode() const { return theWinErrCode; }
  void SetWindowsError(uint32_t aErrCode);
  // The calling thread's last system error (errno).
  void SetWindowsLastError();
  void SetError(TVmErrorStatusCode aError);
  void SetOK();
  // For a system error: true when its code is not 0; otherwise true unless OK.
  bool IsError() const;
  // The system's message for a system error; empty for the other kinds.
  std::string Description();

 private:
  TVmErrorStatusCode theErrCode = TVmErrorStatusCode::cseOK;
  uint32_t theWinErrCode = 0;
  std::string theDescription;
  bool theDescriptionValid = true;
};

class TVmRegistry;

// Language ids, the user's and computer's names, and deleting a settings key tree.
// The window helpers of this family (foreground, mouse tracking, translucent
// windows) belong to the toolkit and live in the component library (uLwWindow.h).
class TVmWin32 {
 public:
  static constexpr uint16_t PRIMARYLANGID(uint16_t aLgid) { return aLgid & 0x3FF; }
  static constexpr uint16_t SUBLANGID(uint16_t aLgid) { return (aLgid >> 10) & 0x3F; }
  static constexpr uint16_t MAKELANGID(uint16_t aPrimaryLanguage, uint16_t aSubLanguage) {
    return static_cast<uint16_t>((aSubLanguage << 10) | aPrimaryLanguage);
  }
  // The user's login name; empty on failure with aError set.
  static std::string GetUserName(TVmErrorStatus* aError = nullptr);
  // The user's numeric id as text; empty on failure with aError set.
  static std::string GetUserGUID(TVmErrorStatus* aError = nullptr);
  // The host name; empty on failure with aError set.
  static std::string GetComputerName(TVmErrorStatus* aError = nullptr);
  // Deletes the key aSubKey (a path below aKey's current key; a leading "\" does
  // not leave it) with all its sub keys and values. On failure aError gets the
  // system error (ENOENT: no such key, EACCES: aKey is read-only, EINVAL: no sub
  // key named, EIO: the settings file cannot be read or written) and the result is
  // false. Never raises.
  static bool SHDeleteKey(const TVmRegistry& aKey, std::string_view aSubKey, TVmErrorStatus* aError = nullptr);
};

}  // namespace vm
