/*
 * Gives the script engine its common conversions: grammar names to grammar texts, declaration
 * texts to routine items, literals to Variants, and Variants to argument entries and back.
 * ParseDeclaration runs a TfsParser over the text, asks TypeCodeOf for the type codes and
 * LiteralToVariant for default values. For argument lists PlainVarRecs fills the caller's own
 * array and gives up when an element needs storage; VariantArrayToVarRecs handles those too by
 * keeping copies beside the entries. The language list is the only state that lasts between calls;
 * the first registration creates it and ClearLanguages drops it.
 */
#include "script_engine/script_tools.h"

#include <memory>

#include "platform/exceptions.h"
#include "platform/format_settings.h"
#include "platform/strfunc.h"
#include "script_engine/script_object.h"
#include "script_engine/script_tokenizer.h"

// ---- language registry ------------------------------------------------------------

namespace {

// A grammar the registry keeps a copy of, or one it only points at (the
// engine's own, which live as long as the program: registering them copies
// nothing at start-up).
struct TLanguage {
  std::string Name;
  std::string Owned;
  std::string_view Static;
  bool IsStatic = false;
  std::string_view Text() const { return IsStatic ? Static : std::string_view(Owned); }
};

std::unique_ptr<std::vector<TLanguage>>& Languages() {
  // Created at the first call, so a registration made while other files' globals are being set up
  // finds it ready. The pointer inside is null until AddLanguage runs, and again after
  // ClearLanguages.
  static std::unique_ptr<std::vector<TLanguage>> list;
  return list;
}

const TLanguage* FindLanguage(const std::string& Name) {
  auto& list = Languages();
  if (!list) return nullptr;
  for (const TLanguage& l : *list)
    if (AnsiSameText(l.Name, Name)) return &l;
  return nullptr;
}

void AddLanguage(TLanguage Language) {
  auto& list = Languages();
  if (!list) list = std::make_unique<std::vector<TLanguage>>();
  if (FindLanguage(Language.Name)) return;
  list->push_back(std::move(Language));
}

}  // namespace

void RegisterLanguage(const std::string& Name, const std::string& GrammarText) {
  AddLanguage({Name, GrammarText, {}, false});
}

void RegisterStaticLanguage(const std::string& Name, std::string_view GrammarText) {
  AddLanguage({Name, {}, GrammarText, true});
}

std::string GetLanguageText(const std::string& Name) {
  const TLanguage* l = FindLanguage(Name);
  if (!l) throw Exception("Language '" + Name + "' not found");
  return std::string(l->Text());
}

void ClearLanguages() { Languages().reset(); }

// ---- types ------------------------------------------------------------------------

TfsVarType TypeCodeOf(const TfsScript* Script, const std::string& TypeName) {
  // An unknown or empty name counts as a class. ParseDeclaration passes an empty name for a
  // routine that is no function, whose item thus gets fvtClass.
  if (!Script || TypeName.empty()) return fvtClass;
  TfsCustomVariable* item = Script->Find(TypeName);
  if (!item || item->Typ == fvtClassRef) return fvtClass;
  return item->Typ;
}

bool ClassInherits(const TfsScript* Script, const std::string& ParentName, const std::string& ChildName) {
  if (!Script) return false;
  TfsClassVariable* parent = Script->FindClass(ParentName);
  TfsClassVariable* child = Script->FindClass(ChildName);
  // Both names must be classes with a ClassRef; two equal names that the script does not know
  // still give false.
  return parent && child && parent->ClassRef && child->ClassRef && child->ClassRef->InheritsFrom(parent->ClassRef);
}

bool SameRecordSize(const TfsScript* Script, const std::string& NameA, const std::string& NameB) {
  if (!Script) return false;
  TfsRecordVariable* a = Script->FindRecordType(NameA);
  TfsRecordVariable* b = Script->FindRecordType(NameB);
  return a && b && a->Size == b->Size;
}

namespace {

std::string First64(const std::string& S) { return S.substr(0, 64); }

}  // namespace

