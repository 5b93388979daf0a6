#pragma once
// Program-wide defaults of the HTTP request component.
#include "platform/types.h"

// The connect time-out in milliseconds that new HTTP requests start with;
// 0 means none is set. Scripts read and set it as "DEFAULTHTTPTIMEOUT".
inline Integer DefaultHTTPTimeout = 0;
