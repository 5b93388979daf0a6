/*
 * Exercises TStringList as a text container, a parser of delimited text, a sorted list, a table of
 * names and values, and an owner of objects. A typical test fills a list, runs an operation and
 * compares the lines read back, while failures are compared by their exact message. In a sorted
 * list the comparison in force decides the order, what Find matches and what counts as a
 * duplicate, so changing it sorts the list again. Several refused operations are followed by a
 * check that the list still holds what it held.
 */
#include "platform/string_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace {

using Lines = std::vector<std::string>;

Lines LinesOf(const TStrings& list) {
  Lines result;
  for (Integer i = 0; i < list.Count(); ++i) result.push_back(list[i]);
  return result;
}

// Goes through Add, so a list that is already sorted would place the lines itself instead of
// keeping the given order.
void Fill(TStrings& list, const Lines& lines) {
  list.Clear();
  for (auto& s : lines) list.Add(s);
}

// Catches only E and types derived from it. Another exception passes through and fails the test,
// and a call that throws nothing returns a text that matches no expected message.
template <class E, class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "<no exception>";
}

// Counts its own destruction, to see which objects a list frees.
struct Tracked : TObject {
  explicit Tracked(int& deaths) : FDeaths(deaths) {}
  ~Tracked() override { ++FDeaths; }
  // Refers to the test's own counter, so deaths can be read after the object is gone; the counter
  // must therefore outlive the object.
  int& FDeaths;
};

}  // namespace

TEST(StringListText, SettingSplitsAtCrLfAndCrLf) {
  struct Case {
    std::string text;
    Lines lines;
  };
  // A break ends a line rather than separating two: "a\r\n\r\n" is "a" and one empty line, and
  // "\r\n" alone is a single empty line.
  const Case cases[] = {
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two breaks
      {"a\r\n", {"a"}},            // a break at the end adds no line
      {"a\r\n\r\n", {"a", ""}},
      {"\r\n", {""}},
      {"", {}},
      {std::string("x\0y", 3), {std::string("x\0y", 3)}},  // bytes as they are
  };
  TStringList list;
  for (const Case& c : cases) {
    list.SetText(c.text);
    EXPECT_EQ(LinesOf(list), c.lines) << testing::PrintToString(c.text);
  }
}

TEST(StringListText, EveryLineEndsWithCrLf) {
  TStringList list;
  EXPECT_EQ(list.Text(), "");
  Fill(list, {"a", "b"});
  EXPECT_EQ(list.Text(), "a\r\nb\r\n");
  // One empty line and no lines at all stay distinct: the first gives "\r\n", the second an empty
  // text.
  Fill(list, {""});
  EXPECT_EQ(list.Text(), "\r\n");
}

TEST(StringListDelimited, CommaTextQuotesAndRoundTrips) {
  struct Case {
    Lines lines;
    std::string text;
  };
  // An item is quoted if it holds a blank, a control code, the delimiter or a quote, and inner
  // quotes are doubled: "c" with its quotes becomes three quotes, c, three quotes. The lone empty
  // item needs its pair of quotes, since otherwise its text would equal that of an empty list.
  const Case cases[] = {
      {{"a b", "\"c\"", "d"}, "\"a b\",\"\"\"c\"\"\",d"},
      {{"plain", "a,b", "tab\there"}, "plain,\"a,b\",\"tab\there\""},
      {{""}, "\"\""},  // a lone empty item stays visible
      {{}, ""},
      {{"a", ""}, "a,"},
      {{"", "a"}, ",a"},
      {{RU("Ёлка"), RU("да нет")}, RU("Ёлка,\"да нет\"")},
      {{std::string("nul\0in", 6)}, std::string("\"nul\0in\"", 8)},
  };
  TStringList list;
  for (const Case& c : cases) {
    Fill(list, c.lines);
    EXPECT_EQ(list.CommaText(), c.text);
    list.SetCommaText(c.text);
    EXPECT_EQ(LinesOf(list), c.lines) << c.text;
  }
}

