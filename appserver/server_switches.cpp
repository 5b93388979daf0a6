// The service tables of the data file, the switches, and the GetInfo
// command words they add.
#include <mutex>
#include <set>
#include <unordered_map>

#include "appserver/data_connection.h"
#include "appserver/login_methods.h"
#include "appserver/providers.h"
#include "appserver/server_session.h"
#include "appserver/session_methods.h"
#include "appserver/session_services.h"
#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace {

// Each statement is IF NOT EXISTS, so the script can run over a file that has some of these tables
// and keeps their rows. The trigger SS_MESSAGES_ID has to stay last, because EnsureServiceTables
// takes its presence as the sign that everything before it was made. Without a MAIL_REFUSE row the
// subquery is NULL, the condition does not hold and the insert goes through. A message stored
// without an ID gets 'M' and its rowid, so rowid 7 becomes 'M7'.
constexpr char kServiceTables[] =
    "CREATE TABLE IF NOT EXISTS SS_SWITCHES(NAME VARCHAR(40) PRIMARY KEY, VALUE VARCHAR(200));"
    "CREATE TABLE IF NOT EXISTS SS_RIGHTS(ARC VARCHAR(100), ACTION INTEGER, ALLOWED INTEGER);"
    "CREATE TABLE IF NOT EXISTS SS_DOC_ACCESS(ARC VARCHAR(100), ACTION VARCHAR(20), DOCID VARCHAR(40),"
    " ALLOWED INTEGER);"
    "CREATE TABLE IF NOT EXISTS SS_EMBEDDED_ACCESS(LABEL VARCHAR(100) PRIMARY KEY, RIGHTS VARCHAR(10));"
    "CREATE TABLE IF NOT EXISTS SS_VARS(LABEL VARCHAR(100), DATEFROM FLOAT, DATETO FLOAT, VARVALUE TEXT);"
    "CREATE TABLE IF NOT EXISTS SS_MODULE_VERSIONS(MODULE VARCHAR(100) PRIMARY KEY, VERSION INTEGER,"
    " VERSIONTEXT VARCHAR(40), VALIDFROM FLOAT);"
    "CREATE TABLE IF NOT EXISTS DEF_UNITS(OID INTEGER PRIMARY KEY, LABEL VARCHAR(100), UNITTEXT TEXT,"
    " VERSION VARCHAR(40));"
    "CREATE TABLE IF NOT EXISTS SS_STAGES(KIND INTEGER, OBJECTOID VARCHAR(40), SUBKEY VARCHAR(100),"
    " ORD INTEGER, F0, F1, F2, F3, F4, F5, F6, F7, F8, F9);"
    "CREATE TABLE IF NOT EXISTS DEF_DOC(OID INTEGER PRIMARY KEY, PARENTOID INTEGER, LABEL VARCHAR(100),"
    " VERSION VARCHAR(40), ARC VARCHAR(100), NAME VARCHAR(200), OVER_NAME VARCHAR(200),"
    " LOCKONEDIT INTEGER, DATAOBJECT VARCHAR(100), NEWDOCNAME VARCHAR(200), OVER_NEWDOCNAME VARCHAR(200),"
    " NODIRECTADD INTEGER, NODIRECTDEL INTEGER, NODELETEDST INTEGER, AUTOTIME INTEGER,"
    " SHORT_NAME VARCHAR(200), OVER_SHORT_NAME VARCHAR(200), TIMEFIELD VARCHAR(100),"
    " ENDTIMEFIELD VARCHAR(100), LIVESCRIPT VARCHAR(40), EDITFORM VARCHAR(100), DEFAULTARC VARCHAR(100),"
    " MAINFILTER VARCHAR(400), TIMEPERIOD INTEGER, PICKTIMEMODE INTEGER, VERTYPE INTEGER,"
    " COPYMODE INTEGER, TEMPLMODE INTEGER, BINDCOUNT INTEGER, ALLOWREADONLY INTEGER, READONLY INTEGER,"
    " CLIENTSCRIPT VARCHAR(40));"
    "CREATE TABLE IF NOT EXISTS DEF_DOC_STATE(DOC_OID INTEGER, ORD INTEGER, OVER_OID VARCHAR(20),"
    " OID INTEGER, NAME VARCHAR(200), OVER_NAME VARCHAR(200), DEFAULTARC VARCHAR(100),"
    " STATECOLOR VARCHAR(20), EDITFORM VARCHAR(100), READONLY INTEGER, DISABLED INTEGER,"
    " NODIRECTDEL INTEGER, FIN_STATE INTEGER);"
    "CREATE TABLE IF NOT EXISTS DEF_DOC_FLOW(DOC_OID VARCHAR(40), ORD INTEGER, OVER_OID INTEGER,"
    " OID INTEGER, LABEL VARCHAR(100), NAME VARCHAR(200), OVER_NAME VARCHAR(200), S_FROM INTEGER,"
    " S_TO INTEGER, INTERN INTEGER, HIDDEN INTEGER, PROC_NAME VARCHAR(100), PROC_OID VARCHAR(40),"
    " ICONTYPE INTEGER, DISABLED INTEGER, CANRUN INTEGER, SORTORD INTEGER, SHCUT VARCHAR(40),"
    " RUNINTRANS INTEGER);"
    "CREATE TABLE IF NOT EXISTS DEF_DOC_ENV(DOC_OID INTEGER, ORD INTEGER, OVER_OID INTEGER, OID INTEGER,"
    " LABEL VARCHAR(100), NAME VARCHAR(200), OVER_NAME VARCHAR(200), DISABLED INTEGER, RELTYPE INTEGER,"
    " OBJECTOID VARCHAR(100), LIST_DOC INTEGER, INSTATE INTEGER, SORTORD INTEGER,"
    " OBJECTOID2 VARCHAR(100), SHCUT VARCHAR(40), PNAME VARCHAR(200), TIMEPERIOD INTEGER,"
    " QUERY_OID VARCHAR(40), CANRUN INTEGER, OBJECTARC VARCHAR(100));"
    "CREATE TABLE IF NOT EXISTS DEF_RESOURCE(OID INTEGER PRIMARY KEY, PARENTOID INTEGER,"
    " MODULE_OID INTEGER, ISFOLDER INTEGER, NAME VARCHAR(200), DATA BLOB);"
    // The mail store. ID is long text so that it takes no part in finding
    // the row again after an insert (the server gives it afterwards).
    "CREATE TABLE IF NOT EXISTS SS_MESSAGES(ID TEXT, MES_TO VARCHAR(400), MES_TCC VARCHAR(400),"
    " MES_SUBJECT VARCHAR(400), MES_TYPE INTEGER, MES_CREATED DATETIME, MES_IMPORTANCE INTEGER,"
    " MES_MAILBOX VARCHAR(100), MES_BODY BLOB, MES_SENT INTEGER);"
    "CREATE TRIGGER IF NOT EXISTS SS_MESSAGES_REFUSE BEFORE INSERT ON SS_MESSAGES"
    " WHEN (SELECT VALUE FROM SS_SWITCHES WHERE NAME = 'MAIL_REFUSE') = '1'"
    " BEGIN SELECT RAISE(ABORT, 'The mail store takes no new messages'); END;"
    "CREATE TRIGGER IF NOT EXISTS SS_MESSAGES_ID AFTER INSERT ON SS_MESSAGES WHEN NEW.ID IS NULL"
    " BEGIN UPDATE SS_MESSAGES SET ID = 'M' || NEW.rowid WHERE rowid = NEW.rowid; END;";

}  // namespace

