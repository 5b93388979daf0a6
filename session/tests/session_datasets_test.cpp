// Session datasets against the fake server: binding, providers given back,
// the rows sent to a server query, the variable-value display and CSV
// output. Packets the fake server hands out are made by a local dataset.
#include "session/session_datasets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/date_utils.h"
#include "foundation/language_dictionary.h"
#include "packet_engine/attributes.h"
#include "packet_engine/engine_interfaces.h"
#include "platform/date_time.h"
#include "platform/db/object_fields.h"
#include "platform/db/field_kinds.h"
#include "platform/tests/scratch_folder.h"
#include "session/display_labels.h"
#include "session/operation_manager.h"
#include "session/session_unit.h"
#include "session_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The first argument of the recorded FreeProvider calls is the provider name, and the names come
// out in call order. The list covers calls since Calls was last cleared, so a test that wants one
// step's releases clears it first.
std::vector<std::string> FreedProviders(FakeAppServer& server) {
  std::vector<std::string> out;
  for (const FakeCall& c : server.CallsOf("FreeProvider")) out.push_back(VarToStr(c.Values.at(0)));
  return out;
}

// Serves Packet as the one result of every provider.
void ServePacket(FakeAppServer& server, const Variant& Packet, int32_t Rows) {
  // Packet and Rows are captured by value because the handler stays registered after the caller's
  // arguments are gone. The row count goes back through args[2], a by-reference argument, while
  // the packet is the return value.
  server.On("AS_GetRecords", [Packet, Rows](std::vector<Variant>& args) {
    VarRefAssign(args[2], Variant(Rows));
    return Packet;
  });
}

struct SessionDatasets : SessionFixture {
  SessionDatasets() {
    StartSessionUnit();
    // Destroying a dataset that holds a provider calls FreeProvider, so an answer is ready before
    // a test creates one. Tests that need a refusal register their own handler over this one.
    Server().On("FreeProvider", [](std::vector<Variant>&) { return Variant(); });
  }
};

}  // namespace

TEST_F(SessionDatasets, PacketSizeFollowsTheSession) {
  TJ3ClientDataset alone(nullptr, nullptr);
  EXPECT_EQ(alone.PacketRecords(), 1000);
  EXPECT_FALSE(alone.HasAppServer());
  session->SetPacketRecords(250);
  alone.SetSession(session.get());
  EXPECT_EQ(alone.PacketRecords(), 250);
  EXPECT_TRUE(alone.HasAppServer());
  // Sizes above 10000 are cut, so a session set to 50000 gives a dataset 10000. Unbinding drops
  // the session's size as well, and the dataset goes back to 1000, the size it had with no
  // session.
  session->SetPacketRecords(50000);
  TJ3ClientDataset capped(nullptr, session.get());
  EXPECT_EQ(capped.PacketRecords(), 10000);
  alone.SetSession(nullptr);
  EXPECT_EQ(alone.PacketRecords(), 1000);
  EXPECT_FALSE(alone.HasAppServer());
}

TEST_F(SessionDatasets, DestroyingGivesTheProviderBackOnceAndNeverRaises) {
  LogIn();
  {
    // The inner block runs both destructors before the check below. A name of three spaces counts
    // as no provider, so only "prv7" reaches the server.
    TJ3ClientDataset named(nullptr, session.get());
    named.SetProviderName("prv7");
    TJ3ClientDataset blank(nullptr, session.get());
    blank.SetProviderName("   ");
  }
  EXPECT_THAT(FreedProviders(Server()), ElementsAre("prv7"));

  // The handler now throws from inside the dataset's destructor call. An exception escaping a
  // destructor would normally end the program, so the dataset has to catch it after making its one
  // request.
  Server().On("FreeProvider", [](std::vector<Variant>&) -> Variant { throw Exception("Unknown provider: prv8"); });
  Server().Calls.clear();
  {
    TJ3ClientDataset refused(nullptr, session.get());
    refused.SetProviderName("prv8");
  }
  EXPECT_EQ(Server().CallsOf("FreeProvider").size(), 1u) << "asked, and the refusal swallowed";

  Server().Calls.clear();
  {
    TJ3ClientDataset offline(nullptr, session.get());
    offline.SetProviderName("prv9");
    // Disconnecting while the dataset still holds "prv9" means its destructor finds no connection.
    // The call list must stay wholly empty: neither the disconnect nor the destructor may send
    // anything.
    session->Disconnect();
  }
  EXPECT_THAT(Server().Calls, IsEmpty());
}

