#pragma once
// The stored files an object has: the table SS_FILES (OBJKEY, FOLDER,
// CATEGORY, FILENAME, FILESIZE, DATA), listed by IFiles(1, key, folder,
// category, True) as a list provider whose folder the data request
// [1, key, folder, category] changes. The texts reach the list's condition
// as quoted literals, never as SQL.
#include <string>

class TDataConnection;

constexpr char kFilesTable[] = "SS_FILES";

// Creates the table when the data file has none.
void EnsureFilesTable(TDataConnection& Db);
// The list's condition for one object's folder and category (UTF-8 texts).
std::string FilesCondition(const std::string& Key, const std::string& Folder, const std::string& Category);
