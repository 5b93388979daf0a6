/*
 * Checks TDataObject, a byte buffer that can be filled from and read as text, wide text, line
 * lists, streams, files and variant arrays. The tests load it through one form and compare the raw
 * bytes or another form, so they pin the layout in memory as well as the round trip. Bytes and
 * Fill serve the comparisons. Setters replace the former contents, and a refused value leaves them
 * as they were.
 */
#include "foundation/data_object.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

#include <cstring>
#include <filesystem>

#include "platform/streams.h"
#include "platform/string_list.h"
#include "platform/variant.h"

namespace {

// Takes the length from Size, so zero bytes inside or at the end of the data count in the
// comparison.
std::string Bytes(const TDataObject& d) {
  return std::string(reinterpret_cast<const char*>(d.Data()), static_cast<size_t>(d.Size()));
}

void Fill(TStringList& list, std::initializer_list<const char*> items) {
  for (const char* s : items) list.Add(s);
}

}  // namespace

TEST(DataObject, SizeKeepsPrefixAndZeroReleases) {
  TDataObject d;
  EXPECT_EQ(d.Data(), nullptr);
  d.SetAsString("abcdef");
  const Byte* before = d.Data();
  d.SetSize(6);  // the same size keeps buffer and contents
  // Comparing the pointers shows that an unchanged size allocates nothing; a caller's pointer from
  // Data stays valid here.
  EXPECT_EQ(d.Data(), before);
  d.SetSize(3);
  EXPECT_EQ(Bytes(d), "abc");
  d.SetSize(0);
  EXPECT_EQ(d.Data(), nullptr);
  EXPECT_EQ(d.Size(), 0);
  EXPECT_THROW(d.SetSize(-1), ERangeError);
  TDataObject sized(5);
  EXPECT_EQ(sized.Size(), 5);
  EXPECT_TRUE(sized.OwnsData());
}

// The zero is dropped when the text is read, not when it is stored: "abc" with two zeros has Size
// 5 and reads as four characters, the last of them a zero.
TEST(DataObject, TrailingZeroDroppedOnce) {
  struct Case { std::string bytes, asString; } cases[] = {
      {"abc", "abc"}, {std::string("abc\0", 4), "abc"},
      {std::string("abc\0\0", 5), std::string("abc\0", 4)}, {"", ""}, {std::string("\0", 1), ""},
  };
  for (const auto& c : cases) {
    TDataObject d;
    d.SetAsString(c.bytes);
    EXPECT_EQ(d.Size(), static_cast<Integer>(c.bytes.size()));
    EXPECT_EQ(d.AsString(), c.asString);
    EXPECT_EQ(d.AsAnsiString(), c.asString);
  }
}

TEST(DataObject, WideTextIsLowByteFirst) {
  TDataObject d;
  d.SetAsString(std::string("A\0B\0\x7F", 5));  // an odd final byte is ignored
  EXPECT_EQ(d.AsWideString(), u"AB");
  // U+0416 is stored as 16 04 and z as 7A 00. No terminator is added, so two characters take four
  // bytes.
  d.SetAsWideString(u"\u0416z");
  EXPECT_EQ(Bytes(d), std::string("\x16\x04z\0", 4));
  d.SetAsString(std::string("A\0\0\0", 4));  // one zero character dropped
  EXPECT_EQ(d.AsWideString(), u"A");
  // One byte is less than a 16-bit character, so the text is empty.
  d.SetAsString("A");
  EXPECT_EQ(d.AsWideString(), u"");
}

TEST(DataObject, JoinsListsOfLines) {
  // The line break goes between items and not after the last, so an empty list and a list with one
  // empty item both give no bytes. In the wide case "ab", CR LF and "c" are five characters, ten
  // bytes.
  struct Case {
    std::initializer_list<const char*> items;
    const char* lineBreak;
    bool wide;
    std::string bytes;
  } cases[] = {
      {{"a", "", "b"}, "\r\n", false, "a\r\n\r\nb"},
      {{}, "\r\n", false, ""},
      {{""}, "\r\n", false, ""},
      {{"x", "y"}, "", false, "xy"},
      {{"ab", "c"}, "\r\n", true, std::string("a\0b\0\r\0\n\0c\0", 10)},
      {{"\xC6"}, "\r\n", true, std::string("\x16\x04", 2)},  // Windows-1251 Zhe is U+0416
      {{}, "\r\n", true, ""},
  };
  for (const auto& c : cases) {
    TStringList list;
    Fill(list, c.items);
    TDataObject d;
    if (c.wide)
      d.LoadFromWideStrings(&list, c.lineBreak);
    else
      d.LoadFromStrings(&list, c.lineBreak);
    EXPECT_EQ(Bytes(d), c.bytes);
  }
  TStringList list;
  Fill(list, {"p", "q"});
  TDataObject d;
  d.LoadFromAnsiStrings(&list);
  EXPECT_EQ(Bytes(d), "p\r\nq");
  TStringList back;
  back.Add("old");
  d.SaveToStrings(&back);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back[0], "p");
  EXPECT_EQ(back[1], "q");
}

