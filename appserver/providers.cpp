#include "appserver/providers.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "appserver/data_catalogue.h"
#include "appserver/data_connection.h"
#include "appserver/delta_apply.h"
#include "appserver/document_provider.h"
#include "appserver/files_table.h"
#include "appserver/list_requests.h"
#include "appserver/locks_and_log.h"
#include "appserver/login_methods.h"
#include "appserver/packet_content.h"
#include "appserver/result_packets.h"
#include "appserver/server_session.h"
#include "appserver/session_methods.h"
#include "appserver/session_services.h"
#include "appserver/stored_queries.h"
#include "appserver/temp_tables.h"
#include "appserver/utility_commands.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"

namespace {

// Options of AS_GetRecords.
constexpr int32_t grMetaData = 1;
constexpr int32_t grReset = 2;
constexpr int32_t grXML = 4;
constexpr int32_t grXMLUTF8 = 8;

enum class TProviderKind { Admin, Query, List, Stored, Document };

struct TProvider {
  std::string Name;
  TProviderKind Kind = TProviderKind::Query;
  std::unique_ptr<TResultSet> Result;
  // Compiles the result's statement afresh for a reopen; empty when the
  // statement changes data and so must not run twice.
  std::function<TStatementPtr()> Reopen;
  // The table the result's rows come from (Windows-1251), for changes sent back.
  std::string Table;
  // A list: the table or view and the filters the client sets (UTF-8, as
  // SQLite takes them); the entity as the client named it (Windows-1251).
  std::string Entity, Filter, FilterUser, Order;
  std::string EntityName;
  // The tree filter: one more condition, checked when it is set.
  std::string FilterTree;
  // A document list ("DOCOID=#" + class OID): the condition that keeps
  // the class's own documents of the entity's rows.
  std::string DocCondition;
  // A list of an object's stored files (IFiles): its key, folder and category.
  bool Files = false;
  std::string FilesKey, FilesFolder, FilesCategory;
  // The statement text and its parameters (for AS_Execute and AS_GetParams).
  std::string Sql;  // UTF-8
  TQueryParams Params;
  // A document provider (GetDoc): its rows, requests and changes are its own.
  std::unique_ptr<TDocumentProvider> Doc;
};

const char* KindText(TProviderKind k) {
  switch (k) {
    case TProviderKind::Admin: return "admin";
    case TProviderKind::Query: return "query";
    case TProviderKind::List: return "list";
    case TProviderKind::Stored: return "stored query";
    case TProviderKind::Document: return "document";
  }
  return "";
}

// What one session keeps: its data connection and its providers. It lives
// in the session's values and dies with the connection.
class TProviderSet : public IVarUnknown {
 public:
  explicit TProviderSet(TServerSession& session)
      : FContext(session.Context), FSessionId(session.Id), FSession(&session) {}

  ~TProviderSet() override {
    for (auto& [name, p] : FProviders) {
      try {
        FContext.Journal.Record(FSessionId, "provider", name, "left open at disconnect");
      } catch (...) {
      }
    }
    FProviders.clear();
    if (FData) {
      try {
        ReleaseSessionLocks(*FData, FSessionId);
        ReleaseDocumentLocks(*FData, FSessionId);
      } catch (...) {
      }
    }
  }

  TDataConnection& Data() {
    if (!FData) {
      FData = std::make_unique<TDataConnection>(DataFileName(FContext.Db.FileName()));
      EnsureDataCatalogue(*FData);
      EnsureDocumentCatalogue(*FData);
    }
    return *FData;
  }

  TProvider& Add(TProviderKind kind, const std::string& what) {
    auto p = std::make_unique<TProvider>();
    p->Kind = kind;
    p->Name = std::string(kind == TProviderKind::Admin ? "adm" : "prv") + std::to_string(++FCounter);
    FContext.Journal.Record(FSessionId, "provider", p->Name,
                            "new " + std::string(KindText(kind)) + (what.empty() ? "" : " " + what));
    TProvider& ref = *p;
    FProviders.emplace(p->Name, std::move(p));
    return ref;
  }

  TProvider& Find(const std::string& name) {
    auto it = FProviders.find(name);
    if (it == FProviders.end()) throw EServerDataError("Unknown provider: " + name);
    return *it->second;
  }

  void Free(const std::string& name) {
    auto it = FProviders.find(name);
    if (it == FProviders.end()) throw EServerDataError("Unknown provider: " + name);
    FProviders.erase(it);
    FContext.Journal.Record(FSessionId, "provider", name, "freed");
  }

  int64_t SessionId() const { return FSessionId; }

  TProvider* FindOrNull(const std::string& name) {
    auto it = FProviders.find(name);
    return it == FProviders.end() ? nullptr : it->second.get();
  }

  // Who the session's locks are shown as held by.
  std::string UserName() const {
    TServerUser user = LoggedInUser(*FSession);
    if (!user.FullName.empty()) return user.FullName;
    if (!user.Login.empty()) return user.Login;
    return "session " + std::to_string(FSessionId);
  }