TEST(StringListDelimited, ParsingSplitsAtBlanksOutsideQuotes) {
  struct Case {
    std::string text;
    Lines lines;
  };
  // A closing quote ends its item even with no delimiter after it, so "x"y gives two items. A
  // quote inside an item that has already begun is an ordinary character, as in a"b.
  const Case cases[] = {
      {"a b,c", {"a", "b", "c"}},
      {"  a ,  b  ", {"a", "b"}},
      {"a, ", {"a"}},  // only a delimiter at the very end adds an empty item
      {"a,,b", {"a", "", "b"}},
      {"\"x\"y,z", {"x", "y", "z"}},
      {"a\"b", {"a\"b"}},
      {"\"he said \"\"hi\"\"\"", {"he said \"hi\""}},
  };
  TStringList list;
  for (const Case& c : cases) {
    list.SetCommaText(c.text);
    EXPECT_EQ(LinesOf(list), c.lines) << c.text;
  }

  Fill(list, {"kept"});
  // The item before the open quote is valid, yet it must not reach the list: a failed parse leaves
  // the old lines in place.
  EXPECT_EQ(MessageOf<EStringListError>([&] { list.SetCommaText("a,\"open"); }),
            "Unterminated quoted string in delimited text");
  EXPECT_EQ(LinesOf(list), Lines{"kept"});
}

TEST(StringListDelimited, OtherDelimiterAndQuote) {
  TStringList list;
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  // What needs quoting follows the current settings: "c,d" is now plain, while "it's" holds the
  // quote character and has it doubled.
  Fill(list, {"a;b", "it's", "c,d", "e"});
  EXPECT_EQ(list.DelimitedText(), "'a;b';'it''s';c,d;e");
  // Blanks still separate items when the delimiter is ';', so "y z" becomes two.
  list.SetDelimitedText("x;y z;'p;q';r,s");
  EXPECT_EQ(LinesOf(list), (Lines{"x", "y", "z", "p;q", "r,s"}));
  // CommaText keeps to comma and double quote whatever the list's own.
  EXPECT_EQ(list.CommaText(), "x,y,z,p;q,\"r,s\"");
  EXPECT_EQ(list.Delimiter(), ';');
}

TEST(StringListSorted, Duplicates) {
  struct Case {
    TDuplicates duplicates;
    Lines lines;
  };
  const Case cases[] = {
      {dupIgnore, {"a", "b", "c"}},
      {dupAccept, {"a", "B", "b", "c"}},  // before the equal item
  };
  for (const Case& c : cases) {
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(c.duplicates);
    list.Add("c");
    list.Add("b");
    list.Add("a");
    // Both modes return 1 for different reasons: dupIgnore gives the index of the "b" already
    // there, dupAccept the place of the new "B" put in front of it.
    Integer again = list.Add("B");  // equal to "b" without regard to case
    EXPECT_EQ(again, 1);
    EXPECT_EQ(LinesOf(list), c.lines);
  }

  TStringList refusing;
  refusing.SetSorted(true);
  refusing.SetDuplicates(dupError);
  refusing.Add("x");
  EXPECT_EQ(MessageOf<EStringListError>([&] { refusing.Add("X"); }),
            "String list does not allow duplicates");
  EXPECT_EQ(refusing.Count(), 1);

  // Unsorted lists take everything.
  TStringList plain;
  // The duplicates setting takes effect only in a sorted list.
  plain.SetDuplicates(dupError);
  plain.Add("x");
  plain.Add("x");
  EXPECT_EQ(plain.Count(), 2);
}

TEST(StringListSorted, FindGivesMatchOrInsertionPoint) {
  TStringList list;
  list.SetSorted(true);
  for (const char* s : {"f", "b", "d"}) list.Add(s);
  struct Case {
    const char* s;
    bool found;
    Integer index;
  };
  // The list is b, d, f. A missing text gets the index where it would go: "e" before "f" at 2, and
  // "z" at 3, which is the count and so not a readable item.
  const Case cases[] = {{"d", true, 1}, {"D", true, 1}, {"e", false, 2}, {"a", false, 0}, {"z", false, 3}};
  for (const Case& c : cases) {
    Integer index = -1;
    EXPECT_EQ(list.Find(c.s, index), c.found) << c.s;
    EXPECT_EQ(index, c.index) << c.s;
  }
  // IndexOf turns a miss into -1, where Find would report the insertion point 2.
  EXPECT_EQ(list.IndexOf("e"), -1);
  EXPECT_EQ(list.IndexOf("F"), 2);

  // With dupAccept the search ends at the first of equal items, and a new
  // equal item goes before them.
  TStringList dups;
  dups.SetSorted(true);
  dups.SetDuplicates(dupAccept);
  for (const char* s : {"a", "b", "b", "b", "c"}) dups.Add(s);
  Integer index = -1;
  EXPECT_TRUE(dups.Find("b", index));
  EXPECT_EQ(index, 1);
  int dummy = 0;
  Tracked marker(dummy);
  // The texts are all "b", so only the object shows which item is new: finding it at 1 proves that
  // the new one went ahead of the other three.
  EXPECT_EQ(dups.AddObject("b", &marker), 1);
  EXPECT_EQ(dups.Objects(1), &marker);
}

