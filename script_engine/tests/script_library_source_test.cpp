// The library as scripts meet it: handlers, late-bound calls, system
// functions, standard and database classes, all from script source
// compiled by the grammars.
#include <gtest/gtest.h>

#include "client_dataset/client_dataset.h"
#include "platform/class_registry.h"
#include "platform/dispatch.h"
#include "platform/dispatch_factory.h"
#include "platform/persistent.h"
#include "platform/rtti_publish.h"
#include "platform/string_list.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "script_engine/script_event_adapters.h"
#include "script_engine/tests/library_fixture.h"
#include "script_engine/tests/recording_dispatch.h"

using namespace testprog;

namespace {

// The smallest object with an event: a script assigns a handler to OnRing, and either the test or
// a script sets it off through Ring.
class TBellHost : public TComponent {
  ZARVO_CLASS(TBellHost, TComponent)
  using TComponent::TComponent;
  TNotifyEvent OnRing;
  // An event without a handler is skipped, so a test may ring after the handler was cleared and
  // expect no change.
  void Ring() {
    if (OnRing) OnRing(this);
  }
};

// A bare descendant for the test in which a script creates a component and hands it an owner.
class TGadget : public TComponent {
  ZARVO_CLASS(TGadget, TComponent)
  using TComponent::TComponent;
};

// SetUp calls this for every adapter test, and the static flag lets only the first call in the
// process publish the event.
void PublishBellHost() {
  static bool done = false;
  if (done) return;
  done = true;
  // The type name is given in lower case on purpose; a test below relies on the adapter being
  // found all the same. The getter returns a copy of the event, the setter replaces it.
  Publish<TBellHost>().Event<TNotifyEvent>(
      "OnRing", "tnotifyevent", [](TBellHost& h) { return h.OnRing; },
      [](TBellHost& h, TNotifyEvent v) { h.OnRing = std::move(v); });
}

// Compiles source text into the child script and calls its routines by name, so the tests go
// through the grammar, the builder and the library together.
class LibrarySourceTest : public LibraryTest {
 protected:
  // Compiles Text into Into (the child script unless told otherwise); the
  // builder's message, or "" when it compiled.
  std::string CompileInto(TfsScript& Into, const std::string& Text, const std::string& Syntax = "PascalScript") {
    Into.SyntaxType = Syntax;
    Into.Lines()->SetText(Text);
    return Into.Compile() ? "" : Into.ErrorMsg;
  }
  // An ASSERT leaves only the function it stands in. When the text does not compile, Build returns
  // with the builder's message reported, and the calling test goes on.
  void Build(const std::string& Text, const std::string& Syntax = "PascalScript") {
    ASSERT_EQ(CompileInto(*s, Text, Syntax), "");
  }
  // The arguments travel as one Variant array; without any, the array is empty.
  Variant Call(const std::string& Name, std::initializer_list<Variant> Args = {}) {
    return s->CallFunction(Name, VarArrayOf(std::vector<Variant>(Args)));
  }
};

// --- event adapters ---------------------------------------------------------

class SourceAdapterTest : public LibrarySourceTest {
 protected:
  // Sets up a chain of three scripts: s has global as its parent, and global has the library's
  // script g. Host is known to s only, while the handlers live in global, so assigning 'Rung' from
  // s has to search the parents.
  void SetUp() override {
    LibrarySourceTest::SetUp();
    PublishBellHost();
    TfsClassVariable* c = g->AddClass(TBellHost::StaticClass(), "TComponent");
    // RingAgain calls Ring from script source, so the method has to be registered before that
    // source is compiled below.
    c->AddMethod("procedure Ring", FS_METHOD {
      Self<TBellHost>(Inst)->Ring();
      return Variant();
    });
    // The handler lives in the global script, compiled from source too.
    global = std::make_unique<TfsScript>(nullptr);
    global->Parent = g;
    ASSERT_EQ(CompileInto(*global, R"(
var Rings: Integer;
procedure Rung(Sender: TObject);
begin
  Rings := Rings + 1;
end;
procedure RingAgain(Sender: TObject);
begin
  Rings := Rings + 1;
  TBellHost(Sender).Ring;
end;
begin end.
)"),
              "");
    s->Parent = global.get();
    s->AddObject("Host", &host);
  }
  // The order matters: the adapters leave the host first, then the child script goes before its
  // parent, and the base class ends its part last.
  void TearDown() override {
    RemoveObjectEvents(&host);
    s.reset();
    global.reset();
    LibrarySourceTest::TearDown();
  }
  // The counter is a variable of the global script, so it survives whatever happens to the child
  // script.
  int Rings() { return global->Find("Rings")->GetValue().AsInteger(); }

