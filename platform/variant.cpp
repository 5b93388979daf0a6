// Variant values, conversions and operators. The rules are tabled in variant.h.
#include "platform/variant.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/bcd.h"
#include "platform/currency.h"
#include "platform/date_time.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_internal.h"

using VA = VariantAccess;

// ---------------------------------------------------------------------------
// Errors

namespace {
// Names a bare type code for the conversion error texts; array and by-reference flags must be
// masked off first, as VarTypeAsText does. A code with no name is printed as a dollar sign and
// four hex digits: 0x0ABC goes through shifts 12, 8, 4 and 0, which pick 0, A, B and C, and gives
// $0ABC.
std::string VarTypeName(TVarType t) {
  switch (t) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varDispatch: return "Dispatch";
    case varError: return "Error";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varUnknown: return "Unknown";
    case 0x000E: return "Decimal";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varStrArg: return "StrArg";
    case varString: return "String";
    case varAny: return "Any";
    case varFMTBcd: return "FMTBcd";
    default: {
      static const char hex[] = "0123456789ABCDEF";
      std::string s = "$";
      for (int shift = 12; shift >= 0; shift -= 4) s += hex[(t >> shift) & 0xF];
      return s;
    }
  }
}
}  // namespace

// The flags are prefixed from the inside out, array first and reference second, so a reference to
// an array of Integer reads "ByRef Array Integer".
std::string VarTypeAsText(TVarType type) {
  std::string result = VarTypeName(type & varTypeMask);
  if (type & varArray) result = "Array " + result;
  if (type & varByRef) result = "ByRef " + result;
  return result;
}

// Throws unconditionally. The conversion functions below end on a call to it with no return
// statement after it, so it must not be changed to come back to its caller.
void VarCastError(uint16_t sourceType, uint16_t destType) {
  throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(sourceType) +
                              ") into type (" + VarTypeAsText(destType) + ")");
}
void VarOverflowError(uint16_t sourceType, uint16_t destType) {
  throw EVariantOverflowError("Overflow while converting variant of type (" +
                              VarTypeAsText(sourceType) + ") into type (" +
                              VarTypeAsText(destType) + ")");
}
// For arithmetic, where no source and destination type can be named; the overload above serves the
// conversions.
void VarOverflowError() { throw EVariantOverflowError("Arithmetic overflow"); }
void VarInvalidOp() { throw EVariantInvalidOpError("Invalid variant operation"); }
void VarBadTypeError() { throw EVariantBadVarTypeError("Invalid variant type"); }
void VarBoundsError() {
  throw EVariantBadIndexError("Variant or safe array index out of bounds");
}
void VarInvalidArgError() { throw EVariantInvalidArgError("Invalid argument"); }

namespace {
[[noreturn]] void ZeroDivide() { throw EZeroDivide("Floating point division by zero"); }
[[noreturn]] void InvalidFloatOp() { throw EInvalidOp("Invalid floating point operation"); }
[[noreturn]] void IntDivByZero() { throw EDivByZero("Division by zero"); }
// Used where a decimal is too large for the destination. The message carries the value itself,
// unlike the cast and overflow errors, which name just the two types.
[[noreturn]] void BcdRangeError(const TBcd& value, const char* typeName) {
  throw EBcdException("Value " + BcdToStr(value) + " is too large to type " + typeName);
}
}  // namespace

// ---------------------------------------------------------------------------
// Construction

Variant::ArrayBox::ArrayBox(std::unique_ptr<TVarArrayData> p) : Ptr(std::move(p)) {}
// Copies the array data deeply, so two Variants do not share one array through a copy. An empty
// box copies to an empty box.
Variant::ArrayBox::ArrayBox(const ArrayBox& other) {
  if (other.Ptr) {
    Ptr = std::make_unique<TVarArrayData>(*other.Ptr);
    Ptr->LockCount = 0;  // the copy is a new array
  }
}
Variant::ArrayBox::ArrayBox(ArrayBox&& other) noexcept = default;
Variant::ArrayBox& Variant::ArrayBox::operator=(const ArrayBox& other) {
  if (this != &other) {
    // The copy is made before the old pointer is touched, so a failed allocation leaves this box
    // as it was. Moving out of the copy leaves it null, and its destructor then has nothing to
    // drop.
    ArrayBox copy(other);
    Ptr = std::move(copy.Ptr);
  }
  return *this;
}
Variant::ArrayBox& Variant::ArrayBox::operator=(ArrayBox&& other) noexcept = default;
Variant::ArrayBox::~ArrayBox() {
  // The pointer is released before the call, which hands the data over to DropArrayData; the
  // unique_ptr must not delete it a second time.
  if (Ptr) DropArrayData(Ptr.release());
}

// A Currency is kept as its scaled integer Raw, so VA::Int of a Currency value gives units
// multiplied by Currency::Scale. The conversions below divide or multiply by Scale for that
// reason.
Variant::Variant(Currency value) : FData(value.Raw, varCurrency) {}
Variant::Variant(const TBcd& value) : FData(value, varFMTBcd) {}
// A null pointer is replaced first, because std::string must not be built from one. The char16_t
// constructor below does the same.
Variant::Variant(const char* value) : FData(std::string(value ? value : ""), varString) {}
Variant::Variant(std::u16string value) : FData(std::move(value), varOleStr) {}
Variant::Variant(const char16_t* value)
    : FData(std::u16string(value ? value : u""), varOleStr) {}
// The pointer is widened to IVarUnknown so that both interface kinds share one payload member; the
// type code alone records that it was given as a dispatch interface.
Variant::Variant(std::shared_ptr<IVarDispatch> value)
    : FData(std::shared_ptr<IVarUnknown>(std::move(value)), varDispatch) {}
Variant::Variant(std::shared_ptr<IVarUnknown> value)
    : FData(std::move(value), varUnknown) {}

// ---- Payload: the owning kinds --------------------------------------------------

void Variant::Payload::ConstructFrom(const Payload& o) {
  // Placement new builds the member in raw storage, so this payload must not own anything when the
  // call is made, or the old value would leak. The numbers 4 to 8 select the owning members and
  // must agree with the switches in MoveFrom and Destroy. The other kinds are plain bits and are
  // copied whole, tag included.
  switch (o.Index()) {
    case 4: new (&S) std::string(o.S); break;
    case 5: new (&W) std::u16string(o.W); break;
    case 6: new (&U) std::shared_ptr<IVarUnknown>(o.U); break;
    case 7: new (&A) ArrayBox(o.A); break;
    case 8: new (&B) TBcd(o.B); break;
    default: CopyBits(o); return;
  }
  // Written after the member has been built: if a copy throws, the tag has not yet been changed to
  // claim an owner that does not exist.
  FTag = o.FTag;  // the kind and the type code, written whole
}

// Has the same precondition as ConstructFrom. The source keeps its tag and still holds a
// moved-from member, so it must still be destroyed in the ordinary way.
void Variant::Payload::MoveFrom(Payload&& o) noexcept {
  switch (o.Index()) {
    case 4: new (&S) std::string(std::move(o.S)); break;
    case 5: new (&W) std::u16string(std::move(o.W)); break;
    case 6: new (&U) std::shared_ptr<IVarUnknown>(std::move(o.U)); break;
    case 7: new (&A) ArrayBox(std::move(o.A)); break;
    case 8: new (&B) TBcd(std::move(o.B)); break;
    default: CopyBits(o); return;
  }
  FTag = o.FTag;  // the kind and the type code, written whole
}

// Members of a union are not destroyed by the language, so the live one is ended here by its
// index. Resetting the index to 0 makes a second call harmless, since it then takes the default
// branch.
void Variant::Payload::Destroy() noexcept {
  switch (Index()) {
    case 4: S.~basic_string(); break;
    case 5: W.~basic_string(); break;
    case 6: U.~shared_ptr(); break;
    case 7: A.~ArrayBox(); break;
    case 8: B.~TBcd(); break;
    default: break;
  }
  SetIndex(0);
  I = 0;
}

