// Organisations of a multi-organisation database: SETORG switches the
// connection's current organisation (kept per connection, as the session
// keeps it), ORGNAME tells it. The organisations are the rows of SS_ORGS.
#include "appserver/data_connection.h"
#include "appserver/server_session.h"
#include "appserver/session_methods.h"
#include "appserver/session_services.h"
#include "appserver/sqlite_types.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/variant_array.h"

namespace {

constexpr char kOrgKey[] = "org.id";

TDataConnection& OrgData(TServerSession& session) {
  TDataConnection& db = ServiceData(session);
  db.Run("CREATE TABLE IF NOT EXISTS SS_ORGS(ID VARCHAR(40) PRIMARY KEY, NAME VARCHAR(200))");
  return db;
}

std::string TextOf(TServerCall& call, size_t i) {
  return i < call.Args.size() ? VarToStr(VarDeref(call.Args[i])) : std::string();
}

}  // namespace

void RegisterOrgMethods(TServerMethodTable& table) {
  ExtendGetInfo(
      table,
      {{"SETORG",
        [](TServerCall& call) -> Variant {
          // P1 the organisation ('' none), P2 "1" for a temporary switch.
          const std::string id = TextOf(call, 1), context = TextOf(call, 2);
          if (!context.empty() && context != "0" && context != "1")
            throw Exception("SETORG: the flag must be \"0\" or \"1\"");
          TDataConnection& db = OrgData(call.Session);
          if (!id.empty() && db.Rows("SELECT 1 FROM SS_ORGS WHERE ID = ?", {TSqlValue::OfText(AnsiToUtf8(id))}).empty())
            throw Exception("Unknown organisation: " + id);
          call.Session.Values[kOrgKey] = Variant(id);
          call.Session.Context.Journal.Record(call.Session.Id, "org", id, "context=" + context);
          return Variant::Null();
        }},
       {"ORGNAME", [](TServerCall& call) -> Variant {
          // [id, name, number of organisations]; Null before any SETORG.
          auto it = call.Session.Values.find(kOrgKey);
          TDataConnection& db = OrgData(call.Session);
          const auto count = db.Rows("SELECT count(*) FROM SS_ORGS");
          if (it == call.Session.Values.end()) return Variant::Null();
          const std::string id = VarToStr(it->second);
          std::string name;
          for (auto& r : db.Rows("SELECT NAME FROM SS_ORGS WHERE ID = ?", {TSqlValue::OfText(AnsiToUtf8(id))}))
            name = Utf8ToAnsi(r[0].Bytes);
          return VarArrayOf({Variant(id), Variant(name), Variant(int32_t(count.empty() ? 0 : count[0][0].Int))});
        }}});
}
