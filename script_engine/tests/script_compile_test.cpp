// Source to program through the four grammars: the semantic suite in every
// language, the grammar edge cases, the builder's messages, Evaluate.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/dispatch.h"
#include "platform/streams.h"
#include "platform/tests/error_of.h"
#include "script_engine/script_object.h"
#include "script_engine/script_xml.h"
#include "platform/variant_array.h"
#include "script_engine/script_interpreter_statements.h"

namespace {

class ScriptCompile : public ::testing::Test {
 protected:
  void SetUp() override { StartScriptEngine(); }
};

std::unique_ptr<TfsScript> Compiled(const std::string& Syntax, const std::string& Text, bool Record = false) {
  auto s = std::make_unique<TfsScript>(nullptr);
  s->Parent = GetGlobalScript();
  s->SyntaxType = Syntax;
  s->Lines()->SetText(Text);
  s->Compile(Record);
  return s;
}

Variant Call(TfsScript& S, const std::string& Name, std::initializer_list<Variant> Args = {}) {
  Variant params = VarArrayOf(std::vector<Variant>(Args));
  return S.CallFunction(Name, params);
}

// One suite, four languages: each text defines the same functions.
struct TSuite {
  const char* Syntax;
  const char* Text;
};

const TSuite kSuites[] = {
    {"PascalScript", R"(
function Fact(n: Integer): Integer;
begin
  if n <= 1 then Result := 1 else Result := n * Fact(n - 1);
end;

procedure Twice(var x: Integer; k: Integer = 2);
begin
  x := x * k;
end;

function VarDef: Integer;
var a: Integer;
begin
  a := 5; Twice(a); Twice(a, 3); Result := a;
end;

function Loops: Integer;
var i, s: Integer;
begin
  s := 0;
  for i := 1 to 10 do s := s + i;
  for i := 3 downto 1 do s := s + 100;
  i := 0;
  while i < 5 do i := i + 1;
  s := s + i;
  repeat i := i - 1 until i = 0;
  Result := s;
end;

function CaseOf(x: Integer): String;
begin
  case x of
    1: Result := 'one';
    2, 3: Result := 'few';
  else
    Result := 'many';
  end;
end;

function Tries: Integer;
var r: Integer;
begin
  r := 0;
  try
    r := r + 1;
    r := r div (r - r);
  except
    r := r + 10;
  end;
  try
    r := r + 100;
  finally
    r := r + 1000;
  end;
  Result := r;
end;

function Chars(s: String): String;
var t: String;
begin
  t := s;
  Result := t[2] + t[1];
end;

function InSet(x: Integer): Boolean;
begin
  Result := x in [1, 5..9];
end;

begin
end.
)"},
    {"C++Script", R"(
int Fact(int n) {
  if (n <= 1) { return 1; } else { return n * Fact(n - 1); }
}
void Twice(int &x; int k = 2) { x = x * k; }
int VarDef() { int a = 5; Twice(a); Twice(a, 3); return a; }
int Loops() {
  int i, s;
  s = 0;
  for (i = 1; i <= 10; i++) s += i;
  for (i = 3; i >= 1; i--) s = s + 100;
  i = 0;
  while (i < 5) i++;
  s = s + i;
  do i--; while (i != 0);
  return s;
}
string CaseOf(int x) {
  switch (x) {
    case 1: return "one";
    case 2, 3: return "few";
    default: return "many";
  }
}
int Tries() {
  int r = 0;
  try { r = r + 1; r = r div (r - r); } except { r = r + 10; }
  try { r = r + 100; } finally { r = r + 1000; }
  return r;
}
string Chars(string s) { string t = s; return t[2] + t[1]; }
bool InSet(int x) { return x in [1, 5..9]; }
{
}
)"},
    {"BasicScript", R"(
Function Fact(n)
  If n <= 1 Then
    Return 1
  Else
    Return n * Fact(n - 1)
  End If
End Function

Sub Twice(ByRef x, k = 2)
  x = x * k
End Sub

Function VarDef
  Dim a
  a = 5
  Twice(a)
  Twice(a, 3)
  Return a
End Function

Function Loops
  Dim i, s
  s = 0
  For i = 1 To 10
    s = s + i
  Next
  For i = 3 To 1 Step -1
    s = s + 100
  Next
  i = 0
  While i < 5
    i = i + 1
  Wend
  s = s + i
  Do
    i = i - 1
  Loop Until i = 0
  Return s
End Function

Function CaseOf(x)
  Select Case x
    Case 1: Return "one"
    Case 2, 3: Return "few"
    Case Else: Return "many"
  End Select
End Function

Function Tries
  Dim r
  r = 0
  Try
    r = r + 1
    r = r \ (r - r)
  Catch
    r = r + 10
  End Try
  Try
    r = r + 100
  Finally
    r = r + 1000
  End Try
  Return r
End Function

Function Chars(s As String) As String
  Dim t As String
  t = s
  Return t[2] & t[1]
End Function

Function InSet(x)
  Return x In [1, 5..9]
End Function
)"},
    {"JScript", R"(
function Fact(n) {
  if (n <= 1) return 1; else return n * Fact(n - 1);
}
function Twice(&x, k) { x = x * k; }
function VarDef() { var a = 5; Twice(a, 2); Twice(a, 3); return a; }
function Loops() {
  var i, s = 0;
  for (i = 1; i <= 10; i++) s += i;
  for (i = 3; i >= 1; i--) s = s + 100;
  i = 0;
  while (i < 5) i++;
  s = s + i;
  do i--; while (i != 0);
  return s;
}
function CaseOf(x) {
  switch (x) {
    case 1: return "one";
    case 2, 3: return "few";
    default: return "many";
  }
}
function Tries() {
  var r = 0;
  try { r = r + 1; r = r div (r - r); } except { r = r + 10; }
  try { r = r + 100; } finally { r = r + 1000; }
  return r;
}
function Chars(s) { var t = s; return t[2] + t[1]; }
function InSet(x) { return x in [1, 5..9]; }
)"},
};

class ScriptSuite : public ScriptCompile, public ::testing::WithParamInterface<TSuite> {};

// A test name for a suite's language.
std::string LanguageName(const ::testing::TestParamInfo<TSuite>& Info) {
  std::string n = Info.param.Syntax;
  return n == "C++Script" ? std::string("CppScript") : n;
}

TEST_P(ScriptSuite, SameResultsInEveryLanguage) {
  auto s = Compiled(GetParam().Syntax, GetParam().Text);
  ASSERT_EQ(s->ErrorMsg, "") << s->ErrorPos;
  EXPECT_EQ(Call(*s, "Fact", {5}).AsInteger(), 120);
  EXPECT_EQ(Call(*s, "VarDef").AsInteger(), 30);
  EXPECT_EQ(Call(*s, "Loops").AsInteger(), 360);
  EXPECT_EQ(VarToStr(Call(*s, "CaseOf", {1})), "one");
  EXPECT_EQ(VarToStr(Call(*s, "CaseOf", {3})), "few");
  EXPECT_EQ(VarToStr(Call(*s, "CaseOf", {7})), "many");
  EXPECT_EQ(Call(*s, "Tries").AsInteger(), 1111);
  EXPECT_EQ(VarToStr(Call(*s, "Chars", {Variant("ab")})), "ba");
  EXPECT_TRUE(Call(*s, "InSet", {7}).AsBoolean());
  EXPECT_TRUE(Call(*s, "InSet", {1}).AsBoolean());
  EXPECT_FALSE(Call(*s, "InSet", {4}).AsBoolean());
}

INSTANTIATE_TEST_SUITE_P(Languages, ScriptSuite, ::testing::ValuesIn(kSuites),
                         LanguageName);

}  // namespace

