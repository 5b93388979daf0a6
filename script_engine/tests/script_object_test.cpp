// The script object, its items and the global script.
#include "script_engine/script_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "foundation/object_values.h"
#include "platform/db/dataset_registry.h"
#include "platform/db/field_kinds.h"
#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "platform/tests/error_of.h"
#include "script_engine/script_tools.h"

namespace {

// Fills a script with enumerations, constants, classes, records and routines, then finds the items
// again and drives their values. Each fixture test owns one script whose Parent is the global
// script, so built-in names resolve up the chain while added items stay local. An item of a class
// works on the instance put in its ParentValue beforehand, passed as a handle inside a Variant.
// The engine and its global script are shared by the whole process, so tests that change them
// restore what later tests depend on. The run-line event is tested apart from the engine.
class ScriptObjectTest : public ::testing::Test {
 protected:
  // The engine has to run before the parent is linked, because GetGlobalScript gives null once the
  // engine has ended. Nothing here ends the engine afterwards, so the global script carries over
  // from one test to the next.
  void SetUp() override {
    StartScriptEngine();
    RegisterDataSetClasses();
    script.Parent = GetGlobalScript();
  }
  TfsScript script{nullptr};
};

TEST_F(ScriptObjectTest, EnumerationsCountOn) {
  // Counting starts at 0 and goes on from the last explicit number: A is 0, B is set to 5, so C
  // becomes 6.
  script.AddEnum("TAbc", "A, B=5, C");
  EXPECT_EQ(script.FindLocal("A")->Value.AsInteger(), 0);
  EXPECT_EQ(script.FindLocal("B")->Value.AsInteger(), 5);
  EXPECT_EQ(script.FindLocal("C")->Value.AsInteger(), 6);
  auto* e = dynamic_cast<TfsEnumVariable*>(script.FindLocal("TAbc"));
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->Count(), 3);
  EXPECT_EQ(e->Element(2)->Name, "C");
  EXPECT_TRUE(e->Element(2)->IsReadOnly);

  TfsScript other(nullptr);
  other.Parent = GetGlobalScript();
  // B exists as a constant of 9 before the enumeration is added. AddEnum leaves that item and its
  // type alone but counts on from its value, so C is 10 and not 2.
  other.AddConst("B", "Integer", Variant(int32_t{9}));
  other.AddEnum("TAbc", "A, B, C");
  EXPECT_EQ(other.FindLocal("A")->Value.AsInteger(), 0);
  EXPECT_EQ(other.FindLocal("B")->Typ, fvtInt);  // not added again
  EXPECT_EQ(other.FindLocal("C")->Value.AsInteger(), 10);

  // ErrorOf runs the call and gives the message of what it raised, or "(no error)" when nothing
  // was raised. Elements are added one at a time without rollback, so a bad number further on
  // doesn't undo the earlier ones.
  EXPECT_EQ(ErrorOf([&] { script.AddEnum("TBad", "X, Y=z"); }), "'z' is not a valid integer value");
  EXPECT_NE(script.FindLocal("X"), nullptr);  // added before the failure, stays

  // Set elements get one bit each, 1, 2, 4, so that they can be combined. A space separates names
  // just as a comma does.
  script.AddEnumSet("TFlags", "fa fb,fc");
  EXPECT_EQ(script.FindLocal("fa")->Value.AsInteger(), 1);
  EXPECT_EQ(script.FindLocal("fb")->Value.AsInteger(), 2);
  EXPECT_EQ(script.FindLocal("fc")->Value.AsInteger(), 4);
}