 private:
  TServerContext& FContext;
  int64_t FSessionId;
  TServerSession* FSession;
  int FCounter = 0;
  std::unique_ptr<TDataConnection> FData;  // declared first: the providers' result sets die before it
  std::map<std::string, std::unique_ptr<TProvider>> FProviders;
};

constexpr const char* kProvidersKey = "zarvo.providers";

TProviderSet& ProvidersOf(TServerSession& session) {
  auto it = session.Values.find(kProvidersKey);
  if (it != session.Values.end())
    if (auto set = std::dynamic_pointer_cast<TProviderSet>(it->second.AsUnknown())) return *set;
  auto set = std::make_shared<TProviderSet>(session);
  session.Values[kProvidersKey] = Variant(std::shared_ptr<IVarUnknown>(set));
  return *set;
}

// --- Arguments --------------------------------------------------------------

Variant Arg(TServerCall& call, size_t i) { return i < call.Args.size() ? VarDeref(call.Args[i]) : Variant(); }

// Statement text as SQLite takes it: text that came wide keeps every
// character, single-byte text is Windows-1251.
std::string SqlText(const Variant& in) {
  Variant v = VarDeref(in);
  if (VarIsNull(v) || VarIsEmpty(v)) return {};
  if (v.VarType() == varOleStr) return WideToUtf8(v.AsWideString());
  return AnsiToUtf8(VarToStr(v));
}

std::string TextArg(TServerCall& call, size_t i) {
  Variant v = Arg(call, i);
  return VarIsNull(v) ? std::string() : VarToStr(v);
}

int32_t IntArg(TServerCall& call, size_t i, int32_t fallback) {
  Variant v = Arg(call, i);
  if (VarIsNull(v) || VarIsEmpty(v)) return fallback;
  try {
    return v.AsInteger();
  } catch (const Exception&) {
    throw EServerDataError(call.Method + ": argument " + std::to_string(i + 1) + " must be an integer");
  }
}

void Need(TServerCall& call, size_t n) {
  if (call.Args.size() < n)
    throw EServerDataError(call.Method + " expects " + std::to_string(n) + " arguments, got " +
                           std::to_string(call.Args.size()));
}

// Writes back an argument that came by reference; one that came by value is left.
void SetRef(TServerCall& call, size_t i, const Variant& value) {
  if (i < call.Args.size() && VarIsByRef(call.Args[i])) VarRefAssign(call.Args[i], value);
}

Variant Reply(std::initializer_list<Variant> items) {
  Variant a = VarArrayCreate({0, int32_t(items.size()) - 1}, varVariant);
  int32_t i = 0;
  for (const Variant& v : items) VarArrayPut(a, v, {i++});
  return a;
}

// --- Statements ---------------------------------------------------------------

// The first word of a statement, upper-case, comments skipped.
std::string FirstKeyword(const char* sql) {
  std::string_view s(sql ? sql : "");
  size_t i = 0;
  while (i < s.size()) {
    if (std::string_view(" \t\r\n(").find(s[i]) != std::string_view::npos) {
      ++i;
    } else if (s.substr(i, 2) == "--") {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (s.substr(i, 2) == "/*") {
      size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else {
      break;
    }
  }
  size_t j = i;
  while (j < s.size() && ((s[j] >= 'A' && s[j] <= 'Z') || (s[j] >= 'a' && s[j] <= 'z'))) ++j;
  return UpperCase(std::string(s.substr(i, j - i)));
}

bool ChangesRows(sqlite3_stmt* st) {
  if (sqlite3_stmt_readonly(st)) return false;
  std::string k = FirstKeyword(sqlite3_sql(st));
  return k == "INSERT" || k == "UPDATE" || k == "DELETE" || k == "REPLACE" || k == "WITH";
}

void OpenResult(TDataConnection& db, TProvider& p, TStatementPtr st, const std::string& labelScope,
                std::function<TStatementPtr()> reopen) {
  p.Result = std::make_unique<TResultSet>(db, std::move(st), labelScope);
  p.Table = p.Result->SourceTable();
  p.Reopen = std::move(reopen);
}

// A reopen compiles the same single statement again, when it only reads.
std::function<TStatementPtr()> ReopenOf(TDataConnection& db, sqlite3_stmt* st, const std::string& sql,
                                        const TQueryParams& params, const std::string& what) {
  if (!sqlite3_stmt_readonly(st)) return {};
  return [&db, sql, params, what]() {
    TStatementPtr again = db.Prepare(sql);
    if (!again) throw EServerDataError(what + ": the statement is gone");
    BindNamedParams(again.get(), params, what);
    return again;
  };
}

// "EXECSQL": every statement of the text in order; one that returns rows
// must come last and leaves its result set waiting on the provider.
Variant ExecSql(TDataConnection& db, TProvider& p, const std::string& sql) {
  p.Result.reset();
  p.Reopen = nullptr;
  int64_t total = 0;
  bool changes = false;
  try {
    db.DetachCursors();
    std::string_view rest(sql);
    while (!OnlyBlanks(rest)) {
      size_t used = 0;
      TStatementPtr st = db.Prepare(rest, &used);
      std::string_view own = rest.substr(0, used);
      rest.remove_prefix(used);
      if (!st) break;
      if (sqlite3_bind_parameter_count(st.get()) > 0)
        throw EServerDataError("A statement run by EXECSQL cannot have parameters");
      if (sqlite3_column_count(st.get()) > 0) {
        if (!OnlyBlanks(rest)) throw EServerDataError("A statement that returns rows must be the last of the text");
        const int columns = sqlite3_column_count(st.get());
        auto reopen = ReopenOf(db, st.get(), std::string(own), {}, "EXECSQL");
        p.Sql = std::string(own);
        OpenResult(db, p, std::move(st), {}, std::move(reopen));
        return Reply({Variant(int32_t(1)), Variant(int32_t(columns)), Variant::Null(), Variant(std::string())});
      }
      int64_t n = db.Execute(st.get());
      if (ChangesRows(st.get())) {
        changes = true;
        total += n;
      }
    }
  } catch (const EServerDataError& e) {
    const ESqliteError* se = dynamic_cast<const ESqliteError*>(&e);
    return Reply({Variant(int32_t(-1)), Variant(int32_t(se ? se->Code() : SQLITE_ERROR)), Variant::Null(),
                  Variant(e.Message())});
  }
  return Reply({Variant(int32_t(0)), Variant(int32_t(std::min<int64_t>(total, INT32_MAX))), Variant::Null(),
                Variant(changes ? "(" + std::to_string(total) + " row(s) affected)" : std::string())});
}

// "RUNQUERY": one statement that returns rows, waiting to be fetched.
void RunQueryText(TDataConnection& db, TProvider& p, const std::string& sql) {
  p.Result.reset();
  db.DetachCursors();
  size_t used = 0;
  TStatementPtr st = db.Prepare(sql, &used);
  if (!st || !OnlyBlanks(std::string_view(sql).substr(used)))
    throw EServerDataError("RUNQUERY takes exactly one statement");
  if (sqlite3_column_count(st.get()) == 0) throw EServerDataError("RUNQUERY takes a statement that returns rows");
  if (sqlite3_bind_parameter_count(st.get()) > 0) throw EServerDataError("RUNQUERY takes a statement without parameters");
  auto reopen = ReopenOf(db, st.get(), sql, {}, "RUNQUERY");
  p.Sql = sql;
  OpenResult(db, p, std::move(st), {}, std::move(reopen));
}

// A table or view of the data file by its name (UTF-8, case ignored): its own name.
std::string FindRelation(TDataConnection& db, const std::string& name, const char* types) {
  for (const char* master : {"sqlite_temp_master", "sqlite_master"}) {
    auto rows = db.Rows(std::string("SELECT name FROM ") + master + " WHERE type IN (" + types +
                            ") AND name = ? COLLATE NOCASE",
                        {TSqlValue::OfText(name)});
    if (!rows.empty()) return rows[0][0].Bytes;
  }
  return {};
}

// A condition or order the client writes: it must stay one statement that
// only reads, so that it cannot smuggle in another.
TStatementPtr PrepareReadOnly(TDataConnection& db, const std::string& sql, const std::string& what) {
  size_t used = 0;
  TStatementPtr st;
  try {
    st = db.Prepare(sql, &used);
  } catch (const ESqliteError& e) {
    throw ESqliteError(what + ": " + e.Message(), e.Code());
  }
  if (!st || !OnlyBlanks(std::string_view(sql).substr(used)) || !sqlite3_stmt_readonly(st.get()) ||
      sqlite3_bind_parameter_count(st.get()) > 0)
    throw EServerDataError(what + " must be a condition of one statement that only reads");
  return st;
}

std::string ListSql(const TProvider& p) {
  std::string where;
  for (const std::string* part : {&p.Filter, &p.FilterUser, &p.FilterTree, &p.DocCondition}) {
    if (Trim(*part).empty()) continue;
    where += (where.empty() ? "" : " AND ") + std::string("(") + *part + ")";
  }
  std::string sql = std::string("SELECT ") + (p.Files ? kFilesColumns : "*") + " FROM " + QuoteIdentifier(p.Entity);
  if (!where.empty()) sql += " WHERE " + where;
  if (!Trim(p.Order).empty()) sql += " ORDER BY " + p.Order;
  return sql;
}

bool HasColumn(const std::vector<std::vector<TSqlValue>>& columns, const std::string& name) {
  return std::any_of(columns.begin(), columns.end(), [&](const auto& c) { return SameText(c[0].Bytes, name); });
}

// What a list tells its client beside the rows (the packet's optional
// parameters): the table it reads (MainTable) and the entity as asked
// (EntityName); its key (IDField: the single primary key column, or "ID"
// when there is such a column); and, for a table whose rows refer to rows
// of the same table, the tree (SelfRefType 1, SelfRefField the referring
// column, SelfRefToField the column referred to); SelfRefType 0 otherwise.
std::vector<std::pair<std::string, Variant>> ListParameters(TDataConnection& db, const TProvider& p) {
  const auto columns = db.Rows("SELECT name, pk FROM pragma_table_info(?) ORDER BY cid", {TSqlValue::OfText(p.Entity)});
  std::string key;
  int keys = 0;
  for (const auto& c : columns)
    if (c[1].Int > 0 && ++keys == 1) key = c[0].Bytes;
  if (keys != 1) key = HasColumn(columns, "ID") ? "ID" : std::string();
  std::string refField, refTo;
  for (const auto& fk : db.Rows("SELECT \"table\", \"from\", \"to\" FROM pragma_foreign_key_list(?) ORDER BY id, seq",
                                {TSqlValue::OfText(p.Entity)})) {
    if (!SameText(fk[0].Bytes, p.Entity)) continue;
    refField = fk[1].Bytes;
    refTo = fk[2].IsNull() ? key : fk[2].Bytes;
    break;
  }
  return {{"SelfRefType", Variant(int32_t(refField.empty() ? 0 : 1))},
          {"SelfRefField", Variant(Utf8ToAnsi(refField))},
          {"SelfRefToField", Variant(Utf8ToAnsi(refTo))},
          {"MainTable", Variant(Utf8ToAnsi(p.Entity))},
          {"IDField", Variant(Utf8ToAnsi(key))},
          {"EntityName", Variant(p.EntityName)}};
}

void OpenList(TDataConnection& db, TProvider& p) {
  p.Result.reset();
  db.DetachCursors();
  TStatementPtr st = PrepareReadOnly(db, ListSql(p), "The list's filter and order");
  OpenResult(db, p, std::move(st), {}, [&db, &p]() { return PrepareReadOnly(db, ListSql(p), "The list's filter and order"); });
  if (!p.Files) p.Result->SetTableAttributes(ListParameters(db, p));
}

// "DOCOID=#" + OID: the list shows the documents of that class. An entity
// that holds several classes tells them apart by its DOC_OID column; one
// without it holds the class's documents alone.
void SetListClass(TDataConnection& db, TProvider& p, const std::string& ref) {
  int64_t oid = 0;
  if (!ParseOidReference(ref, oid)) throw EServerDataError("DOCOID= takes \"#\" and the OID of a document class");
  if (FindRelation(db, "DEF_DOC", "'table'").empty() ||
      db.Rows("SELECT 1 FROM DEF_DOC WHERE OID = ?", {TSqlValue::OfInt(oid)}).empty())
    throw EServerDataError("Document class #" + std::to_string(oid) + " does not exist");
  const auto columns = db.Rows("SELECT name, pk FROM pragma_table_info(?)", {TSqlValue::OfText(p.Entity)});
  p.DocCondition = HasColumn(columns, "DOC_OID") ? "CAST(DOC_OID AS INTEGER) = " + std::to_string(oid) : std::string();
}

Variant ListRecordCount(TDataConnection& db, TProvider& p) {
  db.DetachCursors();
  TStatementPtr st = PrepareReadOnly(db, "SELECT count(*) FROM (" + ListSql(p) + ")", "The list's filter");
  if (sqlite3_step(st.get()) != SQLITE_ROW) db.Fail();
  return Variant(sqlite3_column_int64(st.get(), 0));
}

Variant ProviderDataRequest(TDataConnection& db, TProvider& p, const Variant& data) {
  if (VarIsArray(data)) {
    if (VarArrayDimCount(data) != 1 || VarArrayHighBound(data, 1) < VarArrayLowBound(data, 1))
      throw EServerDataError("Invalid data request");
    const int32_t lo = VarArrayLowBound(data, 1);
    std::string word = VarToStr(VarArrayGet(data, {lo}));
    std::string text = VarArrayHighBound(data, 1) >= lo + 1 ? SqlText(VarArrayGet(data, {lo + 1})) : std::string();
    if (word == "EXECSQL") return ExecSql(db, p, text);
    if (word == "1" && p.Files) {
      // [1, key, folder, category]: another folder of the object's files.
      if (VarArrayHighBound(data, 1) < lo + 3) throw EServerDataError("Invalid data request");
      p.FilesKey = SqlText(VarArrayGet(data, {lo + 1}));
      p.FilesFolder = SqlText(VarArrayGet(data, {lo + 2}));
      p.FilesCategory = SqlText(VarArrayGet(data, {lo + 3}));
      p.Filter = FilesCondition(p.FilesKey, p.FilesFolder, p.FilesCategory);
      return Variant::Null();
    }
    if (word == "RUNQUERY") {
      RunQueryText(db, p, text);
      return Variant::Null();
    }
    throw EServerDataError("Unknown data request: " + word);
  }
  const std::string s = SqlText(data);
  struct TProbe {
    const char* Word;
    const char* Types;
  };
  for (const TProbe& probe : {TProbe{"TABLEEXISTS", "'table'"}, TProbe{"VIEWEXISTS", "'view'"},
                              TProbe{"TRIGGEREXISTS", "'trigger'"}}) {
    const std::string word = probe.Word;
    if (s.compare(0, word.size(), word) == 0) {
      // The name follows the word directly and is looked up as it stands.
      return Variant(int32_t(FindRelation(db, s.substr(word.size()), probe.Types).empty() ? 0 : 1));
    }
  }
  struct TSetting {
    const char* Prefix;
    std::string TProvider::*Field;
  };
  for (const TSetting& setting : {TSetting{"FILTER=", &TProvider::Filter}, TSetting{"FILTERUSER=", &TProvider::FilterUser},
                                  TSetting{"ORDER=", &TProvider::Order}}) {
    const std::string prefix = setting.Prefix;
    if (s.compare(0, prefix.size(), prefix) == 0) {
      if (p.Kind != TProviderKind::List) throw EServerDataError(prefix + " is for list providers");
      p.*setting.Field = s.substr(prefix.size());
      return Variant::Null();
    }
  }
  if (s.compare(0, 11, "FILTERTREE=") == 0 && p.Kind == TProviderKind::List) {
    // A bad condition fails here, and the one set before stays.
    const std::string before = p.FilterTree;
    p.FilterTree = s.substr(11);
    try {
      PrepareReadOnly(db, ListSql(p), "The list's tree filter");
    } catch (...) {
      p.FilterTree = before;
      throw;
    }
    return Variant::Null();
  }
  if (s.compare(0, 7, "DOCOID=") == 0 && p.Kind == TProviderKind::List && !p.Files) {
    SetListClass(db, p, s.substr(7));
    return Variant::Null();
  }
  if (s.compare(0, 11, "FILTERTREE=") == 0 || s.compare(0, 7, "DOCOID=") == 0) return Variant::Null();
  if (s == "RECCOUNT") return p.Kind == TProviderKind::List ? ListRecordCount(db, p) : Variant::Null();
  throw EServerDataError("Unknown data request: " + Utf8ToAnsi(s));
}

// --- Registration ---------------------------------------------------------------

void Add(TServerMethodTable& table, const char* name, std::function<Variant(TServerCall&, TProviderSet&)> fn) {
  table.Register(name, Guarded([fn](TServerCall& call) -> Variant { return fn(call, ProvidersOf(call.Session)); }));
}

Variant NewStoredProvider(TProviderSet& set, const std::string& label, const TQueryParams& params) {
  TDataConnection& db = set.Data();
  TStoredQuery q = FindStoredQuery(db, label);
  bool single = false;
  TStatementPtr st = OpenStoredQuery(db, q, params, &single);
  // A query of one statement that only reads can run again for a reopen.
  std::function<TStatementPtr()> reopen;
  if (single) reopen = ReopenOf(db, st.get(), q.Sql, params, "Stored query " + q.Label);
  TProvider& p = set.Add(TProviderKind::Stored, q.Label);
  p.Sql = q.Sql;
  p.Params = params;
  OpenResult(db, p, std::move(st), q.Label, std::move(reopen));
  return Variant(p.Name);
}

Variant RowArray(const std::vector<Variant>& row) {
  if (row.empty()) return Variant::Null();
  return VarArrayOf(row);
}

// The parameters of a statement text, in the platform's packed form.
Variant ParamsOf(TDataConnection& db, const TProvider& p) {
  if (p.Sql.empty()) return Variant::Null();
  std::vector<Variant> items;
  std::string_view rest(p.Sql);
  while (!OnlyBlanks(rest)) {
    size_t used = 0;
    TStatementPtr st;
    try {
      st = db.Prepare(rest, &used);
    } catch (const ESqliteError&) {
      break;  // a later statement may need what an earlier one makes
    }
    rest.remove_prefix(used);
    if (!st) break;
    for (int i = 1; i <= sqlite3_bind_parameter_count(st.get()); ++i) {
      const char* raw = sqlite3_bind_parameter_name(st.get(), i);
      if (!raw || raw[0] == '?') continue;
      std::string name = Utf8ToAnsi(raw + 1);
      bool seen = false;
      for (const Variant& it : items) seen = seen || AnsiSameText(VarToStr(VarArrayGet(it, {0})), name);
      if (seen) continue;
      const TSqlValue* v = p.Params.Find(name);
      // [name, value, field type (unknown), parameter type (input)]
      items.push_back(VarArrayOf({Variant(name), v ? SqlValueToVariant(*v) : Variant::Null(), Variant(int32_t(0)),
                                  Variant(int32_t(1))}));
    }
  }
  if (items.empty()) return Variant::Null();
  return VarArrayOf(items);
}

Variant SaveToQuery(TDataConnection& db, const std::string& label, const Variant& packet, const Variant& pairs) {
  TPacketContent c = ReadPacketContent(packet);
  TStoredQuery q = FindStoredQuery(db, label);
  TQueryParams base = TQueryParams::FromPairs(pairs);
  std::vector<TColumnType> types;
  for (size_t i = 0; i < c.Columns.size(); ++i) types.push_back(TypeFromFieldDesc(c.FieldDesc(i)));
  db.DetachCursors();
  TSavepoint sp(db, "save_to_query");
  int32_t count = 0;
  for (const TPacketRow& row : c.Rows) {
    TQueryParams params = base;
    for (size_t i = 0; i < c.Columns.size(); ++i) {
      const TPacketField& f = row.Fields[i];
      if (f.Status == 2) continue;
      params.Set(std::string(DescName(c.Columns[i].Name)),
                 f.Status == 1 ? TSqlValue() : DecodePacketValue(types[i], f.Bytes.data(), f.Bytes.size()));
    }
    RunStoredQuery(db, q, params);
    ++count;
  }
  sp.Release();
  return Variant(count);
}

TQueryParams ParamsWithDate(const Variant& pairs, const Variant& date) {
  TQueryParams params = TQueryParams::FromPairs(pairs);
  if (!params.Find("ONDATE")) {
    Variant d = VarDeref(date);
    params.Set("ONDATE", VarIsNull(d) || VarIsEmpty(d)
                             ? TSqlValue()
                             : TSqlValue::OfText(IsoDateTimeText(d.AsDateTime(), TColumnKind::Date)));
  }
  return params;
}

void RegisterInfoCommands(TServerMethodTable& table) {
  const TInfoHandler serve = [](TServerCall& call, const TInfoRest&) -> Variant {
    const std::string& word = CommandWord(call);
    // GetInfo is open before login; these words are not.
    if (!IsLoggedIn(call.Session)) throw EServerDataError(NotLoggedInText());
    TProviderSet& set = ProvidersOf(call.Session);
    TDataConnection& db = set.Data();
    if (word == "QUERYCOUNT") {
      std::string real = FindRelation(db, SqlText(Arg(call, 1)), "'table', 'view'");
      if (real.empty()) throw EServerDataError("Table " + TextArg(call, 1) + " does not exist");
      // The parameter text is a condition the client writes, as its list
      // filters are: running it is the command's job, and no binding can
      // stand in for it. The table must be one of the catalogue's, and the
      // statement must stay one that only reads, so the condition can count
      // rows of the data file, which the session reads anyway, and nothing else.
      std::string condition = SqlText(Arg(call, 2));
      std::string sql = "SELECT count(*) FROM " + QuoteIdentifier(real);
      if (!OnlyBlanks(condition)) sql += " WHERE (" + condition + ")";
      db.DetachCursors();
      TStatementPtr st = PrepareReadOnly(db, sql, "QUERYCOUNT's condition");
      if (sqlite3_step(st.get()) != SQLITE_ROW) db.Fail();
      return Variant(int32_t(sqlite3_column_int64(st.get(), 0)));
    }
    if (word == "OBJECTEXISTS") {
      std::string cls = TextArg(call, 1), field = TextArg(call, 2);
      std::string real = FindRelation(db, SqlText(Arg(call, 1)), "'table', 'view'");
      if (real.empty()) return Variant(false);  // no such class: no such object
      std::string column;
      for (auto& r : db.Rows("PRAGMA table_info(" + QuoteIdentifier(real) + ")"))
        if (SameText(Utf8ToAnsi(r[1].Bytes), field)) column = r[1].Bytes;
      if (column.empty()) throw EServerDataError("Class " + cls + " has no field " + field);
      db.DetachCursors();
      return Variant(!db.Rows("SELECT 1 FROM " + QuoteIdentifier(real) + " WHERE " + QuoteIdentifier(column) +
                                  " = ? LIMIT 1",
                              {VariantToSqlValue(Arg(call, 3))})
                          .empty());
    }
    if (word == "GETENUMARRAY") return EnumItems(db, TextArg(call, 1));
    if (word == "SPOLEOBJECTCALL") return ServerObjectCall(TextArg(call, 1), TextArg(call, 2), Arg(call, 3));
    if (word == "QOR_RUN") {
      const Variant xml = Arg(call, 2);
      return Variant(RouteRequest(db, TextArg(call, 1),
                                  VarIsNull(xml) || VarIsEmpty(xml) ? std::u16string() : VarToWideStr(xml)));
    }
    if (word == "RUNBATCH") {
      TStoredRun run = RunStoredQuery(db, FindStoredQuery(db, TextArg(call, 1)), TQueryParams::FromPairs(Arg(call, 2)));
      return run.HasRows ? run.Result() : Variant(int32_t(run.Changes));
    }
    if (word == "TRANSACTION.ACTIVE") return Variant(db.InTransaction());
    db.DetachCursors();
    if (word == "TRANSACTION.START") db.Run("BEGIN");
    else if (word == "TRANSACTION.COMMIT") db.Run("COMMIT");
    else db.Run("ROLLBACK");
    return Variant::Null();
  };
  std::vector<std::pair<std::string, TInfoHandler>> words;
  for (const char* word : {"QUERYCOUNT", "OBJECTEXISTS", "RUNBATCH", "GETENUMARRAY", "SPOLEOBJECTCALL", "QOR_RUN",
                           "TRANSACTION.START", "TRANSACTION.COMMIT", "TRANSACTION.ROLLBACK", "TRANSACTION.ACTIVE"})
    words.emplace_back(word, serve);
  AddInfoWords(table, std::move(words), [](TServerCall& call) -> Variant {
    throw EServerDataError("Unknown information command: " + CommandWord(call));
  });
}

}  // namespace

TDataConnection& SessionData(TServerSession& session) { return ProvidersOf(session).Data(); }

void RegisterProviderMethods(TServerMethodTable& table) {
  Add(table, "_NewProvider", [](TServerCall&, TProviderSet& set) {
    set.Data();
    return Variant(set.Add(TProviderKind::Admin, "").Name);
  });
  Add(table, "NewProvider", [](TServerCall&, TProviderSet& set) {
    set.Data();
    return Variant(set.Add(TProviderKind::Query, "").Name);
  });
  Add(table, "FreeProvider", [](TServerCall& call, TProviderSet& set) {
    Need(call, 1);
    set.Free(TextArg(call, 0));
    return Variant();
  });

  // AS_GetRecords(ProviderName, var Count, out RecsOut, var Options, CommandText, var Params, var OwnerData)
  Add(table, "AS_GetRecords", [](TServerCall& call, TProviderSet& set) {
    Need(call, 4);
    TProvider& p = set.Find(TextArg(call, 0));
    TDataConnection& db = set.Data();
    const int32_t count = IntArg(call, 1, -1);
    const int32_t options = IntArg(call, 3, 0);
    if (options & (grXML | grXMLUTF8))
      throw EServerDataError("The server sends data packets in the binary form only");
    if (p.Doc) {
      int32_t rows = 0;
      Variant packet = p.Doc->GetRecords(count, (options & (grMetaData | grReset)) != 0, rows);
      SetRef(call, 2, Variant(rows));
      return packet;
    }
    const std::string commandText = SqlText(Arg(call, 4));
    if (!OnlyBlanks(commandText)) {
      RunQueryText(db, p, commandText);
      p.Params = TQueryParams::FromPairs(Arg(call, 5));
    } else if (p.Result && p.Result->PacketsSent() > 0 &&
               ((options & grReset) || ((options & grMetaData) && p.Result->Started()))) {
      // Asked for the start again: the client reopens.
      if (p.Kind == TProviderKind::List) {
        OpenList(db, p);
      } else {
        if (!p.Reopen) throw EServerDataError("The result of " + p.Name + " cannot be read again: its statement changes data");
        auto reopen = p.Reopen;
        p.Result.reset();
        db.DetachCursors();
        OpenResult(db, p, reopen(), {}, reopen);
      }
    } else if (!p.Result) {
      if (p.Kind != TProviderKind::List) throw EServerDataError("Provider " + p.Name + " has no result set to fetch");
      OpenList(db, p);
    }
    int32_t rows = 0;
    Variant packet = p.Result->NextPacket(count, (options & grMetaData) != 0, rows);
    SetRef(call, 2, Variant(rows));
    if (count > 0 && rows == count) {
      // The next packet of a listing is made while this one is sent and the
      // client reads it. The result set outlives the work: only a request
      // can free it, and the connection waits for the work before serving one.
      TResultSet* result = p.Result.get();
      call.Session.AfterAnswer = [result, count] { result->BuildAhead(count); };
    }
    return packet;
  });

  // AS_ApplyUpdates(ProviderName, Delta, MaxErrors, out ErrorCount, var OwnerData)
  Add(table, "AS_ApplyUpdates", [](TServerCall& call, TProviderSet& set) {
    Need(call, 4);
    TProvider& p = set.Find(TextArg(call, 0));
    if (p.Doc) {
      // The owner data: [provider, delta, parent provider] per changed child document.
      TDocumentApply apply;
      apply.Root = p.Doc.get();
      apply.Delta = Arg(call, 1);
      const Variant owner = Arg(call, 4);
      if (VarIsArray(owner)) {
        if (VarArrayDimCount(owner) != 1) throw EServerDataError("The owner data must be a list of child changes");
        for (int32_t i = VarArrayLowBound(owner, 1); i <= VarArrayHighBound(owner, 1); ++i) {
          const Variant item = VarDeref(VarArrayGet(owner, {i}));
          if (!VarIsArray(item) || VarArrayDimCount(item) != 1 ||
              VarArrayHighBound(item, 1) - VarArrayLowBound(item, 1) < 1)
            throw EServerDataError("An owner data element must be [provider, delta, parent provider]");
          const int32_t lo = VarArrayLowBound(item, 1);
          TProvider* child = set.FindOrNull(VarToStr(VarDeref(VarArrayGet(item, {lo}))));
          if (!child || !child->Doc)
            throw EServerDataError("The owner data names no document provider of this session: " +
                                   VarToStr(VarDeref(VarArrayGet(item, {lo}))));
          apply.Owned.push_back({child->Doc.get(), VarDeref(VarArrayGet(item, {lo + 1}))});
        }
      } else if (!VarIsNull(owner) && !VarIsEmpty(owner)) {
        throw EServerDataError("The owner data must be a list of child changes");
      }
      TDocumentApplyResult r = ApplyDocumentUpdates(set.Data(), apply);
      call.Session.Context.Journal.Record(call.Session.Id, "apply", p.Name, r.Journal);
      SetRef(call, 3, Variant(r.ErrorCount));
      SetRef(call, 4, r.OwnerReply);
      return r.ErrorPacket;
    }
    // A files list's changes belong to its object, folder and category.
    TApplyResult r = ApplyDelta(set.Data(), Arg(call, 1), IntArg(call, 2, -1), p.Files ? p.Entity : p.Table,
                                p.Files ? FilesBinding(p.FilesKey, p.FilesFolder, p.FilesCategory)
                                        : std::vector<TBoundColumn>{});
    SetRef(call, 3, Variant(r.ErrorCount));
    return r.ErrorPacket;
  });

  // AS_DataRequest(ProviderName, Data)
  Add(table, "AS_DataRequest", [](TServerCall& call, TProviderSet& set) {
    Need(call, 2);
    TProvider& p = set.Find(TextArg(call, 0));
    call.Session.Context.Journal.Record(call.Session.Id, "datarequest", p.Name, DataRequestText(Arg(call, 1)));
    if (p.Doc) return p.Doc->DataRequest(Arg(call, 1));
    if (!VarIsArray(Arg(call, 1)) && VarToStr(Arg(call, 1)) == "RECCOUNT" && RecordCountIsNull(call.Session))
      return Variant::Null();
    return ProviderDataRequest(set.Data(), p, Arg(call, 1));
  });

  // AS_RowRequest(ProviderName, Row, RequestType, var OwnerData)
  Add(table, "AS_RowRequest", [](TServerCall& call, TProviderSet& set) {
    Need(call, 2);
    TProvider& p = set.Find(TextArg(call, 0));
    return RefreshRow(set.Data(), Arg(call, 1), p.Table);
  });

  // AS_Execute(ProviderName, CommandText, var Params, var OwnerData)
  Add(table, "AS_Execute", [](TServerCall& call, TProviderSet& set) {
    Need(call, 2);
    TProvider& p = set.Find(TextArg(call, 0));
    TDataConnection& db = set.Data();
    std::string text = SqlText(Arg(call, 1));
    std::string sql = OnlyBlanks(text) ? p.Sql : text;
    if (OnlyBlanks(sql)) throw EServerDataError("Provider " + p.Name + " has no statement to execute");
    TStoredQuery q;
    q.Label = p.Name;
    q.Sql = sql;
    RunStoredQuery(db, q, TQueryParams::FromPairs(Arg(call, 2)));
    return Variant();
  });

  // AS_GetParams(ProviderName, var OwnerData)
  Add(table, "AS_GetParams", [](TServerCall& call, TProviderSet& set) {
    Need(call, 1);
    return ParamsOf(set.Data(), set.Find(TextArg(call, 0)));
  });

  // GetDoc("#" + class OID or built-in label, date, extra): a document provider.
  Add(table, "GetDoc", [](TServerCall& call, TProviderSet& set) {
    Need(call, 1);
    const std::string ref = TextArg(call, 0);
    TDataConnection& db = ServiceData(call.Session);  // DEF_DOC among them
    auto doc = std::make_unique<TDocumentProvider>(db, ref, "prv" + std::string(), set.SessionId(), set.UserName());
    TProvider& p = set.Add(TProviderKind::Document, ref);
    doc->Rename(p.Name);
    p.Table = doc->TableName();
    p.Doc = std::move(doc);
    return Variant(p.Name);
  });

  // GetList(entity, date, filter, order, 0, '', '')
  Add(table, "GetList", [](TServerCall& call, TProviderSet& set) {
    Need(call, 1);
    // "#" + the entity's label names it as a document class's entity does.
    std::string entity = TextArg(call, 0);
    if (!entity.empty() && entity[0] == '#') entity.erase(0, 1);
    std::string real = FindRelation(set.Data(), AnsiToUtf8(entity), "'table', 'view'");
    if (real.empty()) throw EServerDataError("Entity " + entity + " does not exist");
    TProvider& p = set.Add(TProviderKind::List, entity);
    p.Entity = real;
    p.EntityName = entity;
    p.Filter = SqlText(Arg(call, 2));
    p.Order = SqlText(Arg(call, 3));
    return Variant(p.Name);
  });

  // IFiles(1, object key, folder, category, True): the object's stored files.
  Add(table, "IFiles", [](TServerCall& call, TProviderSet& set) {
    Need(call, 4);
    EnsureFilesTable(set.Data());
    TProvider& p = set.Add(TProviderKind::List, kFilesTable);
    p.Entity = kFilesTable;
    p.Files = true;
    p.FilesKey = SqlText(Arg(call, 1));
    p.FilesFolder = SqlText(Arg(call, 2));
    p.FilesCategory = SqlText(Arg(call, 3));
    p.Filter = FilesCondition(p.FilesKey, p.FilesFolder, p.FilesCategory);
    return Variant(p.Name);
  });

  // OpenQuery(label, pairs, var out-values, connection string, mode)
  Add(table, "OpenQuery", [](TServerCall& call, TProviderSet& set) {
    Need(call, 2);
    const std::string label = TextArg(call, 0);
    TQueryParams params = TQueryParams::FromPairs(Arg(call, 1));
    if (IntArg(call, 4, 0) == 1) {
      TDataConnection& db = set.Data();
      TStoredRun run = RunStoredQuery(db, FindStoredQuery(db, label), params);
      SetRef(call, 2, PairsWithOutValues(Arg(call, 1), run.Names, run.FirstRow));
      return RowArray(run.FirstRow);
    }
    SetRef(call, 2, Variant::Null());
    return NewStoredProvider(set, label, params);
  });

  // RunQuery(label, var pairs, var result)
  Add(table, "RunQuery", [](TServerCall& call, TProviderSet& set) {
    Need(call, 1);
    TDataConnection& db = set.Data();
    TStoredRun run = RunStoredQuery(db, FindStoredQuery(db, TextArg(call, 0)), TQueryParams::FromPairs(Arg(call, 1)));
    SetRef(call, 1, PairsWithOutValues(Arg(call, 1), run.Names, run.FirstRow));
    SetRef(call, 2, run.Result());
    return Variant::Null();
  });

  // SaveData(command, name, data packet, parameters)
  Add(table, "SaveData", [](TServerCall& call, TProviderSet& set) {
    Need(call, 3);
    const std::string command = TextArg(call, 0);
    if (command == "SAVETOQUERY") return SaveToQuery(set.Data(), TextArg(call, 1), Arg(call, 2), Arg(call, 3));
    if (command == "SAVETOTEMPWITHTAG")
      return SaveToTempWithTag(call, set.Data(), TextArg(call, 1), Arg(call, 2), Arg(call, 3));
    throw EServerDataError("Unknown SaveData command: " + command);
  });

  // IBinding("GETBINDVALUE", object label, date, pairs, 0, 0)
  Add(table, "IBinding", [](TServerCall& call, TProviderSet& set) {
    Need(call, 4);
    const std::string command = TextArg(call, 0);
    if (command != "GETBINDVALUE") throw EServerDataError("Unknown IBinding command: " + command);
    TDataConnection& db = set.Data();
    return RunStoredQuery(db, FindStoredQuery(db, TextArg(call, 1)), ParamsWithDate(Arg(call, 3), Arg(call, 2))).Result();
  });

  // ILock(mode, p1, p2, p3): (0, text, begin, end) sets, (1, id, 0, 0) clears.
  Add(table, "ILock", [](TServerCall& call, TProviderSet& set) {
    Need(call, 2);
    const int32_t mode = IntArg(call, 0, -1);
    if (mode == 0)
      return SetLock(set.Data(), set.SessionId(), set.UserName(), TextArg(call, 1), Arg(call, 2), Arg(call, 3));
    if (mode == 1) {
      ClearLock(set.Data(), set.SessionId(), Arg(call, 1));
      return Variant::Null();
    }
    throw EServerDataError("Unknown ILock mode: " + std::to_string(mode));
  });

  // Add2Log([session, work date, severity, code, message, object type, object OID, object id, extra text])
  Add(table, "Add2Log", [](TServerCall& call, TProviderSet& set) {
    Need(call, 1);
    AddLogEntry(set.Data(), set.SessionId(), Arg(call, 0));
    return Variant();
  });

  RegisterInfoCommands(table);
}
