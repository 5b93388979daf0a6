#include "packet_engine/index_descriptors.h"

#include <cstring>

#include "packet_engine/value_compare.h"
#include "platform/strfunc.h"

int32_t MakeCompareMode(int32_t mode, char pad, uint16_t positionOrLength) {
  return static_cast<int32_t>((uint32_t(mode) & 0xFF) | (uint32_t(static_cast<uint8_t>(pad)) << 8) |
                              (uint32_t(positionOrLength) << 16));
}

bool IsBuiltInIndexName(std::string_view name) {
  return AnsiSameText(name, szDEFAULT_ORDER) || AnsiSameText(name, szCHANGEINDEX);
}

void InitBuiltInIndexes(DSIDXDescList& list) {
  list.clear();
  DSIDXDesc desc{};
  SetDescName(desc.szName, szDEFAULT_ORDER);
  desc.bUnique = -1;
  list.push_back(desc);
  desc = DSIDXDesc{};
  SetDescName(desc.szName, szCHANGEINDEX);
  list.push_back(desc);
}

int FindIndex(const DSIDXDescList& list, std::string_view name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (AnsiSameText(DescName(list[i].szName), name)) return static_cast<int>(i);
  return -1;
}

bool IndexHasField(const DSIDXDesc& index, int32_t fieldNo) {
  for (int i = 0; i < index.iFields && i < dsMaxKeyFields; ++i)
    if (index.iKeyFields[i] == fieldNo) return true;
  return false;
}

DBResult CreateIndexDesc(DSIDXDescList& list, const DSIDXDesc* desc, const DSFLDDescList& fields,
                         int32_t linkFieldNo) {
  if (!desc) return DBERR_INDEXNAMEREQUIRED;
  std::string_view name = DescName(desc->szName);
  if (FindIndex(list, name) >= 0) return DBERR_NAMENOTUNIQUE;
  DSIDXDesc index = *desc;
  SetDescName(index.szName, name);
  const int32_t fieldCount = static_cast<int32_t>(fields.size());
  if (index.iFields < 0 || index.iFields > dsMaxKeyFields) return DBERR_BADOPTPARAM;
  for (int i = 0; i < index.iFields; ++i)
    if (index.iKeyFields[i] < 1 || index.iKeyFields[i] > fieldCount) return DBERR_BADOPTPARAM;

  // Detail rows order first by their master.
  if (linkFieldNo != 0 && (index.iFields == 0 || index.iKeyFields[0] != linkFieldNo)) {
    if (index.iFields == dsMaxKeyFields) return DBERR_BADOPTPARAM;
    const size_t moved = sizeof(int32_t) * static_cast<size_t>(index.iFields);
    std::memmove(index.iKeyFields + 1, index.iKeyFields, moved);
    std::memmove(index.bDescending + 1, index.bDescending, moved);
    std::memmove(index.bCaseInsensitive + 1, index.bCaseInsensitive, moved);
    std::memmove(index.iCompareMode + 1, index.iCompareMode, moved);
    index.iKeyFields[0] = linkFieldNo;
    index.bDescending[0] = index.bCaseInsensitive[0] = index.iCompareMode[0] = 0;
    ++index.iFields;
  }
  if (!IsBuiltInIndexName(name)) {
    int64_t keyLength = 0;
    for (int i = 0; i < index.iFields; ++i) {
      const int32_t fieldNo = index.iKeyFields[i];
      if (fieldNo >= 1 && fieldNo <= fieldCount) keyLength += fields[static_cast<size_t>(fieldNo - 1)].iFldLen;
    }
    index.iKeyLen = static_cast<int32_t>(keyLength);
  }
  list.push_back(index);
  return DBERR_NONE;
}

DBResult RemoveIndexDesc(DSIDXDescList& list, std::string_view name,
                         const std::function<bool(const DSIDXDesc&)>& inUse) {
  int index = FindIndex(list, name);
  if (index < 0) return DBERR_NOSUCHINDEX;
  const DSIDXDesc& desc = list[static_cast<size_t>(index)];
  if (IsBuiltInIndexName(name) || (inUse && inUse(desc))) return DBERR_ACTIVEINDEX;
  list.erase(list.begin() + index);
  return DBERR_NONE;
}

int CompareRecords(const DSFLDDescList& fields, uint32_t lcid, const DSIDXDesc* index, int fieldCount,
                   const uint8_t* a, const uint8_t* b) {
  if (!index) {
    uint32_t idA, idB;
    std::memcpy(&idA, a + 1, 4);
    std::memcpy(&idB, b + 1, 4);
    return idA < idB ? -1 : idA > idB ? 1 : 0;
  }
  int keys = std::min(index->iFields, dsMaxKeyFields);
  if (fieldCount > 0 && fieldCount < keys) keys = fieldCount;
  for (int i = 0; i < keys; ++i) {
    const int32_t fieldNo = index->iKeyFields[i];
    if (fieldNo < 1 || static_cast<size_t>(fieldNo) > fields.size()) continue;
    const DSFLDDesc& field = fields[static_cast<size_t>(fieldNo - 1)];
    const uint8_t* va = a[field.iNullOffsInRec] == 0 ? a + field.iFldOffsInRec : nullptr;
    const uint8_t* vb = b[field.iNullOffsInRec] == 0 ? b + field.iFldOffsInRec : nullptr;
    TValueCompareOptions options;
    options.LCID = lcid;
    options.CaseInsensitive = index->bCaseInsensitive[i] != 0;
    options.CompareMode = index->iCompareMode[i];
    int c = CompareFieldValues(field.iFldType, va, vb, options, static_cast<size_t>(std::max(field.iFldLen, 0)));
    if (c != 0) return index->bDescending[i] ? -c : c;
  }
  return 0;
}
