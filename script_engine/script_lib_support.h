#pragma once
// What the library modules (system functions, standard and database
// classes) share: the handler forms, argument reading, and registration in
// the global script under the module object as owner.
#include <functional>
#include <string>

#include "platform/exceptions.h"
#include "platform/object.h"
#include "script_engine/script_object.h"
#include "script_engine/script_tools.h"

// Handler lambdas in the engine's handler forms.
#define FS_METHOD \
  [=]([[maybe_unused]] TObject * Inst, [[maybe_unused]] TClassRef Cls, [[maybe_unused]] const std::string& Name, \
      [[maybe_unused]] TfsMethodHelper* C) -> Variant
#define FS_GETTER \
  [=]([[maybe_unused]] TObject * Inst, [[maybe_unused]] TClassRef Cls, [[maybe_unused]] const std::string& Name) -> Variant
#define FS_SETTER                                                                                           \
  [=]([[maybe_unused]] TObject * Inst, [[maybe_unused]] TClassRef Cls, [[maybe_unused]] const std::string& Name, \
      [[maybe_unused]] const Variant& Value)

// The instance a member was called on (already checked to be of the
// registering class); nil raises.
template <class T>
T* Self(TObject* Inst) {
  if (!Inst) throw EInvalidPointer("Invalid pointer operation");
  return static_cast<T*>(Inst);
}

// Parameter Index's value as a handler that may be called directly
// (TfsMethodHelper::Direct) reads it: the argument where it is during such
// a call, else the parameter's value in place.
inline const Variant& DirectParam(TfsMethodHelper* C, int Index) {
  if (const TfsDirectArg* args = C->DirectArgs) return args[Index].Get();
  return C->ParamValueRef(Index);
}
// The argument Index of a direct call, nil otherwise (its Text or Items,
// when set, read without making the value).
inline const TfsDirectArg* DirectArgOf(TfsMethodHelper* C, int Index) {
  return C->DirectArgs ? &C->DirectArgs[Index] : nullptr;
}

inline std::string StrParam(TfsMethodHelper* C, int Index) { return VarToStr(C->ParamValueRef(Index)); }
inline int32_t IntParam(TfsMethodHelper* C, int Index) { return C->GetParamValue(Index).AsInteger(); }
// An object argument of class T; nil allowed unless Required.
template <class T>
T* ObjParam(TfsMethodHelper* C, int Index, bool Required = false) {
  auto* o = static_cast<T*>(C->GetParamObject(Index, T::StaticClass()));
  if (!o && Required) throw EInvalidPointer("Invalid pointer operation");
  return o;
}

// A class the module registers; raises when the name is known already.
TfsClassVariable* NewClass(TfsScript& G, TClassRef Cls, const std::string& Ancestor,
                           const std::string& Category = "");
// Registers through Fill with Module as the global script's current owner;
// on failure takes back what was registered and raises.
void RegisterModule(TObject* Module, const std::function<void(TfsScript& Global)>& Fill);
// Frees the module's items when the global script still exists.
void UnregisterModule(TObject* Module);

// The engine with its library, at program start: the event adapters, then,
// as the global script is made (at its first use), the system functions,
// the standard classes and the database classes (which name the standard
// classes as ancestors). Calling it again changes nothing until
// EndScriptLibrary.
void StartScriptLibrary();
// Frees the modules in reverse order, the adapters, then ends the engine.
void EndScriptLibrary();
