// The update lists of part II: per module, the objects an import may change
// (ACTION 0 lists) or must leave alone (the other lists). A refused object
// refuses the rows of its detail tables too; an object an include list
// allows allows them (an enumeration's values come with the enumeration);
// deletions are never filtered.
//
// Each module's lists are read once per import, and what they decided is
// kept for the whole import, whichever module decided it: a file of
// several modules walks a detail table in file order, so its rows switch
// between modules, and a refusal must still hold when the detail row comes
// after another module's rows. A detail row is refused when its master was
// refused under any module (OIDs are unique across modules; a row held on
// the server under one module may come in the file of another).
#include "client_dataset/client_dataset.h"
#include "platform/db/fields.h"
#include "platform/strfunc.h"
#include "session/session.h"
#include "session/session_datasets.h"
#include "session/sys_class_defs.h"
#include "shell/config_importer.h"
#include "shell/tables_config.h"

const TConfigImporter::TUpdateListState& TConfigImporter::LoadUpdateList(const std::string& Module) {
  const auto known = UpdateLists.find(Module);
  if (known != UpdateLists.end()) return known->second;
  TUpdateListState& lists = UpdateLists[Module];
  int64_t oid = 0;
  // The module reaches the text only as an integer.
  if (!Module.empty() && ParseModuleOid(Module, oid) && ServerHasTable("DEF_UPDATE_LIST")) {
    std::unique_ptr<TAdminCDS> rows = OpenAdmin(
        "select L.ACTION, S.LABEL, I.ITEM_OID\r\n"
        "from DEF_UPDATE_LIST L\r\n"
        "     join DEF_UPDATE_LIST_ITEM I on L.ID = I.LIST_ID\r\n"
        "     join DEF_SYSCLASS S on I.CLASS_OID = S.OID\r\n"
        "where\r\n"
        "     MODULE_OID = " +
        std::to_string(oid));
    TField* action = rows->FieldByName("ACTION");
    TField* label = rows->FieldByName("LABEL");
    TField* item = rows->FieldByName("ITEM_OID");
    for (rows->First(); !rows->Eof(); rows->Next()) {
      const std::string key = label->AsString() + "#" + item->AsString();
      if (!action->IsNull() && action->AsInteger() != 0) lists.ExcludeKeys.insert(key);
      else lists.IncludeKeys.insert(key);
    }
  }
  return lists;
}

bool TConfigImporter::UpdateListAllows(const std::string& Module, const TTableConfig& Entry, const std::string& OID,
                                       const std::string& ParentOID, Integer Action, const TJ3SysClassDef* Class) {
  if (!Class || Action == 0) return true;
  const TUpdateListState& lists = LoadUpdateList(Module);
  const std::string key = Class->Name + "#" + OID;
  const TJ3SysClassDef* master = Entry.Parent && !ParentOID.empty()
                                      ? SysClassDefs().FindByTableName(Entry.Parent->DbTableName)
                                      : nullptr;
  const std::string masterKey = master ? master->Name + "#" + ParentOID : std::string();
  bool allowed;
  if (master && RejectedKeys.count(masterKey)) {
    // Refused with its master, also by a module without lists.
    allowed = false;
  } else if (!lists.IncludeKeys.empty()) {
    allowed = lists.IncludeKeys.count(key) > 0;
    if (!allowed && master && (lists.IncludeKeys.count(masterKey) || AllowedDetailKeys.count(masterKey))) {
      allowed = true;
      AllowedDetailKeys.insert(key);
    }
  } else if (!lists.ExcludeKeys.empty()) {
    allowed = lists.ExcludeKeys.count(key) == 0;
  } else {
    return true;
  }
  if (!allowed) RejectedKeys.insert(key);
  return allowed;
}
