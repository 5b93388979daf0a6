/*
 * Converts ids, object references and file times to and from other forms. An object crosses into a
 * Variant as an integer handle and comes back through the same object table, where its class is
 * checked against Cls.
 */
#include "foundation/object_values.h"

#include <ctime>

#include "platform/date_time.h"
#include "platform/number_format.h"

std::string IdToStr(Integer Id) { return IntToStr(Id); }

Integer StrToIdDef(const std::string& S, Integer Default) {
  return S.empty() ? Default : StrToInt(S);
}

Variant ObjectToVar(TObject* Object) { return Variant(ObjectToHandle(Object)); }

TObject* VarToObject(const Variant& Value, TClassRef Cls) {
  if (VarIsNull(Value) || VarIsEmpty(Value)) return nullptr;
  return HandleToObject(Value.AsInteger(), Cls);
}

TObject* VarToObjectOrNil(const Variant& Value, TClassRef Cls) { return VarToObject(Value, Cls); }

TDateTime FileTimeToDateTime(UInt64 FileTime) {
  constexpr UInt64 kTicksPerSecond = 10000000;
  constexpr Int64 kUnixEpochInFileTime = 11644473600;  // seconds from 1601 to 1970
  // The quotient is cast to signed before the epoch is subtracted, so a time before 1970 becomes a
  // negative count instead of wrapping round.
  const auto seconds = static_cast<time_t>(static_cast<Int64>(FileTime / kTicksPerSecond) -
                                           kUnixEpochInFileTime);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return 0;
  const Int64 year = Int64(local.tm_year) + 1900;
  if (year < 1 || year > 9999) return 0;
  // The remainder is below 10000000 ticks, so this gives 0 to 999.
  const auto msec = static_cast<Word>((FileTime % kTicksPerSecond) / 10000);
  TDateTime result;
  // A leap second, reported as 60, is encoded as 59.
  if (!TryEncodeDateTime(static_cast<Word>(year), static_cast<Word>(local.tm_mon + 1),
                         static_cast<Word>(local.tm_mday), static_cast<Word>(local.tm_hour),
                         static_cast<Word>(local.tm_min),
                         static_cast<Word>(local.tm_sec > 59 ? 59 : local.tm_sec), msec, result))
    return 0;
  return result;
}
