/*
 * Implements the ownership and change reporting between a collection and its items. InsertItem and
 * RemoveItem are the two gates: construction, moves, deletion and clearing pass through them, and
 * they keep the list, the item's back pointer and its announced flag in step. Notify tells of
 * single items even during an update, while Update is held back as long as FUpdateCount is above
 * zero.
 */
#include "platform/collections.h"

#include <utility>

#include "platform/exceptions.h"
#include "platform/rtti.h"

namespace {

[[noreturn]] void InvalidItemClass() { throw EListError("Invalid property value"); }

}  // namespace

// ---- TCollectionItem

TCollectionItem::TCollectionItem(TCollection* Collection) {
  if (!Collection) return;
  try {
    Collection->InsertItem(this, true);
  } catch (...) {
    // No destructor runs for this half-made item: the collection must let go.
    if (FCollection) FCollection->FItems.Remove(this);
    throw;
  }
}

TCollectionItem::~TCollectionItem() {
  if (FCollection) FCollection->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* Value) {
  if (FCollection == Value) return;
  // Checked before the item leaves its collection, so a refusal leaves it there.
  if (Value && !InheritsFrom(Value->ItemClass())) InvalidItemClass();
  // Both steps report: the old collection hears of the removal before the new one hears of the
  // item, which gets a new ID there.
  if (FCollection) FCollection->RemoveItem(this);
  if (Value) Value->InsertItem(this, false);
}

Integer TCollectionItem::Index() const {
  return FCollection ? FCollection->FItems.IndexOf(const_cast<TCollectionItem*>(this)) : -1;
}

void TCollectionItem::SetIndex(Integer Value) {
  Integer current = Index();
  if (current >= 0 && current != Value) {
    FCollection->FItems.Move(current, Value);
    // A move shifts other items as well, so the whole collection is reported.
    Changed(true);
  }
}

void TCollectionItem::SetDisplayName(const std::string&) { Changed(false); }

std::string TCollectionItem::GetDisplayName() { return ClassName(); }

std::string TCollectionItem::GetNamePath() {
  if (!FCollection) return ClassName();
  return FCollection->GetNamePath() + "[" + std::to_string(Index()) + "]";
}

void TCollectionItem::Changed(bool AllItems) {
  if (FCollection && FCollection->FUpdateCount == 0) FCollection->Update(AllItems ? nullptr : this);
}

TPersistent* TCollectionItem::GetOwner() { return FCollection; }

// ---- TCollection

TCollection::TCollection(TCollectionItemClass ItemClass) : FItemClass(std::move(ItemClass)) {}

TCollection::~TCollection() {
  // Clear raises the count to 2 and lowers it to 1, so its closing EndUpdate stays silent.
  FUpdateCount = 1;  // no reports from a dying collection
  Clear();
}

TCollectionItem* TCollection::Add() {
  TCollectionItem* pending = nullptr;
  // The slot makes InsertItem hand the new item over unannounced. The previous slot is saved
  // because an item constructor may itself call Add on this collection.
  TCollectionItem** saved = std::exchange(FPendingSlot, &pending);
  TCollectionItem* item = nullptr;
  try {
    item = FItemClass.Create(this);
  } catch (...) {
    FPendingSlot = saved;
    throw;
  }
  FPendingSlot = saved;
  // Catches a null result and an item that did not enter this collection through the slot.
  if (!item || item != pending) {
    delete item;
    throw EInvalidOperation(std::string("The item class ") + FItemClass.Class->Name +
                            " did not make an item of this collection");
  }
  if (!item->InheritsFrom(FItemClass.Class)) {
    // The item is still unannounced, so its destructor takes it out without Notify or Update.
    delete item;
    InvalidItemClass();
  }
  item->FAnnounced = true;
  Notify(item, cnAdded);
  Changed();
  return item;
}

TCollectionItem* TCollection::Insert(Integer Index) {
  // Checked first, so a bad index adds nothing.
  if (Index < 0 || Index > Count())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  TCollectionItem* item = Add();
  item->SetIndex(Index);
  return item;
}

