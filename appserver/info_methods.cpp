/*
 * Answers the client's information commands, choosing the reply by the command word. GetInfo
 * checks the argument count, serves the balance query, and requires a login for everything after
 * it. Work date, program path and transaction flag are kept in the session's Values, so later
 * calls of the same session can find them.
 */
#include "appserver/info_methods.h"

#include <sqlite3.h>

#include "appserver/app_server.h"
#include "appserver/login_methods.h"
#include "appserver/method_table.h"
#include "appserver/server_session.h"
#include "appserver/session_methods.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "platform/version.h"

namespace {

constexpr char kWorkDate[] = "info.workdate";
constexpr char kExePath[] = "info.exepath";
constexpr char kExeName[] = "info.exename";
constexpr char kInTransaction[] = "info.transaction";

// A field of the "|"-separated session information: bars would shift the
// fields after it.
std::string BarFree(std::string text) {
  for (char& c : text)
    if (c == '|') c = '/';
  return text;
}

// Null tells the client that there is no redirect; otherwise the configured address is split into
// [host, port].
Variant BalanceInfo(const TServerCall& call) {
  const std::string& target = call.Session.Context.Options.BalanceTo;
  if (target.empty()) return Variant::Null();  // no redirect: stay where you are
  std::string host;
  int port = 0;
  ParseListenAddress(target, host, port);
  return VarArrayOf({Variant(host), Variant(int32_t(port))});
}

// Booleans are refused by a test of their own. The range is checked on the 64-bit value, before
// AsInteger narrows it, so an oversized number is refused instead of being cut to a valid day.
Variant SetWorkDate(TServerCall& call, const Variant& p1) {
  // A date serial of the calendar (1 Jan 0100 .. 31 Dec 9999), as an integer.
  if (!VarIsOrdinal(p1) || p1.VarType() == varBoolean || p1.AsInt64() < -657434 ||
      p1.AsInt64() > 2958465)
    throw Exception(RU("SET_WORKDATE: рабочая дата должна быть числом дня."));
  call.Session.Values[kWorkDate] = Variant(p1.AsInteger());
  return Variant::Null();
}

// The client reads seven fields by position, so their order and number must stay. User 12 named
// "A|B" gives "0|0|12|A/B|SQLite ...", followed by the application code and the login.
std::string FullInfo(const TServerSession& session) {
  const TServerUser user = LoggedInUser(session);
  // Dialect 0: the client writes its SQL as for the first of the dialects.
  return "0|0|" + BarFree(user.UserId) + "|" + BarFree(user.FullName) + "|SQLite " +
         sqlite3_libversion() + "|" + BarFree(ConnectionAppCode(session)) + "|" +
         BarFree(user.Login);
}

Variant GetInfo(TServerCall& call) {
  if (call.Args.size() != 4)
    throw Exception("GetInfo: 4 arguments expected, " + std::to_string(call.Args.size()) +
                    " given");
  const std::string& command = CommandWord(call);
  const Variant p1 = VarDeref(call.Args[1]), p2 = VarDeref(call.Args[2]);
  // Stands before the login check, so a client can learn which server to use before it logs in.
  if (command == "GETBALANCEINFO") return BalanceInfo(call);
  if (!IsLoggedIn(call.Session)) throw Exception(NotLoggedInText());
  TServerSession& session = call.Session;
  if (command == "SET_WORKDATE") return SetWorkDate(call, p1);
  if (command == "SP_TIME") return VarFromDateTime(Now());
  if (command == "SPVERSION") return Variant(std::string(ServerVersionText()));
  if (command == "SPFULLINFO") return Variant(FullInfo(session));
  if (command == "MYEXEPATH") {
    session.Values[kExePath] = Variant(VarToStr(p1));
    session.Values[kExeName] = Variant(VarToStr(p2));
    return Variant::Null();
  }
  if (command == "ACCOUNTADMOPTIONS") return Variant(LoggedInUser(session).Rights);
  // Without a recorded exception the answer is an empty text, not Null.
  if (command == "EXCEPTIONSTACK") {
    auto it = session.Values.find(kLastExceptionKey);
    return Variant(it == session.Values.end() ? std::string() : it->second.AsString());
  }
  if (command == "MESSAGESDISABLED") return Variant(false);
  if (command == "GET_SETTINGS_PROFILE") return Variant(std::string());
  if (command == "TRANSACTION.START" || command == "TRANSACTION.COMMIT" ||
      command == "TRANSACTION.ROLLBACK") {
    // Only the flag that TRANSACTION.ACTIVE reads back is set here: START stores true, COMMIT and
    // ROLLBACK store false. A session that has sent none of them counts as inactive.
    session.Values[kInTransaction] = Variant(command == "TRANSACTION.START");
    return Variant::Null();
  }
  if (command == "TRANSACTION.ACTIVE") {
    auto it = session.Values.find(kInTransaction);
    return Variant(it != session.Values.end() && it->second.AsBoolean());
  }
  // A word not handled above answers Null and raises no error.
  return Variant::Null();
}

}  // namespace

// The literals are joined at compile time, so the pointer stays valid and must not be freed.
const char* ServerVersionText() { return "Zarvo loopback application server " ZARVO_VERSION_TEXT; }

void RegisterInfoMethods(TServerMethodTable& table) { table.Register("GetInfo", Guarded(GetInfo)); }
