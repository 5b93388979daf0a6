// TJ3RTTI's functions that need no server, run by scripts: invariant texts,
// checksums and digests over Windows-1251 bytes, string tests, dates in
// words, code pages, buffer handles and context handles.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "documents/script_binding.h"
#include "foundation/data_object.h"
#include "platform/db/object_fields.h"
#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "platform/tests/error_of.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "script_engine/script_lib_support.h"
#include "script_library/context_info.h"
#include "script_library/tj3_rtti_handlers.h"
#include "script_library/tests/script_library_fixture.h"
#include "session/local_datasets.h"
#include "session/operation_manager.h"
#include "session/session.h"
#include "session/session_unit.h"

namespace {

// Runs expressions and small Pascal routines under the script of an unconnected session and
// compares their results, result types and error messages with fixed values. SetUp builds the
// session through the base fixture and then keeps its script in Host. Tests add constants to Host
// to hand C++ objects to scripts as handles, and look up registered functions there. Eval places
// optional declarations before a generated Test function, Text turns the result into a string, and
// Error or ErrorOf yields the message of a call that must be refused.
class TJ3RTTIOffline : public scriptlib::ScriptLibraryTest {
 protected:
  // The base SetUp has to run first, since it creates the Session whose script is fetched here.
  void SetUp() override {
    ScriptLibraryTest::SetUp();
    Host = ScriptOf(Session.get());
  }
  // The value of a Pascal expression evaluated in a script under the
  // session's script, after the Declarations.
  Variant Eval(const std::string& Expression, const std::string& Declarations = "") {
    // The declarations come before function Test in the same source, so the expression can call a
    // routine they define, as Eval("Lists", lists) does. This Eval hides the one-argument version
    // of the base fixture.
    return Run(Declarations + scriptlib::ResultOf(Expression));
  }
  // Comparing as text lets one table hold strings, numbers and Booleans, the last as "True" or
  // "False".
  std::string Text(const std::string& Expression) { return VarToStr(Eval(Expression)); }

  // Borrowed from the session's script and not freed here. It is null until SetUp has run.
  TfsScript* Host = nullptr;
};

}  // namespace

TEST_F(TJ3RTTIOffline, InvariantTextsBothWays) {
  // The date is a leap day, and the single-digit minute 5 and second 9 show that each part is
  // padded to two digits.
  EXPECT_EQ(Text("ISODateTimeToStr(EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 0))"), "2024-02-29T13:05:09");
  // The same moment is passed to the date-only and time-only functions, so each has to drop the
  // other half of the value.
  EXPECT_EQ(Text("ISODateToStr(EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 0))"), "2024-02-29");
  EXPECT_EQ(Text("ISOTimeToStr(EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 0))"), "13:05:09");
  // Subtracting the date leaves the time as a fraction of a day: 13:05:09 is 47109 seconds, and
  // 47109 / 86400 is about 0.54524. The trailing Z does not shift the hour. The tolerance of 1e-9
  // day is under a tenth of a millisecond.
  EXPECT_NEAR(Eval("ISOStrToDateTime('2024-02-29T13:05:09Z') - EncodeDate(2024, 2, 29)").AsDouble(),
              (13 * 3600 + 5 * 60 + 9) / 86400.0, 1e-9);
  // Only the type is checked here: the date reaches the caller as a plain double.
  EXPECT_EQ(Eval("ISOStrToDate('2024-02-29T13:05:09')").VarType(), varDouble);
  // 1.5 is read with a point, doubled to 3, and written back without a decimal part.
  EXPECT_EQ(Text("ISOFloatToStr(ISOStrToFloat('1.5') * 2)"), "3");
  // The invariant form accepts only the point as decimal separator, so a comma raises an error.
  EXPECT_NE(ErrorOf([&] { Eval("ISOStrToFloat('1,5')"); }), "(no error)");
}

