#pragma once
// Script items: everything a script can name is an item (variables,
// constants, types, routines, parameters, registered host classes and
// records, and their members), plus the contract between the engine and the
// host handlers that serve registered routines, methods, properties and
// record fields.
//
// Ownership: an item is owned by the item table of its script (TfsScript),
// by its parent item's child list (parameters, enumeration elements) or by a
// class or record item's member or field list, and frees its own children.
// The parent item, parent value and owning script of a member item are set
// by the evaluation for one use only. Objects reach scripts as handles of the
// process-wide object table (foundation/object_values.h), never as
// addresses; a class reference travels as a negative Integer of the engine's
// class-reference table (ClassRefToVariant), which no object lookup accepts.
//
// Rules chosen here where the item rules leave them open (tested in
// tests/script_object_test.cpp):
//   | case                                       | behaviour                                     |
//   | class item used without an argument        | its class reference (ClassRefToVariant); the  |
//   |                                            | constructor member makes the object           |
//   | property without a reader                  | reads Null, calls nothing (also for Boolean)  |
//   | RTTI read of a 64-bit integer property     | the Int64 value (read and written, not Null)  |
//   | RTTI read of an ordinal beyond 32 bits     | an Int64 value                                |
//   | RTTI read or write on a nil object (0)     | the platform's property error; no memory read |
//   | RTTI write of a number to a set property   | only the bits of the set's elements are kept  |
//   | parameter index beyond the parameters      | EListError "List index out of bounds (%d)"    |
//   | object parameter or parent value that is a | EInvalidCast from the handle table            |
//   | dead handle or of another class            |                                               |
//   | record value smaller than the record type  | Exception "Record value expected" (the        |
//   | (or no byte array) at a field access       | handler never sees a short buffer)            |
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/object.h"
#include "platform/object_memo.h"
#include "platform/rtti.h"
#include "platform/types.h"
#include "platform/variant.h"

class TObjectMemo;
class TfsScript;
// A script recursion beyond the engine's depth limit.
ZARVO_EXCEPTION(EStackOverflow, Exception)
class TfsCustomVariable;
class TfsMethodHelper;
class TfsParamItem;
class TfsIntRoutine;

// "Auto": an item whose type comes from the first value it takes.
inline bool IsAutoTypeName(const std::string& Name) { return Name.size() == 4 && Name == "Auto"; }

// The fourteen type codes.
enum TfsVarType : uint8_t {
  fvtInt = 0,
  fvtBool = 1,
  fvtFloat = 2,
  fvtChar = 3,
  fvtString = 4,
  fvtClass = 5,        // object of a registered class; type name = class name
  fvtArray = 6,
  fvtVariant = 7,      // also "Auto" and "Pointer"
  fvtEnum = 8,         // enumeration or set; type name = its type
  fvtConstructor = 9,  // constructor result
  fvtClassRef = 10,    // the registered class itself
  fvtDecimal = 11,     // a BCD Variant
  fvtWideString = 12,
  fvtRecord = 13       // type name = record type
};

// The value a declared variable (and a function's Result) of the type code
// starts with: 0 for numbers and objects, False, '' for texts, else Null.
Variant InitialValueOf(TfsVarType Typ);

// Host handlers. Instance is nil for a global routine or when the value
// before the member is Null; for a constructor called on a class reference
// it is nil and ClassType is the class named in the call.
using TfsCallMethodEvent = std::function<Variant(TObject* Instance, TClassRef ClassType,
                                                 const std::string& MethodName, TfsMethodHelper* Caller)>;
using TfsGetValueEvent = std::function<Variant(TObject* Instance, TClassRef ClassType, const std::string& PropName)>;
using TfsSetValueEvent = std::function<void(TObject* Instance, TClassRef ClassType, const std::string& PropName,
                                            const Variant& Value)>;
using TfsGetRecordFieldEvent = std::function<Variant(void* RecordData, const std::string& FieldTypeName,
                                                     const std::string& FieldName)>;
using TfsSetRecordFieldEvent = std::function<void(void* RecordData, const std::string& FieldTypeName,
                                                  const std::string& FieldName, const Variant& Value)>;

