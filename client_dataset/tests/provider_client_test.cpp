// The dataset against the in-process provider: packets on demand, apply
// and reconcile, events around the calls, requests and rows read again.
#include <gtest/gtest.h>

#include "client_dataset/tests/cds_fixture.h"
#include "client_dataset/tests/test_provider.h"
#include "packet_engine/engine_errors.h"
#include "platform/variant_array.h"

namespace {

// Drives a TClientDataSet against a TTestProvider in the same process and checks three places: the
// rows the dataset shows, the rows the provider holds, and the provider's Journal of received
// calls. Make and Open replace both objects, so each call of them starts with a new provider and a
// new journal. Edits collect in the dataset's change log until ApplyUpdates sends them. Rows put
// into Provider->Refuse come back through OnReconcileError, and the action chosen there decides
// whether the change stays in the log.
class ProviderTest : public CdsTest {
 protected:
  std::shared_ptr<TTestProvider> Provider;
  std::unique_ptr<TClientDataSet> DS;

  // A dataset on a provider of Rows rows, not yet open.
  void Make(int Rows, Integer PacketRecords = -1) {
    Provider = std::make_shared<TTestProvider>(Rows);
    DS = std::make_unique<TClientDataSet>(nullptr);
    DS->SetAppServer(Provider);
    DS->SetProviderName("prv1");
    DS->SetPacketRecords(PacketRecords);
  }
  // Tests that set parameters, events or a failure before the first packet call Make and open the
  // dataset themselves.
  void Open(int Rows, Integer PacketRecords = -1) {
    Make(Rows, PacketRecords);
    DS->Open();
  }
  // A failed ASSERT_TRUE leaves this helper only; the calling test runs on with whatever row is
  // current.
  void Goto(int32_t ID) { ASSERT_TRUE(DS->Locate("ID", Variant(ID), {})); }
  // The posted change waits in the change log, and the cursor stays on the edited row, so a test
  // can check that row without another Goto.
  void SetField(int32_t ID, const std::string& Name, const Variant& Value) {
    Goto(ID);
    DS->Edit();
    DS->FieldByName(Name)->SetValue(Value);
    DS->Post();
  }
  std::string Name() { return DS->FieldByName("NAME")->AsString(); }
  double Amount() { return DS->FieldByName("AMOUNT")->AsFloat(); }
  size_t Calls(const std::string& Method) {
    size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const TProviderCall& c : Provider->Journal) n += c.Method == Method;
    return n;
  }
};

TEST_F(ProviderTest, RowsArriveInPacketsAsTheyAreReached) {
  Open(2500, 1000);
  ASSERT_EQ(Provider->Journal.size(), 1u);
  EXPECT_EQ(Provider->Journal[0].Options, grMetaData);
  EXPECT_EQ(Provider->Journal[0].Count, 1000);
  EXPECT_FALSE(DS->AllRecordsFetched());
  // Starts with the count after opening, 1000, so that the loop adds an entry only when a packet
  // has arrived.
  std::vector<Integer> counts{DS->RecordCount()};
  int seen = 0, outOfOrder = 0;
  while (!DS->Eof()) {
    ++seen;
    // IDs run from 1 without gaps, so the running count is also the expected ID. Summing
    // mismatches gives one failure at the end instead of up to 2500.
    outOfOrder += DS->FieldByName("ID")->AsInteger() != seen;
    if (counts.back() != DS->RecordCount()) counts.push_back(DS->RecordCount());
    DS->Next();
  }
  EXPECT_EQ(seen, 2500);
  EXPECT_EQ(outOfOrder, 0);
  // Moving past the last loaded row fetches the next packet: 1000 rows, then 2000, then 2500. The
  // third packet is short, 500 of 1000, and no fourth call is made to find the end.
  EXPECT_EQ(counts, (std::vector<Integer>{1000, 2000, 2500}));
  ASSERT_EQ(Provider->Methods(), (std::vector<std::string>(3, "AS_GetRecords")));
  for (size_t i : {1u, 2u}) {
    // The columns are known from the first packet, so later calls must not ask for metadata again.
    EXPECT_EQ(Provider->Journal[i].Options & grMetaData, 0);
    EXPECT_EQ(Provider->Journal[i].Count, 1000);
  }
  EXPECT_TRUE(DS->AllRecordsFetched());
  DS->Last();
  EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 2500);
  EXPECT_EQ(Name(), RU("Запись 2500"));
  // With everything fetched the dataset answers 0 by itself; the journal still holds three calls.
  EXPECT_EQ(DS->GetNextPacket(), 0);
  EXPECT_EQ(Provider->Journal.size(), 3u);
}