// The digits 1 to 9 are the customary check input for CRC algorithms, and the empty string gives 0
// for both sums. Result types are checked too, because scripts must receive unsigned values.
TEST_F(TJ3RTTIOffline, ChecksumsAndDigests) {
  struct Case {
    const char* Expression;
    TVarType Type;
    // Sixty-four bits are needed: 3421780262 is above 2147483647, the largest signed 32-bit value.
    int64_t Value;
  } cases[] = {
      {"StringCRC16('')", varWord, 0},
      {"StringCRC16('123456789')", varWord, 47933},
      {"StringCRC32('')", varLongWord, 0},
      {"StringCRC32('123456789')", varLongWord, 3421780262},
  };
  for (const Case& c : cases) {
    const Variant v = Eval(c.Expression);
    EXPECT_EQ(v.VarType(), c.Type) << c.Expression;
    EXPECT_EQ(v.AsInt64(), c.Value) << c.Expression;
  }
  // The digest is written as upper-case hexadecimal, two digits for each of its 16 bytes.
  EXPECT_EQ(Text("HashString(haMD5, 'abc')"), "900150983CD24FB0D6963F7D28E17F72");
  // Cyrillic is digested over its Windows-1251 bytes: "а" is E0.
  EXPECT_EQ(Text(RU("HashString(haMD5, 'абв')")), "EA98577C7C89E3C4F0F84F8BF584F486");
  // Only the length is fixed: 64 hexadecimal digits, which is a 32-byte digest, even for empty
  // input.
  EXPECT_EQ(Text("HashString(haGOSTa, '')").size(), 64u);
}

// The scripts pass a buffer's Data handle together with a size, and the size must lie between 0
// and the buffer's own length. Other values are refused with an error instead of a checksum.
TEST_F(TJ3RTTIOffline, CRCReadsOnlyInsideABuffer) {
  // A script template: B holds nine bytes, E stays empty, and the word CHECK is replaced by the
  // call under test. It occurs once, so replacing with or without rfReplaceAll gives the same
  // source.
  const std::string buffer =
      "var B, E: TDataObject;\r\nfunction Test: Variant;\r\nbegin\r\n  B := TDataObject.Create;\r\n"
      "  B.AsAnsiString := '123456789';\r\n  E := TDataObject.Create;\r\n  Result := CHECK;\r\nend;\r\n"
      "begin\r\nend.";
  auto run = [&](const std::string& Check) { return Run(StringReplace(buffer, "CHECK", Check, {rfReplaceAll})); };
  // Nine bytes is the whole buffer, and the sum equals that of StringCRC32 over the same text.
  EXPECT_EQ(run("CRC32(B.Data, 9)").AsInt64(), 3421780262);
  EXPECT_EQ(run("CRC32(B.Data, 9)").VarType(), varLongWord);
  EXPECT_EQ(run("CRC16(B.Data, B.Size)").AsInt64(), 47933);
  // A size of 0 is allowed on a filled buffer and gives the same 0 as an empty string.
  EXPECT_EQ(run("CRC32(B.Data, 0)").AsInt64(), 0);
  // An empty buffer is accepted as long as the size is 0 too.
  EXPECT_EQ(run("CRC32(E.Data, E.Size)").AsInt64(), 0);
  // Ten is one past the nine bytes held. The message names the function and the refused size.
  EXPECT_EQ(Error(StringReplace(buffer, "CHECK", "CRC32(B.Data, 10)", {})), RU("CRC32: размер 10 вне буфера."));
  EXPECT_EQ(Error(StringReplace(buffer, "CHECK", "CRC16(B.Data, -1)", {})), RU("CRC16: размер -1 вне буфера."));
  // For an empty buffer a non-zero size is reported as an invalid pointer, not as a size outside
  // the buffer.
  EXPECT_EQ(Error(StringReplace(buffer, "CHECK", "CRC32(E.Data, 4)", {})), "Invalid pointer operation");
  // An address or another object is no buffer.
  Host->AddConst("Other", "Integer", ObjectToVar(Session.get()));
  // The session is a live object, so its handle is genuine, but its class is not the buffer class.
  EXPECT_NE(ErrorOf([&] { Eval("CRC32(Other, 1)"); }).find("Invalid"), std::string::npos);
  // This number, 2 to the power 47, was not obtained from any object here. The wording of the
  // refusal is left open.
  EXPECT_NE(ErrorOf([&] { Eval("CRC32(140737488355328, 1)"); }), "(no error)");
}

