#pragma once
// The message of the Exception that fn raises, or "(no error)".
#include <functional>
#include <string>

#include "platform/exceptions.h"

inline std::string ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}
