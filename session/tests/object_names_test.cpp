/*
 * Checks the small text rules for object names, value previews and the client's identity. The
 * first three tests run a table of inputs through plain functions and compare results and output
 * arguments, with the input in the failure message. The last one checks fixed texts and the shape
 * of the version.
 */
#include "session/object_names.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/text.h"
#include "session/client_identity.h"
#include "session/value_preview.h"

TEST(ObjectNames, ParseOIDOrLabel) {
  // Blanks are trimmed first, then a leading "#" makes the rest an OID. Only one "#" is taken, so
  // "##7" gives "#7", and "a#1" is a label because its "#" is not in front.
  struct {
    const char* ref;
    bool isOID;
    const char* label;
    const char* oid;
  } cases[] = {
      {" #15 ", true, "", "15"}, {"ss_users", false, "ss_users", ""},
      {"#", true, "", ""},       {"  label with blanks  ", false, "label with blanks", ""},
      {"", false, "", ""},       {"   ", false, "", ""},
      {"a#1", false, "a#1", ""}, {"##7", true, "", "#7"},
  };
  for (const auto& c : cases) {
    // The stale values prove that both outputs are written in each case, the unused one being
    // emptied.
    std::string label = "stale", oid = "stale";
    EXPECT_EQ(ParseOIDOrLabel(c.ref, label, oid), c.isOID) << c.ref;
    EXPECT_EQ(label, c.label) << c.ref;
    EXPECT_EQ(oid, c.oid) << c.ref;
  }
}

TEST(ObjectNames, SystemNames) {
  // "@", "#" or "@#" may stand before the ss_ or qor_ prefix and are removed from the plain name.
  // The order counts, so "#@ss_users" is no system name, and neither is one with capitals or a
  // leading blank.
  struct {
    const char* name;
    bool system;
    const char* plain;
  } cases[] = {
      {"ss_users", true, "ss_users"},
      {"#ss_users", true, "ss_users"},
      {"@ss_users", true, "ss_users"},
      {"@#ss_users", true, "ss_users"},
      {"qor_x", true, "qor_x"},
      {"#qor_x", true, "qor_x"},
      {"@qor_x", true, "qor_x"},
      {"@#qor_x", true, "qor_x"},
      {"users", false, nullptr},
      {"SS_users", false, nullptr},
      {"Qor_x", false, nullptr},
      {"#@ss_users", false, nullptr},
      {" ss_users", false, nullptr},
      {"ss", false, nullptr},
      {"", false, nullptr},
      {"@@ss_x", false, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSystemObjectName(c.name), c.system) << c.name;
    // Unlike ParseOIDOrLabel, this function leaves its output alone when it returns false.
    std::string plain = "untouched";
    EXPECT_EQ(GetSystemObjectName(c.name, plain), c.system) << c.name;
    EXPECT_EQ(plain, c.plain ? c.plain : "untouched") << c.name;
  }
}

TEST(ValuePreview, Table) {
  const std::string hundred(100, 'x');
  const std::string long150 = std::string(100, 'a') + std::string(50, 'b');
  // The limit of 100 characters applies after trimming. The fifth row is 105 long, trims to 101
  // and so is cut to 100 with dots, while exactly 100 stays whole. Null wins over the kind, so a
  // null blob shows as [null].
  struct {
    bool isNull;
    TPreviewKind kind;
    std::string text;
    std::string preview;
  } cases[] = {
      {false, TPreviewKind::Value, "  abc  ", "\"abc\""},
      {false, TPreviewKind::Value, "", "\"\""},
      {false, TPreviewKind::Value, hundred, "\"" + hundred + "\""},
      {false, TPreviewKind::Value, long150, "\"" + std::string(100, 'a') + "...\""},
      {false, TPreviewKind::Value, "  " + hundred + "y  ", "\"" + hundred + "...\""},
      {false, TPreviewKind::Value, RU("Иванов"), "\"" + RU("Иванов") + "\""},
      {true, TPreviewKind::Value, "ignored", "[null]"},
      {true, TPreviewKind::Blob, "ignored", "[null]"},
      {false, TPreviewKind::Blob, "bytes", "[BLOB]"},
      {false, TPreviewKind::Memo, "text", "[MEMO]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FieldValuePreview(c.isNull, c.kind, c.text), c.preview) << c.text;
}

TEST(ClientIdentity, Texts) {
  EXPECT_EQ(ProductTitle(), "Z3 Ovodudaz");
  EXPECT_EQ(ClientExeName(), "J3.exe");
  const std::string line = ProductTitleLine();
  // Fatal, because the substr calls below need a line longer than the title and its blank.
  ASSERT_GT(line.size(), ProductTitle().size() + 1);
  EXPECT_EQ(line.substr(0, ProductTitle().size() + 1), "Z3 Ovodudaz ");
  // The version part is four dotted numbers.
  const std::string version = line.substr(ProductTitle().size() + 1);
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3) << version;
}
