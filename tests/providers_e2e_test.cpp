// Providers over loopback: a real zarvo-appserver, a session logged in over
// the client's socket connection and late-bound calls on its remote object,
// the packets read with the engine's reader and the changes checked in the
// server's SQLite data file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logged_in_session.h"
#include "packet_engine/tests/packet_reading.h"
#include "platform/date_time.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each test asks the server for a provider, gets back its name and passes that name to the later
// calls, so the name acts as the handle until FreeProvider. SQL runs through ExecSql or a data
// request, and AS_GetRecords then brings the rows as packets. ReadTestPacket decodes them into
// typed fields, which are compared with values worked out in the test. Written data is also read
// back with DataValue, which doesn't depend on the packet format. The last test instead reads the
// server's journal to see which providers and calls it recorded.
constexpr int32_t kMetaData = 1;

class ProvidersE2E : public LoggedInSession {
 protected:
  // AS_GetRecords with its arguments as the session passes them.
  TestPacket GetRecords(const std::string& provider, int32_t count, int32_t options, int32_t& recs,
                        const TestPacket* columns = nullptr) {
    // The call passes these by reference and so needs variables; the copies also keep the caller's
    // arguments out of the server's reach.
    int32_t c = count, opts = options;
    // No packet has -1 records, so a call that leaves recs untouched can't pass for an empty
    // result.
    recs = -1;
    Variant params, owner;
    Variant packet = Call("AS_GetRecords", {Variant(AnsiToWide(provider)), VarByRef(c), VarByRef(recs), VarByRef(opts),
                                            Variant(u""), VarByRef(params), VarByRef(owner)});
    // A packet fetched without metadata is read with the columns of an earlier one, passed here;
    // null means that the packet describes itself.
    return ReadTestPacket(packet, columns);
  }
};

TEST_F(ProvidersE2E, ASelectOf2500RowsArrivesInThreePacketsAndReadsBackExactly) {
  std::string adm = Call("_NewProvider").AsString();
  Variant r = ExecSql(adm, "create table goods(id integer primary key, name varchar(60), photo blob, made date, "
                           "price decimal(12,2))");
  // ExecSql answers an array. Element 0 is 0 for a statement without rows, 1 for the select below
  // and -1 for a failed statement; element 3 is the message text.
  ASSERT_EQ(VarArrayGet(r, {0}).AsInteger(), 0) << VarToStr(VarArrayGet(r, {3}));
  // Every field follows from the row number, so the loop below can work it out again. Row 7 gets a
  // photo of 7 % 5 = 2 zero bytes, the date 2024-01-07 and the price 21.07. Row 5 gets an empty
  // blob, and even rows get four bytes that begin with a zero.
  r = ExecSql(adm, RU("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2500) "
                      "insert into goods select i, 'Товар «Ёлочка» №' || i, "
                      "case i % 2 when 0 then x'00ff7f80' else zeroblob(i % 5) end, "
                      "date('2023-12-31', '+' || i || ' days'), printf('%d.%02d', i * 3, i % 100) from n"));
  ASSERT_EQ(VarToStr(VarArrayGet(r, {3})), "(2500 row(s) affected)");

  // The caption and descriptor the server keeps for a column travel in its DISPLAYLABEL.
  ExecSql(adm, RU("insert into ss_field_labels values('goods', 'price', 'Цена^L=PRICE[1[N')"));
  r = ExecSql(adm, "select * from goods order by id");
  ASSERT_EQ(VarArrayGet(r, {0}).AsInteger(), 1);
  int32_t recs = 0;
  std::vector<TestPacket> packets;
  std::vector<int32_t> counts;
  packets.push_back(GetRecords(adm, 1000, kMetaData, recs));
  counts.push_back(recs);
  // A full packet may have more behind it and a short one is the last. With a total that is a
  // multiple of 1000, one more fetch would be needed to stop.
  while (recs == 1000) {
    // The address of the first packet is taken anew in each pass, because push_back may move the
    // elements.
    packets.push_back(GetRecords(adm, 1000, 0, recs, &packets.front()));
    counts.push_back(recs);
  }
  EXPECT_THAT(counts, ElementsAre(1000, 1000, 500));
  const TestPacket::Column& price = packets.front().Columns.at(size_t(packets.front().Index("price")));
  EXPECT_EQ(price.Attrs.at("DISPLAYLABEL").AsString(), RU("Цена^L=PRICE[1[N"));
  EXPECT_EQ(price.Attrs.at("DECIMALS").AsInteger(), 2);
  // Packets after the first bring no column table but still state their five fields.
  for (size_t k = 1; k < packets.size(); ++k) EXPECT_TRUE(packets[k].Table.empty() && packets[k].FieldCount == 5);
  for (const TestPacket& p : packets) EXPECT_EQ(p.StoredVersion, 11u);

  size_t n = 0;
  for (const TestPacket& p : packets) {
    for (size_t i = 0; i < p.Rows.size(); ++i) {
      // n runs on across the packets, so the first row of the second one is id 1001. This relies
      // on the select's order by id.
      const int id = int(++n);
      SCOPED_TRACE(id);
      EXPECT_EQ(p.Fixed<int32_t>(i, "id"), id);
      EXPECT_EQ(p.Text(i, "name"), RU("Товар «Ёлочка» №") + std::to_string(id));
      // The explicit length 4 is needed because the bytes start with a zero, where a plain literal
      // would end.
      EXPECT_EQ(p.Blob(i, "photo"), id % 2 == 0 ? std::string("\x00\xff\x7f\x80", 4) : std::string(size_t(id % 5), '\0'));
      // The field holds a whole day number: the encoded date shifted by DateDelta, plus the id
      // days that the insert added.
      EXPECT_EQ(p.Fixed<int32_t>(i, "made"), int32_t(EncodeDate(2023, 12, 31)) + DateDelta + id);
      TBcd expected;
      // Remainders below 10 get a leading zero to match %02d, so id 2 gives 6.02. The value is
      // then normalised to the column's 12 digits and 2 decimals.
      NormalizeBcd(StrToBcd(std::to_string(id * 3) + "." + (id % 100 < 10 ? "0" : "") + std::to_string(id % 100), '.'),
                   expected, 12, 2);
      TBcd got = p.Fixed<TBcd>(i, "price");
      // The comparison is by bytes, so an equal amount stored with another precision or scale
      // would fail.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(&got), sizeof got),
                std::string(reinterpret_cast<char*>(&expected), sizeof expected));
    }
  }
  // The checks above run just for rows that arrived, so the total must be checked separately.
  EXPECT_EQ(n, 2500u);
  Call("FreeProvider", {Variant(AnsiToWide(adm))});
}

