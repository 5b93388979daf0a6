// The system function library, called through the engine's designators.
#include "script_engine/script_lib_system_functions.h"

#include <sstream>
#include <typeinfo>

#include "platform/console.h"
#include "platform/text.h"
#include "script_engine/tests/library_fixture.h"

using namespace testprog;

namespace {

using SystemFunctionTest = LibraryTest;

// One call of a library routine and what it must give. Results and error messages share one text
// field, so the "!" keeps a raised message from passing for a returned text.
struct TCase {
  const char* Routine;
  std::vector<Variant> Args;
  const char* Expected;  // the result's text, or the error message after "!"
  TVarType Type = varEmpty;  // checked when set
};

// The library joins the global script at its first use, with the same
// items as when the script is in use before the library starts; after the
// library's end a new script is plain.
TEST_F(SystemFunctionTest, LibraryFillsTheGlobalScriptAtItsFirstUse) {
  // Lists the global script's items in their order, each as name, type name and the dynamic C++
  // class. Comparing two such lists therefore also catches a changed order or an item made as
  // another class.
  auto items = [] {
    std::vector<std::string> list;
    TfsScript* g = GetGlobalScript();
    for (Integer i = 0; i < g->ItemCount(); ++i) {
      TfsCustomVariable* v = g->Items(i);
      list.push_back(v->Name + " " + v->TypeName + " " + typeid(*v).name());
    }
    return list;
  };
  // The child script has the global script as its parent, so it goes before the library is ended.
  s.reset();
  EndScriptLibrary();
  StartScriptLibrary();
  // No one has asked for the global script since the library started, so the call inside items()
  // is the first use that fills it.
  const std::vector<std::string> lazy = items();
  EndScriptLibrary();
  // Now the other order: the global script already exists when the library starts, and the library
  // must add its items to it at once or later with the same outcome.
  StartScriptEngine();
  GetGlobalScript();
  StartScriptLibrary();
  EXPECT_EQ(items(), lazy);
  EXPECT_NE(GetGlobalScript()->FindLocal("StrToInt"), nullptr);
  EXPECT_NE(GetGlobalScript()->FindClass("TDataSet"), nullptr);
  EndScriptLibrary();
  StartScriptEngine();
  // With only the engine running, the library's StrToInt is gone while Integer, which the engine
  // itself supplies, is still found.
  EXPECT_EQ(GetGlobalScript()->FindLocal("StrToInt"), nullptr);
  EXPECT_NE(GetGlobalScript()->FindLocal("Integer"), nullptr);
  // Puts back what the fixture had: a running library, its global script in g and a new child in
  // s. The former g belonged to a library that has since been ended.
  EndScriptLibrary();
  StartScriptLibrary();
  g = GetGlobalScript();
  s = std::make_unique<TfsScript>(nullptr);
  s->Parent = g;
}

TEST_F(SystemFunctionTest, Table) {
  // Some rows need a word. StrToFloat takes a point for a comma, so "1,234.5" becomes "1,234,5"
  // and fails, while ValidFloat accepts the comma only. Round takes halves to the even neighbour:
  // 2.5 gives 2 and 3.5 gives 4. Chr keeps the low byte: 321 - 256 = 65, which is "A". In a mask
  // the field after the first semicolon tells whether the text already contains the literals: with
  // 0 the bare digits 4951234567 are enough, with 1 the brackets and dashes are expected in it.
  const TCase cases[] = {
      {"StrToInt", {Variant("2147483647")}, "2147483647", varInteger},
      {"StrToInt", {Variant("2147483648")}, "2147483648", varInt64},
      {"StrToInt", {Variant("-2147483649")}, "-2147483649", varInt64},
      {"StrToInt", {Variant("12a")}, "!'12a' is not a valid integer value"},
      {"StrToFloat", {Variant("1.5")}, "1,5"},
      {"StrToFloat", {Variant("1,5")}, "1,5"},
      {"StrToFloat", {Variant("1,234.5")}, "!'1,234,5' is not a valid floating point value"},
      {"ValidFloat", {Variant("1.5")}, "False"},
      {"ValidFloat", {Variant("1,5")}, "True"},
      {"ValidInt", {Variant("2147483648")}, "False"},
      {"NameCase", {Variant("ivan petrov")}, "ivan Petrov"},
      {"NameCase", {Variant("IVAN PETROV")}, "IVAN PETROV"},
      {"Round", {Variant(2.5)}, "2", varInt64},
      {"Round", {Variant(-2.5)}, "-2"},
      {"Round", {Variant(3.5)}, "4"},
      {"Round", {Variant(1e300)}, "!Invalid floating point operation"},
      {"Trunc", {Variant(-2.7)}, "-2"},
      {"DaysInMonth", {Variant(int32_t{2000}), Variant(int32_t{2})}, "29"},
      {"DaysInMonth", {Variant(int32_t{1900}), Variant(int32_t{2})}, "28"},
      {"DaysInMonth", {Variant(int32_t{2001}), Variant(int32_t{13})}, "0"},
      {"IntToStr", {Variant(int64_t{5000000000})}, "5000000000"},
      {"IntToStr", {Variant(int32_t{-7})}, "-7"},
      {"FloatToStr", {Variant(0.1 + 0.2)}, "0,3"},
      {"Length", {Variant("abc")}, "3"},
      {"Copy", {Variant("abcdef"), Variant(int32_t{2}), Variant(int32_t{3})}, "bcd"},
      {"Pos", {Variant("cd"), Variant("abcdef")}, "3"},
      {"Chr", {Variant(int32_t{321})}, "A"},
      {"Ord", {Variant("")}, "0"},
      {"CompareText", {Variant("abc"), Variant("ABC")}, "0"},
      {"FormatMaskText", {Variant("!\\(999\\)000-00-00;0;_"), Variant("4951234567")}, "(495)123-45-67"},
      {"FormatMaskText", {Variant("!\\(999\\)000-00-00;1;_"), Variant("(495)123-45-67")}, "(495)123-45-67"},
      {"FormatMaskText", {Variant("!99/99/0000;0;_"), Variant("0102200")}, "01.02.200_"},
      {"FormatMaskText", {Variant("!99/99/0000;1;_"), Variant("01/02/2003")}, "01.02.2003"},
      {"Format", {Variant("%d-%s"), VarArrayOf({Variant(int32_t{5}), Variant("x")})}, "5-x"},
      {"EncodeDate", {Variant(int32_t{2001}), Variant(int32_t{2}), Variant(int32_t{30})},
       "!Invalid argument to date encode"},
      {"RaiseException", {Variant("stop here")}, "!stop here"},
  };
  // Each row is caught and compared by itself, so a failing or raising row does not keep the later
  // ones from running.
  for (const TCase& c : cases) {
    std::vector<TfsExpression*> args;
    for (const Variant& v : c.Args) args.push_back(Const(*s, v));
    std::string got;
    Variant result;
    try {
      result = Eval({Global(c.Routine)}, {args});
      got = VarToStr(result);
    } catch (const Exception& e) {
      got = "!" + e.Message();
    }
    EXPECT_EQ(got, c.Expected) << c.Routine;
    // The text alone cannot show the width of a number. 2147483647 is the largest 32-bit value and
    // must come as varInteger; 2147483648 is one more and must come as varInt64.
    if (c.Type != varEmpty) {
      EXPECT_EQ(VarType(result), c.Type) << c.Routine << " " << c.Expected;
    }
  }
  // The letter Ё lies outside the run from А to Я, so a case change that only adds a fixed offset
  // would miss it; the pair "ёж" covers both kinds of letter.
  EXPECT_EQ(VarToStr(CallGlobal("Uppercase", {Variant(RU("ёж"))})), RU("ЁЖ"));
  EXPECT_EQ(VarToStr(CallGlobal("Lowercase", {Variant(RU("ЁЖ"))})), RU("ёж"));
  // The bytes D0 B6 are the UTF-8 form of U+0436. Decoding must give one wide character, and
  // encoding it must give the same two bytes back.
  EXPECT_EQ(CallGlobal("Utf8Decode", {Variant("\xD0\xB6")}).AsWideString(), u"\u0436");
  EXPECT_EQ(VarToStr(CallGlobal("Utf8Encode", {Variant(std::u16string(u"\u0436"))})), "\xD0\xB6");
  EXPECT_EQ(Global("varByRef")->GetValue().AsInteger(), 16384);
  EXPECT_NE(g->Find("Utf8String"), nullptr);
}

// Routines without var parameters take their arguments where they are (no
// parameter set): each result as if the parameters held the values.
TEST_F(SystemFunctionTest, DirectCallsSeeTheArgumentsAsTheParametersWould) {
  // Bump changes s while the arguments of the first Format are being gathered. The value of s has
  // to be taken before Bump runs, hence "old|b", and the next Format then sees "new7". The nested
  // Format calls check that a routine can be entered again while its own arguments are evaluated.
  // The four lengths are 3, 2, 6 and 4, printed together as 3264, and the last bound is 4 + 7 =
  // 11.
  s->Lines()->SetText(R"(
var s: String;
function Bump: String;
begin
  s := 'new';
  Result := 'b';
end;
function Run: String;
var t: String; w: WideString; i: Integer; v: Variant;
begin
  s := 'old'; t := 'abc'; w := 'wxyz'; i := 7;
  v := VarArrayCreate([0, 1], varVariant);
  v[0] := 5; v[1] := t;
  Result := Format('%s|%s', [s, Bump]) + ';' + Format('%s%d', [s, i]) + ';' +
    Format('%s-%s-%5s', [Format('%d', [i]), t, 'x']) + ';' + Format('%d %d %d', [1..3]) + ';' +
    IntToStr(Length(t)) + IntToStr(Length('xy')) + IntToStr(Length(t + t)) + IntToStr(Length(w)) + ';' +
    Format('%d/%s', v) + ';' + Format('%s', [w]) + ';' +
    IntToStr(VarArrayHighBound(VarArrayCreate([2, 4 + i], varInteger), 1));
  if VarIsStr(t) and not VarIsStr(i) then Result := Result + ';text';
end;
begin
end.
)");
  ASSERT_TRUE(s->Compile()) << s->ErrorPos << ": " << s->ErrorMsg;
  // Run sets s to 'old' before anything else, so the 'new' left by the first run does not change
  // the second.
  for (int run = 0; run < 2; ++run)  // the second run through the kept plans
    EXPECT_EQ(VarToStr(s->CallFunction("Run", Null())), "old|b;new7;7-abc-    x;1 0 3;3264;5/abc;wxyz;11;text");
  // An error leaves the routine to be called again.
  EXPECT_EQ(ErrorOf([&] { CallGlobal("Format", {Variant("%d"), VarArrayOf({Variant("x")})}); }),
            "Format '%d' invalid or incompatible with argument");
  EXPECT_EQ(VarToStr(CallGlobal("Format", {Variant("%d"), VarArrayOf({Variant(int32_t{4})})})), "4");
}

TEST_F(SystemFunctionTest, VarParametersAreWrittenBack) {
  // Inc(i); Inc(i, 5); Dec(i)
  TfsVariable* i = Var(*s, "i", fvtInt, "Integer", Variant(int32_t{10}));
  // Ref passes the variable itself and Const only a value, so the sum 10 + 5 is stored back into
  // i.
  Eval({Global("Inc")}, {{Ref(*s, i), Const(*s, Variant(int32_t{5}))}});
  EXPECT_EQ(i->Value.AsInteger(), 15);
  Eval({Global("Inc")}, {{Ref(*s, i)}});  // the default increment, not the former call's 5
  EXPECT_EQ(i->Value.AsInteger(), 16);
  Eval({Global("Dec")}, {{Ref(*s, i)}});
  EXPECT_EQ(i->Value.AsInteger(), 15);
  // Delete(t, 2, 2); DecodeDate(EncodeDate(2024, 2, 29), y, m, d)
  TfsStringVariable* t = StrVar(*s, "t", "abcdef");
  // Positions in a script's text count from 1: two characters from position 2 are "bc", which
  // leaves "adef".
  Eval({Global("Delete")}, {{Ref(*s, t), Const(*s, Variant(int32_t{2})), Const(*s, Variant(int32_t{2}))}});
  EXPECT_EQ(t->Str, "adef");
  TfsVariable* y = Var(*s, "y");
  TfsVariable* m = Var(*s, "m");
  TfsVariable* d = Var(*s, "d");
  const Variant date = CallGlobal("EncodeDate", {Variant(int32_t{2024}), Variant(int32_t{2}), Variant(int32_t{29})});
  Eval({Global("DecodeDate")}, {{Const(*s, date), Ref(*s, y), Ref(*s, m), Ref(*s, d)}});
  // Packs the three parts into one number, 2024 * 10000 + 2 * 100 + 29, so a part that is missing
  // or swapped changes the sum.
  EXPECT_EQ(y->Value.AsInteger() * 10000 + m->Value.AsInteger() * 100 + d->Value.AsInteger(), 20240229);
}

TEST_F(SystemFunctionTest, ShowMessageWritesWithTheDefaultCaption) {
  std::istringstream in;
  std::ostringstream out;
  TConsole console(in, out);
  // The codeset and the console are shared by the whole process, so both are remembered here and
  // put back below. UTF-8 is chosen so that the bytes written match the literal in the last check.
  const std::string codeset = ConsoleCodeset();
  SetConsoleCodeset("UTF-8");
  TConsole* before = SetConsole(&console);
  CallGlobal("ShowMessage", {Variant("Done")});
  CallGlobal("ShowMessage", {Variant("Done"), Variant("Title")});
  // Must happen before the function ends, since the console in use until now is a local object.
  SetConsole(before);
  SetConsoleCodeset(codeset);
  EXPECT_EQ(out.str(), "Сообщение: Done\nTitle: Done\n");
}

TEST_F(SystemFunctionTest, ModuleTakesItsItemsBack) {
  const Integer before = g->ItemCount();
  {
    // A second library object would clash; a fresh engine shows what one registers.
    EndScriptLibrary();
    StartScriptEngine();
    g = GetGlobalScript();
    // Counted with the engine alone, before the module exists, so the later comparison measures
    // the module's own items and nothing else.
    const Integer bare = g->ItemCount();
    auto module = std::make_unique<TfsSystemFunctions>();
    EXPECT_NE(g->Find("NameCase"), nullptr);
    EXPECT_EQ(static_cast<TfsMethodHelper*>(g->Find("NameCase"))->Category, "ctString");
    // Destroying the module must take its items out of the global script. The equal count shows
    // that none of them stays behind, not just that NameCase is gone.
    module.reset();
    EXPECT_EQ(g->Find("NameCase"), nullptr);
    EXPECT_EQ(g->ItemCount(), bare);
  }
  EXPECT_GT(before, 0);
}

}  // namespace
