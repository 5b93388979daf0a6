#pragma once
// The failures of the XML signature unit: EXmlMessageError carries a code
// (the XML parser's error number, or a negative code of the signature
// writer's own); EXmlException only a message.
#include <string>

#include "platform/exceptions.h"

class EXmlMessageError : public Exception {
  ZARVO_CLASS(EXmlMessageError, Exception)
  EXmlMessageError(const std::string& message, int code) : Exception(message), Code(code) {}
  int Code = 0;
};

ZARVO_EXCEPTION(EXmlException, Exception)
