// The database classes on a client dataset, called through the engine's designators.
#include "script_engine/script_lib_database_classes.h"

#include <functional>
#include <string>
#include <vector>

#include "client_dataset/client_dataset.h"
#include "platform/db/field_kinds.h"
#include "platform/db/memory_dataset.h"
#include "platform/db/field_defs.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "script_engine/tests/library_fixture.h"

using namespace testprog;

namespace {

// Checks the script-side dataset, field and field-definition classes against real in-memory
// datasets. The first fixture builds designators by hand from a variable and a library member,
// then compares the result with the C++ object behind it. The second compiles a script and walks
// it through an ordered list of dataset changes, once with remembered field lookups and once
// without, and expects the same text from both. Handler calls are counted along the way, to show
// when a remembered field was really used.
class DatabaseClassTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ds.FieldDefs()->Add("ID", ftInteger);
    ds.FieldDefs()->Add("NAME", ftString, 20);
    ds.FieldDefs()->Add("BIG", ftLargeint);
    ds.CreateDataSet();
    // The rows are picked for their edges: BIG holds a number beyond 32 bits here, and the last
    // row has a null ID and shares the prefix "Ann" with this one.
    ds.AppendRecord({Variant(int32_t{1}), Variant("Anna"), Variant(int64_t{5000000000})});
    ds.AppendRecord({Variant(int32_t{2}), Variant("Boris"), Null()});
    ds.AppendRecord({Null(), Variant("Annette"), Null()});
    ds.First();
    dv = ObjVar("DS", &ds, "TDataSet");
  }
  TfsExpression* Str(const std::string& v) { return Const(*s, Variant(v)); }
  // The variable holds the field object, not a value, so what it reads follows the cursor of `ds`
  // and any edit in progress.
  TfsVariable* Field(const std::string& Name) {
    return Var(*s, "F" + Name, fvtClass, "TField", ObjectToVariant(ds.FieldByName(Name)));
  }
  bool Locate(const std::string& Key, const Variant& Options) {
    return Eval({dv, Member("TDataSet", "Locate")}, {{}, {Str("NAME"), Str(Key), Const(*s, Options)}}).AsBoolean();
  }

  TClientDataSet ds{nullptr};
  TfsVariable* dv = nullptr;
};

TEST_F(DatabaseClassTest, ValueShortcuts) {
  TfsCustomHelper* ifExists = Member("TDataSet", "FValueIfExists");
  EXPECT_EQ(VarToStr(Eval({dv, ifExists}, {{}, {Str("NAME")}})), "Anna");
  // An unknown name gives null here, while FValue raises an error for the same name.
  EXPECT_TRUE(VarIsNull(Eval({dv, ifExists}, {{}, {Str("NOPE")}})));
  EXPECT_NE(ErrorOf([&] { Eval({dv, Member("TDataSet", "FValue")}, {{}, {Str("NOPE")}}); }), "(no error)");
  // A missing field comes back as a nil object, which reads as integer 0; the next check compares
  // object identity in the same way.
  EXPECT_EQ(Eval({dv, Member("TDataSet", "FF")}, {{}, {Str("NOPE")}}).AsInteger(), 0);
  EXPECT_EQ(Eval({dv, Member("TDataSet", "FBN")}, {{}, {Str("ID")}}).AsInteger(),
            ObjectToVariant(ds.FieldByName("ID")).AsInteger());
}

TEST_F(DatabaseClassTest, AsIntegerOfNullAndOfALargeInteger) {
  TfsVariable* big = Field("BIG");
  TfsCustomHelper* asInteger = Member("TField", "AsInteger");
  // 5000000000 exceeds the 32-bit maximum of 2147483647, so the member has to hand back a 64-bit
  // value for this field despite its name.
  EXPECT_EQ(Eval({big, asInteger}).AsInt64(), 5000000000);
  TfsVariable* id = Field("ID");
  // An Integer field's value is an Integer, its null too.
  const Variant first = Eval({id, asInteger});
  EXPECT_EQ(VarType(first), varInteger);
  EXPECT_EQ(first.AsInt64(), 1);
  // The last row's ID is null, so the read below must turn null into a typed 0, and the store
  // after it starts from a null field.
  ds.Last();
  const Variant none = Eval({id, asInteger});
  EXPECT_EQ(VarType(none), varInteger);
  EXPECT_EQ(none.AsInt64(), 0);
  ds.Edit();
  // Storing null through AsInteger writes the number 0 instead of clearing the field, which is why
  // the field is no longer null after the post.
  Store({id, asInteger}, Null());
  ds.Post();
  EXPECT_FALSE(ds.FieldByName("ID")->IsNull());
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 0);
}

