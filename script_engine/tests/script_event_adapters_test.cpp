// Event adapters on a test component and a dataset, built through the
// program constructors.
#include "script_engine/script_event_adapters.h"

#include "client_dataset/client_dataset.h"
#include "platform/persistent.h"
#include "platform/rtti_publish.h"
#include "script_engine/tests/library_fixture.h"

using namespace testprog;

namespace {

// A host with a single event. Ping passes the host itself as Sender and does nothing while OnPing
// is empty, so a test can fire the event whether or not a handler is attached.
class TPingHost : public TComponent {
  ZARVO_CLASS(TPingHost, TComponent)
  using TComponent::TComponent;
  TNotifyEvent OnPing;
  void Ping() {
    if (OnPing) OnPing(this);
  }
};

// SetUp calls this before each test, but the class must be published once per process; the static
// flag turns later calls into no-ops.
void PublishPingHost() {
  static bool done = false;
  if (done) return;
  done = true;
  // The getter hands out a copy of the handler and the setter replaces the whole field, so storing
  // an empty TNotifyEvent is what clears the event.
  Publish<TPingHost>().Event<TNotifyEvent>(
      "OnPing", "TNotifyEvent", [](TPingHost& h) { return h.OnPing; },
      [](TPingHost& h, TNotifyEvent v) { h.OnPing = std::move(v); });
}

class EventAdapterTest : public LibraryTest {
 protected:
  // Order matters here: the class is published, then added to g, and only then can Member find
  // OnPing. The routine Pinged lives in g, while the tests assign it from the child script s.
  void SetUp() override {
    LibraryTest::SetUp();
    PublishPingHost();
    TfsClassVariable* c = g->AddClass(TPingHost::StaticClass(), "TComponent");
    // The published event alone does not let a script fire it, so Ping is added by hand as a
    // script method that forwards to the host.
    c->AddMethod("procedure Ping", FS_METHOD {
      Self<TPingHost>(Inst)->Ping();
      return Variant();
    });
    count = Var(*g, "PingCount");
    // procedure Pinged(Sender: TObject); begin PingCount := PingCount + 1; LastSender := Sender end
    sender = Var(*g, "LastSender");
    TfsProcVariable* proc = Routine(*g, "Pinged", false, {{"Sender", fvtVariant}});
    TfsScript& p = *proc->Prog();
    // The counter tells how often the handler ran; the next statement keeps the Sender it
    // received, so the tests can check both.
    Body(proc)->AddStatement(Assign(p, count, Ex(p, {count, "+", 1})));
    Body(proc)->AddStatement(Assign(p, sender, Ref(p, p.FindLocal("Sender"))));
    hostVar = ObjVar("Host", &host, "TPingHost");
    onPing = Member("TPingHost", "OnPing");
  }
  // The host is a member of the fixture and still exists at this point, so its adapters are
  // detached before the base class tears the scripts down.
  void TearDown() override {
    RemoveObjectEvents(&host);
    LibraryTest::TearDown();
  }
  int Count() { return count->Value.AsInteger(); }