// Makes a value that has a type code and no payload. Just codes 14 (printed as Decimal) and 15 are
// accepted; other types need a payload that matches their code and must be made by the
// constructors or VA::Make.
Variant Variant::Bare(TVarType type) {
  if (type != 14 && type != 15) throw EVariantBadVarTypeError("Invalid variant type");
  return VA::Make(type, std::monostate{});
}
Variant VarFromDateTime(TDateTime value) { return VA::Make(varDate, value); }
Variant VarFMTBcdCreate(const TBcd& value) { return Variant(value); }
Variant VarFMTBcdCreate(const std::string& value, uint16_t precision, uint16_t scale) {
  TBcd out;
  NormalizeBcd(StrToBcd(value), out, precision, scale);
  return Variant(out);
}
// The code is widened to 64 bits because integer payloads share one int64 member; VarToFixedBytes
// narrows it to four bytes again.
Variant VarAsError(int32_t code) { return VA::Make(varError, int64_t{code}); }

// ---------------------------------------------------------------------------
// Fixed-size values in raw storage

size_t VarTypeFixedSize(TVarType type) {
  switch (type) {
    case varShortInt: case varByte: return 1;
    case varSmallint: case varWord: case varBoolean: return 2;
    case varInteger: case varLongWord: case varSingle: case varError: return 4;
    case varDouble: case varCurrency: case varDate: case varInt64: return 8;
    default: return 0;
  }
}

namespace {
// Copying bytes instead of casting the pointer works for storage of any alignment and does not
// break the aliasing rules.
template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void Store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
}  // namespace

Variant VarFromFixedBytes(TVarType type, const void* bytes) {
  switch (type) {
    case varShortInt: return Variant(Load<int8_t>(bytes));
    case varByte: return Variant(Load<uint8_t>(bytes));
    case varSmallint: return Variant(Load<int16_t>(bytes));
    case varWord: return Variant(Load<uint16_t>(bytes));
    // A stored Boolean is two bytes wide and any non-zero pattern counts as True, so both 1 and -1
    // read as True.
    case varBoolean: return Variant(Load<int16_t>(bytes) != 0);
    case varInteger: return Variant(Load<int32_t>(bytes));
    case varLongWord: return Variant(Load<uint32_t>(bytes));
    case varSingle: return Variant(Load<float>(bytes));
    case varError: return VarAsError(Load<int32_t>(bytes));
    case varDouble: return Variant(Load<double>(bytes));
    // The eight bytes are the scaled integer, not a count of units, and are taken over without
    // scaling.
    case varCurrency: return Variant(Currency::FromRaw(Load<int64_t>(bytes)));
    case varDate: return VarFromDateTime(Load<double>(bytes));
    case varInt64: return Variant(Load<int64_t>(bytes));
    default: VarBadTypeError();
  }
}

void VarToFixedBytes(const Variant& v, TVarType type, void* bytes) {
  // Strings, interfaces and other types without a fixed size are refused before any conversion is
  // tried.
  if (VarTypeFixedSize(type) == 0) VarBadTypeError();
  // The conversion comes first and throws on a value that does not fit, so the destination bytes
  // stay untouched on failure. It also makes the narrowing casts below lossless: 300 for a Byte
  // raises an overflow here and never reaches the cast to uint8_t.
  Variant c = VarAsType(v, type);
  switch (type) {
    case varShortInt: Store(bytes, static_cast<int8_t>(VA::Int(c))); break;
    case varByte: Store(bytes, static_cast<uint8_t>(VA::Int(c))); break;
    case varSmallint: case varBoolean: Store(bytes, static_cast<int16_t>(VA::Int(c))); break;
    case varWord: Store(bytes, static_cast<uint16_t>(VA::Int(c))); break;
    case varInteger: case varError: Store(bytes, static_cast<int32_t>(VA::Int(c))); break;
    case varLongWord: Store(bytes, static_cast<uint32_t>(VA::Int(c))); break;
    case varSingle: Store(bytes, static_cast<float>(VA::Dbl(c))); break;
    case varDouble: case varDate: Store(bytes, VA::Dbl(c)); break;
    case varCurrency: case varInt64: Store(bytes, VA::Int(c)); break;
    default: VarBadTypeError();
  }
}

// ---------------------------------------------------------------------------
// By-reference values

Variant VarByRef(Variant& target) {
  // Only the address is kept. The target must outlive the reference and every copy of it, and must
  // not move in memory meanwhile.
  return VA::Make(varByRef | varVariant, static_cast<void*>(&target));
}
// The type is the caller's promise about what lies at storage; a void pointer gives no way to
// check it. A wrong type makes later reads and writes use the wrong width or treat foreign bytes
// as a string object.
Variant VarByRef(TVarType type, void* storage) {
  if (!storage) VarInvalidArgError();
  if (VarTypeFixedSize(type) == 0 && type != varOleStr && type != varString && type != varVariant)
    VarBadTypeError();
  return VA::Make(static_cast<TVarType>(varByRef | type), storage);
}
Variant VarByRef(int16_t& target) { return VarByRef(varSmallint, &target); }
Variant VarByRef(int32_t& target) { return VarByRef(varInteger, &target); }
Variant VarByRef(int64_t& target) { return VarByRef(varInt64, &target); }
Variant VarByRef(double& target) { return VarByRef(varDouble, &target); }
// Points at Raw and not at the Currency object, since reads and writes through the reference
// handle varCurrency as a bare 64-bit integer.
Variant VarByRef(Currency& target) { return VarByRef(varCurrency, &target.Raw); }
Variant VarByRef(std::string& target) { return VarByRef(varString, &target); }
Variant VarByRef(std::u16string& target) { return VarByRef(varOleStr, &target); }

// Bounds the walk along references to Variants, so that a cycle, such as a Variant that refers to
// itself, ends in an error instead of an endless loop. A chain of 16 references is followed; one
// more raises an invalid argument.
constexpr int kMaxRefDepth = 16;

// Follows references until a value is reached. The result may be v itself, a Variant further down
// the chain, or tmp, which receives a copy when the reference points at a string or fixed-size
// storage. It is therefore valid only while v, the referenced Variants and tmp all live, and tmp
// must not be reused for a second operand while the first is in use.
const Variant& VarPlain(const Variant& v, Variant& tmp) {
  const Variant* p = &v;
  for (int depth = 0; p->VarType() & varByRef; ++depth) {
    if (depth == kMaxRefDepth) VarInvalidArgError();
    TVarType base = p->VarType() & varTypeMask;
    void* ptr = VA::Ptr(*p);
    if (base == varVariant) {
      p = static_cast<const Variant*>(ptr);
      continue;
    }
    if (base == varOleStr)
      tmp = Variant(*static_cast<const std::u16string*>(ptr));
    else if (base == varString)
      tmp = Variant(*static_cast<const std::string*>(ptr));
    else
      tmp = VarFromFixedBytes(base, ptr);
    return tmp;
  }
  return *p;
}

Variant VarDeref(const Variant& v) {
  Variant tmp;
  // The return type is a value, so the result is copied out before tmp goes away; returning
  // VarPlain's reference would leave it dangling.
  return VarPlain(v, tmp);
}

namespace {
// Writes through a reference and keeps the type of typed storage: assigning the text "12" through
// a reference to an int32_t converts it and stores the integer 12. A referenced Variant instead
// takes over the value together with its type. The depth check matches the one in VarPlain, so
// cycles end here too.
void RefAssign(const Variant& ref, const Variant& value, int depth) {
  if (!(ref.VarType() & varByRef) || depth == kMaxRefDepth) VarInvalidArgError();
  TVarType base = ref.VarType() & varTypeMask;
  void* ptr = VA::Ptr(ref);
  if (base == varVariant) {
    Variant* target = static_cast<Variant*>(ptr);
    if (target->VarType() & varByRef) {  // a reference to a reference writes through
      RefAssign(*target, value, depth + 1);
      return;
    }
    *target = VarDeref(value);
  } else if (base == varOleStr) {
    *static_cast<std::u16string*>(ptr) = value.AsWideString();
  } else if (base == varString) {
    *static_cast<std::string*>(ptr) = value.AsString();
  } else {
    // Converts before it writes, so a value that does not fit raises an error and leaves the
    // referenced storage as it was.
    VarToFixedBytes(value, base, ptr);
  }
}
}  // namespace

