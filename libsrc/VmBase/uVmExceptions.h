// Exception classes of the system.
//
// Every error the system raises derives from vm::Exception. ClassName() gives the
// class name that the engine prints in front of the message ("EFoo: message").
#pragma once

#include <exception>
#include <string>

namespace vm {

class Exception : public std::exception {
 public:
  explicit Exception(std::string aMessage) : theMessage(std::move(aMessage)) {}
  ~Exception() override = default;

  const std::string& Message() const noexcept { return theMessage; }
  const char* what() const noexcept override { return theMessage.c_str(); }
  virtual const char* ClassName() const noexcept { return "Exception"; }

 private:
  std::string theMessage;
};

// Declares an exception class with its own ClassName().
#define VM_DECLARE_EXCEPTION(aName, aBase)                                \
  class aName : public aBase {                                            \
   public:                                                                \
    using aBase::aBase;                                                   \
    const char* ClassName() const noexcept override { return #aName; }    \
  }

VM_DECLARE_EXCEPTION(EConvertError, Exception);
VM_DECLARE_EXCEPTION(EInvalidOperation, Exception);
VM_DECLARE_EXCEPTION(EArgumentException, Exception);
VM_DECLARE_EXCEPTION(EStreamError, Exception);
VM_DECLARE_EXCEPTION(EOSError, Exception);
// A float-to-integer conversion whose result does not fit: "Invalid floating point operation".
VM_DECLARE_EXCEPTION(EInvalidOp, Exception);

// A broken invariant. The message names our own source file and line:
// "Assertion failure (uFoo.cpp, line 42)".
class EAssertionFailed : public Exception {
 public:
  EAssertionFailed(const std::string& aMessage, const char* aFile, int aLine);
  const char* ClassName() const noexcept override { return "EAssertionFailed"; }
};

[[noreturn]] void RaiseAssertion(const char* aMessage, const char* aFile, int aLine);

}  // namespace vm

// Checks an invariant; a failure raises EAssertionFailed naming this file and line.
#define VM_ASSERT(aCondition) \
  do { if (!(aCondition)) ::vm::RaiseAssertion("Assertion failure", __FILE__, __LINE__); } while (0)
#define VM_ASSERT_MSG(aCondition, aMessage) \
  do { if (!(aCondition)) ::vm::RaiseAssertion((aMessage), __FILE__, __LINE__); } while (0)