  TBellHost host{nullptr};
  std::unique_ptr<TfsScript> global;
};

TEST_F(SourceAdapterTest, AParentsHandlerAssignedInAChildRunsAndZeroClearsIt) {
  Build(R"(
procedure Hook; begin Host.OnRing := 'Rung'; end;
procedure Unhook; begin Host.OnRing := 0; end;
procedure UnhookNil; begin Host.OnRing := nil; end;
function Shown: String; begin Result := Host.OnRing; end;
begin end.
)");
  Call("Hook");
  ASSERT_TRUE(host.OnRing);
  host.Ring();
  host.Ring();
  EXPECT_EQ(Rings(), 2);
  // Reading the event as a property gives an empty text even while a handler is assigned, so a
  // script cannot learn the handler's name this way.
  EXPECT_EQ(VarToStr(Call("Shown")), "");
  Call("Unhook");
  EXPECT_FALSE(host.OnRing);
  // Clearing the event must also drop its adapter from the global list; an empty OnRing alone
  // would not show a leftover adapter.
  EXPECT_EQ(GetGlobalEventList()->Count(), 0);
  EXPECT_EQ(VarToStr(Call("Shown")), "");
  host.Ring();
  EXPECT_EQ(Rings(), 2);
  // The same again with nil, which has to do all that 0 does.
  Call("Hook");
  Call("UnhookNil");
  EXPECT_FALSE(host.OnRing);
  EXPECT_EQ(GetGlobalEventList()->Count(), 0);
}

TEST_F(SourceAdapterTest, AHandlerRingingItsOwnEventIsNotReentered) {
  Build("procedure Main; begin Host.OnRing := 'RingAgain'; Host.Ring; end; begin end.");
  Call("Main");
  // RingAgain counts first and then rings the same event. The inner ring is ignored, so the count
  // stops at 1; if it were let in, the handler would call itself without end.
  EXPECT_EQ(Rings(), 1);
}

TEST_F(SourceAdapterTest, OnlyProceduresAreHandlers) {
  Build(R"(
procedure ToVariable; begin Host.OnRing := 'Rings'; end;
procedure ToNothing; begin Host.OnRing := 'NoSuchRoutine'; end;
begin end.
)");
  // Rings exists but is a variable, and NoSuchRoutine does not exist at all. Both are refused with
  // the same message, and the event stays unassigned.
  for (const char* name : {"ToVariable", "ToNothing"}) {
    EXPECT_EQ(ErrorOf([&] { Call(name); }), "Event handler must be a procedure") << name;
    EXPECT_FALSE(host.OnRing);
  }
}

TEST_F(SourceAdapterTest, TheLowerCaseTypeNameOfThePublishedEventIsFound) {
  // OnRing is published as "tnotifyevent": the adapter is still found.
  EXPECT_EQ(FindEventClass("tnotifyevent"), NotifyEventClass());
  Build("procedure Main; begin Host.OnRing := 'Rung'; Host.Ring; end; begin end.");
  Call("Main");
  EXPECT_EQ(Rings(), 1);
}

TEST_F(SourceAdapterTest, AnEventAfterItsScriptDiedCallsNothing) {
  Build(R"(
var Mine: Integer;
procedure Own(Sender: TObject); begin Mine := Mine + 1; end;
procedure Main; begin Host.OnRing := 'Own'; end;
begin end.
)");
  Call("Main");
  // The end of the script empties host.OnRing, but it cannot reach this copy. The copy therefore
  // has to stay harmless by itself when it is called below.
  TNotifyEvent kept = host.OnRing;  // a copy a host might still hold
  host.Ring();
  EXPECT_EQ(s->Find("Mine")->GetValue().AsInteger(), 1);
  // With the script goes its handler: the host's event is emptied and the global list has no
  // adapter left, though the host itself lives on.
  s.reset();
  EXPECT_FALSE(host.OnRing);
  EXPECT_EQ(GetGlobalEventList()->Count(), 0);
  kept(&host);  // the adapter is gone: nothing runs, nothing freed is read
}

TEST_F(SourceAdapterTest, FreeInAScriptDetachesTheAdapters) {
  // The script creates a TBellHost by name, which needs the class in the platform's registry for
  // the length of the call.
  RegisterClass<TBellHost>();
  Build(R"(
procedure Main;
var B: TBellHost;
begin
  B := TBellHost.Create(nil);
  B.OnRing := 'Rung';
  Host.OnRing := 'Rung';
  B.Free;
end;
begin end.
)");
  Call("Main");
  UnRegisterClass(TBellHost::StaticClass());
  // Two adapters were made, one for B and one for Host. Freeing B takes away its own only, and the
  // ring below shows that the other still works.
  EXPECT_EQ(GetGlobalEventList()->Count(), 1);
  host.Ring();
  EXPECT_EQ(Rings(), 1);
}

// --- late-bound calls -------------------------------------------------------

class SourceLateCallTest : public LibrarySourceTest {
 protected:
  void SetUp() override {
    LibrarySourceTest::SetUp();
    // The factory hands out the one shared recorder each time, so the test can read from rec what
    // the script's call passed to the object.
    RegisterDispatchFactory("Test.SourceRecorder", [r = rec] { return r; });
  }
  void TearDown() override {
    // Assigning nullptr takes the name back, so no later test gets this test's recorder.
    RegisterDispatchFactory("Test.SourceRecorder", nullptr);
    LibrarySourceTest::TearDown();
  }
  std::shared_ptr<TRecorder> rec = std::make_shared<TRecorder>();
};

TEST_F(SourceLateCallTest, StatementsAskNoResultExpressionsDoAndPutsNameTheValue) {
  // The object is created as 'test.sourcerecorder' although the factory was registered with
  // capitals, so the name is matched without regard to case.
  Build(R"(
var Obj: Variant;
procedure Statement; begin Obj.Run('a'); end;
function Expression: Integer; begin Result := Obj.Run('b') + 1; end;
procedure Put; begin Obj.Cells[1, 2] := 'v'; end;
procedure Main; begin Obj := CreateOleObject('test.sourcerecorder'); end;
begin end.
)");
  Call("Main");
  Call("Statement");
  // A call that stands as a statement is a plain method call, and no place for a result is
  // offered.
  EXPECT_EQ(rec->Flags, DISPATCH_METHOD);
  EXPECT_FALSE(rec->WantedResult);
  ASSERT_EQ(rec->Args.size(), 1u);
  EXPECT_EQ(rec->Args[0].AsString(), "a");

  // The recorder answers 42 and the script adds 1.
  EXPECT_EQ(Call("Expression").AsInteger(), 43);
  // In an expression the source does not tell whether Run is a method or a property that is read,
  // so the call asks for both.
  EXPECT_EQ(rec->Flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  EXPECT_TRUE(rec->WantedResult);

  Call("Put");
  EXPECT_EQ(rec->Flags, DISPATCH_PROPERTYPUT);
  // A put passes the indexes first and the new value last, so Cells[1, 2] := 'v' arrives as 1, 2,
  // 'v'. The value is also marked by the name DISPID_PROPERTYPUT, as dispatch objects expect of a
  // property put.
  ASSERT_EQ(rec->Args.size(), 3u);
  EXPECT_EQ(rec->Args[0].AsInteger(), 1);
  EXPECT_EQ(rec->Args[1].AsInteger(), 2);
  EXPECT_EQ(rec->Args[2].AsString(), "v");
  EXPECT_EQ(rec->Named, std::vector<TDispId>{DISPID_PROPERTYPUT});
}

TEST_F(SourceLateCallTest, UnknownMembersAndTooManyArguments) {
  // Builds the list "1, 2, ..., 65", more arguments than a late-bound call accepts.
  std::string many = "1";
  for (int i = 2; i <= 65; ++i) many += ", " + std::to_string(i);
  Build(R"(
var Obj: Variant;
procedure Unknown; begin Obj.Nope; end;
procedure Many; begin Obj.Run()" + many + R"(); end;
procedure Main; begin Obj := CreateOleObject('Test.SourceRecorder'); end;
begin end.
)");
  Call("Main");
  // The message joins the result code for a member that was not found, the name used in the
  // source, and the source and description the object gave.
  EXPECT_EQ(ErrorOf([&] { Call("Unknown"); }),
            "OLE error:80020003: Nope\r\nSource :: Recorder\r\nDescription :: no such member");
  // Set to zero so that the check below can prove the refused call never reached the object.
  rec->Calls = 0;
  // Obj held no object when Many was compiled: its call is built, and refused, on first run.
  EXPECT_EQ(ErrorOf([&] { Call("Many"); }), "Too many actual parameters");
  EXPECT_EQ(rec->Calls, 0);
}

// --- system functions -------------------------------------------------------

TEST_F(LibrarySourceTest, SystemFunctionsFromSource) {
  // The Cyrillic text passes through RU before it joins the source, so the script's literal has
  // the same form as the expected value.
  Build("function Upper: String; begin Result := Uppercase('" + RU("ёж") + R"('); end;
function Rounds: String;
begin
  Result := IntToStr(Round(2.5)) + ' ' + IntToStr(Round(-2.5)) + ' ' + IntToStr(Round(3.5));
end;
function Sum: String; begin Result := FloatToStr(0.1 + 0.2); end;
function Incs: Integer;
var i: Integer;
begin
  i := 1; Inc(i, 5); Inc(i); Result := i;
end;
function Names: String; begin Result := NameCase('ivan petrov'); end;
begin end.
)");
  EXPECT_EQ(VarToStr(Call("Upper")), RU("ЁЖ"));
  // Halves go to the even neighbour, not away from zero: 2.5 gives 2, -2.5 gives -2 and 3.5 gives
  // 4.
  EXPECT_EQ(VarToStr(Call("Rounds")), "2 -2 4");
  // The sum of the two doubles is slightly above 0.3. FloatToStr drops that tail and writes the
  // decimal comma.
  EXPECT_EQ(VarToStr(Call("Sum")), "0,3");
  // 1 + 5 + 1: the second Inc uses the default step, not the 5 of the call before it.
  EXPECT_EQ(Call("Incs").AsInteger(), 7);
  EXPECT_EQ(VarToStr(Call("Names")), "ivan Petrov");
}

// --- standard classes -------------------------------------------------------

TEST_F(LibrarySourceTest, SortedStringListIgnoresDuplicates) {
  // The third Add repeats 'b' and is dropped, so two items remain in sorted order. L[0] also goes
  // through the list's default property, with no member named.
  Build(R"(
function Sorted: String;
var L: TStringList;
begin
  L := TStringList.Create;
  L.Sorted := True;
  L.Duplicates := dupIgnore;
  L.Add('b'); L.Add('a'); L.Add('b');
  Result := IntToStr(L.Count) + ':' + L[0] + L[1];
  L.Free;
end;
begin end.
)");
  EXPECT_EQ(VarToStr(Call("Sorted")), "2:ab");
}

TEST_F(LibrarySourceTest, AComponentDescendantIsCreatedWithItsOwner) {
  // The class goes into the platform's registry and into the global script, where TComponent is
  // its parent; the script can then name it and use the inherited Create and Name.
  RegisterClass<TGadget>();
  NewClass(*g, TGadget::StaticClass(), "TComponent");
  TComponent owner(nullptr);
  s->AddObject("Owner", &owner);
  Build(R"(
function Made: String;
var W: TGadget;
begin
  W := TGadget.Create(Owner);
  W.Name := 'First';
  Result := W.ClassName;
end;
begin end.
)");
  EXPECT_EQ(VarToStr(Call("Made")), "TGadget");
  // The script does not free W. The component is found through its owner, which shows that the
  // Owner argument was passed on, and the name set in the script is read back from C++.
  ASSERT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(owner.Components(0)->ClassName(), "TGadget");
  EXPECT_EQ(owner.Components(0)->Name(), "First");
  UnRegisterClass(TGadget::StaticClass());
}

// --- database classes -------------------------------------------------------

class SourceDataSetTest : public LibrarySourceTest {
 protected:
  // The rows are chosen for the tests: "Anna" and "anna" differ only in case, and 5000000000 does
  // not fit in 32 bits. The field definitions must be there before CreateDataSet, and the records
  // can only be added after it.
  void SetUp() override {
    LibrarySourceTest::SetUp();
    g->AddClass(TClientDataSet::StaticClass(), "TDataSet");
    ds.FieldDefs()->Add("ID", ftInteger);
    ds.FieldDefs()->Add("NAME", ftString, 20);
    ds.FieldDefs()->Add("BIG", ftLargeint);
    ds.CreateDataSet();
    ds.AppendRecord({Variant(int32_t{1}), Variant("Anna"), Variant(int64_t{5000000000})});
    ds.AppendRecord({Variant(int32_t{2}), Variant("Boris"), Variant(int64_t{-1})});
    ds.AppendRecord({Variant(int32_t{3}), Variant("anna"), Variant(int64_t{7})});
    s->AddObject("DS", &ds);
  }
  // The script's handlers are taken off the dataset before the script that holds them is
  // destroyed; the dataset is a member and goes last.
  void TearDown() override {
    RemoveObjectEvents(&ds);
    s.reset();
    LibrarySourceTest::TearDown();
  }
  TClientDataSet ds{nullptr};
};

TEST_F(SourceDataSetTest, LocateTakesSetLiterals) {
  Build(R"(
function Both(Key: String): Boolean;
begin Result := DS.Locate('NAME', Key, [loCaseInsensitive, loPartialKey]); end;
function None(Key: String): Boolean;
begin Result := DS.Locate('NAME', Key, []); end;
function InEmpty: Boolean; begin Result := 1 in []; end;
begin end.
)");
  // "BOR" finds "Boris" only because both options are on: one ignores the case, the other accepts
  // the beginning of the value.
  EXPECT_TRUE(Call("Both", {Variant("BOR")}).AsBoolean());
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
  EXPECT_FALSE(Call("None", {Variant("BOR")}).AsBoolean());
  EXPECT_FALSE(Call("None", {Variant("ANNA")}).AsBoolean());
  // With an empty set the match is exact, so "anna" passes over "Anna" in record 1 and stops at
  // record 3.
  EXPECT_TRUE(Call("None", {Variant("anna")}).AsBoolean());
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
  // An empty set literal also works outside a call: nothing is in it, so the result is False.
  EXPECT_FALSE(Call("InEmpty").AsBoolean());
}

TEST_F(SourceDataSetTest, FilterOptionsOneMakesTheFilterCaseInsensitive) {
  Build(R"(
function Filter: String;
begin
  DS.FilterOptions := 1;
  DS.Filter := 'NAME = ''ANNA''';
  DS.Filtered := True;
  Result := IntToStr(DS.FilterOptions) + ':' + IntToStr(DS.RecordCount);
end;
begin end.
)");
  // The number 1 stands for the set with only its first option, foCaseInsensitive. 'ANNA' then
  // matches "Anna" and "anna", which gives the count of 2.
  EXPECT_EQ(VarToStr(Call("Filter")), "1:2");
}

TEST_F(SourceDataSetTest, SetPropertiesTakeSetConstructors) {
  Build(R"(
function Options: String;
begin
  DS.FilterOptions := [foCaseInsensitive, foNoPartialCompare];
  Result := IntToStr(DS.FilterOptions);
  DS.FilterOptions := [];
  Result := Result + ':' + IntToStr(DS.FilterOptions);
end;
begin end.
)");
  // Each option is one bit: foCaseInsensitive is 1 and foNoPartialCompare is 2, together 3. The
  // empty set clears both and reads as 0.
  EXPECT_EQ(VarToStr(Call("Options")), "3:0");
}

TEST_F(SourceDataSetTest, AScriptsFilterRecordHandlerFilters) {
  Build(R"(
procedure F(DataSet: TDataSet; var Accept: Boolean);
begin
  Accept := DataSet.FieldByName('ID').AsInteger <> 2;
end;
function Filtered: Integer;
begin
  DS.OnFilterRecord := 'F';
  DS.Filtered := True;
  Result := DS.RecordCount;
end;
begin end.
)");
  // Accept is a var parameter, so the script's answer has to come back to the dataset for each
  // record. ID 2 is refused, and the step from First to Next lands on ID 3.
  EXPECT_EQ(Call("Filtered").AsInteger(), 2);
  ds.First();
  ds.Next();
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
}

TEST_F(SourceDataSetTest, ALargeIntegerFieldKeepsItsValue) {
  Build(R"(
function Big: String;
begin
  DS.First;
  Result := IntToStr(DS.FieldByName('BIG').AsInteger) + ' ' + IntToStr(DS.FieldByName('BIG').Value + 1);
end;
procedure Store; begin DS.Edit; DS.FieldByName('BIG').AsInteger := 6000000000; DS.Post; end;
begin end.
)");
  // Both ways of reading keep all 64 bits, and adding 1 to the Variant value does not narrow it
  // either.
  EXPECT_EQ(VarToStr(Call("Big")), "5000000000 5000000001");
  Call("Store");
  // Big left the dataset on its first record, so Store edits that one; 6000000000 would not
  // survive a pass through 32 bits.
  EXPECT_EQ(ds.FieldByName("BIG")->AsLargeInt(), 6000000000);
}

// A dataset's methods called on the object a variable holds see their
// arguments as their parameters would hold them (a constant, a text
// variable, a computed text, a call of the same method inside the
// argument, a number); an argument that changes the variable leaves the
// call on the object read before it; errors are the dataset's own.
TEST_F(SourceDataSetTest, MethodsOfAVariablesObjectSeeTheirArguments) {
  // A second dataset with a field of the same name, so the text that comes back tells which object
  // a call was made on.
  TClientDataSet other(nullptr);
  other.FieldDefs()->Add("NAME", ftString, 20);
  other.CreateDataSet();
  other.AppendRecord({Variant("Other")});
  s->AddObject("Other", &other);
  // Swap assigns Other to D while the argument of D.FieldByName is being evaluated. The call still
  // goes to DS and gives "Anna"; the next use of D gives "Other". The same pair is repeated
  // through the field variable f. D.Next then moves DS itself, since D only refers to it, so
  // DS.FValue reads "Boris".
  Build(R"(
var D: TDataSet;
    n: String;
function Swap: String; begin D := Other; Result := 'NAME'; end;
function Names: String;
var f: TField;
begin
  DS.First;
  D := DS;
  n := 'name';
  Result := D.FieldByName('NAME').AsString + ' ' + D.FieldByName(n).AsString + ' ' +
    D.FieldByName('NA' + 'ME').AsString + ' ' + D.FieldByName(D.FieldByName(n).DisplayName).AsString;
  Result := Result + ' ' + D.FieldByName(Swap).AsString + ' ' + D.FieldByName('NAME').AsString;
  D := DS;
  f := D.FieldByName(Swap);
  Result := Result + ' ' + f.AsString + ' ' + D.FieldByName('NAME').AsString;
  if D.FindField(n + 'x') = nil then Result := Result + ' none';
  D := DS;
  D.Next;
  Result := Result + ' ' + DS.FValue('NAME') + ' ' + IntToStr(D.FieldByName(n).Size);
end;
function ByNumber: Integer; var v: Variant; begin v := 5; Result := DS.FieldByName(v).AsInteger; end;
function Unknown: Integer; begin Result := DS.FieldByName('NOPE').AsInteger; end;
begin end.
)");
  for (int pass = 0; pass < 2; ++pass) {  // the second pass takes the steps found at the first
    SCOPED_TRACE(pass);
    EXPECT_EQ(VarToStr(Call("Names")), "Anna Anna Anna Anna Anna Other Anna Other none Boris 20");
    // The number 5 is taken as the field name "5", not as a position, so the error has to equal
    // the one the dataset raises for that name.
    EXPECT_EQ(ErrorOf([&] { Call("ByNumber"); }), ErrorOf([&] { ds.FieldByName("5"); }));
    EXPECT_EQ(ErrorOf([&] { Call("Unknown"); }), ErrorOf([&] { ds.FieldByName("NOPE"); }));
  }
  // Guards the comparisons above: if neither side raised an error, both would give "(no error)"
  // and still be equal.
  EXPECT_NE(ErrorOf([&] { ds.FieldByName("NOPE"); }), "(no error)");
}

// Members read again after the object they were read on died answer as
// the first read of a dead object does, through every kind of link.
TEST_F(SourceDataSetTest, MembersOfADeadObjectRaise) {
  // Made on the heap so that the test can destroy it while the script still has its name.
  auto* gone = new TClientDataSet(nullptr);
  gone->FieldDefs()->Add("NAME", ftString, 20);
  gone->CreateDataSet();
  gone->AppendRecord({Variant("Gone")});
  s->AddObject("Gone", gone);
  Build(R"(
function Count: Integer; begin Result := Gone.RecordCount; end;
function Name: String; begin Result := Gone.FieldByName('NAME').AsString; end;
procedure Step; begin Gone.Next; end;
begin end.
)");
  // Runs every routine twice while the object lives, so that whatever is kept from a first use is
  // in place when the object dies.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(Call("Count").AsInteger(), 1);
    EXPECT_EQ(VarToStr(Call("Name")), "Gone");
    Call("Step");
  }
  // The handle has to be taken while the object exists. Resolving it after the delete gives the
  // message that the script's calls must match.
  const int32_t handle = ObjectToHandle(gone);
  delete gone;
  const std::string dead = ErrorOf([&] { HandleToObject(handle); });
  EXPECT_NE(dead, "(no error)");
  // The three routines reach the object in different ways: a property read, a method whose result
  // is used further, and a call that stands as a statement.
  for (const char* routine : {"Count", "Name", "Step"}) {
    SCOPED_TRACE(routine);
    EXPECT_EQ(ErrorOf([&] { Call(routine); }), dead);
  }
}

// Another language reaches the same library.
TEST_F(LibrarySourceTest, BasicScriptsReachTheLibraryToo) {
  // Only the language name passed to Build and the source text differ from the Pascal tests; the
  // routines and their results are the same.
  Build(R"(
function Rounds
  Return IntToStr(Round(2.5)) + " " + FloatToStr(0.1 + 0.2)
End Function
)",
        "BasicScript");
  EXPECT_EQ(VarToStr(Call("Rounds")), "2 0,3");
}

