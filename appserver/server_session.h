#pragma once
// What the server shares among its connections (settings, database,
// journal, methods, faults) and what one client connection keeps.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "appserver/fault_switches.h"
#include "appserver/journal.h"
#include "appserver/login_methods.h"
#include "appserver/method_table.h"
#include "appserver/server_database.h"
#include "platform/variant.h"

struct TAppServerOptions {
  // Loopback address and port to listen on; port 0 picks a free one.
  std::string Host = "127.0.0.1";
  int Port = 0;
  std::string DatabaseFile;  // UTF-8 path
  // Answer names requests with identifier 2, so that clients call by name.
  bool NameMode = false;
  // Send no key value back: the connection stays unencrypted. Without it,
  // pre-login and login are refused on a connection that agreed no key (a
  // login read off the wire could be played again there).
  bool Unencrypted = false;
  // Largest payload accepted from a client, packed or unpacked.
  int32_t MaxPayload = 64 * 1024 * 1024;
  // "HOST:PORT" that "GETBALANCEINFO" sends clients on to; empty: no redirect.
  std::string BalanceTo;
  // Connections served at once; one above it is closed as soon as accepted.
  int MaxConnections = 256;
  // Once a block's first byte is in, the rest of it must arrive within this
  // time, or the connection is closed. Waiting between blocks is not bounded.
  int BlockTimeoutMs = 30000;
  // Journal rows kept (the oldest go first); 0 keeps every row.
  int64_t JournalMaxRows = TServerJournal::kDefaultMaxRows;
  // The answer to a failed login waits this long for the user's first
  // failure, twice as long for each further one (up to LoginDelayMaxMs),
  // until the user logs in.
  int LoginDelayMs = 250;
  int LoginDelayMaxMs = 8000;
};

class TServerContext {
 public:
  // Opens the database; methods get the core ones and the session's.
  explicit TServerContext(TAppServerOptions options);

  const TAppServerOptions Options;
  TServerDatabase Db;
  TServerJournal Journal{Db, Options.JournalMaxRows};
  TLoginDelays LoginDelays{Options.LoginDelayMs, Options.LoginDelayMaxMs};
  TServerMethodTable Methods;
  TFaultSwitches Faults;
};

// One client connection's state. Methods keep what belongs to the session
// (who logged in, ...) in Values.
class TServerSession {
 public:
  TServerSession(TServerContext& context, int64_t id) : Context(context), Id(id) {}

  TServerContext& Context;
  const int64_t Id;
  std::map<std::string, Variant> Values;
  // The last name the remote object was asked for, and what it answered.
  std::string LastLookup, LastLookupResult;
  // Whether the connection agreed a key, so its requests after the create
  // travel encrypted.
  bool Keyed = false;
  // Work a method leaves for the time after its answer is made (reading
  // ahead while the client is busy). The connection runs it once, on a
  // thread of its own while the answer is packed and sent, and waits for it
  // before it serves anything else: it may use what only requests use (the
  // session's data connection and result sets), never what the packing
  // uses. Its failure is nobody's: the request it prepares for meets the
  // error.
  std::function<void()> AfterAnswer;
};