TEST_F(DatabaseClassTest, AsStringGivesEachKindsText) {
  // Plain string fields (short ones read on the stack, long ones whole) make
  // their text straight into the value; every other kind, string kinds of
  // their own included, gives its AsString.
  TClientDataSet k(nullptr);
  k.FieldDefs()->Add("S", ftString, 20);
  k.FieldDefs()->Add("LONGS", ftString, 200);
  k.FieldDefs()->Add("FIX", ftFixedChar, 6);
  k.FieldDefs()->Add("G", ftGuid, 38);
  k.FieldDefs()->Add("W", ftWideString, 10);
  k.FieldDefs()->Add("I", ftInteger);
  k.CreateDataSet();
  k.AppendRecord({Variant("Anna"), Variant(std::string(150, 'x')), Variant("ab"),
                  Variant("{6A3F0C52-94B1-4E7D-B2C8-1D5E9F70A3B4}"), Variant("wide"), Variant(int32_t{7})});
  k.AppendRecord({Variant(""), Null(), Null(), Null(), Null(), Null()});
  TfsCustomHelper* asString = Member("TField", "AsString");
  std::vector<std::pair<TField*, TfsVariable*>> fields;
  for (Integer i = 0; i < k.Fields()->Count(); ++i) {
    TField* f = (*k.Fields())[i];
    // Each variable is bound once and reused for every record and edit state below, so a text
    // remembered from an earlier state would show up as a mismatch.
    fields.push_back({f, Var(*s, "K" + f->FieldName(), fvtClass, "TField", ObjectToVariant(f))});
  }
  // Compares the script's text with the field's own AsString and requires a plain string type even
  // for the integer, wide and null cases.
  auto check = [&](const char* when) {
    for (const auto& [f, v] : fields) {
      const Variant got = Eval({v, asString});
      EXPECT_EQ(VarType(got), varString) << f->FieldName() << " " << when;
      EXPECT_EQ(VarToStr(got), f->AsString()) << f->FieldName() << " " << when;
    }
  };
  k.First();
  check("values");
  // A literal check, since `check` only shows that two routes agree; a text cut short by both
  // would pass it.
  EXPECT_EQ(VarToStr(Eval({fields[1].second, asString})), std::string(150, 'x'));
  k.Edit();  // read from the record being edited
  k.FieldByName("S")->SetAsString("Boris");
  k.FieldByName("LONGS")->Clear();
  check("edited");
  // Drops the edit before the cursor moves to the second record, where S is empty and the other
  // fields are null.
  k.Cancel();
  k.Last();
  check("empty and null");
}

TEST_F(DatabaseClassTest, FieldDefsAddWidensIntegers) {
  TClientDataSet other(nullptr);
  TfsVariable* defs = Var(*s, "Defs", fvtClass, "TFieldDefs", ObjectToVariant(other.FieldDefs()));
  TfsCustomHelper* add = Member("TFieldDefs", "Add");
  // The type constants come from the script's global table, so the test passes what a script would
  // pass. An Integer definition becomes a Largeint one, while Smallint stays as it is.
  for (const char* name : {"ftInteger", "ftSmallint"})
    Eval({defs, add}, {{}, {Str(std::string("F_") + name), Const(*s, g->Find(name)->GetValue()),
                            Const(*s, Variant(int32_t{0})), Const(*s, Variant(false))}});
  EXPECT_EQ(other.FieldDefs()->Find("F_ftInteger")->DataType(), ftLargeint);
  EXPECT_EQ(other.FieldDefs()->Find("F_ftSmallint")->DataType(), ftSmallint);
  EXPECT_EQ(Eval({defs, Member("TFieldDefs", "Count")}).AsInteger(), 2);
}

