/*
 * Binds C++ branches to the script engine: a declaration is registered with TfsScript, and its
 * branch is filed in shared tables under the class and the upper-case name. The engine is given
 * shared handlers for methods, getters and setters. When a script uses a member, the handler looks
 * the branch up, wraps the arguments in a TJ3Call and runs it. A method or getter registered
 * without a branch is known to scripts but raises a not implemented error when used. TJ3Binding
 * registers globals, and the chainable TJ3ClassBinding registers class members.
 */
#include "documents/script_binding.h"

#include <map>
#include <utility>

#include "foundation/object_values.h"
#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "script_engine/script_event_adapters.h"
#include "script_engine/script_object.h"
#include "script_engine/script_tools.h"
#include "session/session.h"

void RaisePropertyNotImplemented(const std::string& PropertyName, const std::string& ClassName) {
  throw Exception(RU("Свойство \"") + PropertyName + RU("\" для класса \"") + ClassName + RU("\" не реализовано."));
}

void RaiseNotImplemented(const std::string& Name, TClassRef ClassType) {
  if (!ClassType) throw Exception(RU("Функция \"") + Name + RU("\" не реализована."));
  throw Exception(RU("Метод \"") + Name + RU("\" для класса \"") + ClassType->Name + RU("\" не реализован."));
}

TfsScript* ScriptOf(TJ3Session* Session) {
  // A null session and a global script of another type both give null here, so callers get a
  // usable script or an exception.
  auto* script = Session ? dynamic_cast<TfsScript*>(Session->GlobalScript()) : nullptr;
  if (!script) throw Exception("The session has no global script");
  return script;
}

// ---------------------------------------------------------------------------
// TJ3Call

Variant TJ3Call::Var(int Index) const {
  // Caller is null in calls made by the getter and setter handlers: a plain property has no
  // parameters, so every index is out of bounds there.
  if (!Caller) throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
  return Caller->GetParamValue(Index);
}

std::string TJ3Call::Str(int Index) const { return VarToStr(Var(Index)); }

std::u16string TJ3Call::Wide(int Index) const { return VarToWideStr(Var(Index)); }

int32_t TJ3Call::Int(int Index) const { return Var(Index).AsInteger(); }

bool TJ3Call::Bool(int Index) const { return Var(Index).AsBoolean(); }

double TJ3Call::Float(int Index) const { return Var(Index).AsDouble(); }

void TJ3Call::SetVar(int Index, const Variant& Value) const {
  if (!Caller) throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
  Caller->SetParamValue(Index, Value);
}

// The value being assigned comes from one of two places: SetterHandler passes it along for a plain
// property, while an indexed property keeps it in its method helper. With neither, a shared empty
// Variant is returned, so the reference stays valid.
const Variant& TJ3Call::Value() const {
  if (FValue) return *FValue;
  if (auto* m = dynamic_cast<TfsMethodHelper*>(Caller)) return m->SetValueHolder;
  static const Variant empty;
  return empty;
}

TObject* TJ3Call::ObjOf(const Variant& V, TClassRef Cls) {
  // The handle table checks that the object lives and is of Cls or below.
  return VarToObject(V, Cls);
}

TObject* TJ3Call::SelfOf(TClassRef Cls) const {
  if (!Instance) throw EInvalidPointer("Invalid pointer operation");
  if (!Instance->InheritsFrom(Cls)) throw EInvalidCast("Invalid class typecast");
  return Instance;
}

Variant ObjResult(TObject* V) { return ObjectToVar(V); }


// ---------------------------------------------------------------------------
// Shared handlers

struct TJ3Binding::TTables {
  using Key = std::pair<TClassRef, std::string>;
  // Also holds constructors and indexed properties. Global functions are filed under a null class.
  std::map<Key, TJ3Branch> Methods;
  std::map<Key, TJ3Branch> Getters;
  std::map<Key, TJ3SetBranch> Setters;
};

// The tables are shared with the handlers given to the script, so these go on working after the
// binding object is gone.
TJ3Binding::TJ3Binding(TfsScript& AScript) : FScript(&AScript), FTables(std::make_shared<TTables>()) {}

void TJ3Binding::AddMethodBranch(TClassRef Class, const std::string& UpperName, TJ3Branch Branch) {
  // An empty branch is not stored, so the handler finds nothing and raises the not implemented
  // error. Storing under an existing key replaces the earlier branch.
  if (Branch) FTables->Methods[{Class, UpperName}] = std::move(Branch);
}

void TJ3Binding::AddGetterBranch(TClassRef Class, const std::string& UpperName, TJ3Branch Branch) {
  if (Branch) FTables->Getters[{Class, UpperName}] = std::move(Branch);
}

void TJ3Binding::AddSetterBranch(TClassRef Class, const std::string& UpperName, TJ3SetBranch Branch) {
  if (Branch) FTables->Setters[{Class, UpperName}] = std::move(Branch);
}

