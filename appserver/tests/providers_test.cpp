// The provider methods in one process: the server's method table called
// with the arguments a client sends, sessions side by side on one data file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "appserver/data_connection.h"
#include "appserver/login_methods.h"
#include "appserver/providers.h"
#include "appserver/server_session.h"
#include "appserver/tests/temp_dir.h"
#include "platform/date_time.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "packet_engine/tests/packet_reading.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Bits of the options argument of AS_GetRecords, which may be combined. kMetaData asks for the
// column descriptions; a packet fetched without it can only be read with the columns of an earlier
// one. kReset has the result read again from its start.
constexpr int32_t kMetaData = 1, kReset = 2;

// The data file lives inside the directory, so the TempDir has to outlive every context made from
// these options.
TAppServerOptions OptionsIn(const TempDir& dir) {
  TAppServerOptions o;
  o.DatabaseFile = dir.Path + "/server.db";
  return o;
}

// Returns the text of the refusal, or words no server message uses here, so that a missing
// exception shows up as a failed comparison. Only Exception is caught: the std::runtime_error that
// Call throws for an unregistered method passes through and fails the test, instead of being taken
// for an answer of the server.
std::string Message(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "no exception";
}

// What a login leaves in a session's values (the login's own keys).
void LogIn(TServerSession& s, const std::string& login, const std::string& fullName = "") {
  s.Values["user.login"] = Variant(login);
  // Without a full name the key is left out altogether. S2 is given one, and the lock test expects
  // it as the name of the holder.
  if (!fullName.empty()) s.Values["user.fullname"] = Variant(fullName);
}

// Gives each test a fresh data file and two logged-in sessions on one context. The helpers build
// on each other: Call looks a method up in the table, Exec and Fetch wrap the two requests a
// provider lives by, and Sql and Select join them into a whole statement.
class ProvidersTest : public ::testing::Test {
 protected:
  ProvidersTest() {
    LogIn(S1, "ivanov");
    LogIn(S2, "petrov", RU("Пётр Петров"));
  }
  // Arguments arrive by value, so a method can hand something back only through a VarByRef
  // argument that points at a variable of the caller.
  Variant Call(TServerSession& s, const std::string& method, std::vector<Variant> args = {}) {
    const TServerMethod* m = Ctx.Methods.Find(method);
    if (!m) throw std::runtime_error("no method " + method);
    TServerCall call{s, method, args, DISPATCH_METHOD | DISPATCH_PROPERTYGET};
    return (*m)(call);
  }
  // Each call hands out a new provider and nothing here frees it; it stays open until FreeProvider
  // or the end of the session. The numbers in provider names therefore depend on how often this
  // was called before.
  std::string Admin(TServerSession& s) { return Call(s, "_NewProvider").AsString(); }
  // The reply is an array: the code at 0, the column count at 1, the server's words at 3. Code 0
  // is a statement without rows, 1 a result waiting to be fetched, -1 a failure. An SQL error
  // comes back as -1 and not as an exception, so a caller that ignores the reply will not notice
  // it.
  Variant Exec(TServerSession& s, const std::string& provider, const std::string& sql) {
    return Call(s, "AS_DataRequest",
                {Variant(provider), VarArrayOf({Variant("EXECSQL"), Variant(sql), Variant::Null()})});
  }
  // Runs statements that must succeed.
  void Sql(TServerSession& s, const std::string& sql) {
    Variant r = Exec(s, Admin(s), sql);
    // Code 1 passes as well as 0, since only -1 means failure. The assertion leaves this helper
    // alone: the calling test is marked failed but goes on running.
    ASSERT_NE(VarArrayGet(r, {0}).AsInteger(), -1) << VarToStr(VarArrayGet(r, {3}));
  }
  // Reads one packet from a provider that already has a result. Pass the first packet as columns
  // whenever options lack kMetaData, because the later packets carry rows without descriptions. A
  // count of -1 takes all the rows that are left.
  TestPacket Fetch(TServerSession& s, const std::string& provider, int32_t count, int32_t options,
                   int32_t* recs = nullptr, const TestPacket* columns = nullptr) {
    // The count starts at -7, a number no fetch returns, so a method that forgets to fill it in
    // cannot pass by chance.
    int32_t c = count, out = -7, opts = options;
    Variant params, owner;
    Variant packet = Call(s, "AS_GetRecords",
                          {Variant(AnsiToWide(provider)), VarByRef(c), VarByRef(out), VarByRef(opts), Variant(u""),
                           VarByRef(params), VarByRef(owner)});
    if (recs) *recs = out;
    return ReadTestPacket(packet, columns);
  }
  // Every row of a select, fetched in packets of 1000.
  TestPacket Select(TServerSession& s, const std::string& sql) {
    std::string p = Admin(s);
    Variant r = Exec(s, p, sql);
    EXPECT_EQ(VarArrayGet(r, {0}).AsInteger(), 1) << VarToStr(VarArrayGet(r, {3}));
    // The count of -1 brings the whole result in one packet, so no second request is needed before
    // the provider is freed.
    TestPacket all = Fetch(s, p, -1, kMetaData);
    Call(s, "FreeProvider", {Variant(p)});
    return all;
  }
  std::vector<TJournalEntry> Journal(const std::string& kind) {
    std::vector<TJournalEntry> out;
    for (auto& e : Ctx.Journal.Entries())
      if (e.Kind == kind) out.push_back(e);
    return out;
  }
  // Goes through DataFileName because the file the data is kept in is named after the configured
  // one and need not be that path itself.
  std::string DataFile() const { return DataFileName(Dir.Path + "/server.db"); }

  // The order of these members matters. Ctx reads Dir while it is built and the sessions take Ctx;
  // on the way out they go in reverse, so the sessions end first and the directory is the last to
  // go.
  TempDir Dir;
  TServerContext Ctx{OptionsIn(Dir)};
  TServerSession S1{Ctx, 1}, S2{Ctx, 2};
};

TEST_F(ProvidersTest, ExecSqlAnswersItsCodesWithTheServersWords) {
  std::string p = Admin(S1);
  // Pairs the code with the words, and checks for every statement, failed ones too, that the reply
  // has four items (high bound 3).
  auto reply = [&](const std::string& sql) {
    Variant r = Exec(S1, p, sql);
    EXPECT_EQ(VarArrayHighBound(r, 1), 3);
    return std::make_pair(VarArrayGet(r, {0}).AsInteger(), VarToStr(VarArrayGet(r, {3})));
  };
  EXPECT_EQ(reply("create table t(id integer primary key, name varchar(20))"), std::make_pair(0, std::string()));
  EXPECT_EQ(reply("insert into t values(1, 'a')"), std::make_pair(0, std::string("(1 row(s) affected)")));
  // The counts of all statements in the text are added up: two inserts of one row each make 2.
  EXPECT_EQ(reply("insert into t values(2, 'b'); insert into t values(3, 'c');"),
            std::make_pair(0, std::string("(2 row(s) affected)")));
  EXPECT_EQ(reply("update t set name = 'x' where id = 1"), std::make_pair(0, std::string("(1 row(s) affected)")));
  EXPECT_EQ(reply("update t set name = 'x' where id > 100"), std::make_pair(0, std::string("(0 row(s) affected)")));
  EXPECT_EQ(reply("selct * from t"), std::make_pair(-1, std::string("near \"selct\": syntax error")));
  EXPECT_EQ(reply("select * from nope"), std::make_pair(-1, std::string("no such table: nope")));
  EXPECT_EQ(reply("select 1; select 2"),
            std::make_pair(-1, std::string("A statement that returns rows must be the last of the text")));
  EXPECT_EQ(reply("select id from t where id = ?"),
            std::make_pair(-1, std::string("A statement run by EXECSQL cannot have parameters")));
  // Text that comes wide keeps characters Windows-1251 has not.
  Call(S1, "AS_DataRequest", {Variant(p), VarArrayOf({Variant("EXECSQL"), Variant(u"insert into t values(9, '\u4E2D')"),
                                                     Variant::Null()})});
  // The condition of QUERYCOUNT must keep the wide character as well: were it lost on the way, the
  // count would be 0.
  EXPECT_EQ(Call(S1, "GetInfo", {Variant("QUERYCOUNT"), Variant("t"), Variant(u"name = '\u4E2D'"), Variant::Null()})
                .AsInteger(),
            1);
  // Reads the file through a connection of its own, past the provider methods, to see the bytes as
  // stored: the three UTF-8 bytes of U+4E2D.
  auto stored = TDataConnection(DataFile()).Rows("select name from t where id = 9");
  EXPECT_EQ(stored.at(0).at(0).Bytes, "\xE4\xB8\xAD");
  // Statements before a failing one stay done, as in a batch of the server.
  EXPECT_EQ(reply("insert into t values(4, 'd'); insert into nope values(1)").first, -1);
  // Row 4 was inserted just before the statement that failed. Code 1 only says that there is a
  // result to fetch; the count of 1 below proves that the row is there.
  EXPECT_EQ(reply("select * from t where id = 4").first, 1);
  int32_t recs = 0;
  Fetch(S1, p, -1, kMetaData, &recs);
  EXPECT_EQ(recs, 1);
  Variant r = Exec(S1, p, "select id, name from t");
  EXPECT_EQ(VarArrayGet(r, {1}).AsInteger(), 2);  // the column count
}

