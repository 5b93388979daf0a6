#pragma once
// The database dialect behind the application server. The session reports
// 0 for Microsoft SQL Server and 1 for Oracle; SQL and DDL generation branch
// on it.
#include <cstdint>
#include <string>

#include "platform/types.h"

enum TDraskServerType : uint8_t { dstMSSQL = 0, dstOracle = 1, dstInterbase = 2, dstDB2 = 3 };

// The SQL literal of a date (its time part dropped): CONVERT(DATETIME,
// 'DD.MM.YYYY',104) for dstMSSQL, TO_DATE('DD.MM.YYYY','DD.MM.YYYY') for
// dstOracle, the standard's CAST('YYYY-MM-DD' AS DATE) for dstInterbase and
// DATE('YYYY-MM-DD') for dstDB2. With NullIfZero a date of exactly 0
// gives " NULL ".
std::string SqlDateLiteral(TDraskServerType ServerType, bool NullIfZero, TDateTime Value);
