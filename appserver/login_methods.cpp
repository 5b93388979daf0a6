/*
 * Logs users in by challenge and response, and keeps the result in the connection's values.
 * PreLogin stores a fresh challenge and the name it was asked for; Login uses both up, compares
 * the client's response with one made from the stored digest, and on success writes the user's
 * values. The login check and the user lookup for later calls read those values, not the database.
 * Failed attempts are slowed by a delay counted per login name, shared by the connections of one
 * server context.
 */
#include "appserver/login_methods.h"

#include <openssl/rand.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "appserver/method_table.h"
#include "appserver/server_database.h"
#include "appserver/server_session.h"
#include "appserver/session_methods.h"
#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "transport/login_response.h"
#include "transport/wire_constants.h"

namespace {

// Keys of the connection's values.
constexpr char kChallenge[] = "login.challenge";
// The name given to PreLogin. Login must repeat it, so a challenge obtained for one user cannot
// serve another.
constexpr char kPendingLogin[] = "login.pending";
constexpr char kUserLogin[] = "user.login";
constexpr char kUserId[] = "user.id";
constexpr char kUserFullName[] = "user.fullname";
// Bits: 1 super admin, 2 super user, 4 auditor, 8 read-only. Login packs them and LoggedInUser
// unpacks them, so both must change together.
constexpr char kUserFlags[] = "user.flags";
constexpr char kUserRights[] = "user.rights";
constexpr char kAppCode[] = "app.code";
constexpr char kAppId[] = "app.id";

std::string WrongLoginText() { return RU("Неверное имя пользователя или пароль."); }

// Bytes from 250 up are thrown away because 256 is not a multiple of ten: keeping them would make
// 0 to 5 likelier than 6 to 9. Byte 137 gives '7', byte 253 gives nothing. The outer loop draws
// another 32 bytes until the challenge is full.
std::string NewChallenge() {
  std::string digits;
  while (digits.size() < size_t(wire::kLoginChallengeLength)) {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw Exception("No random bytes for a challenge");
    for (unsigned char b : bytes)
      if (b < 250 && digits.size() < size_t(wire::kLoginChallengeLength))
        digits += char('0' + b % 10);  // 250 keeps the digits unbiased
  }
  return digits;
}

void CheckArgCount(const TServerCall& call, size_t count) {
  if (call.Args.size() != count)
    throw Exception(call.Method + ": " + std::to_string(count) + " arguments expected, " +
                    std::to_string(call.Args.size()) + " given");
}

// The response matches when it is the one-dimensional array of the same
// integers; every element is looked at, whatever the first mismatch.
bool SameResponse(const Variant& given, const Variant& expected) {
  if (!VarIsArray(given) || VarArrayDimCount(given) != 1) return false;
  const int32_t lo = VarArrayLowBound(given, 1), hi = VarArrayHighBound(given, 1);
  const int32_t elo = VarArrayLowBound(expected, 1), ehi = VarArrayHighBound(expected, 1);
  // Lengths are compared, not bounds, so an array counted from 1 can match one counted from 0. The
  // 64-bit subtraction keeps extreme bounds from overflowing.
  if (int64_t(hi) - lo != int64_t(ehi) - elo) return false;
  // Gathers every differing bit: equal elements add 0, while 7 against 6 adds 1, and no later
  // match can clear it.
  int64_t diff = 0;
  for (int32_t i = 0; i <= ehi - elo; ++i) {
    const Variant g = VarArrayGet(given, {lo + i});
    if (!VarIsOrdinal(g)) return false;
    diff |= g.AsInt64() ^ VarArrayGet(expected, {elo + i}).AsInt64();
  }
  return diff == 0;
}

// Unless the server was started to run unencrypted, a login goes only over a
// connection that agreed a key: on a plain one, a login read off the wire
// could be sent again.
void RequireKey(const TServerCall& call) {
  if (!call.Session.Keyed && !call.Session.Context.Options.Unencrypted)
    throw Exception(RU("Вход невозможен: соединение не зашифровано."));
}

// The old login is dropped before the arguments are examined, so a pre-login refused for a bad
// name or application still leaves the connection logged out. Only a missing key or a wrong
// argument count, checked earlier, leaves it as it was.
Variant PreLogin(TServerCall& call) {
  RequireKey(call);
  CheckArgCount(call, 3);
  auto& values = call.Session.Values;
  // A new pre-login ends any login of this connection.
  for (const char* key :
       {kChallenge, kPendingLogin, kUserLogin, kUserId, kUserFullName, kUserFlags, kUserRights})
    values.erase(key);
  const Variant login = VarDeref(call.Args[0]);
  if (VarIsArray(login))
    throw ENotSupportedException(RU("Вход пользователя Windows этим сервером не поддерживается."));
  if (!VarIsStr(login) || Trim(VarToStr(login)).empty())
    throw Exception(RU("Не указано имя пользователя."));
  const Variant app = VarDeref(call.Args[2]);
  if (VarIsArray(app)) {
    if (VarArrayDimCount(app) != 1 || VarArrayHighBound(app, 1) - VarArrayLowBound(app, 1) != 1)
      throw Exception("PreLogin: the application must be [code, client id]");
    values[kAppCode] = Variant(VarToStr(VarArrayGet(app, {VarArrayLowBound(app, 1)})));
    values[kAppId] = Variant(VarToStr(VarArrayGet(app, {VarArrayHighBound(app, 1)})));
  } else {
    values[kAppCode] = Variant(VarToStr(app));
    // An id left by an earlier [code, client id] pair must not stay beside the new code.
    values.erase(kAppId);
  }
  const std::string challenge = NewChallenge();
  // Stored only once every check has passed, so a refused pre-login leaves no challenge for Login
  // to use.
  values[kChallenge] = Variant(challenge);
  values[kPendingLogin] = Variant(VarToStr(login));
  return Variant(challenge);
}

Variant Login(TServerCall& call) {
  RequireKey(call);
  CheckArgCount(call, 4);
  auto& values = call.Session.Values;
  // The challenge serves this one attempt, whatever its outcome.
  auto it = values.find(kChallenge);
  if (it == values.end()) throw Exception(RU("Вход невозможен: не было запроса на вход."));
  // Copied out first, since erasing the entry ends the iterator's life.
  const std::string challenge = it->second.AsString();
  values.erase(it);
  const std::string pending = values.count(kPendingLogin) ? values[kPendingLogin].AsString() : "";
  values.erase(kPendingLogin);

  const Variant login = VarDeref(call.Args[0]);
  if (!VarIsStr(login) || VarToStr(login).empty())
    throw ENotSupportedException(RU("Вход пользователя Windows этим сервером не поддерживается."));
  TServerUser user;
  std::string digest;
  // The table is asked only when the name matches the pre-login's, letter case aside. On a
  // mismatch the digest stays empty and the test below stops before using it.
  const bool known = SameText(VarToStr(login), pending) &&
                     FindServerUser(call.Session.Context.Db, VarToStr(login), user, digest);
  // An unknown user is refused in the same words as a wrong password.
  TLoginDelays& delays = call.Session.Context.LoginDelays;
  if (!known || !SameResponse(VarDeref(call.Args[1]), MakeLoginResponse(challenge, digest, true))) {
    // Failed has released its lock by the time it returns, so the sleep holds up this call's
    // thread and not other logins.
    std::this_thread::sleep_for(std::chrono::milliseconds(delays.Failed(VarToStr(login))));
    throw Exception(WrongLoginText());
  }
  // The table's spelling of the login may differ in case from the one typed; the failure table's
  // keys are upper-cased, so both find the same entry.
  delays.Succeeded(user.Login);

  // This key's presence is what IsLoggedIn tests.
  values[kUserLogin] = Variant(user.Login);
  values[kUserId] = Variant(user.UserId);
  values[kUserFullName] = Variant(user.FullName);
  // A super admin who is also an auditor gets 1 + 4 = 5.
  values[kUserFlags] = Variant(
      int32_t((user.SuperAdmin ? 1 : 0) | (user.SuperUser ? 2 : 0) | (user.Auditor ? 4 : 0) | (user.ReadOnly ? 8 : 0)));
  values[kUserRights] = Variant(user.Rights);
  auto flag = [](bool b) { return Variant(int32_t(b ? 1 : 0)); };
  // The answer is 1, super admin, session id, super user, auditor, in that order. Read-only and
  // the rights are not sent; they stay in the connection's values.
  return VarArrayOf({Variant(int32_t(1)), flag(user.SuperAdmin),
                     Variant(static_cast<int32_t>(call.Session.Id)), flag(user.SuperUser),
                     flag(user.Auditor)});
}

}  // namespace