// The context travels as an integer handle, so the function has to check both the handle and the
// item number. Where either does not fit, the script gets an empty text and no error.
TEST_F(TJ3RTTIOffline, ContextItemsOnlyFromAContextObject) {
  TJ3ContextInfo info;
  info.DocClassName = "Invoice";
  info.DocIDList = "1,2";
  info.ViewLabel = "v_invoices";
  // A valid object of the wrong class, used to show that a live handle alone is not enough.
  TDataObject notContext;
  Host->AddConst("Ctx", "Integer", ObjectToVar(&info));
  Host->AddConst("NotCtx", "Integer", ObjectToVar(&notContext));
  EXPECT_EQ(Text("GetContextInfoItem(ciiDocClassName, Ctx)"), "Invoice");
  EXPECT_EQ(Text("GetContextInfoItem(ciiDocIDList, Ctx)"), "1,2");
  EXPECT_EQ(Text("GetContextInfoItem(ciiViewLabel, Ctx)"), "v_invoices");
  // The cases are, in order: two item numbers out of range, a zero handle, an object of another
  // class, a number that stands for no object, and a text in place of a handle.
  for (const char* e :
       {"GetContextInfoItem(8, Ctx)", "GetContextInfoItem(-1, Ctx)", "GetContextInfoItem(0, 0)",
        "GetContextInfoItem(0, NotCtx)", "GetContextInfoItem(0, 99999999)", "GetContextInfoItem(0, 'x')"})
    EXPECT_EQ(Text(e), "") << e;
}

// Some results here are easy to break. StuffString counts from 1, so position 2 and length 3
// replace "bcd" in "abcdef", giving "aXYef"; position 0 with length 1 removes nothing, and a
// position past the end appends. ExtractWordEh counts from 0, and an empty delimiter list returns
// the whole text. An empty search text is not contained in "abc", yet "abc" starts with it.
TEST_F(TJ3RTTIOffline, TextFunctions) {
  // DigitSuffix follows the Russian plural rule: 21 takes the first form, 23 the second, and 12
  // the third, because the teens are an exception to the last-digit rule. StrToXML gives the same
  // text for both values of its flag on this input.
  struct Case {
    std::string Expression, Expected;
  } cases[] = {
      {"ContainsStr('ABC', 'b')", "False"},
      {"ContainsText('ABC', 'b')", "True"},
      {RU("ContainsText('АБВ', 'б')"), "True"},
      {"StartsText('ab', 'ABC')", "True"},
      {"EndsStr('bc', 'ABC')", "False"},
      {"ReverseString('abc')", "cba"},
      {"StuffString('abcdef', 2, 3, 'XY')", "aXYef"},
      {"StuffString('abc', 0, 1, 'X') + '|' + StuffString('abc', 5, 2, 'X')", "Xabc|abcX"},
      {"ContainsText('abc', '')", "False"},
      {"StartsText('', 'abc')", "True"},
      {"LeftStr('abc', 2) + '|' + RightStr('abc', 5)", "ab|abc"},
      {"ExtractWordEh(0, 'a;b', ';')", "a"},
      {"ExtractWordEh(1, 'a;b', ';')", "b"},
      {"ExtractWordEh(0, 'a;b', '')", "a;b"},
      {"StrToXML('<a & \"b\">', True)", "&#60;a &#38; &#34;b&#34;&#62;"},
      {"StrToXML('<a & \"b\">', False)", "&#60;a &#38; &#34;b&#34;&#62;"},
      {"DigitSuffix(21, 'one', 'few', 'many')", "one"},
      {"DigitSuffix(12, 'one', 'few', 'many') + DigitSuffix(23, 'one', 'few', 'many')", "manyfew"},
      {"IsNull(Null, 5)", "5"},
      {"IsNull(3, 5)", "3"},
      {"VarIsNull(Null)", "True"},
      {"StringReplace('aAa', 'a', 'b', True, False)", "bAa"},
      {"StringReplace('aAa', 'a', 'b', True, True)", "bbb"},
      {"DupeString('ab', 3)", "ababab"},
      {"Empty(' ' + Chr(9) + ' ')", "True"},
      {"PadLeft('7', 3, '0')", "007"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.Expression), c.Expected) << c.Expression;
  // One byte per letter in the old console page.
  EXPECT_EQ(Text(RU("Ansi2Oem('Привет')")), std::string("\x8F\xE0\xA8\xA2\xA5\xE2"));
  // Going to the console page and back must restore each letter, so the two conversions are
  // checked as inverses.
  EXPECT_EQ(Text(RU("Oem2Ansi(Ansi2Oem('Привет'))")), RU("Привет"));
}