TEST_F(ProvidersE2E, StatementsAnswerRowsAffectedAndTheServersErrorText) {
  std::string adm = Call("_NewProvider").AsString();
  ExecSql(adm, "create table t(id integer primary key, name varchar(20))");
  ExecSql(adm, "insert into t values(1, 'a'), (2, 'b')");
  Variant r = ExecSql(adm, RU("update t set name = 'ё' where id = 2"));
  EXPECT_EQ(VarArrayGet(r, {0}).AsInteger(), 0);
  EXPECT_EQ(VarToStr(VarArrayGet(r, {3})), "(1 row(s) affected)");
  // The misspelt keyword makes the statement fail to parse; the error comes back in the result
  // array and is not thrown.
  r = ExecSql(adm, "update t st name = 1");
  EXPECT_EQ(VarArrayGet(r, {0}).AsInteger(), -1);
  EXPECT_EQ(VarToStr(VarArrayGet(r, {3})), "near \"st\": syntax error");
  EXPECT_EQ(DataValue("select name from t where id = 2"), "ё");

  // The existence probes travel as data requests of the same provider.
  auto probe = [&](const std::string& s) { return VarToStr(Call("AS_DataRequest", {Variant(AnsiToWide(adm)), Variant(s)})); };
  // The table name follows the request word with no separator. t is a table, so the view probe
  // answers 0.
  EXPECT_EQ(probe("TABLEEXISTSt"), "1");
  EXPECT_EQ(probe("VIEWEXISTSt"), "0");
  Call("FreeProvider", {Variant(AnsiToWide(adm))});
}

