// Part II of the configuration import: the configuration tables. For each
// table of the registry in restore order, the server rows of the imported
// modules (one select, all rows at once) are compared with the file's rows:
// rows the file lacks are deleted, differing rows updated, new ones
// inserted. File rows the server holds under a module that is not imported
// are found by one select (its OIDs in lists of 1000) and updated there. Each dataset's
// changes go in one apply per table, refusals through ReconcileError.
//
// What depends on a change having been applied waits for the apply: the
// child rows of a deleted DEF_METADATA or DEF_RESOURCE row, the database
// trigger of a deleted auto-trigger definition, and the update-log items;
// rows the server refused, and tables that failed, get none of them.
#include <unordered_set>

#include "client_dataset/client_dataset.h"
#include "foundation/language_dictionary.h"
#include "foundation/text_helpers.h"
#include "platform/db/fields.h"
#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "session/operation_manager.h"
#include "session/session.h"
#include "session/session_datasets.h"
#include "session/sys_class_defs.h"
#include "session/value_preview.h"
#include "shell/config_importer.h"
#include "shell/tables_config.h"

namespace {

// Splits OIDs into system objects below and customer objects from here up. BuildModuleSelect
// writes the same bound as text, and inRange must agree with it, or rows would be selected and
// then ignored.
constexpr int64_t kFirstCustomerObject = 1000000;
// OIDs per "in (...)" list.
constexpr size_t kOidChunk = 1000;
// The catalogue index of the auto-trigger class (DEF_TRIGGER).
constexpr Byte kTriggerClassIndex = 40;

// A missing field, Null or text that is no integer all give 0.
int64_t OidOf(TField* Field) {
  if (!Field || Field->IsNull()) return 0;
  return StrToInt64Def(Trim(Field->AsString()), 0);
}

// Takes a null field pointer as an empty text, so callers can pass the result of FindField
// unchecked.
std::string Text(TField* Field) { return Field && !Field->IsNull() ? Field->AsString() : std::string(); }

std::string ClassCaption(const TJ3SysClassDef* Class, const std::string& TableName) {
  if (!Class) return TableName;
  return Class->SingleName.empty() ? Class->TableName : Class->SingleName;
}

}  // namespace

// Builds one parenthesised condition that can follow an "and". 2500 OIDs give three lists, of
// 1000, 1000 and 500, joined by "or". An empty vector would give "()", which is no valid SQL, so
// both callers in this file test for emptiness first.
std::string OidCondition(const std::string& Column, const std::vector<int64_t>& Oids) {
  // Lists of at most 1000 OIDs, the most the other dialect takes in one list.
  std::string text = "(";
  for (size_t at = 0; at < Oids.size(); at += kOidChunk) {
    text += at ? " or " + Column + " in (" : Column + " in (";
    for (size_t i = at; i < Oids.size() && i < at + kOidChunk; ++i) text += (i > at ? ", " : "") + std::to_string(Oids[i]);
    text += ")";
  }
  return text + ")";
}

namespace {

// Turns a one-dimensional array of ordinals into a byte string for comparison. Any other shape or
// element type gives false, and Bytes may then be partly filled.
bool BytesOfArray(const Variant& V, std::string& Bytes) {
  if (!VarIsArray(V) || VarArrayDimCount(V) != 1) return false;
  Bytes.clear();
  for (int32_t i = VarArrayLowBound(V, 1); i <= VarArrayHighBound(V, 1); ++i) {
    const Variant b = VarArrayGet(V, {i});
    if (!VarIsOrdinal(b)) return false;
    // Only the low eight bits count, so an element of -1 and one of 255 give the same byte.
    Bytes.push_back(static_cast<char>(b.AsInteger() & 0xFF));
  }
  return true;
}

bool IsNothing(const Variant& V) { return VarIsNull(V) || VarIsEmpty(V); }

}  // namespace

// ---- helpers -----------------------------------------------------------------------------