TEST_F(ProviderTest, PacketRecordsAllOrMetadataOnly) {
  Open(2500, -1);
  EXPECT_EQ(DS->RecordCount(), 2500);
  EXPECT_TRUE(DS->AllRecordsFetched());
  EXPECT_EQ(Provider->Journal.size(), 1u);

  // Opening again through the helper brings a new provider, so index 0 of its journal is the call
  // made with PacketRecords 0.
  Open(2500, 0);
  EXPECT_EQ(Provider->Journal[0].Count, 0);
  EXPECT_EQ(DS->RecordCount(), 0);
  // A packet without rows still defines the fields.
  EXPECT_NE(DS->FindField("NAME"), nullptr);
  // Nothing comes on demand until PacketRecords asks for rows.
  DS->Last();
  EXPECT_EQ(DS->GetNextPacket(), 0);
  EXPECT_EQ(Provider->Journal.size(), 1u);
  DS->SetPacketRecords(1000);
  EXPECT_EQ(DS->GetNextPacket(), 1000);
  EXPECT_EQ(DS->RecordCount(), 1000);
}

TEST_F(ProviderTest, ProviderCountingRowsItDoesNotSendEndsTheFetch) {
  Open(1500, 1000);
  // Set after the first packet. The second one carries the remaining 500 rows but reports 1000,
  // which looks like a full packet. The fetch must still end there, with two calls in all, rather
  // than keep asking.
  Provider->ClaimedRecsOut = 1000;
  DS->Last();
  EXPECT_EQ(DS->RecordCount(), 1500);
  EXPECT_TRUE(DS->AllRecordsFetched());
  EXPECT_EQ(Calls("AS_GetRecords"), 2u);
}

TEST_F(ProviderTest, LastFetchesTheRestAndReopenStartsAgain) {
  Open(2500, 1000);
  DS->Last();
  EXPECT_EQ(DS->RecordCount(), 2500);
  EXPECT_EQ(Calls("AS_GetRecords"), 3u);
  DS->Close();
  DS->Open();
  // The provider stands behind row 2500 by now. Without grReset it would continue from there
  // instead of sending row 1 again.
  EXPECT_EQ(Provider->Journal.back().Options, grMetaData | grReset);
  EXPECT_EQ(DS->RecordCount(), 1000);
  EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 1);
}

