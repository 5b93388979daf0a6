// Flow methods over loopback that reach past the document's own row: the
// built-in methods of system classes (the users' unblock and context
// clearing, the configuration items' version record), the versioning lock
// a configuration item takes when saved, and a method's transaction, whose
// rows the server's data file holds only after a commit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "client_dataset/client_dataset.h"
#include "documents/document.h"
#include "documents/tests/script_il.h"
#include "doc_fixture_session.h"
#include "platform/date_time.h"
#include "platform/db/fields.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/strfunc.h"
#include "platform/tests/error_of.h"
#include "session/document_services.h"

namespace {

using ::testing::HasSubstr;

// Documents run their methods through a session, while Sql and DataValue work on the tables
// directly. Tests use the latter to arrange locks and states behind a document's back and to see
// what a method stored.
class DocumentMethodsE2E : public DocFixtureSession {
 protected:
  std::unique_ptr<TDocument> Doc(const std::string& cls, TJ3Session* s = nullptr) {
    // Without a session argument the fixture's own session is used. A session passed in must
    // outlive the document, so tests declare it first.
    return std::make_unique<TDocument>(nullptr, cls, Now(), nullptr, s ? s : Session.get());
  }
  // Configuration versioning on, and a session of the test application
  // (mode 2) that logged in after it was.
  std::unique_ptr<TJ3Session> VersioningSession() {
    Sql("insert or replace into SS_SWITCHES(NAME, VALUE) values('VERSIONING', '1')");
    auto s = LogInToServer(Server.Port(), "admin", kPassword, "TEST");
    EXPECT_TRUE(s->ConfigVersioning());
    return s;
  }
  // Configuration items (ss_meta) with the versioning columns, and their
  // two table parts: the items' own rows, and notes without a module.
  void MetadataItems() {
    // Items 11 and 21 are roots; 12 and 22 hang on them through PARENTOID, and the entity row
    // ss_meta_t1 joins the table to itself that way. The children carry module 4 and their items
    // module 5, so a save that passes the module down becomes visible. FX_META_NOTES has no module
    // column, which makes it the part such an update has to leave alone.
    Sql("drop table if exists DEF_METADATA; drop table if exists FX_META_NOTES;"
        "create table DEF_METADATA(OID bigint primary key, PARENTOID bigint, ITEMTYPE integer, ITEMNAME varchar(100),"
        " LABEL varchar(100), VERSION integer, MODULE_OID bigint, S_S integer, S_LOCK varchar(40));"
        "create table FX_META_NOTES(OID bigint primary key, META_OID bigint, NOTE varchar(100));"
        "insert or replace into SS_DOC_ENTITY(LABEL, TABLE_NAME, ID_FIELD, PARENT_LABEL, MASTER_FIELD, DETAIL_FIELD,"
        " ORD) values('ss_meta_t1', 'DEF_METADATA', 'OID', 'ss_meta', 'OID', 'PARENTOID', 1),"
        " ('ss_meta_t2', 'FX_META_NOTES', 'OID', 'ss_meta', 'OID', 'META_OID', 2);"
        "insert into DEF_METADATA values(11, null, 1, 'CLIENTS', 'clients', 2, 5, 1, null),"
        " (12, 11, 2, 'NAME', 'name', null, 4, 1, null), (21, null, 1, 'GOODS', 'goods', null, 5, 3, null),"
        " (22, 21, 2, 'PRICE', 'price', null, 4, 1, null);"
        "insert into FX_META_NOTES values(31, 11, 'kept');"
        // The built-in classes' access code: open, edit, and ss_vers from states 8 and 1.
        "insert into SS_RIGHTS(ARC, ACTION, ALLOWED) values ('-12', -1, 1), ('-12', -2, 1), ('-12', -3, 1),"
        " ('-12', -4, 1), ('-12', 10, 1), ('-12', 11, 1),"
        // The version records' class.
        " ('10', -1, 1), ('10', -2, 1), ('10', -3, 1), ('10', -4, 1)");
  }
};

}  // namespace

