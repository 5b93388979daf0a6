// Dictionary datasets against a real zarvo-appserver: the parameter requests
// as the server's journal keeps them, and the list they give.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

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

// What the list tells beside its rows, for a plain table, a tree, a table
// keyed by another column and one without a key.
TEST_F(DictDatasetsE2E, TheListsOptionalParameters) {
  ExecSql(adm, "create table nodes(ID integer primary key, UP integer references nodes(ID), NAME varchar(20))");
  ExecSql(adm, "create table coded(CODE varchar(5) primary key, NAME varchar(20))");
  ExecSql(adm, "create table loose(NAME varchar(20))");
  struct Case {
    const char* entity;
    const char* mainTable;
    const char* idField;
    int selfRefType;
    const char* selfRefField;
    const char* selfRefToField;
  } cases[] = {
      {"goods", "goods", "ID", 0, "", "ID"},
      {"#NODES", "nodes", "ID", 1, "UP", "ID"},  // "#" and the label, as a class names its entity
      {"coded", "coded", "CODE", 0, "", "CODE"},
      {"loose", "loose", "ID", 0, "", "ID"},  // no key: the blank IDField reads as "ID"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entity);
    std::unique_ptr<TDictDataSet> list(
        static_cast<TDictDataSet*>(CreateSessionDataSet("TDictDataSet", nullptr, Session.get())));
    list->SetEntityLabelOID(c.entity);
    list->Open();
    EXPECT_EQ(list->MainTable(), c.mainTable);
    EXPECT_EQ(list->EntityName(), std::string(c.entity).substr(c.entity[0] == '#' ? 1 : 0));
    EXPECT_EQ(list->IDField(), c.idField);
    EXPECT_EQ(list->SelfRefType(), c.selfRefType);
    EXPECT_EQ(list->SelfRefField(), c.selfRefField);
    EXPECT_EQ(list->SelfRefToField(), c.selfRefToField);
  }
  // Kept for the caller only: out-of-range values change nothing.
  ds->SetNestLevels(3);
  ds->SetNestLevels(16);
  ds->SetNestLevels(0);
  EXPECT_EQ(ds->NestLevels(), 3);
}

TEST_F(DictDatasetsE2E, CreatorAndModifierShowUserNames) {
  AddUserToServer(Server.DatabaseFile(), "ivanov", kPassword, {"--user-id", "5", "--full-name", "Ivanov"});
  ExecSql(adm, "create table notes(ID integer primary key, S_CR integer, S_MR integer)");
  ExecSql(adm, "insert into notes values(1, 5, 0)");
  ds->SetEntityLabelOID("notes");
  ds->Open();
  EXPECT_EQ(ds->FieldByName("S_CR")->DisplayText(), "Ivanov");
  EXPECT_EQ(ds->FieldByName("S_MR")->DisplayText(), "");
  EXPECT_EQ(ds->FieldByName("S_CR")->Alignment(), taLeftJustify);
}

// A document class over an entity that holds two classes' documents: the
// list shows the class's own, through its main filter, with state names.
TEST_F(DictDatasetsE2E, ADocumentClassListsItsDocumentsWithStateNames) {
  // The class tables are the server's own: its services make them on first use.
  Call("GetUnitSource", {Variant("none"), Variant(0)});
  Session->ExecSQLScript("insert into DEF_DOC(OID, LABEL, NAME, DATAOBJECT, MAINFILTER) values (100, 'ls_inv', '" +
                         RU("Счета") + "', 'invoices', 'S_S < 9'), (200, 'ls_ord', 'Orders', 'invoices', '')\r\nGO\r\n"
                         "insert into DEF_DOC_STATE(DOC_OID, ORD, OID, NAME) values (100, 1, 1, '" + RU("Новый") +
                         "'), (100, 2, 2, '" + RU("Проведен") + "')");
  ExecSql(adm, "create table invoices(ID integer primary key, DOC_OID integer, S_S integer)");
  ExecSql(adm, "insert into invoices values(1, 100, 2), (2, 100, 9), (3, 200, 1), (4, 100, 1)");
  std::unique_ptr<TDocDataSet> doc(
      static_cast<TDocDataSet*>(CreateSessionDataSet("TDocDataSet", nullptr, Session.get())));
  Requests();
  doc->SetDocLabelOID("ls_inv");
  EXPECT_THAT(Requests(), ElementsAre("DOCOID=#100"));
  EXPECT_EQ(doc->DocName(), RU("Счета"));
  doc->Open();
  EXPECT_THAT(Requests(), ElementsAre("DOCOID=#100", "FILTER=S_S < 9", "FILTERUSER="));
  ASSERT_EQ(doc->RecordCount(), 2);
  TField* state = doc->FieldByName("S_S");
  EXPECT_EQ(state->DisplayLabel(), RU("Состояние"));
  EXPECT_EQ(state->DisplayText(), RU("Проведен"));
  doc->Next();
  EXPECT_EQ(state->DisplayText(), RU("Новый"));
  EXPECT_EQ(doc->ServerRecordCount(), 2);
  EXPECT_EQ(doc->EntityName(), "invoices");
  doc->SetFilter0Lev("ID > 1");  // joins the class filter
  EXPECT_EQ(doc->ServerFilter(), "(S_S < 9) AND (ID > 1)");
  EXPECT_EQ(doc->RecordCount(), 1);

  // The other class of the same entity has its own documents.
  std::unique_ptr<TDocDataSet> orders(
      static_cast<TDocDataSet*>(CreateSessionDataSet("TDocDataSet", nullptr, Session.get())));
  orders->SetDocLabelOID("ls_ord");
  orders->Open();
  EXPECT_EQ(orders->RecordCount(), 1);

  // A class the server does not know, or no OID at all, is refused.
  for (const char* bad : {"DOCOID=#999", "DOCOID=ls_inv"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Call("AS_DataRequest", {Variant(AnsiToWide(doc->ProviderName())), Variant(bad)}), Exception);
  }
}

}  // namespace
