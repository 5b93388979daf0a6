// What the session reads after login (server, user, rights, application
// mode), the flags read once, the organisation and its contexts, server
// transactions and the work date.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/date_time.h"
#include "session/session_errors.h"
#include "session_fixture.h"

namespace {

using ::testing::ElementsAre;

struct SessionInfo : SessionFixture {
  // Seven fields split by bars: server type, versioning flag, user id, full name, DBMS text,
  // application name and login name. The handlers below read these members when called, so a test
  // changes a reply by assigning to the member before the next load.
  std::string fullInfo = "0|0|u17|" + RU("Иванов И.И.") + "|SQL 15|" + RU("Склад") + "|ivanov";
  Variant rights = Variant(int32_t(0));
  // The fraction puts the server's clock at 18:00, so a work date that kept the time of day would
  // not equal the plain date.
  TDateTime serverTime = EncodeDate(2030, 5, 6) + 0.75;

  SessionInfo() {
    Server().OnInfo("SPVERSION", [](const std::vector<Variant>&) { return Variant("7.5.1"); });
    Server().OnInfo("SPFULLINFO",
                    [this](const std::vector<Variant>&) { return Variant(fullInfo); });
    Server().OnInfo("ACCOUNTADMOPTIONS", [this](const std::vector<Variant>&) { return rights; });
    Server().OnInfo("SP_TIME",
                    [this](const std::vector<Variant>&) { return VarFromDateTime(serverTime); });
    Server().OnInfo("MESSAGESDISABLED", [](const std::vector<Variant>&) { return Variant(true); });
  }
  size_t Count(const std::string& name) { return Server().CallsOf(name).size(); }
};

TEST_F(SessionInfo, TheFirstGetterAfterLoginReadsEverything) {
  LogIn();
  // Dropping the login's own calls leaves what the first getter sends. One getter triggers the
  // four requests, and the values checked further down come from that single load.
  Server().Calls.clear();
  EXPECT_EQ(session->SPVersion(), "7.5.1");
  EXPECT_THAT(Server().Names(), ElementsAre("GetInfo SPVERSION", "GetInfo SPFULLINFO",
                                            "GetInfo MYEXEPATH", "GetInfo ACCOUNTADMOPTIONS"));
  // Index 0 of a recorded GetInfo call is the command name, so the caller's arguments start at 1.
  const FakeCall exe = Server().CallsOf("GetInfo MYEXEPATH")[0];
  EXPECT_EQ(VarToStr(exe.Values[2]), "J3.exe");
  EXPECT_FALSE(VarToStr(exe.Values[1]).empty());
  EXPECT_TRUE(VarIsNull(exe.Values[3]));

  EXPECT_EQ(session->ServerType(), dstMSSQL);
  EXPECT_EQ(session->GetServerTypeName(), "dstMSSQL");
  EXPECT_EQ(session->UserId(), "u17");
  EXPECT_EQ(session->UserFullName(), RU("Иванов И.И."));
  EXPECT_EQ(session->GetDbmsText(), "SQL 15");
  EXPECT_EQ(session->AppName(), RU("Склад"));
  EXPECT_EQ(session->LoginName(), "ivanov");  // the server's spelling wins
  EXPECT_FALSE(session->ConfigVersioning());
  EXPECT_EQ(session->GetRightsWord(), 0);
  EXPECT_EQ(Count("GetInfo SPVERSION"), 1u);  // read once per login

  // A new connect reads again; without a connection the last values stay.
  Connect();
  // Connecting marks the loaded values as out of date, and this getter loads them again, which
  // takes the count to 2. After the disconnect below the count stays there.
  EXPECT_EQ(session->UserId(), "u17");
  EXPECT_EQ(Count("GetInfo SPVERSION"), 2u);
  session->Disconnect();
  EXPECT_EQ(session->UserFullName(), RU("Иванов И.И."));
  EXPECT_EQ(Count("GetInfo SPVERSION"), 2u);
}

TEST_F(SessionInfo, TheSettingsProfileOnlyWithoutAClientId) {
  Server().OnInfo("GET_SETTINGS_PROFILE", [](const std::vector<Variant>&) -> Variant {
    throw Exception("unknown command");
  });
  LogIn();  // with a client id
  session->LoadSessionInfo();
  EXPECT_EQ(Count("GetInfo GET_SETTINGS_PROFILE"), 0u);
  // Repeating the pre-login step with an empty client id replaces the "APP-ID" that LogIn gave.
  // Only then does loading ask for the settings profile.
  session->PreLoginStep(Variant("admin"), Variant("pc"), Variant("TEST"), false, "");
  session->LoadSessionInfo();  // its failure is ignored
  EXPECT_EQ(Count("GetInfo GET_SETTINGS_PROFILE"), 1u);
  Server().OnInfo("GET_SETTINGS_PROFILE",
                  [](const std::vector<Variant>&) { return Variant("p1"); });
  session->LoadSessionInfo();
  EXPECT_EQ(session->SettingsProfile(), "p1");
}

TEST_F(SessionInfo, FullInfoFields) {
  // A filled Error means the load must fail with that text; otherwise the four values must match.
  // In the third row "z" is the seventh field and becomes the login name, and the eighth, "extra",
  // is ignored.
  struct Case {
    std::string Text;
    TDraskServerType Type;
    std::string UserId, FullName, Login, Error;
  } cases[] = {
      {"1|0|u", dstOracle, "u", "", "", ""},  // missing fields read as empty
      {"3", dstDB2, "", "", "", ""},
      {"0|0|a\"b|\"c|x|y|z|extra", dstMSSQL, "a\"b", "\"c", "z", ""},  // quotes mean nothing
      {"x|0", dstMSSQL, "", "", "", "'x' is not a valid integer value"},
      {"x1|0", dstMSSQL, "", "", "", "'x1' is not a valid integer value"},  // decimal only
      {"0x1|0", dstMSSQL, "", "", "", "'0x1' is not a valid integer value"},
      {"", dstMSSQL, "", "", "", "'' is not a valid integer value"},
      {"4|0", dstMSSQL, "", "", "", RU("Неизвестный тип сервера баз данных: 4")},
  };
  LogIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    fullInfo = c.Text;
    // Connecting again makes the session forget what it loaded, so the next getter parses this
    // case's text.
    Connect();
    if (!c.Error.empty()) {
      EXPECT_EQ(ErrorOf([&] { session->ServerType(); }), c.Error);
      EXPECT_FALSE(session->SessionInfoLoaded());  // the next getter tries again
      // A failed load is not remembered as done. UserId therefore starts over from SPVERSION,
      // adding exactly one request, and raises the same error instead of returning a half-filled
      // value.
      const size_t asked = Count("GetInfo SPVERSION");
      EXPECT_EQ(ErrorOf([&] { session->UserId(); }), c.Error);
      EXPECT_EQ(Count("GetInfo SPVERSION"), asked + 1);
      continue;
    }
    EXPECT_EQ(session->ServerType(), c.Type);
    EXPECT_EQ(session->UserId(), c.UserId);
    EXPECT_EQ(session->UserFullName(), c.FullName);
    EXPECT_EQ(session->LoginName(), c.Login);
  }
}

