/*
 * Checks the short text shown for a dataset field: trimmed and quoted values, a type tag for blobs
 * and memos, and "[null]" for an empty field or a missing one.
 */
#include <gtest/gtest.h>

#include "platform/db/field_kinds.h"
#include "platform/db/tests/memory_dataset.h"
#include "platform/text.h"
#include "session/value_preview.h"

TEST(FieldValuePreview, OfAField) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("NAME", ftString, 200);
  ds.AddColumn("QTY", ftInteger);
  ds.AddColumn("B", ftBlob);
  ds.AddColumn("M", ftMemo);
  ds.Open();
  const std::string longText(120, 'z');
  ds.AppendRecord({RU("  Иванов "), 42, "bytes", "memo text"});
  ds.AppendRecord({longText, Null(), Null(), Null()});
  ds.First();
  EXPECT_EQ(FieldValuePreview(ds.FieldByName("NAME")), "\"" + RU("Иванов") + "\"");
  EXPECT_EQ(FieldValuePreview(ds.FieldByName("QTY")), "\"42\"");
  EXPECT_EQ(FieldValuePreview(ds.FieldByName("B")), "[BLOB]");
  EXPECT_EQ(FieldValuePreview(ds.FieldByName("M")), "[MEMO]");
  ds.Next();
  // Of the 120 letters the first 100 stay, and the dots come inside the closing quote.
  EXPECT_EQ(FieldValuePreview(ds.FieldByName("NAME")), "\"" + std::string(100, 'z') + "...\"");
  EXPECT_EQ(FieldValuePreview(ds.FieldByName("QTY")), "[null]");
  // Null is decided before the type, so an empty blob shows no "[BLOB]" tag.
  EXPECT_EQ(FieldValuePreview(ds.FieldByName("B")), "[null]");
  EXPECT_EQ(FieldValuePreview(ds.FieldByName("M")), "[null]");
  EXPECT_EQ(FieldValuePreview(nullptr), "[null]");
}