void VarRefAssign(const Variant& ref, const Variant& value) { RefAssign(ref, value, 0); }

// ---------------------------------------------------------------------------
// Type tests

namespace {
// The type code is returned by value, so tmp may end with this call. The tests below use it and
// thus answer for the referenced value, not for the reference.
TVarType PlainType(const Variant& v) {
  Variant tmp;
  return VarPlain(v, tmp).VarType();
}
bool TypeIsOrdinal(TVarType t) {
  switch (t) {
    case varSmallint: case varInteger: case varBoolean: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64: return true;
    default: return false;
  }
}
// Currency and decimals count as float here although they are not binary floating point. Date is
// left out, which makes VarIsNumeric false for a date.
bool TypeIsFloat(TVarType t) {
  return t == varSingle || t == varDouble || t == varCurrency || t == varFMTBcd;
}
}  // namespace

bool VarIsNullRef(const Variant& v) { return PlainType(v) == varNull; }
bool VarIsEmptyRef(const Variant& v) { return PlainType(v) == varEmpty; }
// An interface type holding no interface counts as clear, as Empty does. Null does not: it is a
// value of its own.
bool VarIsClear(const Variant& v) {
  Variant tmp;
  const Variant& p = VarPlain(v, tmp);
  TVarType t = p.VarType();
  if (t == varEmpty) return true;
  if (t == varDispatch || t == varUnknown) return VA::Intf(p) == nullptr;
  return false;
}
bool VarIsArray(const Variant& v) { return (PlainType(v) & varArray) != 0; }
bool VarIsStr(const Variant& v) {
  TVarType t = PlainType(v);
  return t == varString || t == varOleStr;
}
bool VarIsOrdinal(const Variant& v) { return TypeIsOrdinal(PlainType(v)); }
bool VarIsFloat(const Variant& v) { return TypeIsFloat(PlainType(v)); }
bool VarIsNumeric(const Variant& v) {
  TVarType t = PlainType(v);
  return TypeIsOrdinal(t) || TypeIsFloat(t);
}
// Looks at v itself without dereferencing; through PlainType the flag would already be gone.
bool VarIsByRef(const Variant& v) { return (v.VarType() & varByRef) != 0; }
bool VarIsType(const Variant& v, TVarType type) { return PlainType(v) == type; }

// ---------------------------------------------------------------------------
// Conversions

