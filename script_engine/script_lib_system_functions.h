#pragma once
// The system function library: conversions, texts, dates, formatting,
// mathematics, Variant arrays, messages and exceptions, the Variant type
// constants and the type name "Utf8String", registered once in the global
// script. Each routine has a handler of its own; the items carry the module
// object as owner, so freeing the module takes them back out.
//
// Rules chosen here (tested in tests/script_lib_system_functions_test.cpp):
//   | case                                  | behaviour                                   |
//   | Ord of ''                             | 0                                           |
//   | DaysInMonth with a month outside 1-12 | 0                                           |
//   | Round / Trunc of a value beyond 64    | EInvalidOp "Invalid floating point          |
//   | bits, an infinity or NaN              | operation"                                  |
//   | SetLength to a negative length        | ''                                          |
//   | ShowMessage                           | "Caption: Msg" on the console; never waits   |
//   | Random / Randomize                    | the module's generator, seeded from the      |
//   |                                       | clock by Randomize                          |
#include <string>

#include "platform/object.h"

class TfsSystemFunctions : public TObject {
  ZARVO_CLASS(TfsSystemFunctions, TObject)
  TfsSystemFunctions();  // registers everything in the global script
  ~TfsSystemFunctions() override;
  TfsSystemFunctions(const TfsSystemFunctions&) = delete;
  TfsSystemFunctions& operator=(const TfsSystemFunctions&) = delete;

  const std::string catConv = "ctConv";
  const std::string catDate = "ctDate";
  const std::string catFormat = "ctFormat";
  const std::string catMath = "ctMath";
  const std::string catOther = "ctOther";
  const std::string catString = "ctString";
};