// A class reference as a value and back (nullptr for any other value).
Variant ClassRefToVariant(TClassRef Class);
TClassRef VariantToClassRef(const Variant& Value);

// Base of items and statements: a source position and owned children.
class TfsItemList : public TObject {
  ZARVO_CLASS(TfsItemList, TObject)
  TfsItemList() = default;
  ~TfsItemList() override;
  TfsItemList(const TfsItemList&) = delete;
  TfsItemList& operator=(const TfsItemList&) = delete;

  virtual void Clear();  // frees every child
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  void Add(TfsItemList* Item);  // takes ownership
  // Takes Item out without freeing it; its former index, -1 when absent.
  Integer Remove(TfsItemList* Item);
  TfsItemList* ItemAt(Integer Index) const {
    if (Index < 0 || Index >= Count()) RaiseIndexError(Index);
    return FItems[static_cast<size_t>(Index)];
  }

  std::string SourcePos;  // "line:column" of the declaration

 protected:
  [[noreturn]] static void RaiseIndexError(Integer Index);
  std::vector<TfsItemList*> FItems;
};

class TfsCustomVariable : public TfsItemList {
  ZARVO_CLASS(TfsCustomVariable, TfsItemList)
  TfsCustomVariable(const std::string& AName, TfsVarType ATyp, const std::string& ATypeName);

  virtual void SetValue(const Variant& Value);
  virtual Variant GetValue();
  virtual std::string GetSignatureText();
  virtual std::string GetDeclarationText();
  virtual std::string GetCallText(bool WithParams);

  // "Integer", "Extended", ... as the builder's messages show a type.
  std::string GetTypeText() const;
  std::string GetPropertyTypeText() const;
  // "(a: Integer; ...)" forms; see the description rules in the .cpp.
  std::string GetParamsText(bool Bracketed, bool Typed, bool Defaulted) const;

  // The parameters (the children), 0-based in declaration order.
  TfsParamItem* GetParamItem(Integer Index) const;
  // The same for an index known to be in range (the interpreter's calls).
  TfsParamItem* ParamAt(Integer Index) const;
  Variant GetParamValue(Integer Index) const;
  // The parameter's value where it is kept (no copy); valid until the
  // parameter is set again.
  const Variant& ParamValueRef(Integer Index) const;
  TObject* GetParamObject(Integer Index, TClassRef Cls = TObject::StaticClass()) const;
  void SetParamValue(Integer Index, const Variant& Value);
  Integer RequiredParamCount() const;
  void AddParam(TfsParamItem* Param);  // takes ownership

  TObject* Owner = nullptr;
  bool IsReadOnly = false;
  std::string Name;
  bool NeedResult = true;
  TfsCustomVariable* RefItem = nullptr;
  TfsVarType Typ;
  std::string TypeName;
  Variant Value;
  TfsScript* Script = nullptr;
  std::string UnitName;
  bool IsForm = false;
  bool IsInterface = false;
};

class TfsVariable : public TfsCustomVariable {
  ZARVO_CLASS(TfsVariable, TfsCustomVariable)
  using TfsCustomVariable::TfsCustomVariable;
  std::string GetDeclarationText() override;
};

// Keeps its value as native text.
class TfsStringVariable : public TfsVariable {
  ZARVO_CLASS(TfsStringVariable, TfsVariable)
  using TfsVariable::TfsVariable;
  void SetValue(const Variant& Value) override;
  Variant GetValue() override;
  std::string Str;
};

class TfsWideStringVariable : public TfsVariable {
  ZARVO_CLASS(TfsWideStringVariable, TfsVariable)
  using TfsVariable::TfsVariable;
  void SetValue(const Variant& Value) override;
  Variant GetValue() override;
  std::u16string Str;
};

class TfsTypeVariable : public TfsCustomVariable {
  ZARVO_CLASS(TfsTypeVariable, TfsCustomVariable)
  using TfsCustomVariable::TfsCustomVariable;
  std::string GetDeclarationText() override;
};

