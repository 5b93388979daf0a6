#pragma once
// The foundation's Base64 functions, under the names and with the rules that
// scripts see: the standard alphabet, "=" padding, no line breaks on output;
// decoding rejects nothing (see platform/base64.h for its rules).
#include <string>

class TStream;

// Base64 text of the bytes of Value.
std::string EncodeBase64(const std::string& Value);
// The bytes the Base64 text stands for.
std::string DecodeBase64(const std::string& Value);
// Base64 text of the whole stream, read from position 0; the stream is left
// at its end.
std::string EncodeStreamBase64(TStream* Stream);
// Writes the decoded bytes at the stream's position, leaving the position
// after the last byte written.
void DecodeStreamBase64(const std::string& Value, TStream* Stream);