std::unique_ptr<TAdminCDS> TConfigImporter::OpenAdmin(const std::string& Sql) {
  auto ds = std::make_unique<TAdminCDS>(nullptr, Session());
  // -1 asks for all rows at once. SyncTable needs the full set in memory, since a row not yet
  // fetched would look like one the server lacks.
  ds->SetPacketRecords(-1);
  ds->SetCommandText(Sql);
  ds->Open();
  return ds;
}

// A refusal can come back as data and not as an exception. With a low bound of 0, element 0 holds
// the code and element 3 the message; -1 is turned into an exception, and a reply of another shape
// or code passes as success.
void TConfigImporter::ExecAdmin(TAdminCDS& DataSet, const std::string& Sql) {
  const Variant reply = DataSet.DataRequest(VarArrayOf({Variant("EXECSQL"), Variant(Sql), Variant::Null()}));
  if (VarIsArray(reply) && VarArrayHighBound(reply, 1) >= VarArrayLowBound(reply, 1) + 3) {
    const int32_t lo = VarArrayLowBound(reply, 1);
    const Variant code = VarArrayGet(reply, {lo});
    if (VarIsOrdinal(code) && code.AsInteger() == -1) throw Exception(VarToStr(VarArrayGet(reply, {lo + 3})));
  }
}

bool TConfigImporter::IsRootItem(TDataSet& Row) {
  TField* f = Row.FindField("PARENTOID");
  // In a table without a PARENTOID column every row counts as a root.
  return !f || f->IsNull();
}

bool TConfigImporter::IsChildItem(TDataSet& Row) { return !IsRootItem(Row); }

// Null and the empty string count as equal, so a field that differs only in this way causes no
// update. Null against 0 does differ, because 0 has the text "0". An array equals only another
// array with the same bytes.
bool TConfigImporter::SameFieldValue(const Variant& A, const Variant& B) {
  if (VarIsArray(A) || VarIsArray(B)) {
    std::string a, b;
    return BytesOfArray(A, a) && BytesOfArray(B, b) && a == b;
  }
  const bool nullA = IsNothing(A), nullB = IsNothing(B);
  if (nullA && nullB) return true;
  if (nullA) return VarToStr(B).empty();
  if (nullB) return VarToStr(A).empty();
  // Values whose types cannot be compared make the comparison throw; their texts then decide.
  try {
    return VarSameValue(A, B);
  } catch (const std::exception&) {
    return VarToStr(A) == VarToStr(B);
  }
}

bool TConfigImporter::SameField(TField& A, TField& B) {
  // Blobs and memos compare by their bytes; Null is the empty value.
  if (A.IsBlob() || B.IsBlob()) return Text(&A) == Text(&B);
  return SameFieldValue(A.Value(), B.Value());
}

// ---- the reconcile handler ----------------------------------------------------------------

void TConfigImporter::ReconcileError(TClientDataSet* DataSet, EReconcileError& E) {
  // SyncTablePart reads this set after the apply and holds back the follow-ups of the OIDs in it,
  // so the OID must be noted in the same text form as in FPendingDeletes.
  if (DataSet)
    if (TField* oid = DataSet->FindField("OID")) FRefusedOids.insert(Text(oid));
  LogText("   " + LocalizeMessage(RU("ОШИБКА ")) + LocalizeMessage(E.Message()), okError);
  std::string stack;
  if (Session() && Session()->IsConnected()) {
    // The stack is an extra: if fetching it fails, the refusal logged above still stands and the
    // apply goes on.
    try {
      stack = VarToStr(Session()->GetInfo("EXCEPTIONSTACK", Variant::Null(), Variant::Null(), Variant::Null()));
    } catch (const std::exception&) {
      stack.clear();
    }
  }
  if (!stack.empty()) {
    LogText("<error SQL>", okError);
    LogText(stack, okError);
    LogText("", okError);
  }
}

// ---- part II -----------------------------------------------------------------------------

