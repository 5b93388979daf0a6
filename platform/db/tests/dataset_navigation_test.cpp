/*
 * Checks cursor movement over in-memory datasets: positions, the Bof and Eof flags, bookmarks,
 * refreshing and the notifications sent while moving. TWindowLink asks for a window of several
 * records and so sets the size of the dataset's record ring, while FillNumbers makes record
 * positions readable from ID. The central test runs random moves for several ring sizes beside a
 * simple model and compares both after each step; the others follow short, fixed sequences.
 */
#include <random>

#include "dataset_fixture.h"
#include "platform/db/data_source.h"
#include "platform/db/db_consts.h"

namespace {

// A watcher that asks for a window of several records, as a grid would.
class TWindowLink : public TDataLink {
 public:
  // A dataset sizes its ring by the links attached to it, so this count takes effect once the link
  // has a source with a dataset.
  explicit TWindowLink(Integer Count) { SetBufferCount(Count); }
  Integer Changes = 0;

 protected:
  void DataSetChanged() override { ++Changes; }
  void DataSetScrolled(Integer) override { ++Changes; }
};

// IDs run from 1 to n in record order, so a zero-based position p holds ID p + 1.
void FillNumbers(TMemDataSet& ds, int n) {
  ds.AddColumn("ID", ftInteger);
  ds.Open();
  for (int i = 1; i <= n; ++i) ds.AppendRecord({i});
  ds.First();
}

}  // namespace

TEST(DataSetNavigation, OpenStandsOnTheFirstRecordWithBof) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  ds.Close();
  ds.Open();
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_FALSE(ds.IsEmpty());
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Anna");

  TMemDataSet empty(nullptr);
  FillPeople(empty, false);
  EXPECT_TRUE(empty.Bof());
  EXPECT_TRUE(empty.Eof());
  EXPECT_TRUE(empty.IsEmpty());
  // With no records the field reads as null and its text as empty; neither call raises.
  EXPECT_TRUE(empty.FieldByName("NAME")->IsNull());
  EXPECT_EQ(empty.FieldByName("NAME")->AsString(), "");
}

TEST(DataSetNavigation, MovesStopAtTheEndsAndCountWhatTheyMoved) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  // From the first of three records only two steps are possible, so 2 is returned. Eof is set
  // because the move tried to go past the last record.
  EXPECT_EQ(ds.MoveBy(5), 2);
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Vera");
  EXPECT_EQ(ds.MoveBy(1), 0);
  EXPECT_EQ(ds.MoveBy(-5), -2);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Anna");
  ds.Next();
  EXPECT_FALSE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 2);
  ds.SetRecNo(3);
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
}

// A walk of random moves over rings of several sizes, checked against a
// model of the record position and the Bof and Eof flags.
TEST(DataSetNavigation, RandomWalkMatchesTheModelForEveryRingSize) {
  // The sizes run from a single buffer to 25, which is more than the 20 records and holds them
  // all.
  for (Integer window : {1, 2, 3, 7, 25}) {
    TMemDataSet ds(nullptr);
    FillNumbers(ds, 20);
    TDataSource src(nullptr);
    src.SetDataSet(&ds);
    TWindowLink link(window);
    link.SetDataSource(&src);
    ASSERT_EQ(ds.BufferCount(), window);

    // Seeding with the window size gives each ring its own walk, which repeats exactly on every
    // run.
    std::mt19937 rng(window);
    int pos = 0;
    bool bof = true, eof = false;
    const int n = 20;
    for (int step = 0; step < 400; ++step) {
      int op = static_cast<int>(rng() % 6);
      if (op == 0) {
        ds.First();
        pos = 0, bof = true, eof = false;
      } else if (op == 1) {
        ds.Last();
        pos = n - 1, bof = false, eof = true;
      } else if (op == 2) {
        int k = static_cast<int>(rng() % n) + 1;
        ds.SetRecNo(k);
        // Jumping to a record number clears both flags, even for record 1 or 20.
        pos = k - 1, bof = false, eof = false;
      } else {
        // The distance lies between -6 and 6; a zero move must change neither position nor flags.
        int d = static_cast<int>(rng() % 13) - 6;
        int moved = ds.MoveBy(d);
        int expect = 0;
        // At Eof a forward move is refused, and at Bof a backward one. Otherwise both flags are
        // cleared and set again only on overshoot: from position 17 a move of 5 aims at 22, so it
        // counts 2, stops at 19 and sets Eof. Landing exactly on 19 leaves Eof false.
        if ((d > 0 && !eof) || (d < 0 && !bof)) {
          bof = eof = false;
          int target = pos + d;
          if (target > n - 1) {
            expect = n - 1 - pos, pos = n - 1, eof = true;
          } else if (target < 0) {
            expect = -pos, pos = 0, bof = true;
          } else {
            expect = d, pos = target;
          }
        }
        ASSERT_EQ(moved, expect) << "window " << window << " step " << step;
      }
      ASSERT_EQ(ds.FieldByName("ID")->AsInteger(), pos + 1) << "window " << window << " step " << step;
      ASSERT_EQ(ds.Bof(), bof) << "window " << window << " step " << step;
      ASSERT_EQ(ds.Eof(), eof) << "window " << window << " step " << step;
      // The link's active index must stay inside its own window, whatever the move did to the
      // ring.
      ASSERT_LE(link.ActiveRecord(), link.BufferCount() - 1);
      ASSERT_GE(link.ActiveRecord(), 0);
      ASSERT_LE(link.RecordCount(), link.BufferCount());
      if (step == 200) {  // the ring changes size midway
        // Large rings shrink, 25 to 12 for example, and those of 1 or 2 grow to 4. The current
        // record must survive both.
        link.SetBufferCount(window > 2 ? window / 2 : 4);
        ASSERT_EQ(ds.BufferCount(), link.BufferCount());
        ASSERT_EQ(ds.FieldByName("ID")->AsInteger(), pos + 1);
      }
    }
  }
}

