// The session's client datasets against a real zarvo-appserver over
// loopback: the provider calls through the session, the datasets' fetches,
// statements and applied changes, and the providers given back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "foundation/language_dictionary.h"
#include "logged_in_session.h"
#include "packet_engine/tests/packet_reading.h"
#include "platform/bcd.h"
#include "platform/db/blob_fields.h"
#include "platform/date_time.h"
#include "session/display_labels.h"
#include "session/session_app_server.h"
#include "session/session_datasets.h"
#include "session/session_unit.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::EndsWith;

constexpr int32_t kMetaData = 1;

class SessionDatasetsE2E : public LoggedInSession {
 protected:
  void SetUp() override {
    StartSessionUnit();
    LoggedInSession::SetUp();
  }
  // A statement as the SQL console sends it: the reply's code, and its message.
  static int32_t Exec(TAdminCDS& adm, const std::string& sql, std::string* message = nullptr) {
    // The request is an array of command, SQL text and Null. In the reply, element 0 is the code
    // and element 3 the message; the tests below meet 0 for a statement that is done, 1 for a
    // result set left on the provider and -1 for an SQL error. A reply that is no array counts as
    // 1 with an empty message.
    const Variant r = adm.DataRequest(VarArrayOf({Variant("EXECSQL"), Variant(sql), Variant::Null()}));
    if (message) *message = VarIsArray(r) ? VarToStr(VarArrayGet(r, {3})) : std::string();
    return VarIsArray(r) ? VarArrayGet(r, {0}).AsInteger() : 1;
  }
  // The provider rows of the journal, once the server has stopped.
  std::vector<std::string> ProviderLifecycle() {
    // Disconnecting and stopping first lets the rows about the end of the session reach the
    // journal. Datasets must be destroyed before this call, which is why the tests keep them in an
    // inner block: they give their providers back through the session.
    Session->Disconnect();
    Server.Stop();
    std::vector<std::string> out;
    for (const JournalRow& row : Server.Journal("provider")) out.push_back(row.Name + " " + row.Detail);
    return out;
  }
  size_t Invocations(const std::string& method) { return Server.Journal("invoke", method).size(); }
};

TEST_F(SessionDatasetsE2E, TheProviderCallsGoThroughTheSessionAndSurviveAReconnect) {
  TJ3SessionAppServer server(*Session);
  IAppServer& as = server;
  // Asks for one packet with no row limit (-1) and unpacks it; recs returns the number of rows in
  // it.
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
  // The select leaves its result set on the provider, where fetch then collects it.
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
  // The old provider name belonged to the closed connection, so a new one is asked for; the server
  // object made before the reconnect is used as it is.
  adm = Session->NewAdminProvider().AsString();
  as.AS_DataRequest(adm, VarArrayOf({Variant("EXECSQL"), Variant("select count(*) from t"), Variant::Null()}));
  EXPECT_EQ(fetch(adm, recs).Fixed<int32_t>(0, "count(*)"), 2);
  Session->FreeProvider(adm);
}