namespace {

// Groups type codes that share one payload member and one set of rules, so that conversions and
// operators need not switch over each code. The kind chooses which VA accessor may be used: Int
// for kInt, kInt64, kCur and kBool, Dbl for kFloat and kDate.
enum Kind { kEmpty, kNull, kInt, kInt64, kFloat, kCur, kDate, kStr, kBool, kBcd, kOther };

// LongWord belongs to kInt64 because its upper half does not fit an Integer: 4294967295 exceeds
// 2147483647. Arithmetic on it therefore gives Int64 results. The array flag must not be masked
// off before the call; an array type then matches no case and becomes kOther.
Kind KindOf(TVarType t) {
  switch (t) {
    case varEmpty: return kEmpty;
    case varNull: return kNull;
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: return kInt;
    case varLongWord: case varInt64: return kInt64;
    case varSingle: case varDouble: return kFloat;
    case varCurrency: return kCur;
    case varDate: return kDate;
    case varString: case varOleStr: return kStr;
    case varBoolean: return kBool;
    case varFMTBcd: return kBcd;
    default: return kOther;
  }
}

// Gives single-byte text without copying when the value already is a String; wide text is
// converted into tmp. Both s and tmp must outlive the returned reference, and s must be of kind
// kStr.
const std::string& AnsiOf(const Variant& s, std::string& tmp) {
  if (s.VarType() == varString) return VA::Str(s);
  tmp = WideToAnsi(VA::WStr(s));
  return tmp;
}

bool TryBoolText(const std::string& s, bool& value) {
  if (SameText(s, "True")) { value = true; return true; }
  if (SameText(s, "False")) { value = false; return true; }
  return false;
}

// A number read from text: an integer when the text is one, else a double.
struct TextNumber {
  bool IsInt = false;
  int64_t Int = 0;
  double Dbl = 0;
};

// The order of attempts matters. The integer reading comes first so that large whole numbers keep
// all their digits, which a double would lose above 2^53. The words come last: "True" gives -1
// (all bits set) and "False" gives 0. On failure the contents of n are not meaningful.
bool TryTextNumber(const std::string& s, TextNumber& n) {
  if (TryStrToInt64(s, n.Int)) {
    n.IsInt = true;
    return true;
  }
  if (TryStrToFloat(s, n.Dbl)) {
    n.IsInt = false;
    return true;
  }
  bool b;
  if (TryBoolText(s, b)) {
    n.IsInt = true;
    n.Int = b ? -1 : 0;
    return true;
  }
  return false;
}

// dest serves the error text alone; the caller still has to bring the number into that type and
// check its range.
TextNumber TextToNumber(const Variant& s, TVarType dest) {
  std::string tmp;
  TextNumber n;
  if (!TryTextNumber(AnsiOf(s, tmp), n)) VarCastError(s.VarType(), dest);
  return n;
}

// Round half to even into int64; false when out of range or not finite.
bool RoundToInt64(double d, int64_t& out) {
  if (!std::isfinite(d)) return false;
  double r = std::nearbyint(d);
  // The upper bound is exclusive because 2^63 is exact as a double but one too large for int64;
  // the lower bound -2^63 is itself a valid int64. Without this test the cast below would be
  // undefined for larger values.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return false;
  out = static_cast<int64_t>(r);
  return true;
}

// Rounds half to even in pure integer arithmetic. An amount of 2.5 units has q = 2, which is even,
// and stays 2; 3.5 has q = 3, which is odd, and becomes 4. The direction is taken from raw and not
// from q, because -0.6 truncates to q = 0 and would lose its sign; it correctly becomes -1.
int64_t RoundCurrencyToInt(int64_t raw) {
  int64_t q = raw / Currency::Scale;
  int64_t r = raw % Currency::Scale;
  int64_t ar = r < 0 ? -r : r;
  if (ar > Currency::Scale / 2 || (ar == Currency::Scale / 2 && (q & 1)))
    q += raw < 0 ? -1 : 1;
  return q;
}

// Types not listed accept the whole int64 range, which is right for Int64 itself.
bool IntRange(TVarType t, int64_t v) {
  switch (t) {
    case varShortInt: return v >= INT8_MIN && v <= INT8_MAX;
    case varByte: return v >= 0 && v <= UINT8_MAX;
    case varSmallint: return v >= INT16_MIN && v <= INT16_MAX;
    case varWord: return v >= 0 && v <= UINT16_MAX;
    case varInteger: return v >= INT32_MIN && v <= INT32_MAX;
    case varLongWord: return v >= 0 && v <= UINT32_MAX;
    default: return true;
  }
}

double BcdAsDouble(const TBcd& b) { return BcdToDouble(b); }

TBcd IntToBcd(int64_t v) { return IntegerToBcd(v); }

int64_t ToInteger(const Variant& s, TVarType dest) {
  TVarType st = s.VarType();
  int64_t v = 0;
  switch (KindOf(st)) {
    case kEmpty: v = 0; break;
    case kInt: case kInt64: case kBool: v = VA::Int(s); break;
    case kFloat: case kDate:
      if (!RoundToInt64(VA::Dbl(s), v)) VarOverflowError(st, dest);
      break;
    case kCur: v = RoundCurrencyToInt(VA::Int(s)); break;
    case kStr: {
      TextNumber n = TextToNumber(s, dest);
      if (n.IsInt)
        v = n.Int;
      else if (!RoundToInt64(n.Dbl, v))
        VarOverflowError(st, dest);
      break;
    }
    case kBcd: {
      const TBcd& b = VA::Bcd(s);
      // For Integer and Int64 the double is used only to test the size, and the result itself is
      // taken from the decimal text. A double carries 53 bits and would alter the last digits of a
      // large Int64. Other destinations are narrow enough to go through the double.
      if (dest == varInteger) {
        double d = BcdAsDouble(b);
        if (!(d >= -2147483647.0 && d <= 2147483647.0)) BcdRangeError(b, "integer");
        return StrToInt(BcdToStr(b));
      }
      if (dest == varInt64) {
        double d = BcdAsDouble(b);
        if (!(d >= -9223372036854775807.0 && d <= 9223372036854775807.0))
          BcdRangeError(b, "int64");
        return StrToInt64(BcdToStr(b));
      }
      if (!RoundToInt64(BcdAsDouble(b), v)) VarOverflowError(st, dest);
      break;
    }
    default: VarCastError(st, dest);
  }
  if (!IntRange(dest, v)) VarOverflowError(st, dest);
  return v;
}

// A 64-bit integer beyond 2^53 is rounded to the nearest double here. Text may hold an integer, a
// fraction or a Boolean word, and the first form found by TryTextNumber is used.
double ToDouble(const Variant& s, TVarType dest) {
  TVarType st = s.VarType();
  switch (KindOf(st)) {
    case kEmpty: return 0;
    case kInt: case kInt64: case kBool: return static_cast<double>(VA::Int(s));
    case kFloat: case kDate: return VA::Dbl(s);
    case kCur: return static_cast<double>(VA::Int(s)) / Currency::Scale;
    case kStr: {
      TextNumber n = TextToNumber(s, dest);
      return n.IsInt ? static_cast<double>(n.Int) : n.Dbl;
    }
    case kBcd: return BcdAsDouble(VA::Bcd(s));
    default: VarCastError(st, dest);
  }
}

double ToSingle(const Variant& s) {
  double d = ToDouble(s, varSingle);
  // Infinity and NaN exist in single precision too and pass through; just a finite value that is
  // too large is an overflow.
  if (std::isfinite(d) && std::fabs(d) > FLT_MAX) VarOverflowError(s.VarType(), varSingle);
  // The payload is a double, so the trip through float is what cuts the value to single precision.
  // Without it a Single would keep digits that are lost when it is written to four bytes of
  // storage.
  return static_cast<double>(static_cast<float>(d));
}

// Scales before rounding, so the half-to-even rule applies to the last digit a Currency can hold.
// Infinity and NaN end as an overflow as well.
int64_t DoubleToCurrencyRaw(double d, TVarType st) {
  int64_t raw;
  if (!RoundToInt64(d * Currency::Scale, raw)) VarOverflowError(st, varCurrency);
  return raw;
}

// The largest whole amount that can be multiplied by Scale without overflowing int64. Integer
// operands are compared with it before scaling, as signed overflow would be undefined.
constexpr int64_t kMaxCurrencyUnits = INT64_MAX / Currency::Scale;

int64_t ToCurrencyRaw(const Variant& s) {
  TVarType st = s.VarType();
  switch (KindOf(st)) {
    case kEmpty: return 0;
    case kInt: case kInt64: case kBool: {
      int64_t v = VA::Int(s);
      if (v > kMaxCurrencyUnits || v < -kMaxCurrencyUnits) VarOverflowError(st, varCurrency);
      return v * Currency::Scale;
    }
    case kFloat: case kDate: return DoubleToCurrencyRaw(VA::Dbl(s), st);
    case kCur: return VA::Int(s);
    case kStr: {
      std::string tmp;
      const std::string& text = AnsiOf(s, tmp);
      Currency c;
      // The text is tried as a Currency first and as a Boolean word second, where "True" gives
      // minus one unit, the same -1 that TryTextNumber yields.
      if (TryStrToCurr(text, c)) return c.Raw;
      bool b;
      if (TryBoolText(text, b)) return b ? -Currency::Scale : 0;
      VarCastError(st, varCurrency);
    }
    case kBcd: {
      const TBcd& b = VA::Bcd(s);
      // A coarse size test in double precision; BCDToCurr then makes the actual conversion and may
      // still refuse. Both refusals give the same error, so the caller sees one kind of range
      // failure.
      double d = BcdAsDouble(b) * Currency::Scale;
      if (!(d >= -9223372036854775807.0 && d <= 9223372036854775807.0))
        BcdRangeError(b, "currency");
      Currency c;
      if (!BCDToCurr(b, c)) BcdRangeError(b, "currency");
      return c.Raw;
    }
    default: VarCastError(st, varCurrency);
  }
}

// Text is read solely as a date text, without falling back to a number. Other types are taken as a
// day count, so the Integer 1 becomes 1899-12-31.
double ToDate(const Variant& s) {
  TVarType st = s.VarType();
  if (KindOf(st) == kStr) {
    std::string tmp;
    TDateTime dt;
    if (!TryStrToDateTime(AnsiOf(s, tmp), dt)) VarCastError(st, varDate);
    return dt;
  }
  return ToDouble(s, varDate);
}

bool ToBoolean(const Variant& s) {
  TVarType st = s.VarType();
  switch (KindOf(st)) {
    case kEmpty: return false;
    // Testing the scaled integer of a Currency is enough: it is 0 exactly when the amount is 0,
    // and the smallest fraction of a unit already counts as True.
    case kInt: case kInt64: case kBool: case kCur: return VA::Int(s) != 0;
    case kFloat: case kDate: return VA::Dbl(s) != 0;
    case kBcd: return BcdAsDouble(VA::Bcd(s)) != 0;
    case kStr: {
      std::string tmp;
      const std::string& text = AnsiOf(s, tmp);
      bool b;
      // Words are tried before numbers. Other text must be numeric: "0" gives false, "12" gives
      // true, and text that is neither raises a cast error.
      if (TryBoolText(text, b)) return b;
      TextNumber n;
      if (TryTextNumber(text, n)) return n.IsInt ? n.Int != 0 : n.Dbl != 0;
      VarCastError(st, varBoolean);
    }
    default: VarCastError(st, varBoolean);
  }
}

std::string ToAnsi(const Variant& s, TVarType dest) {
  TVarType st = s.VarType();
  switch (KindOf(st)) {
    case kEmpty: return std::string();
    case kInt: case kInt64: return IntToStr(VA::Int(s));
    case kBool: return VA::Int(s) ? "True" : "False";
    case kFloat: return FloatToStr(VA::Dbl(s));
    case kDate: return DateTimeToStr(VA::Dbl(s));
    case kCur: return CurrToStr(Currency::FromRaw(VA::Int(s)));
    case kBcd: return BcdToStr(VA::Bcd(s));
    case kStr: {
      std::string tmp;
      // Returned by value, so the text is copied out of tmp or out of the payload before either
      // can go away.
      return AnsiOf(s, tmp);
    }
    default: VarCastError(st, dest);
  }
}

std::u16string ToWide(const Variant& s) {
  // Wide text is returned as it is. A trip through the single-byte form would lose the characters
  // that Windows-1251 does not have.
  if (s.VarType() == varOleStr) return VA::WStr(s);
  return AnsiToWide(ToAnsi(s, varOleStr));
}

TBcd ToBcd(const Variant& s) {
  TVarType st = s.VarType();
  switch (KindOf(st)) {
    case kEmpty: return IntToBcd(0);
    case kInt: case kInt64: case kBool: return IntToBcd(VA::Int(s));
    case kFloat: case kDate: {
      double d = VA::Dbl(s);
      // A decimal has no form for infinity or NaN, so these are stopped before DoubleToBcd sees
      // them.
      if (!std::isfinite(d)) VarOverflowError(st, varFMTBcd);
      return DoubleToBcd(d);
    }
    case kCur: {
      TBcd b;
      if (!CurrToBCD(Currency::FromRaw(VA::Int(s)), b)) VarOverflowError(st, varFMTBcd);
      return b;
    }
    case kBcd: return VA::Bcd(s);
    case kStr: {
      std::string tmp;
      TBcd b;
      if (!TryStrToBcd(AnsiOf(s, tmp), b)) VarCastError(st, varFMTBcd);
      return b;
    }
    default: VarCastError(st, varFMTBcd);
  }
}

// Empty converts to no interface. A pointer that is to become a Dispatch is checked at run time,
// since a value of type Unknown may hold an object without a dispatch interface; a null pointer
// needs no check.
std::shared_ptr<IVarUnknown> ToInterface(const Variant& s, TVarType dest) {
  TVarType st = s.VarType();
  if (st == varEmpty) return nullptr;
  if (st != varDispatch && st != varUnknown) VarCastError(st, dest);
  const std::shared_ptr<IVarUnknown>& p = VA::Intf(s);
  if (dest == varDispatch && p && !std::dynamic_pointer_cast<IVarDispatch>(p))
    VarCastError(st, dest);
  return p;
}

// s is plain.
Variant Convert(const Variant& s, TVarType dest) {
  TVarType st = s.VarType();
  if (dest & varByRef) VarBadTypeError();
  // An equal type returns a copy at once. This is also the one way an array or an Error value gets
  // through, as both are refused further down for a differing type.
  if (st == dest) return s;
  if ((st & varArray) || (dest & varArray)) VarCastError(st, dest);
  // Converting to Empty or Null drops the value and works from a Null source as well, so these
  // lines must stay ahead of the Null check below.
  if (dest == varEmpty) return Variant();
  if (dest == varNull) return Variant::Null();
  // Tells an unknown destination from an impossible conversion. Because it runs before the Null
  // check, Null to an unsupported type reports the bad type and not a failed cast.
  switch (dest) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64: case varBoolean: case varSingle: case varDouble:
    case varCurrency: case varDate: case varOleStr: case varString: case varFMTBcd:
    case varDispatch: case varUnknown: case varError:
      break;
    default: VarBadTypeError();
  }
  if (st == varNull) VarCastError(st, dest);
  switch (dest) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64:
      // ToInteger has already checked the range for dest, so the payload always agrees with the
      // type code put on it here.
      return VA::Make(dest, ToInteger(s, dest));
    case varBoolean: return Variant(ToBoolean(s));
    case varSingle: return VA::Make(varSingle, ToSingle(s));
    case varDouble: return VA::Make(varDouble, ToDouble(s, varDouble));
    case varCurrency: return VA::Make(varCurrency, ToCurrencyRaw(s));
    case varDate: return VA::Make(varDate, ToDate(s));
    case varOleStr: return Variant(ToWide(s));
    case varString: return Variant(ToAnsi(s, varString));
    case varFMTBcd: return Variant(ToBcd(s));
    case varDispatch: return VA::Make(varDispatch, ToInterface(s, varDispatch));
    case varUnknown: return VA::Make(varUnknown, ToInterface(s, varUnknown));
    default: VarCastError(st, dest);  // varError from anything else
  }
}

}  // namespace

