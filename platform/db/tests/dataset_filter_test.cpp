/*
 * Runs filter texts against five goods records held in memory and compares the CODE values that
 * stay visible. FillGoods builds the table, and Codes walks the filtered dataset into one
 * comma-separated string, so an expectation such as "A1,B1" checks both which records pass and
 * their order. Around the expression table stand tests for refused texts that keep the earlier
 * filter, the record handler, an edit that takes a record out of view, the check made on opening,
 * and limits on very large expressions.
 */
#include "dataset_fixture.h"
#include "platform/date_time.h"
#include "platform/db/db_consts.h"

namespace {

void FillGoods(TMemDataSet& ds) {
  ds.AddColumn("CODE", ftString, 10);
  ds.AddColumn("NAME", ftString, 30);
  ds.AddColumn("QTY", ftInteger);
  ds.AddColumn("PRICE", ftFloat);
  ds.AddColumn("DAY", ftDate);
  ds.AddColumn("FLAG", ftBoolean);
  ds.Open();
  ds.AppendRecord({"A1", RU("Молоко"), 5, 1.5, VarFromDateTime(EncodeDate(2024, 1, 15)), true});
  ds.AppendRecord({"A2", RU("мука"), 0, 2.25, VarFromDateTime(EncodeDate(2024, 2, 1)), false});
  // The nulls in the last three rows matter to the expected lists: a comparison with a null value
  // does not pass, even a negative one. B1 is therefore missing from "FLAG = FALSE", B2 from
  // "PRICE <> 1.5", and C1 from "NAME NOT LIKE '%a%'".
  ds.AppendRecord({"B1", "Milk", 5, 1.5, Null(), Null()});
  ds.AppendRecord({"B2", "milk shake", 7, Null(), VarFromDateTime(EncodeDate(2024, 1, 15)), true});
  ds.AppendRecord({"C1", Null(), 9, 3.0, Null(), false});
  ds.First();
}

// Column starts from First and runs to Eof, so each call moves the cursor to the end. Code that
// needs a current record afterwards must position the dataset again.
std::string Codes(TDataSet& ds) {
  std::string out;
  for (const std::string& c : Column(ds, "CODE")) out += (out.empty() ? "" : ",") + c;
  return out;
}

}  // namespace