TEST_F(ProvidersTest, RowsGoOutInCompactPacketsWithTheMetadataOnTheFirst) {
  Sql(S1,
      "create table t(id integer primary key, name varchar(40), photo blob, born date, amount decimal(12,2), "
      "at datetime, memo text)");
  // Each value follows from i, so the check below can compute it again. Row 250 has the amount
  // 250.50, and its photo is deadbeef00 because 250 % 3 is 1. Row 14 has an empty photo: 14 % 3 is
  // 2 and 14 % 7 is 0. The photos with zero bytes catch code that treats a blob as a C string.
  Sql(S1, RU("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2500) "
             "insert into t select i, 'Ёжик №' || i, case i % 3 when 0 then x'00ff10' when 1 then x'deadbeef00' "
             "else zeroblob(i % 7) end, date('2024-01-01', '+' || i || ' days'), printf('%d.%02d', i, i % 100), "
             "'2024-05-06 07:08:09', 'ПРИМЕЧАНИЕ ' || i from n"));
  std::string p = Admin(S1);
  Variant r = Exec(S1, p, "select * from t order by id");
  ASSERT_EQ(VarArrayGet(r, {0}).AsInteger(), 1);

  int32_t recs = 0;
  TestPacket first = Fetch(S1, p, 1000, kMetaData, &recs);
  EXPECT_EQ(first.StoredVersion, 11u);  // the compact form
  EXPECT_EQ(first.Version, 1u);
  EXPECT_EQ(first.FieldCount, 7);
  EXPECT_EQ(recs, 1000);
  ASSERT_EQ(first.Columns.size(), 7u);
  std::vector<std::string> names;
  for (auto& c : first.Columns) names.push_back(c.Name);
  EXPECT_THAT(names, ElementsAre("id", "name", "photo", "born", "amount", "at", "memo"));
  const auto& cols = first.Columns;
  EXPECT_EQ(cols[0].TypeWord, 0x00010004u);
  EXPECT_EQ(cols[0].Attrs.at("PROVFLAGS").AsInteger(), 7);
  EXPECT_EQ(cols[0].Attrs.at("ORIGIN").AsString(), "t.id");
  EXPECT_EQ(cols[1].TypeWord, 0x00490001u);
  EXPECT_EQ(cols[1].Attrs.at("WIDTH").AsInteger(), 40);
  EXPECT_EQ(cols[1].Attrs.at("PROVFLAGS").AsInteger(), 3);
  EXPECT_EQ(cols[2].TypeWord, 0x004B0004u);
  EXPECT_EQ(cols[2].Attrs.at("SUBTYPE").AsString(), "Binary");
  EXPECT_EQ(cols[2].Attrs.at("PROVFLAGS").AsInteger(), 1);
  EXPECT_EQ(cols[3].TypeWord, 0x00060004u);
  EXPECT_EQ(cols[4].TypeWord, 0x00050008u);  // BCD of precision 12: 6 + 0 + 2 bytes
  EXPECT_EQ(cols[4].Attrs.at("WIDTH").AsInteger(), 12);
  EXPECT_EQ(cols[4].Attrs.at("DECIMALS").AsInteger(), 2);
  EXPECT_EQ(cols[5].TypeWord, 0x00080008u);
  EXPECT_EQ(cols[6].Attrs.at("SUBTYPE").AsString(), "Text");

  // From here on no metadata is asked for, so the columns of the first packet are used to read the
  // rows. Of 2500 rows, 1000 and 1000 are full packets and 500 remain for the third.
  TestPacket second = Fetch(S1, p, 1000, 0, &recs, &first);
  EXPECT_EQ(recs, 1000);
  TestPacket third = Fetch(S1, p, 1000, 0, &recs, &first);
  EXPECT_EQ(recs, 500);
  // A request past the end gives an empty packet and no error. It also shows that the trailing
  // arguments may be left out and that plain values are accepted where Fetch passes references.
  EXPECT_TRUE(ReadTestPacket(Call(S1, "AS_GetRecords", {Variant(p), Variant(1000), Variant(0), Variant(0)}))
                  .Rows.empty());

  std::vector<const TestPacket*> packets{&first, &second, &third};
  size_t i = 0;
  for (const TestPacket* pk : packets) {
    // i runs on across the packets while r2 starts anew in each, so a row lost or repeated at a
    // border shifts everything after it: row 0 of the second packet must be number 1001.
    for (size_t r2 = 0; r2 < pk->Rows.size(); ++r2, ++i) {
      const int n = int(i) + 1;
      SCOPED_TRACE(n);
      ASSERT_EQ(pk->Rows[r2].State, 0);
      EXPECT_EQ(pk->Fixed<int32_t>(r2, "id"), n);
      EXPECT_EQ(pk->Text(r2, "name"), RU("Ёжик №") + std::to_string(n));
      // The lengths are given because these texts contain zero bytes; without them the first would
      // end up empty.
      std::string blob = n % 3 == 0 ? std::string("\x00\xff\x10", 3)
                         : n % 3 == 1 ? std::string("\xde\xad\xbe\xef\x00", 5)
                                      : std::string(size_t(n % 7), '\0');
      EXPECT_EQ(pk->Blob(r2, "photo"), blob);
      EXPECT_EQ(pk->Fixed<int32_t>(r2, "born"), int32_t(EncodeDate(2024, 1, 1)) + DateDelta + n);
      char amount[32];
      std::snprintf(amount, sizeof amount, "%d.%02d", n, n % 100);
      std::string expected = amount;
      while (expected.back() == '0') expected.pop_back();  // BcdToStr drops trailing zeros
      // Takes off a point left bare by the loop: 100.00 becomes 100. and then 100, while 250.50
      // only becomes 250.5. The loop stops at the point, so zeros of the whole part are never
      // dropped.
      if (expected.back() == '.') expected.pop_back();
      EXPECT_EQ(pk->Decimal(r2, "amount"), expected);
      // The packet keeps a datetime as milliseconds in a double: the day number times 86400000,
      // plus 25689 seconds (07:08:09) times 1000.
      EXPECT_EQ(pk->Fixed<double>(r2, "at"),
                double(int32_t(EncodeDate(2024, 5, 6)) + DateDelta) * 86400000.0 + (7 * 3600 + 8 * 60 + 9) * 1000.0);
      EXPECT_EQ(pk->Blob(r2, "memo"), RU("ПРИМЕЧАНИЕ ") + std::to_string(n));
    }
  }
  EXPECT_EQ(i, 2500u);
}

