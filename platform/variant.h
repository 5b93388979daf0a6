#pragma once
// Variant: the platform's self-describing value. The type codes below travel
// on the wire and in XML, so they are fixed. A Variant is a value type:
// copying it copies strings and arrays; only dispatch/unknown interfaces are
// shared, and by-reference values point at storage they do not own.
//
// ---------------------------------------------------------------------------
// RULES (conversions, operators, comparisons). "number" below means any of the
// integer kinds, Single, Double, Currency, Date and FMTBcd.
//
// Conversions (VarAsType and the As... accessors; by-reference values are
// followed first):
//   from \ to     | integer kinds       | Single/Double | Currency   | Date          | Boolean        | String/OleStr        | FMTBcd
//   Empty         | 0                   | 0             | 0          | 0             | False          | ''                   | 0
//   Null          | cast error (every target except Empty and Null, which give Empty / Null)
//   integer kinds | range checked       | exact/nearest | x*10000    | days          | x <> 0         | IntToStr             | exact
//   Single/Double | round half to even  | range checked | round 4dp  | same value    | x <> 0         | FloatToStr           | DoubleToBcd
//   Currency      | round half to even  | raw/10000     | same       | raw/10000     | x <> 0         | CurrToStr            | CurrToBCD
//   Date          | as its double       | same value    | as double  | same          | x <> 0         | DateTimeToStr        | DoubleToBcd
//   Boolean       | True -1, False 0 (to every number kind)                        | same           | 'True' / 'False'     | -1 / 0
//   String/OleStr | parsed (below)      | parsed        | StrToCurr  | StrToDateTime | 'True'/'False' | converted 1251<->16  | StrToBcd
//   FMTBcd        | Integer/Int64: range checked, then text to integer (a fraction raises EConvertError), other
//                 | integer kinds through Double; Currency: range checked, exact; String: BcdToStr; rest via Double
//   Dispatch      | only to Dispatch and Unknown; Unknown only to Unknown (Dispatch when the object has calls)
//   Empty         | also gives a nil Dispatch / Unknown
//   arrays        | only to the same array type; Error (varError) only to Error
//   Single to text: FloatToStr of its double value (so 0.1f shows all the digits of the float).
//   Text to number: integer text (hex "$FF" too) exactly, else a float in the current FormatSettings()
//   ("1,5" under the Russian settings), else the Boolean texts True/False (any case) as -1/0, else
//   EVariantTypeCastError. Text to Boolean: the Boolean texts, else any number text (<> 0 is True).
//   Failures: EVariantTypeCastError "Could not convert variant of type (%s) into type (%s)";
//   out of range: EVariantOverflowError "Overflow while converting variant of type (%s) into type (%s)";
//   FMTBcd range: EBcdException "Value %s is too large to type integer|currency|int64" with the
//   decimal's text. Unknown type codes: EVariantBadVarTypeError "Invalid variant type".
//
// Arithmetic + - * / div mod (operand kinds after the Null and Empty rules):
//   - Arrays, Dispatch, Unknown, Error on either side: EVariantInvalidOpError "Invalid variant operation".
//   - Null on either side: Null.
//   - Empty acts as Integer 0, and as '' next to a string in +.
//   - String + String (either may be Empty): concatenation; OleStr if either side is OleStr, else String.
//   - Otherwise a string converts to a number and counts as a Double ("a" + 1 raises, 1 + "2" is
//     Double 3; next to a Date a text that is no number is read as a date, next to an FMTBcd the
//     text is read as a decimal), a Boolean to Integer -1/0; then by the wider kind:
//       Date ± number -> Date; number + Date -> Date; Date - Date -> Double; Date * / with anything -> Double
//       FMTBcd with any other number -> FMTBcd
//       Currency with Integer, Int64, Double -> Currency (exact for + - and integers; * / round half to even)
//       Single/Double with integers -> Double (Single + Single is Double as well)
//       Int64 or LongWord on either side -> Int64; on overflow -> Double
//       other integers (Smallint, Integer, ShortInt, Byte, Word) -> Integer; on overflow -> Int64
//   - "/" gives Double for integers, Double and Date; Currency and FMTBcd keep their kind. x/0 raises
//     EZeroDivide "Floating point division by zero", 0/0 EInvalidOp "Invalid floating point operation".
//   - div and mod: both sides to integers (floats, Currency, FMTBcd, Date rounded half to even); Integer,
//     or Int64 when either side is an Int64/LongWord or does not fit; mod has the sign of the left side;
//     a zero divisor raises EDivByZero "Division by zero"; MinInt div -1 widens instead of overflowing.
//   - Currency results out of range raise EVariantOverflowError "Arithmetic overflow".
// Logic and bits:
//   - and, or, xor: Null on either side -> Null. Boolean with Boolean, String or Empty -> Boolean, logical
//     (strings through the text-to-Boolean rule, Empty is False). Otherwise bitwise on integers (Integer,
//     or Int64 as for div).
//   - not: Null -> Null; Boolean (or a Boolean text) -> logical; otherwise bitwise on the integer
//     (Empty gives -1).
//   - shl, shr: Null -> Null; the left side as an integer (Integer or Int64), the count taken modulo 32
//     (64 for Int64); shr is logical (zeros come in); shl wraps within the width, it does not widen.
//   - negation: Null -> Null; Empty -> Integer 0; Smallint..Integer -> Integer (MinInt -> Int64),
//     Int64 (minimum -> Double), LongWord -> Int64; Single, Double, Currency, Date, FMTBcd keep their
//     kind; Boolean -> Integer (1 or 0); string -> Double.
// Comparisons = <> < > <= >= (always a Boolean, never Null):
//   - Null: Null = Null; Null is less than any other value (Empty included). So Null = 1 is False,
//     Null <> 1 is True, Null < 1 is True.
//   - Arrays, Dispatch, Unknown, Error: EVariantInvalidOpError.
//   - Empty compares as '' with strings, as False with Booleans, as 0 otherwise.
//   - String with String: case-sensitive locale order (AnsiCompareStr; wide when either is OleStr).
//   - String with Boolean: the text to Boolean; with Date: a number text as that number, any other
//     text read as a date; with a number: the text to that number (a text that does not convert
//     raises EVariantTypeCastError).
//   - Boolean with Boolean: False < True. Boolean with a number: True is -1.
//   - Numbers: FMTBcd by decimal comparison; Double, Single or Date as doubles; Currency exactly with
//     integers; integers as 64-bit values.
// VarSameValue / VarCompareValue: Empty equals only Empty, Null only Null (no error for Null against a
// value: not equal); otherwise the comparison above.
//
// Rules chosen here where the platform's own are not written down: Empty op Empty is Integer 0;
// texts in arithmetic count as Double; Single op Single gives Double; integer overflow widens
// Integer -> Int64 -> Double; Date * and / give Double; a text next to a Date is a number first;
// False < True; shl wraps; Currency overflow in an operation is "Arithmetic overflow" (conversions
// keep their "Overflow while converting ..." text); VarAsType to varVariant is an invalid type.
// ---------------------------------------------------------------------------
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/bcd.h"
#include "platform/currency.h"
#include "platform/dispatch.h"
#include "platform/types.h"
#include "platform/variant_errors.h"

