#pragma once
// How registrators publish the program's classes and functions into a
// session's global script: the calls a handler sees (TJ3Call, with the
// argument conversions), the shared handlers that pick a branch by the
// registering class and the upper-cased member name, the conversions of
// results, and the two "not implemented" errors of declared members that
// have no branch. The document binding and every registrator of the script
// library use this one copy.
//
// How a registrator publishes members
// -----------------------------------
// A registrator derives from TJ3SessionRTTIRegistrator (session/
// session_registries.h) and overrides Register. There it makes a TJ3Binding
// on the session's script (ScriptOf) and adds items in the order the
// registrator lists them; a repeated name raises the script's duplicate
// error and stops the session's construction. Each declaration text is
// registered exactly as written (spacing and defaults included). A branch
// is a lambda taking the call; a member declared without one (nullptr)
// compiles in scripts and raises the not-implemented error when it runs.
// Handlers may capture the registrator: it outlives the session's script.
//
//   void TJ3LogRTTI::Register() {
//     TJ3Binding b(*ScriptOf(Session()));
//     b.Enum("TLogEventType", "evtInformation, evtWarning, evtError, evtSuccess");
//     b.Class(TJ3Log::StaticClass(), "TComponent", "J3")
//         .Procedure("procedure Info(const Message, Source: string; const Description: string = '')",
//                    [](const TJ3Call& c) { c.Self<TJ3Log>().Info(c.Str(0), c.Str(1), c.Str(2)); })
//         .Method("procedure Trace(const Message: string)", nullptr)  // raises when called
//         .Property("Name", "string", [](const TJ3Call& c) { return StrResult(c.Self<TJ3Log>().Name()); });
//     b.Function("function J3Session: TJ3Session",
//                [this](const TJ3Call&) { return ObjResult(Session()); });
//   }
//
// The rules of a call (tested in script_library/tests/binding_mechanism_test.cpp):
//   | case                                         | behaviour                                     |
//   | member registered on an ancestor, called on  | the branch sees the ancestor as ClassType and |
//   | a descendant object                          | the descendant object as Instance             |
//   | constructor called on a class reference      | Instance nil, ClassType the class named in    |
//   |                                              | the call (Create makes that class)            |
//   | object argument or instance of a dead handle | EInvalidCast of the handle table; nil for 0   |
//   | or of another class                          | and Null (an instance must not be nil)        |
//   | method name without a branch                 | "Функция "NAME" не реализована." (global) or  |
//   |                                              | "Метод "NAME" для класса "C" не реализован."  |
//   | property name without a getter branch        | "Свойство "NAME" для класса "C" не            |
//   |                                              | реализовано."                                 |
//   | class name already known up the chain        | the class and its members are skipped         |
//   | "function Name" without a result type        | registered as a Variant function              |
//   | property type text naming no type            | typed by its first word, the text kept        |
//   | ("string read GetAsString")                  |                                               |
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/object.h"
#include "platform/types.h"
#include "platform/variant.h"
#include "script_engine/script_items.h"

class TfsScript;
class TfsClassVariable;
class TfsRecordVariable;
class TJ3Session;

// ClassType null: "Функция "Name" не реализована."; else the method form.
[[noreturn]] void RaiseNotImplemented(const std::string& Name, TClassRef ClassType);
[[noreturn]] void RaisePropertyNotImplemented(const std::string& PropertyName, const std::string& ClassName);

// The session's global script; raises when the session has none.
TfsScript* ScriptOf(TJ3Session* Session);

// One call of a member as its branch sees it. Arguments are read by
// position (0 the first declared parameter); omitted trailing ones already
// hold their declared defaults.
class TJ3Call {
 public:
  TJ3Call(TObject* AInstance, TClassRef AClassType, const std::string& AName, TfsCustomVariable* ACaller,
          const Variant* AValue = nullptr)
      : Instance(AInstance), ClassType(AClassType), Name(AName), Caller(ACaller), FValue(AValue) {}

  Variant Var(int Index) const;               // unchanged
  std::string Str(int Index) const;           // variant to text
  std::u16string Wide(int Index) const;       // variant to wide text
  int32_t Int(int Index) const;               // variant to integer (also enumerations)
  bool Bool(int Index) const;                 // variant to Boolean
  double Float(int Index) const;              // variant to double (also TDateTime)
  // An object argument: live and of class T or a descendant; nil for 0 / Null.
  template <class T>
  T* Obj(int Index) const {
    return static_cast<T*>(ObjOf(Var(Index), T::StaticClass()));
  }
  // Writes a var parameter back; the engine copies it to the caller's variable.
  void SetVar(int Index, const Variant& Value) const;

  // The object the member was called on, checked as an object argument is;
  // nil raises.
  template <class T>
  T& Self() const {
    return *static_cast<T*>(SelfOf(T::StaticClass()));
  }
  // The value a property setter or an indexed property's ".SET" stores.
  const Variant& Value() const;