TEST_F(ScriptObjectTest, ItemTable) {
  // An item with an empty name gets a numbered one, which lets several nameless items live in a
  // table that refuses duplicates.
  script.Add(new TfsVariable("", fvtInt, "Integer"));
  script.Add(new TfsVariable("", fvtInt, "Integer"));
  EXPECT_NE(script.FindLocal("___NoName1"), nullptr);
  EXPECT_NE(script.FindLocal("___NoName2"), nullptr);

  // Up the parent chain for Find, never for FindLocal.
  EXPECT_NE(script.Find("Integer"), nullptr);
  EXPECT_EQ(script.FindLocal("Integer"), nullptr);
  EXPECT_EQ(script.FindClass("Integer"), nullptr);

  // A name a parent knows: AddConst gives nil and adds nothing.
  EXPECT_EQ(script.AddConst("True", "Boolean", Variant(false)), nullptr);
  EXPECT_EQ(script.FindLocal("True"), nullptr);

  // Names differ only in case: one item; a second Add raises.
  auto* x = new TfsVariable("Value", fvtInt, "Integer");
  script.Add(x);
  EXPECT_EQ(script.FindLocal("VALUE"), x);
  // The refused Add leaves dup alive and not in the table, and the AddOleHelper call below relies
  // on that to hand over the same object.
  auto* dup = new TfsVariable("vALUE", fvtInt, "Integer");
  EXPECT_EQ(ErrorOf([&] { script.Add(dup); }), "String list does not allow duplicates");
  script.AddOleHelper(dup);  // accepted for good from now on
  // The same kind of Add that raised above now succeeds, since AddOleHelper has switched the table
  // to accepting duplicates.
  script.Add(new TfsVariable("value", fvtInt, "Integer"));
  // Counts by walking the table, because FindLocal gives just one item of a name. Value, vALUE and
  // value make 3.
  Integer values = 0;
  for (Integer i = 0; i < script.ItemCount(); ++i)
    if (SameText(script.Items(i)->Name, "value")) ++values;
  EXPECT_EQ(values, 3);

  // Registration modules take their own items back.
  TObject module;
  // Items added while CurrentOwner is set are tied to that owner, and RemoveOwnerItems later picks
  // them out by it. It must go back to null, or items added afterwards would belong to the module
  // too and keep the address of a local object.
  script.CurrentOwner = &module;
  script.AddVariable("Mine", "Integer", Variant(int32_t{1}));
  script.CurrentOwner = nullptr;
  EXPECT_NE(script.FindLocal("Mine"), nullptr);
  script.RemoveOwnerItems(&module);
  EXPECT_EQ(script.FindLocal("Mine"), nullptr);

  // No Fresh exists yet, so SetVariable makes the item itself, with the type Variant.
  script.SetVariable("Fresh", Variant(int32_t{3}));
  EXPECT_EQ(script.FindLocal("Fresh")->TypeName, "Variant");
  script.SetVariable("Fresh", Variant(int32_t{4}));
  EXPECT_EQ(script.FindLocal("Fresh")->Value.AsInteger(), 4);

  // Clearing empties this script's own table only; the link to the parent stays, so Find still
  // reaches the global items.
  script.Clear();
  EXPECT_EQ(script.ItemCount(), 0);
  EXPECT_NE(script.Find("__StringHelper"), nullptr);  // the global script's own
}

TEST_F(ScriptObjectTest, UnitInfoOneLevelOnly) {
  // Declared from parent to child, so that destruction in reverse order never leaves a script
  // pointing at a parent already gone.
  TfsScript top(nullptr), middle(nullptr), bottom(nullptr);
  middle.Parent = &top;
  bottom.Parent = &middle;
  top.SetUnitInfo("top");
  // An empty unit info is replaced by the direct parent's own text. For bottom that is middle's,
  // which is itself empty, so top's is not reached. A text set on the script itself wins.
  EXPECT_EQ(middle.UnitInfo(), "top");
  EXPECT_EQ(bottom.UnitInfo(), "");
  bottom.SetUnitInfo("own");
  EXPECT_EQ(bottom.UnitInfo(), "own");
}

TEST_F(ScriptObjectTest, GlobalScriptContent) {
  TfsScript* g = GetGlobalScript();
  struct Case {
    const char* Name;
    TfsVarType Typ;
  };
  // Several script type names share one TfsVarType: LargeInt and TColor both count as fvtInt, and
  // Pointer is held as a Variant.
  const Case types[] = {{"LargeInt", fvtInt}, {"TColor", fvtInt},      {"Boolean", fvtBool},
                        {"TDateTime", fvtFloat}, {"Char", fvtChar},     {"AnsiString", fvtString},
                        {"UnicodeString", fvtWideString}, {"Pointer", fvtVariant}, {"Decimal", fvtDecimal},
                        {"Array", fvtArray}, {"Constructor", fvtConstructor}};
  for (const auto& c : types) {
    SCOPED_TRACE(c.Name);
    // The cast tells a type item from a variable or constant that happens to carry the same name.
    auto* t = dynamic_cast<TfsTypeVariable*>(g->FindLocal(c.Name));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Typ, c.Typ);
  }
  EXPECT_TRUE(g->FindLocal("True")->Value.AsBoolean());
  EXPECT_TRUE(g->FindLocal("True")->IsReadOnly);
  // The script's nil is the integer 0, the same value an object property takes for no object,
  // while Null is the Variant Null. The two must not be mixed up.
  EXPECT_EQ(g->FindLocal("nil")->Value.AsInteger(), 0);
  EXPECT_TRUE(VarIsNull(g->FindLocal("Null")->Value));
  EXPECT_FALSE(g->FindLocal("ExceptionMessage")->IsReadOnly);

  // Raise outside an except part does nothing; with a last exception it raises.
  auto* raise = dynamic_cast<TfsMethodHelper*>(g->FindLocal("Raise"));
  ASSERT_NE(raise, nullptr);
  EXPECT_EQ(raise->Category, "ctOther");
  EXPECT_EQ(ErrorOf([&] { raise->GetValue(); }), "(no error)");
  // A method without a handler can still be called and its result reads as 0. Without a
  // description of its own it shows its name.
  TfsMethodHelper* other = script.AddMethod("function NoHandler: Integer", nullptr);
  EXPECT_EQ(other->GetValue().AsInteger(), 0);
  EXPECT_EQ(other->Description, "NoHandler");
  // Raise looks at this flag on the global script to decide whether there is an exception to raise
  // again, and takes the text from LastExceptionMessage.
  g->HasLastException = true;
  g->LastExceptionMessage = "caught";
  EXPECT_EQ(ErrorOf([&] { raise->GetValue(); }), "caught");
  // The global script outlives this test, so a flag left set would make Raise throw in later ones.
  g->HasLastException = false;
}