TEST_F(SessionDatasets, AProviderOfAnEarlierConnectionOrAnotherSessionIsNotFreedByName) {
  // Both connections get the same name, "prv1", so the name alone cannot tell the dataset whether
  // its provider is still its own. It has to know which connection the provider came from.
  Server().On("NewProvider", [](std::vector<Variant>&) { return Variant("prv1"); });
  LogIn();
  {
    TJ3ClientDataset ds(nullptr, session.get());
    ds.NewProvider();
    session->Disconnect();
    LogIn();  // the server's new session may hand out "prv1" to someone else
    // Cleared after the second login, so that whatever is recorded from here to the end of the
    // block comes from the destructor.
    Server().Calls.clear();
  }
  EXPECT_THAT(FreedProviders(Server()), IsEmpty());

  // This second session shares the network but is not connected, so the release seen below can
  // only have gone through the first one. It is declared before the dataset so that it outlives
  // it.
  TestSession other(net);
  TJ3ClientDataset ds(nullptr, session.get());
  ds.NewProvider();
  Server().Calls.clear();
  // Changing the session gives the provider back through the old session and then empties the
  // name. A name kept across the change would point at a provider the new session does not own.
  ds.SetSession(&other);
  EXPECT_THAT(FreedProviders(Server()), ElementsAre("prv1")) << "given back to the session it came from";
  EXPECT_EQ(ds.ProviderName(), "");
}

// Each RunQuery takes a new provider; the one the dataset held before goes
// back to the server, so a dataset run again and again holds one at a time.
TEST_F(SessionDatasets, ASecondRunQueryGivesThePreviousProviderBack) {
  // The counter numbers the providers, "prv1" for the first query and "prv2" for the second, so
  // the checks can tell which one was given back and which one is still held.
  int given = 0;
  Server().On("NewProvider", [&given](std::vector<Variant>&) { return Variant("prv" + std::to_string(++given)); });
  Server().On("AS_DataRequest", [](std::vector<Variant>&) { return Variant::Null(); });
  TClientDataSet source(nullptr);
  source.FieldDefs()->Add("ID", ftInteger);
  source.CreateDataSet();
  source.AppendRecord({1});
  ServePacket(Server(), source.Data(), 1);
  LogIn();
  TJ3ClientDataset ds(nullptr, session.get());
  ds.RunQuery("select 1");
  EXPECT_TRUE(ds.Active());
  EXPECT_THAT(FreedProviders(Server()), IsEmpty());
  // The second run takes "prv2" and frees "prv1", and the dataset ends up open on the new rows.
  // "prv2" itself goes back when the dataset is destroyed, which is after the last check.
  ds.RunQuery("select 2");
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(ds.ProviderName(), "prv2");
  EXPECT_THAT(FreedProviders(Server()), ElementsAre("prv1"));
}

TEST_F(SessionDatasets, ADatasetOutlivingItsSessionLetsItGo) {
  LogIn();
  // Held by pointer so the test can end the session first and the dataset second, the reverse of
  // the usual order.
  auto ds = std::make_unique<TJ3ClientDataset>(nullptr, session.get());
  ds->SetProviderName("prv1");
  // The session's destructor has to clear the dataset's link to it. Otherwise the dataset would
  // keep a dangling pointer and use it in its own destructor when looking for a server to give
  // "prv1" back to.
  session.reset();
  EXPECT_EQ(ds->Session(), nullptr);
  EXPECT_FALSE(ds->HasAppServer());
  ds.reset();  // nothing to reach, nothing raised
}

