// Dictionary datasets against the fake server: the provider from GetList
// and the parameter requests that steer it, in the order they go.
#include "session/dict_datasets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/db/field_kinds.h"
#include "session/dataset_factory.h"
#include "session/session_unit.h"
#include "session_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Opens with a logged-in session and a dataset labelled "goods" that is still closed, so each test
// decides when the first request goes out.
struct DictDatasets : SessionFixture {
  DictDatasets() {
    StartSessionUnit();
    LogIn();
    // A real client dataset supplies the packet. The handler below captures the packet by value
    // because this source is gone when the constructor returns.
    TClientDataSet source(nullptr);
    source.FieldDefs()->Add("ID", ftInteger);
    source.CreateDataSet();
    source.AppendRecord({1});
    source.AppendRecord({2});
    const Variant packet = source.Data();
    Server().On("FreeProvider", [](std::vector<Variant>&) { return Variant(); });
    Server().On("GetList", [](std::vector<Variant>&) { return Variant("list1"); });
    Server().On("AS_GetRecords", [packet](std::vector<Variant>& args) {
      // Reports through the by-reference argument the number of records sent, matching the two
      // rows in the packet.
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
  // Returns the request texts and then empties the whole call log, GetList calls included. Each
  // use therefore shows only what happened since the last one, and other calls must be counted
  // before it.
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    for (const FakeCall& c : Server().CallsOf("AS_DataRequest")) out.push_back(VarToStr(c.Values[1]));
    Server().Calls.clear();
    return out;
  }
  // The exact request text at which the fake server raises.
  std::string refused;
  std::unique_ptr<TDictDataSet> ds;
};

// The first open sends FILTER, then FILTERUSER. Changing the user filter on an open list sends the
// pair in reverse, and the reopen repeats it in the usual order, hence four requests.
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
  // The log was emptied by the last Requests call, so this covers just the reopen caused by
  // SetFilter1Lev.
  EXPECT_EQ(Server().CallsOf("GetList").size(), 0u);  // the provider stays
}

TEST_F(DictDatasets, EdgeCases) {
  ds->Open();
  EXPECT_THAT(Requests(), ElementsAre("FILTER=", "FILTERUSER="));  // a bare filter

  // The tree filter: the same value sends nothing; a refused one stays out.
  ds->SetFilterTree("");
  EXPECT_THAT(Requests(), IsEmpty());
  ds->SetFilterTree("T1");
  EXPECT_EQ(Requests().front(), "FILTERTREE=T1");
  // The server is asked before the property changes, so after the error FilterTree still holds T1.
  refused = "FILTERTREE=T2";
  EXPECT_THROW(ds->SetFilterTree("T2"), Exception);
  EXPECT_EQ(ds->FilterTree(), "T1");

  // A Null count is the records held here.
  Requests();
  // The fake server answers RECCOUNT with Null, so the two loaded rows are counted instead.
  EXPECT_EQ(ds->ServerRecordCount(), 2);
  EXPECT_THAT(Requests(), ElementsAre("RECCOUNT"));

  // An order opens a closed list.
  ds->Close();
  ds->SetServerOrder("NAME");
  EXPECT_TRUE(ds->Active());
  EXPECT_EQ(Requests().front(), "ORDER=NAME");
}

// Replaces the fixture's "list1" answer: a provider name of "0" counts as no provider.
TEST_F(DictDatasets, ABlankOrZeroAnswerLeavesNoProvider) {
  Server().On("GetList", [](std::vector<Variant>&) { return Variant("0"); });
  ds->EnsureProvider();
  EXPECT_EQ(ds->ProviderName(), "");
}

}  // namespace