TEST_F(ProviderTest, FirstPacketCarriesCommandTextParamsAndOwnerData) {
  // Two rows per packet out of five leave something for GetNextPacket to fetch, so the events can
  // be watched on a first and on a later call.
  Make(5, 2);
  DS->SetCommandText("SELECT * FROM ROWS WHERE ID > :ID");
  DS->Params()->CreateParam(ftInteger, "ID", ptInput)->SetAsInteger(0);
  std::vector<std::string> events;
  DS->BeforeGetRecords = [&](TObject* Sender, Variant& OwnerData) {
    EXPECT_EQ(Sender, DS.get());
    // The journal size dates the event: "Before 0" means that the provider has not been called
    // yet, "After 1" that its first call is recorded.
    events.push_back("Before " + std::to_string(Provider->Journal.size()));
    OwnerData = Variant("mark");
  };
  DS->AfterGetRecords = [&](TObject*, Variant& OwnerData) {
    // The value set in the Before event goes to the provider and is seen again here, so "mark"
    // must appear in both After entries.
    events.push_back("After " + std::to_string(Provider->Journal.size()) + " " + VarToStr(OwnerData));
  };
  DS->Open();
  DS->GetNextPacket();
  EXPECT_EQ(events, (std::vector<std::string>{"Before 0", "After 1 mark", "Before 1", "After 2 mark"}));
  const TProviderCall& first = Provider->Journal[0];
  EXPECT_EQ(first.CommandText, "SELECT * FROM ROWS WHERE ID > :ID");
  EXPECT_EQ(VarToStr(first.OwnerData), "mark");
  ASSERT_TRUE(VarIsArray(first.Params));
  // Each parameter travels as an array of its own: name, value, data type and parameter type, in
  // that order.
  const Variant param = VarArrayGet(first.Params, {0});
  EXPECT_EQ(VarToStr(VarArrayGet(param, {0})), "ID");
  EXPECT_EQ(VarArrayGet(param, {1}).AsInteger(), 0);
  EXPECT_EQ(VarArrayGet(param, {2}).AsInteger(), ftInteger);
  EXPECT_EQ(VarArrayGet(param, {3}).AsInteger(), ptInput);
  // Later packets continue the result: the text would start it again.
  EXPECT_EQ(Provider->Journal[1].CommandText, "");
}

// Four changes go out together: two modified rows, one deletion and one insertion. Only row 3 is
// refused, so the test can tell what happens to accepted and refused changes in the same call.
TEST_F(ProviderTest, ApplyWithOneRefusedRow) {
  Open(5);
  SetField(2, "NAME", Variant(RU("Второй")));
  SetField(3, "NAME", Variant(RU("Третий")));
  Goto(4);
  DS->Delete();
  DS->AppendRecord({6, RU("Шестой"), 9.0, true});
  Provider->Refuse[3] = RU("Запись занята");
  std::vector<std::string> events;
  DS->BeforeApplyUpdates = [&](TObject*, Variant& OwnerData) {
    events.push_back("BeforeApplyUpdates");
    OwnerData = Variant("apply");
  };
  DS->AfterApplyUpdates = [&](TObject*, Variant&) { events.push_back("AfterApplyUpdates"); };
  DS->OnReconcileError = [&](TClientDataSet* DataSet, EReconcileError& E, TUpdateKind Kind, TReconcileAction& Action) {
    events.push_back("OnReconcileError");
    EXPECT_EQ(DataSet, DS.get());
    EXPECT_EQ(E.Message(), RU("Запись занята"));
    EXPECT_EQ(E.ErrorCode(), 12);
    EXPECT_EQ(E.Context(), "UPDATE ROWS");
    EXPECT_EQ(Kind, ukModify);
    EXPECT_EQ(DataSet->FieldByName("NAME")->AsString(), RU("Третий"));
    EXPECT_EQ(VarToStr(DataSet->FieldByName("NAME")->OldValue()), RU("Запись 3"));
    // Nobody else changed the row at the provider, so its current value equals the value before
    // the client's change.
    EXPECT_EQ(VarToStr(DataSet->FieldByName("NAME")->CurValue()), RU("Запись 3"));
    // The action is already raSkip on entry. This handler leaves it so, which is why the change is
    // still in the log afterwards.
    EXPECT_EQ(Action, raSkip);
  };
  // The result is the number of refusals. With -1 refusals do not stop the other changes from
  // being applied.
  EXPECT_EQ(DS->ApplyUpdates(-1), 1);
  // Reconciling starts only after AfterApplyUpdates has fired.
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeApplyUpdates", "AfterApplyUpdates", "OnReconcileError"}));
  EXPECT_EQ(VarToStr(Provider->Journal.back().OwnerData), "apply");
  EXPECT_EQ(Provider->Journal.back().MaxErrors, -1);
  // The refused change stays in the log; the others are merged.
  EXPECT_EQ(DS->ChangeCount(), 1);
  Goto(3);
  EXPECT_EQ(DS->UpdateStatus(), usModified);
  EXPECT_EQ(Name(), RU("Третий"));
  Goto(2);
  EXPECT_EQ(DS->UpdateStatus(), usUnmodified);
  // Five rows, less the deleted one, plus the inserted one.
  EXPECT_EQ(DS->RecordCount(), 5);
  EXPECT_EQ(Provider->Name(2), RU("Второй"));
  EXPECT_EQ(Provider->Name(3), RU("Запись 3"));
  EXPECT_FALSE(Provider->HasRow(4));
  EXPECT_EQ(Provider->Name(6), RU("Шестой"));

  // Sent again once the provider takes it.
  Provider->Refuse.clear();
  // The log holds just the change to row 3 now, so that is all this call has to send.
  EXPECT_EQ(DS->ApplyUpdates(-1), 0);
  EXPECT_EQ(DS->ChangeCount(), 0);
  EXPECT_EQ(Provider->Name(3), RU("Третий"));
}