bool TypesCompatible(const TfsScript* Script, TfsVarType Target, const std::string& TargetTypeName,
                     TfsVarType Source, const std::string& SourceTypeName) {
  // Only the first 64 characters of a type name count here, so longer enumeration names that
  // differ later are taken as the same type.
  const std::string target = First64(TargetTypeName), source = First64(SourceTypeName);
  // The lists below hold TfsVarType codes as numbers: 0 is Integer, 2 a float, 7 a Variant. A
  // Variant source is accepted by every target except fvtConstructor and fvtClassRef.
  auto in = [Source](std::initializer_list<int> codes) {
    for (int c : codes)
      if (c == Source) return true;
    return false;
  };
  switch (Target) {
    case fvtInt: return in({0, 2, 7, 8, 11});
    case fvtBool: return in({1, 7});
    case fvtFloat: return in({0, 2, 7, 11});
    case fvtChar:
    case fvtString:
    case fvtWideString: return in({3, 4, 7, 12});
    case fvtClass: return Source == fvtVariant || (Source == fvtClass && ClassInherits(Script, target, source));
    case fvtArray: return in({6, 7});
    case fvtVariant: return true;
    case fvtEnum: return in({0, 7}) || (Source == fvtEnum && AnsiSameText(target, source));
    case fvtDecimal: return in({0, 2, 7, 11});
    case fvtRecord: return Source == fvtVariant || (Source == fvtRecord && SameRecordSize(Script, target, source));
    case fvtConstructor:
    case fvtClassRef: return false;
  }
  return false;
}

bool VariablesCompatible(const TfsScript* Script, const TfsCustomVariable* Target, const TfsCustomVariable* Source) {
  if (Target->Typ == fvtInt && Source->Typ == fvtFloat) return false;
  return TypesCompatible(Script, Target->Typ, Target->TypeName, Source->Typ, Source->TypeName);
}

// ---- declarations -----------------------------------------------------------------

namespace {

[[noreturn]] void InvalidDeclaration(const std::string& Syntax) {
  throw Exception("Invalid declaration: " + Syntax);
}

}  // namespace

std::unique_ptr<TfsCustomVariable> ParseDeclaration(TfsScript* Script, const std::string& Syntax) {
  // A parser with default settings has no keywords, so ReadIdentifier returns "function", "var"
  // and "const" as words.
  TfsParser parser;
  parser.LoadText(Syntax);
  std::string kind = parser.ReadIdentifier();
  const bool isFunc = SameText(kind, "function");
  std::string name = parser.ReadIdentifier();
  std::string typeName;
  if (isFunc) {
    size_t colon = Syntax.rfind(':');
    if (colon == std::string::npos) InvalidDeclaration(Syntax);
    Integer keep = parser.Position();
    // The last colon is the one before the result type, as the parameters' colons come earlier. It
    // is 0-based, so + 2 gives the 1-based position after it: in "function F: T" the colon is 10
    // and reading goes on at 12. The saved position then leads back to the parameter list.
    parser.SetPosition(static_cast<Integer>(colon) + 2);
    typeName = parser.ReadIdentifier();
    parser.SetPosition(keep);
  }
  auto item = std::make_unique<TfsCustomVariable>(name, TypeCodeOf(Script, typeName), typeName);
  item->Script = Script;

  parser.SkipBlanks();
  // ReadChar skips no blanks, hence the SkipBlanks before it, here and below. A routine without
  // "(" is complete at this point.
  if (parser.ReadChar() != "(") return item;
  for (;;) {
    // Each round reads one group such as "var A, B: Integer"; isVar starts false again and holds
    // for the whole group. At least one name must follow the "(", so "()" raises the exception.
    bool isVar = false;
    std::vector<std::string> names;
    for (;;) {
      std::string id = parser.ReadIdentifier();
      if (SameText(id, "var"))
        isVar = true;
      else if (!SameText(id, "const") && !id.empty())
        names.push_back(id);
      parser.SkipBlanks();
      std::string c = parser.ReadChar();
      if (c == ":") break;
      // Guards against a text that never reaches ":" (nothing read at all).
      if ((c.empty() && id.empty()) || (!c.empty() && c != ",")) InvalidDeclaration(Syntax);
    }
    std::string paramType = parser.ReadIdentifier();
    if (names.empty() || paramType.empty()) InvalidDeclaration(Syntax);
    bool hasDefault = false;
    Variant def = Null();
    parser.SkipBlanks();
    // Saved because ReadChar also consumes the ")" or ";" after a parameter without a default,
    // which the end of the round must still see.
    Integer keep = parser.Position();
    if (parser.ReadChar() != "=") {
      parser.SetPosition(keep);
    } else {
      std::string literal = parser.ReadNumber();
      if (literal.empty()) literal = parser.ReadString();
      if (literal.empty()) {
        parser.SkipBlanks();
        // ReadNumber takes no sign, so the minus is read apart: "-5" is read as "-" and "5" and
        // joined again for LiteralToVariant.
        Integer beforeMinus = parser.Position();
        if (parser.ReadChar() == "-") {
          std::string n = parser.ReadNumber();
          if (!n.empty())
            literal = "-" + n;
          else
            parser.SetPosition(beforeMinus);
        } else {
          parser.SetPosition(beforeMinus);
        }
      }
      if (!literal.empty()) {
        def = LiteralToVariant(literal);
        hasDefault = true;
      } else {
        std::string id = parser.ReadIdentifier();
        // A name works as a default only if the script already knows it, and its value is fetched
        // once, here. An unknown name leaves the parameter without a default and raises nothing at
        // this point.
        if (TfsCustomVariable* found = Script ? Script->Find(id) : nullptr) {
          def = found->GetValue();
          hasDefault = true;
        }
      }
    }
    const TfsVarType paramTyp = TypeCodeOf(Script, paramType);
    for (size_t i = 0; i < names.size(); ++i) {
      // In "A, B: Integer = 1" only B gets the default; A gets none.
      const bool last = i + 1 == names.size();
      auto* p = new TfsParamItem(names[i], paramTyp, paramType, last && hasDefault, isVar);
      p->Script = Script;
      if (last && hasDefault) p->DefValue = def;
      item->AddParam(p);
    }
    parser.SkipBlanks();
    std::string c = parser.ReadChar();
    if (c == ")") break;
    if (c != ";") InvalidDeclaration(Syntax);
  }
  return item;
}

