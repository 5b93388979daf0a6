// The session's client datasets against a real zarvo-appserver over
// loopback: the provider calls through the session, the datasets' fetches,
// statements and applied changes, and the providers given back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "logged_in_session.h"
#include "packet_reading.h"
#include "session/session_app_server.h"

namespace {

using ::testing::ElementsAre;

constexpr int32_t kMetaData = 1;

class SessionDatasetsE2E : public LoggedInSession {
 protected:
  std::vector<std::string> ProviderLifecycle() {
    std::vector<std::string> out;
    for (const JournalRow& row : Server.Journal("provider")) out.push_back(row.Name + " " + row.Detail);
    return out;
  }
};

TEST_F(SessionDatasetsE2E, TheProviderCallsGoThroughTheSessionAndSurviveAReconnect) {
  TJ3SessionAppServer server(*Session);
  IAppServer& as = server;
  const auto fetch = [&](const std::string& provider, int32_t& recs) {
    int32_t count = -1, options = kMetaData;
    Variant params, owner;
    return ReadTestPacket(as.AS_GetRecords(provider, count, recs, options, "", params, owner));
  };
  std::string adm = Session->NewAdminProvider().AsString();
  Variant r = as.AS_DataRequest(adm, VarArrayOf({Variant("EXECSQL"), Variant("create table t(id integer primary key, "
                                                                               "name varchar(20))"),
                                                 Variant::Null()}));
  ASSERT_EQ(VarArrayGet(r, {0}).AsInteger(), 0) << VarToStr(VarArrayGet(r, {3}));
  as.AS_DataRequest(adm, VarArrayOf({Variant("EXECSQL"), Variant(RU("insert into t values(1, 'Ёж')")), Variant::Null()}));
  as.AS_DataRequest(adm, VarArrayOf({Variant("EXECSQL"), Variant("select * from t"), Variant::Null()}));
  int32_t recs = -1;
  TestPacket rows = fetch(adm, recs);
  ASSERT_EQ(recs, 1);
  EXPECT_EQ(rows.Text(0, "name"), RU("Ёж"));

  // A statement through AS_Execute.
  Variant params, owner;
  as.AS_Execute(adm, "insert into t values(2, 'b')", params, owner);
  EXPECT_EQ(DataValue("select name from t where id = 2"), "b");

  // A new connection: the same provider side reaches it.
  Session->Disconnect();
  Login();
  adm = Session->NewAdminProvider().AsString();
  as.AS_DataRequest(adm, VarArrayOf({Variant("EXECSQL"), Variant("select count(*) from t"), Variant::Null()}));
  EXPECT_EQ(fetch(adm, recs).Fixed<int32_t>(0, "count(*)"), 2);
  Session->FreeProvider(adm);
}

}  // namespace