// Enumeration and set types; their elements are the children.
class TfsEnumVariable : public TfsVariable {
  ZARVO_CLASS(TfsEnumVariable, TfsVariable)
  using TfsVariable::TfsVariable;
  TfsCustomVariable* Element(Integer Index) const { return static_cast<TfsCustomVariable*>(ItemAt(Index)); }
};

class TfsEnumSetVariable : public TfsEnumVariable {
  ZARVO_CLASS(TfsEnumSetVariable, TfsEnumVariable)
  using TfsEnumVariable::TfsEnumVariable;
};

class TfsParamItem final : public TfsCustomVariable {
  ZARVO_CLASS(TfsParamItem, TfsCustomVariable)
  TfsParamItem(const std::string& AName, TfsVarType ATyp, const std::string& ATypeName, bool AIsOptional,
               bool AIsVarParam);
  std::string GetDefaultValueText() const;
  bool IsOptional;
  bool IsVarParam;
  Variant DefValue = Null();
};

inline TfsParamItem* TfsCustomVariable::ParamAt(Integer Index) const {
  return static_cast<TfsParamItem*>(FItems[static_cast<size_t>(Index)]);
}

class TfsUsersUnit : public TfsCustomVariable {
  ZARVO_CLASS(TfsUsersUnit, TfsCustomVariable)
  using TfsCustomVariable::TfsCustomVariable;
};

class TfsCustomExpression : public TfsCustomVariable {
  ZARVO_CLASS(TfsCustomExpression, TfsCustomVariable)
  using TfsCustomVariable::TfsCustomVariable;
};

// A routine of the script: its local scope is a script of its own whose
// parent is the declaring script. Parameters are both the item's children
// and entries of the local scope; the local scope never frees them.
class TfsProcVariable : public TfsCustomVariable {
  ZARVO_CLASS(TfsProcVariable, TfsCustomVariable)
  TfsProcVariable(const std::string& AName, TfsVarType ATyp, const std::string& ATypeName, TfsScript* AParent,
                  bool AIsFunc = true);
  ~TfsProcVariable() override;
  // Runs the routine body; a function gives its Result.
  Variant GetValue() override;
  Variant Run();  // GetValue's steps (the interpreter's calls)
  // Run's steps for a call while the routine runs already (recursion): its
  // scope's holder is known and the routine stays executing.
  Variant RunAgain();
  std::string GetDeclarationText() override;
  std::string GetCallText(bool WithParams) override;
  TfsScript* Prog() const { return FProg; }
  bool IsFunc() const { return FIsFunc; }
  bool Executing = false;
  // What a recursive call saves of the local scope: the values kept in the
  // items (variables and parameters), then the variables kept as native
  // text. Made again after the scope's items change (the scope clears
  // CurrentLayout); a layout in use by a running call stays alive until the
  // routine item dies.
  struct TLocalsLayout {
    std::vector<Variant*> Values;
    std::vector<TfsCustomVariable*> Texts;
    // A few values and no texts: a call keeps them on the stack (Values
    // read without the vector's steps).
    bool Few = false;
    size_t FewCount = 0;
    Variant* const* FewValues = nullptr;
    // Exactly two values and no texts, the routine's one parameter among
    // them (with the Result, or another local): the parameter's value
    // first, then the other; else nil.
    Variant* Pair[2] = {nullptr, nullptr};
    // With Pair the parameter and the Result: the body as integer code
    // (script_int_routine.h), looked for at the first recursive call; nil
    // when the body is not of its shape. IntGaveUp: a run of the code gave
    // up while the routine runs (its recursive calls then take the usual
    // way until the outermost call ends).
    bool IntKnown = false;
    bool IntGaveUp = false;
    std::shared_ptr<const TfsIntRoutine> Int;
  };
  std::vector<std::unique_ptr<TLocalsLayout>> LocalsLayouts;
  TLocalsLayout* CurrentLayout = nullptr;  // the last of LocalsLayouts
  // A recursive call with Layout (Pair set, both Integer values), the
  // parameter's value Param and the Result's Result: the Result the call
  // gives, by the body's integer code; false: the usual way (nothing changed).
  bool RunAsInts(TLocalsLayout* Layout, int64_t Param, int64_t Result, int64_t& Out);
  bool RunsQuiet() const;  // while it runs: no statement of its scope reports to a run-line holder
  // The same call's code when its scope reports to a run-line holder
  // (TfsIntRoutine::RunHeld), usable now; nil: the usual way.
  const TfsIntRoutine* HeldCode(TLocalsLayout* Layout);
  Variant ResultValue();  // the Result the routine gives after its body (as a call ends)