TEST_F(SessionInfo, ApplicationModeNeedsVersioningAndTheExactCode) {
  // The mode comes from the application code only when the versioning field is "1". "TEST" gives 2
  // with "1" but 0 with "0" or "2", and "test" gives 0 because letter case counts.
  struct Case {
    std::string Versioning, AppCode;
    int Mode;
  } cases[] = {{"1", "DRASK", 1}, {"1", "TEST", 2},  {"1", "PRODUCTION", 3}, {"1", "STABLE", 4},
               {"1", "test", 0},  {"1", "OTHER", 0}, {"0", "TEST", 0},       {"2", "TEST", 0}};
  LogIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.AppCode + " " + c.Versioning);
    fullInfo = "0|" + c.Versioning + "|u|n|d|a|l";
    // The pre-login step supplies the application code and the load supplies the versioning flag,
    // so the load has to come second for the mode to use both.
    session->PreLoginStep(Variant("admin"), Variant("pc"), Variant(c.AppCode), false, "X");
    session->LoadSessionInfo();
    EXPECT_EQ(session->AppMode(), c.Mode);
    // Mode 0 is shown as an empty text, not as "0".
    EXPECT_EQ(session->GetAppModeText(), c.Mode ? std::to_string(c.Mode) : "");
    EXPECT_EQ(session->ConfigVersioning(), c.Versioning == "1");
  }
}

