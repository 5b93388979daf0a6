// The session's query and utility operations against a real zarvo-appserver
// over loopback: SQL scripts, existence probes, stored queries and batches,
// counts, enumerations, server objects, the request router, locks between
// two sessions and the server log, checked in the server's data file and
// journal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/tests/error_of.h"
#include "platform/date_time.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "platform/version.h"
#include "server_process.h"
#include "server_users.h"
#include "transport/login_response.h"
#include "session/session.h"
#include "transport/wire_constants.h"

namespace {

using ::testing::HasSubstr;

// The clerk and the admin share this password; LogIn passes it for both.
constexpr char kPassword[] = "qu3ry-Pa55";

// The separators come as GO, go and a padded Go, and nothing follows the last insert, so the
// script loads only when the splitter ignores case and blanks and runs the tail. The trigger body
// has a semicolon inside, which must not end its batch. Prices 5, 12 and 20 are the base of the
// sums below: a MINP of 10 leaves coffee and cocoa, 12 + 20 = 32.
const char kSchema[] =
    "create table goods(id integer primary key, name varchar(60), price integer)\r\n"
    "GO\r\n"
    "insert into goods values(1, 'tea', 5), (2, 'coffee', 12), (3, 'cocoa', 20)\r\n"
    "go\r\n"
    "create view dear_goods as select * from goods where price > 10\r\n"
    "  Go  \r\n"
    "create trigger goods_stamp after update on goods begin select 1; end\r\n"
    "GO\r\n"
    "insert into ss_query(LABEL, SQLTEXT) values('goods_total', "
    "'select sum(price) as TOTAL, count(*) as N from goods where price > :MINP')\r\n"
    "GO\r\n"
    "insert into ss_query(LABEL, SQLTEXT) values('raise_prices', "
    "'update goods set price = price + :D where price > :MINP')\r\n"
    "GO\r\n"
    "insert into ss_query(LABEL, SQLTEXT) values('goods_count', 'select count(*) as N from goods')\r\n"
    "GO\r\n"
    "insert into ss_query(LABEL, SQLTEXT) values('price_on', "
    "'select price from goods where name = :NAME and :ONDATE is not null')\r\n"
    "GO\r\n"
    "insert into ss_enums(OID, LABEL) values(70, 'colours'), (71, 'nothing')\r\n"
    "GO\r\n"
    "insert into ss_enum_items values(70, 1, 'red'), (70, 5, 'green')\r\n";

class ServerQueriesE2E : public ::testing::Test {
 protected:
  // Users must be in the server's database before the login that needs them. GoogleTest builds a
  // new fixture for each test, so prices, tables and locks changed by one test are not seen by the
  // next.
  void SetUp() override {
    AddUserToServer(Server.DatabaseFile(), "admin", kPassword, {"--super-admin", "--full-name", "Anna Admin"});
    AddUserToServer(Server.DatabaseFile(), "clerk", kPassword, {"--full-name", "Carl Clerk"});
    Session = LogIn("admin");
    Session->ExecSQLScript(kSchema);
  }

  std::unique_ptr<TJ3Session> LogIn(const std::string& user) {
    return LogInToServer(Server.Port(), user, kPassword);
  }

  // What the journal recorded of the last call of a method: its arguments' kinds.
  std::string LastInvoke(const std::string& method) {
    // An empty text stands for a method that was not called, so the comparison in the test fails
    // plainly and back() is not used on an empty vector.
    auto rows = Server.Journal("invoke", method);
    return rows.empty() ? std::string() : rows.back().Detail;
  }

