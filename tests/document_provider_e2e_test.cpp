// Document providers over loopback: a real zarvo-appserver, sessions logged
// in over the client's socket connection, and client datasets bound to the
// provider that "GetDoc" hands out, reading documents with their table parts
// as nested datasets and sending their changes back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "client_dataset/client_dataset.h"
#include "logged_in_session.h"
#include "packet_engine/engine_registration.h"
#include "platform/db/dataset_registry.h"
#include "platform/date_time.h"
#include "platform/os.h"
#include "platform/tests/error_of.h"
#include "platform/db/object_fields.h"
#include "session/session_app_server.h"

namespace {

using ::testing::HasSubstr;

// A class with a table part two deep: orders, their lines, the lines' notes.
constexpr char kFixture[] =
    "create table ORDERS(ID integer primary key, OID bigint, DOC_OID integer, NAME varchar(40), S_S integer,"
    " S_PARENTOID varchar(40), S_PARENTID varchar(40), S_PARENTFLOWOID varchar(40), CLIENT_ID integer);"
    "create table ORDER_LINES(ID integer primary key, OID bigint, ORDER_ID integer, ITEM varchar(40), QTY integer);"
    "create table LINE_NOTES(ID integer primary key, OID bigint, LINE_OID bigint, NOTE varchar(80));"
    "insert into DEF_DOC(OID, LABEL, NAME, DATAOBJECT, LOCKONEDIT) values(500, 'orders', 'Orders', 'orders', 1);"
    "insert into SS_DOC_ENTITY(LABEL, TABLE_NAME, ID_FIELD, PARENT_LABEL, MASTER_FIELD, DETAIL_FIELD, ORD, CAPTION)"
    " values('orders', 'ORDERS', 'ID', null, null, null, 0, null),"
    " ('lines', 'ORDER_LINES', 'ID', 'orders', 'ID', 'ORDER_ID', 1, 'Lines'),"
    " ('notes', 'LINE_NOTES', 'ID', 'lines', 'OID', 'LINE_OID', 1, null);"
    "insert into ss_field_labels values('ORDERS', 'CLIENT_ID', 'Client[1[O[[clients[[[[[[1');"
    "insert into ORDERS values(12, 1012, 500, 'first', 1, null, null, null, null),"
    " (15, 1015, 500, 'second', 1, null, null, null, null), (16, 1016, 500, 'third', -1, null, null, null, 7);"
    "insert into ORDER_LINES values(1, 2001, 12, 'tea', 2), (2, 2002, 12, 'milk', 1), (3, 2003, 15, 'bread', 5);"
    "insert into LINE_NOTES values(1, 3001, 2001, 'green'), (2, 3002, 2003, 'rye');";

// A test gets a document by asking a session for a provider and binding a client dataset to it.
// DataRequest then sends commands such as OPENIDS or LOCK to that provider, Open reads the
// selected rows with their parts nested, and ApplyUpdates sends the changes back. DataValue looks
// at the tables apart from this path, to check what was really stored.
class DocumentProviderE2E : public LoggedInSession {
 protected:
  void SetUp() override {
    // The dataset classes and the packet engine are registered before the base set-up logs in and
    // before any client dataset is created.
    RegisterDataSetClasses();
    InitPacketEngine();
    LoggedInSession::SetUp();
    std::string adm = Call("_NewProvider").AsString();
    // kFixture inserts into DEF_DOC, SS_DOC_ENTITY and ss_field_labels without creating them, so
    // these tables have to exist first.
    ServiceTables(adm);
    Variant r = ExecSql(adm, kFixture);
    // Element 0 of the reply is the error code, 0 for success; element 3 holds the message and is
    // printed on failure.
    ASSERT_EQ(VarArrayGet(r, {0}).AsInteger(), 0) << VarToStr(VarArrayGet(r, {3}));
    Call("FreeProvider", {Variant(AnsiToWide(adm))});
  }
  // DEF_DOC and the other service tables come with the first call that needs them.
  void ServiceTables(const std::string&) { Call("GetDOCdef", {Variant("#0")}, true); }

  // With mayFail an Exception becomes an empty Variant, so a caller that passes it cannot tell a
  // failure from an empty reply.
  Variant Call(const std::string& method, std::vector<Variant> args = {}, bool mayFail = false) {
    if (!mayFail) return LoggedInSession::Call(method, std::move(args));
    try {
      return LoggedInSession::Call(method, std::move(args));
    } catch (const Exception&) {
      return Variant();
    }
  }

