/*
 * Wraps two methods that are already in the table, so that script statements and module version
 * queries are answered here while other calls go on to the handler found before. A script request
 * passes the provider, login, token and switch checks in that order before its statement reaches
 * the data file, and its outcome travels back as a small array led by a code. The wrapping looks
 * up existing entries, so it does nothing for a method not yet registered.
 */
#include "appserver/meta_script.h"

#include <sqlite3.h>

#include "appserver/data_connection.h"
#include "appserver/login_methods.h"
#include "appserver/method_table.h"
#include "appserver/providers.h"
#include "appserver/read_meta.h"
#include "appserver/server_session.h"
#include "appserver/session_methods.h"
#include "appserver/session_services.h"
#include "appserver/sqlite_types.h"
#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "transport/wire_constants.h"

namespace {

// The bounds run from 0 to the item count less one, so a code with its text gives 0 to 1. Each
// caller passes at least one item, which keeps the high bound from being -1.
Variant Reply(std::initializer_list<Variant> items) {
  Variant a = VarArrayCreate({0, int32_t(items.size()) - 1}, varVariant);
  int32_t i = 0;
  for (const Variant& v : items) VarArrayPut(a, v, {i++});
  return a;
}

Variant RunMetaScript(TServerCall& call, const Variant& data) {
  // Positions are counted from the array's own low bound: the command word comes first, then the
  // statement, then the token. Elements after these are ignored.
  const int32_t lo = VarArrayLowBound(data, 1), hi = VarArrayHighBound(data, 1);
  if (!IsLoggedIn(call.Session)) throw Exception("METASCRIPTEXECUTE2 needs a login");
  if (hi < lo + 2) throw Exception("METASCRIPTEXECUTE2 takes a statement and a token");
  const std::string statement = RequestText(VarArrayGet(data, {lo + 1}));
  const std::string token = RequestText(VarArrayGet(data, {lo + 2}));
  if (token != wire::MetaScriptToken()) {
    call.Session.Context.Journal.Record(call.Session.Id, "metascript", "", "refused: wrong token");
    throw Exception("METASCRIPTEXECUTE2: the token is not valid");
  }
  // Recorded before the switches and the run, so a statement that ends in an alert, in silence or
  // in an SQL error is still in the journal. A wrong token is recorded above without the
  // statement.
  call.Session.Context.Journal.Record(call.Session.Id, "metascript", statement, token);
  const std::string alert = ServerSwitch(call.Session, "METASCRIPT_ALERT");
  if (!alert.empty() && statement.find(alert) != std::string::npos)
    return Reply({Variant(int32_t(2)), Variant("ALERT: " + alert)});
  const std::string silent = ServerSwitch(call.Session, "METASCRIPT_NOREPLY");
  if (!silent.empty() && statement.find(silent) != std::string::npos) return Variant::Null();
  // Dialect 1 stands for the other server: its DDL has nothing to run on here.
  if (ServerSwitch(call.Session, "DIALECT") == "1")
    return Reply({Variant(int32_t(9)), Variant(std::string("This server runs no statements of dialect 1"))});
  TDataConnection& db = SessionData(call.Session);
  // Must precede the run: SQLite refuses DDL such as DROP TABLE while a read on the same
  // connection is still open.
  db.DetachCursors();
  const TMetaScriptResult result = RunMSSQLForm(db, AnsiToUtf8(statement));
  if (result.Code != 0) return Reply({Variant(int32_t(result.Code)), Variant(Utf8ToAnsi(result.Message))});
  return Reply({Variant(int32_t(0))});
}

// served tells the caller whether the answer is final. It stays false for a label that is not "#"
// and a number, or when the table is missing; once the table exists it is true even for an unknown
// OID, which then gives Null and does not fall through to the earlier handler.
Variant ModuleVersionFromDefModules(TServerCall& call, const std::string& label, bool& served) {
  served = false;
  if (label.size() < 2 || label[0] != '#') return Variant::Null();
  int64_t oid = 0;
  if (label[1] == '-' || !TryReadDecimal(std::string_view(label).substr(1), oid)) return Variant::Null();
  TDataConnection& db = SessionData(call.Session);
  if (db.Rows("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'DEF_MODULES' COLLATE NOCASE").empty())
    return Variant::Null();
  served = true;
  auto rows = db.Rows("SELECT VERSION FROM DEF_MODULES WHERE OID = ?", {TSqlValue::OfInt(oid)});
  if (rows.empty() || rows[0][0].IsNull()) return Variant::Null();
  const Variant version = SqlValueToVariant(rows[0][0]);
  return Reply({version, Variant(VarToStr(version)), Variant::Null()});
}

}  // namespace

void RegisterMetaScriptCommands(TServerMethodTable& table) {
  if (const TServerMethod* found = table.Find("AS_DataRequest")) {
    // A copy, not the pointer: Register overwrites the very entry found points to, and a call
    // through it would then come back to this wrapper without end.
    TServerMethod previous = *found;
    table.Register("AS_DataRequest", Guarded([previous](TServerCall& call) -> Variant {
      if (call.Args.size() < 2 || !IsDataRequestOf(VarDeref(call.Args[1]), wire::kMetaScriptCommand)) return previous(call);
      // The provider must be one of the session's: a harmless request asks for it.
      std::vector<Variant> probe = {call.Args[0], Variant("RECCOUNT")};
      // The probe has its own argument list, so call.Args still holds the statement afterwards.
      // Its result is dropped; what counts is that an exception from it leaves before the
      // statement runs.
      TServerCall check{call.Session, call.Method, probe, call.Flags};
      previous(check);
      return RunMetaScript(call, VarDeref(call.Args[1]));
    }));
  }
  if (table.Find("GetInfo")) {
    AddInfoWords(table, {{"MODULE_VER2", [](TServerCall& call, const TInfoRest& rest) -> Variant {
                            if (call.Args.size() >= 2) {
                              bool served = false;
                              const Variant v =
                                  ModuleVersionFromDefModules(call, VarToStr(VarDeref(call.Args[1])), served);
                              if (served) return v;
                            }
                            return rest(call);
                          }}});
  }
}
