#pragma once
// The catalogue of the system configuration classes: for each its table,
// its "ss_" label, its Russian captions, the column that names an object,
// the owner table and column, a row filter and two flags. One process-wide
// object, read-only once made. The configuration importer finds classes by
// table name; the document layer maps labels to indexes.
#include <bitset>
#include <memory>
#include <string>
#include <vector>

#include "platform/persistent.h"
#include "platform/types.h"

class TJ3SysClassDef : public TPersistent {
  ZARVO_CLASS(TJ3SysClassDef, TPersistent)
  TJ3SysClassDef() = default;

  std::string TableName, Name, Caption, SingleName, DativeName;
  Integer Rod = 0;  // 1 masculine, 2 feminine, 3 neuter; 0 for the empty slot
  std::string DisplayField, ParentTable, ParentField, Filter;
  bool IsRoot = false, HasVersions = false;
  Byte ClassIndex = 0;
  std::bitset<64> ChildClasses;
};

class TJ3SysClassDefs : public TPersistent {
  ZARVO_CLASS(TJ3SysClassDefs, TPersistent)
  static constexpr Integer kSlotCount = 44;
  // Builds every slot of the catalogue; 15, 16 and 21 stay empty.
  TJ3SysClassDefs();
  ~TJ3SysClassDefs() override;

  // Null for an empty slot or an index outside 0..43.
  TJ3SysClassDef* Slot(Integer Index) const;
  // The classes in the order they were made.
  const std::vector<TJ3SysClassDef*>& List() const { return FList; }
  // The first class in index order of that table (letter case ignored).
  TJ3SysClassDef* FindByTableName(const std::string& TableName) const;

 private:
  std::unique_ptr<TJ3SysClassDef> FSlots[kSlotCount];
  std::vector<TJ3SysClassDef*> FList;
};

// The process-wide catalogue, made on first use.
const TJ3SysClassDefs& SysClassDefs();

// The index of a top-level class by its label (exact case); 255 for any
// other label.
Integer SysClassIndexByLabel(const std::string& Label);