// ---- literals and positions ---------------------------------------------------------

Variant LiteralToVariant(const std::string& Text) {
  if (Text.empty()) return Null();
  // Only the outer quotes go. ReadString has already reduced doubled quotes, so 'it's' gives it's.
  if (Text[0] == '\'') return Variant(Text.size() >= 2 ? Text.substr(1, Text.size() - 2) : std::string());
  int64_t v;
  if (TryStrToInt64(Text, v)) {
    // "5" becomes a 32-bit integer and "3000000000" a 64-bit one. What is no 64-bit integer, such
    // as "1.5", goes on to the float.
    if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
    return Variant(v);
  }
  // The invariant settings read "." whatever the program's separator is.
  return Variant(StrToFloat(Text, InvariantFormatSettings()));
}

TfsPosition StrToPosition(const std::string& Text) {
  TfsPosition pos;
  if (Text.empty()) return pos;
  size_t colon = Text.find(':');
  pos.Line = StrToInt(Text.substr(0, colon == std::string::npos ? 0 : colon));
  pos.Col = StrToInt(colon == std::string::npos ? std::string() : Text.substr(colon + 1));
  return pos;
}

// ---- argument lists ---------------------------------------------------------------

Variant VarRecToVariant(const TVarRec& Arg) {
  switch (Arg.VType) {
    case TVarRec::vtInteger: return Variant(Arg.VInteger);
    case TVarRec::vtBoolean: return Variant(Arg.VBoolean);
    case TVarRec::vtChar: return Variant(std::string(1, Arg.VChar));
    case TVarRec::vtExtended: return Variant(Arg.VExtended);
    case TVarRec::vtCurrency: return Variant(static_cast<double>(Arg.VCurrency) / 10000.0);
    case TVarRec::vtPChar: return Variant(std::string(Arg.VPChar ? Arg.VPChar : ""));
    case TVarRec::vtAnsiString: return Variant(Arg.VAnsiString ? *Arg.VAnsiString : std::string());
    case TVarRec::vtVariant: return Arg.VVariant ? *Arg.VVariant : Variant();
    case TVarRec::vtInt64: return Variant(Arg.VInt64);
    default: return Null();
  }
}

namespace {

// The entry of v when it points at nothing of its own; false for a text
// held otherwise than as a String, a Variant and a decimal.
bool PlainVarRec(const Variant& v, TVarRec& Out) {
  // The mask strips the flag bits, so only the base kind decides. When the answer is false, Out
  // has not been touched.
  switch (VarType(v) & varTypeMask) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
      Out = TVarRec(v.AsInteger());
      return true;
    case varLongWord: {
      int64_t n = v.AsInt64();
      if (n <= INT32_MAX)
        Out = TVarRec(static_cast<int32_t>(n));
      else
        Out = TVarRec(n);
      return true;
    }
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
      Out = TVarRec(v.AsDouble());
      return true;
    case varString:
    case varOleStr:
      // Whole: Format may need more than 255 characters. A text kept as it
      // is in the array is pointed at; another is converted once.
      if (const std::string* kept = v.PlainString()) {
        Out = TVarRec(*kept);
        return true;
      }
      return false;
    case varBoolean:
      Out = TVarRec(v.AsBoolean());
      return true;
    case varVariant:
    case varFMTBcd:
      return false;
    case varInt64:
      Out = TVarRec(v.AsInt64());
      return true;
    default:
      // Kinds not listed, among them empty and Null, become the integer 0, which keeps every later
      // entry at its element's place.
      Out = TVarRec(int32_t{0});
      return true;
  }
}