using TVarType = uint16_t;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varDispatch = 0x0009;
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varUnknown = 0x000D;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varStrArg = 0x0048;
constexpr TVarType varString = 0x0100;  // single-byte (Windows-1251) string
constexpr TVarType varAny = 0x0101;
constexpr TVarType varFMTBcd = 0x0110;  // decimal (TBcd) values
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;
constexpr TVarType varByRef = 0x4000;

struct TVarArrayData;  // the elements of an array Variant (variant_array.cpp)

class Variant {
 public:
  Variant() noexcept = default;  // Empty
  Variant(bool value) : FData(int64_t{value ? -1 : 0}, varBoolean) {}
  Variant(int8_t value) : FData(int64_t{value}, varShortInt) {}  // varShortInt
  Variant(uint8_t value) : FData(int64_t{value}, varByte) {}     // varByte
  Variant(int16_t value) : FData(int64_t{value}, varSmallint) {}  // varSmallint
  Variant(uint16_t value) : FData(int64_t{value}, varWord) {}    // varWord
  Variant(int32_t value) : FData(int64_t{value}, varInteger) {}  // varInteger
  Variant(uint32_t value) : FData(int64_t{value}, varLongWord) {}  // varLongWord
  Variant(int64_t value) : FData(value, varInt64) {}             // varInt64
  Variant(long long value) : FData(static_cast<int64_t>(value), varInt64) {}
  Variant(float value) : FData(static_cast<double>(value), varSingle) {}
  Variant(double value) : FData(value, varDouble) {}
  Variant(Currency value);
  Variant(const TBcd& value);  // varFMTBcd
  Variant(std::string value) : FData(std::move(value), varString) {}  // varString
  Variant(const char* value);  // varString
  Variant(std::u16string value);  // varOleStr
  Variant(const char16_t* value);  // varOleStr
  Variant(std::shared_ptr<IVarDispatch> value);  // varDispatch (nil allowed)
  Variant(std::shared_ptr<IVarUnknown> value);   // varUnknown (nil allowed)
  template <class T>
    requires std::is_base_of_v<IVarUnknown, T>
  Variant(std::shared_ptr<T> value) : Variant(Upcast(std::move(value))) {}
  // Any other pointer would silently become a Boolean.
  template <class T>
  Variant(T*) = delete;

