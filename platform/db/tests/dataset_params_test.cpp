/*
 * Checks query parameters apart from a running query: how setters choose the data type, how values
 * convert on reading, how lists find and copy parameters, and how ParseSQL turns named markers
 * into question marks. Most tests create parameters in a TParams list and read them back through
 * the typed getters. The last one fills a parameter from a dataset field.
 */
#include <gtest/gtest.h>

#include "dataset_fixture.h"
#include "platform/date_time.h"
#include "platform/db/db_consts.h"
#include "platform/db/params.h"
#include "platform/variant_array.h"

TEST(DataSetParams, SettersGiveTheTypeAndGettersAnswerNullWithZero) {
  TParams params;
  TParam* p = params.CreateParam(ftUnknown, "P", ptInput);
  EXPECT_TRUE(p->IsNull());
  EXPECT_FALSE(p->Bound());
  // An unset parameter answers each getter with zero, an empty string or false, so callers must
  // ask IsNull to tell null from a real zero.
  EXPECT_EQ(p->AsInteger(), 0);
  EXPECT_EQ(p->AsString(), "");
  EXPECT_EQ(p->AsFloat(), 0);
  EXPECT_FALSE(p->AsBoolean());
  EXPECT_EQ(p->AsDateTime(), 0);

  struct Case {
    std::function<void(TParam*)> Set;
    TFieldType Type;
    std::string Text;
  };
  // The texts use a decimal comma and day-first dates. Currency counts in ten-thousandths, so raw
  // 25000 reads 2,5 and raw 15 reads 0,0015. A time of 0.25 is six hours after day zero,
  // 30.12.1899, and midnight is left out of the text.
  const std::vector<Case> cases = {
      {[](TParam* x) { x->SetAsString("abc"); }, ftString, "abc"},
      {[](TParam* x) { x->SetAsInteger(42); }, ftInteger, "42"},
      {[](TParam* x) { x->SetAsLargeInt(5000000000); }, ftLargeint, "5000000000"},
      {[](TParam* x) { x->SetAsFloat(1.5); }, ftFloat, "1,5"},
      {[](TParam* x) { x->SetAsCurrency(Currency::FromRaw(25000)); }, ftCurrency, "2,5"},
      {[](TParam* x) { x->SetAsBoolean(true); }, ftBoolean, "True"},
      {[](TParam* x) { x->SetAsDate(EncodeDate(2024, 3, 5) + 0.5); }, ftDate, "05.03.2024 12:00:00"},
      {[](TParam* x) { x->SetAsTime(0.25); }, ftTime, "30.12.1899 6:00:00"},
      {[](TParam* x) { x->SetAsDateTime(EncodeDate(2024, 3, 5)); }, ftDateTime, "05.03.2024"},
      {[](TParam* x) { x->SetAsSmallInt(-3); }, ftSmallint, "-3"},
      {[](TParam* x) { x->SetAsWord(65535); }, ftWord, "65535"},
      {[](TParam* x) { x->SetAsMemo("text"); }, ftMemo, "text"},
      {[](TParam* x) { x->SetAsBCD(Currency::FromRaw(15)); }, ftBCD, "0,0015"},
      {[](TParam* x) { x->SetAsFMTBCD(StrToBcd("12,5")); }, ftFMTBcd, "12,5"},
      {[](TParam* x) { x->SetAsWideString(u"w"); }, ftWideString, "w"},
  };
  for (const Case& c : cases) {
    // One parameter goes through all the cases, so each setter must replace the type left by the
    // one before.
    c.Set(p);
    EXPECT_EQ(p->DataType(), c.Type) << c.Text;
    EXPECT_EQ(p->AsString(), c.Text);
    EXPECT_TRUE(p->Bound());
    EXPECT_FALSE(p->IsNull());
  }
  p->Clear();
  EXPECT_TRUE(p->IsNull());
  EXPECT_EQ(p->DataType(), ftWideString) << "clearing keeps the type";
}