TEST_F(ProviderTest, RefusedChangesOfEachKindReachTheHandler) {
  Open(3);
  Goto(1);
  DS->Delete();
  DS->AppendRecord({9, "new", 1.0, false});
  SetField(2, "AMOUNT", Variant(7.0));
  for (int32_t id : {1, 9, 2}) Provider->Refuse[id] = "no";
  std::vector<std::pair<TUpdateKind, int32_t>> seen;
  DS->OnReconcileError = [&](TClientDataSet* DataSet, EReconcileError&, TUpdateKind Kind, TReconcileAction&) {
    seen.emplace_back(Kind, DataSet->FieldByName("ID")->AsInteger());
  };
  EXPECT_EQ(DS->ApplyUpdates(-1), 3);
  // Refusals arrive in the order the changes were made, not by ID. A deleted row is shown too: its
  // ID can still be read although the dataset no longer lists it.
  EXPECT_EQ(seen, (std::vector<std::pair<TUpdateKind, int32_t>>{{ukDelete, 1}, {ukInsert, 9}, {ukModify, 2}}));
  EXPECT_EQ(DS->ChangeCount(), 3);
  // Had the deletion or the insertion got through alone, this would be 2 or 4.
  EXPECT_EQ(Provider->RowCount(), 3);
}

TEST_F(ProviderTest, EachReconcileAction) {
  // Row 2: the provider changed NAME, the client AMOUNT; the provider
  // refuses the client's change and sends its row. Row 1's change is taken.
  struct TCase {
    // Row 2 starts as "Запись 2" with amount 3 (1.5 times the ID). raMerge takes the provider's
    // name and keeps the client's 99; raCorrect keeps the client's whole row; raCancel returns to
    // the values before the change; raRefresh takes the provider's row, name and amount. These
    // four empty the log. raSkip keeps row 2's change, and raAbort keeps row 1's as well, hence 2.
    TReconcileAction Action;
    Integer ChangeCount;
    const char* Name;  // row 2 afterwards
    double Amount;
  } cases[] = {
      {raSkip, 1, "Запись 2", 99},    {raAbort, 2, "Запись 2", 99}, {raMerge, 0, "сервер", 99},
      {raCorrect, 0, "Запись 2", 99}, {raCancel, 0, "Запись 2", 3}, {raRefresh, 0, "сервер", 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Action);
    Open(3);
    // Changed after the client has loaded its rows, so the client still holds the old name and the
    // two sides differ.
    Provider->SetName(2, RU("сервер"));
    Provider->Refuse[2] = "changed by another user";
    SetField(1, "AMOUNT", Variant(50.0));
    SetField(2, "AMOUNT", Variant(99.0));
    DS->OnReconcileError = [&](TClientDataSet*, EReconcileError&, TUpdateKind, TReconcileAction& Action) {
      Action = c.Action;
    };
    EXPECT_EQ(DS->ApplyUpdates(-1), 1);
    EXPECT_EQ(DS->ChangeCount(), c.ChangeCount);
    Goto(2);
    EXPECT_EQ(Name(), RU(c.Name));
    EXPECT_EQ(Amount(), c.Amount);
    Goto(1);
    EXPECT_EQ(Amount(), 50.0);
    // The amount of row 1 is 50 in every case. Only raAbort shows a difference: the accepted
    // change is not merged, so the row still counts as modified.
    EXPECT_EQ(DS->UpdateStatus(), c.Action == raAbort ? usModified : usUnmodified);
  }
}

