// Part III of the configuration import: reference data packets. Each row of
// the file's DEF_DATA packets carries the rows of one application table and
// how to merge them: by a key field (deleting, updating, inserting), or only
// into an empty table, once per organisation where ALL_ORG asks for it. The
// table's rows are read in one select and the changes go in one apply (a
// load of more than 30000 rows into an empty table applies every 5000).
//
// A packet's table name is used in a statement only after it was found in
// the server's table or view lists; organisation IDs and OIDs enter
// statements as decimal integers.
#include <set>

#include "client_dataset/client_dataset.h"
#include "foundation/language_dictionary.h"
#include "platform/db/fields.h"
#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "session/operation_manager.h"
#include "session/session.h"
#include "session/session_datasets.h"
#include "shell/config_importer.h"

namespace {

// The last OID that counts as a system row, inclusive: 999999 is still one, 1000000 is the first
// that the passes may touch.
constexpr int64_t kLastSystemOid = 999999;
constexpr Integer kBigLoadRows = 30000;
constexpr Integer kBigLoadChunk = 5000;
constexpr Integer kProgressEvery = 100;

// The numbers name the kind of work, not its turn: ProcessDataPackets runs 0, then 2, then 1. The
// default branch therefore serves pass 2.
const char* PassText(Integer Pass) {
  switch (Pass) {
    case 0: return "обработка удаленных[EN=process deleted";
    case 1: return "обработка изменений[EN=process modified";
    default: return "обработка новых[EN=process created";
  }
}

std::string L(const char* Text) { return LocalizeMessage(RU(Text)); }

// A missing field, a null and text that is no number all give 0, so an absent flag reads as off
// and an absent APLMODE as a mode that loads nothing.
Integer IntOf(TDataSet& Row, const char* Name) {
  TField* f = Row.FindField(Name);
  if (!f || f->IsNull()) return 0;
  return static_cast<Integer>(StrToInt64Def(Trim(f->AsString()), 0));
}

// Splits at commas and upper-cases, so callers must look names up in upper case. Names are not
// trimmed: the list has to come without blanks around its commas. "a,b" gives A and B, a trailing
// comma adds nothing, and an empty text gives an empty set, which excludes no column.
std::set<std::string> NameSet(const std::string& Text) {
  std::set<std::string> names;
  size_t start = 0;
  while (start < Text.size()) {
    const size_t end = Text.find(',', start);
    names.insert(AnsiUpperCase(Text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return names;
}

// The key as a system OID: an OID key of 999999 or less.
bool IsSystemKey(bool KeyIsOid, TField* Key) {
  if (!KeyIsOid || !Key || Key->IsNull()) return false;
  // Key text that is not a number becomes 0 and so counts as a system key: such a row is neither
  // deleted, updated nor inserted.
  return StrToInt64Def(Trim(Key->AsString()), 0) <= kLastSystemOid;
}

// Names one inserted row across tables and organisations. The separator keeps neighbouring parts
// from running together, so table "AB" with organisation "1" differs from "A" with "B1". The
// organisation is part of it because ALL_ORG inserts the same key once for each of them. Table and
// field names ignore letter case, the key value does not.
std::string InsertedKey(const std::string& TableName, const std::string& OrgId, const std::string& KeyField,
                        TField* Key) {
  return AnsiUpperCase(TableName) + '\x1F' + OrgId + '\x1F' + AnsiUpperCase(KeyField) + '\x1F' + Key->AsString();
}

// Null is carried over as null, not as an empty string or zero. If either side is a blob the value
// travels as a string, otherwise as a variant that keeps its type.
void Copy(TField& To, TField& From) {
  if (From.IsNull()) To.Clear();
  else if (To.IsBlob() || From.IsBlob()) To.SetAsString(From.AsString());
  else To.SetValue(From.Value());
}

// The blob that the passes unpack for a packet row: none when its APLMODE
// loads nothing.
TField* RowsBlob(TDataSet& Packets) {
  const Integer aplMode = IntOf(Packets, "APLMODE");
  if (aplMode < 1 || aplMode > 4) return nullptr;
  // Mode 4 takes its rows from a different column than modes 1 to 3; a null there means there is
  // nothing to load, just like an unknown mode.
  TField* blob = Packets.FindField(aplMode == 4 ? "TABDATA2" : "TABDATA");
  return blob && !blob->IsNull() ? blob : nullptr;
}

// The definitions blob of the first packet row, when it holds one.
TField* DefinitionsBlob(TDataSet& Packets) {
  TField* defs = Packets.FindField("DEF_DATA");
  return defs && !defs->IsNull() && !defs->AsString().empty() ? defs : nullptr;
}

}  // namespace

// Hands every blob that the import will unpack to KeepDataPacket. The second argument has to match
// the one TakeDataPacket gets later: empty for the definitions, the packet's OID for table rows.
// The first row may supply both kinds, so the loop starts on it again.
void TConfigImporter::CheckDataPackets(TClientDataSet& Packets) {
  Packets.First();
  if (!Packets.Eof())
    if (TField* defs = DefinitionsBlob(Packets)) KeepDataPacket(*defs, "");
  for (; !Packets.Eof(); Packets.Next()) {
    if (TField* blob = RowsBlob(Packets)) KeepDataPacket(*blob, FieldText(&Packets, "OID"));
  }
  Packets.First();
}

void TConfigImporter::UpdateReferenceData(TClientDataSet& Set, Integer Mode) {
  Log("", 0);
  Log(RU("III. ОБНОВЛЕНИЕ СПРАВОЧНИКОВ"), 1);
  Log("", 0);
  std::unique_ptr<TClientDataSet> packets = UnpackTable(Set, "DEF_DATA");
  if (!packets) return;
  packets->First();
  // Mode 3 is a trial run: the passes still read, compare, count and log, but nothing is sent to
  // the server and the definitions are not stored.
  ProcessDataPackets(*packets, Mode != 3);
}

// Pass 2 fills InsertedDataKeys and pass 1 reads it, so the set is emptied once here and not
// between passes, and insertion has to come before updating.
void TConfigImporter::ProcessDataPackets(TClientDataSet& Packets, bool Apply) {
  InsertedDataKeys.clear();
  if (Apply && !Packets.IsEmpty()) {
    Packets.First();
    if (TField* defs = DefinitionsBlob(Packets)) {
      std::unique_ptr<TClientDataSet> definitions = TakeDataPacket(*defs, "");
      StoreDataPacketDefinitions(*definitions);
    }
  }
  Log("", 0);
  Log(RU("1. Обработка удаленных"), 0);
  // Sorting waits until the definitions have been taken, because they sit in the first row and a
  // new order could bring another row there. Deletion goes through TABPOS backwards and insertion
  // forwards: with positions 1, 2, 3 rows leave table 3 first and enter table 1 first, which
  // matters when later tables refer to earlier ones.
  Packets.SetIndexFieldNames("TABPOS DESC");
  ProcessDataPacketPass(0, Packets, Apply);
  Log("", 0);
  Log(RU("2. Обработка новых"), 0);
  Packets.SetIndexFieldNames("TABPOS");
  ProcessDataPacketPass(2, Packets, Apply);
  Log("", 0);
  Log(RU("3. Обработка изменений"), 0);
  ProcessDataPacketPass(1, Packets, Apply);
}

// Works in two walks: the first checks and collects every OID, so a bad one raises before any row
// is changed; the second updates or adds the rows in the stored set. An error is logged and goes
// no further, so the table data is still processed afterwards.
void TConfigImporter::StoreDataPacketDefinitions(TClientDataSet& Definitions) {
  try {
    // One select for the stored definitions in place of one per row.
    TField* oid = Definitions.FieldByName("OID");
    std::vector<int64_t> oids;
    for (Definitions.First(); !Definitions.Eof(); Definitions.Next()) {
      int64_t value = 0;
      if (!ParseModuleOid(Trim(oid->AsString()), value))
        throw Exception(RU("OID пакета данных не является целым числом: \"") + oid->AsString() + "\"");
      oids.push_back(value);
    }
    // Without OIDs there is no condition to build the select from.
    if (oids.empty()) return;
    std::unique_ptr<TAdminCDS> stored = OpenAdmin("select * from DEF_DATA where " + OidCondition("OID", oids));
    stored->SetIndexFieldNames("OID");
    for (Definitions.First(); !Definitions.Eof(); Definitions.Next()) {
      const int64_t value = StrToInt64Def(Trim(oid->AsString()), 0);
      // A definition that occurs twice is added once: the second finds the row posted for the
      // first and overwrites it.
      if (stored->Locate("OID", Variant(value), {})) stored->Edit();
      else stored->Append();
      for (Integer i = 0; i < stored->FieldCount(); ++i) {
        TField* to = stored->Fields()->Fields(i);
        TField* from = Definitions.FindField(to->FieldName());
        // The loop runs over the stored columns, so one that the file lacks keeps its value, and
        // one that only the file has is ignored.
        if (!from) continue;
        to->SetReadOnly(false);
        Copy(*to, *from);
      }
      stored->Post();
    }
    stored->ApplyUpdates(0);
  } catch (const std::exception& e) {
    LogText(L(" ОШИБКА ") + e.what(), okError);
  }
}

// Tells whether the table has an S_ORG column and, as a side effect, replaces Name with the
// resolved name. Name changes once the probe has succeeded, even if the answer is false; an
// unknown table or a failing select leaves it as it was and answers false.
bool TConfigImporter::ProbeOrgTable(std::string& Name) {
  if (!TableExists(Name) && !ViewExists(Name)) return false;
  try {
    const std::string resolved = ResolveTableName(Name, true);
    // The condition is never true, so the select brings the column list without any rows.
    std::unique_ptr<TAdminCDS> probe = OpenAdmin("select * from " + resolved + " where 1 = 2");
    const bool hasOrg = probe->FindField("S_ORG") != nullptr;
    Name = resolved;
    return hasOrg;
  } catch (const std::exception&) {
    return false;
  }
}

// Runs one pass over all packets in the order the caller has set. A failing packet is logged and
// the next one still gets its turn.
void TConfigImporter::ProcessDataPacketPass(Integer Pass, TClientDataSet& Packets, bool Apply) {
  TJ3OperationManager& manager = OperationManager();
  for (Packets.First(); !Packets.Eof(); Packets.Next()) {
    const Integer aplMode = IntOf(Packets, "APLMODE");
    TField* blob = RowsBlob(Packets);
    // ApplyDataPacket builds its select from this member, so it must be set, and resolved where
    // ALL_ORG asks for it, before the packet is applied.
    DataTableName = FieldText(&Packets, "TABNAME");
    bool allOrg = false;
    if (IntOf(Packets, "ALL_ORG") == 1) allOrg = ProbeOrgTable(DataTableName);
    const std::string name = DataTableName;
    manager.Step(name + ": " + L(PassText(Pass)), true);
    manager.CheckCancel(false);
    bool process = blob != nullptr;
    try {
      if (process && !TableExists(name) && !ViewExists(name)) {
        LogText(RU("Пакет данных. Таблица ") + name + RU(" не найдена в базе."), okError);
        process = false;
      }
      // Mode 2 only fills empty tables, so it has nothing to delete or update and takes part in
      // the insert pass alone.
      if (aplMode == 2 && Pass != 2) process = false;
      if (process) {
        LogText(RU("Пакет данных. Таблица: ") + name, 0);
        // Emptiness is tested once for the whole table, before the loop over organisations. Tested
        // inside it, the rows loaded for the first organisation would keep out all the others.
        if (aplMode == 2 && Session()->QueryCount(name, "") != 0) {
          LogText(RU("   таблица ") + name + RU(" в базе не пуста. Загрузка не производится."), 0);
          process = false;
        }
      }
      if (process) {
        manager.CheckCancel(false);
        manager.Step(L("Распаковка данных: [EN=Unpack ") + name, true);
        std::unique_ptr<TClientDataSet> packet = TakeDataPacket(*blob, FieldText(&Packets, "OID"));
        manager.CheckCancel(false);
        if (allOrg) {
          std::unique_ptr<TAdminCDS> orgs = OpenAdmin("select ID, NAME from DEF_ORG");
          for (orgs->First(); !orgs->Eof(); orgs->Next()) {
            manager.CheckCancel(false);
            int64_t id = 0;
            if (!ParseModuleOid(Trim(orgs->FieldByName("ID")->AsString()), id))
              throw Exception(RU("ID организации не является целым числом: \"") + orgs->FieldByName("ID")->AsString() + "\"");
            const std::string org = orgs->FieldByName("NAME")->AsString();
            manager.Step(L("Загрузка данных: [EN=Load ") + name + L(" для [EN= for ") + org, true);
            // The same unpacked packet is merged for each organisation in turn. An exception here
            // leaves the loop, so the remaining organisations of this packet are not handled in
            // this pass.
            ApplyDataPacket(Pass, Packets, *packet, std::to_string(id), Apply);
            LogText(RU("Обработка завершена ") + org, 0);
          }
        } else {
          ApplyDataPacket(Pass, Packets, *packet, "", Apply);
        }
        LogText(RU("Обработка завершена ") + name, 0);
      } else {
        LogText(RU("Обработка не производилась ") + name, 0);
      }
    } catch (const EAbort&) {
      // An abort has to end the whole import; the handler below would merely log it and go on to
      // the next packet.
      throw;
    } catch (const std::exception& e) {
      LogText(L(" ОШИБКА ") + e.what(), okError);
    }
  }
  Log("", 0);
}

// Opens the target rows, prepares them for writing and lets MergeDataPacket change them. With an
// organisation only its own rows are read, which is what keeps the delete pass from removing rows
// of other organisations.
void TConfigImporter::ApplyDataPacket(Integer Pass, TClientDataSet& Packets, TClientDataSet& Packet,
                                      const std::string& OrgId, bool Apply) {
  std::unique_ptr<TAdminCDS> dest =
      OpenAdmin("select * from " + DataTableName + (OrgId.empty() ? std::string() : " where S_ORG = " + OrgId));
  // The merge may write any column the packet supplies, including ones the dataset opens as
  // read-only.
  for (Integer i = 0; i < dest->FieldCount(); ++i) dest->Fields()->Fields(i)->SetReadOnly(false);
  dest->OnReconcileError = [this](TClientDataSet* DataSet, EReconcileError& E, TUpdateKind, TReconcileAction&) {
    ReconcileError(DataSet, E);
  };
  dest->DataRequest(Variant("NOOIDSEQ"));
  dest->DataRequest(Variant("NOIDSEQ"));
  if (IntOf(Packets, "IDENT_OFF") == 1) dest->DataRequest(Variant("IDENT_OFF"));
  MergeDataPacket(Pass, Packet, OrgId, DataTableName, Apply, FieldText(&Packets, "NOINSERT"),
                  FieldText(&Packets, "NOUPDATE"), FieldText(&Packets, "KEYFIELD"), IntOf(Packets, "APLMODE"), *dest);
  dest->DataRequest(Variant("NOIDSEQ"));
  dest->CheckBrowseMode();
  if (Apply) dest->ApplyUpdates(-1);
}

// Compares packet and target in memory and applies the differences at the end. Without Apply the
// changes stay in Dest and vanish with it, while the logged counts show what would have been done.
void TConfigImporter::MergeDataPacket(Integer Pass, TClientDataSet& Packet, const std::string& OrgId,
                                      const std::string& TableName, bool Apply, const std::string& NoInsert,
                                      const std::string& NoUpdate, const std::string& KeyField, Integer AplMode,
                                      TClientDataSet& Dest) {
  TJ3OperationManager& manager = OperationManager();
  const std::set<std::string> noInsert = NameSet(NoInsert), noUpdate = NameSet(NoUpdate);
  const bool keyIsOid = AnsiUpperCase(KeyField) == "OID";
  const bool addAll = AplMode == 2;
  // Mode 2 needs no key at all; both key fields then stay null, which the insert pass relies on.
  TField* destKey = addAll ? nullptr : Dest.FindField(KeyField);
  TField* packetKey = addAll ? nullptr : Packet.FindField(KeyField);
  if (!addAll) {
    if (!destKey)
      throw Exception(RU("Ключевое поле \"") + KeyField + RU("\" не найдено в приемнике данных."));
    if (!packetKey)
      throw Exception(RU("Ключевое поле \"") + KeyField + RU("\" не найдено в источнике данных."));
    // Locates by the key go to the engine's index.
    Dest.SetIndexFieldNames(KeyField);
    Packet.SetIndexFieldNames(KeyField);
  }
  TField* destOrg = OrgId.empty() ? nullptr : Dest.FindField("S_ORG");
  Packet.DisableControls();
  // Switches the controls back on at every exit, an exception or a cancellation included.
  struct TEnable {
    TClientDataSet& D;
    ~TEnable() { D.EnableControls(); }
  } enable{Packet};
  Integer processed = 0;
  auto progress = [&](const char* Action, Integer Count, bool Cancel) {
    manager.Step(TableName + L(Action) + std::to_string(Count) + L(". Обработано [EN=. Processed ") +
                     std::to_string(processed),
                 false);
    if (Cancel) manager.CheckCancel(false);
  };

  if (Pass == 0 && !addAll) {
    Integer deleted = 0;
    Dest.First();
    while (!Dest.Eof()) {
      ++processed;
      // A target row goes only if it is no system row and the packet lacks its key. With OID as
      // the key and a packet holding 1000005, rows 500 and 1000005 stay and 1000007 is deleted.
      if (!IsSystemKey(keyIsOid, destKey) && !Packet.Locate(KeyField, destKey->Value(), {})) {
        // Deleting brings the following row under the cursor, so only the other branch calls Next;
        // calling it here too would skip a row.
        Dest.Delete();
        ++deleted;
      } else {
        Dest.Next();
      }
      if (processed % kProgressEvery == 0) progress(": Удаление. Удалено [EN=: Deleting... Deleted ", deleted, false);
    }
    LogText(RU("Удалено записей: ") + std::to_string(deleted), 0);
  } else if (Pass == 1 && !addAll) {
    Integer changed = 0;
    for (Packet.First(); !Packet.Eof(); Packet.Next()) {
      ++processed;
      // Rows that pass 2 has just inserted are left out. Otherwise columns kept from insertion by
      // NOINSERT would be filled in here, and the row counted as changed too.
      if (!IsSystemKey(keyIsOid, packetKey) && !InsertedDataKeys.count(InsertedKey(TableName, OrgId, KeyField, packetKey)) &&
          Dest.Locate(KeyField, packetKey->Value(), {})) {
        bool differs = false;
        for (Integer i = 0; i < Packet.FieldCount(); ++i) {
          TField* from = Packet.Fields()->Fields(i);
          const std::string upper = AnsiUpperCase(from->FieldName());
          TField* to = Dest.FindField(from->FieldName());
          // S_ORG never comes from the packet: the organisation being processed decides it, below.
          if (!to || noUpdate.count(upper) || upper == "S_ORG" || SameField(*to, *from)) continue;
          // Editing starts at the first real difference, so an equal row is never opened for
          // change.
          if (!differs) Dest.Edit();
          differs = true;
          Copy(*to, *from);
        }
        if (destOrg && destOrg->AsString() != OrgId) {
          if (!differs) Dest.Edit();
          differs = true;
          destOrg->SetAsString(OrgId);
        }
        // A row without a difference stays out of the change log.
        if (differs) {
          Dest.Post();
          ++changed;
        }
      }
      if (processed % kProgressEvery == 0) progress(": Обновление данных. Изменено [EN=: Updating. Changed ", changed, true);
    }
    LogText(RU("Изменено записей в ") + TableName + ": " + std::to_string(changed), 0);
  } else if (Pass == 2) {
    Integer inserted = 0;
    const Integer total = Packet.RecordCount();
    // Exactly 30000 rows still go in one apply; chunks start at 30001, and only in mode 2.
    const bool bigLoad = addAll && total > kBigLoadRows;
    for (Packet.First(); !Packet.Eof(); Packet.Next()) {
      ++processed;
      // Runs before the current row is added, so the first chunk holds 4999 rows and later ones
      // 5000. Of 35000 rows, the check at 35000 sends rows 30000 to 34999, and the last row goes
      // with the closing apply.
      if (Apply && bigLoad && processed % kBigLoadChunk == 0) {
        manager.Step(L("Обработано [EN=Processed ") + std::to_string(processed) + L(" из [EN= from ") +
                         std::to_string(total) + L(". сохраняю пакет[EN=. Saving packet..."),
                     false);
        manager.CheckCancel(false);
        Dest.CheckBrowseMode();
        Dest.ApplyUpdates(-1);
        // Dropping the rows already sent keeps memory bounded. It is possible only because mode 2
        // never looks a key up in Dest.
        Dest.EmptyDataSet();
      }
      // In mode 2 packetKey is null, so the system-key test is false and every row is added. In
      // the other modes the lookup also sees rows added earlier in this loop, so a key repeated in
      // the packet is inserted once.
      if (!IsSystemKey(keyIsOid, packetKey) && (addAll || !Dest.Locate(KeyField, packetKey->Value(), {}))) {
        Dest.Append();
        for (Integer i = 0; i < Packet.FieldCount(); ++i) {
          TField* from = Packet.Fields()->Fields(i);
          const std::string upper = AnsiUpperCase(from->FieldName());
          TField* to = Dest.FindField(from->FieldName());
          // Columns named in NOINSERT keep whatever the fresh row starts with.
          if (!to || noInsert.count(upper) || upper == "S_ORG" || SameField(*to, *from)) continue;
          Copy(*to, *from);
        }
        if (destOrg) destOrg->SetAsString(OrgId);
        Dest.Post();
        // Remembered for pass 1, also in a trial run. Mode 2 has no key to remember and no update
        // pass.
        if (!addAll) InsertedDataKeys.insert(InsertedKey(TableName, OrgId, KeyField, packetKey));
        ++inserted;
      }
      if (processed % kProgressEvery == 0) {
        manager.Step(L("Обработано [EN=Processed ") + std::to_string(processed), false);
        progress(": Добавление. Добавлено [EN=: Inserting. Inserted ", inserted, true);
      }
    }
    LogText(RU("Добавлено записей в ") + TableName + ": " + std::to_string(inserted), 0);
  }
  manager.Step(L("Сохранение изменений[EN=Save changes"), false);
  Dest.CheckBrowseMode();
  if (Apply) Dest.ApplyUpdates(-1);
}
