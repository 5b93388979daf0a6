#pragma once
// The shared handlers of TJ3RTTI's global functions. Each serves a group of
// functions and tells them apart by the upper-cased name; a name it has no
// branch for raises the function form of the not-implemented error, except
// the mail handler, which ignores it. The session ones act on Session.
#include <string>
#include <vector>

#include "platform/variant.h"
#include "script_engine/script_items.h"

class TJ3Session;

namespace tj3rtti {

// Server variables, queries and object tests, with Currency2Str,
// DigitSuffix, DateToMDF, RoundTo, DiffMonths, IncMonth, Empty,
// DateToWords and CopyRecord.
TfsCallMethodEvent ServerFunctionsHandler(TJ3Session* Session);
// GL... session values, with ExtractWordEh, SomeFieldIsNull and the sums.
TfsCallMethodEvent SessionValuesHandler(TJ3Session* Session);
// Rights, enumerations, module versions and context, with LeftStr,
// RightStr, the Pad functions, StringReplace, GetInetFile and
// DatasetFieldValues.
TfsCallMethodEvent RightsHandler(TJ3Session* Session);
TfsCallMethodEvent MailHandler(TJ3Session* Session);
TfsCallMethodEvent LockHandler(TJ3Session* Session);
TfsCallMethodEvent RunUnitHandler(TJ3Session* Session);

// Digests, dates, the Contains/Starts/Ends tests with ReverseString and
// StuffString, code pages, string lists.
TfsCallMethodEvent DigestsHandler();
TfsCallMethodEvent DatesHandler();
TfsCallMethodEvent StringTestsHandler();
TfsCallMethodEvent CodePagesHandler();
TfsCallMethodEvent ListsHandler();
// The operation manager's functions, with VarIsArray, DateToServer and
// GetNameCase.
TfsCallMethodEvent LongOperationsHandler(TJ3Session* Session);

// The texts of a Variant array's elements, low to high bound; none for
// Null or Empty, one for any other single value.
std::vector<std::string> TextsOf(const Variant& Value);

}  // namespace tj3rtti
