// Documents over loopback: a real zarvo-appserver with the fixture classes
// (fx_base and fx_doc, two unit levels), sessions of two users, and the
// commands the server journals for each document operation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "documents/document.h"
#include "documents/script_chain.h"
#include "documents/documents_unit.h"
#include "foundation/language_dictionary.h"
#include "doc_fixture_session.h"
#include "platform/number_format.h"
#include "platform/tests/error_of.h"
#include "script_engine/script_lib_support.h"
#include "session/session_unit.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Rows 12 and 15 are in state 1 and row 20 in state 2. The access level is set twice because rows
// 30 and 31 are inserted after the first update, which can't reach them. ARC 77 gets only action
// -3 in SS_RIGHTS; for -1 and -2 it has SS_DOC_ACCESS rows, whose DOCID repeats the S_CR of the
// document ('c30', 'c31'), not its ID.
constexpr char kRows[] =
    "insert into FX_DOCS(ID, OID, DOC_OID, S_S, S_CR, NAME, NUM, KIND, DOC_DATE) values"
    " (12, 1012, 701, 1, 'u1', 'first', '12', 1, '2025-12-01'),"
    " (15, 1015, 701, 1, 'u1', 'second', '15', 2, '2025-12-01'),"
    " (20, 1020, 701, 2, 'u1', 'approved', '20', 1, '2025-12-01');"
    "update FX_DOCS set S_ACCESSLEVEL = 2;"
    "insert into FX_LINES(ID, OID, DOC_ID, ITEM, QTY) values (1, 2001, 12, 'tea', 2), (2, 2002, 12, 'milk', 1);"
    "insert into SS_RIGHTS(ARC, ACTION, ALLOWED) values ('10', -1, 1), ('10', -2, 1), ('10', -3, 1), ('10', -4, 1),"
    " ('77', -3, 1);"
    // Rows with ARC 77: 30 may be viewed but not edited, 31 neither.
    "insert into FX_DOCS(ID, OID, DOC_OID, S_S, S_CR, NAME, NUM, ARC) values"
    " (30, 1030, 701, 1, 'c30', 'viewable', '30', '77'), (31, 1031, 701, 1, 'c31', 'hidden', '31', '77');"
    "insert into SS_DOC_ACCESS(ARC, ACTION, DOCID, ALLOWED) values ('77', '-2', 'c30', 0), ('77', '-1', 'c30', 1),"
    " ('77', '-2', 'c31', 0), ('77', '-1', 'c31', 0);"
    "update FX_DOCS set S_ACCESSLEVEL = 2;";

class DocumentsE2E : public DocFixtureSession {
 protected:
  void SetUp() override {
    DocFixtureSession::SetUp();
    // The base SetUp must run first: kRows only inserts and updates, so the tables have to exist
    // by now.
    Sql(kRows);
  }

  // The flags are appended to the user-creation arguments, so {"--read-only"} gives a user without
  // the right to change data. The login is fixed, so call this once in a test.
  std::unique_ptr<TJ3Session> SecondUser(const std::vector<std::string>& flags = {}) {
    std::vector<std::string> args = {"--full-name", "Пётр Петров"};  // UTF-8 on the command line
    args.insert(args.end(), flags.begin(), flags.end());
    AddUserToServer(Server.DatabaseFile(), "petrov", kPassword, args);
    return LogInToServer(Server.Port(), "petrov", kPassword);
  }

  // The document gets the session by address, so declare the session before the document and let
  // it be destroyed after it.
  std::unique_ptr<TDocument> Doc(TJ3Session& s, const std::string& cls = "fx_doc") {
    return std::make_unique<TDocument>(nullptr, cls, 46000, nullptr, &s);
  }

  // The data requests the server journalled for provider, in order.
  std::vector<std::string> Requests(const std::string& provider) {
    // Filtering by provider name keeps the commands of other documents in the same test out of the
    // list.
    std::vector<std::string> out;
    for (const JournalRow& r : Server.Journal("datarequest", provider)) out.push_back(r.Detail);
    return out;
  }
  // Compares whole strings: "OPENIDS 12" isn't counted when "OPENIDS" is asked for.
  size_t CountOf(const std::vector<std::string>& all, const std::string& what) {
    return static_cast<size_t>(std::count(all.begin(), all.end(), what));
  }
  // Builds the expected text without the "#E" prefix, which the caller adds. An empty line parts
  // the message from the user and time lines.
  std::string LockMessage(const std::string& User, const std::string& Time) {
    return LocalizeMessage(RU("Документ редактируется другим пользователем.[L=ss_doceditotheruser")) + "\r\n\r\n" +
           LocalizeMessage(RU("Пользователь[L=ss_user")) + ": " + User + "\r\n" +
           LocalizeMessage(RU("Заблокировано[L=ss_blocked")) + ": " + Time;
  }
};

}  // namespace

