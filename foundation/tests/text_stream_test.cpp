/*
 * Checks how the encoding of a stream is recognised and how text is written in a chosen encoding.
 * The detection tests go through Detect, which puts bytes in a memory stream, asks both detection
 * functions from the same position and requires each to leave that position unchanged. The writing
 * test starts from the same text in three forms and compares the stored bytes, read with Contents.
 */
#include "foundation/text_stream.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

#include "platform/text.h"

using namespace std::string_literals;

namespace {

// The size is passed explicitly because UTF-16 text contains zero bytes, at which a plain C string
// would end. The stream's position plays no part.
std::string Contents(TMemoryStream& s) {
  return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// The answers of both detection functions for one input. The mark is the one reported by
// DetectStreamEncoding.
struct Detected {
  TStreamEncoding encoding;
  bool mark;
  bool utf8;
};

Detected Detect(const std::string& bytes, Int64 position = 0) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  // Writing leaves the position at the end, where nothing would remain to be examined.
  s.SetPosition(position);
  Detected d{};
  bool utf8Mark;
  d.utf8 = IsUtf8Stream(&s, utf8Mark);
  EXPECT_EQ(s.Position(), position);
  d.encoding = DetectStreamEncoding(&s, d.mark);
  EXPECT_EQ(s.Position(), position);
  return d;
}

}  // namespace

TEST(EncodingDetection, Table) {
  // The s suffix keeps embedded zeros: without it "A\0B\0" would shrink to "A". Some literals are
  // split, as in "\xC3\xA9" "B", because B is a hex digit and would join the escape before it.
  struct Case { std::string bytes; TStreamEncoding encoding; bool mark; bool utf8; } cases[] = {
      {"A\xC3\xA9" "B", seUtf8, false, true},         // well-formed two-byte sequence
      {"A\xE9" "B", seAnsi, false, false},             // E9 wants two continuation bytes
      {"\xC3\xA9\xA9", seAnsi, false, false},          // one continuation byte too many
      {"\xC3", seAnsi, false, false},                  // cut by the end
      {"\xE0\xA0\x80", seUtf8, false, true},           // E0 needs A0..BF next
      {"\xE0\x9F\x80", seAnsi, false, false},
      {"\xED\x9F\xBF", seUtf8, false, true},           // ED stops at 9F (no surrogates)
      {"\xED\xA0\x80", seAnsi, false, false},
      {"\xF0\x90\x80\x80", seUtf8, false, true},
      {"\xF4\x90\x80\x80", seAnsi, false, false},      // beyond U+10FFFF
      {"\xF5\x80\x80\x80", seAnsi, false, false},
      {"\xC1\xBF", seAnsi, false, false},              // overlong
      {"\xEF\xBB\xBF", seUtf8, true, true},
      {"\xEF\xBB", seAnsi, false, false},
      {"abc", seAnsi, false, false},                   // ASCII alone is not UTF-8
      {"A\0B\0"s, seUnicode, false, false},
      {"\xFF\xFE" "A\0"s, seUnicode, true, false},
      {"\xFE\xFF\0A"s, seUnicodeBE, true, false},
      {"\xCF\xF0\xE8\xE2\xE5\xF2", seAnsi, false, false},  // Windows-1251 text
      {"", seAnsi, false, false},
      {"A", seAnsi, false, false},
  };
  for (const Case& c : cases) {
    Detected d = Detect(c.bytes);
    EXPECT_EQ(d.encoding, c.encoding) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.mark, c.mark) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.utf8, c.utf8) << testing::PrintToString(c.bytes);
  }
}

TEST(EncodingDetection, LooksFromThePositionWithinAWindow) {
  // Starting at 4 skips the two stray E9 bytes, which would otherwise spoil the UTF-8 check.
  EXPECT_EQ(Detect("\xE9\xE9xx\xC3\xA9", 4).encoding, seUtf8);
  std::string late(16384, 'a');
  late += "\xC3\xA9";
  EXPECT_EQ(Detect(late).encoding, seAnsi);  // beyond the first 16384 bytes
  // The window now covers offsets 2 to 16385, and the two-byte letter at 16384 and 16385 just
  // fits.
  EXPECT_EQ(Detect(late, 2).encoding, seUtf8);
  std::string cut(16383, 'a');
  cut += "\xC3\xA9";  // the sequence straddles the window's end
  EXPECT_EQ(Detect(cut).encoding, seAnsi);
  EXPECT_THROW(DetectStreamEncoding(nullptr), EInvalidPointer);
}

TEST(TextStream, WritesInItsEncoding) {
  const std::string ansi = RU("йA");
  const std::u16string wide = u"\u0439A";
  const std::string utf8 = "\xD0\xB9" "A";
  // UTF-16 is stored low byte first, so U+0439 becomes 39 04. The explicit length of 4 keeps the
  // final zero byte of "A".
  struct Case { TTextEncoding encoding; std::string bytes; } cases[] = {
      {teAnsi, ansi}, {teDefault, ansi}, {teUtf8, utf8}, {teUnicode, std::string("\x39\x04" "A\0", 4)},
  };
  // All three sources must give the same bytes for an encoding, whichever form the text came in.
  // teDefault behaves like teAnsi here.
  for (const Case& c : cases) {
    auto fromWide = TTextStream::CreateWide(wide, c.encoding);
    auto fromAnsi = TTextStream::CreateAnsi(ansi, c.encoding);
    auto fromUtf8 = TTextStream::CreateUtf8(utf8, c.encoding, false);
    EXPECT_EQ(Contents(*fromWide), c.bytes) << int(c.encoding);
    EXPECT_EQ(Contents(*fromAnsi), c.bytes) << int(c.encoding);
    EXPECT_EQ(Contents(*fromUtf8), c.bytes) << int(c.encoding);
    EXPECT_EQ(fromWide->Encoding(), c.encoding);
  }
  // The mark comes first whatever the encoding.
  EXPECT_EQ(Contents(*TTextStream::CreateUtf8(utf8, teAnsi, true)), "\xEF\xBB\xBF" + ansi);
  // Empty text still gets the mark, and the mark keeps its three UTF-8 bytes even in a UTF-16
  // stream.
  EXPECT_EQ(Contents(*TTextStream::CreateUtf8("", teUnicode, true)), "\xEF\xBB\xBF");
  // Characters the code page lacks.
  EXPECT_EQ(Contents(*TTextStream::CreateWide(u"\u4E2D", teAnsi)), "?");
  // Writes of different kinds can be mixed on one stream: each is converted to the stream's
  // encoding and added after the last.
  TTextStream s(teUtf8);
  s.WriteAnsi("a");
  s.WriteWide(u"b");
  s.WriteUtf8("c");
  EXPECT_EQ(Contents(s), "abc");
}
