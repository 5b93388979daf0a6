// Fuzz target for the binary data stream reader. Every input is replayed
// into a writer and into the dump sink, which decodes every value and
// attribute. A packet that the writer took in the plain form is replayed
// once more from the writer's own bytes, which must come out the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "packet_engine/data_stream_reader.h"
#include "packet_engine/data_stream_writer.h"
#include "packet_engine/packet_dump.h"
#include "packet_engine/packet_variant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    TDSWriter writer;
    TDSReader reader;
    if (reader.ReadPacket(&writer, BytesToPacket(bytes)) == errNone) {
      const std::string first(writer.Bytes());
      uint32_t version = 0;
      if (first.size() >= 29) std::memcpy(&version, first.data() + 25, 4);
      if (version <= 10) {
        TDSWriter second;
        if (TDSReader::ReadPacketBytes(&second, first.data(), first.size()) != errNone || second.Bytes() != first)
          std::abort();
      }
    }
  } catch (const EInvalidOperation& e) {
    // A packet cut short is refused with the stream's read error; nothing
    // else may escape the reader.
    if (e.Message() != "SReadError" && e.Message() != "Stream read error") std::abort();
  }
  TPacketDumpOptions options;
  options.BlobInflateLimit = 1 << 20;
  std::string text;
  DumpPacket(bytes, text, options);
  return 0;
}