namespace {

// ---- grammar edge cases and mended faults ------------------------------------------

struct TCompileCase {
  const char* Name;
  const char* Syntax;
  const char* Text;
  const char* Error;     // "" when it compiles
  const char* ErrorPos;  // checked when given
};

const TCompileCase kCompileCases[] = {
    {"LanguageLine", "PascalScript", "#language BasicScript\r\nDim x\r\nx = 1\r\n", "", nullptr},
    {"MissingDot", "PascalScript", "begin\r\nend;", "'.' expected", "2:4"},
    {"UnitHeading", "PascalScript", "unit U;\r\nbegin\r\nend.", "", nullptr},
    {"NoSemicolonBeforeEnd", "PascalScript", "var x: Integer;\r\nbegin\r\n  x := 1\r\nend.", "", nullptr},
    {"ConstLoopEndsAtKeyword", "PascalScript", "const A = 1; B = 2;\r\nbegin\r\nend.", "", nullptr},
    {"ReservedGoto", "PascalScript", "var goto: Integer;\r\nbegin\r\nend.", "Identifier expected", nullptr},
    // A main block spanning lines is taken as written (no "BEGIN" put in).
    {"MainBlockSpanningLines", "PascalScript", "var x: Integer;\r\nbegin\r\n  x := 1;\r\nend.", "", nullptr},
    // A unit text without a main block gets an empty one.
    {"UnitWithoutMainBlock", "PascalScript", "procedure P;\r\nbegin\r\nend;\r\nend.", "", nullptr},
    // A text that fails with "BEGIN" put in as well keeps the error of the
    // text as written (here the put-in line would move it down a line).
    {"OwnErrorKept", "PascalScript", "begin\r\n{\r\nEND.\r\n}\r\n  x := ; end.", "Expression expected", "5:8"},
    // The first line is never looked at for "END.".
    {"EndOnTheFirstLineOnly", "PascalScript", "procedure P; begin end; end.", "'BEGIN' expected", "1:24"},
    {"CppCompound", "C++Script", "int x;\r\n{ x += 2; x++; }", "", nullptr},
    {"BasicContinuation", "BasicScript", "Dim x\r\nx = 1 + _\r\n  2\r\n", "", nullptr},
    {"BasicSet", "BasicScript", "Dim o, x\r\nSet o = x\r\n", "", nullptr},
    {"BasicRemComment", "BasicScript", "rem a comment\r\nDim x\r\n", "", nullptr},
    {"BasicRemainingIsAName", "BasicScript", "remaining = 2\r\n", "", nullptr},
    {"BasicREMIsNoComment", "BasicScript", "REM a comment\r\n", "Syntax error", nullptr},
    {"BasicTrailingComment", "BasicScript", "Dim x ' the counter\r\nx = 1\r\n", "", nullptr},
    {"JScriptTwoVars", "JScript", "var a = 1, b;", "", nullptr},
    // A statement not understood is an error, not the silent end of the program.
    {"BasicUnreadRest", "BasicScript", "x = 1\r\n@@@\r\ny = 2\r\n", "Statement expected", "2:1"},
    {"JScriptUnreadRest", "JScript", "x = 1; @@@", "Statement expected", nullptr},
    {"PascalTextAfterEnd", "PascalScript", "begin\r\nend.\r\nnotes after the end", "", nullptr},
    {"DeepBrackets", "PascalScript", nullptr, "Program nested too deep", nullptr},
};

class CompileCases : public ScriptCompile, public ::testing::WithParamInterface<TCompileCase> {};

TEST_P(CompileCases, Table) {
  const TCompileCase& c = GetParam();
  std::string text = c.Text ? c.Text : "var x: Integer;\r\nbegin x := " + std::string(100000, '(') + "1 end.";
  auto s = Compiled(c.Syntax, text);
  EXPECT_EQ(s->ErrorMsg, c.Error) << s->ErrorPos;
  if (c.ErrorPos) {
    EXPECT_EQ(s->ErrorPos, c.ErrorPos);
  }
}

INSTANTIATE_TEST_SUITE_P(Grammar, CompileCases, ::testing::ValuesIn(kCompileCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ScriptCompile, IntermediateFormOfStatements) {
  TfsXMLDocument il;
  auto s = std::make_unique<TfsScript>(nullptr);
  s->Parent = GetGlobalScript();
  s->SyntaxType = "C++Script";
  s->Lines()->SetText("int x;\r\n{ x += 2; x++; do x--; while (x > 0); }");
  ASSERT_TRUE(s->Compile(false, &il)) << s->ErrorMsg;
  std::string text = il.SaveToString();
  EXPECT_NE(text.find("<modificator text=\"+\""), std::string::npos) << text;
  EXPECT_NE(text.find("<inverse text=\"\""), std::string::npos) << text;
  EXPECT_NE(text.find("<types><int type=\"integer\"/>"), std::string::npos) << text;
  // Bracket text is a call of Get.
  s = Compiled("PascalScript", "var Get: Variant;\r\nbegin\r\nend.");
  TfsXMLDocument il2;
  s->Lines()->SetText("function F: Variant;\r\nbegin\r\n  Result := <Table.Field>;\r\nend;\r\nbegin\r\nend.");
  s->Compile(false, &il2);
  EXPECT_NE(il2.SaveToString().find("<node text=\"Get\""), std::string::npos);
  EXPECT_NE(il2.SaveToString().find("<string text=\"'Table.Field'\""), std::string::npos);
}

TEST_F(ScriptCompile, UnitsInsertedOnceNestedFirst) {
  auto s = std::make_unique<TfsScript>(nullptr);
  s->Parent = GetGlobalScript();
  int asked = 0;
  s->OnGetUnit = [&](TfsScript*, const std::string& Name, std::string& Text, bool& IsIL) {
    ++asked;
    IsIL = Name != "Src";
    if (Name == "A")
      Text = "<?xml version=\"1.0\"?><program><file text=\"'B'\" pos=\"1:1\"/><var pos=\"1:1\"><ident text=\"va\" "
             "pos=\"1:1\"/><type text=\"Integer\" pos=\"1:1\"/></var></program>";
    else if (Name == "B")
      Text = "<?xml version=\"1.0\"?><program><var pos=\"1:1\"><ident text=\"vb\" pos=\"1:1\"/></var></program>";
    else
      Text = "var z: Integer; begin end.";
  };
  TfsXMLDocument il;
  s->Lines()->SetText("uses 'A', 'A', 'Src';\r\nbegin\r\n  va := 1; vb := 2;\r\nend.");
  EXPECT_TRUE(s->Compile(false, &il)) << s->ErrorMsg << " " << s->ErrorPos << " " << il.SaveToString();
  EXPECT_EQ(asked, 3);
  std::string text = il.SaveToString();
  EXPECT_LT(text.find("<uses unit=\"B\">"), text.find("<uses unit=\"A\">")) << text;
  ASSERT_NE(s->FindLocal("A"), nullptr);
  // The unit given as source is left out: its names are undeclared.
  s = std::make_unique<TfsScript>(nullptr);
  s->OnGetUnit = [](TfsScript*, const std::string&, std::string& Text, bool& IsIL) {
    Text = "var z: Integer; begin end.";
    IsIL = false;
  };
  s->Lines()->SetText("uses 'Src';\r\nbegin\r\n  z := 1;\r\nend.");
  EXPECT_FALSE(s->Compile());
  EXPECT_EQ(s->ErrorMsg, "Undeclared identifier: 'z'");
}

// ---- builder messages ---------------------------------------------------------------

struct TBuildCase {
  const char* Text;
  const char* Error;
};

const TBuildCase kBuildCases[] = {
    {"var a: Integer; a: Integer;\r\nbegin end.", "Identifier redeclared: 'a'"},
    {"var a: TNoSuchType;\r\nbegin end.", "Unknown type: 'TNoSuchType'"},
    {"var a: Integer;\r\nbegin a := 'x' end.", "Incompatible types: 'Integer', 'String'"},
    {"var a: Integer;\r\nbegin a := 1 + 'x' end.", "Incompatible types"},
    {"begin q := 1 end.", "Undeclared identifier: 'q'"},
    {"var s: String;\r\nbegin s.Length := 1 end.", "Strings doesn't have properties or methods"},
    {"var a: Integer;\r\nbegin a.x := 1 end.", "Array type required"},
    {"function F(x: Integer): Integer;\r\nbegin end;\r\nbegin F end.", "Not enough actual parameters"},
    {"function F(x: Integer): Integer;\r\nbegin end;\r\nbegin F(1, 2) end.", "Too many actual parameters"},
    {"const C = 1;\r\nbegin C := 2 end.", "Left side cannot be assigned to"},
    {"var s: String;\r\nbegin for s := 1 to 2 do end.", "For loop variable must be numeric variable"},
    {"var a: array[3] of Integer;\r\nbegin a.x := 1 end.", "Index required"},
    // Sizes from the text must not exhaust memory, also over several arrays.
    {"var a: array[100000000] of Integer;\r\nbegin end.", "Array too large"},
    {"var a: array[5000, 5000] of Integer;\r\nbegin end.", "Array too large"},
    {"var a: array[5..3] of Integer;\r\nbegin end.", "Invalid array bounds"},
};

TEST_F(ScriptCompile, BuilderMessages) {
  for (const TBuildCase& c : kBuildCases) {
    auto s = Compiled("PascalScript", c.Text);
    EXPECT_EQ(s->ErrorMsg, c.Error) << c.Text;
    EXPECT_FALSE(s->ErrorPos.empty()) << c.Text;
  }
}

TEST_F(ScriptCompile, BuilderDeclarations) {
  std::unique_ptr<TfsScript> s;
  s = Compiled("PascalScript", "var a, b: Integer = 5;\r\nvar z: array[10] of Integer;\r\n"
                               "var o: array[1..10] of Integer;\r\nfunction Inc1: Integer;\r\nvar y: Integer;\r\n"
                               "begin\r\n  y := y + 1;\r\n  Result := y;\r\nend;\r\nbegin\r\nend.");
  ASSERT_EQ(s->ErrorMsg, "");
  EXPECT_EQ(s->FindLocal("a")->GetValue().AsInteger(), 0);
  EXPECT_EQ(s->FindLocal("b")->GetValue().AsInteger(), 0);  // set by the main block, which no host runs
  Variant z = s->FindLocal("z")->Value, o = s->FindLocal("o")->Value;
  EXPECT_EQ(VarArrayLowBound(z, 1), 0);
  EXPECT_EQ(VarArrayHighBound(z, 1), 9);
  EXPECT_EQ(VarArrayLowBound(o, 1), 1);
  EXPECT_EQ(VarArrayHighBound(o, 1), 10);
  auto* inc = dynamic_cast<TfsProcVariable*>(s->FindLocal("Inc1"));
  ASSERT_NE(inc, nullptr);
  // x := x + 1 became the "+=" statement.
  EXPECT_NE(dynamic_cast<TfsAssignPlusStmt*>(inc->Prog()->MainStatement()->Statement(0)), nullptr);
  // The main block holds b's assignment only.
  EXPECT_EQ(s->MainStatement()->Count(), 1);
}

TEST_F(ScriptCompile, RecordErrorsKeepsBuilding) {
  auto s = Compiled("PascalScript", "var a: TNoSuch1;\r\nvar b: TNoSuch2;\r\nvar c: Integer;\r\nbegin\r\nend.", true);
  ASSERT_EQ(s->ErrorCount(), 2);
  EXPECT_EQ(s->ErrorMsg, "Unknown type: 'TNoSuch1'");
  EXPECT_EQ(s->ErrorInfo(1).ErrorMessage, "Unknown type: 'TNoSuch2'");
  EXPECT_NE(s->FindLocal("c"), nullptr);
}

TEST_F(ScriptCompile, SetILCodeOfTheDumpRuns) {
  TfsXMLDocument il;
  auto s = Compiled("PascalScript", kSuites[0].Text);
  s->Lines()->Clear();
  auto t = std::make_unique<TfsScript>(nullptr);
  t->Parent = GetGlobalScript();
  t->Lines()->SetText(kSuites[0].Text);
  ASSERT_TRUE(t->Compile(false, &il));
  auto u = std::make_unique<TfsScript>(nullptr);
  u->Parent = GetGlobalScript();
  TStringStream stream(il.SaveToString());
  ASSERT_TRUE(u->SetILCode(&stream)) << u->ErrorMsg;
  EXPECT_EQ(Call(*u, "Fact", {5}).AsInteger(), 120);
  TStringStream bad("<?xml version=\"1.0\"?><program><var pos=\"1:1\">");
  EXPECT_FALSE(u->SetILCode(&bad));
  EXPECT_EQ(u->ErrorMsg.rfind("Invalid file format", 0), 0u);
}

TEST_F(ScriptCompile, Evaluate) {
  auto s = Compiled("PascalScript", "function F(X: Integer): Integer;\r\nbegin\r\n  Result := X;\r\nend;\r\n"
                                    "begin\r\nend.");
  ASSERT_EQ(s->ErrorMsg, "");
  std::string unit, pos, msg;
  EXPECT_TRUE(VarIsNull(s->Evaluate("1 +", unit, pos, msg)));
  EXPECT_FALSE(msg.empty());
  EXPECT_EQ(s->Evaluate("6 * 7", unit, pos, msg).AsInteger(), 42);
  EXPECT_EQ(msg, "");
  Variant seen = Null();
  s->OnRunLine = [&](TfsScript*, const std::string&, const std::string&, bool, TfsStatement*) {
    std::string u, p, m;
    seen = s->Evaluate("X * 2", u, p, m);
  };
  EXPECT_EQ(Call(*s, "F", {21}).AsInteger(), 21);
  EXPECT_EQ(seen.AsInteger(), 42);
  EXPECT_TRUE(static_cast<bool>(s->OnRunLine));  // restored after each evaluation
}

}  // namespace

namespace {

std::string ReadData(const std::string& Name) {
  std::ifstream f(std::string(ZARVO_TEST_DATA) + "/" + Name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The intermediate form of one small program per grammar equals the golden
// document byte for byte (header, attribute order, positions, escapes, the
// types copy), and the golden document builds.
TEST_F(ScriptCompile, GoldenIntermediateForm) {
  const struct {
    const char* Syntax;
    const char* Source;
    const char* IL;
  } cases[] = {{"PascalScript", "golden_pascal.pas", "golden_pascal.il"},
               {"C++Script", "golden_cpp.cpps", "golden_cpp.il"},
               {"BasicScript", "golden_basic.vbs", "golden_basic.il"},
               {"JScript", "golden_js.js", "golden_js.il"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source);
    auto s = std::make_unique<TfsScript>(nullptr);
    s->Parent = GetGlobalScript();
    s->SyntaxType = c.Syntax;
    s->Lines()->SetText(ReadData(c.Source));
    TfsXMLDocument il;
    il.IndentOutput = true;
    ASSERT_TRUE(s->Compile(false, &il)) << s->ErrorMsg;
    const std::string golden = ReadData(c.IL);
    EXPECT_EQ(il.SaveToString(), golden);
    auto loaded = std::make_unique<TfsScript>(nullptr);
    loaded->Parent = GetGlobalScript();
    TStringStream stream(golden);
    EXPECT_TRUE(loaded->SetILCode(&stream)) << loaded->ErrorMsg;
  }
}

}  // namespace

namespace {

class TCaptioned : public TObject {
  ZARVO_CLASS(TCaptioned, TObject)
  std::string Caption = "member";
};

// The calls' and assignments' short paths keep the walk's results: a var
// argument that is the caller's own local survives the recursive call's
// restoring of the locals, and so do text locals and a text Result; x :=
// x + F() reads x after F changed it; array
// items by kept and by computed indexes, in two dimensions; t[F()] = v
// reads v after F changed it.
TEST_F(ScriptCompile, ShortPathsKeepTheResults) {
  auto s = Compiled("PascalScript", R"(
var g: Integer;
    m: array[0..2, 0..2] of Integer;
    v: Variant;

procedure Deep(var x: Integer; n: Integer);
var y: Integer;
begin
  if n = 0 then x := 5 else begin y := 0; Deep(y, n - 1); x := y + 1; end;
end;

function DeepVar: Integer;
var r: Integer;
begin
  Deep(r, 3);
  Result := r;
end;

function Bump: Integer;
begin
  g := g + 10;
  Result := 1;
end;

function SelfChange: Integer;
begin
  g := 1;
  g := g + Bump;
  Result := g;
end;

function Idx: Integer;
begin
  v := 'b';
  Result := 1;
end;

function CharFirst: Integer;
var t: String;
begin
  t := 'b';
  v := 'a';
  if t[Idx] = v then Result := 1 else Result := 0;
end;

function Path(n: Integer): String;
var t: String;
begin
  if n = 0 then t := 'a' else if n = 1 then t := 'b' else t := 'c';
  if n > 0 then Result := Path(n - 1) + t else Result := t;
  Result := Result + t;
end;

// x := x op e of Integer operands: 64-bit steps inside, the left operand
// read before a call on its right, the general operation on overflow, and
// a zero divisor's error.
function WideStep: Int64;
var a, b: Integer;
begin
  a := 2147483647;
  b := 0;
  b := b + (a + 1) * 2;
  Result := b;
end;

function LeftFirstStep: Integer;
var r: Integer;
begin
  g := 1;
  r := 100;
  r := r + g * (Bump + 1);
  Result := r * 1000 + g;
end;

function OverflowStep: Boolean;
var big, c, d: Int64;
begin
  big := 9223372036854775807;
  d := 0 + (big + 1);
  c := 0;
  c := c + (big + 1);
  Result := c = d;
end;

function ZeroStep: Integer;
var a, b, z: Integer;
begin
  a := 1;
  b := 0;
  z := 0;
  b := b + (a div z);
  Result := b;
end;

function Bounds: Integer;
var b: array[1..3] of Integer;
    i: Integer;
begin
  for i := 1 to 3 do b[i] := i * 10;
  b[2] := b[2];
  Result := b[1] + b[2] + b[3];
end;

function PastBounds: Integer;
var b: array[1..3] of Integer;
begin
  b[4] := 1;
end;

function Grid: Integer;
var i, j: Integer;
begin
  for i := 0 to 2 do
    for j := 0 to 2 do m[i, j] := i * 10 + j;
  Result := m[2, 1] * 100 + m[i - 1, j - 2];
end;

begin
end.
)");
  ASSERT_EQ(s->ErrorMsg, "");
  EXPECT_EQ(Call(*s, "DeepVar").AsInteger(), 8);
  EXPECT_EQ(Call(*s, "SelfChange").AsInteger(), 12);
  EXPECT_EQ(Call(*s, "CharFirst").AsInteger(), 1);
  EXPECT_EQ(Call(*s, "Path", {Variant(2)}).AsString(), "aabbcc");
  EXPECT_EQ(Call(*s, "Grid").AsInteger(), 2110);  // m[2, 1] and m[1, 0]: the counters end at 2
  EXPECT_EQ(Call(*s, "Bounds").AsInteger(), 60);
  EXPECT_EQ(ErrorOf([&] { Call(*s, "PastBounds"); }), "Variant or safe array index out of bounds");
  EXPECT_EQ(Call(*s, "WideStep").AsInt64(), 4294967296);
  EXPECT_EQ(Call(*s, "LeftFirstStep").AsInteger(), 102011);  // g * 2 with g = 1; g ends at 11
  EXPECT_TRUE(Call(*s, "OverflowStep").AsBoolean());           // the general operation's value, as without the split
  EXPECT_EQ(ErrorOf([&] { Call(*s, "ZeroStep"); }), "Division by zero");
}

// Integer arithmetic and comparisons of kept operands (constants,
// variables) run as one flat code; computed operands (a call) take the
// node-by-node way. Both give the same value and type, and the same error,
// for every operator, nesting (a computed right side, deeper than the code
// keeps), sign, overflow on the way and zero divisor, for Integer and
// Int64 operands; x op= e of one item (r := r + b) takes the code too.
TEST_F(ScriptCompile, IntegerCodeAgreesWithTheGeneralWay) {
  const char* const expressions[] = {
      "a * (b + c)", "a - b - c * 7", "(a mod 7) * 3 + b div c", "a div b", "a mod b", "a * b * c",
      "(a + b) * (b - c) - (a * c)", "a + (b + (c + (a + (b + (c + (a + (b + (c + a))))))))", "7 - a", "b", "5",
      // a variable and one or two operators on constants (run as one function)
      "a mod 7", "(a mod 7) * 3", "a div 0", "(a + 1) mod 0", "a * 1000000 * 1000000", "a - 2147483647 - 2",
      "a div 1 * 2", "a mod 3 * 5"};
  struct TValues {
    int64_t A, B, C;
  };
  const TValues values[] = {{7, 3, 2},          {-7, 3, -2},    {2147483647, 2, 1},
                            {0, 0, 0},          {-2147483648, -1, 3}, {1000000, 1000000, 1000000},
                            {INT64_MAX, 1, -1}, {INT64_MIN, -1, 2}};
  auto called = [](std::string e) {
    std::string out;
    for (char ch : e) out += ch == 'a' || ch == 'b' || ch == 'c' ? std::string("I(") + ch + ")" : std::string(1, ch);
    return out;
  };
  for (const char* type : {"Integer", "Int64"}) {
    for (const char* e : expressions) {
      const std::string t = type;
      auto s = Compiled("PascalScript",
                        "function I(v: " + t + "): " + t + "; begin Result := v; end;\r\n"
                        "function Kept(a, b, c: " + t + "): Variant; var r: " + t +
                        "; begin r := 0; r := r + (" + e + "); Result := r; end;\r\n"
                        "function Computed(a, b, c: " + t + "): Variant; var r: " + t +
                        "; begin r := 0; r := r + (" + called(e) + "); Result := r; end;\r\n"
                        "function KeptTruth(a, b, c: " + t + "): Variant; begin Result := 0;"
                        " if " + e + " > b then Result := 1; if c < " + e + " then Result := Result + 2;"
                        " if (" + e + ") mod 10 = 7 then Result := Result + 4;"
                        " if a - 1 <= 5 then Result := Result + 8; end;\r\n"
                        "function ComputedTruth(a, b, c: " + t + "): Variant; begin Result := 0;"
                        " if " + called(e) + " > I(b) then Result := 1; if I(c) < " + called(e) +
                        " then Result := Result + 2;"
                        " if (" + called(e) + ") mod 10 = 7 then Result := Result + 4;"
                        " if I(a) - 1 <= 5 then Result := Result + 8; end;\r\n"
                        "begin\r\nend.");
      ASSERT_EQ(s->ErrorMsg, "") << e;
      for (const TValues& v : values) {
        if (t == "Integer" && (v.A != static_cast<int32_t>(v.A) || v.B != static_cast<int32_t>(v.B))) continue;
        auto arg = [&](int64_t x) { return t == "Integer" ? Variant(static_cast<int32_t>(x)) : Variant(x); };
        for (const std::string f : {"", "Truth"}) {
          Variant kept, computed;
          const std::string keptError =
              ErrorOf([&] { kept = Call(*s, "Kept" + f, {arg(v.A), arg(v.B), arg(v.C)}); });
          const std::string computedError =
              ErrorOf([&] { computed = Call(*s, "Computed" + f, {arg(v.A), arg(v.B), arg(v.C)}); });
          const std::string what = t + " " + e + f + " with " + std::to_string(v.A) + ", " + std::to_string(v.B) +
                                   ", " + std::to_string(v.C);
          EXPECT_EQ(keptError, computedError) << what;
          EXPECT_EQ(VarType(kept), VarType(computed)) << what;
          if (keptError == "(no error)" && VarType(kept) == VarType(computed)) {
            EXPECT_TRUE(VarSameValue(kept, computed)) << what << ": " << VarToStr(kept) << " / " << VarToStr(computed);
          }
        }
      }
    }
  }
}

// Elements of a one-dimensional array by a kept index are read and written
// by the integer code; computed indexes take the general way. Both give the
// same values (Int64 elements after an overflow too) and the same error for
// an index out of bounds.
TEST_F(ScriptCompile, ArrayElementsInTheIntegerCode) {
  auto s = Compiled("PascalScript", R"(
var g: array[0..4] of Integer;

function Id(v: Integer): Integer;
begin
  Result := v;
end;

function Kept(k, n: Integer): Variant;
var i, s: Integer;
begin
  for i := 0 to 4 do g[i] := i * k + 1;
  s := 0;
  for i := 0 to n do s := s + g[i];
  Result := s;
end;

function Computed(k, n: Integer): Variant;
var i, s, z: Integer;
begin
  z := 0;
  for i := 0 to 4 do g[i + z] := Id(i) * Id(k) + 1;
  s := 0;
  for i := 0 to n do s := s + g[i + z];
  Result := s;
end;

begin
end.
)");
  ASSERT_EQ(s->ErrorMsg, "");
  const int32_t cases[][2] = {{3, 4}, {-3, 4}, {2147483647, 4}, {3, 5}, {3, -1}};
  for (const auto& c : cases) {
    Variant kept, computed;
    const std::string keptError = ErrorOf([&] { kept = Call(*s, "Kept", {Variant(c[0]), Variant(c[1])}); });
    const std::string computedError =
        ErrorOf([&] { computed = Call(*s, "Computed", {Variant(c[0]), Variant(c[1])}); });
    const std::string what = std::to_string(c[0]) + ", " + std::to_string(c[1]);
    EXPECT_EQ(keptError, computedError) << what;
    EXPECT_EQ(VarType(kept), VarType(computed)) << what;
    if (keptError == "(no error)") {
      EXPECT_TRUE(VarSameValue(kept, computed)) << what << ": " << VarToStr(kept) << " / " << VarToStr(computed);
    }
  }
  EXPECT_EQ(Call(*s, "Kept", {Variant(3), Variant(4)}).AsInteger(), 35);
  EXPECT_EQ(ErrorOf([&] { Call(*s, "Kept", {Variant(3), Variant(5)}); }), "Variant or safe array index out of bounds");
}

// Recursive calls keep each call's locals on every call path: a var
// parameter whose inner call raises midway (the outer call's handler sees
// its own locals, and the raising call writes no var argument back), a
// parameter the inner call gives its default, more locals than a call keeps
// on the stack, and an argument that changes the caller's local through a
// nested routine (the change stays: the locals are saved after the
// arguments are evaluated).
TEST_F(ScriptCompile, RecursiveCallsKeepEachCallsLocals) {
  auto s = std::make_unique<TfsScript>(nullptr);
  s->Parent = GetGlobalScript();
  s->AddMethod("procedure Fail", [](TObject*, TClassRef, const std::string&, TfsMethodHelper*) -> Variant {
    throw EConvertError("two");
  });
  s->Lines()->SetText(R"(
procedure Walk(n: Integer; var acc: Integer);
var k: Integer;
begin
  k := n * 10;
  if n = 2 then Fail;
  acc := acc + n;
  if n > 0 then
    try
      Walk(n - 1, acc);
    except
      acc := acc + 1000;
    end;
  acc := acc + k;
end;

function WalkFrom(n: Integer): Integer;
var total: Integer;
begin
  total := 0;
  Walk(n, total);
  Result := total;
end;

function Steps(n: Integer; step: Integer = 1): Integer;
begin
  if n <= 0 then Result := 0 else Result := Steps(n - step) + step;
end;

function Many(n: Integer): Integer;
var a, b, c, d, e, f, g, h, i: Integer;
begin
  a := n; b := n + 1; c := n + 2; d := n + 3; e := n + 4; f := n + 5; g := n + 6; h := n + 7; i := n + 8;
  if n > 0 then Many(n - 1);
  Result := a + b + c + d + e + f + g + h + i - 9 * n;
end;

function Outer(n: Integer): Integer;
var x: Integer;

  function Bump: Integer;
  begin
    x := x + 100;
    Result := n - 1;
  end;

begin
  x := n;
  if n > 0 then Outer(Bump);
  Result := x;
end;

function Kinds(n: Integer): Variant;
var v: Variant;
begin
  v := n * 1000;
  if n > 0 then Kinds(n - 1);
  Result := v;
  v := 'text';
end;

function Raises(n: Integer): Integer;
var k: Integer;
begin
  k := n;
  if n = 0 then Fail;
  try
    Raises(n - 1);
  except
    k := k + 100;
  end;
  Result := k;
end;

begin
end.
)");
  ASSERT_TRUE(s->Compile()) << s->ErrorPos << " " << s->ErrorMsg;
  // Walk(4): acc 4, Walk(3): acc 7, Walk(2) raises; Walk(3) handles it:
  // 7 + 1000 + 30, back in Walk(4) + 40.
  EXPECT_EQ(Call(*s, "WalkFrom", {Variant(4)}).AsInteger(), 1077);
  EXPECT_EQ(Call(*s, "WalkFrom", {Variant(1)}).AsInteger(), 11);  // no raise: 1 + 0, then + 0 + 10
  EXPECT_EQ(Call(*s, "Steps", {Variant(5), Variant(2)}).AsInteger(), 5);  // Steps(3) = 3, + the outer step 2
  EXPECT_EQ(Call(*s, "Many", {Variant(3)}).AsInteger(), 36);
  EXPECT_EQ(Call(*s, "Outer", {Variant(2)}).AsInteger(), 102);
  // An Integer local the inner call leaves a text, and one kept while the inner call raises.
  const Variant kinds = Call(*s, "Kinds", {Variant(2)});
  EXPECT_EQ(VarType(kinds), varInteger);
  EXPECT_EQ(kinds.AsInteger(), 2000);
  EXPECT_EQ(Call(*s, "Raises", {Variant(1)}).AsInteger(), 101);
}

// A with over a class object: its member wins over a script variable of the
// same name. A member of a Variant that is Null at build time is built at
// its first use.
TEST_F(ScriptCompile, WithMembersAndLazyDesignators) {
  auto s = std::make_unique<TfsScript>(nullptr);
  s->Parent = GetGlobalScript();
  TfsClassVariable* cls = s->AddClass(TCaptioned::StaticClass(), "TObject");
  cls->AddProperty("Caption", "String", [](TObject* Instance, TClassRef, const std::string&) {
    return Variant(static_cast<TCaptioned*>(Instance)->Caption);
  });
  TCaptioned obj;
  s->AddObject("Obj", &obj);
  s->Lines()->SetText(R"(
var Caption: String;
function WithCap: String;
begin
  Caption := 'script';
  with Obj do Result := Caption;
end;
function Lazy: String;
var v: Variant;
begin
  v := Obj;
  Result := v.Caption;
end;
function StillNull: String;
var v: Variant;
begin
  Result := v.Caption;
end;
begin
end.
)");
  ASSERT_TRUE(s->Compile()) << s->ErrorPos << " " << s->ErrorMsg;
  EXPECT_EQ(VarToStr(Call(*s, "WithCap")), "member");
  EXPECT_EQ(VarToStr(Call(*s, "Lazy")), "member");
  obj.Caption = "again";
  EXPECT_EQ(VarToStr(Call(*s, "Lazy")), "again");
  EXPECT_THROW(Call(*s, "StillNull"), EFSError);
}

// A property read through a variable (alone or last of a longer chain)
// reads the object the variable holds at that moment; written through the
// same designator, the value goes to that object.
TEST_F(ScriptCompile, PropertiesReadTheObjectHeldNow) {
  auto s = std::make_unique<TfsScript>(nullptr);
  s->Parent = GetGlobalScript();
  TfsClassVariable* cls = s->AddClass(TCaptioned::StaticClass(), "TObject");
  cls->AddProperty(
      "Caption", "String",
      [](TObject* Instance, TClassRef, const std::string&) {
        return Variant(static_cast<TCaptioned*>(Instance)->Caption);
      },
      [](TObject* Instance, TClassRef, const std::string&, const Variant& Value) {
        static_cast<TCaptioned*>(Instance)->Caption = VarToStr(Value);
      });
  TCaptioned a, b;
  a.Caption = "a";
  b.Caption = "b";
  s->AddObject("A", &a);
  s->AddObject("B", &b);
  s->Lines()->SetText(R"(
function Read: String;
var o: TCaptioned;
begin
  o := A;
  Result := o.Caption;
  o := B;
  Result := Result + '/' + o.Caption + '/' + A.Caption;
  o.Caption := o.Caption + '!';
  Result := Result + '/' + B.Caption;
  if o.Caption = B.Caption then Result := Result + '/same';
end;
begin
end.
)");
  ASSERT_TRUE(s->Compile()) << s->ErrorPos << " " << s->ErrorMsg;
  EXPECT_EQ(VarToStr(Call(*s, "Read")), "a/b/a/b!/same");
  EXPECT_EQ(b.Caption, "b!");
}

}  // namespace

namespace {

// Answers every member with 42 and counts the arguments it was given.
class TAnswering : public IVarDispatch {
 public:
  int32_t GetIDsOfNames(const std::vector<std::u16string>& names, std::vector<TDispId>& ids) override {
    ids.assign(names.size(), 1);
    return S_OK;
  }
  int32_t Invoke(TDispId, uint16_t, std::vector<Variant>& args, const std::vector<TDispId>&, Variant* result,
                 TDispExcepInfo*) override {
    LastArgs = args.size();
    if (result) *result = Variant(int32_t{42});
    return S_OK;
  }
  size_t LastArgs = 0;
};

// Members after a Variant holding an automation object are called by name;
// more than 64 arguments are refused when the program is built.
TEST_F(ScriptCompile, LateBoundChains) {
  auto object = std::make_shared<TAnswering>();
  auto s = std::make_unique<TfsScript>(nullptr);
  s->Parent = GetGlobalScript();
  s->AddVariable("App", "Variant", Variant(std::shared_ptr<IVarDispatch>(object)));
  std::string args;
  for (int i = 0; i < 64; ++i) args += (i ? ", " : "") + std::to_string(i);
  s->Lines()->SetText("function F: Integer;\r\nbegin\r\n  Result := App.Run(" + args + ");\r\nend;\r\n"
                      "begin\r\nend.");
  ASSERT_TRUE(s->Compile()) << s->ErrorPos << " " << s->ErrorMsg;
  EXPECT_EQ(Call(*s, "F").AsInteger(), 42);
  EXPECT_EQ(object->LastArgs, 64u);
  auto t = std::make_unique<TfsScript>(nullptr);
  t->Parent = GetGlobalScript();
  t->AddVariable("App", "Variant", Variant(std::shared_ptr<IVarDispatch>(object)));
  t->Lines()->SetText("begin\r\n  App.Run(" + args + ", 64);\r\nend.");
  EXPECT_FALSE(t->Compile());
  EXPECT_EQ(t->ErrorMsg, "Too many actual parameters");
}

// A member read straight on a routine's Variant result is called by name on
// whatever the call answers.
TEST_F(ScriptCompile, MembersOfARoutinesResult) {
  auto object = std::make_shared<TAnswering>();
  auto s = std::make_unique<TfsScript>(nullptr);
  s->Parent = GetGlobalScript();
  s->AddVariable("App", "Variant", Variant(std::shared_ptr<IVarDispatch>(object)));
  s->Lines()->SetText("function Obj(X: Integer): Variant;\r\nbegin\r\n  Result := App;\r\nend;\r\n"
                      "function F: Integer;\r\nbegin\r\n  Result := Obj(1).Size + Obj(2).Run(7, 8);\r\nend;\r\n"
                      "begin\r\nend.");
  ASSERT_TRUE(s->Compile()) << s->ErrorPos << " " << s->ErrorMsg;
  EXPECT_EQ(Call(*s, "F").AsInteger(), 84);
  EXPECT_EQ(object->LastArgs, 2u);
}

}  // namespace

// Text appended to a String variable in place gives what the expression
// gives; a number after a text is appended as text, as the operator says.
TEST_F(ScriptCompile, AppendingToAStringVariable) {
  auto s = std::make_unique<TfsScript>(nullptr);
  s->Parent = GetGlobalScript();
  s->Lines()->SetText("function F: String;\r\nvar t, u: String;\r\nbegin\r\n  t := 'a';\r\n  u := 'c';\r\n"
                      "  t := t + 'b';\r\n  t := t + u;\r\n  t := t + '';\r\n  Result := t;\r\nend;\r\n"
                      "function G: String;\r\nvar t: String;\r\n  v: Variant;\r\nbegin\r\n  t := '3';\r\n  v := 5;\r\n  t := t + v;\r\n"
                      "  Result := t;\r\nend;\r\nbegin\r\nend.");
  ASSERT_TRUE(s->Compile()) << s->ErrorPos << " " << s->ErrorMsg;
  EXPECT_EQ(VarToStr(Call(*s, "F")), "abc");
  EXPECT_EQ(VarToStr(Call(*s, "G")), "35");
}

namespace {

// "+" and "&" on what a Variant holds at run time, and on sets: each
// function gives the statement split into x op= e (or written so), then
// "|", then the same expression assigned elsewhere; both sides must be what
// the expression rules give. JScript declares no typed variables, so it has
// no set rows; PascalScript writes no x += e.
struct TSelfAssignRow {
  const char* Function;
  const char* Expected;
  const char* Lacking;  // the grammars without the form
};

const TSelfAssignRow kSelfAssignRows[] = {
    {"TextPlusNumber", "ab5|ab5", ""},    // the text followed by the number as text
    {"NumberPlusText", "3|3", ""},        // a number first: the Variant addition
    {"Prepending", "xab|xab", ""},        // texts do not commute
    {"AppendingInALoop", "123|123", ""},  // from the empty text on
    {"VariantNumber", "7|7", ""},         // a number in a Variant adds
    // Sets as digits, each side after adding an element the set holds (it
    // stays), then a new one.
    {"SetPlusElement", "23|23", "JScript"},
    {"SetPlusConstructor", "3|3", "JScript"},  // each element of a set constructor
    {"SetMinusElement", "10|10", "JScript"},   // an element the set lacks leaves it
    {"CompoundText", "ab5|ab5", "PascalScript"},  // x += e as x := x + e
    {"CompoundSet", "2|2", "PascalScript JScript"},
};

const TSuite kSelfAssignSuites[] = {
    {"PascalScript", R"(
function TextPlusNumber: String;
var v, w: Variant;
begin
  v := 'ab'; w := v + 5; v := v + 5;
  Result := v + '|' + w;
end;
function NumberPlusText: String;
var v, w: Variant;
begin
  v := '2'; w := 1 + v; v := 1 + v;
  Result := '' + v + '|' + w;
end;
function Prepending: String;
var v, w: Variant;
begin
  v := 'ab'; w := 'x' + v; v := 'x' + v;
  Result := v + '|' + w;
end;
function AppendingInALoop: String;
var v, u, w: Variant;
    i: Integer;
begin
  v := ''; u := '';
  for i := 1 to 3 do begin v := v + i; w := u + i; u := w; end;
  Result := v + '|' + w;
end;
function VariantNumber: String;
var v, w: Variant;
begin
  v := 5; w := 2 + v; v := 2 + v;
  Result := '' + v + '|' + w;
end;
function SetPlusElement: String;
var o, p: TLocateOptions;
    a, b, c, d: Variant;
begin
  o := loPartialKey;
  p := o + loPartialKey; o := o + loPartialKey; a := o; b := p;
  p := o + loCaseInsensitive; o := o + loCaseInsensitive; c := o; d := p;
  Result := '' + a + c + '|' + b + d;
end;
function SetPlusConstructor: String;
var o, p: TLocateOptions;
    a, b: Variant;
begin
  o := loCaseInsensitive;
  p := o + [loCaseInsensitive, loPartialKey]; o := o + [loCaseInsensitive, loPartialKey];
  a := o; b := p;
  Result := '' + a + '|' + b;
end;
function SetMinusElement: String;
var o, p: TLocateOptions;
    a, b, c, d: Variant;
begin
  o := loCaseInsensitive;
  p := o - loPartialKey; o := o - loPartialKey; a := o; b := p;
  p := o - loCaseInsensitive; o := o - loCaseInsensitive; c := o; d := p;
  Result := '' + a + c + '|' + b + d;
end;
begin
end.
)"},
    {"C++Script", R"(
string TextPlusNumber() { variant v = "ab", w; w = v + 5; v = v + 5; return v + "|" + w; }
string NumberPlusText() { variant v = "2", w; w = 1 + v; v = 1 + v; return "" + v + "|" + w; }
string Prepending() { variant v = "ab", w; w = "x" + v; v = "x" + v; return v + "|" + w; }
string AppendingInALoop() {
  variant v = "", u = "", w;
  int i;
  for (i = 1; i <= 3; i++) { v = v + i; w = u + i; u = w; }
  return v + "|" + w;
}
string VariantNumber() { variant v = 5, w; w = 2 + v; v = 2 + v; return "" + v + "|" + w; }
string SetPlusElement() {
  TLocateOptions o, p;
  variant a, b, c, d;
  o = loPartialKey;
  p = o + loPartialKey; o = o + loPartialKey; a = o; b = p;
  p = o + loCaseInsensitive; o = o + loCaseInsensitive; c = o; d = p;
  return "" + a + c + "|" + b + d;
}
string SetPlusConstructor() {
  TLocateOptions o, p;
  variant a, b;
  o = loCaseInsensitive;
  p = o + [loCaseInsensitive, loPartialKey]; o = o + [loCaseInsensitive, loPartialKey];
  a = o; b = p;
  return "" + a + "|" + b;
}
string SetMinusElement() {
  TLocateOptions o, p;
  variant a, b, c, d;
  o = loCaseInsensitive;
  p = o - loPartialKey; o = o - loPartialKey; a = o; b = p;
  p = o - loCaseInsensitive; o = o - loCaseInsensitive; c = o; d = p;
  return "" + a + c + "|" + b + d;
}
string CompoundText() { variant v = "ab", w; w = v + 5; v += 5; return v + "|" + w; }
string CompoundSet() {
  TLocateOptions o, p;
  variant a, b;
  o = loPartialKey;
  p = o + loPartialKey; o += loPartialKey; a = o; b = p;
  return "" + a + "|" + b;
}
{
}
)"},
    {"BasicScript", R"(
Function TextPlusNumber
  Dim v, w
  v = "ab"
  w = v & 5
  v = v & 5
  Return v & "|" & w
End Function
Function NumberPlusText
  Dim v, w
  v = "2"
  w = 1 & v
  v = 1 & v
  Return "" & v & "|" & w
End Function
Function Prepending
  Dim v, w
  v = "ab"
  w = "x" & v
  v = "x" & v
  Return v & "|" & w
End Function
Function AppendingInALoop
  Dim v, u, w, i
  v = ""
  u = ""
  For i = 1 To 3
    v = v & i
    w = u & i
    u = w
  Next
  Return v & "|" & w
End Function
Function VariantNumber
  Dim v, w
  v = 5
  w = 2 + v
  v = 2 + v
  Return "" & v & "|" & w
End Function
Function SetPlusElement
  Dim o As TLocateOptions
  Dim p As TLocateOptions
  Dim a, b, c, d
  o = loPartialKey
  p = o + loPartialKey
  o = o + loPartialKey
  a = o
  b = p
  p = o + loCaseInsensitive
  o = o + loCaseInsensitive
  c = o
  d = p
  Return "" & a & c & "|" & b & d
End Function
Function SetPlusConstructor
  Dim o As TLocateOptions
  Dim p As TLocateOptions
  Dim a, b
  o = loCaseInsensitive
  p = o + [loCaseInsensitive, loPartialKey]
  o = o + [loCaseInsensitive, loPartialKey]
  a = o
  b = p
  Return "" & a & "|" & b
End Function
Function SetMinusElement
  Dim o As TLocateOptions
  Dim p As TLocateOptions
  Dim a, b, c, d
  o = loCaseInsensitive
  p = o - loPartialKey
  o = o - loPartialKey
  a = o
  b = p
  p = o - loCaseInsensitive
  o = o - loCaseInsensitive
  c = o
  d = p
  Return "" & a & c & "|" & b & d
End Function
Function CompoundText
  Dim v, w
  v = "ab"
  w = v + 5
  v += 5
  Return v & "|" & w
End Function
Function CompoundSet
  Dim o As TLocateOptions
  Dim p As TLocateOptions
  Dim a, b
  o = loPartialKey
  p = o + loPartialKey
  o += loPartialKey
  a = o
  b = p
  Return "" & a & "|" & b
End Function
)"},
    {"JScript", R"(
function TextPlusNumber() { var v = "ab", w; w = v + 5; v = v + 5; return v + "|" + w; }
function NumberPlusText() { var v = "2", w; w = 1 + v; v = 1 + v; return "" + v + "|" + w; }
function Prepending() { var v = "ab", w; w = "x" + v; v = "x" + v; return v + "|" + w; }
function AppendingInALoop() {
  var v = "", u = "", w, i;
  for (i = 1; i <= 3; i++) { v = v + i; w = u + i; u = w; }
  return v + "|" + w;
}
function VariantNumber() { var v = 5, w; w = 2 + v; v = 2 + v; return "" + v + "|" + w; }
function CompoundText() { var v = "ab", w; w = v + 5; v += 5; return v + "|" + w; }
)"},
};

class SelfAssignSuite : public ScriptCompile, public ::testing::WithParamInterface<TSuite> {};

TEST_P(SelfAssignSuite, SplitStatementGivesTheExpressionsValue) {
  auto s = std::make_unique<TfsScript>(nullptr);
  s->Parent = GetGlobalScript();
  s->AddEnumSet("TLocateOptions", "loCaseInsensitive, loPartialKey");  // as the database classes have it
  s->SyntaxType = GetParam().Syntax;
  s->Lines()->SetText(GetParam().Text);
  ASSERT_TRUE(s->Compile()) << s->ErrorPos << " " << s->ErrorMsg;
  for (const TSelfAssignRow& row : kSelfAssignRows) {
    if (std::string(row.Lacking).find(GetParam().Syntax) != std::string::npos) continue;
    SCOPED_TRACE(row.Function);
    try {
      EXPECT_EQ(VarToStr(Call(*s, row.Function)), row.Expected);
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, SelfAssignSuite, ::testing::ValuesIn(kSelfAssignSuites),
                         LanguageName);

}  // namespace

namespace {

// ---- long chains of conditions and deep nesting ----------------------------------------

// A chain of Branches conditions in Syntax: Pick(k) is k for 0 <= k < Branches, else -1.
std::string ChainText(const std::string& Syntax, int Branches) {
  std::string t;
  auto k = [](int I) { return std::to_string(I); };
  if (Syntax == "PascalScript") {
    t = "function Pick(x: Integer): Integer;\r\nbegin\r\n";
    for (int i = 0; i < Branches; ++i)
      t += std::string(i ? "  else if" : "  if") + " x = " + k(i) + " then Result := " + k(i) + "\r\n";
    t += "  else Result := -1;\r\nend;\r\n\r\nbegin\r\nend.\r\n";
  } else if (Syntax == "BasicScript") {
    t = "Function Pick(x)\r\n";
    for (int i = 0; i < Branches; ++i)
      t += std::string(i ? "  ElseIf" : "  If") + " x = " + k(i) + " Then\r\n    Return " + k(i) + "\r\n";
    t += "  Else\r\n    Return -1\r\n  End If\r\nEnd Function\r\n";
  } else {
    t = Syntax == "JScript" ? "function Pick(x) {\r\n" : "int Pick(int x) {\r\n";
    for (int i = 0; i < Branches; ++i)
      t += std::string(i ? "  else if" : "  if") + " (x == " + k(i) + ") return " + k(i) + ";\r\n";
    t += "  else return -1;\r\n}\r\n";
    if (Syntax == "C++Script") t += "{\r\n}\r\n";
  }
  return t;
}

const char* const kGrammars[] = {"PascalScript", "BasicScript", "JScript", "C++Script"};

// A flat chain is ordinary code however long: it compiles in every grammar
// and each branch is reached (the first, one in the middle, the last, the else).
TEST_F(ScriptCompile, LongChainsOfConditionsRun) {
  for (const char* syntax : kGrammars)
    for (int branches : {1, 200, 256, 500, 2000}) {
      SCOPED_TRACE(std::string(syntax) + " " + std::to_string(branches));
      auto s = Compiled(syntax, ChainText(syntax, branches));
      ASSERT_EQ(s->ErrorMsg, "") << s->ErrorPos;
      for (int x : {0, branches / 2, branches - 1, branches})
        EXPECT_EQ(Call(*s, "Pick", {x}).AsInteger(), x < branches ? x : -1) << x;
    }
}

// The shapes a chain takes beside the plain one keep their meaning: an else
// that belongs to the inner if, branches that are blocks or empty, and
// BasicScript's last ElseIf on one line with its End If.
TEST_F(ScriptCompile, ChainShapesKeepTheirMeaning) {
  const struct {
    const char* Syntax;
    const char* Text;
    int Results[4];  // F(0) .. F(3)
  } cases[] = {
      {"PascalScript",
       "function F(x: Integer): Integer;\r\nbegin\r\n  Result := 9;\r\n  if x > 0 then if x = 1 then Result := 1\r\n"
       "  else if x = 2 then begin Result := 2 end else Result := 3;\r\nend;\r\nbegin\r\nend.",
       {9, 1, 2, 3}},
      {"C++Script",
       "int F(int x) {\r\n  int r = 9;\r\n  if (x == 0) { } else if (x == 1) { r = 1; } else if (x == 2) ; else { r = 3; }\r\n"
       "  return r;\r\n}\r\n{\r\n}",
       {9, 1, 9, 3}},
      {"JScript",
       "function F(x) {\r\n  var r = 9;\r\n  if (x == 1) r = 1; else if (x == 2) { r = 2; } else if (x == 3) r = 3;\r\n"
       "  return r;\r\n}",
       {9, 1, 2, 3}},
      {"BasicScript",
       "Function F(x)\r\n  If x = 1 Then\r\n    Return 1\r\n  ElseIf x = 2 Then\r\n  ElseIf x = 3 Then Return 3 End If\r\n"
       "  Return 9\r\nEnd Function",
       {9, 1, 9, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Syntax);
    auto s = Compiled(c.Syntax, c.Text);
    ASSERT_EQ(s->ErrorMsg, "") << s->ErrorPos;
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Call(*s, "F", {x}).AsInteger(), c.Results[x]) << x;
  }
}

// A chain runs link after link, not one native frame per link, and says
// what the nested ifs it stands for would: the lines reported, the place of
// a failure (one location line per link passed, innermost first), the host
// handling a failure (the chain ends there).
TEST_F(ScriptCompile, ChainRunsAsTheNestedIfs) {
  auto s = Compiled("PascalScript",
                    "function F(x: Integer): Integer;\r\nvar z: Integer;\r\nbegin\r\n  z := 0;\r\n  Result := 9;\r\n"
                    "  if x = 0 then Result := 0\r\n"
                    "  else if x = 1 then Result := 1 div z\r\n"
                    "  else if x = 2 then Result := 2\r\n"
                    "  else if 1 div (x - 3) = 5 then Result := 3\r\n"
                    "  else Result := 1 div z;\r\n"
                    "  Result := Result + 100;\r\nend;\r\n\r\nbegin\r\nend.");
  ASSERT_EQ(s->ErrorMsg, "") << s->ErrorPos;
  auto positions = [](const std::string& Location) {
    std::string out;
    for (size_t from = 0; from <= Location.size();) {
      size_t to = Location.find("\r\n", from);
      if (to == std::string::npos) to = Location.size();
      const std::string line = Location.substr(from, to - from);
      out += line.substr(line.rfind(' ') + 1) + " ";
      from = to + 2;
    }
    return out;
  };
  auto failure = [&](int X) {
    try {
      Call(*s, "F", {X});
    } catch (const EFSError& e) {
      return e.Message() + " at " + positions(e.Location);
    }
    return std::string("no error");
  };
  EXPECT_EQ(failure(1), "Division by zero at 7:22 7:8 6:3 ");  // a branch
  EXPECT_EQ(failure(3), "Division by zero at 9:8 8:8 7:8 6:3 ");  // a condition
  EXPECT_EQ(failure(4), "Division by zero at 10:8 9:8 8:8 7:8 6:3 ");  // the else
  std::string lines;
  s->OnRunLine = [&](TfsScript*, const std::string&, const std::string& Pos, bool, TfsStatement*) { lines += Pos + " "; };
  EXPECT_EQ(Call(*s, "F", {2}).AsInteger(), 102);
  EXPECT_EQ(lines, "4:3 5:3 6:3 7:8 8:8 8:22 11:3 ");
  s->OnRunLine = nullptr;
  std::string handled;
  s->OnError = [&](TfsScript*, const Exception& E, const std::string&, const std::string& Pos, bool, TfsStatement*,
                   TStrings*, bool& Handled) {
    handled += E.Message() + "@" + Pos + " ";
    Handled = true;
  };
  for (int x : {1, 3, 4}) EXPECT_EQ(Call(*s, "F", {x}).AsInteger(), 109) << x;
  EXPECT_EQ(handled, "Division by zero@7:22 Division by zero@9:8 Division by zero@10:8 ");
}

// Levels nested blocks (an if whose branch is a block), each adding 1 to the
// result, or Levels nested brackets round 1.
std::string NestedText(const std::string& Syntax, bool Brackets, int Levels) {
  std::string t, open, close, value;
  const bool pascal = Syntax == "PascalScript", basic = Syntax == "BasicScript";
  for (int i = 0; i < Levels; ++i) {
    if (Brackets) {
      open += "(";
      close += ")";
    } else if (pascal) {
      open += "  if x > 0 then begin r := r + 1;\r\n";
      close += "  end;\r\n";
    } else if (basic) {
      open += "  If x > 0 Then\r\n  r = r + 1\r\n";
      close += "  End If\r\n";
    } else {
      open += "  if (x > 0) { r = r + 1;\r\n";
      close += "  }\r\n";
    }
  }
  if (Brackets) value = "  r = " + open + std::to_string(Levels) + close + (basic ? "\r\n" : ";\r\n");
  if (pascal)
    return "function Deep(x: Integer): Integer;\r\nvar r: Integer;\r\nbegin\r\n  r := 0;\r\n" +
           (Brackets ? "  r :" + value.substr(4) : open + close) + "  Result := r;\r\nend;\r\n\r\nbegin\r\nend.\r\n";
  if (basic)
    return "Function Deep(x)\r\n  Dim r\r\n  r = 0\r\n" + (Brackets ? value : open + close) + "  Return r\r\nEnd Function\r\n";
  t = Syntax == "JScript" ? "function Deep(x) {\r\n  var r = 0;\r\n" : "int Deep(int x) {\r\n  int r = 0;\r\n";
  t += (Brackets ? value : open + close) + "  return r;\r\n}\r\n";
  if (Syntax == "C++Script") t += "{\r\n}\r\n";
  return t;
}

// Nesting has one limit: the deepest nesting the parser takes compiles, its
// intermediate form loads again and it runs (no native stack overflow, also
// under the sanitizers); one level more, or far more, is the parser's "Program
// nested too deep" at a place inside the source.
TEST_F(ScriptCompile, NestingBeyondTheLimitIsTheParsersError) {
  for (const char* syntax : kGrammars)
    for (bool brackets : {false, true}) {
      SCOPED_TRACE(std::string(syntax) + (brackets ? " brackets" : " blocks"));
      auto compiles = [&](int Levels) { return Compiled(syntax, NestedText(syntax, brackets, Levels))->ErrorMsg.empty(); };
      int ok = 1, bad = kMaxXMLDepth;  // a level of source is one level of output at least
      ASSERT_TRUE(compiles(ok)) << Compiled(syntax, NestedText(syntax, brackets, ok))->ErrorMsg;
      ASSERT_FALSE(compiles(bad));
      while (bad - ok > 1) (compiles((ok + bad) / 2) ? ok : bad) = (ok + bad) / 2;
      EXPECT_GE(ok, 60);  // genuinely nested code of ordinary depth compiles
      TfsXMLDocument il;
      auto s = std::make_unique<TfsScript>(nullptr);
      s->Parent = GetGlobalScript();
      s->SyntaxType = syntax;
      s->Lines()->SetText(NestedText(syntax, brackets, ok));
      ASSERT_TRUE(s->Compile(false, &il)) << s->ErrorMsg;
      EXPECT_EQ(Call(*s, "Deep", {1}).AsInteger(), ok);
      auto loaded = std::make_unique<TfsScript>(nullptr);
      loaded->Parent = GetGlobalScript();
      TStringStream stream(il.SaveToString());
      ASSERT_TRUE(loaded->SetILCode(&stream)) << loaded->ErrorMsg;
      EXPECT_EQ(Call(*loaded, "Deep", {1}).AsInteger(), ok);
      for (int levels : {ok + 1, 5000}) {
        const std::string text = NestedText(syntax, brackets, levels);
        s = Compiled(syntax, text);
        EXPECT_EQ(s->ErrorMsg, "Program nested too deep") << levels;
        const size_t colon = s->ErrorPos.find(':');
        ASSERT_NE(colon, std::string::npos) << s->ErrorPos;
        const int line = std::stoi(s->ErrorPos.substr(0, colon)), column = std::stoi(s->ErrorPos.substr(colon + 1));
        TStringList lines;
        lines.SetText(text);
        ASSERT_TRUE(line >= 1 && line <= lines.Count()) << s->ErrorPos;
        EXPECT_TRUE(column >= 1 && column <= static_cast<int>(lines[line - 1].size()) + 1) << s->ErrorPos;
      }
    }
}

}  // namespace