  // A client dataset on a document provider of session s.
  std::unique_ptr<TClientDataSet> Document(TJ3Session& s, const std::string& classRef, std::string* name = nullptr) {
    // Each call asks for a provider of its own, so two datasets on one class stay independent. The
    // provider's name is handed out for the tests that free it, look it up in the journal or
    // mention it in a save.
    const std::string provider = VarToStr(s.GetDoc(classRef, Date(), ""));
    if (name) *name = provider;
    auto ds = std::make_unique<TClientDataSet>(nullptr);
    // The adapter is built on the session itself, which therefore has to outlive the dataset.
    ds->SetAppServer(std::make_shared<TJ3SessionAppServer>(s));
    ds->SetProviderName(provider);
    return ds;
  }
  static TDataSet* Part(TDataSet& ds, const std::string& name) {
    // The cast is unchecked, so the name must be that of a table part. The nested dataset follows
    // the current row of ds, and its content changes when ds moves.
    return static_cast<TDataSetField*>(ds.FieldByName(name))->NestedDataSet();
  }
  // A second user's session.
  std::unique_ptr<TJ3Session> SecondUser(const std::vector<std::string>& flags = {}) {
    std::vector<std::string> args = {"--full-name", "Пётр Петров"};  // UTF-8 on the command line
    args.insert(args.end(), flags.begin(), flags.end());
    AddUserToServer(Server.DatabaseFile(), "petrov", kPassword, args);
    auto s = std::make_unique<TJ3Session>(nullptr);
    s->SetFixedWorkDate(false);
    // Login works on the Session member, so the new session is put in its place for the login and
    // then swapped back. The fixture's first session stays logged in throughout.
    std::swap(Session, s);
    Login("petrov");
    std::swap(Session, s);
    return s;
  }
};

TEST_F(DocumentProviderE2E, DocumentsOpenByIdsWithTheirPartsTwoDeepAndTheirParameters) {
  auto doc = Document(*Session, "#500");
  // The request only selects the documents; the rows are read by the Open that follows.
  doc->DataRequest(VarArrayOf({Variant("OPENIDS"), Variant("12,15")}));
  doc->Open();
  ASSERT_EQ(doc->RecordCount(), 2);
  EXPECT_EQ(VarToStr(doc->GetOptionalParam("RootEntityLabel")), "orders");
  EXPECT_EQ(VarToStr(doc->GetOptionalParam("IDField")), "ID");
  // The label is the raw text stored in ss_field_labels, descriptor tokens included.
  EXPECT_EQ(doc->FieldByName("CLIENT_ID")->DisplayLabel(), "Client[1[O[[clients[[[[[[1");

  TClientDataSet* lines = static_cast<TClientDataSet*>(Part(*doc, "lines"));
  EXPECT_EQ(VarToStr(lines->GetOptionalParam("MasterField")), "ID");
  EXPECT_EQ(VarToStr(lines->GetOptionalParam("DetailField")), "ORDER_ID");
  EXPECT_EQ(VarToStr(lines->GetOptionalParam("EntityName")), "Lines");
  // The pointer lines is fetched once and keeps following the order. Order 12 has tea with one
  // note and milk with none; order 15 has bread with one.
  doc->First();
  EXPECT_EQ(doc->FieldByName("NAME")->AsString(), "first");
  EXPECT_EQ(lines->RecordCount(), 2);
  EXPECT_EQ(Part(*lines, "notes")->FieldByName("NOTE")->AsString(), "green");
  lines->Last();
  EXPECT_EQ(lines->FieldByName("ITEM")->AsString(), "milk");
  EXPECT_EQ(Part(*lines, "notes")->RecordCount(), 0);
  doc->Next();
  EXPECT_EQ(doc->FieldByName("NAME")->AsString(), "second");
  EXPECT_EQ(lines->RecordCount(), 1);
  EXPECT_EQ(Part(*lines, "notes")->FieldByName("NOTE")->AsString(), "rye");

  // Each open command selects what the next open reads.
  struct TCase {
    Variant Request;
    int Rows;
  };
  // A list of values is split at commas and trimmed, so "first, third" finds two rows. Several
  // conditions must all hold: S_S = 1 and the name "second" leave one row. A single pair may stand
  // without an outer array, and an empty list of conditions selects nothing, not everything.
  const TCase cases[] = {
      {VarArrayOf({Variant("OPENATTR"), Variant("NAME"), Variant("first, third")}), 2},
      {VarArrayOf({Variant("OPENATTRS"), VarArrayOf({VarArrayOf({Variant("S_S"), Variant(int32_t(1))}),
                                                     VarArrayOf({Variant("NAME"), Variant("second")})})}),
       1},
      {VarArrayOf({Variant("OPENATTRS"), VarArrayOf({Variant("NAME"), Variant("nobody")})}), 0},
      {VarArrayOf({Variant("OPENATTRS"), VarArrayCreate({0, -1}, varVariant)}), 0},
      {Variant("OPENNEW"), 0},
  };
  for (const TCase& c : cases) {
    // A command is either an array that starts with its name or the bare name, so the trace
    // handles both.
    SCOPED_TRACE(VarIsArray(c.Request) ? VarToStr(VarArrayGet(c.Request, {0})) : VarToStr(c.Request));
    // Open does nothing on a dataset that is already open, so it is closed to make the next
    // command take effect.
    doc->Close();
    EXPECT_EQ(ErrorOf([&] {
                doc->DataRequest(c.Request);
                doc->Open();
              }),
              "(no error)");
    EXPECT_EQ(doc->RecordCount(), c.Rows);
  }
}

TEST_F(DocumentProviderE2E, OpenCommandsCheckTheirNamesAndIdsAndBindTheirValues) {
  auto doc = Document(*Session, "#500");
  // An id list may hold digits and commas; a semicolon is refused just like a piece of SQL.
  EXPECT_THAT(ErrorOf([&] { doc->DataRequest(VarArrayOf({Variant("OPENIDS"), Variant("12;15")})); }),
              HasSubstr("digits"));
  EXPECT_THAT(ErrorOf([&] { doc->DataRequest(VarArrayOf({Variant("OPENIDS"), Variant("12) or (1=1")})); }),
              HasSubstr("digits"));
  // Attribute names cannot be bound as values, so they are checked against the class's attributes
  // before they get into a query. The lower-case "name" further down is accepted.
  EXPECT_THAT(ErrorOf([&] { doc->DataRequest(VarArrayOf({Variant("OPENATTR"), Variant("NAME = NAME OR 1"), Variant("x")})); }),
              HasSubstr("has no attribute NAME = NAME OR 1"));
  // A value that reads like SQL is only a value.
  doc->DataRequest(VarArrayOf({Variant("OPENATTR"), Variant("name"), Variant("x' or '1'='1")}));
  doc->Open();
  EXPECT_EQ(doc->RecordCount(), 0);
  // An unknown class already fails when the provider is requested, before any open command.
  EXPECT_THAT(ErrorOf([&] { Document(*Session, "#999"); }), HasSubstr("does not exist"));
}

// LOCK answers null when the lock is granted and an array when another session holds it. Asking
// again from the same provider is granted as well, so the request can be repeated.
TEST_F(DocumentProviderE2E, ALockIsHeldForItsProviderAndShownToAnotherSessionWithItsHolder) {
  auto other = SecondUser();
  std::string mineName;
  auto mine = Document(*Session, "#500", &mineName);
  auto theirs = Document(*other, "#500");
  for (auto* d : {mine.get(), theirs.get()}) d->DataRequest(VarArrayOf({Variant("OPENIDS"), Variant("12")}));
  EXPECT_TRUE(VarIsNull(theirs->DataRequest(Variant("LOCK"))));
  EXPECT_TRUE(VarIsNull(theirs->DataRequest(Variant("LOCK")))) << "its own lock again";
  // Element 1 of the refusal is the holder's full name and element 2 the time of the lock.
  const Variant held = mine->DataRequest(Variant("LOCK"));
  ASSERT_TRUE(VarIsArray(held));
  EXPECT_EQ(VarToStr(VarArrayGet(held, {1})), RU("Пётр Петров"));
  // One twenty-fourth of a day is an hour, which is ample room for a difference between the two
  // clocks.
  EXPECT_NEAR(VarArrayGet(held, {2}).AsDateTime(), Now(), 1.0 / 24);
  theirs->DataRequest(Variant("UNLOCK"));
  EXPECT_TRUE(VarIsNull(mine->DataRequest(Variant("LOCK"))));

  // Freeing the provider gives its locks back, and so does the session's end.
  EXPECT_TRUE(VarIsArray(theirs->DataRequest(Variant("LOCK"))));
  Session->FreeProvider(mineName);
  EXPECT_TRUE(VarIsNull(theirs->DataRequest(Variant("LOCK"))));
  auto later = Document(*Session, "#500");
  // One locked document is enough to refuse the whole request: 12 is held by the other session, 15
  // is not.
  later->DataRequest(VarArrayOf({Variant("OPENIDS"), Variant("15,12")}));
  EXPECT_TRUE(VarIsArray(later->DataRequest(Variant("LOCK"))));
  other->Disconnect();
  // The server notices the end of a session in its own time, so the request is repeated up to 100
  // times, 20 ms apart, about two seconds in all. The successful try takes the lock itself, and
  // the check below is granted because a provider may ask for its own lock again.
  for (int i = 0; i < 100 && !VarIsNull(later->DataRequest(Variant("LOCK"))); ++i) Sleep(20);
  EXPECT_TRUE(VarIsNull(later->DataRequest(Variant("LOCK"))));
}

TEST_F(DocumentProviderE2E, ReadOnlyUsersAndDocumentAttributesAnswerThroughGetInfo) {
  EXPECT_FALSE(Session->GetInfo("USERREADONLY").AsBoolean());
  auto reader = SecondUser({"--read-only"});
  EXPECT_TRUE(reader->GetInfo("USERREADONLY").AsBoolean());

  // The array holds the class, a date, flags, the wanted attributes, the key attribute and its
  // value. The flags decide whether deleted documents are found.
  auto at = [&](const std::string& attrs, const Variant& key, int32_t flags) {
    return Session->GetInfo("GETDOCUMENTAT",
                            VarArrayOf({Variant("#500"), VarFromDateTime(Date()), Variant(flags), Variant(attrs),
                                        Variant("OID"), key}));
  };
  // The answer is a list of name and value pairs in the order asked for, so element 1 of pair 1 is
  // the ID, 15.
  const Variant rows = at("NAME, ID", Variant(int32_t(1015)), 0);
  ASSERT_TRUE(VarIsArray(rows));
  EXPECT_EQ(VarToStr(VarArrayGet(VarArrayGet(rows, {0}), {0})), "NAME");
  EXPECT_EQ(VarToStr(VarArrayGet(VarArrayGet(rows, {0}), {1})), "second");
  EXPECT_EQ(VarArrayGet(VarArrayGet(rows, {1}), {1}).AsInteger(), 15);
  // Order 1016 has the state -1 in the fixture. It is hidden with flags 0 and found with flags 2.
  EXPECT_TRUE(VarIsNull(at("NAME", Variant(int32_t(1016)), 0))) << "a deleted document";
  EXPECT_FALSE(VarIsNull(at("NAME", Variant(int32_t(1016)), 2))) << "with deleted ones";
  EXPECT_THAT(ErrorOf([&] { at("NAME) from ORDERS --", Variant(int32_t(1015)), 0); }), HasSubstr("no attribute"));
}

// Token n of a field's descriptor (its display label from the first "[" on).
std::string DescriptorTokenOf(TField& f, int n) {
  const std::string label = f.DisplayLabel();
  // Each turn moves past one more bracket. For "Client[1[O[[clients[[[[[[1" token 0 is "Client",
  // token 2 is "O", token 3 is empty, token 4 is "clients" and token 10 is "1". Asking beyond the
  // last bracket also gives an empty string, so that cannot be told from an empty token.
  size_t start = 0;
  for (int k = 0; k < n; ++k) {
    start = label.find('[', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  // For the last token find returns npos; the length is then larger than the rest of the text, and
  // substr stops at its end.
  return label.substr(start, label.find('[', start) - start);
}

// Puts a new row into ds with the values given by field name.
void AddRow(TDataSet& ds, const std::vector<std::pair<std::string, Variant>>& values) {
  // Fields that are not named stay as the dataset's new row set them. For a nested dataset the row
  // lands under the current row of its parent.
  ds.Append();
  for (const auto& [name, value] : values) ds.FieldByName(name)->SetValue(value);
  ds.Post();
}

// New rows carry negative placeholder keys, and references use the same numbers: the line's
// ORDER_ID -1 is the order's ID, and the note's LINE_OID -4 is the line's OID. The server must
// replace a placeholder and the references to it together, across the parts and across the two
// documents.
TEST_F(DocumentProviderE2E, ANewDocumentWithPartsTwoDeepAndAChildSaveInOneRequestWithRealKeys) {
  std::string rootName, childName;
  auto root = Document(*Session, "#500", &rootName);
  auto child = Document(*Session, "#500", &childName);
  for (auto* d : {root.get(), child.get()}) {
    d->DataRequest(Variant("OPENNEW"));
    d->Open();
    ASSERT_EQ(d->RecordCount(), 0);
  }
  AddRow(*root, {{"ID", Variant(int32_t(-1))}, {"OID", Variant(int32_t(-2))}, {"NAME", Variant("new")},
                 {"DOC_OID", Variant(int32_t(500))}});
  // The order is put into edit mode before rows are added to its parts, and CheckBrowseMode later
  // posts it together with them.
  root->Edit();
  TDataSet* lines = Part(*root, "lines");
  AddRow(*lines, {{"ID", Variant(int32_t(-3))}, {"OID", Variant(int32_t(-4))}, {"ORDER_ID", Variant(int32_t(-1))},
                  {"ITEM", Variant("salt")}});
  // The notes belong to the line that is current, which is the "salt" row just posted.
  AddRow(*Part(*lines, "notes"), {{"ID", Variant(int32_t(-5))}, {"OID", Variant(int32_t(-6))},
                                  {"LINE_OID", Variant(int32_t(-4))}, {"NOTE", Variant("coarse")}});
  root->CheckBrowseMode();
  // The child is a document with a provider of its own. It refers to the root by the placeholder
  // -1, written as text because S_PARENTID is a character column.
  AddRow(*child, {{"ID", Variant(int32_t(-7))}, {"OID", Variant(int32_t(-8))}, {"NAME", Variant("child")},
                  {"DOC_OID", Variant(int32_t(500))}, {"S_PARENTOID", Variant("500")}, {"S_PARENTID", Variant("-1")}});

  root->SetOptionalParam("SAVEMODE", Variant(int32_t(1)), true);
  root->SetOptionalParam("ONDATE", Variant(int32_t(45000)), true);
  // The preset text makes the check meaningful: a null afterwards can only come from the
  // AfterApplyUpdates handler.
  Variant reply = Variant("untouched");
  root->BeforeApplyUpdates = [&](TObject*, Variant& owner) {
    // The child's changes travel inside the root's request, as an array of entries with the
    // child's provider, its delta and the provider of its parent.
    owner = VarArrayOf({VarArrayOf({Variant(childName), child->Delta(), Variant(rootName)})});
  };
  root->AfterApplyUpdates = [&](TObject*, Variant& owner) { reply = owner; };
  ASSERT_EQ(root->ApplyUpdates(0), 0);
  EXPECT_TRUE(VarIsNull(reply));

  const std::string id = DataValue("select ID from ORDERS where NAME = 'new'");
  // The fixture's highest order ID is 16, so a larger number is a newly assigned key.
  ASSERT_GT(std::stoi(id), 16);
  EXPECT_EQ(DataValue("select ORDER_ID from ORDER_LINES where ITEM = 'salt'"), id);
  EXPECT_EQ(DataValue("select count(*) from LINE_NOTES n join ORDER_LINES l on l.OID = n.LINE_OID"
                      " where n.NOTE = 'coarse' and l.ITEM = 'salt'"),
            "1");
  EXPECT_EQ(DataValue("select S_PARENTID from ORDERS where NAME = 'child'"), id);
  EXPECT_EQ(DataValue("select count(*) from ORDERS where ID < 0 or OID < 0"), "0");
  // The number of distinct OIDs must equal the number of rows in the three tables. A repeated OID
  // would lower the left side, and so would a null one, which count(distinct) skips.
  EXPECT_EQ(DataValue("select count(distinct OID) from (select OID from ORDERS union all select OID from ORDER_LINES"
                      " union all select OID from LINE_NOTES)"),
            DataValue("select (select count(*) from ORDERS) + (select count(*) from ORDER_LINES) +"
                      " (select count(*) from LINE_NOTES)"));
  // The client holds the real keys, parts included, and has no changes left.
  EXPECT_EQ(root->FieldByName("ID")->AsString(), id);
  EXPECT_GT(root->FieldByName("OID")->AsInteger(), 0);
  EXPECT_EQ(root->ChangeCount(), 0);
  lines->First();
  EXPECT_GT(lines->FieldByName("ID")->AsInteger(), 0);
  EXPECT_EQ(lines->FieldByName("ORDER_ID")->AsString(), id);
  EXPECT_EQ(Part(*lines, "notes")->FieldByName("LINE_OID")->AsString(), lines->FieldByName("OID")->AsString());

  Session->Disconnect();
  auto journal = Server.Journal("apply", rootName);
  // A single apply entry stands under the root's provider, and its detail shows the two optional
  // parameters and the owner data that came with it.
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_THAT(journal[0].Detail, HasSubstr("SAVEMODE=1"));
  EXPECT_THAT(journal[0].Detail, HasSubstr("ONDATE=45000"));
  EXPECT_THAT(journal[0].Detail, HasSubstr("OwnerData=1"));
}

TEST_F(DocumentProviderE2E, AConflictingSaveIsRefusedAndTheClassReplyDecidesWhatStays) {
  auto other = SecondUser();
  auto mine = Document(*Session, "#500");
  auto theirs = Document(*other, "#500");
  // Both sessions read order 12 before either saves, so each starts from the same original values.
  for (auto* d : {mine.get(), theirs.get()}) {
    d->DataRequest(VarArrayOf({Variant("OPENIDS"), Variant("12")}));
    d->Open();
    d->Edit();
  }
  theirs->FieldByName("NAME")->SetValue(Variant("theirs"));
  // ApplyUpdates posts the open edit itself, so no Post is needed before it.
  ASSERT_EQ(theirs->ApplyUpdates(0), 0);
  mine->FieldByName("NAME")->SetValue(Variant("mine"));
  std::string refusal;
  mine->OnReconcileError = [&](TClientDataSet*, EReconcileError& e, TUpdateKind, TReconcileAction& action) {
    refusal = e.Message();
    // raCancel gives up the refused change; the call still reports one error.
    action = raCancel;
  };
  EXPECT_EQ(mine->ApplyUpdates(0), 1);
  EXPECT_EQ(refusal, "Record not found or changed by another user");
  EXPECT_EQ(DataValue("select NAME from ORDERS where ID = 12"), "theirs");

  // The class's reply: a log goes back; an error line or a message leaves nothing.
  std::string adm = Call("_NewProvider").AsString();
  struct TCase {
    const char* Message;
    const char* Log;
    bool Kept;
  };
  // A log of warnings lets the document stay. An #E line in the log undoes the save even with a
  // warning beside it, and so does a message, with or without a log.
  const TCase cases[] = {{nullptr, "#Wcareful", true}, {nullptr, "#Ebad\r\n#Wcareful", false}, {"Operation aborted", "logged", false},
                         {"refused", nullptr, false}};
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(n);
    auto sql = [](const char* v) { return v ? "'" + std::string(v) + "'" : std::string("null"); };
    ExecSql(adm, "delete from SS_DOC_SAVE_REPLY; insert into SS_DOC_SAVE_REPLY values('500', " + sql(c.Message) + ", " +
                     (c.Log ? "replace(" + sql(c.Log) + ", '\\r\\n', char(13, 10))" : std::string("null")) + ")");
    auto doc = Document(*Session, "#500");
    doc->DataRequest(Variant("OPENNEW"));
    doc->Open();
    // Each case saves under a name of its own, so the count below cannot pick up a row from an
    // earlier case.
    const std::string name = "reply" + std::to_string(++n);
    AddRow(*doc, {{"ID", Variant(int32_t(-1))}, {"OID", Variant(int32_t(-2))}, {"NAME", Variant(name)}});
    Variant reply;
    doc->AfterApplyUpdates = [&](TObject*, Variant& owner) { reply = owner; };
    doc->ApplyUpdates(0);
    EXPECT_EQ(DataValue("select count(*) from ORDERS where NAME = '" + name + "'"), c.Kept ? "1" : "0");
    // With a message the reply is an array of the message and, if there is one, the log, so its
    // high bound is 1 or 0. Without a message the reply is the log text itself.
    if (c.Message) {
      ASSERT_TRUE(VarIsArray(reply));
      EXPECT_EQ(VarToStr(VarArrayGet(reply, {0})), c.Message);
      EXPECT_EQ(VarArrayHighBound(reply, 1), c.Log ? 1 : 0);
    } else {
      EXPECT_THAT(VarToStr(reply), HasSubstr("#Wcareful"));
    }
  }
}

// The transaction is opened through the document's provider, while the insert runs through a
// second provider of the same session. The rollback removes the row all the same, so both work on
// one connection.
TEST_F(DocumentProviderE2E, TransactionRequestsRunOnTheSessionsDataConnection) {
  auto doc = Document(*Session, "#500");
  doc->DataRequest(Variant("BeginTrans"));
  std::string adm = Call("_NewProvider").AsString();
  ExecSql(adm, "insert into ORDERS(ID, NAME) values(90, 'inside')");
  doc->DataRequest(Variant("Rollback"));
  EXPECT_EQ(DataValue("select count(*) from ORDERS where ID = 90"), "0");
  doc->DataRequest(Variant("BeginTrans"));
  ExecSql(adm, "insert into ORDERS(ID, NAME) values(91, 'inside')");
  doc->DataRequest(Variant("Commit"));
  EXPECT_EQ(DataValue("select count(*) from ORDERS where ID = 91"), "1");
  // The transaction ended with the first Commit, so a second one has nothing to finish and raises
  // an error.
  EXPECT_THAT(ErrorOf([&] { doc->DataRequest(Variant("Commit")); }), HasSubstr("No transaction"));
  // The stored query the documents clear a user's context with.
  Variant names = VarArrayOf({Variant("vID")}), values = VarArrayOf({Variant("7")});
  Session->Query("ss_user_clearcontext", names, values, false);
}

// No class row is inserted for ss_trigger, yet it opens like a configured class, with actions
// nested in the trigger and fields nested in the actions.
TEST_F(DocumentProviderE2E, TriggerDefinitionsAreServedAsBuiltInDocumentsWithActionsAndFields) {
  std::string adm = Call("_NewProvider").AsString();
  Variant r = ExecSql(adm,
                      "insert into DEF_TRIGGER(ID, OID, ENABLED, CAPTION, NAME, TABLE_NAME, KEY_NAME, VERSION)"
                      " values(1, 7001, 1, 'Log', 'TR_LOG', 'CLIENTS', '', 3);"
                      "insert into DEF_TRIGGER_ACTION(ID, OID, TRIGGER_OID, ACTN_TYPE, ENABLED, EXEC_ORDER, ERR_MSG)"
                      " values(1, 7101, 7001, 0, 1, 20, null), (2, 7102, 7001, 2, 1, 10, 'no'),"
                      " (3, 7103, 9999, 0, 1, 5, null);"
                      "insert into DEF_TRIGGER_FIELD(ID, OID, ACTION_OID, FIELD_NAME, FIELD_VALUE, IS_AUTO)"
                      " values(1, 7201, 7101, 'ID', 'new.ID', 0), (2, 7202, 7101, 'WHO', '{$USER}', 0);");
  ASSERT_EQ(VarArrayGet(r, {0}).AsInteger(), 0) << VarToStr(VarArrayGet(r, {3}));
  auto doc = Document(*Session, "#ss_trigger");
  doc->DataRequest(VarArrayOf({Variant("OPENATTR"), Variant("OID"), Variant("7001")}));
  doc->Open();
  ASSERT_EQ(doc->RecordCount(), 1);
  EXPECT_EQ(VarToStr(doc->GetOptionalParam("RootEntityLabel")), "ss_trigger");
  EXPECT_EQ(doc->FieldByName("NAME")->AsString(), "TR_LOG");
  EXPECT_EQ(doc->FieldByName("VERSION")->AsInteger(), 3);
  TDataSet* actions = Part(*doc, "ss_trigger_action");
  // The third action points to trigger 9999 and must not appear here.
  ASSERT_EQ(actions->RecordCount(), 2);
  actions->First();
  // The action with EXEC_ORDER 20 comes before the one with 10, so the rows are not sorted by that
  // column and a reader must not rely on it.
  EXPECT_EQ(actions->FieldByName("EXEC_ORDER")->AsInteger(), 20);
  TDataSet* fields = Part(*actions, "ss_trigger_field");
  EXPECT_EQ(fields->RecordCount(), 2);
  fields->Last();
  // The placeholder is served as it is stored, without being replaced by a user.
  EXPECT_EQ(fields->FieldByName("FIELD_VALUE")->AsString(), "{$USER}");
  actions->Next();
  EXPECT_EQ(actions->FieldByName("ERR_MSG")->AsString(), "no");
  // The action reached by Next has no field rows, so the nested dataset becomes empty.
  EXPECT_EQ(fields->RecordCount(), 0);

  doc->Close();
  // An OID that does not exist gives an empty result and no error.
  doc->DataRequest(VarArrayOf({Variant("OPENATTR"), Variant("OID"), Variant("404")}));
  doc->Open();
  EXPECT_EQ(doc->RecordCount(), 0);
}

TEST_F(DocumentProviderE2E, ConfigurationClassesReadTheirTablesWithTheCataloguesConditions) {
  std::string adm = Call("_NewProvider").AsString();
  Variant r = ExecSql(adm, "create table DEF_METADATA(ID integer primary key, OID bigint, PARENTOID bigint,"
                           " ITEMNAME varchar(100), S_S integer, S_LOCK varchar(40));"
                           "insert into DEF_METADATA values(1, 11, null, 'CLIENTS', 3, null), (2, 12, 11, 'NAME', 3, null);"
                           "insert into DEF_DOC_STATE(DOC_OID, ORD, OID, NAME) values(500, 1, 1, 'Draft');");
  ASSERT_EQ(VarArrayGet(r, {0}).AsInteger(), 0) << VarToStr(VarArrayGet(r, {3}));
  auto meta = Document(*Session, "#ss_meta");
  // Both ids are requested, but row 2 has a PARENTOID and is left out by the class's own
  // condition.
  meta->DataRequest(VarArrayOf({Variant("OPENIDS"), Variant("1,2")}));
  meta->Open();
  ASSERT_EQ(meta->RecordCount(), 1) << "an item of a table is no configuration object of its own";
  EXPECT_EQ(meta->FieldByName("ITEMNAME")->AsString(), "CLIENTS");
  meta->Edit();
  meta->FieldByName("S_LOCK")->SetValue(Variant("admin"));
  meta->FieldByName("S_S")->SetValue(Variant(int32_t(8)));
  // The changed lock and state go through the provider into DEF_METADATA, so a configuration class
  // can be written like any other document.
  ASSERT_EQ(meta->ApplyUpdates(0), 0);
  EXPECT_EQ(DataValue("select S_LOCK || '/' || S_S from DEF_METADATA where ID = 1"), "admin/8");

  auto classes = Document(*Session, "#ss_document_classes");
  classes->DataRequest(VarArrayOf({Variant("OPENATTR"), Variant("LABEL"), Variant("orders")}));
  classes->Open();
  ASSERT_EQ(classes->RecordCount(), 1);
  // This class is keyed by OID, unlike the orders, whose key is ID; callers have to take the key's
  // name from this parameter.
  EXPECT_EQ(VarToStr(classes->GetOptionalParam("IDField")), "OID");
  EXPECT_EQ(Part(*classes, "ss_doc_states")->FieldByName("NAME")->AsString(), "Draft");
}

TEST_F(DocumentProviderE2E, AVersionRecordKeepsItsPacketBlob) {
  auto doc = Document(*Session, "#s_bpm_mitems");
  doc->DataRequest(Variant("OPENNEW"));
  doc->Open();
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end. The eight bytes are 00, 01, the five letters and FF.
  const std::string blob("\x00\x01zarvo\xff", 8);
  AddRow(*doc, {{"ID", Variant(int32_t(-1))}, {"OID", Variant(int32_t(-2))}, {"ITEMTYPE", Variant(int32_t(40))},
                {"ITEMOID", Variant(int32_t(7001))}, {"ITEMDATA", Variant(blob)}});
  ASSERT_EQ(doc->ApplyUpdates(0), 0);
  // A second provider reads the row back, so the comparison is made with stored data and not with
  // what the first dataset still holds.
  auto again = Document(*Session, "#s_bpm_mitems");
  again->DataRequest(VarArrayOf({Variant("OPENATTR"), Variant("ITEMOID"), Variant("7001")}));
  again->Open();
  ASSERT_EQ(again->RecordCount(), 1);
  EXPECT_EQ(again->FieldByName("ITEMDATA")->AsString(), blob);
  EXPECT_GT(again->FieldByName("ID")->AsInteger(), 0);
}

TEST_F(DocumentProviderE2E, TheFixtureClassesServeTwoUnitLevelsAndTheirDescriptors) {
  RunDocFixture(Server.DatabaseFile() + ".data");
  RunDocFixture(Server.DatabaseFile() + ".data");  // again: replaced, not doubled
  // Element 2 of the reply is the unit's XML.
  const Variant unit = Call("GetUnitSource", {Variant("#801"), Variant(int32_t(0))});
  ASSERT_TRUE(VarIsArray(unit));
  EXPECT_THAT(VarToStr(VarArrayGet(unit, {2})), HasSubstr("<?xml"));
  EXPECT_THAT(VarToStr(VarArrayGet(unit, {2})), HasSubstr("fx_doc"));
  // The last part joins two flags, so "11" means that LOCKONEDIT and ALLOWREADONLY are both 1.
  EXPECT_EQ(DataValue("select LIVESCRIPT || '/' || PARENTOID || '/' || LOCKONEDIT || ALLOWREADONLY from DEF_DOC where OID = 701"),
            "801/700/11");
  EXPECT_EQ(DataValue("select NAME from DEF_DOC_STATE where DOC_OID = 701 and READONLY = 1"), "Approved");

  auto doc = Document(*Session, "#701");
  doc->DataRequest(Variant("OPENNEW"));
  doc->Open();
  // Tokens are counted from 0, the caption, so token 15 follows the fifteenth bracket.
  EXPECT_EQ(DescriptorTokenOf(*doc->FieldByName("NUM"), 15), "1");
  EXPECT_EQ(DescriptorTokenOf(*doc->FieldByName("TOTAL"), 12), "1");
  // The choices are separated by "~", and within a choice "|" divides the value from its text.
  EXPECT_EQ(DescriptorTokenOf(*doc->FieldByName("KIND"), 8), "1|One~2|Two~3|Three");
  EXPECT_EQ(DescriptorTokenOf(*doc->FieldByName("CLIENT_ID"), 10), "1");
  TDataSet* lines = Part(*doc, "fx_lines");
  EXPECT_EQ(DescriptorTokenOf(*lines->FieldByName("SUM"), 12), "1");
  AddRow(*doc, {{"ID", Variant(int32_t(-1))}, {"OID", Variant(int32_t(-2))}, {"NAME", Variant("x")}});
  // As with the orders, the parent goes into edit mode before its parts receive rows.
  doc->Edit();
  AddRow(*lines, {{"ID", Variant(int32_t(-3))}, {"OID", Variant(int32_t(-4))}, {"DOC_ID", Variant(int32_t(-1))}});
  AddRow(*Part(*lines, "fx_line_notes"), {{"ID", Variant(int32_t(-5))}, {"OID", Variant(int32_t(-6))},
                                          {"LINE_OID", Variant(int32_t(-4))}, {"NOTE", Variant("n")}});
  ASSERT_EQ(doc->ApplyUpdates(0), 0);
  // The two joins find the note only if the placeholders -1 and -4 were replaced by the same real
  // keys in the parent rows and in the rows that refer to them.
  EXPECT_EQ(DataValue("select count(*) from FX_LINE_NOTES n join FX_LINES l on l.OID = n.LINE_OID"
                      " join FX_DOCS d on d.ID = l.DOC_ID where d.NAME = 'x'"),
            "1");
  // The new document belongs to its class, and the client knows it.
  EXPECT_EQ(DataValue("select DOC_OID from FX_DOCS where NAME = 'x'"), "701");
  // The row was added without a DOC_OID, so 701 was filled in during the save and came back to the
  // client with the reply.
  EXPECT_EQ(doc->FieldByName("DOC_OID")->AsInteger(), 701);
  auto again = Document(*Session, "#701");
  again->DataRequest(VarArrayOf({Variant("OPENIDS"), Variant(doc->FieldByName("ID")->AsString())}));
  again->Open();
  EXPECT_EQ(again->RecordCount(), 1);
  EXPECT_EQ(Part(*again, "fx_lines")->RecordCount(), 1);
}

}  // namespace
