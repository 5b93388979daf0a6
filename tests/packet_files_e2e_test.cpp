// Packet files and temporary tables against a real zarvo-appserver: a
// query's result written packet by packet into one file, the file sent in
// chunks into a temporary table, and a dataset copied there in batches.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "logged_in_session.h"
#include "packet_engine/packet_variant.h"
#include "platform/tests/scratch_folder.h"
#include "session/local_datasets.h"
#include "session/operation_manager.h"
#include "session/packet_files.h"
#include "session/session_unit.h"

namespace {

// Saves labelled queries to packet files, loads such files or a dataset into temporary tables, and
// checks both the record counts and how many server calls the work took. The base class logs in
// first; SetUp then fills a table of 1500 rows and stores the queries that the tests name by
// label. Temporary tables are counted through the same session that made them, and progress
// comments are gathered in steps through a hook on the shared operation manager.
class PacketFilesE2E : public LoggedInSession {
 protected:
  void SetUp() override {
    StartSessionUnit();
    LoggedInSession::SetUp();
    adm = Session->NewAdminProvider().AsString();
    ExecSql(adm, "create table big(id integer primary key, name varchar(20))");
    // The recursion stops once i reaches 1500, so the ids run from 1 to 1500 and the last name is
    // 'row 1500'.
    ExecSql(adm,
            "insert into big(id, name) with recursive n(i) as (select 1 union all select i + 1 from n where i < 1500) "
            "select i, 'row ' || i from n");
    ExecSql(adm, "insert into ss_query(LABEL, SQLTEXT) values('big_all', 'select * from big order by id'), "
                 "('big_600', 'select * from big where id <= 600'), ('big_none', 'select * from big where id < 0')");
    OperationManager().OnStep = [this](TObject*, const std::string& comment, bool) { steps.push_back(comment); };
  }
  // The hook captures this fixture, so it must be removed before the fixture is destroyed.
  void TearDown() override { OperationManager().OnStep = nullptr; }

  // A count through the session's own connection, where its temporary tables live.
  int64_t Count(const std::string& table) {
    // The text is pasted after "from", so callers may add a condition, as in "temp.T_BIG where TAG
    // = 7". The statement is run on the provider first, and GetRecords then collects its single
    // row.
    ExecSql(adm, "select count(*) as N from " + table);
    int32_t count = -1, recs = 0, options = 1;
    Variant params, owner;
    TClientDataSet ds(nullptr);
    ds.SetData(Session->GetRecords(AnsiToWide(adm), count, recs, options, u"", params, owner));
    return ds.Fields()->Fields(0)->AsLargeInt();
  }
  // Counts from the server's whole journal, so tests take a difference around the call they
  // measure.
  size_t Fetches() { return Server.Journal("invoke", "AS_GetRecords").size(); }
  // Binary mode keeps the packet bytes free of newline translation.
  std::string Bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

  std::string adm;
  std::vector<std::string> steps;
  ScratchFolder dir;
};

TEST_F(PacketFilesE2E, AQueryFileOf1500RecordsGoesBackInChunksOf900And600) {
  const std::string file = dir.Path() + "big.cds";
  const size_t before = Fetches();
  EXPECT_EQ(S_SaveQueryToCDSFile(*Session, "big_all", file, Null(), Null()), 1500);
  EXPECT_EQ(Fetches() - before, 3u);  // 600, 600, 300

  TClientDataSet whole(nullptr);
  whole.SetData(BytesToPacket(Bytes(file)));
  EXPECT_EQ(whole.RecordCount(), 1500);
  whole.Last();
  EXPECT_EQ(whole.FieldByName("name")->AsString(), "row 1500");

  steps.clear();
  EXPECT_EQ(S_SaveCDSFileToTempST(*Session, file, "T_BIG", 7, "big_all", Null(), Null()), 1500);
  // The comments carry the file name without its folder and a running total: 900, then 900 + 600 =
  // 1500.
  EXPECT_EQ(steps, (std::vector<std::string>{"big.cds 900", "big.cds 1500"}));
  // Only the first chunk recreated the table: it holds both.
  EXPECT_EQ(Count("temp.T_BIG"), 1500);
  EXPECT_EQ(Count("temp.T_BIG where TAG = 7"), 1500);
}

TEST_F(PacketFilesE2E, ExactlySixHundredAndAHeadAndMetadataFile) {
  const std::string file = dir.Path() + "six.cds";
  const size_t before = Fetches();
  // The first fetch comes back full with 600 records, which does not show that the data has ended,
  // so one more call is needed.
  EXPECT_EQ(S_SaveQueryToCDSFile(*Session, "big_600", file, Null(), Null()), 600);
  EXPECT_EQ(Fetches() - before, 2u);  // the second returns none
  TClientDataSet six(nullptr);
  six.SetData(BytesToPacket(Bytes(file)));
  EXPECT_EQ(six.RecordCount(), 600);

  // A result without records still gives a file that can be loaded. Counting T_NONE afterwards
  // proves the table was made, since a query on a missing table would fail.
  const std::string empty = dir.Path() + "none.cds";
  EXPECT_EQ(S_SaveQueryToCDSFile(*Session, "big_none", empty, Null(), Null()), 0);
  EXPECT_EQ(S_SaveCDSFileToTempST(*Session, empty, "T_NONE", 0, "", Null(), Null()), 0);
  EXPECT_EQ(Count("temp.T_NONE"), 0);  // the one chunk made the table
}

TEST_F(PacketFilesE2E, ADatasetGoesInBatchesOf300) {
  TCDS source(nullptr, Session.get());
  source.CreateStructure("[ID|N][NAME|S|10]");
  for (int i = 0; i < 650; ++i) source.AppendRecord({i, "x"});
  const size_t before = Server.Journal("invoke", "SaveData").size();
  EXPECT_EQ(SaveDataSetToTempST(*Session, source, "T_DS"), 650);
  // 650 records make batches of 300, 300 and 50, one SaveData call each.
  EXPECT_EQ(Server.Journal("invoke", "SaveData").size() - before, 3u);
  EXPECT_EQ(Count("temp.T_DS"), 650);
}

}  // namespace
