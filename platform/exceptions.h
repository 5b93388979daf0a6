#pragma once
// The platform's exception classes. Every failure is a C++ exception whose
// message is the system's exact text, in Windows-1251. Catch by reference to
// Exception (or a descendant); what() gives the same bytes.
#include <exception>
#include <string>

#include "platform/object.h"

class Exception : public TObject, public std::exception {
  ZARVO_CLASS(Exception, TObject)
  Exception() = default;
  explicit Exception(std::string message, int helpContext = 0)
      : FMessage(std::move(message)), FHelpContext(helpContext) {}

  const std::string& Message() const { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }
  int HelpContext() const { return FHelpContext; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
  int FHelpContext = 0;
};

// Declares exception class Cls derived from Base, taking the base's constructors.
#define ZARVO_EXCEPTION(Cls, Base) \
  class Cls : public Base {        \
    ZARVO_CLASS(Cls, Base)         \
    using Base::Base;              \
  };

ZARVO_EXCEPTION(EAbort, Exception)
ZARVO_EXCEPTION(EConvertError, Exception)
ZARVO_EXCEPTION(EListError, Exception)
ZARVO_EXCEPTION(EStringListError, Exception)
ZARVO_EXCEPTION(EStreamError, Exception)
ZARVO_EXCEPTION(EReadError, EStreamError)
ZARVO_EXCEPTION(EWriteError, EStreamError)
ZARVO_EXCEPTION(EFilerError, EStreamError)
ZARVO_EXCEPTION(EFOpenError, EStreamError)
ZARVO_EXCEPTION(EFCreateError, EStreamError)
ZARVO_EXCEPTION(EInOutError, Exception)
ZARVO_EXCEPTION(EAssertionFailed, Exception)
ZARVO_EXCEPTION(EDatabaseError, Exception)
ZARVO_EXCEPTION(EInvalidCast, Exception)
ZARVO_EXCEPTION(EInvalidOperation, Exception)
ZARVO_EXCEPTION(EInvalidPointer, Exception)
ZARVO_EXCEPTION(EOutOfMemory, Exception)
ZARVO_EXCEPTION(EOutOfResources, Exception)
ZARVO_EXCEPTION(ENotSupportedException, Exception)
ZARVO_EXCEPTION(EComponentError, Exception)
ZARVO_EXCEPTION(EPropertyError, Exception)
ZARVO_EXCEPTION(EIntError, Exception)
ZARVO_EXCEPTION(EDivByZero, EIntError)
ZARVO_EXCEPTION(ERangeError, EIntError)
ZARVO_EXCEPTION(EIntOverflow, EIntError)
ZARVO_EXCEPTION(EMathError, Exception)
ZARVO_EXCEPTION(EInvalidOp, EMathError)
ZARVO_EXCEPTION(EZeroDivide, EMathError)
ZARVO_EXCEPTION(EOverflow, EMathError)
ZARVO_EXCEPTION(EUnderflow, EMathError)
ZARVO_EXCEPTION(EVariantError, Exception)
ZARVO_EXCEPTION(EBcdException, Exception)
ZARVO_EXCEPTION(EBcdOverflowException, EBcdException)

// An operating-system failure: "System Error.  Code: %d." and the system's text.
class EOSError : public Exception {
  ZARVO_CLASS(EOSError, Exception)
  using Exception::Exception;
  EOSError(std::string message, int errorCode)
      : Exception(std::move(message)), ErrorCode(errorCode) {}
  int ErrorCode = 0;
};

// Raises EOSError for errno (or the given code) with the platform's text.
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(int errorCode);

// Raises EAbort with the platform's text ("Operation aborted").
[[noreturn]] void Abort();
