#pragma once
// Small helpers over record buffers and packet-loading lists, shared by the
// table store and the cursor. A record buffer begins with its state byte
// and its record id (uint32, unaligned).
#include <cstdint>
#include <cstring>
#include <vector>

#include "packet_engine/field_descriptors.h"

// A field's bytes: up to 128 as the first and the last N bytes, N the
// largest of 2, 4, 8, 16, 32 and 64 not above the size (the two overlap in
// the middle; both are read before either is written), more by memcpy.
// Nothing outside [to, to + size) is written.
namespace record_copy {
template <size_t N>
struct TChunk {
  uint8_t Bytes[N];
};
template <size_t N>
[[gnu::always_inline]] inline void CopyEnds(uint8_t* to, const uint8_t* from, size_t size) {
  TChunk<N> head, tail;
  std::memcpy(&head, from, N);
  std::memcpy(&tail, from + size - N, N);
  std::memcpy(to, &head, N);
  std::memcpy(to + size - N, &tail, N);
}
// 32 or 64 bytes at each end as 16-byte moves in named locals, which stay in
// registers (an array of them would go through the stack).
[[gnu::always_inline]] inline void CopyEnds32(uint8_t* to, const uint8_t* from, size_t size) {
  TChunk<16> a, b, c, d;
  std::memcpy(&a, from, 16);
  std::memcpy(&b, from + 16, 16);
  std::memcpy(&c, from + size - 32, 16);
  std::memcpy(&d, from + size - 16, 16);
  std::memcpy(to, &a, 16);
  std::memcpy(to + 16, &b, 16);
  std::memcpy(to + size - 32, &c, 16);
  std::memcpy(to + size - 16, &d, 16);
}
[[gnu::always_inline]] inline void CopyEnds64(uint8_t* to, const uint8_t* from, size_t size) {
  TChunk<16> a, b, c, d, e, f, g, h;
  std::memcpy(&a, from, 16);
  std::memcpy(&b, from + 16, 16);
  std::memcpy(&c, from + 32, 16);
  std::memcpy(&d, from + 48, 16);
  std::memcpy(&e, from + size - 64, 16);
  std::memcpy(&f, from + size - 48, 16);
  std::memcpy(&g, from + size - 32, 16);
  std::memcpy(&h, from + size - 16, 16);
  std::memcpy(to, &a, 16);
  std::memcpy(to + 16, &b, 16);
  std::memcpy(to + 32, &c, 16);
  std::memcpy(to + 48, &d, 16);
  std::memcpy(to + size - 64, &e, 16);
  std::memcpy(to + size - 48, &f, 16);
  std::memcpy(to + size - 32, &g, 16);
  std::memcpy(to + size - 16, &h, 16);
}
}  // namespace record_copy

[[gnu::always_inline]] inline void CopyFieldBytes(void* to, const void* from, size_t size) {
  using record_copy::CopyEnds;
  auto* t = static_cast<uint8_t*>(to);
  const auto* f = static_cast<const uint8_t*>(from);
  if (size >= 16) {
    if (size <= 32)
      CopyEnds<16>(t, f, size);
    else if (size <= 64)
      record_copy::CopyEnds32(t, f, size);
    else if (size <= 128)
      record_copy::CopyEnds64(t, f, size);
    else
      std::memcpy(t, f, size);
  } else if (size >= 8) {
    CopyEnds<8>(t, f, size);
  } else if (size >= 4) {
    CopyEnds<4>(t, f, size);
  } else if (size >= 2) {
    CopyEnds<2>(t, f, size);
  } else if (size) {
    *t = *f;
  }
}

inline int GetRowStateByte(const uint8_t* record) { return record[0]; }
inline void SetByte(uint8_t* target, uint8_t value) { *target = value; }
// The int32 at byte 1 of a record: the record id.
inline int32_t GetPackedInt(const uint8_t* record) {
  int32_t value;
  std::memcpy(&value, record + 1, 4);
  return value;
}
inline void SetPackedInt(uint8_t* record, int32_t value) { std::memcpy(record + 1, &value, 4); }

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
