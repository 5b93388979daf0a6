/*
 * Supplies the routines and constants a script uses without an object. A table pairs each Pascal
 * declaration with a handler that reads its parameters by position, through P or TextArg, and
 * returns a Variant. The constructor walks the table and registers each handler wrapped for the
 * general call, where the values lie in the parameters, and where possible also bare for the
 * direct call, where they lie in DirectArgs. Routines with var parameters get the general form
 * only and write results back with SetParamValue. The random generator keeps its state between
 * calls.
 */
#include "script_engine/script_lib_system_functions.h"

#include <chrono>
#include <cmath>
#include <random>

#include "platform/console.h"
#include "platform/date_time.h"
#include "platform/dispatch_factory.h"
#include "platform/edit_mask.h"
#include "platform/exceptions.h"
#include "platform/format_settings.h"
#include "platform/number_format.h"
#include "platform/os.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "script_engine/script_lib_support.h"
#include "script_engine/script_object.h"
#include "script_engine/script_tools.h"

namespace {

using Args = TfsMethodHelper;

// A parameter's value read in place: a parameter holds its own value (it is
// no property with a getter), so no copy is needed to read it.
// Every handler here reads its parameters through P, so the routines
// without var parameters may be called directly (TfsMethodHelper::Direct).
const Variant& P(Args* c, int i) { return DirectParam(c, i); }
// A text variable's text in place during a direct call, else nil.
const std::string* TextArg(Args* c, int i) {
  const TfsDirectArg* a = DirectArgOf(c, i);
  return a ? a->Text : nullptr;
}
std::string S(Args* c, int i) {
  if (const std::string* text = TextArg(c, i)) return *text;
  return VarToStr(P(c, i));
}
// The text of a parameter where it is kept when it holds a String, else
// converted into Buffer.
const std::string& SRef(Args* c, int i, std::string& Buffer) {
  // The result may lie in the argument, in the parameter or in Buffer, so it holds only while the
  // caller's Buffer lives and the parameter is unchanged. Buffer is written only for a value that
  // is no String.
  if (const std::string* text = TextArg(c, i)) return *text;
  if (const std::string* kept = P(c, i).PlainString()) return *kept;
  Buffer = S(c, i);
  return Buffer;
}
int32_t I(Args* c, int i) { return P(c, i).AsInteger(); }
double F(Args* c, int i) { return P(c, i).AsDouble(); }
// Checks before the cast: otherwise 65536 would become 0 and -1 would become 65535, and a wrong
// date part would pass unseen.
Word W(Args* c, int i) {
  const int32_t v = I(c, i);
  if (v < 0 || v > 65535) throw ERangeError("Range check error");
  return static_cast<Word>(v);
}
// Hides the platform's Date within this namespace, hence ::Date() in the table. Gives a date
// Variant, not a plain number.
Variant Date(TDateTime d) { return VarFromDateTime(d); }

// Made at the first call with the fixed default seed, so until a script calls Randomize each
// program run draws the same sequence.
std::mt19937_64& Generator() {
  static std::mt19937_64 gen;
  return gen;
}

// Rounding follows the current floating-point mode, by default half to even: Round(2.5) is 2 and
// Round(3.5) is 4. Trunc cuts toward zero, so -2.7 gives -2.
int64_t ToInt64(double x, bool RoundIt) {
  const double r = RoundIt ? std::nearbyint(x) : std::trunc(x);
  // The upper bound is tested with >= because 2^63 is a double but one too many for int64_t, while
  // -2^63 still fits. NaN and infinities fail isfinite; casting such values would be undefined.
  if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0)
    throw EInvalidOp("Invalid floating point operation");
  return static_cast<int64_t>(r);
}

// The first c of s replaced by the locale's decimal separator.
void ReplaceFirst(std::string& s, char c) {
  const size_t at = s.find(c);
  if (at != std::string::npos) s[at] = FormatSettings().DecimalSeparator;
}

