#pragma once
// The invariant texts of dates, times and numbers used for every exchange
// with the server and with files: "YYYY-MM-DD", "HH:NN:SS", "." as the
// decimal separator and no grouping, whatever the user's settings. Readers
// raise EConvertError with the platform's texts for text that does not fit.
#include <string>

#include "platform/format_settings.h"
#include "platform/types.h"

// The process-wide invariant settings, built once and never changed: the
// locale's settings with no thousands separator, "." decimals, "-" and ":"
// separators, dates "YYYY-MM-DD" and times "HH:NN:SS".
const TFormatSettings& InvariantSettings();

std::string ISODateToStr(TDateTime Value);      // 2024-03-05
std::string ISOTimeToStr(TDateTime Value);      // 14:07:09
std::string ISODateTimeToStr(TDateTime Value);  // 2024-03-05T14:07:09, no fraction, no zone
// The first 10 characters read as a date.
TDateTime ISOStrToDate(const std::string& S);
// S with every "T" and "Z" made a blank, read as a time.
TDateTime ISOStrToTime(const std::string& S);
// S with every "T" and "Z" made a blank, read as a date and time.
TDateTime ISOStrToDateTime(const std::string& S);
double ISOStrToFloat(const std::string& S);
// The shortest general text: 1234.5.
std::string ISOFloatToStr(double Value);