// A handler that corrects the refused row edits the view of it: with
// raCorrect those values are the record's afterwards (fields the change
// left alone included); with any other answer the edits are dropped.
TEST_F(ProviderTest, CorrectedValuesOfARefusedRowAreKept) {
  for (TReconcileAction answer : {raCorrect, raSkip}) {
    SCOPED_TRACE(answer);
    Open(3);
    SetField(2, "AMOUNT", Variant(99.0));
    Provider->Refuse[2] = "too much";
    DS->OnReconcileError = [&](TClientDataSet* DataSet, EReconcileError&, TUpdateKind, TReconcileAction& Action) {
      DataSet->FieldByName("AMOUNT")->SetAsFloat(42.0);
      DataSet->FieldByName("NAME")->SetAsString(RU("исправлено"));
      // The edit can be read back at once, while OldValue keeps showing the row before the
      // client's change.
      EXPECT_EQ(DataSet->FieldByName("AMOUNT")->AsFloat(), 42.0);
      EXPECT_EQ(VarToStr(DataSet->FieldByName("NAME")->OldValue()), RU("Запись 2"));
      Action = answer;
    };
    EXPECT_EQ(DS->ApplyUpdates(-1), 1);
    Goto(2);
    if (answer == raCorrect) {
      EXPECT_EQ(DS->ChangeCount(), 0);
      EXPECT_EQ(Amount(), 42.0);
      EXPECT_EQ(Name(), RU("исправлено"));
    } else {
      EXPECT_EQ(DS->ChangeCount(), 1);
      // The 42 written in the handler is gone; the record has the 99 the client posted, and that
      // change is still pending.
      EXPECT_EQ(Amount(), 99.0);
      EXPECT_EQ(Name(), RU("Запись 2"));
    }
    EXPECT_EQ(DS->State(), dsBrowse);
  }
}

// The view of a refused row shows its blob values: the new one, the one
// before the change, and the one before for a change that left it alone.
TEST_F(ProviderTest, RefusedRowsShowTheirBlobValues) {
  // Built by hand because Make has no way to pass the third argument, which this test needs for
  // rows with a NOTE blob.
  Provider = std::make_shared<TTestProvider>(3, "prv1", true);
  DS = std::make_unique<TClientDataSet>(nullptr);
  DS->SetAppServer(Provider);
  DS->SetProviderName("prv1");
  DS->Open();
  SetField(1, "NOTE", Variant(RU("новая")));
  SetField(2, "AMOUNT", Variant(7.0));
  Goto(3);
  DS->Delete();
  for (int32_t id : {1, 2, 3}) Provider->Refuse[id] = "no";
  std::vector<std::string> seen;
  DS->OnReconcileError = [&](TClientDataSet* DataSet, EReconcileError&, TUpdateKind, TReconcileAction&) {
    TField* note = DataSet->FieldByName("NOTE");
    seen.push_back(note->AsString() + "|" + VarToStr(note->OldValue()));
  };
  EXPECT_EQ(DS->ApplyUpdates(-1), 3);
  // Row 1 changed its blob, so the two values differ. Row 2 changed only the amount and row 3 was
  // deleted, so both sides show the stored note.
  EXPECT_EQ(seen, (std::vector<std::string>{RU("новая|Заметка 1"), RU("Заметка 2|Заметка 2"),
                                            RU("Заметка 3|Заметка 3")}));
  Goto(1);
  EXPECT_EQ(DS->FieldByName("NOTE")->AsString(), RU("новая"));
}

