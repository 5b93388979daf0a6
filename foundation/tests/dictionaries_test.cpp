/*
 * Checks the string-keyed dictionaries for hashing, growth, key order and ownership, and a list of
 * variants for copying. The dictionary tests build upwards: first the bucket a key falls in, then
 * the bucket counts reached as keys are added, then what lookup, replacement and removal do. Two
 * helper classes make ownership visible: one item type raises a counter that belongs to the test,
 * and one dictionary type deletes whatever reaches its release hook. The counter has to outlive
 * the items that refer to it.
 */
#include "foundation/dictionaries.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

#include <set>

#include "platform/text.h"

namespace {

// Counts its deaths, to show which items the dictionary releases.
class TCounted : public TObject {
  ZARVO_CLASS(TCounted, TObject)
  explicit TCounted(int& deaths) : FDeaths(deaths) {}
  ~TCounted() override { ++FDeaths; }

 private:
  int& FDeaths;
};

// The destructor has to call Clear itself. Once the base destructor runs, the override of FreeItem
// is no longer in effect, so items still held would not be deleted.
class TOwningDictionary : public TDictionary {
  ZARVO_CLASS(TOwningDictionary, TDictionary)
  using TDictionary::TDictionary;
  ~TOwningDictionary() override { Clear(); }

 protected:
  void FreeItem(TObject* Item) override { delete Item; }
};

}  // namespace

TEST(Dictionary, BucketOfA) {
  // Both constants are those of the 32-bit FNV-1a hash; the empty text mixes in no byte and so
  // returns the start value.
  EXPECT_EQ(DictionaryHash("a"), 0xE40C292Cu);
  EXPECT_EQ(DictionaryHash(""), 2166136261u);
  EXPECT_EQ(DictionaryHash(std::string("a\0b", 3)), DictionaryHash("a"));  // stops at a zero byte
  TDictionary sensitive(true, 11);
  // 0xE40C292C is 3826002220, and 3826002220 % 11 leaves 7.
  EXPECT_EQ(sensitive.BucketOf("a"), 7u);
  TDictionary insensitive(false, 11);  // hashes the upper-case form
  EXPECT_EQ(insensitive.BucketOf("a"), DictionaryHash("A") % 11);
  // Folding must cover Cyrillic as well as Latin, or two spellings of a Russian key would land in
  // different buckets and a lookup would miss.
  EXPECT_EQ(insensitive.BucketOf(RU("ж")), insensitive.BucketOf(RU("Ж")));
}

TEST(Dictionary, GrowthLadder) {
  // A table grows when a new key would bring it above two keys per bucket: 11 buckets hold 22
  // keys, and the 23rd moves them to 71. The next size is the first of 71, 173, 419, 1523 and 3433
  // above the current count, so 1 goes straight to 71 and 100 to 173.
  struct Step { Integer initial; Integer keys; Cardinal buckets; } steps[] = {
      {11, 22, 11},     {11, 23, 71},     {71, 142, 71},    {71, 143, 173},
      {173, 347, 419},  {419, 839, 1523}, {1523, 3047, 3433},
      {3433, 8000, 3433},  // the largest size: no more growth
      {1, 3, 71},       {0, 3, 71},        // a count below 1 works as 1
      {100, 201, 173},  {2000, 4001, 3433},
  };
  TObject item;
  for (const Step& s : steps) {
    TDictionary d(true, s.initial);
    for (Integer i = 0; i < s.keys; ++i) d.SetValues("key" + std::to_string(i), &item);
    EXPECT_EQ(d.BucketCount(), s.buckets) << s.initial << " with " << s.keys << " keys";
    EXPECT_EQ(d.Count(), s.keys);
    // Growth has to put each key into the bucket its hash selects under the new count; a key left
    // in its old bucket would not be found.
    for (Integer i = 0; i < s.keys; i += 97) EXPECT_TRUE(d.Exists("key" + std::to_string(i)));
  }
}

TEST(Dictionary, ReplacingKeepsCountAndSize) {
  TObject a, b;
  TDictionary d(true, 11);
  for (int i = 0; i < 22; ++i) d.SetValues("k" + std::to_string(i), &a);
  // The table stands exactly at its limit, 22 keys in 11 buckets. If a replacement counted as an
  // insertion, the count would become 23 and the table would grow to 71.
  d.SetValues("k0", &b);
  EXPECT_EQ(d.Count(), 22);
  EXPECT_EQ(d.BucketCount(), 11u);
  EXPECT_EQ(d.Values("k0"), &b);
}

TEST(Dictionary, CaseSensitivity) {
  TObject item;
  TDictionary insensitive(false, 11), sensitive(true, 11);
  insensitive.SetValues("KEY", &item);
  sensitive.SetValues("KEY", &item);
  EXPECT_TRUE(insensitive.Exists("Key"));
  EXPECT_FALSE(sensitive.Exists("Key"));
  insensitive.SetValues(RU("ЁЛКА"), &item);
  EXPECT_TRUE(insensitive.Exists(RU("ёлка")));
  insensitive.SetValues("key", &item);  // the same key
  // Three calls leave two entries: KEY and key fold together, and the Cyrillic key is the second.
  EXPECT_EQ(insensitive.Count(), 2);
}