// The delay doubles with each failure in a row for a name, up to the cap. With a base of 100 and a
// cap of 1000, failures give 100, 200, 400, 800, then 1000. The loop stops once the cap is
// reached, so a long run of failures cannot overflow the product.
int TLoginDelays::Failed(const std::string& login) {
  std::lock_guard<std::mutex> guard(FLock);
  const std::string key = AnsiUpperCase(login);
  auto it = FFailures.find(key);
  if (it == FFailures.end()) {
    // Made-up names must not grow the table without end: the oldest by
    // name gives way.
    if (FFailures.size() >= 4096) FFailures.erase(FFailures.begin());
    it = FFailures.emplace(key, 0).first;
  }
  const int failures = ++it->second;
  int64_t ms = FBaseMs;
  for (int i = 1; i < failures && ms < FMaxMs; ++i) ms *= 2;
  return int(ms < FMaxMs ? ms : FMaxMs);
}

void TLoginDelays::Succeeded(const std::string& login) {
  std::lock_guard<std::mutex> guard(FLock);
  FFailures.erase(AnsiUpperCase(login));
}

void EnsureUserTable(TServerDatabase& db) {
  db.ExecScript(
      "CREATE TABLE IF NOT EXISTS users("
      " login TEXT PRIMARY KEY COLLATE NOCASE,"
      " digest TEXT NOT NULL,"
      " user_id TEXT NOT NULL,"
      " full_name TEXT NOT NULL DEFAULT '',"
      " super_admin INTEGER NOT NULL DEFAULT 0,"
      " super_user INTEGER NOT NULL DEFAULT 0,"
      " auditor INTEGER NOT NULL DEFAULT 0,"
      " rights INTEGER NOT NULL DEFAULT 0);");
  // Files written before users could be read-only get the column.
  bool readOnly = false;
  // SQLite's ADD COLUMN fails when the column exists, so the columns are listed first; that lets
  // this function run on each start and before each user added.
  for (const auto& r : db.Query("SELECT name FROM pragma_table_info('users')"))
    readOnly = readOnly || SameText(r[0].AsString(), "read_only");
  if (!readOnly) db.ExecScript("ALTER TABLE users ADD COLUMN read_only INTEGER NOT NULL DEFAULT 0;");
}

