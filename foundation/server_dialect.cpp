/*
 * Writes a date as an SQL expression that names its own format or uses year-month-day order, so it
 * does not hang on the session's date settings.
 */
#include "foundation/server_dialect.h"

#include "foundation/invariant_format.h"
#include "platform/date_time.h"

std::string SqlDateLiteral(TDraskServerType ServerType, bool NullIfZero, TDateTime Value) {
  // Dropping the time first means that 0.25, a time alone, also counts as zero.
  const TDateTime day = DateOf(Value);
  if (NullIfZero && day == 0) return " NULL ";
  const TFormatSettings& fs = InvariantSettings();
  switch (ServerType) {
    case dstMSSQL:
      return "CONVERT(DATETIME,'" + FormatDateTime("DD.MM.YYYY", day, fs) + "',104)";
    case dstOracle:
      return "TO_DATE('" + FormatDateTime("DD.MM.YYYY", day, fs) + "','DD.MM.YYYY')";
    case dstDB2:
      return "DATE('" + FormatDateTime("YYYY-MM-DD", day, fs) + "')";
    case dstInterbase:
    default:
      return "CAST('" + FormatDateTime("YYYY-MM-DD", day, fs) + "' AS DATE)";
  }
}