// --- members, indexes and writes through chains --------------------------

// Inside with over a class object its indexed and default properties are
// reached as outside, read and written; a local of the member's name loses
// to the member.
TEST_F(LibrarySourceTest, WithReachesIndexedAndDefaultProperties) {
  Build(R"(
function OverList: String;
var sl: TStringList;
    t: TStrings;
    Strings: String;
begin
  Strings := 'local';
  sl := TStringList.Create;
  sl.Add('a=1');
  sl.Add('b=2');
  with sl do begin
    Strings[0] := 'x' + Strings[0];
    Values['b'] := '3';
    Result := Strings[0] + ' ' + Values['b'] + ' ' + IntToStr(Count);
  end;
  t := sl;
  with t do Result := Result + ' ' + Strings[1];
  sl.Free;
end;
function OverComponent: String;
var c, d: TComponent;
begin
  c := TComponent.Create(nil);
  d := TComponent.Create(c);
  d.Name := 'kid';
  with c do begin
    Components[0].Name := Components[0].Name + '2';
    Result := Components[0].Name + ' ' + IntToStr(ComponentCount);
  end;
  c.Free;
end;
function OverDefault: String;
var l: TList;
    o: TObject;
begin
  l := TList.Create;
  o := TObject.Create;
  with l do begin
    Add(nil);
    Items[0] := o;
    Result := Items[0].ClassName + ' ' + IntToStr(Count);
  end;
  o.Free;
  l.Free;
end;
begin end.
)");
  // Strings[0] goes from "a=1" to "xa=1", and Values['b'] turns "b=2" into "b=3". Had the local
  // Strings won inside the with block, 'local' would have been indexed instead. The last part
  // reads the same list through a variable of its parent type.
  EXPECT_EQ(VarToStr(Call("OverList")), "xa=1 3 2 b=3");
  EXPECT_EQ(VarToStr(Call("OverComponent")), "kid2 1");
  // The list first holds nil, and the write to Items[0] replaces it, so the count stays 1 and the
  // class name is that of the new object.
  EXPECT_EQ(VarToStr(Call("OverDefault")), "TObject 1");
}

