/*
 * Checks the helpers that scripts lean on: type compatibility, parsing of declarations and
 * literals, the registry of language texts, and the conversion between variants and argument
 * lists. A shared fixture starts the engine and fills a fresh script with a small class chain and
 * three record types, which the compatibility and declaration tests look up by name. Format
 * settings and the language registry are reached through free functions and outlive a single test,
 * so the literal test puts the settings back and the registry test registers names of its own.
 */
#include "script_engine/script_tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "platform/component.h"
#include "platform/format_settings.h"
#include "platform/tests/error_of.h"
#include "script_engine/script_object.h"

namespace {

// Together with TDerived this gives a chain of two classes, so that an assignment between classes
// can be tried in both directions.
class TBase : public TComponent {
  ZARVO_CLASS(TBase, TComponent)
  using TComponent::TComponent;
};
class TDerived : public TBase {
  ZARVO_CLASS(TDerived, TBase)
  using TBase::TBase;
};

class ScriptToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GoogleTest runs SetUp before each test, so the engine's start-up is called repeatedly in one
    // process and has to bear that.
    StartScriptEngine();
    script.Parent = GetGlobalScript();
    script.AddClass(TBase::StaticClass(), "TComponent");
    script.AddClass(TDerived::StaticClass(), "TBase");
    // The number is what record compatibility goes by: TRect and TBox differ in name but share 16
    // and are accepted for each other, while TPoint with 8 is refused.
    script.AddRecordType("TRect", 16);
    script.AddRecordType("TBox", 16);
    script.AddRecordType("TPoint", 8);
  }
  // A new fixture object is made for each test, so a constant such as clRed, added in one test, is
  // not there in the next.
  TfsScript script{nullptr};
};

TEST_F(ScriptToolsTest, CompatibilityOverEveryCode) {
  // accepted[target] lists the source codes a place of that type takes, for
  // sources of a type name that matches nothing special.
  const std::vector<std::vector<int>> accepted = {
      {0, 2, 7, 8, 11}, {1, 7}, {0, 2, 7, 11}, {3, 4, 7, 12}, {3, 4, 7, 12}, {7}, {6, 7},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {0, 7}, {}, {}, {0, 2, 7, 11}, {3, 4, 7, 12}, {7}};
  // Codes 0 to 13 give 196 pairs. The relation is not symmetric: target 7 takes every source, yet
  // targets 9 and 10 take none, not even 7. Equal codes are not enough either, since row 5 lists
  // only 7.
  for (int target = 0; target <= 13; ++target)
    for (int source = 0; source <= 13; ++source) {
      SCOPED_TRACE(std::to_string(target) + " <- " + std::to_string(source));
      bool want = std::find(accepted[target].begin(), accepted[target].end(), source) != accepted[target].end();
      EXPECT_EQ(TypesCompatible(&script, TfsVarType(target), "TBase", TfsVarType(source), "Other"), want);
    }
  // The cases that depend on the type names.
  EXPECT_TRUE(TypesCompatible(&script, fvtClass, "TBase", fvtClass, "TDerived"));
  // A derived object fits a place of its base class, but not the other way round.
  EXPECT_FALSE(TypesCompatible(&script, fvtClass, "TDerived", fvtClass, "TBase"));
  EXPECT_TRUE(TypesCompatible(&script, fvtEnum, "TKind", fvtEnum, "tkind"));
  EXPECT_FALSE(TypesCompatible(&script, fvtEnum, "TKind", fvtEnum, "TOther"));
  EXPECT_TRUE(TypesCompatible(&script, fvtRecord, "TRect", fvtRecord, "TBox"));
  EXPECT_FALSE(TypesCompatible(&script, fvtRecord, "TRect", fvtRecord, "TPoint"));
  // Names compare on their first 64 characters.
  std::string longA(64, 'K'), longB = longA;
  // Both names are the same 64 letters and differ only in the 65th, which the comparison no longer
  // reaches.
  longA += "1";
  longB += "2";
  EXPECT_TRUE(TypesCompatible(&script, fvtEnum, longA, fvtEnum, longB));

  TfsVariable i("i", fvtInt, "Integer"), e("e", fvtFloat, "Extended");
  EXPECT_TRUE(TypesCompatible(&script, i.Typ, i.TypeName, e.Typ, e.TypeName));
  // The target comes first. The check on variables is stricter than the one on types: it refuses a
  // float for an integer variable, although TypesCompatible accepts the same pair just above.
  EXPECT_FALSE(VariablesCompatible(&script, &i, &e));
  EXPECT_TRUE(VariablesCompatible(&script, &e, &i));

  EXPECT_EQ(TypeCodeOf(&script, "string"), fvtString);
  EXPECT_EQ(TypeCodeOf(&script, "TBase"), fvtClass);  // a class item: an object
  EXPECT_EQ(TypeCodeOf(&script, "TRect"), fvtRecord);
  // Unknown and empty names raise nothing and get the code of an object, so fvtClass alone does
  // not prove that the type exists.
  EXPECT_EQ(TypeCodeOf(&script, "NoSuchType"), fvtClass);
  EXPECT_EQ(TypeCodeOf(&script, ""), fvtClass);
}

