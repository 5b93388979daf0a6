/*
 * Converts dates, times and numbers to fixed texts and back by handing one shared settings object
 * to the platform's formatters and parsers. Readers of times blank the ISO letters first, while
 * the date reader cuts the text instead. No function here shifts a time between zones.
 */
#include "foundation/invariant_format.h"

#include "foundation/text_helpers.h"
#include "platform/date_time.h"
#include "platform/number_format.h"

const TFormatSettings& InvariantSettings() {
  static const TFormatSettings settings = InvariantFormatSettings();
  return settings;
}

namespace {

std::string BlankTAndZ(const std::string& S) {
  return ReplaceCharsInSet(S, CharSet("TZ"), ' ');
}

}  // namespace

std::string ISODateToStr(TDateTime Value) {
  return FormatDateTime("YYYY-MM-DD", Value, InvariantSettings());
}

std::string ISOTimeToStr(TDateTime Value) {
  return FormatDateTime("HH:NN:SS", Value, InvariantSettings());
}

std::string ISODateTimeToStr(TDateTime Value) {
  // The quotes make T a literal character instead of part of the pattern.
  return FormatDateTime("YYYY-MM-DD'T'HH:NN:SS", Value, InvariantSettings());
}

TDateTime ISOStrToDate(const std::string& S) {
  return StrToDate(S.substr(0, 10), InvariantSettings());
}

TDateTime ISOStrToTime(const std::string& S) {
  return StrToTime(BlankTAndZ(S), InvariantSettings());
}

TDateTime ISOStrToDateTime(const std::string& S) {
  // "2024-03-05T14:07:09Z" reaches the parser as "2024-03-05 14:07:09 ".
  return StrToDateTime(BlankTAndZ(S), InvariantSettings());
}

double ISOStrToFloat(const std::string& S) { return StrToFloat(S, InvariantSettings()); }

std::string ISOFloatToStr(double Value) { return FloatToStr(Value, InvariantSettings()); }
