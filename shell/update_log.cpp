// The update-log documents of the configuration import, and the importer's
// side of them: items wait for their table's apply (config_importer.h).
#include "shell/update_log.h"

#include "documents/document.h"
#include "foundation/language_dictionary.h"
#include "platform/date_time.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "session/session.h"
#include "session/sys_class_defs.h"
#include "shell/config_importer.h"

namespace {

// The same name decides in NewUpdateLogWriter whether the database can hold a log at all.
const char* const kClass = "ss_update_log";
const char* const kItemsPart = "ss_update_log_item";

// A column the part does not have is skipped, so a class definition without some of these fields
// still accepts the items.
void SetText(TDataSet& DataSet, const char* Name, const std::string& Value) {
  if (TField* f = DataSet.FindField(Name)) f->SetAsString(Value);
}

// Keeps one open document from Begin to End. FItems points into FDoc and is set only after a save
// that was followed by a successful return to edit mode, so a null FItems means there is nothing
// to append to.
class TDocumentUpdateLogWriter : public IUpdateLogWriter {
 public:
  explicit TDocumentUpdateLogWriter(TJ3Session* Session) : FSession(Session) {}

  void Begin(const std::string& FilePath, const std::string& FileType) override {
    // A document left from an earlier Begin is dropped together with the pointer into it. If a
    // step below throws, FItems is still null and SaveItems does nothing.
    FDoc.reset();
    FItems = nullptr;
    FDoc = std::make_unique<TDocument>(nullptr, kClass, Date(), nullptr, FSession);
    FDoc->AddNew(nullptr);
    FDoc->SetA("FILE_PATH", Variant(FilePath));
    FDoc->SetA("FILE_TYPE", Variant(FileType));
    SaveAndEdit();
  }

  void SaveItems(const std::vector<TUpdateLogItem>& Items) override {
    if (!FItems || Items.empty()) return;
    for (const TUpdateLogItem& item : Items) {
      FItems->Append();
      if (TField* f = FItems->FindField("ACTION")) f->SetAsInteger(item.Action);
      SetText(*FItems, "CLASS_LABEL", item.ClassLabel);
      SetText(*FItems, "CLASS_NAME", item.ClassName);
      if (TField* f = FItems->FindField("ITEM_OID")) {
        // An OID that is missing is stored as Null and not as an empty text.
        if (item.ItemOID.empty()) f->Clear();
        else f->SetAsString(item.ItemOID);
      }
      SetText(*FItems, "ITEM_LABEL", item.ItemLabel);
      SetText(*FItems, "ITEM_NAME", item.ItemName);
      SetText(*FItems, "OLD_VERSION", item.OldVersion);
      SetText(*FItems, "NEW_VERSION", item.NewVersion);
      FItems->Post();
    }
    // One save per table: its items together.
    SaveAndEdit();
  }

  void End() override {
    FItems = nullptr;
    // Without a document there is nothing to mark as successful. If the save below throws, SUCCESS
    // is not stored.
    if (!FDoc) return;
    FDoc->SetA("SUCCESS", Variant(int32_t(1)));
    Save();
    FDoc.reset();
  }

 private:
  void Save() {
    if (!FDoc->Save())
      throw Exception(LocalizeMessage(RU("Документ журнала обновлений не сохранен.[EN=The update log document was not saved.")));
  }
  void SaveAndEdit() {
    Save();
    if (!FDoc->Edit(false, false))
      throw Exception(LocalizeMessage(RU("Документ журнала обновлений недоступен для изменения.[EN=The update log document cannot be edited.")));
    // Taken again after each save, whatever the save did to the part.
    FItems = FDoc->Table(kItemsPart);
  }

  TJ3Session* FSession;
  std::unique_ptr<TDocument> FDoc;
  TDataSet* FItems = nullptr;  // the document's table part
};

}  // namespace

std::unique_ptr<IUpdateLogWriter> NewDocumentUpdateLogWriter(TJ3Session* Session) {
  return std::make_unique<TDocumentUpdateLogWriter>(Session);
}

// ---- the importer's side ------------------------------------------------------------------

std::unique_ptr<IUpdateLogWriter> TConfigImporter::NewUpdateLogWriter() {
  // A database without the document class gets no writer, and the methods below then treat logging
  // as switched off.
  if (!Session()->DocumentDefExists(kClass)) return nullptr;
  return NewDocumentUpdateLogWriter(Session());
}

void TConfigImporter::BeginUpdateLog(const std::string& FileName, const std::string& FileType) {
  // Items and writer of an earlier file go first, so a new database or a failing Begin cannot
  // leave them in use.
  FPendingItems.clear();
  FUpdateLog.reset();
  if (NewDatabase) return;
  try {
    FUpdateLog = NewUpdateLogWriter();
    if (FUpdateLog) FUpdateLog->Begin(FileName.empty() ? "-" : FileName, FileType);
  } catch (const std::exception& e) {
    // Dropping the writer turns logging off for the rest of this file: the import continues with
    // one error line instead of one for each table.
    FUpdateLog.reset();
    LogText(LocalizeMessage(RU("Ошибка записи в лог: ")) + e.what(), okError);
  }
}

void TConfigImporter::EndUpdateLog() {
  // Items still pending here belong to no completed apply and are discarded.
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
  // A deleted object has a row only on the server; for a changed or new one the file's row gives
  // the name and label that will be stored.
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
  // The OID is kept beside the item so that SaveUpdateLogItems can match it against the refused
  // rows once the apply has answered.
  FPendingItems.emplace_back(item.ItemOID, std::move(item));
}

void TConfigImporter::SaveUpdateLogItems(const std::set<std::string>& RefusedOids) {
  std::vector<TUpdateLogItem> items;
  for (auto& [oid, item] : FPendingItems)
    if (!RefusedOids.count(oid)) items.push_back(std::move(item));
  // Cleared before the writer is even looked at, so one table's items cannot be saved with the
  // next table's, whatever happens below.
  FPendingItems.clear();
  if (!FUpdateLog || items.empty()) return;
  try {
    FUpdateLog->SaveItems(items);
  } catch (const std::exception& e) {
    LogText(LocalizeMessage(RU("Ошибка записи в лог: ")) + e.what(), okError);
  }
}