TEST_F(ProviderTest, ReconcileWithoutHandlerOrWithOneThatRaises) {
  Open(3);
  SetField(1, "AMOUNT", Variant(10.0));
  SetField(2, "AMOUNT", Variant(20.0));
  Provider->Refuse[2] = "locked";
  // MaxErrors 0: the provider applies nothing and refuses both; without a
  // handler everything stays as it was.
  EXPECT_EQ(DS->ApplyUpdates(0), 2);
  EXPECT_EQ(DS->ChangeCount(), 2);
  // Row 1 was not refused by itself, yet it keeps its first amount, 1.5: one refusal is already
  // more than MaxErrors 0 allows.
  EXPECT_EQ(Provider->Amount(1), 1.5);
  // No handler: a refusal the provider could skip stays in the log.
  EXPECT_EQ(DS->ApplyUpdates(-1), 1);
  EXPECT_EQ(DS->ChangeCount(), 1);
  EXPECT_EQ(Provider->Amount(1), 10.0);

  // A handler that raises stops the reconcile and leaves the log as it was.
  SetField(3, "AMOUNT", Variant(30.0));
  // Row 2 is still refused and pending from before, so two refusals await the handler, which
  // raises at the first.
  Provider->Refuse[3] = "locked";
  DS->OnReconcileError = [](TClientDataSet*, EReconcileError& E, TUpdateKind, TReconcileAction&) {
    throw Exception("Refused: " + E.Message());
  };
  try {
    DS->ApplyUpdates(-1);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Refused: locked");
  }
  // Both changes survive the exception, and the dataset is back in browse state rather than left
  // in the handler's view.
  EXPECT_EQ(DS->ChangeCount(), 2);
  EXPECT_EQ(DS->State(), dsBrowse);
}

TEST_F(ProviderTest, NothingToApplySendsNothing) {
  Open(3);
  bool fired = false;
  DS->BeforeApplyUpdates = [&](TObject*, Variant&) { fired = true; };
  EXPECT_EQ(DS->ApplyUpdates(-1), 0);
  // An empty log is noticed before the event fires, so a handler cannot take it for a real call.
  EXPECT_FALSE(fired);
  EXPECT_EQ(Calls("AS_ApplyUpdates"), 0u);
}

TEST_F(ProviderTest, DataRequestPassesTheVariantThrough) {
  Open(1);
  Provider->OnDataRequest = [](const Variant& Data) {
    // Element 1 of the request is copied into the answer, which proves both directions with one
    // call.
    return VarArrayOf({Variant(int32_t(1)), VarArrayGet(Data, {1}), Variant::Null(), Variant(RU("готово"))});
  };
  const Variant answer = DS->DataRequest(VarArrayOf({Variant("EXECSQL"), Variant("SELECT 1"), Variant::Null()}));
  ASSERT_EQ(Provider->Journal.back().Method, "AS_DataRequest");
  EXPECT_EQ(VarToStr(VarArrayGet(Provider->Journal.back().Data, {0})), "EXECSQL");
  EXPECT_EQ(VarArrayGet(answer, {0}).AsInteger(), 1);
  EXPECT_EQ(VarToStr(VarArrayGet(answer, {1})), "SELECT 1");
  EXPECT_EQ(VarToStr(VarArrayGet(answer, {3})), RU("готово"));
}