  // Copies, moves and destruction are inline: scripts and packets make and
  // drop values by the million, most of them numbers.
  Variant(const Variant& other) = default;
  Variant(Variant&& other) noexcept { FData.TakeFrom(other.FData); }
  Variant& operator=(const Variant& other) {
    FData = other.FData;
    return *this;
  }
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) FData.TakeFrom(other.FData);
    return *this;
  }
  ~Variant() = default;
  void swap(Variant& other) noexcept { FData.swap(other.FData); }

  static Variant Null() noexcept {
    Variant v;
    v.FData.SetType(varNull);
    return v;
  }
  static Variant Empty() { return Variant(); }
  // A varString of Size characters at Data, the text made once in place.
  static Variant Text(const char* Data, size_t Size) { return Variant(TTextTag{}, Data, Size); }
  // A value of a kind that carries no value at all (type codes 14 and 15,
  // which peers may send): only its type code. Converting it raises
  // "Invalid variant type"; other codes raise EVariantBadVarTypeError.
  static Variant Bare(TVarType type);

  // The full type code, flags included (a by-reference value keeps varByRef).
  TVarType VarType() const { return FData.Type(); }
  // The value of a varInteger or varInt64 as it is stored, without any
  // conversion: the interpreter's and the operators' fast path. False (and
  // Value untouched) for every other type.
  bool GetPlainInt(int64_t& Value) const noexcept {
    if (FData.Type() != varInteger && FData.Type() != varInt64) return false;
    Value = FData.RawInt();
    return true;
  }

  // The text of a varString value where it is kept, else nil (no
  // conversion, no copy).
  const std::string* PlainString() const { return FData.Type() == varString ? &FData.get<std::string>() : nullptr; }

  // Conversions by the rules above; by-reference values are followed.
  int32_t AsInteger() const {
    if (FData.Type() == varInteger) return static_cast<int32_t>(FData.RawInt());
    return AsIntegerSlow();
  }
  int64_t AsInt64() const {
    if (FData.Type() == varInteger || FData.Type() == varInt64) return FData.RawInt();
    return AsInt64Slow();
  }
  double AsDouble() const;
  bool AsBoolean() const {
    if (FData.Type() == varBoolean) return FData.RawInt() != 0;
    return AsBooleanSlow();
  }
  std::string AsString() const;
  std::u16string AsWideString() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  TBcd AsBcd() const;
  std::shared_ptr<IVarDispatch> AsDispatch() const;
  std::shared_ptr<IVarUnknown> AsUnknown() const;

 private:
  friend struct VariantAccess;
  struct TTextTag {};
  Variant(TTextTag, const char* Data, size_t Size) : FData(Data, Size, varString) {}
  // The conversions' general paths (the inline ones take the plain kinds).
  int32_t AsIntegerSlow() const;
  int64_t AsInt64Slow() const;
  bool AsBooleanSlow() const;
  template <class T>
  static auto Upcast(std::shared_ptr<T> p) {
    if constexpr (std::is_base_of_v<IVarDispatch, T>)
      return std::shared_ptr<IVarDispatch>(std::move(p));
    else
      return std::shared_ptr<IVarUnknown>(std::move(p));
  }
  struct ArrayBox {  // owns a deep-copied array
    ArrayBox() = default;
    explicit ArrayBox(std::unique_ptr<TVarArrayData> p);
    ArrayBox(const ArrayBox& other);
    ArrayBox(ArrayBox&& other) noexcept;
    ArrayBox& operator=(const ArrayBox& other);
    ArrayBox& operator=(ArrayBox&& other) noexcept;
    ~ArrayBox();
    std::unique_ptr<TVarArrayData> Ptr;
  };
  // Integer kinds, Boolean (-1/0), Error and Currency (raw) use int64_t;
  // Single, Double and Date use double; by-reference values a pointer.
  //
  // Payload: a tagged union in the alternative order
  //   0 none, 1 int64_t, 2 double, 3 void*, 4 std::string, 5 std::u16string,
  //   6 std::shared_ptr<IVarUnknown>, 7 ArrayBox, 8 TBcd
  // Kinds 0 to 3 own nothing, so copying, moving and dropping them copy
  // bits and never branch on the owning kinds; one test of both kinds
  // (the tags or-ed, below kFirstOwning) tells two of them apart from the rest.
  // The tag holds the Variant's type code and the kind in one word, so
  // that a value of a plain kind is copied as two words; every copy and
  // move of a payload carries the type code along.
  class Payload {
   public:
    Payload() noexcept : I(0) {}
    Payload(std::monostate, TVarType t = varEmpty) noexcept : I(0), FTag(MakeTag(0, t)) {}
    Payload(int64_t v, TVarType t = varEmpty) noexcept : I(v), FTag(MakeTag(1, t)) {}
    Payload(double v, TVarType t = varEmpty) noexcept : D(v), FTag(MakeTag(2, t)) {}
    Payload(void* v, TVarType t = varEmpty) noexcept : P(v), FTag(MakeTag(3, t)) {}
    Payload(std::string&& v, TVarType t = varEmpty) : S(std::move(v)), FTag(MakeTag(4, t)) {}
    Payload(const std::string& v, TVarType t = varEmpty) : S(v), FTag(MakeTag(4, t)) {}
    Payload(const char* p, size_t n, TVarType t) : S(p, n), FTag(MakeTag(4, t)) {}
    Payload(std::u16string v, TVarType t = varEmpty) : W(std::move(v)), FTag(MakeTag(5, t)) {}
    Payload(std::shared_ptr<IVarUnknown> v, TVarType t = varEmpty) : U(std::move(v)), FTag(MakeTag(6, t)) {}
    Payload(ArrayBox v, TVarType t = varEmpty) : A(std::move(v)), FTag(MakeTag(7, t)) {}
    Payload(const TBcd& v, TVarType t = varEmpty) : B(v), FTag(MakeTag(8, t)) {}
    // The tag first, then the value (no store made twice).
    Payload(const Payload& o) : FTag(o.FTag) {
      if (o.Plain())
        CopyValueBits(o);
      else
        ConstructFrom(o);
    }
    Payload(Payload&& o) noexcept : FTag(o.FTag) {
      if (o.Plain())
        CopyValueBits(o);
      else
        MoveFrom(std::move(o));
    }
    Payload& operator=(const Payload& o) {
      if (BothPlain(o)) {
        CopyBits(o);
      } else if (this != &o) {
        Payload copy(o);
        *this = std::move(copy);
      }
      return *this;
    }
    Payload& operator=(Payload&& o) noexcept {
      if (BothPlain(o)) {
        CopyBits(o);
        return *this;
      }
      if (this == &o) return *this;
      if (!Plain()) Destroy();
      if (o.Plain()) {
        CopyBits(o);
      } else {
        MoveFrom(std::move(o));
      }
      return *this;
    }
    ~Payload() {
      if (!Plain()) Destroy();
    }
    size_t index() const noexcept { return Index(); }
    TVarType Type() const noexcept { return static_cast<TVarType>(FTag); }
    void SetType(TVarType t) noexcept { FTag = (FTag & 0xFFFF0000u) | t; }
    // Takes o's value and type code and leaves o Empty (what a move and a
    // clear of o do, with one test of both kinds); o must be another payload.
    void TakeFrom(Payload& o) noexcept {
      if (BothPlain(o)) {
        CopyBits(o);
        o.I = 0;
        o.FTag = 0;
        return;
      }
      if (!Plain()) Destroy();
      if (o.Plain()) {
        CopyBits(o);
        o.I = 0;
      } else {
        MoveFrom(std::move(o));
        o.Destroy();
      }
      o.FTag = 0;
    }
    void swap(Payload& o) noexcept {
      Payload t(std::move(o));
      o = std::move(*this);
      *this = std::move(t);
    }
    // The alternative of type T; std::bad_variant_access for another kind.
    template <class T>
    const T& get() const {
      if (Index() != IndexOf<T>()) throw std::bad_variant_access();
      return *reinterpret_cast<const T*>(Storage());
    }
    int64_t RawInt() const noexcept { return I; }  // kind 1 only

   private:
    template <class T>
    static constexpr uint8_t IndexOf() {
      if constexpr (std::is_same_v<T, int64_t>) return 1;
      else if constexpr (std::is_same_v<T, double>) return 2;
      else if constexpr (std::is_same_v<T, void*>) return 3;
      else if constexpr (std::is_same_v<T, std::string>) return 4;
      else if constexpr (std::is_same_v<T, std::u16string>) return 5;
      else if constexpr (std::is_same_v<T, std::shared_ptr<IVarUnknown>>) return 6;
      else if constexpr (std::is_same_v<T, ArrayBox>) return 7;
      else if constexpr (std::is_same_v<T, TBcd>) return 8;
      else static_assert(sizeof(T) == 0, "no such alternative");
    }
    bool Plain() const noexcept { return FTag < kFirstOwning; }
    bool BothPlain(const Payload& o) const noexcept { return (FTag | o.FTag) < kFirstOwning; }
    const void* Storage() const noexcept { return &I; }
    void CopyValueBits(const Payload& o) noexcept {
      // Every plain kind lies in the first 8 bytes.
      std::memcpy(static_cast<void*>(&I), static_cast<const void*>(&o.I), sizeof(I));
    }
    void CopyBits(const Payload& o) noexcept {
      CopyValueBits(o);
      FTag = o.FTag;
    }
    // The owning kinds' steps; ConstructFrom and MoveFrom take o's whole tag.
    void ConstructFrom(const Payload& o);
    void MoveFrom(Payload&& o) noexcept;
    void Destroy() noexcept;  // leaves kind 0, the type code kept
    union {
      int64_t I;
      double D;
      void* P;
      std::string S;
      std::u16string W;
      std::shared_ptr<IVarUnknown> U;
      ArrayBox A;
      TBcd B;
    };
    // The type code in the low half, the kind above it (the top byte stays
    // 0, so a plain kind is a tag below kFirstOwning); always written whole
    // (a store of a part then a load of the whole would stall the processor).
    uint32_t FTag = 0;
    static constexpr uint32_t kFirstOwning = 4u << 16;
    static constexpr uint32_t MakeTag(uint32_t Kind, TVarType t) noexcept { return (Kind << 16) | t; }
    uint32_t Index() const noexcept { return FTag >> 16; }
    void SetIndex(uint32_t Kind) noexcept { FTag = (FTag & 0xFFFFu) | (Kind << 16); }
  };
  Payload FData;  // the value and the type code
};

