#pragma once
// The engine's shared tools: the language registry (grammar name to grammar
// text), declaration parsing ("function F(const S: string): TDateTime" into a
// routine item with typed parameters), type names to type codes and the
// table of which type may be stored where, literals, positions, and the
// conversions between Variants and argument lists.
//
// Type compatibility (TypesCompatible: may Source be stored in Target?):
//   | target                     | accepted sources                                  |
//   | 0 Integer                  | 0, 2, 7, 8, 11                                    |
//   | 1 Boolean                  | 1, 7                                              |
//   | 2 float                    | 0, 2, 7, 11                                       |
//   | 3 Char, 4 String, 12 Wide  | 3, 4, 7, 12                                       |
//   | 5 object                   | 7; 5 when the source class inherits the target's  |
//   | 6 array                    | 6, 7                                              |
//   | 7 Variant                  | every code                                        |
//   | 8 enumeration              | 0, 7; 8 with the same type name (case ignored)    |
//   | 11 Decimal                 | 0, 2, 7, 11                                       |
//   | 13 record                  | 7; 13 of the same size in bytes                   |
//   | 9, 10                      | none                                              |
// VariablesCompatible is the same, but refuses a float into an Integer.
//
// Rules chosen here (tested as tables in tests/script_tools_test.cpp):
//   | case                                        | behaviour                                   |
//   | LiteralToVariant of "$1F"                   | the integer 31 (the tokenizer's hex form)   |
//   | texts in VariantArrayToVarRecs              | passed whole (no cut at 255 characters)     |
//   | LongWord above 2^31-1, Int64 elements       | a 64-bit entry                              |
//   | Decimal elements                            | a Variant entry (Format shows the value)    |
//   | VarRecToVariant of a 64-bit entry           | an Int64 Variant                            |
//   | a function declaration without ":"          | Exception "Invalid declaration: <text>"     |
//   | a declaration whose parameter list breaks   | Exception "Invalid declaration: <text>"     |
//   | StrToPosition of a text without ":"         | the integer-conversion error                |
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/object_values.h"
#include "platform/number_format.h"
#include "script_engine/script_items.h"

class TfsScript;

// ---- language registry ----
// The first registration of a name stays; names ignore case.
void RegisterLanguage(const std::string& Name, const std::string& GrammarText);
// The same for a text that outlives the registry (the engine's own
// grammars): it is not copied.
void RegisterStaticLanguage(const std::string& Name, std::string_view GrammarText);
// Raises Exception "Language '%s' not found".
std::string GetLanguageText(const std::string& Name);
// Frees the registry (the engine's shutdown).
void ClearLanguages();

// ---- types ----
TfsVarType TypeCodeOf(const TfsScript* Script, const std::string& TypeName);
bool ClassInherits(const TfsScript* Script, const std::string& ParentName, const std::string& ChildName);
bool SameRecordSize(const TfsScript* Script, const std::string& NameA, const std::string& NameB);
bool TypesCompatible(const TfsScript* Script, TfsVarType Target, const std::string& TargetTypeName,
                     TfsVarType Source, const std::string& SourceTypeName);
bool VariablesCompatible(const TfsScript* Script, const TfsCustomVariable* Target, const TfsCustomVariable* Source);

// ---- declarations, literals, positions ----
// A new item with the routine's name, result type and parameter items.
std::unique_ptr<TfsCustomVariable> ParseDeclaration(TfsScript* Script, const std::string& Syntax);
Variant LiteralToVariant(const std::string& Text);
struct TfsPosition {
  Integer Col = 0;
  Integer Line = 0;
};
TfsPosition StrToPosition(const std::string& Text);

// ---- objects in values: the foundation's handle-table conversions ----
inline Variant ObjectToVariant(TObject* Object) { return ObjectToVar(Object); }
inline TObject* VariantToObject(const Variant& Value, TClassRef Cls = TObject::StaticClass()) {
  return VarToObject(Value, Cls);
}

// ---- argument lists ----
Variant VarRecToVariant(const TVarRec& Arg);
// An argument list with the storage its entries point at.
// The entries of an argument list. Texts and Variants hold what an entry
// points at that is no element of the list it was made from; they are
// reserved whole before the first entry, so those pointers stay put.
struct TfsVarRecs {
  std::vector<TVarRec> Recs;
  std::vector<std::string> Texts;
  std::vector<Variant> Variants;
};
// A text element of Values is pointed at where it is kept: Values must
// outlive the entries and stay unchanged while they are used.
TfsVarRecs VariantArrayToVarRecs(const Variant& Values);
// The same entries without storage: true (and Count set) when Values is a
// one-dimensional array of at most Room elements none of which needs any
// (numbers, Booleans, texts held as Strings); false: VariantArrayToVarRecs.
bool PlainVarRecs(const Variant& Values, TVarRec* Out, size_t Room, size_t& Count);
// The same for the elements at Items[0..N), as an array of them would give.
bool PlainVarRecs(const Variant* const* Items, size_t N, TVarRec* Out, size_t Room, size_t& Count);
void ClearVarRecs(TfsVarRecs& Args);
