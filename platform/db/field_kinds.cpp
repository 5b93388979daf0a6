/*
 * Converts the raw data of a record's field into typed values and text, and back, for string,
 * numeric, Boolean, date and time, decimal and Variant storage. Reading goes through GetData,
 * where false means null; the plain getters then give a neutral value such as 0 or empty text,
 * while AsVariant gives Null(). Writing is funnelled within a field kind into one or two setters
 * that apply its limits and hand a buffer in storage format to SetData, so the other setters just
 * convert and delegate. GetText is the formatted path for numbers and dates: it picks a display or
 * edit picture through TextFormat or FDisplayFormat. Descendants such as the smallint, word, date
 * and time fields change the data type and storage format and reuse the rest.
 */
#include "platform/db/field_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/db/dataset.h"
#include "platform/date_time.h"
#include "platform/db/db_consts.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace {

// Rounds half to even, as the platform's Round; false when the result does
// not fit Int64.
bool RoundToInt64(double Value, Int64& Result) {
  // nearbyint follows the current rounding mode, which is half to even by default: 2.5 gives 2 and
  // 3.5 gives 4.
  double r = std::nearbyint(Value);
  // The upper bound is exclusive because 2^63 is exact as a double but one more than Int64 can
  // hold. The test is written as a negated "in range" so that NaN, which fails every comparison,
  // is refused too; the cast below would be undefined for either.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return false;
  Result = static_cast<Int64>(r);
  return true;
}

// A currency rounded half to even to a whole number.
Int64 CurrencyToInt64(Currency Value) {
  // Integer division cuts toward zero and the remainder takes the sign of Value, which is why the
  // two halves are handled by separate tests below.
  Int64 q = Value.Raw / Currency::Scale;
  Int64 r = Value.Raw % Currency::Scale;
  Int64 half = Currency::Scale / 2;
  // An exact half moves only an odd quotient. If Scale is 10000, Raw 25000 gives q 2 and r 5000,
  // and stays 2; Raw 35000 gives q 3 and becomes 4; Raw -35000 gives q -3 and the next line makes
  // it -4. At most one of the two tests can hold, as r has one sign.
  if (r > half || (r == half && (q & 1))) ++q;
  if (r < -half || (r == -half && (q & 1))) --q;
  return q;
}

}  // namespace

// ---- TStringField ---------------------------------------------------------------

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftString);
  SetSizeQuiet(20);
}

// The flag and the data type change together, so code that looks at DataType() sees ftFixedChar
// exactly when this was last called with true.
void TStringField::SetFixedChar(bool Value) {
  FFixedChar = Value;
  SetDataType(Value ? ftFixedChar : ftString);
}

void TStringField::CheckTypeSize(Integer Value) {
  if (Value < 0 || Value > 65534) DatabaseError(SInvalidFieldSize);
}

namespace {

// A short string field's data read on the stack: true and the length of its
// text (0 when null) at the start of Data; false for a field whose data does
// not fit (read it whole).
bool ReadShortText(TStringField& Field, char (&Data)[64], size_t& Length) {
  const auto size = static_cast<size_t>(Field.DataSize());
  // Length is left unset on this path, so a caller may read it only after a true result.
  if (size > sizeof Data) return false;
  // zeros: the text ends at the first (a short one cleared as two words)
  if (size <= 16)
    std::memset(Data, 0, 16);
  else
    std::memset(Data, 0, size);
  // The search for the zero stops at size, so data that fills the whole buffer is not read past
  // its end. The result is then capped at Size(), as DataSize() may count more bytes than the text
  // may have.
  Length = Field.GetData(Data) ? std::min(strnlen(Data, size), static_cast<size_t>(Field.Size())) : 0;
  return true;
}

}  // namespace

std::string TStringField::AsString() {
  // A short field's data read on the stack, its text made once.
  char data[64];
  size_t length;
  // Data over 64 bytes takes the slower route through AppendAsString, which reads straight into
  // the string.
  if (ReadShortText(*this, data, length)) return std::string(data, length);
  std::string buf;
  AppendAsString(buf);
  return buf;
}

// A null field gives a text of length zero here, where AsVariant gives Null(); use that one when
// the difference matters.
Variant TStringField::AsStringValue() {
  char data[64];
  size_t length;
  if (ReadShortText(*this, data, length)) return Variant::Text(data, length);
  // The qualified name calls this class's own AsString, even on a descendant that overrides it.
  return Variant(TStringField::AsString());
}

// Reads the data directly into the tail of Out to save a temporary. Out grows by DataSize() bytes,
// GetData fills them, and the string is then cut back to the real text; on null it returns to its
// former length, so nothing is appended.
void TStringField::AppendAsString(std::string& Out) {
  const size_t at = Out.size();
  Out.resize(at + static_cast<size_t>(DataSize()));
  // Must be taken after the resize, which may move the string's storage and leave an earlier
  // pointer dangling.
  char* const data = Out.data() + at;  // zeros: the text ends at the first
  if (!GetData(data)) {
    Out.resize(at);
    return;
  }
  Out.resize(at + std::min(strnlen(data, static_cast<size_t>(DataSize())), static_cast<size_t>(Size())));
}

void TStringField::SetAsString(const std::string& Value) {
  // The buffer covers the whole field data and starts as zeros, so a shorter text is followed by
  // the zero that the readers look for. Text beyond Size() is cut without an error: with Size 20,
  // a text of 25 characters keeps its first 20. DataSize() must not be less than Size(), or the
  // copy would overrun. An empty text is stored as such, unlike in the numeric fields, where it
  // clears the field.
  std::string buf(static_cast<size_t>(DataSize()), '\0');
  std::copy_n(Value.data(), std::min(Value.size(), static_cast<size_t>(Size())), buf.data());
  SetData(buf.data());
}