TEST_F(SessionDatasets, AQueryWithoutAProviderLeavesTheDatasetClosed) {
  // An empty provider name is a successful reply that carries no result set. LoadFromQuery turns
  // it into an error of its own and leaves the dataset inactive.
  Server().On("OpenQuery", [](std::vector<Variant>&) { return Variant(""); });
  LogIn();
  TJ3ClientDataset ds(nullptr, session.get());
  EXPECT_EQ(ErrorOf([&] { ds.LoadFromQuery("q", Variant(), Variant()); }), RU("Запрос не вернул набор данных!"));
  EXPECT_FALSE(ds.Active());
  TJ3ClientDataset unbound(nullptr, nullptr);
  // With no session the call must fail too, but only the fact of an error is checked here, not its
  // wording.
  EXPECT_NE(ErrorOf([&] { unbound.LoadFromQuery("q", Variant(), Variant()); }), "(no error)");
}

TEST_F(SessionDatasets, PersistentFieldsThatDoNotCoverTheResultGetTheMissingOnes) {
  TClientDataSet source(nullptr);
  source.FieldDefs()->Add("ID", ftInteger);
  source.FieldDefs()->Add("NAME", ftString, 20);
  source.FieldDefs()->Add("NOTE COLUMN", ftString, 20);
  source.CreateDataSet();
  source.AppendRecord({1, "a", "b"});
  Server().On("OpenQuery", [](std::vector<Variant>&) { return Variant("prv1"); });
  ServePacket(Server(), source.Data(), 1);
  LogIn();
  TComponent form(nullptr);
  TJ3ClientDataset ds(&form, session.get());
  ds.SetName("Q");
  // The field belongs to the form, which frees it, so the test does not delete it. It covers one
  // of the three columns in the packet, and opening has to add the other two.
  auto* id = new TIntegerField(&form);
  id->SetFieldName("ID");
  id->SetDataSet(&ds);
  ds.LoadFromQuery("q", Variant(), Variant());
  ASSERT_EQ(ds.FieldCount(), 3);
  TField* name = ds.FieldByName("NAME");
  EXPECT_EQ(name->Owner(), &form);
  // An added field gets the dataset's owner as its owner, and its component name is the dataset
  // name plus the field name: "Q" and "NAME" give "QNAME". "NOTE COLUMN" holds a space, so the
  // joined name would be no identifier and stays empty, yet the field is still found by its field
  // name.
  EXPECT_EQ(name->Name(), "QNAME");
  EXPECT_EQ(name->AsString(), "a");
  EXPECT_EQ(ds.FieldByName("NOTE COLUMN")->Name(), "") << "no identifier, no name";
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
}

TEST_F(SessionDatasets, VariableValuesShowDatesAndHidePasswords) {
  TClientDataSet source(nullptr);
  source.FieldDefs()->Add("VARVALUE", ftString, 40);
  source.FieldDefs()->Add("V_TYPE", ftInteger);
  source.FieldDefs()->Add("TYPEPARAM", ftString, 20);
  source.FieldDefs()->Add("VISNULL", ftInteger);
  source.CreateDataSet();
  // The columns are value, type, type parameter and null flag. Type 5 with a whole decimal number
  // is shown as a date. The parameter "password" masks the value, here even with the null flag at
  // 1, while "PASS" does not.
  source.AppendRecord({"45000", 5, Variant::Null(), 0});
  source.AppendRecord({"secret", 2, "password", 1});
  source.AppendRecord({"plain", 2, "PASS", 0});
  source.AppendRecord({"5 days", 5, Variant::Null(), 0});
  source.AppendRecord({"x10", 5, Variant::Null(), 0});  // a day number is decimal
  Server().On("OpenQuery", [](std::vector<Variant>&) { return Variant("prv1"); });
  ServePacket(Server(), source.Data(), 5);
  LogIn();
  TJ3ClientDataset ds(nullptr, session.get());
  ds.LoadFromQuery("#ss_vars_view_list", Variant(), Variant());
  std::vector<std::string> shown;
  for (ds.First(); !ds.Eof(); ds.Next()) shown.push_back(ds.FieldByName("VARVALUE")->DisplayText());
  // The expected date is built with the same conversion functions, so the test does not depend on
  // the machine's date format. Text that is not a plain number, such as "5 days", passes through
  // unchanged.
  EXPECT_THAT(shown, ElementsAre(DateToStr(Int2Date(45000)), "*****", "plain", "5 days", "x10"));
}

