#include "uQvSafeCall.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <new>

namespace qv {

namespace {
std::mutex theLogLock;
TSafeCallLog theLog;

void Log(std::string_view aMessage) {
  TSafeCallLog log;
  {
    std::lock_guard<std::mutex> guard(theLogLock);
    log = theLog;
  }
  if (log) {
    log(aMessage);
  } else {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(aMessage.size()), aMessage.data());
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
