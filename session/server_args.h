#pragma once
// The kinds in which arguments of the server's methods travel, one helper
// per kind, for every caller of a server method or data request:
//
//   | value                                         | kind                |
//   |-----------------------------------------------|---------------------|
//   | mode words, 0 and 1 fillers (small constants) | one-byte integer  B |
//   | other integers                                | 32-bit integer    I |
//   | texts                                         | string            S |
//   | dates                                         | date              D |
//
// A caller writes B(0) where the server expects a filler, never a plain
// Variant(0), whose kind would be a 32-bit integer.
#include <cstdint>
#include <string>

#include "platform/types.h"
#include "platform/variant.h"

namespace server_args {

inline Variant B(int value) { return Variant(static_cast<uint8_t>(value)); }
inline Variant I(Integer value) { return Variant(static_cast<int32_t>(value)); }
inline Variant S(const std::string& value) { return Variant(value); }
inline Variant D(TDateTime value) { return VarFromDateTime(value); }

}  // namespace server_args
