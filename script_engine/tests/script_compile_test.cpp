// Source to program through the four grammars: the semantic suite in every
// language, the grammar edge cases, the builder's messages, Evaluate.
#include <gtest/gtest.h>

#include "platform/streams.h"
#include "script_engine/script_object.h"
#include "script_engine/script_xml.h"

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
                         [](const auto& Info) {
                           std::string n = Info.param.Syntax;
                           return n == "C++Script" ? std::string("CppScript") : n;
                         });

}  // namespace