  // Declared before Session because members are destroyed in reverse order: the session closes
  // while its server still runs.
  ServerProcess Server;
  std::unique_ptr<TJ3Session> Session;
};

TEST_F(ServerQueriesE2E, SqlScriptsRunUpToTheFirstFailureAndProbesSeeWhatTheyMade) {
  EXPECT_EQ(Server.DataValue("select count(*) from goods"), "3");
  EXPECT_TRUE(Session->TableExists("goods"));
  EXPECT_TRUE(Session->ViewExists("dear_goods"));
  EXPECT_TRUE(Session->TriggerExists("goods_stamp"));
  EXPECT_FALSE(Session->TableExists("dear_goods"));  // a view is no table
  EXPECT_FALSE(Session->ViewExists("no such view"));
  // This request came from the ViewExists probe, which sends its second argument as a string; a
  // script sends an array there, as the end of this test shows.
  EXPECT_EQ(LastInvoke("AS_DataRequest"), "args=2 kinds=OleStr;OleStr");
  // The login probes for the view that marks the session's kind.
  EXPECT_FALSE(Session->IsMF());
  Session->ExecSQLScript("create view DEF_VARS_V as select 1 as X");
  EXPECT_TRUE(LogIn("clerk")->IsMF());

  EXPECT_THAT(ErrorOf([&] {
                Session->ExecSQLScript("insert into goods values(4, 'milk', 3)\r\nGO\r\n"
                                       "insert into nowhere values(1)\r\nGO\r\n"
                                       "insert into goods values(5, 'salt', 1)\r\n");
              }),
              HasSubstr("no such table: nowhere"));
  // Batches are not undone together: milk from the batch before the failure stays, and salt from
  // the batch after it is not inserted.
  EXPECT_EQ(Server.DataValue("select group_concat(id) from goods"), "1,2,3,4");

  // Every provider taken for a script or probe was given back.
  EXPECT_EQ(Server.Journal("provider").size(), 2 * Server.Journal("invoke", "_NewProvider").size());
  EXPECT_EQ(LastInvoke("AS_DataRequest"), "args=2 kinds=OleStr;Array Variant");
}

TEST_F(ServerQueriesE2E, StoredQueriesBatchesAndOneRowQueries) {
  // N has no value to send; its Null holds the place that Query fills with the column of that
  // name.
  Variant values = VarArrayOf({Variant(10), Variant::Null()});
  EXPECT_EQ(Session->Query("goods_total", VarArrayOf({Variant("MINP"), Variant("N")}), values, false).AsInteger(),
            32);
  EXPECT_EQ(VarArrayGet(values, {1}).AsInteger(), 2);  // the out-value by name
  EXPECT_EQ(LastInvoke("RunQuery"), "args=3 kinds=OleStr;ByRef Variant(Array Variant);ByRef Variant(Empty)");

  // The prices above 10 are 12 and 20, so two rows change, to 112 and 120, and tea stays at 5.
  EXPECT_EQ(Session->RunBatch("raise_prices", VarArrayOf({Variant("D"), Variant("MINP")}),
                              VarArrayOf({Variant(100), Variant(10)}), true)
                .AsInteger(),
            2);
  EXPECT_EQ(Server.DataValue("select group_concat(price) from goods"), "5,112,120");

  // Depends on the batch above: with MINP 0 the sum is 5 + 112 + 120 = 237 over 3 rows.
  Variant row = Session->QueryOneRow("goods_total", VarArrayOf({Variant("MINP")}), VarArrayOf({Variant(0)}));
  EXPECT_EQ(VarArrayGet(row, {0}).AsInteger(), 237);
  EXPECT_EQ(VarArrayGet(row, {1}).AsInteger(), 3);

  // ONDATE is not among the names, yet the stored query gives a row only when it is not null, so
  // the answer 5 shows that the date argument was bound to it.
  EXPECT_EQ(Session->GetBindValue("price_on", EncodeDate(2024, 5, 1), VarArrayOf({Variant("NAME")}),
                                  VarArrayOf({Variant("tea")}))
                .AsInteger(),
            5);
  EXPECT_THAT(ErrorOf([&] { Session->Query("no_such_query", Variant(), values, false); }),
              HasSubstr("no_such_query does not exist"));
}

TEST_F(ServerQueriesE2E, CountsAndObjectChecksStayInsideTheCatalogue) {
  EXPECT_EQ(Session->QueryCount("goods", "price > 10"), 2);
  // The object name is matched without regard to case, and an empty condition counts the whole
  // table.
  EXPECT_EQ(Session->QueryCount("GOODS", ""), 3);
  EXPECT_THAT(ErrorOf([&] { Session->QueryCount("goods; drop table goods", ""); }), HasSubstr("does not exist"));
  // This condition tries to close a bracket and add a second statement; the count of 3 afterwards
  // shows that no row was deleted.
  EXPECT_THAT(ErrorOf([&] { Session->QueryCount("goods", "1); delete from goods where (1"); }),
              HasSubstr("only reads"));
  EXPECT_EQ(Server.DataValue("select count(*) from goods"), "3");

  EXPECT_TRUE(Session->ObjectExists("goods", "NAME", "coffee"));
  // Pasted into the SQL, these quotes would make the condition true for every row; taken as a
  // value, the text matches no name.
  EXPECT_FALSE(Session->ObjectExists("goods", "name", "coffee' or '1'='1"));
  EXPECT_FALSE(Session->DocumentDefExists("invoice"));  // no such configuration class here
  EXPECT_TRUE(Session->QueryDefExists("goods_total"));
}

TEST_F(ServerQueriesE2E, EnumerationsServerObjectsAndTheRouter) {
  Variant items;
  Session->GetEnumArray("colours", items, EncodeDate(2024, 1, 1));
  ASSERT_TRUE(VarIsArray(items));
  EXPECT_EQ(VarToStr(VarArrayGet(VarArrayGet(items, {1}), {1})), "green");
  EXPECT_EQ(LastInvoke("GetInfo"), "args=4 kinds=OleStr;OleStr;Date;Byte");
  // A name that starts with # picks the enumeration by its OID, here 70 for colours.
  EXPECT_TRUE(Session->EnumHaveCode("#70", 5, 0));
  EXPECT_FALSE(Session->EnumHaveCode("colours", 2, 0));
  // An enumeration without items answers false, while an unknown one raises, as the next check
  // shows.
  EXPECT_FALSE(Session->EnumHaveCode("nothing", 1, 0));
  EXPECT_THAT(ErrorOf([&] { Session->EnumHaveCode("shapes", 1, 0); }), HasSubstr("shapes does not exist"));

  Variant echoed = Session->SPOleObjectCall("Server.Echo", "Echo", VarArrayOf({Variant(1), Variant("a")}));
  EXPECT_EQ(VarToStr(VarArrayGet(echoed, {1})), "a");
  EXPECT_THAT(ErrorOf([&] { Session->SPOleObjectCall("Shell.Application", "Open", Variant()); }),
              HasSubstr("not registered"));

  Variant params = VarArrayOf({VarArrayOf({Variant("MINP"), Variant(10)}), VarArrayOf({Variant("N"), Variant()})});
  EXPECT_EQ(Session->QORCall("goods_total", params).AsInteger(), 32);
  // The reply replaces the array: its highest index goes from 1 to 2, and N, still at index 1, now
  // holds the count 2.
  EXPECT_EQ(VarArrayHighBound(params, 1), 2);
  EXPECT_EQ(VarArrayGet(VarArrayGet(params, {1}), {1}).AsInteger(), 2);
  EXPECT_EQ(LastInvoke("GetInfo"), "args=4 kinds=OleStr;OleStr;OleStr;Null");

  params = Variant(7);  // a single value: replaced by the single value of the reply
  EXPECT_TRUE(VarIsNull(Session->QORCall("goods_count", params)));
  EXPECT_EQ(params.AsInteger(), 3);
  // Parameters that are no variant XML are refused, and the session goes on.
  EXPECT_NE(ErrorOf([&] { Session->GetInfo("QOR_RUN", Variant("goods_count"), Variant(u"<params type=\"3\">1")); }),
            "(no error)");
  EXPECT_EQ(Session->QueryCount("goods", ""), 3);
}

TEST_F(ServerQueriesE2E, LocksBetweenTwoSessionsAndTheServerLog) {
  auto clerk = LogIn("clerk");
  std::string adminLock, clerkLock = "unset", mess;
  const TDateTime jan = EncodeDate(2024, 1, 1), feb = EncodeDate(2024, 2, 1);
  ASSERT_TRUE(Session->SetLock("INVOICE#9", jan, feb, adminLock, mess)) << mess;
  // The clerk asks for 1 February alone, the last day of the admin's period, and in lower case:
  // the refusal shows that the end day is included and that case is ignored. The caller's lock
  // text is left as it was.
  EXPECT_FALSE(clerk->SetLock("invoice#9", feb, feb, clerkLock, mess));
  EXPECT_EQ(clerkLock, "unset");
  EXPECT_THAT(mess, HasSubstr(RU("Пользователь: Anna Admin\r\nЗаблокировано: INVOICE#9")));
  Session->ClearLock(adminLock);
  EXPECT_TRUE(clerk->SetLock("invoice#9", feb, feb, clerkLock, mess));
  EXPECT_NE(clerkLock, "unset");

  Session->SetFixedWorkDate(true);
  Session->SetWorkDate(EncodeDate(2024, 3, 15));
  // 1 << 40 is 1099511627776, too large for 32 bits, so the row read back shows that the value is
  // not cut. Its WORK_DATE must be the date set above, not the day the test runs.
  Session->AddToLog(1, 2, 3001, RU("Проверка журнала"), 4, int64_t(1) << 40, 77);
  EXPECT_EQ(Server.DataValue("select WORK_DATE || '|' || CODE || '|' || OBJ_OID || '|' || OBJ_ID from ss_log"),
            "2024-03-15|3001|1099511627776|77");
  EXPECT_EQ(LastInvoke("Add2Log"), "args=1 kinds=Array Variant");

  clerk->Disconnect();
  // Counted after the disconnect, so an equal count means that AddToLog on a closed session sent
  // nothing.
  const size_t before = Server.Journal("invoke", "Add2Log").size();
  clerk->AddToLog(1, 2, 3, "offline");
  EXPECT_EQ(Server.Journal("invoke", "Add2Log").size(), before);
}

}  // namespace