 private:
  Variant RunResult();  // after the body: the Result a function gives
  TfsScript* FProg;
  bool FIsFunc;
  // Whether the Result item (RefItem) keeps its value in Value, found again
  // when RefItem changes.
  TfsCustomVariable* FResultItem = nullptr;
  bool FResultPlain = false;
};

// Member items: the item and value before the member in a member access.
class TfsCustomHelper : public TfsCustomVariable {
  ZARVO_CLASS(TfsCustomHelper, TfsCustomVariable)
  using TfsCustomVariable::TfsCustomVariable;
  TfsCustomVariable* ParentRef = nullptr;
  Variant ParentValue;
};

// An argument of a library routine's direct call (TfsMethodHelper::Direct):
// its value where it is kept (a constant; a variable when no argument of
// the call is computed) or computed into the call's room; a text
// variable's text in place; or an array constructor's elements (each such
// a value), whose array is made only when the handler asks for the value
// itself. Made by the call, which frees Made.
struct TfsDirectArg {
  const Variant* Value;
  const std::string* Text;
  const Variant* const* Items;
  size_t Count;
  mutable Variant* Made;  // the value made from Text or Items, once asked for
  // The argument's value as the parameter would hold it.
  const Variant& Get() const {
    if (Value) return *Value;
    return MakeValue();
  }

 private:
  const Variant& MakeValue() const;
};

class TfsMethodHelper : public TfsCustomHelper {
  ZARVO_CLASS(TfsMethodHelper, TfsCustomHelper)
  // Parses Syntax (a declaration text) in Script and takes its parameters.
  TfsMethodHelper(const std::string& Syntax, TfsScript* AScript);
  void SetValue(const Variant& Value) override;
  Variant GetValue() override;
  // GetValue, the parent value's handle looked up through Memo when one is given.
  Variant ValueFor(TObjectMemo* Memo);
  std::string GetSignatureText() override;
  std::string GetDeclarationText() override;
  std::string GetCallText(bool WithParams) override;

  std::string Category;
  TClassRef ClassRef = nullptr;
  std::string Description;
  bool IndexMethod = false;
  TfsCallMethodEvent OnCall;
  std::string Syntax;
  std::string UpperName;
  Variant SetValueHolder;  // the value an indexed-property ".SET" call stores
  // A library routine whose handler reads its arguments through DirectArg
  // (script_lib_support.h) may be called directly: a call of it by name
  // with nothing to give back (no var parameter, none converted on the way
  // in) sets no parameter and passes the arguments as DirectArgs, one per
  // parameter, for the call's time (nil otherwise).
  Variant (*Direct)(TfsMethodHelper* Caller) = nullptr;
  const TfsDirectArg* DirectArgs = nullptr;
  // A class method whose OnCall reads its arguments through DirectArg and
  // nothing of its use but the instance it is given (no parent item or
  // value): a call of it on the value before it (not the member an
  // assignment sets through) passes the arguments as DirectArgs and sets
  // neither its parameters nor its parent value. Index properties and
  // constructors never go this way.
  bool DirectMethod = false;
  // A direct method that only looks up (FieldByName): called on the same
  // instance with the same constant arguments it gives the same value (or
  // raises the same) while LookupStamp(instance) stays; nil for the others.
  // Its call there gives the value the last call gave (script_direct_calls.h).
  uint64_t (*LookupStamp)(TObject* Instance) = nullptr;
  bool CallsDirectly() const { return DirectMethod && !IndexMethod && Typ != fvtConstructor && OnCall; }
  // The instance and class OnCall is given for Parent, the value before the
  // member (nil for Null, Unassigned and a class reference, whose class
  // ClassType then is); a dead or mistyped handle raises. A handle is
  // looked up through Memo when one is given.
  TObject* InstanceFor(const Variant& Parent, TClassRef& ClassType, TObjectMemo* Memo = nullptr) const {
    int64_t handle;
    if (Memo && VarType(Parent) == varInteger && Parent.GetPlainInt(handle) && handle >= 0) {
      ClassType = ClassRef;
      return Memo->Find(static_cast<int32_t>(handle), ClassRef ? ClassRef : TObject::StaticClass());
    }
    return InstanceOf(Parent, ClassType, Memo);
  }
  // A general call's OnCall: DirectArgs cleared around it (an outer direct
  // call of the same member may be under way), then as they were.
  Variant CallHandler(TObject* Instance, TClassRef ClassType, const std::string& MethodName) {
    if (!DirectArgs) return OnCall(Instance, ClassType, MethodName, this);
    return CallHandlerAside(Instance, ClassType, MethodName);
  }

