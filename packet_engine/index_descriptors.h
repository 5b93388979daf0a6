#pragma once
// Index descriptors of a table: the 300-byte descriptor with its key fields
// and per-field flags, the two built-in indexes every table has, creating,
// finding and removing indexes, and comparing two records by an index.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "packet_engine/engine_errors.h"
#include "packet_engine/field_descriptors.h"

constexpr int kMaxKeyFields = 16;

// Compare mode word of a key field: byte 0 the mode, byte 1 the pad
// character, bytes 2-3 a position (move) or a length (pad).
enum : int32_t { cmNone = 0, cmMove = 1, cmPadLeft = 2, cmPadRight = 3 };
int32_t MakeCompareMode(int32_t mode, char pad, uint16_t positionOrLength);

struct DSIDXDesc {
  char Name[32];                     // NUL-terminated
  int32_t KeyCount;                  // number of key fields, 0 to 16
  int32_t KeyFields[kMaxKeyFields];  // field numbers counted from 1
  int32_t KeyLength;                 // sum of the key fields' lengths
  int32_t Unique;                    // 0 or -1
  int32_t Descending[kMaxKeyFields];
  int32_t CaseInsensitive[kMaxKeyFields];
  int32_t CompareModes[kMaxKeyFields];
};
static_assert(sizeof(DSIDXDesc) == 300);
using DSIDXDescList = std::vector<DSIDXDesc>;

inline constexpr std::string_view kDefaultOrderIndex = "DEFAULT_ORDER";
inline constexpr std::string_view kChangeIndex = "CHANGEINDEX";

// "DEFAULT_ORDER" or "CHANGEINDEX", without regard to case.
bool IsBuiltInIndexName(std::string_view name);
// Empties list and puts the two built-in indexes in it.
void InitBuiltInIndexes(DSIDXDescList& list);
// The position of the index of that name (without regard to case), or -1.
int FindIndex(const DSIDXDescList& list, std::string_view name);
// Whether fieldNo is among the index's key fields.
bool IndexHasField(const DSIDXDesc& index, int32_t fieldNo);

// Appends a copy of desc: 10010 without one, 10009 for a name that exists,
// 11522 for key fields that the table does not have. In a nested table
// (linkFieldNo not 0) the link field is put first unless it is first already;
// the key length is computed unless the name is a built-in one.
DSResult CreateIndexDesc(DSIDXDescList& list, const DSIDXDesc* desc, const DSFLDDescList& fields, int32_t linkFieldNo);
// 9997 for a name that does not exist, 10035 for a built-in index or one
// that inUse reports as ordering a cursor.
DSResult RemoveIndexDesc(DSIDXDescList& list, std::string_view name,
                         const std::function<bool(const DSIDXDesc&)>& inUse);

// Orders two record buffers of a table: by record id without an index,
// otherwise by its first fieldCount key fields (all of them when fieldCount
// is 0 or larger than the key), each with its mode, case flag and
// direction. Both records have the layout that fields describes.
int CompareRecords(const DSFLDDescList& fields, uint32_t lcid, const DSIDXDesc* index, int fieldCount, const uint8_t* a,
                   const uint8_t* b);
