#pragma once
// What TJ3RTTI's function handlers share beyond the binding's calls and
// conversions (documents/script_binding.h): a shared handler in the engine's
// form over one branch that tells its functions apart by name, 64-bit
// arguments, and object arguments that the routine behind must have.
#include <cstdint>
#include <string>
#include <utility>

#include "documents/script_binding.h"
#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/text.h"
#include "script_engine/script_items.h"

namespace tj3rtti {

inline TfsCallMethodEvent Shared(TJ3Branch Branch) {
  return [Branch = std::move(Branch)](TObject* Instance, TClassRef ClassType, const std::string& Name,
                                      TfsMethodHelper* Caller) {
    return Branch(TJ3Call(Instance, ClassType, Name, Caller));
  };
}

inline int64_t I64(const TJ3Call& C, int Index) { return C.Var(Index).AsInt64(); }

// An enumeration argument of 0..High; another number is refused by the
// type's name rather than cast into a value the type does not have.
template <class E>
E EnumArg(const TJ3Call& C, int Index, int32_t High, const char* TypeName) {
  const int32_t v = C.Int(Index);
  if (v < 0 || v > High) throw ERangeError(Format(RU("Значение %d вне типа %s."), {v, TypeName}));
  return static_cast<E>(v);
}

// Nil refused: the routine behind reads the object.
template <class T>
T* Needed(T* Object) {
  if (!Object) throw EInvalidPointer("Invalid pointer operation");
  return Object;
}

}  // namespace tj3rtti
