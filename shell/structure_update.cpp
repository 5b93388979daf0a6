// Part I of the configuration import: the database structure. The file's
// DEF_METADATA rows describe tables (with their columns, keys and indexes as
// child rows), views, procedures, functions, triggers, sequences and patch
// scripts. Each root row is taken with its children into the work dataset,
// compared with what the server answers to "READMETAONE" for that object,
// and the DDL of the differences is run (or, in mode 3, logged).
#include <memory>

#include "client_dataset/client_dataset.h"
#include "foundation/language_dictionary.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "session/operation_manager.h"
#include "session/session.h"
#include "session/session_datasets.h"
#include "shell/config_importer.h"
#include "shell/ddl_script.h"
#include "shell/metadata_model.h"

namespace {

// Roots with an OID from here up get the extra server look-ups in UpdateMetadataItem. The query
// there repeats the number as text, so the two must change together.
constexpr int64_t kFirstCustomerObject = 1000000;

// Patches that run before and after the structure items.
constexpr Integer kPatchBefore = 100, kPatchAfter = 101;

// A Kind of 100 or 101 takes only the roots of that same item type; any other Kind, such as the 0
// UpdateStructure passes, takes all the rest. So a root falls into exactly one of the three
// passes.
bool MatchesPass(Integer ItemType, Integer Kind) {
  if (Kind == kPatchBefore || Kind == kPatchAfter) return ItemType == Kind;
  return ItemType != kPatchBefore && ItemType != kPatchAfter;
}

std::unique_ptr<TClientDataSet> NewWorkDataSet(TClientDataSet& Description) {
  auto work = std::make_unique<TClientDataSet>(nullptr);
  TFieldDefs& defs = *work->FieldDefs();
  // Field for field, so that CopyItemRow can copy by position.
  for (Integer i = 0; i < Description.FieldCount(); ++i) {
    TField* f = Description.Fields()->Fields(i);
    defs.Add(f->FieldName(), f->DataType(), f->Size());
  }
  // Added after the description's own fields, so the positions CopyItemRow relies on do not shift.
  // UpdateMetadataItem writes both fields by name and needs them even when the file lacks them.
  if (!Description.FindField("CUST_MF_FLAG")) defs.Add("CUST_MF_FLAG", ftInteger);
  if (!Description.FindField("CUST_MF_FILTER")) defs.Add("CUST_MF_FILTER", ftString, 255);
  work->CreateDataSet();
  work->SetLogChanges(false);
  return work;
}

// The root OID as a 64-bit integer; 0 when the text is none.
int64_t RowOID(TField* Field) {
  // Null, blank or non-numeric text gives 0, which is below kFirstCustomerObject, so such a root
  // skips the server look-ups.
  if (!Field || Field->IsNull()) return 0;
  return StrToInt64Def(Trim(Field->AsString()), 0);
}

}  // namespace

void TConfigImporter::UpdateStructure(TClientDataSet& Set, Integer Mode) {
  OperationManager().Step(LocalizeMessage(RU("Подготовка обновления структуры БД[EN=Preparing metadata update")),
                          true);
  Log("", 0);
  Log(RU("I. ОБНОВЛЕНИЕ СТРУКТУРЫ БД"), 1);
  Log("", 0);
  const Integer entry = Log(RU("Распаковка описания метаданных из файла"), 0);
  std::unique_ptr<TClientDataSet> description = UnpackTable(Set, "DEF_METADATA");
  AppendToLogEntry(entry, "   OK");
  if (!description || description->IsEmpty()) {
    Log(RU("Нет обновлений метаданных. Пропущено."), 0);
    return;
  }
  // The order must be set before the walk below: FChildren keeps record numbers, which hold only
  // while the sorting stays the same. It also decides which items a pass handles first.
  description->SetIndexFieldNames("ITEMTYPE;ITEMINDEX");
  std::unique_ptr<TClientDataSet> work = NewWorkDataSet(*description);
  // Children by the root's OID as text, in description order: one walk in
  // place of one per root.
  FChildren.clear();
  TField* parent = description->FieldByName("PARENTOID");
  for (description->First(); !description->Eof(); description->Next()) {
    const std::string key = parent->AsString();
    if (!key.empty()) FChildren.emplace(key, description->RecNo());
  }
  // Declared after description and work, so it is destroyed before them on every later way out,
  // exceptions included, and the members are not left pointing at freed datasets.
  struct TForget {
    TConfigImporter& I;
    ~TForget() {
      I.FDescription = nullptr;
      I.FWork = nullptr;
      I.FChildren.clear();
      I.ForgetTablesAndViews();
    }
  } forget{*this};
  FDescription = description.get();
  FWork = work.get();
  FMode = Mode;
  Log(RU("Выполнение скриптов до обновления метаданных"), 0);
  UpdateMetadataPass(kPatchBefore);
  Log(RU("Обновление метаданных"), 0);
  UpdateMetadataPass(0);
  Log(RU("Выполнение скриптов после обновления метаданных"), 0);
  UpdateMetadataPass(kPatchAfter);
}