std::string TConfigImporter::BuildModuleSelect(const TTableConfig& Entry, bool WithModules) {
  // Every select below ends inside a where clause, because SyncTablePart and SyncTable append
  // further " and ..." conditions to the text.
  const std::string range = SystemModules ? " < 1000000" : " >= 1000000";
  std::string modules;
  for (Integer i = 0; i < ModuleCount(); ++i) {
    int64_t value = 0;
    // Only the parsed integer reaches the SQL text; a module OID that is no integer stops the
    // table with an exception.
    if (!ParseModuleOid(ModuleAt(i), value)) throw Exception(RU("OID модуля не является целым числом: \"") + ModuleAt(i) + "\"");
    modules += (modules.empty() ? "" : ", ") + std::to_string(value);
  }
  // With no module to limit to, no row is of an imported module.
  if (modules.empty()) modules = "NULL";
  const std::string& table = Entry.DbTableName;
  // A module row is its own module, so its OID is selected again as MODULE_OID. The OID range is
  // not put into this select; inRange still applies it row by row. The "1 = 1" gives later
  // conditions a where to follow.
  if (table == "DEF_MODULES")
    return "select A.*, OID AS MODULE_OID from DEF_MODULES A" +
           (WithModules ? " where A.OID in (" + modules + ")" : std::string(" where (1 = 1)"));
  if (Trim(Entry.ModuleJoinTable).empty())
    return "select A.* from " + table + " A where A.OID" + range +
           (WithModules ? " and A.MODULE_OID in (" + modules + ")" : std::string());
  // The module is two joins away here, through topic and book, which the single join of the
  // general case cannot express.
  if (table == "DEF_HELP_SEEALSO")
    return "select A.*, D.MODULE_OID AS MODULE_OID from DEF_HELP_SEEALSO A left join DEF_HELP_TOPIC B on "
           "B.OID=A.TOPICOID left join DEF_HELP_BOOK D on D.OID = B.BOOK_OID where A.OID" +
           range + (WithModules ? " and D.MODULE_OID in (" + modules + ")" : std::string());
  if (table == "DEF_TRIGGER_FIELD")
    return "select A.*, D.MODULE_OID AS MODULE_OID from DEF_TRIGGER_FIELD A left join DEF_TRIGGER_ACTION B on "
           "B.OID=A.ACTION_OID left join DEF_TRIGGER D on D.OID = B.TRIGGER_OID where A.OID" +
           range + (WithModules ? " and D.MODULE_OID in (" + modules + ")" : std::string());
  const std::string withModules = WithModules ? " and B.MODULE_OID in (" + modules + ")" : std::string();
  // The (+) form is Oracle's outer join, equal to the left join below. Rows whose parent is
  // missing come with a null module when WithModules is false; the module condition drops them
  // when it is true.
  if (ImportServerType() == dstOracle)
    return "select A.*, B.MODULE_OID AS MODULE_OID from " + table + " A, " + Entry.ModuleJoinTable +
           " B where B.OID(+) = A." + Entry.ModuleJoinField + " and A.OID" + range + withModules;
  return "select A.*, B.MODULE_OID AS MODULE_OID from " + table + " A left join " + Entry.ModuleJoinTable +
         " B on B.OID = A." + Entry.ModuleJoinField + " where A.OID" + range + withModules;
}