// Only the first character counts: "Yes" and "true" read as true, while "1", an empty text and a
// null read as false.
bool TStringField::AsBoolean() {
  std::string s = AsString();
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

void TStringField::SetAsBoolean(bool Value) {
  // Cut to Size(), so a field of Size 1 keeps just the first letter; AsBoolean looks at no more
  // than that.
  SetAsString(std::string(Value ? STextTrue : STextFalse).substr(0, static_cast<size_t>(Size())));
}

// The conversions below all pass through the field's text. A null therefore reaches the parsers as
// an empty text, and anything written is subject to the cut at Size() in SetAsString.
TDateTime TStringField::AsDateTime() { return StrToDateTime(AsString()); }
void TStringField::SetAsDateTime(TDateTime Value) { SetAsString(DateTimeToStr(Value)); }
double TStringField::AsFloat() { return StrToFloat(AsString()); }
void TStringField::SetAsFloat(double Value) { SetAsString(FloatToStr(Value)); }
Integer TStringField::AsInteger() { return StrToInt(AsString()); }
void TStringField::SetAsInteger(Integer Value) { SetAsString(IntToStr(Value)); }
Int64 TStringField::AsLargeInt() { return StrToInt64(AsString()); }
void TStringField::SetAsLargeInt(Int64 Value) { SetAsString(IntToStr(Value)); }
std::u16string TStringField::AsWideString() { return AnsiToWide(AsString()); }
void TStringField::SetAsWideString(const std::u16string& Value) { SetAsString(WideToAnsi(Value)); }

Variant TStringField::AsVariant() {
  // Tested first because AsString returns the same empty text for a null and for a stored empty
  // string.
  if (IsNull()) return Null();
  return Variant(AsString());
}

void TStringField::SetVarValue(const Variant& Value) { SetAsString(Value.AsString()); }

TGuidField::TGuidField(TComponent* AOwner) : TStringField(AOwner) {
  // The size of this kind is fixed: 38 is set here and CheckTypeSize accepts no other value.
  SetDataType(ftGuid);
  SetSizeQuiet(38);
}

void TGuidField::CheckTypeSize(Integer Value) {
  if (Value != 38) DatabaseError(SInvalidFieldSize);
}

// ---- TWideStringField ---------------------------------------------------------------

TWideStringField::TWideStringField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftWideString);
  SetSizeQuiet(20);
}

void TWideStringField::CheckTypeSize(Integer Value) {
  // 32767 units take 65534 bytes. One unit more would be 65536, which does not fit the 16-bit byte
  // count that SetAsWideString stores ahead of the text.
  if (Value < 0 || Value > 32767) DatabaseError(SInvalidFieldSize);
}

// The data is a two-byte count of bytes followed by the UTF-16 units, with no reliance on a
// terminator. A null gives an empty string, as does a count of 0.
std::u16string TWideStringField::AsWideString() {
  std::vector<Byte> buf(static_cast<size_t>(DataSize()), 0);
  if (!GetData(buf.data())) return {};
  Word bytes;
  std::memcpy(&bytes, buf.data(), 2);
  // The stored count is in bytes: 10 means 5 units. Capping it at Size() keeps a larger count from
  // driving the copy below beyond the field's text.
  size_t units = std::min<size_t>(bytes / 2, static_cast<size_t>(Size()));
  std::u16string result(units, u'\0');
  std::memcpy(result.data(), buf.data() + 2, units * 2);
  return result;
}

void TWideStringField::SetAsWideString(const std::u16string& Value) {
  std::vector<Byte> buf(static_cast<size_t>(DataSize()), 0);
  // Size() counts UTF-16 units, so a surrogate pair uses two of them. Longer text is cut without
  // an error, as in TStringField.
  size_t units = std::min(Value.size(), static_cast<size_t>(Size()));
  Word bytes = static_cast<Word>(units * 2);
  std::memcpy(buf.data(), &bytes, 2);
  std::memcpy(buf.data() + 2, Value.data(), units * 2);
  SetData(buf.data());
}

std::string TWideStringField::AsString() { return WideToAnsi(AsWideString()); }
// Widened before it is cut, so the limit applies to the UTF-16 units and not to the bytes of
// Value.
void TWideStringField::SetAsString(const std::string& Value) { SetAsWideString(AnsiToWide(Value)); }
bool TWideStringField::AsBoolean() {
  std::u16string s = AsWideString();
  return !s.empty() && (s[0] == u'T' || s[0] == u't' || s[0] == u'Y' || s[0] == u'y');
}
void TWideStringField::SetAsBoolean(bool Value) {
  SetAsString(std::string(Value ? STextTrue : STextFalse).substr(0, static_cast<size_t>(Size())));
}
TDateTime TWideStringField::AsDateTime() { return StrToDateTime(AsString()); }
void TWideStringField::SetAsDateTime(TDateTime Value) { SetAsString(DateTimeToStr(Value)); }
double TWideStringField::AsFloat() { return StrToFloat(AsString()); }
void TWideStringField::SetAsFloat(double Value) { SetAsString(FloatToStr(Value)); }
Integer TWideStringField::AsInteger() { return StrToInt(AsString()); }
void TWideStringField::SetAsInteger(Integer Value) { SetAsString(IntToStr(Value)); }
Int64 TWideStringField::AsLargeInt() { return StrToInt64(AsString()); }
void TWideStringField::SetAsLargeInt(Int64 Value) { SetAsString(IntToStr(Value)); }

