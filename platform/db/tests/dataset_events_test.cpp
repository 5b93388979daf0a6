/*
 * Checks which events a dataset fires, and in which order, with a table of cases run by one loop.
 * Each case gets its own dataset, is brought into its starting state, and only then has a log
 * attached that records what the tested action fires.
 */
#include "dataset_fixture.h"

namespace {

// Prepare may be null when the starting state needs no change; Act must be set, since the loop
// calls it unchecked.
struct EventCase {
  const char* Name;
  std::function<void(TMemDataSet&)> Prepare;  // before recording
  std::function<void(TMemDataSet&)> Act;
  Strings Expected;
};

}  // namespace

// The order of the dataset events, operation by operation. "stored" marks
// the moment the descendant stores a posted record, after the required-field
// check.
TEST(DataSetEvents, FireInThePlatformsOrder) {
  // An empty result matters as much as a full one: a Locate that finds nothing fires BeforeScroll
  // without AfterScroll, because the record does not change.
  const std::vector<EventCase> cases = {
      {"open",
       [](TMemDataSet& d) { d.Close(); },
       [](TMemDataSet& d) { d.Open(); },
       {"BeforeOpen", "AfterOpen", "AfterScroll"}},
      {"append",
       nullptr,
       [](TMemDataSet& d) { d.Append(); },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"insert",
       nullptr,
       [](TMemDataSet& d) { d.Insert(); },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"edit", nullptr, [](TMemDataSet& d) { d.Edit(); }, {"BeforeEdit", "AfterEdit"}},
      {"post",
       [](TMemDataSet& d) { d.Edit(); },
       [](TMemDataSet& d) {
         d.FieldByName("ID")->SetAsInteger(9);
         d.Post();
       },
       {"BeforePost", "stored", "AfterPost"}},
      {"cancel",
       [](TMemDataSet& d) { d.Edit(); },
       [](TMemDataSet& d) { d.Cancel(); },
       {"BeforeCancel", "AfterCancel"}},
      {"delete",
       nullptr,
       [](TMemDataSet& d) { d.Delete(); },
       {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
      {"close", nullptr, [](TMemDataSet& d) { d.Close(); }, {"BeforeClose", "AfterClose"}},
      {"next", nullptr, [](TMemDataSet& d) { d.Next(); }, {"BeforeScroll", "AfterScroll"}},
      {"move while editing",
       [](TMemDataSet& d) { d.Edit(); },
       [](TMemDataSet& d) {
         // The change makes the record modified, so Next has to post it before the scroll events
         // begin.
         d.FieldByName("ID")->SetAsInteger(9);
         d.Next();
       },
       {"BeforePost", "stored", "AfterPost", "BeforeScroll", "AfterScroll"}},
      {"locate found",
       nullptr,
       [](TMemDataSet& d) { d.Locate("ID", 2, {}); },
       {"BeforeScroll", "AfterScroll"}},
      {"locate not found", nullptr, [](TMemDataSet& d) { d.Locate("ID", 99, {}); }, {"BeforeScroll"}},
      {"post refused by a required field",
       [](TMemDataSet& d) {
         // The required ID stays empty. The expected list ends at BeforePost, with no "stored",
         // since the check stops the post before storing.
         d.Append();
         d.FieldByName("NAME")->SetAsString("x");
       },
       [](TMemDataSet& d) { EXPECT_THROW(d.Post(), EDatabaseError); },
       {"BeforePost"}},
      {"open empty",
       [](TMemDataSet& d) {
         d.Close();
         // Without rows there is no record to arrive at, so opening fires no AfterScroll.
         d.Rows().clear();
       },
       [](TMemDataSet& d) { d.Open(); },
       {"BeforeOpen", "AfterOpen"}},
  };
  for (const EventCase& c : cases) {
    TMemDataSet ds(nullptr);
    ds.AddColumn("ID", ftInteger, 0, true);
    ds.AddColumn("NAME", ftString);
    ds.Open();
    ds.AppendRecord({1, "a"});
    ds.AppendRecord({2, "b"});
    // Starts on the first of two records, which leaves Next and Locate a row to move to.
    ds.First();
    if (c.Prepare) c.Prepare(ds);
    // Created after Prepare, so the events of the setup are not recorded.
    EventLog log;
    log.Attach(ds);
    ds.OnStored = [&] { log.Events.push_back("stored"); };
    c.Act(ds);
    // The case name tells which table entry failed.
    EXPECT_EQ(log.Take(), c.Expected) << c.Name;
  }
}
