// The value classes, record, types and constants of the core registrator
// as scripts use them, and the check behind the byte buffer's Data handle.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "foundation/data_object.h"
#include "foundation/dictionaries.h"
#include "platform/exceptions.h"
#include "platform/tests/error_of.h"
#include "platform/text.h"
#include "script_library/tests/script_library_fixture.h"
#include "script_library/tj3_rtti.h"

using namespace scriptlib;

namespace {

// Runs short script bodies against the dictionaries, the byte buffer, the rectangle record, the
// constants and the global values, and checks the C++ function that resolves a buffer handle.
// Result builds a complete script from variables and a body, runs it in the session made by the
// base fixture, and turns value, Null or error into one string. This lets a single table cover all
// outcomes. The last test calls DataObjectBytes directly, since a script cannot see the pointer it
// returns.
class ValueBindingsTest : public ScriptLibraryTest {
 protected:
  // Body runs in "function Test: Variant" with the variables Vars.
  std::string Result(const std::string& Vars, const std::string& Body) {
    // The var section is written only when there are variables, because the keyword alone would
    // not compile.
    const std::string source = "function Test: Variant;\r\n" + (Vars.empty() ? "" : "var " + Vars + ";\r\n") +
                               "begin\r\n" + Body + "\r\nend;\r\nbegin\r\nend.";
    try {
      const Variant v = Run(source);
      // Null gets a word of its own, so that a case can tell it from an empty text or from 0.
      if (VarIsNull(v)) return "Null";
      return VarToStr(v);
    } catch (const Exception& e) {
      // An error becomes an ordinary result with a prefix. A case that fails in the script
      // therefore shows its message in the comparison and the loop goes on.
      return "error: " + e.Message();
    }
  }
};

// Several cases join numbers and text in one result. "3:2" is a three-byte buffer whose text is
// two characters long, as the final zero byte is left out. "6abc" shows two bytes per wide
// character, and "3abc" one byte per letter in UTF-8. "105" is the stored 5 plus 100, added only
// if the deleted global reads as Null.
TEST_F(ValueBindingsTest, EdgeCases) {
  const struct {
    const char* Name;
    const char* Vars;
    const char* Body;
    const char* Expected;
  } cases[] = {
      {"case-insensitive dictionary finds other case", "d: TStringDictionary",
       "d := TStringDictionary.Create(False); d['A'] := 'x'; Result := d['a']; d.Free;", "x"},
      {"case-sensitive dictionary does not", "d: TStringDictionary",
       "d := TStringDictionary.Create(True); d['A'] := 'x'; Result := '[' + d['a'] + ']'; d.Free;", "[]"},
      {"variant dictionary: missing key is Null", "d: TVariantDictionary",
       "d := TVariantDictionary.Create(False); d['a'] := 7; Result := d['b']; d.Free;", "Null"},
      {"variant dictionary keeps the value", "d: TVariantDictionary",
       "d := TVariantDictionary.Create(False); d['a'] := 7; Result := d['A'] + 1; d.Free;", "8"},
      {"object dictionary: missing key is nil", "d: TDictionary",
       "d := TDictionary.Create(False); Result := d['x']; d.Free;", "0"},
      {"remove tells whether the key was there", "d: TStringDictionary",
       "d := TStringDictionary.Create(False); d['a'] := '1'; Result := '';"
       " if d.Remove('A') then Result := 'removed'; if not d.Remove('a') then Result := Result + ' once';"
       " Result := Result + IntToStr(d.Count); d.Free;",
       "removed once0"},
      {"a trailing zero byte is not text", "b: TDataObject",
       "b := TDataObject.Create; b.AsString := 'ab' + #0;"
       " Result := IntToStr(b.Size) + ':' + IntToStr(Length(b.AsString)); b.Free;",
       "3:2"},
      {"Value of an empty buffer has bounds 0 to -1", "b: TDataObject; v: Variant",
       "b := TDataObject.Create; v := b.Value;"
       " Result := IntToStr(VarArrayLowBound(v, 1)) + '..' + IntToStr(VarArrayHighBound(v, 1)); b.Free;",
       "0..-1"},
      {"writing Value sets Size", "a, b: TDataObject",
       "a := TDataObject.Create; b := TDataObject.Create; a.AsString := 'hello'; b.AsString := 'x';"
       " b.Value := a.Value; Result := IntToStr(b.Size) + b.AsString; a.Free; b.Free;",
       "5hello"},
      {"Data of an empty buffer is 0", "b: TDataObject", "b := TDataObject.Create; Result := b.Data; b.Free;", "0"},
      {"Data of a filled buffer is a handle, not 0", "b: TDataObject",
       "b := TDataObject.Create; b.AsString := 'x'; Result := b.Data > 0; b.Free;", "True"},
      {"wide text round trip", "b: TDataObject",
       "b := TDataObject.Create; b.AsWideString := 'abc'; Result := IntToStr(b.Size) + b.AsWideString; b.Free;",
       "6abc"},
      {"TRect keeps negative values", "r: TRect",
       "r := TRect; r.Left := -5; r.Top := 7; r.Right := -2147483647; r.Bottom := 0;"
       " Result := IntToStr(r.Left) + ' ' + IntToStr(r.Top) + ' ' + IntToStr(r.Right) + ' ' + IntToStr(r.Bottom);",
       "-5 7 -2147483647 0"},
      {"ACCESS_VIEW is -5", "", "Result := IntToStr(ACCESS_USE) + IntToStr(ACCESS_VIEW);", "-1-5"},
      {"enumerations count from 0, encodings from 1", "",
       "Result := IntToStr(raRefresh) + IntToStr(usDeleted) + IntToStr(seAnsi) + IntToStr(atSQLFunc) + "
       "IntToStr(haGOSTa);",
       "533141"},
      {"globals by name, deleted to Null", "",
       "J3Globals.V['x'] := 5; Result := J3Globals.V['X']; J3Globals.VDelete('x');"
       " if J3Globals.V['x'] = Null then Result := Result + 100;",
       "105"},
      {"entity text through the published property", "e: TQORRequest",
       "e := TQORRequest.Create; e.Encoding := seUtf8; e.Text := 'abc'; Result := IntToStr(e.Data.Size) + e.Text;"
       " e.Free;",
       "3abc"},
  };
  // The case name is printed on failure, since the script body alone would not tell which rule was
  // broken.
  for (const auto& c : cases) EXPECT_EQ(Result(c.Vars, c.Body), c.Expected) << c.Name;
}

TEST_F(ValueBindingsTest, RaiseLastOSErrorWithoutALastError) {
  // An earlier call may have left an error number behind, so it is cleared to reach the branch
  // without a code.
  errno = 0;
  // With no code to describe, the general message is raised. The prefix comes from Result.
  EXPECT_EQ(Result("", "RaiseLastOSError;"), "error: A call to an OS function failed");
}

TEST_F(ValueBindingsTest, DataHandleServesOnlyItsOwnBytes) {
  TDataObject buffer;
  buffer.SetAsString("abcd");
  // A live object of another class, for the type check at the end.
  TStringDictionary other(false);
  const Variant handle = ObjectToVar(&buffer);
  // Four bytes is the whole buffer, so the upper limit is inclusive. The pointer is the buffer's
  // own storage, not a copy.
  EXPECT_EQ(DataObjectBytes(handle, 4), buffer.Data());
  // A zero handle is accepted only together with size 0, and gives a null pointer.
  EXPECT_EQ(DataObjectBytes(Variant(int32_t{0}), 0), nullptr);
  // Five is one more than the four bytes held.
  EXPECT_EQ(ErrorOf([&] { DataObjectBytes(handle, 5); }), "Range check error");
  EXPECT_EQ(ErrorOf([&] { DataObjectBytes(handle, -1); }), "Range check error");
  // The same zero handle with a size of 1 is refused, and with a pointer error instead of a range
  // error.
  EXPECT_EQ(ErrorOf([&] { DataObjectBytes(Variant(int32_t{0}), 1); }), "Invalid pointer operation");
  // The handle leads to a real object, so the refusal rests on its class.
  EXPECT_NE(ErrorOf([&] { DataObjectBytes(ObjectToVar(&other), 1); }).find("not a TDataObject"), std::string::npos);
}

}  // namespace