// Both classes work on the same FX_USERS row. The built-in class has ss_unblock; class 710 is
// configured over ss_users and reaches the procedure through its own flow method fx_unblock.
TEST_F(DocumentMethodsE2E, TheUsersClassUnblocksAndClearsTheContextOnTheServer) {
  Sql("insert into FX_USERS(ID, OID, S_S, LOGIN, FULLNAME, WCOUNT) values(5, 1005, 2, 'ivanov', 'Ivan Ivanov', 7),"
      " (6, 1006, 1, 'petrov', 'Petr Petrov', 1);"
      "insert into SS_USER_CONTEXT(USER_ID, NAME, VALUE) values('5', 'a', '1'), ('5', 'b', '2'), ('6', 'a', '3');"
      // A configured class of its own over the users: its method names the
      // built-in procedure with the system prefix.
      "insert into DEF_DOC(OID, LABEL, NAME, DATAOBJECT, LOCKONEDIT, ARC, SHORT_NAME)"
      " values(710, 'ss_fx_accounts', 'Accounts', 'ss_users', 0, '10', 'Account <LOGIN>');"
      "insert into DEF_DOC_STATE(DOC_OID, ORD, OID, NAME) values(710, 1, 1, 'Active'), (710, 2, 2, 'Blocked');"
      "insert into DEF_DOC_FLOW(DOC_OID, ORD, OID, LABEL, NAME, S_FROM, S_TO, INTERN, PROC_NAME, CANRUN)"
      " values('710', 1, 921, 'fx_unblock', 'Unblock', 2, 1, 0, '#ss_user_unblock', 1)");
  const std::pair<const char*, const char*> unblocks[] = {{"ss_users", "ss_unblock"}, {"ss_fx_accounts", "fx_unblock"}};
  for (const auto& [cls, method] : unblocks) {
    SCOPED_TRACE(cls);
    // The row is blocked again for each class. Otherwise the second pass would start from the
    // state the first one left and prove nothing.
    Sql("update FX_USERS set S_S = 2, MISPCOUNT = 3, LCOUNT = 10, WLASTCH = 1, DLASTCH = '2020-01-01',"
        " DLASTW = '2020-01-01', CHP = 1, DBLK = '2025-01-01' where ID = 5");
    auto users = Doc(cls);
    ASSERT_EQ(users->OpenByID("5"), 1);
    const TDateTime before = Now();
    users->RunMethod(method, Variant::Null(), true, false);
    // The state becomes 1, MISPCOUNT 0 and LCOUNT 200, while WLASTCH takes 7, the row's WCOUNT.
    // CHP goes from 1 to 0 and DBLK to null, which the last column reports as 1...
    EXPECT_EQ(DataValue("select S_S || '|' || MISPCOUNT || '|' || LCOUNT || '|' || WLASTCH || '|' || CHP || '|' ||"
                        " (DBLK is null) from FX_USERS where ID = 5"),
              "1|0|200|7|0|1");
    // The document is opened again to read the dates the server wrote.
    users->OpenByID("5");
    const TDateTime changed = users->A("DLASTCH").AsDateTime();
    // A TDateTime counts days, so 1.0 / 86400 is one second, which leaves room for a stored time
    // without fractions of a second.
    EXPECT_GE(changed, before - 1.0 / 86400);
    EXPECT_EQ(users->A("DLASTW").AsDateTime(), changed);
  }

  auto users = Doc("ss_users");
  ASSERT_EQ(users->OpenByID("5"), 1);
  // User 5 loses both context rows, and user 6's row must remain, hence "6a".
  users->RunMethod("ss_clearcontext", Variant::Null(), true, false);
  EXPECT_EQ(DataValue("select group_concat(USER_ID || NAME) from SS_USER_CONTEXT"), "6a");
  EXPECT_EQ(DataValue("select S_S from FX_USERS where ID = 5"), "1") << "the method changes no state";
}