Variant TextLength(const Variant& v) {
  // A wide text is counted in wide characters, a String in bytes. Other values are converted to
  // text first: the number 1234 has length 4.
  if (VarType(v) == varOleStr) return Variant(static_cast<int32_t>(v.AsWideString().size()));
  if (const std::string* kept = v.PlainString()) return Variant(static_cast<int32_t>(kept->size()));
  return Variant(static_cast<int32_t>(VarToStr(v).size()));
}

// Turns the script's [0, 4] into the vector {0, 4}, the low and high bound per dimension that
// VarArrayCreate takes. The loop starts at the array's own low bound, which need not be 0. A value
// that is no array gives an empty vector.
std::vector<int32_t> Bounds(const Variant& a) {
  std::vector<int32_t> out;
  if (!VarIsArray(a)) return out;
  for (int32_t i = VarArrayLowBound(a, 1); i <= VarArrayHighBound(a, 1); ++i)
    out.push_back(VarArrayGet(a, {i}).AsInteger());
  return out;
}

// One script routine. Category is an index into the constructor's categories array, so the two
// orders must agree. Handler is a plain function pointer, so the lambdas in the table can capture
// nothing.
struct TRoutine {
  const char* Syntax;
  int Category;  // 0 conv, 1 date, 2 format, 3 math, 4 other, 5 string
  Variant (*Handler)(Args* c);
};