inline void swap(Variant& a, Variant& b) noexcept { a.swap(b); }

inline Variant Null() { return Variant::Null(); }
inline Variant Unassigned() { return Variant(); }
Variant VarFromDateTime(TDateTime value);
Variant VarFMTBcdCreate(const TBcd& value);
// The decimal of the text (current FormatSettings()) with exactly that
// precision and scale; bad text raises EBcdException.
Variant VarFMTBcdCreate(const std::string& value, uint16_t precision, uint16_t scale);
// A varError value carrying a status code.
Variant VarAsError(int32_t code);

// The full type code, as the member.
inline TVarType VarType(const Variant& v) { return v.VarType(); }

// Type tests (all follow by-reference values).
bool VarIsNullRef(const Variant& v);   // by-reference values: the referenced value's test
bool VarIsEmptyRef(const Variant& v);
inline bool VarIsNull(const Variant& v) {
  return (v.VarType() & varByRef) ? VarIsNullRef(v) : v.VarType() == varNull;
}
inline bool VarIsEmpty(const Variant& v) {
  return (v.VarType() & varByRef) ? VarIsEmptyRef(v) : v.VarType() == varEmpty;
}
bool VarIsClear(const Variant& v);  // Empty, or a nil Dispatch/Unknown
bool VarIsArray(const Variant& v);
bool VarIsStr(const Variant& v);      // String or OleStr
bool VarIsOrdinal(const Variant& v);  // integer kinds and Boolean
bool VarIsFloat(const Variant& v);    // Single, Double, Currency, FMTBcd
bool VarIsNumeric(const Variant& v);  // ordinal or float
bool VarIsByRef(const Variant& v);
bool VarIsType(const Variant& v, TVarType type);