TEST_F(DocumentMethodsE2E, AVersionRecordIsWrittenOnlyByTheLocksHolder) {
  auto s = VersioningSession();
  MetadataItems();
  const std::string me = s->UserId();
  ASSERT_FALSE(me.empty());
  // The lock names somebody else, so the method must fail before it writes anything: no version
  // record, and the item keeps state 1 and its lock.
  Sql("update DEF_METADATA set S_LOCK = 'someone else' where OID = 11");
  auto item = Doc("ss_meta", s.get());
  ASSERT_EQ(item->OpenByID("11"), 1);
  EXPECT_THAT(ErrorOf([&] { item->RunMethod("ss_vers", Variant::Null(), true, false); }),
              HasSubstr(RU("#EДокумент заблокирован на разработку другим пользователем.")));
  EXPECT_EQ(DataValue("select count(*) from S_BPM_MITEMS"), "0");
  EXPECT_EQ(DataValue("select S_S || S_LOCK from DEF_METADATA where OID = 11"), "1someone else");

  Sql("update DEF_METADATA set S_LOCK = " + QuotedStr(me) + " where OID = 11");
  // The lock was changed by SQL, so the document is opened again to load it before the method
  // runs.
  item->OpenByID("11");
  item->RunMethod("ss_vers", Variant::Null(), true, false);
  // Success moves the item to state 9 and releases the lock. ifnull is needed because joining text
  // with a null gives null for the whole expression.
  EXPECT_EQ(DataValue("select S_S || '|' || ifnull(S_LOCK, 'null') from DEF_METADATA where OID = 11"), "9|null");
  // The record names version 3, one above the item's own 2, and the session's user as USID.
  EXPECT_EQ(DataValue("select ITEMTYPE || '|' || ITEMOID || '|' || MODULE_OID || '|' || USID || '|' || ITEMVERSION ||"
                      " '|' || ITEMNAME || '|' || CONFIG_ID from S_BPM_MITEMS"),
            "20|11|5|" + me + "|3|" + AnsiToUtf8(item->ShortName()) + "|2");
  const std::string id = DataValue("select ID from S_BPM_MITEMS");

  auto version = Doc("s_bpm_mitems", s.get());
  ASSERT_EQ(version->OpenByID(id), 1);
  // ITEMDATA holds a dataset packet, which can contain zero bytes, so it is copied by its size and
  // not as a C string.
  const std::string blob = version->F("ITEMDATA")->AsString();
  TMemoryStream packet;
  packet.Write(blob.data(), Int64(blob.size()));
  // Writing leaves the position at the end of the stream; without going back, LoadFromStream would
  // find nothing to read.
  packet.SetPosition(0);
  TClientDataSet loaded(nullptr);
  loaded.LoadFromStream(&packet);
  ASSERT_EQ(loaded.RecordCount(), 1);
  EXPECT_EQ(loaded.FieldByName("ITEMNAME")->AsString(), "CLIENTS");
  // The packed row still says version 2: it holds the item as it was before the method raised the
  // number.
  EXPECT_EQ(loaded.FieldByName("VERSION")->AsInteger(), 2);
}

// The refusal comes from the version record's own class, 704, whose script returns False before
// the save. The item's method must then stop as a whole, leaving state 1 and no record.
TEST_F(DocumentMethodsE2E, ARefusedVersionRecordStopsTheMethod) {
  auto s = VersioningSession();
  MetadataItems();
  Unit(870, "function S_OnBeforeSave: Boolean;\nbegin\n  Result := False;\nend;\n\nbegin\nend.\n");
  Sql("update DEF_DOC set LIVESCRIPT = '870' where OID = 704");
  auto item = Doc("ss_meta", s.get());
  ASSERT_EQ(item->OpenByID("11"), 1);  // no lock: anyone may make the version
  EXPECT_THAT(ErrorOf([&] { item->RunMethod("ss_vers", Variant::Null(), true, false); }),
              HasSubstr("#EThe version of \"" + item->ShortName() + "\" was not saved."));
  EXPECT_EQ(DataValue("select count(*) from S_BPM_MITEMS"), "0");
  EXPECT_EQ(DataValue("select S_S || ifnull(S_LOCK, 'null') from DEF_METADATA where OID = 11"), "1null")
      << "no released state";
}

// Saving an item in state 3 moves it to state 8 and writes the user's id into S_LOCK. Its child
// row 22 is brought from module 4 to the item's 5, although the test edits only the name.
TEST_F(DocumentMethodsE2E, ASavedConfigurationItemIsLockedForItsDeveloper) {
  auto s = VersioningSession();
  MetadataItems();
  auto item = Doc("ss_meta", s.get());
  ASSERT_EQ(item->OpenByID("21"), 1);
  ASSERT_EQ(item->State(), 3);
  ASSERT_TRUE(item->Edit(false, false));
  item->SetA("ITEMNAME", Variant("GOODS2"));
  ASSERT_TRUE(item->Save());
  EXPECT_EQ(DataValue("select ITEMNAME || '|' || S_S || '|' || S_LOCK from DEF_METADATA where OID = 21"),
            "GOODS2|8|" + s->UserId());
  EXPECT_EQ(DataValue("select MODULE_OID from DEF_METADATA where OID = 22"), "5") << "the item's module";
  EXPECT_EQ(DataValue("select NOTE from FX_META_NOTES where OID = 31"), "kept");
}