TEST_F(SessionDatasetsE2E, ASelectOf2500RowsArrivesInThreePacketsAndReadsBackExactly) {
  {
    TAdminCDS adm(nullptr, Session.get());
    std::string message;
    ASSERT_EQ(Exec(adm, "create table goods(id integer primary key, name varchar(60), photo blob, made date, "
                        "price decimal(12,2))", &message), 0) << message;
    // A row's values can be worked out again from its number. Row 7 has a photo of 7 % 5 = 2 zero
    // bytes, the date 2024-01-07 and the price 21.07; row 5 has an empty photo. Even rows hold 00
    // ff 7f 80, which would be cut if blobs were handled as zero-ended text.
    ASSERT_EQ(Exec(adm, RU("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2500) "
                           "insert into goods select i, 'Товар «Ёлочка» №' || i, "
                           "case i % 2 when 0 then x'00ff7f80' else zeroblob(i % 5) end, "
                           "date('2023-12-31', '+' || i || ' days'), printf('%d.%02d', i * 3, i % 100) from n"),
                   &message), 0);
    EXPECT_EQ(message, "(2500 row(s) affected)");
    // Stored before the dataset opens, so that the price field can take its label from here; only
    // the part before ^ is shown.
    Exec(adm, RU("insert into ss_field_labels values('goods', 'price', 'Цена^L=PRICE[1[N')"));

    ASSERT_EQ(Exec(adm, "select * from goods order by id"), 1) << "a result set waits on the provider";
    EXPECT_EQ(adm.PacketRecords(), 1000);
    adm.Open();
    EXPECT_EQ(adm.RecordCount(), 1000) << "one packet at a time";
    TField* price = adm.FieldByName("price");
    EXPECT_EQ(price->DisplayLabel(), RU("Цена"));
    EXPECT_EQ(price->MetaKind(), fmkNumber);

    int id = 0;
    // Next fetches another packet when the loaded rows run out. 2500 rows make packets of 1000,
    // 1000 and 500, and the short last one ends the fetching without a fourth call.
    for (adm.First(); !adm.Eof(); adm.Next()) {
      ++id;
      SCOPED_TRACE(id);
      ASSERT_EQ(adm.FieldByName("id")->AsInteger(), id);
      EXPECT_EQ(adm.FieldByName("name")->AsString(), RU("Товар «Ёлочка» №") + std::to_string(id));
      // The length is given because the text starts with a zero byte and would otherwise be empty.
      EXPECT_EQ(adm.FieldByName("photo")->AsString(),
                id % 2 == 0 ? std::string("\x00\xff\x7f\x80", 4) : std::string(size_t(id % 5), '\0'));
      EXPECT_EQ(adm.FieldByName("made")->AsDateTime(), EncodeDate(2023, 12, 31) + id);
      // Pads as %02d does in the SQL: 107 gives 321.07, where plain joining would give 321.7.
      const std::string cents = (id % 100 < 10 ? "0" : "") + std::to_string(id % 100);
      EXPECT_EQ(BcdToStr(price->AsBCD(), '.'), BcdToStr(StrToBcd(std::to_string(id * 3) + "." + cents, '.'), '.'));
    }
    EXPECT_EQ(id, 2500);
    EXPECT_TRUE(adm.AllRecordsFetched());
  }
  EXPECT_EQ(Invocations("AS_GetRecords"), 3u);
  // The login's own probe of the session kind takes the first and gives it back.
  EXPECT_THAT(ProviderLifecycle(), ElementsAre("adm1 new admin", "adm1 freed", "adm2 new admin", "adm2 freed"));
}

TEST_F(SessionDatasetsE2E, StatementsAnswerRowsAffectedAndTheServersErrorText) {
  TAdminCDS adm(nullptr, Session.get());
  Exec(adm, "create table t(id integer primary key, name varchar(20))");
  Exec(adm, "insert into t values(1, 'a'), (2, 'b')");
  std::string message;
  EXPECT_EQ(Exec(adm, RU("update t set name = 'ё' where id = 2"), &message), 0);
  EXPECT_EQ(message, "(1 row(s) affected)");
  // The misspelt st stops SQLite's parser: the code is -1, the message is SQLite's own, and the
  // row keeps its value, as the last check shows.
  EXPECT_EQ(Exec(adm, "update t st name = 1", &message), -1);
  EXPECT_EQ(message, "near \"st\": syntax error");
  EXPECT_EQ(DataValue("select name from t where id = 2"), "ё");
}