void TConfigImporter::UpdateDictionaries(TClientDataSet& Set, Integer Mode) {
  Log("", 0);
  Log(RU("II. ОБНОВЛЕНИЕ СЛОВАРНОЙ СИСТЕМЫ"), 1);
  Log("", 0);
  std::shared_ptr<TTablesConfigEnumerator> entries = TablesConfig().GetEnumerator();
  Integer n = 0;
  for (int32_t i = 0; i < entries->Count(); ++i) {
    const TTableConfig& entry = *entries->Items(i);
    if (!IsSyncedTable(entry)) continue;
    // Counted before the rows are unpacked, so a table missing from the source still uses up its
    // number in the log.
    ++n;
    OperationManager().Step(LocalizeMessage(RU("Обновляются [EN=Process ")) + entry.Caption + "...", true);
    // Filled by UnpackTable alongside the rows: SyncTable looks up a file row's module here by the
    // row's position.
    std::vector<std::string> rowModules;
    std::unique_ptr<TClientDataSet> rows = UnpackTable(Set, entry.XcTableName, &rowModules);
    const std::string heading = std::to_string(n) + ". " + entry.Caption;
    if (!rows) {
      LogText(heading + RU("  НЕ НАЙДЕНО В ИСТОЧНИКЕ"), 1);
      Log("", 0);
      continue;
    }
    LogText(heading, 1);
    Log("", 0);
    try {
      // Roots are applied before the child rows are even selected. New children thus find their
      // parents in place, and the children of deleted roots are already gone from the second
      // select.
      if (entry.DbTableName == "DEF_METADATA") {
        SyncTablePart(entry, *rows, rowModules, " and A.PARENTOID is null", IsRootItem, Mode);
        SyncTablePart(entry, *rows, rowModules, " and A.PARENTOID is not null", IsChildItem, Mode);
      } else {
        SyncTablePart(entry, *rows, rowModules, "", {}, Mode);
      }
    } catch (const std::exception& e) {
      // The items noted for a failed table must not reach the update log.
      FPendingItems.clear();
      LogText(LocalizeMessage(RU("   ОШИБКА ОБРАБОТКИ ")) + entry.DbTableName + ": " + e.what(), okError);
    }
  }
  OperationManager().Step(LocalizeMessage(RU("Обновляем автоматические тригерры[EN=Update auto triggers")), false);
  try {
    const TTableConfig* triggers = TablesConfig().Find("DEF_TRIGGER");
    if (!triggers) return;
    // Selected afresh after all tables are done, so that the definitions inserted or changed above
    // are included.
    std::unique_ptr<TAdminCDS> rows = OpenAdmin(BuildModuleSelect(*triggers, true));
    TField* oid = rows->FieldByName("OID");
    for (rows->First(); !rows->Eof(); rows->Next()) {
      const std::string id = Text(oid);
      // One try for each trigger, so a failing one is logged and the rest still run.
      try {
        ApplyAutoTrigger(id, Mode);
      } catch (const std::exception& e) {
        LogText(LocalizeMessage(RU("   Ошибка применения автотриггера ")) + id + ": " + e.what(), okError);
      }
    }
  } catch (const std::exception& e) {
    LogText(e.what(), okError);
  }
}

