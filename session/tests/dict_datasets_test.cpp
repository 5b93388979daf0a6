// Dictionary datasets against the fake server: the provider from GetList
// and the parameter requests that steer it, in the order they go.
#include "session/dict_datasets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/db/field_kinds.h"
#include "session/dataset_factory.h"
#include "doc_def_packets.h"
#include "session/session_unit.h"
#include "session_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct DictDatasets : SessionFixture {
  DictDatasets() {
    StartSessionUnit();
    LogIn();
    TClientDataSet source(nullptr);
    source.FieldDefs()->Add("ID", ftInteger);
    source.CreateDataSet();
    source.AppendRecord({1});
    source.AppendRecord({2});
    const Variant packet = source.Data();
    Server().On("FreeProvider", [](std::vector<Variant>&) { return Variant(); });
    Server().On("GetList", [](std::vector<Variant>&) { return Variant("list1"); });
    Server().On("AS_GetRecords", [packet](std::vector<Variant>& args) {
      VarRefAssign(args[2], Variant(int32_t(2)));
      return packet;
    });
    Server().On("AS_DataRequest", [this](std::vector<Variant>& args) {
      const std::string text = VarToStr(args[1]);
      if (text == refused) throw Exception("Bad tree filter");
      return Variant::Null();
    });
    ds.reset(static_cast<TDictDataSet*>(CreateSessionDataSet("TDictDataSet", nullptr, session.get())));
    ds->SetEntityLabelOID("goods");
  }
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    for (const FakeCall& c : Server().CallsOf("AS_DataRequest")) out.push_back(VarToStr(c.Values[1]));
    Server().Calls.clear();
    return out;
  }
  std::string refused;
  std::unique_ptr<TDictDataSet> ds;
};

TEST_F(DictDatasets, FiltersGoBeforeEveryOpenAndInTheOtherOrderOnAReopen) {
  ds->SetFilter0Lev("A = 1");
  ds->SetFilterUser("U = 2");
  ds->Open();
  EXPECT_EQ(Server().CallsOf("GetList").size(), 1u);
  EXPECT_EQ(VarToStr(Server().CallsOf("GetList")[0].Values[0]), "goods");
  EXPECT_THAT(Requests(), ElementsAre("FILTER=(A = 1)", "FILTERUSER=U = 2"));
  ds->SetFilterUser("U = 3");
  EXPECT_THAT(Requests(), ElementsAre("FILTERUSER=U = 3", "FILTER=(A = 1)", "FILTER=(A = 1)", "FILTERUSER=U = 3"));
  ds->SetFilter1Lev("B = 2");
  EXPECT_EQ(ds->ServerFilter(), "(A = 1) AND (B = 2)");
  EXPECT_EQ(Server().CallsOf("GetList").size(), 0u);  // the provider stays
}

TEST_F(DictDatasets, EdgeCases) {
  ds->Open();
  EXPECT_THAT(Requests(), ElementsAre("FILTER=", "FILTERUSER="));  // a bare filter

  ds->SetNestLevels(5);
  ds->SetNestLevels(16);
  ds->SetNestLevels(0);
  EXPECT_EQ(ds->NestLevels(), 5);

  // The tree filter: the same value sends nothing; a refused one stays out.
  ds->SetFilterTree("");
  EXPECT_THAT(Requests(), IsEmpty());
  ds->SetFilterTree("T1");
  EXPECT_EQ(Requests().front(), "FILTERTREE=T1");
  refused = "FILTERTREE=T2";
  EXPECT_THROW(ds->SetFilterTree("T2"), Exception);
  EXPECT_EQ(ds->FilterTree(), "T1");

  // A Null count is the records held here.
  Requests();
  EXPECT_EQ(ds->ServerRecordCount(), 2);
  EXPECT_THAT(Requests(), ElementsAre("RECCOUNT"));

  // An order opens a closed list.
  ds->Close();
  ds->SetServerOrder("NAME");
  EXPECT_TRUE(ds->Active());
  EXPECT_EQ(Requests().front(), "ORDER=NAME");
}

