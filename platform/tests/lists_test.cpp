/*
 * Checks the pointer list, the object list that may own its entries, and the component list that
 * also follows the death of its entries. Plain lists are filled with small integers cast to
 * pointers, so contents can be compared as numbers, and errors are folded into text with their
 * class name. Ownership is proved by counting: constructors and destructors change a counter
 * outside the objects, which is read after the operations and after the list's scope ends.
 */
#include "platform/classes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Turns the outcome of a call into one string, such as "EListError: List index out of bounds (3)",
// so class and message are compared together. An exception not derived from Exception passes
// through.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.ClassName() + ": " + e.Message();
  }
  return "no error";
}

// Entries are small integers in pointer form.
Pointer P(intptr_t n) { return reinterpret_cast<Pointer>(n); }
intptr_t N(Pointer p) { return reinterpret_cast<intptr_t>(p); }

// Reads through Count and Items only, so the comparison sees what a user of the list sees.
std::vector<intptr_t> Contents(const TList& list) {
  std::vector<intptr_t> out;
  for (Integer i = 0; i < list.Count(); ++i) out.push_back(N(list.Items(i)));
  return out;
}

// The caller owns the returned list; the tests hand it to a unique_ptr at once.
TList* ListOf(std::initializer_list<intptr_t> items) {
  auto* list = new TList;
  for (intptr_t n : items) list->Add(P(n));
  return list;
}

// Counts its instances in a shared counter.
class TCounted : public TObject {
  ZARVO_CLASS(TCounted, TObject)
  explicit TCounted(int* live) : FLive(live) { ++*FLive; }
  ~TCounted() override { --*FLive; }

 private:
  // Not owned. The counter must outlive the instances, because the destructor writes through this
  // pointer.
  int* FLive;
};

// Adds no behaviour, only a class of its own, so that a search by class can tell an exact match
// from a descendant.
class TCountedChild : public TCounted {
  ZARVO_CLASS(TCountedChild, TCounted)
  using TCounted::TCounted;
};

}  // namespace

TEST(List, IndexCapacityAndCountErrors) {
  std::unique_ptr<TList> list(ListOf({10, 20, 30}));
  TList empty;
  // The calls capture the lists by reference and run one after another on the same three entries.
  // Each must therefore fail without leaving a change, or later rows and the contents check would
  // go wrong. Last of an empty list reports -1 because it asks for index Count - 1.
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* error;
  } cases[] = {
      {"Items(-1)", [&] { list->Items(-1); }, "List index out of bounds (-1)"},
      {"Items(Count)", [&] { list->Items(3); }, "List index out of bounds (3)"},
      {"SetItems(Count)", [&] { list->SetItems(3, nullptr); }, "List index out of bounds (3)"},
      {"Delete(Count)", [&] { list->Delete(3); }, "List index out of bounds (3)"},
      {"Insert(Count+1)", [&] { list->Insert(4, nullptr); }, "List index out of bounds (4)"},
      {"Insert(-1)", [&] { list->Insert(-1, nullptr); }, "List index out of bounds (-1)"},
      {"Exchange first bad", [&] { list->Exchange(5, 7); }, "List index out of bounds (5)"},
      {"Exchange second bad", [&] { list->Exchange(0, 7); }, "List index out of bounds (7)"},
      {"Move to bad", [&] { list->Move(0, 3); }, "List index out of bounds (3)"},
      {"Move from bad", [&] { list->Move(9, 0); }, "List index out of bounds (9)"},
      {"First of empty", [&] { empty.First(); }, "List index out of bounds (0)"},
      {"Last of empty", [&] { empty.Last(); }, "List index out of bounds (-1)"},
      {"Capacity below Count", [&] { list->SetCapacity(2); }, "List capacity out of bounds (2)"},
      {"Capacity too large", [&] { list->SetCapacity(MaxListSize + 1); },
       "List capacity out of bounds (134217728)"},
      {"Count negative", [&] { list->SetCount(-1); }, "List count out of bounds (-1)"},
      {"Count too large", [&] { list->SetCount(MaxListSize + 1); }, "List count out of bounds (134217728)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.call), std::string("EListError: ") + c.error) << c.what;
  EXPECT_EQ(Contents(*list), (std::vector<intptr_t>{10, 20, 30}));  // nothing changed
  EXPECT_EQ(ErrorOf([&] { list->Insert(3, P(40)); }), "no error");   // Insert at Count appends
}

TEST(List, EditingOperations) {
  std::unique_ptr<TList> list(ListOf({1, 2, 3}));
  EXPECT_EQ(list->Add(P(4)), 3);
  list->Insert(0, P(0));
  EXPECT_EQ(Contents(*list), (std::vector<intptr_t>{0, 1, 2, 3, 4}));
  // Remove returns the index the entry had before it left.
  EXPECT_EQ(list->Remove(P(2)), 2);
  EXPECT_EQ(list->Remove(P(99)), -1);  // absent: nothing changes
  EXPECT_EQ(list->Extract(P(99)), nullptr);
  EXPECT_EQ(list->Extract(P(3)), P(3));
  EXPECT_EQ(Contents(*list), (std::vector<intptr_t>{0, 1, 4}));
  // The exchange turns 0, 1, 4 into 4, 1, 0. The move then takes 4 out and puts it back at index
  // 1, which gives 1, 4, 0.
  list->Exchange(0, 2);
  list->Move(0, 1);
  EXPECT_EQ(Contents(*list), (std::vector<intptr_t>{1, 4, 0}));
  EXPECT_EQ(N(list->First()), 1);
  EXPECT_EQ(N(list->Last()), 0);
  // Entry 0 is the null pointer in this test, so this also shows that null can be searched for.
  EXPECT_EQ(list->IndexOf(P(0)), 2);

  list->SetCount(5);  // grows with null entries
  EXPECT_EQ(Contents(*list), (std::vector<intptr_t>{1, 4, 0, 0, 0}));
  list->SetItems(3, P(7));
  // Before packing the list is 1, 4, 0, 7, 0. Both nulls go, including the one that was added as
  // an entry, and the rest keep their order.
  list->Pack();
  EXPECT_EQ(Contents(*list), (std::vector<intptr_t>{1, 4, 7}));
  list->SetCount(1);
  EXPECT_EQ(Contents(*list), (std::vector<intptr_t>{1}));
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Capacity(), 0);
}