// A character written through a chain reaches the text it names: an
// array element, a property, an indexed property.
TEST_F(LibrarySourceTest, CharactersWrittenThroughChainsAreKept) {
  Build(R"(
function Chains: String;
var a: array[0..2] of String;
    c: TComponent;
    sl: TStringList;
begin
  a[2] := 'abc';
  a[2][1] := 'J';
  c := TComponent.Create(nil);
  c.Name := 'abc';
  c.Name[1] := 'X';
  sl := TStringList.Create;
  sl.Add('abc');
  sl[0][2] := 'X';
  Result := a[2] + ' ' + c.Name + ' ' + sl[0];
  c.Free;
  sl.Free;
end;
begin end.
)");
  // Characters count from 1, so [1] changes the first and [2] the second. The text is read back
  // through its owner, so a change made only to a temporary copy would show as "abc".
  EXPECT_EQ(VarToStr(Call("Chains")), "Jbc Xbc aXc");
}

// Members and indexes on a routine's Variant result work as on a variable
// holding it, whatever the call gives at each use.
TEST_F(LibrarySourceTest, MembersAndIndexesOfARoutinesVariantResult) {
  // GetSL returns the same list at each use, so what one call adds the next one sees. Arr builds a
  // new array every time, and its element 1 is 20 at each call. Text[2] is the second character,
  // "b".
  Build(R"(
var Kept: TStringList;
function GetSL: Variant;
begin
  Result := Kept;
end;
function Arr: Variant;
begin
  Result := VarArrayCreate([0, 2], varVariant);
  Result[1] := 20;
end;
function Text: Variant;
begin
  Result := 'abc';
end;
function Use: String;
begin
  Kept := TStringList.Create;
  Kept.Add('one');
  GetSL.Add('two');
  GetSL.Strings[0] := 'first';
  Result := IntToStr(GetSL.Count) + ' ' + GetSL.Strings[0] + ' ' + GetSL[1] + ' ' + IntToStr(Arr[1]) + ' ' + Text[2];
  Kept.Free;
end;
function Missing: Integer;
begin
  Kept := TStringList.Create;
  try
    Result := GetSL.NoSuchMember;
  finally
    Kept.Free;
  end;
end;
begin end.
)");
  EXPECT_EQ(VarToStr(Call("Use")), "2 first two 20 b");
  // What GetSL returns is known only when it runs, so the missing member is reported by the call,
  // not by the compiler. The script's finally block frees the list on that path too.
  EXPECT_NE(ErrorOf([&] { Call("Missing"); }).find("Undeclared identifier: 'NoSuchMember'"), std::string::npos);
}

