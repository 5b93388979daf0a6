/*
 * Checks the process-wide registries the session draws on: registrator classes created for each
 * session, finders of document and view definitions, and server procedures looked up by name. They
 * outlive a single test, so the tests clear them or take their own entries out again. Registrators
 * are made by class and have nowhere to report to, hence the shared trace. The last test runs the
 * start and end of the whole session unit, which must leave nothing registered behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtti.h"
#include "session/connection_params.h"
#include "session/server_procedures.h"
#include "session/session_registries.h"
#include "session/session_unit.h"

namespace {

// Function-local, so it exists from first use on; both registrators append to the same list, which
// makes their relative order visible.
std::vector<std::string>& Trace() {
  static std::vector<std::string> trace;
  return trace;
}

class TFirstRegistrator : public TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(TFirstRegistrator, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  void Register() override { Trace().push_back("first"); }
};

class TSecondRegistrator : public TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(TSecondRegistrator, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  void Register() override { Trace().push_back("second"); }
};

// Session objects are never touched here; a tag address stands in for one.
TJ3Session* FakeSession(int& tag) { return reinterpret_cast<TJ3Session*>(&tag); }

}  // namespace

// The registry is read when registrators are created for a session, so a class added later does
// not reach sessions that already have theirs. The trace shows it: the first session runs "first",
// the second runs "first" and then "second".
TEST(SessionRegistries, RegistratorsPerSessionInListOrder) {
  Trace().clear();
  int tag1 = 0, tag2 = 0;
  RegisterSessionRTTI<TFirstRegistrator>();
  auto first = CreateSessionRegistrators(FakeSession(tag1));
  // Compared with the registry's own size, not with 1, because other classes may be registered
  // already.
  ASSERT_EQ(first.size(), SessionRTTIRegistrators().size());
  // Registered after the first session: only the next one gets it.
  RegisterSessionRTTI<TSecondRegistrator>();
  auto second = CreateSessionRegistrators(FakeSession(tag2));
  EXPECT_EQ(second.size(), first.size() + 1);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"first", "first", "second"}));
  EXPECT_EQ(second.back()->ClassName(), "TSecondRegistrator");
  EXPECT_EQ(second.back()->Session(), FakeSession(tag2));
  // The list is shared by the process, so the two test classes must leave it or they would run for
  // sessions in later tests.
  UnregisterSessionRTTI(TFirstRegistrator::StaticClass());
  UnregisterSessionRTTI(TSecondRegistrator::StaticClass());
  for (const auto& c : SessionRTTIRegistrators())
    EXPECT_NE(c.Class, TFirstRegistrator::StaticClass());
}

// The entry is built by hand from a class and a factory, so the base class is exercised without
// entering the shared list.
TEST(SessionRegistries, BaseRegistratorDoesNothing) {
  int tag = 0;
  auto r = CreateSessionRegistrator(
      {TJ3SessionRTTIRegistrator::StaticClass(),
       [](TJ3Session* s) { return std::make_unique<TJ3SessionRTTIRegistrator>(s); }},
      FakeSession(tag));
  EXPECT_EQ(r->Session(), FakeSession(tag));
}

// Finders are asked in the order they were added, and the first true ends the search. Here a says
// no, the empty one is passed over, b accepts ss_users, and the last is not reached.
TEST(SessionRegistries, DocDefFindersInOrderUntilOneAnswers) {
  ClearDefFinders();
  std::vector<std::string> asked;
  AddDocDefFinder([&asked](TJ3Session*, const std::string& label, TDocDef*) {
    asked.push_back("a:" + label);
    return false;
  });
  // The pointer is used after two more finders are added, so adding must not move the ones already
  // in the list.
  TJ3DocDefFinder* empty = AddDocDefFinder(nullptr);
  AddDocDefFinder([&asked](TJ3Session*, const std::string& label, TDocDef*) {
    asked.push_back("b:" + label);
    return label == "ss_users";
  });
  AddDocDefFinder([&asked](TJ3Session*, const std::string&, TDocDef*) {
    asked.push_back("never");
    return true;
  });
  // Calling a finder that has no function counts as "not found", not as an error.
  EXPECT_FALSE(CallDefFinder(*empty, nullptr, "ss_users", nullptr));
  EXPECT_TRUE(FindDocDefByFinders(nullptr, "ss_users", nullptr));
  EXPECT_EQ(asked, (std::vector<std::string>{"a:ss_users", "b:ss_users"}));
  // Views have a list of their own: this one does not change the count of four document finders,
  // the empty one included.
  AddViewDefFinder([](TJ3Session*, const std::string&, TViewDef*) { return true; });
  EXPECT_EQ(ViewDefFinders().size(), 1u);
  EXPECT_EQ(DocDefFinders().size(), 4u);
  ClearDefFinders();
  EXPECT_TRUE(DocDefFinders().empty());
  EXPECT_TRUE(ViewDefFinders().empty());
  EXPECT_FALSE(FindDocDefByFinders(nullptr, "ss_users", nullptr));
}

// Names match without regard to case, and one leading hash is dropped both when registering and
// when looking up. A second hash is part of the name, so ##ss_compare_version finds nothing.
TEST(ServerProcedures, LookupIgnoresCaseAndHash) {
  // Lookups must also work before the table exists, so the test first takes down whatever table is
  // there.
  DoneServerProcedures();
  EXPECT_EQ(FindServerProcedure("ss_x"), nullptr);  // no table yet
  InitServerProcedures();
  EXPECT_EQ(FindServerProcedure("ss_x"), nullptr);  // an empty table
  RegisterServerProcedure("ss_compare_version", [](TJ3Session*, Variant& result, Integer count,
                                                   std::span<const Variant> params, TObject*) {
    // Mixes the count and the first parameter so that one number proves both arrived: count 1 and
    // parameter 7 give 107.
    result = count * 100 + params[0].AsInteger();
  });
  RegisterServerProcedure("#B_proc", nullptr);
  const TJ3ServerProcedure* p = FindServerProcedure("ss_compare_version");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(FindServerProcedure("#SS_Compare_Version"), p);
  EXPECT_EQ(FindServerProcedure("b_proc"), FindServerProcedure("#b_PROC"));
  EXPECT_EQ(FindServerProcedure("##ss_compare_version"), nullptr);

  const std::vector<Variant> params{Variant(7)};
  Variant result;
  EXPECT_TRUE(TryCallServerProcedure(nullptr, "#ss_compare_version", result, params, nullptr, 1));
  EXPECT_EQ(result.AsInteger(), 107);
  // Found, but it has nothing to run.
  result = Variant();
  // True means that the name is known, not that something ran; the result stays Empty.
  EXPECT_TRUE(TryCallServerProcedure(nullptr, "b_proc", result, params, nullptr, 1));
  EXPECT_TRUE(VarIsEmpty(result));
  EXPECT_FALSE(TryCallServerProcedure(nullptr, "ss_other", result, params, nullptr, 1));
  // Registering a name again replaces its procedure.
  RegisterServerProcedure("SS_COMPARE_VERSION",
                          [](TJ3Session*, Variant& result, Integer, std::span<const Variant>,
                             TObject*) { result = -1; });
  EXPECT_TRUE(TryCallServerProcedure(nullptr, "ss_compare_version", result, params, nullptr, 1));
  EXPECT_EQ(result.AsInteger(), -1);
  DoneServerProcedures();
  EXPECT_EQ(FindServerProcedure("ss_compare_version"), nullptr);
  // Puts an empty table back, since this test has just removed the one later tests may register
  // into.
  InitServerProcedures();
}

// Fills one entry into each registry and then ends the unit, which must empty them all. The second
// start gives a fresh procedure table: ss_x does not come back.
TEST(SessionUnit, StartAndEnd) {
  StartSessionUnit();
  StartSessionUnit();  // again: nothing changes
  EXPECT_NE(GetPropInfo(TJ3ConnectionParams::StaticClass(), "Host"), nullptr);
  RegisterServerProcedure("ss_x", nullptr);
  AddDocDefFinder(nullptr);
  RegisterSessionRTTI<TFirstRegistrator>();
  EndSessionUnit();
  EXPECT_EQ(FindServerProcedure("ss_x"), nullptr);
  EXPECT_TRUE(DocDefFinders().empty());
  EXPECT_TRUE(SessionRTTIRegistrators().empty());
  StartSessionUnit();
  EXPECT_EQ(FindServerProcedure("ss_x"), nullptr);
}
