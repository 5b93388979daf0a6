#pragma once
// TDateTime helpers and the date and time conversions.
// Functions without a settings argument use the global FormatSettings().
#include <string>

#include "platform/format_settings.h"
#include "platform/types.h"

std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs);
TDateTime StrToDateTime(const std::string& s);
TDateTime StrToDateTime(const std::string& s, const TFormatSettings& fs);
bool TryStrToDateTime(const std::string& s, TDateTime& value);
bool TryStrToDateTime(const std::string& s, TDateTime& value, const TFormatSettings& fs);