 private:
  TObject* InstanceOf(const Variant& Parent, TClassRef& ClassType, TObjectMemo* Memo) const;
  [[gnu::noinline]] Variant CallHandlerAside(TObject* Instance, TClassRef ClassType, const std::string& MethodName);
};

// A set value: an array of member values (1, 2, 4, ...) or their bits as one
// number; anything else is the empty set.
uint64_t SetBitsOf(const Variant& Value);

class TfsPropertyHelper : public TfsCustomHelper {
  ZARVO_CLASS(TfsPropertyHelper, TfsCustomHelper)
  TfsPropertyHelper(const std::string& AName, TfsVarType ATyp, const std::string& ATypeName);
  void SetValue(const Variant& Value) override;
  Variant GetValue() override;
  // GetValue for the object Parent holds (ParentValue left as it is); its
  // handle looked up through Memo when one is given.
  Variant ValueOf(const Variant& Parent, TObjectMemo* Memo = nullptr);
  std::string GetDeclarationText() override;

  TClassRef ClassRef = nullptr;
  bool IsPublished = false;  // served through the RTTI table
  const TPropInfo* PropInfo = nullptr;
  TfsGetValueEvent OnGetValue;
  TfsSetValueEvent OnSetValue;
  std::string UpperName;
};

class TfsRecordHelper : public TfsCustomHelper {
  ZARVO_CLASS(TfsRecordHelper, TfsCustomHelper)
  TfsRecordHelper(const std::string& AName, TfsVarType ATyp, const std::string& ATypeName, Integer ARecordSize);
  void SetValue(const Variant& Value) override;
  Variant GetValue() override;

  TfsGetRecordFieldEvent OnGetValue;
  TfsSetRecordFieldEvent OnSetValue;
  std::string UpperName;
  Integer RecordSize;
};

// An event member: assigning a routine's name attaches it through an adapter
// (script_event_adapters.h, which holds SetValue and GetValue); 0 empties
// the event; reading gives ''.
struct TfsEventClass;
class TfsEventHelper : public TfsCustomHelper {
  ZARVO_CLASS(TfsEventHelper, TfsCustomHelper)
  TfsEventHelper(const std::string& AName, const std::string& AAdapterClassName);
  std::string GetDeclarationText() override;
  void SetValue(const Variant& Value) override;
  Variant GetValue() override;
  TClassRef ClassRef = nullptr;
  std::string AdapterClassName;
  // Nil: the adapter registered for the event's type name.
  const TfsEventClass* AdapterClass = nullptr;
};

