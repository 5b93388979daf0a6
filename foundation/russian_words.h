#pragma once
// Russian words for printed forms: the noun form that agrees with a number,
// numbers and money amounts in words, dates with the month in the genitive,
// and the declension of a person's surname, first name and patronymic.
// Every text is Windows-1251.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

enum TNameCase { ncWho, ncWhom, ncFromWhom, ncToWhom, ncByWhom, ncAboutWhom };

// Gender codes of IntToWords and Currency2Str; any other value is masculine.
constexpr int sexFeminine = 2;
constexpr int sexNeuter = 3;

// A1s after 1 (21, 101...), A234s after 2-4, ANs after the rest and after
// 10-19. The sign of a negative number counts as the tens digit.
std::string DigitSuffix(int64_t Value, const std::string& A1s, const std::string& A234s,
                        const std::string& ANs);

// Value (>= 0; a negative one is taken as its absolute value) in words; with
// three Names (one, few, many) the agreeing form follows. 0 gives "ноль"
// (and the form) when ZeroWord, else ''.
std::string IntToWords(const std::vector<std::string>& Names, int Sex, bool ZeroWord,
                       int64_t Value);

// Decimal text padded on the left with "0" to Width.
std::string IntToStrZeroPad(int64_t Value, int Width);

// An amount in words: the integer part with IntNames and Sex, then the
// fraction of FractCount digits, as digits (with FracNames' form, when three
// are given) when FractDigit, else in words with FractSex. The amount is
// rounded to FractCount digits first, so 0.996 gives one rouble 00.
std::string Currency2Str(double Value, const std::vector<std::string>& IntNames,
                         const std::vector<std::string>& FracNames, int FractCount,
                         bool FractDigit, int Sex, int FractSex);

// "5 марта 2024"; with LeadingZero days below 10 get a "0".
std::string DateToRusStr(TDateTime Date, bool LeadingZero = false);

// Declines surname, first name and patronymic from NameCaseFrom into
// NameCaseTo. The patronymic decides the first name's gender; a word in
// capitals comes back in capitals; women's surnames that do not end in а or я
// are not declined. Empty words stay empty.
void GetNameCase(const std::string& SurName, const std::string& Name, const std::string& MidName,
                 std::string& OutSurName, std::string& OutName, std::string& OutMidName,
                 TNameCase NameCaseFrom, TNameCase NameCaseTo);