TEST_F(ProvidersTest, ColumnsCarryTheirDisplayLabelsAndUntypedOnesTheirValuesType) {
  Sql(S1, "create table t(id integer primary key, amount decimal(10,2), note varchar(10))");
  Sql(S1, "insert into t values(1, 5.5, 'a'), (2, 7, 'bb')");
  // Labels are kept by owner and column name. The owner is a table for a stored column and a
  // stored query for a computed one, which is why both t and ss_totals appear here.
  Sql(S1, RU("insert into ss_field_labels values('t', 'amount', 'Сумма[1[N'), ('ss_totals', 'TOTAL', 'Итого^L=T[1[N')"));
  Sql(S1, "insert into ss_query(LABEL, SQLTEXT) values('ss_totals', 'select count(*) as TOTAL, sum(amount) as S from t')");

  // One select with each kind of column: from a table, computed, named twice, and too large for 32
  // bits. The sum for big is 2 + 10000000000, past the limit of 2147483647.
  TestPacket p = Select(S1, "select amount, count(*) as n, 'x' || note as x, id, id, "
                            "max(id) + 10000000000 as big, avg(amount) as mean from t");
  EXPECT_EQ(p.Columns[0].Attrs.at("DISPLAYLABEL").AsString(), RU("Сумма[1[N"));
  EXPECT_EQ(p.Columns[1].TypeWord, 0x00010004u);  // count(*): an integer
  EXPECT_EQ(p.Columns[1].Attrs.count("DISPLAYLABEL"), 0u);
  EXPECT_EQ(p.Columns[1].Attrs.at("PROVFLAGS").AsInteger(), 0);
  EXPECT_EQ(p.Columns[1].Attrs.count("ORIGIN"), 0u);
  EXPECT_EQ(p.Columns[2].TypeWord, 0x00490002u);  // a text: a string with room, so a 2-byte length
  EXPECT_EQ(p.Columns[2].Attrs.at("WIDTH").AsInteger(), 255);
  EXPECT_EQ(p.Columns[3].Name, "id");
  // Column names in a packet must differ, so the second id gets a number appended.
  EXPECT_EQ(p.Columns[4].Name, "id_1");
  EXPECT_EQ(p.Columns[5].TypeWord, 0x00010008u);  // beyond 32 bits
  EXPECT_EQ(p.Columns[6].TypeWord, 0x00040008u);

  // Computed columns of a stored query take the labels kept under its name.
  Variant out;
  std::string prv = Call(S1, "OpenQuery", {Variant("ss_totals"), Variant::Null(), VarByRef(out), Variant(""),
                                          Variant(uint8_t(0))})
                        .AsString();
  TestPacket q = Fetch(S1, prv, -1, kMetaData);
  EXPECT_EQ(q.Columns[0].Attrs.at("DISPLAYLABEL").AsString(), RU("Итого^L=T[1[N"));
  EXPECT_EQ(q.Fixed<int32_t>(0, "TOTAL"), 2);

  // Names are cut to 31 characters. The first loses its last five, which makes it equal to the
  // second; that one then gives up two more characters to make room for _1 and is again 31 long.
  TestPacket longName = Select(S1, "select 1 as abcdefghijklmnopqrstuvwxyz0123456789, 2 as abcdefghijklmnopqrstuvwxyz01234");
  EXPECT_EQ(longName.Columns[0].Name, "abcdefghijklmnopqrstuvwxyz01234");
  EXPECT_EQ(longName.Columns[1].Name, "abcdefghijklmnopqrstuvwxyz012_1");
}

TEST_F(ProvidersTest, ValuesAColumnCannotHoldFailTheFetchWithTheColumnsName) {
  Sql(S1, "create table t(n integer, d date)");
  Sql(S1, "insert into t values(1, '2024-01-01'), (2, 'someday')");
  std::string p = Admin(S1);
  Exec(S1, p, "select * from t");
  // Running the select succeeds, and the value is only converted when its row is fetched. The good
  // first row does not help: one bad value fails the whole request.
  EXPECT_EQ(Message([&] { Fetch(S1, p, -1, kMetaData); }), "Column d: Value \"someday\" is not an ISO date");
  // A column declared integer holds 32-bit values; a larger one is refused, not cut.
  Sql(S1, "insert into t values(5000000000, null)");
  // The condition leaves only the new row, and selecting n alone keeps the bad date out of the
  // way, so the message can only come from the integer.
  Exec(S1, p, "select n from t where n > 2");
  EXPECT_EQ(Message([&] { Fetch(S1, p, -1, kMetaData); }),
            "Column n: Value 5000000000 is out of the column's integer range");
}

// Packet stays empty when the server answers Null, which it does when no change was refused; test
// it before reading the rows.
struct TApplyAnswer {
  int32_t Errors = 0;
  std::optional<TestPacket> Packet;
};

// Rows is the client's copy of the table, taken once in SetUp. The deltas are written against it
// and it is never refreshed, so a change made later by S2 leaves it out of date, which the
// conflict tests rely on.
class DeltaTest : public ProvidersTest {
 protected:
  void SetUp() override {
    Sql(S1, "create table t(id integer primary key, name varchar(20), amount decimal(10,2), born date, photo blob)");
    Sql(S1, RU("insert into t values(1, 'Анна', 10.5, '2001-02-03', x'0102'), (2, 'Борис', 20, '2002-03-04', null), "
               "(3, 'Вера', 30.25, '2003-04-05', x'03')"));
    Provider = Admin(S1);
    Exec(S1, Provider, "select * from t order by id");
    Rows = Fetch(S1, Provider, -1, kMetaData);
  }
  // A maxErrors of -1 sets no limit on refusals; 0 undoes everything at the first one. The count
  // starts at -1 so that it cannot look like a clean result unless the server sets it.
  TApplyAnswer Apply(Variant delta, int32_t maxErrors) {
    int32_t errors = -1;
    Variant owner;
    Variant packet = Call(S1, "AS_ApplyUpdates", {Variant(Provider), delta, Variant(maxErrors), VarByRef(errors), VarByRef(owner)});
    TApplyAnswer a;
    a.Errors = errors;
    if (!VarIsNull(packet)) a.Packet = ReadTestPacket(packet);
    return a;
  }
  // Reads the table back through a new provider, so it shows what the database holds and not what
  // the client believes. A null amount becomes an empty text, leaving a blank at the end of the
  // line, as in "10 new ".
  std::vector<std::string> Table() {
    std::vector<std::string> out;
    TestPacket p = Select(S1, "select id, name, amount from t order by id");
    for (size_t i = 0; i < p.Rows.size(); ++i)
      out.push_back(std::to_string(p.Fixed<int32_t>(i, "id")) + " " + p.Text(i, "name") + " " +
                    (p.At(i, "amount").Status == 1 ? std::string() : p.Decimal(i, "amount")));
    return out;
  }
  std::string Provider;
  TestPacket Rows;
};