// Gathers each matching root with its children in FWork, root row first, and hands that small
// dataset to UpdateMetadataItem. The fields fetched before the loop follow the cursor, so they
// read whichever record the description stands on.
void TConfigImporter::UpdateMetadataPass(Integer Kind) {
  if (!FDescription || !FWork) return;
  TClientDataSet& d = *FDescription;
  TField* parent = d.FieldByName("PARENTOID");
  TField* type = d.FieldByName("ITEMTYPE");
  TField* oid = d.FieldByName("OID");
  for (d.First(); !d.Eof(); d.Next()) {
    if (!parent->AsString().empty() || !MatchesPass(type->AsInteger(), Kind)) continue;
    const Integer at = d.RecNo();
    // The child loop moves the cursor of the very dataset the outer loop walks. With a root at
    // record 3 and children at 10 and 11, Next would otherwise go on from 11 and pass over the
    // roots between. The guard puts the cursor back on an exception too.
    struct TBack {
      TClientDataSet& D;
      Integer At;
      ~TBack() { D.SetRecNo(At); }
    } back{d, at};
    FWork->EmptyDataSet();
    CopyItemRow();
    auto range = FChildren.equal_range(oid->AsString());
    for (auto it = range.first; it != range.second; ++it) {
      d.SetRecNo(it->second);
      CopyItemRow();
    }
    d.SetRecNo(at);
    UpdateMetadataItem(*FWork, FMode, Kind == kPatchBefore || Kind == kPatchAfter);
  }
  // Runs once, after the last root, even when the file holds no patches of this kind.
  if (Kind == kPatchAfter) CompileAllOracle(FMode);
}

void TConfigImporter::CopyItemRow() {
  if (!FDescription || !FWork) return;
  FWork->Append();
  // The shorter field list sets the count. With 20 description fields and 22 in the work dataset,
  // 20 are copied and the two added fields stay null.
  const Integer n = std::min(FDescription->FieldCount(), FWork->FieldCount());
  for (Integer i = 0; i < n; ++i) FWork->Fields()->Fields(i)->SetValue(FDescription->Fields()->Fields(i)->Value());
  FWork->Post();
}

