/*
 * Publishes properties of sample classes and then reads, writes and lists them by name through
 * TPropInfo entries. PublishSamples files the getters and setters per class; lookups find an entry
 * by class and name, and the typed calls, or the Variant ones, go through that entry to the
 * object. An entry of a descendant replaces the ancestor's entry of the same name in the
 * descendant's list only. The last tests cover publishers that wait in a queue until a table is
 * first needed, also when several threads ask at once.
 */
#include "platform/classes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

enum TShade { shRed, shGreen, shBlue };
using TShades = TSet<TShade>;

// The names stand in the order of the enumeration's values, since the position of a name is its
// ordinal: shBlue is at index 2. The static object is shared by the properties Shade and Shades
// and lives until the program ends, so the pointer stays valid.
const TEnumType* ShadeType() {
  static const TEnumType type{"TShade", {"shRed", "shGreen", "shBlue"}};
  return &type;
}

// One published property of every kind.
class TSample : public TComponent {
  ZARVO_CLASS(TSample, TComponent)
  using TComponent::TComponent;
  Integer Count = 0;
  Int64 Big = 0;
  double Ratio = 0;
  std::string Title;
  std::u16string WTitle;
  char Letter = 'a';
  bool Active = false;
  TShade Shade = shRed;
  TShades Shades;
  TComponent* Link = nullptr;
  TNotifyEvent OnChange;
  double Stamp = 0;
  Variant Data;

  // Count goes through member functions, where the other properties use lambdas, so both ways of
  // passing accessors are covered. TSampleChild publishes this same getter again under its own
  // class.
  Integer GetCount() const { return Count; }
  void SetCount(Integer v) { Count = v; }
};

// Takes over the published properties of TSample, makes Count read-only and adds Extra, which
// gives the tests a class whose table differs from its ancestor's.
class TSampleChild : public TSample {
  ZARVO_CLASS(TSampleChild, TSample)
  using TSample::TSample;
  Integer Extra = 7;
};

// SetUp calls this before each test of the fixture, and the flag lets only the first call publish.
void PublishSamples() {
  static bool done = false;
  if (done) return;
  done = true;
  // An entry filed without a setter is read-only: Fixed here, and Extra and COUNT below. Stamp is
  // a Float filed under the type name TDateTime, and by that name its Variant comes out as a date
  // instead of a plain double. The Letter accessors go through unsigned char so that its ordinal
  // is not negative where char is signed.
  Publish<TSample>()
      .Integer("Count", &TSample::GetCount, &TSample::SetCount)
      .Int64("Big", [](TSample& s) { return s.Big; }, [](TSample& s, Int64 v) { s.Big = v; })
      .Float("Ratio", [](TSample& s) { return s.Ratio; }, [](TSample& s, double v) { s.Ratio = v; })
      .String("Title", [](TSample& s) { return s.Title; }, [](TSample& s, std::string v) { s.Title = v; })
      .WideString("WTitle", [](TSample& s) { return s.WTitle; },
                  [](TSample& s, std::u16string v) { s.WTitle = v; })
      .Char("Letter", [](TSample& s) { return static_cast<unsigned char>(s.Letter); },
            [](TSample& s, unsigned char v) { s.Letter = static_cast<char>(v); })
      .Boolean("Active", [](TSample& s) { return s.Active; }, [](TSample& s, bool v) { s.Active = v; })
      .Enumeration("Shade", ShadeType(), [](TSample& s) { return s.Shade; },
                   [](TSample& s, TShade v) { s.Shade = v; })
      .Set("Shades", "TShades", ShadeType(), [](TSample& s) { return s.Shades; },
           [](TSample& s, TShades v) { s.Shades = v; })
      .Class<TComponent>("Link", [](TSample& s) { return s.Link; },
                         [](TSample& s, TComponent* v) { s.Link = v; })
      .Event<TNotifyEvent>("OnChange", "TNotifyEvent", [](TSample& s) { return s.OnChange; },
                           [](TSample& s, TNotifyEvent v) { s.OnChange = v; })
      .Integer("Fixed", [](TSample&) { return 42; })
      .Float("Stamp", [](TSample& s) { return s.Stamp; }, [](TSample& s, double v) { s.Stamp = v; }, "TDateTime")
      .Variant("Data", [](TSample& s) { return s.Data; }, [](TSample& s, Variant v) { s.Data = v; });
  // The descendant makes Count read-only and adds a property of its own.
  Publish<TSampleChild>()
      .Integer("Extra", [](TSampleChild& s) { return s.Extra; })
      .Integer("COUNT", &TSample::GetCount);
}

