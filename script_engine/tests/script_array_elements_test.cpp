// Elements of a Variant array written and read back through every item that
// can hold the array (a parameter by value and var, a Result, a global, an
// object's property served by handlers or published, an element of another
// array) in the four grammars: inside the routine that writes them and in
// its caller, through each way a routine is called (the one value call, the
// call passing its arguments, a call inside an expression, a recursive call,
// a host's call), with and without a run-line handler; also two dimensions
// and, as the sibling for texts, a character of a text parameter.
#include <gtest/gtest.h>

#include "platform/rtti_publish.h"
#include "platform/variant_array.h"
#include "script_engine/script_interpreter_statements.h"
#include "script_engine/script_object.h"
#include "script_engine/tests/library_fixture.h"

namespace {

// Data: a property served by handlers; Cells: a published one (RTTI).
class THolder : public TObject {
  ZARVO_CLASS(THolder, TObject)
 public:
  Variant Data;
  Variant Cells;
};

void PublishHolder() {
  static bool done = false;
  if (done) return;
  done = true;
  Publish<THolder>().Variant(
      "Cells", [](THolder& h) { return h.Cells; }, [](THolder& h, const Variant& v) { h.Cells = v; });
}

// Each text defines one function per item kind. The routine it calls
// writes element 1 (5; FillVar through the var parameter of a host
// routine, Inc) and reads it back into element 2 (plus 1) or into what it
// returns; the function gives "inside:caller", the routine's
// read-back and the caller's elements 1 and 2.
struct TGrammar {
  const char* Syntax;
  const char* Text;
};

const TGrammar kGrammars[] = {
    {"PascalScript", R"(
var g: Variant;

procedure FillVar(var arr: Variant);
begin
  arr[1] := 4;
  Inc(arr[1]);
  arr[2] := arr[1] + 1;
end;

function ReadVar(var arr: Variant; k: Integer): Integer;
begin
  arr[1] := 5 * k;
  Result := arr[1];
end;

function ReadValue(arr: Variant): Integer;
begin
  arr[1] := 5;
  Result := arr[1];
end;

function ReadValueTwo(arr: Variant; k: Integer): Integer;
begin
  arr[1] := 5 * k;
  Result := arr[1];
end;

function Deep(var arr: Variant; n: Integer): Integer;
begin
  arr[n] := n + 4;
  if n > 1 then Deep(arr, n - 1);
  Result := arr[n];
end;

function MakeResult: Variant;
begin
  Result := VarArrayCreate([0, 2], varInteger);
  Result[1] := 5;
  Result[2] := Result[1] + 1;
end;

procedure FillGlobal;
begin
  g := VarArrayCreate([0, 2], varInteger);
  g[1] := 5;
  g[2] := g[1] + 1;
end;

procedure FillField(o: THolder);
begin
  o.Data[1] := 5;
  o.Data[2] := o.Data[1] + 1;
end;

procedure FillPublished(o: THolder);
begin
  o.Cells[1] := 5;
  o.Cells[2] := o.Cells[1] + 1;
end;

function PutMatrix(var m: Variant; v: Variant): Integer;
begin
  m[1, 2] := 5;
  v[1, 2] := 7;
  Result := m[1, 2] * 10 + v[1, 2];
end;

function Mark(s: String; var t: String): String;
begin
  s[2] := 'X';
  t[1] := s[2];
  Result := s;
end;

function Elements(a: Variant): String;
begin
  Result := IntToStr(a[1]) + ',' + IntToStr(a[2]);
end;

function VarParam: String;
var a: Variant;
begin
  a := VarArrayCreate([0, 2], varInteger);
  FillVar(a);
  Result := Elements(a);
  Result := IntToStr(ReadVar(a, 2)) + ':' + Result + '/' + Elements(a);
end;

function ValueParam: String;
var a: Variant;
begin
  a := VarArrayCreate([0, 2], varInteger);
  Result := IntToStr(ReadValue(a)) + ':' + Elements(a);
  Result := Result + '/' + IntToStr(ReadValueTwo(a, 2) + 0) + ':' + Elements(a);
end;

function Recursive: String;
var a: Variant;
begin
  a := VarArrayCreate([0, 3], varInteger);
  Result := IntToStr(Deep(a, 3)) + ':' + Elements(a);
end;

function ResultItem: String;
var a: Variant;
begin
  a := MakeResult;
  Result := Elements(a) + '/' + IntToStr(MakeResult[2]);
end;

procedure WriteCallResult;
begin
  MakeResult[1] := 5;
end;

function GlobalItem: String;
begin
  FillGlobal;
  Result := Elements(g);
  g[2] := 9;
  Result := Result + '/' + IntToStr(g[2]);
end;

function TwoDims: String;
var m, v: Variant;
begin
  m := VarArrayCreate([0, 2, 0, 3], varInteger);
  v := VarArrayCreate([0, 2, 0, 3], varInteger);
  Result := IntToStr(PutMatrix(m, v)) + ':' + IntToStr(m[1, 2]) + ',' + IntToStr(v[1, 2]);
end;

function TextParam: String;
var s, t: String;
begin
  s := 'abc';
  t := 'def';
  Result := Mark(s, t) + ':' + s + ',' + t;
end;

function ClassField: String;
begin
  H.Data := VarArrayCreate([0, 2], varInteger);
  FillField(H);
  Result := Elements(H.Data);
  H.Data[1] := 7;
  Result := Result + '/' + IntToStr(H.Data[1]);
end;

procedure FillNested(var a: Variant);
begin
  a[1][1] := 5;
  a[1][2] := a[1][1] + 1;
end;

function Nested: String;
var a: Variant;
begin
  a := VarArrayCreate([0, 2], varVariant);
  a[1] := VarArrayCreate([0, 2], varInteger);
  FillNested(a);
  Result := Elements(a[1]);
  a[1][2] := 9;
  Result := Result + '/' + IntToStr(a[1][2]);
end;

function Published: String;
begin
  H.Cells := 'abc';
  H.Cells[2] := 'X';
  Result := H.Cells + '/';
  H.Cells := VarArrayCreate([0, 2], varInteger);
  FillPublished(H);
  Result := Result + Elements(H.Cells);
  H.Cells[1] := 7;
  Result := Result + '/' + IntToStr(H.Cells[1]);
end;

begin
end.
)"},
    {"C++Script", R"(
Variant g;

void FillVar(Variant &arr) {
  arr[1] = 4;
  Inc(arr[1]);
  arr[2] = arr[1] + 1;
}

int ReadVar(Variant &arr; int k) {
  arr[1] = 5 * k;
  return arr[1];
}

int ReadValue(Variant arr) {
  arr[1] = 5;
  return arr[1];
}

int ReadValueTwo(Variant arr; int k) {
  arr[1] = 5 * k;
  return arr[1];
}

int Deep(Variant &arr; int n) {
  arr[n] = n + 4;
  if (n > 1) Deep(arr, n - 1);
  return arr[n];
}

Variant MakeResult() {
  Result = VarArrayCreate([0, 2], varInteger);
  Result[1] = 5;
  Result[2] = Result[1] + 1;
}

void FillGlobal() {
  g = VarArrayCreate([0, 2], varInteger);
  g[1] = 5;
  g[2] = g[1] + 1;
}

void FillField(THolder o) {
  o.Data[1] = 5;
  o.Data[2] = o.Data[1] + 1;
}

void FillPublished(THolder o) {
  o.Cells[1] = 5;
  o.Cells[2] = o.Cells[1] + 1;
}

int PutMatrix(Variant &m; Variant v) {
  m[1, 2] = 5;
  v[1, 2] = 7;
  return m[1, 2] * 10 + v[1, 2];
}

string Mark(string s; string &t) {
  s[2] = "X";
  t[1] = s[2];
  return s;
}

string Elements(Variant a) { return IntToStr(a[1]) + "," + IntToStr(a[2]); }

string VarParam() {
  Variant a = VarArrayCreate([0, 2], varInteger);
  FillVar(a);
  string r = Elements(a);
  return IntToStr(ReadVar(a, 2)) + ":" + r + "/" + Elements(a);
}

string ValueParam() {
  Variant a = VarArrayCreate([0, 2], varInteger);
  string r = IntToStr(ReadValue(a)) + ":" + Elements(a);
  return r + "/" + IntToStr(ReadValueTwo(a, 2) + 0) + ":" + Elements(a);
}

string Recursive() {
  Variant a = VarArrayCreate([0, 3], varInteger);
  return IntToStr(Deep(a, 3)) + ":" + Elements(a);
}

string ResultItem() {
  Variant a = MakeResult();
  return Elements(a) + "/" + IntToStr(MakeResult()[2]);
}

void WriteCallResult() { MakeResult()[1] = 5; }

string GlobalItem() {
  FillGlobal();
  string r = Elements(g);
  g[2] = 9;
  return r + "/" + IntToStr(g[2]);
}

string TwoDims() {
  Variant m = VarArrayCreate([0, 2, 0, 3], varInteger);
  Variant v = VarArrayCreate([0, 2, 0, 3], varInteger);
  return IntToStr(PutMatrix(m, v)) + ":" + IntToStr(m[1, 2]) + "," + IntToStr(v[1, 2]);
}

string TextParam() {
  string s = "abc";
  string t = "def";
  string r = Mark(s, t);
  return r + ":" + s + "," + t;
}

string ClassField() {
  H.Data = VarArrayCreate([0, 2], varInteger);
  FillField(H);
  string r = Elements(H.Data);
  H.Data[1] = 7;
  return r + "/" + IntToStr(H.Data[1]);
}

void FillNested(Variant &a) {
  a[1][1] = 5;
  a[1][2] = a[1][1] + 1;
}

string Nested() {
  Variant a = VarArrayCreate([0, 2], varVariant);
  a[1] = VarArrayCreate([0, 2], varInteger);
  FillNested(a);
  string r = Elements(a[1]);
  a[1][2] = 9;
  return r + "/" + IntToStr(a[1][2]);
}

string Published() {
  H.Cells = "abc";
  H.Cells[2] = "X";
  string r = H.Cells + "/";
  H.Cells = VarArrayCreate([0, 2], varInteger);
  FillPublished(H);
  r = r + Elements(H.Cells);
  H.Cells[1] = 7;
  return r + "/" + IntToStr(H.Cells[1]);
}

{
}
)"},
    {"BasicScript", R"(
Dim g

Sub FillVar(ByRef arr)
  arr[1] = 4
  Inc(arr[1])
  arr[2] = arr[1] + 1
End Sub

Function ReadVar(ByRef arr, k)
  arr[1] = 5 * k
  Return arr[1]
End Function

Function ReadValue(arr)
  arr[1] = 5
  Return arr[1]
End Function

Function ReadValueTwo(arr, k)
  arr[1] = 5 * k
  Return arr[1]
End Function

Function Deep(ByRef arr, n)
  arr[n] = n + 4
  If n > 1 Then
    Deep(arr, n - 1)
  End If
  Return arr[n]
End Function

Function MakeResult
  Result = VarArrayCreate([0, 2], varInteger)
  Result[1] = 5
  Result[2] = Result[1] + 1
End Function

Sub FillGlobal
  g = VarArrayCreate([0, 2], varInteger)
  g[1] = 5
  g[2] = g[1] + 1
End Sub

Sub FillField(o As THolder)
  o.Data[1] = 5
  o.Data[2] = o.Data[1] + 1
End Sub

Sub FillPublished(o As THolder)
  o.Cells[1] = 5
  o.Cells[2] = o.Cells[1] + 1
End Sub

Function PutMatrix(ByRef m, v)
  m[1, 2] = 5
  v[1, 2] = 7
  Return m[1, 2] * 10 + v[1, 2]
End Function

Function Mark(s As String, ByRef t As String)
  s[2] = "X"
  t[1] = s[2]
  Return s
End Function

Function Elements(a)
  Return IntToStr(a[1]) & "," & IntToStr(a[2])
End Function

Function VarParam
  Dim a, r
  a = VarArrayCreate([0, 2], varInteger)
  FillVar(a)
  r = Elements(a)
  Return IntToStr(ReadVar(a, 2)) & ":" & r & "/" & Elements(a)
End Function

Function ValueParam
  Dim a, r
  a = VarArrayCreate([0, 2], varInteger)
  r = IntToStr(ReadValue(a)) & ":" & Elements(a)
  Return r & "/" & IntToStr(ReadValueTwo(a, 2) + 0) & ":" & Elements(a)
End Function

Function Recursive
  Dim a
  a = VarArrayCreate([0, 3], varInteger)
  Return IntToStr(Deep(a, 3)) & ":" & Elements(a)
End Function

Function ResultItem
  Dim a
  a = MakeResult
  Return Elements(a) & "/" & IntToStr(MakeResult()[2])
End Function

Sub WriteCallResult
  MakeResult()[1] = 5
End Sub

Function GlobalItem
  Dim r
  FillGlobal
  r = Elements(g)
  g[2] = 9
  Return r & "/" & IntToStr(g[2])
End Function

Function TwoDims
  Dim m, v
  m = VarArrayCreate([0, 2, 0, 3], varInteger)
  v = VarArrayCreate([0, 2, 0, 3], varInteger)
  Return IntToStr(PutMatrix(m, v)) & ":" & IntToStr(m[1, 2]) & "," & IntToStr(v[1, 2])
End Function

Function TextParam
  Dim s As String, t As String, r
  s = "abc"
  t = "def"
  r = Mark(s, t)
  Return r & ":" & s & "," & t
End Function

Function ClassField
  Dim r
  H.Data = VarArrayCreate([0, 2], varInteger)
  FillField(H)
  r = Elements(H.Data)
  H.Data[1] = 7
  Return r & "/" & IntToStr(H.Data[1])
End Function

Sub FillNested(ByRef a)
  a[1][1] = 5
  a[1][2] = a[1][1] + 1
End Sub

Function Nested
  Dim a, r
  a = VarArrayCreate([0, 2], varVariant)
  a[1] = VarArrayCreate([0, 2], varInteger)
  FillNested(a)
  r = Elements(a[1])
  a[1][2] = 9
  Return r & "/" & IntToStr(a[1][2])
End Function

Function Published
  Dim r
  H.Cells = "abc"
  H.Cells[2] = "X"
  r = H.Cells & "/"
  H.Cells = VarArrayCreate([0, 2], varInteger)
  FillPublished(H)
  r = r & Elements(H.Cells)
  H.Cells[1] = 7
  Return r & "/" & IntToStr(H.Cells[1])
End Function
)"},
    {"JScript", R"(
var g;

function FillVar(&arr) {
  arr[1] = 4;
  Inc(arr[1]);
  arr[2] = arr[1] + 1;
}

function ReadVar(&arr, k) {
  arr[1] = 5 * k;
  return arr[1];
}

function ReadValue(arr) {
  arr[1] = 5;
  return arr[1];
}

function ReadValueTwo(arr, k) {
  arr[1] = 5 * k;
  return arr[1];
}

function Deep(&arr, n) {
  arr[n] = n + 4;
  if (n > 1) Deep(arr, n - 1);
  return arr[n];
}

function MakeResult() {
  Result = VarArrayCreate([0, 2], varInteger);
  Result[1] = 5;
  Result[2] = Result[1] + 1;
}

function FillGlobal() {
  g = VarArrayCreate([0, 2], varInteger);
  g[1] = 5;
  g[2] = g[1] + 1;
}

function FillField(o) {
  o.Data[1] = 5;
  o.Data[2] = o.Data[1] + 1;
}

function FillPublished(o) {
  o.Cells[1] = 5;
  o.Cells[2] = o.Cells[1] + 1;
}

function PutMatrix(&m, v) {
  m[1, 2] = 5;
  v[1, 2] = 7;
  return m[1, 2] * 10 + v[1, 2];
}

function Mark(s, &t) {
  s[2] = "X";
  t[1] = s[2];
  return s;
}

function Elements(a) { return IntToStr(a[1]) + "," + IntToStr(a[2]); }

function VarParam() {
  var a = VarArrayCreate([0, 2], varInteger);
  FillVar(a);
  var r = Elements(a);
  return IntToStr(ReadVar(a, 2)) + ":" + r + "/" + Elements(a);
}

function ValueParam() {
  var a = VarArrayCreate([0, 2], varInteger);
  var r = IntToStr(ReadValue(a)) + ":" + Elements(a);
  return r + "/" + IntToStr(ReadValueTwo(a, 2) + 0) + ":" + Elements(a);
}

function Recursive() {
  var a = VarArrayCreate([0, 3], varInteger);
  return IntToStr(Deep(a, 3)) + ":" + Elements(a);
}

function ResultItem() {
  var a = MakeResult();
  return Elements(a) + "/" + IntToStr(MakeResult()[2]);
}

function WriteCallResult() { MakeResult()[1] = 5; }

function GlobalItem() {
  FillGlobal();
  var r = Elements(g);
  g[2] = 9;
  return r + "/" + IntToStr(g[2]);
}

function TwoDims() {
  var m = VarArrayCreate([0, 2, 0, 3], varInteger);
  var v = VarArrayCreate([0, 2, 0, 3], varInteger);
  return IntToStr(PutMatrix(m, v)) + ":" + IntToStr(m[1, 2]) + "," + IntToStr(v[1, 2]);
}

function TextParam() {
  var s = "abc";
  var t = "def";
  var r = Mark(s, t);
  return r + ":" + s + "," + t;
}

function ClassField() {
  H.Data = VarArrayCreate([0, 2], varInteger);
  FillField(H);
  var r = Elements(H.Data);
  H.Data[1] = 7;
  return r + "/" + IntToStr(H.Data[1]);
}

function FillNested(&a) {
  a[1][1] = 5;
  a[1][2] = a[1][1] + 1;
}

function Nested() {
  var a = VarArrayCreate([0, 2], varVariant);
  a[1] = VarArrayCreate([0, 2], varInteger);
  FillNested(a);
  var r = Elements(a[1]);
  a[1][2] = 9;
  return r + "/" + IntToStr(a[1][2]);
}

function Published() {
  H.Cells = "abc";
  H.Cells[2] = "X";
  var r = H.Cells + "/";
  H.Cells = VarArrayCreate([0, 2], varInteger);
  FillPublished(H);
  r = r + Elements(H.Cells);
  H.Cells[1] = 7;
  return r + "/" + IntToStr(H.Cells[1]);
}
)"},
};

// Item kind, the function that shows it, what it gives.
struct TKindCase {
  const char* Kind;
  const char* Function;
  const char* Expected;
};

const TKindCase kKinds[] = {
    // Written and read inside the routine; the caller takes the array back.
    {"var parameter", "VarParam", "10:5,6/10,6"},
    // Written and read inside the routine (the one value call, then the
    // call passing two arguments inside an expression); the caller's array is
    // a copy's source and stays as it was.
    {"parameter by value", "ValueParam", "5:0,0/10:0,0"},
    // Each recursive call writes its own element; the outer calls see them.
    {"var parameter, recursive", "Recursive", "7:5,6"},
    // Taken whole, and read through the call in a chain (F()[i]).
    {"Result", "ResultItem", "5,6/6"},
    // An element written through the call: the result takes nothing, and
    // the write is no silent loss.
    {"Result written through the call", "WriteCallResult",
     "Could not convert variant of type (Array Integer) into type (Dispatch)"},
    // Written inside a routine, then in the caller.
    {"global", "GlobalItem", "5,6/9"},
    // The host object's field through its property's handlers, written
    // inside the routine, then in the caller.
    {"class field (property with handlers)", "ClassField", "5,6/7"},
    // A published Variant property: a text's character, then elements.
    {"class property (published Variant)", "Published", "aXc/5,6/7"},
    // An array held by an element of another.
    {"element of an array", "Nested", "5,6/9"},
    // Two dimensions through a var and a by-value parameter.
    {"parameters, two dimensions", "TwoDims", "57:5,0"},
    // The sibling for texts: a character of a parameter's text.
    {"text parameters by value and var", "TextParam", "aXc:abc,Xef"},
};

class ArrayElements : public testprog::LibraryTest, public ::testing::WithParamInterface<TGrammar> {
 protected:
  void Build() {
    PublishHolder();
    TfsClassVariable* cls = s->AddClass(THolder::StaticClass(), "TObject");
    cls->AddProperty(
        "Data", "Array",
        [](TObject* Instance, TClassRef, const std::string&) { return static_cast<THolder*>(Instance)->Data; },
        [](TObject* Instance, TClassRef, const std::string&, const Variant& Value) {
          static_cast<THolder*>(Instance)->Data = Value;
        });
    s->AddObject("H", &Holder);
    s->SyntaxType = GetParam().Syntax;
    s->Lines()->SetText(GetParam().Text);
    ASSERT_TRUE(s->Compile()) << s->ErrorPos << " " << s->ErrorMsg;
  }
  void RunTable() {
    for (const TKindCase& c : kKinds) {
      Variant none = VarArrayOf({});
      std::string got;
      try {
        got = VarToStr(s->CallFunction(c.Function, none));
      } catch (const std::exception& e) {
        got = e.what();
      }
      EXPECT_EQ(got, c.Expected) << c.Kind;
    }
    // The host object holds what the script wrote last.
    EXPECT_EQ(VarToStr(VarArrayGet(Holder.Data, {1})), "7");
    EXPECT_EQ(VarToStr(VarArrayGet(Holder.Data, {2})), "6");
    EXPECT_EQ(VarToStr(VarArrayGet(Holder.Cells, {1})), "7");
    EXPECT_EQ(VarToStr(VarArrayGet(Holder.Cells, {2})), "6");
    // A host's call: the var parameter's array comes back in the parameters.
    Variant params = VarArrayOf({VarArrayCreate({0, 2}, varInteger)});
    bool found = false;
    s->CallFunctionIfExistsByRef("FillVar", params, found);
    ASSERT_TRUE(found);
    const Variant back = VarArrayGet(params, {0});
    EXPECT_EQ(VarToStr(VarArrayGet(back, {1})) + "," + VarToStr(VarArrayGet(back, {2})), "5,6");
  }
  THolder Holder;
};

TEST_P(ArrayElements, WrittenInPlaceThroughEveryItemKind) {
  ASSERT_NO_FATAL_FAILURE(Build());
  RunTable();
}

// The same with a run-line handler: the statements take their reporting way.
TEST_P(ArrayElements, WrittenInPlaceWhileLinesAreReported) {
  ASSERT_NO_FATAL_FAILURE(Build());
  int lines = 0;
  s->OnRunLine = [&](TfsScript*, const std::string&, const std::string&, bool, TfsStatement*) { ++lines; };
  RunTable();
  EXPECT_GT(lines, 0);
}

// Short routines as scripts are written: one statement that writes an
// element of a var parameter's array, and a loop over a by-reference
// parameter's elements; Run gives what the caller then holds.
struct TShortCase {
  const char* Syntax;
  const char* Text;
  const char* Expected;
};

const TShortCase kShortCases[] = {
    {"PascalScript", R"(
procedure Fill(var arr: Variant); begin arr[1] := 5 end;
function Run: String;
var a: Variant;
begin
  a := VarArrayCreate([0, 2], varInteger);
  Fill(a);
  Result := IntToStr(a[0]) + IntToStr(a[1]) + IntToStr(a[2]);
end;
begin end.
)",
     "050"},
    {"C++Script", R"(
void Fill(Variant &arr) { arr[1] = 5; }
string Run() {
  Variant a = VarArrayCreate([0, 2], varInteger);
  Fill(a);
  return IntToStr(a[0]) + IntToStr(a[1]) + IntToStr(a[2]);
}
{}
)",
     "050"},
    {"JScript", R"(
function F(&a){ a[1] = 5; }
function Run() {
  var a = VarArrayCreate([0, 2], varInteger);
  F(a);
  return IntToStr(a[0]) + IntToStr(a[1]) + IntToStr(a[2]);
}
)",
     "050"},
    {"BasicScript", R"(
sub Clear3(byref arr)
  dim i
  for i = 0 to 2
    arr[i] = "-"
  next
end sub
function Run
  dim a
  a = VarArrayCreate([0, 3], varVariant)
  a[3] = "w"
  Clear3(a)
  return a[0] & a[1] & a[2] & a[3]
end function
)",
     "---w"},
};

using ShortRoutines = testprog::LibraryTest;

TEST_F(ShortRoutines, ArrayElementsOfAParameterStay) {
  for (const TShortCase& c : kShortCases) {
    s = std::make_unique<TfsScript>(nullptr);
    s->Parent = g;
    s->SyntaxType = c.Syntax;
    s->Lines()->SetText(c.Text);
    ASSERT_TRUE(s->Compile()) << c.Syntax << " " << s->ErrorPos << " " << s->ErrorMsg;
    Variant none = VarArrayOf({});
    EXPECT_EQ(VarToStr(s->CallFunction("Run", none)), c.Expected) << c.Syntax;
  }
}

INSTANTIATE_TEST_SUITE_P(Grammars, ArrayElements, ::testing::ValuesIn(kGrammars), [](const auto& Info) {
  const std::string n = Info.param.Syntax;
  return n == "C++Script" ? std::string("CppScript") : n;
});

}  // namespace