TEST(StringListSorted, CollationCaseAndCustomOrder) {
  TStringList list;
  Fill(list, {RU("Яблоко"), "b", RU("арбуз"), "A", RU("ёж"), RU("еж")});
  // Switching sorting on orders the lines already present. Byte order would differ: ё is 0xB8, Я
  // 0xDF and а 0xE0, which would put "ёж" and "Яблоко" before "арбуз".
  list.SetSorted(true);
  EXPECT_EQ(LinesOf(list), (Lines{"A", "b", RU("арбуз"), RU("еж"), RU("ёж"), RU("Яблоко")}));
  // A sorted list chooses the place itself, so calls that name a position or replace a text are
  // refused; otherwise the order that Find relies on could break.
  EXPECT_THROW(list.Insert(0, "x"), EStringListError);
  EXPECT_EQ(MessageOf<EStringListError>([&] { list.SetStrings(0, "x"); }),
            "Operation not allowed on sorted list");
  EXPECT_EQ(MessageOf<EStringListError>([&] { list.Move(0, 1); }),
            "Operation not allowed on sorted list");
  EXPECT_EQ(list[0], "A");

  // Changing the comparison sorts a sorted list again.
  TStringList cased;
  cased.SetDuplicates(dupAccept);
  cased.SetSorted(true);
  for (const char* s : {"B", "a", "b", "A"}) cased.Add(s);
  EXPECT_EQ(cased.IndexOf("b"), 2);  // found without regard to case: "B" or "b"
  cased.SetCaseSensitive(true);
  EXPECT_EQ(LinesOf(cased), (Lines{"a", "A", "b", "B"}));
  // With case counted, "b" and "B" are no longer equal, so the search finds exactly the last item.
  EXPECT_EQ(cased.IndexOf("B"), 3);

  // CustomSort orders an unsorted list by the caller's comparison.
  TStringList byLength;
  Fill(byLength, {"ccc", "a", "bb", "dddd", ""});
  // The comparison gets positions, not texts, and reads the lines from the list. The sizes become
  // int before subtracting, because unsigned 0 - 4 would wrap to a huge value.
  byLength.CustomSort([](TStringList* l, Integer i, Integer j) {
    return static_cast<int>(l->Strings(i).size()) - static_cast<int>(l->Strings(j).size());
  });
  EXPECT_EQ(LinesOf(byLength), (Lines{"", "a", "bb", "ccc", "dddd"}));
  // An inconsistent comparison gives some order, and no stray access.
  byLength.CustomSort([](TStringList*, Integer, Integer) { return -1; });
  EXPECT_EQ(byLength.Count(), 5);
}

TEST(StringListValues, NamesAndValues) {
  TStringList list;
  Fill(list, {"Host=srv", "port=211", "flag", "=anon", "path=a=b"});
  EXPECT_EQ(list.Values("host"), "srv");  // names compare without regard to case
  // The line splits at the first separator only, so the value keeps its own '='.
  EXPECT_EQ(list.Values("path"), "a=b");
  EXPECT_EQ(list.Values("flag"), "");
  // "=anon" has an empty name, which can be looked up; "flag" has no separator, so it has no name
  // and IndexOfName does not find it.
  EXPECT_EQ(list.Values(""), "anon");
  EXPECT_EQ(list.Names(0), "Host");
  EXPECT_EQ(list.Names(2), "");
  EXPECT_EQ(list.ValueFromIndex(1), "211");
  EXPECT_EQ(list.ValueFromIndex(2), "");
  EXPECT_EQ(list.IndexOfName("PORT"), 1);
  EXPECT_EQ(list.IndexOfName("flag"), -1);

  list.SetValues("port", "212");  // replaced in place
  list.SetValues("user", "adm");  // added at the end
  list.SetValues("HOST", "");     // deleted
  list.SetValues("none", "");     // nothing to delete
  EXPECT_EQ(LinesOf(list), (Lines{"port=212", "flag", "=anon", "path=a=b", "user=adm"}));
  list.SetValueFromIndex(0, "9");
  // Index -1 appends a line with an empty name: the list had five lines, so "=x" lands at 5.
  list.SetValueFromIndex(-1, "x");
  EXPECT_EQ(list[0], "port=9");
  EXPECT_EQ(list[5], "=x");

  list.SetNameValueSeparator(':');
  Fill(list, {"Content-Type: text/xml"});
  // Nothing is trimmed, so the space after the colon belongs to the value.
  EXPECT_EQ(list.Values("content-type"), " text/xml");

  // A sorted list takes a new name at its place.
  TStringList sorted;
  sorted.SetSorted(true);
  sorted.SetValues("b", "2");
  sorted.SetValues("a", "1");
  EXPECT_EQ(LinesOf(sorted), (Lines{"a=1", "b=2"}));
}