// ERROR_RECORDNO counts the rows of the delta from 1. An update takes two rows, the old values and
// then the new ones, so these four changes fill five rows and the refused insert is number 5. With
// no limit on refusals the other three changes stay done.
TEST_F(DeltaTest, AppliesEditsInsertsAndDeletesAndReturnsTheRefusedRow) {
  TestPacketWriter d(Rows, true);
  d.Row(0).Copy(Rows.Rows[0]);                                                    // 1: row 1 as it was
  d.Row(8).Unchanged().Put(Z(RU("Ёлка"))).Unchanged().Unchanged().Unchanged();    // 2: its new name
  d.Row(4).Put(Raw(int32_t(10))).Put(Z("new")).Blank().Blank().Blank();         // 3: an insert
  d.Row(2).Copy(Rows.Rows[2]);                                                    // 4: row 3 deleted
  d.Row(4).Put(Raw(int32_t(2))).Put(Z("dup")).Blank().Blank().Blank();          // 5: a key taken
  TApplyAnswer a = Apply(d.Packet(), -1);
  EXPECT_EQ(a.Errors, 1);
  ASSERT_TRUE(a.Packet);
  const TestPacket& e = *a.Packet;
  std::vector<std::string> names;
  for (auto& c : e.Columns) names.push_back(c.Name);
  EXPECT_THAT(names, ElementsAre("ERROR_RECORDNO", "ERROR_RESPONSE", "ERROR_MESSAGE", "ERROR_CONTEXT", "ERROR_CATEGORY",
                                 "ERROR_CODE", "id", "name", "amount", "born", "photo"));
  EXPECT_EQ(e.Columns[2].Attrs.at("WIDTH").AsInteger(), 257);
  EXPECT_EQ(e.Columns[7].Attrs.at("ORIGIN").AsString(), "t.name");
  ASSERT_EQ(e.Rows.size(), 1u);
  EXPECT_EQ(e.Fixed<int32_t>(0, "ERROR_RECORDNO"), 5);
  // The response is 1 where the other changes were kept; the test with a limit of 0 expects 2 on
  // every row.
  EXPECT_EQ(e.Fixed<int32_t>(0, "ERROR_RESPONSE"), 1);
  EXPECT_EQ(e.Text(0, "ERROR_MESSAGE"), "UNIQUE constraint failed: t.id");
  EXPECT_THAT(e.Text(0, "ERROR_CONTEXT"), HasSubstr("INSERT INTO \"main\".\"t\""));
  EXPECT_EQ(e.Fixed<int32_t>(0, "ERROR_CODE"), SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(e.At(0, "name").Status, 2u);
  EXPECT_THAT(Table(), ElementsAre(RU("1 Ёлка 10.5"), RU("2 Борис 20"), "10 new "));
}

TEST_F(DeltaTest, ARowAnotherSessionChangedIsRefusedWithItsCurrentValues) {
  Sql(S2, "update t set amount = 99 where id = 1");
  TestPacketWriter d(Rows, true);
  d.Row(0).Copy(Rows.Rows[0]);
  // Only the name is changed here, yet the update must fail: the old row says the amount is 10.5
  // while the table now has 99. Old values count even for columns the client leaves alone.
  d.Row(8).Unchanged().Put(Z("mine")).Unchanged().Unchanged().Unchanged();
  d.Row(2).Copy(Rows.Rows[1]);  // untouched by the other session: goes through
  TApplyAnswer a = Apply(d.Packet(), -1);
  EXPECT_EQ(a.Errors, 1);
  const TestPacket& e = *a.Packet;
  // The number is that of the row with the new values (2), not of the old values before it (1).
  EXPECT_EQ(e.Fixed<int32_t>(0, "ERROR_RECORDNO"), 2);
  EXPECT_EQ(e.Text(0, "ERROR_MESSAGE"), "Record not found or changed by another user");
  EXPECT_EQ(e.Fixed<int32_t>(0, "ERROR_CODE"), SQLITE_NOTFOUND);
  // For a conflict the error row carries what the table holds now, so the client can show 99
  // beside its own edit.
  EXPECT_EQ(e.Decimal(0, "amount"), "99");
  EXPECT_EQ(e.Text(0, "name"), RU("Анна"));
  EXPECT_THAT(Table(), ElementsAre(RU("1 Анна 99"), RU("3 Вера 30.25")));
}

TEST_F(DeltaTest, MoreRefusalsThanAllowedRollEverythingBack) {
  TestPacketWriter d(Rows, true);
  d.Row(0).Copy(Rows.Rows[0]);
  d.Row(8).Unchanged().Put(Z("changed")).Unchanged().Unchanged().Unchanged();
  d.Row(4).Put(Raw(int32_t(3))).Put(Z("dup")).Blank().Blank().Blank();
  d.Row(2).Copy(Rows.Rows[1]);
  // The limit of 0 is passed by the one insert whose key 3 is taken. The update before it and the
  // delete after it are both valid but are undone or given up as well.
  TApplyAnswer a = Apply(d.Packet(), 0);
  ASSERT_EQ(a.Errors, 3);  // every change, so that the client keeps them all
  const TestPacket& e = *a.Packet;
  // The error rows come in the order of the changes: the update at 2, the insert at 3, the delete
  // at 4. Only the middle one names the real cause, and the others say that they were rolled back.
  EXPECT_EQ(e.Fixed<int32_t>(0, "ERROR_RECORDNO"), 2);
  EXPECT_THAT(e.Text(0, "ERROR_MESSAGE"), HasSubstr("rolled back"));
  EXPECT_EQ(e.Text(1, "ERROR_MESSAGE"), "UNIQUE constraint failed: t.id");
  EXPECT_THAT(e.Text(2, "ERROR_MESSAGE"), HasSubstr("rolled back"));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(e.Fixed<int32_t>(i, "ERROR_RESPONSE"), 2);
  EXPECT_THAT(Table(), ElementsAre(RU("1 Анна 10.5"), RU("2 Борис 20"), RU("3 Вера 30.25")));
}

TEST_F(DeltaTest, PacketsThatAreNoDeltasAreRefusedWithTheReadersWords) {
  int32_t errors = 0;
  Variant owner;
  auto refusal = [&](const Variant& delta) {
    return Message([&] { Call(S1, "AS_ApplyUpdates", {Variant(Provider), delta, Variant(-1), VarByRef(errors), VarByRef(owner)}); });
  };
  EXPECT_EQ(refusal(Variant("text")), "Invalid data packet");
  EXPECT_THAT(refusal(BytesToPacket(std::string(40, 'x'))), HasSubstr("Invalid data packet"));
  TestPacketWriter d(Rows, true);
  // The last row has one field where the table has five, so the packet ends in the middle of it.
  d.Row(0).Copy(Rows.Rows[0]).Row(8).Unchanged();  // cut short
  EXPECT_EQ(refusal(d.Packet()), "Invalid data packet: the last row is cut short");
  TestPacket nested = Rows;
  // Only the type of a column is altered and no rows are written, so the refusal has to come from
  // the column descriptions.
  nested.Columns[4].TypeWord = 0x050E0001;
  EXPECT_THAT(refusal(TestPacketWriter(nested, true).Packet()), HasSubstr("nested and composite columns"));
  // A delta of unchanged rows only changes nothing.
  TestPacketWriter same(Rows, true);
  same.Row(0).Copy(Rows.Rows[0]);
  // With nothing to apply and nothing refused the answer is Null and not an empty error packet.
  EXPECT_TRUE(VarIsNull(Call(S1, "AS_ApplyUpdates", {Variant(Provider), same.Packet(), Variant(-1), VarByRef(errors), VarByRef(owner)})));
  EXPECT_EQ(errors, 0);
}

TEST_F(DeltaTest, ChangesOfColumnsThatAreNoColumnsOfTheTableAreRefused) {
  std::string p = Admin(S1);
  Exec(S1, p, "select id, name, upper(name) as big from t where id = 1");
  TestPacket rows = Fetch(S1, p, -1, kMetaData);
  TestPacketWriter d(rows, true);
  d.Row(0).Copy(rows.Rows[0]);
  // The two table columns are left unchanged, so big is the only thing to write. As the result of
  // upper(name) it has no column in t to go to. The refusal counts as an error of that row and
  // comes in the packet, not as an exception.
  d.Row(8).Unchanged().Unchanged().Put(Z("X"));
  int32_t errors = 0;
  Variant owner;
  Variant packet = Call(S1, "AS_ApplyUpdates", {Variant(p), d.Packet(), Variant(-1), VarByRef(errors), VarByRef(owner)});
  ASSERT_EQ(errors, 1);
  EXPECT_EQ(ReadTestPacket(packet).Text(0, "ERROR_MESSAGE"), "Column big cannot be changed: it is no column of table t");
}

TEST_F(DeltaTest, DecimalsKeepEveryDigitOrAreRefused) {
  // The two columns differ in how SQLite stores them. A declared type containing TEXT keeps the
  // digits as text; plain decimal has numeric affinity, and a number with a fraction ends up as a
  // double.
  Sql(S1, "create table w(id integer primary key, n decimal(30,10), x text decimal(30,10))");
  Sql(S1, "insert into w values(1, 0, '0')");
  std::string p = Admin(S1);
  Exec(S1, p, "select * from w");
  TestPacket rows = Fetch(S1, p, -1, kMetaData);
  // Gives the raw bytes of a TBcd of precision 30 and scale 10, the form in which the column
  // travels. The number used below fills it exactly: 20 digits before the point and 10 after.
  auto bcd = [](const char* text) {
    TBcd b;
    NormalizeBcd(StrToBcd(text, '.'), b, 30, 10);
    return std::string(reinterpret_cast<const char*>(&b), sizeof b);
  };
  // Changes one of the two columns and returns the refusal, or an empty text on success. The
  // refused change leaves the row as it was, so the second delta can start from the same old
  // values.
  auto apply = [&](bool numeric) {
    TestPacketWriter d(rows, true);
    d.Row(0).Copy(rows.Rows[0]).Row(8).Unchanged();
    if (numeric)
      d.Put(bcd("12345678901234567890.0123456789")).Unchanged();
    else
      d.Unchanged().Put(bcd("12345678901234567890.0123456789"));
    int32_t errors = 0;
    Variant owner;
    Variant e = Call(S1, "AS_ApplyUpdates", {Variant(p), d.Packet(), Variant(-1), VarByRef(errors), VarByRef(owner)});
    return VarIsNull(e) ? std::string() : ReadTestPacket(e).Text(0, "ERROR_MESSAGE");
  };
  // A double cannot hold 30 digits, so the numeric column refuses the number instead of rounding
  // it.
  EXPECT_THAT(apply(true), HasSubstr("more than 15 significant digits"));
  EXPECT_EQ(apply(false), "");
  TestPacket back = Select(S1, "select x from w");
  EXPECT_EQ(back.Decimal(0, "x"), "12345678901234567890.0123456789");
}

TEST_F(DeltaTest, ARowRequestAnswersTheRowAsItNowStands) {
  Sql(S2, RU("update t set name = 'Ася', photo = x'ff' where id = 1"));
  TestPacketWriter row(Rows, false);
  // The row sent still has the old name and photo. It is found all the same, so unlike an update
  // this request does not need those values to match.
  row.Row(0).Copy(Rows.Rows[0]);
  Variant owner;
  TestPacket now = ReadTestPacket(Call(S1, "AS_RowRequest", {Variant(Provider), row.Packet(), Variant(1), VarByRef(owner)}));
  ASSERT_EQ(now.Rows.size(), 1u);
  EXPECT_EQ(now.Text(0, "name"), RU("Ася"));
  EXPECT_EQ(now.Blob(0, "photo"), "\xff");
  Sql(S2, "delete from t where id = 1");
  EXPECT_EQ(Message([&] { Call(S1, "AS_RowRequest", {Variant(Provider), row.Packet(), Variant(1), VarByRef(owner)}); }),
            "Record not found or changed by another user");
}

TEST_F(ProvidersTest, StoredQueriesBindTheirParametersAndNeverPasteThem) {
  Sql(S1, "create table t(id integer primary key, name varchar(40))");
  Sql(S1, "insert into t values(1, 'a'), (2, 'b')");
  Sql(S1, "insert into ss_query(OID, LABEL, SQLTEXT) values(7, 'q_find', 'select id, name from t where name = :NAME'),"
          "(8, 'q_calc', 'select :A + 1 as A, ''done'' as B'),"
          "(9, 'q_batch', 'update t set name = :N where id = 1; update t set name = :N where id = 2'),"
          "(10, 'q_bind', 'select :ONDATE as D, :K as K')");
  // Builds the form in which parameters travel: an array of two-item arrays, each a name and its
  // value.
  auto pairs = [](std::initializer_list<std::pair<const char*, Variant>> items) {
    std::vector<Variant> out;
    for (auto& [n, v] : items) out.push_back(VarArrayOf({Variant(n), v}));
    return VarArrayOf(out);
  };
  Variant out;
  // With 1 as the last argument OpenQuery answers with the values of the row itself, or Null when
  // there is none. With 0 it hands out a provider to fetch from.
  auto oneRow = [&](const char* label, const Variant& p) {
    return Call(S1, "OpenQuery", {Variant(label), p, VarByRef(out), Variant(""), Variant(uint8_t(1))});
  };
  // The whole text is compared with name as one value. No row matches, hence Null, and the next
  // call still finds the table.
  EXPECT_TRUE(VarIsNull(oneRow("q_find", pairs({{"NAME", Variant("x'; drop table t; --")}}))));
  // A label starting with # is looked up by OID, here q_find with 7. The parameter is called NAME
  // in the query and name here: case does not matter.
  Variant row = oneRow("#7", pairs({{"name", Variant("b")}}));
  EXPECT_EQ(VarArrayGet(row, {0}).AsInteger(), 2);
  EXPECT_EQ(VarToStr(VarArrayGet(row, {1})), "b");
  EXPECT_EQ(Message([&] { oneRow("q_find", Variant::Null()); }), "Stored query q_find: no value for parameter NAME");
  EXPECT_EQ(Message([&] { oneRow("q_none", Variant::Null()); }), "Stored query q_none does not exist");

  // RunQuery hands back the pairs with their out-values and the result.
  Variant p = pairs({{"A", Variant(41)}, {"C", Variant("kept")}}), result(Variant("stale"));
  // A result column writes its value back to the pair of the same name: A goes in as 41 and comes
  // out as 42. No column is called C, so that pair is returned untouched. The stale content of
  // result is replaced by the first column.
  Call(S1, "RunQuery", {Variant("q_calc"), VarByRef(p), VarByRef(result)});
  EXPECT_EQ(result.AsInteger(), 42);
  EXPECT_EQ(VarArrayGet(VarArrayGet(p, {0}), {1}).AsInteger(), 42);
  EXPECT_EQ(VarToStr(VarArrayGet(VarArrayGet(p, {1}), {1})), "kept");

  // One pair serves both statements, each of which uses :N. Each changes one row, so the answer is
  // 2.
  Variant batch = Call(S1, "GetInfo", {Variant("RUNBATCH"), Variant("q_batch"), pairs({{"N", Variant("z")}}), Variant::Null()});
  EXPECT_EQ(batch.AsInteger(), 2);
  // The date argument fills :ONDATE and the pairs supply the rest. The answer is the first column,
  // and it shows that a date is bound as ISO text.
  Variant bound = Call(S1, "IBinding", {Variant("GETBINDVALUE"), Variant("q_bind"), VarFromDateTime(EncodeDate(2024, 3, 1)),
                                        pairs({{"K", Variant(1)}}), Variant(uint8_t(0)), Variant(uint8_t(0))});
  EXPECT_EQ(VarToStr(bound), "2024-03-01");
  TestPacket t = Select(S1, "select name from t");
  EXPECT_EQ(t.Text(0, "name"), "z");
}

TEST_F(ProvidersTest, TheDictionaryLoadsThroughItsStoredQuery) {
  Sql(S1, RU("insert into ss_dictionary values('EN', 'L_DOC', 'Document'), ('EN', 'L_ACT', 'Act'), "
             "('RU', 'L_DOC', 'Документ')"));
  Variant out;
  // The test never creates ss_load_dictionary: the server's own data file comes with it.
  std::vector<Variant> pair{VarArrayOf({Variant("LANGLABEL"), Variant("EN")})};
  std::string prv = Call(S1, "OpenQuery", {Variant("ss_load_dictionary"), VarArrayOf(pair), VarByRef(out), Variant(""),
                                          Variant(uint8_t(0))})
                        .AsString();
  TestPacket d = Fetch(S1, prv, 1000, kMetaData);
  ASSERT_EQ(d.Rows.size(), 2u);
  EXPECT_EQ(d.Columns[0].Name, "LABEL");
  EXPECT_EQ(d.Columns[1].Name, "CAPTION");
  // L_ACT was inserted after L_DOC, so the query must sort by label.
  EXPECT_EQ(d.Text(0, "LABEL"), "L_ACT");
  EXPECT_EQ(d.Text(1, "CAPTION"), "Document");
  // The client reopens: the query runs again. A first request for the
  // metadata alone starts nothing.
  std::string other = Call(S1, "OpenQuery", {Variant("ss_load_dictionary"), VarArrayOf(pair), VarByRef(out), Variant(""),
                                             Variant(uint8_t(0))})
                          .AsString();
  // A count of 0 brings the columns and uses up no row: the next request still gets both.
  EXPECT_TRUE(Fetch(S1, other, 0, kMetaData).Rows.empty());
  EXPECT_EQ(Fetch(S1, other, 10, kMetaData).Rows.size(), 2u);
  EXPECT_EQ(Fetch(S1, other, 10, 0).Rows.size(), 0u);
  Sql(S2, "insert into ss_dictionary values('EN', 'L_NEW', 'New')");
  // This provider was read before the third entry was added. The reset runs its query again and so
  // finds the two old EN entries and the new one; the RU entry stays out.
  EXPECT_EQ(Fetch(S1, prv, 1000, kMetaData | kReset).Rows.size(), 3u);
}

TEST_F(ProvidersTest, InformationCommandsAndProbesAnswerFromTheCatalogue) {
  Sql(S1, "create table t(id integer primary key, LABEL varchar(20)); create view v as select * from t;"
          "create trigger tr after insert on t begin select 1; end; create table \"my table\"(x);"
          "insert into t values(1, 'a'), (2, 'b'), (3, 'c')");
  std::string p = Admin(S1);
  // A probe is a single text, the word and the name run together. Everything after the word
  // belongs to the name, so a blank in front of it makes it a different name, while upper and
  // lower case are treated alike.
  auto probe = [&](const std::string& text) { return VarToStr(Call(S1, "AS_DataRequest", {Variant(p), Variant(text)})); };
  EXPECT_EQ(probe("TABLEEXISTSt"), "1");
  EXPECT_EQ(probe("TABLEEXISTST"), "1");
  EXPECT_EQ(probe("TABLEEXISTSv"), "0");
  EXPECT_EQ(probe("VIEWEXISTSv"), "1");
  EXPECT_EQ(probe("TRIGGEREXISTStr"), "1");
  EXPECT_EQ(probe("TABLEEXISTSmy table"), "1");
  EXPECT_EQ(probe("TABLEEXISTS my table"), "0");
  EXPECT_EQ(Message([&] { probe("WHATEVER"); }), "Unknown data request: WHATEVER");

  auto info = [&](const char* word, Variant p1, Variant p2, Variant p3 = Variant::Null()) {
    return Call(S1, "GetInfo", {Variant(word), p1, p2, p3});
  };
  EXPECT_TRUE(info("OBJECTEXISTS", Variant("t"), Variant("label"), Variant("b")).AsBoolean());
  // The value is compared as a whole, quotes included, so it matches no label. Were it pasted into
  // the statement, the condition would hold for every row.
  EXPECT_FALSE(info("OBJECTEXISTS", Variant("t"), Variant("LABEL"), Variant("b' or '1'='1")).AsBoolean());
  EXPECT_FALSE(info("OBJECTEXISTS", Variant("ss_views"), Variant("LABEL"), Variant("x")).AsBoolean());
  EXPECT_TRUE(info("OBJECTEXISTS", Variant("ss_query"), Variant("LABEL"), Variant("ss_load_dictionary")).AsBoolean());
  EXPECT_EQ(Message([&] { info("OBJECTEXISTS", Variant("t"), Variant("NOPE"), Variant("x")); }), "Class t has no field NOPE");
  EXPECT_EQ(info("QUERYCOUNT", Variant("t"), Variant("")).AsInteger(), 3);
  EXPECT_EQ(info("QUERYCOUNT", Variant("t"), Variant("id > 1")).AsInteger(), 2);
  // The text would close a bracket around the condition and start a second statement. It is
  // refused, and the count of 3 that follows shows that nothing was deleted.
  EXPECT_THAT(Message([&] { info("QUERYCOUNT", Variant("t"), Variant("1); delete from t; --")); }),
              HasSubstr("QUERYCOUNT's condition"));
  EXPECT_EQ(info("QUERYCOUNT", Variant("t"), Variant("")).AsInteger(), 3);
  EXPECT_EQ(Message([&] { info("QUERYCOUNT", Variant("nope"), Variant("")); }), "Table nope does not exist");
  // Other words go on to the session's own GetInfo, which answers Null to one it does not know.
  EXPECT_TRUE(VarIsNull(info("NOSUCHWORD", Variant::Null(), Variant::Null())));
  EXPECT_THAT(VarToStr(info("SPVERSION", Variant::Null(), Variant::Null())), HasSubstr("loopback application server"));

  // A transaction of the session's own.
  info("TRANSACTION.START", Variant::Null(), Variant::Null());
  EXPECT_TRUE(info("TRANSACTION.ACTIVE", Variant::Null(), Variant::Null()).AsBoolean());
  Exec(S1, p, "delete from t");
  // S2 still counts 3 rows, as the delete of S1 is not committed. The rollback then brings them
  // back for S1 too.
  EXPECT_EQ(Call(S2, "GetInfo", {Variant("QUERYCOUNT"), Variant("t"), Variant(""), Variant::Null()}).AsInteger(), 3);
  info("TRANSACTION.ROLLBACK", Variant::Null(), Variant::Null());
  EXPECT_FALSE(info("TRANSACTION.ACTIVE", Variant::Null(), Variant::Null()).AsBoolean());
  EXPECT_EQ(info("QUERYCOUNT", Variant("t"), Variant("")).AsInteger(), 3);
}

TEST(ProviderRegistration, GetInfoHandsOtherCommandWordsToTheHandlerBefore) {
  TServerMethodTable table;
  // This handler has to be registered first: RegisterProviderMethods takes over the name and
  // passes on the words it does not know to the handler it found there.
  table.Register("GetInfo", [](TServerCall& call) -> Variant { return Variant("earlier: " + VarToStr(call.Args[0])); });
  RegisterProviderMethods(table);
  TempDir dir;
  TServerContext ctx(OptionsIn(dir));
  // This session is never logged in. The word that is passed on still gets its answer, while
  // QUERYCOUNT is refused.
  TServerSession s(ctx, 1);
  std::vector<Variant> args{Variant("SPVERSION"), Variant::Null(), Variant::Null(), Variant::Null()};
  TServerCall call{s, "GetInfo", args, DISPATCH_METHOD};
  EXPECT_EQ(VarToStr((*table.Find("GetInfo"))(call)), "earlier: SPVERSION");
  // Its own words need a login, as every method but the login's does.
  std::vector<Variant> count{Variant("QUERYCOUNT"), Variant("t"), Variant(""), Variant::Null()};
  TServerCall before{s, "GetInfo", count, DISPATCH_METHOD};
  EXPECT_EQ(Message([&] { (*table.Find("GetInfo"))(before); }), NotLoggedInText());
}

TEST_F(ProvidersTest, ProvidersAreJournaledFromHandingOutToFreeing) {
  Sql(S1, "create table t(id integer)");
  {
    // The session lives in a block of its own because its end is part of the test: only then is
    // the provider still open written to the journal.
    TServerSession s(Ctx, 3);
    LogIn(s, "sidorov");
    std::string a = Admin(s), q = Call(s, "NewProvider").AsString();
    std::string l = Call(s, "GetList", {Variant("t"), Variant(0), Variant(""), Variant(""), Variant(uint8_t(0)),
                                        Variant(""), Variant("")})
                        .AsString();
    // One counter serves all kinds of provider in a session, so the query provider that follows
    // adm1 is prv2 and not prv1.
    EXPECT_EQ(a, "adm1");
    EXPECT_EQ(q, "prv2");
    Fetch(s, l, 10, kMetaData);
    Call(s, "FreeProvider", {Variant(a)});
    // The name is sent as wide text here and has to find the same provider as a narrow one would.
    Call(s, "FreeProvider", {Variant(AnsiToWide(l))});
    EXPECT_EQ(Message([&] { Call(s, "FreeProvider", {Variant(a)}); }), "Unknown provider: adm1");
  }
  std::vector<std::string> events;
  // The journal belongs to the context and also has the providers of S1, which Sql opened; only
  // connection 3 is looked at.
  for (auto& e : Journal("provider"))
    if (e.Connection == 3) events.push_back(e.Name + " " + e.Detail);
  EXPECT_THAT(events, ElementsAre("adm1 new admin", "prv2 new query", "prv3 new list t", "adm1 freed", "prv3 freed",
                                  "prv2 left open at disconnect"));
}

TEST_F(ProvidersTest, OpenResultSetsNeitherHideOtherSessionsWorkNorHoldUpWrites) {
  Sql(S1, "create table t(id integer primary key)");
  Sql(S1, "insert into t values(1), (2), (3)");
  std::string a = Admin(S1), b = Admin(S1);
  Exec(S1, a, "select id from t order by id");
  TestPacket first = Fetch(S1, a, 1, kMetaData);  // the statement stays open
  Sql(S2, "insert into t values(4)");
  Variant r = Exec(S1, b, "insert into t values(5)");
  EXPECT_EQ(VarToStr(VarArrayGet(r, {3})), "(1 row(s) affected)");
  // The session counts all five rows, its own insert and that of S2, although its first select is
  // still open.
  EXPECT_EQ(Call(S1, "GetInfo", {Variant("QUERYCOUNT"), Variant("t"), Variant(""), Variant::Null()}).AsInteger(), 5);
  // The first result goes on where it was, as it was when it started.
  int32_t recs = 0;
  TestPacket rest = Fetch(S1, a, 10, 0, &recs, &first);
  // Of five rows only 2 and 3 are left to fetch, since 4 and 5 came after the statement had
  // started. Row 1 went out with the first packet.
  EXPECT_EQ(recs, 2);
  EXPECT_EQ(rest.Fixed<int32_t>(1, "id"), 3);
}

TEST_F(ProvidersTest, ListProvidersTakeTheirFiltersAndOrder) {
  Sql(S1, "create table t(id integer primary key, name varchar(10))");
  Sql(S1, "insert into t values(1, 'a'), (2, 'b'), (3, 'c')");
  // The entity is found without regard to case. Filter and order apply together, so the rows are 3
  // and then 2.
  std::string l = Call(S1, "GetList", {Variant("T"), Variant(0), Variant("id > 1"), Variant("id desc"),
                                       Variant(uint8_t(0)), Variant(""), Variant("")})
                      .AsString();
  TestPacket p = Fetch(S1, l, 100, kMetaData);
  ASSERT_EQ(p.Rows.size(), 2u);
  EXPECT_EQ(p.Fixed<int32_t>(0, "id"), 3);
  auto request = [&](const std::string& s) { return Call(S1, "AS_DataRequest", {Variant(l), Variant(s)}); };
  // The new filter replaces the one given to GetList. Were the two joined, the count would be 0,
  // because the row named a has id 1 and fails id > 1.
  request("FILTER=name = 'a'");
  request("FILTERUSER=");
  EXPECT_EQ(request("RECCOUNT").AsInteger(), 1);
  // The list had been read to its end, yet the row arrives without kReset: after a change of
  // filter the next fetch runs the query anew.
  EXPECT_EQ(Fetch(S1, l, 100, kMetaData).Rows.size(), 1u);
  // Setting the filter raises nothing. The text is only judged when the next fetch builds the
  // statement.
  request("FILTER=1); delete from t; --");
  EXPECT_THAT(Message([&] { Fetch(S1, l, 100, kMetaData); }), HasSubstr("The list's filter"));
  EXPECT_EQ(Message([&] { Call(S1, "GetList", {Variant("nope"), Variant(0), Variant(""), Variant("")}); }),
            "Entity nope does not exist");
}

TEST_F(ProvidersTest, FetchesThatCannotBeServedAreRefusedClearly) {
  Sql(S1, "create table t(id integer primary key)");
  std::string p = Admin(S1);
  EXPECT_EQ(Message([&] { Fetch(S1, p, 10, kMetaData); }), "Provider " + p + " has no result set to fetch");
  EXPECT_EQ(Message([&] { Fetch(S1, "zz", 10, kMetaData); }), "Unknown provider: zz");
  Exec(S1, p, "select * from t");
  EXPECT_EQ(Message([&] { Fetch(S1, p, 10, kMetaData | 4); }), "The server sends data packets in the binary form only");
  // An insert that returns rows is fetched like a select. Reading it again would mean running it
  // again and adding a second row, so the reset is refused.
  Exec(S1, p, "insert into t values(1) returning id");
  EXPECT_EQ(Fetch(S1, p, 10, kMetaData).Rows.size(), 1u);
  EXPECT_EQ(Message([&] { Fetch(S1, p, 10, kMetaData | kReset); }),
            "The result of " + p + " cannot be read again: its statement changes data");
  std::string q = Call(S1, "NewProvider").AsString();
  Call(S1, "AS_DataRequest", {Variant(q), VarArrayOf({Variant("RUNQUERY"), Variant("select * from t"), Variant::Null()})});
  EXPECT_EQ(Fetch(S1, q, 10, kMetaData).Rows.size(), 1u);
  EXPECT_EQ(Message([&] {
              Call(S1, "AS_DataRequest", {Variant(q), VarArrayOf({Variant("RUNQUERY"), Variant("delete from t"), Variant::Null()})});
            }),
            "RUNQUERY takes a statement that returns rows");
  // A count of 1 proves two things: the insert ran once, and the delete handed to RUNQUERY was
  // never carried out.
  EXPECT_EQ(Call(S1, "GetInfo", {Variant("QUERYCOUNT"), Variant("t"), Variant(""), Variant::Null()}).AsInteger(), 1);
}

TEST_F(ProvidersTest, PacketsAreStoredInTemporaryTablesAndThroughStoredQueries) {
  Sql(S1, RU("create table t(id integer primary key, name varchar(20), amount decimal(10,2));"
             "insert into t values(1, 'Анна', 1.5), (2, null, 2);"
             "create table seen(id integer, status integer);"
             "insert into ss_query(LABEL, SQLTEXT) values('q_save', 'insert into seen values(:ID, :S_UPDATESTATUS + :BASE)')"));
  std::string p = Admin(S1);
  Exec(S1, p, "select * from t");
  // Called directly and not through Fetch, because SaveData needs the packet itself and Fetch
  // returns only what was read from it.
  Variant packet = Call(S1, "AS_GetRecords", {Variant(p), Variant(-1), Variant(0), Variant(kMetaData)});
  // The first item says whether to make the table anew, the second is the tag stored with every
  // row. Creating it gives 2 rows, the call with false adds 2 more, and creating it again goes
  // back to 2.
  auto save = [&](bool recreate) {
    return Call(S1, "SaveData", {Variant("SAVETOTEMPWITHTAG"), Variant("tmp_rows"), packet,
                                 VarArrayOf({Variant(recreate), Variant(7)})})
        .AsInteger();
  };
  EXPECT_EQ(save(true), 2);
  EXPECT_EQ(save(false), 2);
  TestPacket stored = Select(S1, "select count(*) as n, min(TAG) as tag, sum(amount) as s from tmp_rows");
  EXPECT_EQ(stored.Fixed<int32_t>(0, "n"), 4);
  EXPECT_EQ(stored.Fixed<int32_t>(0, "tag"), 7);
  EXPECT_EQ(save(true), 2);
  EXPECT_EQ(Select(S1, "select count(*) as n from tmp_rows").Fixed<int32_t>(0, "n"), 2);
  // Another session has tables of its own.
  EXPECT_EQ(VarArrayGet(Exec(S2, Admin(S2), "select * from tmp_rows"), {0}).AsInteger(), -1);

  // SAVETOQUERY: the stored query once per row, the row's columns as parameters.
  TestPacket cols = ReadTestPacket(packet);
  // A packet put together by hand: an integer column the table does not have, then the description
  // of id borrowed from the real packet.
  std::vector<TestPacket::Column> two{{"S_UPDATESTATUS", 0x00010004, 0, {}}, cols.Columns[0]};
  TestPacketWriter w(two);
  w.Row(0).Put(Raw(int32_t(3))).Put(Raw(int32_t(1)));
  w.Row(0).Put(Raw(int32_t(2))).Put(Raw(int32_t(9)));
  // The parameters :ID and :S_UPDATESTATUS come from each row and :BASE from the pairs given
  // beside it. Row 1 therefore stores 3 + 100 = 103, and row 9 stores 102.
  Variant n = Call(S1, "SaveData", {Variant("SAVETOQUERY"), Variant("q_save"), w.Packet(),
                                    VarArrayOf({VarArrayOf({Variant("BASE"), Variant(100)})})});
  EXPECT_EQ(n.AsInteger(), 2);
  TestPacket seen = Select(S1, "select id, status from seen order by id");
  EXPECT_EQ(seen.Fixed<int32_t>(0, "status"), 103);
  EXPECT_EQ(seen.Fixed<int32_t>(1, "id"), 9);
}

TEST_F(ProvidersTest, LocksConflictAcrossSessionsOverOverlappingPeriods) {
  const Variant jan = VarFromDateTime(EncodeDate(2024, 1, 1)), mar = VarFromDateTime(EncodeDate(2024, 3, 31)),
                apr = VarFromDateTime(EncodeDate(2024, 4, 1)), jun = VarFromDateTime(EncodeDate(2024, 6, 30));
  // The first argument chooses the action, 0 to take a lock and 1 to release it. A lock that was
  // taken is answered with its number, a conflict with an array of the holder's lock number, its
  // text and period, and its name. Callers tell the two apart with VarIsArray.
  auto lock = [&](TServerSession& s, const std::string& text, const Variant& b, const Variant& e) {
    return Call(s, "ILock", {Variant(uint8_t(0)), Variant(text), b, e});
  };
  Variant mine = lock(S2, RU("ДОК:1"), jan, mar);
  ASSERT_FALSE(VarIsArray(mine));
  // February to June overlaps January to March, and the same text in lower case names the same
  // lock.
  Variant held = lock(S1, RU("док:1"), VarFromDateTime(EncodeDate(2024, 2, 1)), jun);
  ASSERT_TRUE(VarIsArray(held));
  EXPECT_EQ(VarArrayGet(held, {0}).AsInt64(), mine.AsInt64());
  EXPECT_EQ(VarToStr(VarArrayGet(held, {1})), RU("ДОК:1 (2024-01-01 - 2024-03-31)"));
  EXPECT_EQ(VarToStr(VarArrayGet(held, {2})), RU("Пётр Петров"));
  // Both ends of a period belong to it: 1 April is the day after 31 March, so the two do not meet.
  EXPECT_FALSE(VarIsArray(lock(S1, RU("ДОК:1"), apr, jun)));  // after it
  EXPECT_TRUE(VarIsArray(lock(S1, RU("ДОК:1"), Variant(0), Variant(0))));  // open period
  // Asking again for a lock the session already holds gives the same number and no conflict.
  EXPECT_EQ(lock(S2, RU("ДОК:1"), jan, mar).AsInt64(), mine.AsInt64());  // its own again
  EXPECT_THAT(Message([&] { Call(S1, "ILock", {Variant(uint8_t(1)), mine, Variant(0), Variant(0)}); }),
              HasSubstr("is not held by this session"));
  // The number is sent as text here and must still release the lock; the next line succeeds only
  // because it did.
  Call(S2, "ILock", {Variant(uint8_t(1)), Variant(VarToStr(mine)), Variant(0), Variant(0)});
  EXPECT_FALSE(VarIsArray(lock(S1, RU("ДОК:1"), jan, mar)));
}

TEST_F(ProvidersTest, TheDataFileIsReadableByItsOwnerOnly) {
  Admin(S1);
  struct stat st {};
  ASSERT_EQ(stat(DataFile().c_str(), &st), 0);
  // The mask covers the rights of group and others: mode 0600 leaves 0, while 0644 would leave
  // 044.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(ProvidersTest, TheOperationLogKeepsWhatAdd2LogSends) {
  Variant entry = VarArrayOf({Variant(5), VarFromDateTime(EncodeDate(2024, 3, 1)), Variant(2), Variant(17),
                              Variant(RU("Сообщение")), Variant(0), Variant(int64_t(1000001)), Variant(int64_t(42)),
                              Variant("")});
  EXPECT_TRUE(VarIsEmpty(Call(S1, "Add2Log", {entry})));
  TestPacket log = Select(S1, "select SESSION_ID, WORK_DATE, SEVERITY, MESS, OBJ_OID from ss_log");
  ASSERT_EQ(log.Rows.size(), 1u);
  // No item of the entry holds this 1. It is the number of S1, so the server fills in the session
  // itself.
  EXPECT_EQ(log.Fixed<int64_t>(0, "SESSION_ID"), 1);
  EXPECT_EQ(log.Fixed<int32_t>(0, "WORK_DATE"), int32_t(EncodeDate(2024, 3, 1)) + DateDelta);
  EXPECT_EQ(log.Blob(0, "MESS"), RU("Сообщение"));
  EXPECT_EQ(Message([&] { Call(S1, "Add2Log", {VarArrayOf({Variant(1)})}); }), "Add2Log expects an array of nine items");
}

}  // namespace

