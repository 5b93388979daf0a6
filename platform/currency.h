#pragma once
// Currency: a fixed-point number held as an int64 scaled by 10000.
#include <cstdint>
#include <string>

#include "platform/format_settings.h"

struct Currency {
  int64_t Raw = 0;  // value × 10000

  static constexpr int64_t Scale = 10000;
  static constexpr Currency FromRaw(int64_t raw) { return Currency{raw}; }
  friend constexpr bool operator==(Currency a, Currency b) { return a.Raw == b.Raw; }
  friend constexpr auto operator<=>(Currency a, Currency b) { return a.Raw <=> b.Raw; }
};

std::string CurrToStr(Currency value);
std::string CurrToStr(Currency value, const TFormatSettings& fs);
Currency StrToCurr(const std::string& s);
Currency StrToCurr(const std::string& s, const TFormatSettings& fs);
bool TryStrToCurr(const std::string& s, Currency& value);
bool TryStrToCurr(const std::string& s, Currency& value, const TFormatSettings& fs);