TEST_F(SessionDatasetsE2E, AppliedChangesReachSqliteAndARefusedRowStopsWithTheServersText) {
  {
    TAdminCDS adm(nullptr, Session.get());
    Exec(adm, RU("create table staff(id integer primary key, name varchar(30), born date, salary decimal(10,2));"
                 "insert into staff values(1, 'Анна', '1990-01-02', 1000.5), (2, 'Борис', '1985-06-07', 2000),"
                 "(3, 'Вера', '1999-12-31', 3000.25)"));
    ASSERT_EQ(Exec(adm, "select * from staff order by id"), 1);
    adm.Open();
    ASSERT_EQ(adm.RecordCount(), 3);
    adm.First();
    // Four changes wait in the dataset until ApplyUpdates: row 1 edited, row 4 appended, row 2
    // deleted, and row 3 moved to id 1, which row 1 still has.
    adm.Edit();
    adm.FieldByName("name")->SetAsString(RU("Анна Петровна"));
    adm.Post();
    adm.AppendRecord({4, RU("Глеб"), VarFromDateTime(EncodeDate(2000, 1, 1)), Variant::Null()});
    ASSERT_TRUE(adm.Locate("id", Variant(2), {}));
    adm.Delete();
    ASSERT_TRUE(adm.Locate("id", Variant(3), {}));
    adm.Edit();
    adm.FieldByName("id")->SetAsInteger(1);  // the key is taken
    adm.FieldByName("name")->SetAsString("twin");
    adm.Post();

    std::vector<std::string> refused;
    // Called for a refused change with ds showing that row, so the name read is the edited twin.
    // raCancel drops the change from the dataset.
    adm.OnReconcileError = [&](TClientDataSet* ds, EReconcileError& e, TUpdateKind, TReconcileAction& action) {
      refused.push_back(ds->FieldByName("name")->AsString() + ": " + e.Message());
      action = raCancel;
    };
    // -1 sets no limit on errors, so the three good changes are saved although the fourth is
    // refused; the result is the number of errors.
    EXPECT_EQ(adm.ApplyUpdates(-1), 1);
    EXPECT_THAT(refused, ElementsAre("twin: UNIQUE constraint failed: staff.id"));
  }
  EXPECT_EQ(DataValue("select name from staff where id = 1"), "Анна Петровна");
  EXPECT_EQ(DataValue("select name || ' ' || born from staff where id = 4"), "Глеб 2000-01-01");
  EXPECT_EQ(DataValue("select count(*) from staff where id = 2"), "0");
  EXPECT_EQ(DataValue("select name from staff where id = 3"), "Вера");

  // The administrative dataset's own handler stops the caller with the server's words.
  TAdminCDS adm(nullptr, Session.get());
  // No OnReconcileError is set this time, so the refusal raises out of ApplyUpdates.
  ASSERT_EQ(Exec(adm, "select * from staff order by id"), 1);
  adm.Open();
  adm.AppendRecord({1, "again", Variant::Null(), Variant::Null()});
  try {
    adm.ApplyUpdates(-1);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "UNIQUE constraint failed: staff.id");
  }
}

TEST_F(SessionDatasetsE2E, QueriesEntitiesAndTheDictionaryFreeEveryProvider) {
  {
    TAdminCDS adm(nullptr, Session.get());
    Exec(adm, RU("insert into ss_dictionary values('EN', 'L_SAVE', 'Save'), ('RU', 'L_SAVE', 'Сохранить')"));
    Exec(adm, "create table t(id integer primary key, name varchar(20)); insert into t values(1, 'a'), (2, 'b')");

    // Declared after adm and so destroyed before it: prv6 is freed ahead of adm2 in the list
    // below.
    TJ3ClientDataset ds(nullptr, Session.get());
    ds.LoadFromQuery("ss_load_dictionary", VarArrayOf({Variant("LANGLABEL")}), VarArrayOf({Variant("RU")}));
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("CAPTION")->AsString(), RU("Сохранить"));

    // Loading again frees the provider of the previous load before a new one is made, as prv3 and
    // prv4 show.
    ds.LoadFromEntity("t", Date(), "", "");
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_FALSE(ds.ReadOnly());

    ds.RunQuery("select count(*) as n from t");
    EXPECT_EQ(ds.FieldByName("n")->AsInteger(), 2);
    ds.RunQuery("select max(id) as m from t");
    EXPECT_EQ(ds.FieldByName("m")->AsInteger(), 2) << "a second query on an open dataset shows its own result";

    // The language dictionary reads its captions through a session dataset.
    LanguageDictionary().Load(Session.get(), "RU");
    std::string caption;
    EXPECT_TRUE(LanguageDictionary().Find("L_SAVE", caption));
    EXPECT_EQ(caption, RU("Сохранить"));
    // The dictionary is shared by the whole test program, so its captions must not stay behind for
    // other tests.
    LanguageDictionary().Clear();
  }
  // The adm and prv names are numbered in one sequence, and each has one line for new and one for
  // freed.
  EXPECT_THAT(ProviderLifecycle(),
              ElementsAre("adm1 new admin", "adm1 freed", "adm2 new admin",
                          "prv3 new stored query ss_load_dictionary", "prv3 freed", "prv4 new list t", "prv4 freed",
                          "prv5 new query", "prv5 freed", "prv6 new query", "prv7 new stored query ss_load_dictionary",
                          "prv7 freed", "prv6 freed", "adm2 freed"));
}

