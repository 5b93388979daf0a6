// The update-log documents of the configuration import, and the importer's
// side of them: items wait for their table's apply (config_importer.h).
#include "shell/update_log.h"

#include "client_dataset/client_dataset.h"
#include "foundation/language_dictionary.h"
#include "foundation/system_info.h"
#include "platform/date_time.h"
#include "platform/db/fields.h"
#include "platform/text.h"
#include "session/session.h"
#include "session/session_datasets.h"
#include "session/sys_class_defs.h"
#include "shell/config_importer.h"

namespace {

void Writable(TDataSet& DataSet) {
  for (Integer i = 0; i < DataSet.FieldCount(); ++i) DataSet.Fields()->Fields(i)->SetReadOnly(false);
}

void SetText(TDataSet& DataSet, const char* Name, const std::string& Value) {
  if (TField* f = DataSet.FindField(Name)) f->SetAsString(Value);
}

class TProviderUpdateLogWriter : public IUpdateLogWriter {
 public:
  explicit TProviderUpdateLogWriter(TJ3Session* Session) : FSession(Session) {}

  void Begin(const std::string& FilePath, const std::string& FileType) override {
    FId = NewGUID();
    std::unique_ptr<TAdminCDS> doc = Open("select * from SS_UPDATE_LOG where 1 = 0");
    doc->Append();
    SetText(*doc, "ID", FId);
    if (TField* f = doc->FindField("DOC_DATE")) f->SetAsDateTime(Now());
    SetText(*doc, "FILE_PATH", FilePath);
    SetText(*doc, "FILE_TYPE", FileType);
    if (TField* f = doc->FindField("SUCCESS")) f->SetAsInteger(0);
    SetText(*doc, "S_CR", FSession->LoginName());
    doc->Post();
    doc->ApplyUpdates(0);
    // One dataset for the items of every table: one apply per table.
    FItems = Open("select * from SS_UPDATE_LOG_ITEM where 1 = 0");
  }

  void SaveItems(const std::vector<TUpdateLogItem>& Items) override {
    if (!FItems || Items.empty()) return;
    for (const TUpdateLogItem& item : Items) {
      FItems->Append();
      SetText(*FItems, "PARENT_ID", FId);
      if (TField* f = FItems->FindField("ACTION")) f->SetAsInteger(item.Action);
      SetText(*FItems, "CLASS_LABEL", item.ClassLabel);
      SetText(*FItems, "CLASS_NAME", item.ClassName);
      if (TField* f = FItems->FindField("ITEM_OID")) {
        if (item.ItemOID.empty()) f->Clear();
        else f->SetAsString(item.ItemOID);
      }
      SetText(*FItems, "ITEM_LABEL", item.ItemLabel);
      SetText(*FItems, "ITEM_NAME", item.ItemName);
      SetText(*FItems, "OLD_VERSION", item.OldVersion);
      SetText(*FItems, "NEW_VERSION", item.NewVersion);
      FItems->Post();
    }
    FItems->ApplyUpdates(0);
  }

  void End() override {
    FItems.reset();
    if (FId.empty()) return;
    // The ID is a GUID of our own making: it is safe in the text.
    std::unique_ptr<TAdminCDS> doc = Open("select * from SS_UPDATE_LOG where ID = '" + FId + "'");
    if (doc->IsEmpty()) return;
    doc->Edit();
    doc->FieldByName("SUCCESS")->SetAsInteger(1);
    doc->Post();
    doc->ApplyUpdates(0);
  }

 private:
  std::unique_ptr<TAdminCDS> Open(const std::string& Sql) {
    auto ds = std::make_unique<TAdminCDS>(nullptr, FSession);
    ds->SetPacketRecords(-1);
    ds->SetCommandText(Sql);
    ds->Open();
    Writable(*ds);
    return ds;
  }

  TJ3Session* FSession;
  std::string FId;
  std::unique_ptr<TAdminCDS> FItems;
};

}  // namespace

std::unique_ptr<IUpdateLogWriter> NewProviderUpdateLogWriter(TJ3Session* Session) {
  return std::make_unique<TProviderUpdateLogWriter>(Session);
}

// ---- the importer's side ------------------------------------------------------------------

std::unique_ptr<IUpdateLogWriter> TConfigImporter::NewUpdateLogWriter() {
  if (!Session()->DocumentDefExists("ss_update_log")) return nullptr;
  return NewProviderUpdateLogWriter(Session());
}

void TConfigImporter::BeginUpdateLog(const std::string& FileName, const std::string& FileType) {
  FPendingItems.clear();
  FUpdateLog.reset();
  if (NewDatabase) return;
  try {
    FUpdateLog = NewUpdateLogWriter();
    if (FUpdateLog) FUpdateLog->Begin(FileName.empty() ? "-" : FileName, FileType);
  } catch (const std::exception& e) {
    FUpdateLog.reset();
    LogText(LocalizeMessage(RU("Ошибка записи в лог: ")) + e.what(), okError);
  }
}

void TConfigImporter::EndUpdateLog() {
  FPendingItems.clear();
  if (NewDatabase || !FUpdateLog) return;
  try {
    FUpdateLog->End();
  } catch (const std::exception& e) {
    LogText(LocalizeMessage(RU("Ошибка записи в лог: ")) + e.what(), okError);
  }
  FUpdateLog.reset();
}

void TConfigImporter::LogUpdateItem(Integer Action, const TJ3SysClassDef* Class, const std::string& NewVersion,
                                    const std::string& OldVersion, TDataSet* ServerRow, TDataSet* FileRow) {
  if (NewDatabase || !FUpdateLog || !Class || !Class->IsRoot) return;
  TDataSet* row = Action == 0 ? ServerRow : FileRow;
  TUpdateLogItem item;
  item.Action = Action;
  item.ClassLabel = Class->Name;
  item.ClassName = Class->Caption;
  item.ItemOID = FieldText(row, "OID");
  item.ItemLabel = FieldText(row, "LABEL");
  item.ItemName = Class->DisplayField.empty() ? std::string() : FieldText(row, Class->DisplayField);
  item.OldVersion = OldVersion;
  item.NewVersion = NewVersion;
  FPendingItems.emplace_back(item.ItemOID, std::move(item));
}

void TConfigImporter::SaveUpdateLogItems(const std::set<std::string>& RefusedOids) {
  std::vector<TUpdateLogItem> items;
  for (auto& [oid, item] : FPendingItems)
    if (!RefusedOids.count(oid)) items.push_back(std::move(item));
  FPendingItems.clear();
  if (!FUpdateLog || items.empty()) return;
  try {
    FUpdateLog->SaveItems(items);
  } catch (const std::exception& e) {
    LogText(LocalizeMessage(RU("Ошибка записи в лог: ")) + e.what(), okError);
  }
}