TEST(List, CapacityGrowsInThePlatformsSteps) {
  TList list;
  std::vector<Integer> steps;
  for (int i = 0; i < 100; ++i) {
    Integer before = list.Capacity();
    list.Add(nullptr);
    if (list.Capacity() != before) steps.push_back(list.Capacity());
  }
  // The step depends on the present capacity: 4 at first, 16 from 12 on, then a quarter of the
  // capacity rounded down. So 76 grows by 19 to 95, and 95 by 23 to 118, which holds the hundred
  // entries.
  EXPECT_EQ(steps, (std::vector<Integer>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  // An explicit capacity is taken as given, not rounded to a growth step, and leaves the entries
  // alone.
  list.SetCapacity(200);
  EXPECT_EQ(list.Capacity(), 200);
  EXPECT_EQ(list.Count(), 100);
}

TEST(List, SortWithACompareFunction) {
  std::unique_ptr<TList> list(ListOf({5, 3, 9, 1, 3, 7, 2, 8, 6, 4, 0}));
  // A plain difference serves as the comparison because these values are tiny and cannot overflow
  // Integer. The duplicate 3 must survive the sort.
  list->Sort([](Pointer a, Pointer b) { return static_cast<Integer>(N(a) - N(b)); });
  EXPECT_EQ(Contents(*list), (std::vector<intptr_t>{0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9}));
  list->Sort([](Pointer a, Pointer b) { return static_cast<Integer>(N(b) - N(a)); });
  EXPECT_EQ(N(list->First()), 9);

  // A comparison that always says "less" must not run off the list.
  list->Sort([](Pointer, Pointer) { return -1; });
  list->Sort([](Pointer, Pointer) { return 1; });
  std::vector<intptr_t> got = Contents(*list);
  // With a contradictory comparison no order can be expected, so a sorted copy is compared: no
  // entry may be lost or doubled.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<intptr_t>{0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9}));

  TList one;
  one.Add(P(1));
  // One entry needs no comparison; if the function were called, its exception would escape and
  // fail the test.
  one.Sort([](Pointer, Pointer) -> Integer { throw EAbort("not called"); });
}

TEST(List, NotifiesEntriesThatComeAndGo) {
  // The action value indexes the name table, so the enumeration must run added, extracted, deleted
  // from 0.
  struct TLoggingList : TList {
    std::vector<std::string> log;
    void Notify(Pointer Ptr, TListNotification Action) override {
      static const char* names[] = {"added", "extracted", "deleted"};
      log.push_back(std::to_string(N(Ptr)) + " " + names[Action]);
    }
    // Clearing must happen in this destructor. Once it has finished, the log is gone and virtual
    // calls from the base destructor no longer reach this override.
    ~TLoggingList() override { Clear(); }
  } list;
  list.Add(P(1));
  list.Add(nullptr);  // null entries are never reported
  list.Add(P(2));
  list.Add(P(3));
  // Replacing an entry reports the old one as deleted before the new one as added, hence "1
  // deleted" ahead of "4 added".
  list.SetItems(0, P(4));
  list.Extract(P(2));
  list.Move(0, 1);  // a move is neither: [nil, 4, 3]
  list.Delete(1);
  // The list is now null and 3; cutting it to one entry drops 3 and reports it as deleted.
  list.SetCount(1);
  EXPECT_EQ(list.log, (std::vector<std::string>{"1 added", "2 added", "3 added", "1 deleted",
                                                "4 added", "2 extracted", "4 deleted", "3 deleted"}));
}

TEST(ObjectList, OwnsObjectsFreesWhatLeavesExceptExtracted) {
  int live = 0;
  {
    TObjectList list;  // owning by default
    EXPECT_TRUE(list.OwnsObjects());
    for (int i = 0; i < 6; ++i) list.Add(new TCounted(&live));
    // Kept as pointers because the deletions below shift the indexes. After Delete(0) this object
    // sits at 1, which is what Remove returns.
    TObject* third = list.Items(2);
    TObject* fourth = list.Items(3);
    list.Delete(0);
    EXPECT_EQ(live, 5);
    EXPECT_EQ(list.Remove(third), 1);
    EXPECT_EQ(live, 4);
    EXPECT_EQ(list.Extract(fourth), fourth);  // taken out, still alive
    EXPECT_EQ(live, 4);
    // Extracting hands ownership back to the caller, so without this delete the counter would not
    // reach 0 at the end.
    delete fourth;
    list.SetItems(0, new TCounted(&live));  // the replaced object goes
    EXPECT_EQ(live, 3);
    list.SetCount(2);
    EXPECT_EQ(live, 2);
    list.Add(new TCounted(&live));
  }
  EXPECT_EQ(live, 0);  // the rest die with the list

  // Lives on the stack, so the list must be made non-owning. It is added twice to cover both Clear
  // and the list's destructor.
  TCounted kept(&live);
  {
    TObjectList list(false);
    list.Add(&kept);
    list.Clear();
    list.Add(&kept);
  }
  EXPECT_EQ(live, 1);
}

TEST(ObjectList, IndexOfAndFindInstanceOf) {
  int live = 0;
  TObjectList list;
  auto* a = new TCounted(&live);
  auto* b = new TCountedChild(&live);
  list.Add(a);
  list.Add(nullptr);
  list.Add(b);
  EXPECT_EQ(list.IndexOf(b), 2);
  EXPECT_EQ(list.FindInstanceOf(TCountedChild::StaticClass()), 2);
  EXPECT_EQ(list.FindInstanceOf(TCounted::StaticClass()), 0);
  // With false a descendant counts too, so the search from index 1 passes the null entry and finds
  // the child at 2. With true only the exact class matches, and the same search gives -1.
  EXPECT_EQ(list.FindInstanceOf(TCounted::StaticClass(), false, 1), 2);
  EXPECT_EQ(list.FindInstanceOf(TCounted::StaticClass(), true, 1), -1);
  // A negative start is treated as the beginning of the list.
  EXPECT_EQ(list.FindInstanceOf(TObject::StaticClass(), false, -5), 0);
}

TEST(ComponentList, DyingComponentsLeaveTheList) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  {
    TComponentList list(false);
    list.Add(a);
    list.Add(b);
    list.Add(a);  // twice
    delete a;     // freed by someone else: every entry of it goes
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0), b);
    EXPECT_EQ(list.Extract(b), b);
    // Put back so that the list is destroyed while it still holds b, the case in which it must
    // undo its link to a living component.
    list.Add(b);
  }
  // The list is gone and holds no link to b; b's death touches nothing dead.
  delete b;

  int frees = 0;
  // Has no owner component, so the list alone is responsible for freeing it, and the counter shows
  // when that happens.
  struct TTracked : TComponent {
    TTracked(int* n) : TComponent(nullptr), count(n) {}
    ~TTracked() override { ++*count; }
    int* count;
  };
  {
    TComponentList owning;  // owns by default
    owning.Add(new TTracked(&frees));
    owning.Add(new TTracked(&frees));
    owning.Delete(0);
    EXPECT_EQ(frees, 1);
  }
  EXPECT_EQ(frees, 2);
}
