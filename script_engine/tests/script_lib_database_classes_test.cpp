// The database classes on a client dataset, called through the engine's designators.
#include "script_engine/script_lib_database_classes.h"

#include "client_dataset/client_dataset.h"
#include "platform/db/field_defs.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "script_engine/tests/library_fixture.h"

using namespace testprog;

namespace {

class DatabaseClassTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ds.FieldDefs()->Add("ID", ftInteger);
    ds.FieldDefs()->Add("NAME", ftString, 20);
    ds.FieldDefs()->Add("BIG", ftLargeint);
    ds.CreateDataSet();
    ds.AppendRecord({Variant(int32_t{1}), Variant("Anna"), Variant(int64_t{5000000000})});
    ds.AppendRecord({Variant(int32_t{2}), Variant("Boris"), Null()});
    ds.AppendRecord({Null(), Variant("Annette"), Null()});
    ds.First();
    dv = ObjVar("DS", &ds, "TDataSet");
  }
  TfsExpression* Str(const std::string& v) { return Const(*s, Variant(v)); }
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
  EXPECT_TRUE(VarIsNull(Eval({dv, ifExists}, {{}, {Str("NOPE")}})));
  EXPECT_NE(ErrorOf([&] { Eval({dv, Member("TDataSet", "FValue")}, {{}, {Str("NOPE")}}); }), "(no error)");
  EXPECT_EQ(Eval({dv, Member("TDataSet", "FF")}, {{}, {Str("NOPE")}}).AsInteger(), 0);
  EXPECT_EQ(Eval({dv, Member("TDataSet", "FBN")}, {{}, {Str("ID")}}).AsInteger(),
            ObjectToVariant(ds.FieldByName("ID")).AsInteger());
}

TEST_F(DatabaseClassTest, AsIntegerOfNullAndOfALargeInteger) {
  TfsVariable* big = Field("BIG");
  TfsCustomHelper* asInteger = Member("TField", "AsInteger");
  EXPECT_EQ(Eval({big, asInteger}).AsInt64(), 5000000000);
  ds.Last();
  TfsVariable* id = Field("ID");
  EXPECT_EQ(Eval({id, asInteger}).AsInt64(), 0);
  ds.Edit();
  Store({id, asInteger}, Null());
  ds.Post();
  EXPECT_FALSE(ds.FieldByName("ID")->IsNull());
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 0);
}

TEST_F(DatabaseClassTest, FieldDefsAddWidensIntegers) {
  TClientDataSet other(nullptr);
  TfsVariable* defs = Var(*s, "Defs", fvtClass, "TFieldDefs", ObjectToVariant(other.FieldDefs()));
  TfsCustomHelper* add = Member("TFieldDefs", "Add");
  for (const char* name : {"ftInteger", "ftSmallint"})
    Eval({defs, add}, {{}, {Str(std::string("F_") + name), Const(*s, g->Find(name)->GetValue()),
                            Const(*s, Variant(int32_t{0})), Const(*s, Variant(false))}});
  EXPECT_EQ(other.FieldDefs()->Find("F_ftInteger")->DataType(), ftLargeint);
  EXPECT_EQ(other.FieldDefs()->Find("F_ftSmallint")->DataType(), ftSmallint);
  EXPECT_EQ(Eval({defs, Member("TFieldDefs", "Count")}).AsInteger(), 2);
}

TEST_F(DatabaseClassTest, LocateTakesTheSetAsAnArray) {
  const Variant both = VarArrayOf({g->Find("loCaseInsensitive")->GetValue(), g->Find("loPartialKey")->GetValue()});
  EXPECT_TRUE(Locate("ANNE", both));
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Annette");
  const Variant none = VarArrayCreate({0, -1}, varVariant);
  EXPECT_FALSE(Locate("ANNE", none));
  EXPECT_FALSE(Locate("anna", none));
  EXPECT_TRUE(Locate("Anna", none));
  EXPECT_FALSE(Locate("boris", Variant(int32_t{1})));  // no array: no options
}

TEST_F(DatabaseClassTest, FilterOptionsAreABitMask) {
  TfsCustomHelper* options = Member("TDataSet", "FilterOptions");
  Store({dv, options}, Variant(int32_t{1}));
  EXPECT_EQ(Eval({dv, options}).AsInteger(), 1);
  Store({dv, Member("TDataSet", "Filter")}, Variant("NAME = 'anna'"));
  Store({dv, Member("TDataSet", "Filtered")}, Variant(true));
  EXPECT_EQ(Eval({dv, Member("TDataSet", "RecordCount")}).AsInteger(), 1);
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
  Store({dv, options}, Variant(int32_t{0}));
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_EQ(Eval({dv, options}).AsInteger(), 0);
  Store({dv, options}, Variant(int32_t{7}));  // the low two bits
  EXPECT_EQ(Eval({dv, options}).AsInteger(), 3);
}

}  // namespace