TEST_F(SessionInfo, RightsAndTheDateLock) {
  Server().On("Login", [](std::vector<Variant>&) { return VarArrayOf({Variant(1), Variant(0)}); });
  // 0x8000 is the date lock and 0x4 an administrator right, together 0x8004. The test for 0x2
  // fails because 0x8004 & 0x2 is 0.
  rights = Variant(int32_t(0x8000 | 0x4));
  LogIn();
  // Past the half hour of 1800000 ticks, so the locked work date asks the server at its first
  // reading instead of waiting.
  session->Ticks = 5000000;
  EXPECT_EQ(session->GetRightsWord(), 0x8004);
  EXPECT_TRUE(session->IsDateLocked());
  EXPECT_FALSE(session->FixedWorkDate());  // the lock takes the server's date
  EXPECT_EQ(session->WorkDate(), EncodeDate(2030, 5, 6));
  const auto sent = Server().CallsOf("GetInfo SET_WORKDATE");
  // The date taken from the server is also sent back to it, as a whole day number without the
  // 0.75.
  EXPECT_EQ(sent.back().Values[1].AsInteger(), int32_t(EncodeDate(2030, 5, 6)));

  EXPECT_TRUE(session->HasAdminRights(0x4));
  EXPECT_FALSE(session->HasAdminRights(0x2));
  EXPECT_EQ(ErrorOf([&] { session->RequireAdminRights(0x2); }),
            RU("#EНедостаточно административных прав."));
  session->RequireAdminRights(0x4);

  rights = Variant::Null();  // Null counts as 0
  session->LoadSessionInfo();
  EXPECT_EQ(session->GetRightsWord(), 0);
  EXPECT_FALSE(session->IsDateLocked());
  // A value above the signed range is taken bit for bit, so 0xFFFFFFFF reads as -1 instead of
  // raising a range error.
  rights = Variant(uint32_t(0xFFFFFFFFu));  // the whole 32-bit word
  session->LoadSessionInfo();
  EXPECT_EQ(session->GetRightsWord(), -1);
}

TEST_F(SessionInfo, TheWorkDateUnderTheDateLockAsksEveryHalfHour) {
  rights = Variant(int32_t(0x8000));
  LogIn();
  session->Ticks = 1000;
  session->LoadSessionInfo();
  // Counted after the load, so that time requests made during login or loading do not disturb the
  // differences checked below.
  const size_t start = Count("GetInfo SP_TIME");
  auto asked = [&] { return Count("GetInfo SP_TIME") - start; };
  session->WorkDate();  // the tick count is still below the half hour: nothing asked
  EXPECT_EQ(asked(), 0u);
  // The last request counts as tick 0, so 1800001 is the first value more than 1800000 past it.
  // This request makes 1800001 the new starting point.
  session->Ticks = 1800001;
  session->WorkDate();
  EXPECT_EQ(asked(), 1u);
  session->Ticks = 1800001 + 1800000;  // not more than the half hour
  session->WorkDate();
  EXPECT_EQ(asked(), 1u);
  // Now 3600002 - 1800001 = 1800001, one more than the half hour, where the step before gave
  // exactly 1800000 and did not ask.
  session->Ticks += 1;
  session->WorkDate();
  EXPECT_EQ(asked(), 2u);
  // 10 is below the last request's 3600002. A smaller tick count has to lead to a new request, or
  // the date could stay stale for as long as the counter needs to climb back.
  session->Ticks = 10;  // the tick count wrapped
  session->WorkDate();
  EXPECT_EQ(asked(), 3u);

  session->Disconnect();  // without a connection the lock cannot ask: today
  EXPECT_EQ(session->WorkDate(), Date());
  // The stored date is still the one from the last server reply. The reading just above returned
  // today without storing it, which is why fixing the date brings back 6 May 2030.
  session->SetFixedWorkDate(true);  // a fixed date is the stored one
  EXPECT_EQ(session->WorkDate(), EncodeDate(2030, 5, 6));
  EXPECT_EQ(asked(), 3u);
}

