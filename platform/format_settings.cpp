#include "platform/format_settings.h"

#include <string_view>

#include "platform/text.h"

namespace {

TFormatSettings BuildRussian() {
  TFormatSettings fs;
  // Currency "1 р." and "-1 р.", as the locale gives them; two decimals.
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  fs.CurrencyString = RU("р.");
  fs.CurrencyDecimals = 2;
  // The locale groups thousands with the no-break space (0xA0 in 1251).
  fs.ThousandSeparator = '\xA0';
  fs.DecimalSeparator = ',';
  fs.ListSeparator = ';';
  fs.DateSeparator = '.';
  fs.TimeSeparator = ':';
  fs.ShortDateFormat = "dd.MM.yyyy";
  fs.LongDateFormat = RU("d MMMM yyyy 'г.'");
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
    fs.LongMonthNames[i] = RU(kLongMonths[i]);
    fs.ShortMonthNames[i] = RU(kShortMonths[i]);
  }
  for (int i = 0; i < 7; ++i) {
    fs.LongDayNames[i] = RU(kLongDays[i]);
    fs.ShortDayNames[i] = RU(kShortDays[i]);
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