TEST_F(DocumentMethodsE2E, ARowWrittenInsideAMethodsTransactionStaysOnlyWhenItCommits) {
  // Two flow methods are added to class 701, with the rights to run them. WriteFail writes and
  // then raises an error, WriteOne only writes, so the pair shows both ends of a transaction.
  Sql("insert into FX_DOCS(ID, OID, DOC_OID, S_S, S_CR, NAME, NUM, DOC_DATE, S_ACCESSLEVEL)"
      " values (12, 1012, 701, 1, 'u1', 'first', '12', '2025-12-01', 2);"
      "insert into DEF_DOC_FLOW(DOC_OID, ORD, OID, LABEL, NAME, S_FROM, S_TO, INTERN, PROC_NAME, CANRUN)"
      " values('701', 2, 911, 'fx_write_fail', 'Write and fail', -999999, 0, 1, 'WriteFail', 1),"
      " ('701', 3, 912, 'fx_write', 'Write', -999999, 0, 1, 'WriteOne', 1);"
      "insert into SS_RIGHTS(ARC, ACTION, ALLOWED) values ('10', -1, 1), ('10', -2, 1), ('10', -3, 1),"
      " ('10', -4, 1), ('10', 911, 1), ('10', 912, 1)");
  // Written by the session whose document runs the method; what another
  // reader of the data file saw of it at once.
  std::vector<std::string> seen;
  IJ3DocumentServices& services = RequireDocumentServices();
  // The function is added to the global script of the session that runs the document. It captures
  // local variables by reference, so it may only be called while this test is running.
  services.AddScriptFunction(Session->GlobalScript(), "procedure WriteRow(const S: string)",
                             [&](std::vector<Variant>& a) {
                               const std::string note = VarToStr(a.at(0));
                               // The insert goes out during the method, and the count is taken
                               // straight after it, before the method can end its transaction.
                               Sql("insert into FX_LINE_NOTES(NOTE) values(" + QuotedStr(note) + ")");
                               seen.push_back(DataValue("select count(*) from FX_LINE_NOTES where NOTE = " +
                                                        QuotedStr(note)));
                               return Variant();
                             });
  // The lambda only throws, so its return type has to be spelled out; it would otherwise be
  // deduced as void.
  services.AddScriptFunction(Session->GlobalScript(), "procedure Fail(const S: string)",
                             [](std::vector<Variant>& a) -> Variant { throw Exception(VarToStr(a.at(0))); });
  // The procedure names must match the PROC_NAME values inserted into DEF_DOC_FLOW above.
  Unit(801,
       "procedure WriteFail;\nbegin\n  WriteRow('rolled back');\n  Fail('after the write');\nend;\n\n"
       "procedure WriteOne;\nbegin\n  WriteRow('committed');\nend;\n\nbegin\nend.\n");

  auto doc = Doc("fx_doc");
  ASSERT_EQ(doc->OpenByID("12"), 1);
  EXPECT_THAT(ErrorOf([&] { doc->RunMethod("fx_write_fail", Variant::Null(), true, true); }),
              HasSubstr("after the write"));
  // The error undoes the written note, and the document does not record the method in S_FLOWOID
  // either.
  EXPECT_EQ(DataValue("select count(*) from FX_LINE_NOTES where NOTE = 'rolled back'"), "0");
  EXPECT_EQ(DataValue("select ifnull(S_FLOWOID, 'none') from FX_DOCS where ID = 12"), "none");

  // Opening again gives the second method the stored row to start from, not what the failed run
  // left in the client.
  doc->OpenByID("12");
  doc->RunMethod("fx_write", Variant::Null(), true, true);
  EXPECT_EQ(DataValue("select count(*) from FX_LINE_NOTES where NOTE = 'committed'"), "1");
  EXPECT_EQ(DataValue("select S_FLOWOID from FX_DOCS where ID = 12"), "912") << "saved inside, committed";
  // Both writes were still uncommitted when counted. Together with the final counts of 0 and 1
  // this shows that the method's end decides what stays.
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "0"})) << "neither was seen outside before its end";
}
