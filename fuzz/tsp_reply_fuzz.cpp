// Fuzz target for the time-stamp client's reply reader: any bytes either
// give a status (and, when granted, a token) or raise the client's or the
// DER reader's own errors; the reply's bytes are kept either way.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "script_library/security/tsp_query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  TMemoryStream stream;
  if (size) stream.WriteBuffer(reply.data(), Int64(size));
  TTSPQuery query(nullptr);
  bool parsed = false;
  try {
    query.Parse(&stream);
    parsed = true;
  } catch (const Exception&) {
  }
  if (query.Asn1Response() != reply) std::abort();
  if (parsed) {
    if (query.TSAStatus() < 0) std::abort();  // no status number is negative
    if (query.TSAStatus() != tsaGranted && !query.EncapsulatedTimeStamp().empty()) std::abort();
    if (query.Asn1ResponseXml().empty()) std::abort();
  }
  return 0;
}
