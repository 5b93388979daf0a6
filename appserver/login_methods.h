#pragma once
// Users and the login of the loopback server. Users live in the database
// with the digest of their password (as good as the password under this
// login scheme, so it never leaves the server and is never journalled).
// PreLogin hands each connection a fresh challenge; Login takes it (it
// serves one attempt) and checks the response against the digest.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class TServerDatabase;
class TServerMethodTable;
class TServerSession;

struct TServerUser {
  std::string Login;
  std::string UserId;
  std::string FullName;
  bool SuperAdmin = false;
  bool SuperUser = false;
  bool Auditor = false;
  bool ReadOnly = false;  // works read-only ("USERREADONLY")
  int32_t Rights = 0;  // the administrative rights word
};

// Failed logins per user (letter case ignored), across connections: each
// failure makes the answer to it wait longer, so passwords cannot be tried
// at speed; a successful login clears the count.
class TLoginDelays {
 public:
  TLoginDelays(int baseMs, int maxMs) : FBaseMs(baseMs), FMaxMs(maxMs) {}
  // Counts a failure of login; how long its answer waits: baseMs for the
  // first, doubling with each further one, at most maxMs.
  int Failed(const std::string& login);
  void Succeeded(const std::string& login);

 private:
  const int FBaseMs, FMaxMs;
  std::mutex FLock;
  std::map<std::string, int> FFailures;  // by upper-case login
};

// Makes the users table when it is missing.
void EnsureUserTable(TServerDatabase& db);
// Stores the user (replacing one of the same login, letter case ignored)
// with the digest of Password. An empty login is refused.
void AddServerUser(TServerDatabase& db, const TServerUser& user, const std::string& password);
// False when there is no such user.
bool FindServerUser(TServerDatabase& db, const std::string& login, TServerUser& user,
                    std::string& digest);

// "PreLogin" and "Login".
void RegisterLoginMethods(TServerMethodTable& table);

// Whether the connection has logged in, and as whom.
bool IsLoggedIn(const TServerSession& session);
TServerUser LoggedInUser(const TServerSession& session);
// The application code the client named at pre-login.
std::string ConnectionAppCode(const TServerSession& session);
// Before login only the login methods (and the server's two diagnostics,
// "Echo" and "RaiseError") may be called: raises for any other.
void RequireLoginFor(const TServerSession& session, const std::string& method);
// The text of that refusal.
std::string NotLoggedInText();
