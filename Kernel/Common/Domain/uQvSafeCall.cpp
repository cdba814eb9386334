/*
 * Converts the exception in flight into an EOleSysError, after passing its real class name and
 * message to a log target that is shared by the threads under a mutex.
 */
#include "uQvSafeCall.h"

#include <exception>
#include <mutex>
#include <new>

#include "uVmApplication.h"
#include "uVmLog.h"

namespace qv {

namespace {
std::mutex theLogLock;
TSafeCallLog theLog;

void Log(std::string_view aMessage) {
  // The target is copied under the lock and called outside it, so a log function may itself call
  // SetSafeCallLog without a deadlock.
  TSafeCallLog log;
  {
    std::lock_guard<std::mutex> guard(theLogLock);
    log = theLog;
  }
  try {
    if (log) {
      log(aMessage);
    } else {
      vm::VmApp().Log().Error(aMessage);
    }
  } catch (...) {
    // The converted failure is raised whether or not its message could be logged.
  }
}
}  // namespace

EOleSysError::EOleSysError(std::string aInnerClass, std::string aInnerMessage)
    : vm::Exception(kMessage), theInnerClass(std::move(aInnerClass)), theInnerMessage(std::move(aInnerMessage)) {}

void SetSafeCallLog(TSafeCallLog aLog) {
  std::lock_guard<std::mutex> guard(theLogLock);
  theLog = std::move(aLog);
}

void RaiseSafeCallError() {
  std::string className;
  std::string message;
  try {
    // Rethrowing lets the handlers below sort the current exception by type. Without an exception
    // in flight this statement would end the program through std::terminate.
    throw;
  } catch (const EOleSysError&) {
    throw;
  } catch (const vm::Exception& e) {
    className = e.ClassName();
    message = e.Message();
  } catch (const std::bad_alloc&) {
    className = "EOutOfMemory";
    message = "Out of memory";
  } catch (const std::exception& e) {
    className = "Exception";
    message = e.what();
  } catch (...) {
    className = "Exception";
    message = "Unknown failure";
  }
  Log(className + ": " + message);
  throw EOleSysError(std::move(className), std::move(message));
}

}  // namespace qv
