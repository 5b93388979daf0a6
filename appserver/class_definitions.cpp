// What the session's definition caches ask of the loopback server: class
// definitions (GetDOCdef: a row per class level from the class to its
// farthest ancestor, each with its nested states, methods and environment),
// script units, stage rows and module versions.
#include <vector>

#include "appserver/data_connection.h"
#include "appserver/server_session.h"
#include "appserver/session_methods.h"
#include "appserver/session_services.h"
#include "appserver/sqlite_types.h"
#include "client_dataset/client_dataset.h"
#include "packet_engine/engine_registration.h"
#include "platform/date_time.h"
#include "platform/db/dataset_registry.h"
#include "platform/db/object_fields.h"
#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"

namespace {

// Bounds the walk up PARENTOID: a class that is its own ancestor would otherwise be followed for
// ever.
constexpr int kMaxClassLevels = 32;

// A missing argument reads as an empty Variant, so callers need not check the count, and one
// passed by reference is resolved to its value.
Variant Arg(TServerCall& call, size_t i) {
  return i < call.Args.size() ? VarDeref(call.Args[i]) : Variant();
}

Variant ToVariant(const TSqlValue& v) { return SqlValueToVariant(v); }

// One column of both the SELECT and the packet. Integer chooses the field type: ftInteger, or
// ftString of 400 characters.
struct TColumn {
  const char* Name;
  bool Integer;
};

// The packet's columns, as the client reads them.
const std::vector<TColumn> kLevelColumns = {
    {"OID", true},          {"LABEL", false},        {"VERSION", false},     {"ARC", false},
    {"NAME", false},        {"OVER_NAME", false},    {"LOCKONEDIT", true},   {"DATAOBJECT", false},
    {"NEWDOCNAME", false},  {"OVER_NEWDOCNAME", false}, {"NODIRECTADD", true}, {"NODIRECTDEL", true},
    {"NODELETEDST", true},  {"AUTOTIME", true},      {"SHORT_NAME", false},  {"OVER_SHORT_NAME", false},
    {"TIMEFIELD", false},   {"ENDTIMEFIELD", false}, {"LIVESCRIPT", false},  {"EDITFORM", false},
    {"DEFAULTARC", false},  {"MAINFILTER", false},   {"TIMEPERIOD", true},   {"PICKTIMEMODE", true},
    {"VERTYPE", true},      {"COPYMODE", true},      {"TEMPLMODE", true},    {"BINDCOUNT", true},
    {"ALLOWREADONLY", true}, {"READONLY", true},     {"CLIENTSCRIPT", false}};
// The order counts: SelectList writes the names in this order and Fill reads the result by the
// same index, so both follow a change made here. A name added here must also exist as a column of
// the table.
const std::vector<TColumn> kStateColumns = {
    {"OVER_OID", false}, {"OID", true},       {"NAME", false},     {"OVER_NAME", false},
    {"DEFAULTARC", false}, {"STATECOLOR", false}, {"EDITFORM", false}, {"READONLY", true},
    {"DISABLED", true},  {"NODIRECTDEL", true}, {"FIN_STATE", true}};
const std::vector<TColumn> kMethodColumns = {
    {"OVER_OID", true},  {"OID", true},        {"LABEL", false},    {"DOC_OID", false},
    {"NAME", false},     {"OVER_NAME", false}, {"S_FROM", true},    {"S_TO", true},
    {"INTERN", true},    {"HIDDEN", true},     {"PROC_NAME", false}, {"PROC_OID", false},
    {"ICONTYPE", true},  {"DISABLED", true},   {"CANRUN", true},    {"SORTORD", true},
    {"SHCUT", false},    {"RUNINTRANS", true}};
const std::vector<TColumn> kEnvColumns = {
    {"OVER_OID", true},  {"OID", true},         {"LABEL", false},     {"NAME", false},
    {"OVER_NAME", false}, {"DISABLED", true},   {"RELTYPE", true},    {"OBJECTOID", false},
    {"LIST_DOC", true},  {"INSTATE", true},     {"SORTORD", true},    {"OBJECTOID2", false},
    {"SHCUT", false},    {"PNAME", false},      {"TIMEPERIOD", true}, {"QUERY_OID", false},
    {"CANRUN", true},    {"OBJECTARC", false}};

// Joins the names with ", ", so kStateColumns begins "OVER_OID, OID, NAME". The result goes into
// the SQL text as it is, which is why the names come from the constant lists above and not from a
// request.
std::string SelectList(const std::vector<TColumn>& columns) {
  std::string list;
  for (const TColumn& c : columns) list += (list.empty() ? "" : ", ") + std::string(c.Name);
  return list;
}

void AddDefs(TFieldDefs* defs, const std::vector<TColumn>& columns) {
  for (const TColumn& c : columns) defs->Add(c.Name, c.Integer ? ftInteger : ftString, c.Integer ? 0 : 400);
}

// Appends one record, matching row[i] to columns[i]. The row must hold at least as many values as
// there are columns; extra ones at its end, such as the PARENTOID of a class level, are not
// copied. A NULL leaves its field unset.
void Fill(TDataSet& ds, const std::vector<TColumn>& columns, const std::vector<TSqlValue>& row) {
  ds.Append();
  for (size_t i = 0; i < columns.size(); ++i) {
    const Variant v = ToVariant(row[i]);
    if (!VarIsNull(v)) ds.FieldByName(columns[i].Name)->SetValue(v);
  }
  ds.Post();
}

// The class's own row and those of its ancestors, nearest first.
std::vector<std::vector<TSqlValue>> ClassLevels(TDataConnection& db, const std::string& ref) {
  // PARENTOID comes after the packet's columns, so back() of a row is the parent's OID and the
  // indexes of kLevelColumns stay as they are.
  const std::string select = "SELECT " + SelectList(kLevelColumns) + ", PARENTOID FROM DEF_DOC WHERE ";
  const std::string key = Trim(ref);
  std::vector<std::vector<TSqlValue>> rows;
  // "#950" looks up OID 950 and other text is taken as a label. A "#" followed by something that
  // is not a number becomes OID -1.
  if (!key.empty() && key[0] == '#')
    rows = db.Rows(select + "OID = ?", {TSqlValue::OfInt(StrToInt64Def(key.substr(1), -1))});
  else
    rows = db.Rows(select + "LABEL = ?", {TSqlValue::OfText(AnsiToUtf8(key))});
  if (rows.empty()) throw Exception(RU("Класс документов \"") + ref + RU("\" не найден"));
  std::vector<std::vector<TSqlValue>> levels{rows[0]};
  // Climbs until a class has no parent or its parent's row is missing; in the second case the
  // levels found so far are the answer. The limit is tested before each further read, so 32 levels
  // ending in a NULL parent pass, while a class at level 32 that still names a parent raises the
  // error.
  while (!levels.back().back().IsNull()) {
    if (levels.size() >= kMaxClassLevels) throw Exception(RU("Цикл в наследовании класса \"") + ref + "\"");
    auto parent = db.Rows(select + "OID = ?", {levels.back().back()});
    if (parent.empty()) break;
    levels.push_back(parent[0]);
  }
  return levels;
}

// Builds the packet in a client dataset made for this call: one record per class level, with three
// nested datasets for its states, methods and environment. The field definitions, nested ones
// included, must be complete before CreateDataSet, which makes the fields from them.
Variant DocDefPacket(TDataConnection& db, const std::string& ref) {
  const auto levels = ClassLevels(db, ref);
  TClientDataSet ds(nullptr);
  AddDefs(ds.FieldDefs(), kLevelColumns);
  AddDefs(ds.FieldDefs()->Add("DEF_DOC_STATE", ftDataSet)->ChildDefs(), kStateColumns);
  AddDefs(ds.FieldDefs()->Add("DEF_DOC_FLOW", ftDataSet)->ChildDefs(), kMethodColumns);
  AddDefs(ds.FieldDefs()->Add("DEF_DOC_ENV", ftDataSet)->ChildDefs(), kEnvColumns);
  ds.CreateDataSet();
  struct TPart {
    const char* Field;
    const char* Table;
    const std::vector<TColumn>* Columns;
  };
  // Field is the nested dataset's name in the packet and Table the one it is read from. The two
  // agree today but are used separately below.
  const TPart parts[] = {{"DEF_DOC_STATE", "DEF_DOC_STATE", &kStateColumns},
                         {"DEF_DOC_FLOW", "DEF_DOC_FLOW", &kMethodColumns},
                         {"DEF_DOC_ENV", "DEF_DOC_ENV", &kEnvColumns}};
  for (const auto& level : levels) {
    Fill(ds, kLevelColumns, level);
    for (const TPart& part : parts) {
      // The nested dataset belongs to the current record, so the level's own row has to be filled
      // first. The cast relies on these fields having been defined as ftDataSet above.
      TDataSet* nested = static_cast<TDataSetField*>(ds.FieldByName(part.Field))->NestedDataSet();
      // level[0] is the level's OID, as OID stands first in kLevelColumns. The CAST lets a DOC_OID
      // stored as text, such as '950', equal the integer 950. Rows with the same ORD keep the
      // order of their rowid.
      auto rows = db.Rows("SELECT " + SelectList(*part.Columns) + " FROM " + part.Table +
                              " WHERE CAST(DOC_OID AS INTEGER) = ? ORDER BY ORD, rowid",
                          {level[0]});
      for (const auto& row : rows) Fill(*nested, *part.Columns, row);
    }
    // Settles an edit that filling the nested rows may have left open on the level's record,
    // before the next level is appended or the packet is taken.
    ds.CheckBrowseMode();
  }
  return ds.Data();
}

}  // namespace

