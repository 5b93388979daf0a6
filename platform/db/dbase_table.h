#pragma once
// TDbf: the platform's dBase table component, a dataset over one dBase
// file (platform/db/dbase_format.h: level 3, or level 7 for the binary
// letters) and its .dbt memo file. Opening reads the whole file (live
// records only; deleted ones are kept aside and written back in place);
// closing writes it again, in the level it was read in, when a row changed.
// CreateTable writes an empty table from the definitions, replacing an
// existing file.
//
// Field kinds by letter, and the letter each dataset kind is written as
// (CopyFieldDefs):
//
//   | letter | field kind                                 | written from   |
//   |--------|--------------------------------------------|----------------|
//   | C      | string of its length                       | string kinds   |
//   | N F    | integer up to 9 digits, 64-bit integer up  | large integer, |
//   |        | to 18, else float                          | float, BCD     |
//   | L      | Boolean                                    | Boolean        |
//   | D      | date                                       | date           |
//   | @      | date and time                              | date-time      |
//   | I      | integer                                    | small integers |
//   | +      | autoincrement: a row posted without a      | autoincrement  |
//   |        | value takes the next one                   |                |
//   | O      | float                                      | -              |
//   | M      | memo (text)                                | memo kinds     |
//   | B G    | blob (bytes)                               | blob kinds     |
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/db/db_types.h"
#include "platform/db/dbase_format.h"
#include "platform/db/memory_dataset.h"

class TFieldDefs;

// What opening does with a missing file: omNormal raises; omAutoCreate
// first writes an empty table from DbfFieldDefs; omTemporary does the same
// and deletes the table's files when it closes.
enum TDbfOpenMode { omNormal, omAutoCreate, omTemporary };

class TDbf : public TMemDataSet {
  ZARVO_CLASS(TDbf, TMemDataSet)
 public:
  explicit TDbf(TComponent* AOwner);
  ~TDbf() override;

  // The table file (Windows-1251 path); the memo file has the extension .dbt.
  // Setting it sets FilePath and TableName to its two parts.
  void SetFileName(const std::string& Name);
  const std::string& FileName() const { return FFileName; }
  std::string MemoFileName() const;
  // The file as a folder and a name, for scripts: FileName becomes the two
  // joined, ".dbf" added to a name without extension. Closed tables only.
  const std::string& FilePath() const { return FFilePath; }
  void SetFilePath(const std::string& Value);
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& Value);
  TDbfOpenMode OpenMode() const { return FOpenMode; }
  void SetOpenMode(TDbfOpenMode Value);

  // The definitions CreateTable writes.
  std::vector<dbase::Field>& DbfFieldDefs() { return FDbfDefs; }
  // Adds one: C with Size; N and F with Size and Precision; the other
  // letters take their own lengths. Unknown letters raise EDatabaseError
  // naming them.
  void AddDbfField(const std::string& Name, char Type, int Size = 0, int Precision = 0);
  // Definitions from a dataset's: names cut to 10 characters (two that then
  // meet raise EDatabaseError), each field kind to its nearest letter.
  void CopyFieldDefs(TFieldDefs& Defs);
  void CreateTable();
  // The field kind a table field reads as.
  static TFieldType FieldTypeOf(const dbase::Field& F);

  // The date stamped into a written header (the current time by default).
  void SetClock(std::function<TDateTime()> Clock) { FClock = std::move(Clock); }

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void InternalPost() override;
  void InternalDelete() override;

 private:
  dbase::Table ReadFile(bool WithRows) const;
  void SetColumns(const std::vector<dbase::Field>& Fields);
  void WriteFile(const dbase::Table& T) const;
  void Flush();
  void JoinFileName();
  // A missing file under omAutoCreate or omTemporary.
  bool CreatesOnOpen() const;
  // Raises the next autoincrement value of field Index past Value.
  void BumpAutoInc(size_t Index, const Variant& Value);

  std::string FFileName, FFilePath, FTableName;
  TDbfOpenMode FOpenMode = omNormal;
  std::vector<dbase::Field> FDbfDefs;
  int FLevel = 3;                       // of the open file
  std::vector<dbase::Field> FFields;  // of the open file
  // Deleted records of the open file, by the id of the live row before them
  // (0: before the first).
  std::map<Integer, std::vector<std::vector<Variant>>> FDeleted;
  bool FModified = false;
  std::function<TDateTime()> FClock;
};