TEST_F(TJ3RTTIOffline, DatesInWordsAndNumbers) {
  // 5 March 2024 is a Tuesday, which matters for the start-of-week check below.
  const std::string date = "EncodeDate(2024, 3, 5)";
  // This fixes the default arguments: the short call must equal the one with True and three
  // fmtLong values.
  EXPECT_EQ(Text("DateToWords(" + date + ")"), Text("DateToWords(" + date + ", True, fmtLong, fmtLong, fmtLong)"));
  // Shows that the second argument has an effect, without fixing either wording.
  EXPECT_NE(Text("DateToWords(" + date + ")"), Text("DateToWords(" + date + ", False)"));
  EXPECT_EQ(Text("DateToRusStr(" + date + ")"), RU("5 марта 2024"));
  EXPECT_EQ(Eval("YearOf(" + date + ")").VarType(), varWord);
  EXPECT_EQ(Eval("MonthOf(" + date + ")").AsInteger(), 3);
  EXPECT_EQ(Text("DateToMDF(" + date + ", True)"), "'05.03.2024'");
  // Half a day is added before the conversion, and the round trip has to return midnight, so
  // Date2Int drops the time of day.
  EXPECT_EQ(Eval("Int2Date(Date2Int(" + date + " + 0.5))").AsDouble(), Eval(date).AsDouble());
  EXPECT_EQ(Text("ISODateToStr(EOM(" + date + "))"), "2024-03-31");
  // The week starts on Monday: from Tuesday the 5th the result goes back to the 4th.
  EXPECT_EQ(Text("ISODateToStr(BOW(" + date + "))"), "2024-03-04");
  EXPECT_EQ(Text("ISODateToStr(December4000)"), "4000-12-12");
  // Calendar months are counted, not elapsed ones: 12 * (2024 - 2023) + 3 - 12 = 3, although only
  // a little over two months lie between the dates.
  EXPECT_EQ(Eval("DiffMonths(" + date + ", EncodeDate(2023, 12, 31))").AsInteger(), 3);
}