// The system indexing items "__StringHelper", "__WideStringHelper" and
// "__ArrayHelper" registered in every script.
class TfsSystemHelper : public TfsCustomHelper {
  ZARVO_CLASS(TfsSystemHelper, TfsCustomHelper)
  using TfsCustomHelper::TfsCustomHelper;
};
// Characters: the parent value as text, parameter 0 the 1-based index.
class TfsStringHelper : public TfsSystemHelper {
  ZARVO_CLASS(TfsStringHelper, TfsSystemHelper)
  TfsStringHelper();
  Variant GetValue() override;
  void SetValue(const Variant& AValue) override;
  // The character of Text at Index (1-based) as a one-character text, and
  // its replacement by the first character of AValue's text (Text becomes
  // the changed text); what GetValue and SetValue do with the parent value.
  static Variant ReadChar(const Variant& Text, const Variant& Index);
  static void WriteChar(Variant& Text, const Variant& Index, const Variant& AValue);
};
class TfsWideStringHelper : public TfsSystemHelper {
  ZARVO_CLASS(TfsWideStringHelper, TfsSystemHelper)
  TfsWideStringHelper();
  Variant GetValue() override;  // the character's code
  void SetValue(const Variant& AValue) override;
};
// Elements of the parent variable's or parameter's array in place, 1 to 3
// dimensions; an element written into the array a member before it gave
// (an object's property) is handed back to that member.
class TfsArrayHelper : public TfsSystemHelper {
  ZARVO_CLASS(TfsArrayHelper, TfsSystemHelper)
  TfsArrayHelper();
  Variant GetValue() override;
  void SetValue(const Variant& AValue) override;
  // An element of Array by three index values (those beyond its dimensions
  // unread); what GetValue and SetValue do with the parameters' values.
  static Variant ReadItem(const Variant& Array, const Variant* const* Indexes);
  // false: no element written (not an array of 1 to 3 dimensions).
  static bool WriteItem(Variant& Array, const Variant* const* Indexes, const Variant& AValue);
};

// A registered host class.
class TfsClassVariable : public TfsCustomVariable {
  ZARVO_CLASS(TfsClassVariable, TfsCustomVariable)
  // Takes the class's published properties as members at once.
  TfsClassVariable(TClassRef AClass, const std::string& AAncestor, TfsScript* AScript);
  ~TfsClassVariable() override;

  TfsMethodHelper* AddMethod(const std::string& Syntax, TfsCallMethodEvent Handler);
  TfsMethodHelper* AddConstructor(const std::string& Syntax, TfsCallMethodEvent Handler);
  TfsPropertyHelper* AddProperty(const std::string& Name, const std::string& TypeName, TfsGetValueEvent Reader,
                                 TfsSetValueEvent Writer = nullptr);
  TfsMethodHelper* AddIndexProperty(const std::string& Name, const std::string& ParamTypes,
                                    const std::string& TypeName, TfsCallMethodEvent Handler, bool ReadOnly = false);
  TfsMethodHelper* AddDefaultProperty(const std::string& Name, const std::string& ParamTypes,
                                      const std::string& TypeName, TfsCallMethodEvent Handler,
                                      bool ReadOnly = false);
  TfsEventHelper* AddEvent(const std::string& Name, const TfsEventClass* AdapterClass);
  // Published properties, and published events whose type has an adapter.
  void AddPublishedMembers(TClassRef AClass);
  // The first member of that name here, else in the ancestors' class items.
  TfsCustomHelper* FindMember(const std::string& Name) const;
  Integer MembersCount() const { return static_cast<Integer>(FMembers.size()); }
  TfsCustomHelper* Members(Integer Index) const;

  Variant GetValue() override;
  std::string GetDeclarationText() override;

  std::string Ancestor;
  TClassRef ClassRef;
  TfsCustomHelper* DefProperty = nullptr;
  std::string Category;

 private:
  void AddMember(TfsCustomHelper* Member);
  std::vector<TfsCustomHelper*> FMembers;
};

// A registered record type; its value is a zero-filled byte array.
class TfsRecordVariable : public TfsCustomVariable {
  ZARVO_CLASS(TfsRecordVariable, TfsCustomVariable)
  TfsRecordVariable(const std::string& AName, Integer ASize);
  ~TfsRecordVariable() override;
  TfsRecordHelper* AddField(const std::string& Name, const std::string& TypeName, TfsGetRecordFieldEvent Reader,
                            TfsSetRecordFieldEvent Writer = nullptr);
  TfsRecordHelper* FindField(const std::string& Name) const;
  Variant GetValue() override;
  Integer Size;
  std::string Category;

 private:
  std::vector<TfsRecordHelper*> FFields;
};
