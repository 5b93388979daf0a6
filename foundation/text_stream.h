#pragma once
// TTextStream: a memory stream that holds text in one fixed target encoding,
// whatever encoding the text is written in (the XML and signature writers
// build their output with it). The detection functions tell from the first
// bytes of a stream whether it holds UTF-8, UTF-16 or ANSI (Windows-1251)
// text; request and response entities set their encoding with them.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/streams.h"

// The target encoding of a TTextStream; teDefault behaves as teAnsi.
// teUnicode is UTF-16 little-endian without a byte-order mark.
enum TTextEncoding : uint8_t { teDefault = 0, teUtf8 = 1, teUnicode = 2, teAnsi = 3 };

// What detection finds; 0 stands for an unknown encoding. seUnicodeBE is
// UTF-16 big-endian, told by its byte-order mark FE FF.
enum TStreamEncoding : uint8_t { seUtf8 = 1, seUnicode = 2, seAnsi = 3, seUnicodeBE = 4 };

class TTextStream : public TMemoryStream {
  ZARVO_CLASS(TTextStream, TMemoryStream)
  explicit TTextStream(TTextEncoding AEncoding) : FEncoding(AEncoding) {}

  // Streams holding one text from the start; no byte-order mark is written
  // except EF BB BF by CreateUtf8 with WithBOM (whatever the encoding).
  static std::unique_ptr<TTextStream> CreateWide(std::u16string_view Text, TTextEncoding AEncoding);
  static std::unique_ptr<TTextStream> CreateAnsi(std::string_view Text, TTextEncoding AEncoding);
  static std::unique_ptr<TTextStream> CreateUtf8(std::string_view Text, TTextEncoding AEncoding,
                                                 bool WithBOM);

  // Each converts the text to the stream's encoding and writes it at the
  // position. A character the ANSI code page lacks becomes '?'.
  void WriteWide(std::u16string_view Text);
  void WriteUtf8(std::string_view Text);
  void WriteAnsi(std::string_view Text);

  TTextEncoding Encoding() const { return FEncoding; }

 private:
  void WriteUnits(std::u16string_view Text);
  TTextEncoding FEncoding;
};

// True when the data from the stream's position looks like UTF-8: it starts
// with the mark EF BB BF (HasMark), or its first non-ASCII sequence within
// the first 16384 bytes is well formed. ASCII alone is not UTF-8. The
// position is restored.
bool IsUtf8Stream(TStream* Stream, bool& HasMark);
// UTF-8 as above; else UTF-16 by a mark (FF FE little-endian, FE FF
// big-endian) or by a zero second byte; else ANSI. The position is restored.
TStreamEncoding DetectStreamEncoding(TStream* Stream, bool& HasMark);
TStreamEncoding DetectStreamEncoding(TStream* Stream);