// Builds one model from the file's rows and one from the server's answer, compares them and runs
// the DDL the file's model yields. For a customer object the server's own settings and child rows
// are first folded into Work, which must happen before LoadFromDataSet reads it.
void TConfigImporter::UpdateMetadataItem(TClientDataSet& Work, Integer Mode, bool IncludePatches) {
  TField* parent = Work.FieldByName("PARENTOID");
  int64_t rootOid = 0;
  for (Work.First(); !Work.Eof(); Work.Next())
    if (parent->IsNull()) {
      rootOid = RowOID(Work.FieldByName("OID"));
      break;
    }
  // Without a parentless row rootOid stays 0 and the first row stands in for the root.
  if (Work.Eof()) Work.First();
  if (!NewDatabase && rootOid >= kFirstCustomerObject) {
    // The OID reaches the text only as an integer.
    const std::string id = std::to_string(rootOid);
    std::unique_ptr<TClientDataSet> server = ServerMetadataRows("OID = " + id);
    if (server && !server->IsEmpty()) {
      std::string fileVersion, serverVersion, message;
      // A failed version check only adds a warning to the log; the update goes on.
      if (!CheckVersion(Work, *server, fileVersion, serverVersion, message))
        LogText(message + "; " + DescribeRow(Work), okAlert);
      TField* flag = server->FindField("CUST_MF_FLAG");
      if (flag && !flag->IsNull() && flag->AsInteger() == 1) {
        // A multi-organisation setting made on the server survives the update.
        TField* filter = server->FindField("CUST_MF_FILTER");
        // Work still stands on the root row here, so the flag and filter land on the root and not
        // on a child.
        Work.Edit();
        Work.FieldByName("CUST_MF_FLAG")->SetAsInteger(1);
        Work.FieldByName("CUST_MF_FILTER")->SetValue(filter ? filter->Value() : Variant::Null());
        Work.Post();
      }
    }
    // Append moves the cursor, so the root's place is kept for the return after the loop.
    const TBookmark root = Work.Bookmark();
    std::unique_ptr<TClientDataSet> system = ServerMetadataRows("OID < 1000000 and PARENTOID = " + id);
    if (system)
      for (system->First(); !system->Eof(); system->Next()) {
        Work.Append();
        // Matched by name, since the select's columns need not come in Work's order; a field the
        // server lacks stays null.
        for (Integer i = 0; i < Work.FieldCount(); ++i) {
          TField* to = Work.Fields()->Fields(i);
          if (TField* from = system->FindField(to->FieldName())) to->SetValue(from->Value());
        }
        Work.Post();
      }
    Work.GotoBookmark(root);
  }
  TMetadata fileModel(nullptr, ModelSession());
  fileModel.LoadFromDataSet(&Work, &OperationLog());
  std::string name;
  Integer itemType = 0;
  if (fileModel.TableCount() > 0) {
    TMDTable* table = fileModel.Tables(0);
    name = ResolveTableName(table->Name, table->HasOrgColumn());
    itemType = 1;
  } else {
    // The model's load reorders the dataset: read the root again.
    for (Work.First(); !Work.Eof(); Work.Next())
      if (parent->IsNull()) break;
    if (Work.Eof()) Work.First();
    name = FieldText(&Work, "ITEMNAME");
    TField* type = Work.FindField("ITEMTYPE");
    itemType = type && !type->IsNull() ? type->AsInteger() : 0;
    if (itemType == 1) name = ResolveTableName(name, false);
  }
  OperationManager().Step(LocalizeMessage(RU("Сравнение метаданных: [EN=Comparing metadata: ")) + name, true);
  // The name has been through ResolveTableName if the item is a table (type 1), so the server is
  // asked for the resolved name and not the file's.
  std::unique_ptr<TClientDataSet> serverSet = ReadMetaOne(itemType, name);
  TMetadata serverModel(nullptr, ModelSession());
  serverModel.LoadFromDataSet(serverSet.get(), &OperationLog());
  const TDraskServerType type = ImportServerType();
  fileModel.CompareWith(&serverModel, type, false, &OperationLog(), false);
  TDDLLines lines;
  fileModel.GenerateScript(lines, IncludePatches, type);
  // No lines means nothing to change: the item ends here without an update step or a script.
  if (lines.empty()) return;
  OperationManager().Step(LocalizeMessage(RU("Обновление метаданных: [EN=Updating metadata: ")) + name, true);
  RunItemScript(serverSet.get(), lines, Mode);
}

std::unique_ptr<TClientDataSet> TConfigImporter::ServerMetadataRows(const std::string& Condition) {
  auto ds = std::make_unique<TAdminCDS>(nullptr, Session());
  ds->SetCommandText("select * from DEF_METADATA where " + Condition);
  ds->Open();
  return ds;
}

std::unique_ptr<TClientDataSet> TConfigImporter::ReadMetaOne(Integer ItemType, const std::string& Name) {
  auto ds = std::make_unique<TAdminCDS>(nullptr, Session());
  // The request goes first: Open then reads the result it left on the provider.
  ds->DataRequest(VarArrayOf({Variant("READMETAONE"), Variant(ItemType), Variant(Name)}));
  ds->Open();
  return ds;
}

void TConfigImporter::RunItemScript(TClientDataSet* ServerSet, const TDDLLines& Lines, Integer Mode) {
  // The cast gives null for a dataset of another class; the one UpdateMetadataItem passes comes
  // from ReadMetaOne, which creates a TAdminCDS.
  RunScript(dynamic_cast<TAdminCDS*>(ServerSet), Lines, Mode);
}