void TConfigImporter::SyncTablePart(const TTableConfig& Entry, TClientDataSet& FileRows,
                                    const std::vector<std::string>& RowModules, const std::string& Condition,
                                    const std::function<bool(TDataSet&)>& RowFilter, Integer Mode) {
  // These members are shared with SyncTable and ReconcileError and describe one table part only;
  // leftovers from a part that threw would otherwise be acted on here.
  FRefusedOids.clear();
  FPendingDeletes.clear();
  FPendingItems.clear();
  std::unique_ptr<TAdminCDS> server = OpenAdmin(BuildModuleSelect(Entry, true) + Condition);
  const Integer n = SyncTable(*server, FileRows, RowModules, Mode, RowFilter, Entry.UpdateType, Entry);
  Log("", 0);
  LogText(RU("(Изменений:") + std::to_string(n) + ")", 0);
  Log("", 0);
  // SyncTable only changes rows in memory, in the server dataset and, for rows held under other
  // modules, in FOther. Either one may have something to send.
  const bool pending = server->ChangeCount() > 0 || (FOther && FOther->ChangeCount() > 0);
  // In mode 3 the changes have been found and logged, but are dropped with the datasets and not
  // applied.
  if (Mode != 3 && pending) {
    const Integer entry = LogText(RU("Сохранение изменений в таблицу \"") + Entry.DbTableName + "\"", 0);
    OperationManager().Step(LocalizeMessage(RU("Изменение словарей: [EN=Update ")) + Entry.Caption, true);
    const auto handler = [this](TClientDataSet* DataSet, EReconcileError& E, TUpdateKind, TReconcileAction&) {
      ReconcileError(DataSet, E);
    };
    Integer errors = 0;
    for (TClientDataSet* ds : {static_cast<TClientDataSet*>(server.get()), static_cast<TClientDataSet*>(FOther.get())}) {
      if (!ds) continue;
      // Leaves any open edit before the handler is set and the changes are sent.
      ds->CheckBrowseMode();
      ds->OnReconcileError = handler;
      // -1 sets no limit on errors: a refused row goes to the handler and the others are still
      // applied. The result is the number of refusals.
      errors += ds->ApplyUpdates(-1);
    }
    if (errors > 0 && Entry.DbTableName != "DEF_METADATA")
      LogText(RU("   ОШИБОК:") + std::to_string(errors), okError);
    else
      AppendToLogEntry(entry, "   OK");
  }
  // Freed only after the apply, since it carries changes of its own.
  FOther.reset();
  // What waits for the apply, for the deletions the server took.
  const bool withChildren = Entry.DbTableName == "DEF_METADATA" || Entry.DbTableName == "DEF_RESOURCE";
  std::vector<int64_t> children;
  std::vector<std::string> triggers;
  const TJ3SysClassDef* cls = SysClassDefs().FindByTableName(Entry.DbTableName);
  for (const auto& [oid, name] : FPendingDeletes) {
    // A refused deletion leaves the row on the server, so its children and its trigger must stay
    // as well.
    if (FRefusedOids.count(oid)) continue;
    if (withChildren) children.push_back(StrToInt64Def(oid, 0));
    if (cls && cls->ClassIndex == kTriggerClassIndex) triggers.push_back(name);
  }
  FPendingDeletes.clear();
  // The children are removed by one direct statement rather than through the dataset. The
  // emptiness test also keeps OidCondition from building an empty list.
  if (withChildren && Mode != 3 && !children.empty())
    ExecAdmin(*server, "delete from " + Entry.DbTableName + " where " + OidCondition("PARENTOID", children));
  SaveUpdateLogItems(FRefusedOids);
  // DropTrigger is called in mode 3 too and gets the mode as an argument. A trigger that fails is
  // logged without stopping the next.
  for (const std::string& name : triggers) {
    try {
      DropTrigger(name, Mode);
    } catch (const std::exception& e) {
      LogText(LocalizeMessage(RU("   Ошибка применения автотриггера ")) + name + ": " + e.what(), okError);
    }
  }
}