TEST(Dictionary, AbsentKeys) {
  TDictionary d(false, 11);
  TVariantDictionary vd(false, 11);
  TStringDictionary sd(false, 11);
  EXPECT_EQ(d.Values("x"), nullptr);
  EXPECT_TRUE(VarIsNull(vd.Values("x")));
  EXPECT_EQ(sd.Values("x"), "");
  // Preset to a non-null pointer, so that a failed lookup which stored null would show.
  TObject* out = &d;
  EXPECT_FALSE(d.TryGetValue("x", out));
  EXPECT_EQ(out, &d);  // untouched
  EXPECT_FALSE(d.Remove("x"));
  TObject item;
  d.SetValues("a", &item);
  EXPECT_FALSE(d.Remove("b"));
  EXPECT_EQ(d.Count(), 1);
  // Valid indexes run from 0 to Count() - 1; those on either side give an empty text and raise no
  // error.
  EXPECT_EQ(d.KeyAt(d.Count()), "");
  EXPECT_EQ(d.KeyAt(-1), "");
}

TEST(Dictionary, KeysWalkBucketsInOrder) {
  TObject item;
  TDictionary d(true, 1);  // one bucket (until a third key): keys come sorted
  for (const char* k : {"b", "a"}) d.SetValues(k, &item);
  EXPECT_EQ(d.KeyAt(0), "a");
  EXPECT_EQ(d.KeyAt(1), "b");
  EXPECT_EQ(d.KeyAt(2), "");
  // These keys take the table from 11 buckets to 71 and then 173, which has room for 346. Many
  // buckets hold several keys or none, so the index has to be carried across them.
  TDictionary many(true, 11);
  for (int i = 0; i < 300; ++i) many.SetValues("n" + std::to_string(i), &item);
  std::set<std::string> seen;
  for (Integer i = 0; i < many.Count(); ++i) {
    std::string key = many.KeyAt(i);
    EXPECT_TRUE(many.Exists(key));
    seen.insert(key);
  }
  // The set drops duplicates, so 300 distinct keys from 300 indexes prove that the walk neither
  // repeats nor skips one.
  EXPECT_EQ(seen.size(), 300u);
}

TEST(Dictionary, ItemsLeaveThroughFreeItem) {
  int deaths = 0;
  {
    TOwningDictionary d(false, 11);
    d.SetValues("a", new TCounted(deaths));
    d.SetValues("a", new TCounted(deaths));  // replaced: the old one goes
    EXPECT_EQ(deaths, 1);
    for (int i = 0; i < 40; ++i) d.SetValues("k" + std::to_string(i), new TCounted(deaths));
    EXPECT_EQ(deaths, 1);  // growth moves items, never releases them
    EXPECT_TRUE(d.Remove("A"));
    EXPECT_EQ(deaths, 2);
    d.Clear();
    // One replaced, one removed and the 40 numbered items make 42.
    EXPECT_EQ(deaths, 42);
    EXPECT_EQ(d.Count(), 0);
    // Clear empties the buckets but keeps the grown size; the 23rd key had brought it from 11 to
    // 71.
    EXPECT_EQ(d.BucketCount(), 71u);
    d.SetValues("last", new TCounted(deaths));
  }
  // The item stored after Clear is released by the dictionary's destructor at the end of the
  // block.
  EXPECT_EQ(deaths, 43);
  TCounted kept(deaths);  // a plain dictionary only refers to its items
  {
    TDictionary d(false, 11);
    d.SetValues("k", &kept);
  }
  EXPECT_EQ(deaths, 43);
}

TEST(Dictionary, OwnedValues) {
  TVariantDictionary vd(false, 11);
  vd.SetValues("n", 42);
  vd.SetValues("s", Variant(u"text"));
  vd.SetValues("n", 43);
  // The key was stored as "n"; replacing through the same key changed the value from 42 to 43 and
  // left the count at 2.
  EXPECT_EQ(vd.Values("N").AsInteger(), 43);
  EXPECT_EQ(vd.Values("s").VarType(), varOleStr);
  EXPECT_EQ(vd.Count(), 2);
  TStringDictionary sd(true, 3, 11);  // the form with an unused integer
  EXPECT_EQ(sd.BucketCount(), 11u);
  sd.SetValues("label", RU("Подпись"));
  std::string out;
  EXPECT_TRUE(sd.TryGetValue("label", out));
  EXPECT_EQ(out, RU("Подпись"));
  EXPECT_FALSE(sd.TryGetValue("Label", out));
  // With "label" this makes 101 keys, so the strings also have to survive the move from 11 to 71
  // buckets.
  for (int i = 0; i < 100; ++i) sd.SetValues(std::to_string(i), std::to_string(i * i));
  EXPECT_EQ(sd.Values("12"), "144");
}

TEST(VariantList, HoldsCopies) {
  TVariantList list;
  Variant v = 1;
  EXPECT_EQ(list.Add(v), 0);
  // Changing the variable after Add must not reach the stored item, which is still 1 below.
  v = 2;
  list.Add(Variant("two"));
  list.Add(Variant::Null());
  EXPECT_EQ(list.GetItem(0).AsInteger(), 1);
  EXPECT_EQ(list.Count(), 3);
  list.Delete(list.Count() - 1);  // used as a stack
  EXPECT_EQ(list.GetItem(list.Count() - 1).AsString(), "two");
  // Two items are left, so 2 is the first index past the end. Unlike the dictionary's KeyAt, the
  // list raises an error for a bad index.
  EXPECT_THROW(list.GetItem(2), EListError);
  EXPECT_THROW(list.Delete(-1), EListError);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}