TEST_F(TJ3RTTIOffline, ModuleVerEvaluateAndVarParameters) {
  // Unconnected: 0, as a double.
  EXPECT_EQ(Eval("ModuleVer('#1')").VarType(), varDouble);
  EXPECT_EQ(Eval("ModuleVer('#1')").AsDouble(), 0.0);
  // Its Float result goes into a Double.
  EXPECT_EQ(Eval("Ver", "function Ver: Double;\r\nvar d: Double;\r\nbegin\r\n  d := ModuleVer('#1') + 0.5;\r\n"
                        "  Result := d;\r\nend;\r\n")
                .AsDouble(),
            0.5);
  // The argument is itself script text, evaluated while the outer script is running.
  EXPECT_EQ(Text("Evaluate('2 * 3')"), "6");
  // The three variables start as x, y and z, so the result shows whether GetNameCase wrote all its
  // var parameters back to the script.
  const std::string declarations =
      "function Cased: string;\r\nvar a, b, c: string;\r\nbegin\r\n  a := 'x'; b := 'y'; c := 'z';\r\n"
      "  GetNameCase('" +
      RU("Иванов") + "', '" + RU("Иван") + "', '" + RU("Иванович") +
      "', a, b, c, ncWho, ncWhom);\r\n  Result := a + ' ' + b + ' ' + c;\r\nend;\r\n";
  EXPECT_EQ(VarToStr(Eval("Cased", declarations)), RU("Иванова Ивана Ивановича"));
  // A number outside an enumeration is refused by the type's name.
  std::string outside = declarations;
  // Only the last argument changes. The search text is six letters long and cannot match the ncWho
  // before it, which lacks the final m.
  outside.replace(outside.find("ncWhom"), 6, "99");
  EXPECT_EQ(ErrorOf([&] { Eval("Cased", outside); }), RU("Значение 99 вне типа TNameCase."));
  EXPECT_EQ(ErrorOf([&] { Eval("DateToWords(Date, True, 4)"); }), RU("Значение 4 вне типа TDatePartFormat."));
  EXPECT_EQ(ErrorOf([&] { Eval("DecimalRound(1.5, 0, 0, -1)"); }), RU("Значение -1 вне типа TDecimalRoundingCtrl."));
  // 2.5 lies exactly halfway, and half-even rounding picks the even neighbour, 2.
  EXPECT_EQ(Text("DecimalRound(2.5, 0, 0, drHalfEven)"), "2");
}

TEST_F(TJ3RTTIOffline, StringLists) {
  // The result is built in three parts. 'a|b' leaves one item, a, and StringsToText writes the
  // delimiter after it, giving "1:a:a|". With an empty delimiter CommaTextEh splits 'x,y;z' at the
  // comma into two items, the second being y;z. With ';' the first item is x,y. Each call replaces
  // the previous content of the list, as the count of 2 shows.
  const std::string lists =
      "function Lists: string;\r\nvar L: TStringList;\r\nbegin\r\n  L := TStringList.Create;\r\n"
      "  TextToStrings('a|b', L);\r\n"
      "  Result := IntToStr(L.Count) + ':' + L[0] + ':' + StringsToText(L);\r\n"
      "  CommaTextEh(L, 'x,y;z', '');\r\n"
      "  Result := Result + ':' + IntToStr(L.Count) + ':' + L[1];\r\n"
      "  CommaTextEh(L, 'x,y;z', ';');\r\n"
      "  Result := Result + ':' + L[0];\r\n  L.Free;\r\nend;\r\n";
  EXPECT_EQ(VarToStr(Eval("Lists", lists)), "1:a:a|:2:y;z:x,y");
  // A nil list is answered with an error, not with an empty text.
  EXPECT_NE(ErrorOf([&] { Eval("StringsToText(nil)"); }), "(no error)");
}

namespace {

// Three goods with their order lines.
struct Goods {
  // The rows are chosen for easy sums: PRICE adds up to 1.5 + 2.25 + 4.0 = 7.75, QTY to 2 + 3 + 5
  // = 10, and PRICE over the tea rows to 5.5. Target starts empty and has only ID and KIND.
  explicit Goods(TJ3Session* Session) : Ds(nullptr, Session), Target(nullptr, Session) {
    Ds.FieldDefs()->Add("ID", ftInteger);
    Ds.FieldDefs()->Add("KIND", ftString, 10);
    Ds.FieldDefs()->Add("PRICE", ftFloat);
    Ds.FieldDefs()->Add("QTY", ftInteger);
    // The nested dataset field needs a child definition before CreateDataSet. The appended records
    // give four values and leave this field unset.
    Ds.FieldDefs()->Add("LINES", ftDataSet)->ChildDefs()->Add("N", ftInteger);
    Ds.CreateDataSet();
    Ds.AppendRecord({1, "tea", 1.5, 2});
    Ds.AppendRecord({2, "coffee", 2.25, 3});
    Ds.AppendRecord({3, "tea", 4.0, 5});
    Target.FieldDefs()->Add("ID", ftInteger);
    Target.FieldDefs()->Add("KIND", ftString, 10);
    Target.CreateDataSet();
  }
  TCDS Ds, Target;
};

}  // namespace

