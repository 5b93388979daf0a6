#pragma once
// The platform's lists: TList of untyped pointers, TObjectList that may own
// (free) its objects, and TComponentList, whose components leave the list by
// themselves when they die. Indexes are checked and errors raise EListError
// with the platform's texts.
#include <functional>
#include <memory>
#include <vector>

#include "platform/component.h"
#include "platform/object.h"
#include "platform/types.h"

using Pointer = void*;

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

// Negative when Item1 sorts before Item2, 0 when equal, positive after.
using TListSortCompare = std::function<Integer(Pointer Item1, Pointer Item2)>;

// The largest capacity and count of a list.
constexpr Integer MaxListSize = 0x7FFFFFFF / 16;

class TList : public TObject {
  ZARVO_CLASS(TList, TObject)
  TList() = default;
  ~TList() override;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;

  // Appends Item and returns its index.
  Integer Add(Pointer Item);
  void Insert(Integer Index, Pointer Item);
  // Removes the entries (the pointed-to data is the caller's).
  virtual void Clear();
  void Delete(Integer Index);
  // Removes the first occurrence; its former index or -1.
  Integer Remove(Pointer Item);
  // Removes the first occurrence as taken out rather than deleted
  // (lnExtracted); Item, or null when absent.
  Pointer Extract(Pointer Item);
  Integer IndexOf(Pointer Item) const;
  void Exchange(Integer Index1, Integer Index2);
  void Move(Integer CurIndex, Integer NewIndex);
  // Grows the capacity when the list is full.
  TList* Expand();
  // Removes the null entries.
  void Pack();
  // Sorts with Compare (the order of equal entries is not kept).
  void Sort(const TListSortCompare& Compare);

  Pointer First() const { return Items(0); }
  Pointer Last() const { return Items(FCount - 1); }
  Pointer Items(Integer Index) const;
  void SetItems(Integer Index, Pointer Item);
  Integer Count() const { return FCount; }
  // Grows with null entries or deletes from the end.
  void SetCount(Integer NewCount);
  Integer Capacity() const { return static_cast<Integer>(FList.size()); }
  void SetCapacity(Integer NewCapacity);

 protected:
  // Told of every non-null entry that enters or leaves the list.
  virtual void Notify(Pointer Ptr, TListNotification Action);
  virtual void Grow();

 private:
  void CheckIndex(Integer Index) const;

  std::vector<Pointer> FList;  // sized to the capacity
  Integer FCount = 0;
};

class TObjectList : public TList {
  ZARVO_CLASS(TObjectList, TList)
  // An owning list frees an object when its entry is deleted or replaced
  // (Delete, Remove, Clear, SetItems, SetCount, and the list's death), but
  // not when it is extracted.
  explicit TObjectList(bool AOwnsObjects = true) : FOwnsObjects(AOwnsObjects) {}
  ~TObjectList() override;

  Integer Add(TObject* AObject) { return TList::Add(AObject); }
  void Insert(Integer Index, TObject* AObject) { TList::Insert(Index, AObject); }
  Integer Remove(TObject* AObject) { return TList::Remove(AObject); }
  TObject* Extract(TObject* Item) { return static_cast<TObject*>(TList::Extract(Item)); }
  Integer IndexOf(TObject* AObject) const { return TList::IndexOf(AObject); }
  // The index of the first object of class AClass (or, unless AExact, of a
  // descendant) from AStartAt on; -1 when none.
  Integer FindInstanceOf(TClassRef AClass, bool AExact = true, Integer AStartAt = 0) const;

  TObject* First() const { return static_cast<TObject*>(TList::First()); }
  TObject* Last() const { return static_cast<TObject*>(TList::Last()); }
  TObject* Items(Integer Index) const { return static_cast<TObject*>(TList::Items(Index)); }
  void SetItems(Integer Index, TObject* AObject) { TList::SetItems(Index, AObject); }
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }

 protected:
  void Notify(Pointer Ptr, TListNotification Action) override;

 private:
  bool FOwnsObjects;
};

class TComponentList : public TObjectList {
  ZARVO_CLASS(TComponentList, TObjectList)
  explicit TComponentList(bool AOwnsObjects = true);
  ~TComponentList() override;

  Integer Add(TComponent* AComponent) { return TObjectList::Add(AComponent); }
  void Insert(Integer Index, TComponent* AComponent) { TObjectList::Insert(Index, AComponent); }
  Integer Remove(TComponent* AComponent) { return TObjectList::Remove(AComponent); }
  TComponent* Extract(TComponent* Item) { return static_cast<TComponent*>(TObjectList::Extract(Item)); }
  Integer IndexOf(TComponent* AComponent) const { return TObjectList::IndexOf(AComponent); }
  TComponent* First() const { return static_cast<TComponent*>(TObjectList::First()); }
  TComponent* Last() const { return static_cast<TComponent*>(TObjectList::Last()); }
  TComponent* Items(Integer Index) const { return static_cast<TComponent*>(TObjectList::Items(Index)); }
  void SetItems(Integer Index, TComponent* AComponent) { TObjectList::SetItems(Index, AComponent); }

 protected:
  void Notify(Pointer Ptr, TListNotification Action) override;

 private:
  class TNexus;
  void HandleFreeNotify(TComponent* AComponent);
  std::unique_ptr<TNexus> FNexus;
};