TEST_F(ScriptToolsTest, Declarations) {
  auto f = ParseDeclaration(&script, "function  ISOStrToDate(const S: string): TDateTime");
  EXPECT_EQ(f->Name, "ISOStrToDate");
  EXPECT_EQ(f->TypeName, "TDateTime");
  EXPECT_EQ(f->Typ, fvtFloat);
  ASSERT_EQ(f->Count(), 1);
  EXPECT_EQ(f->GetParamItem(0)->Name, "S");
  EXPECT_EQ(f->GetParamItem(0)->Typ, fvtString);
  EXPECT_FALSE(f->GetParamItem(0)->IsOptional);

  // Names that share one type become separate parameters, which makes four here. A default after
  // such a group belongs to its last name only: b gets 5, while a stays required with a Null
  // default.
  auto g = ParseDeclaration(&script, "procedure P(var a, b: Integer = 5; c: Variant = -2; d: TBase = nil)");
  EXPECT_EQ(g->Typ, fvtClass);  // a procedure: code 5, no type name
  EXPECT_EQ(g->TypeName, "");
  ASSERT_EQ(g->Count(), 4);
  EXPECT_FALSE(g->GetParamItem(0)->IsOptional);
  EXPECT_TRUE(g->GetParamItem(0)->IsVarParam);
  EXPECT_TRUE(VarIsNull(g->GetParamItem(0)->DefValue));
  EXPECT_TRUE(g->GetParamItem(1)->IsOptional);
  EXPECT_EQ(g->GetParamItem(1)->DefValue.AsInteger(), 5);
  EXPECT_EQ(g->GetParamItem(2)->DefValue.AsInteger(), -2);
  EXPECT_EQ(g->GetParamItem(3)->DefValue.AsInteger(), 0);

  // The constant has to be in the script before the declaration is parsed, because its value, 255,
  // is looked up then and stored as the default.
  script.AddConst("clRed", "Integer", Variant(int32_t{255}));
  auto h = ParseDeclaration(&script, "function Paint(Color: Integer = clRed; X: Integer = Unknown): Boolean");
  EXPECT_EQ(h->GetParamItem(0)->DefValue.AsInteger(), 255);
  EXPECT_FALSE(h->GetParamItem(1)->IsOptional);  // no item of that name: no default

  EXPECT_EQ(ErrorOf([&] { ParseDeclaration(&script, "function NoType"); }), "Invalid declaration: function NoType");
  EXPECT_EQ(ErrorOf([&] { ParseDeclaration(&script, "procedure Broken(a: Integer"); }),
            "Invalid declaration: procedure Broken(a: Integer");
  EXPECT_EQ(ErrorOf([&] { ParseDeclaration(&script, "procedure Broken(a"); }), "Invalid declaration: procedure Broken(a");
}

