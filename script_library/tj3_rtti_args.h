#pragma once
// Argument reading and results of the TJ3RTTI function handlers: arguments
// by position with the Variant conversions of their declared types, object
// arguments through the handle table's class check.
#include <string>

#include "platform/exceptions.h"
#include "platform/variant.h"
#include "script_engine/script_items.h"
#include "script_engine/script_lib_support.h"

namespace tj3rtti {

inline Variant Arg(TfsMethodHelper* C, int Index) { return C->GetParamValue(Index); }
inline std::string Str(TfsMethodHelper* C, int Index) { return VarToStr(C->GetParamValue(Index)); }
inline int32_t Int(TfsMethodHelper* C, int Index) { return C->GetParamValue(Index).AsInteger(); }
inline int64_t I64(TfsMethodHelper* C, int Index) { return C->GetParamValue(Index).AsInt64(); }
inline bool Bool(TfsMethodHelper* C, int Index) { return C->GetParamValue(Index).AsBoolean(); }
inline double Dbl(TfsMethodHelper* C, int Index) { return C->GetParamValue(Index).AsDouble(); }
// Nil for Null and 0; another class raises the handle table's error.
template <class T>
T* Obj(TfsMethodHelper* C, int Index) {
  return ObjParam<T>(C, Index);
}
// The same, nil refused: the routine behind it reads the object.
template <class T>
T* NeededObj(TfsMethodHelper* C, int Index) {
  return ObjParam<T>(C, Index, true);
}

// Dates and doubles travel as double Variants.
inline Variant DateResult(double Value) { return Variant(Value); }

}  // namespace tj3rtti
