#pragma once
// TImportLookupTable: a key-to-value table that import scripts fill once,
// from a table of the application's database or from any dataset, and then
// ask key by key. Keys compare without regard to letter case in the
// locale's order (the string list's default); a key held twice answers the
// value of its first row. The last key found and its value are kept, so a
// run of lookups of one key costs one comparison each.
//
// Layout: the keys are a sorted string list whose items carry the index of
// their value in the value list (values in dataset order).
#include <string>

#include "platform/component.h"
#include "platform/string_list.h"

class TDataSet;
class TJ3Session;

class TImportLookupTable : public TComponent {
  ZARVO_CLASS(TImportLookupTable, TComponent)
  // Session (not owned) serves FillByDB and must outlive the table.
  TImportLookupTable(TComponent* AOwner, TJ3Session* Session);
  ~TImportLookupTable() override;

  // Fills the table from the columns KeyName and ValueName of TableName.
  // Each name must be a plain or dotted identifier; anything else raises
  // before a request is sent. The rows come 1500 a packet through a session
  // dataset of a new provider, freed with it also on failure.
  virtual void FillByDB(const std::string& TableName, const std::string& KeyName, const std::string& ValueName);
  // Fills the table from every row of Dataset (left after its last row).
  // Replaces what was there and empties the cache; a missing field raises.
  virtual void FillByDS(TDataSet* Dataset, const std::string& KeyName, const std::string& ValueName);
  // True and Value := the key's value when the table holds Key; false with
  // Value as it was otherwise.
  virtual bool FindValue(const std::string& Key, std::string& Value);

  TJ3Session* Session() const { return FSession; }
  Integer Count() const { return FKeys.Count(); }

 private:
  void ClearAll();

  TJ3Session* FSession;
  TStringList FKeys;    // key -> index into FValues (as the item's object)
  TStringList FValues;  // in dataset order
  bool FCacheValid = false;
  std::string FCacheKey, FCacheValue;
};

// Name, when it is a plain or dotted identifier (letters, digits and "_",
// parts joined by "."), with each part quoted for the dialect where it
// needs it (a leading digit, a Cyrillic letter); otherwise raises.
std::string ImportSqlIdentifier(const std::string& Name, int ServerType);
