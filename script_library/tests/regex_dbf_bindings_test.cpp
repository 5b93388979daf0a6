// The regular-expression class and the dBase table additions as scripts
// see them: the option constants, matching one match after another, the
// component's errors and limits, Windows-1251 letters matched without case,
// and a table built from a structure text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/os.h"
#include "platform/tests/scratch_folder.h"
#include "script_library/tests/script_library_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using scriptlib::ScriptLibraryTest;

class RegExBindings : public ScriptLibraryTest {};

// All matches of Pattern in Subject, joined by "|", then "end"; Caseless
// sets preCaseLess (a set property takes its bits as a number). Study runs
// first.
const char kMatches[] =
    "function All(Pattern, Subject: string; Caseless: Boolean): string;\r\n"
    "var R: TRegExParser; Found: Boolean; n: Integer;\r\n"
    "begin\r\n"
    "  R := TRegExParser.Create(nil);\r\n"
    "  try\r\n"
    "    R.RegEx := Pattern;\r\n"
    "    if Caseless then R.Options := preCaseLess;\r\n"
    "    R.Study;\r\n"
    "    R.Subject := Subject;\r\n"
    "    Result := '';\r\n"
    "    Found := R.Match;\r\n"
    "    n := 0;\r\n"
    "    while Found and (n < 10) do begin\r\n"
    "      Result := Result + R.MatchedExpression + '|';\r\n"
    "      Found := R.MatchAgain;\r\n"
    "      n := n + 1;\r\n"
    "    end;\r\n"
    "    Result := Result + 'end';\r\n"
    "  finally\r\n"
    "    R.Free;\r\n"
    "  end;\r\n"
    "end;\r\n"
    "begin end.";

TEST_F(RegExBindings, OptionsAreTheComponentsBits) {
  // The values are separate bits, so options can be combined by adding them: preCaseLess with
  // preUnGreedy is 129.
  EXPECT_EQ(Eval("preUnGreedy").AsInteger(), 128);
  EXPECT_EQ(Eval("preCaseLess").AsInteger(), 1);
  EXPECT_EQ(Eval("preExtra").AsInteger(), 64);
}