TEST_F(SessionDatasetsE2E, ADatasetSurvivesAReconnect) {
  TJ3ClientDataset ds(nullptr, Session.get());
  ds.RunQuery("select 1 as n");
  EXPECT_EQ(ds.FieldByName("n")->AsInteger(), 1);
  Session->Disconnect();
  Login();  // a new connection object
  // The provider that ds used belonged to the closed connection, so this call has to get another
  // through the new one.
  ds.RunQuery("select 2 as n");
  EXPECT_EQ(ds.FieldByName("n")->AsInteger(), 2);
}

TEST_F(SessionDatasetsE2E, RowsTravelToTemporaryTablesInBatches) {
  TAdminCDS adm(nullptr, Session.get());
  Exec(adm, "create table src(id integer primary key, name varchar(20), big bigint)");
  // The largest big is 1200 * 10000000000 = 12000000000000, beyond 32 bits. The sum checked below
  // is 1200 * 1201 / 2 = 720600 times 10000000000.
  Exec(adm, "with recursive n(i) as (select 1 union all select i + 1 from n where i < 1200) "
            "insert into src select i, 'n' || i, i * 10000000000 from n");
  TJ3ClientDataset ds(nullptr, Session.get());
  ds.RunQuery("select * from src order by id");
  const size_t before = Invocations("SaveData");
  EXPECT_EQ(ds.SaveToTempST2("batch", "", VarArrayOf({Variant("ID"), Variant("big")}), true, 7,
                             VarArrayOf({Variant("KIND")}), VarArrayOf({Variant(int32_t(ftString))}),
                             VarArrayOf({Variant(10)}), VarArrayOf({Variant("c")})),
            0);
  EXPECT_EQ(Invocations("SaveData") - before, 3u) << "at 500, at 1000 and at the end";

  TJ3ClientDataset check(nullptr, Session.get());
  // SQLite shows a temporary table only to the connection that made it, so this dataset has to use
  // the same session, and a read of the data file from outside would not find the table. KIND and
  // TAG are not columns of src: their values c and 7 come from the call.
  check.RunQuery("select count(*) as n, sum(big) as s, min(KIND) as k, max(TAG) as t from temp.batch");
  EXPECT_EQ(check.FieldByName("n")->AsInteger(), 1200) << "only the first batch recreates the table";
  EXPECT_EQ(check.FieldByName("s")->AsString(), "7206000000000000");
  EXPECT_EQ(check.FieldByName("k")->AsString(), "c");
  EXPECT_EQ(check.FieldByName("t")->AsInteger(), 7);

  EXPECT_EQ(ds.SaveToTempST("whole", Variant(), true, 3), 1200) << "the server's count";
  check.RunQuery("select count(*) as n from temp.whole");
  EXPECT_EQ(check.FieldByName("n")->AsInteger(), 1200);
}

}  // namespace