TEST_F(DocumentsE2E, OpenCommandsAsTheServerGetsThem) {
  auto doc = Doc(*Session);
  const std::string provider = doc->Data()->ProviderName();
  // Blanks around the IDs are dropped, so " 12 , 15 " goes out as "12,15"; the result is the
  // number of documents opened.
  EXPECT_EQ(doc->OpenByID(" 12 , 15 "), 2);
  // The expected text has a %s in both its language parts, hence the argument passed twice to
  // Format.
  for (const std::string bad : {"12;15", "", "  "})
    EXPECT_EQ(ErrorOf([&] { doc->OpenByID(bad); }),
              Format(LocalizeMessage(RU("Неверный вызов TDocument.OpenByID. Аргумент: %s [EN=Wrong call "
                                        "TDocument.OpenByID. Parameter: %s")),
                     {bad, bad}));
  EXPECT_THAT(Requests(provider), ElementsAre("OPENIDS 12,15")) << "nothing sent for a refused argument";

  // The argument is an array of name and value pairs, here a single pair. Finding nothing is no
  // error: the result is 0 and the state reads 0.
  EXPECT_EQ(doc->OpenByAttrs(VarArrayOf({VarArrayOf({Variant("NAME"), Variant("nobody")})})), 0);
  EXPECT_TRUE(doc->IsEmpty());
  EXPECT_EQ(doc->State(), 0);

  EXPECT_EQ(doc->OpenBy("NAME", "second"), 1);
  EXPECT_EQ(doc->DocID(), "15");
  EXPECT_EQ(doc->Data()->PacketRecords(), 100);
  EXPECT_EQ(doc->ShortName(), "Document 15");
  EXPECT_EQ(doc->F("NUM")->DisplayText(), "15");
  EXPECT_EQ(doc->F("KIND")->DisplayText(), "Two") << "the lookup list of token 8";
  // The first argument must be the name of an attribute, so an SQL expression is refused. Document
  // 15, open until now, is closed by the failed call.
  EXPECT_THAT(ErrorOf([&] { doc->OpenBy("NAME = NAME OR 1", "x"); }), HasSubstr("no attribute"));
  EXPECT_FALSE(doc->Data()->Active());

  doc->OpenByID("12");
  EXPECT_EQ(doc->Table("fx_lines")->RecordCount(), 2);
  EXPECT_EQ(doc->A("fx_lines.ITEM").AsString(), "tea");
}

TEST_F(DocumentsE2E, ASecondUserMeetsTheLockOfTheFirst) {
  auto other = SecondUser();
  auto mine = Doc(*other);
  mine->OpenByID("12");
  // The lock belongs to the second user here; the fixture's own session plays the one who is
  // refused.
  ASSERT_TRUE(mine->Edit(false, false)) << "LOCK answered Null";
  EXPECT_TRUE(mine->InEdit());

  auto theirs = Doc(*Session);
  theirs->OpenByID("12");
  // A refused Edit returns false instead of raising, and leaves the holder's name and the lock
  // time, from which the message of Delete below is made.
  EXPECT_FALSE(theirs->Edit(false, false));
  EXPECT_FALSE(theirs->InEdit());
  EXPECT_EQ(theirs->LockUser(), RU("Пётр Петров")) << "the holder's full name";
  EXPECT_FALSE(theirs->LockTime().empty());
  EXPECT_EQ(ErrorOf([&] { theirs->Delete(); }), "#E" + LockMessage(theirs->LockUser(), theirs->LockTime()));
  EXPECT_EQ(DataValue("select count(*) from FX_DOCS where ID = 12"), "1");

  // The holder lets go three ways; each time the other may edit.
  const std::string provider = mine->Data()->ProviderName();
  mine->CancelEdit();
  EXPECT_TRUE(theirs->Edit(false, false));
  // Each round ends with this release, or the next Edit of the holder would be refused in turn.
  theirs->CancelEdit();
  ASSERT_TRUE(mine->Edit(false, false));
  mine->OpenByID("12");
  EXPECT_TRUE(theirs->Edit(false, false)) << "released by the reopen";
  theirs->CancelEdit();
  ASSERT_TRUE(mine->Edit(false, false));
  mine.reset();
  EXPECT_TRUE(theirs->Edit(false, false)) << "released by the destruction";
  // The provider name was taken before the reset, as the document is gone by now. The three are
  // the cancel, the reopen and the destruction; the other document's unlocks are journalled under
  // its own provider.
  EXPECT_EQ(CountOf(Requests(provider), "UNLOCK"), 3u);
}