TEST_F(ScriptToolsTest, Literals) {
  struct Case {
    std::string Text;
    TVarType Type;
    std::string Value;
  };
  // The expected texts contain "1,5" because VarToStr follows this setting, while the literal
  // "1.5" must be read with a point whatever the setting is.
  FormatSettings().DecimalSeparator = ',';  // the Russian default must not matter
  // The size of a whole number picks its type: 3000000000 is above 2147483647 and becomes
  // varInt64. "$1F" is 1 * 16 + 15 = 31. An exponent makes a double even when the value is whole,
  // as 1.5e3 shows.
  const Case cases[] = {
      {"42", varInteger, "42"},           {"3000000000", varInt64, "3000000000"},
      {"-5", varInteger, "-5"},           {"1.5", varDouble, "1,5"},
      {"-3000000000", varInt64, "-3000000000"}, {"$1F", varInteger, "31"},
      {"''", varString, ""},              {"'it'", varString, "it"},
      {"1.5e3", varDouble, "1500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    Variant v = LiteralToVariant(c.Text);
    EXPECT_EQ(VarType(v), c.Type);
    EXPECT_EQ(VarToStr(v), c.Value);
  }
  // An empty literal gives Null, whereas the quoted '' in the table gives an empty string.
  EXPECT_TRUE(VarIsNull(LiteralToVariant("")));
  EXPECT_NE(ErrorOf([] { LiteralToVariant("abc"); }), "(no error)");
  // Neither the successful calls nor the one that raised may leave the separator changed.
  EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
  FormatSettings() = RussianFormatSettings();

  EXPECT_EQ(StrToPosition("12:5").Line, 12);
  EXPECT_EQ(StrToPosition("12:5").Col, 5);
  EXPECT_EQ(StrToPosition("").Line, 0);
  EXPECT_EQ(ErrorOf([] { StrToPosition("x:1"); }), "'x' is not a valid integer value");
}

TEST_F(ScriptToolsTest, LanguageRegistry) {
  RegisterLanguage("TestLang", "<first/>");
  // The second registration differs only in case. It is ignored without an error, and the first
  // text stays.
  RegisterLanguage("testlang", "<second/>");
  EXPECT_EQ(GetLanguageText("TESTLANG"), "<first/>");
  EXPECT_EQ(ErrorOf([] { GetLanguageText("X"); }), "Language 'X' not found");

  // A text kept by reference comes back whole, and the first registration
  // stays whichever kind either one is.
  static constexpr char kStatic[] = "<static>\0tail";
  // The length is passed explicitly because the text holds a null character: a bare pointer would
  // end at "<static>", while sizeof less the closing null gives all 13 characters. The array is
  // static so that it outlives the reference kept to it.
  RegisterStaticLanguage("StaticLang", std::string_view(kStatic, sizeof kStatic - 1));
  RegisterLanguage("STATICLANG", "<owned/>");
  EXPECT_EQ(GetLanguageText("staticlang"), std::string(kStatic, sizeof kStatic - 1));
  RegisterStaticLanguage("TestLang", "<third/>");
  EXPECT_EQ(GetLanguageText("TestLang"), "<first/>");

  // The engine's own grammars are there after its start-up, each its whole
  // document.
  const std::pair<const char*, const char*> grammars[] = {{"PascalScript", "pascalscript"},
                                                          {"C++Script", "cppscript"},
                                                          {"BasicScript", "basicscript"},
                                                          {"JScript", "jscript"}};
  for (const auto& [name, file] : grammars) {
    std::ifstream in(std::string(ZARVO_TEST_DATA) + "/../../grammars/" + file + ".xml", std::ios::binary);
    std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is read in binary, so a checkout with CR LF line ends still has its carriage
    // returns here, and the registered text is compared without them.
    std::erase(document, '\r');
    // A file that cannot be opened also reads as empty. The test stops here instead of blaming the
    // registered grammar.
    ASSERT_FALSE(document.empty()) << file;
    EXPECT_EQ(GetLanguageText(name), document) << name;
  }
}

TEST_F(ScriptToolsTest, ArgumentLists) {
  std::string longText(300, 'z');
  Variant values = VarArrayOf({Variant(int32_t{7}), Variant(longText), Variant(1.5), Variant(true),
                               Variant(int64_t{5000000000LL}), Variant(uint32_t{4000000000U}), Null(),
                               VarFMTBcdCreate(StrToBcd("12.5", '.'))});
  TfsVarRecs args = VariantArrayToVarRecs(values);
  ASSERT_EQ(args.Recs.size(), 8u);
  EXPECT_EQ(args.Recs[0].VType, TVarRec::vtInteger);
  EXPECT_EQ(*args.Recs[1].VAnsiString, longText);  // whole
  EXPECT_EQ(Format("%s", {args.Recs[1]}).size(), 300u);
  EXPECT_EQ(args.Recs[2].VType, TVarRec::vtExtended);
  EXPECT_EQ(args.Recs[3].VType, TVarRec::vtBoolean);
  EXPECT_EQ(args.Recs[4].VInt64, 5000000000LL);
  // 4000000000 does not fit a signed 32-bit integer, so the unsigned value travels in the 64-bit
  // field.
  EXPECT_EQ(args.Recs[5].VInt64, 4000000000LL);
  EXPECT_EQ(args.Recs[6].VInteger, 0);
  EXPECT_EQ(args.Recs[7].VType, TVarRec::vtVariant);
  EXPECT_EQ(VarRecToVariant(args.Recs[1]).AsString(), longText);
  EXPECT_EQ(VarRecToVariant(args.Recs[4]).AsInt64(), 5000000000LL);
  EXPECT_EQ(VarRecToVariant(TVarRec('c')).AsString(), "c");
  EXPECT_TRUE(VarIsNull(VarRecToVariant(TVarRec(nullptr))));
  ClearVarRecs(args);
  EXPECT_TRUE(args.Recs.empty());
}

// The entries made without storage are those of the general list, for every
// kind that needs none; the kinds that need some, more elements than room
// and other than one-dimensional arrays are left to the general list.
TEST_F(ScriptToolsTest, PlainArgumentListsAreTheGeneralOnes) {
  Variant text("abc");
  Variant plain = VarArrayOf({Variant(int32_t{-7}), Variant(int16_t{3}), Variant(uint32_t{4000000000U}),
                              Variant(uint32_t{12}), Variant(int64_t{5000000000LL}), Variant(2.5),
                              Variant(Currency::FromRaw(12345)), VarFromDateTime(2.25), Variant(true), text,
                              Variant(), Null()});
  // The twelve places match the twelve elements exactly, so the call succeeds with no room to
  // spare, and the later call with 11 must fail.
  TVarRec out[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  size_t count = 0;
  ASSERT_TRUE(PlainVarRecs(plain, out, 12, count));
  TfsVarRecs general = VariantArrayToVarRecs(plain);
  // This has to stop the test on a difference, since the loop indexes both lists with the same
  // count.
  ASSERT_EQ(count, general.Recs.size());
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(out[i].VType, general.Recs[i].VType) << i;
    EXPECT_EQ(VarToStr(VarRecToVariant(out[i])), VarToStr(VarRecToVariant(general.Recs[i]))) << i;
  }
  const std::string* kept = VarArrayVariantItems(plain, count)[9].PlainString();
  // Equal pointers show that the entry borrows the string held in the array. The array must
  // therefore outlive the entries and stay unchanged while they are used.
  EXPECT_EQ(out[9].VAnsiString, kept);  // the element itself
  EXPECT_FALSE(PlainVarRecs(plain, out, 11, count));  // no room

  // One element that needs storage is enough for a refusal: the first array starts with a plain
  // integer and is still turned down.
  const Variant needsStorage[] = {VarArrayOf({Variant(int32_t{1}), Variant(u"wide")}),
                                  VarArrayOf({VarFMTBcdCreate(StrToBcd("1.5", '.'))}),
                                  VarArrayCreate({0, 1, 0, 1}, varVariant),
                                  VarArrayCreate({0, 1}, varInteger), Variant(int32_t{5})};
  for (const Variant& values : needsStorage) EXPECT_FALSE(PlainVarRecs(values, out, 12, count));
}

}  // namespace