Variant VarAsType(const Variant& v, TVarType type) {
  Variant tmp;
  return Convert(VarPlain(v, tmp), type);
}

void VarClear(Variant& v) { v = Variant(); }

namespace {
// Runs f on the dereferenced value while tmp is still alive. f must return a value of its own and
// not a reference into s, which may be tmp. Null and arrays raise here, so the As methods share
// one error for them; Empty goes on to f and gives the zero, false or empty result of the target
// type.
template <class F>
auto WithPlain(const Variant& v, TVarType dest, F f) {
  Variant tmp;
  const Variant& s = VarPlain(v, tmp);
  if (s.VarType() == varNull || (s.VarType() & varArray)) VarCastError(s.VarType(), dest);
  return f(s);
}
}  // namespace

int32_t Variant::AsIntegerSlow() const {
  // The cast loses nothing, because ToInteger with varInteger raises an overflow for a value
  // outside 32 bits.
  return static_cast<int32_t>(
      WithPlain(*this, varInteger, [](const Variant& s) { return ToInteger(s, varInteger); }));
}
int64_t Variant::AsInt64Slow() const {
  return WithPlain(*this, varInt64, [](const Variant& s) { return ToInteger(s, varInt64); });
}
double Variant::AsDouble() const {
  return WithPlain(*this, varDouble, [](const Variant& s) { return ToDouble(s, varDouble); });
}
bool Variant::AsBooleanSlow() const {
  return WithPlain(*this, varBoolean, [](const Variant& s) { return ToBoolean(s); });
}
std::string Variant::AsString() const {
  return WithPlain(*this, varString, [](const Variant& s) { return ToAnsi(s, varString); });
}
std::u16string Variant::AsWideString() const {
  return WithPlain(*this, varOleStr, [](const Variant& s) { return ToWide(s); });
}
Currency Variant::AsCurrency() const {
  return Currency::FromRaw(
      WithPlain(*this, varCurrency, [](const Variant& s) { return ToCurrencyRaw(s); }));
}
TDateTime Variant::AsDateTime() const {
  return WithPlain(*this, varDate, [](const Variant& s) { return ToDate(s); });
}
TBcd Variant::AsBcd() const {
  return WithPlain(*this, varFMTBcd, [](const Variant& s) { return ToBcd(s); });
}
std::shared_ptr<IVarDispatch> Variant::AsDispatch() const {
  // A Dispatch value always holds a dispatch interface (or none): the
  // constructor takes one, and the conversion to Dispatch checks it.
  if (VarType() == varDispatch) return std::static_pointer_cast<IVarDispatch>(VA::Intf(*this));
  return WithPlain(*this, varDispatch, [](const Variant& s) {
    return std::dynamic_pointer_cast<IVarDispatch>(ToInterface(s, varDispatch));
  });
}
std::shared_ptr<IVarUnknown> Variant::AsUnknown() const {
  return WithPlain(*this, varUnknown,
                   [](const Variant& s) { return ToInterface(s, varUnknown); });
}

// The default replaces Null alone. Empty goes through AsString and gives an empty string, whatever
// def is.
std::string VarToStrDef(const Variant& v, const std::string& def) {
  if (VarIsNull(v)) return def;
  return v.AsString();
}
std::string VarToStr(const Variant& v) {
  if (const std::string* kept = v.PlainString()) return *kept;  // what AsString gives for a String
  return VarToStrDef(v, std::string());
}
std::u16string VarToWideStrDef(const Variant& v, const std::u16string& def) {
  if (VarIsNull(v)) return def;
  return v.AsWideString();
}
std::u16string VarToWideStr(const Variant& v) { return VarToWideStrDef(v, std::u16string()); }
TDateTime VarToDateTime(const Variant& v) { return v.AsDateTime(); }

// ---------------------------------------------------------------------------
// Operators

