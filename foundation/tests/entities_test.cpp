/*
 * Checks request and response entities that keep their body as raw bytes and read it as text
 * through an encoding. Changing the encoding leaves the bytes alone and alters how Text reads
 * them, while SetText writes in the encoding set at that moment, so SetEncoding has to come first.
 * The later tests cover choosing the encoding from the first bytes of a body, and what the setters
 * and Assign copy.
 */
#include "foundation/entities.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

#include "platform/text.h"

using namespace std::string_literals;

TEST(Entities, TextFollowsTheEncoding) {
  TQORResponse r;
  r.Data()->SetAsString("\xC3\xA9");
  r.SetEncoding(seUtf8);
  EXPECT_EQ(r.Text(), u"\u00E9");
  r.SetEncoding(seAnsi);  // the same bytes in Windows-1251
  EXPECT_EQ(r.Text(), u"\u0413\u00A9");
  r.SetEncoding(seUnicode);
  // The two bytes form one 16-bit unit. With the low byte first C3 A9 reads as A9C3, and with the
  // high byte first as C3A9.
  EXPECT_EQ(r.Text(), u"\uA9C3");
  r.SetEncoding(seUnicodeBE);
  EXPECT_EQ(r.Text(), u"\uC3A9");

  const std::u16string text = u"\u0416x\u00E9";
  // The first entry is the enumeration's zero value, which must carry any of these characters
  // through a round trip too.
  const TStreamEncoding encodings[] = {TStreamEncoding{}, seUtf8, seUnicode, seUnicodeBE};
  for (TStreamEncoding e : encodings) {
    r.SetEncoding(e);
    r.SetText(text);
    EXPECT_EQ(r.Text(), text) << int(e);
  }
  r.SetEncoding(seAnsi);
  r.SetText(text);
  // Windows-1251 has no é, so a question mark is stored and the text cannot come back whole. The
  // round trip above therefore leaves this encoding out.
  EXPECT_EQ(r.Data()->AsString(), RU("Жx?"));
  r.SetEncoding(seUnicodeBE);
  r.SetText(u"A");
  EXPECT_EQ(r.Data()->AsString(), std::string("\0A", 2));
}

TEST(Entities, DetectEncodingReadsTheBody) {
  // The byte order mark decides the encoding and stays in the text as U+FEFF. A body without one,
  // the empty body included, is read as seAnsi.
  struct Case { std::string body; TStreamEncoding encoding; std::u16string text; } cases[] = {
      {"\xEF\xBB\xBFok", seUtf8, u"\uFEFFok"},
      {"\xFF\xFEO\0K\0"s, seUnicode, u"\uFEFFOK"},
      {std::string("\xFE\xFF\0O\0K", 6), seUnicodeBE, u"\uFEFFOK"},  // big-endian, read as such
      {"plain", seAnsi, u"plain"},
      {"", seAnsi, u""},
  };
  for (const Case& c : cases) {
    TQORRequest r;
    r.Data()->SetAsString(c.body);
    r.DetectEncoding();
    EXPECT_EQ(r.Encoding(), c.encoding) << testing::PrintToString(c.body);
    EXPECT_EQ(r.Text(), c.text) << testing::PrintToString(c.body);
  }
}

TEST(Entities, SettersCopyAndAssign) {
  TQORRequest a;
  TDataObject body;
  body.SetAsString("body");
  a.SetData(&body);
  body.SetAsString("changed");
  EXPECT_EQ(a.Data()->AsString(), "body");
  TStringList headers;
  headers.Add("Content-Length: 4");
  a.SetHeaders(&headers);
  a.SetParams(&headers);
  headers.Clear();
  EXPECT_EQ(a.Headers()->Count(), 1);
  EXPECT_EQ(a.Params()->Count(), 1);
  a.SetEncoding(seUtf8);
  a.SetContentType("text/plain");

  TQORResponse b;
  b.SetContentType("keep");
  b.Assign(&a);
  EXPECT_EQ(b.Data()->AsString(), "body");
  EXPECT_EQ(b.Headers()->Text(), "Content-Length: 4\r\n");
  EXPECT_EQ(b.Encoding(), seUtf8);
  EXPECT_EQ(b.ContentType(), "keep");  // not copied

  TDataObject copy;
  // A plain data object takes just the body from an entity; a string list has no way to take one
  // and raises EConvertError.
  copy.Assign(&a);
  EXPECT_EQ(copy.AsString(), "body");
  TStringList other;
  EXPECT_THROW(other.Assign(&a), EConvertError);
}
