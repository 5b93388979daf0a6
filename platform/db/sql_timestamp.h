#pragma once
// TSQLTimeStamp: a date and time as separate parts (the value of timestamp
// fields), with its conversions to TDateTime and text.
#include <string>

#include "platform/format_settings.h"
#include "platform/types.h"

struct TSQLTimeStamp {
  SmallInt Year = 0;
  Word Month = 0;
  Word Day = 0;
  Word Hour = 0;
  Word Minute = 0;
  Word Second = 0;
  LongWord Fractions = 0;  // milliseconds
  friend bool operator==(const TSQLTimeStamp&, const TSQLTimeStamp&) = default;
};
static_assert(sizeof(TSQLTimeStamp) == 16);

inline constexpr TSQLTimeStamp NullSQLTimeStamp{};

// An all-zero stamp gives 0; a stamp with impossible parts raises EConvertError.
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& Value);
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime Value);
// FormatDateTime of the value with Format ("" means the short date and the
// long time); an all-zero stamp gives "".
std::string SQLTimeStampToStr(const std::string& Format, const TSQLTimeStamp& Value);
std::string SQLTimeStampToStr(const std::string& Format, const TSQLTimeStamp& Value,
                              const TFormatSettings& Settings);
TSQLTimeStamp StrToSQLTimeStamp(const std::string& S);