TEST_F(DictDatasets, ABlankOrZeroAnswerLeavesNoProvider) {
  Server().On("GetList", [](std::vector<Variant>&) { return Variant("0"); });
  ds->EnsureProvider();
  EXPECT_EQ(ds->ProviderName(), "");
}

}  // namespace

namespace {

struct DocDatasets : DictDatasets {
  DocDatasets() {
    Server().On("GetDOCdef", [](std::vector<Variant>&) {
      TDefLevel level;
      level.Values = {{"LABEL", Variant("ls_inv")},          {"OID", Variant(100)},
                      {"NAME", Variant(RU("Счета"))},        {"DATAOBJECT", Variant("invoices")},
                      {"MAINFILTER", Variant("S_S < 9")}};
      level.States = {{{"OID", Variant(1)}, {"NAME", Variant(RU("Новый"))}},
                      {{"OID", Variant(2)}, {"NAME", Variant(RU("Проведен"))}}};
      return DocDefPacket({level});
    });
    TClientDataSet source(nullptr);
    source.FieldDefs()->Add("ID", ftInteger);
    source.FieldDefs()->Add("S_S", ftInteger);
    source.CreateDataSet();
    source.AppendRecord({1, 2});
    const Variant packet = source.Data();
    Server().On("AS_GetRecords", [packet](std::vector<Variant>& args) {
      VarRefAssign(args[2], Variant(int32_t(1)));
      return packet;
    });
  }
};

TEST_F(DocDatasets, AClassListsItsEntityWithItsFilterAndStateNames) {
  std::unique_ptr<TDocDataSet> doc(
      static_cast<TDocDataSet*>(CreateSessionDataSet("TDocDataSet", nullptr, session.get())));
  Server().Calls.clear();
  doc->SetDocLabelOID("ls_inv");
  ASSERT_EQ(Server().CallsOf("GetList").size(), 1u);
  EXPECT_EQ(VarToStr(Server().CallsOf("GetList")[0].Values[0]), "#invoices");
  EXPECT_THAT(Requests(), ElementsAre("DOCOID=#100"));
  EXPECT_EQ(doc->DocName(), RU("Счета"));
  EXPECT_EQ(doc->ServerFilter(), "S_S < 9");  // the class filter alone
  doc->Open();
  EXPECT_THAT(Requests(), ElementsAre("DOCOID=#100", "FILTER=S_S < 9", "FILTERUSER="));
  TField* state = doc->FieldByName("S_S");
  EXPECT_EQ(state->DisplayLabel(), RU("Состояние"));
  EXPECT_EQ(state->DisplayText(), RU("Проведен"));
  doc->SetFilter0Lev("ID > 0");
  EXPECT_EQ(doc->ServerFilter(), "(S_S < 9) AND (ID > 0)");
}

}  // namespace

namespace {

TEST_F(DictDatasets, CreatorAndModifierShowUserNames) {
  TClientDataSet source(nullptr);
  source.FieldDefs()->Add("ID", ftInteger);
  source.FieldDefs()->Add("S_CR", ftInteger);
  source.FieldDefs()->Add("S_MR", ftInteger);
  source.CreateDataSet();
  source.AppendRecord({1, 5, 0});
  const Variant packet = source.Data();
  Server().On("AS_GetRecords", [packet](std::vector<Variant>& args) {
    VarRefAssign(args[2], Variant(int32_t(1)));
    return packet;
  });
  Server().On("GetUsersNames", [](std::vector<Variant>&) {
    return VarArrayOf({VarArrayOf({Variant("5"), Variant(RU("Иванов"))})});
  });
  ds->Open();
  EXPECT_EQ(ds->FieldByName("S_CR")->DisplayText(), RU("Иванов"));
  EXPECT_EQ(ds->FieldByName("S_MR")->DisplayText(), "");
  EXPECT_EQ(ds->FieldByName("S_CR")->Alignment(), taLeftJustify);
  EXPECT_EQ(ds->IDField(), "ID");
  EXPECT_EQ(ds->SelfRefToField(), "ID");
}

}  // namespace
