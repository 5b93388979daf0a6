/*
 * Builds Russian text for numbers, money, dates and personal names. Numbers are split into groups
 * of three digits, worded from the highest group down in UTF-8 and converted by RU once at the
 * end; money amounts reuse that path for the whole part and, when asked, for the fraction. Names
 * go through two steps, back to the nominative and then into the wanted case, working on
 * lower-case UTF-16 endings. GetNameCase has to handle the patronymic before the first name,
 * because it settles the gender, and it corrects the surname last.
 */
#include "foundation/russian_words.h"

#include <cmath>
#include <cstdlib>

#include "foundation/number_utils.h"
#include "platform/date_time.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace {

// Number words, each beginning with a blank (UTF-8; RU gives the bytes).
const char* const kHundreds[] = {"",          " сто",      " двести",   " триста",
                                 " четыреста", " пятьсот",  " шестьсот", " семьсот",
                                 " восемьсот", " девятьсот"};
// Entry 1 is empty because 10 to 19 come from kTeens.
const char* const kTens[] = {"",           "",          " двадцать",   " тридцать",
                             " сорок",     " пятьдесят", " шестьдесят", " семьдесят",
                             " восемьдесят", " девяносто"};
// Entries 1 and 2 are empty because those words depend on gender; GroupWords picks them itself.
const char* const kUnits[] = {"", "", "", " три", " четыре", " пять", " шесть", " семь",
                              " восемь", " девять"};
const char* const kTeens[] = {" десять",      " одиннадцать", " двенадцать",  " тринадцать",
                              " четырнадцать", " пятнадцать",  " шестнадцать", " семнадцать",
                              " восемнадцать", " девятнадцать"};
// Indexed by the group's place from the right. Seven entries are enough: the largest magnitude of
// an int64_t has 19 digits, which pads to 21.
const char* const kGroups[] = {"",          " тысяч",       " миллион",   " миллиард",
                               " триллион", " квадриллион", " квинтиллион"};
const char* const kMonthsGenitive[] = {"января", "февраля", "марта",    "апреля",
                                       "мая",    "июня",    "июля",     "августа",
                                       "сентября", "октября", "ноября", "декабря"};

// Words one group from its hundreds, tens and units digits; g is its place from the right (0
// units, 1 thousands, 2 millions). Sex matters only for g 0, since thousands are feminine and the
// higher groups masculine. With digits 0, 2, 1 and g 1 the result is " двадцать одна тысяча".
std::string GroupWords(int h, int t, int u, int g, int sex) {
  std::string s = kHundreds[h];
  // A group of zeros yields nothing, not even its group name, so 1000000 does not end in "тысяч".
  if (h == 0 && t == 0 && u == 0) return s;
  if (t == 1) {
    s += kTeens[u];
    s += kGroups[g];
    if (g > 1) s += "ов";
    return s;
  }
  s += kTens[t];
  if (u == 1)
    s += g == 1 ? " одна" : g > 1 ? " один" : sex == sexFeminine ? " одна" : sex == sexNeuter ? " одно" : " один";
  else if (u == 2)
    s += g == 1 ? " две" : g > 1 ? " два" : sex == sexFeminine ? " две" : " два";
  else
    s += kUnits[u];
  s += kGroups[g];
  // The stem "тысяч" is already the form for many and gains а after 1 and и after 2 to 4.
  // "миллион" and the higher names are the form for one, and gain а after 2 to 4 and ов otherwise.
  if (u == 1) {
    if (g == 1) s += "а";
  } else if (u >= 2 && u <= 4) {
    if (g == 1) s += "и";
    if (g > 1) s += "а";
  } else if (g > 1) {
    s += "ов";
  }
  return s;
}

// Adding 1 before negating keeps the smallest int64_t in range, as its plain negation would
// overflow.
uint64_t Magnitude(int64_t v) {
  return v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
}

}  // namespace