TEST_F(TJ3RTTIOffline, DatasetSumsCopiesAndNestedDatasets) {
  Goods g(Session.get());
  Host->AddConst("DS", "Variant", ObjectToVar(&g.Ds));
  Host->AddConst("DS2", "Variant", ObjectToVar(&g.Target));
  // The cursor is put on the second record, neither first nor last, so that a call which moved it
  // would be noticed.
  g.Ds.First();
  g.Ds.Next();
  // The result is one total over both fields, 17.75. The field list is separated by semicolons
  // here and by commas in the calls below.
  EXPECT_DOUBLE_EQ(Eval("SumRows(DS, 'PRICE;QTY', True)").AsDouble(), 7.75 + 10);
  EXPECT_EQ(g.Ds.RecNo(), 2) << "SaveRecNo keeps the record";
  const Variant plain = Eval("SumRowsArray(DS, 'PRICE,QTY', False)");
  // With an empty filter field the value 'tea' has no effect, so the result must match the plain
  // sum.
  const Variant ex = Eval("SumRowsArrayEx(DS, 'PRICE,QTY', False, '', 'tea', True)");
  ASSERT_TRUE(VarIsArray(plain));
  ASSERT_EQ(VarArrayHighBound(plain, 1), VarArrayHighBound(ex, 1));
  // Each element of the result is itself an array of two, and both parts are compared. The bounds
  // are read from the array instead of being assumed.
  for (int32_t i = VarArrayLowBound(plain, 1); i <= VarArrayHighBound(plain, 1); ++i)
    for (int32_t j : {0, 1})
      EXPECT_TRUE(VarSameValue(VarArrayGet(VarArrayGet(plain, {i}), {j}), VarArrayGet(VarArrayGet(ex, {i}), {j})));
  // Filtering on KIND = tea keeps rows 1 and 3, so the second part of the only element is 1.5 +
  // 4.0 = 5.5.
  EXPECT_DOUBLE_EQ(
      VarArrayGet(VarArrayGet(Eval("SumRowsArrayEx(DS, 'PRICE', True, 'KIND', 'tea', False)"), {0}), {1}).AsDouble(),
      5.5);

  // Two of the sums ran without keeping the record, so the cursor is placed on the coffee row
  // again before the copy.
  g.Ds.First();
  g.Ds.Next();
  // CopyRecord writes into the current record of the target, so a new one is opened first.
  g.Target.Append();
  // Two source names against three target names: the arrays are matched by position and must have
  // equal length.
  EXPECT_EQ(ErrorOf([&] { Eval("CopyRecord(DS, DS2, ['ID', 'KIND'], ['ID', 'KIND', 'QTY'])"); }),
            RU("CopyRecord: Количество полей в массивах различно."));
  Eval("CopyRecord(DS, DS2, ['ID', 'KIND'], ['ID', 'KIND'])");
  EXPECT_EQ(g.Target.FieldByName("KIND")->AsString(), "coffee");

  auto* lines = static_cast<TDataSetField*>(g.Ds.FieldByName("LINES"))->NestedDataSet();
  // Both sides are handles, so equality means the script received the very dataset that the field
  // holds, not a copy.
  EXPECT_EQ(Eval("NestedDataset(DS, 'LINES')").AsInteger(), ObjectToVar(lines).AsInteger());
  // A field that exists but is of another type gets its own message, distinct from that for an
  // unknown name.
  EXPECT_EQ(ErrorOf([&] { Eval("NestedDataset(DS, 'KIND')"); }), "Field 'KIND' has no nested dataset");
  EXPECT_NE(ErrorOf([&] { Eval("NestedDataset(DS, 'NOPE')"); }).find("NOPE"), std::string::npos);
  // A dataset of another class is no TCDS.
  Host->AddConst("LINESDS", "Variant", ObjectToVar(lines));
  EXPECT_NE(ErrorOf([&] { Eval("NestedDataset(LINESDS, 'N')"); }).find("Invalid class typecast"), std::string::npos);
  // All rows are listed from the first one, although the cursor stood on the second, and the
  // repeated value is kept.
  EXPECT_EQ(Text("DatasetFieldValues(DS, 'KIND', ',', '\"')"), "\"tea\",\"coffee\",\"tea\"");
}

