#pragma once
// Late-bound calls: a member name after a Variant value that holds a
// dispatch object (platform/dispatch.h) becomes a TfsOLEHelper, which calls
// the object by name. The builder makes one per member access, adds one
// Variant parameter per argument and registers it with
// TfsScript::AddOleHelper (several may share a name). After a routine's
// Variant result, known only when the routine runs, and after the Variant a
// member gives (a property, an element of an array), known only at each
// use, the members are such helpers too, and each one looks at what the
// value before it holds at every use (a nameless one stands for an index
// right after the call or the member):
//   | value before it           | member by name              | index ([...])               |
//   | dispatch object           | called by name (below)      | the arguments go to the     |
//   |                           |                             | member before               |
//   | object of a registered    | that class's member (or of  | the class's default         |
//   | class                     | its nearest registered      | property                    |
//   |                           | ancestor), as if named      |                             |
//   | array (1 to 3 dimensions) | -                           | the element                 |
//   | text                      | -                           | the character, 1-based      |
// An element or character written goes into the value before, which is
// then set into the item that gave it (a property through its writer, an
// array's element in place); after a routine's result or a read-only
// member, which take nothing, the write is the late-bound call below (the
// platform's Variant conversion error for an array or a text).
// Anything else is the platform's Variant conversion error; an object
// class without the member: "Undeclared identifier: 'Name'"; more
// arguments than the member takes: "Too many actual parameters".
//
// The call (IVarDispatch::Invoke takes arguments in call order, named ones
// last):
//   | use                          | flags | arguments                 | result asked  |
//   | read / method in expression  | 1 | 2 | the parameters            | yes           |
//   | method as a statement        | 1     | the parameters            | no            |
//   | write (Obj.P[i, j] := v)     | 4     | the parameters, then v    | no            |
//   |                              |       | named DISPID_PROPERTYPUT  |               |
// A status other than S_OK raises Exception "OLE error:XXXXXXXX: Name",
// followed by CR LF "Source :: ", "Description :: " and "Help File :: "
// lines for what the object told (empty ones left out).
//
// Rules chosen here:
//   | case                                  | behaviour                                      |
//   | more than 64 arguments                | Exception "Too many parameters for Name"        |
//   |                                       | (the object is not called)                      |
//   | parent value that holds no object     | the platform's Variant conversion error         |
//   | (also a nil dispatch)                 |                                                 |
#include <string>

#include "script_engine/script_items.h"

// The most arguments a late-bound call takes.
constexpr Integer fsMaxOleArguments = 64;

class TfsOLEHelper : public TfsCustomHelper {
  ZARVO_CLASS(TfsOLEHelper, TfsCustomHelper)
  explicit TfsOLEHelper(const std::string& AName);
  ~TfsOLEHelper() override;
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
  // Adds an argument place (a Variant parameter).
  void AddArgument();

 private:
  Variant Call(std::vector<Variant>& Args, uint16_t Flags);
  // A member of the registered class of the object the parent value
  // holds, nil when it holds no object.
  TfsCustomHelper* ObjectMember();
  Variant UseMember(TfsCustomHelper* Member, const Variant* AValue);
  // A nameless member (an index) on an array or a text.
  bool IndexesPlainValue() const;
};