TEST_F(RegExBindings, MatchesFollowOneAnother) {
  struct Case {
    std::string pattern, subject;
    bool caseless;
    std::string expected;
  };
  // "x*" matches the empty string at offsets 0 to 3 of "abc", which gives four bars. The script's
  // cap of ten matches ends the loop if a matcher fails to move on after an empty match. "Ё" has
  // its own cases because in Windows-1251 it lies outside the main run of Cyrillic letters, so a
  // simple range rule would miss it, both for case folding and for \w.
  const Case cases[] = {
      {"\\d", "a1b2", false, "1|2|end"},
      {"x*", "abc", false, "||||end"},  // empty matches step on and end
      {RU("ПРИВЕТ"), RU("привет, Привет"), true, RU("привет|Привет|end")},
      {RU("Ё"), RU("ёлка"), true, RU("ё|end")},
      {RU("ПРИВЕТ"), RU("привет"), false, "end"},
      {RU("\\w+"), RU("мир ёж"), false, RU("мир|ёж|end")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VarToStr(Run(kMatches, "All", {Variant(c.pattern), Variant(c.subject), Variant(c.caseless)})),
              c.expected)
        << c.pattern;
}

TEST_F(RegExBindings, TheComponentsErrorsReachTheScript) {
  // MatchedExpression is read before Match has been called, which must raise and not return an
  // empty string.
  EXPECT_EQ(Error("function Test: string; var R: TRegExParser;\r\n"
                  "begin R := TRegExParser.Create(nil); R.RegEx := 'a'; R.Subject := 'b';\r\n"
                  "  Result := R.MatchedExpression; end; begin end."),
            "REQUIRE: There must be a successful match first");
  // The first Match succeeds and the second does not. The failed attempt must discard the earlier
  // result, otherwise the script would read "a" as if it came from the new subject.
  EXPECT_EQ(Error("function Test: string; var R: TRegExParser;\r\n"
                  "begin R := TRegExParser.Create(nil); R.RegEx := 'a'; R.Subject := 'a'; R.Match;\r\n"
                  "  R.Subject := 'b'; R.Match; Result := R.MatchedExpression; end; begin end."),
            "REQUIRE: There must be a successful match first");
  // The offset counts characters from 0, so 3 is the end of "a(b", where the closing parenthesis
  // was still expected. The error passes through the finally in All, which frees the parser.
  EXPECT_EQ(Error(kMatches, "All", {Variant("a(b"), Variant("ab"), Variant(false)}),
            "TPerlRegEx.Compile() - Error compiling the regex at offset 3: missing closing parenthesis");
  // Catastrophic backtracking stops at the match limit with an error.
  EXPECT_THAT(Error(kMatches, "All", {Variant("^(a+)+$"), Variant(std::string(40, 'a') + "b"), Variant(false)}),
              HasSubstr("limit"));
}

class DbfBindings : public ScriptLibraryTest {};

// CreateStructure is called twice because its result serves both as a number and as a condition.
// The second call also runs on a table that the first one has already made. The script never sets
// Active itself, so " open" shows that CreateStructure leaves the table open.
const char kStructure[] =
    "function Make(Dir, Structure: string): string;\r\n"
    "var T: TDbf; i: Integer;\r\n"
    "begin\r\n"
    "  T := TDbf.Create(nil);\r\n"
    "  try\r\n"
    "    T.FilePath := Dir;\r\n"
    "    T.TableName := 'made';\r\n"
    "    Result := VarToStr(T.CreateStructure(Structure));\r\n"
    "    for i := 0 to T.FieldCount - 1 do\r\n"
    "      Result := Result + ' ' + T.Fields[i].FieldName + '=' + T.Fields[i].DisplayLabel;\r\n"
    "    if T.CreateStructure(Structure) then Result := Result + ' true';\r\n"
    "    if T.Active then Result := Result + ' open';\r\n"
    "  finally\r\n"
    "    T.Free;\r\n"
    "  end;\r\n"
    "end;\r\n"
    "begin end.";

TEST_F(DbfBindings, CreateStructureGivesTheFieldCountAndLabels) {
  ScratchFolder dir;
  // A field is written as name, type, length, decimals and label between bars. NAME leaves the
  // decimals empty, so two bars meet before its label. Two fields give the leading 2, and the
  // labels come back as DisplayLabel.
  EXPECT_EQ(VarToStr(Run(kStructure, "Make",
                         {Variant(FromSysPath(dir.Path())), Variant(RU("[NAME|C|10||Имя][SUM|N|12|2|Сумма]"))})),
            RU("2 NAME=Имя SUM=Сумма true open"));
  // An unknown type letter is reported with the letter itself, so the script's user can find it in
  // the structure text.
  EXPECT_EQ(Error(kStructure, "Make", {Variant(FromSysPath(dir.Path())), Variant("[A|X|5]")}),
            RU("Неизвестный символ типа поля DBF \"X\"."));
  // An empty field name is an error too. Only the start of the message is fixed here; more text
  // may follow it.
  EXPECT_THAT(Error(kStructure, "Make", {Variant(FromSysPath(dir.Path())), Variant("[|C|5]")}),
              StartsWith(RU("В строке структуры не указано имя поля.")));
}

TEST_F(DbfBindings, TheTablesPublishedSettingsReachScripts) {
  ScratchFolder dir;
  // The table is created first so that there is a file to reopen. It is then closed while ReadOnly
  // and OpenMode are changed, and the values are read back after Active is set again, which shows
  // that they survive the reopening: OpenMode 0 and ReadOnly True.
  EXPECT_EQ(VarToStr(Run("function Test(Dir: string): string;\r\n"
                         "var T: TDbf;\r\n"
                         "begin\r\n"
                         "  T := TDbf.Create(nil);\r\n"
                         "  T.FilePath := Dir; T.TableName := 't';\r\n"
                         "  T.CreateStructure('[N|N|5|0]');\r\n"
                         "  T.Active := False;\r\n"
                         "  T.ReadOnly := True;\r\n"
                         "  T.OpenMode := 0;\r\n"
                         "  T.Active := True;\r\n"
                         "  Result := T.TableName + ' ' + VarToStr(T.OpenMode) + ' ' + VarToStr(T.ReadOnly);\r\n"
                         "  T.Free;\r\n"
                         "end;\r\n"
                         "begin end.",
                         "Test", {Variant(FromSysPath(dir.Path()))})),
            "t 0 True");
}

}  // namespace