std::vector<std::string> Names(const std::vector<const TPropInfo*>& list) {
  std::vector<std::string> out;
  for (const TPropInfo* p : list) out.push_back(p->Name);
  return out;
}

// Puts the class name before the message, so a check tells an EPropertyError from an ERangeError
// or EInvalidCast as well. Exceptions not derived from Exception pass through and fail the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.ClassName() + ": " + e.Message();
  }
  return "no error";
}

class PublishedProperties : public ::testing::Test {
 protected:
  void SetUp() override { PublishSamples(); }
  // Looks the name up in the table of the sample's own class. FindPropInfo raises for an unknown
  // name, unlike GetPropInfo, which returns nullptr.
  const TPropInfo* Prop(const char* name) { return FindPropInfo(&sample, name); }
  TSample sample{nullptr};
};

}  // namespace

TEST_F(PublishedProperties, ListsAncestorsFirstAndRepublishedInPlace) {
  EXPECT_EQ(Names(GetPropList(TComponent::StaticClass())), (std::vector<std::string>{"Name", "Tag"}));
  // COUNT stands where the ancestor's Count stood, right after Name and Tag, and shows the
  // spelling used by the descendant. Extra is new and goes to the end.
  EXPECT_EQ(Names(GetPropList(TSampleChild::StaticClass())),
            (std::vector<std::string>{"Name", "Tag", "COUNT", "Big", "Ratio", "Title", "WTitle", "Letter",
                                      "Active", "Shade", "Shades", "Link", "OnChange", "Fixed", "Stamp", "Data",
                                      "Extra"}));
  // The second argument asks for the list in order of name instead of order of publishing.
  EXPECT_EQ(Names(GetPropList(TSample::StaticClass(), true)),
            (std::vector<std::string>{"Active", "Big", "Count", "Data", "Fixed", "Letter", "Link", "Name",
                                      "OnChange", "Ratio", "Shade", "Shades", "Stamp", "Tag", "Title", "WTitle"}));
  EXPECT_TRUE(GetPropList(TPersistent::StaticClass()).empty());

  // The name is found in any letter case. Making Count read-only for the child leaves the entry of
  // TSample writable.
  const TPropInfo* count = GetPropInfo(TSampleChild::StaticClass(), "count");
  ASSERT_NE(count, nullptr);
  EXPECT_TRUE(count->ReadOnly);
  EXPECT_FALSE(GetPropInfo(TSample::StaticClass(), "Count")->ReadOnly);
  EXPECT_EQ(GetPropInfo(TSample::StaticClass(), "Extra"), nullptr);

  struct Expect {
    const char* name;
    TTypeKind kind;
    const char* typeName;
  } kinds[] = {{"Name", tkLString, "TComponentName"}, {"Tag", tkInteger, "Integer"},
               {"Big", tkInt64, "Int64"},              {"Ratio", tkFloat, "Double"},
               {"WTitle", tkWString, "WideString"},    {"Letter", tkChar, "Char"},
               {"Active", tkEnumeration, "Boolean"},   {"Shade", tkEnumeration, "TShade"},
               {"Shades", tkSet, "TShades"},           {"Link", tkClass, "TComponent"},
               {"OnChange", tkMethod, "TNotifyEvent"}, {"Stamp", tkFloat, "TDateTime"},
               {"Data", tkVariant, "Variant"}};
  // A Boolean counts as an enumeration, and a TDateTime has the same kind as a Double; only the
  // type name tells them apart.
  for (const auto& k : kinds) {
    const TPropInfo* p = GetPropInfo(TSample::StaticClass(), k.name);
    ASSERT_NE(p, nullptr) << k.name;
    EXPECT_EQ(p->Kind, k.kind) << k.name;
    EXPECT_EQ(p->TypeName, k.typeName) << k.name;
  }
}

