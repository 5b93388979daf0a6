/*
 * Writes text into a stream in the encoding chosen for it, and guesses the encoding of an existing
 * stream from its next bytes. The writers convert from wide, UTF-8 or ANSI text to the stream's
 * encoding, and the factories are built on them. Detection tries UTF-8 first, then UTF-16 by its
 * first two bytes, and falls back to ANSI. It puts the position back after looking, so a mark it
 * reports is still ahead of the reader.
 */
#include "foundation/text_stream.h"

#include <algorithm>
#include <vector>

#include "platform/text.h"

namespace {

constexpr Int64 kDetectWindow = 16384;

bool IsContinuation(uint8_t b) { return b >= 0x80 && b <= 0xBF; }

// For a lead byte: the number of continuation bytes and the range the
// first of them must lie in; false for bytes that never lead a sequence.
bool LeadByte(uint8_t b, int& count, uint8_t& low, uint8_t& high) {
  // The usual range of a continuation byte. E0 and F0 raise the lower bound to refuse overlong
  // forms, ED lowers the upper one to refuse surrogates, and F4 to stay within U+10FFFF.
  low = 0x80;
  high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) count = 1;
  else if (b == 0xE0) { count = 2; low = 0xA0; }
  else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) count = 2;
  else if (b == 0xED) { count = 2; high = 0x9F; }
  else if (b == 0xF0) { count = 3; low = 0x90; }
  else if (b >= 0xF1 && b <= 0xF3) count = 3;
  else if (b == 0xF4) { count = 3; high = 0x8F; }
  else return false;
  return true;
}

// The verdict of the first non-ASCII sequence of the window.
bool LooksLikeUtf8(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n && p[i] < 0x80) ++i;
  // Pure ASCII gives no evidence, so it does not count as UTF-8.
  if (i == n) return false;
  int count;
  uint8_t low, high;
  if (!LeadByte(p[i], count, low, high)) return false;
  // Also guards the reads below, which go up to p[i + count].
  if (n - i - 1 < static_cast<size_t>(count)) return false;  // cut by the window's end
  if (p[i + 1] < low || p[i + 1] > high) return false;
  for (int k = 2; k <= count; ++k)
    if (!IsContinuation(p[i + k])) return false;
  size_t after = i + 1 + static_cast<size_t>(count);
  // One continuation byte too many refutes the sequence: D0 9F passes before a blank but not
  // before 80.
  return after == n || !IsContinuation(p[after]);
}

}  // namespace

std::unique_ptr<TTextStream> TTextStream::CreateWide(std::u16string_view Text,
                                                     TTextEncoding AEncoding) {
  auto stream = std::make_unique<TTextStream>(AEncoding);
  stream->WriteWide(Text);
  return stream;
}

std::unique_ptr<TTextStream> TTextStream::CreateAnsi(std::string_view Text,
                                                     TTextEncoding AEncoding) {
  auto stream = std::make_unique<TTextStream>(AEncoding);
  stream->WriteAnsi(Text);
  return stream;
}

std::unique_ptr<TTextStream> TTextStream::CreateUtf8(std::string_view Text,
                                                     TTextEncoding AEncoding, bool WithBOM) {
  auto stream = std::make_unique<TTextStream>(AEncoding);
  // The mark has to go in before the text, since IsUtf8Stream looks for it in the first three
  // bytes.
  if (WithBOM) stream->WriteBuffer("\xEF\xBB\xBF", 3);
  stream->WriteUtf8(Text);
  return stream;
}

// Low byte first on any machine: U+0416 becomes 16 04. The halves of a surrogate pair are written
// as two units, in their order.
void TTextStream::WriteUnits(std::u16string_view Text) {
  std::string bytes;
  bytes.reserve(Text.size() * 2);
  for (char16_t unit : Text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
}

// An encoding other than teUnicode and teUtf8 is treated as ANSI, here and in the other two
// writers.
void TTextStream::WriteWide(std::u16string_view Text) {
  if (FEncoding == teUnicode) {
    WriteUnits(Text);
    return;
  }
  std::string bytes = FEncoding == teUtf8 ? WideToUtf8(Text) : WideToAnsi(Text);
  WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
}

void TTextStream::WriteUtf8(std::string_view Text) {
  if (FEncoding == teUnicode) {
    WriteUnits(Utf8ToWide(Text));
    return;
  }
  if (FEncoding == teUtf8) {
    WriteBuffer(Text.data(), static_cast<Int64>(Text.size()));
    return;
  }
  std::string bytes = Utf8ToAnsi(Text);
  WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
}

void TTextStream::WriteAnsi(std::string_view Text) {
  if (FEncoding == teUnicode) {
    WriteUnits(AnsiToWide(Text));
    return;
  }
  if (FEncoding == teUtf8) {
    std::string bytes = AnsiToUtf8(Text);
    WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
    return;
  }
  WriteBuffer(Text.data(), static_cast<Int64>(Text.size()));
}

bool IsUtf8Stream(TStream* Stream, bool& HasMark) {
  CheckStreamArgument(Stream);
  HasMark = false;
  // Looks only from the current position on, at 16384 bytes or whatever is left.
  Int64 window = std::min(Stream->Size() - Stream->Position(), kDetectWindow);
  if (window <= 0) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(window));
  Int64 got = 0;
  // A single Read may return less than asked, so it repeats until the window is full or nothing
  // more comes.
  while (got < window) {
    Int64 n = Stream->Read(bytes.data() + got, window - got);
    if (n <= 0) break;
    got += n;
  }
  // Goes back by the bytes really read, not by the window, which restores the position even after
  // a short read.
  Stream->Seek(-got, soCurrent);
  if (got > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    HasMark = true;
    return true;
  }
  return LooksLikeUtf8(bytes.data(), static_cast<size_t>(got));
}

TStreamEncoding DetectStreamEncoding(TStream* Stream, bool& HasMark) {
  if (IsUtf8Stream(Stream, HasMark)) return seUtf8;
  // HasMark is already false here, set by IsUtf8Stream.
  if (Stream->Size() - Stream->Position() < 2) return seAnsi;
  uint8_t head[2];
  Stream->ReadBuffer(head, 2);
  Stream->Seek(-2, soCurrent);
  // FF and FE never lead a UTF-8 sequence, so a stream with either mark does get past the UTF-8
  // test above.
  if (head[0] == 0xFF && head[1] == 0xFE) {
    HasMark = true;
    return seUnicode;
  }
  if (head[0] == 0xFE && head[1] == 0xFF) {
    HasMark = true;
    return seUnicodeBE;
  }
  HasMark = false;
  // Without a mark, a zero second byte suggests low-byte-first UTF-16: "A" is stored as 41 00.
  return head[1] == 0 ? seUnicode : seAnsi;
}

TStreamEncoding DetectStreamEncoding(TStream* Stream) {
  bool hasMark;
  return DetectStreamEncoding(Stream, hasMark);
}
