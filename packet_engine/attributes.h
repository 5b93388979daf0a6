#pragma once
// TAttrInfos: the attribute list of a table (owner 0) and its columns (owner
// = the column's number counted from 1), with the conversions between stored
// attribute values and Variants. Each item owns copies of its name and value;
// items keep their insertion order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "packet_engine/engine_errors.h"
#include "platform/variant.h"

class IDSWriter;

struct TAttrInfo {
  int32_t Owner = 0;
  std::string Name;
  uint32_t Type = 0;  // type word
  std::string Value;  // the stored bytes; Value.size() is the length
};
using TAttrInfos = std::vector<TAttrInfo>;

void AppendAttrInfo(TAttrInfos& list, int32_t owner, std::string_view name, const void* value, uint32_t length,
                    uint32_t type);
// With replace, overwrites the item of the same owner and name, keeping its
// place; otherwise (or when there is none) appends.
void PutAttrInfo(TAttrInfos& list, int32_t owner, std::string_view name, bool replace, const void* value,
                 uint32_t length, uint32_t type);
// The first item of that owner and name (case-sensitive), or -1.
int FindAttrInfo(const TAttrInfos& list, int32_t owner, std::string_view name);
// index counts from 1; 0 looks the item up by owner and name. 11522 when
// there is no such item, else 0 with the item's fields (pointers into the list).
DSResult GetAttrInfo(const TAttrInfos& list, int index, int32_t owner, std::string_view name, const void*& value,
                     uint32_t& length, uint32_t& type, const char*& itemName);
void DeleteAttrInfo(TAttrInfos& list, int index);  // 0-based; out of range: nothing
void RemoveAttrInfo(TAttrInfos& list, int32_t owner, std::string_view name);
void ClearAttrInfos(TAttrInfos& list);

// Stores value in the attribute form of its Variant type (small integer,
// integer, single, double, currency, date, string, Boolean, byte, or a
// one-dimensional array of one of the sized types). Another type raises
// ETNDBError 11522.
void AddAttrFromVariant(TAttrInfos& list, int32_t owner, std::string_view name, bool replace, bool includeInDelta,
                        const Variant& value);
// The Variant of a stored value; Empty for kinds and lengths without one.
// An array value that does not hold its elements raises 11522, an element
// size other than 1, 2, 4 or 8 raises 12289.
Variant AttrValueToVariant(uint32_t type, uint32_t length, const void* value);
// The item of owner and name as a Variant; Empty when there is none. With
// required, an Empty result raises 11521.
Variant GetAttrVariant(const TAttrInfos& list, std::string_view name, int32_t owner, bool required);
// AddAttribute for each item of owner in list order (area 1 for the table,
// 0 for a column); a failing call raises its code.
void WriteAttrInfos(IDSWriter& writer, const TAttrInfos& list, int32_t owner);
