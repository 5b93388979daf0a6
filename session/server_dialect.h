#pragma once
// The names of the database dialects ("dstMSSQL", ...), for the session's
// published ServerType and its type name.
#include "foundation/server_dialect.h"
#include "platform/rtti.h"

const TEnumType* DraskServerTypeInfo();