std::string DigitSuffix(int64_t Value, const std::string& A1s, const std::string& A234s,
                        const std::string& ANs) {
  std::string digits = std::to_string(Value);
  char tens = digits.size() > 1 ? digits[digits.size() - 2] : '0';
  char units = digits.back();
  // The tens digit is tested first: 11 and 112 take ANs although they end in 1 and 2.
  if (tens == '1') return ANs;
  if (units == '1') return A1s;
  if (units >= '2' && units <= '4') return A234s;
  return ANs;
}

std::string IntToWords(const std::vector<std::string>& Names, int Sex, bool ZeroWord,
                       int64_t Value) {
  bool named = Names.size() == 3;
  uint64_t v = Magnitude(Value);
  std::string utf8;
  if (v == 0) {
    if (!ZeroWord) return "";
    std::string s = RU("ноль");
    if (named) s += " " + Names[2];
    return s;
  }
  // Padding to whole groups lets the loop read three digits at a time: 21000 becomes "021000",
  // groups 021 (g 1) and 000 (g 0).
  std::string digits = std::to_string(v);
  while (digits.size() % 3) digits.insert(digits.begin(), '0');
  int groups = static_cast<int>(digits.size() / 3);
  for (int i = 0; i < groups; ++i) {
    int g = groups - 1 - i;
    utf8 += GroupWords(digits[i * 3] - '0', digits[i * 3 + 1] - '0', digits[i * 3 + 2] - '0', g,
                       Sex);
  }
  std::string s = RU(utf8);
  // The last two digits alone decide the form, and the remainder also makes the cast to a signed
  // type harmless for large values.
  if (named) s += " " + DigitSuffix(static_cast<int64_t>(v % 100), Names[0], Names[1], Names[2]);
  return Trim(s);
}

std::string IntToStrZeroPad(int64_t Value, int Width) {
  std::string s = std::to_string(Value);
  if (static_cast<int>(s.size()) < Width) s.insert(0, static_cast<size_t>(Width) - s.size(), '0');
  return s;
}

std::string Currency2Str(double Value, const std::vector<std::string>& IntNames,
                         const std::vector<std::string>& FracNames, int FractCount,
                         bool FractDigit, int Sex, int FractSex) {
  bool negative = Value < 0;
  double v = std::fabs(Value);
  // The limit lies just under the largest int64_t, so the cast of the whole part below stays
  // defined. NaN and infinity are worded as zero too.
  if (!std::isfinite(v) || v >= 9.2e18) v = 0;  // no words for such amounts
  // Rounding the whole amount first lets a fraction that rounds up carry
  // into the integer part (0.996 is one rouble 00, not zero roubles 100).
  int digits = FractCount > 0 ? std::min(FractCount, 9) : 0;
  if (digits > 0) v = RoundToDouble(-digits, v);
  double whole = std::trunc(v);
  std::string s = IntToWords(IntNames, Sex, true, static_cast<int64_t>(whole));
  if (digits > 0) {
    int64_t scale = 1;
    for (int i = 0; i < digits; ++i) scale *= 10;
    // Rounding is needed because the difference is inexact: 2.68 - 2 times 100 may come out
    // slightly off 68. The cap on the next line keeps the result within the given number of
    // digits.
    int64_t fract = std::llround((v - whole) * static_cast<double>(scale));
    if (fract >= scale) fract = scale - 1;
    if (FractDigit) {
      s += " " + IntToStrZeroPad(fract, digits);
      if (FracNames.size() == 3) s += " " + DigitSuffix(fract, FracNames[0], FracNames[1], FracNames[2]);
    } else {
      s += " " + IntToWords(FracNames, FractSex, false, fract);
    }
  }
  if (negative) s = RU("минус ") + s;
  return s;
}