TEST_F(ProviderTest, CallsWithoutProviderAndProviderFailures) {
  auto ds = std::make_unique<TClientDataSet>(nullptr);
  const std::vector<std::function<void()>> calls = {
      [&] { ds->DataRequest(Variant(1)); },
      [&] { ds->Execute(); },
      [&] { ds->FetchParams(); },
      [&] { ds->ApplyUpdates(-1); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    try {
      // ApplyUpdates is tried on an open dataset, created locally without a provider. The three
      // calls before it run while the dataset is still closed and has no fields.
      if (i == 3) {
        ds->FieldDefs()->Add("ID", ftInteger);
        ds->CreateDataSet();
      }
      calls[i]();
      ADD_FAILURE() << "no exception";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), "Missing data provider or data packet");
    }
  }

  // The provider's failure reaches the caller as it was raised.
  Make(3);
  // Set between Make and Open, so the very first packet fails.
  Provider->Failure = RU("Доступ запрещён");
  try {
    DS->Open();
    ADD_FAILURE() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), RU("Доступ запрещён"));
  }
  EXPECT_FALSE(DS->Active());

  // A packet that fails on the way can be asked for again.
  Open(2500, 1000);
  // Set once the first 1000 rows are in, so only a later packet fails.
  Provider->Failure = "connection lost";
  EXPECT_THROW(DS->Last(), EDatabaseError);
  EXPECT_FALSE(DS->AllRecordsFetched());
  Provider->Failure.clear();
  DS->Last();
  // The second attempt goes on behind the rows already loaded: none are missing and none come
  // twice.
  EXPECT_EQ(DS->RecordCount(), 2500);
  EXPECT_EQ(DS->FieldByName("ID")->AsInteger(), 2500);
}

TEST_F(ProviderTest, RefreshRecordReadsTheRowAgain) {
  Open(3);
  Provider->SetName(2, RU("свежее"));
  Goto(2);
  DS->RefreshRecord();
  EXPECT_EQ(Name(), RU("свежее"));
  // The new name comes from the provider, so it must not count as a change to be applied.
  EXPECT_EQ(DS->ChangeCount(), 0);
  ASSERT_EQ(Provider->Journal.back().Method, "AS_RowRequest");
  EXPECT_EQ(Provider->Journal.back().RequestType, 0);
  Goto(3);
  EXPECT_EQ(Name(), RU("Запись 3"));

  // A record with changes not yet applied is not overwritten.
  SetField(3, "AMOUNT", Variant(1.0));
  // Apply or cancel the change first: the refresh raises and leaves the edited amount alone.
  EXPECT_THROW(DS->RefreshRecord(), EDatabaseError);
  EXPECT_EQ(Amount(), 1.0);
}

TEST_F(ProviderTest, ExecuteAndFetchParams) {
  Open(1);
  Provider->ParamsAnswer = VarArrayOf(
      {VarArrayOf({Variant("P1"), Variant(int32_t(7)), Variant(int32_t(ftInteger)), Variant(int32_t(ptInput))})});
  DS->Params()->CreateParam(ftString, "OLD", ptInput);
  DS->FetchParams();
  // The fetched list replaces the old one, so the parameter OLD is gone.
  ASSERT_EQ(DS->Params()->Count(), 1);
  EXPECT_EQ(DS->Params()->ParamByName("P1")->AsInteger(), 7);
  EXPECT_EQ(DS->Params()->ParamByName("P1")->DataType(), ftInteger);

  std::vector<std::string> events;
  DS->BeforeExecute = [&](TObject*, Variant&) { events.push_back("Before"); };
  DS->AfterExecute = [&](TObject*, Variant&) { events.push_back("After"); };
  DS->SetCommandText("UPDATE ROWS SET AMOUNT = 0");
  Provider->ExecuteParams = VarArrayOf(
      {VarArrayOf({Variant("RESULT"), Variant("done"), Variant(int32_t(ftString)), Variant(int32_t(ptOutput))})});
  DS->Execute();
  EXPECT_EQ(events, (std::vector<std::string>{"Before", "After"}));
  EXPECT_EQ(Provider->Journal.back().CommandText, "UPDATE ROWS SET AMOUNT = 0");
  // Execute sends the parameters as they are before the call, with P1 from the fetch; the
  // provider's answer then supplies RESULT.
  EXPECT_EQ(VarToStr(VarArrayGet(VarArrayGet(Provider->Journal.back().Params, {0}), {0})), "P1");
  EXPECT_EQ(DS->Params()->ParamByName("RESULT")->AsString(), "done");

  // A list that is no parameter list is refused.
  Provider->ParamsAnswer = Variant(int32_t(5));
  EXPECT_THROW(DS->FetchParams(), EDatabaseError);
}

}  // namespace
