#pragma once
// Small helpers over record buffers and packet-loading lists, shared by the
// table store and the cursor. A record buffer begins with its state byte
// and its record id (uint32, unaligned).
#include <cstdint>
#include <cstring>
#include <vector>

#include "packet_engine/field_descriptors.h"

// A field's bytes: the usual whole numbers, dates and flags in one move of
// their size, the rest by memcpy.
inline void CopyFieldBytes(void* to, const void* from, size_t size) {
  switch (size) {
    case 8:
      std::memcpy(to, from, 8);
      break;
    case 4:
      std::memcpy(to, from, 4);
      break;
    case 2:
      std::memcpy(to, from, 2);
      break;
    default:
      std::memcpy(to, from, size);
      break;
  }
}

int GetRowStateByte(const uint8_t* record);
void SetByte(uint8_t* target, uint8_t value);
// The int32 at byte 1 of a record: the record id.
int32_t GetPackedInt(const uint8_t* record);
void SetPackedInt(uint8_t* record, int32_t value);

// Compares two NUL-terminated texts byte by byte, skipping every blank in
// both: 1 when a's byte is the greater at the first difference, -1 when it
// is the smaller, 0 when both end together.
int CompareIgnoringBlanks(const char* a, const char* b);

// A value of a packet being loaded, in 8 bytes: a present value's length
// (with the packet's flag bit) and where it stands, in the packet's own
// bytes (kInPacket set) or in the shared value stream (a value the reader
// made, as from an XML text); for any other value Position is kNotPresent
// and Length its status (1 blank, 2 unchanged). Packets and the stream stay
// below 2 GB, so the top bit of a position is free.
struct TFldData {
  static constexpr uint32_t kInPacket = 0x80000000u;
  static constexpr uint32_t kNotPresent = 0xFFFFFFFFu;
  uint32_t Length = 0;
  uint32_t Position = 0;
  bool Present() const { return Position != kNotPresent; }
};
using TFldDatas = std::vector<TFldData>;

// A column of a packet being loaded.
struct TFldInfo {
  TDSDataPacketFldDesc Desc{};
  bool ArrayElement = false;  // the element of the array column before it
  uint32_t ElementCount = 0;  // that array's element count
  uint32_t Counter = 0;       // running element counter
  TFldDatas Datas;
};
using TFldInfos = std::vector<TFldInfo>;

// Appends a column; one that follows an array column is its element.
void AppendFldInfo(TFldInfos& list, const TDSDataPacketFldDesc& columnDesc);
void ResetFldInfos(TFldInfos& list);
void ClearFldDatas(TFldInfos& list);