TEST(ScriptEngineLifetimeTest, NoGlobalScriptAfterShutdown) {
  // The statement runs in a child process, so ending the engine there leaves this process's engine
  // alone. The exit code carries the result: 0 only if the script was made, was gone after the
  // end, and was made again after a second start.
  EXPECT_EXIT(
      {
        StartScriptEngine();
        bool made = GetGlobalScript() != nullptr;
        EndScriptEngine();
        bool none = GetGlobalScript() == nullptr;
        StartScriptEngine();
        bool again = GetGlobalScript() != nullptr;
        EndScriptEngine();
        std::exit(made && none && again ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The filler runs once as the global script is made (after the language's
// own items, and able to reach the script through its accessor), at once
// when the script exists already; a raising filler leaves no script and is
// tried again; the engine's end lets go of it.
int g_fills = 0;
// Makes the next fill fail once. ProbeFiller clears it before throwing, so the following attempt
// succeeds.
bool g_failNextFill = false;
void ProbeFiller(TfsScript& g) {
  if (g_failNextFill) {
    g_failNextFill = false;
    throw Exception("fill failed");
  }
  // Tests both promises at once: the language's items are already there, and the accessor already
  // gives this very script while it is still being filled.
  const bool ordered = g.FindLocal("Integer") && GetGlobalScript() == &g;
  // The counter goes up only when the order was right; otherwise Filled holds -1 and g_fills stays
  // behind, so either check shows the mistake.
  g.AddConst("Filled", "Integer", Variant(int32_t(ordered ? ++g_fills : -1)));
}

TEST(ScriptEngineLifetimeTest, FillerRunsWhenTheGlobalScriptIsMade) {
  // Restores in a destructor so that a failed ASSERT, which returns early, still removes the
  // filler and leaves a freshly started engine for the tests that follow.
  struct TRestore {
    ~TRestore() {
      SetGlobalScriptFiller(nullptr);
      EndScriptEngine();
      StartScriptEngine();
    }
  } restore;
  // Drops a global script left by earlier tests. With one still present the filler would run at
  // once and g_fills would not be 0 below.
  EndScriptEngine();
  StartScriptEngine();
  g_fills = 0;
  SetGlobalScriptFiller(&ProbeFiller);
  EXPECT_EQ(g_fills, 0);  // not before the script's first use
  TfsScript* g = GetGlobalScript();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g_fills, 1);
  ASSERT_NE(g->FindLocal("Filled"), nullptr);
  EXPECT_EQ(g->FindLocal("Filled")->Value.AsInteger(), 1);
  EXPECT_EQ(GetGlobalScript(), g);
  EXPECT_EQ(g_fills, 1);

  EndScriptEngine();
  StartScriptEngine();
  // This lookup does two jobs: it shows that the filler was forgotten at the engine's end, and it
  // makes the script that the next step needs to exist.
  EXPECT_EQ(GetGlobalScript()->FindLocal("Filled"), nullptr);
  SetGlobalScriptFiller(&ProbeFiller);  // the script exists: at once
  EXPECT_EQ(g_fills, 2);
  EXPECT_NE(GetGlobalScript()->FindLocal("Filled"), nullptr);

  EndScriptEngine();
  StartScriptEngine();
  SetGlobalScriptFiller(&ProbeFiller);
  // The first access throws before g_fills is touched and leaves no script. The second starts over
  // with the flag cleared, taking the count from 2 to 3.
  g_failNextFill = true;
  EXPECT_EQ(ErrorOf([] { GetGlobalScript(); }), "fill failed");
  g = GetGlobalScript();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g_fills, 3);
  EXPECT_NE(g->FindLocal("Filled"), nullptr);
}

// A small host class with registered members.
class TProbe : public TComponent {
  ZARVO_CLASS(TProbe, TComponent)
  using TComponent::TComponent;
  int Reads = 0;
};
// Serves to register a class below TProbe and see that it gets the very same default property
// item, not a copy.
class TProbeChild : public TProbe {
  ZARVO_CLASS(TProbeChild, TProbe)
  using TProbe::TProbe;
};

TEST_F(ScriptObjectTest, ClassItemsAndMembers) {
  TfsClassVariable* cls = script.AddClass(TProbe::StaticClass(), "TComponent");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->Typ, fvtClassRef);
  EXPECT_EQ(cls->GetTypeText(), "Class reference TProbe");
  EXPECT_EQ(script.AddClass(TProbe::StaticClass(), "TComponent"), nullptr);  // known already

  // The reader holds this by reference, so changing it later shows that each read calls the reader
  // again.
  int readerValue = 5;
  // The reader gives an Integer although the property is declared Boolean; GetValue converts to
  // the declared type, so 5 comes out as True and 0 as False.
  cls->AddProperty("Flag", "Boolean",
                   [&](TObject*, TClassRef, const std::string&) { return Variant(int32_t{readerValue}); });
  cls->AddProperty("NoReader", "Boolean", nullptr);
  // A constructor has no instance yet, so the handler gets null for it and the class through
  // ClassType, taken from the reference in ParentValue. Names reach handlers in upper case,
  // whatever the declaration says.
  TfsMethodHelper* ctor = cls->AddConstructor(
      "constructor Create(AOwner: TComponent)",
      [](TObject* Instance, TClassRef ClassType, const std::string& Name, TfsMethodHelper* Caller) {
        EXPECT_EQ(Instance, nullptr);
        EXPECT_EQ(Name, "CREATE");
        auto* owner = static_cast<TComponent*>(Caller->GetParamObject(0, TComponent::StaticClass()));
        EXPECT_EQ(ClassType, TProbe::StaticClass());
        return ObjectToVar(new TProbe(owner));
      });
  EXPECT_EQ(ctor->Typ, fvtConstructor);

  // Declared before probe so that the owner is destroyed after it.
  TComponent owner(nullptr);
  TProbe probe(&owner);
  auto* flag = dynamic_cast<TfsPropertyHelper*>(cls->FindMember("flag"));
  ASSERT_NE(flag, nullptr);
  flag->ParentValue = ObjectToVar(&probe);
  EXPECT_EQ(VarType(flag->GetValue()), varBoolean);
  EXPECT_TRUE(flag->GetValue().AsBoolean());  // 5 is True
  readerValue = 0;
  EXPECT_FALSE(flag->GetValue().AsBoolean());
  auto* noReader = cls->FindMember("NoReader");
  noReader->ParentValue = ObjectToVar(&probe);
  EXPECT_TRUE(VarIsNull(noReader->GetValue()));
  // Without an instance this property reads as Null and does not raise, just like one that has no
  // reader.
  flag->ParentValue = Null();
  EXPECT_TRUE(VarIsNull(flag->GetValue()));

  // Used without argument the class item gives its class reference; the
  // constructor member called on it makes the object.
  Variant ref = cls->GetValue();
  EXPECT_EQ(VariantToClassRef(ref), TProbe::StaticClass());
  ctor->ParentValue = ref;
  ctor->SetParamValue(0, ObjectToVar(&owner));
  Variant made = ctor->GetValue();
  auto* madeProbe = HandleToObjectAs<TProbe>(made.AsInteger());
  EXPECT_EQ(madeProbe->Owner(), &owner);
  // A cast written as a call gives its argument once.
  cls->GetParamItem(0)->Value = Variant(int32_t{7});
  EXPECT_EQ(cls->GetValue().AsInteger(), 7);
  EXPECT_EQ(VariantToClassRef(cls->GetValue()), TProbe::StaticClass());

  // An integer that is no live handle, used as an object, raises.
  ctor->SetParamValue(0, Variant(int32_t{987654}));
  EXPECT_NE(ErrorOf([&] { ctor->GetValue(); }), "(no error)");
  // An object of another class as the instance raises too.
  TfsMethodHelper* m = cls->AddMethod("procedure Touch", [](TObject*, TClassRef, const std::string&,
                                                             TfsMethodHelper*) { return Variant(); });
  TComponent stranger(nullptr);
  m->ParentValue = ObjectToVar(&stranger);
  EXPECT_NE(ErrorOf([&] { m->GetValue(); }), "(no error)");
  m->ParentValue = ObjectToVar(&probe);
  EXPECT_EQ(ErrorOf([&] { m->GetValue(); }), "(no error)");

  // Members of the ancestor's class item are found through the ancestor name.
  TfsClassVariable* comp = script.AddClass(TComponent::StaticClass(), "TPersistent");
  ASSERT_NE(comp, nullptr);
  comp->AddMethod("procedure Free", nullptr);
  EXPECT_NE(cls->FindMember("Free"), nullptr);
  EXPECT_EQ(comp->FindMember("Flag"), nullptr);
}

TEST_F(ScriptObjectTest, PublishedMembersOfFields) {
  TfsClassVariable* field = script.AddClass(TField::StaticClass(), "TComponent");
  ASSERT_NE(field, nullptr);
  std::vector<std::string> names;
  for (Integer i = 0; i < field->MembersCount(); ++i) names.push_back(field->Members(i)->Name);
  // AddClass alone brings in the published properties, here compared with the RTTI list.
  // Properties of kind tkMethod are left out.
  std::vector<std::string> expected;
  for (const TPropInfo* p : GetPropList(TField::StaticClass(), true))
    if (p->Kind != tkMethod) expected.push_back(p->Name);
  EXPECT_EQ(names, expected);
  // Strictly ascending without regard to case, which also rules out two members of the same name.
  for (size_t i = 1; i < names.size(); ++i) EXPECT_LT(CompareText(names[i - 1], names[i]), 0);

  struct Case {
    const char* Name;
    TfsVarType Typ;
    const char* TypeName;
  };
  // Typ gives just the broad kind, while TypeName keeps the exact type, so an object property is
  // fvtClass plus the name of its class.
  const Case cases[] = {{"Alignment", fvtEnum, "TAlignment"},     {"DisplayWidth", fvtInt, "Integer"},
                        {"FieldName", fvtString, "String"},       {"LookupCache", fvtBool, "Boolean"},
                        {"LookupDataSet", fvtClass, "TDataSet"}, {"ProviderFlags", fvtEnum, "TProviderFlags"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TfsCustomHelper* m = field->FindMember(c.Name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Typ, c.Typ);
    EXPECT_EQ(m->TypeName, c.TypeName);
  }

  TfsClassVariable* large = script.AddClass(TLargeintField::StaticClass(), "TNumericField");
  TLargeintField f(nullptr);
  // Both numbers lie beyond the 32-bit limit of 2147483647, so narrowing at any step of reading or
  // writing would show.
  f.SetMaxValue(5000000000LL);
  auto* maxValue = dynamic_cast<TfsPropertyHelper*>(large->FindMember("MaxValue"));
  ASSERT_NE(maxValue, nullptr);
  maxValue->ParentValue = ObjectToVar(&f);
  EXPECT_EQ(maxValue->GetValue().AsInt64(), 5000000000LL);
  maxValue->SetValue(Variant(int64_t{6000000000LL}));
  EXPECT_EQ(f.MaxValue(), 6000000000LL);

  // Writing through RTTI: a Boolean, a text, nothing on a nil object.
  auto* visible = large->FindMember("Visible");
  visible->ParentValue = ObjectToVar(&f);
  visible->SetValue(Variant(false));
  EXPECT_FALSE(f.Visible());
  EXPECT_FALSE(visible->GetValue().AsBoolean());
  auto* fieldName = large->FindMember("FieldName");
  fieldName->ParentValue = ObjectToVar(&f);
  fieldName->SetValue(Variant("ID"));
  EXPECT_EQ(f.FieldName(), "ID");
  fieldName->ParentValue = Variant(int32_t{0});
  fieldName->SetValue(Variant("X"));  // nothing on nil
  EXPECT_NE(ErrorOf([&] { fieldName->GetValue(); }), "(no error)");  // a clear error, no memory read
}

TEST_F(ScriptObjectTest, RecordsAndRoutinesAndDescriptions) {
  // The value of a record type is a new byte array of the given size with lower bound 0, so 16
  // bytes run from 0 to 15.
  TfsRecordVariable* rect = script.AddRecordType("TRect", 16);
  ASSERT_NE(rect, nullptr);
  Variant bytes = rect->GetValue();
  EXPECT_EQ(VarArrayLowBound(bytes, 1), 0);
  EXPECT_EQ(VarArrayHighBound(bytes, 1), 15);
  EXPECT_EQ(script.AddRecordType("TRect", 16), nullptr);
  // Field accessors get a raw pointer to the record's bytes. Left lies at the start, so data is
  // used without an offset, and memcpy avoids relying on the alignment of the buffer.
  auto readLeft = [](void* data, const std::string&, const std::string& name) {
    EXPECT_EQ(name, "LEFT");
    int32_t v;
    std::memcpy(&v, data, 4);
    return Variant(v);
  };
  auto writeLeft = [](void* data, const std::string&, const std::string&, const Variant& v) {
    int32_t n = v.AsInteger();
    std::memcpy(data, &n, 4);
  };
  TfsRecordHelper* left = rect->AddField("Left", "Integer", readLeft, writeLeft);
  EXPECT_EQ(rect->FindField("left"), left);
  TfsVariable holder("r", fvtRecord, "TRect");
  holder.Value = bytes;
  // ParentValue supplies the bytes to work on, and ParentRef names the item that gets the changed
  // array back. Both are needed for a write, since changing a copy of the array alone would not
  // alter holder.
  left->ParentRef = &holder;
  left->ParentValue = bytes;
  left->SetValue(Variant(int32_t{42}));
  left->ParentValue = holder.Value;  // the changed array went back to the item
  EXPECT_EQ(left->GetValue().AsInteger(), 42);
  // Bounds 0 to 3 give 4 bytes. That would be enough for Left itself, but the check is against the
  // whole record's 16.
  left->ParentValue = VarArrayCreate({0, 3}, varByte);  // too small for the record
  EXPECT_EQ(ErrorOf([&] { left->GetValue(); }), "Record value expected");

  // The enumeration and the constant come before the declaration below, whose default values name
  // them.
  script.AddEnum("TColorKind", "ckRed, ckGreen");
  script.AddConst("clDefault", "Integer", Variant(int32_t{77}));
  TfsMethodHelper* m = script.AddMethod(
      "function Paint(var Target: TObject; Kind: TColorKind = ckGreen; C: Char = #9; S: String = 'x';"
      " Color: Integer = clDefault; B: Boolean = True): Integer",
      nullptr);
  EXPECT_EQ(m->GetParamItem(5)->DefValue.AsBoolean(), true);
  EXPECT_EQ(m->GetParamItem(4)->DefValue.AsInteger(), 77);  // the constant's value
  // Only Target has no default, so one argument is enough.
  EXPECT_EQ(m->RequiredParamCount(), 1);
  // Defaults are printed from what was resolved: the enumeration element keeps its name, while the
  // constant appears as its value 77. Parameters are joined by commas even though the declaration
  // separates them with semicolons.
  EXPECT_EQ(m->GetDeclarationText(),
            "function \\column{}\\style{+B}Paint\\style{-B}\\column{}(var Target: TObject, Kind: TColorKind = "
            "ckGreen, C: Char = #9, S: String = 'x', Color: Integer = 77, B: Boolean = True): Integer");
  EXPECT_EQ(m->GetSignatureText(), "Paint(Target, Kind, C, S, Color, B)");
  EXPECT_EQ(m->GetCallText(true), "Paint(Target, Kind, C, S, Color, B)");
  // Six parameters have the indexes 0 to 5, so 6 is the first one outside.
  EXPECT_EQ(ErrorOf([&] { m->GetParamItem(6); }), "List index out of bounds (6)");

  TfsClassVariable* cls = script.AddClass(TProbe::StaticClass(), "TComponent");
  TfsMethodHelper* items = cls->AddDefaultProperty("Items", "Integer", "String", nullptr, true);
  EXPECT_EQ(cls->DefProperty, items);
  // A class registered under a known ancestor takes over its default property.
  EXPECT_EQ(script.AddClass(TProbeChild::StaticClass(), "TProbe")->DefProperty, items);
  EXPECT_EQ(items->GetDeclarationText(),
            "property \\column{}\\style{+B}Items\\style{-B}\\column{}[Index: Integer]: String");
  // The signature numbers the index parameters by position, p0 here, whereas the call text shows
  // the name Index.
  EXPECT_EQ(items->GetSignatureText(), "Items[p0]");
  EXPECT_EQ(items->GetCallText(true), "Items[Index]");
  EXPECT_EQ(cls->GetDeclarationText(), "class \\column{}\\style{+B}TProbe\\style{-B}");
  TfsMethodHelper* ctor = cls->AddConstructor("constructor Create(AOwner: TComponent)", nullptr);
  EXPECT_EQ(ctor->GetDeclarationText(),
            "constructor \\column{}\\style{+B}Create\\style{-B}\\column{}(AOwner: TComponent)");
  // With no writer given, the property is marked read-only.
  TfsPropertyHelper* p = cls->AddProperty("Count", "Integer", nullptr);
  EXPECT_TRUE(p->IsReadOnly);
  EXPECT_EQ(p->GetDeclarationText(), "property \\column{}\\style{+B}Count\\style{-B}\\column{}Integer");
  EXPECT_EQ(script.FindLocal("clDefault")->GetDeclarationText(),
            "const \\column{}\\style{+B}clDefault\\style{-B}\\column{}Integer");
  EXPECT_EQ(GetGlobalScript()->FindLocal("Integer")->GetDeclarationText(), "type \\column{}\\style{+B}Integer\\style{-B}");

  // A function gets a scope of its own, Prog, holding a Result item that RefItem points to. That
  // scope's parent is the script passed in, so script-level names are found from inside the
  // routine.
  TfsProcVariable proc("Twice", fvtInt, "Integer", &script, true);
  ASSERT_NE(proc.RefItem, nullptr);
  EXPECT_EQ(proc.Prog()->FindLocal("Result"), proc.RefItem);
  EXPECT_EQ(proc.Prog()->Find("clDefault"), script.FindLocal("clDefault"));
  auto* param = new TfsParamItem("X", fvtInt, "Integer", false, false);
  proc.AddParam(param);
  proc.Prog()->Add(param);  // both a child and in the local scope; freed once
  EXPECT_EQ(proc.GetDeclarationText(),
            "function \\column{}\\style{+B}Twice\\style{-B}\\column{}(X: Integer): Integer");
}

TEST_F(ScriptObjectTest, IndexedPropertySetAndDecimalItems) {
  TfsClassVariable* cls = script.AddClass(TProbe::StaticClass(), "TComponent");
  std::string seen;
  // One handler serves both directions: the name arrives with .GET or .SET appended, and for a
  // write the new value waits in the caller's SetValueHolder.
  TfsMethodHelper* items = cls->AddIndexProperty(
      "Items", "Integer, String", "Variant",
      [&](TObject*, TClassRef, const std::string& Name, TfsMethodHelper* Caller) {
        seen = Name + "=" + VarToStr(Caller->SetValueHolder);
        return Variant();
      },
      true);
  TProbe probe(nullptr);
  items->ParentValue = ObjectToVar(&probe);
  items->SetValue(Variant("v"));  // made whatever the read-only flag
  EXPECT_EQ(seen, "ITEMS.SET=v");
  // The holder is emptied after the write; otherwise the read below would see the old "v" instead
  // of nothing after the equals sign.
  EXPECT_TRUE(VarIsNull(items->SetValueHolder));
  items->GetValue();
  EXPECT_EQ(seen, "ITEMS.GET=");
  // Writing an indexed property without an instance raises, unlike the plain property read, which
  // gives Null.
  items->ParentValue = Null();
  EXPECT_NE(ErrorOf([&] { items->SetValue(Variant(1)); }), "(no error)");

  // The Integer 12 is converted to the declared Decimal as the variable is made. Null passes
  // through without conversion.
  TfsCustomVariable* d = script.AddVariable("D", "Decimal", Variant(int32_t{12}));
  EXPECT_EQ(VarType(d->Value), varFMTBcd);
  d->SetValue(Null());
  EXPECT_TRUE(VarIsNull(d->Value));
  d->IsReadOnly = true;
  // A write to a read-only variable is dropped without an error, so the value stays Null.
  d->SetValue(Variant(int32_t{1}));
  EXPECT_TRUE(VarIsNull(d->Value));

  script.AddObject("ContextProbe", &probe);
  EXPECT_EQ(script.FindLocal("ContextProbe")->TypeName, "TProbe");
  EXPECT_EQ(script.FindLocal("ContextProbe")->Typ, fvtClass);
  EXPECT_EQ(VarToObject(script.FindLocal("ContextProbe")->Value), &probe);

  script.AddErrorInfo("bad", "12:5", "U");
  script.AddErrorInfo("worse", "", "");
  ASSERT_EQ(script.ErrorCount(), 2);
  EXPECT_EQ(script.ErrorInfo(0).Line, 12);
  EXPECT_EQ(script.ErrorInfo(0).Col, 5);
  EXPECT_EQ(script.ErrorInfo(1).Line, 0);
}

int g_runLineCalls = 0;
void CountRunLine(TfsScript*, const std::string&, const std::string&, bool, TfsStatement*) { ++g_runLineCalls; }

// OnRunLine holds a handler as a std::function of its signature does: what
// makes an empty event, copies with state of their own, a move that empties
// its source, ownership of what the handler captured, and calling an empty one.
TEST(ScriptRunLineEventTest, HoldsAHandlerAsAFunctionDoes) {
  using TFunction = std::function<void(TfsScript*, const std::string&, const std::string&, bool, TfsStatement*)>;
  using TPointer = void (*)(TfsScript*, const std::string&, const std::string&, bool, TfsStatement*);
  const std::string pos = "1:2";
  // A null function pointer or an empty std::function has to make an empty event. Wrapped as if it
  // were a real handler, it would test as set and fail only when called.
  const struct {
    const char* Name;
    TfsRunLineEvent Event;
    bool Set;
  } cases[] = {
      {"made empty", TfsRunLineEvent(), false},
      {"nil", nullptr, false},
      {"nil function pointer", TPointer(nullptr), false},
      {"empty function", TFunction(), false},
      {"function named", CountRunLine, true},
      {"function pointer", &CountRunLine, true},
      {"function", TFunction(&CountRunLine), true},
      {"lambda", [](TfsScript* S, const std::string& U, const std::string& P, bool F,
                    TfsStatement* St) { CountRunLine(S, U, P, F, St); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(static_cast<bool>(c.Event), c.Set);
    // Reset for each case, so the count afterwards is exactly 1 for a set event and 0 for an empty
    // one, which throws bad_function_call instead.
    g_runLineCalls = 0;
    if (c.Set)
      c.Event(nullptr, "", pos, false, nullptr);
    else
      EXPECT_THROW(c.Event(nullptr, "", pos, false, nullptr), std::bad_function_call);
    EXPECT_EQ(g_runLineCalls, c.Set ? 1 : 0);
  }

  // The arguments arrive as given; a copy counts on from the state copied.
  std::string seen;
  // Its use count tells how many handlers are alive: one for this variable plus one for each event
  // holding a copy.
  auto token = std::make_shared<int>(0);
  // The counter n lives inside the handler and the lambda is mutable, so each copy of the event
  // counts for itself.
  TfsRunLineEvent a = [n = 0, &seen, token](TfsScript* Sender, const std::string& Unit, const std::string& Pos,
                                            bool IsForm, TfsStatement* Stmt) mutable {
    seen += std::to_string(++n) + (Sender ? " s " : " - ") + Unit + " " + Pos + (IsForm ? " form" : "") +
            (Stmt ? " stmt" : "") + "; ";
  };
  TfsScript script(nullptr);
  a(&script, "U", pos, true, nullptr);
  // Copied after one call, so both start from n = 1 and each prints 2 on its next call. The token
  // is now held by the variable, a and b.
  TfsRunLineEvent b = a;
  EXPECT_EQ(token.use_count(), 3);
  b(nullptr, "V", "3:4", false, nullptr);
  a(nullptr, "W", "5:6", false, nullptr);
  EXPECT_EQ(seen, "1 s U 1:2 form; 2 - V 3:4; 2 - W 5:6; ");
  // The handler moves over to c, leaving b empty, so the count stays at 3.
  TfsRunLineEvent c = std::move(b);
  EXPECT_FALSE(b);
  EXPECT_EQ(token.use_count(), 3);
  a = c;  // a copy in place of a's own: a's is freed
  EXPECT_EQ(token.use_count(), 3);
  seen.clear();
  // Both copies stood at 2, so each prints 3 on its own. Empty unit and position leave just the
  // separating spaces.
  a(nullptr, "", "", false, nullptr);
  c(nullptr, "", "", false, nullptr);
  EXPECT_EQ(seen, "3 -  ; 3 -  ; ");
  // Assigning null frees the handler at once, leaving the token with c and the variable. Assigning
  // an empty event to c does the same and leaves only the variable.
  a = nullptr;
  EXPECT_FALSE(a);
  EXPECT_EQ(token.use_count(), 2);
  c = TfsRunLineEvent();
  EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