TEST(DataSetFilter, TableOfExpressions) {
  struct Case {
    std::string Text;
    TFilterOptions Options;
    // CODE values in record order; an empty string means that no record passes.
    const char* Codes;
  };
  // In "NAME <> 'mil*'" the star makes a prefix comparison. "milk shake" starts with "mil" and
  // drops out, "Milk" stays because case counts without foCaseInsensitive, and C1 drops out for
  // its null name, which leaves A1, A2 and B1.
  const std::vector<Case> cases = {
      {"QTY = 5", {}, "A1,B1"},
      {"QTY > 5", {}, "B2,C1"},
      {"QTY >= 5 AND PRICE < 2", {}, "A1,B1"},
      {"QTY = 0 OR CODE = 'C1'", {}, "A2,C1"},
      {"not (QTY = 5)", {}, "A2,B2,C1"},
      {"NAME = 'Milk'", {}, "B1"},
      {"NAME = 'mil*'", {}, "B2"},
      {"NAME = 'mil*'", {foCaseInsensitive}, "B1,B2"},
      {"NAME = 'mil*'", {foNoPartialCompare}, ""},
      {"NAME <> 'mil*'", {}, "A1,A2,B1"},
      {"NAME = 'milk'", {foCaseInsensitive}, "B1"},
      {"NAME = '" + RU("МУКА") + "'", {foCaseInsensitive}, "A2"},
      {"NAME = '" + RU("Молоко") + "'", {}, "A1"},
      {"NAME IS NULL", {}, "C1"},
      {"NAME IS NOT NULL", {}, "A1,A2,B1,B2"},
      {"PRICE <> 1.5", {}, "A2,C1"},
      {"PRICE > 2.1", {}, "A2,C1"},
      {"CODE IN ('A1', 'C1')", {}, "A1,C1"},
      {"CODE NOT IN ('A1', 'C1')", {}, "A2,B1,B2"},
      {"NAME LIKE 'm%'", {}, "B2"},
      {"NAME LIKE 'm%'", {foCaseInsensitive}, "B1,B2"},
      {"NAME LIKE '_ilk'", {}, "B1"},
      {"NAME NOT LIKE '%a%'", {}, "A1,A2,B1"},
      {"UPPER(NAME) = 'MILK'", {}, "B1"},
      {"LOWER(CODE) = 'c1'", {}, "C1"},
      {"SUBSTRING(CODE, 2, 1) = '1'", {}, "A1,B1,C1"},
      {"TRIM(' ' + CODE + ' ') = 'A2'", {}, "A2"},
      {"QTY * 2 > 10", {}, "B2,C1"},
      {"-QTY < -6", {}, "B2,C1"},
      {"QTY - 5 = 0 AND PRICE / 3 = 0.5", {}, "A1,B1"},
      {"DAY = '15.01.2024'", {}, "A1,B2"},
      {"YEAR(DAY) = 2024 AND MONTH(DAY) = 2", {}, "A2"},
      {"DAY < GETDATE()", {}, "A1,A2,B2"},
      {"FLAG", {}, "A1,B2"},
      {"FLAG = FALSE", {}, "A2,C1"},
      {"[NAME] = 'Milk'", {}, "B1"},
      {"\"QTY\" = 9", {}, "C1"},
      {"NAME = 'it''s'", {}, ""},
  };
  TMemDataSet ds(nullptr);
  FillGoods(ds);
  ds.SetFiltered(true);
  for (const Case& c : cases) {
    // The dataset is shared by all cases, so options are set every time, also when empty;
    // otherwise foCaseInsensitive from one case would leak into the next.
    ds.SetFilterOptions(c.Options);
    ds.SetFilter(c.Text);
    EXPECT_EQ(Codes(ds), c.Codes) << c.Text;
  }
}

TEST(DataSetFilter, BadTextsRaiseAndKeepThePreviousFilter) {
  TMemDataSet ds(nullptr);
  FillGoods(ds);
  ds.SetFilter("QTY = 5");
  ds.SetFiltered(true);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"QTY =", "Expression expected but end of expression found"},
      {"(QTY = 5", "')' expected but end of expression found"},
      {"NAME = 'abc", SExprStringError},
      {"[NAME = 1", SExprNameError},
      {"NOPE = 1", "Field 'NOPE' not found"},
      {"QTY = 5 5", SExprTermination},
      {"FOO(1) = 1", "Function 'FOO' is not supported in filters"},
      {"QTY # 1", "Invalid filter expression character: '#'"},
      {"UPPER() = 'A'", "Wrong number of arguments to 'UPPER'"},
      {"QTY IS 5", "Expression expected but '5' found"},
  };
  for (const auto& [text, message] : cases) {
    try {
      ds.SetFilter(text);
      // ADD_FAILURE records the miss and lets the remaining texts run, where FAIL would leave the
      // test at once.
      ADD_FAILURE() << text;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), message) << text;
    }
    // The text and the visible records are both checked, since a refused filter must leave neither
    // half changed.
    EXPECT_EQ(ds.Filter(), "QTY = 5");
    EXPECT_EQ(Codes(ds), "A1,B1");
  }
  try {
    ds.SetFilter("QTY = 'abc'");  // parses, but fails on the first record compared
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), SExprTypeMismatch);
  }
  // The restored filter also covers errors that appear only during evaluation, after the text
  // itself was accepted by the parser.
  EXPECT_EQ(ds.Filter(), "QTY = 5");
  EXPECT_EQ(Codes(ds), "A1,B1");
}