// Mode is the table's follow-up's business (SyncTablePart): rows change here alike in every mode.
Integer TConfigImporter::SyncTable(TClientDataSet& ServerRows, TClientDataSet& FileRows,
                                   const std::vector<std::string>& RowModules, Integer /*Mode*/,
                                   const std::function<bool(TDataSet&)>& RowFilter, Integer UpdateType,
                                   const TTableConfig& Entry) {
  // UpdateRecord and InsertRecord raise the running total in Changes; the difference at the end is
  // this call's result.
  const Integer before = Changes;
  const std::string& table = Entry.DbTableName;
  // Child items of DEF_METADATA too: the catalogue gives the table's first class.
  const TJ3SysClassDef* cls = SysClassDefs().FindByTableName(table);
  auto inRange = [this](int64_t oid) { return SystemModules ? oid < kFirstCustomerObject : oid >= kFirstCustomerObject; };

  TField* fileOid = FileRows.FieldByName("OID");
  std::unordered_set<int64_t> fileOids;
  // Taken without RowFilter, so a server row is kept if its OID occurs anywhere in the file's
  // table, whether as root or child.
  for (FileRows.First(); !FileRows.Eof(); FileRows.Next()) fileOids.insert(OidOf(fileOid));

  ServerRows.SetIndexFieldNames("OID");
  TField* serverOid = ServerRows.FieldByName("OID");
  TField* serverModule = ServerRows.FindField("MODULE_OID");

  // Deletions: server rows of the imported modules that the file lacks.
  ServerRows.First();
  // Delete leaves the cursor on the following row, so Next is called only for rows that stay;
  // calling it after a deletion would skip one.
  while (!ServerRows.Eof()) {
    const int64_t oid = OidOf(serverOid);
    // A row stays if it is outside the range being imported, belongs to a module not imported, or
    // is in the file.
    if (!inRange(oid) || !HasModule(Text(serverModule)) || fileOids.count(oid)) {
      ServerRows.Next();
      continue;
    }
    LogText(LocalizeMessage(RU("Удален: ")) + DescribeRow(ServerRows), okAlert);
    Log("", 0);
    // The OID, name and version must be read before Delete, while the row is still current. The
    // drop of a trigger waits in this list with its name.
    FPendingDeletes.emplace_back(std::to_string(oid), FieldText(&ServerRows, "NAME"));
    LogUpdateItem(0, cls, "", FieldText(&ServerRows, "VERSION"), &ServerRows, nullptr);
    ServerRows.Delete();
  }

  // The module whose update list applies: the server row found for the
  // file row; for a row the imported modules' server rows lack, the module
  // record the file row came from, else its own MODULE_OID, else the one
  // module of the file. (Where the server dataset happens to stand says
  // nothing of the row in a file of several modules.)
  TField* fileModule = FileRows.FindField("MODULE_OID");
  size_t fileRow = 0;
  auto moduleNow = [&](bool Located) -> std::string {
    if (Located && serverModule && !serverModule->IsNull()) return Text(serverModule);
    // The bound check allows for a list shorter than the rows; an empty entry falls through to the
    // row's own MODULE_OID.
    if (fileRow < RowModules.size() && !RowModules[fileRow].empty()) return RowModules[fileRow];
    if (fileModule && !fileModule->IsNull()) return Text(fileModule);
    return ModuleCount() == 1 ? ModuleAt(0) : std::string();
  };
  auto passes = [&]() { return !RowFilter || RowFilter(FileRows); };

  // One select finds the file rows held under other modules.
  std::vector<int64_t> missing;
  for (FileRows.First(); !FileRows.Eof(); FileRows.Next()) {
    if (!passes()) continue;
    const int64_t oid = OidOf(fileOid);
    // Deletions are done by now, so what Locate fails to find is either new or held under another
    // module; the select below tells which.
    if (inRange(oid) && !ServerRows.Locate("OID", Variant(oid), {})) missing.push_back(oid);
  }
  // A table part that threw may have left its dataset here.
  FOther.reset();
  if (!missing.empty()) {
    // Selected without the module limit, which is why the OIDs must narrow it.
    FOther = OpenAdmin(BuildModuleSelect(Entry, false) + " and " + OidCondition("A.OID", missing));
    FOther->SetIndexFieldNames("OID");
  }

  TField* fileParent = Entry.ParentField.empty() ? nullptr : FileRows.FindField(Entry.ParentField);
  // fileRow grows in the loop header, so rows left by "continue" count too. Moving it into the
  // body would shift every later row to another row's module.
  for (FileRows.First(); !FileRows.Eof(); FileRows.Next(), ++fileRow) {
    if (!passes()) continue;
    const int64_t oid = OidOf(fileOid);
    OperationManager().ProcessMessages();
    if (!inRange(oid)) continue;
    const std::string oidText = std::to_string(oid), parent = Text(fileParent);
    if (ServerRows.Locate("OID", Variant(oid), {})) {
      // Only UpdateType 1 lets existing rows be changed; inserts and deletions do not depend on
      // it. moduleNow(true) reads the row Locate has just found. The 1 stands for an update and
      // the 2 further down for an insert, as in LogUpdateItem, where 0 is a deletion.
      if (UpdateType == 1 && UpdateListAllows(moduleNow(true), Entry, oidText, parent, 1, cls))
        UpdateRecord(FileRows, ServerRows, cls, table);
      continue;
    }
    if (FOther && FOther->Locate("OID", Variant(oid), {})) {
      // Held under a module that is not imported: updated there.
      if (UpdateType == 1 && UpdateListAllows(moduleNow(false), Entry, oidText, parent, 1, cls))
        UpdateRecord(FileRows, *FOther, cls, table);
      continue;
    }
    // An inserted row joins ServerRows at once, so a second file row with the same OID is found by
    // Locate and treated as an update.
    if (UpdateListAllows(moduleNow(false), Entry, oidText, parent, 2, cls))
      InsertRecord(FileRows, ServerRows, cls, table);
  }
  return Changes - before;
}

