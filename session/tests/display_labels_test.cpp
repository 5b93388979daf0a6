/*
 * Follows a field's label from the server until it becomes text on the screen. The label is split
 * at "[" into a caption and a descriptor whose items set the field kind, the lookup list and the
 * sort hint. The caption goes through the language dictionary, and the kind then decides how a
 * value is turned into text. The tests check splitting, lookup parsing and text by kind
 * separately, then all together on a dataset with a nested one.
 */
#include "session/display_labels.h"

#include <gtest/gtest.h>

#include "foundation/field_helpers.h"
#include "foundation/language_dictionary.h"
#include "platform/db/field_kinds.h"
#include "platform/db/object_fields.h"
#include "platform/db/tests/memory_dataset.h"
#include "platform/text.h"

namespace {

// The dictionary entry a caption refers to, removed afterwards.
class DisplayLabels : public ::testing::Test {
 protected:
  void SetUp() override { LanguageDictionary().Add("LBL", RU("Перевод")); }
  // The dictionary is reached through a global function, so an entry left behind would translate
  // captions in later tests.
  void TearDown() override { LanguageDictionary().Clear(); }
};

// A descriptor whose item 23 is Hint.
std::string WithSortHint(const std::string& Head, const std::string& Hint) {
  // Items count from 0, the caption. A head such as "Sorted[1[S" ends in item 2, the loop opens
  // the empty items 3 to 22, and the last bracket starts item 23.
  std::string s = Head;
  for (int i = 3; i < 23; ++i) s += "[";
  return s + "[" + Hint;
}

}  // namespace