void AddVarRec(TfsVarRecs& Out, const Variant& v) {
  TVarRec rec(int32_t{0});
  if (PlainVarRec(v, rec)) {
    Out.Recs.push_back(rec);
    return;
  }
  // The value is stored first because the entry points at the stored copy. The vectors must have
  // room reserved: a reallocation would leave earlier entries pointing at freed memory.
  const TVarType t = VarType(v) & varTypeMask;
  if (t == varString || t == varOleStr) {
    Out.Texts.push_back(v.AsString());
    Out.Recs.emplace_back(Out.Texts.back());
  } else {
    Out.Variants.push_back(VarDeref(v));
    Out.Recs.emplace_back(Out.Variants.back());
  }
}

}  // namespace

TfsVarRecs VariantArrayToVarRecs(const Variant& Values) {
  TfsVarRecs out;
  if (!VarIsArray(Values)) return out;
  const int32_t low = VarArrayLowBound(Values, 1), high = VarArrayHighBound(Values, 1);
  size_t count = 0;
  const Variant* items = VarArrayDimCount(Values) == 1 ? VarArrayVariantItems(Values, count) : nullptr;
  const size_t n = high >= low ? static_cast<size_t>(high - low + 1) : 0;
  out.Recs.reserve(n);
  if (items && count == n) {
    // Reserved whole, so the entries' pointers into Texts and Variants stay put.
    size_t held = 0;
    for (size_t i = 0; i < n; ++i) {
      const TVarType t = VarType(items[i]) & varTypeMask;
      // This test must cover every kind for which PlainVarRec answers false, or the reserved room
      // runs out. Counting one too many, as with a varOleStr that can be pointed at, costs only
      // space.
      if (t == varVariant || t == varFMTBcd || (t == varOleStr) || (t == varString && !items[i].PlainString()))
        ++held;
    }
    if (held) {
      out.Texts.reserve(held);
      out.Variants.reserve(held);
    }
    for (size_t i = 0; i < n; ++i) AddVarRec(out, items[i]);
    return out;
  }
  out.Texts.reserve(n);
  out.Variants.reserve(n);
  for (int32_t i = low; i <= high; ++i) {
    // This copy ends with the round, so no entry may point into it. Each element adds at most one
    // text or one Variant, so room for n in each vector is enough.
    Variant v = VarArrayGet(Values, {i});
    if (v.PlainString()) {  // a copied element must be kept with the entries
      out.Texts.push_back(*v.PlainString());
      out.Recs.emplace_back(out.Texts.back());
    } else {
      AddVarRec(out, v);
    }
  }
  return out;
}

bool PlainVarRecs(const Variant& Values, TVarRec* Out, size_t Room, size_t& Count) {
  if (VarArrayDimCount(Values) != 1) return false;
  size_t n = 0;
  const Variant* items = VarArrayVariantItems(Values, n);
  if (!items || n > Room) return false;
  // A false answer can come after some entries were written, with Count left unchanged; the caller
  // must then ignore Out.
  for (size_t i = 0; i < n; ++i)
    if (!PlainVarRec(items[i], Out[i])) return false;
  Count = n;
  return true;
}

bool PlainVarRecs(const Variant* const* Items, size_t N, TVarRec* Out, size_t Room, size_t& Count) {
  if (N > Room) return false;
  for (size_t i = 0; i < N; ++i) {
    // The commonest kinds without the call (PlainVarRec gives the same).
    const Variant& v = *Items[i];
    // The kind is compared unmasked, so a Variant with flag bits does not take this branch. A text
    // entry points into the Variant behind Items[i], which must outlive it.
    if (VarType(v) == varInteger)
      Out[i] = TVarRec(v.AsInteger());
    else if (const std::string* text = v.PlainString())
      Out[i] = TVarRec(*text);
    else if (!PlainVarRec(v, Out[i]))
      return false;
  }
  Count = N;
  return true;
}

void ClearVarRecs(TfsVarRecs& Args) {
  // The entries go before the storage they point at. Clearing keeps the vectors' capacity for the
  // next use.
  Args.Recs.clear();
  Args.Texts.clear();
  Args.Variants.clear();
}