TEST_F(DatabaseClassTest, LocateTakesTheSetAsAnArray) {
  // A script set arrives as an array of its members. With both options "ANNE" skips "Anna", whose
  // fourth letter differs, and stops at "Annette".
  const Variant both = VarArrayOf({g->Find("loCaseInsensitive")->GetValue(), g->Find("loPartialKey")->GetValue()});
  EXPECT_TRUE(Locate("ANNE", both));
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Annette");
  // Bounds 0 to -1 make an array with no elements, which stands for the empty set: case must match
  // and the whole value must be equal.
  const Variant none = VarArrayCreate({0, -1}, varVariant);
  EXPECT_FALSE(Locate("ANNE", none));
  EXPECT_FALSE(Locate("anna", none));
  EXPECT_TRUE(Locate("Anna", none));
  EXPECT_FALSE(Locate("boris", Variant(int32_t{1})));  // no array: no options
}

TEST_F(DatabaseClassTest, FilterOptionsAreABitMask) {
  TfsCustomHelper* options = Member("TDataSet", "FilterOptions");
  // Option 1 makes the filter comparison ignore case, so 'anna' finds the row with ID 1.
  Store({dv, options}, Variant(int32_t{1}));
  EXPECT_EQ(Eval({dv, options}).AsInteger(), 1);
  Store({dv, Member("TDataSet", "Filter")}, Variant("NAME = 'anna'"));
  Store({dv, Member("TDataSet", "Filtered")}, Variant(true));
  EXPECT_EQ(Eval({dv, Member("TDataSet", "RecordCount")}).AsInteger(), 1);
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
  // Changed while the filter is active: the row count drops to 0 at once, without setting Filter
  // or Filtered again.
  Store({dv, options}, Variant(int32_t{0}));
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_EQ(Eval({dv, options}).AsInteger(), 0);
  Store({dv, options}, Variant(int32_t{7}));  // the low two bits
  EXPECT_EQ(Eval({dv, options}).AsInteger(), 3);
}

// A field lookup called with a constant name keeps the field its last call
// at that place gave (TfsMethodHelper::LookupStamp); each step of the walk
// below reads what the general way (the stamps cleared) reads, and runs the
// handler exactly when the kept field may not stand.
const char* const kLookupProgram = R"(
function Probe: String;
begin
  try
    Result := IntToStr(DS.FieldByName('ID').AsInteger) + '/' + DS.FieldByName('NAME').AsString;
  except
    Result := 'error: ' + ExceptionMessage;
  end;
end;

function ProbeFind: String;
begin
  if DS.FindField('NAME') = nil then Result := 'none' else Result := DS.FF('NAME').AsString;
end;

function ProbeByVariable(n: String): String;
begin
  try
    Result := DS.FBN(n).AsString;
  except
    Result := 'error: ' + ExceptionMessage;
  end;
end;

// A chain of a variable and two members is read by the walk at its first
// use and by the host chain's own steps after: each read gives the same.
function Swap(n: String): String;
begin
  DS := Other;
  Result := n;
end;

function Chain(k: Integer): String;
begin
  try
    case k of
      0: Result := DS.FieldByName('NAME').AsString;
      1: Result := DS.FieldByName(Swap('NAME')).AsString;
      2: Result := IntToStr(DS.FieldDefs.Count);
      3: Result := IntToStr(DS.FieldByName('ID').DataSet.RecordCount);
      4: Result := DS.FindField('NOPE').AsString;
    end;
  except
    Result := 'error: ' + ExceptionMessage;
  end;
end;

begin
end.
)";

// Two datasets and the program, made afresh for each way of running the steps.
struct TLookupWorld {
  // Both variables are added before Compile because the program refers to them without declaring
  // them. The outcome is kept in `compiled`, so that the tests can report the error position and
  // message.
  explicit TLookupWorld(TfsScript* Parent) {
    for (TMemDataSet* d : {&ds, &other}) {
      d->AddColumn("ID", ftInteger);
      d->AddColumn("NAME", ftString, 20);
      d->Open();
    }
    ds.AppendRecord({Variant(int32_t{1}), Variant("Anna")});
    ds.AppendRecord({Variant(int32_t{2}), Variant("Boris")});
    other.AppendRecord({Variant(int32_t{7}), Variant("Olga")});
    ds.First();
    other.First();
    script.Parent = Parent;
    script.AddVariable("DS", "TDataSet", ObjectToVariant(&ds));
    script.AddVariable("Other", "TDataSet", ObjectToVariant(&other));
    script.Lines()->SetText(kLookupProgram);
    compiled = script.Compile();
  }
  // Only ID, a field of the dataset's own (not made at Open).
  void OnlyId() {
    ds.Close();
    // The dataset is passed as owner, so nothing here deletes the field. It is attached while the
    // dataset is closed, and Open then finds a field already present and makes none for NAME.
    auto* id = new TIntegerField(&ds);
    id->SetFieldName("ID");
    id->SetDataSet(&ds);
    ds.Open();
  }
  // Only NAME, a field of the dataset's own.
  void OnlyName() {
    ds.Close();
    ds.Fields()->Clear();
    auto* name = new TStringField(&ds);
    name->SetFieldName("NAME");
    name->SetSize(20);
    name->SetDataSet(&ds);
    ds.Open();
  }
  // Clear takes out the fields added by hand; with none left, Open makes ID and NAME from the
  // columns again.
  void DefaultFields() {
    ds.Close();
    ds.Fields()->Clear();
    ds.Open();
  }
  // Null stands for a call without arguments; otherwise Params is an array with one element per
  // script parameter.
  std::string Call(const char* Name, const Variant& Params = Null()) {
    return VarToStr(script.CallFunction(Name, Params));
  }
  TMemDataSet ds{nullptr};
  TMemDataSet other{nullptr};
  TfsScript script{nullptr};
  bool compiled = false;
};