// One lookup of the script's last object decides whether the script runs. If an earlier run
// stopped midway, that trigger is missing, and the next call runs the script again. A file that
// already has the trigger skips the script, so a table added to the script alone does not reach
// that file.
void EnsureServiceTables(TDataConnection& db) {
  db.DetachCursors();
  if (db.Rows("SELECT 1 FROM sqlite_master WHERE name = 'SS_MESSAGES_ID'").empty()) {
    db.RunScript(kServiceTables);
  }
}

TDataConnection& ServiceData(TServerSession& session) {
  TDataConnection& db = SessionData(session);
  EnsureServiceTables(db);
  return db;
}

// The row is read on each call, so a changed switch counts from the next call on. The name is
// compared exactly, case included. A missing row and a NULL value both give an empty string, which
// callers that compare with "1" treat as off.
std::string ServerSwitch(TServerSession& session, const std::string& name) {
  auto rows = ServiceData(session).Rows("SELECT VALUE FROM SS_SWITCHES WHERE NAME = ?",
                                        {TSqlValue::OfText(AnsiToUtf8(name))});
  return rows.empty() || rows[0][0].IsNull() ? std::string() : Utf8ToAnsi(rows[0][0].Bytes);
}

// GetInfo itself: the handlers of each word, the last added first, and the
// GetInfo registered before the first of them. A copy of the table is made
// for each group of words added, so a handler kept from before keeps
// serving as it did.
class TInfoWords {
 public:
  explicit TInfoWords(TServerMethod before) : FBefore(std::move(before)) {}

