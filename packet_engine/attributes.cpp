/*
 * Keeps named, typed attribute values in a list, each under an owner number, and converts them
 * between Variants and the byte layout packets carry. Values come in through AddAttrFromVariant,
 * which encodes the bytes and a type word and hands both to PutAttrInfo. They go out decoded
 * through GetAttrVariant or as raw bytes through WriteAttrInfos. The two converters share one
 * layout, so a change to one needs the matching change in the other. Lookups by name go through
 * TAttrInfos::Find, whose hidden index has to stay in step with the positions in the list.
 */
#include "packet_engine/attributes.h"

#include <cstddef>
#include <cstring>

#include "packet_engine/engine_helpers.h"
#include "packet_engine/engine_interfaces.h"
#include "packet_engine/type_words.h"

namespace {
// Lists this short are searched; a longer one is indexed.
constexpr size_t kSearchedAttrs = 8;
}  // namespace

// The owner takes a fixed four bytes in front of the name, so two different owner and name pairs
// cannot give the same key.
std::string TAttrInfos::Key(int32_t owner, std::string_view name) {
  std::string key(reinterpret_cast<const char*>(&owner), sizeof owner);
  key += name;
  return key;
}

void TAttrInfos::push_back(TAttrInfo item) {
  FItems.push_back(std::move(item));
  // emplace leaves an existing key alone, so among duplicates the first item keeps winning, just
  // as in the linear search.
  if (FIndexed) FIndex.emplace(Key(FItems.back().Owner, FItems.back().Name), FItems.size() - 1);
}

void TAttrInfos::clear() {
  FItems.clear();
  DropIndex();
}

void TAttrInfos::erase(size_t index) {
  if (index >= FItems.size()) return;
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
  // Every item after the erased one has moved down a place, so the stored positions are stale; the
  // next Find on a long list builds them anew.
  DropIndex();
}

// Owner and name stay as they are, so the index remains valid. The index is not checked here; the
// caller must pass one inside the list.
void TAttrInfos::Assign(size_t index, uint32_t type, std::string value) {
  FItems[index].Type = type;
  FItems[index].Value = std::move(value);
}

// Returns the position of the first match, or -1. The first search of a list of nine or more items
// builds the index, so even this const call changes state.
int TAttrInfos::Find(int32_t owner, std::string_view name) const {
  if (!FIndexed && FItems.size() > kSearchedAttrs) {
    FIndex.reserve(FItems.size());
    for (size_t i = 0; i < FItems.size(); ++i) FIndex.emplace(Key(FItems[i].Owner, FItems[i].Name), i);
    FIndexed = true;
  }
  if (FIndexed) {
    auto it = FIndex.find(Key(owner, name));
    return it == FIndex.end() ? -1 : static_cast<int>(it->second);
  }
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Owner == owner && FItems[i].Name == name) return static_cast<int>(i);
  return -1;
}

// Adds without looking for duplicates. A null value is accepted when length is 0.
void AppendAttrInfo(TAttrInfos& list, int32_t owner, std::string_view name, const void* value, uint32_t length,
                    uint32_t type) {
  if (length) CheckEnginePointer(value, "attribute value");
  TAttrInfo item;
  item.Owner = owner;
  item.Name = std::string(name);
  item.Type = type;
  if (length) item.Value.assign(static_cast<const char*>(value), length);
  list.push_back(std::move(item));
}

void PutAttrInfo(TAttrInfos& list, int32_t owner, std::string_view name, bool replace, const void* value,
                 uint32_t length, uint32_t type) {
  // Without replace, a second item of the same name may be added, and Find still returns the older
  // one. With replace, the first match keeps its place in the list and its name.
  int index = replace ? FindAttrInfo(list, owner, name) : -1;
  if (index < 0) return AppendAttrInfo(list, owner, name, value, length, type);
  if (length) CheckEnginePointer(value, "attribute value");
  // The bytes are copied into a new string before the old value goes, so value may point into the
  // item being replaced.
  list.Assign(static_cast<size_t>(index), type, std::string(length ? static_cast<const char*>(value) : "", length));
}

int FindAttrInfo(const TAttrInfos& list, int32_t owner, std::string_view name) { return list.Find(owner, name); }

DSResult GetAttrInfo(const TAttrInfos& list, int index, int32_t owner, std::string_view name, const void*& value,
                     uint32_t& length, uint32_t& type, const char*& itemName) {
  // Index 0 searches by owner and name; any other index is a position counted from 1 that ignores
  // both, so 3 gives list[2]. The returned pointers lead into the list and last only until it
  // changes.
  int found = index == 0 ? FindAttrInfo(list, owner, name) : index - 1;
  if (found < 0 || static_cast<size_t>(found) >= list.size()) return errBadOptParam;
  const TAttrInfo& item = list[static_cast<size_t>(found)];
  value = item.Value.data();
  length = static_cast<uint32_t>(item.Value.size());
  type = item.Type;
  itemName = item.Name.c_str();
  return errNone;
}