TEST_F(SessionInfo, SettingTheWorkDate) {
  std::vector<std::string> order;
  TJ3SessionListener listener;
  listener.OnWorkDateChange = [&](TJ3Session* sender) {
    EXPECT_EQ(sender, session.get());
    order.push_back("listener");
  };
  session->AddListener(&listener);
  session->OnWorkDateChange = [&](TJ3Session*) { order.push_back("event"); };
  LogIn();
  // Login may send a work date of its own, so later counts are compared with this one.
  const size_t before = Count("GetInfo SET_WORKDATE");

  const TDateTime today = session->WorkDate();
  // The time of day is cut off before comparing, so half a day later is still the same date: no
  // request goes out and no listener is told.
  session->SetWorkDate(today + 0.5);  // the same day: nothing
  EXPECT_EQ(Count("GetInfo SET_WORKDATE"), before);
  EXPECT_TRUE(order.empty());

  // A real change stores the whole day, sends it as an integer, and then tells the listeners
  // before the session's own event.
  session->SetWorkDate(EncodeDate(2031, 1, 2) + 0.3);
  EXPECT_EQ(session->WorkDate(), EncodeDate(2031, 1, 2));
  EXPECT_EQ(Count("GetInfo SET_WORKDATE"), before + 1);
  const FakeCall sent = Server().CallsOf("GetInfo SET_WORKDATE").back();
  EXPECT_EQ(sent.Types[1], varInteger);
  EXPECT_EQ(sent.Values[1].AsInteger(), int32_t(EncodeDate(2031, 1, 2)));
  EXPECT_THAT(order, ElementsAre("listener", "event"));

  // A server that refuses the date does not stop the change.
  Server().OnInfo("SET_WORKDATE",
                  [](const std::vector<Variant>&) -> Variant { throw Exception("no"); });
  session->SetWorkDate(EncodeDate(2031, 1, 3));
  EXPECT_EQ(session->WorkDate(), EncodeDate(2031, 1, 3));

  // Not-a-number and values far outside the date range are refused. -1e9 would still fit a 32-bit
  // integer, so the limit is that of dates and not of the integer type.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), 1e12, -1e9})
    EXPECT_THROW(session->SetWorkDate(bad), EConvertError);
  // Both hooks refer to locals of this test, while the session belongs to the fixture and lives
  // longer, so they are taken off before the locals go.
  session->OnWorkDateChange = nullptr;
  session->RemoveListener(&listener);

  session->SetFixedWorkDate(false);  // neither fixed nor locked: today
  EXPECT_EQ(session->WorkDate(), Date());
}

TEST_F(SessionInfo, FlagsReadOnce) {
  Variant readOnly;
  Server().OnInfo("USERREADONLY", [&](const std::vector<Variant>&) { return readOnly; });
  LogIn();
  EXPECT_TRUE(session->MessagesDisabled());
  EXPECT_TRUE(session->MessagesDisabled());
  EXPECT_EQ(Count("GetInfo MESSAGESDISABLED"), 1u);
  // Loading the session information forgets the cached flag, so the next reading asks the server a
  // second time.
  session->LoadSessionInfo();
  session->MessagesDisabled();
  EXPECT_EQ(Count("GetInfo MESSAGESDISABLED"), 2u);

  // Only true, the text "1" and the number 1 mean read-only. Null, 2 and the text "true" do not,
  // so this is stricter than an ordinary conversion to Boolean.
  struct Case {
    Variant Reply;
    bool ReadOnly;
  } cases[] = {{Variant::Null(), false}, {Variant(true), true},   {Variant(false), false},
               {Variant("1"), true},     {Variant("0"), false},   {Variant(1), true},
               {Variant(2), false},      {Variant("true"), false}};
  for (const Case& c : cases) {
    readOnly = c.Reply;
    // Reads the flag afresh for each case; IsReadOnly alone would return the cached one.
    session->LoadUserReadOnly();
    EXPECT_EQ(session->IsReadOnly(), c.ReadOnly);
  }
  const size_t asked = Count("GetInfo USERREADONLY");
  session->IsReadOnly();
  EXPECT_EQ(Count("GetInfo USERREADONLY"), asked);
  session->SetOrg("2", false);  // an organisation change reads it again
  session->IsReadOnly();
  EXPECT_EQ(Count("GetInfo USERREADONLY"), asked + 1);
  EXPECT_FALSE(session->ReadOnlyEnforced());
}