TfsCallMethodEvent TJ3Binding::MethodHandler() const {
  std::shared_ptr<TTables> tables = FTables;
  return [tables](TObject* Instance, TClassRef ClassType, const std::string& MethodName, TfsMethodHelper* Caller) {
    // The member's own registering class and name: a constructor called on
    // a descendant arrives with the descendant as ClassType, an indexed
    // property with ".GET" / ".SET" after its name.
    TClassRef registered = Caller ? Caller->ClassRef : ClassType;
    const std::string& name = Caller ? Caller->UpperName : MethodName;
    // The class is matched exactly, without a search through ancestors, which is why the
    // registering class from Caller is needed.
    auto it = tables->Methods.find({registered, name});
    if (it == tables->Methods.end()) RaiseNotImplemented(MethodName, ClassType);
    return it->second(TJ3Call(Instance, ClassType, MethodName, Caller));
  };
}

TfsGetValueEvent TJ3Binding::GetterHandler() const {
  std::shared_ptr<TTables> tables = FTables;
  return [tables](TObject* Instance, TClassRef ClassType, const std::string& PropName) {
    // There is no helper to ask here, so ClassType and PropName must arrive just as Property filed
    // them: the registering class and the name in upper case.
    auto it = tables->Getters.find({ClassType, PropName});
    if (it == tables->Getters.end()) RaisePropertyNotImplemented(PropName, ClassType ? ClassType->Name : "");
    return it->second(TJ3Call(Instance, ClassType, PropName, nullptr));
  };
}

TfsSetValueEvent TJ3Binding::SetterHandler() const {
  std::shared_ptr<TTables> tables = FTables;
  return [tables](TObject* Instance, TClassRef ClassType, const std::string& PropName, const Variant& Value) {
    auto it = tables->Setters.find({ClassType, PropName});
    if (it == tables->Setters.end()) RaisePropertyNotImplemented(PropName, ClassType ? ClassType->Name : "");
    // The call refers to Value by address, which is valid until this handler returns; a branch
    // that needs the value later must copy it.
    it->second(TJ3Call(Instance, ClassType, PropName, nullptr, &Value));
  };
}

// ---------------------------------------------------------------------------
// Registration

namespace {
bool IsIdentChar(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_';
}
}  // namespace

// Skips the keyword and returns the next word in upper case: function Foo(A: Integer): String
// gives FOO. A declaration with no second word gives an empty string.
std::string DeclaredName(const std::string& Declaration) {
  size_t p = 0;
  auto skipSpaces = [&] {
    while (p < Declaration.size() && (Declaration[p] == ' ' || Declaration[p] == '\t')) ++p;
  };
  skipSpaces();
  while (p < Declaration.size() && IsIdentChar(Declaration[p])) ++p;  // the keyword
  skipSpaces();
  const size_t start = p;
  while (p < Declaration.size() && IsIdentChar(Declaration[p])) ++p;
  return UpperCase(Declaration.substr(start, p - start));
}

void TJ3Binding::Function(const std::string& Declaration, TJ3Branch Branch, const std::string& Category) {
  // The engine wants a result type; a function declared without one
  // ("function J3SessionComObject") answers a Variant.
  std::string declaration = Declaration;
  // The nine characters compared include the space, so procedures do not match. A colon or an
  // opening bracket leaves the text unchanged; function Foo becomes function Foo: Variant.
  if (UpperCase(declaration.substr(0, 9)) == "FUNCTION " && declaration.find(':') == std::string::npos &&
      declaration.find('(') == std::string::npos)
    declaration += ": Variant";
  TfsMethodHelper* m = FScript->AddMethod(declaration, MethodHandler(), Category);
  // The name comes from the helper so that the key equals the one MethodHandler looks up;
  // DeclaredName serves when AddMethod returns null.
  AddMethodBranch(nullptr, m ? m->UpperName : DeclaredName(Declaration), std::move(Branch));
}

namespace {
TJ3Branch AnswerNothing(TJ3ProcBranch Branch) {
  // An empty branch must stay empty: wrapped in the lambda it would count as present, and the call
  // would quietly do nothing instead of raising.
  if (!Branch) return nullptr;
  return [Branch = std::move(Branch)](const TJ3Call& c) {
    Branch(c);
    return Variant();
  };
}
}  // namespace

void TJ3Binding::Procedure(const std::string& Declaration, TJ3ProcBranch Branch, const std::string& Category) {
  Function(Declaration, AnswerNothing(std::move(Branch)), Category);
}

TJ3ClassBinding TJ3Binding::Class(TClassRef Class, const std::string& Ancestor, const std::string& Category) {
  return TJ3ClassBinding(*this, FScript->AddClass(Class, Ancestor, Category));
}

