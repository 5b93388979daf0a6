#pragma once
// Integer and floating-point conversions and the Format/FormatFloat functions.
// Functions without a settings argument use the global FormatSettings().
// Failures raise EConvertError with the platform's texts.
#include <cstdint>
#include <string>

#include "platform/format_settings.h"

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
