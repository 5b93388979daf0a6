// Group membership on the loopback server: "USERINGROUP" answers "1" when
// the logged-in user belongs to the group P1 names, "0" otherwise, over the
// table SS_USER_GROUPS(USERID, GROUPID) that a test or an administrator
// fills (made empty when missing).
#include "appserver/data_connection.h"
#include "appserver/login_methods.h"
#include "appserver/server_session.h"
#include "appserver/session_services.h"
#include "platform/text.h"

void RegisterUserGroupMethods(TServerMethodTable& table) {
  ExtendGetInfo(table, {{"USERINGROUP", [](TServerCall& call) -> Variant {
                           TDataConnection& db = ServiceData(call.Session);
                           db.Run("CREATE TABLE IF NOT EXISTS SS_USER_GROUPS(USERID VARCHAR(40), GROUPID VARCHAR(40))");
                           const std::string group = VarToStr(VarDeref(call.Args[1]));
                           auto rows = db.Rows("SELECT 1 FROM SS_USER_GROUPS WHERE USERID = ? AND GROUPID = ?",
                                               {TSqlValue::OfText(AnsiToUtf8(LoggedInUser(call.Session).UserId)),
                                                TSqlValue::OfText(AnsiToUtf8(group))});
                           return Variant(std::string(rows.empty() ? "0" : "1"));
                         }}});
}
