/*
 * Exercises owned item collections: IDs, order, moves, copying, change reports and name paths.
 * TColumns records what reaches it through Update and Notify, and the tests compare that log with
 * an exact sequence, so the order of calls inside a test is part of its expectation. Clearing the
 * log marks where a measured stretch begins. TColumn carries two values to copy, and its Width
 * also reveals whether the item was complete when it was announced. ErrorOf turns an exception
 * into text, so class and message are checked in one comparison.
 */
#include "platform/classes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

class TColumn : public TCollectionItem {
  ZARVO_CLASS(TColumn, TCollectionItem)
  explicit TColumn(TCollection* c) : TCollectionItem(c), Width(10) {}
  Integer Width;
  std::string Title;
  // Copies field by field from another TColumn and must return then; a null or foreign source
  // falls through to the base, which decides what to do with it.
  void Assign(TPersistent* Source) override {
    if (Source && Source->Is<TColumn>()) {
      auto* s = static_cast<TColumn*>(Source);
      Width = s->Width;
      Title = s->Title;
      return;
    }
    TCollectionItem::Assign(Source);
  }

 protected:
  std::string GetDisplayName() override { return Title.empty() ? TCollectionItem::GetDisplayName() : Title; }
};

// A second item class with nothing of its own, used to show that a collection of one item class
// refuses items of another.
class TOtherItem : public TCollectionItem {
  ZARVO_CLASS(TOtherItem, TCollectionItem)
  using TCollectionItem::TCollectionItem;
};

// Logs what the collection hears; the width shows whether the item was whole
// when the collection heard of it ("?" when only its base part was alive).
class TColumns : public TOwnedCollection {
  ZARVO_CLASS(TColumns, TOwnedCollection)
  explicit TColumns(TPersistent* owner = nullptr) : TOwnedCollection(owner, CollectionItemClass<TColumn>()) {}
  // Hides the base accessor to spare the tests a cast. The static_cast holds because the
  // constructor fixes the item class as TColumn.
  TColumn* Items(Integer i) const { return static_cast<TColumn*>(TCollection::Items(i)); }
  TColumn* Add() { return static_cast<TColumn*>(TCollection::Add()); }
  Log log;

 protected:
  void Update(TCollectionItem* Item) override {
    log.push_back(Item ? "update " + std::to_string(Item->ID()) : "update all");
  }
  void Notify(TCollectionItem* Item, TCollectionNotification Action) override {
    // Indexed by the numeric value of Action, so the three words must stay in the order of the
    // enumeration; a reordering would mislabel the log.
    static const char* names[] = {"added", "extracting", "deleting"};
    // While the base constructor or destructor of an item runs, its dynamic type is not yet, or no
    // longer, TColumn, so the cast gives null. Reading Width through a static_cast would touch a
    // member that is not alive.
    auto* column = dynamic_cast<TColumn*>(Item);
    log.push_back(std::string(names[Action]) + " " + std::to_string(Item->ID()) + " width " +
                  (column ? std::to_string(column->Width) : "?"));
  }
};

class TGrid : public TComponent {
  ZARVO_CLASS(TGrid, TComponent)
  explicit TGrid(TComponent* owner) : TComponent(owner), Columns(this) {}
  // Built with the grid as its owner, which is what lets the collection derive a path such as
  // Grid1.Columns.
  TColumns Columns;
};

std::vector<Integer> Ids(const TCollection& c) {
  std::vector<Integer> out;
  for (Integer i = 0; i < c.Count(); ++i) out.push_back(c.Items(i)->ID());
  return out;
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.ClassName() + ": " + e.Message();
  }
  return "no error";
}

}  // namespace

