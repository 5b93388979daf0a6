#pragma once
// TfsILBuilder: the intermediate form to a program. Walks an intermediate
// document (from TfsILParser or from a host's compiled unit) and creates
// the program's items and statement tree in a TfsScript: variables,
// constants, routines with their local scopes and parameters, used-unit
// items, statements, expressions and designators, resolving every name and
// checking types, argument counts and assignability as it goes. It knows no
// source language; element names are the intermediate vocabulary and
// unknown ones are ignored.
//
// Ownership: items go to the script tables they are declared in, statements
// to the list they are built into; the document is the caller's. An item or
// statement whose building fails is freed before the error passes on.
//
// Errors: EfsParserException, or EfsParserBypassException in record-errors
// mode, carrying the message; the builder's current position (CurrentPos)
// and unit name (UnitName) say where. Rules chosen here (tested in
// tests/script_compile_test.cpp; members after a Variant also in
// tests/script_library_source_test.cpp and tests/script_array_elements_test.cpp):
//   | case                                          | behaviour                                      |
//   | a late-bound member with more than 64         | "Too many actual parameters" at build time     |
//   | arguments                                     |                                                |
//   | a return outside a function                   | "Undeclared identifier: 'Result'"              |
//   | arrays of one build beyond 2^22 elements in   | "Array too large"; bounds outside 32 bits or   |
//   | all                                           | high below low - 1: "Invalid array bounds"     |
//   | elseif children of an ifstmt (pos, expr,      | each is an if alone in the else list of the    |
//   | thenstmt), a chain written flat               | link before; an elsestmt goes to the last link |
//   | a member or index after a routine's Variant   | reached at each use by what the value holds    |
//   | result or the Variant a member gives (a       | then (late-bound members, script_late_calls.h);|
//   | property, an array's element): F(x)[i],       | the item holds no value of its own to build a  |
//   | o.Value[i], a[i][j], o.Value.Name             | lazy designator from                           |
#include <memory>
#include <string>
#include <vector>

#include "script_engine/script_interpreter_statements.h"
#include "script_engine/script_object.h"
#include "script_engine/script_xml.h"

class TfsILBuilder {
 public:
  explicit TfsILBuilder(TfsScript* AScript);
  TfsILBuilder(const TfsILBuilder&) = delete;
  TfsILBuilder& operator=(const TfsILBuilder&) = delete;

  // Builds Root (a program element) into the script; a build error becomes
  // the script's error message, position and unit.
  void ILToProgram(TfsXMLItem* Root);
  void BuildBlock(TfsXMLItem* Element, TfsScript* Script);
  void BuildStatement(TfsXMLItem* Element, TfsScript* Script, TfsStatement* List);
  // Mode 0 plain, 1 object creation, 2 object release.
  TfsDesignator* BuildDesignator(TfsXMLItem* Element, TfsScript* Script, int Mode);
  TfsExpression* BuildExpression(TfsXMLItem* Element, TfsScript* Script);
  TfsSetExpression* BuildSet(TfsXMLItem* Element, TfsScript* Script);
  TfsCustomVariable* BuildVariable(TfsXMLItem* Element, TfsScript* Script, bool ByRef, bool IsParam,
                                   TfsStatement* List, const std::string& Name);

  bool NeedDeclareVars = true;
  bool RecordErrors = false;
  std::string CurrentPos;
  std::string UnitName;
  bool IsForm = false;

 private:
  struct TWithEntry {
    std::string Name;  // the hidden variable
    TfsCustomVariable* Variable;
  };
  [[noreturn]] void Error(const std::string& Message) const;
  void SetPos(const TfsXMLItem* Element);
  void DeclarePass(TfsXMLItem* Element, TfsScript* Script);
  void DeclareRoutine(TfsXMLItem* Element, TfsScript* Script, bool IsFunc);
  void BuildParameters(TfsXMLItem* Element, TfsProcVariable* Proc);
  void BuildList(TfsXMLItem* Element, TfsScript* Script, TfsStatement* List, Integer From = 0);
  void CheckRedeclared(TfsScript* Script, const std::string& Name) const;
  std::string MapType(const std::string& TypeName) const;
  TfsVarType TypeCode(TfsScript* Script, const std::string& TypeName) const;
  void CheckCompatible(TfsScript* Script, TfsCustomVariable* Target, TfsCustomVariable* Source) const;
  TfsStatement* NewStatement(TfsXMLItem* Element, TfsScript* Script, TfsStatement* List, TfsStatement* Stmt);
  void BuildAssign(TfsXMLItem* Element, TfsScript* Script, TfsStatement* List);
  void BuildFor(TfsXMLItem* Element, TfsScript* Script, TfsStatement* List, bool Vb);
  TfsCustomVariable* LoopVariable(TfsXMLItem* Element, TfsScript* Script);
  void BuildWith(TfsXMLItem* Element, TfsScript* Script, TfsStatement* List);
  void CheckArguments(TfsScript* Script, TfsDesignator* Designator);
  bool WithLookup(TfsXMLItem* Element, TfsScript* Script, const std::string& Name, TfsDesignator* Designator,
                  bool& Lazy);
  TfsDesignator* FinishDesignator(std::unique_ptr<TfsDesignator> Designator);

  TfsScript* FScript;
  TfsXMLItem* FRoot = nullptr;
  bool FInterface = false;
  int64_t FArrayElements = 0;  // declared by this build
  std::vector<TWithEntry> FWith;
};

// The text attribute of an intermediate element ('' for none) and its first
// child of a name (nil for none).
inline std::string ILText(const TfsXMLItem* E) { return E ? E->Attr("text") : std::string(); }
inline TfsXMLItem* ILChild(const TfsXMLItem* E, const char* Name) {
  for (Integer i = 0; i < E->Count(); ++i)
    if (E->Items(i)->Name == Name) return E->Items(i);
  return nullptr;
}

// The designator of a kept element, built at its first use.
TfsDesignator* BuildLazyDesignator(TfsScript* Script, TfsXMLItem* Element);