TEST_F(SessionDatasets, SaveToQuerySendsTheDeletedRowsAndLeavesTheCursorAlone) {
  Variant sent;
  // The packet in argument 2 is copied out so the test can open it as a dataset afterwards. The
  // reply is 1 only for the operation name SAVETOQUERY, so the result of 1 below also proves that
  // name was sent.
  Server().On("SaveData", [&](std::vector<Variant>& args) {
    sent = args.at(2);
    return VarToStr(args.at(0)) == "SAVETOQUERY" ? Variant(int32_t(1)) : Variant::Null();
  });
  LogIn();
  TJ3ClientDataset ds(nullptr, session.get());
  ds.FieldDefs()->Add("ID", ftInteger);
  ds.FieldDefs()->Add("NAME", ftString, 20);
  ds.CreateDataSet();
  for (int i = 1; i <= 3; ++i) ds.AppendRecord({i, "n" + std::to_string(i)});
  // Makes the three rows the unchanged baseline. Without it they would still count as inserted,
  // and deleting one would not leave a deleted row to send.
  ds.MergeChangeLog();
  ds.First();
  ds.Next();
  ds.Delete();  // ID 2
  ds.First();
  ds.Edit();
  ds.FieldByName("NAME")->SetAsString("changed");
  ds.Post();
  ds.Last();

  // At this point row 1 is modified, row 2 deleted, row 3 untouched and the cursor stands on row
  // 3. Collecting the deleted rows must put the cursor and the status filter back as they were.
  EXPECT_EQ(ds.SaveToQuery("Q", Variant(), TUpdateStatusSet{usDeleted}, Variant(), Variant()), 1);
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
  EXPECT_TRUE(ds.StatusFilter().Empty());
  TClientDataSet got(nullptr);
  got.SetData(sent);
  ASSERT_EQ(got.RecordCount(), 1);
  EXPECT_EQ(got.FieldByName("S_UPDATESTATUS")->AsInteger(), 3);
  EXPECT_EQ(got.FieldByName("ID")->AsInteger(), 2);
  EXPECT_EQ(got.FieldByName("NAME")->AsString(), "n2");

  // Modified and inserted rows; a Null answer is -1.
  ds.AppendRecord({4, "new"});
  Server().On("SaveData", [&](std::vector<Variant>& args) {
    sent = args.at(2);
    return Variant::Null();
  });
  // The modified row goes once, with its new value and status 1, and the appended row follows with
  // status 2. Row 2, deleted earlier with status 3, is left out because its status was not asked
  // for.
  EXPECT_EQ(ds.SaveToQuery("Q", Variant(), TUpdateStatusSet{usModified, usInserted}, Variant(), Variant()), -1);
  got.SetData(sent);
  std::vector<std::string> rows;
  for (got.First(); !got.Eof(); got.Next())
    rows.push_back(got.FieldByName("NAME")->AsString() + "/" + got.FieldByName("S_UPDATESTATUS")->AsString());
  EXPECT_THAT(rows, ElementsAre("changed/1", "new/2"));
}

