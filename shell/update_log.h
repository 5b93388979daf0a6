#pragma once
// The update-log documents of the configuration import: one document of
// the system class "ss_update_log" per imported file (FILE_PATH, FILE_TYPE,
// SUCCESS) with an item of its part "ss_update_log_item" per changed root
// configuration object. The importer keeps a table's items until the table
// was applied and saves them then, without those of refused rows; the
// writer behind this interface stores what it is given.
//
// The writer here is a document of the class (TDocument), saved through the
// class's provider so that its scripts run on every save: made and saved
// with FILE_PATH and FILE_TYPE, kept in edit mode, each table's items
// appended to the table part and saved in one save, SUCCESS set and saved
// last.
// A save that does not happen (refused by a script, a lock) raises.
#include <memory>
#include <string>
#include <vector>

class TJ3Session;

struct TUpdateLogItem {
  int Action = 0;  // 0 deleted, 1 changed, 2 new
  std::string ClassLabel, ClassName, ItemOID, ItemLabel, ItemName, OldVersion, NewVersion;
};

class IUpdateLogWriter {
 public:
  virtual ~IUpdateLogWriter() = default;
  // Creates and saves the document.
  virtual void Begin(const std::string& FilePath, const std::string& FileType) = 0;
  // Adds the items to the saved document and saves them.
  virtual void SaveItems(const std::vector<TUpdateLogItem>& Items) = 0;
  // SUCCESS := 1, saved.
  virtual void End() = 0;
};

// *Session must remain live while the writer is in use.
std::unique_ptr<IUpdateLogWriter> NewDocumentUpdateLogWriter(TJ3Session* Session);