  // The new handler goes to the front because RunFrom starts at index 0: after adding A and then B
  // for one word the list is B, A, and B decides whether A runs.
  void Add(std::string word, TInfoHandler handler) {
    std::vector<TInfoHandler>& handlers = FWords[std::move(word)];
    handlers.insert(handlers.begin(), std::move(handler));
  }

  // A word without handlers goes straight to FBefore. A failure's text is kept for the session on
  // either path, and the bare throw passes on the same exception, so its type is not lost.
  Variant operator()(TServerCall& call) const {
    try {
      auto it = FWords.find(CommandWord(call));
      if (it == FWords.end()) return FBefore(call);
      return RunFrom(call, it->second, 0);
    } catch (const std::exception& e) {
      KeepLastException(call.Session, e);
      throw;
    }
  }

  // Runs handler i with a rest that starts at i + 1; past the end the call reaches FBefore. A
  // handler that does not call its rest ends the chain. The rest holds references to this object
  // and to the list, so it may be used only during the call.
  Variant RunFrom(TServerCall& call, const std::vector<TInfoHandler>& handlers, size_t i) const {
    if (i == handlers.size()) return FBefore(call);
    return handlers[i](call, TInfoRest(*this, handlers, i + 1));
  }

 private:
  TServerMethod FBefore;
  std::unordered_map<std::string, std::vector<TInfoHandler>> FWords;
};

Variant TInfoRest::operator()(TServerCall& call) const { return FWords.RunFrom(call, FHandlers, FNext); }

// A registered GetInfo that is already a TInfoWords is copied and extended, which keeps the words
// in one table; otherwise a new table wraps it. A GetInfo wrapped in something else, for example
// by Guarded, is not recognised and becomes the new table's FBefore. unknown is dropped when a
// GetInfo exists.
void AddInfoWords(TServerMethodTable& table, std::vector<std::pair<std::string, TInfoHandler>> words,
                  TServerMethod unknown) {
  const TServerMethod* found = table.Find("GetInfo");
  const TInfoWords* mine = found ? found->target<TInfoWords>() : nullptr;
  TInfoWords info = mine ? *mine : TInfoWords(found ? *found : std::move(unknown));
  for (auto& [word, handler] : words) info.Add(std::move(word), std::move(handler));
  table.Register("GetInfo", std::move(info));
}

// These handlers ignore their rest, so a word added here hides the handlers added for it before.
// The login check precedes the argument count, so a client that is not logged in gets the login
// message whatever it sends.
void ExtendGetInfo(TServerMethodTable& table, std::map<std::string, TInfoCommand> commands) {
  std::vector<std::pair<std::string, TInfoHandler>> words;
  for (auto& [word, command] : commands)
    words.emplace_back(word, [command = std::move(command)](TServerCall& call, const TInfoRest&) -> Variant {
      if (!IsLoggedIn(call.Session)) throw Exception(NotLoggedInText());
      if (call.Args.size() != 4)
        throw Exception("GetInfo: 4 arguments expected, " + std::to_string(call.Args.size()) + " given");
      return command(call);
    });
  AddInfoWords(table, std::move(words), [](TServerCall& call) -> Variant {
    throw Exception("Unknown information command: " + CommandWord(call));
  });
}

void RegisterServiceSwitches(TServerMethodTable& table) {
  const TServerMethod* found = table.Find("GetInfo");
  // Copied before ExtendGetInfo replaces the entry, so that SPFULLINFO can still ask the GetInfo
  // that served it until now. That GetInfo therefore has to be registered earlier.
  TServerMethod base = found ? *found : TServerMethod();
  ExtendGetInfo(table,
                {{"SPFULLINFO",
                  [base](TServerCall& call) -> Variant {
                    // The dialect and the versioning flag lead the information.
                    std::string info = VarToStr(base(call));
                    // Finds the second bar, from which the text is kept. With "0|0|Main" the bars
                    // are at 1 and 3, and DIALECT "1" with VERSIONING unset gives "1|0|Main".
                    // Without a bar the inner find returns npos, npos + 1 wraps to 0 and the outer
                    // find fails too, so text with fewer than two bars is returned unchanged.
                    const size_t second = info.find('|', info.find('|') + 1);
                    const std::string dialect = ServerSwitch(call.Session, "DIALECT") == "1" ? "1" : "0";
                    const std::string versioning = ServerSwitch(call.Session, "VERSIONING") == "1" ? "1" : "0";
                    if (second != std::string::npos) info = dialect + "|" + versioning + info.substr(second);
                    return Variant(info);
                  }},
                 {"MESSAGESDISABLED", [](TServerCall& call) -> Variant {
                    return Variant(ServerSwitch(call.Session, "MESSAGESDISABLED") == "1");
                  }}});
}
