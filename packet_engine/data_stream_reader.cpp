/*
 * Passes a packet's bytes to dsreplay::Replay inside EngineCall, from a Variant or from raw
 * memory. For a Variant, a TPacketBytes keeps the array locked until the replay has returned.
 */
#include "packet_engine/data_stream_reader.h"

#include "packet_engine/data_stream_replay.h"

TPacketBytes::TPacketBytes(const Variant& packet) {
  const Variant* p = &packet;
  if (VarIsByRef(packet)) p = &(FReferenced = VarDeref(packet));
  if (p->VarType() != (varArray | varByte) || VarArrayDimCount(*p) != 1) return;
  // Both bounds are inclusive: 0 to 9 gives 10 bytes, and 0 to -1, an empty array, gives 0.
  const int64_t count = int64_t(VarArrayHighBound(*p, 1)) - VarArrayLowBound(*p, 1) + 1;
  FArray = const_cast<Variant*>(p);
  FData = static_cast<const uint8_t*>(VarArrayLock(*FArray));
  FSize = count > 0 ? static_cast<size_t>(count) : 0;
}

TPacketBytes::~TPacketBytes() {
  if (FArray) VarArrayUnlock(*FArray);
}

DSResult TDSReader::ReadPacket(IDSWriter* Writer, const Variant& Packet) {
  return EngineCall([&] {
    const TPacketBytes bytes(Packet);
    if (!bytes.Valid()) return errPacketMismatch;
    return dsreplay::Replay(Writer, bytes.Data(), bytes.Size());
  });
}

DSResult TDSReader::ReadPacketBytes(IDSWriter* Writer, const void* Data, size_t Size) {
  return EngineCall([&] { return dsreplay::Replay(Writer, Data, Size); });
}
