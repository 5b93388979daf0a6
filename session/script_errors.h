#pragma once
// What the error report needs of a script error, which the script engine
// raises: the class of the exception that caused it and the place in the
// script. The engine registers its reader at start-up; until it has, no
// exception counts as a script error.
#include <exception>
#include <memory>
#include <string>

struct TJ3ScriptErrorInfo {
  std::string CauseClassName;  // the exception that the script error wraps
  std::string Location;        // the unit and position in the script
};

class IJ3ScriptErrors {
 public:
  virtual ~IJ3ScriptErrors() = default;
  // True, with Info filled, when E is a script error.
  virtual bool GetScriptErrorInfo(const std::exception& E, TJ3ScriptErrorInfo& Info) = 0;
};

// Registers the reader (null takes it away); called at start-up.
void RegisterScriptErrors(std::shared_ptr<IJ3ScriptErrors> Reader);
// The registered reader; null when none is.
IJ3ScriptErrors* ScriptErrors();
