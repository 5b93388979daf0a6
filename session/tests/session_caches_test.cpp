// The session's caches over a fake server: what each asks, when it asks
// again, what it evicts, and what ClearCaches spares.
#include "session/session_caches.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/dictionaries.h"
#include "platform/date_time.h"
#include "platform/db/blob_fields.h"
#include "client_dataset/client_dataset.h"
#include "session/definitions.h"
#include "session/doc_def.h"
#include "session/session_unit.h"
#include "session_fixture.h"

namespace {

using ::testing::ElementsAre;

// Each test starts from a started session unit and an open connection. No login is made here, so
// the tests below get by without one.
struct SessionCaches : SessionFixture {
  SessionCaches() {
    StartSessionUnit();
    Connect();
  }
  // Counts the calls the fake server recorded under a name since the test began. Information
  // requests are recorded with their kind, so they are counted as "GetInfo MODULE_VER2" and not as
  // plain "GetInfo".
  size_t Count(const std::string& name) { return Server().CallsOf(name).size(); }
};

TEST_F(SessionCaches, RightsShareOneEntryRefreshInPlaceAndTheOldestGoesAt152) {
  int answers = 0;
  // The answers alternate 1, 0, 1, so A1 first gets true, A2 gets false, and the refresh of A1
  // gets true again.
  Server().On("CheckRight", [&](std::vector<Variant>&) { return Variant(int32_t(++answers % 2)); });
  Server().On("CheckAccess", [](std::vector<Variant>&) { return Variant(true); });
  EXPECT_TRUE(session->HasRight("A1", -1));
  EXPECT_TRUE(session->HasAccess("A1", -1, false)) << "the same entry answers";
  EXPECT_EQ(Count("CheckAccess"), 0u);
  session->HasRight("A2", -1);
  // The clock counts milliseconds, and the hit at 60000 must not renew the entry. If it did, the
  // question 1001 ms later would find a fresh entry and the count would stay at 2.
  session->Time->Advance(60000);
  EXPECT_TRUE(session->HasRight("A1", -1)) << "60 s is not yet stale";
  session->Time->Advance(1001);
  EXPECT_TRUE(session->HasRight("A1", -1)) << "asked again: the third answer is 1";
  EXPECT_EQ(Count("CheckRight"), 3u);
  // A reference to the live list, so the size checks further down see the later additions and
  // evictions.
  const auto& access = session->Caches().Access;
  ASSERT_EQ(access.size(), 2u);
  EXPECT_EQ(access[0].ARC, "A1") << "refreshed where it was";
  // The count of 3 alone would also fit a refresh at 60000 ms, whose answer would be 1 as well.
  // The stamp shows that the refresh happened at 61001 ms.
  EXPECT_EQ(access[0].Time, session->Time->NowValue);

  const FakeCall first = Server().CallsOf("CheckRight")[0];
  // The wire order is the reverse of the method's: the number goes first, as an integer, and the
  // label second.
  EXPECT_EQ(first.Types[0], varInteger);
  EXPECT_EQ(first.Values[0].AsInteger(), -1);
  EXPECT_EQ(VarToStr(first.Values[1]), "A1");

  // A3 to A151 are 149 new labels, which with A1 and A2 fill the list to its limit of 151.
  for (int i = 3; i <= 151; ++i) session->HasRight("A" + std::to_string(i), -2);
  EXPECT_EQ(access.size(), 151u);
  // The 152nd label pushes out the front entry. Age here means position and not the time stamp: A1
  // goes although it was refreshed after A2 was asked, because a refresh leaves an entry where it
  // stands.
  session->HasRight("A152", -2);
  EXPECT_EQ(access.size(), 151u);
  EXPECT_EQ(access.front().ARC, "A2") << "the oldest went";
  EXPECT_EQ(access.back().ARC, "A152");
}

TEST_F(SessionCaches, ModulesFallBackToTheOldVersionCommandAndFailuresGiveZero) {
  // The three outcomes of the newer command: an array of version, text and start date for #7, an
  // exception for #8, and Null for other modules, which sends the session on to MODULE_VER.
  Server().OnInfo("MODULE_VER2", [](const std::vector<Variant>& a) -> Variant {
    if (VarToStr(a[1]) == "#7")
      return VarArrayOf({Variant(12), Variant("1.12"), VarFromDateTime(EncodeDate(2030, 1, 1))});
    if (VarToStr(a[1]) == "#8") throw Exception("no such module");
    return Variant::Null();
  });
  Server().OnInfo("MODULE_VER", [](const std::vector<Variant>&) { return Variant("41"); });
  auto old = session->GetModuleInfo("#5");
  // The old command answers one text, which fills both the number and the version text. It brings
  // no start date, so ValidFrom stays 0 and the dated question below still gets 41.
  EXPECT_EQ(old->Version, 41);
  EXPECT_EQ(old->VersionText, "41");
  EXPECT_EQ(old->ValidFrom, 0);
  EXPECT_EQ(session->ModuleVer("#5", true), 41);
  EXPECT_EQ(Count("GetInfo MODULE_VER2"), 1u) << "cached";

  EXPECT_EQ(session->ModuleVer("#7", false), 12);
  EXPECT_EQ(session->ModuleVerStr("#7", false), "1.12");
  EXPECT_EQ(session->ModuleVer("#7", true), 0) << "the work date is before its date";
  EXPECT_EQ(session->ModuleVerStr("#7", true), "");
  // An exception gives zero without trying the old command. The MODULE_VER handler answers 41 for
  // whatever it is asked, so a fallback here would show as 41.
  EXPECT_EQ(session->ModuleVer("#8", false), 0);
  EXPECT_EQ(session->ModuleVerStr("#8", false), "");
}

TEST_F(SessionCaches, AStaleVariableEndsTheSearchAndWritesForgetThemAll) {
  Server().On("GetVar", [](std::vector<Variant>& a) -> Variant {
    const std::string label = VarToStr(VarDeref(a[0]));
    // A plain 0 in place of an array is the server's way to say that the variable has no value.
    if (label == "NONE") return Variant(int32_t(0));
    return VarArrayOf({Variant("value of " + label)});
  });
  Server().On("SetVar", [](std::vector<Variant>&) { return Variant(); });
  const TDateTime day = EncodeDate(2026, 3, 1);
  EXPECT_EQ(VarToStr(session->ReadVar("A", Variant("d"), day)), "value of A");
  EXPECT_EQ(VarToStr(session->ReadVar("A", Variant("d"), day)), "value of A");
  EXPECT_EQ(Count("GetVar"), 1u);
  const FakeCall call = Server().CallsOf("GetVar")[0];
  EXPECT_EQ(call.Types[1], varDate);

  // After 6000 ms A is stale. Reading B meets it during the search, frees it and then adds B, so
  // one entry is left and not two.
  session->Time->Advance(6000);
  EXPECT_EQ(VarToStr(session->ReadVar("B", Variant("d"), day)), "value of B");
  ASSERT_EQ(session->Caches().Vars.size(), 1u) << "A was freed";
  EXPECT_EQ(session->Caches().Vars[0].Label, "B");
  EXPECT_EQ(VarToStr(session->ReadVar("NONE", Variant("fallback"), day)), "fallback");
  // The default of the first reader is stored like a server value, so a second reader with another
  // default gets "fallback" as long as the entry lives.
  EXPECT_EQ(VarToStr(session->ReadVar("NONE", Variant("other"), day)), "fallback")
      << "the default is kept as the value";

  // The list holds B and NONE at this point. A write drops both, not just the label written.
  session->WriteVar("B", Variant(5), day, day + 1);
  EXPECT_TRUE(session->Caches().Vars.empty());
  const FakeCall set = Server().CallsOf("SetVar")[0];
  EXPECT_EQ(VarToStr(set.Values[0]), "B");
  EXPECT_EQ(set.Values[3].AsInteger(), 5) << "value last on the wire";
}

TEST_F(SessionCaches, AUnitByLabelIsFoundAgainByItsOID) {
  Server().On("GetUnitSource", [](std::vector<Variant>& a) -> Variant {
    if (VarToStr(VarDeref(a[0])) == "missing") return Variant::Null();
    // The reply is read by position: OID at 0, label at 1, text at 2 and version at 4.
    return VarArrayOf({Variant("1000123"), Variant("ut_tools"), Variant("<unit/>"), Variant(),
                       Variant("3")});
  });
  auto unit = session->GetUnitDef("ut_tools");
  EXPECT_EQ(unit->OID, "1000123");
  EXPECT_EQ(unit->Version, "3");
  // The argument is trimmed, and the leading # makes it an OID. The entry was loaded by label, yet
  // it answers without a second request.
  EXPECT_EQ(session->GetUnitText(" #1000123 "), "<unit/>");
  EXPECT_EQ(Count("GetUnitSource"), 1u);
  EXPECT_EQ(ErrorOf([&] { session->GetUnitDef("  "); }),
            RU("Пустой OID(Label) при вызове GetUnitDef."));
  EXPECT_EQ(ErrorOf([&] { session->GetUnitDef("missing"); }),
            RU("Описание юнита \"missing\" не найдено"));
}

TEST_F(SessionCaches, UnitsKeepSeventyAndAHitMovesToTheNewestEnd) {
  Server().On("GetUnitSource", [](std::vector<Variant>& a) -> Variant {
    const std::string label = VarToStr(VarDeref(a[0]));
    // The OID is the label without its first letter, so "u12" gets "12" and no two units share an
    // OID.
    return VarArrayOf({Variant(label.substr(1)), Variant(label), Variant(""), Variant(), Variant("1")});
  });
  for (int i = 0; i < 70; ++i) session->GetUnitDef("u" + std::to_string(i));
  // The order is now u1 to u69, then u0. Adding u70 makes 71 entries and drops the front one, u1,
  // which leaves u0 last but one. Unlike the rights list, a hit here changes the order.
  auto held = session->GetUnitDef("u0");  // moves to the newest end
  session->GetUnitDef("u70");
  const auto& units = session->Caches().Units;
  ASSERT_EQ(units.size(), 70u);
  EXPECT_EQ(units.front()->Label, "u2") << "u1 was the oldest";
  EXPECT_EQ(units[units.size() - 2]->Label, "u0");
}

TEST_F(SessionCaches, AResourcePathBecomesFolderJoinsWithQuotesDoubled) {
  // The last part of the path is R0, and each folder above it adds one join through PARENTOID, so
  // the aliases run from the file upwards. Names are compared in upper case.
  EXPECT_EQ(BuildResourceQuery(RU("Отчеты\\Д'Артаньян\\шаблон.xml")),
            RU("select R0.DATA from DEF_RESOURCE R0 join DEF_RESOURCE R1 on R1.OID = R0.PARENTOID "
               "join DEF_RESOURCE R2 on R2.OID = R1.PARENTOID where UPPER(R0.NAME) = 'ШАБЛОН.XML' "
               "and UPPER(R1.NAME) = 'Д''АРТАНЬЯН' and UPPER(R2.NAME) = 'ОТЧЕТЫ'"));
  // An OID goes into the query without quotes, so only a number is accepted after the #. Anything
  // else, even nothing at all, gives an empty query.
  EXPECT_EQ(BuildResourceQuery("#38"), "select R0.DATA from DEF_RESOURCE R0 where R0.OID = 38");
  EXPECT_EQ(BuildResourceQuery("#38 or 1=1"), "");
  EXPECT_EQ(BuildResourceQuery("#"), "");
  // Without a leading # the text is a name. Its quotes are doubled, so the whole of it stays
  // inside one literal.
  EXPECT_EQ(BuildResourceQuery("x' or '1'='1"),
            "select R0.DATA from DEF_RESOURCE R0 where UPPER(R0.NAME) = 'X'' OR ''1''=''1'");
}

// Fakes the provider calls behind a resource query. The handlers read the members through this, so
// a test can change the packet between two questions.
struct ResourceCaches : SessionCaches {
  std::vector<std::string> queries;
  Variant packet;
  ResourceCaches() {
    Server().On("NewProvider", [](std::vector<Variant>&) { return Variant("prv1"); });
    Server().On("FreeProvider", [](std::vector<Variant>&) { return Variant(); });
    Server().On("AS_DataRequest", [this](std::vector<Variant>& a) {
      // The SQL text is element 1 of the array passed by reference as the second argument.
      queries.push_back(VarToStr(VarArrayGet(VarDeref(a[1]), {1})));
      return Variant();
    });
    Server().On("AS_GetRecords", [this](std::vector<Variant>& a) {
      // The third argument is an output, the number of records, and is set through the reference.
      VarRefAssign(a[2], Variant(int32_t(1)));
      return packet;
    });
  }
  // Builds the packet for the next requests: one blob field DATA, with one row or with none. It
  // must run before the question it is meant to answer.
  void Serve(bool withRow) {
    TClientDataSet ds(nullptr);
    ds.FieldDefs()->Add("DATA", ftBlob);
    ds.CreateDataSet();
    if (withRow) {
      ds.Append();
      // The blob starts with a UTF-8 byte order mark. The session must drop it and decode the rest
      // to UTF-16.
      ds.FieldByName("DATA")->SetAsString("\xEF\xBB\xBF" "text " "\xD0\xB6");  // UTF-8 "text ж"
      ds.Post();
    }
    packet = ds.Data();
  }
};

TEST_F(ResourceCaches, AMissingResourceIsCachedFiveSecondsAndClearCachesSparesIt) {
  Serve(false);
  EXPECT_EQ(session->GetResourceText("a\\b"), u"");
  EXPECT_EQ(session->GetResourceText("a\\b"), u"");
  EXPECT_EQ(queries.size(), 1u);
  session->ClearCaches();
  EXPECT_EQ(session->GetResourceText("a\\b"), u"");
  EXPECT_EQ(queries.size(), 1u) << "the resource entry expires by its age alone";
  EXPECT_EQ(ErrorOf([&] { session->GetResourceText("a\\b", true); }), "(no error)")
      << "still cached: no question, no error";
  // At exactly 5000 ms the entry is already stale, so the second query is sent, and its empty
  // result now raises the error.
  session->Time->Advance(5000);
  EXPECT_EQ(ErrorOf([&] { session->GetResourceText("a\\b", true); }),
            RU("Ресурс не найден (a\\b)"));
  EXPECT_EQ(ErrorOf([&] { session->GetResourceText("#1; drop table X", true); }),
            RU("Ресурс не найден (#1; drop table X)"));
  EXPECT_EQ(queries.size(), 2u) << "an OID that is no number is never sent";

  Serve(true);
  // A new name is used because the miss for a\b may still be cached.
  EXPECT_EQ(session->GetResourceText("c"), u"text \u0436");
}

TEST_F(SessionCaches, UserNamesFromAnArrayOrATextAndFilledAgainAfterClearing) {
  Server().On("GetUsersNames", [](std::vector<Variant>&) {
    return VarArrayOf({VarArrayOf({Variant("1"), Variant("Ann")}),
                       VarArrayOf({Variant("2"), Variant("Bob")})});
  });
  EXPECT_EQ(session->GetUserNameById("2"), "Bob");
  // The whole list was loaded by the first question, so an unknown id gives an empty name without
  // another call.
  EXPECT_EQ(session->GetUserNameById("3"), "");
  EXPECT_EQ(Count("GetUsersNames"), 1u);
  const FakeCall call = Server().CallsOf("GetUsersNames")[0];
  EXPECT_EQ(VarToStr(call.Values[0]), "x");
  EXPECT_EQ(call.Values[1].AsInteger(), 2);

  session->ClearCaches();
  Server().On("GetUsersNames", [](std::vector<Variant>&) {
    // The length 15 takes in the closing zero byte, which must not end up in the name "Dora". The
    // two commas make an empty item between the users.
    return Variant(std::string("7|Carl,,8|Dora\0", 15));
  });
  EXPECT_EQ(session->GetUserNameById("8"), "Dora");
  EXPECT_EQ(session->GetUserNameById(""), "") << "the empty item has no name";
  EXPECT_EQ(session->GetUserNameById("7"), "Carl");
}

TEST_F(SessionCaches, ClearCachesEmptiesEveryListAndTellsItsEvent) {
  Server().On("CheckRight", [](std::vector<Variant>&) { return Variant(true); });
  Server().On("GetVar", [](std::vector<Variant>&) { return VarArrayOf({Variant(1)}); });
  Server().OnInfo("MODULE_VER2", [](const std::vector<Variant>&) {
    return VarArrayOf({Variant(1), Variant("1")});
  });
  session->HasRight("A", 1);
  session->ReadVar("V", Variant(), 0);
  session->GetModuleInfo("#1");
  int told = 0;
  session->OnCachesCleared = [&](TJ3Session* s) {
    EXPECT_EQ(s, session.get());
    ++told;
  };
  // One call empties all three lists filled above and fires the event once, with the session
  // itself as its argument.
  session->ClearCaches();
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(session->Caches().Access.empty());
  EXPECT_TRUE(session->Caches().Vars.empty());
  EXPECT_TRUE(session->Caches().Modules.empty());
  session->OnCachesCleared = nullptr;  // the session's end clears them again, after told is gone
}

TEST(PurgeCacheByPrefix, RemovesTheKeysWithThePrefixOrEverything) {
  TDictionary cache(true);
  cache.SetValues("ab1", nullptr);
  cache.SetValues("ab2", nullptr);
  cache.SetValues("b", nullptr);
  PurgeCacheByPrefix(cache, "ab");
  EXPECT_EQ(cache.Count(), 1);
  EXPECT_EQ(cache.KeyAt(0), "b");
  // Each key starts with the empty prefix, so this removes what is left.
  PurgeCacheByPrefix(cache, "");
  EXPECT_EQ(cache.Count(), 0);
}

}  // namespace