// The wide text is kept as it is, without the trip through the ANSI code page that AsString makes.
Variant TWideStringField::AsVariant() {
  if (IsNull()) return Null();
  return Variant(AsWideString());
}

void TWideStringField::SetVarValue(const Variant& Value) { SetAsWideString(Value.AsWideString()); }

// ---- TNumericField ---------------------------------------------------------------

TNumericField::TNumericField(TComponent* AOwner) : TField(AOwner) { SetAlignment(taRightJustify); }

// An edit text falls back to the display picture when no edit picture is set. The result refers to
// the field's own member, so it is valid only while the field lives and its formats stay
// unchanged.
const std::string& TNumericField::TextFormat(bool DisplayText) const {
  return DisplayText || FEditFormat.empty() ? FDisplayFormat : FEditFormat;
}

// ---- TIntegerField and kin -----------------------------------------------------------

TIntegerField::TIntegerField(TComponent* AOwner) : TIntegerField(AOwner, ftInteger, INT32_MIN, INT32_MAX) {}

// Descendants pass their data type and the range their storage can hold; CheckRange falls back on
// that range when no limits are set.
TIntegerField::TIntegerField(TComponent* AOwner, TFieldType Type, Int64 MinRange, Int64 MaxRange)
    : TNumericField(AOwner), FMinRange(MinRange), FMaxRange(MaxRange) {
  SetDataType(Type);
}

// ReadValue and WriteValue are the only places here that know the storage width. The other methods
// work on Int64, so a descendant of another width overrides just these two. On null, false is
// returned and Value is left untouched.
bool TIntegerField::ReadValue(Int64& Value) {
  int32_t v = 0;
  if (!GetData(&v)) return false;
  Value = v;
  return true;
}

void TIntegerField::WriteValue(Int64 Value) {
  // The cast tests nothing itself; SetAsLargeInt calls CheckRange before coming here.
  int32_t v = static_cast<int32_t>(Value);
  SetData(&v);
}

void TIntegerField::CheckRange(Int64 Value) const {
  // Both limits at 0 means that none are set. As soon as one differs from 0, both apply in place
  // of the storage range: with a maximum of 100 and the minimum left at 0, -1 is refused as well
  // as 101.
  if (FMinValue != 0 || FMaxValue != 0) {
    if (Value < FMinValue || Value > FMaxValue) RangeError(static_cast<double>(Value), FMinValue, FMaxValue);
  } else if (Value < FMinRange || Value > FMaxRange) {
    RangeError(static_cast<double>(Value), static_cast<double>(FMinRange), static_cast<double>(FMaxRange));
  }
}

Integer TIntegerField::AsInteger() {
  Int64 v;
  return ReadValue(v) ? static_cast<Integer>(v) : 0;
}

// Goes through SetAsLargeInt so that the range check also covers this setter.
void TIntegerField::SetAsInteger(Integer Value) { SetAsLargeInt(Value); }

Int64 TIntegerField::AsLargeInt() {
  Int64 v;
  return ReadValue(v) ? v : 0;
}

void TIntegerField::SetAsLargeInt(Int64 Value) {
  // Checked before writing, so a refused value does not reach the record.
  CheckRange(Value);
  WriteValue(Value);
}

double TIntegerField::AsFloat() { return static_cast<double>(AsLargeInt()); }

void TIntegerField::SetAsFloat(double Value) {
  Int64 v;
  // v is set only when the conversion succeeds, so this relies on RangeError not returning.
  // Fractions are rounded before the range check: 2.5 is stored as 2.
  if (!RoundToInt64(Value, v))
    RangeError(Value, static_cast<double>(FMinRange), static_cast<double>(FMaxRange));
  SetAsLargeInt(v);
}

Currency TIntegerField::AsCurrency() { return Currency::FromInt64(AsLargeInt()); }

std::string TIntegerField::AsString() {
  Int64 v;
  return ReadValue(v) ? IntToStr(v) : std::string();
}

void TIntegerField::SetAsString(const std::string& Value) {
  // An empty text makes the field null rather than 0. The other numeric fields and the date and
  // time fields do the same.
  if (Value.empty()) {
    Clear();
    return;
  }
  int32_t v;
  // The text is parsed as 32 bits for the narrower descendants too. In a smallint field without
  // limits, "40000" thus parses and is then refused by CheckRange, while "abc" is reported here as
  // an invalid integer.
  if (!TryStrToInt(Value, v)) DatabaseErrorFmt(SInvalidIntegerValue, Value, DisplayName());
  SetAsLargeInt(v);
}

Variant TIntegerField::AsVariant() {
  Int64 v;
  if (!ReadValue(v)) return Null();
  // The Variant holds a 32-bit integer whatever the storage width, also for smallint and word
  // fields.
  return Variant(static_cast<int32_t>(v));
}

std::string TIntegerField::GetText(bool DisplayText) {
  Int64 v;
  if (!ReadValue(v)) return {};
  const std::string& fmt = TextFormat(DisplayText);
  // The picture is applied to a double, which holds every 32-bit integer exactly.
  return fmt.empty() ? IntToStr(v) : FormatFloat(fmt, static_cast<double>(v));
}

void TIntegerField::SetVarValue(const Variant& Value) { SetAsLargeInt(Value.AsInteger()); }

TSmallintField::TSmallintField(TComponent* AOwner)
    : TIntegerField(AOwner, ftSmallint, INT16_MIN, INT16_MAX) {}