TEST_F(PublishedProperties, ReadAndWriteEveryKind) {
  SetStrProp(&sample, Prop("Name"), "Sample1");
  EXPECT_EQ(sample.Name(), "Sample1");
  SetOrdProp(&sample, Prop("Tag"), -5);
  EXPECT_EQ(GetOrdProp(&sample, Prop("tag")), -5);
  SetOrdProp(&sample, Prop("Count"), 12);
  EXPECT_EQ(sample.Count, 12);
  // The smallest 64-bit value shows that the number passes through without being narrowed to 32
  // bits.
  SetInt64Prop(&sample, Prop("Big"), INT64_MIN);
  EXPECT_EQ(GetInt64Prop(&sample, Prop("Big")), INT64_MIN);
  SetFloatProp(&sample, Prop("Ratio"), 2.5);
  EXPECT_EQ(GetFloatProp(&sample, Prop("Ratio")), 2.5);
  SetStrProp(&sample, Prop("Title"), "\xC0\xE1");  // Windows-1251 bytes as they are
  EXPECT_EQ(GetStrProp(&sample, Prop("Title")), "\xC0\xE1");
  SetWideStrProp(&sample, Prop("WTitle"), u"\u0416");
  EXPECT_EQ(GetWideStrProp(&sample, Prop("WTitle")), u"\u0416");
  SetOrdProp(&sample, Prop("Letter"), 0xC0);
  EXPECT_EQ(sample.Letter, '\xC0');
  // The ordinal is 192, not the -64 that a signed char would give for the same byte.
  EXPECT_EQ(GetOrdProp(&sample, Prop("Letter")), 0xC0);

  SetOrdProp(&sample, Prop("Active"), 1);
  EXPECT_TRUE(sample.Active);
  EXPECT_EQ(GetEnumProp(&sample, Prop("Active")), "True");
  // Enumeration names are matched without regard to letter case.
  SetEnumProp(&sample, Prop("Shade"), "SHBLUE");
  EXPECT_EQ(sample.Shade, shBlue);
  EXPECT_EQ(GetOrdProp(&sample, Prop("Shade")), 2);

  // Bit n stands for the element with ordinal n, so 0b101 is shRed (0) and shBlue (2), and shGreen
  // alone is 0b010.
  SetOrdProp(&sample, Prop("Shades"), 0b101);
  EXPECT_EQ(sample.Shades, (TShades{shRed, shBlue}));
  sample.Shades = {shGreen};
  EXPECT_EQ(GetOrdProp(&sample, Prop("Shades")), 0b010);

  TComponent other(nullptr);
  SetObjectProp(&sample, Prop("Link"), &other);
  EXPECT_EQ(GetObjectProp(&sample, Prop("Link")), &other);
  // As an ordinal an object property is the object's handle.
  EXPECT_EQ(GetOrdProp(&sample, Prop("Link")), ObjectToHandle(&other));
  // Handle 0 stands for no object and clears the link.
  SetOrdProp(&sample, Prop("Link"), 0);
  EXPECT_EQ(sample.Link, nullptr);
  SetOrdProp(&sample, Prop("Link"), ObjectToHandle(&other));
  EXPECT_EQ(sample.Link, &other);

  EXPECT_EQ(GetOrdProp(&sample, Prop("Fixed")), 42);
}

TEST_F(PublishedProperties, EventsCarryTheirHandlerType) {
  TObject* sender = nullptr;
  // The handler travels inside a std::any, which remembers its exact type. It is wrapped in
  // TNotifyEvent here because a bare lambda would be stored under its own type.
  SetMethodProp(&sample, Prop("OnChange"), TNotifyEvent([&](TObject* s) { sender = s; }));
  ASSERT_TRUE(sample.OnChange);
  sample.OnChange(&sample);
  EXPECT_EQ(sender, &sample);
  std::any handler = GetMethodProp(&sample, Prop("OnChange"));
  // The cast throws if the getter packed another type, and the check then asks whether the event
  // holds a handler.
  EXPECT_TRUE(std::any_cast<TNotifyEvent>(handler));
  SetMethodProp(&sample, Prop("OnChange"), std::any());  // clears
  EXPECT_FALSE(sample.OnChange);
  // A std::function with another signature is refused even though it is empty. Only an empty
  // std::any clears an event.
  EXPECT_EQ(ErrorOf([&] { SetMethodProp(&sample, Prop("OnChange"), std::function<void()>()); }),
            "EPropertyError: Invalid property value");
}

