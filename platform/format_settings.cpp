#include "platform/format_settings.h"

#include <string_view>

namespace {

// Russian names are written in UTF-8 in this file and stored as Windows-1251.
// Only the Cyrillic letters are needed here.
std::string Cyr(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80 || i + 1 >= utf8.size()) {
      out += static_cast<char>(c);
      continue;
    }
    unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
    if (cp >= 0x410 && cp <= 0x44F)
      out += static_cast<char>(0xC0 + (cp - 0x410));
    else if (cp == 0x401)
      out += '\xA8';
    else if (cp == 0x451)
      out += '\xB8';
    else
      out += '?';
  }
  return out;
}

TFormatSettings BuildRussian() {
  TFormatSettings fs;
  // Currency "1 р." and "-1 р.", as the locale gives them; two decimals.
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  fs.CurrencyString = Cyr("р.");
  fs.CurrencyDecimals = 2;
  // The locale groups thousands with the no-break space (0xA0 in 1251).
  fs.ThousandSeparator = '\xA0';
  fs.DecimalSeparator = ',';
  fs.ListSeparator = ';';
  fs.DateSeparator = '.';
  fs.TimeSeparator = ':';
  fs.ShortDateFormat = "dd.MM.yyyy";
  fs.LongDateFormat = Cyr("d MMMM yyyy 'г.'");
  fs.ShortTimeFormat = "H:mm";
  fs.LongTimeFormat = "H:mm:ss";
  // The locale uses the 24-hour clock and has no AM/PM designators.
  fs.TimeAMString.clear();
  fs.TimePMString.clear();
  // Month names as the locale lists them: nominative, capitalised; the
  // abbreviations are lower-case three-letter forms.
  static constexpr std::string_view kLongMonths[12] = {
      "Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
      "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
  static constexpr std::string_view kShortMonths[12] = {
      "янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"};
  // Day names Sunday first, as the settings keep them; the long names are
  // lower-case in this locale, the short ones two letters, capitalised.
  static constexpr std::string_view kLongDays[7] = {
      "воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"};
  static constexpr std::string_view kShortDays[7] = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};
  for (int i = 0; i < 12; ++i) {
    fs.LongMonthNames[i] = Cyr(kLongMonths[i]);
    fs.ShortMonthNames[i] = Cyr(kShortMonths[i]);
  }
  for (int i = 0; i < 7; ++i) {
    fs.LongDayNames[i] = Cyr(kLongDays[i]);
    fs.ShortDayNames[i] = Cyr(kShortDays[i]);
  }
  // The platform's default window: a two-digit year lands within the 100
  // years starting 50 years before the current year.
  fs.TwoDigitYearCenturyWindow = 50;
  return fs;
}

}  // namespace

TFormatSettings& FormatSettings() {
  static TFormatSettings global = RussianFormatSettings();
  return global;
}

TFormatSettings RussianFormatSettings() {
  // Built once; callers get copies so that nobody can change the defaults.
  static const TFormatSettings defaults = BuildRussian();
  return defaults;
}

TFormatSettings InvariantFormatSettings() {
  // Everything not overridden (names, currency, long formats) stays the
  // locale's; only the fields that exchanged text depends on are fixed.
  TFormatSettings fs = RussianFormatSettings();
  fs.ThousandSeparator = '\0';
  fs.DecimalSeparator = '.';
  fs.DateSeparator = '-';
  fs.TimeSeparator = ':';
  fs.ShortDateFormat = "YYYY-MM-DD";
  fs.ShortTimeFormat = "HH:NN:SS";
  return fs;
}
