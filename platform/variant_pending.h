/*
 * Declares free functions that convert TBcd values to and from text, double and Currency, compare
 * two of them, and add, subtract, multiply and divide them, writing arithmetic results through the
 * out reference.
 */
#pragma once
// TEMPORARY: decimal functions expected from platform/bcd.h.
#include <string>
#include "platform/bcd.h"
#include "platform/currency.h"
std::string BcdToStr(const TBcd& value);
bool TryStrToBcd(const std::string& s, TBcd& value);
double BcdToDouble(const TBcd& value);
TBcd DoubleToBcd(double value);
int BcdCompare(const TBcd& a, const TBcd& b);
bool CurrToBCD(Currency value, TBcd& out, int precision = 32, int decimals = 4);
bool BCDToCurr(const TBcd& value, Currency& out);
void BcdAdd(const TBcd& a, const TBcd& b, TBcd& out);
void BcdSubtract(const TBcd& a, const TBcd& b, TBcd& out);
void BcdMultiply(const TBcd& a, const TBcd& b, TBcd& out);
void BcdDivide(const TBcd& a, const TBcd& b, TBcd& out);
