/*
 * Creates the configuration tables with their starting rows, and puts wrappers around two server
 * methods so that they also handle triggers and refusals. The schemas are long texts that
 * RunSchema cuts into single statements. The AS_DataRequest wrapper picks out a few provider words
 * and trigger statements, runs the latter through RunMSSQLForm, and passes other requests to the
 * handler registered before it. The AS_ApplyUpdates wrapper lets the earlier handler work first
 * and then stores the text of the first refusal in the session. Both wrappers need the earlier
 * methods to be in the table when they are registered.
 */
#include "appserver/config_tables.h"

#include <cctype>
#include <regex>
#include <string_view>

#include "appserver/data_catalogue.h"
#include "appserver/data_connection.h"
#include "appserver/document_provider.h"
#include "appserver/method_table.h"
#include "appserver/packet_content.h"
#include "appserver/providers.h"
#include "appserver/read_meta.h"
#include "appserver/server_session.h"
#include "appserver/session_methods.h"
#include "appserver/session_services.h"
#include "appserver/trigger_tables.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/variant_array.h"

namespace {

// Statements separated by ";" (no literal holds one).
const char* const kConfigTables =
    "CREATE TABLE IF NOT EXISTS DEF_MODULES (OID bigint NOT NULL PRIMARY KEY, ID integer, MODULENAME varchar(100),"
    " LABEL varchar(100), VERSION integer, S_LOCK integer, S_S integer);"
    "CREATE TABLE IF NOT EXISTS DEF_ENUM (OID bigint NOT NULL PRIMARY KEY, ID integer, LABEL varchar(100),"
    " NAME varchar(100), OVER_NAME varchar(100), MODULE_OID bigint, VERSION integer, OVERWRITE_DD integer,"
    " S_LOCK integer, S_S integer);"
    "CREATE TABLE IF NOT EXISTS DEF_ENUM_V (OID bigint NOT NULL PRIMARY KEY, ENUM_OID bigint, CODE integer,"
    " ENUM_TEXT varchar(100), D_BEG date, D_END date, S_LOCK integer, S_S integer);"
    "CREATE TABLE IF NOT EXISTS DEF_D_OBJ (OID bigint NOT NULL PRIMARY KEY, LABEL varchar(100), NAME varchar(100),"
    " MODULE_OID bigint, VERSION integer, S_S integer);"
    "CREATE TABLE IF NOT EXISTS DEF_D_ATTR (OID bigint NOT NULL PRIMARY KEY, D_OBJ_OID bigint, LABEL varchar(100),"
    " CAPTION varchar(100), S_S integer);"
    // The columns the class definitions read (server_switches.cpp) and the import's.
    "CREATE TABLE IF NOT EXISTS DEF_DOC (OID bigint NOT NULL PRIMARY KEY, PARENTOID bigint, ID integer,"
    " LABEL varchar(100), VERSION varchar(40), ARC varchar(100), NAME varchar(200), OVER_NAME varchar(200),"
    " LOCKONEDIT integer, DATAOBJECT varchar(100), NEWDOCNAME varchar(200), OVER_NEWDOCNAME varchar(200),"
    " NODIRECTADD integer, NODIRECTDEL integer, NODELETEDST integer, AUTOTIME integer,"
    " SHORT_NAME varchar(200), OVER_SHORT_NAME varchar(200), TIMEFIELD varchar(100),"
    " ENDTIMEFIELD varchar(100), LIVESCRIPT varchar(40), EDITFORM varchar(100), DEFAULTARC varchar(100),"
    " MAINFILTER varchar(400), TIMEPERIOD integer, PICKTIMEMODE integer, VERTYPE integer,"
    " COPYMODE integer, TEMPLMODE integer, BINDCOUNT integer, ALLOWREADONLY integer, READONLY integer,"
    " CLIENTSCRIPT varchar(40), MODULE_OID bigint, S_LOCK integer, S_S integer);"
    "CREATE TABLE IF NOT EXISTS DEF_PICT (OID bigint NOT NULL PRIMARY KEY, LABEL varchar(100), NAME varchar(100),"
    " MODULE_OID bigint, PICTURE blob, S_S integer);"
    "CREATE TABLE IF NOT EXISTS DEF_AUTONUM (OID bigint NOT NULL PRIMARY KEY, LABEL varchar(100),"
    " NAME varchar(100), MODULE_OID bigint, CURVALUE integer, VERSION integer);"
    "CREATE TABLE IF NOT EXISTS DEF_METADATA (OID bigint NOT NULL PRIMARY KEY, PARENTOID bigint, ITEMTYPE integer,"
    " ITEMINDEX integer, ITEMNAME varchar(100), ITEMSCHEMA varchar(30), ONLYSERV integer, PARAM1 integer,"
    " PARAM2 integer, PARAM3 integer, PARAM4 integer, PARAM5 integer, PARAMS1 varchar(255), PARAMS2 varchar(255),"
    " PARAMS3 varchar(255), PARAMS4 varchar(255), PARAMS5 varchar(255), PARAMM varchar(1000), ITEMLONGMSS text,"
    " ITEMLONGORA text, VERSION varchar(50), LABEL varchar(100), MODULE_OID bigint, CUST_MF_FLAG integer,"
    " CUST_MF_FILTER varchar(255));"
    "CREATE TABLE IF NOT EXISTS DEF_RESOURCE (OID bigint NOT NULL PRIMARY KEY, PARENTOID bigint, NAME varchar(100),"
    " ISFOLDER integer, MODULE_OID bigint, DATA blob);"
    // The auto triggers as the document providers read them (document_provider.cpp).
    ZARVO_TRIGGER_TABLES_SQL
    "CREATE TABLE IF NOT EXISTS DEF_DATA (OID bigint NOT NULL PRIMARY KEY, MODULE_OID bigint, TABNAME varchar(100),"
    " TABPOS integer, APLMODE integer, KEYFIELD varchar(100), NOINSERT varchar(1000), NOUPDATE varchar(1000),"
    " ALL_ORG integer, IDENT_OFF integer, TABDATA blob, TABDATA2 blob);"
    "CREATE TABLE IF NOT EXISTS DEF_DATA_T (OID bigint NOT NULL PRIMARY KEY, DATA_OID bigint, TABNAME varchar(100));"
    "CREATE VIEW IF NOT EXISTS ss_document_classes AS SELECT OID, LABEL, NAME, MODULE_OID FROM DEF_DOC;"
    "INSERT OR IGNORE INTO DEF_DOC (OID, LABEL, NAME, DATAOBJECT, ARC, AUTOTIME, TIMEFIELD, SHORT_NAME, S_S) VALUES"
    " (950, 'ss_update_log', 'Журнал обновлений', 'ss_update_log', 'ss_update_log', 1, 'DOC_DATE',"
    " 'Обновление <FILE_PATH>', 1)";

// The update-log class as its documents read and save it: the entity
// ss_update_log over SS_UPDATE_LOG with its table part ss_update_log_item
// (SS_UPDATE_LOG_ITEM by PARENT_ID), and the attributes' descriptors.
// Made after the catalogues that hold the entities and the labels.
const char* const kUpdateLogClass =
    "CREATE TABLE IF NOT EXISTS SS_UPDATE_LOG (ID integer PRIMARY KEY, OID bigint, DOC_OID integer, S_S integer,"
    " DOC_DATE date, FILE_PATH varchar(260), FILE_TYPE varchar(10), SUCCESS integer);"
    "CREATE TABLE IF NOT EXISTS SS_UPDATE_LOG_ITEM (ID integer PRIMARY KEY, PARENT_ID integer NOT NULL,"
    " ACTION integer, CLASS_LABEL varchar(100), CLASS_NAME varchar(100), ITEM_OID bigint, ITEM_LABEL varchar(100),"
    " ITEM_NAME varchar(255), OLD_VERSION varchar(50), NEW_VERSION varchar(50));"
    "INSERT OR IGNORE INTO SS_DOC_ENTITY (LABEL, TABLE_NAME, ID_FIELD, PARENT_LABEL, MASTER_FIELD, DETAIL_FIELD, ORD,"
    " CAPTION) VALUES ('ss_update_log', 'SS_UPDATE_LOG', 'ID', NULL, NULL, NULL, 0, 'Журнал обновлений'),"
    " ('ss_update_log_item', 'SS_UPDATE_LOG_ITEM', 'ID', 'ss_update_log', 'ID', 'PARENT_ID', 1, 'Изменения');"
    "INSERT OR IGNORE INTO ss_field_labels (TABLE_NAME, FIELD_NAME, DISPLAYLABEL) VALUES"
    " ('SS_UPDATE_LOG', 'DOC_DATE', 'Дата[[D'), ('SS_UPDATE_LOG', 'FILE_PATH', 'Файл[[S'),"
    " ('SS_UPDATE_LOG', 'FILE_TYPE', 'Тип файла[[S'), ('SS_UPDATE_LOG', 'SUCCESS', 'Успешно[[N'),"
    " ('SS_UPDATE_LOG_ITEM', 'ACTION', 'Действие[[E[[[[[[0|Удален~1|Изменен~2|Новый'),"
    " ('SS_UPDATE_LOG_ITEM', 'CLASS_LABEL', 'Класс[[S'), ('SS_UPDATE_LOG_ITEM', 'CLASS_NAME', 'Название класса[[S'),"
    " ('SS_UPDATE_LOG_ITEM', 'ITEM_OID', 'OID объекта[[N'), ('SS_UPDATE_LOG_ITEM', 'ITEM_LABEL', 'Метка объекта[[S'),"
    " ('SS_UPDATE_LOG_ITEM', 'ITEM_NAME', 'Объект[[S'), ('SS_UPDATE_LOG_ITEM', 'OLD_VERSION', 'Прежняя версия[[S'),"
    " ('SS_UPDATE_LOG_ITEM', 'NEW_VERSION', 'Новая версия[[S');"
    // Its documents are viewed, made and edited (the import's), never deleted.
    "INSERT INTO SS_RIGHTS (ARC, ACTION, ALLOWED) SELECT 'ss_update_log', a.ACTION, 1 FROM (SELECT -1 AS ACTION"
    " UNION ALL SELECT -2 UNION ALL SELECT -4) a WHERE NOT EXISTS (SELECT 1 FROM SS_RIGHTS r"
    " WHERE r.ARC = 'ss_update_log' AND r.ACTION = a.ACTION)";

// Kept apart from kConfigTables: EnsureConfigTables does not run this text, which is reached
// through kUpdateListTables. The OIDs of DEF_SYSCLASS are fixed here, and as OID is the primary
// key, OR IGNORE leaves a row that is already there unchanged when the text runs again.
const char* const kUpdateListSchema =
    "CREATE TABLE IF NOT EXISTS DEF_UPDATE_LIST (ID integer PRIMARY KEY, MODULE_OID bigint, ACTION integer);"
    "CREATE TABLE IF NOT EXISTS DEF_UPDATE_LIST_ITEM (ID integer PRIMARY KEY, LIST_ID integer, CLASS_OID bigint,"
    " ITEM_OID bigint);"
    "CREATE TABLE IF NOT EXISTS DEF_SYSCLASS (OID bigint NOT NULL PRIMARY KEY, LABEL varchar(100));"
    "INSERT OR IGNORE INTO DEF_SYSCLASS VALUES (1, 'ss_modules');"
    "INSERT OR IGNORE INTO DEF_SYSCLASS VALUES (2, 'ss_document_classes');"
    "INSERT OR IGNORE INTO DEF_SYSCLASS VALUES (3, 'ss_entity');"
    "INSERT OR IGNORE INTO DEF_SYSCLASS VALUES (11, 'ss_enum');"
    "INSERT OR IGNORE INTO DEF_SYSCLASS VALUES (20, 'ss_meta');"
    "INSERT OR IGNORE INTO DEF_SYSCLASS VALUES (40, 'ss_trigger')";

// DEF_VARS_V shows just the rows of organisation 1, so a reader of the view sees one value per OID
// although the table behind it holds one for each OID and organisation. The view must come after
// its table in this text, and rows 1 to 3 of DEF_ORG are not overwritten on a repeated run.
const char* const kOrgSchema =
    "CREATE TABLE IF NOT EXISTS DEF_ORG (ID integer PRIMARY KEY, NAME varchar(100));"
    // The variable values of each organisation behind the view of the
    // current one: the mark of a multi-organisation database.
    "CREATE TABLE IF NOT EXISTS DEF_VARS_V_MF (OID bigint NOT NULL, S_ORG integer NOT NULL, VAR_OID bigint,"
    " VARVALUE text, PRIMARY KEY (OID, S_ORG));"
    "CREATE VIEW IF NOT EXISTS DEF_VARS_V AS SELECT * FROM DEF_VARS_V_MF WHERE S_ORG = 1;"
    "INSERT OR IGNORE INTO DEF_ORG VALUES (1, 'North');"
    "INSERT OR IGNORE INTO DEF_ORG VALUES (2, 'South');"
    "INSERT OR IGNORE INTO DEF_ORG VALUES (3, 'West')";

// Makes a zero-based variant array: four items give the bounds 0 to 3. The array is created at
// full size and filled in list order, so the position of an item in the braces is its index for
// the client.
Variant Reply(std::initializer_list<Variant> items) {
  Variant a = VarArrayCreate({0, int32_t(items.size()) - 1}, varVariant);
  int32_t i = 0;
  for (const Variant& v : items) VarArrayPut(a, v, {i++});
  return a;
}

// Recognises create, alter and drop trigger as well as the "if object_id('T', 'TR')" test that may
// precede a drop, in either letter case. Leading comments are removed first because the pattern is
// anchored at the start. "create table T" does not match, nor does a trigger statement that comes
// second in a batch. The regex is static, so it is compiled once.
bool IsTriggerStatement(const std::string& text) {
  static const std::regex trigger(R"(^((create|alter|drop)\s+trigger\s|if\s+object_id\s*\(\s*'[^']*'\s*,\s*'TR'\s*\)))",
                                  std::regex::icase);
  return std::regex_search(WithoutLeadingComments(text), trigger);
}

// "if object_id('N', 'TR') is not null drop trigger N;" drops N when it is
// there; a plain "drop trigger N;" loses its ";". Other statements stay.
bool ConditionalDrop(const std::string& text, std::string& name) {
  // The name handed back is the one after "drop trigger" (the second group), not the one inside
  // object_id. It ends at a blank or ";", so "if object_id('T1', 'TR') is not null drop trigger
  // T1;" gives T1. Text after the drop makes the match fail, and name is then left untouched.
  static const std::regex form(
      R"(^if\s+object_id\s*\(\s*'([^']+)'\s*,\s*'TR'\s*\)\s+is\s+not\s+null\s+drop\s+trigger\s+([^\s;]+)\s*;?\s*$)",
      std::regex::icase);
  std::smatch m;
  // The match results point into this string, so it needs a variable that lives until the name has
  // been copied out.
  const std::string statement = WithoutLeadingComments(text);
  if (!std::regex_match(statement, m, form)) return false;
  name = m[2].str();
  return true;
}

// Strips semicolons and blanks in any mixture from the end, so "drop trigger T1 ; " becomes "drop
// trigger T1". The cast is needed because isspace is undefined for negative values, which the
// bytes of Cyrillic text have where char is signed.
std::string WithoutClosingSemicolon(std::string text) {
  while (!text.empty() && (text.back() == ';' || std::isspace(static_cast<unsigned char>(text.back())))) text.pop_back();
  return text;
}

bool CataloguedTrigger(TDataConnection& db, const std::string& name) {
  // A database without ss_objects has no catalogued triggers. Asking sqlite_master first turns
  // that into a plain false, where the query below would fail on the missing table.
  if (db.Rows("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'ss_objects'").empty()) return false;
  return !db.Rows("SELECT 1 FROM ss_objects WHERE NAME = ? AND KIND = 'TR'", {TSqlValue::OfText(AnsiToUtf8(name))})
              .empty();
}

// The provider must be one of the session's: a harmless request asks for it.
void CheckProvider(const TServerMethod& previous, TServerCall& call) {
  // The answer is dropped; what matters is that an exception from the earlier handler leaves the
  // wrapper before it has journaled or changed anything. Args[0], the provider, must exist, and
  // the caller has made sure of two arguments by then.
  std::vector<Variant> probe = {call.Args[0], Variant("RECCOUNT")};
  TServerCall check{call.Session, call.Method, probe, call.Flags};
  previous(check);
}

// Cuts at every ";" without regard to quotes, so neither a literal nor a trigger body in a schema
// may contain one. "A;B" runs A and then B, and a ";" at the very end adds no empty statement. The
// statements run one by one with no transaction opened here, so when one throws, those before it
// have already been run.
void RunSchema(TDataConnection& db, std::string_view schema) {
  while (!schema.empty()) {
    const size_t end = schema.find(';');
    const std::string_view one = schema.substr(0, end);
    db.Run(AnsiToUtf8(std::string(one)));
    if (end == std::string_view::npos) break;
    schema.remove_prefix(end + 1);
  }
}

// The first refused change's statement and message, for "EXCEPTIONSTACK".
std::string RefusalText(const Variant& packet) {
  // Reads just the first row of the error packet. With context "update T" and message "denied" the
  // result is those two joined by a line break; without an ERROR_CONTEXT column it is the message
  // alone. An empty result means there was no text to be had.
  try {
    const TPacketContent c = ReadPacketContent(packet);
    const int message = c.ColumnIndex("ERROR_MESSAGE"), context = c.ColumnIndex("ERROR_CONTEXT");
    if (c.Rows.empty() || message < 0) return {};
    std::string text;
    if (context >= 0) text = c.Rows[0].Fields[size_t(context)].Bytes + "\r\n";
    return text + c.Rows[0].Fields[size_t(message)].Bytes;
  } catch (const std::exception&) {
    // A packet that cannot be read counts as having no text, so the reply of AS_ApplyUpdates still
    // reaches the client.
    return {};
  }
}

}  // namespace