namespace {

// The rows of a packet as text: every value's status, length and bytes.
std::string RowsText(const TestPacket& t) {
  // Status and length are written beside the bytes, so a null and an empty value do not look alike
  // when two listings are compared.
  std::string out;
  for (const TestPacket::Row& row : t.Rows) {
    for (const TestPacket::Value& v : row.Values)
      out += std::to_string(v.Status) + "/" + std::to_string(v.Length) + "/" + v.Bytes + "|";
    out += "\n";
  }
  return out;
}

}  // namespace

TEST_F(ProvidersTest, APacketMadeAheadIsTheOneAskedForAndItsErrorWaitsForTheRequest) {
  // The fifth amount is no number. SQLite keeps it as text even in a decimal column, so the insert
  // succeeds and only a fetch that reaches row 5 fails.
  Sql(S1, "create table ahead(id integer primary key, amount decimal(10,2))");
  Sql(S1, "insert into ahead values(1, 1.5), (2, 2.5), (3, 3.5), (4, 4.5), (5, 'five'), (6, 6.5), (7, 7.5)");
  // Each answer of a listing, with or without the work the server leaves
  // for after it (made ahead, as the connection runs it).
  auto listing = [&](bool ahead, const std::vector<int32_t>& counts) {
    std::string p = Admin(S1);
    Exec(S1, p, "select * from ahead order by id");
    std::vector<std::string> answers;
    TestPacket first;
    for (size_t i = 0; i < counts.size(); ++i) {
      int32_t recs = -1;
      try {
        TestPacket t = Fetch(S1, p, counts[i], i == 0 ? kMetaData : 0, &recs, i == 0 ? nullptr : &first);
        if (i == 0) first = t;
        answers.push_back(std::to_string(recs) + "\n" + RowsText(t));
      } catch (const Exception& e) {
        // An error is recorded as the answer to its request and the listing goes on, so what
        // follows a failure has to agree as well.
        answers.push_back(e.Message());
      }
      // The work is taken out of the session whether it is run or not. Otherwise the plain listing
      // would leave it behind, and a later round could run it for a provider already freed.
      auto work = std::exchange(S1.AfterAnswer, nullptr);
      if (ahead && work) work();
    }
    Call(S1, "FreeProvider", {Variant(p)});
    return answers;
  };
  // Each list puts row 5 somewhere else. With packets of two it falls into the third request, so
  // making that packet ahead fails right after the second answer, which must still be correct.
  // With 2 and then 3 it is the last row of the second packet, with single rows the fifth request
  // fails, and with 3 and 2 the second.
  for (const std::vector<int32_t>& counts :
       {std::vector<int32_t>{2, 2, 2, 2, 2}, {2, 3, 2, 2}, {1, 1, 1, 1, 1, 1, 1, 1}, {3, 2, -1}}) {
    const auto plain = listing(false, counts);
    EXPECT_EQ(listing(true, counts), plain) << counts.size();
    // The row that does not convert fails the request that holds it.
    EXPECT_THAT(plain, testing::Contains(HasSubstr("Column amount")));
  }
}

namespace {

// A module label whose digits no 64-bit OID holds names no module: the
// answer is that of an unknown module, not a failed conversion.
TEST_F(ProvidersTest, ModuleLabelsBeyondSixtyFourBitsNameNoModule) {
  // 9223372036854775808 is 2 to the power of 63, one more than a signed 64-bit number can hold. #7
  // is well formed but belongs to no module, and gives the answer the others have to match.
  for (const char* label : {"#99999999999999999999", "#9223372036854775808", "#-1", "#1x", "#7"})
    EXPECT_TRUE(VarIsNull(Call(S1, "GetInfo", {Variant("MODULE_VER2"), Variant(label), Variant::Null(), Variant::Null()})))
        << label;
}

}  // namespace