TEST_F(PublishedProperties, RefusesWhatDoesNotFit) {
  TSampleChild child(nullptr);
  TComponent plain(nullptr);
  TPersistent notAComponent;
  // Range rows use the first value that does not fit: 1 << 31 is one above the largest 32-bit
  // integer, 256 one above the largest byte, 3 one past shBlue, and 0b1000 the bit of that same
  // missing element. A null error marks the row whose message is compared by its beginning only.
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* error;
  } cases[] = {
      {"unknown name", [&] { FindPropInfo(&sample, "Nope"); }, "EPropertyError: Property Nope does not exist"},
      {"nil instance", [&] { GetOrdProp(nullptr, Prop("Tag")); },
       "EPropertyError: Cannot access property Tag of a nil object"},
      {"instance of another class", [&] { GetOrdProp(&plain, Prop("Count")); },
       "EInvalidCast: Invalid class typecast"},
      {"read-only", [&] { SetOrdProp(&sample, Prop("Fixed"), 1); }, "EPropertyError: Property Fixed is read-only"},
      {"read-only in the descendant",
       [&] { SetOrdProp(&child, FindPropInfo(&child, "Count"), 1); },
       "EPropertyError: Property COUNT is read-only"},
      {"wrong kind", [&] { GetStrProp(&sample, Prop("Tag")); }, "EPropertyError: Invalid property type: Integer"},
      {"wide for single-byte", [&] { GetWideStrProp(&sample, Prop("Title")); },
       "EPropertyError: Invalid property type: String"},
      {"ordinal of a float", [&] { GetOrdProp(&sample, Prop("Ratio")); },
       "EPropertyError: Invalid property type: Double"},
      {"Int64 of an enumeration", [&] { GetInt64Prop(&sample, Prop("Shade")); },
       "EPropertyError: Invalid property type: TShade"},
      {"integer too large", [&] { SetOrdProp(&sample, Prop("Count"), INT64_C(1) << 31); },
       "ERangeError: Range check error"},
      {"char too large", [&] { SetOrdProp(&sample, Prop("Letter"), 256); }, "ERangeError: Range check error"},
      {"enumeration out of range", [&] { SetOrdProp(&sample, Prop("Shade"), 3); },
       "EPropertyError: Invalid property value"},
      {"Boolean out of range", [&] { SetOrdProp(&sample, Prop("Active"), -1); },
       "EPropertyError: Invalid property value"},
      {"unknown enumeration name", [&] { SetEnumProp(&sample, Prop("Shade"), "shPink"); },
       "EPropertyError: Invalid property value"},
      {"set element out of range", [&] { SetOrdProp(&sample, Prop("Shades"), 0b1000); },
       "EPropertyError: Invalid property value"},
      {"object of another class", [&] { SetObjectProp(&sample, Prop("Link"), &notAComponent); },
       "EPropertyError: Invalid property value"},
      {"handle of a dead object",
       [&] {
         auto* dead = new TComponent(nullptr);
         // The handle is taken while the object is alive. After the delete it no longer leads to
         // an object, and using it raises EInvalidCast instead of storing a dangling pointer.
         int32_t h = ObjectToHandle(dead);
         delete dead;
         SetOrdProp(&sample, Prop("Link"), h);
       },
       nullptr},
  };
  for (const auto& c : cases) {
    std::string got = ErrorOf(c.call);
    if (c.error)
      EXPECT_EQ(got, c.error) << c.what;
    else
      EXPECT_EQ(got.rfind("EInvalidCast: Invalid object handle", 0), 0u) << c.what << ": " << got;
  }
  // A refused write leaves the property as it was, so both still hold their starting values.
  EXPECT_EQ(sample.Link, nullptr);
  EXPECT_EQ(sample.Shade, shRed);
}

