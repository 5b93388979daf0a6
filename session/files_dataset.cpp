/*
 * Keeps three texts that describe a set of files, opens a provider for them, and can move the open
 * provider to another folder by a data request.
 */
#include "session/files_dataset.h"

#include "platform/variant_array.h"
#include "session/server_args.h"

void TJ3FilesDataset::OpenFiles(const std::string& Key, const std::string& Folder, const std::string& Category) {
  FKey = Key;
  FFolder = Folder;
  FCategory = Category;
  // NewProvider reads the stored texts, so they are set before this point.
  Close();
  NewProvider();
  Open();
}

void TJ3FilesDataset::NewProvider() {
  TJ3Session& session = RequireSession();
  FreeProvider();
  TakeProvider(session.IFiles(FKey, FFolder, FCategory));
}

void TJ3FilesDataset::SetFolder(const std::string& Folder) {
  if (Folder == FFolder) return;
  FFolder = Folder;
  DataRequest(VarArrayOf({server_args::B(1), Variant(FKey), Variant(FFolder), Variant(FCategory)}));
}