// Compares field by field and opens the edit only at the first difference, so an equal row adds no
// change to the apply and no line to the log. Returns whether the row was changed.
bool TConfigImporter::UpdateRecord(TDataSet& FileRow, TDataSet& ServerRow, const TJ3SysClassDef* Class,
                                   const std::string& TableName) {
  // Noted before any comparison, so it works even if the enum row itself is unchanged. The
  // DEF_ENUM_V rows use the set, so their table has to come after DEF_ENUM.
  if (TableName == "DEF_ENUM") {
    TField* overwrite = FileRow.FindField("OVERWRITE_DD");
    if (overwrite && !overwrite->IsNull() && overwrite->AsInteger() == 1)
      OverwriteEnumOids.insert(std::to_string(OidOf(FileRow.FindField("OID"))));
  }
  std::string fileVersion, serverVersion, message;
  const bool older = !CheckVersion(FileRow, ServerRow, fileVersion, serverVersion, message);
  const bool datesToo = TableName == "DEF_ENUM_V" &&
                        OverwriteEnumOids.count(std::to_string(OidOf(FileRow.FindField("ENUM_OID")))) > 0;
  bool changed = false;
  for (Integer i = 0; i < FileRow.FieldCount(); ++i) {
    TField* from = FileRow.Fields()->Fields(i);
    const std::string name = from->FieldName();
    const std::string upper = AnsiUpperCase(name);
    // D_BEG and D_END are let through the skip list only for values of an enum whose file row has
    // OVERWRITE_DD = 1; otherwise the server's dates stay if the list names them.
    if (IsUpdateSkipped(TableName, name) && !(datesToo && (upper == "D_BEG" || upper == "D_END"))) continue;
    TField* to = ServerRow.FindField(name);
    if (!to || SameField(*to, *from)) continue;
    if (!changed) {
      ServerRow.Edit();
      changed = true;
    }
    // A field may be marked read-only in the dataset, which would refuse the assignment.
    to->SetReadOnly(false);
    if (from->IsNull()) to->Clear();
    else if (to->IsBlob() || from->IsBlob()) to->SetAsString(from->AsString());
    else to->SetValue(from->Value());
  }
  if (!changed) return false;
  LogText(ChangedItemText(FileRow, ClassCaption(Class, TableName)), 0);
  // An older file version is only reported; the row is still updated.
  if (older) LogText(message, okAlert);
  ServerRow.Post();
  LogUpdateItem(1, Class, fileVersion, serverVersion, &ServerRow, &FileRow);
  ++Changes;
  return true;
}

void TConfigImporter::InsertRecord(TDataSet& FileRow, TDataSet& ServerRows, const TJ3SysClassDef* Class,
                                   const std::string& TableName) {
  // The update-log item needs a class; a table without one gets only a plain log line.
  if (Class) {
    LogText(NewItemText(FileRow, ClassCaption(Class, TableName)), 0);
    // Noted before Append, with an empty server version, because there is no server row yet.
    LogUpdateItem(2, Class, FieldText(&FileRow, "VERSION"), "", &ServerRows, &FileRow);
  } else {
    LogText(RU("Добавление записи в таблицу \"") + TableName + "\"", 0);
  }
  ServerRows.Append();
  for (Integer i = 0; i < FileRow.FieldCount(); ++i) {
    TField* from = FileRow.Fields()->Fields(i);
    const std::string name = from->FieldName();
    if (IsInsertSkipped(TableName, name)) continue;
    TField* to = ServerRows.FindField(name);
    if (!to) continue;
    to->SetReadOnly(false);
    // S_S is set to 1 whatever the file holds.
    if (AnsiUpperCase(name) == "S_S") to->SetAsInteger(1);
    else if (from->IsNull()) to->Clear();
    else if (to->IsBlob() || from->IsBlob()) to->SetAsString(from->AsString());
    else to->SetValue(from->Value());
    std::string line(1, ' ');
    // The preview is read back from the target field, so the log shows the value as the dataset
    // took it.
    line.append(to->DisplayLabel()).append(" = ").append(FieldValuePreview(to));
    LogText(line, 0);
  }
  ServerRows.Post();
  Log("", 0);
  ++Changes;
}