TEST_F(PublishedProperties, ValuesAsVariants) {
  TComponent other(nullptr);
  sample.Count = 3;
  sample.Big = INT64_C(1) << 40;
  sample.Letter = 'z';
  sample.Active = true;
  sample.Shade = shGreen;
  sample.Shades = {shRed, shBlue};
  sample.Link = &other;
  sample.Stamp = 2.5;
  sample.Title = "t";
  sample.WTitle = u"w";
  sample.Data = Variant(int16_t{7});
  // preferStrings decides the form of enumerations and sets: names when true, ordinals when false,
  // so {shRed, shBlue} is "shRed,shBlue" or 1 + 4 = 5. A Boolean stays a Boolean, a character
  // becomes its code (122 for z) and an object becomes its handle. A Variant property keeps the
  // type of the value it holds, here varSmallint.
  struct Get {
    const char* name;
    bool preferStrings;
    TVarType type;
    std::string text;
  } gets[] = {
      {"Count", true, varInteger, "3"},
      {"Big", true, varInt64, "1099511627776"},
      {"Letter", true, varInteger, "122"},
      {"Active", true, varBoolean, "True"},
      {"Shade", true, varString, "shGreen"},
      {"Shade", false, varInteger, "1"},
      {"Shades", true, varString, "shRed,shBlue"},
      {"Shades", false, varInteger, "5"},
      {"Link", true, varInteger, std::to_string(ObjectToHandle(&other))},
      {"Ratio", true, varDouble, "0"},
      {"Stamp", true, varDate, VarToStr(VarFromDateTime(2.5))},
      {"Title", true, varString, "t"},
      {"WTitle", true, varOleStr, "w"},
      {"Data", true, varSmallint, "7"},
  };
  for (const auto& g : gets) {
    Variant v = GetPropValue(&sample, g.name, g.preferStrings);
    EXPECT_EQ(v.VarType(), g.type) << g.name;
    EXPECT_EQ(VarToStr(v), g.text) << g.name;
  }

  SetPropValue(&sample, "Count", Variant("12"));  // converted by the Variant rules
  EXPECT_EQ(sample.Count, 12);
  SetPropValue(&sample, "Active", Variant(false));
  EXPECT_FALSE(sample.Active);
  SetPropValue(&sample, "Active", Variant("True"));  // by name
  EXPECT_TRUE(sample.Active);
  SetPropValue(&sample, "Shade", Variant("shBlue"));
  EXPECT_EQ(sample.Shade, shBlue);
  // A number is taken as the ordinal, while a text is looked up as a name.
  SetPropValue(&sample, "Shade", Variant(0));
  EXPECT_EQ(sample.Shade, shRed);
  // The brackets and the spaces around the names are optional, and an empty text gives the empty
  // set.
  SetPropValue(&sample, "Shades", Variant("[ shGreen , shBlue ]"));
  EXPECT_EQ(sample.Shades, (TShades{shGreen, shBlue}));
  SetPropValue(&sample, "Shades", Variant(""));
  EXPECT_TRUE(sample.Shades.Empty());
  SetPropValue(&sample, "Shades", Variant(1));
  EXPECT_EQ(sample.Shades, (TShades{shRed}));
  SetPropValue(&sample, "Title", Null());  // Null is the empty text
  EXPECT_EQ(sample.Title, "");
  SetPropValue(&sample, "WTitle", Variant("abc"));
  EXPECT_EQ(sample.WTitle, u"abc");
  SetPropValue(&sample, "Link", Variant(0));
  EXPECT_EQ(sample.Link, nullptr);
  SetPropValue(&sample, "Data", Null());
  EXPECT_TRUE(VarIsNull(sample.Data));
  // The double is converted to the property's type, so 2.0 arrives as the integer 2.
  SetPropValue(&sample, "Big", Variant(2.0));
  EXPECT_EQ(sample.Big, 2);

  // The error names the element that was not found, not the whole text.
  EXPECT_EQ(ErrorOf([&] { SetPropValue(&sample, "Shades", Variant("shRed,shPink")); }),
            "EPropertyError: Invalid property element: shPink");
  // The value fits a 64-bit Variant but not the 32-bit property, so it is refused rather than cut
  // down.
  EXPECT_EQ(ErrorOf([&] { SetPropValue(&sample, "Count", Variant(INT64_C(1) << 33)); }),
            "ERangeError: Range check error");
  EXPECT_EQ(ErrorOf([&] { GetPropValue(&sample, "OnChange"); }),
            "EPropertyError: Invalid property type: TNotifyEvent");
  EXPECT_EQ(ErrorOf([&] { SetPropValue(&sample, "Fixed", Variant(1)); }),
            "EPropertyError: Property Fixed is read-only");
  EXPECT_EQ(ErrorOf([&] { GetPropValue(&sample, "Missing"); }),
            "EPropertyError: Property Missing does not exist");
}

TEST(EnumTypes, NamesAndValues) {
  EXPECT_EQ(GetEnumName(BooleanType(), 0), "False");
  EXPECT_EQ(GetEnumName(BooleanType(), 1), "True");
  // An ordinal without a name comes back as its digits and raises nothing.
  EXPECT_EQ(GetEnumName(BooleanType(), 5), "5");
  EXPECT_EQ(GetEnumValue(BooleanType(), "true"), 1);
  EXPECT_EQ(GetEnumValue(ShadeType(), "SHGREEN"), 1);
  // The whole name is needed, prefix included; an unknown one gives -1.
  EXPECT_EQ(GetEnumValue(ShadeType(), "green"), -1);
  // 0b110 has bits 1 and 2 set, which are shGreen and shBlue. The third argument adds the
  // brackets, and without it an empty set is an empty text.
  EXPECT_EQ(SetToString(ShadeType(), 0b110, true), "[shGreen,shBlue]");
  EXPECT_EQ(SetToString(ShadeType(), 0), "");
  EXPECT_EQ(StringToSet(ShadeType(), "[]"), 0u);
  EXPECT_EQ(StringToSet(ShadeType(), "shBlue,shRed"), 0b101u);
}