// A function's Result starts as its type's empty value.
TEST_F(LibrarySourceTest, ResultStartsEmptyOfItsType) {
  // The first four routines read Result before assigning it, so anything but an empty start would
  // show: '' + 'x', 0 + 1, not False and 0 + 0.5. V assigns nothing, and its result must be Null.
  Build(R"(
function S: String; begin Result := Result + 'x'; end;
function I: Integer; begin Result := Result + 1; end;
function B: Boolean; begin Result := not Result; end;
function D: Double; begin Result := Result + 0.5; end;
function V: Variant; begin end;
begin end.
)");
  EXPECT_EQ(VarToStr(Call("S")), "x");
  EXPECT_EQ(Call("I").AsInteger(), 1);
  EXPECT_TRUE(Call("B").AsBoolean());
  EXPECT_EQ(Call("D").AsDouble(), 0.5);
  EXPECT_TRUE(VarIsNull(Call("V")));
}

// A parameter list made, filled and read by a script.
TEST_F(LibrarySourceTest, ScriptsMakeParameterLists) {
  // Passing ps to TParam.Create puts the new parameter into that list. The variable p can
  // therefore be used again for the second one, while the first stays reachable through ps. The
  // lookup of 'id' finds 'ID', so names are compared without case, and FindParam gives nil for an
  // unknown name.
  Build(R"(
function Params: String;
var ps: TParams;
    p: TParam;
begin
  ps := TParams.Create;
  p := TParam.Create(ps);
  p.Name := 'ID';
  p.AsInteger := 7;
  p := TParam.Create(ps);
  p.Name := 'Title';
  p.AsString := 'text';
  Result := IntToStr(ps.ParamByName('id').AsInteger) + ' ' + ps[1].AsString + ' ' + ps.Items[1].Name;
  if ps.FindParam('none') = nil then Result := Result + ' none';
  ps.Free;
end;
begin end.
)");
  EXPECT_EQ(VarToStr(Call("Params")), "7 text Title none");
}

