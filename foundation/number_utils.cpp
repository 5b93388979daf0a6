/*
 * Rounds numbers at a decimal place and looks up values by name in an array of rows. Each row
 * holds a name, a value and optionally a type code that selects a conversion. Rounding keeps BCD
 * values in BCD and takes others through double, while a failed lookup yields Null.
 */
#include "foundation/number_utils.h"

#include "foundation/decimal_rounding.h"
#include "platform/base64.h"
#include "platform/bcd.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"

double RoundToDouble(int Digit, double Value) {
  // Digit is a power of ten, hence the sign change: -2 rounds 1.239 to 1.24.
  return static_cast<double>(DecimalRoundDouble(Value, -Digit, drHalfUp));
}

Variant RoundTo(const Variant& Value, int Digit) {
  Variant v = VarDeref(Value);
  if (v.VarType() == varFMTBcd) return VarFMTBcdCreate(BcdRound(v.AsBcd(), -Digit));
  return Variant(RoundToDouble(Digit, v.AsDouble()));
}

namespace {

// Element k of a row counted from its low bound.
Variant Element(const Variant& row, int k) { return VarArrayGet(row, {VarArrayLowBound(row, 1) + k}); }

int Length(const Variant& row) { return VarArrayHighBound(row, 1) - VarArrayLowBound(row, 1) + 1; }

bool IsRow(const Variant& v) { return VarIsArray(v) && VarArrayDimCount(v) == 1; }

}  // namespace

Variant SQ_ValueByField(const Variant& SAnswer, const std::string& FieldName) {
  Variant answer = VarDeref(SAnswer);
  if (!IsRow(answer)) return Variant::Null();
  for (int i = 0; i < Length(answer); ++i) {
    Variant row = VarDeref(Element(answer, i));
    // Malformed rows are skipped; the first exact, case-sensitive match decides the result.
    if (!IsRow(row) || Length(row) < 1 || VarToStr(Element(row, 0)) != FieldName) continue;
    if (Length(row) < 2) return Variant::Null();
    Variant value = Element(row, 1);
    // Only a three-element row with a non-null value is converted.
    if (Length(row) != 3 || VarIsNull(value)) return value;
    switch (Element(row, 2).AsInteger()) {
      case 37: {
        // Either decimal mark is accepted: "12,5" is parsed as 12.5.
        std::string text = StringReplace(VarToStr(value), ",", ".", {rfReplaceAll});
        if (text.empty()) return Variant::Null();
        return VarFMTBcdCreate(StrToBcd(text, '.'));
      }
      case 25: return Variant(StrToInt64(VarToStr(value)));
      case 15: return Variant(Base64Decode(VarToStr(value)));
      default: return value;
    }
  }
  return Variant::Null();
}
