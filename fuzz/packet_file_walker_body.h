#pragma once
// The body of the packet-file walker's fuzz target, shared with the test
// that replays its corpus: the input is walked record by record; the walk
// must end (or raise its own error) without reading past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "session/packet_files.h"

namespace packet_file_walker_fuzz {

inline void Run(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(data, Int64(size));
  try {
    TPacketFileWalker walker(stream);
    Int64 last = walker.Position();
    while (walker.NextRecord()) {
      if (walker.Position() <= last || walker.Position() > Int64(size)) std::abort();
      last = walker.Position();
    }
    if (walker.MetadataEnd() > walker.Position() || walker.Position() != Int64(size)) std::abort();
  } catch (const Exception& e) {
    if (e.Message() != "Invalid CDS file" && e.Message() != "Mismatch in datapacket") std::abort();
  }
}

}  // namespace packet_file_walker_fuzz
