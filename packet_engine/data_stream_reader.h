#pragma once
// TDSReader: replays a data packet into any IDSWriter as the sequence of
// calls that made it. The packet is parsed in place: every block handed to
// the writer points into the packet's memory and is valid only during the
// call, so the writer copies what it keeps.
//
// A bad packet gives 16389 ("Mismatch in datapacket") for an item it cannot
// hold (an unknown tag, a name without its NUL), and an exception with the
// stream's read error for a packet cut short: "Stream read error" for a
// fixed-size field, "SReadError" for a block. Non-zero results of the
// writer's Init, AddColumnDesc and PutField end the replay with that code.
#include <cstddef>
#include <cstdint>

#include "packet_engine/engine_interfaces.h"

// The bytes of a packet, a one-dimensional byte array, held locked while
// this lives (a loading table keeps pointers into them); not Valid for any
// other value.
class TPacketBytes {
 public:
  explicit TPacketBytes(const Variant& packet);
  ~TPacketBytes();
  TPacketBytes(const TPacketBytes&) = delete;
  TPacketBytes& operator=(const TPacketBytes&) = delete;
  bool Valid() const { return FArray != nullptr; }
  const uint8_t* Data() const { return FData; }
  size_t Size() const { return FSize; }

 private:
  Variant FReferenced;  // the value a by-reference packet names
  Variant* FArray = nullptr;
  const uint8_t* FData = nullptr;
  size_t FSize = 0;
};

class TDSReader : public IDSReader {
 public:
  // Packet: a one-dimensional byte array; any other value gives 16389.
  DSResult ReadPacket(IDSWriter* Writer, const Variant& Packet) override;

  // The same over raw bytes (less than 2 GB); data must stay live during the call.
  static DSResult ReadPacketBytes(IDSWriter* Writer, const void* Data, size_t Size);
};
