#pragma once
// TJ3FilesDataset: the stored files the server keeps for one object (a
// document's attachments, say), as a session dataset whose provider comes
// from the server's IFiles. The folder is changed on the open provider by a
// data request; the caller refreshes to see the new folder's rows.
#include <string>

#include "session/session_datasets.h"

class TJ3FilesDataset : public TJ3ClientDataset {
  ZARVO_CLASS(TJ3FilesDataset, TJ3ClientDataset)
  using TJ3ClientDataset::TJ3ClientDataset;

  // Keeps the three texts, takes a new provider and opens the dataset.
  void OpenFiles(const std::string& Key, const std::string& Folder, const std::string& Category);
  // Gives the old provider back and takes the one IFiles answers.
  void NewProvider() override;
  // Another folder than the current one is sent as [1, key, folder,
  // category] (1 as one byte); the current one sends nothing.
  void SetFolder(const std::string& Folder);

  const std::string& Key() const { return FKey; }
  const std::string& Folder() const { return FFolder; }
  const std::string& Category() const { return FCategory; }

 private:
  std::string FKey, FFolder, FCategory;
};
