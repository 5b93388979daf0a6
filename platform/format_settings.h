#pragma once
// Number, currency and date format settings. One global set starts with the
// Russian defaults (locale 1049); functions without a settings argument use it.
#include <cstdint>
#include <string>

struct TFormatSettings {
  uint8_t CurrencyFormat = 0;
  uint8_t NegCurrFormat = 0;
  char ThousandSeparator = '\0';
  char DecimalSeparator = '.';
  uint8_t CurrencyDecimals = 2;
  char DateSeparator = '/';
  char TimeSeparator = ':';
  char ListSeparator = ',';
  std::string CurrencyString;
  std::string ShortDateFormat;
  std::string LongDateFormat;
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  std::string ShortMonthNames[12];
  std::string LongMonthNames[12];
  std::string ShortDayNames[7];  // Sunday first
  std::string LongDayNames[7];
  uint16_t TwoDigitYearCenturyWindow = 50;
};

// The global settings, Russian defaults until changed.
TFormatSettings& FormatSettings();
// A fresh copy of the Russian defaults (locale 1049).
TFormatSettings RussianFormatSettings();
// The exchange set for text sent to the server and written to files: the
// locale's settings with no grouping, "." decimals and dates "YYYY-MM-DD",
// times "HH:NN:SS" (separators "-" and ":"). A fresh copy on every call.
TFormatSettings InvariantFormatSettings();
