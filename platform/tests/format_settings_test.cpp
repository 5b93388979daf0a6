/*
 * Fixes the values of the Russian and invariant settings and the way they are handed out.
 * FormatSettings returns one shared object that callers may change, while the two named functions
 * give settings that such a change does not reach.
 */
#include "platform/format_settings.h"
#include "platform/text.h"

#include <gtest/gtest.h>

TEST(FormatSettings, RussianDefaults) {
  TFormatSettings fs = RussianFormatSettings();
  EXPECT_EQ(fs.DecimalSeparator, ',');
  EXPECT_EQ(fs.ThousandSeparator, '\xA0');
  EXPECT_EQ(fs.DateSeparator, '.');
  EXPECT_EQ(fs.TimeSeparator, ':');
  EXPECT_EQ(fs.ListSeparator, ';');
  EXPECT_EQ(fs.ShortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(fs.LongTimeFormat, "H:mm:ss");
  EXPECT_EQ(fs.ShortTimeFormat, "H:mm");
  EXPECT_EQ(fs.CurrencyString, RU("р."));
  EXPECT_EQ(fs.CurrencyFormat, 3);
  EXPECT_EQ(fs.NegCurrFormat, 8);
  EXPECT_EQ(fs.CurrencyDecimals, 2);
  EXPECT_TRUE(fs.TimeAMString.empty());
  EXPECT_TRUE(fs.TimePMString.empty());
  EXPECT_EQ(fs.LongDateFormat, RU("d MMMM yyyy 'г.'"));
  EXPECT_EQ(fs.LongMonthNames[0], RU("Январь"));
  // Comparing with raw bytes checks RU itself; with RU on both sides a wrong conversion could
  // cancel out.
  EXPECT_EQ(fs.LongMonthNames[0], "\xDF\xED\xE2\xE0\xF0\xFC");  // the 1251 bytes themselves
  EXPECT_EQ(fs.LongMonthNames[4], RU("Май"));
  EXPECT_EQ(fs.ShortMonthNames[11], RU("дек"));
  EXPECT_EQ(fs.LongDayNames[0], RU("воскресенье"));  // Sunday first
  EXPECT_EQ(fs.LongDayNames[6], RU("суббота"));
  EXPECT_EQ(fs.ShortDayNames[1], RU("Пн"));
  EXPECT_EQ(fs.TwoDigitYearCenturyWindow, 50);
}

TEST(FormatSettings, GlobalIsChangeableCopiesAreNot) {
  TFormatSettings& g = FormatSettings();
  EXPECT_EQ(&g, &FormatSettings());
  char saved = g.DecimalSeparator;
  // The global is changed first, so the next check would fail if the Russian defaults were read
  // from it. It is restored afterwards for the other tests.
  g.DecimalSeparator = '.';
  EXPECT_EQ(RussianFormatSettings().DecimalSeparator, ',');
  g.DecimalSeparator = saved;
}

TEST(FormatSettings, InvariantOverridesOnly) {
  TFormatSettings fs = InvariantFormatSettings();
  EXPECT_EQ(fs.ThousandSeparator, '\0');
  EXPECT_EQ(fs.DecimalSeparator, '.');
  EXPECT_EQ(fs.DateSeparator, '-');
  EXPECT_EQ(fs.TimeSeparator, ':');
  EXPECT_EQ(fs.ShortDateFormat, "YYYY-MM-DD");
  EXPECT_EQ(fs.ShortTimeFormat, "HH:NN:SS");
  // Fields the invariant settings do not override, such as month names and the long time format,
  // keep their Russian values.
  EXPECT_EQ(fs.LongMonthNames[2], RussianFormatSettings().LongMonthNames[2]);
  EXPECT_EQ(fs.LongTimeFormat, "H:mm:ss");
}
