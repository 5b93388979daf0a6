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
#include "documents/script_host.h"

namespace tj3rtti {

TfsCallMethodEvent DigestsHandler() {
  return FS_METHOD {
    const auto algorithm = static_cast<THashAlgorithm>(Int(C, 0));
    if (Name == "HASHSTRING") return Variant(HashString(algorithm, Str(C, 1)));
    if (Name == "HASHFILE") return Variant(HashFile(algorithm, Str(C, 1)));
    if (Name == "HASHSTREAM") return Variant(HashStream(algorithm, NeededObj<TStream>(C, 1)));
    RaiseNotImplemented(Name, nullptr);
  };
}

TfsCallMethodEvent DatesHandler() {
  return FS_METHOD {
    if (Name == "DECEMBER4000") return DateResult(December4000());
    if (Name == "NEWGUID") return Variant(NewGUID());
    if (Name == "INT2DATE") return DateResult(Int2Date(Int(C, 0)));
    const double date = Dbl(C, 0);
    if (Name == "YEAROF") return Variant(YearOf(date));
    if (Name == "MONTHOF") return Variant(MonthOf(date));
    if (Name == "DAYOF") return Variant(DayOf(date));
    if (Name == "BOY") return DateResult(BOY(date));
    if (Name == "EOY") return DateResult(EOY(date));
    if (Name == "BOQ") return DateResult(BOQ(date));
    if (Name == "EOQ") return DateResult(EOQ(date));
    if (Name == "BOM") return DateResult(BOM(date));
    if (Name == "EOM") return DateResult(EOM(date));
    if (Name == "BOW") return DateResult(BOW(date));
    if (Name == "EOW") return DateResult(EOW(date));
    if (Name == "DATE2INT") return Variant(Date2Int(date));
    if (Name == "DATETORUSSTR") return Variant(DateToRusStr(date, false));
    RaiseNotImplemented(Name, nullptr);
  };
}

TfsCallMethodEvent StringTestsHandler() {
  return FS_METHOD {
    if (Name == "CONTAINSTEXT") return Variant(ContainsText(Str(C, 0), Str(C, 1)));
    if (Name == "STARTSTEXT") return Variant(StartsText(Str(C, 0), Str(C, 1)));
    if (Name == "ENDSTEXT") return Variant(EndsText(Str(C, 0), Str(C, 1)));
    if (Name == "CONTAINSSTR") return Variant(ContainsStr(Str(C, 0), Str(C, 1)));
    if (Name == "STARTSSTR") return Variant(StartsStr(Str(C, 0), Str(C, 1)));
    if (Name == "ENDSSTR") return Variant(EndsStr(Str(C, 0), Str(C, 1)));
    if (Name == "REVERSESTRING") return Variant(ReverseString(Str(C, 0)));
    if (Name == "STUFFSTRING")
      return Variant(StuffString(Str(C, 0), static_cast<uint32_t>(I64(C, 1)), static_cast<uint32_t>(I64(C, 2)),
                                 Str(C, 3)));
    RaiseNotImplemented(Name, nullptr);
  };
}

TfsCallMethodEvent CodePagesHandler() {
  return FS_METHOD {
    if (Name == "ANSI2OEM") return Variant(Ansi2Oem(Str(C, 0)));
    if (Name == "OEM2ANSI") return Variant(Oem2Ansi(Str(C, 0)));
    if (Name == "ANSITOUTF8") return Variant(AnsiToUtf8(Str(C, 0)));
    if (Name == "UTF8TOANSI") return Variant(Utf8ToAnsi(Str(C, 0)));
    RaiseNotImplemented(Name, nullptr);
  };
}

}  // namespace tj3rtti