std::string DateToRusStr(TDateTime Date, bool LeadingZero) {
  Word year, month, day;
  DecodeDate(Date, year, month, day);
  // Width 1 never pads, as a day has at least one digit.
  return IntToStrZeroPad(day, LeadingZero ? 2 : 1) + " " + RU(kMonthsGenitive[month - 1]) + " " +
         std::to_string(year);
}

// --- Declension of names -----------------------------------------------------
// Worked on UTF-16, where a Cyrillic letter is one code unit.

namespace {

using W = std::u16string;

bool In(char16_t c, std::u16string_view set) { return c && set.find(c) != std::u16string_view::npos; }
// Expects lower case. The soft sign counts as a vowel here while ё and й do not. The 0 that L
// gives past the start is no vowel either, so !Vowel(...) also holds for a missing letter.
bool Vowel(char16_t c) { return In(c, u"аеиоуыьэюя"); }

// The k-th letter from the end (1 the last); 0 past the start of the word.
char16_t L(const W& w, size_t k) { return k <= w.size() ? w[w.size() - k] : 0; }
bool EndsWith(const W& w, std::u16string_view e) {
  return w.size() >= e.size() && w.compare(w.size() - e.size(), e.size(), e) == 0;
}
// Removes k letters and appends add.
W Cut(W w, size_t k, std::u16string_view add = u"") {
  w.resize(w.size() >= k ? w.size() - k : 0);
  w += add;
  return w;
}
W SetLast(W w, char16_t c, std::u16string_view add = u"") {
  if (!w.empty()) w.back() = c;
  w += add;
  return w;
}

enum TWordKind { wkSurname, wkMidName, wkName };

// Male-name reduction: Ивана -> Иван, Льва -> Лев, Павла -> Павел.
W ReduceMale(W w) {
  w = Cut(w, 1);
  if (w.size() >= 2) {
    if (L(w, 1) == u'в' && L(w, 2) == u'ь') w[w.size() - 2] = u'е';
    else if (L(w, 1) == u'л' && !Vowel(L(w, 2))) w.insert(w.size() - 1, 1, u'е');
  }
  return w;
}

// Guesses the nominative from the ending alone, f being the case the word is in. Needs at least
// two letters, or substr below would throw; the caller passes three or more. Longer endings are
// tested before the single last letter, because "ому" or "ей" would otherwise be cut by the wrong
// rule.
W SurnameToNominative(W w, int f) {
  char16_t l1 = L(w, 1), l2 = L(w, 2), l3 = L(w, 3), l4 = L(w, 4);
  // "Достоевского" has к before the ending and gives "Достоевский"; "Толстого" gives "Толстой".
  if (EndsWith(w, u"ого") || EndsWith(w, u"ому")) return Cut(w, 3, l4 == u'к' ? u"ий" : u"ой");
  W end = w.substr(w.size() - 2);
  if (end == u"ой" || end == u"ую") {
    if (l3 == u'к') return Cut(w, 2, u"ая");
    // "Ивановой" has о before its в and gives "Иванова". With a consonant there, as in "Толстой",
    // the word is kept as it is.
    if (w.size() > 3 && Vowel(l4)) return Cut(w, 2, In(l3, u"бв") ? u"а" : u"ая");
    return w;
  }
  if (end == u"оя") return Cut(w, 2, u"ой");
  if (end == u"ню" || end == u"ни") return SetLast(w, u'я');
  if (end == u"ей") return Cut(w, 2, u"я");
  if (end == u"ым") {
    // "Ивановым" and "Пушкиным" just lose the ending, while "Белым" gives "Белый" and "Толстым"
    // gives "Толстой".
    if (In(l3, u"вн")) return Cut(w, 2);
    return Cut(w, 2, In(l3, u"лр") ? u"ый" : u"ой");
  }
  if (end == u"им") return Cut(w, 2, u"ий");
  if (end == u"ом") {
    // The same ending belongs to two cases: "Белом" from ncAboutWhom is an adjective and gives
    // "Белый", while "Шевчуком" from ncByWhom gives "Шевчук".
    if (f == ncAboutWhom) return Cut(w, 2, l3 == u'к' ? u"ий" : u"ый");
    return Cut(w, 2);
  }
  if (end == u"ем") {
    // "Цоем" gives "Цой"; "Гоголем", with a vowel before its л, falls through to the last rule and
    // gives "Гоголь".
    if (w.size() > 3 && !Vowel(l4)) return Cut(w, 2, u"й");
    if (In(l3, u"чш")) return Cut(w, 2);
    return Cut(w, 2, u"ь");
  }
  switch (l1) {
    case u'е':
      if (l2 == u'б') return SetLast(w, u'а');
      if (l2 == u'з') return w;
      if (l2 == u'л') return SetLast(w, u'ь');
      if (l2 == u'х') return Cut(w, 1);
      if (Vowel(l2)) return SetLast(w, u'й');
      return Cut(w, 1);
    case u'а':
      return Cut(w, 1);
    case u'у':
    case u'ы':
      if (l1 == u'у' && !Vowel(l3)) return w;
      // "Иванову" is ambiguous and f decides: from ncWhom it is a woman's "Иванова", from ncToWhom
      // a man's "Иванов".
      if (l2 == u'б' || f == ncWhom) return SetLast(w, u'а');
      return Cut(w, 1);
    case u'ю':
      return SetLast(w, Vowel(l2) ? u'й' : u'ь');
    case u'я':
      return SetLast(w, u'ь');
    default:
      return w;
  }
}

// A ч left before the ending marks a man's patronymic: "Ивановичу" gives "Иванович", while
// "Ивановне" gets its last letter replaced and gives "Ивановна".
W MidNameToNominative(W w) {
  char16_t l1 = L(w, 1), l2 = L(w, 2);
  switch (l1) {
    case u'е':
    case u'у':
      return l2 == u'ч' ? Cut(w, 1) : SetLast(w, u'а');
    case u'а':
      return Cut(w, 1);
    case u'й':
      w = Cut(w, 1);
      return SetLast(w, u'а');
    case u'м':
      return Cut(w, 2);
    case u'ы':
      return SetLast(w, u'а');
    default:
      return w;
  }
}

W NameToNominative(W w, int f, bool male) {
  char16_t l1 = L(w, 1), p = L(w, 2);
  switch (l1) {
    case u'а':
      return ReduceMale(w);
    case u'е':
    case u'ю':
      // "Марию" from ncWhom gives "Мария"; in the other cases the word is taken as a man's, so
      // "Дмитрию" gives "Дмитрий".
      if (p == u'и') return SetLast(w, f == ncWhom ? u'я' : u'й');
      if (p == u'р') return (w[0] == u'И' || w[0] == u'и') ? SetLast(w, u'ь') : Cut(w, 1);
      if (p == u'т') return SetLast(w, u'а');
      if (p == u'ь') return SetLast(w, u'я');
      if (l1 == u'е') return male ? ReduceMale(w) : SetLast(w, u'а');
      return w;
    case u'и':
      return SetLast(w, In(p, u"гк") ? u'а' : u'я');
    case u'й':
      if (p == u'е') return SetLast(Cut(w, 1), u'я');
      if (p == u'о') return SetLast(Cut(w, 1), u'а');
      return Cut(w, 2, u"ья");
    case u'м':
      if (p == u'е') return Cut(w, 2, In(L(w, 3), u"еи") ? u"й" : u"ь");
      // Cutting м leaves "Ивано", and ReduceMale then drops the о, so "Павлом" also gets its е
      // back as "Павел".
      if (p == u'о') return ReduceMale(Cut(w, 1));
      return w;
    case u'у':
      return f == ncWhom ? SetLast(w, u'а') : ReduceMale(w);
    case u'ы':
      return SetLast(w, u'а');
    case u'я':
      return SetLast(w, p == u'р' ? u'ь' : u'й');
    default:
      return w;
  }
}

// Takes a nominative and a case t from 1 to 5, which the endings show to be accusative, genitive,
// dative, instrumental and prepositional. The tables are indexed by t; entry 0 is a filler, and
// entry 4 is one wherever the instrumental needs two letters and is handled apart.
W DeclineSurname(const W& w, int t) {
  char16_t c = L(w, 1), p = L(w, 2);
  if (c == u'а') {
    // "Иванова" has only two forms here: "Иванову" for t 1 and "Ивановой" for the rest. Surnames
    // in "ба" are declined as nouns: "Скиба", "Скибы", "Скибе".
    if (p != u'б') return t == 1 ? SetLast(w, u'у') : Cut(w, 1, u"ой");
    static const char16_t endings[] = {0, u'у', u'ы', u'е', 0, u'е'};
    return t == 4 ? Cut(w, 1, u"ой") : SetLast(w, endings[t]);
  }
  if (In(c, u"еоиу")) return w;
  if (c == u'й') {
    bool n = w.size() > 3 && p == u'о' && !Vowel(L(w, 4));
    if (n) {
      static const char16_t endings[] = {0, u'я', u'я', u'ю', 0, u'е'};
      return t == 4 ? Cut(w, 1, u"ем") : SetLast(w, endings[t]);
    }
    static const char16_t* const ends[] = {u"", u"ого", u"ого", u"ому", u"", u"ом"};
    return t == 4 ? Cut(w, 2, p == u'и' ? u"им" : u"ым") : Cut(w, 2, ends[t]);
  }
  // Surnames such as "Черных" do not change.
  if (c == u'х' && In(p, u"иы")) return w;
  if (c == u'ь') {
    static const char16_t endings[] = {0, u'я', u'я', u'ю', 0, u'е'};
    return t == 4 ? Cut(w, 1, u"ем") : SetLast(w, endings[t]);
  }
  if (c == u'я') {
    if (p == u'а') return Cut(w, 2, t == 1 ? u"ую" : u"ой");
    static const char16_t endings[] = {0, u'ю', u'и', u'е', 0, u'е'};
    return t == 4 ? Cut(w, 1, u"ей") : SetLast(w, endings[t]);
  }
  static const char16_t* const ends[] = {u"", u"а", u"а", u"у", u"ом", u"е"};
  // "Иванов" and "Пушкин" take "ым", while "Коган", with а before its last letter, takes "ом".
  if (t == 4 && In(c, u"вн")) return w + (p == u'а' ? u"ом" : u"ым");
  if (t == 4 && In(c, u"чш")) return w + u"ем";
  return w + ends[t];
}

W DeclineMidName(const W& w, int t) {
  if (L(w, 1) == u'ч') {
    static const char16_t* const ends[] = {u"", u"а", u"а", u"у", u"ем", u"е"};
    return w + ends[t];
  }
  static const char16_t endings[] = {0, u'у', u'ы', u'е', u'о', u'е'};
  return t == 4 ? SetLast(w, u'о', u"й") : SetLast(w, endings[t]);
}

W DeclineName(const W& w, int t, bool male) {
  char16_t c = L(w, 1), p = L(w, 2);
  if (c == u'а' && p != u'т') {
    static const char16_t endings[] = {0, u'у', u'ы', u'е', u'о', u'е'};
    if (t == 2 && In(p, u"гк")) return SetLast(w, u'и');
    return t == 4 ? SetLast(w, u'о', u"й") : SetLast(w, endings[t]);
  }
  if (c == u'я' && p != u'т') {
    static const char16_t endings[] = {0, u'ю', u'и', u'е', u'е', u'е'};
    if (t == 5 && p == u'и') return SetLast(w, u'и');
    return t == 4 ? SetLast(w, u'е', u"й") : SetLast(w, endings[t]);
  }
  // Women's names with other endings, such as "Любовь", stay unchanged; the rules below are for
  // men.
  if (!male) return w;
  if (c == u'й' || c == u'ь') {
    static const char16_t endings[] = {0, u'я', u'я', u'ю', u'е', u'е'};
    return t == 4 ? SetLast(w, u'е', u"м") : SetLast(w, endings[t]);
  }
  if (c == u'а') {
    static const char16_t endings[] = {0, u'у', u'ы', u'е', u'о', u'е'};
    return t == 4 ? SetLast(w, u'о', u"й") : SetLast(w, endings[t]);
  }
  static const char16_t* const ends[] = {u"", u"а", u"а", u"у", u"ом", u"е"};
  // The reverse of ReduceMale: the е drops out, so "Павел" gives "Павла" and "Лев" gives "Льва".
  if (c == u'л' && p == u'е') return Cut(w, 2, u"л") + ends[t];
  if (c == u'в' && p == u'е') return Cut(w, 2, u"ьв") + ends[t];
  return w + ends[t];
}

bool CapitalCyrillic(char16_t c) { return c >= u'А' && c <= u'Я'; }

W CaseFrom2nd(const W& w, bool upper) {
  if (w.empty()) return w;
  return w.substr(0, 1) + (upper ? WideUpperCase(w.substr(1)) : WideLowerCase(w.substr(1)));
}

}  // namespace