// The login is the table's key with ASCII case ignored, so adding "ANNA" replaces the whole row of
// "anna", rights and flags included. An empty user id becomes the login. The password is stored
// only as its digest.
void AddServerUser(TServerDatabase& db, const TServerUser& user, const std::string& password) {
  if (Trim(user.Login).empty()) throw Exception("A user needs a login");
  EnsureUserTable(db);
  db.Query(
      "INSERT OR REPLACE INTO users(login, digest, user_id, full_name, super_admin, super_user,"
      " auditor, rights, read_only) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {Variant(user.Login), Variant(LoginPasswordDigest(password)),
       Variant(user.UserId.empty() ? user.Login : user.UserId), Variant(user.FullName),
       Variant(int32_t(user.SuperAdmin)), Variant(int32_t(user.SuperUser)),
       Variant(int32_t(user.Auditor)), Variant(user.Rights), Variant(int32_t(user.ReadOnly))});
}

// The column's NOCASE collation applies to the comparison, and user.Login gets the spelling in the
// table. When nothing is found, user and digest are left untouched.
bool FindServerUser(TServerDatabase& db, const std::string& login, TServerUser& user,
                    std::string& digest) {
  auto rows = db.Query(
      "SELECT login, digest, user_id, full_name, super_admin, super_user, auditor, rights, read_only"
      " FROM users WHERE login = ?",
      {Variant(login)});
  if (rows.empty()) return false;
  const auto& r = rows[0];
  user.Login = r[0].AsString();
  digest = r[1].AsString();
  user.UserId = r[2].AsString();
  user.FullName = r[3].AsString();
  user.SuperAdmin = r[4].AsInt64() != 0;
  user.SuperUser = r[5].AsInt64() != 0;
  user.Auditor = r[6].AsInt64() != 0;
  // Keeps the low 32 bits, so a mask stored as an unsigned number survives: 4294967295 becomes -1,
  // with all bits set.
  user.Rights = static_cast<int32_t>(static_cast<uint32_t>(r[7].AsInt64()));
  user.ReadOnly = r[8].AsInt64() != 0;
  return true;
}

