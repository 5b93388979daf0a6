/*
 * Checks a list of wide strings as it goes from text to lines, from lines to bytes and back. Load
 * and Saved pass bytes through a memory stream, so the tests can compare exact bytes, marks and
 * zero bytes included. The format found on loading stays with the list and decides how the next
 * save encodes it. Other tests cover sorting, change events and copying to and from a byte string
 * list.
 */
#include "foundation/unicode_strings.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/streams.h"
#include "platform/text.h"

namespace {

std::vector<std::u16string> Items(const TUnicodeStrings& s) {
  std::vector<std::u16string> out;
  for (Integer i = 0; i < s.Count(); ++i) out.push_back(s.Strings(i));
  return out;
}

std::string Saved(TUnicodeStrings& s, bool bom = true) {
  TMemoryStream m;
  s.SaveToStream(&m, bom);
  // The length comes from Size because UTF-16 text holds zero bytes that would cut a C string
  // short.
  return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
}

void Load(TUnicodeStrings& s, const std::string& bytes) {
  TMemoryStream m;
  m.WriteBuffer(bytes.data(), Int64(bytes.size()));
  // Writing leaves the position at the end, so without this the list would read nothing.
  m.SetPosition(0);
  s.LoadFromStream(&m);
}

std::string ReadFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST(UnicodeStrings, TextSplittingAndJoining) {
  // Only CR LF in that order counts as one break, so a LF CR b has an empty line in the middle. A
  // break at the end adds no line: a lone LF gives one empty line, while empty text gives none.
  struct { std::u16string text; std::vector<std::u16string> lines; } cases[] = {
      {u"a\r\nb\rc\n", {u"a", u"b", u"c"}},
      {u"a\n\rb", {u"a", u"", u"b"}},
      {u"", {}},
      {u"x\u2028y\u2029z\vw\fv", {u"x", u"y", u"z", u"w", u"v"}},
      {u"\n", {u""}},
  };
  for (auto& c : cases) {
    TUnicodeStringList l;
    l.SetText(c.text);
    EXPECT_EQ(Items(l), c.lines);
  }
  TUnicodeStringList l;
  l.Add(u"a");
  l.Add(u"b");
  EXPECT_EQ(l.Text(), u"a\r\nb");
  // A list that was never loaded saves as little-endian UTF-16 with a mark: 2 bytes plus four
  // characters of 2 bytes make 10. The literal is split because the letter a would otherwise be
  // read as part of the hex escape.
  EXPECT_EQ(Saved(l), std::string("\xFF\xFE" "a\0\r\0\n\0b\0", 10));
}

TEST(UnicodeStrings, LoadDetectsFormatAndSaveRemembersIt) {
  struct { std::string bytes; TSaveFormat format; std::u16string text; } cases[] = {
      {std::string("\xFE\xFF\0A\0B", 6), sfUnicodeBE, u"AB"},
      {std::string("\xFF\xFE" "A\0" "B\0", 6), sfUnicodeLE, u"AB"},
      {"\xEF\xBB\xBF\xD0\xB6", sfUTF8, u"\u0436"},
      {"\xE6", sfAnsi, u"\u0436"},
      {"", sfAnsi, u""},
  };
  for (auto& c : cases) {
    TUnicodeStringList l;
    Load(l, c.bytes);
    EXPECT_EQ(l.SaveFormat(), c.format);
    EXPECT_EQ(l.Text(), c.text);
    EXPECT_EQ(Saved(l), c.bytes);  // the same bytes come back, mark included
  }
  TUnicodeStringList odd;
  // After the mark one byte is left, which is half a UTF-16 character.
  EXPECT_THROW(Load(odd, "\xFF\xFE\x41"), EAssertionFailed);
}

TEST(UnicodeStrings, AnsiSaveAsksBeforeLosingCharacters) {
  std::string name = testing::TempDir() + "unicode_strings_confirm.txt";
  { std::ofstream(name, std::ios::binary) << "keep"; }
  TUnicodeStringList l;
  // Bytes without a mark set the ANSI format, which has no snowman, so the later saves have to
  // ask.
  Load(l, "plain");
  l.SetText(u"snow \u2603");
  int asked = 0;
  l.OnConfirmConversion = [&](TObject*, bool& allowed) { ++asked, allowed = false; };
  EXPECT_EQ(Saved(l), "");
  EXPECT_FALSE(l.Saved());
  l.SaveToFile(name);
  EXPECT_EQ(ReadFile(name), "keep");  // a refusal leaves the file alone
  EXPECT_EQ(asked, 2);
  // This handler leaves allowed untouched and the save goes ahead, so allowed must start as true.
  // The snowman is then written as a question mark.
  l.OnConfirmConversion = [&](TObject*, bool&) { ++asked; };
  l.SaveToFile(name);
  EXPECT_EQ(ReadFile(name), "snow ?");
  EXPECT_TRUE(l.Saved());
  EXPECT_EQ(asked, 3);
  std::remove(name.c_str());
}

TEST(UnicodeStrings, SortedListAndErrors) {
  TUnicodeStringList l;
  l.SetSorted(true);
  EXPECT_EQ(l.Add(u"b"), 0);
  EXPECT_EQ(l.Add(u"a"), 0);
  EXPECT_EQ(l.Add(u"B"), 1);  // case-insensitive: already there
  EXPECT_EQ(Items(l), (std::vector<std::u16string>{u"a", u"b"}));
  // So far a duplicate was dropped and Add returned the index of the item already there; with
  // dupError the same Add raises.
  l.SetDuplicates(dupError);
  try {
    l.Add(u"a");
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "String list does not allow duplicates");
  }
  // A sorted list chooses each position itself, so a caller may not name one.
  EXPECT_THROW(l.Insert(0, u"z"), EStringListError);
  try {
    l.Delete(5);
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (5)");
  }
  EXPECT_EQ(l.IndexOf(u"B"), 1);