// The buffer must be 16 bits wide to match the stored data. Widening from int16_t keeps the sign:
// the bits FFFF read as -1.
bool TSmallintField::ReadValue(Int64& Value) {
  int16_t v = 0;
  if (!GetData(&v)) return false;
  Value = v;
  return true;
}

void TSmallintField::WriteValue(Int64 Value) {
  int16_t v = static_cast<int16_t>(Value);
  SetData(&v);
}

TWordField::TWordField(TComponent* AOwner) : TIntegerField(AOwner, ftWord, 0, UINT16_MAX) {}

// The same two bytes as a smallint, but unsigned: the bits FFFF read as 65535.
bool TWordField::ReadValue(Int64& Value) {
  uint16_t v = 0;
  if (!GetData(&v)) return false;
  Value = v;
  return true;
}

void TWordField::WriteValue(Int64 Value) {
  uint16_t v = static_cast<uint16_t>(Value);
  SetData(&v);
}

// Stored, checked and shown as a TIntegerField; only the data type differs.
TAutoIncField::TAutoIncField(TComponent* AOwner) : TIntegerField(AOwner, ftAutoInc, INT32_MIN, INT32_MAX) {}

// ---- TLargeintField ---------------------------------------------------------------

TLargeintField::TLargeintField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftLargeint); }

Int64 TLargeintField::AsLargeInt() {
  Int64 v = 0;
  return GetData(&v) ? v : 0;
}

void TLargeintField::SetAsLargeInt(Int64 Value) {
  // No storage range is tested here, as any Int64 fits. Two limits of 0 mean that none are set.
  if ((FMinValue != 0 || FMaxValue != 0) && (Value < FMinValue || Value > FMaxValue))
    RangeError(static_cast<double>(Value), static_cast<double>(FMinValue), static_cast<double>(FMaxValue));
  SetData(&Value);
}

Integer TLargeintField::AsInteger() {
  Int64 v = AsLargeInt();
  // The test keeps the cast from cutting off high bits: 3000000000 is refused, as it exceeds
  // 2147483647. A null comes through as 0.
  if (v < INT32_MIN || v > INT32_MAX) RangeError(static_cast<double>(v), INT32_MIN, INT32_MAX);
  return static_cast<Integer>(v);
}

void TLargeintField::SetAsInteger(Integer Value) { SetAsLargeInt(Value); }
double TLargeintField::AsFloat() { return static_cast<double>(AsLargeInt()); }

void TLargeintField::SetAsFloat(double Value) {
  Int64 v;
  // Covers NaN and values outside 64 bits. The limits passed are only for the report; as a double
  // the upper one rounds to 2^63, itself the first value refused.
  if (!RoundToInt64(Value, v)) RangeError(Value, -9223372036854775808.0, 9223372036854775807.0);
  SetAsLargeInt(v);
}

Currency TLargeintField::AsCurrency() { return Currency::FromInt64(AsLargeInt()); }

std::string TLargeintField::AsString() {
  Int64 v = 0;
  return GetData(&v) ? IntToStr(v) : std::string();
}

void TLargeintField::SetAsString(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  Int64 v;
  if (!TryStrToInt64(Value, v)) DatabaseErrorFmt(SInvalidIntegerValue, Value, DisplayName());
  SetAsLargeInt(v);
}

Variant TLargeintField::AsVariant() {
  Int64 v = 0;
  if (!GetData(&v)) return Null();
  return Variant(v);
}

std::string TLargeintField::GetText(bool DisplayText) {
  Int64 v = 0;
  if (!GetData(&v)) return {};
  const std::string& fmt = TextFormat(DisplayText);
  // Without a picture all digits are exact. With one the value goes through a double, which is
  // exact only up to 2^53: 9007199254740993 is formatted as 9007199254740992.
  return fmt.empty() ? IntToStr(v) : FormatFloat(fmt, static_cast<double>(v));
}

void TLargeintField::SetVarValue(const Variant& Value) { SetAsLargeInt(Value.AsInt64()); }

// ---- TFloatField ---------------------------------------------------------------

TFloatField::TFloatField(TComponent* AOwner) : TFloatField(AOwner, ftFloat) {}

TFloatField::TFloatField(TComponent* AOwner, TFieldType Type) : TNumericField(AOwner) { SetDataType(Type); }

// A value outside 2 to 15 is pulled to the nearer end without an error: 20 becomes 15.
void TFloatField::SetPrecision(Integer Value) { FPrecision = std::clamp(Value, 2, 15); }

double TFloatField::AsFloat() {
  double v = 0;
  return GetData(&v) ? v : 0;
}

void TFloatField::SetAsFloat(double Value) {
  if ((FMinValue != 0 || FMaxValue != 0) && (Value < FMinValue || Value > FMaxValue))
    RangeError(Value, FMinValue, FMaxValue);
  SetData(&Value);
}

Integer TFloatField::AsInteger() {
  double v = AsFloat();
  Int64 r;
  // The order matters: r is set only if the rounding succeeded, and || stops before reading it
  // otherwise. The range is tested after rounding, so 2147483647.4 passes as 2147483647, while
  // 2147483647.5 rounds to 2147483648 and is refused.
  if (!RoundToInt64(v, r) || r < INT32_MIN || r > INT32_MAX) RangeError(v, INT32_MIN, INT32_MAX);
  return static_cast<Integer>(r);
}

void TFloatField::SetAsInteger(Integer Value) { SetAsFloat(Value); }

Int64 TFloatField::AsLargeInt() {
  double v = AsFloat();
  Int64 r;
  if (!RoundToInt64(v, r)) RangeError(v, -9223372036854775808.0, 9223372036854775807.0);
  return r;
}

