// Rights on the loopback server: CheckRight and CheckAccess by access code
// and action, the per-document "CHECKACCESS3" and the embedded rights of
// built-in classes.
#include "appserver/data_connection.h"
#include "appserver/server_session.h"
#include "appserver/session_methods.h"
#include "appserver/session_services.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/variant_array.h"

namespace {

// A missing argument reads as an empty Variant, so an index past the end is not an error here.
Variant Arg(TServerCall& call, size_t i) {
  return i < call.Args.size() ? VarDeref(call.Args[i]) : Variant();
}

// Variant text is in the ANSI code page while SQLite text is bound as UTF-8.
TSqlValue Text(const Variant& v) { return TSqlValue::OfText(AnsiToUtf8(VarToStr(v))); }

// The stored answer for the code and action; none when there is no row.
bool StoredRight(TServerCall& call, int32_t& allowed) {
  if (call.Args.size() < 2) throw Exception(call.Method + ": the action and the access code are required");
  // The call passes the action first and the access code second, and the query binds them the
  // other way round: arguments 5 and "DOC" look for ARC 'DOC' and ACTION 5.
  auto rows = ServiceData(call.Session)
                  .Rows("SELECT ALLOWED FROM SS_RIGHTS WHERE ARC = ? AND ACTION = ?",
                        {Text(Arg(call, 1)), TSqlValue::OfInt(VarAsType(Arg(call, 0), varInteger).AsInteger())});
  if (rows.empty()) return false;
  allowed = rows[0][0].Int != 0 ? 1 : 0;
  return true;
}

// Positions count from the array's own low bound: with bounds 1 to 4, i = 3 reads index 4, and a
// high bound of 3 would raise the error.
Variant Element(const Variant& a, int32_t i) {
  if (!VarIsArray(a) || VarArrayDimCount(a) != 1 || VarArrayHighBound(a, 1) < VarArrayLowBound(a, 1) + i)
    throw Exception("CHECKACCESS3: [ARC, action, default, document id] expected");
  return VarArrayGet(a, {VarArrayLowBound(a, 1) + i});
}

}  // namespace

void RegisterRightsMethods(TServerMethodTable& table) {
  table.Register("CheckRight", Guarded([](TServerCall& call) -> Variant {
    int32_t allowed = 0;
    // The result is ignored on purpose: without a row allowed stays 0, which refuses.
    StoredRight(call, allowed);
    return Variant(allowed);
  }));
  table.Register("CheckAccess", Guarded([](TServerCall& call) -> Variant {
    int32_t allowed = 0;
    // The third argument is the default and counts only when there is no row; a stored 0 wins over
    // a default of 1.
    if (!StoredRight(call, allowed)) allowed = VarAsType(Arg(call, 2), varInteger).AsInteger() != 0 ? 1 : 0;
    return Variant(allowed);
  }));
  ExtendGetInfo(table,
                {{"CHECKACCESS3",
                  [](TServerCall& call) -> Variant {
                    const Variant p = Arg(call, 1);
                    auto rows = ServiceData(call.Session)
                                    .Rows("SELECT ALLOWED FROM SS_DOC_ACCESS WHERE ARC = ? AND ACTION = ? AND DOCID = ?",
                                          {Text(Element(p, 0)), Text(Element(p, 1)), Text(Element(p, 3))});
                    Element(p, 2);  // the default must be there, though the answer is ours
                    // No row and a NULL both answer Null, which the caller can tell from a stored
                    // "0"; the default is not applied here.
                    if (rows.empty() || rows[0][0].IsNull()) return Variant::Null();
                    return Variant(std::string(rows[0][0].Int != 0 ? "1" : "0"));
                  }},
                 {"EMBEDDEDCLASSACCESS", [](TServerCall& call) -> Variant {
                    auto rows = ServiceData(call.Session)
                                    .Rows("SELECT RIGHTS FROM SS_EMBEDDED_ACCESS WHERE LABEL = ?", {Text(Arg(call, 1))});
                    if (rows.empty() || rows[0][0].IsNull()) return Variant::Null();
                    return Variant(Utf8ToAnsi(rows[0][0].Bytes));
                  }}});
}
