#pragma once
// The session's vocabulary on the loopback server: the login methods, the
// information commands, and every other method of the client's session,
// which answer that this server does not serve them yet (each still
// reaches the journal with its arguments' kinds).
#include <exception>
#include <string>
#include <vector>

#include "appserver/method_table.h"
#include "platform/variant.h"

class TServerContext;
class TServerSession;

// The connection value that holds the text of its last failed method.
inline constexpr char kLastExceptionKey[] = "last.exception";

// Registers all of it; a method that is registered already is kept.
void RegisterSessionMethods(TServerContext& context);

// The handler, keeping the text of any failure as the connection's last.
TServerMethod Guarded(TServerMethod handler);
// Keeps the failure's text as the connection's last.
void KeepLastException(TServerSession& session, const std::exception& e);

// How the journal records a call's arguments: "args=N kinds=A;B;..." with
// each argument's kind ("OleStr", "Array Variant", "ByRef Integer", a
// by-reference Variant as "ByRef Variant(" + the kind it holds + ")").
// Values are never recorded.
std::string DescribeCallArgs(const std::vector<Variant>& args);
// The same text, into out's memory.
void DescribeCallArgs(const std::vector<Variant>& args, std::string& out);