// Integers beyond 2^53 may be rounded here, since the field stores a double.
void TFloatField::SetAsLargeInt(Int64 Value) { SetAsFloat(static_cast<double>(Value)); }
::Currency TFloatField::AsCurrency() { return FloatToCurr(AsFloat()); }
void TFloatField::SetAsCurrency(::Currency Value) { SetAsFloat(CurrToFloat(Value)); }

std::string TFloatField::AsString() {
  double v = 0;
  return GetData(&v) ? FloatToStr(v) : std::string();
}

void TFloatField::SetAsString(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  double v;
  if (!TryStrToFloat(Value, v)) DatabaseErrorFmt(SInvalidFloatValue, Value, DisplayName());
  SetAsFloat(v);
}

Variant TFloatField::AsVariant() {
  double v = 0;
  if (!GetData(&v)) return Null();
  return Variant(v);
}

std::string TFloatField::GetText(bool DisplayText) {
  double v = 0;
  if (!GetData(&v)) return {};
  const std::string& fmt = TextFormat(DisplayText);
  // A picture wins over FCurrency, and FCurrency over the general format. In the FCurrency case
  // the display text uses the currency format and the edit text plain fixed digits, both with the
  // decimals of the format settings.
  if (!fmt.empty()) return FormatFloat(fmt, v);
  if (FCurrency)
    return FloatToStrF(v, DisplayText ? ffCurrency : ffFixed, FPrecision, FormatSettings().CurrencyDecimals);
  return FloatToStrF(v, ffGeneral, FPrecision, 0);
}

void TFloatField::SetVarValue(const Variant& Value) { SetAsFloat(Value.AsDouble()); }

// The data remains a double, as in TFloatField; the currency switch affects how GetText formats
// it.
TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner, ftCurrency) { SetCurrency(true); }

// ---- TBooleanField ---------------------------------------------------------------

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftBoolean);
  SetDisplayValues(std::string(STextTrue) + ";" + STextFalse);
}

// Splits at the first semicolon, with the text for true in front: "Yes;No" puts "Yes" in
// FTextValues[1] and "No" in FTextValues[0]. Without a semicolon the whole text stands for true
// and false has an empty one. PropertyChanged comes last, when both texts are in place.
void TBooleanField::SetDisplayValues(const std::string& Value) {
  FDisplayValues = Value;
  size_t p = Value.find(';');
  if (p == std::string::npos) {
    FTextValues[1] = Value;
    FTextValues[0].clear();
  } else {
    FTextValues[1] = Value.substr(0, p);
    FTextValues[0] = Value.substr(p + 1);
  }
  PropertyChanged(true);
}

Integer TBooleanField::DefaultWidth() const {
  return static_cast<Integer>(std::max(FTextValues[0].size(), FTextValues[1].size()));
}

