// The document import classes as scripts see them, without a server: the
// classes a script creates, the lookup table's FindValue and its var
// parameter, Options written but never read, and objects of other classes
// refused by Table, Source and Document.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "documents/import_doc.h"
#include "documents/import_lookup_table.h"
#include "documents/script_binding.h"
#include "foundation/object_values.h"
#include "script_engine/script_object.h"
#include "script_library/tests/script_library_fixture.h"
#include "session/local_datasets.h"

namespace {

using ::testing::HasSubstr;
using scriptlib::ScriptLibraryTest;

class ExpImpBindings : public ScriptLibraryTest {
 protected:
  // Source's routine Test with one variable V of type Type made by Make,
  // a text S, an untyped X and B, a Boolean as '1' or '0'.
  std::string With(const std::string& Type, const std::string& Make, const std::string& Body) {
    // B turns a Boolean into one character so that results can be joined into a single string. V
    // is created before the try, so the finally frees it both when Body succeeds and when it
    // raises, which the error tests depend on.
    return "function B(X: Boolean): string;\r\nbegin\r\n  if X then Result := '1' else Result := '0';\r\nend;\r\n"
           "function Test: Variant;\r\nvar V: " + Type + "; S: string; X: Variant;\r\nbegin\r\n  V := " + Make +
           ";\r\n  try\r\n" + Body + "\r\n  finally\r\n    V.Free;\r\n  end;\r\nend;\r\nbegin\r\nend.";
  }
};

TEST_F(ExpImpBindings, ScriptsCreateEachClassWithItsDefaults) {
  // Result is set inside the try and V is freed afterwards, so what comes back is the class name
  // as text and not a reference to the freed object.
  EXPECT_EQ(VarToStr(Run(With("TImportLookupTable", "TImportLookupTable.Create(nil)",
                              "    Result := V.ClassName;"))),
            "TImportLookupTable");
  // A new source reports NoNeedUnique as false ("0") and has no table yet, so the comparison with
  // nil gives "1".
  EXPECT_EQ(VarToStr(Run(With("TImportDocTableSource", "TImportDocTableSource.Create(nil)",
                              "    Result := V.ClassName + '/' + B(V.NoNeedUnique) + '/' + "
                              "B(V.Table = nil);"))),
            "TImportDocTableSource/0/1");
  // ProgressStep starts at 100, while EventKind, Progress and ProgressMax start at 0.
  EXPECT_EQ(VarToStr(Run(With("TImportDoc", "TImportDoc.Create(nil)",
                              "    Result := V.ClassName + '/' + IntToStr(V.ProgressStep) + '/' + "
                              "IntToStr(V.EventKind) + '/' + IntToStr(V.Progress) + '/' + IntToStr(V.ProgressMax);"))),
            "TImportDoc/100/0/0/0");
  // The two similar names are different kinds of number: dioUpdate is a single bit that can be
  // combined with other options, as the next test does, whereas dieUpdate is 3 and so cannot be
  // such a bit.
  EXPECT_EQ(Eval("dieUpdate").AsInteger(), 3);
  EXPECT_EQ(Eval("dioUpdate").AsInteger(), 4);
}

TEST_F(ExpImpBindings, OptionsAreWrittenButReadUnassigned) {
  // The import leaves the script: it is read back here.
  const char kOptions[] =
      "var D: TImportDoc;\r\n"
      "function Options(Which: Integer): Variant;\r\nbegin\r\n"
      "  D := TImportDoc.Create(nil);\r\n"
      "  if Which = 1 then D.Options := [dioAddNew, dioUpdate];\r\n"
      "  if Which = 2 then D.Options := [];\r\n"
      "  if Which = 3 then D.Options := [dioDelete];\r\n"
      "  Result := D;\r\nend;\r\n"
      "function Read: Variant;\r\nbegin\r\n  D := TImportDoc.Create(nil);\r\n  Result := D.Options;\r\n"
      "  D.Free;\r\nend;\r\nbegin\r\nend.";
  // Case 0 matches none of the script's conditions, so it shows the default: all three options on.
  // Case 2 assigns an empty set and must give 0, which proves that an assignment replaces the
  // default instead of adding to it.
  const struct {
    int which;
    TImportDocOptions expected;
  } cases[] = {{0, dioAddNew | dioDelete | dioUpdate}, {1, dioAddNew | dioUpdate}, {2, 0}, {3, dioDelete}};
  for (const auto& c : cases) {
    // Options returns the import without freeing it, so the test takes ownership and deletes it
    // once per case. VarToObject is asked for TImportDoc, which is what makes the static_cast
    // below valid.
    std::unique_ptr<TObject> imp(VarToObject(Run(kOptions, "Options", {Variant(c.which)}), TImportDoc::StaticClass()));
    EXPECT_EQ(static_cast<TImportDoc*>(imp.get())->Options(), c.expected) << c.which;
  }
  // Reading the property from a script raises no error; it yields an unassigned Variant. That is
  // why the loop above has to check the value from C++.
  EXPECT_TRUE(VarIsEmpty(Run(kOptions, "Read")));
}

TEST_F(ExpImpBindings, FindValueWritesBackTheFoundValueOrEmpty) {
  // A local dataset with two records stands in for a query result, so no server is needed. The
  // codes differ in letter case on purpose: the script looks for 'b2' while the record holds "B2".
  TCDS ds(nullptr, Session.get());
  ds.FieldDefs()->Add("CODE", ftString, 10);
  ds.FieldDefs()->Add("NAME", ftString, 20);
  ds.CreateDataSet();
  ds.AppendRecord({"a1", "first"});
  ds.AppendRecord({"B2", "second"});
  // The script reaches the dataset under the constant name DS. It refers to the local variable ds,
  // so scripts that use DS must run while ds is in scope.
  ScriptOf(Session.get())->AddConst("DS", "Variant", ObjectToVar(&ds));
  // S is set to 'old' before both lookups. Without the second reset a miss could not be told from
  // a leftover value of the first lookup.
  const std::string body =
      "    V.FillByDS(DS, 'CODE', 'NAME');\r\n"
      "    S := 'old';\r\n"
      "    Result := B(V.FindValue('b2', S)) + ':' + S;\r\n"
      "    S := 'old';\r\n"
      "    Result := Result + '|' + B(V.FindValue('zz', S)) + ':' + S;";
  // 'b2' finds "B2" regardless of case, so S becomes "second". 'zz' is not found: FindValue
  // returns false and S is emptied, not left at 'old', hence nothing after the last colon.
  EXPECT_EQ(VarToStr(Run(With("TImportLookupTable", "TImportLookupTable.Create(nil)", body))), "1:second|0:");
  // A field name that the dataset does not have is an error, and its text must mention that name.
  EXPECT_THAT(Error(With("TImportLookupTable", "TImportLookupTable.Create(nil)",
                         "    V.FillByDS(DS, 'CODE', 'MISSING');")),
              HasSubstr("MISSING"));
}

TEST_F(ExpImpBindings, ObjectsOfOtherClassesAreRefused) {
  // The wrong object is passed through X, a Variant, whose declared type says nothing about the
  // class inside, so it is the object itself that gets checked. For example, Source refuses both a
  // TImportDoc and a TImportLookupTable and accepts a TImportDocTableSource further down.
  const struct {
    std::string type, make, assignment;
  } cases[] = {
      {"TImportDoc", "TImportDoc.Create(nil)", "X := TCDS.Create(nil); V.Document := X"},
      {"TImportDoc", "TImportDoc.Create(nil)", "X := TImportDoc.Create(nil); V.Source := X"},
      {"TImportDoc", "TImportDoc.Create(nil)", "X := TImportLookupTable.Create(nil); V.Source := X"},
      {"TImportDocTableSource", "TImportDocTableSource.Create(nil)", "X := TImportDoc.Create(nil); V.Table := X"},
  };
  for (const auto& c : cases)
    EXPECT_THAT(Error(With(c.type, c.make, "    " + c.assignment + ";")), HasSubstr("Invalid class typecast"))
        << c.assignment;
  // The declared class is taken, and nil clears.
  EXPECT_EQ(VarToStr(Run(With("TImportDoc", "TImportDoc.Create(nil)",
                              "    V.Source := TImportDocTableSource.Create(V);\r\n"
                              "    Result := V.Source.ClassName;\r\n    V.Source := nil;\r\n"
                              "    Result := Result + '/' + B(V.Source = nil);"))),
            "TImportDocTableSource/1");
}

TEST_F(ExpImpBindings, ImportErrorsReachTheScript) {
  // An import with nothing set up must fail, but the wording is left open. "(no error)" is the
  // text Error gives for a script that ends normally, as the last check of this test shows.
  EXPECT_NE(Error(With("TImportDoc", "TImportDoc.Create(nil)", "    V.Execute;")), "(no error)");
  // Cancel reports itself by raising, even when no import is running. The "#I" prefix is part of
  // the message the script sees.
  EXPECT_EQ(Error(With("TImportDoc", "TImportDoc.Create(nil)", "    V.Cancel;")),
            RU("#IПрервано пользователем."));
  // The filter calls need no Table: on a new source they can be set and cleared without an error.
  EXPECT_EQ(Error(With("TImportDocTableSource", "TImportDocTableSource.Create(nil)",
                       "    V.SetFilter('X', 1);\r\n    V.SetFilterNonEmptyField('X');\r\n    V.ClearFilter;")),
            "(no error)");
}

}  // namespace
