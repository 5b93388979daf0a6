// Server variables by label and date period (GetVar, SetVar, SetVar2) and
// the user names (GetUsersNames).
#include "appserver/data_connection.h"
#include "appserver/server_database.h"
#include "appserver/server_session.h"
#include "appserver/session_methods.h"
#include "appserver/session_services.h"
#include "appserver/sqlite_types.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/variant_array.h"

namespace {

Variant Arg(TServerCall& call, size_t i) {
  return i < call.Args.size() ? VarDeref(call.Args[i]) : Variant();
}

TSqlValue Label(TServerCall& call) { return TSqlValue::OfText(AnsiToUtf8(VarToStr(Arg(call, 0)))); }

TSqlValue Day(TServerCall& call, size_t i) {
  const Variant v = Arg(call, i);
  if (VarIsNull(v) || VarIsEmpty(v)) return TSqlValue();
  return TSqlValue::OfReal(VarToDateTime(v));
}

void Need(TServerCall& call, size_t n) {
  if (call.Args.size() < n)
    throw Exception(call.Method + ": " + std::to_string(n) + " arguments expected");
}

// Removes what the new period replaces (deleteSql over ?1 label, ?2 from,
// ?3 to) and stores it, in one savepoint.
void StoreVar(TServerCall& call, const char* deleteSql) {
  Need(call, 4);
  TDataConnection& db = ServiceData(call.Session);
  TSavepoint sp(db, "setvar");
  db.Run(deleteSql, {Label(call), Day(call, 1), Day(call, 2)});
  db.Run("INSERT INTO SS_VARS(LABEL, DATEFROM, DATETO, VARVALUE) VALUES(?, ?, ?, ?)",
         {Label(call), Day(call, 1), Day(call, 2), VariantToSqlValue(Arg(call, 3))});
  sp.Release();
}

}  // namespace

void RegisterServerVarMethods(TServerMethodTable& table) {
  // GetVar(Label, OnDate): [value] of the period that holds the date.
  table.Register("GetVar", Guarded([](TServerCall& call) -> Variant {
    Need(call, 2);
    auto rows = ServiceData(call.Session)
                    .Rows("SELECT VARVALUE FROM SS_VARS WHERE LABEL = ?1 AND (DATEFROM IS NULL OR DATEFROM <= ?2) "
                          "AND (DATETO IS NULL OR DATETO >= ?2) ORDER BY DATEFROM DESC LIMIT 1",
                          {Label(call), Day(call, 1)});
    if (rows.empty()) return Variant::Null();
    return VarArrayOf({SqlValueToVariant(rows[0][0])});
  }));
  // SetVar(Label, FromDate, ToDate, Value): the period replaces those it overlaps.
  table.Register("SetVar", Guarded([](TServerCall& call) -> Variant {
    StoreVar(call,
             "DELETE FROM SS_VARS WHERE LABEL = ?1 AND (DATETO IS NULL OR ?2 IS NULL OR DATETO >= ?2) "
             "AND (DATEFROM IS NULL OR ?3 IS NULL OR DATEFROM <= ?3)");
    return Variant();
  }));
  // SetVar2: the same period exactly, others untouched.
  table.Register("SetVar2", Guarded([](TServerCall& call) -> Variant {
    StoreVar(call, "DELETE FROM SS_VARS WHERE LABEL = ?1 AND DATEFROM IS ?2 AND DATETO IS ?3");
    return Variant();
  }));
  // GetUsersNames(Filter, Mode): [[id, name], ...] of every user.
  table.Register("GetUsersNames", Guarded([](TServerCall& call) -> Variant {
    auto rows = call.Session.Context.Db.Query("SELECT user_id, full_name FROM users ORDER BY login");
    std::vector<Variant> out;
    for (const auto& r : rows) out.push_back(VarArrayOf({Variant(VarToStr(r[0])), Variant(VarToStr(r[1]))}));
    if (out.empty()) return Variant(std::string());
    return VarArrayOf(out);
  }));
}