TEST_F(DocumentsE2E, ReadOnlyUsersStatesAndTwoUnitLevels) {
  auto reader = SecondUser({"--read-only"});
  auto base = Doc(*reader, "fx_base");
  base->OpenByID("12");
  // For the same read-only user fx_base raises an error, while fx_doc below lets the edit through.
  EXPECT_EQ(ErrorOf([&] { base->Edit(false, false); }),
            RU("#EУ Вас не достаточно прав для изменения данных[L=ss_no_right"));
  auto doc = Doc(*reader, "fx_doc");
  ASSERT_EQ(doc->ScriptChain()->Count(), 2) << "a script per unit level";
  doc->OpenByID("12");
  EXPECT_TRUE(doc->Edit(false, false)) << "fx_doc allows read-only users";

  auto checked = Doc(*Session);
  checked->OpenByID("30");
  // This flag follows the view right alone: row 30 may be viewed, so it stays false even though
  // Edit is refused.
  EXPECT_FALSE(checked->ReadOnlyByRights());
  EXPECT_FALSE(checked->Edit(false, false)) << "CHECKACCESS3 refuses edit";
  checked->OpenByID("31");
  EXPECT_TRUE(checked->ReadOnlyByRights()) << "CHECKACCESS3 refuses view";
  // Without rights Delete returns false, unlike the locked document, where it raises; the count
  // below proves that both rows remain.
  EXPECT_FALSE(checked->Delete());
  EXPECT_EQ(DataValue("select count(*) from FX_DOCS where ID in (30, 31)"), "2");

  auto approved = Doc(*Session);
  approved->OpenByID("20");
  EXPECT_EQ(approved->State(), 2);
  EXPECT_FALSE(approved->Edit(false, false)) << "a read-only state";
  EXPECT_FALSE(approved->Delete());
  EXPECT_EQ(DataValue("select S_S from FX_DOCS where ID = 20"), "2");
}

TEST_F(DocumentsE2E, OptionsGoToTheServerAndEveryProviderGoesBack) {
  {
    // The inner block destroys both documents before the journal is searched for freed providers.
    auto doc = Doc(*Session);
    auto plain = Doc(*Session, "fx_plain");
    const std::string provider = doc->Data()->ProviderName();
    doc->OpenByID("15");
    doc->SetOptions("dochistory", Variant(true));
    doc->SetOptions("PropogateChanges", Variant(false));
    // Passing the open document 15 makes it the parent: its class OID 701 and its ID 15 land in
    // the link attributes. The new document is never saved, so its ID stays -1.
    plain->AddNew(doc.get());
    EXPECT_TRUE(plain->IsNew());
    EXPECT_EQ(plain->A("ID").AsInteger(), -1);
    EXPECT_EQ(VarToStr(plain->A("S_PARENTOID")), "701") << "the parent link";
    EXPECT_EQ(VarToStr(plain->A("S_PARENTID")), "15");
    // The option name is sent in upper case with _ON for true and _OFF for false, in the order of
    // the calls.
    EXPECT_THAT(Requests(provider), ElementsAre("OPENIDS 15", "DOCHISTORY_ON", "PROPOGATECHANGES_OFF"));
    // Looks up OID 1015, which is row 15. The result is an array of rows, and index 1 of the first
    // row holds NAME.
    const Variant at = GetDocumentAt(*Session, "#701", "NAME", "OID", Variant(int32_t(1015)), 46000, 0);
    ASSERT_TRUE(VarIsArray(at));
    EXPECT_EQ(VarToStr(VarArrayGet(VarArrayGet(at, {0}), {1})), "second");
  }
  std::vector<std::string> made, freed;
  for (const JournalRow& r : Server.Journal("provider")) {
    // A prefix test, since the detail may go on after these words.
    if (r.Detail.rfind("new document", 0) == 0) made.push_back(r.Name);
    if (r.Detail == "freed") freed.push_back(r.Name);
  }
  EXPECT_EQ(made.size(), 2u);
  // Matched by name, so the order in which the providers are freed doesn't matter.
  for (const std::string& name : made)
    EXPECT_NE(std::find(freed.begin(), freed.end(), name), freed.end()) << name << " was not freed";
}
