#pragma once
// TDraskServerType: the database dialect behind the application server, as
// the session reports it; all SQL and DDL generation branches on it.
#include "platform/rtti.h"
#include "platform/types.h"

enum TDraskServerType : Byte { dstMSSQL = 0, dstOracle = 1, dstInterbase = 2, dstDB2 = 3 };

// The enumeration's names ("dstMSSQL", ...), for published properties.
const TEnumType* DraskServerTypeInfo();