TEST(DataSetNavigation, EditingInsideAWideRingKeepsTheNeighbours) {
  TMemDataSet ds(nullptr);
  FillNumbers(ds, 10);
  TDataSource src(nullptr);
  src.SetDataSet(&ds);
  TWindowLink link(4);
  link.SetDataSource(&src);
  ds.MoveBy(5);
  // The cursor is on 6, so the new record goes in between 5 and 6. Prior then reaches 5, and two
  // steps forward pass 100 and arrive at 6.
  ds.Insert();
  ds.FieldByName("ID")->SetAsInteger(100);
  ds.Post();
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 100);
  ds.Prior();
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 5);
  ds.MoveBy(2);
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 6);
  // Deleting 6 makes the following record current, hence 7.
  ds.Delete();
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 7);
  std::vector<std::string> ids = Column(ds, "ID");
  EXPECT_EQ(ids, (Strings{"1", "2", "3", "4", "5", "100", "7", "8", "9", "10"}));
}

TEST(DataSetNavigation, BookmarksReturnToTheirRecordUntilItIsGone) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  ds.Next();
  TBookmark boris = ds.GetBookmark();
  ASSERT_FALSE(boris.empty());
  ds.Last();
  TBookmark vera = ds.Bookmark();
  // The comparison follows record order: Boris comes before Vera, which gives -1, and swapping the
  // arguments changes the sign.
  EXPECT_EQ(ds.CompareBookmarks(boris, vera), -1);
  EXPECT_EQ(ds.CompareBookmarks(vera, boris), 1);
  EXPECT_EQ(ds.CompareBookmarks(boris, boris), 0);
  ds.GotoBookmark(boris);
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Boris");
  EXPECT_TRUE(ds.BookmarkValid(boris));

  ds.GotoBookmark(TBookmark());  // nothing happens
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Boris");
  ds.Append();
  EXPECT_TRUE(ds.Bookmark().empty()) << "a record being inserted has no bookmark";
  ds.Cancel();

  ds.GotoBookmark(boris);
  // The bookmark outlives its record. Going to it must raise instead of settling on a neighbour.
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(boris));
  try {
    ds.GotoBookmark(boris);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), SRecordNotFound);
  }
}

TEST(DataSetNavigation, ClosedDatasetRefusesWithItsName) {
  TMemDataSet ds(nullptr);
  ds.SetName("People");
  ds.AddColumn("ID", ftInteger);
  // Every operation must refuse before doing any work, with the dataset's name in front of the
  // message.
  for (auto op : std::vector<std::function<void()>>{[&] { ds.First(); }, [&] { ds.Next(); },
                                                    [&] { ds.Append(); }, [&] { ds.Edit(); },
                                                    [&] { ds.Delete(); }, [&] { ds.Locate("ID", 1, {}); }}) {
    try {
      op();
      FAIL();
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("People: ") + SDataSetClosed);
    }
  }
  ds.Open();
  try {
    // This setting has the opposite precondition: it can be changed only while the dataset is
    // closed.
    ds.SetObjectView(true);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), std::string("People: ") + SDataSetOpen);
  }
}

TEST(DataSetNavigation, RefreshAndResyncKeepTheCurrentRecord) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  ds.Next();
  Strings events;
  ds.BeforeRefresh = [&](TDataSet*) { events.push_back("BeforeRefresh"); };
  ds.AfterRefresh = [&](TDataSet*) { events.push_back("AfterRefresh"); };
  // The row holds the field's raw buffer: 4 bytes for "Bob" with its terminator plus 17 zero bytes
  // make 21, which is 20 characters and a terminator.
  ds.Rows()[1].Values[1] =
      std::string("Bob\0", 4) + std::string(17, '\0');  // changed behind the dataset's back
  // The old name is still read because the dataset works on its buffered copy until Refresh
  // reloads it.
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Boris");
  ds.Refresh();
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Bob");
  EXPECT_EQ(events, (Strings{"BeforeRefresh", "AfterRefresh"}));
  ds.Resync({rmExact});
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
}

TEST(DataSetNavigation, DisabledControlsHearOnceWhenEnabled) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  TDataSource src(nullptr);
  src.SetDataSet(&ds);
  int changes = 0;
  src.OnDataChange = [&](TObject*, TField*) { ++changes; };
  ds.DisableControls();
  // The calls are counted, so two disables need two enables. The two moves between them are then
  // reported as a single change.
  ds.DisableControls();
  ds.Next();
  ds.Last();
  ds.EnableControls();
  EXPECT_TRUE(ds.ControlsDisabled());
  EXPECT_EQ(changes, 0);
  ds.EnableControls();
  EXPECT_FALSE(ds.ControlsDisabled());
  EXPECT_EQ(changes, 1);
  ds.Prior();
  EXPECT_EQ(changes, 2);
}