TEST(Collection, ItemsIdsAndIndexes) {
  TColumns cols;
  for (int i = 0; i < 3; ++i) cols.Add();
  EXPECT_EQ(Ids(cols), (std::vector<Integer>{0, 1, 2}));
  cols.Delete(1);
  cols.Add();  // an ID is never given twice
  EXPECT_EQ(Ids(cols), (std::vector<Integer>{0, 2, 3}));
  TCollectionItem* inserted = cols.Insert(0);
  EXPECT_EQ(inserted->Index(), 0);
  EXPECT_EQ(Ids(cols), (std::vector<Integer>{4, 0, 2, 3}));
  // Index 3 holds ID 3. Taking it out leaves 4, 0, 2, and putting it back at index 1 gives 4, 3,
  // 0, 2.
  cols.Items(3)->SetIndex(1);  // setting Index moves
  EXPECT_EQ(Ids(cols), (std::vector<Integer>{4, 3, 0, 2}));
  EXPECT_EQ(cols.FindItemID(2), cols.Items(3));
  EXPECT_EQ(cols.FindItemID(1), nullptr);

  cols.log.clear();
  delete cols.Items(0);  // an item deleted directly leaves its collection
  EXPECT_EQ(Ids(cols), (std::vector<Integer>{3, 0, 2}));
  // The TColumn part is already destroyed when the base part leaves the collection, hence the
  // question mark. There is no "deleting" entry, which Delete does produce.
  EXPECT_EQ(cols.log, (Log{"extracting 4 width ?", "update all"}));

  EXPECT_EQ(ErrorOf([&] { cols.Items(3); }), "EListError: List index out of bounds (3)");
  EXPECT_EQ(ErrorOf([&] { cols.Delete(-1); }), "EListError: List index out of bounds (-1)");
  EXPECT_EQ(ErrorOf([&] { cols.Items(0)->SetIndex(3); }), "EListError: List index out of bounds (3)");
  // With three items the index 4 is out of range.
  EXPECT_EQ(ErrorOf([&] { cols.Insert(4); }), "EListError: List index out of bounds (4)");
  EXPECT_EQ(cols.Count(), 3);  // the refused Insert added nothing

  cols.Clear();
  EXPECT_EQ(cols.Count(), 0);
  TColumn loose(nullptr);
  EXPECT_EQ(loose.Index(), -1);
  EXPECT_EQ(loose.Collection(), nullptr);
}

TEST(Collection, ReportsChangesAndAnnouncesCompleteItems) {
  TColumns cols;
  TColumn* a = cols.Add();
  // The new item was announced after its own constructor set Width.
  EXPECT_EQ(cols.log, (Log{"added 0 width 10", "update all"}));
  cols.log.clear();
  a->SetDisplayName("x");
  cols.Add();
  // Puts ID 1 in front, so the Delete(0) that follows removes ID 1 and not ID 0. The move accounts
  // for the second of the two adjacent "update all" entries.
  cols.Items(1)->SetIndex(0);
  cols.Delete(0);
  EXPECT_EQ(cols.log, (Log{"update 0", "added 1 width 10", "update all", "update all", "deleting 1 width 10",
                           "extracting 1 width 10", "update all"}));

  cols.log.clear();
  // Between the nested calls the adds are still announced at once, but neither they nor
  // SetDisplayName report an update. The three EndUpdate calls together give two "update all"
  // entries.
  cols.BeginUpdate();
  cols.BeginUpdate();
  cols.Add();
  cols.Add();
  a->SetDisplayName("y");
  cols.EndUpdate();
  cols.EndUpdate();
  cols.EndUpdate();  // unbalanced: no harm
  EXPECT_EQ(cols.log,
            (Log{"added 2 width 10", "added 3 width 10", "update all", "update all"}));

  cols.log.clear();
  cols.Clear();  // one report for the lot
  // The items stood as 0, 2, 3 and leave from the end, so the list never has to close a gap.
  EXPECT_EQ(cols.log, (Log{"extracting 3 width 10", "extracting 2 width 10", "extracting 0 width 10",
                           "update all"}));
}

TEST(Collection, ItemsConstructedDirectlyAndMovedBetweenCollections) {
  TColumns first, second;
  auto* c = new TColumn(&first);
  EXPECT_EQ(first.Count(), 1);
  // Announced at once, from the base constructor.
  EXPECT_EQ(first.log, (Log{"added 0 width ?", "update all"}));
  c->SetCollection(&second);
  EXPECT_EQ(first.Count(), 0);
  EXPECT_EQ(second.Items(0), c);
  EXPECT_EQ(c->ID(), 0);

  // Its item class differs from TColumn, and that mismatch alone is what the move below is refused
  // for.
  TCollection others(CollectionItemClass<TOtherItem>());
  EXPECT_EQ(ErrorOf([&] { c->SetCollection(&others); }), "EListError: Invalid property value");
  EXPECT_EQ(c->Collection(), &second);  // refused: stays where it was
  c->SetCollection(nullptr);
  EXPECT_EQ(second.Count(), 0);
  // Without a collection the item has no owner left, so the test must free it.
  delete c;
}

