#pragma once
// The platform's conversion and format functions, in one include.
#include "platform/currency.h"
#include "platform/date_time.h"
#include "platform/format_settings.h"
#include "platform/number_format.h"
