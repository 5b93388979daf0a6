#pragma once
// The stored files an object has: the table SS_FILES (OBJKEY, FOLDER,
// CATEGORY, then per file NAME without path, SIZE in bytes, DD the time it
// was attached, DATA its content), listed by IFiles(1, key, folder,
// category, True) as a list provider whose folder the data request
// [1, key, folder, category] changes. The list shows the four file columns;
// changes sent back to it are bound to its object, folder and category, so
// a new file is stored under them and no other object's file is reached.
// Categories compare without regard to case, as a document's do.
// The texts reach the list's condition as quoted literals, never as SQL.
#include <string>
#include <vector>

#include "appserver/delta_apply.h"

class TDataConnection;

constexpr char kFilesTable[] = "SS_FILES";
// The columns the list shows.
constexpr char kFilesColumns[] = "NAME, SIZE, DD, DATA";

// Creates the table when the data file has none; a table of the earlier
// layout (FILENAME, FILESIZE) is brought to this one, its rows kept.
void EnsureFilesTable(TDataConnection& Db);
// The list's condition for one object's folder and category (UTF-8 texts).
std::string FilesCondition(const std::string& Key, const std::string& Folder, const std::string& Category);
// What every change sent back to that list is bound to.
std::vector<TBoundColumn> FilesBinding(const std::string& Key, const std::string& Folder, const std::string& Category);