TEST(DataObject, StreamsAndFiles) {
  TMemoryStream source;
  source.WriteBuffer("0123456789", 10);
  source.SetPosition(4);
  TDataObject d;
  // Reads from the current position to the end: from 4 of 10 that is six bytes, with no rewind
  // first.
  d.LoadFromStream(&source);
  EXPECT_EQ(Bytes(d), "456789");
  EXPECT_EQ(source.Position(), 10);
  d.LoadFromStream(&source);  // at the end: nothing to read
  EXPECT_EQ(d.Size(), 0);

  d.SetAsString("xyz");
  TMemoryStream target;
  target.WriteBuffer("ab", 2);
  d.SaveToStream(&target);
  // Written at the target's position 2, behind "ab", so 2 + 3 bytes.
  EXPECT_EQ(target.Size(), 5);

  auto path = (std::filesystem::temp_directory_path() / "zarvo_data_object_test.bin").string();
  d.SaveToFile(path);
  TDataObject loaded;
  loaded.LoadFromFile(path);
  EXPECT_EQ(Bytes(loaded), "xyz");
  std::filesystem::remove(path);
  EXPECT_THROW(loaded.LoadFromFile(path), EFOpenError);
  EXPECT_THROW(d.LoadFromStream(nullptr), EInvalidPointer);
}

TEST(DataObject, ValueIsAByteArray) {
  TDataObject d;
  // An object without data still gives a byte array, with bounds 0 to -1, so callers can loop over
  // it without a special case.
  Variant empty = d.Value();
  EXPECT_EQ(empty.VarType(), varArray | varByte);
  EXPECT_EQ(VarArrayLowBound(empty, 1), 0);
  EXPECT_EQ(VarArrayHighBound(empty, 1), -1);

  d.SetAsString("\x01\x02\xFF");
  Variant v = d.Value();
  EXPECT_EQ(VarArrayHighBound(v, 1), 2);
  EXPECT_EQ(VarArrayGet(v, {2}).AsInteger(), 255);

  TDataObject back;
  back.SetValue(v);
  EXPECT_EQ(Bytes(back), "\x01\x02\xFF");

  // The elements' memory is copied as it lies, low byte first, four bytes to an integer; the lower
  // bound of 1 plays no part.
  Variant ints = VarArrayCreate({1, 2}, varInteger);
  VarArrayPut(ints, 0x04030201, {1});
  VarArrayPut(ints, -1, {2});
  back.SetValue(ints);
  EXPECT_EQ(Bytes(back), std::string("\x01\x02\x03\x04\xFF\xFF\xFF\xFF", 8));

  Variant grid = VarArrayCreate({0, 1, 0, 2}, varWord);  // every element of every dimension
  back.SetValue(grid);
  // 2 x 3 elements of two bytes each.
  EXPECT_EQ(back.Size(), 12);
}

TEST(DataObject, ValueRefusesArraysWithoutRawNumbers) {
  TDataObject d;
  d.SetAsString("keep");
  // Elements that are variants, strings, interfaces or error codes are refused, and so are values
  // that are no array. The check comes before the buffer is touched, which is why "keep" survives.
  const Variant refused[] = {
      VarArrayOf({Variant(1), Variant("x")}),
      VarArrayCreate({0, 1}, varOleStr),
      VarArrayCreate({0, 1}, varDispatch),
      VarArrayCreate({0, 1}, varError),
      Variant(42),
      Variant("text"),
  };
  for (const Variant& v : refused) EXPECT_THROW(d.SetValue(v), EVariantError);
  EXPECT_EQ(d.AsString(), "keep");
}

TEST(DataObject, AssignCopiesBytes) {
  TDataObject a, b;
  a.SetAsString("payload");
  b.Assign(&a);
  EXPECT_EQ(b.AsString(), "payload");
  // The copy has a buffer of its own, so a later change to one object does not reach the other.
  EXPECT_NE(b.Data(), a.Data());
  b.Assign(&b);
  EXPECT_EQ(b.AsString(), "payload");
  TStringList list;
  EXPECT_THROW(b.Assign(&list), EConvertError);
  EXPECT_THROW(list.Assign(&b), EConvertError);
}