void DeleteAttrInfo(TAttrInfos& list, int index) {
  // This index counts from 0, unlike that of GetAttrInfo. A negative one does nothing, which lets
  // RemoveAttrInfo pass on a failed search.
  if (index >= 0) list.erase(static_cast<size_t>(index));
}

void RemoveAttrInfo(TAttrInfos& list, int32_t owner, std::string_view name) {
  DeleteAttrInfo(list, FindAttrInfo(list, owner, name));
}

void ClearAttrInfos(TAttrInfos& list) { list.clear(); }

namespace {

// Kind and size of the scalar Variant types an attribute can hold; false
// for the others.
bool ScalarAttrKind(TVarType type, uint32_t& kind, uint32_t& size) {
  switch (type) {
    case varSmallint:
      kind = pkInt;
      size = 2;
      return true;
    case varInteger:
      kind = pkInt;
      size = 4;
      return true;
    case varSingle:
      kind = pkFloat;
      size = 4;
      return true;
    case varDouble:
      kind = pkFloat;
      size = 8;
      return true;
    case varCurrency:
      kind = pkBCD;
      size = 8;
      return true;
    case varDate:
      kind = pkTimestamp;
      size = 8;
      return true;
    case varBoolean:
      kind = pkBool;
      size = 2;
      return true;
    case varByte:
      kind = pkInt;
      size = 1;
      return true;
    default:
      return false;
  }
}

}  // namespace

void AddAttrFromVariant(TAttrInfos& list, int32_t owner, std::string_view name, bool replace, bool includeInDelta,
                        const Variant& value) {
  Variant v = VarDeref(value);
  TVarType vt = v.VarType();
  uint32_t kind = 0, size = 0, flags = includeInDelta ? twIncludeInDelta : 0;
  std::string bytes;
  if (vt == varString || vt == varOleStr) {
    std::string text = v.AsString();
    // The length word holds the text length plus its NUL.
    if (text.size() + 1 > 0xFFFF) throw ETNDBError(errBadOptParam);
    // "abc" gives the prefix 4, then three letters and the NUL: six bytes in all.
    uint16_t prefix = static_cast<uint16_t>(text.size() + 1);
    bytes.assign(reinterpret_cast<const char*>(&prefix), 2);
    bytes += text;
    bytes.push_back('\0');
    kind = pkString;
    size = 2;
    flags |= twVarying;
  } else if (vt & varArray) {
    TVarType elem = vt & varTypeMask;
    if (VarArrayDimCount(v) != 1 || !ScalarAttrKind(elem, kind, size)) throw ETNDBError(errBadOptParam);
    int64_t count = int64_t(VarArrayHighBound(v, 1)) - VarArrayLowBound(v, 1) + 1;
    // Counting in 64 bits keeps extreme bounds from wrapping. An empty array passes and is stored
    // as its four-byte count alone.
    if (count < 0 || count * size + 4 > 0xFFFFFFFFll) throw ETNDBError(errBadOptParam);
    uint32_t n = static_cast<uint32_t>(count);
    bytes.assign(reinterpret_cast<const char*>(&n), 4);
    const void* data = VarArrayLock(v);
    bytes.append(static_cast<const char*>(data), static_cast<size_t>(count) * size);
    VarArrayUnlock(v);
    // The element's own kind is replaced here, so only its size reaches the type word, and the
    // reader chooses the element type by that size.
    kind = pkUInt;
    flags |= twArray;
  } else if (ScalarAttrKind(vt, kind, size)) {
    bytes.resize(size);
    if (vt == varCurrency) {
      // The raw scaled integer is stored, so the amount never passes through a double.
      int64_t raw = v.AsCurrency().Raw;
      std::memcpy(bytes.data(), &raw, 8);
    } else if (vt == varDate) {
      // Stored as the timestamp kind reads it (milliseconds from day 1 of
      // year 1), so that the date comes back.
      double ms = (v.AsDouble() + 693594) * 86400000.0;
      std::memcpy(bytes.data(), &ms, 8);
    } else {
      VarToFixedBytes(v, vt, bytes.data());
    }
  } else {
    throw ETNDBError(errBadOptParam);
  }
  PutAttrInfo(list, owner, name, replace, bytes.data(), static_cast<uint32_t>(bytes.size()),
              MakeTypeWord(kind, size, flags));
}