// Handlers count parameters from 0 over the whole declaration: in EncodeTime Hour is 0 and MSec 3.
// Changing a Syntax means checking the numbers in its handler. A procedure returns an empty
// Variant.
const TRoutine kRoutines[] = {
    // ---- conversions ----
    {"function IntToStr(i: Integer): String", 0,
     [](Args* c) {
       // An Int64 is read at full width, so 5000000000 keeps all its digits; other values go
       // through AsInteger.
       const Variant v = P(c, 0);
       return Variant(IntToStr(VarType(v) == varInt64 ? v.AsInt64() : int64_t{v.AsInteger()}));
     }},
    {"function FloatToStr(e: Extended): String", 0, [](Args* c) { return Variant(FloatToStr(F(c, 0))); }},
    {"function DateToStr(e: Extended): String", 0, [](Args* c) { return Variant(DateToStr(F(c, 0))); }},
    {"function TimeToStr(e: Extended): String", 0, [](Args* c) { return Variant(TimeToStr(F(c, 0))); }},
    {"function DateTimeToStr(e: Extended): String", 0, [](Args* c) { return Variant(DateTimeToStr(F(c, 0))); }},
    {"function VarToStr(const v: Variant): String", 0, [](Args* c) { return Variant(S(c, 0)); }},
    {"function StrToInt(const s: String): Integer", 0,
     [](Args* c) {
       // Parsed as 64 bits, then narrowed where it fits: '2147483647' gives an Integer,
       // '2147483648' an Int64.
       const int64_t v = StrToInt64(S(c, 0));
       if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
       return Variant(v);
     }},
    {"function StrToLargeInt(const s: String): LargeInt", 0, [](Args* c) { return Variant(StrToInt64(S(c, 0))); }},
    {"function StrToFloat(const s: String): Extended", 0,
     [](Args* c) {
       std::string s = S(c, 0);
       // Both signs are turned into the locale's separator, so a script's text may use either:
       // with a comma as separator '1.5' becomes '1,5', with a point '1,5' becomes '1.5'.
       ReplaceFirst(s, ',');
       ReplaceFirst(s, '.');
       return Variant(StrToFloat(s));
     }},
    {"function StrToDate(const s: String): Extended", 0, [](Args* c) { return Date(StrToDate(S(c, 0))); }},
    {"function StrToTime(const s: String): Extended", 0, [](Args* c) { return Date(StrToTime(S(c, 0))); }},
    {"function StrToDateTime(const s: String): Extended", 0,
     [](Args* c) { return Date(StrToDateTime(S(c, 0))); }},
    // ---- formatting ----
    {"function Format(const Fmt: String; Args: array): String", 2,
     [](Args* c) {
       // A few plain arguments go without a list of their own.
       TVarRec plain[8] = {0, 0, 0, 0, 0, 0, 0, 0};
       size_t count = 0;
       std::string buffer;
       // An array constructor's elements where they are, in a direct call.
       const TfsDirectArg* list = DirectArgOf(c, 1);
       // In a direct call the array constructor's elements are read where they stand. If
       // PlainVarRecs declines them, the outer else is skipped and control falls to the general
       // path below, where P yields the whole array.
       if (list && list->Items) {
         if (PlainVarRecs(list->Items, list->Count, plain, 8, count))
           return Variant(Format(SRef(c, 0, buffer), plain, count));
       } else if (PlainVarRecs(P(c, 1), plain, 8, count)) {
         return Variant(Format(SRef(c, 0, buffer), plain, count));
       }
       // Serves the lists PlainVarRecs declined. recs is a named local so that it lives until
       // Format has read recs.Recs.
       TfsVarRecs recs = VariantArrayToVarRecs(P(c, 1));
       return Variant(Format(SRef(c, 0, buffer), recs.Recs));
     }},
    {"function FormatFloat(const Fmt: String; Value: Extended): String", 2,
     [](Args* c) { return Variant(FormatFloat(S(c, 0), F(c, 1))); }},
    {"function FormatDateTime(const Fmt: String; DateTime: TDateTime): String", 2,
     [](Args* c) { return Variant(FormatDateTime(S(c, 0), F(c, 1))); }},
    {"function FormatMaskText(const EditMask: string;const Value: string): string", 2,
     [](Args* c) { return Variant(FormatMaskText(S(c, 0), S(c, 1))); }},
    // ---- dates ----
    {"function EncodeDate(Year, Month, Day: Word): TDateTime", 1,
     [](Args* c) { return Date(EncodeDate(W(c, 0), W(c, 1), W(c, 2))); }},
    {"procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)", 1,
     [](Args* c) {
       // The parts go back through parameters 1 to 3, parameter 0 being the date.
       Word y = 0, m = 0, d = 0;
       DecodeDate(F(c, 0), y, m, d);
       c->SetParamValue(1, Variant(int32_t{y}));
       c->SetParamValue(2, Variant(int32_t{m}));
       c->SetParamValue(3, Variant(int32_t{d}));
       return Variant();
     }},
    {"function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime", 1,
     [](Args* c) { return Date(EncodeTime(W(c, 0), W(c, 1), W(c, 2), W(c, 3))); }},
    {"procedure DecodeTime(Time: TDateTime; var Hour, Min, Sec, MSec: Word)", 1,
     [](Args* c) {
       Word h = 0, n = 0, s = 0, ms = 0;
       DecodeTime(F(c, 0), h, n, s, ms);
       c->SetParamValue(1, Variant(int32_t{h}));
       c->SetParamValue(2, Variant(int32_t{n}));
       c->SetParamValue(3, Variant(int32_t{s}));
       c->SetParamValue(4, Variant(int32_t{ms}));
       return Variant();
     }},
    {"function Date: TDateTime", 1, [](Args*) { return Date(::Date()); }},
    {"function Time: TDateTime", 1, [](Args*) { return Date(::Time()); }},
    {"function Now: TDateTime", 1, [](Args*) { return Date(::Now()); }},
    {"function DayOfWeek(aDate: TDateTime): Integer", 1,
     [](Args* c) { return Variant(int32_t{DayOfWeek(F(c, 0))}); }},
    {"function IsLeapYear(Year: Word): Boolean", 1, [](Args* c) { return Variant(IsLeapYear(W(c, 0))); }},
    {"function DaysInMonth(nYear, nMonth: Integer): Integer", 1,
     [](Args* c) {
       static const int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
       const int32_t y = I(c, 0), m = I(c, 1);
       // A month outside 1 to 12 gives 0 and no exception; the test also keeps m - 1 inside the
       // table.
       if (m < 1 || m > 12) return Variant(int32_t{0});
       // Years divisible by 100 count only when also divisible by 400: 2000 and 2024 are leap
       // years, 1900 is not. The extra day goes to February alone, so (2024, 2) gives 28 + 1 = 29.
       const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
       return Variant(days[m - 1] + (m == 2 && leap ? 1 : 0));
     }},
    // ---- texts ----
    {"function Length(s: String): Integer", 5,
     [](Args* c) {
       if (const std::string* text = TextArg(c, 0)) return Variant(static_cast<int32_t>(text->size()));
       return TextLength(P(c, 0));
     }},
    {"function Copy(s: String; from, count: Integer): String", 5,
     [](Args* c) { return Variant(Copy(S(c, 0), I(c, 1), I(c, 2))); }},
    {"function Pos(substr, s: String): Integer", 5,
     [](Args* c) { return Variant(int32_t{Pos(S(c, 0), S(c, 1))}); }},
    {"procedure Delete(var s: String; from, count: Integer): String", 5,
     [](Args* c) {
       // S returns a copy, which is changed here and only then stored in the var parameter; Insert
       // and SetLength work the same way.
       std::string s = S(c, 0);
       Delete(s, I(c, 1), I(c, 2));
       c->SetParamValue(0, Variant(s));
       return Variant();
     }},
    {"procedure Insert(s: String; var s2: String; pos: Integer): String", 5,
     [](Args* c) {
       std::string s2 = S(c, 1);
       Insert(S(c, 0), s2, I(c, 2));
       c->SetParamValue(1, Variant(s2));
       return Variant();
     }},
    {"function Uppercase(const s: String): String", 5, [](Args* c) { return Variant(AnsiUpperCase(S(c, 0))); }},
    {"function Lowercase(const s: String): String", 5, [](Args* c) { return Variant(AnsiLowerCase(S(c, 0))); }},
    {"function Trim(const s: String): String", 5, [](Args* c) { return Variant(Trim(S(c, 0))); }},
    {"function NameCase(const s: String): String", 5,
     [](Args* c) {
       std::string s = S(c, 0);
       for (size_t i = 1; i < s.size(); ++i)
         if (s[i - 1] == ' ') s[i] = AnsiUpperChar(s[i]);
       return Variant(s);
     }},
    {"function CompareText(const s, s1: String): Integer", 5,
     [](Args* c) { return Variant(int32_t{AnsiCompareText(S(c, 0), S(c, 1))}); }},
    {"function Chr(i: Integer): Char", 5,
     [](Args* c) { return Variant(std::string(1, static_cast<char>(P(c, 0).AsInt64() & 0xFF))); }},
    {"function Ord(ch: Char): Integer", 5,
     [](Args* c) {
       const std::string s = S(c, 0);
       // The cast to unsigned char keeps bytes above 127 positive: byte 0xC0 gives 192, not -64.
       // An empty text gives 0.
       return Variant(int32_t{s.empty() ? 0 : static_cast<unsigned char>(s[0])});
     }},
    {"procedure SetLength(var S: String; L: Integer)", 5,
     [](Args* c) {
       std::string s = S(c, 0);
       // A negative length counts as 0; a longer one pads with spaces: 'ab' set to 4 gets two of
       // them.
       s.resize(static_cast<size_t>(std::max(I(c, 1), 0)), ' ');
       c->SetParamValue(0, Variant(s));
       return Variant();
     }},
    {"function Utf8Encode(const S: WideString): Utf8String", 5,
     [](Args* c) { return Variant(WideToUtf8(VarToWideStr(P(c, 0)))); }},
    {"function Utf8Decode(const S: Utf8String): WideString", 5,
     [](Args* c) { return Variant(Utf8ToWide(S(c, 0))); }},
    // ---- mathematics ----
    {"function Round(e: Extended): LargeInt", 3, [](Args* c) { return Variant(ToInt64(F(c, 0), true)); }},
    {"function Trunc(e: Extended): LargeInt", 3, [](Args* c) { return Variant(ToInt64(F(c, 0), false)); }},
    {"function Int(e: Extended): Integer", 3, [](Args* c) { return Variant(std::trunc(F(c, 0))); }},
    {"function Frac(X: Extended): Extended", 3,
     [](Args* c) {
       const double x = F(c, 0);
       return Variant(x - std::trunc(x));
     }},
    {"function Sqrt(e: Extended): Extended", 3, [](Args* c) { return Variant(std::sqrt(F(c, 0))); }},
    {"function Abs(e: Extended): Extended", 3, [](Args* c) { return Variant(std::fabs(F(c, 0))); }},
    {"function Sin(e: Extended): Extended", 3, [](Args* c) { return Variant(std::sin(F(c, 0))); }},
    {"function Cos(e: Extended): Extended", 3, [](Args* c) { return Variant(std::cos(F(c, 0))); }},
    {"function ArcTan(X: Extended): Extended", 3, [](Args* c) { return Variant(std::atan2(F(c, 0), 1.0)); }},
    {"function Tan(X: Extended): Extended", 3,
     [](Args* c) {
       const double x = F(c, 0);
       return Variant(std::sin(x) / std::cos(x));
     }},
    {"function Exp(X: Extended): Extended", 3, [](Args* c) { return Variant(std::exp(F(c, 0))); }},
    {"function Ln(X: Extended): Extended", 3, [](Args* c) { return Variant(std::log(F(c, 0))); }},
    {"function Pi: Extended", 3, [](Args*) { return Variant(3.1415926535897932385); }},
    // ---- other ----
    {"function VarIsStr(const v: Variant): Boolean", 4, [](Args* c) { return Variant(VarIsStr(P(c, 0))); }},
    {"function VarIsEmpty(const v: Variant): Boolean", 4, [](Args* c) { return Variant(VarIsEmpty(P(c, 0))); }},
    {"function VarIsClear(const v: Variant): Boolean", 4, [](Args* c) { return Variant(VarIsClear(P(c, 0))); }},
    {"procedure Inc(var i: Integer; incr: Integer = 1)", 4,
     [](Args* c) {
       // VarOp works on Variants, so the result is not forced to Integer here. The step of 1 comes
       // from the default in the declaration.
       c->SetParamValue(0, VarOp(P(c, 0), P(c, 1), opAdd));
       return Variant();
     }},
    {"procedure Dec(var i: Integer; decr: Integer = 1)", 4,
     [](Args* c) {
       c->SetParamValue(0, VarOp(P(c, 0), P(c, 1), opSubtract));
       return Variant();
     }},
    {"procedure RaiseException(Param: String)", 4, [](Args* c) -> Variant { throw Exception(S(c, 0)); }},
    {"procedure Abort", 4, [](Args*) -> Variant { Abort(); }},
    {"procedure ShowMessage(const Msg: String; const Caption: string = '')", 4,
     [](Args* c) {
       std::string caption = S(c, 1);
       // Serves calls that leave Caption out or empty. The message is written to the console,
       // caption first, with no window to close.
       if (caption.empty()) caption = RU("Сообщение");
       Console().WriteLn(caption + ": " + S(c, 0));
       return Variant();
     }},
    {"procedure Randomize", 4,
     [](Args*) {
       Generator().seed(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
       return Variant();
     }},
    {"function Random: Extended", 4,
     [](Args*) { return Variant(std::uniform_real_distribution<double>(0.0, 1.0)(Generator())); }},
    {"function ValidInt(const cInt: String): Boolean", 4,
     [](Args* c) {
       int32_t v = 0;
       return Variant(TryStrToInt(S(c, 0), v));
     }},
    {"function ValidFloat(const cFlt: String): Boolean", 4,
     [](Args* c) {
       double v = 0;
       return Variant(TryStrToFloat(S(c, 0), v));
     }},
    {"function ValidDate(const cDate: String): Boolean", 4,
     [](Args* c) {
       TDateTime v = 0;
       // A parser that raises is taken as a plain no; only the platform's Exception and its
       // descendants are caught.
       try {
         return Variant(TryStrToDate(S(c, 0), v));
       } catch (const Exception&) {
         return Variant(false);
       }
     }},
    {"function CreateOleObject(ClassName: String): Variant", 4,
     [](Args* c) { return Variant(CreateDispatchObject(S(c, 0))); }},
    {"function VarArrayCreate(Bounds: Array; Typ: Integer): Variant", 4,
     [](Args* c) { return VarArrayCreate(Bounds(P(c, 0)), static_cast<TVarType>(I(c, 1))); }},
    {"function VarArrayHighBound(const A: Variant; Dim: Integer): Integer", 4,
     [](Args* c) { return Variant(VarArrayHighBound(P(c, 0), I(c, 1))); }},
    {"function VarArrayLowBound(const A: Variant; Dim: Integer): Integer", 4,
     [](Args* c) { return Variant(VarArrayLowBound(P(c, 0), I(c, 1))); }},
    {"function VarArrayDimCount(const A: Variant): Integer", 4,
     [](Args* c) { return Variant(int32_t{VarArrayDimCount(P(c, 0))}); }},
    {"procedure VarArrayRedim(var A: Variant; HighBound: Integer)", 4,
     [](Args* c) {
       // P gives a const reference, so the array is resized in a Variant of its own and then
       // stored back.
       Variant a = P(c, 0);
       VarArrayRedim(a, I(c, 1));
       c->SetParamValue(0, a);
       return Variant();
     }},
    {"function GetTickCount:Cardinal", 4, [](Args*) { return Variant(uint32_t{GetTickCount()}); }},
};

struct TConstant {
  const char* Name;
  int32_t Value;
};

// Variant type codes. varArray is a flag added to an element code, and varTypeMask strips it: an
// array of varInteger is 8192 + 3 = 8195, and 8195 masked with 4095 gives 3 again.
const TConstant kConstants[] = {
    {"varEmpty", 0},     {"varNull", 1},        {"varSmallint", 2},  {"varInteger", 3}, {"varSingle", 4},
    {"varDouble", 5},    {"varCurrency", 6},    {"varDate", 7},      {"varOleStr", 8},  {"varDispatch", 9},
    {"varError", 10},    {"varBoolean", 11},    {"varVariant", 12},  {"varUnknown", 13}, {"varShortInt", 16},
    {"varByte", 17},     {"varWord", 18},       {"varLongWord", 19}, {"varInt64", 20},  {"varStrArg", 72},
    {"varString", 256},  {"varAny", 257},       {"varTypeMask", 4095}, {"varArray", 8192},
    {"varByRef", 16384},
};

}  // namespace