void TCollection::Delete(Integer Index) {
  TCollectionItem* item = Items(Index);
  // Handlers see cnDeleting and then cnExtracting from RemoveItem; Clear sends cnExtracting alone.
  Notify(item, cnDeleting);
  RemoveItem(item);  // while the item is whole, not from its base destructor
  delete item;
}

void TCollection::Clear() {
  if (Count() == 0) return;
  BeginUpdate();
  try {
    while (Count() > 0) {
      TCollectionItem* item = Items(Count() - 1);
      RemoveItem(item);  // while the item is whole, not from its base destructor
      delete item;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::Assign(TPersistent* Source) {
  if (Source && Source->Is<TCollection>()) {
    if (Source == this) return;  // clearing first would lose the items
    auto* source = static_cast<TCollection*>(Source);
    BeginUpdate();
    try {
      Clear();
      // Updates are held, so replacing 3 items gives one Update, at EndUpdate, though Notify still
      // runs for each. The old items are already gone if a copy throws.
      for (Integer i = 0; i < source->Count(); ++i) Add()->Assign(source->Items(i));
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    return;
  }
  TPersistent::Assign(Source);
}

void TCollection::BeginUpdate() { ++FUpdateCount; }

void TCollection::EndUpdate() {
  // The guard keeps an unmatched call from taking the count below zero, which would silence later
  // reports.
  if (FUpdateCount > 0) --FUpdateCount;
  Changed();
}

void TCollection::SetItems(Integer Index, TCollectionItem* Value) { Items(Index)->Assign(Value); }

TCollectionItem* TCollection::FindItemID(Integer ID) const {
  for (Integer i = 0; i < Count(); ++i)
    if (Items(i)->FID == ID) return Items(i);
  return nullptr;
}

std::string TCollection::PropName() {
  TPersistent* owner = GetOwner();
  // A name once set or found is kept and not searched for again; an empty result is searched for
  // anew on the next call.
  if (!FPropName.empty() || !owner) return FPropName;
  for (const TPropInfo* p : GetPropList(owner->ClassType()))
    if (p->Kind == tkClass && GetObjectProp(owner, p) == this) FPropName = p->Name;
  return FPropName;
}

std::string TCollection::GetNamePath() {
  TPersistent* owner = GetOwner();
  if (!owner) return ClassName();
  std::string ownerPath = owner->GetNamePath();
  if (ownerPath.empty()) return ClassName();
  std::string prop = PropName();
  if (prop.empty()) return ClassName();
  // With owner path "Form1" and property "Columns" this gives "Form1.Columns", and the item at
  // index 2 adds "[2]".
  return ownerPath + "." + prop;
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* Item, bool constructing) {
  // During construction the object is still only a TCollectionItem, so its final class cannot be
  // checked here; Add does that afterwards.
  if (!constructing && !Item->InheritsFrom(FItemClass.Class)) InvalidItemClass();
  FItems.Add(Item);
  Item->FCollection = this;
  // The counter only rises, even across Clear: after items 0, 1 and 2 are freed, the next one gets
  // 3.
  Item->FID = FNextID++;
  if (constructing && FPendingSlot) {
    *FPendingSlot = Item;  // Add announces it when the constructor is done
    // Emptied at once, so a further item made directly by the same constructor is announced
    // normally and does not replace the parked one.
    FPendingSlot = nullptr;
    return;
  }
  Item->FAnnounced = true;
  Notify(Item, cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* Item) {
  // The flag is cleared before Notify, so a removal started again from the handler is not
  // announced twice.
  bool announced = std::exchange(Item->FAnnounced, false);
  if (announced) Notify(Item, cnExtracting);
  // Done after Notify, so the handler still finds the item in the list with its index and
  // collection.
  FItems.Remove(Item);
  Item->FCollection = nullptr;
  if (announced) Changed();
}
