#pragma once
// The content of a data packet a client sends (a delta, a row request, a
// packet to store), read with the engine's binary reader into plain lists:
// its columns with their attributes, its table attributes and its rows with
// their state bytes and values as they travelled. Nested datasets are
// refused: the server stores flat tables only.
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
};

struct TPacketContent {
  std::vector<TDSDataPacketFldDesc> Columns;
  // Column attributes (owner = column number from 1) and table attributes (owner 0).
  TAttrInfos Attributes;
  std::vector<TPacketRow> Rows;

  // The engine descriptor of column i (0-based), from its descriptor and attributes.
  DSFLDDesc FieldDesc(size_t i) const;
  // Column i's attribute as a Variant; Empty when it has none.
  Variant ColumnAttribute(size_t i, const char* name) const;
  int ColumnIndex(const std::string& name) const;  // ASCII case ignored; -1 when absent
};

// Reads packet (a byte-array Variant). EServerDataError with the reader's
// words for a packet that cannot be read.
TPacketContent ReadPacketContent(const Variant& packet);
