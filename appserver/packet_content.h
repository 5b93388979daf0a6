#pragma once
// The content of a data packet a client sends (a delta, a row request, a
// packet to store), read with the engine's binary reader into plain lists:
// its columns with their attributes, its table attributes and its rows with
// their state bytes and values as they travelled. Nested datasets are
// refused unless the reader is asked for them (a document's packets carry
// its table parts): then each nested column has a table of its own, and
// each row lists, per nested column, the rows of that table under it.
#include <cstdint>
#include <string>
#include <vector>

#include "appserver/sqlite_types.h"
#include "packet_engine/attributes.h"
#include "packet_engine/field_descriptors.h"

struct TPacketField {
  uint32_t Status = 0;  // 0 present, 1 blank, 2 not changed
  std::string Bytes;
};

struct TPacketRow {
  uint8_t State = 0;
  std::vector<TPacketField> Fields;
  // Per nested column (in column order): the indexes of its rows under this one.
  std::vector<std::vector<size_t>> Children;
};

struct TPacketContent {
  std::vector<TDSDataPacketFldDesc> Columns;
  // Column attributes (owner = column number from 1) and table attributes (owner 0).
  TAttrInfos Attributes;
  std::vector<TPacketRow> Rows;
  // The tables of the nested columns, in column order.
  std::vector<TPacketContent> Nested;

  // The engine descriptor of column i (0-based), from its descriptor and attributes.
  DSFLDDesc FieldDesc(size_t i) const;
  // Column i's attribute as a Variant; Empty when it has none.
  Variant ColumnAttribute(size_t i, const char* name) const;
  int ColumnIndex(const std::string& name) const;  // ASCII case ignored; -1 when absent
  bool IsNestedColumn(size_t i) const;
  // The place of column i's table in Nested; -1 for a column that is not nested.
  int NestedIndexOf(size_t i) const;
};

// Reads packet (a byte-array Variant). EServerDataError with the reader's
// words for a packet that cannot be read.
// Nested tables deeper than kMaxPacketNesting are refused.
TPacketContent ReadPacketContent(const Variant& packet, bool allowNested = false);
inline constexpr int kMaxPacketNesting = 16;

// Writes content as a packet (the compact binary form), nested tables
// under their rows; a nested column's value is the count of its rows.
Variant WritePacketContent(const TPacketContent& content);