bool TBooleanField::AsBoolean() {
  // Stored as 16 bits, where any value but 0 is true. SetAsBoolean writes -1 for true, with all
  // bits set, yet AsInteger reports it as 1.
  int16_t v = 0;
  return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBoolean(bool Value) {
  int16_t v = Value ? -1 : 0;
  SetData(&v);
}

Integer TBooleanField::AsInteger() { return AsBoolean() ? 1 : 0; }
void TBooleanField::SetAsInteger(Integer Value) { SetAsBoolean(Value != 0); }

std::string TBooleanField::AsString() {
  int16_t v = 0;
  if (!GetData(&v)) return {};
  return FTextValues[v != 0 ? 1 : 0];
}

void TBooleanField::SetAsString(const std::string& Value) {
  if (Value.empty()) {
    // An empty input selects the value whose own text is empty, if there is one. With "X" alone as
    // display values it writes false; with "Yes;No" neither text is empty and the field becomes
    // null.
    if (FTextValues[0].empty())
      SetAsBoolean(false);
    else if (FTextValues[1].empty())
      SetAsBoolean(true);
    else
      Clear();
    return;
  }
  // Any leading part of a text is enough, regardless of case: with "Yes;No", "y" is compared with
  // "N" and then "Y", and writes true. False is tried first, so an input that begins both texts
  // means false. Input longer than a text is compared with all of it and does not match.
  for (int b = 0; b < 2; ++b)
    if (AnsiSameText(Value, FTextValues[b].substr(0, Value.size()))) {
      SetAsBoolean(b == 1);
      return;
    }
  DatabaseErrorFmt(SInvalidBoolValue, Value, DisplayName());
}

Variant TBooleanField::AsVariant() {
  int16_t v = 0;
  if (!GetData(&v)) return Null();
  return Variant(v != 0);
}

void TBooleanField::SetVarValue(const Variant& Value) { SetAsBoolean(Value.AsBoolean()); }

// ---- TDateTimeField and kin ---------------------------------------------------------

namespace {
// The field data formats of dates, times and date-times.
TDateTime NativeToDateTime(TFieldType Type, const void* Data) {
  TTimeStamp ts;
  switch (Type) {
    // A date is a 32-bit day number in the TTimeStamp count, with the time set to midnight.
    case ftDate: {
      int32_t day;
      std::memcpy(&day, Data, 4);
      ts.Date = day;
      ts.Time = 0;
      return TimeStampToDateTime(ts);
    }
    case ftTime: {
      int32_t ms;
      std::memcpy(&ms, Data, 4);
      // A time is a 32-bit count of milliseconds since midnight. DateDelta is the day number of
      // TDateTime's day zero, so only the fraction remains: 43200000 ms gives 0.5, noon.
      ts.Date = DateDelta;
      ts.Time = ms;
      return TimeStampToDateTime(ts);
    }
    // Any other type holds date and time together as one double counting milliseconds.
    default: {
      double ms;
      std::memcpy(&ms, Data, 8);
      return TimeStampToDateTime(MSecsToTimeStamp(ms));
    }
  }
}

// The inverse of NativeToDateTime; the two must agree on the type and width of each case. A date
// field drops the time of day and a time field drops the date, as only one half of the stamp is
// copied.
void DateTimeToNative(TFieldType Type, TDateTime Value, void* Data) {
  TTimeStamp ts = DateTimeToTimeStamp(Value);
  switch (Type) {
    case ftDate:
      std::memcpy(Data, &ts.Date, 4);
      break;
    case ftTime:
      std::memcpy(Data, &ts.Time, 4);
      break;
    default: {
      double ms = TimeStampToMSecs(ts);
      std::memcpy(Data, &ms, 8);
      break;
    }
  }
}
}  // namespace

TDateTimeField::TDateTimeField(TComponent* AOwner) : TDateTimeField(AOwner, ftDateTime) {}

TDateTimeField::TDateTimeField(TComponent* AOwner, TFieldType Type) : TField(AOwner) { SetDataType(Type); }

TDateTime TDateTimeField::AsDateTime() {
  // Eight bytes hold the widest of the three formats; dates and times use the first four.
  Byte data[8];
  // A null reads as 0, the same as the stored zero moment. AsVariant and AsSQLTimeStamp keep the
  // two apart.
  if (!GetData(data)) return 0;
  return NativeToDateTime(DataType(), data);
}

void TDateTimeField::SetAsDateTime(TDateTime Value) {
  // Zeroed because a date or time sets only four of the eight bytes.
  Byte data[8] = {};
  DateTimeToNative(DataType(), Value, data);
  SetData(data);
}

double TDateTimeField::AsFloat() { return AsDateTime(); }
void TDateTimeField::SetAsFloat(double Value) { SetAsDateTime(Value); }
TSQLTimeStamp TDateTimeField::AsSQLTimeStamp() {
  return IsNull() ? NullSQLTimeStamp : DateTimeToSQLTimeStamp(AsDateTime());
}
void TDateTimeField::SetAsSQLTimeStamp(const TSQLTimeStamp& Value) {
  SetAsDateTime(SQLTimeStampToDateTime(Value));
}
// Uses the edit form of the text, so FDisplayFormat has no influence on AsString.
std::string TDateTimeField::AsString() { return GetText(false); }

const std::string& TDateTimeField::TextFormat(bool DisplayText) const {
  // Static because a reference to it is returned and must stay valid after the call.
  static const std::string kNone;
  if (DisplayText && !FDisplayFormat.empty()) return FDisplayFormat;
  if (DataType() == ftDate) return FormatSettings().ShortDateFormat;
  if (DataType() == ftTime) return FormatSettings().LongTimeFormat;
  return kNone;
}

std::string TDateTimeField::GetText(bool DisplayText) {
  Byte data[8];
  if (!GetData(data)) return {};
  return FormatDateTime(TextFormat(DisplayText), NativeToDateTime(DataType(), data));
}

// Gives the same text as AsString but writes it directly at the end of Out; a null appends
// nothing.
void TDateTimeField::AppendAsString(std::string& Out) {
  Byte data[8];
  if (GetData(data)) AppendDateTime(Out, TextFormat(false), NativeToDateTime(DataType(), data));
}

void TDateTimeField::SetAsString(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  // The parser follows the data type, so a date field expects just a date and a time field just a
  // time.
  switch (DataType()) {
    case ftDate:
      SetAsDateTime(StrToDate(Value));
      break;
    case ftTime:
      SetAsDateTime(StrToTime(Value));
      break;
    default:
      SetAsDateTime(StrToDateTime(Value));
      break;
  }
}

Variant TDateTimeField::AsVariant() {
  if (IsNull()) return Null();
  return VarFromDateTime(AsDateTime());
}

void TDateTimeField::SetVarValue(const Variant& Value) { SetAsDateTime(VarToDateTime(Value)); }

// These two classes only fix the data type, which in the base class selects the storage format,
// the parser and the default picture.
TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner, ftDate) {}
TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner, ftTime) {}

// ---- TSQLTimeStampField ---------------------------------------------------------------

TSQLTimeStampField::TSQLTimeStampField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftTimeStamp); }

TSQLTimeStamp TSQLTimeStampField::AsSQLTimeStamp() {
  TSQLTimeStamp ts;
  return GetData(&ts) ? ts : NullSQLTimeStamp;
}

void TSQLTimeStampField::SetAsSQLTimeStamp(const TSQLTimeStamp& Value) {
  // The result is dropped; the call comes before SetData so that a refused value does not reach
  // the record.
  SQLTimeStampToDateTime(Value);  // refuses impossible parts
  SetData(&Value);
}

TDateTime TSQLTimeStampField::AsDateTime() { return SQLTimeStampToDateTime(AsSQLTimeStamp()); }
void TSQLTimeStampField::SetAsDateTime(TDateTime Value) { SetAsSQLTimeStamp(DateTimeToSQLTimeStamp(Value)); }
double TSQLTimeStampField::AsFloat() { return AsDateTime(); }
void TSQLTimeStampField::SetAsFloat(double Value) { SetAsDateTime(Value); }
std::string TSQLTimeStampField::AsString() { return GetText(false); }

std::string TSQLTimeStampField::GetText(bool DisplayText) {
  TSQLTimeStamp ts;
  if (!GetData(&ts)) return {};
  // Only the display text takes FDisplayFormat. AsString asks for the other form and so does not
  // change with it.
  return SQLTimeStampToStr(DisplayText ? FDisplayFormat : std::string(), ts);
}

