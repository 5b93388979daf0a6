#pragma once
// Information commands of the session's utility operations that work on the
// data file:
//   GETENUMARRAY     the items of an enumeration kept in ss_enums and
//                    ss_enum_items, each [code, caption], by code
//   SPOLEOBJECTCALL  a method of one of the server's own objects
//   QOR_RUN          the request router: a path names a stored query, its
//                    parameters travel as variant XML both ways
#include <string>

#include "platform/variant.h"

class TDataConnection;

// By "#" + OID or by label (case ignored); EServerDataError when unknown.
// Enumerations are not versioned here, so no date is needed.
Variant EnumItems(TDataConnection& db, const std::string& oidLabel);

// The objects: "Server.Echo" with the method "Echo", which answers its
// parameters. Any other class or method is refused.
Variant ServerObjectCall(const std::string& className, const std::string& method, const Variant& params);

// Runs the stored query named by path. Parameters that are pairs
// [[name, value], ...] are bound by name and come back with their
// out-values and the query's result as one more, last element; other
// parameters bind nothing, and the reply is the result alone, or an empty
// text when the query gives no row.
std::u16string RouteRequest(TDataConnection& db, const std::string& path, const std::u16string& paramsXml);