  TPingHost host{nullptr};
  TfsVariable* count = nullptr;
  TfsVariable* sender = nullptr;
  TfsVariable* hostVar = nullptr;
  TfsCustomHelper* onPing = nullptr;
};

TEST_F(EventAdapterTest, GlobalHandlerAssignedFromAChildScriptRuns) {
  ASSERT_NE(onPing, nullptr);
  // A handler is assigned by its routine name as text; the adapter behind it turns the C++ event
  // into a call of that routine.
  Store({hostVar, onPing}, Variant("Pinged"));
  ASSERT_TRUE(host.OnPing);
  host.Ping();
  EXPECT_EQ(Count(), 1);
  // An object travels through the script as a Variant, so identity is checked by comparing the
  // integer forms of both sides.
  EXPECT_EQ(sender->Value.AsInteger(), ObjectToVariant(&host).AsInteger());
  // Reading an event from a script gives an empty text even while a handler is attached; the
  // routine name does not come back.
  EXPECT_EQ(VarToStr(Eval({hostVar, onPing})), "");
  // Reassigning replaces the adapter: one live adapter, one call per event.
  Store({hostVar, onPing}, Variant("Pinged"));
  EXPECT_EQ(GetGlobalEventList()->Count(), 1);
  host.Ping();
  EXPECT_EQ(Count(), 2);
}

TEST_F(EventAdapterTest, ZeroClearsTheEventAndFreesItsAdapter) {
  Store({hostVar, onPing}, Variant("Pinged"));
  // Integer zero and Null are both accepted as nil. The handler is attached again in between, so
  // that each form has something to clear.
  Store({hostVar, onPing}, Variant(int32_t{0}));
  EXPECT_FALSE(host.OnPing);
  Store({hostVar, onPing}, Variant("Pinged"));
  Store({hostVar, onPing}, Null());  // nil
  EXPECT_FALSE(host.OnPing);
  EXPECT_EQ(GetGlobalEventList()->Count(), 0);
  EXPECT_EQ(VarToStr(Eval({hostVar, onPing})), "");
}

TEST_F(EventAdapterTest, OnlyRoutinesAreHandlers) {
  // One name does not exist and the other is a variable. Both give the same error, and the failed
  // assignment must leave the event empty.
  for (const char* name : {"NoSuchRoutine", "PingCount"})
    EXPECT_EQ(ErrorOf([&] { Store({hostVar, onPing}, Variant(name)); }), "Event handler must be a procedure")
        << name;
  EXPECT_FALSE(host.OnPing);
}

TEST_F(EventAdapterTest, RegistryIgnoresCaseAndRefusesASecondName) {
  EXPECT_EQ(FindEventClass("tnotifyevent"), NotifyEventClass());
  EXPECT_EQ(FindEventClass("TFilterRecordEvent"), FilterRecordEventClass());
  EXPECT_EQ(FindEventClass("TNoSuchEvent"), nullptr);
  // The second registration offers a different class under a taken name. It must raise, and the
  // lookup after it shows that the first class is still the registered one.
  EXPECT_EQ(ErrorOf([] { RegisterEventClass("TNotifyEvent", DataSetNotifyEventClass()); }),
            "String list does not allow duplicates");
  EXPECT_EQ(FindEventClass("TNotifyEvent"), NotifyEventClass());
  // Category and declaration belong to the adapter class, so they can be read from an instance
  // created with a null handler. The unique_ptr frees it at the end of the test.
  std::unique_ptr<TfsCustomEvent> e(NotifyEventClass()->Create(&host, nullptr, s.get()));
  EXPECT_EQ(e->GetCategory(), "Common");
  std::unique_ptr<TfsCustomEvent> d(FilterRecordEventClass()->Create(&host, nullptr, s.get()));
  EXPECT_EQ(d->GetCategory(), "Database");
  EXPECT_EQ(d->GetDeclaration(), "procedure(DataSet: TDataSet; var Accept: Boolean)");
}

TEST_F(EventAdapterTest, AHandlerFiringItsOwnEventIsNotReentered) {
  // procedure Again(Sender: TObject); begin PingCount := PingCount + 1; Sender.Ping end
  TfsProcVariable* proc = Routine(*g, "Again", false, {{"Sender", fvtVariant}});
  TfsScript& p = *proc->Prog();
  Body(proc)->AddStatement(Assign(p, count, Ex(p, {count, "+", 1})));
  // The handler fires the event that is running it. The inner call is dropped, so the count stops
  // at 1 instead of recursing without end.
  Body(proc)->AddStatement(Call(p, Des(p, {p.FindLocal("Sender"), Member("TPingHost", "Ping")})));
  Store({hostVar, onPing}, Variant("Again"));
  host.Ping();
  EXPECT_EQ(Count(), 1);
}

TEST_F(EventAdapterTest, AHandlerMayClearItsOwnEvent) {
  // procedure Once(Sender: TObject); begin Sender.OnPing := 0; PingCount := PingCount + 1 end
  TfsProcVariable* proc = Routine(*g, "Once", false, {{"Sender", fvtVariant}});
  TfsScript& p = *proc->Prog();
  // The event is cleared before the counter goes up, so a count of 1 proves that the routine ran
  // on to its end after dropping its own adapter.
  Body(proc)->AddStatement(Assign(p, Des(p, {p.FindLocal("Sender"), onPing}), Const(p, Variant(int32_t{0}))));
  Body(proc)->AddStatement(Assign(p, count, Ex(p, {count, "+", 1})));
  Store({hostVar, onPing}, Variant("Once"));
  host.Ping();  // the running adapter is freed only when the event returns
  EXPECT_EQ(Count(), 1);
  EXPECT_FALSE(host.OnPing);
  EXPECT_EQ(GetGlobalEventList()->Count(), 0);
}

TEST_F(EventAdapterTest, AnEventAfterItsScriptDiedCallsNothing) {
  // The handler lives in the child script itself this time.
  TfsVariable* local = Var(*s, "Calls");
  TfsProcVariable* proc = Routine(*s, "Own", false, {{"Sender", fvtVariant}});
  Body(proc)->AddStatement(Assign(*proc->Prog(), local, Ex(*proc->Prog(), {local, "+", 1})));
  Store({hostVar, onPing}, Variant("Own"));
  TNotifyEvent kept = host.OnPing;  // a copy a host might still hold
  host.Ping();
  EXPECT_EQ(local->Value.AsInteger(), 1);
  // Destroying the script that owns the handler also empties the host's event and takes the
  // adapter off the global list, with no action by the host.
  s.reset();
  EXPECT_FALSE(host.OnPing);
  EXPECT_EQ(GetGlobalEventList()->Count(), 0);
  kept(&host);  // the adapter is gone: nothing runs, nothing is read
}

TEST_F(EventAdapterTest, FreeDetachesTheObjectsAdapters) {
  // The object is released by the script's Free call below, so the test must neither delete it nor
  // use it after that.
  auto* other = new TPingHost(nullptr);
  TfsVariable* v = ObjVar("Other", other, "TPingHost");
  Store({v, onPing}, Variant("Pinged"));
  Store({hostVar, onPing}, Variant("Pinged"));
  EXPECT_EQ(GetGlobalEventList()->Count(), 2);
  Eval({v, Member("TPingHost", "Free")});
  // Only the freed object's adapter goes. The one on host stays and still runs its handler.
  EXPECT_EQ(GetGlobalEventList()->Count(), 1);
  host.Ping();
  EXPECT_EQ(Count(), 1);
}

TEST_F(EventAdapterTest, FilterHandlerAnswersAcceptToTheDataSet) {
  TClientDataSet ds(nullptr);
  ds.FieldDefs()->Add("N", ftInteger);
  ds.CreateDataSet();
  for (int i = 1; i <= 3; ++i) ds.AppendRecord({Variant(int32_t{i})});
  // procedure OnlyBig(DataSet: TDataSet; var Accept: Boolean); begin Accept := DataSet.FValue('N') > 1 end
  TfsProcVariable* proc = Routine(*s, "OnlyBig", false, {{"DataSet", fvtVariant}, {"Accept", fvtVariant}});
  TfsScript& p = *proc->Prog();
  // The argument lists go link by link: none for DataSet, then the field name for FValue.
  TfsDesignator* value =
      Des(p, {p.FindLocal("DataSet"), Member("TDataSet", "FValue")}, {{}, {Const(p, Variant("N"))}});
  Body(proc)->AddStatement(Assign(p, p.FindLocal("Accept"), Ex(p, {value, ">", 1})));
  TfsVariable* dsVar = ObjVar("DS", &ds, "TClientDataSet");
  g->AddClass(TClientDataSet::StaticClass(), "TDataSet");
  // The handler is attached before Filtered is switched on. Of the records 1, 2 and 3 it accepts
  // those above 1, so two remain and First lands on 2.
  Store({dsVar, Member("TClientDataSet", "OnFilterRecord")}, Variant("OnlyBig"));
  Store({dsVar, Member("TDataSet", "Filtered")}, Variant(true));
  EXPECT_EQ(ds.RecordCount(), 2);
  ds.First();
  EXPECT_EQ(ds.FieldByName("N")->AsInteger(), 2);
  // The dataset is a local that dies before TearDown runs, so its adapter is removed here by hand.
  RemoveObjectEvents(&ds);
  EXPECT_FALSE(ds.OnFilterRecord());
}

}  // namespace