TfsSystemFunctions::TfsSystemFunctions() {
  // In the order of TRoutine::Category, 0 to 5.
  const std::string* categories[] = {&catConv, &catDate, &catFormat, &catMath, &catOther, &catString};
  RegisterModule(this, [&](TfsScript& G) {
    // Comes before the loop because Utf8Encode and Utf8Decode name this type in their
    // declarations.
    G.AddType("Utf8String", fvtString);
    for (const TRoutine& r : kRoutines) {
      auto handler = r.Handler;
      TfsMethodHelper* m = G.AddMethod(
          r.Syntax,
          FS_METHOD {
            // Called the general way (also from within a direct call): the parameters hold the values.
            const TfsDirectArg* direct = C->DirectArgs;
            C->DirectArgs = nullptr;
            struct TBack {
              // Puts DirectArgs back by destructor, so it is restored also when the handler
              // throws, as RaiseException and Abort do. Otherwise a direct call that this one
              // interrupted would go on without its arguments.
              TfsMethodHelper* C;
              const TfsDirectArg* Args;
              ~TBack() { C->DirectArgs = Args; }
            } back{C, direct};
            return handler(C);
          },
          *categories[r.Category]);
      // A routine without parameters, such as Now, stays direct. One var, read-only or decimal
      // parameter is enough to rule it out: Inc is called the general way only, since it stores
      // its result with SetParamValue.
      bool direct = true;
      for (Integer p = 0; p < m->Count(); ++p) {
        const TfsParamItem* param = m->ParamAt(p);
        if (param->IsVarParam || param->IsReadOnly || param->Typ == fvtDecimal) direct = false;
      }
      // The bare handler, not the wrapper above, which would clear the DirectArgs a direct call
      // depends on.
      if (direct) m->Direct = handler;
    }
    for (const TConstant& k : kConstants) G.AddConst(k.Name, "Integer", Variant(k.Value));
  });
}

TfsSystemFunctions::~TfsSystemFunctions() { UnregisterModule(this); }