void GetNameCase(const std::string& SurName, const std::string& Name, const std::string& MidName,
                 std::string& OutSurName, std::string& OutName, std::string& OutMidName,
                 TNameCase NameCaseFrom, TNameCase NameCaseTo) {
  const int f = NameCaseFrom, t = NameCaseTo;
  bool male = true;
  W nominativeSurname;
  bool nameCaps = false;
  W nominativeName;
  auto handle = [&](const std::string& in, TWordKind kind) -> std::string {
    if (in.empty()) return in;
    W w = AnsiToWide(in.substr(0, 255));
    bool caps = w.size() >= 2 && CapitalCyrillic(w[w.size() - 2]);
    w = CaseFrom2nd(w, false);
    // A word already in the nominative needs no step back, and one of one or two letters is too
    // short for the ending rules.
    if (f != ncWho && w.size() > 2) {
      if (kind == wkSurname) w = SurnameToNominative(w, f);
      else if (kind == wkMidName) w = MidNameToNominative(w);
      else w = NameToNominative(w, f, male);
    }
    if (kind == wkSurname) nominativeSurname = w;
    // Judged on the nominative, since "Ивановичу" would not end in ч. With an empty patronymic
    // this is not reached and the name counts as male.
    if (kind == wkMidName) male = L(w, 1) == u'ч';
    if (kind == wkName) {
      nominativeName = w;
      nameCaps = caps;
    }
    // A one-letter word (an initial) has no ending to change.
    if (t != ncWho && t <= ncAboutWhom && w.size() >= 2) {
      if (kind == wkSurname) w = DeclineSurname(w, t);
      else if (kind == wkMidName) w = DeclineMidName(w, t);
      else w = DeclineName(w, t, male);
    }
    if (caps) w = CaseFrom2nd(w, true);
    return WideToAnsi(w);
  };
  // The patronymic must come before the first name, whose rules read the gender it sets.
  OutSurName = handle(SurName, wkSurname);
  OutMidName = handle(MidName, wkMidName);
  OutName = handle(Name, wkName);
  // Women's surnames that do not end in а or я are not declined.
  char16_t last = L(nominativeName, 1);
  // The surname was declined above without knowing the gender. A first name in а or я, but not in
  // "та" as in "Никита", now marks a woman, so "Шевчука" beside "Анна" is put back to "Шевчук".
  if (!nominativeSurname.empty() && In(last, u"ая") && L(nominativeName, 2) != u'т' &&
      !In(L(nominativeSurname, 1), u"ая"))
    OutSurName = WideToAnsi(nameCaps ? CaseFrom2nd(nominativeSurname, true) : nominativeSurname);
}