TEST_F(ProvidersE2E, ADeltaIsAppliedInSqliteAndTheRefusedRowComesBack) {
  std::string adm = Call("_NewProvider").AsString();
  ExecSql(adm, RU("create table staff(id integer primary key, name varchar(30), born date, salary decimal(10,2));"
                  "insert into staff values(1, 'Анна', '1990-01-02', 1000.5), (2, 'Борис', '1985-06-07', 2000),"
                  "(3, 'Вера', '1999-12-31', 3000.25)"));
  ExecSql(adm, "select * from staff order by id");
  int32_t recs = 0;
  // A count of -1 brings all the rows in one packet, and the metadata is needed because the delta
  // below is built on this packet's columns.
  TestPacket rows = GetRecords(adm, -1, kMetaData, recs);
  ASSERT_EQ(recs, 3);

  TestPacketWriter d(rows, true);
  // An edit takes two records: the old row copied whole, then one with the new name and the other
  // three columns marked unchanged.
  d.Row(0).Copy(rows.Rows[0]).Row(8).Unchanged().Put(Z(RU("Анна Петровна"))).Unchanged().Unchanged();  // an edit
  d.Row(4).Put(Raw(int32_t(4))).Put(Z(RU("Глеб"))).Put(Raw(int32_t(EncodeDate(2000, 1, 1)) + DateDelta)).Blank();
  d.Row(2).Copy(rows.Rows[1]);                                                          // a delete
  d.Row(4).Put(Raw(int32_t(3))).Put(Z("twin")).Blank().Blank();                        // refused: the key is taken
  int32_t errors = -1;
  Variant owner;
  Variant answer = Call("AS_ApplyUpdates", {Variant(AnsiToWide(adm)), d.Packet(), Variant(-1), VarByRef(errors), VarByRef(owner)});
  EXPECT_EQ(errors, 1);
  TestPacket e = ReadTestPacket(answer);
  ASSERT_EQ(e.Rows.size(), 1u);
  // Records count from 1 and the edit takes two of them: edit 1 and 2, insert 3, delete 4, refused
  // insert 5.
  EXPECT_EQ(e.Fixed<int32_t>(0, "ERROR_RECORDNO"), 5);
  EXPECT_EQ(e.Text(0, "ERROR_MESSAGE"), "UNIQUE constraint failed: staff.id");
  EXPECT_NE(e.Fixed<int32_t>(0, "ERROR_CODE"), 0);

  // One refused row does not undo the others: the edit, the insert and the delete are all in the
  // file, and the row that owned key 3 keeps its name.
  EXPECT_EQ(DataValue("select name from staff where id = 1"), "Анна Петровна");
  EXPECT_EQ(DataValue("select name || ' ' || born from staff where id = 4"), "Глеб 2000-01-01");
  EXPECT_EQ(DataValue("select count(*) from staff where id = 2"), "0");
  EXPECT_EQ(DataValue("select name from staff where id = 3"), "Вера");
  Call("FreeProvider", {Variant(AnsiToWide(adm))});
}

TEST_F(ProvidersE2E, TheDictionaryLoadsAndEveryProviderIsFreed) {
  std::string adm = Call("_NewProvider").AsString();
  // Both rows share one label, so the load must choose by language, while the plain count further
  // down sees 2.
  ExecSql(adm, RU("insert into ss_dictionary values('EN', 'L_SAVE', 'Save'), ('RU', 'L_SAVE', 'Сохранить')"));
  Variant out;
  Variant pairs = VarArrayOf({VarArrayOf({Variant("LANGLABEL"), Variant("RU")})});
  std::string q = Call("OpenQuery", {Variant("ss_load_dictionary"), pairs, VarByRef(out), Variant(""), Variant(uint8_t(0))})
                      .AsString();
  int32_t recs = 0;
  TestPacket dict = GetRecords(q, 1000, kMetaData, recs);
  ASSERT_EQ(recs, 1);
  EXPECT_EQ(dict.Text(0, "LABEL"), "L_SAVE");
  EXPECT_EQ(dict.Text(0, "CAPTION"), RU("Сохранить"));
  std::string fresh = Call("NewProvider").AsString();
  // This provider gets its select through a RUNQUERY data request, not through ExecSql.
  Call("AS_DataRequest", {Variant(AnsiToWide(fresh)),
                          VarArrayOf({Variant("RUNQUERY"), Variant("select count(*) from ss_dictionary"), Variant::Null()})});
  // The column has no alias, so its name is the text of the expression.
  EXPECT_EQ(GetRecords(fresh, 1000, kMetaData, recs).Fixed<int32_t>(0, "count(*)"), 2);
  for (const std::string& p : {adm, q, fresh}) Call("FreeProvider", {Variant(AnsiToWide(p))});
  Session->Disconnect();
  // A stopped server writes no more journal rows, so what is read below is final.
  Server.Stop();

  std::vector<std::string> lifecycle;
  for (const JournalRow& row : Server.Journal("provider")) lifecycle.push_back(row.Name + " " + row.Detail);
  // The login's own probe of the session kind takes the first and gives it back.
  EXPECT_THAT(lifecycle, ElementsAre("adm1 new admin", "adm1 freed", "adm2 new admin",
                                     "prv3 new stored query ss_load_dictionary", "prv4 new query", "adm2 freed",
                                     "prv3 freed", "prv4 freed"));
  // The calls as they arrived: names, argument kinds (text travels wide), references.
  std::vector<std::string> shapes;
  // Other calls are filtered out; the two fetches left are those for q and fresh.
  for (const JournalRow& row : Server.Journal("invoke"))
    if (row.Name == "OpenQuery" || row.Name == "AS_GetRecords") shapes.push_back(row.Name + ": " + row.Detail);
  EXPECT_THAT(shapes, ElementsAre("OpenQuery: args=5 kinds=OleStr;Array Variant;ByRef Variant(Empty);OleStr;Byte",
                                  "AS_GetRecords: args=7 kinds=OleStr;ByRef Integer;ByRef Integer;ByRef Integer;"
                                  "OleStr;ByRef Variant(Empty);ByRef Variant(Empty)",
                                  "AS_GetRecords: args=7 kinds=OleStr;ByRef Integer;ByRef Integer;ByRef Integer;"
                                  "OleStr;ByRef Variant(Empty);ByRef Variant(Empty)"));
}

}  // namespace
