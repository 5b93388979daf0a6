/*
 * Checks the readers of field descriptors, which are texts cut into numbered tokens by "[" and
 * carried by a field as its attribute set. The readers draw a kind letter, a class reference and
 * two flags from fixed token numbers. Further tests cover the choice between two dataset fields by
 * their content and the number packed from a sort hint. Blank, short and null inputs give neutral
 * answers such as "-", an empty text or false.
 */
#include "foundation/field_helpers.h"

#include <gtest/gtest.h>

#include "platform/db/field_kinds.h"
#include "platform/db/tests/memory_dataset.h"

namespace {

struct DescriptorCase {
  std::string descriptor;
  std::string kind;
  std::string refClass;
  bool attr3;
  bool attr15;
};

}  // namespace

TEST(FieldDescriptor, Readers) {
  const std::string fifteen = "[a[b[c[d[e[f[g[h[i[j[k[l[m[n[";  // tokens 1..14, then token 15
  // Token 2 gives the kind as its first non-blank letter, or "-" if blank, and token 4 gives the
  // class with each ^ turned into "[". So "[x[Sum[0[Ref^A^B" reads as kind S, flag off because of
  // the 0, and class Ref[A[B. The flags treat blanks differently: one space sets the flag of token
  // 3, but two spaces leave that of token 15 off.
  const DescriptorCase cases[] = {
      {"", "-", "", false, false},
      {"   ", "-", "", false, false},
      {"[x[ D [", "D", "", false, false},
      {"[x[  [1", "-", "", true, false},
      {"[x[Sum[0[Ref^A^B", "S", "Ref[A[B", false, false},
      {"[x[N[ [C", "N", "C", true, false},  // a blank token 3 is set
      {"[x", "-", "", false, false},
      {fifteen + " 1 ", "b", "d", true, true},
      {fifteen + "0", "b", "d", true, false},
      {fifteen + "  ", "b", "d", true, false},
  };
  for (const auto& c : cases) {
    TStringField field(nullptr);
    field.SetAttributeSet(c.descriptor);
    EXPECT_EQ(GetFieldKindLetter(&field), c.kind) << c.descriptor;
    EXPECT_EQ(GetFieldRefClass(&field), c.refClass) << c.descriptor;
    EXPECT_EQ(FieldAttr3IsSet(&field), c.attr3) << c.descriptor;
    EXPECT_EQ(FieldAttr15IsSet(&field), c.attr15) << c.descriptor;
  }
}

TEST(FieldDescriptor, TokensByNumberAndNilField) {
  TStringField field(nullptr);
  // Token 0 is the text before the first bracket, here empty. Adjacent brackets still make a
  // token, so d keeps number 4, and this reader returns blanks untrimmed.
  field.SetAttributeSet("[a[ b [[d");
  EXPECT_EQ(GetFieldAttrToken(&field, 0), "");
  EXPECT_EQ(GetFieldAttrToken(&field, 2), " b ");
  EXPECT_EQ(GetFieldAttrToken(&field, 3), "");
  EXPECT_EQ(GetFieldAttrToken(&field, 4), "d");
  EXPECT_EQ(GetFieldAttrToken(&field, 9), "");
  EXPECT_EQ(GetFieldKindLetter(nullptr), "-");
  EXPECT_EQ(GetFieldRefClass(nullptr), "");
  EXPECT_FALSE(FieldAttr3IsSet(nullptr));
  EXPECT_FALSE(FieldAttr15IsSet(nullptr));
  EXPECT_EQ(GetFieldAttrToken(nullptr, 1), "");
}

TEST(FindFieldPreferNonEmpty, PrefersAFilledAlternative) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("NAME", ftString, 20);
  ds.AddColumn("SHORT", ftString, 20);
  ds.Open();
  // The rows differ just in SHORT: filled, null and empty. The choice looks at the current record,
  // so the same call can return another field after Next.
  ds.AppendRecord({"Full", "Sh"});
  ds.AppendRecord({"Full", Null()});
  ds.AppendRecord({"Full", ""});
  ds.First();
  TField* name = ds.FieldByName("NAME");
  TField* shortName = ds.FieldByName("SHORT");
  EXPECT_EQ(FindFieldPreferNonEmpty(&ds, "NAME", "SHORT"), shortName);
  EXPECT_EQ(FindFieldPreferNonEmpty(&ds, "NAME", ""), name);
  EXPECT_EQ(FindFieldPreferNonEmpty(&ds, "NAME", "MISSING"), name);
  EXPECT_EQ(FindFieldPreferNonEmpty(&ds, "MISSING", "NOPE"), nullptr);
  ds.Next();  // SHORT is null
  EXPECT_EQ(FindFieldPreferNonEmpty(&ds, "NAME", "SHORT"), name);
  ds.Next();  // SHORT holds an empty text
  EXPECT_EQ(FindFieldPreferNonEmpty(&ds, "NAME", "SHORT"), name);
  EXPECT_EQ(FindFieldPreferNonEmpty(nullptr, "NAME", "SHORT"), nullptr);
}

TEST(FieldDescriptor, SortHintValue) {
  // The low byte depends on the form: 1 for M, 2 for PL and 3 for PR. M puts its number above the
  // low 16 bits: 3 * 65536 + 1 = 196609. The P forms put the size there, at most 1000, and the
  // third character in the middle byte. PR has no third character and gets the code of '0', 48: 20
  // * 65536 + 48 * 256 + 3 = 1323011. Lower-case and incomplete P hints give 0.
  const struct {
    std::string hint;
    Integer size;
    Integer value;
  } cases[] = {
      {"", 10, 0},
      {"M3", 10, 196609},
      {"M", 10, 1},
      {"Mx", 10, 1},  // no number counts as 0
      {"PR", 20, 1323011},
      {"PL ", 5, ((5 << 8 | ' ') << 8) | 2},
      {"PLx", 5000, ((1000 << 8 | 'x') << 8) | 2},  // the width is capped
      {"PX", 20, 0},
      {"P", 20, 0},
      {"m3", 20, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SortHintValue(c.hint, c.size), c.value) << c.hint;
}
