/*
 * Keeps an operation's outcome and reports the user's and the computer's names through it. The
 * setters only mark the description stale; Description builds the text when next asked and keeps
 * it until another setter runs. The queries accept a null status and otherwise set it on success
 * as well as on failure.
 */
#include "uVmErrorStatus.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vm {

void TVmErrorStatus::SetWindowsError(uint32_t aErrCode) {
  theErrCode = TVmErrorStatusCode::cseWindows;
  theWinErrCode = aErrCode;
  theDescriptionValid = false;
}

// Must directly follow the failed call, as later library calls may overwrite errno.
void TVmErrorStatus::SetWindowsLastError() { SetWindowsError(static_cast<uint32_t>(errno)); }

void TVmErrorStatus::SetError(TVmErrorStatusCode aError) {
  theErrCode = aError;
  theDescriptionValid = false;
}

void TVmErrorStatus::SetOK() {
  theErrCode = TVmErrorStatusCode::cseOK;
  theDescriptionValid = false;
}

bool TVmErrorStatus::IsError() const {
  if (theErrCode == TVmErrorStatusCode::cseWindows) return theWinErrCode != 0;
  return theErrCode != TVmErrorStatusCode::cseOK;
}

std::string TVmErrorStatus::Description() {
  if (!theDescriptionValid) {
    theDescription.clear();
    // A system error with code 0 counts as no error, so its text stays empty.
    if (theErrCode == TVmErrorStatusCode::cseWindows && theWinErrCode != 0) {
      char buffer[256];
      // The GNU strerror_r returns the text, which may or may not be in the buffer.
      theDescription = ::strerror_r(static_cast<int>(theWinErrCode), buffer, sizeof buffer);
    }
    theDescriptionValid = true;
  }
  return theDescription;
}

std::string TVmWin32::GetUserName(TVmErrorStatus* aError) {
  struct passwd pw;
  struct passwd* result = nullptr;
  char buffer[4096];
  int rc = ::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &result);
  // A user without an entry gives rc 0 and a null result; with no errno value to pass on, that
  // becomes cseFailed.
  if (rc != 0 || !result) {
    if (aError) {
      if (rc)
        aError->SetWindowsError(static_cast<uint32_t>(rc));
      else
        aError->SetError(TVmErrorStatusCode::cseFailed);
    }
    return {};
  }
  if (aError) aError->SetOK();
  return std::string(result->pw_name).substr(0, 512);
}

std::string TVmWin32::GetUserGUID(TVmErrorStatus* aError) {
  if (aError) aError->SetOK();
  return std::to_string(::getuid());
}

std::string TVmWin32::GetComputerName(TVmErrorStatus* aError) {
  // The zero fill and the length one short of the buffer keep the name terminated even if it is
  // cut.
  char host[256] = {0};
  if (::gethostname(host, sizeof host - 1) != 0) {
    if (aError) aError->SetWindowsLastError();
    return {};
  }
  if (aError) aError->SetOK();
  return host;
}

}  // namespace vm
