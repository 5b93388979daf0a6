#pragma once
// The information commands with which a client has this server make HTTP
// requests on its behalf: "HTTPGETPOSTSP" (P1 "1" GET or "2" POST, P2 the
// address, P3 the body), "HTTPGETPOSTSPPROXY_G" and "_P" (P1 the address, P2
// the body, P3 [proxy, user, password]), both answering [status, body], and
// "HTTPREQUEST" (P1 the body, P2 the packed request), answering [response,
// status, status line]. The loopback server reaches loopback hosts only, so
// that it is no open relay; any other host is refused with an error.
//
// The switch HTTP_RELAY_ANSWER (SS_SWITCHES) makes all three answer what a
// broken server would, without making a request: "NULL" answers Null, any
// other value answers that value as a text (no array).
#include "appserver/method_table.h"

// Wraps the table's GetInfo: other command words go on to it.
void RegisterHttpRelayCommands(TServerMethodTable& table);
