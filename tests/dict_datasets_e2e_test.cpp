// Dictionary datasets against a real zarvo-appserver: the parameter requests
// as the server's journal keeps them, and the list they give.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "logged_in_session.h"
#include "session/dataset_factory.h"
#include "session/dict_datasets.h"
#include "session/session_unit.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class DictDatasetsE2E : public LoggedInSession {
 protected:
  void SetUp() override {
    StartSessionUnit();
    LoggedInSession::SetUp();
    adm = Session->NewAdminProvider().AsString();
    ExecSql(adm, "create table goods(ID integer primary key, NAME varchar(20), A integer, U integer)");
    ExecSql(adm, "insert into goods values(1, 'tea', 1, 2), (2, 'coffee', 1, 3), (3, 'cocoa', 2, 3)");
    ds.reset(static_cast<TDictDataSet*>(CreateSessionDataSet("TDictDataSet", nullptr, Session.get())));
    ds->SetEntityLabelOID("goods");
  }
  // The data requests the journal kept since the last look.
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    const auto rows = Server.Journal("datarequest");
    for (size_t i = seen; i < rows.size(); ++i) out.push_back(rows[i].Detail);
    seen = rows.size();
    return out;
  }
  std::string adm;
  size_t seen = 0;
  std::unique_ptr<TDictDataSet> ds;
};

TEST_F(DictDatasetsE2E, TheRequestsAsTheServerGetsThem) {
  Requests();
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> requests;
    int records;
  } steps[] = {
      {"a bare filter on open", [&] { ds->Open(); }, {"FILTER=", "FILTERUSER="}, 3},
      {"(A = 1)", [&] { ds->SetFilter0Lev("A = 1"); },
       {"FILTERUSER=", "FILTER=(A = 1)", "FILTER=(A = 1)", "FILTERUSER="}, 2},
      {"the user's filter", [&] { ds->SetFilterUser("U = 3"); },
       {"FILTERUSER=U = 3", "FILTER=(A = 1)", "FILTER=(A = 1)", "FILTERUSER=U = 3"}, 1},
      {"the tree filter unchanged", [&] { ds->SetFilterTree(""); }, {}, 1},
      {"a tree filter", [&] { ds->SetFilterTree("ID > 1"); },
       {"FILTERTREE=ID > 1", "FILTERUSER=U = 3", "FILTER=(A = 1)", "FILTER=(A = 1)", "FILTERUSER=U = 3"}, 1},
      {"an order on a closed list", [&] {
         ds->Close();
         ds->SetServerOrder("NAME");
       },
       {"ORDER=NAME", "FILTERUSER=U = 3", "FILTER=(A = 1)", "FILTER=(A = 1)", "FILTERUSER=U = 3"}, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_THAT(Requests(), ElementsAreArray(s.requests));
    EXPECT_TRUE(ds->Active());
    EXPECT_EQ(ds->RecordCount(), s.records);
  }
  // A tree filter the server refuses leaves the one before.
  EXPECT_THROW(ds->SetFilterTree("NOSUCH = 1"), Exception);
  EXPECT_EQ(ds->FilterTree(), "ID > 1");
  EXPECT_THAT(Requests(), ElementsAre("FILTERTREE=NOSUCH = 1"));
}

TEST_F(DictDatasetsE2E, RecordCountFromTheServerOrHeldHere) {
  ds->SetFilter0Lev("A = 1");
  ds->Open();
  EXPECT_EQ(ds->ServerRecordCount(), 2);
  ExecSql(adm, "insert into SS_SWITCHES values('RECCOUNT_NULL', '1')");
  ds->SetPacketRecords(1);
  ds->Close();
  ds->Open();
  EXPECT_EQ(ds->ServerRecordCount(), ds->RecordCount());  // the rows fetched so far
  EXPECT_EQ(Requests().back(), "RECCOUNT");
}

}  // namespace
