#pragma once
// The entity tree of a document class as the catalogue SS_DOC_ENTITY gives
// it (appserver/document_provider.h), with each table's columns, shared by
// the document provider's reading and its applying of changes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "appserver/sqlite_types.h"

class TDataConnection;

struct TEntityColumn {
  std::string Name;  // as the table has it (UTF-8)
  TColumnType Type;
  std::string Label;       // display label and descriptor (Windows-1251)
  bool Reference = false;  // descriptor token 10 is "1": refers to another document
};

struct TDocEntity {
  std::string Label;                   // the entity's label (Windows-1251)
  std::string Table;                   // the table's own name (UTF-8)
  std::string IdField;                 // a column of the table (UTF-8)
  std::string MasterField, DetailField;  // a part's link (UTF-8): the master's column, its own
  std::string Caption, InheritedFrom, TreeId, TreeParent;  // Windows-1251
  std::string Filter;  // the catalogue's condition on the rows the entity shows (UTF-8 SQL)
  bool HasTag = false, HasCalcFields = false;
  int64_t Tag = 0, TreeMode = 0;
  std::vector<TEntityColumn> Columns;
  std::vector<std::shared_ptr<TDocEntity>> Parts;

  // The column by name, ASCII case ignored (Windows-1251 or UTF-8 alike for
  // ASCII names); -1 when the table has none.
  int ColumnIndex(const std::string& name) const;
  const TDocEntity* PartByLabel(const std::string& label) const;
};

// The entity and its parts; EServerDataError for an unknown entity, a
// missing table or column, or parts that nest too deep.
std::shared_ptr<TDocEntity> LoadDocEntity(TDataConnection& db, const std::string& label);

// Token n of a descriptor in a display label ("caption[t1[t2..."): tokens are
// separated by "[", "|" quoting; token 0 is the caption.
std::string DescriptorToken(const std::string& displayLabel, int n);