void RegisterLoginMethods(TServerMethodTable& table) {
  table.Register("PreLogin", Guarded(PreLogin));
  table.Register("Login", Guarded(Login));
}

bool IsLoggedIn(const TServerSession& session) {
  static const std::string key = kUserLogin;  // made once, not at every call
  return session.Values.count(key) != 0;
}

// Reads only the connection's values, so a change to the users table shows after the next login.
// Without a login the texts are empty, and the flags and rights are zero.
TServerUser LoggedInUser(const TServerSession& session) {
  TServerUser user;
  auto text = [&session](const char* key) {
    auto it = session.Values.find(key);
    return it == session.Values.end() ? std::string() : it->second.AsString();
  };
  auto number = [&session](const char* key) {
    auto it = session.Values.find(key);
    return it == session.Values.end() ? 0 : it->second.AsInteger();
  };
  user.Login = text(kUserLogin);
  user.UserId = text(kUserId);
  user.FullName = text(kUserFullName);
  const int32_t flags = number(kUserFlags);
  user.SuperAdmin = flags & 1;
  user.SuperUser = flags & 2;
  user.Auditor = flags & 4;
  user.ReadOnly = flags & 8;
  user.Rights = number(kUserRights);
  return user;
}

// PreLogin sets this code before any password is checked, so having one does not mean the
// connection is logged in.
std::string ConnectionAppCode(const TServerSession& session) {
  auto it = session.Values.find(kAppCode);
  return it == session.Values.end() ? std::string() : it->second.AsString();
}

std::string NotLoggedInText() { return RU("Вход не выполнен: вызов метода до входа запрещён."); }

// Throws unless the method is open to all or the connection has a login. Letter case does not
// matter: "prelogin" passes as "PreLogin" does. A method added to the open list must do its own
// checking.
void RequireLoginFor(const TServerSession& session, const std::string& method) {
  // The names first, their lengths before their letters: that costs less
  // than the session's lookup, which GetInfo, the commonest call, makes
  // itself for its command.
  static constexpr std::string_view kOpen[] = {"PreLogin", "Login", "GetInfo", "Echo", "RaiseError"};
  for (std::string_view open : kOpen)
    if (method.size() == open.size() && (method == open || SameText(method, open)))
      return;  // GetInfo checks its command itself
  if (IsLoggedIn(session)) return;
  throw Exception(NotLoggedInText());
}