// The literals above are local to this file; these two pointers make them usable from others,
// which run them when they need those tables.
const char* const kUpdateListTables = kUpdateListSchema;
const char* const kOrganisationTables = kOrgSchema;

// The order matters. The update-log script comes last because it inserts into SS_DOC_ENTITY,
// ss_field_labels and SS_RIGHTS, and these have to exist by then.
void EnsureConfigTables(TDataConnection& db) {
  RunSchema(db, RU(kConfigTables));
  EnsureDataCatalogue(db);
  EnsureServiceTables(db);
  EnsureDocumentCatalogue(db, false);
  RunSchema(db, RU(kUpdateLogClass));
}

void RegisterConfigTableCommands(TServerMethodTable& table) {
  // Find must already know the method: when it does not, no wrapper is registered and the name
  // stays without a handler from here.
  if (const TServerMethod* found = table.Find("AS_DataRequest")) {
    // A copy is taken because Register puts the wrapper under the same name, after which the found
    // pointer may no longer lead to the earlier handler. The lambda holds its own copy for as long
    // as it is registered.
    TServerMethod previous = *found;
    table.Register("AS_DataRequest", Guarded([previous](TServerCall& call) -> Variant {
      if (call.Args.size() < 2) return previous(call);
      const Variant data = VarDeref(call.Args[1]);
      if (VarIsStr(data)) {
        const std::string word = VarToStr(data);
        // These three words are answered with Null once the provider has been checked. Nothing
        // else is done for them beyond the journal entry, and the earlier handler does not see the
        // word.
        if (word == "NOOIDSEQ" || word == "NOIDSEQ" || word == "IDENT_OFF") {
          CheckProvider(previous, call);
          call.Session.Context.Journal.Record(call.Session.Id, "providercommand", word, VarToStr(VarDeref(call.Args[0])));
          return Variant::Null();
        }
        // The trigger's name follows the word directly: "TRIGGEREXISTST1" asks for T1, as the word
        // is 13 characters long. A 1 from the earlier handler stands; after another answer
        // ss_objects decides, so a trigger known just to the catalogue is found too.
        if (word.rfind("TRIGGEREXISTS", 0) == 0) {
          const Variant answer = previous(call);
          if (VarIsOrdinal(answer) && answer.AsInteger() == 1) return answer;
          return Variant(int32_t(CataloguedTrigger(SessionData(call.Session), word.substr(13)) ? 1 : 0));
        }
        return previous(call);
      }
      // The SQL is the element after the command word, so the array needs at least two: with a low
      // bound of 0 the high bound must be 1 or more. Shorter requests and other commands go to the
      // earlier handler.
      if (!IsDataRequestOf(data, "EXECSQL") || VarArrayHighBound(data, 1) < VarArrayLowBound(data, 1) + 1)
        return previous(call);
      const std::string text = RequestText(VarArrayGet(data, {VarArrayLowBound(data, 1) + 1}));
      if (!IsTriggerStatement(text)) return previous(call);
      // Checked before the journal entry and before the cursors are detached, so a request for an
      // unknown provider leaves neither trace.
      CheckProvider(previous, call);
      call.Session.Context.Journal.Record(call.Session.Id, "trigger", text);
      TDataConnection& db = SessionData(call.Session);
      db.DetachCursors();
      std::string name;
      TMetaScriptResult result;
      // A conditional drop of a trigger that is not catalogued runs nothing. The result then stays
      // as it was constructed, and the client gets the same kind of reply as for a statement that
      // ran.
      if (ConditionalDrop(text, name)) {
        if (CataloguedTrigger(db, name)) result = RunMSSQLForm(db, AnsiToUtf8("drop trigger " + name));
      } else {
        // The comments are taken off just to see which statement this is; the text that runs still
        // has them.
        const std::string statement = WithoutLeadingComments(text);
        // A drop keeps no closing ";" (a create's body may end with one).
        result = RunMSSQLForm(db, AnsiToUtf8(statement.rfind("drop", 0) == 0 || statement.rfind("DROP", 0) == 0
                                                 ? WithoutClosingSemicolon(text)
                                                 : text));
      }
      // A failed statement is reported in the reply and not thrown: -1, the code, Null and the
      // message in the ANSI encoding. Success has the same four places with 0, 0, Null and an
      // empty text, so the client can read both alike.
      if (result.Code != 0)
        return Reply({Variant(int32_t(-1)), Variant(int32_t(result.Code)), Variant::Null(),
                      Variant(Utf8ToAnsi(result.Message))});
      return Reply({Variant(int32_t(0)), Variant(int32_t(0)), Variant::Null(), Variant(std::string())});
    }));
  }
  if (const TServerMethod* found = table.Find("AS_ApplyUpdates")) {
    TServerMethod previous = *found;
    table.Register("AS_ApplyUpdates", Guarded([previous](TServerCall& call) -> Variant {
      // The updates are applied before anything is looked at here, and the earlier handler's
      // result goes back unchanged. Args[3] has to be read after this call, since the handler
      // writes the number of errors there.
      const Variant result = previous(call);
      if (call.Args.size() >= 4) {
        const Variant count = VarDeref(call.Args[3]);
        if (VarIsOrdinal(count) && count.AsInteger() > 0) {
          const std::string text = RefusalText(result);
          // Stored just when there is a text, so an apply without refusals, or with an unreadable
          // packet, leaves the session's previous message in place.
          if (!text.empty()) call.Session.Values[kLastExceptionKey] = Variant(text);
        }
      }
      return result;
    }));
  }
}
