/*
 * Checks Russian wording: nouns after numbers, amounts in words, declined personal names, and
 * dates and years in words. The tables are written in UTF-8 while the tested functions work in the
 * encoding that RU produces, so either the expectation goes through RU or the result comes back
 * through AnsiToUtf8 before they are compared. Names are tested in both directions, from the
 * nominative into a case and back again.
 */
#include <gtest/gtest.h>

#include "foundation/date_words.h"
#include "foundation/russian_words.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

// The order is the form for one, for two to four, and for the rest: 21 takes the first, 23 the
// second, 25 the third. 11 takes the third although it ends in 1.
const std::vector<std::string> kRoubles = {RU("рубль"), RU("рубля"), RU("рублей")};
const std::vector<std::string> kKopecks = {RU("копейка"), RU("копейки"), RU("копеек")};

// For IntToWords the second argument sets the gender of the last word, as in "двадцать две", but
// thousands stay feminine whatever it is, as in "одна тысяча два". The third argument decides
// whether 0 gives "ноль" or nothing. The sign is not written: INT64_MIN yields the words of its
// magnitude, 9223372036854775808, which is one more than a signed 64-bit value can hold.
TEST(RussianWords, NumbersAndAmountsInWords) {
  // For Currency2Str the flag after the number of decimals chooses digits or words for the
  // fraction. In words a zero fraction is left out, but the blank before it remains: "три рубля ".
  // The double nearest to 2.675 lies slightly below it, yet 68 kopecks are expected, so rounding
  // has to follow the decimal value. With 0 decimals the fraction is cut off, and 3.7 stays three
  // roubles.
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {DigitSuffix(11, kRoubles[0], kRoubles[1], kRoubles[2]), "рублей"},
      {DigitSuffix(21, kRoubles[0], kRoubles[1], kRoubles[2]), "рубль"},
      {DigitSuffix(23, kRoubles[0], kRoubles[1], kRoubles[2]), "рубля"},
      {DigitSuffix(25, kRoubles[0], kRoubles[1], kRoubles[2]), "рублей"},
      {DigitSuffix(-1, kRoubles[0], kRoubles[1], kRoubles[2]), "рубль"},
      {IntToWords({}, 1, false, 1001002), "один миллион одна тысяча два"},
      {IntToWords({}, 1, true, 0), "ноль"},
      {IntToWords({}, 1, false, 0), ""},
      {IntToWords(kRoubles, 1, true, 0), "ноль рублей"},
      {IntToWords({}, 1, false, 15'000'000), "пятнадцать миллионов"},
      {IntToWords({}, 1, false, 2'000'000'000), "два миллиарда"},
      {IntToWords({}, 1, false, 5'015'000), "пять миллионов пятнадцать тысяч"},
      {IntToWords({}, 1, false, 3214), "три тысячи двести четырнадцать"},
      {IntToWords({}, sexFeminine, false, 22), "двадцать две"},
      {IntToWords({}, sexNeuter, false, 101), "сто одно"},
      {IntToWords(kRoubles, 1, false, 111), "сто одиннадцать рублей"},
      {IntToWords({}, 1, false, INT64_MIN),
       "девять квинтиллионов двести двадцать три квадриллиона триста семьдесят два триллиона "
       "тридцать шесть миллиардов восемьсот пятьдесят четыре миллиона семьсот семьдесят пять "
       "тысяч восемьсот восемь"},
      {IntToStrZeroPad(7, 3), "007"},
      {IntToStrZeroPad(1234, 2), "1234"},
      {Currency2Str(-12.5, kRoubles, kKopecks, 2, true, 1, 2), "минус двенадцать рублей 50 копеек"},
      // Rounded first: the fraction carries into the roubles.
      {Currency2Str(0.996, kRoubles, kKopecks, 2, true, 1, 2), "один рубль 00 копеек"},
      {Currency2Str(2.675, kRoubles, kKopecks, 2, true, 1, 2), "два рубля 68 копеек"},
      {Currency2Str(21.01, kRoubles, kKopecks, 2, false, 1, sexFeminine),
       "двадцать один рубль одна копейка"},
      {Currency2Str(3.0, kRoubles, kKopecks, 2, false, 1, sexFeminine), "три рубля "},
      {Currency2Str(3.7, kRoubles, {}, 0, true, 1, 2), "три рубля"},
      {DateToRusStr(EncodeDate(2024, 3, 5)), "5 марта 2024"},
      {DateToRusStr(EncodeDate(2024, 3, 5), true), "05 марта 2024"},
      {DateToRusStr(EncodeDate(1999, 12, 31), true), "31 декабря 1999"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, RU(c.want)) << c.want;
}

// Holds plain pointers and owns no text, so the strings behind them must outlive it.
struct FullName {
  const char* sur;
  const char* name;
  const char* mid;
};

// Takes and returns UTF-8 and converts around GetNameCase. The returned pointers lead into static
// strings that the next call overwrites, so a result has to be used up before Decline is called
// again.
FullName Decline(const FullName& n, TNameCase from, TNameCase to) {
  static std::string s, f, m;
  GetNameCase(RU(n.sur), RU(n.name), RU(n.mid), s, f, m, from, to);
  static std::string us, uf, um;
  us = AnsiToUtf8(s);
  uf = AnsiToUtf8(f);
  um = AnsiToUtf8(m);
  return {us.c_str(), uf.c_str(), um.c_str()};
}

TEST(RussianWords, PersonsNamesAreDeclinedAndReadBack) {
  // No sex is passed, so it must follow from the name itself: Шевчук stays unchanged beside Мария
  // and becomes Шевчука beside Петр. Capitals are kept in the added endings, and some stems lose a
  // vowel, as Павел in Павла and Лев in Львом.
  struct Case {
    FullName in;
    TNameCase to;
    FullName want;
  } cases[] = {
      {{"Иванов", "Иван", "Иванович"}, ncFromWhom, {"Иванова", "Ивана", "Ивановича"}},
      {{"Иванов", "Иван", "Иванович"}, ncByWhom, {"Ивановым", "Иваном", "Ивановичем"}},
      {{"Иванов", "Иван", "Иванович"}, ncToWhom, {"Иванову", "Ивану", "Ивановичу"}},
      {{"Иванова", "Анна", "Ивановна"}, ncToWhom, {"Ивановой", "Анне", "Ивановне"}},
      {{"Иванова", "Анна", "Ивановна"}, ncWhom, {"Иванову", "Анну", "Ивановну"}},
      {{"Шевчук", "Мария", "Петровна"}, ncFromWhom, {"Шевчук", "Марии", "Петровны"}},
      {{"Шевчук", "Мария", "Петровна"}, ncByWhom, {"Шевчук", "Марией", "Петровной"}},
      {{"Шевчук", "Петр", "Петрович"}, ncFromWhom, {"Шевчука", "Петра", "Петровича"}},
      {{"ИВАНОВ", "ИВАН", "ИВАНОВИЧ"}, ncFromWhom, {"ИВАНОВА", "ИВАНА", "ИВАНОВИЧА"}},
      {{"Гоголь", "Павел", "Лукич"}, ncFromWhom, {"Гоголя", "Павла", "Лукича"}},
      {{"Толстой", "Лев", "Николаевич"}, ncByWhom, {"Толстоем", "Львом", "Николаевичем"}},
      {{"Горский", "Андрей", "Ильич"}, ncByWhom, {"Горским", "Андреем", "Ильичем"}},
      // An initial has no ending to change.
      {{"Петров", "П", "И"}, ncFromWhom, {"Петрова", "П", "И"}},
      {{"", "Иван", ""}, ncToWhom, {"", "Ивану", ""}},
  };
  for (const Case& c : cases) {
    // All three parts are compared before the reverse call below, which reuses the same static
    // buffers.
    FullName got = Decline(c.in, ncWho, c.to);
    std::string label = std::string(c.in.sur) + " " + c.in.name + " to " + std::to_string(c.to);
    EXPECT_STREQ(got.sur, c.want.sur) << label;
    EXPECT_STREQ(got.name, c.want.name) << label;
    EXPECT_STREQ(got.mid, c.want.mid) << label;
    // And read back into the nominative.
    FullName back = Decline(c.want, c.to, ncWho);
    EXPECT_STREQ(back.sur, c.in.sur) << label;
    EXPECT_STREQ(back.name, c.in.name) << label;
    EXPECT_STREQ(back.mid, c.in.mid) << label;
  }
}

TEST(RussianWords, EverySurnameEndingIsDeclinedAndReadBack) {
  // nominative, then accusative, genitive, dative, instrumental, prepositional
  const char* const table[][6] = {
      {"Петрова", "Петрову", "Петровой", "Петровой", "Петровой", "Петровой"},
      {"Куба", "Кубу", "Кубы", "Кубе", "Кубой", "Кубе"},
      {"Дурново", "Дурново", "Дурново", "Дурново", "Дурново", "Дурново"},
      {"Толстой", "Толстоя", "Толстоя", "Толстою", "Толстоем", "Толстое"},
      {"Горский", "Горского", "Горского", "Горскому", "Горским", "Горском"},
      {"Черных", "Черных", "Черных", "Черных", "Черных", "Черных"},
      {"Гоголь", "Гоголя", "Гоголя", "Гоголю", "Гоголем", "Гоголе"},
      {"Крутая", "Крутую", "Крутой", "Крутой", "Крутой", "Крутой"},
      {"Иванов", "Иванова", "Иванова", "Иванову", "Ивановым", "Иванове"},
      {"Пушкин", "Пушкина", "Пушкина", "Пушкину", "Пушкиным", "Пушкине"},
      {"Кузьмич", "Кузьмича", "Кузьмича", "Кузьмичу", "Кузьмичем", "Кузьмиче"},
  };
  for (const auto& row : table) {
    // The value of t selects both the case and the column, so the columns must keep the order of
    // TNameCase, with the nominative at index 0.
    for (int t = ncWhom; t <= ncAboutWhom; ++t) {
      std::string s, f, m;
      // Without a first and middle name the ending of the surname alone decides: Петрова is
      // declined as feminine, Иванов as masculine.
      GetNameCase(RU(row[0]), "", "", s, f, m, ncWho, TNameCase(t));
      EXPECT_EQ(AnsiToUtf8(s), row[t]) << row[0] << " to " << t;
      // The source case is needed to read a form correctly. Иванова taken as an accusative or
      // genitive leads back to Иванов, although the same word is also a feminine nominative.
      GetNameCase(RU(row[t]), "", "", s, f, m, TNameCase(t), ncWho);
      EXPECT_EQ(AnsiToUtf8(s), row[0]) << row[t] << " from " << t;
    }
  }
  // Other endings take the plain endings and are not all read back: the
  // dative of Шевчук keeps its у.
  std::string s, f, m;
  GetNameCase(RU("Шевчук"), "", "", s, f, m, ncWho, ncToWhom);
  EXPECT_EQ(AnsiToUtf8(s), "Шевчуку");
}

// Only the last spoken part of a year becomes an ordinal: 1999 ends in "девяносто девятого", 1900
// already in "девятисотого", and 2000 is the single word "Двухтысячного". YearToWords puts a blank
// in front, ready to be appended to a month. The flag capitalizes every word, not just the first.
TEST(RussianWords, DatesInWords) {
  TDateTime jan1 = EncodeDate(2024, 1, 1);
  // The three formats of DateToWords stand for day, month and year. A day left out with fmtNone
  // still leaves the blank before a numeric month, as in " 12 1999", while a year left out adds no
  // blank at the end.
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {DateToWords(jan1, false), "первое января две тысячи двадцать четвертого"},
      {DateToWords(jan1, true), "Первое Января Две Тысячи Двадцать Четвертого"},
      {DateToWords(EncodeDate(1999, 12, 31), false, fmtNumber, fmtAbbreviated, fmtNumber),
       "31 дек 1999"},
      {DateToWords(EncodeDate(1999, 12, 31), true, fmtNone, fmtNumber, fmtAbbreviated), " 12 1999"},
      {DateToWords(EncodeDate(2011, 5, 11), false, fmtLong, fmtAbbreviated, fmtNone),
       "одинадцатое мая"},
      {DateToWords(EncodeDate(2000, 2, 21), true, fmtLong, fmtNone, fmtLong),
       "Двадцать Первое Двухтысячного"},
      {YearToWords(1000, false), " тысячного"},
      {YearToWords(1900, false), " одна тысяча девятисотого"},
      {YearToWords(1900, true), " Одна Тысяча Девятисотого"},
      {YearToWords(1999, false), " одна тысяча девятьсот девяносто девятого"},
      {YearToWords(2050, false), " две тысячи пятидесятого"},
      {YearToWords(2055, false), " две тысячи пятдесят пятого"},
      {YearToWords(2013, false), " две тысячи тринадцатого"},
      {YearToWords(5300, false), " пять тысячь трехсотого"},
      {YearToWords(7, false), " седьмого"},
      {YearToWords(940, false), " девятьсот сорокового"},
      {YearToWords(9999, false), " девять тысячь девятьсот девяносто девятого"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, RU(c.want)) << c.want;
}

// Null, an unassigned variant and an empty string count as nothing. Numeric text is converted, and
// other text throws instead of quietly giving the default.
TEST(RussianWords, VarToIntDefTakesTheDefaultForNothing) {
  EXPECT_EQ(VarToIntDef(Variant::Null(), 7), 7);
  EXPECT_EQ(VarToIntDef(Variant(), 7), 7);
  EXPECT_EQ(VarToIntDef(Variant(std::string()), 7), 7);
  EXPECT_EQ(VarToIntDef(Variant(std::string("3")), 7), 3);
  EXPECT_EQ(VarToIntDef(Variant(int32_t(2)), 7), 2);
  EXPECT_THROW(VarToIntDef(Variant(std::string("x")), 7), Exception);
}

}  // namespace