void TSQLTimeStampField::SetAsString(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  SetAsSQLTimeStamp(StrToSQLTimeStamp(Value));
}

// The Variant carries a date-time, not the timestamp structure; SetVarValue likewise goes through
// TDateTime.
Variant TSQLTimeStampField::AsVariant() {
  if (IsNull()) return Null();
  return VarFromDateTime(AsDateTime());
}

void TSQLTimeStampField::SetVarValue(const Variant& Value) { SetAsDateTime(VarToDateTime(Value)); }

// ---- TBCDField ---------------------------------------------------------------

TBCDField::TBCDField(TComponent* AOwner) : TNumericField(AOwner) {
  SetDataType(ftBCD);
  SetSizeQuiet(4);
}

void TBCDField::CheckTypeSize(Integer Value) {
  // Size is the number of decimals here. The setters pass through Currency, which holds four.
  if (Value < 0 || Value > 4) DatabaseError(SInvalidFieldSize);
}

void TBCDField::SetPrecision(Integer Value) { FPrecision = std::clamp(Value, 0, 32); }

Integer TBCDField::DefaultWidth() const { return FPrecision > 0 ? FPrecision + 1 : 10; }

// Returns the stored decimal directly, while the other getters go through Currency.
TBcd TBCDField::AsBCD() {
  TBcd bcd;
  return GetData(&bcd) ? bcd : NullBcd;
}

::Currency TBCDField::AsCurrency() {
  TBcd bcd;
  ::Currency c;
  if (!GetData(&bcd)) return c;
  BCDToCurr(bcd, c);
  return c;
}

void TBCDField::SetAsCurrency(::Currency Value) {
  // As in the other numeric fields, two limits of 0 mean that none are set. SetAsBCD and the other
  // setters end up here, so this check covers them all.
  if ((FMinValue.Raw != 0 || FMaxValue.Raw != 0) && (Value < FMinValue || Value > FMaxValue))
    RangeError(CurrToFloat(Value), CurrToFloat(FMinValue), CurrToFloat(FMaxValue));
  TBcd bcd;
  try {
    // A precision of 0 means unset and allows 32 digits. A value that does not fit is reported as
    // a database error naming the field, and SetData below is not reached.
    CurrToBCD(Value, bcd, FPrecision > 0 ? FPrecision : 32, Size());
  } catch (const EBcdException&) {
    DatabaseErrorFmt(SFieldOutOfRange, DisplayName());
  }
  SetData(&bcd);
}

void TBCDField::SetAsBCD(const TBcd& Value) {
  ::Currency c;
  BCDToCurr(Value, c);
  SetAsCurrency(c);
}

double TBCDField::AsFloat() { return CurrToFloat(AsCurrency()); }
void TBCDField::SetAsFloat(double Value) { SetAsCurrency(FloatToCurr(Value)); }

Integer TBCDField::AsInteger() {
  // Rounds half to even, so 2.5 reads as 2 and 3.5 as 4, and only then tests the 32-bit range.
  Int64 v = CurrencyToInt64(AsCurrency());
  if (v < INT32_MIN || v > INT32_MAX) RangeError(static_cast<double>(v), INT32_MIN, INT32_MAX);
  return static_cast<Integer>(v);
}

void TBCDField::SetAsInteger(Integer Value) { SetAsCurrency(::Currency::FromInt64(Value)); }
Int64 TBCDField::AsLargeInt() { return CurrencyToInt64(AsCurrency()); }
void TBCDField::SetAsLargeInt(Int64 Value) { SetAsCurrency(::Currency::FromInt64(Value)); }

std::string TBCDField::AsString() {
  // The record is read once (AsCurrency after IsNull would read it twice).
  TBcd bcd;
  if (!GetData(&bcd)) return {};
  ::Currency c;
  BCDToCurr(bcd, c);
  return CurrToStr(c);
}

void TBCDField::SetAsString(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  SetAsCurrency(StrToCurr(Value));
}

Variant TBCDField::AsVariant() {
  if (IsNull()) return Null();
  return Variant(AsCurrency());
}

std::string TBCDField::GetText(bool DisplayText) {
  if (IsNull()) return {};
  ::Currency c = AsCurrency();
  const std::string& fmt = TextFormat(DisplayText);
  // The same order as in TFloatField, a picture first and then FCurrency, but formatted from the
  // Currency without a detour through a double.
  if (!fmt.empty()) return FormatCurr(fmt, c);
  if (FCurrency) return CurrToStrF(c, DisplayText ? ffCurrency : ffFixed, FormatSettings().CurrencyDecimals);
  return CurrToStrF(c, ffGeneral, 0);
}

void TBCDField::SetVarValue(const Variant& Value) { SetAsCurrency(Value.AsCurrency()); }

// ---- TFMTBCDField ---------------------------------------------------------------

TFMTBCDField::TFMTBCDField(TComponent* AOwner) : TNumericField(AOwner) {
  SetDataType(ftFMTBcd);
  SetSizeQuiet(8);
}

void TFMTBCDField::CheckTypeSize(Integer Value) {
  if (Value < 0 || Value > MaxFMTBcdScale) DatabaseError(SInvalidFieldSize);
}

void TFMTBCDField::SetPrecision(Integer Value) { FPrecision = std::clamp(Value, 0, MaxFMTBcdDigits); }

Integer TFMTBCDField::DefaultWidth() const { return FPrecision > 0 ? FPrecision + 1 : 10; }

TBcd TFMTBCDField::AsBCD() {
  TBcd bcd;
  return GetData(&bcd) ? bcd : NullBcd;
}