TEST(StringListEvents, OncePerUpdateBlock) {
  TStringList list;
  std::vector<std::string> log;
  list.OnChanging = [&](TObject* sender) {
    EXPECT_EQ(sender, &list);
    log.push_back("changing");
  };
  // Logging the count shows that OnChange runs after the edit: the first Add reports 1, not 0.
  list.OnChange = [&](TObject*) { log.push_back("change:" + std::to_string(list.Count())); };

  list.Add("a");
  EXPECT_EQ(log, (Lines{"changing", "change:1"}));

  log.clear();
  // Only the outermost block reports. The lines go from a to a b, then c a b, and Delete(1) leaves
  // c b, hence "change:2"; the inner EndUpdate stays silent.
  list.BeginUpdate();
  list.Add("b");
  list.BeginUpdate();
  list.Insert(0, "c");
  list.EndUpdate();
  list.Delete(1);
  list.EndUpdate();
  EXPECT_EQ(log, (Lines{"changing", "change:2"}));

  // Whole-list operations are one block each.
  for (auto op : std::vector<std::function<void()>>{
           [&] { list.SetText("x\r\ny\r\nz"); },
           [&] { list.SetCommaText("p,q"); },
           [&] { list.Sort(); },
           [&] { list.Exchange(0, 1); },
           [&] { list.Move(0, 1); },
           [&] { list.Clear(); },
       }) {
    // The operations build on one another: the texts leave lines for Exchange and Move to work on,
    // and Clear comes last so that it still has something to remove. Two log entries mean one
    // event of each kind.
    log.clear();
    op();
    EXPECT_EQ(log.size(), 2u);
  }
  log.clear();
  list.Clear();  // empty already: no change
  EXPECT_TRUE(log.empty());
  list.EndUpdate();  // unbalanced: ignored
  // The extra EndUpdate must not upset the block count, so a plain Add afterwards still reports
  // both events.
  list.Add("n");
  EXPECT_EQ(log.size(), 2u);
}

TEST(StringListItems, IndexErrorsAndCapacity) {
  TStringList list;
  Fill(list, {"a", "b"});
  EXPECT_EQ(MessageOf<EStringListError>([&] { (void)list[2]; }), "List index out of bounds (2)");
  EXPECT_EQ(MessageOf<EStringListError>([&] { list.Delete(-1); }), "List index out of bounds (-1)");
  // An insert may name the position just past the end, here 2, but not 3. Move is stricter: its
  // target must be an existing index.
  EXPECT_EQ(MessageOf<EStringListError>([&] { list.Insert(3, "x"); }), "List index out of bounds (3)");
  EXPECT_EQ(MessageOf<EStringListError>([&] { list.Exchange(0, 5); }), "List index out of bounds (5)");
  EXPECT_EQ(MessageOf<EStringListError>([&] { list.Move(0, 2); }), "List index out of bounds (2)");
  EXPECT_EQ(LinesOf(list), (Lines{"a", "b"}));  // a refused move loses nothing
  list.Insert(2, "c");
  list.Move(2, 0);
  EXPECT_EQ(LinesOf(list), (Lines{"c", "a", "b"}));

  // Capacity grows by 4 up to 8, by 16 up to 64, then by a quarter.
  TStringList grow;
  std::vector<Integer> capacities;
  // The list holds 28 items at capacity 28, so the 29th Add is the first that needs 44. The step
  // from 12 to 28 is the first one of 16, as 12 is already above 8.
  for (int i = 0; i < 29; ++i) {
    grow.Add("x");
    if (capacities.empty() || capacities.back() != grow.Capacity()) capacities.push_back(grow.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<Integer>{4, 8, 12, 28, 44}));
  EXPECT_EQ(MessageOf<EStringListError>([&] { grow.SetCapacity(5); }), "List capacity out of bounds (5)");
}

