// The handlers of TJ3RTTI's functions that need no server and serve groups:
// digests, dates, the string tests and the code-page conversions. Texts are
// Windows-1251 bytes throughout; a digest is taken over those bytes.
#include <string>

#include "foundation/date_utils.h"
#include "foundation/hash_text.h"
#include "foundation/russian_words.h"
#include "foundation/system_info.h"
#include "foundation/text_utils.h"
#include "platform/date_time.h"
#include "platform/str_utils.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "script_library/tj3_rtti_args.h"
#include "script_library/tj3_rtti_handlers.h"

namespace tj3rtti {

// One handler serves the whole group and picks the function by c.Name, which is compared in upper
// case. A function added to the group needs its branch here.
TfsCallMethodEvent DigestsHandler() {
  return Shared([=](const TJ3Call& c) -> Variant {
    // A lambda, so argument 0 is read when a branch matches and not for an unknown name.
    const auto algorithm = [&] { return static_cast<THashAlgorithm>(c.Int(0)); };
    if (c.Name == "HASHSTRING") return Variant(HashString(algorithm(), c.Str(1)));
    if (c.Name == "HASHFILE") return Variant(HashFile(algorithm(), c.Str(1)));
    if (c.Name == "HASHSTREAM") return Variant(HashStream(algorithm(), Needed(c.Obj<TStream>(1))));
    // Must throw: a name without a branch ends up here, and the lambda has no value to return
    // afterwards.
    RaiseNotImplemented(c.Name, nullptr);
  });
}

TfsCallMethodEvent DatesHandler() {
  return Shared([=](const TJ3Call& c) -> Variant {
    // These three are answered before the date helper because their first argument, if they have
    // one, is no date: INT2DATE takes an integer.
    if (c.Name == "DECEMBER4000") return FloatResult(December4000());
    if (c.Name == "NEWGUID") return Variant(NewGUID());
    if (c.Name == "INT2DATE") return FloatResult(Int2Date(c.Int(0)));
    // The remaining functions take the date as argument 0. Those that yield a date return it
    // through FloatResult, as TDateTime is a floating-point number; the year, month and day go
    // back as they are.
    const auto date = [&] { return c.Float(0); };
    if (c.Name == "YEAROF") return Variant(YearOf(date()));
    if (c.Name == "MONTHOF") return Variant(MonthOf(date()));
    if (c.Name == "DAYOF") return Variant(DayOf(date()));
    if (c.Name == "BOY") return FloatResult(BOY(date()));
    if (c.Name == "EOY") return FloatResult(EOY(date()));
    if (c.Name == "BOQ") return FloatResult(BOQ(date()));
    if (c.Name == "EOQ") return FloatResult(EOQ(date()));
    if (c.Name == "BOM") return FloatResult(BOM(date()));
    if (c.Name == "EOM") return FloatResult(EOM(date()));
    if (c.Name == "BOW") return FloatResult(BOW(date()));
    if (c.Name == "EOW") return FloatResult(EOW(date()));
    if (c.Name == "DATE2INT") return Variant(Date2Int(date()));
    if (c.Name == "DATETORUSSTR") return Variant(DateToRusStr(date(), false));
    RaiseNotImplemented(c.Name, nullptr);
  });
}

// The Text functions ignore case and the Str functions respect it: 'Session' contains 'SES' for
// CONTAINSTEXT but not for CONTAINSSTR. The text searched comes first, the part looked for second.
TfsCallMethodEvent StringTestsHandler() {
  return Shared([=](const TJ3Call& c) -> Variant {
    if (c.Name == "CONTAINSTEXT") return Variant(ContainsText(c.Str(0), c.Str(1)));
    if (c.Name == "STARTSTEXT") return Variant(StartsText(c.Str(0), c.Str(1)));
    if (c.Name == "ENDSTEXT") return Variant(EndsText(c.Str(0), c.Str(1)));
    if (c.Name == "CONTAINSSTR") return Variant(ContainsStr(c.Str(0), c.Str(1)));
    if (c.Name == "STARTSSTR") return Variant(StartsStr(c.Str(0), c.Str(1)));
    if (c.Name == "ENDSSTR") return Variant(EndsStr(c.Str(0), c.Str(1)));
    if (c.Name == "REVERSESTRING") return Variant(ReverseString(c.Str(0)));
    // Positions count from 1: 'abcdef' with start 2, length 3 and 'X' gives 'aXef'. Both numbers
    // are narrowed to unsigned 32 bits, so -1 arrives as 4294967295.
    if (c.Name == "STUFFSTRING")
      return Variant(
          StuffString(c.Str(0), static_cast<uint32_t>(I64(c, 1)), static_cast<uint32_t>(I64(c, 2)), c.Str(3)));
    RaiseNotImplemented(c.Name, nullptr);
  });
}

// Input and result are both byte strings, so nothing in the value tells which code page it is in;
// the script has to keep track and call the matching opposite.
TfsCallMethodEvent CodePagesHandler() {
  return Shared([=](const TJ3Call& c) -> Variant {
    if (c.Name == "ANSI2OEM") return Variant(Ansi2Oem(c.Str(0)));
    if (c.Name == "OEM2ANSI") return Variant(Oem2Ansi(c.Str(0)));
    if (c.Name == "ANSITOUTF8") return Variant(AnsiToUtf8(c.Str(0)));
    if (c.Name == "UTF8TOANSI") return Variant(Utf8ToAnsi(c.Str(0)));
    RaiseNotImplemented(c.Name, nullptr);
  });
}

}  // namespace tj3rtti