namespace {

// An operand made numeric: the kinds kInt, kInt64, kFloat, kCur, kDate, kBcd.
struct Num {
  Kind K = kInt;
  int64_t I = 0;  // kInt, kInt64; raw value for kCur
  double D = 0;   // kFloat, kDate
  TBcd B;         // kBcd
  TVarType Type = varInteger;  // the source type, for error texts
};

Num IntNum(int64_t v) {
  Num n;
  n.I = v;
  // The kind follows the size of the number: 12 becomes kInt and 5000000000 becomes kInt64. Type
  // keeps its default of varInteger, so a caller with another source type has to set it
  // afterwards.
  n.K = (v >= INT32_MIN && v <= INT32_MAX) ? kInt : kInt64;
  return n;
}

// other is the kind of the opposite operand: a string next to a date reads as
// a date, next to a decimal as a decimal.
Num ToNum(const Variant& s, Kind other) {
  TVarType st = s.VarType();
  Num n;
  n.Type = st;
  switch (KindOf(st)) {
    case kEmpty: n.K = kInt; n.I = 0; break;
    case kBool: n.K = kInt; n.I = VA::Int(s); break;
    case kInt: n.K = kInt; n.I = VA::Int(s); break;
    case kInt64: n.K = kInt64; n.I = VA::Int(s); break;
    case kFloat: n.K = kFloat; n.D = VA::Dbl(s); break;
    case kDate: n.K = kDate; n.D = VA::Dbl(s); break;
    case kCur: n.K = kCur; n.I = VA::Int(s); break;
    case kBcd: n.K = kBcd; n.B = VA::Bcd(s); break;
    case kStr: {
      // Text beside a decimal is parsed straight into a decimal, avoiding the rounding that a
      // detour through double would bring.
      if (other == kBcd) {
        n.K = kBcd;
        n.B = ToBcd(s);
        break;
      }
      std::string tmp;
      const std::string& text = AnsiOf(s, tmp);
      TextNumber t;
      if (!TryTextNumber(text, t)) {
        TDateTime dt;
        // The number reading has already failed at this point, so the text "12" beside a date
        // means 12 days; only text that is not numeric is tried as a date.
        if (other == kDate && TryStrToDateTime(text, dt)) {
          n.K = kDate;
          n.D = dt;
          break;
        }
        VarCastError(st, other == kDate ? varDate : varDouble);
      }
      if (t.IsInt) {
        n = IntNum(t.Int);
        // IntNum has returned a fresh Num with Type varInteger. Arith recognizes text operands by
        // Type, so the string type must be put back.
        n.Type = st;
      } else {
        n.K = kFloat;
        n.D = t.Dbl;
      }
      break;
    }
    default: VarInvalidOp();
  }
  return n;
}

double NumDouble(const Num& n) {
  switch (n.K) {
    case kInt: case kInt64: return static_cast<double>(n.I);
    case kFloat: case kDate: return n.D;
    case kCur: return static_cast<double>(n.I) / Currency::Scale;
    case kBcd: return BcdAsDouble(n.B);
    default: return 0;
  }
}

TBcd NumBcd(const Num& n) {
  switch (n.K) {
    case kInt: case kInt64: return IntToBcd(n.I);
    case kCur: {
      TBcd b;
      if (!CurrToBCD(Currency::FromRaw(n.I), b)) VarOverflowError(varCurrency, varFMTBcd);
      return b;
    }
    case kBcd: return n.B;
    default:
      if (!std::isfinite(n.D)) VarOverflowError(n.Type, varFMTBcd);
      return DoubleToBcd(n.D);
  }
}

// Integer value for div, mod, and, or, xor, shl, shr.
int64_t NumInteger(const Num& n) {
  int64_t v = 0;
  switch (n.K) {
    case kInt: case kInt64: return n.I;
    case kCur: return RoundCurrencyToInt(n.I);
    case kBcd:
      if (!RoundToInt64(BcdAsDouble(n.B), v)) VarOverflowError(n.Type, varInt64);
      return v;
    default:
      if (!RoundToInt64(n.D, v)) VarOverflowError(n.Type, varInt64);
      return v;
  }
}

// Decides whether an integer result must be Int64. Type catches LongWord and Int64 operands
// however small their value is; K catches text such as "5000000000", whose Type is a string type.
bool WideKind(const Num& n) {
  return KindOf(n.Type) == kInt64 || n.K == kInt64;
}

// A narrow result stays Integer as long as it fits and widens otherwise: 2147483647 + 1 gives the
// Int64 2147483648. With wide set the result is Int64 even when it is small.
Variant IntResult(int64_t v, bool wide) {
  if (!wide && v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
  return Variant(v);
}

double CheckedFloat(double l, double r, TVarOp op) {
  double v = 0;
  switch (op) {
    case opAdd: v = l + r; break;
    case opSubtract: v = l - r; break;
    case opMultiply: v = l * r; break;
    default:
      // Division by zero is split in two: 0 / 0 and NaN / 0 are invalid operations, while another
      // dividend raises the zero-divide error. The test precedes the division, which would
      // otherwise quietly give NaN or infinity.
      if (r == 0) {
        if (l == 0 || std::isnan(l)) InvalidFloatOp();
        ZeroDivide();
      }
      v = l / r;
      break;
  }
  // Only results spoiled by this very operation raise an error. An operand that already was
  // infinite or NaN passes its effect on to the result without one.
  if (std::isfinite(l) && std::isfinite(r)) {
    if (std::isinf(v)) throw EOverflow("Floating point overflow");
    if (std::isnan(v)) InvalidFloatOp();
  }
  return v;
}

// Currency arithmetic is currency.h's (exact sums, products and quotients
// rounded half to even); a result out of range becomes the Variant overflow.
Variant CurrencyArith(const Num& l, const Num& r, TVarOp op) {
  auto isFloat = [](const Num& n) { return n.K == kFloat || n.K == kDate; };
  auto asCurrency = [](const Num& n) {
    if (n.K == kCur) return Currency::FromRaw(n.I);
    if (n.K == kFloat || n.K == kDate) return Currency::FromRaw(DoubleToCurrencyRaw(n.D, n.Type));
    // Checked before scaling, since the product with Scale below would overflow int64 for a larger
    // amount.
    if (n.I > kMaxCurrencyUnits || n.I < -kMaxCurrencyUnits) VarOverflowError();
    return Currency::FromRaw(n.I * Currency::Scale);
  };
  if (op == opDivide) {
    // Zero divisors are dealt with ahead of the try block. InvalidFloatOp throws EInvalidOp, which
    // the catch below would turn into an overflow error.
    bool zero = r.K == kCur ? r.I == 0 : isFloat(r) ? r.D == 0 : r.I == 0;
    if (zero) {
      if (NumDouble(l) == 0) InvalidFloatOp();
      ZeroDivide();
    }
  }
  try {
    switch (op) {
      case opAdd: return Variant(asCurrency(l) + asCurrency(r));
      case opSubtract: return Variant(asCurrency(l) - asCurrency(r));
      case opMultiply:
        // The factor is passed on as a double or an integer and is not first made a Currency, so a
        // factor with more decimals than Currency holds is not rounded before the multiplication.
        // The operands are swapped here, which changes nothing for a product.
        if (l.K != kCur) return Variant(isFloat(l) ? CurrMulFloat(asCurrency(r), l.D)
                                                   : CurrMulInt(asCurrency(r), l.I));
        if (isFloat(r)) return Variant(CurrMulFloat(asCurrency(l), r.D));
        if (r.K != kCur) return Variant(CurrMulInt(asCurrency(l), r.I));
        return Variant(asCurrency(l) * asCurrency(r));
      default:
        if (l.K == kCur && isFloat(r)) return Variant(CurrDivFloat(asCurrency(l), r.D));
        if (l.K == kCur && r.K != kCur) return Variant(CurrDivInt(asCurrency(l), r.I));
        // Also reached when only the divisor is a Currency; the dividend is then converted, and
        // rounded if it is a float, before the division.
        return Variant(asCurrency(l) / asCurrency(r));
    }
  } catch (const EInvalidOp&) {
    VarOverflowError();
  }
}

Variant BcdArith(const Num& l, const Num& r, TVarOp op) {
  TBcd a = NumBcd(l), b = NumBcd(r), out;
  switch (op) {
    case opAdd: BcdAdd(a, b, out); break;
    case opSubtract: BcdSubtract(a, b, out); break;
    case opMultiply: BcdMultiply(a, b, out); break;
    default:
      // The divisor is tested before BcdDivide runs, with the same split as in CheckedFloat: 0 / 0
      // is invalid, and another dividend over zero is a zero divide.
      if (BcdAsDouble(b) == 0) {
        if (BcdAsDouble(a) == 0) InvalidFloatOp();
        ZeroDivide();
      }
      BcdDivide(a, b, out);
      break;
  }
  return Variant(out);
}

Variant IntArith(const Num& l, const Num& r, TVarOp op) {
  bool wide = l.K == kInt64 || r.K == kInt64;
  if (op == opDivide)
    return Variant(CheckedFloat(static_cast<double>(l.I), static_cast<double>(r.I), op));
  int64_t v;
  bool overflow = false;
  switch (op) {
    case opAdd: overflow = __builtin_add_overflow(l.I, r.I, &v); break;
    case opSubtract: overflow = __builtin_sub_overflow(l.I, r.I, &v); break;
    default: overflow = __builtin_mul_overflow(l.I, r.I, &v); break;
  }
  if (overflow) {  // only 64-bit operands get here: widen to Double
    double a = static_cast<double>(l.I), b = static_cast<double>(r.I);
    return Variant(op == opAdd ? a + b : op == opSubtract ? a - b : a * b);
  }
  if (!wide && v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
  return Variant(v);  // Integer overflow widens to Int64
}

Variant Arith(const Variant& L, const Variant& R, TVarOp op) {
  Kind kl = KindOf(L.VarType()), kr = KindOf(R.VarType());
  // Plus joins texts only when both sides are text, or one is text and the other Empty. A text
  // beside a number is added as a number, and two Empty values give the Integer 0.
  if (op == opAdd && (kl == kStr || kr == kStr) && (kl == kStr || kl == kEmpty) &&
      (kr == kStr || kr == kEmpty)) {
    if (L.VarType() == varOleStr || R.VarType() == varOleStr)
      return Variant(ToWide(L) + ToWide(R));
    return Variant(ToAnsi(L, varString) + ToAnsi(R, varString));
  }
  Num l = ToNum(L, kr), r = ToNum(R, kl);
  // Texts take part in arithmetic as Double values.
  for (Num* n : {&l, &r}) {
    // This makes "12" + 1 the Double 13 and not an Integer. Text that became a date or a decimal
    // beside such an operand has another K and is left alone.
    if (KindOf(n->Type) == kStr && (n->K == kInt || n->K == kInt64)) {
      n->D = static_cast<double>(n->I);
      n->K = kFloat;
    }
  }
  // The order of these tests is the ranking of the kinds: Date, decimal, Currency, float, integer.
  // The stronger operand decides how both are computed, and each helper relies on the kinds above
  // it having been handled already.
  if (l.K == kDate || r.K == kDate) {
    double v = CheckedFloat(NumDouble(l), NumDouble(r), op);
    // A date plus or minus a number stays a date, while the difference of two dates is a plain
    // number of days. Products and quotients also give a Double.
    bool keepDate = (op == opAdd) || (op == opSubtract && !(l.K == kDate && r.K == kDate));
    return keepDate ? VarFromDateTime(v) : Variant(v);
  }
  if (l.K == kBcd || r.K == kBcd) return BcdArith(l, r, op);
  if (l.K == kCur || r.K == kCur) return CurrencyArith(l, r, op);
  if (l.K == kFloat || r.K == kFloat) return Variant(CheckedFloat(NumDouble(l), NumDouble(r), op));
  return IntArith(l, r, op);
}

// Both operands are rounded to integers before the division: 7.5 div 2 becomes 8 div 2 and gives
// 4. The quotient is cut towards zero and the remainder has the sign of the dividend, so -7 gives
// -3 and -1 for a divisor of 2.
Variant IntDivMod(const Variant& L, const Variant& R, TVarOp op) {
  Num ln = ToNum(L, kInt), rn = ToNum(R, kInt);
  int64_t a = NumInteger(ln), b = NumInteger(rn);
  bool wide = WideKind(ln) || WideKind(rn);
  if (b == 0) IntDivByZero();
  // The quotient would be 2^63, which int64 cannot hold, and C++ leaves both / and % undefined for
  // this pair. The remainder is 0, and the quotient is given as a Double.
  if (a == INT64_MIN && b == -1) {
    if (op == opModulus) return IntResult(0, wide);
    return Variant(9223372036854775808.0);
  }
  return IntResult(op == opIntDivide ? a / b : a % b, wide);
}

Variant Logic(const Variant& L, const Variant& R, TVarOp op) {
  Kind kl = KindOf(L.VarType()), kr = KindOf(R.VarType());
  auto boolish = [](Kind k) { return k == kBool || k == kStr || k == kEmpty; };
  // The result is a Boolean only when one side is a Boolean and the other is a Boolean, text or
  // Empty. A Boolean beside a number is combined bit by bit, as are two numbers: 6 and 3 gives 2.
  if ((kl == kBool || kr == kBool) && boolish(kl) && boolish(kr)) {
    // Both sides are converted before the operator is applied, so text that is not a truth value
    // raises an error even where the other side already settles the result.
    bool a = ToBoolean(L), b = ToBoolean(R);
    switch (op) {
      case opAnd: return Variant(a && b);
      case opOr: return Variant(a || b);
      default: return Variant(a != b);
    }
  }
  Num ln = ToNum(L, kInt), rn = ToNum(R, kInt);
  int64_t a = NumInteger(ln), b = NumInteger(rn);
  bool wide = WideKind(ln) || WideKind(rn);
  int64_t v = op == opAnd ? (a & b) : op == opOr ? (a | b) : (a ^ b);
  return IntResult(v, wide);
}

Variant Shift(const Variant& L, const Variant& R, TVarOp op) {
  Num ln = ToNum(L, kInt), rn = ToNum(R, kInt);
  int64_t a = NumInteger(ln), n = NumInteger(rn);
  // The width of the shift comes from the left operand alone, by its type or by its size; a wide
  // shift count does not widen the result.
  bool wide = WideKind(ln) || a < INT32_MIN || a > INT32_MAX;
  if (wide) {
    uint64_t u = static_cast<uint64_t>(a);
    // The count is taken modulo the width, here 64 and below 32, because a larger shift is
    // undefined in C++. An Integer shifted by 33 is thus shifted by 1.
    unsigned s = static_cast<unsigned>(n & 63);
    return Variant(static_cast<int64_t>(op == opShiftLeft ? u << s : u >> s));
  }
  // Shifting the unsigned form brings zeros in from the left and not copies of the sign bit: -1
  // shifted right by 28 gives 15.
  uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(a));
  unsigned s = static_cast<unsigned>(n & 31);
  return Variant(static_cast<int32_t>(op == opShiftLeft ? u << s : u >> s));
}

// -1, 0, 1 for plain values, by the comparison rules.
int Sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

template <class T>
int Cmp3(T a, T b) { return a < b ? -1 : b < a ? 1 : 0; }

// The ranking differs from Arith in that dates are compared simply as numbers, along with floats,
// and a Currency beside a float is compared as a double and not as a Currency.
int CompareNums(const Num& l, const Num& r) {
  if (l.K == kBcd || r.K == kBcd) return Sign(BcdCompare(NumBcd(l), NumBcd(r)));
  if (l.K == kFloat || l.K == kDate || r.K == kFloat || r.K == kDate)
    return Cmp3(NumDouble(l), NumDouble(r));
  if (l.K == kCur || r.K == kCur) {
    auto scaled = [](const Num& n) {
      // The integer is scaled up to match the raw Currency value. That product can exceed 64 bits
      // for a large Int64, hence the 128-bit type.
      return n.K == kCur ? static_cast<__int128>(n.I) : static_cast<__int128>(n.I) * Currency::Scale;
    };
    return Cmp3(scaled(l), scaled(r));
  }
  return Cmp3(l.I, r.I);
}

// Both operands must already be dereferenced. Arrays, interfaces and Error values cannot be
// compared and raise, even against Null, because that check comes first.
int ComparePlain(const Variant& L, const Variant& R) {
  Kind kl = KindOf(L.VarType()), kr = KindOf(R.VarType());
  if ((L.VarType() & varArray) || (R.VarType() & varArray) || kl == kOther || kr == kOther)
    VarInvalidOp();
  if (kl == kNull || kr == kNull) {
    if (kl == kr) return 0;
    return kl == kNull ? -1 : 1;  // Null sorts first
  }
  if (kl == kEmpty && kr == kEmpty) return 0;
  if (kl == kEmpty || kr == kEmpty) {
    Kind other = kl == kEmpty ? kr : kl;
    // Empty takes the blank value of the other side's kind: it equals an empty text, False, or 0.
    // The recursion goes one level deep, as the replacement is not Empty itself.
    Variant stand = other == kStr ? Variant(std::string()) : other == kBool ? Variant(false)
                                                                          : Variant(int32_t{0});
    return kl == kEmpty ? ComparePlain(stand, R) : ComparePlain(L, stand);
  }
  if (kl == kStr && kr == kStr) {
    // One wide operand is enough to compare both as wide text, so that no characters are lost by
    // converting down.
    if (L.VarType() == varOleStr || R.VarType() == varOleStr)
      return Sign(WideCompareStr(ToWide(L), ToWide(R)));
    return Sign(AnsiCompareStr(VA::Str(L), VA::Str(R)));
  }
  // Text beside a Boolean is read as a truth value, so "0" equals False, and text that cannot be
  // read so raises. A Boolean beside a number does not come here and is compared by its integer
  // value.
  if ((kl == kBool && (kr == kBool || kr == kStr)) || (kr == kBool && kl == kStr)) {
    bool a = ToBoolean(L), b = ToBoolean(R);
    return Cmp3(static_cast<int>(a), static_cast<int>(b));  // False < True
  }
  // A text beside a number is compared as a number, so "10" is greater than 9, whereas the two
  // texts "10" and "9" were put in text order above.
  return CompareNums(ToNum(L, kr), ToNum(R, kl));
}

bool CompareResult(int c, TVarOp op) {
  switch (op) {
    case opCmpEq: return c == 0;
    case opCmpNe: return c != 0;
    case opCmpLt: return c < 0;
    case opCmpLe: return c <= 0;
    case opCmpGt: return c > 0;
    case opCmpGe: return c >= 0;
    default: VarInvalidOp();
  }
}

}  // namespace

bool VarCompare(const Variant& left, const Variant& right, TVarOp op) {
  int64_t a, b;
  if (left.GetPlainInt(a) && right.GetPlainInt(b)) return CompareResult(a < b ? -1 : a > b ? 1 : 0, op);
  // Two Strings are equal in the locale order only when their bytes are
  // (AnsiCompareStr breaks ties by the bytes): = and <> need no collation.
  if ((op == opCmpEq || op == opCmpNe) && left.VarType() == varString && right.VarType() == varString)
    return (VA::Str(left) == VA::Str(right)) == (op == opCmpEq);
  // Each side needs a temporary of its own, because both dereferenced values are in use at the
  // same time.
  Variant t1, t2;
  return CompareResult(ComparePlain(VarPlain(left, t1), VarPlain(right, t2)), op);
}

Variant VarOp(const Variant& left, const Variant& right, TVarOp op) {
  // Two Integers: the sum, difference or product cannot overflow 64 bits,
  // so the result is IntArith's without its conversions.
  if (left.VarType() == varInteger && right.VarType() == varInteger &&
      (op == opAdd || op == opSubtract || op == opMultiply)) {
    int64_t a = 0, b = 0;
    left.GetPlainInt(a);
    right.GetPlainInt(b);
    return IntResult(op == opAdd ? a + b : op == opSubtract ? a - b : a * b, false);
  }
  // The range test relies on the six comparison operators being consecutive in TVarOp, from
  // opCmpEq to opCmpGe. Comparisons leave before the Null check below, so comparing with Null
  // gives a Boolean and not Null.
  if (op >= opCmpEq && op <= opCmpGe) return Variant(VarCompare(left, right, op));
  // The one-operand operators use left alone; right is not looked at, so its type does not matter.
  if (op == opNegate) return VarNeg(left);
  if (op == opNot) return VarNot(left);
  Variant t1, t2;
  const Variant& l = VarPlain(left, t1);
  const Variant& r = VarPlain(right, t2);
  Kind kl = KindOf(l.VarType()), kr = KindOf(r.VarType());
  if ((l.VarType() & varArray) || (r.VarType() & varArray) || kl == kOther || kr == kOther)
    VarInvalidOp();
  // Null makes the result Null. It is tested after the arrays and interfaces, so Null plus an
  // array raises an error, and before the helpers, whose ToNum has no case for Null.
  if (kl == kNull || kr == kNull) return Variant::Null();
  switch (op) {
    case opAdd: case opSubtract: case opMultiply: case opDivide: return Arith(l, r, op);
    case opIntDivide: case opModulus: return IntDivMod(l, r, op);
    case opAnd: case opOr: case opXor: return Logic(l, r, op);
    case opShiftLeft: case opShiftRight: return Shift(l, r, op);
    default: VarInvalidOp();
  }
}

Variant VarNeg(const Variant& v) {
  Variant tmp;
  const Variant& s = VarPlain(v, tmp);
  TVarType t = s.VarType();
  if (t & varArray) VarInvalidOp();
  switch (KindOf(t)) {
    case kNull: return Variant::Null();
    case kEmpty: return Variant(int32_t{0});
    // The negation is done in 64 bits, so -2147483648 does not overflow: it gives 2147483648 as an
    // Int64.
    case kInt: case kBool: return IntResult(-VA::Int(s), false);
    case kInt64:
      // The smallest Int64 has no positive counterpart, so the result becomes a Double. The same
      // case for Currency below raises an overflow, as it has no wider Currency type to move to.
      if (VA::Int(s) == INT64_MIN) return Variant(9223372036854775808.0);
      return Variant(-VA::Int(s));
    // The type code is kept, so a negated Single stays a Single and a negated Date stays a Date.
    case kFloat: case kDate: return VA::Make(t, -VA::Dbl(s));
    case kCur:
      if (VA::Int(s) == INT64_MIN) VarOverflowError();
      return VA::Make(varCurrency, -VA::Int(s));
    case kBcd: {
      TBcd out;
      BcdSubtract(IntToBcd(0), VA::Bcd(s), out);
      return Variant(out);
    }
    case kStr: return Variant(-ToDouble(s, varDouble));
    default: VarInvalidOp();
  }
}

Variant VarNot(const Variant& v) {
  Variant tmp;
  const Variant& s = VarPlain(v, tmp);
  TVarType t = s.VarType();
  if (t & varArray) VarInvalidOp();
  switch (KindOf(t)) {
    case kNull: return Variant::Null();
    case kBool: return Variant(VA::Int(s) == 0);
    case kStr: {
      std::string text;
      bool b;
      // A Boolean word gives a Boolean. Other text leaves the switch and is inverted as a number:
      // "5" gives ~5, which is -6.
      if (TryBoolText(AnsiOf(s, text), b)) return Variant(!b);
      break;
    }
    case kOther: VarInvalidOp();
    default: break;
  }
  Num n = ToNum(s, kInt);
  int64_t i = NumInteger(n);
  // Empty arrives here as 0 and gives -1. Fractions have been rounded by NumInteger, and a
  // LongWord or Int64 operand keeps the result Int64.
  return IntResult(~i, WideKind(n));
}

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  Variant t1, t2;
  const Variant& l = VarPlain(a, t1);
  const Variant& r = VarPlain(b, t2);
  TVarType tl = l.VarType(), tr = r.VarType();
  // Empty and Null equal only themselves here, unlike in VarCompare, where Empty equals 0, False
  // and an empty text. Settling them first also means that no ordering is reported for them, just
  // equal or not equal, and that ComparePlain does not see either.
  if (tl == varEmpty) return tr == varEmpty ? vrEqual : vrNotEqual;
  if (tl == varNull) return tr == varNull ? vrEqual : vrNotEqual;
  if (tr == varEmpty || tr == varNull) return vrNotEqual;
  int c = ComparePlain(l, r);
  return c == 0 ? vrEqual : c < 0 ? vrLessThan : vrGreaterThan;
}

// Applies the rules of VarCompareValue with a yes or no answer. Values of different types can
// still be the same: the Integer 1 and the Double 1 compare equal. Types that cannot be compared
// raise an error instead of giving false.
bool VarSameValue(const Variant& a, const Variant& b) {
  Variant t1, t2;
  const Variant& l = VarPlain(a, t1);
  const Variant& r = VarPlain(b, t2);
  TVarType tl = l.VarType(), tr = r.VarType();
  if (tl == varEmpty) return tr == varEmpty;
  if (tl == varNull) return tr == varNull;
  if (tr == varEmpty || tr == varNull) return false;
  return ComparePlain(l, r) == 0;
}
