// Fuzz target for date and number texts: any text is tried as an integer,
// a float, a currency, a BCD, a date, a time and a date-time, in the Russian
// and the invariant settings, and as a picture format for dates and numbers.
// What reads as an integer, a currency or a BCD is written and must read back
// the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/bcd.h"
#include "platform/currency.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/format_settings.h"
#include "platform/number_format.h"

namespace {

void Texts(const std::string& s, const TFormatSettings& fs) {
  int64_t i64 = 0;
  if (TryStrToInt64(s, i64) && StrToInt64(IntToStr(i64)) != i64) std::abort();
  int32_t i32 = 0;
  if (TryStrToInt(s, i32) && int64_t(i32) != StrToInt64Def(IntToStr(i32), int64_t(i32) + 1))
    std::abort();
  double d = 0;
  if (TryStrToFloat(s, d, fs)) (void)FloatToStr(d, fs);
  Currency c;
  if (TryStrToCurr(s, c, fs)) {
    Currency back;
    if (!TryStrToCurr(CurrToStr(c, fs), back, fs) || !(back == c)) std::abort();
  }
  TBcd bcd;
  if (TryStrToBcd(s, bcd, fs)) {
    const std::string text = BcdToStr(bcd, fs);
    TBcd back;
    if (!TryStrToBcd(text, back, fs) || BcdToStr(back, fs) != text) std::abort();
  }
  TDateTime t = 0;
  if (TryStrToDate(s, t, fs)) (void)DateToStr(t, fs);
  if (TryStrToTime(s, t, fs)) (void)TimeToStr(t, fs);
  if (TryStrToDateTime(s, t, fs)) (void)DateTimeToStr(t, fs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string s(reinterpret_cast<const char*>(data), size);
  const TFormatSettings russian = RussianFormatSettings();
  const TFormatSettings invariant = InvariantFormatSettings();
  Texts(s, russian);
  Texts(s, invariant);
  if (size > 256) return 0;  // a picture repeats its pieces; long ones only take time
  try {
    (void)FormatDateTime(s, 45000.75, russian);
    (void)FormatDateTime(s, -693593.5, invariant);
  } catch (const Exception&) {
  }
  try {
    (void)FormatFloat(s, -1234567.891, russian);
    (void)FormatFloat(s, 1e300, invariant);
    (void)FormatCurr(s, Currency(), russian);
  } catch (const Exception&) {
  }
  return 0;
}