TEST_F(SessionInfo, GroupsAndTransactions) {
  Server().OnInfo("USERINGROUP", [](const std::vector<Variant>& a) {
    return Variant(VarToStr(a[1]) == "g1" ? "1" : "0");
  });
  bool active = false;
  Server().OnInfo("TRANSACTION.ACTIVE",
                  [&](const std::vector<Variant>&) { return Variant(active); });
  LogIn();
  EXPECT_TRUE(session->UserInGroup("g1"));
  EXPECT_FALSE(session->UserInGroup("g2"));
  Server().Calls.clear();
  session->BeginTrans();
  active = true;
  EXPECT_TRUE(session->InTransaction());
  session->Commit();
  // A rollback right after a commit is still sent, so the session leaves it to the server to judge
  // whether a transaction is open.
  session->Rollback();
  EXPECT_THAT(Server().Names(),
              ElementsAre("GetInfo TRANSACTION.START", "GetInfo TRANSACTION.ACTIVE",
                          "GetInfo TRANSACTION.COMMIT", "GetInfo TRANSACTION.ROLLBACK"));
  for (const FakeCall& c : Server().Calls)
    EXPECT_THAT(c.Types, ElementsAre(varOleStr, varNull, varNull, varNull));
}

// Adds a server that remembers its organisation: SETORG stores it and ORGNAME reports it, so a
// switch shows in the session's next reading of the name.
struct Organisations : SessionInfo {
  std::string org = "A";
  Organisations() {
    Server().OnInfo("SETORG", [this](const std::vector<Variant>& a) {
      org = VarToStr(a[1]);
      return Variant::Null();
    });
    Server().OnInfo("ORGNAME", [this](const std::vector<Variant>&) {
      return VarArrayOf({Variant(org), Variant("Org " + org), Variant(2)});
    });
  }
  // The SETORG calls as "org/flag".
  std::vector<std::string> Switches() {
    std::vector<std::string> out;
    for (const FakeCall& c : Server().CallsOf("GetInfo SETORG"))
      out.push_back(VarToStr(c.Values[1]) + "/" + VarToStr(c.Values[2]));
    return out;
  }
};

TEST_F(Organisations, OrgNameReplies) {
  LogIn();
  // The result is true only when the third element is 2. With 1, or with no third element, it is
  // false but the id and name are still stored; Null empties both.
  struct Case {
    Variant Reply;
    bool Result;
    std::string Id, Name;
  } cases[] = {
      {VarArrayOf({Variant(5), Variant("Five"), Variant(2)}), true, "5", "Five"},
      {VarArrayOf({Variant(5), Variant("Five"), Variant(1)}), false, "5", "Five"},
      {VarArrayOf({Variant(5), Variant("Five")}), false, "5", "Five"},
      {Variant::Null(), false, "", ""},
  };
  for (const Case& c : cases) {
    Variant reply = c.Reply;
    Server().OnInfo("ORGNAME", [reply](const std::vector<Variant>&) { return reply; });
    EXPECT_EQ(session->LoadOrgName(), c.Result);
    EXPECT_EQ(session->OrgId(), c.Id);
    EXPECT_EQ(session->OrgName(), c.Name);
  }
}

TEST_F(Organisations, ContextsNestAndRestore) {
  LogIn();
  EXPECT_TRUE(session->LoadOrgName());
  EXPECT_EQ(session->OrgId(), "A");

  // Entering a context remembers the organisation to return to and switches with flag 1. Leaving C
  // goes back to B with flag 1, as one context is still open, and leaving B goes back to A with
  // flag 0.
  session->BeginContext("B");
  session->BeginContext("C");
  EXPECT_EQ(session->OrgId(), "C");
  EXPECT_EQ(session->ContextDepth(), 2u);
  session->EndContext();  // back to B, still inside a context
  session->EndContext();  // back to A, the outermost: a plain switch
  EXPECT_EQ(session->OrgId(), "A");
  EXPECT_THAT(Switches(), ElementsAre("B/1", "C/1", "B/1", "A/0"));
  // The depth grows even without a switch, so that the matching EndContext has an entry to remove.
  session->BeginContext("A");  // the current one: pushed, nothing sent either way
  EXPECT_EQ(session->ContextDepth(), 1u);
  session->EndContext();
  EXPECT_EQ(Switches().size(), 4u);
  EXPECT_EQ(session->ContextDepth(), 0u);
  EXPECT_EQ(ErrorOf([&] { session->EndContext(); }), "List index out of bounds (-1)");
  // Called once more to check the exception's type. It also shows that the first failure left the
  // empty stack as it was.
  EXPECT_THROW(session->EndContext(), EStringListError);
}

}  // namespace