// Each row is one field's label as the server sends it and what the field
// holds once the descriptors are applied.
TEST_F(DisplayLabels, TheDescriptorTable) {
  // The caption is cut at the first "[", and the attribute set keeps everything from that bracket
  // on. A single known capital letter in item 2 sets the kind; with any other content the kind
  // stays at 12.
  const struct {
    std::string label;
    std::string caption;
    std::string attributeSet;  // "(kept)" for the value the field held before
    Byte kind;                 // the kind before is 12
    std::string sortHint;
  } cases[] = {
      {RU("Сумма[1[N"), RU("Сумма"), "[1[N", fmkNumber, ""},
      {"A^L=LBL[1[S", RU("Перевод"), "[1[S", fmkString, ""},        // "^" is "[" in the caption
      {RU("Код^EN=Code^RU=Код[x[I"), RU("Код"), "[x[I", fmkInteger, ""},  // a translation marker
      {RU("Без описания"), RU("Без описания"), "(kept)", 12, ""},  // no descriptor: only translated
      {"Unknown[1[Z", "Unknown", "[1[Z", 12, ""},                  // not a kind letter: the code stays
      {"Lower[1[n", "Lower", "[1[n", 12, ""},                      // letters are case-sensitive
      {"Two[1[BB", "Two", "[1[BB", 12, ""},                        // the whole item is the letter
      {"Flag[1[B", "Flag", "[1[B", fmkBoolean, ""},
      {"Mask[1[U", "Mask", "[1[U", fmkBitMask, ""},
      {"[1[D", "F", "[1[D", fmkDate, ""},                          // no caption: the field name shows
      {WithSortHint("Sorted[1[S", "M3"), "Sorted", WithSortHint("[1[S", "M3"), fmkString, "M3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TMemDataSet ds(nullptr);
    ds.AddColumn("F", ftString, 20);
    ds.Open();
    TField* f = ds.FieldByName("F");
    // Marker values set before the split let a row tell "left alone" from "set to empty or none".
    f->SetAttributeSet("[old[X");
    f->SetMetaKind(12);
    f->SetDisplayLabel(c.label);
    // By the second pass the caption has lost its descriptor, so this proves that a label without
    // one does not wipe the attributes found earlier.
    for (int pass = 0; pass < 2; ++pass) {  // a reopened dataset splits its fields again
      ApplyFieldDescriptors(&ds, true, true, FieldDisplayTextHandler());
      EXPECT_EQ(f->DisplayLabel(), c.caption);
      EXPECT_EQ(f->AttributeSet(), c.attributeSet == "(kept)" ? "[old[X" : c.attributeSet);
      EXPECT_EQ(f->MetaKind(), c.kind);
      EXPECT_EQ(f->SortHint(), c.sortHint);
    }
  }
  TMemDataSet ds(nullptr);
  ds.AddColumn("F", ftString, 20);
  ds.Open();
  TField* f = ds.FieldByName("F");
  f->SetDisplayLabel(RU("Сумма[1[N"));
  ASSERT_TRUE(SplitFieldDisplayLabel(f));
  EXPECT_EQ(GetFieldAttrToken(f, 1), "1");
  EXPECT_EQ(GetFieldAttrToken(f, 2), "N");
  // The full label as sent remains available after the split.
  EXPECT_EQ(f->ServerLabel(), RU("Сумма[1[N"));
  // An empty attribute set resets the kind to fmkNone, whereas an unknown letter leaves the former
  // kind.
  f->SetAttributeSet("");
  SetFieldKindFromMeta(f);
  EXPECT_EQ(f->MetaKind(), fmkNone);
}

// Entries are parted by "~", key and text by "|". Of the six entries five remain: "3" has no bar
// and is dropped, a third part such as "extra" is ignored, and an empty key is allowed. "&(126)"
// stands for character 126, the tilde, which could not appear literally. Each fill first clears
// the old entries, even when the source is empty.
TEST(LookupList, EntriesFromTheLookupItem) {
  TLookupList list;
  list.Add(Variant("stale"), Variant("x"));
  FillLookupList(RU("1|Да~0|Нет~2|a&(126)b~3~4|four|extra~|blank key"), &list);
  ASSERT_EQ(list.Count(), 5);
  const std::pair<std::string, std::string> expected[] = {
      {"1", RU("Да")}, {"0", RU("Нет")}, {"2", "a~b"}, {"4", "four"}, {"", "blank key"}};
  for (Integer i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(VarToStr(list.Key(i)), expected[i].first);
    EXPECT_EQ(VarToStr(list.Value(i)), expected[i].second);
  }
  FillLookupList("", &list);
  EXPECT_EQ(list.Count(), 0);
}

// A bit mask joins the texts of the keys whose bits are set: 5 is 1 + 4 and gives "a, c". A Null
// reads as "no" for a boolean but as empty text for the other kinds tried with it. The raw value
// tag bypasses the lookup, so 2 shows as "2" and not "b".
TEST(FieldDisplayText, ByKind) {
  const struct {
    Byte kind;
    std::string lookup;
    Variant value;  // stored in a string field S, or an integer field I when numeric
    Integer tag;
    std::string text;
  } cases[] = {
      {fmkBoolean, "", Variant(int32_t(1)), 0, RU("Да")},
      {fmkBoolean, "", Variant(int32_t(0)), 0, RU("Нет")},
      {fmkBoolean, "", Variant::Null(), 0, RU("Нет")},
      {fmkRef, "1|a~2|b", Variant(int32_t(2)), 0, "b"},  // a number matches the key text
      {fmkRef, "1|a~2|b", Variant(int32_t(7)), 0, ""},
      {fmkRef, "1|a~2|b", Variant::Null(), 0, ""},
      {fmkRef, "1|a~2|b", Variant(int32_t(2)), kShowRawValueTag, "2"},
      {fmkEnum, RU("x|Икс"), Variant("x"), 0, RU("Икс")},
      {fmkFixedEnum, "x|y", Variant("x"), 0, "y"},
      {fmkBitString, "1|x~2|y~0|", Variant("1110"), 0, "x, y"},  // a blank text is left out
      {fmkBitString, "1|x", Variant::Null(), 0, ""},
      {fmkBitMask, "1|a~2|b~4|c", Variant(int32_t(5)), 0, "a, c"},
      {fmkBitMask, "1|a~2|b~4|c", Variant(int32_t(0)), 0, ""},
      {fmkBitMask, "1|a~2|b~4|c", Variant::Null(), 0, ""},
      {fmkBitMask, "1|a~x2|b~4|c", Variant(int32_t(7)), 0, "a, c"},  // keys are decimal: x2 is no key
      {fmkBitMask, "1|a~2|b", Variant("x3"), 0, ""},                  // nor is a value x3
      {fmkString, "1|a", Variant(int32_t(1)), 0, ""},
      {fmkNone, "1|a", Variant(int32_t(1)), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + VarToStr(c.value));
    TMemDataSet ds(nullptr);
    ds.AddColumn("S", ftString, 20);
    ds.AddColumn("I", ftInteger);
    ds.Open();
    const bool numeric = VarType(c.value) == varInteger;
    // Only the column matching the value's type is filled; the other stays Null and is not looked
    // at.
    ds.AppendRecord({numeric ? Variant::Null() : c.value, numeric ? c.value : Variant::Null()});
    TField* f = ds.FieldByName(numeric ? "I" : "S");
    f->SetMetaKind(c.kind);
    f->SetTag(c.tag);
    // Fills the list directly, so this test does not depend on the splitting of descriptors.
    FillLookupList(c.lookup, f->LookupList());
    EXPECT_EQ(GetFieldDisplayText(f), c.text);
  }
}

// The lookup sits in item 8: after the kind letter in item 2, six brackets open items 3 to 8. The
// nested field gets its label before the call, and applying descriptors to the outer dataset must
// reach it too.
TEST_F(DisplayLabels, HandlersAndNestedDatasets) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("STATE", ftInteger);
  ds.AddColumn("OK", ftInteger);
  ds.AddColumn("QTY", ftInteger);
  TMemDataSet::Column& lines = ds.AddColumn("LINES", ftDataSet);
  TMemDataSet::Column kind;
  kind.Name = "KIND", kind.Type = ftInteger;
  lines.Children = {kind};
  ds.Open();
  ds.FieldByName("STATE")->SetDisplayLabel(RU("Состояние[1[E[[[[[[0|Черновик~1|Готов"));
  ds.FieldByName("OK")->SetDisplayLabel(RU("Принят[1[B"));
  ds.FieldByName("QTY")->SetDisplayLabel(RU("Кол-во[1[N"));
  ds.FieldByName("LINES")->SetDisplayLabel(RU("Строки[1[X"));
  TDataSet* nested = static_cast<TDataSetField*>(ds.FieldByName("LINES"))->NestedDataSet();
  nested->FieldByName("KIND")->SetDisplayLabel(RU("Вид[1[R[[[[[[1|Товар~2|Услуга"));

  // With lookups off the labels are still split and the kinds set; only the text handlers are left
  // out.
  ApplyFieldDescriptors(&ds, false, true, FieldDisplayTextHandler());
  EXPECT_FALSE(ds.FieldByName("STATE")->OnGetText) << "lookups off: no handler";
  EXPECT_FALSE(ds.FieldByName("OK")->OnGetText) << "yes/no texts go with the lookups";
  EXPECT_EQ(ds.FieldByName("STATE")->MetaKind(), fmkEnum);

  // Handlers can be added by a later call because the kind and attributes outlive the first split.
  ApplyFieldDescriptors(&ds, true, true, FieldDisplayTextHandler());
  ds.Append();
  ds.FieldByName("STATE")->SetAsInteger(1);
  ds.FieldByName("OK")->SetAsInteger(1);
  ds.FieldByName("QTY")->SetAsInteger(7);
  // Added while the outer record is still being inserted, so the line belongs to that new record.
  nested->AppendRecord({2});
  ds.Post();
  EXPECT_EQ(ds.FieldByName("STATE")->DisplayText(), RU("Готов"));
  // STATE and QTY are both integers, yet the one shown as lookup text is aligned left and the
  // plain number right.
  EXPECT_EQ(ds.FieldByName("STATE")->Alignment(), taLeftJustify);
  EXPECT_EQ(ds.FieldByName("OK")->DisplayText(), RU("Да"));
  EXPECT_EQ(ds.FieldByName("QTY")->DisplayText(), "7");
  EXPECT_EQ(ds.FieldByName("QTY")->Alignment(), taRightJustify);
  EXPECT_FALSE(ds.FieldByName("LINES")->Visible());
  EXPECT_EQ(nested->FieldByName("KIND")->DisplayLabel(), RU("Вид"));
  EXPECT_EQ(nested->FieldByName("KIND")->DisplayText(), RU("Услуга"));
}