// Finds a class this script already has, to add members to it. When the name is unknown or belongs
// to another class the result has no item, and every member added through it is skipped.
TJ3ClassBinding TJ3Binding::Extend(TClassRef Class) {
  TfsClassVariable* item = Class ? dynamic_cast<TfsClassVariable*>(FScript->FindLocal(Class->Name)) : nullptr;
  return TJ3ClassBinding(*this, item && item->ClassRef == Class ? item : nullptr);
}

void TJ3Binding::Enum(const std::string& TypeName, const std::string& Names) { FScript->AddEnum(TypeName, Names); }

void TJ3Binding::EnumSet(const std::string& TypeName, const std::string& Names) {
  FScript->AddEnumSet(TypeName, Names);
}

void TJ3Binding::Const(const std::string& Name, const std::string& TypeName, const Variant& Value) {
  FScript->AddConst(Name, TypeName, Value, false);
}

TfsRecordVariable* TJ3Binding::RecordType(const std::string& Name, Integer SizeInBytes) {
  return FScript->AddRecordType(Name, SizeInBytes);
}

TJ3ClassBinding& TJ3ClassBinding::Constructor(const std::string& Declaration, TJ3Branch Branch) {
  if (!FItem) return *this;
  TfsMethodHelper* m = FItem->AddConstructor(Declaration, FBinding->MethodHandler());
  FBinding->AddMethodBranch(FItem->ClassRef, m->UpperName, std::move(Branch));
  return *this;
}

TJ3ClassBinding& TJ3ClassBinding::Method(const std::string& Declaration, TJ3Branch Branch) {
  if (!FItem) return *this;
  TfsMethodHelper* m = FItem->AddMethod(Declaration, FBinding->MethodHandler());
  FBinding->AddMethodBranch(FItem->ClassRef, m->UpperName, std::move(Branch));
  return *this;
}

TJ3ClassBinding& TJ3ClassBinding::Procedure(const std::string& Declaration, TJ3ProcBranch Branch) {
  return Method(Declaration, AnswerNothing(std::move(Branch)));
}

TJ3ClassBinding& TJ3ClassBinding::Property(const std::string& Name, const std::string& TypeName, TJ3Branch Getter,
                                           TJ3SetBranch Setter) {
  if (!FItem) return *this;
  // Without a setter the engine gets an empty event in place of the write handler. A missing
  // getter still gets its handler, which raises when the property is read.
  const bool writable = static_cast<bool>(Setter);
  TfsPropertyHelper* p = FItem->AddProperty(Name, TypeName, FBinding->GetterHandler(),
                                            writable ? FBinding->SetterHandler() : TfsSetValueEvent());
  // A type text that names no type ("string read GetAsString") types the
  // property by its first word; the text itself stays as registered.
  const size_t space = TypeName.find(' ');
  // The text before the first space is used: for string read GetAsString that is string. A type
  // name with a space that the script knows is left alone.
  if (space != std::string::npos && !FBinding->Script().Find(TypeName))
    p->Typ = TypeCodeOf(&FBinding->Script(), TypeName.substr(0, space));
  FBinding->AddGetterBranch(FItem->ClassRef, UpperCase(Name), std::move(Getter));
  FBinding->AddSetterBranch(FItem->ClassRef, UpperCase(Name), std::move(Setter));
  return *this;
}

// One branch serves reading and writing. It can tell them apart by the method name, which ends in
// .GET or .SET, and takes the assigned value from TJ3Call::Value.
TJ3ClassBinding& TJ3ClassBinding::IndexProperty(const std::string& Name, const std::string& ParamTypes,
                                                const std::string& TypeName, TJ3Branch Branch) {
  if (!FItem) return *this;
  TfsMethodHelper* m = FItem->AddIndexProperty(Name, ParamTypes, TypeName, FBinding->MethodHandler(), false);
  FBinding->AddMethodBranch(FItem->ClassRef, m->UpperName, std::move(Branch));
  return *this;
}

TJ3ClassBinding& TJ3ClassBinding::DefaultProperty(const std::string& Name, const std::string& ParamTypes,
                                                  const std::string& TypeName, TJ3Branch Branch) {
  if (!FItem) return *this;
  TfsMethodHelper* m = FItem->AddDefaultProperty(Name, ParamTypes, TypeName, FBinding->MethodHandler(), false);
  FBinding->AddMethodBranch(FItem->ClassRef, m->UpperName, std::move(Branch));
  return *this;
}

TJ3ClassBinding& TJ3ClassBinding::Event(const std::string& Name, const std::string& AdapterTypeName) {
  if (!FItem) return *this;
  TfsEventClassRef adapter = FindEventClass(AdapterTypeName);
  // An unknown adapter name is reported at registration, not when the event is first used.
  if (!adapter) throw Exception("No event adapter for " + AdapterTypeName);
  FItem->AddEvent(Name, adapter);
  return *this;
}