// The handlers write each event into one list, so the test sees the arguments as well as the order
// of start, step and stop.
TEST_F(TJ3RTTIOffline, LongOperationsAndTheCancelFlag) {
  std::vector<std::string> seen;
  TJ3OperationManager& manager = OperationManager();
  manager.OnStart = [&](TObject*, const std::string& Caption, Integer Max, bool, bool, Integer Level,
                        const std::string&, const std::string&) {
    seen.push_back(Caption + "/" + std::to_string(Max) + "/" + std::to_string(Level));
  };
  manager.OnStep = [&](TObject*, const std::string& Comment, bool StepIt) {
    // The plus sign records that the step was asked to advance the progress.
    seen.push_back(Comment + (StepIt ? "+" : ""));
  };
  manager.OnStop = [&](TObject*, Integer Level) { seen.push_back("stop/" + std::to_string(Level)); };
  const std::string ops =
      "function Ops: Boolean;\r\nbegin\r\n  StartLongOperation('Load', 3);\r\n  StepLongOperation('one', True);\r\n"
      "  StopLongOperation;\r\n  Result := CancelLongOperation;\r\nend;\r\n";
  // The flag is raised before the operation starts, and the script still reads True at the end, so
  // neither starting nor stopping clears it.
  manager.Cancelled = true;
  EXPECT_TRUE(Eval("Ops", ops).AsBoolean());
  // AbortCancelLongOperation withdraws the request: the script reads False right after it, and the
  // manager's own flag is down too.
  const std::string abort =
      "function A: Boolean;\r\nbegin\r\n  AbortCancelLongOperation;\r\n  Result := CancelLongOperation;\r\nend;\r\n";
  EXPECT_FALSE(Eval("A", abort).AsBoolean());
  EXPECT_FALSE(manager.Cancelled);
  // The handlers hold a reference to the local list, so they are removed before it goes out of
  // scope.
  manager.OnStart = nullptr;
  manager.OnStep = nullptr;
  manager.OnStop = nullptr;
  // The first operation runs at level 0. The second script adds no entry, since clearing the flag
  // raises none of these events.
  EXPECT_EQ(seen, (std::vector<std::string>{"Load/3/0", "one+", "stop/0"}));
}