TEST(DataSetFilter, OnFilterRecordDecidesAfterTheText) {
  TMemDataSet ds(nullptr);
  FillGoods(ds);
  ds.SetFilter("QTY >= 5");
  // The text leaves A1, B1, B2 and C1, and the handler then keeps the codes starting with B.
  // Indexing the first character needs a non-empty CODE, which every row has.
  ds.SetOnFilterRecord(
      [](TDataSet* d, bool& accept) { accept = d->FieldByName("CODE")->AsString()[0] == 'B'; });
  EXPECT_EQ(Codes(ds), "A1,A2,B1,B2,C1") << "nothing applies until Filtered";
  ds.SetFiltered(true);
  EXPECT_EQ(Codes(ds), "B1,B2");
  EXPECT_EQ(ds.RecordCount(), 2);
  // Without a text the handler judges all five records alone. The result is the same because both
  // B rows had already passed "QTY >= 5".
  ds.SetFilter("");
  EXPECT_EQ(Codes(ds), "B1,B2");
  // Filtered is still true here, but with neither text nor handler nothing is left to reject a
  // record.
  ds.SetOnFilterRecord(nullptr);
  EXPECT_EQ(Codes(ds), "A1,A2,B1,B2,C1");
  ds.SetFiltered(false);
  EXPECT_EQ(ds.RecordCount(), 5);
}

TEST(DataSetFilter, AnEditedRecordThatLeavesTheFilterDisappears) {
  TMemDataSet ds(nullptr);
  FillGoods(ds);
  ds.SetFilter("QTY = 5");
  ds.SetFiltered(true);
  ds.Edit();
  // The filter shows A1 and B1 and the cursor is on A1. Changing its QTY from 5 to 6 makes it fail
  // once posted, so the cursor lands on B1, the next visible record.
  ds.FieldByName("QTY")->SetAsInteger(6);
  ds.Post();
  EXPECT_EQ(ds.FieldByName("CODE")->AsString(), "B1");
  EXPECT_EQ(Codes(ds), "B1");
}

TEST(DataSetFilter, AFilterIsCheckedWhenTheDatasetOpens) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("QTY", ftInteger);
  // Unknown field names are accepted while the dataset is closed; the error comes from Open, which
  // must then leave the dataset inactive.
  ds.SetFilter("NOPE = 1");
  ds.SetFiltered(true);
  EXPECT_THROW(ds.Open(), EDatabaseError);
  EXPECT_FALSE(ds.Active());
  ds.SetFilter("QTY > 1");
  ds.Open();
  // The record with 1 fails "QTY > 1", so appending it raises nothing but it does not show up in
  // the walk below.
  ds.AppendRecord({1});
  ds.AppendRecord({2});
  EXPECT_EQ(Column(ds, "QTY"), (Strings{"2"}));
}

// R22 of the rules table.
TEST(DataSetFilter, HostileTextsAreRefusedOrCheap) {
  TMemDataSet ds(nullptr);
  FillGoods(ds);
  ds.SetFiltered(true);
  // Three ways to grow an expression: nested parentheses, repeated unary minus, and a flat chain
  // of 5001 comparisons. All must end in the same database error instead of exhausting the stack.
  const std::vector<std::string> tooComplex = {std::string(100000, '(') + "QTY = 5",
                                               std::string(50000, '-') + "QTY = 5",
                                               "QTY = 5" + [] {
                                                 std::string s;
                                                 for (int i = 0; i < 5000; ++i) s += " AND QTY = 5";
                                                 return s;
                                               }()};
  for (const std::string& text : tooComplex) {
    try {
      ds.SetFilter(text);
      ADD_FAILURE() << text.substr(0, 20);
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), SExprTooComplex);
    }
  }
  // a pattern that would make a naive matcher backtrack without end
  ds.Edit();
  // 29 letters fit the 30-character column. The first pattern ends in 'b', which this value lacks,
  // so every way of placing the wildcards fails; the second needs only four letters 'a' and
  // matches.
  ds.FieldByName("NAME")->SetAsString(std::string(29, 'a'));
  ds.Post();
  ds.SetFilter("NAME LIKE '" + std::string("%a%a%a%a%a%a%a%a%a%a%a%a%b") + "'");
  EXPECT_EQ(Codes(ds), "");
  ds.SetFilter("NAME LIKE '%a%a%a%a'");
  EXPECT_EQ(Codes(ds), "A1");
}