TEST_F(SessionDatasets, SaveToTempST2SendsBatchesOf500AndOnlyTheFirstRecreates) {
  std::vector<std::string> batches;
  // Each packet is summed up as row count, column names and the first element of argument 3, which
  // says whether the temporary table is created anew.
  Server().On("SaveData", [&](std::vector<Variant>& args) {
    TClientDataSet got(nullptr);
    got.SetData(args.at(2));
    std::string names;
    for (Integer i = 0; i < got.FieldCount(); ++i) names += got.Fields()->Fields(i)->FieldName() + ",";
    batches.push_back(std::to_string(got.RecordCount()) + " " + names + " " +
                      (VarArrayGet(args.at(3), {0}).AsBoolean() ? "recreate" : "append"));
    return Variant::Null();
  });
  LogIn();
  TJ3ClientDataset ds(nullptr, session.get());
  ds.FieldDefs()->Add("ID", ftInteger);
  ds.FieldDefs()->Add("NAME", ftString, 20);
  ds.CreateDataSet();
  for (int i = 1; i <= 1200; ++i) ds.AppendRecord({i, "n"});
  std::vector<std::string> steps;
  // The operation manager is shared by the whole program, and this handler refers to a local list.
  // It has to be removed before the test returns.
  OperationManager().OnStep = [&](TObject*, const std::string& comment, bool) { steps.push_back(comment); };
  // Rows 1 to 499 go when the cursor reaches 500, rows 500 to 999 when it reaches 1000, and rows
  // 1000 to 1200 after the loop: 499 + 500 + 201 = 1200, so no row is lost or sent twice.
  EXPECT_EQ(ds.SaveToTempST2("T", "", Variant(), true, 1, Variant(), Variant(), Variant(), Variant()), 0);
  // Sent when the record number reaches 500 and 1000 after a move, and at the end.
  EXPECT_THAT(batches, ElementsAre("499 ID,NAME, recreate", "500 ID,NAME, append", "201 ID,NAME, append"));
  EXPECT_EQ(steps.back(), RU("Перенесено 1200 из 1200"));

  // An empty selection sends the constant columns only; a cancel stops after the batch in flight.
  batches.clear();
  OperationManager().OnStep = [&](TObject*, const std::string&, bool) { OperationManager().Cancelled = true; };
  EXPECT_EQ(ErrorOf([&] {
              // Bounds 0 to -1 make an array with no elements, which selects no dataset columns.
              // That differs from the unassigned Variant in the call above, which sends both ID
              // and NAME.
              ds.SaveToTempST2("T", "", VarArrayCreate({0, -1}, varVariant), true, 1, VarArrayOf({Variant("C")}),
                               VarArrayOf({Variant(int32_t(ftInteger))}), VarArrayOf({Variant(0)}),
                               VarArrayOf({Variant(9)}));
            }),
            RU("#IПрервано пользователем."));
  // The cancel flag is shared as well, and left set it could stop the next operation that looks at
  // it.
  OperationManager().Cancelled = false;
  OperationManager().OnStep = nullptr;
  EXPECT_THAT(batches, ElementsAre("499 C, recreate"));
}

TEST_F(SessionDatasets, TheDictionaryKeepsItsCaptionsWhenTheServerCannotGiveThem) {
  LanguageDictionary().Add("L_KEEP", "kept");
  LanguageDictionary().Load(session.get(), "RU");  // not connected: the file beside the program, which is not there
  Server().On("OpenQuery", [](std::vector<Variant>&) -> Variant { throw Exception("Unknown query"); });
  LogIn();
  LanguageDictionary().Load(session.get(), "RU");
  std::string caption;
  EXPECT_TRUE(LanguageDictionary().Find("L_KEEP", caption));
  // One request in total: the load without a connection did not ask, and the load after login
  // asked once and dropped the error. The caption added by hand survives both.
  EXPECT_EQ(Server().CallsOf("OpenQuery").size(), 1u);
  LanguageDictionary().Clear();
}

