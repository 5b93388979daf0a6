#include "foundation/base64.h"

#include "platform/base64.h"
#include "platform/streams.h"

std::string EncodeBase64(const std::string& Value) { return Base64Encode(Value); }

std::string DecodeBase64(const std::string& Value) { return Base64Decode(Value); }

std::string EncodeStreamBase64(TStream* Stream) {
  CheckStreamArgument(Stream);
  // The whole stream is gathered first, so a stream that hands out fewer
  // bytes than asked for cannot put padding in the middle of the text.
  Stream->SetPosition(0);
  const Int64 size = Stream->Size();
  std::string bytes;
  char buffer[3 * 4096];
  while (Stream->Position() < size) {
    Int64 n = Stream->Read(buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return Base64Encode(bytes);
}

void DecodeStreamBase64(const std::string& Value, TStream* Stream) {
  CheckStreamArgument(Stream);
  std::string bytes = Base64Decode(Value);
  Stream->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
}
