#pragma once
// TAttrInfos: the attribute list of a table (owner 0) and its columns (owner
// = the column's number counted from 1), with the conversions between stored
// attribute values and Variants. Each item owns copies of its name and value;
// items keep their insertion order. The list keeps an index by owner and
// name, so that a table with many thousands of attributes is searched in
// constant time per lookup.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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
class TAttrInfos {
 public:
  using const_iterator = std::vector<TAttrInfo>::const_iterator;
  const_iterator begin() const { return FItems.begin(); }
  const_iterator end() const { return FItems.end(); }
  size_t size() const { return FItems.size(); }
  bool empty() const { return FItems.empty(); }
  const TAttrInfo& operator[](size_t i) const { return FItems[i]; }
  const TAttrInfo& front() const { return FItems.front(); }
  const TAttrInfo& back() const { return FItems.back(); }

  void push_back(TAttrInfo item);
  void clear();
  void erase(size_t index);
  // A new type and value for item index; its owner and name stay.
  void Assign(size_t index, uint32_t type, std::string value);
  template <class Pred>
  void RemoveIf(Pred pred) {
    std::vector<TAttrInfo> kept;
    for (TAttrInfo& item : FItems)
      if (!pred(static_cast<const TAttrInfo&>(item))) kept.push_back(std::move(item));
    FItems = std::move(kept);
    DropIndex();
  }
  // The first item of that owner and name (case-sensitive), or -1.
  int Find(int32_t owner, std::string_view name) const;

 private:
  static std::string Key(int32_t owner, std::string_view name);
  void DropIndex() {
    FIndex.clear();
    FIndexed = false;
  }

  std::vector<TAttrInfo> FItems;
  // Owner and name to the first such item; built when a long list is first
  // searched, kept up to date by appends.
  mutable std::unordered_map<std::string, size_t> FIndex;
  mutable bool FIndexed = false;
};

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