// Overwrite replaces the value of a constant or object the script sees.
TEST_F(LibrarySourceTest, OverwriteReplacesTheValueTheScriptSees) {
  TStringList first, second;
  first.Add("first");
  second.Add("second");
  s->AddConst("Limit", "Integer", Variant(int32_t{1}));
  s->AddObject("List", &first);
  // Compiled once only. The later calls run the same compiled routine, so a replaced value has to
  // show without a new build.
  Build(R"(
function Seen: String;
begin
  Result := IntToStr(Limit) + ' ' + List[0];
end;
begin end.
)");
  EXPECT_EQ(VarToStr(Call("Seen")), "1 first");
  // A name already taken is refused with nullptr, and the script goes on seeing the first value.
  EXPECT_EQ(s->AddConst("Limit", "Integer", Variant(int32_t{2})), nullptr);  // without Overwrite: kept
  EXPECT_EQ(s->AddObject("List", &second), nullptr);
  EXPECT_EQ(VarToStr(Call("Seen")), "1 first");
  EXPECT_NE(s->AddConst("Limit", "Integer", Variant(int32_t{2}), true), nullptr);
  EXPECT_NE(s->AddObject("List", &second, true), nullptr);
  EXPECT_EQ(VarToStr(Call("Seen")), "2 second");
  EXPECT_TRUE(s->Find("Limit")->IsReadOnly);  // still a constant
}

// The type name Float is a floating type: a routine declared with it
// assigns to a Double.
TEST_F(LibrarySourceTest, FloatIsAFloatingType) {
  // Registered before the source is compiled, because the builder has to know the routine and its
  // Float result. The body ignores its argument and returns 1.25.
  s->AddMethod("function Version(const Name: string): Float",
               [](TObject*, TClassRef, const std::string&, TfsMethodHelper*) { return Variant(1.25); });
  Build(R"(
function Get: Double;
var d: Double;
    f: Float;
begin
  d := Version('x');
  f := d * 2;
  Result := f;
end;
begin end.
)");
  // 1.25 * 2 is exact in binary, so the result can be compared without a tolerance. A Float
  // treated as a whole number would lose the fraction.
  EXPECT_EQ(Call("Get").AsDouble(), 2.5);
}

}  // namespace