TEST(Collection, AssignCopiesItems) {
  TColumns source, target;
  source.Add()->Title = "A";
  source.Add()->Width = 99;
  target.Add();
  target.log.clear();
  // The item already in target is replaced, not kept beside the copies: two items in source give a
  // count of two, not three. The whole exchange yields a single "update all", and it comes last.
  target.Assign(&source);
  ASSERT_EQ(target.Count(), 2);
  EXPECT_EQ(target.Items(0)->Title, "A");
  EXPECT_EQ(target.Items(1)->Width, 99);
  EXPECT_EQ(target.Items(0)->DisplayName(), "A");
  // The second item has no Title, so GetDisplayName falls back to the base, which gives the class
  // name.
  EXPECT_EQ(target.Items(1)->DisplayName(), "TColumn");
  EXPECT_EQ(target.log.back(), "update all");
  EXPECT_EQ(std::count(target.log.begin(), target.log.end(), "update all"), 1);

  target.Assign(&target);  // itself: keeps its items
  EXPECT_EQ(target.Count(), 2);

  TComponent notACollection(nullptr);
  EXPECT_EQ(ErrorOf([&] { target.Assign(&notACollection); }),
            "EConvertError: Cannot assign a TComponent to a TColumns");
  source.Items(0)->Title = "B";
  // Replaces the contents of slot 0 with those of the source item, so the changed Title "B" shows
  // up in target.
  target.SetItems(0, source.Items(0));
  EXPECT_EQ(target.Items(0)->Title, "B");
  TOtherItem* other = static_cast<TOtherItem*>(TCollection(CollectionItemClass<TOtherItem>()).Add());
  (void)other;  // freed with its collection
}

TEST(Collection, NamePaths) {
  // The publication outlives the test, so the flag keeps a repeated run in the same process from
  // publishing the property twice.
  static bool published = false;
  if (!published) {
    published = true;
    Publish<TGrid>().Class<TColumns>("Columns", [](TGrid& g) { return &g.Columns; });
  }
  TComponent form(nullptr);
  form.SetName("Form1");
  auto* grid = new TGrid(&form);
  grid->SetName("Grid1");
  grid->Columns.Add();
  grid->Columns.Add();
  EXPECT_EQ(grid->Columns.PropName(), "Columns");
  EXPECT_EQ(grid->Columns.GetNamePath(), "Grid1.Columns");
  EXPECT_EQ(grid->Columns.Items(1)->GetNamePath(), "Grid1.Columns[1]");
  EXPECT_EQ(grid->Columns.Owner(), grid);

  TColumns ownerless;
  EXPECT_EQ(ownerless.GetNamePath(), "TColumns");
  EXPECT_EQ(ownerless.Add()->GetNamePath(), "TColumns[0]");
  TColumn loose(nullptr);
  EXPECT_EQ(loose.GetNamePath(), "TColumn");

  // An owner without a name, or without such a property, gives the class name.
  TComponent unnamed(nullptr);
  TColumns held(&unnamed);
  EXPECT_EQ(held.GetNamePath(), "TColumns");
  unnamed.SetName("Named");
  // A named owner is not enough: TComponent publishes no property that holds this collection.
  // Setting the property name by hand supplies the missing half of the path.
  EXPECT_EQ(held.GetNamePath(), "TColumns");
  held.SetPropName("Cols");
  EXPECT_EQ(held.GetNamePath(), "Named.Cols");
}

TEST(Collection, ACollectionThatRefusesADirectlyMadeItemKeepsNoTraceOfIt) {
  struct TPicky : TCollection {
    TPicky() : TCollection(CollectionItemClass<TColumn>()) {}
    void Notify(TCollectionItem*, TCollectionNotification Action) override {
      // Throws while the base constructor of the item is still running. The language then releases
      // the memory without calling the TColumn destructor, so the collection must drop its pointer
      // itself or Count would stay at 1 with a dead item.
      if (Action == cnAdded) throw EListError("no");
    }
  } picky;
  EXPECT_THROW(new TColumn(&picky), EListError);
  EXPECT_EQ(picky.Count(), 0);
}
