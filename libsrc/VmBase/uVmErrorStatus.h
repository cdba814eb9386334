// The outcome of an operation: success, a system error code (errno), or a failure kind.
#pragma once

#include <cstdint>
#include <string>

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

// Language ids and the user's and computer's names.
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
};

}  // namespace vm
