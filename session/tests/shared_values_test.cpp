/*
 * Three stores keep session values by name, and these tests fix how each one matches names and
 * what happens on overwrite, delete and bad input. TSharedVars and TJ3Globals ignore case, while
 * the context list compares name and value exactly and lets equal pairs repeat. Reading an unknown
 * variable gives null, but a context list index out of range raises EListError.
 */
#include <gtest/gtest.h>

#include "foundation/http_defaults.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "session/context_list.h"
#include "session/globals.h"
#include "session/shared_vars.h"

TEST(SharedVars, NamesIgnoreCaseAndKeepTheirPlace) {
  TSharedVars vars;
  EXPECT_TRUE(VarIsNull(vars.GetValue("Total")));
  vars.SetValue("TOTAL", 1);
  vars.SetValue("Other", "x");
  EXPECT_EQ(vars.GetValue("Total").AsInteger(), 1);
  vars.SetValue("total", 2);
  ASSERT_EQ(vars.Count(), 2);
  EXPECT_EQ(vars.Names(0), "TOTAL");  // overwritten in place, first name kept
  EXPECT_EQ(vars.GetValue("TOTAL").AsInteger(), 2);
  // Cyrillic names fold too.
  vars.SetValue(RU("Сумма"), 5);
  EXPECT_EQ(vars.GetValue(RU("СУММА")).AsInteger(), 5);
  // Three names are stored here, so the absent one changes nothing and "other" removes the entry
  // stored as "Other", leaving two.
  vars.Delete("absent");
  vars.Delete("other");
  EXPECT_EQ(vars.Count(), 2);
  EXPECT_TRUE(VarIsNull(vars.GetValue("Other")));
  vars.Clear();
  EXPECT_EQ(vars.Count(), 0);
}

TEST(SharedVars, ValuesAreCopies) {
  TSharedVars vars;
  Variant array = VarArrayOf({1, 2});
  vars.SetValue("a", array);
  // The caller's array changes after it was stored; the stored element 0 must still be 1. The
  // second half checks the other direction, a change to an array that was read.
  VarArrayPut(array, 9, {0});
  EXPECT_EQ(VarArrayGet(vars.GetValue("a"), {0}).AsInteger(), 1);
  Variant got = vars.GetValue("a");
  VarArrayPut(got, 8, {0});
  EXPECT_EQ(VarArrayGet(vars.GetValue("a"), {0}).AsInteger(), 1);
}

TEST(J3Globals, HttpTimeoutIsNotAStoredVariable) {
  // The timeout is a global shared by other code, so the test puts it back below; a failed EXPECT
  // does not stop the test before that.
  const Integer saved = DefaultHTTPTimeout;
  TJ3Globals globals;
  DefaultHTTPTimeout = 1500;
  EXPECT_EQ(globals.V("defaultHttpTimeout").VarType(), varInteger);
  EXPECT_EQ(globals.V("defaultHttpTimeout").AsInteger(), 1500);
  globals.SetV("DefaultHTTPTimeout", "2500");
  EXPECT_EQ(DefaultHTTPTimeout, 2500);
  // Text that is no number raises and leaves the last good value, 2500, in force.
  EXPECT_THROW(globals.SetV("DEFAULTHTTPTIMEOUT", "soon"), EVariantError);
  EXPECT_EQ(DefaultHTTPTimeout, 2500);
  DefaultHTTPTimeout = saved;

  EXPECT_TRUE(VarIsNull(globals.V("Counter")));
  globals.SetV("Counter", 3);
  EXPECT_EQ(globals.V("COUNTER").AsInteger(), 3);
  globals.VDelete("counter");
  EXPECT_TRUE(VarIsNull(globals.V("Counter")));
}

TEST(ContextList, PairsInOrder) {
  std::shared_ptr<IContextList> list = CreateContextList();
  EXPECT_EQ(list->Add("a", "2"), 0);
  EXPECT_EQ(list->Add("a", "1"), 1);
  EXPECT_EQ(list->Add("a", "1"), 2);  // equal pairs may repeat
  EXPECT_EQ(list->IndexOf("a", "1"), 1);
  EXPECT_EQ(list->IndexOf("A", "1"), -1);  // exact case
  EXPECT_TRUE(list->Exists("a", "2"));
  EXPECT_FALSE(list->Exists("a", "3"));
  EXPECT_EQ(list->Name(1), "a");
  EXPECT_EQ(list->Value(0), "2");
  EXPECT_EQ(list->Item(2)->Value, "1");
  // Remove returns the index of the first equal pair, here 1, or -1 when there is none.
  EXPECT_EQ(list->Remove("a", "1"), 1);
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Remove("b", "1"), -1);
  EXPECT_EQ(list->IndexOf("a", "1"), 1);  // the repeat moved up
  EXPECT_THROW(list->Name(2), EListError);
  EXPECT_THROW(list->Delete(-1), EListError);
  list->Delete(0);
  EXPECT_EQ(list->Value(0), "1");
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
}