namespace {

class TLazySample : public TComponent {
  ZARVO_CLASS(TLazySample, TComponent)
  using TComponent::TComponent;
};

// These two counters are totals for the whole process and nothing resets them, so the expected
// numbers below build on one another.
int gLazyRuns = 0;
int gQueuedRuns = 0;

void PublishQueued() {
  ++gQueuedRuns;
  Publish<TLazySample>().Integer("Queued", [](TLazySample&) { return 3; });
}

// Queues another publisher while it is itself being run from the queue. That one must run in the
// same round, which is why Queued is already listed after the first need for a table.
void PublishLazy() {
  ++gLazyRuns;
  Publish<TLazySample>().Integer("A", [](TLazySample&) { return 1; }).Integer("B", [](TLazySample&) { return 2; });
  PublishBeforeFirstLookup(&PublishQueued);  // queued while the waiting ones run: runs with them
}

class TThreadSample : public TComponent {
  ZARVO_CLASS(TThreadSample, TComponent)
  using TComponent::TComponent;
};

// Atomic, because the publisher may run on any of the asking threads.
std::atomic<int> gThreadRuns{0};

// The pause comes before the property is published, so a thread that did not wait for the end of
// the run would find no "Seen".
void PublishThreadSample() {
  ++gThreadRuns;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the others ask meanwhile
  Publish<TThreadSample>().Integer("Seen", [](TThreadSample&) { return 5; });
}

}  // namespace

// Publishing for a class needs its table too, so the Publish call below first runs the waiting
// publishers and only then files its own entries.
TEST(PublishedBeforeFirstLookup, RunsOnceWhenATableIsFirstNeededAsIfItHadRunThen) {
  PublishBeforeFirstLookup(&PublishLazy);
  PublishBeforeFirstLookup(&PublishLazy);  // already waiting
  EXPECT_EQ(gLazyRuns, 0);
  // An entry filed now comes after the waiting publisher's: "A" is
  // published again in its place.
  Publish<TLazySample>().Integer("A", [](TLazySample&) { return 10; }).Integer("C", [](TLazySample&) { return 4; });
  EXPECT_EQ(gLazyRuns, 1);
  EXPECT_EQ(gQueuedRuns, 1);
  // The waiting publisher filed A and B, the queued one Queued, and the direct call C. The second
  // A replaced the first in place, and so the getter returns 10.
  EXPECT_EQ(Names(GetPropList(TLazySample::StaticClass())),
            (std::vector<std::string>{"Name", "Tag", "A", "B", "Queued", "C"}));
  TLazySample sample(nullptr);
  EXPECT_EQ(GetOrdProp(&sample, FindPropInfo(&sample, "A")), 10);

  // A lookup of any class runs what waits.
  PublishBeforeFirstLookup(&PublishLazy);
  // A publisher that has already run can be queued again, and queuing alone does not run it.
  EXPECT_EQ(gLazyRuns, 1);
  EXPECT_NE(GetPropInfo(TComponent::StaticClass(), "Name"), nullptr);
  EXPECT_EQ(gLazyRuns, 2);
  // The second run published A once more, so its getter is again the one that returns 1.
  EXPECT_EQ(GetOrdProp(&sample, FindPropInfo(&sample, "A")), 1);
}

TEST(PublishedBeforeFirstLookup, ThreadsAskingAtOnceSeeOneRunThatHasEnded) {
  PublishBeforeFirstLookup(&PublishThreadSample);
  std::vector<std::thread> threads;
  std::atomic<int> seen{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      // Counts only threads that found the property. Those arriving during the pause have to wait
      // for the run to end, or the total would be below 4.
      if (GetPropInfo(TThreadSample::StaticClass(), "Seen")) ++seen;
    });
  // Both totals are final only after all threads have been joined.
  for (auto& t : threads) t.join();
  EXPECT_EQ(gThreadRuns.load(), 1);
  EXPECT_EQ(seen.load(), 4);
}