void RegisterClassDefinitionMethods(TServerMethodTable& table) {
  // The packets are made by the engine; it is set up here, before any
  // connection's thread can ask.
  RegisterDataSetClasses();
  InitPacketEngine();

  table.Register("GetDOCdef", Guarded([](TServerCall& call) -> Variant {
    return DocDefPacket(ServiceData(call.Session), VarToStr(Arg(call, 0)));
  }));

  // GetUnitSource(OIDLabel, 0): [OID, label, text, Null, version]; Null for no unit.
  table.Register("GetUnitSource", Guarded([](TServerCall& call) -> Variant {
    // Takes the same two forms as a class reference: "#" and an OID, or a label. An empty key goes
    // to the label branch, and the size test keeps key[0] from being read then.
    const std::string key = Trim(VarToStr(Arg(call, 0)));
    TDataConnection& db = ServiceData(call.Session);
    const std::string select = "SELECT OID, LABEL, UNITTEXT, VERSION FROM DEF_UNITS WHERE ";
    auto rows = !key.empty() && key[0] == '#'
                    ? db.Rows(select + "OID = ?", {TSqlValue::OfInt(StrToInt64Def(key.substr(1), -1))})
                    : db.Rows(select + "LABEL = ?", {TSqlValue::OfText(AnsiToUtf8(key))});
    if (rows.empty()) return Variant::Null();
    const auto& r = rows[0];
    // The OID travels as decimal text, not as a number. The fourth element is a fixed Null that
    // keeps the version in fifth place.
    return VarArrayOf({Variant(IntToStr(r[0].Int)), ToVariant(r[1]), ToVariant(r[2]), Variant::Null(),
                       ToVariant(r[3])});
  }));

  // IStages(2, Kind, ObjectOID, SubKey): the stage rows of ten columns.
  table.Register("IStages", Guarded([](TServerCall& call) -> Variant {
    if (VarAsType(Arg(call, 0), varInteger).AsInteger() != 2)
      throw Exception("IStages: only mode 2 (read) is served");
    // The three arguments after the mode select the rows, and ORD with rowid settles their order,
    // so the reply lists the stages in a repeatable sequence.
    auto rows = ServiceData(call.Session)
                    .Rows("SELECT F0, F1, F2, F3, F4, F5, F6, F7, F8, F9 FROM SS_STAGES WHERE KIND = ? AND "
                          "OBJECTOID = ? AND SUBKEY = ? ORDER BY ORD, rowid",
                          {TSqlValue::OfInt(VarAsType(Arg(call, 1), varInteger).AsInteger()),
                           TSqlValue::OfText(AnsiToUtf8(VarToStr(Arg(call, 2)))),
                           TSqlValue::OfText(AnsiToUtf8(VarToStr(Arg(call, 3))))});
    // No stages is answered with Null rather than an empty array; otherwise the reply is an array
    // of rows, each an array of ten values F0 to F9.
    if (rows.empty()) return Variant::Null();
    std::vector<Variant> out;
    for (const auto& r : rows) {
      std::vector<Variant> row;
      for (const TSqlValue& v : r) row.push_back(ToVariant(v));
      out.push_back(VarArrayOf(row));
    }
    return VarArrayOf(out);
  }));

  // Adds two words to GetInfo. In both the word itself is argument 0 and the module's name
  // argument 1.
  ExtendGetInfo(table,
                {{"MODULE_VER2",
                  [](TServerCall& call) -> Variant {
                    // An older server does not know the word, and answers Null.
                    if (ServerSwitch(call.Session, "NO_MODULE_VER2") == "1") return Variant::Null();
                    auto rows = ServiceData(call.Session)
                                    .Rows("SELECT VERSION, VERSIONTEXT, VALIDFROM FROM SS_MODULE_VERSIONS WHERE MODULE = ?",
                                          {TSqlValue::OfText(AnsiToUtf8(VarToStr(Arg(call, 1))))});
                    if (rows.empty()) return Variant::Null();
                    const auto& r = rows[0];
                    Variant from = Variant::Null();
                    // SQLite may hand back a whole day as an integer and a day with a time as a
                    // float, so both are taken: 45000 and 45000.5 each become a date. A value of
                    // another kind leaves the date Null, while the version is still returned.
                    if (r[2].Kind == TSqlValue::Float || r[2].Kind == TSqlValue::Integer)
                      from = VarFromDateTime(r[2].Kind == TSqlValue::Float ? r[2].Real : double(r[2].Int));
                    return VarArrayOf({ToVariant(r[0]), ToVariant(r[1]), from});
                  }},
                 {"MODULE_VER", [](TServerCall& call) -> Variant {
                    auto rows = ServiceData(call.Session)
                                    .Rows("SELECT VERSION FROM SS_MODULE_VERSIONS WHERE MODULE = ?",
                                          {TSqlValue::OfText(AnsiToUtf8(VarToStr(Arg(call, 1))))});
                    // A module without a row has version 0, so this word answers a number where
                    // MODULE_VER2 answers Null.
                    return Variant(int32_t(rows.empty() ? 0 : rows[0][0].Int));
                  }}});
}