// One step of the walk: Apply changes the world, then Probe runs a script function and returns its
// text. A step starts from the state the previous ones left, so inserting, dropping or reordering
// steps changes the expected counts after it.
struct TLookupStep {
  const char* Change;
  std::function<void(TLookupWorld&)> Apply;
  std::function<std::string(TLookupWorld&)> Probe;
  int Calls;  // handler calls with the kept fields
};

std::string Probe(TLookupWorld& W) { return W.Call("Probe"); }
std::string ProbeFind(TLookupWorld& W) { return W.Call("ProbeFind"); }
// The closure keeps only the pointer and runs later, so Name must outlive it; the callers pass
// string literals.
std::function<std::string(TLookupWorld&)> ProbeByVariable(const char* Name) {
  return [Name](TLookupWorld& W) { return W.Call("ProbeByVariable", VarArrayOf({Variant(Name)})); };
}
void Nothing(TLookupWorld&) {}

const std::vector<TLookupStep>& LookupSteps() {
  // Counts follow from the lookups a probe makes. Probe has two, for ID and NAME: 2 calls at
  // first, 0 when repeated. With NAME gone both run and the second fails; the repeat costs 1,
  // since ID is kept but a failure is not. FindField's nil is kept, so "not found again" costs 0.
  // After the rename it costs 1, because a nil result skips FF. A name held in a variable costs 1
  // every time.
  static const std::vector<TLookupStep> steps = {
      {"first call", Nothing, Probe, 2},
      {"again", Nothing, Probe, 0},
      {"the next row", [](TLookupWorld& W) { W.ds.Next(); }, Probe, 0},
      {"closed and opened: new fields", [](TLookupWorld& W) { W.ds.Close(); W.ds.Open(); }, Probe, 2},
      {"another dataset in the variable",
       [](TLookupWorld& W) { W.script.SetVariable("DS", ObjectToVariant(&W.other)); }, Probe, 2},
      {"the first back", [](TLookupWorld& W) { W.script.SetVariable("DS", ObjectToVariant(&W.ds)); }, Probe, 2},
      {"a field gone", [](TLookupWorld& W) { W.OnlyId(); }, Probe, 2},
      {"a failed lookup keeps nothing", Nothing, Probe, 1},
      {"not found by FindField", Nothing, ProbeFind, 1},
      {"not found again", Nothing, ProbeFind, 0},
      {"the field back", [](TLookupWorld& W) { W.DefaultFields(); }, ProbeFind, 2},
      {"found again", Nothing, ProbeFind, 0},
      {"a field of its own", [](TLookupWorld& W) { W.OnlyName(); }, ProbeFind, 2},
      {"renamed", [](TLookupWorld& W) { W.ds.Close(); W.ds.FieldByName("NAME")->SetFieldName("TITLE"); },
       ProbeFind, 1},
      {"a name in a variable", Nothing, ProbeByVariable("ID"), 1},
      {"the variable's name again", Nothing, ProbeByVariable("ID"), 1},
      {"another name in the variable", Nothing, ProbeByVariable("TITLE"), 1},
  };
  return steps;
}

class FieldLookupTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    for (const char* name : {"FieldByName", "FBN", "FindField", "FF"}) {
      auto* method = static_cast<TfsMethodHelper*>(Member("TDataSet", name));
      ASSERT_NE(method->LookupStamp, nullptr) << name;
      // Saved before OnCall is replaced, so TearDown has the original. If the assertion above
      // stops the loop, only the helpers already changed are restored.
      kept.push_back({method, method->LookupStamp, method->OnCall});
      // The original handler is copied into the wrapper; calling through method->OnCall instead
      // would make the wrapper call itself without end.
      TfsCallMethodEvent call = method->OnCall;
      method->OnCall = [this, call](TObject* Instance, TClassRef Cls, const std::string& Name, TfsMethodHelper* C) {
        ++calls;
        return call(Instance, Cls, Name, C);
      };
    }
  }
  // The wrappers hold a pointer to this fixture, so they must be off the helpers before it is
  // destroyed. The stamps that General cleared come back here too.
  void TearDown() override {
    for (const TKept& k : kept) {
      k.Method->LookupStamp = k.Stamp;
      k.Method->OnCall = k.Call;
    }
    LibraryTest::TearDown();
  }
  // The probes' results; with Calls, the handler calls of each step.
  std::vector<std::string> Run(std::vector<int>* Calls) {
    // A fresh world for each run, so that both start from the same rows, fields and cursor and
    // with nothing kept from the other run.
    TLookupWorld world(g);
    EXPECT_TRUE(world.compiled) << world.script.ErrorPos << ": " << world.script.ErrorMsg;
    std::vector<std::string> out;
    for (const TLookupStep& step : LookupSteps()) {
      step.Apply(world);
      // Taken after Apply, so lookups made by the change itself are not charged to the probe.
      const int before = calls;
      out.push_back(step.Probe(world));
      if (Calls) Calls->push_back(calls - before);
    }
    return out;
  }
  // Without a stamp function a helper has no way to tell that a kept field still stands, so each
  // lookup goes to the handler. This lasts until TearDown.
  void General() {
    for (const TKept& k : kept) k.Method->LookupStamp = nullptr;
  }

  struct TKept {
    TfsMethodHelper* Method;
    uint64_t (*Stamp)(TObject*);
    TfsCallMethodEvent Call;
  };
  std::vector<TKept> kept;
  int calls = 0;
};

TEST_F(FieldLookupTest, KeptFieldsReadAsTheGeneralWay) {
  std::vector<int> callsKept;
  // The run with kept fields has to come first, as General is not undone within the test.
  const std::vector<std::string> withKept = Run(&callsKept);
  General();
  const std::vector<std::string> general = Run(nullptr);
  ASSERT_EQ(withKept.size(), general.size());
  for (size_t i = 0; i < general.size(); ++i) {
    SCOPED_TRACE(LookupSteps()[i].Change);
    EXPECT_EQ(withKept[i], general[i]);
    EXPECT_EQ(callsKept[i], LookupSteps()[i].Calls);
  }
  // Fixed texts for some steps, because two runs that were wrong in the same way would still be
  // equal. Step 2 also shows that the field is kept and not its value: the row moved on and the
  // text with it.
  EXPECT_EQ(general[0], "1/Anna");
  EXPECT_EQ(general[2], "2/Boris");
  EXPECT_EQ(general[4], "7/Olga");
  EXPECT_EQ(general[6], "error: Field 'NAME' not found");
  EXPECT_EQ(general[8], "none");
  EXPECT_EQ(general[10], "Anna");
}

TEST_F(FieldLookupTest, HostChainsReadAsTheWalk) {
  TLookupWorld world(g);
  ASSERT_TRUE(world.compiled) << world.script.ErrorPos << ": " << world.script.ErrorMsg;
  // One text per case of Chain. In case 1 the argument switches DS to the other dataset, yet
  // "Anna" and not "Olga" is expected: the dataset is read before the argument runs. The two 2s
  // are the column count and the row count; the last case reads through a nil field.
  const char* const expected[] = {"Anna", "Anna", "2", "2", "error: Invalid pointer operation"};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    // Repeated because the first use and the later ones take different routes, and all must give
    // the same text.
    for (int pass = 0; pass < 3; ++pass) {
      // Set before every pass, since case 1 leaves DS pointing at the other dataset.
      world.script.SetVariable("DS", ObjectToVariant(&world.ds));
      EXPECT_EQ(world.Call("Chain", VarArrayOf({Variant(k)})), expected[k]);
    }
  }
}

}  // namespace