TEST(SessionDatasetsCSV, OneLinePerRowWithoutLineBreaks) {
  StartSessionUnit();
  ScratchFolder dir;
  TJ3ClientDataset ds(nullptr, nullptr);
  ds.FieldDefs()->Add("ID", ftInteger);
  ds.FieldDefs()->Add("NOTE", ftString, 40);
  ds.CreateDataSet();
  ds.AppendRecord({1, RU("две\r\nстроки")});
  ds.AppendRecord({2, Variant::Null()});
  // The target exists already and is longer than the new output, so text left over after the new
  // end would show that the file was not truncated.
  dir.Put("out.csv", "old contents that are longer than the new ones");
  EXPECT_EQ(ds.SaveToCSV(dir.Path() + "out.csv", ";"), 2);
  // The line break inside the value is removed with nothing put in its place, which joins the two
  // words and keeps one line per row. A Null becomes an empty value after the separator.
  EXPECT_EQ(dir.Get("out.csv"), "1;" + RU("двестроки") + "\r\n2;\r\n");
}

// The server's labels travel as column attributes; a nested table's columns
// carry their own, and both get their descriptors split on open.
TEST(SessionDatasetsLabels, ColumnLabelsOfNestedTablesAreSplitToo) {
  StartSessionUnit();
  TClientDataSet source(nullptr);
  source.FieldDefs()->Add("ID", ftInteger);
  source.FieldDefs()->Add("LINES", ftDataSet)->ChildDefs()->Add("QTY", ftInteger);
  source.CreateDataSet();
  auto* lines = static_cast<TClientDataSet*>(static_cast<TDataSetField*>(source.FieldByName("LINES"))->NestedDataSet());
  // Builds the attribute from a Variant to get its type code, then attaches the raw text to the
  // column by field number. The length is in bytes, without a terminating zero.
  auto label = [](TClientDataSet& DataSet, const std::string& Field, const std::string& Text) {
    TAttrInfos attr;
    AddAttrFromVariant(attr, 0, "DISPLAYLABEL", false, false, Variant(Text));
    DataSet.DSBase()->AddOptParameter(static_cast<uint32_t>(DataSet.FieldByName(Field)->FieldNo()), "DISPLAYLABEL",
                                      attr.front().Type, static_cast<uint32_t>(Text.size()), Text.data());
  };
  label(source, "ID", RU("Номер[1[I"));
  label(*lines, "QTY", RU("Кол-во[1[N"));

  TJ3ClientDataset ds(nullptr, nullptr);
  // The labels are part of the packet, so they had to be attached to both datasets before Data is
  // taken here.
  ds.SetData(source.Data());
  TDataSet* nested = static_cast<TDataSetField*>(ds.FieldByName("LINES"))->NestedDataSet();
  EXPECT_EQ(ds.FieldByName("ID")->DisplayLabel(), RU("Номер"));
  EXPECT_EQ(ds.FieldByName("ID")->MetaKind(), fmkInteger);
  TField* qty = nested->FieldByName("QTY");
  EXPECT_EQ(qty->DisplayLabel(), RU("Кол-во"));
  EXPECT_EQ(qty->ServerLabel(), RU("Кол-во[1[N"));
  EXPECT_EQ(qty->AttributeSet(), "[1[N");
  EXPECT_EQ(qty->MetaKind(), fmkNumber);
}

TEST(SessionDatasetsCSV, ValuesHoldingTheSeparatorOrAQuoteAreQuoted) {
  StartSessionUnit();
  ScratchFolder dir;
  TJ3ClientDataset ds(nullptr, nullptr);
  ds.FieldDefs()->Add("A", ftString, 10);
  ds.FieldDefs()->Add("B", ftString, 10);
  ds.FieldDefs()->Add("C", ftString, 10);
  ds.CreateDataSet();
  ds.AppendRecord({"a;b", "\"x\"", "plain"});
  EXPECT_EQ(ds.SaveToCSV(dir.Path() + "q.csv", ";"), 1);
  // A value with the separator is put in quotes. A value with quotes has them doubled and is then
  // enclosed, so "x" comes out with three quotes on either side; a plain value is written bare.
  EXPECT_EQ(dir.Get("q.csv"), "\"a;b\";\"\"\"x\"\"\";plain\r\n");
}
