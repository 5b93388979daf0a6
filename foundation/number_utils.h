#pragma once
// Rounding for scripts and the reading of named values from server answers.
#include <string>

#include "platform/variant.h"

// Digit counts as in the platform's RoundTo: -2 rounds to hundredths, 2 to
// hundreds. A half goes away from zero, after the representation error of
// the double is allowed for (so 2.675 gives 2.68).
double RoundToDouble(int Digit, double Value);
// A decimal (FMTBcd) value is rounded as a decimal and stays one; anything
// else goes through RoundToDouble and gives a Double.
Variant RoundTo(const Variant& Value, int Digit);

// A server answer is an array of rows [name, value] or [name, value, type].
// The value of the first row whose name is FieldName (case-sensitive), Null
// when none. A non-Null value with a type code is converted: 37 a decimal
// from its text ("," or "." as separator; an empty text gives Null), 25 an
// Int64 from its text, 15 the bytes its Base64 text decodes to.
Variant SQ_ValueByField(const Variant& SAnswer, const std::string& FieldName);