TEST(DataSetParams, ValueOfAnUntypedParameterGivesItsType) {
  TParams params;
  TParam* p = params.CreateParam(ftUnknown, "P", ptInput);
  // The variant's own type decides: a 64-bit integer makes the parameter ftLargeint.
  p->SetValue(Variant(int64_t(7)));
  EXPECT_EQ(p->DataType(), ftLargeint);
  TParam* q = params.CreateParam(ftUnknown, "Q", ptInput);
  // Text makes an untyped parameter a string, and the conversion to 12 happens only when AsInteger
  // reads it.
  q->SetText("12");
  EXPECT_EQ(q->DataType(), ftString);
  EXPECT_EQ(q->AsInteger(), 12);
  TParam* r = params.CreateParam(ftInteger, "R", ptInput);
  r->SetText("13");
  EXPECT_EQ(r->DataType(), ftInteger) << "a typed parameter keeps its type";
  EXPECT_EQ(r->AsLargeInt(), 13);
  r->SetBound(false);
  EXPECT_FALSE(r->Bound());
}

TEST(DataSetParams, ListsFindByNameAndCopyValues) {
  TParams params;
  params.CreateParam(ftInteger, "ID", ptInput)->SetAsInteger(1);
  params.CreateParam(ftString, RU("Имя"), ptInput)->SetAsString("x");
  // Names match without regard to case, Cyrillic letters included.
  EXPECT_EQ(params.FindParam("id")->AsInteger(), 1);
  EXPECT_EQ(params.FindParam(RU("ИМЯ"))->AsString(), "x");
  EXPECT_EQ(params.FindParam("NOPE"), nullptr);
  try {
    // FindParam returns nullptr for an unknown name, while ParamByName raises.
    params.ParamByName("NOPE");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Parameter 'NOPE' not found");
  }
  Variant both = params.ParamValues("ID;" + RU("Имя"));
  // Several names give an array in the order of the list, so index 1 holds the second parameter's
  // value.
  EXPECT_EQ(VarArrayGet(both, {1}).AsString(), "x");
  params.SetParamValues("ID", 5);
  EXPECT_EQ(params.ParamByName("ID")->AsInteger(), 5);

  TParams copy;
  copy.Assign(&params);
  EXPECT_TRUE(copy.IsEqual(&params));
  // Changing the copy must not reach the original, so the lists now differ until AssignValues
  // carries the 6 back.
  copy.Items(0)->SetAsInteger(6);
  EXPECT_FALSE(copy.IsEqual(&params));
  params.AssignValues(&copy);
  EXPECT_EQ(params.ParamByName("ID")->AsInteger(), 6);
}

TEST(DataSetParams, ParseSQLFindsNamedParametersOutsideQuotes) {
  TParams params;
  // The text in quotes and the double colon of the cast stay as they are. The name A occurs twice
  // and gives two question marks but one list entry, hence a count of 2.
  std::string text =
      params.ParseSQL("select * from T where A = :A and B = ':skip' and C::int = :c2 and D = :A", true);
  EXPECT_EQ(text, "select * from T where A = ? and B = ':skip' and C::int = ? and D = ?");
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params.Items(0)->Name(), "A");
  EXPECT_EQ(params.Items(1)->Name(), "c2");
  EXPECT_EQ(params.Items(1)->ParamType(), ptInput);
}

TEST(DataSetParams, AssignFieldTakesNameTypeAndValue) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  TParams params;
  TParam* p = params.CreateParam(ftUnknown, "", ptInput);
  p->AssignField(ds.FieldByName("NAME"));
  EXPECT_EQ(p->Name(), "NAME");
  EXPECT_EQ(p->DataType(), ftString);
  EXPECT_EQ(p->AsString(), "Anna");
  // The size comes from the column definition of 20, not from the four letters of "Anna".
  EXPECT_EQ(p->Size(), 20);
}
