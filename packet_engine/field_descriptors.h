#pragma once
// The engine field descriptor, the 38-byte column descriptor of data
// packets, and the conversions between them with the column attributes
// (DECIMALS, SERVER_CALC, WIDTH, SUBTYPE) derived from a field.
#include <cstdint>
#include <string_view>
#include <vector>

#include "packet_engine/attributes.h"

// Field attribute bits used by the table store.
constexpr int32_t fldAttrReadOnly = 2;
constexpr int32_t fldAttrRequired = 4;
constexpr int32_t fldAttrLinkField = 8;  // the hidden link field of a nested table

// The engine's field descriptor (76 bytes).
struct DSFLDDesc {
  char Name[32];      // NUL-terminated, at most 31 characters
  int32_t FieldType;  // engine type code
  int32_t SubType;
  int32_t Units1;  // width, precision, byte size or number of children
  int32_t Units2;  // decimals of BCD and decimal
  int32_t Length;  // the record layout, filled by the table store
  int32_t Offset;
  int32_t NullOffset;
  uint16_t FieldID;
  uint16_t ParentID;
  int32_t Calculated;     // 0 or -1
  int32_t Attributes;     // attribute bits; packets carry the low 16
  int32_t OptParameters;  // the table store's
};
static_assert(sizeof(DSFLDDesc) == 76);
using DSFLDDescList = std::vector<DSFLDDesc>;

// The column descriptor as it stands in a binary data stream (38 bytes, no
// padding, so that it can be read in place from a packet).
#pragma pack(push, 1)
struct TDSDataPacketFldDesc {
  char Name[32];        // NUL-terminated and NUL-padded
  uint32_t TypeWord;    // type word
  uint16_t Attributes;  // field attribute bits
};
#pragma pack(pop)
static_assert(sizeof(TDSDataPacketFldDesc) == 38);
using TDSDataPacketFldDescList = std::vector<TDSDataPacketFldDesc>;

// Copies at most 31 characters of name into a 32-byte NUL-padded slot.
void SetDescName(char (&slot)[32], std::string_view name);
// The name in a 32-byte slot, up to its NUL (all 32 bytes when it has none).
std::string_view DescName(const char (&slot)[32]);

// The packet column descriptor of desc; the derived column attributes are
// added to list under owner (with replace, and marked for change packets).
TDSDataPacketFldDesc FieldDescToColumnDesc(const DSFLDDesc& desc, int32_t owner, TAttrInfos& list);
// The engine descriptor of a packet column, completed from the column
// attributes of owner in list. Raises ETNDBError: 12289 for a kind without a
// type code, 12290 for one without a conversion, 11521 for a missing WIDTH or
// DECIMALS.
DSFLDDesc ColumnDescToFieldDesc(const TDSDataPacketFldDesc& columnDesc, int32_t owner, const TAttrInfos& list);

// A zeroed descriptor named "LINK_FIELD", unsigned 32-bit, attribute bits 8.
DSFLDDesc InitLinkFieldDesc();
void AppendFieldDesc(DSFLDDescList& list, const DSFLDDesc& desc);