// "Integer", "Array Variant", "ByRef OleStr", "$000F" for codes without a name.
std::string VarTypeAsText(TVarType type);

Variant VarAsType(const Variant& v, TVarType type);
void VarClear(Variant& v);
// Text of any value: Null gives '' (VarToStrDef: the default).
std::string VarToStr(const Variant& v);
std::string VarToStrDef(const Variant& v, const std::string& def);
std::u16string VarToWideStr(const Variant& v);
std::u16string VarToWideStrDef(const Variant& v, const std::u16string& def);
TDateTime VarToDateTime(const Variant& v);

// Operators. Binary codes first, then the comparisons, then the unary ones.
enum TVarOp {
  opAdd, opSubtract, opMultiply, opDivide, opIntDivide, opModulus, opShiftLeft, opShiftRight,
  opAnd, opOr, opXor,
  opCmpEq, opCmpNe, opCmpLt, opCmpLe, opCmpGt, opCmpGe,
  opNegate, opNot
};
// Binary arithmetic, logic and bits (opAdd .. opXor); comparisons give a Boolean Variant.
Variant VarOp(const Variant& left, const Variant& right, TVarOp op);
// The comparisons opCmpEq .. opCmpGe.
bool VarCompare(const Variant& left, const Variant& right, TVarOp op);
Variant VarNeg(const Variant& v);
Variant VarNot(const Variant& v);

enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
bool VarSameValue(const Variant& a, const Variant& b);

// By-reference values. The storage must outlive the Variant and every copy
// of it (a copy copies the reference). A chain of references deeper than 16
// (a Variant referring to itself, say) raises EVariantInvalidArgError.
Variant VarByRef(Variant& target);  // varByRef | varVariant
// Typed storage: a fixed-size type (int16_t for varBoolean, -1/0), or
// std::u16string for varOleStr, std::string for varString.
Variant VarByRef(TVarType type, void* storage);
Variant VarByRef(int16_t& target);
Variant VarByRef(int32_t& target);
Variant VarByRef(int64_t& target);
Variant VarByRef(double& target);
Variant VarByRef(Currency& target);
Variant VarByRef(std::string& target);
Variant VarByRef(std::u16string& target);
// The value a by-reference Variant points at (a plain value is returned as is).
Variant VarDeref(const Variant& v);
// Writes value through a by-reference Variant: a referenced Variant takes the
// value; typed storage takes it converted to its type.
void VarRefAssign(const Variant& ref, const Variant& value);

// Fixed-size kinds (2..7, 10, 11, 16..20): their size in bytes, 0 for others;
// one value read from or written to raw little-endian storage.
size_t VarTypeFixedSize(TVarType type);
Variant VarFromFixedBytes(TVarType type, const void* bytes);
void VarToFixedBytes(const Variant& v, TVarType type, void* bytes);  // converts v first

#include "platform/variant_array.h"
