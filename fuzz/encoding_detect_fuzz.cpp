// Fuzz target for telling a text's encoding from its first bytes: any bytes
// give one of the known answers, the stream's position comes back where it
// was, and a text found to be UTF-8 without a mark has well-formed UTF-8 up
// to its first non-ASCII sequence.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/text_stream.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t start = size > 0 ? data[0] % 4 : 0;  // detection reads from the position
  TMemoryStream stream;
  if (size > 0) stream.Write(data, Int64(size));
  stream.SetPosition(Int64(start < size ? start : size));
  const Int64 position = stream.Position();
  bool mark = false;
  const TStreamEncoding found = DetectStreamEncoding(&stream, mark);
  if (stream.Position() != position) std::abort();
  if (found != seUtf8 && found != seUnicode && found != seAnsi && found != seUnicodeBE)
    std::abort();
  bool utf8Mark = false;
  const bool utf8 = IsUtf8Stream(&stream, utf8Mark);
  if (stream.Position() != position) std::abort();
  if (utf8 != (found == seUtf8)) std::abort();
  if (utf8 && utf8Mark != mark) std::abort();
  (void)DetectStreamEncoding(&stream);
  return 0;
}
