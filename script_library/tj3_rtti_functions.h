#pragma once
// The global functions of TJ3RTTI, the core registrator of every session:
// the invariant conversions and checksums (registered early, so that the
// types registered after them may use them) and the long list of session,
// server, conversion, text, date, dataset, list and progress functions.
// TJ3RTTI.Register calls the two at their places in its order; the handlers
// act on Session, which owns the script and so outlives them.
#include <functional>

class TfsScript;
class TJ3Session;

// ISOStrToDate ... ISOFloatToStr, then CRC16 ... FileCRC32.
void RegisterTJ3RTTIConversions(TfsScript& Script, TJ3Session* Session);

// JSONEncode ... HashStream in registration order. RegisterGlobalsClass
// publishes the class TJ3Globals, which stands between TAttType and
// S_SQLServerType; it may be empty.
void RegisterTJ3RTTIFunctions(TfsScript& Script, TJ3Session* Session,
                              const std::function<void()>& RegisterGlobalsClass);
