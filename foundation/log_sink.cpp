/*
 * Supplies the do-nothing Write that the severity helpers call unless overridden.
 */
#include "foundation/log_sink.h"

void TJ3Log::Write(TLogEventType, const std::string&, const std::string&, const std::string&) {}
