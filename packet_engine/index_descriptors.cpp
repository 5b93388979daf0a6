#include "packet_engine/index_descriptors.h"

#include <cstring>

#include "packet_engine/value_compare.h"
#include "platform/strfunc.h"

int32_t MakeCompareMode(int32_t mode, char pad, uint16_t positionOrLength) {
  return static_cast<int32_t>((uint32_t(mode) & 0xFF) | (uint32_t(static_cast<uint8_t>(pad)) << 8) |
                              (uint32_t(positionOrLength) << 16));
}

bool IsBuiltInIndexName(std::string_view name) {
  return AnsiSameText(name, kDefaultOrderIndex) || AnsiSameText(name, kChangeIndex);
}

void InitBuiltInIndexes(DSIDXDescList& list) {
  list.clear();
  DSIDXDesc desc{};
  SetDescName(desc.Name, kDefaultOrderIndex);
  desc.Unique = -1;
  list.push_back(desc);
  desc = DSIDXDesc{};
  SetDescName(desc.Name, kChangeIndex);
  list.push_back(desc);
}

int FindIndex(const DSIDXDescList& list, std::string_view name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (AnsiSameText(DescName(list[i].Name), name)) return static_cast<int>(i);
  return -1;
}

bool IndexHasField(const DSIDXDesc& index, int32_t fieldNo) {
  for (int i = 0; i < index.KeyCount && i < kMaxKeyFields; ++i)
    if (index.KeyFields[i] == fieldNo) return true;
  return false;
}

DSResult CreateIndexDesc(DSIDXDescList& list, const DSIDXDesc* desc, const DSFLDDescList& fields, int32_t linkFieldNo) {
  if (!desc) return errIndexNameRequired;
  std::string_view name = DescName(desc->Name);
  if (FindIndex(list, name) >= 0) return errNameNotUnique;
  DSIDXDesc index = *desc;
  SetDescName(index.Name, name);
  const int32_t fieldCount = static_cast<int32_t>(fields.size());
  if (index.KeyCount < 0 || index.KeyCount > kMaxKeyFields) return errBadOptParam;
  for (int i = 0; i < index.KeyCount; ++i)
    if (index.KeyFields[i] < 1 || index.KeyFields[i] > fieldCount) return errBadOptParam;

  // Detail rows order first by their master.
  if (linkFieldNo != 0 && (index.KeyCount == 0 || index.KeyFields[0] != linkFieldNo)) {
    if (index.KeyCount == kMaxKeyFields) return errBadOptParam;
    const size_t moved = sizeof(int32_t) * static_cast<size_t>(index.KeyCount);
    std::memmove(index.KeyFields + 1, index.KeyFields, moved);
    std::memmove(index.Descending + 1, index.Descending, moved);
    std::memmove(index.CaseInsensitive + 1, index.CaseInsensitive, moved);
    std::memmove(index.CompareModes + 1, index.CompareModes, moved);
    index.KeyFields[0] = linkFieldNo;
    index.Descending[0] = index.CaseInsensitive[0] = index.CompareModes[0] = 0;
    ++index.KeyCount;
  }
  if (!IsBuiltInIndexName(name)) {
    int64_t keyLength = 0;
    for (int i = 0; i < index.KeyCount; ++i) {
      const int32_t fieldNo = index.KeyFields[i];
      if (fieldNo >= 1 && fieldNo <= fieldCount) keyLength += fields[static_cast<size_t>(fieldNo - 1)].Length;
    }
    index.KeyLength = static_cast<int32_t>(keyLength);
  }
  list.push_back(index);
  return errNone;
}

DSResult RemoveIndexDesc(DSIDXDescList& list, std::string_view name,
                         const std::function<bool(const DSIDXDesc&)>& inUse) {
  int index = FindIndex(list, name);
  if (index < 0) return errNoSuchIndex;
  const DSIDXDesc& desc = list[static_cast<size_t>(index)];
  if (IsBuiltInIndexName(name) || (inUse && inUse(desc))) return errActiveIndex;
  list.erase(list.begin() + index);
  return errNone;
}

int CompareRecords(const DSFLDDescList& fields, uint32_t lcid, const DSIDXDesc* index, int fieldCount, const uint8_t* a,
                   const uint8_t* b) {
  if (!index) {
    uint32_t idA, idB;
    std::memcpy(&idA, a + 1, 4);
    std::memcpy(&idB, b + 1, 4);
    return idA < idB ? -1 : idA > idB ? 1 : 0;
  }
  int keys = std::min(index->KeyCount, kMaxKeyFields);
  if (fieldCount > 0 && fieldCount < keys) keys = fieldCount;
  for (int i = 0; i < keys; ++i) {
    const int32_t fieldNo = index->KeyFields[i];
    if (fieldNo < 1 || static_cast<size_t>(fieldNo) > fields.size()) continue;
    const DSFLDDesc& field = fields[static_cast<size_t>(fieldNo - 1)];
    const uint8_t* va = a[field.NullOffset] == 0 ? a + field.Offset : nullptr;
    const uint8_t* vb = b[field.NullOffset] == 0 ? b + field.Offset : nullptr;
    TValueCompareOptions options;
    options.LCID = lcid;
    options.CaseInsensitive = index->CaseInsensitive[i] != 0;
    options.CompareMode = index->CompareModes[i];
    int c = CompareFieldValues(field.FieldType, va, vb, options, static_cast<size_t>(std::max(field.Length, 0)));
    if (c != 0) return index->Descending[i] ? -c : c;
  }
  return 0;
}
