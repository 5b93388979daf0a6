#pragma once
// TCollection: an ordered set of items of one item class, which it owns.
// Every item knows its collection, its position (Index) and an ID that stays
// the same for the item's life and is never given twice in the collection.
// The collection hears of every change (Update) unless changes are bracketed
// by BeginUpdate/EndUpdate, which report once at the end. TOwnedCollection
// names the object it belongs to, for GetNamePath.
#include <functional>
#include <string>

#include "platform/lists.h"
#include "platform/persistent.h"
#include "platform/types.h"

class TCollection;

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TCollectionItem : public TPersistent {
  ZARVO_CLASS(TCollectionItem, TPersistent)
  // Collection (may be null) takes the new item and frees it with itself.
  // An item made by TCollection::Add is announced (Notify cnAdded, Update)
  // when its constructor is done; one constructed directly is announced at
  // once, from this constructor, and must be of the collection's item class.
  explicit TCollectionItem(TCollection* Collection);
  // Deleting an item takes it out of its collection. TCollection's Delete
  // and Clear take it out before it dies; an item deleted directly is taken
  // out (Notify cnExtracting) from this destructor, when only the
  // TCollectionItem part is left.
  ~TCollectionItem() override;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return FCollection; }
  // Moves the item into Value (another collection of a fitting item class),
  // or out of any collection with null.
  void SetCollection(TCollection* Value);
  Integer ID() const { return FID; }
  // Position in the collection, -1 without one; setting it moves the item.
  Integer Index() const;
  virtual void SetIndex(Integer Value);
  std::string DisplayName() { return GetDisplayName(); }
  virtual void SetDisplayName(const std::string& Value);
  // "<collection path>[<index>]", or the class name without collection.
  std::string GetNamePath() override;

 protected:
  // Reports a change of this item (or, with AllItems, of the whole
  // collection) to the collection's Update, unless an update is running.
  void Changed(bool AllItems);
  // The class name; descendants give their own text.
  virtual std::string GetDisplayName();
  TPersistent* GetOwner() override;

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  Integer FID = 0;
  bool FAnnounced = false;  // the collection was told of the item (cnAdded)
};

// An item class: its class information and how to make one in a collection.
struct TCollectionItemClass {
  TClassRef Class;
  std::function<TCollectionItem*(TCollection*)> Create;
};
// The item class of T, made with T(Collection).
template <class T>
TCollectionItemClass CollectionItemClass() {
  return {T::StaticClass(), [](TCollection* c) -> TCollectionItem* { return new T(c); }};
}

class TCollection : public TPersistent {
  ZARVO_CLASS(TCollection, TPersistent)
  explicit TCollection(TCollectionItemClass ItemClass);
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  // A new item of the item class at the end.
  TCollectionItem* Add();
  // A new item at Index.
  TCollectionItem* Insert(Integer Index);
  // Frees the item at Index (after Notify cnDeleting).
  void Delete(Integer Index);
  // Frees all items (one Update at the end).
  void Clear();
  // Replaces the items with copies of Source's (each new item Assigns the
  // source item); other classes go to TPersistent::Assign.
  void Assign(TPersistent* Source) override;
  virtual void BeginUpdate();
  virtual void EndUpdate();

  Integer Count() const { return FItems.Count(); }
  // EListError "List index out of bounds (%d)" outside 0..Count-1.
  TCollectionItem* Items(Integer Index) const { return static_cast<TCollectionItem*>(FItems.Items(Index)); }
  // Assigns Value to the item at Index.
  void SetItems(Integer Index, TCollectionItem* Value);
  TCollectionItem* FindItemID(Integer ID) const;
  TClassRef ItemClass() const { return FItemClass.Class; }
  TPersistent* Owner() { return GetOwner(); }
  // The name of the owner's property that holds this collection: as set, or
  // else the published class property of the owner whose value it is.
  std::string PropName();
  void SetPropName(const std::string& Value) { FPropName = Value; }
  // "<owner path>.<property name>", or the class name without them.
  std::string GetNamePath() override;

 protected:
  // Called with the changed item, or null when the whole collection changed.
  virtual void Update(TCollectionItem* Item);
  virtual void Notify(TCollectionItem* Item, TCollectionNotification Action);
  // Update, unless an update is running.
  void Changed();
  Integer UpdateCount() const { return FUpdateCount; }

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* Item, bool constructing);
  void RemoveItem(TCollectionItem* Item);

  TCollectionItemClass FItemClass;
  TList FItems;
  Integer FUpdateCount = 0;
  Integer FNextID = 0;
  std::string FPropName;
  // Add announces an item only once its constructor has run to the end:
  // while one runs, the item it inserts is parked here unannounced.
  TCollectionItem** FPendingSlot = nullptr;
};

class TOwnedCollection : public TCollection {
  ZARVO_CLASS(TOwnedCollection, TCollection)
  // AOwner must outlive the collection (it normally holds it).
  TOwnedCollection(TPersistent* AOwner, TCollectionItemClass ItemClass)
      : TCollection(std::move(ItemClass)), FOwner(AOwner) {}

 protected:
  TPersistent* GetOwner() override { return FOwner; }

 private:
  TPersistent* FOwner;
};