void TFMTBCDField::SetAsBCD(const TBcd& Value) {
  // Rounding comes before counting because a carry can add a digit. With precision 10 and Size 4,
  // six integer digits are allowed: 999999.99996 becomes 1000000.0000, has seven and is refused. A
  // precision of 0 skips the test. The setters of this class all end here.
  TBcd rounded = BcdRound(Value, Size());
  int intDigits = BcdPrecision(rounded) - BcdScale(rounded);
  if (FPrecision > 0 && intDigits > FPrecision - Size()) DatabaseErrorFmt(SFieldOutOfRange, DisplayName());
  SetData(&rounded);
}

::Currency TFMTBCDField::AsCurrency() {
  ::Currency c;
  if (!IsNull()) BCDToCurr(AsBCD(), c);
  return c;
}

void TFMTBCDField::SetAsCurrency(::Currency Value) {
  TBcd bcd;
  // Converted with four decimals, all that a Currency has; SetAsBCD then rounds to the field's own
  // Size().
  CurrToBCD(Value, bcd, 32, 4);
  SetAsBCD(bcd);
}

double TFMTBCDField::AsFloat() { return IsNull() ? 0 : BcdToDouble(AsBCD()); }
void TFMTBCDField::SetAsFloat(double Value) { SetAsBCD(DoubleToBcd(Value)); }
// The conversion to an integer is left to a Variant holding the decimal, so its rounding and range
// rules apply. Null is tested first and gives 0.
Integer TFMTBCDField::AsInteger() { return IsNull() ? 0 : VarFMTBcdCreate(AsBCD()).AsInteger(); }
void TFMTBCDField::SetAsInteger(Integer Value) { SetAsBCD(IntegerToBcd(Value)); }
Int64 TFMTBCDField::AsLargeInt() { return IsNull() ? 0 : VarFMTBcdCreate(AsBCD()).AsInt64(); }
void TFMTBCDField::SetAsLargeInt(Int64 Value) { SetAsBCD(IntegerToBcd(Value)); }
std::string TFMTBCDField::AsString() { return IsNull() ? std::string() : BcdToStr(AsBCD()); }

void TFMTBCDField::SetAsString(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  SetAsBCD(StrToBcd(Value));
}

Variant TFMTBCDField::AsVariant() {
  if (IsNull()) return Null();
  return VarFMTBcdCreate(AsBCD());
}

std::string TFMTBCDField::GetText(bool DisplayText) {
  if (IsNull()) return {};
  TBcd bcd = AsBCD();
  const std::string& fmt = TextFormat(DisplayText);
  // pictures go through the double: FormatFloat has no decimal form
  if (!fmt.empty()) return FormatFloat(fmt, BcdToDouble(bcd));
  if (FCurrency)
    return BcdToStrF(bcd, DisplayText ? ffCurrency : ffFixed, MaxFMTBcdDigits,
                     FormatSettings().CurrencyDecimals);
  // With neither a picture nor FCurrency, the decimal is written out directly, so no digits are
  // lost to a double.
  return BcdToStr(bcd);
}

void TFMTBCDField::SetVarValue(const Variant& Value) { SetAsBCD(Value.AsBcd()); }

// ---- TVariantField ---------------------------------------------------------------

TVariantField::TVariantField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftVariant); }

// The field data is a live Variant object, not plain bytes. Assignment lets it copy or release
// what it owns, such as a string; a byte copy would leave two Variants owning the same content.
// Both pointers must refer to constructed Variants.
void TVariantField::CopyData(void* Dest, const void* Source) const {
  *static_cast<Variant*>(Dest) = *static_cast<const Variant*>(Source);
}

Variant TVariantField::AsVariant() {
  Variant v;
  if (!GetData(&v)) return Null();
  return v;
}

// The setters below wrap their value in a Variant of the matching type and store it here, so the
// field takes on the type last written.
void TVariantField::SetVarValue(const Variant& Value) { SetData(&Value); }
// The typed getters convert whatever the Variant holds; a null field hands them Null(), and the
// Variant's own conversion rules decide the outcome.
bool TVariantField::AsBoolean() { return AsVariant().AsBoolean(); }
void TVariantField::SetAsBoolean(bool Value) { SetVarValue(Variant(Value)); }
TDateTime TVariantField::AsDateTime() { return VarToDateTime(AsVariant()); }
void TVariantField::SetAsDateTime(TDateTime Value) { SetVarValue(VarFromDateTime(Value)); }
double TVariantField::AsFloat() { return AsVariant().AsDouble(); }
void TVariantField::SetAsFloat(double Value) { SetVarValue(Variant(Value)); }
Integer TVariantField::AsInteger() { return AsVariant().AsInteger(); }
void TVariantField::SetAsInteger(Integer Value) { SetVarValue(Variant(Value)); }
Int64 TVariantField::AsLargeInt() { return AsVariant().AsInt64(); }
void TVariantField::SetAsLargeInt(Int64 Value) { SetVarValue(Variant(Value)); }
::Currency TVariantField::AsCurrency() { return AsVariant().AsCurrency(); }
void TVariantField::SetAsCurrency(::Currency Value) { SetVarValue(Variant(Value)); }
std::string TVariantField::AsString() { return VarToStr(AsVariant()); }
void TVariantField::SetAsString(const std::string& Value) { SetVarValue(Variant(Value)); }
std::u16string TVariantField::AsWideString() { return VarToWideStr(AsVariant()); }
void TVariantField::SetAsWideString(const std::u16string& Value) { SetVarValue(Variant(Value)); }