// Category and declaration text are compared character by character, odd spacing and punctuation
// included: ISOStrToDate, for example, has two spaces after "function". An empty category is a
// valid expectation.
TEST_F(TJ3RTTIOffline, DeclarationsAndCategoriesAsRegistered) {
  struct Case {
    const char *Name, *Category, *Syntax;
  } cases[] = {
      {"ISOStrToDate", "ctConv", "function  ISOStrToDate(const S: string): TDateTime"},
      {"CRC32", "", "function CRC32(Data: Pointer; Size: Integer): Cardinal"},
      {"Evaluate", "ctOther", "function Evaluate(const ScriptText: string): Variant)"},
      {"S_QueryCount", "ctDict", "function S_QueryCount(const TableName, Params: string): Integer;"},
      {"ModuleVer", "ctDict", "function ModuleVer(const OIDLabel: string): Float"},
      {"GLComputerName", "ctOther", "function GLComputerName: string"},
      {"DateToRusStr", "ctConv", "function DateToRusStr(Date:TDateTime): string"},
      {"DateToMDF", "ctDict", "function DateToMDF(Date: TDateTime; Quoted: Boolean = False): string"},
      {"RoundTo", "ctMath", "function RoundTo(Value: Double; Digit: Integer): Double"},
      {"FormatFloatEh", "ctFormat",
       "function FormatFloatEh(const Format, DecimalSeparator, ThousandSeparator: string; Value: Extended): string"},
      {"HashString", "ctOther", "function HashString(Algorithm: THashAlgorithm; const String: string): string"},
      {"JSONEncode", "ctDict", "function JSONEncode(const Value: WideString): WideString"},
      {"GetNameCase", "ctOther",
       "procedure GetNameCase(const SurName, Name, MidName: string; var OutSurName, OutName, OutMidName: string; "
       "const NameCaseFrom, NameCaseTo: TNameCase)"},
      {"TextToStrings", "ctOther",
       "procedure TextToStrings(const Text: string; Strings: TStrings; const Delimiter: string = '|')"},
  };
  for (const Case& c : cases) {
    // The cast gives null both for a missing name and for an item of another class, and ASSERT
    // stops the test before the pointer is used.
    auto* item = dynamic_cast<TfsMethodHelper*>(Host->FindLocal(c.Name));
    ASSERT_NE(item, nullptr) << c.Name;
    EXPECT_EQ(item->Category, c.Category) << c.Name;
    EXPECT_EQ(item->Syntax, c.Syntax) << c.Name;
  }
  // The types that stand among the functions are there for them.
  for (const char* name : {"fmtAbbreviated", "ciiViewLabel", "drRndUp", "atSQLFunc", "haGOSTa"})
    EXPECT_NE(Host->Find(name), nullptr) << name;
}

TEST_F(TJ3RTTIOffline, SharedHandlersMeetNamesWithoutBranch) {
  // A name reaches a shared handler without a branch only when a function is
  // registered with the wrong handler: the mail handler lets it pass, the
  // others raise the function form of the not-implemented error.
  TfsScript scratch(nullptr);
  // The scratch script takes the wrongly matched names, so Host keeps its own set, while
  // everything Host knows stays reachable through the parent.
  scratch.Parent = Host;
  scratch.AddMethod("procedure S_MailOther", tj3rtti::MailHandler(Session.get()));
  scratch.AddMethod("procedure S_ServerOther", tj3rtti::ServerFunctionsHandler(Session.get()));
  scratch.AddMethod("procedure S_DigestOther", tj3rtti::DigestsHandler());
  scratch.AddMethod("procedure S_DateOther", tj3rtti::DatesHandler());
  // Each call compiles a fresh script below scratch, where the name is found, and then runs P.
  // Compiling is asserted separately, so the returned message comes from running the call.
  auto call = [&](const std::string& Name) {
    return ErrorOf([&] {
      TfsScript s(nullptr);
      s.Parent = &scratch;
      s.Lines()->SetText("procedure P;\r\nbegin\r\n  " + Name + ";\r\nend;\r\nbegin\r\nend.");
      ASSERT_TRUE(s.Compile()) << s.ErrorMsg;
      s.CallFunction("P", Variant());
    });
  };
  EXPECT_EQ(call("S_MailOther"), "(no error)");
  // A link must be a document: another object is refused before any call.
  Host->AddConst("NotADocument", "Variant", ObjectToVar(&scratch));
  // This goes through Eval because the constant and the real function both live in Host. The
  // message names the class of the object that was passed.
  EXPECT_EQ(ErrorOf([&] { Eval("S_SendMailLink('U2', '', 's', 't', NotADocument)"); }),
            RU("S_SendMailLink: объект класса \"TfsScript\" не является документом."));
  // The name arrives in the message in upper case, whatever the case of its declaration.
  EXPECT_EQ(call("S_ServerOther"), RU("Функция \"S_SERVEROTHER\" не реализована."));
  EXPECT_EQ(call("S_DigestOther"), RU("Функция \"S_DIGESTOTHER\" не реализована."));
  EXPECT_EQ(call("S_DateOther"), RU("Функция \"S_DATEOTHER\" не реализована."));
}
