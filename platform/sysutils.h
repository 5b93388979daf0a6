#pragma once
// The platform's conversion and format functions. Functions without a
// settings argument use the global FormatSettings(). Failures raise
// EConvertError with the platform's texts.
#include <cstdint>
#include <string>

#include "platform/currency.h"
#include "platform/format_settings.h"
#include "platform/types.h"

std::string IntToStr(int64_t value);
std::string IntToHex(int64_t value, int digits);
int32_t StrToInt(const std::string& s);
int64_t StrToInt64(const std::string& s);
int32_t StrToIntDef(const std::string& s, int32_t def);
bool TryStrToInt(const std::string& s, int32_t& value);
bool TryStrToInt64(const std::string& s, int64_t& value);

std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& fs);
double StrToFloat(const std::string& s);
double StrToFloat(const std::string& s, const TFormatSettings& fs);
bool TryStrToFloat(const std::string& s, double& value);
bool TryStrToFloat(const std::string& s, double& value, const TFormatSettings& fs);

std::string CurrToStr(Currency value);
std::string CurrToStr(Currency value, const TFormatSettings& fs);
Currency StrToCurr(const std::string& s);
Currency StrToCurr(const std::string& s, const TFormatSettings& fs);
bool TryStrToCurr(const std::string& s, Currency& value);
bool TryStrToCurr(const std::string& s, Currency& value, const TFormatSettings& fs);

std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs);
TDateTime StrToDateTime(const std::string& s);
TDateTime StrToDateTime(const std::string& s, const TFormatSettings& fs);
bool TryStrToDateTime(const std::string& s, TDateTime& value);
bool TryStrToDateTime(const std::string& s, TDateTime& value, const TFormatSettings& fs);