// A scalar whose length does not suit its kind gives an empty Variant, while a malformed array
// throws.
Variant AttrValueToVariant(uint32_t type, uint32_t length, const void* value) {
  if (length) CheckEnginePointer(value, "attribute value");
  const uint8_t* p = static_cast<const uint8_t*>(value);
  uint32_t kind = KindOfTypeWord(type);
  if (type & twArray) {
    uint32_t size = SizeOfTypeWord(type);
    TVarType elem;
    switch (size) {
      case 1:
        elem = varByte;
        break;
      case 2:
        elem = varSmallint;
        break;
      case 4:
        elem = varInteger;
        break;
      case 8:
        elem = varDouble;
        break;
      default:
        throw ETNDBError(errNotCapable);
    }
    if (length < 4) throw ETNDBError(errBadOptParam);
    uint32_t count = LoadUnaligned<uint32_t>(p);
    // The product is taken in 64 bits so that a huge count cannot wrap past the check. With length
    // 16 and size 4, a count of 3 needs 12 bytes and fits; 4 is refused. The second limit keeps
    // the upper bound within int32_t.
    if (uint64_t(count) * size > uint64_t(length) - 4 || count > 0x7FFFFFFF) throw ETNDBError(errBadOptParam);
    Variant a = VarArrayCreate({0, static_cast<int32_t>(count) - 1}, elem);
    if (count) {
      std::memcpy(VarArrayLock(a), p + 4, size_t(count) * size);
      VarArrayUnlock(a);
    }
    return a;
  }
  switch (kind) {
    case pkInt:
    case pkUInt:
      if (length == 1) return Variant(p[0]);
      if (length == 2) return Variant(LoadUnaligned<int16_t>(p));
      if (length == 4) return Variant(LoadUnaligned<int32_t>(p));
      return Variant();
    case pkBool: {
      bool set = false;
      // Any nonzero byte means true, whatever the width; no bytes at all mean false.
      for (uint32_t i = 0; i < length; ++i) set = set || p[i] != 0;
      return Variant(set);
    }
    case pkFloat:
      // A single is stored in 4 bytes under this kind; it is read as such.
      if (length == 8) return Variant(LoadUnaligned<double>(p));
      if (length == 4) return Variant(double(LoadUnaligned<float>(p)));
      return Variant();
    case pkBCD:
      if (length != 8) return Variant();
      return Variant(Currency::FromRaw(LoadUnaligned<int64_t>(p)));
    case pkDate:
      if (length != 4) return Variant();
      // Day 693594 becomes 0 and day 738594 becomes 45000. The subtraction is done in 64 bits so
      // that a very low stored day cannot overflow.
      return Variant(int32_t(int64_t(LoadUnaligned<int32_t>(p)) - 693594));
    case pkTime:
      if (length != 4) return Variant();
      // Milliseconds become a fraction of a day: 43200000 gives 0.5.
      return Variant(LoadUnaligned<int32_t>(p) / 86400000.0);
    case pkTimestamp:
      if (length != 8) return Variant();
      return Variant(LoadUnaligned<double>(p) / 86400000.0 - 693594);
    case pkString: {
      // Two prefix bytes and the NUL make three bytes around the text. The length comes from the
      // value's size, not from the prefix, so six bytes give three characters.
      if (length < 3) return Variant(std::string());
      std::string text(reinterpret_cast<const char*>(p) + 2, length - 3);
      return Variant(std::move(text));
    }
    case pkBytes: {
      Variant a = VarArrayCreate({0, static_cast<int32_t>(length) - 1}, varByte);
      if (length) {
        std::memcpy(VarArrayLock(a), p, length);
        VarArrayUnlock(a);
      }
      return a;
    }
    default:
      return Variant();
  }
}

Variant GetAttrVariant(const TAttrInfos& list, std::string_view name, int32_t owner, bool required) {
  Variant result;
  int index = FindAttrInfo(list, owner, name);
  if (index >= 0) {
    const TAttrInfo& item = list[static_cast<size_t>(index)];
    result = AttrValueToVariant(item.Type, static_cast<uint32_t>(item.Value.size()), item.Value.data());
  }
  // A value that was found but could not be decoded also counts as missing here. An empty string
  // does not, since it is still a string Variant.
  if (required && VarIsEmpty(result)) throw ETNDBError(errOptParamMissing);
  return result;
}

void WriteAttrInfos(IDSWriter& writer, const TAttrInfos& list, int32_t owner) {
  for (const TAttrInfo& item : list) {
    if (item.Owner != owner) continue;
    // The writer gets 1 for owner 0 and 0 for any other owner, never the owner's number itself.
    // Items go out in list order.
    CheckEngineResult(writer.AddAttribute(owner == 0 ? 1 : 0, item.Name.c_str(), item.Type,
                                          static_cast<uint32_t>(item.Value.size()), item.Value.data()));
  }
}