TEST(StringListItems, ObjectsTravelWithTheirItems) {
  int deaths = 0;
  {
    TStringList list(true);  // owns its objects
    auto* x = new Tracked(deaths);
    auto* y = new Tracked(deaths);
    list.AddObject("x", x);
    list.AddObject("y", y);
    list.Add("z");
    EXPECT_EQ(list.IndexOfObject(y), 1);
    // The order goes from x y z to y x z, and Move(0, 2) then makes it x z y. Reordering must
    // carry the object pointers along and free none of them.
    list.Exchange(0, 1);
    EXPECT_EQ(list.Objects(0), y);
    list.Move(0, 2);
    EXPECT_EQ(list.Objects(2), y);
    EXPECT_EQ(deaths, 0);
    list.Delete(0);  // "x" goes with its object
    EXPECT_EQ(deaths, 1);
    // x points to a freed object here; the search only compares addresses and does not follow the
    // pointer.
    EXPECT_EQ(list.IndexOfObject(x), -1);
  }
  EXPECT_EQ(deaths, 2);  // the rest with the list

  Tracked kept(deaths);
  TStringList borrowing;
  // A list made without the ownership flag only borrows: kept lives on the stack, and freeing it
  // would be an error.
  borrowing.AddObject("k", &kept);
  borrowing.Clear();
  EXPECT_EQ(deaths, 2);
}

TEST(StringListItems, AssignAddStringsEquals) {
  TStringList source;
  source.SetDelimiter(';');
  source.SetNameValueSeparator(':');
  int deaths = 0;
  Tracked object(deaths);
  source.AddObject("one", &object);
  source.Add("two");

  TStringList target;
  target.Add("old");
  // Replaces the old lines and takes over the delimiter and separator too. The object pointer
  // itself is copied, so both lists refer to the same object.
  target.Assign(&source);
  EXPECT_EQ(LinesOf(target), (Lines{"one", "two"}));
  EXPECT_EQ(target.Objects(0), &object);
  EXPECT_EQ(target.Delimiter(), ';');
  EXPECT_EQ(target.NameValueSeparator(), ':');
  EXPECT_TRUE(target.Equals(source));
  target.SetStrings(1, "TWO");
  EXPECT_FALSE(target.Equals(source));  // texts compare exactly

  // Assigning a list to itself must not clear it before copying, and adding it to itself must stop
  // at the original two lines although the list grows meanwhile.
  target.Assign(&target);
  EXPECT_EQ(target.Count(), 2);
  target.AddStrings(target);
  EXPECT_EQ(LinesOf(target), (Lines{"one", "TWO", "one", "TWO"}));

  TPersistent other;
  EXPECT_EQ(MessageOf<EConvertError>([&] { target.Assign(&other); }),
            "Cannot assign a TPersistent to a TStringList");
  EXPECT_EQ(MessageOf<EConvertError>([&] { target.Assign(nullptr); }),
            "Cannot assign a nil to a TStringList");
}

TEST(StringListStreams, BytesAsTheyAreFromThePosition) {
  TStringStream in("skip|" + RU("первая") + "\r\n\xFF\x98\r\nlast");
  // Loading starts at the stream's position, here just after "skip|", and not at its beginning.
  in.SetPosition(5);
  TStringList list;
  list.LoadFromStream(&in);
  EXPECT_EQ(LinesOf(list), (Lines{RU("первая"), "\xFF\x98", "last"}));

  TStringStream out;
  list.SaveToStream(&out);
  // Saving ends the last line with CR LF although the source had none, so a load and a save need
  // not give back the same bytes.
  EXPECT_EQ(out.DataString(), RU("первая") + "\r\n\xFF\x98\r\nlast\r\n");

  std::string tmpl = ::testing::TempDir() + "strlist_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  std::string name = tmpl + "/" + RU("список.txt");
  list.SaveToFile(name);
  TStringList back;
  back.LoadFromFile(name);
  EXPECT_TRUE(back.Equals(list));
  EXPECT_THROW(back.LoadFromFile(tmpl + "/missing"), EFOpenError);
  // A failed open leaves the three lines loaded before untouched.
  EXPECT_EQ(back.Count(), 3);
  std::filesystem::remove_all(tmpl);
}