  TUnicodeStringList u;
  int changes = 0;
  u.OnChange = [&](TObject*) { ++changes; };
  u.SetText(u"d\nc\nb\na");
  EXPECT_EQ(changes, 1);
  u.Sort();
  EXPECT_EQ(Items(u), (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
  u.Move(0, 3);
  EXPECT_EQ(u.Strings(3), u"a");
}

// An update brackets its changes with one OnChanging and one OnChange,
// however deeply it nests; a change outside an update has its own pair.
TEST(UnicodeStrings, UpdatesFireChangingFirstAndChangedLast) {
  TUnicodeStringList u;
  // The log gathers one sign for each event, so its text shows both their order and their number.
  std::string log;
  u.OnChanging = [&](TObject*) { log += "<"; };
  u.OnChange = [&](TObject*) { log += ">"; };
  u.BeginUpdate();
  EXPECT_EQ(log, "<");
  u.BeginUpdate();
  u.Add(u"a");
  u.Add(u"b");
  u.EndUpdate();
  EXPECT_EQ(log, "<");
  u.EndUpdate();
  EXPECT_EQ(log, "<>");
  u.Add(u"c");
  EXPECT_EQ(log, "<><>");
  u.SetText(u"x\ny");  // one update of its own
  EXPECT_EQ(log, "<><><>");
  u.EndUpdate();  // unbalanced: nothing
  EXPECT_EQ(log, "<><><>");
}

TEST(UnicodeStrings, AssignWithByteStringLists) {
  TStringList ansi;
  ansi.Add(RU("ёж"));
  ansi.Add("x");
  TUnicodeStringList wide;
  wide.Assign(&ansi);
  EXPECT_EQ(wide.Strings(0), u"\u0451\u0436");
  wide.Add(u"\u2603");
  TStringList back;
  back.Assign(&wide);
  // The byte list ends each line with CR LF, the last one too, unlike the wide list. The snowman
  // has no place in the code page and turns into a question mark.
  EXPECT_EQ(back.Text(), RU("ёж") + "\r\nx\r\n?\r\n");
}
