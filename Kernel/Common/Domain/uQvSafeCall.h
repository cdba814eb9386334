// The failure rule of the domain interfaces, and the list errors of the stores.
//
// Every operation of a domain interface (entity, value object, event, store) that
// can fail runs its body through SafeCall:
//
//   void TFoo::SetBar(uint32_t aValue) {
//     SafeCall([&] { if (SetField(theBar, aValue)) Changed(); });
//   }
//
// A failure inside the body is logged at error level with its real message and
// leaves the operation as EOleSysError "Catastrophic failure" (status 0x8000FFFF),
// which keeps the inner message for diagnostics (InnerMessage). A failure that has
// already been converted by a nested interface operation passes through unchanged,
// so it is logged once. Constructors, factories and the steps that are no interface
// operations (a store's InternalAdd, the input loaders) do not use SafeCall: their
// messages reach the caller as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "uQvTypes.h"
#include "uVmExceptions.h"

namespace qv {

// The generic system error raised in place of a failure inside an interface operation.
class EOleSysError : public vm::Exception {
 public:
  EOleSysError(std::string aInnerClass, std::string aInnerMessage);
  const char* ClassName() const noexcept override { return "EOleSysError"; }
  uint32_t ErrorCode() const noexcept { return kStatus; }
  // The class name and message of the failure that was converted.
  const std::string& InnerClassName() const noexcept { return theInnerClass; }
  const std::string& InnerMessage() const noexcept { return theInnerMessage; }

  static constexpr uint32_t kStatus = 0x8000FFFFu;
  static constexpr const char* kMessage = "Catastrophic failure";

 private:
  std::string theInnerClass;
  std::string theInnerMessage;
};

// An index outside a list (store positions, standard sheets).
class EArgumentOutOfRangeException : public vm::EArgumentException {
 public:
  using EArgumentException::EArgumentException;
  const char* ClassName() const noexcept override { return "EArgumentOutOfRangeException"; }
};
// EListError (uQvTypes.h): a key that a map does not hold, or a key that it holds already.

inline constexpr const char* kArgumentOutOfRange = "Argument out of range";
inline constexpr const char* kItemNotFound = "Item not found";
inline constexpr const char* kDuplicatesNotAllowed = "Duplicates not allowed";
// The error of an EndUpdate without a matching BeginUpdate.
inline constexpr const char* kSomethingIsVeryWrong = "Something is very wrong!";

// Where the real message of a converted failure goes: by default the application's
// logger at error level; tests may catch it here.
using TSafeCallLog = std::function<void(std::string_view aMessage)>;
void SetSafeCallLog(TSafeCallLog aLog);

// Called inside a catch block: logs the current failure at error level and raises
// EOleSysError in its place (an EOleSysError is re-raised as it is).
[[noreturn]] void RaiseSafeCallError();

template <class F>
auto SafeCall(F&& aBody) -> decltype(aBody()) {
  try {
    return aBody();
  } catch (...) {
    RaiseSafeCallError();
  }
}

}  // namespace qv