  TObject* Instance;
  TClassRef ClassType;  // the registering class; nil for a global routine
  const std::string& Name;  // upper case; "NAME.GET" / "NAME.SET" for an indexed property
  TfsCustomVariable* Caller;

  static TObject* ObjOf(const Variant& V, TClassRef Cls);

 private:
  TObject* SelfOf(TClassRef Cls) const;
  const Variant* FValue;
};

using TJ3Branch = std::function<Variant(const TJ3Call&)>;
using TJ3SetBranch = std::function<void(const TJ3Call&)>;
// A branch of a procedure: nothing to answer.
using TJ3ProcBranch = std::function<void(const TJ3Call&)>;

// Results, as scripts expect their types.
inline Variant IntResult(int32_t V) { return Variant(V); }
inline Variant WordResult(uint16_t V) { return Variant(V); }
inline Variant CardinalResult(uint32_t V) { return Variant(V); }
inline Variant BoolResult(bool V) { return Variant(V); }
inline Variant FloatResult(double V) { return Variant(V); }  // also TDateTime
inline Variant StrResult(std::string V) { return Variant(std::move(V)); }
inline Variant WideResult(std::u16string V) { return Variant(std::move(V)); }
Variant ObjResult(TObject* V);  // the handle; 0 for nil

// SetBitsOf (a set argument's bits) is the engine's, script_items.h.

// The members of one class, all served by the binding's shared handlers.
class TJ3ClassBinding {
 public:
  TJ3ClassBinding(class TJ3Binding& ABinding, TfsClassVariable* AItem) : FBinding(&ABinding), FItem(AItem) {}
  TJ3ClassBinding& Constructor(const std::string& Declaration, TJ3Branch Branch);
  TJ3ClassBinding& Method(const std::string& Declaration, TJ3Branch Branch);
  TJ3ClassBinding& Procedure(const std::string& Declaration, TJ3ProcBranch Branch);
  // No Setter: read-only. A Getter of nullptr raises the property error.
  TJ3ClassBinding& Property(const std::string& Name, const std::string& TypeName, TJ3Branch Getter,
                            TJ3SetBranch Setter = nullptr);
  // The branch sees "NAME.GET" or "NAME.SET" (value in Value()); arguments
  // are the indexes.
  TJ3ClassBinding& IndexProperty(const std::string& Name, const std::string& ParamTypes,
                                 const std::string& TypeName, TJ3Branch Branch);
  TJ3ClassBinding& DefaultProperty(const std::string& Name, const std::string& ParamTypes,
                                   const std::string& TypeName, TJ3Branch Branch);
  // The adapter registered for AdapterTypeName (raises when there is none).
  TJ3ClassBinding& Event(const std::string& Name, const std::string& AdapterTypeName);
  // Nil when the class was skipped (its name was known already).
  TfsClassVariable* Item() const { return FItem; }

 private:
  TJ3Binding* FBinding;
  TfsClassVariable* FItem;
};

// Registration into one script. Copies share their handler tables; the
// handlers live as long as the items that hold them.
class TJ3Binding {
 public:
  explicit TJ3Binding(TfsScript& AScript);

  TfsScript& Script() const { return *FScript; }
  void Function(const std::string& Declaration, TJ3Branch Branch, const std::string& Category = "");
  void Procedure(const std::string& Declaration, TJ3ProcBranch Branch, const std::string& Category = "");
  TJ3ClassBinding Class(TClassRef Class, const std::string& Ancestor, const std::string& Category = "");
  // More members for a class this script registered already (a registrator
  // adding to an earlier one's class); skipped when the script has none.
  TJ3ClassBinding Extend(TClassRef Class);
  void Enum(const std::string& TypeName, const std::string& Names);
  void EnumSet(const std::string& TypeName, const std::string& Names);
  void Const(const std::string& Name, const std::string& TypeName, const Variant& Value);
  TfsRecordVariable* RecordType(const std::string& Name, Integer SizeInBytes);

  // The shared handlers: branch by registering class (identity), then by
  // name; no branch raises the not-implemented error.
  TfsCallMethodEvent MethodHandler() const;
  TfsGetValueEvent GetterHandler() const;
  TfsSetValueEvent SetterHandler() const;
  void AddMethodBranch(TClassRef Class, const std::string& UpperName, TJ3Branch Branch);
  void AddGetterBranch(TClassRef Class, const std::string& UpperName, TJ3Branch Branch);
  void AddSetterBranch(TClassRef Class, const std::string& UpperName, TJ3SetBranch Branch);

 private:
  struct TTables;
  TfsScript* FScript;
  std::shared_ptr<TTables> FTables;
};

// The upper-cased routine name of a declaration text ("function Foo(..." -> "FOO").
std::string DeclaredName(const std::string& Declaration);
