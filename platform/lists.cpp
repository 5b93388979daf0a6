/*
 * Stores pointers in a vector whose size is the capacity, with FCount marking how many leading
 * slots are in use and the slots behind them kept null. Methods that add or drop a non-null entry
 * report it through the virtual Notify, and ownership and component links are built on that hook.
 * An owning list frees an object there when its entry is deleted; a component list ties each
 * component to a hidden listener that takes it out when it dies. Both derived lists empty
 * themselves in their own destructors, while their overrides can still be reached.
 */
#include "platform/lists.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/exceptions.h"

namespace {

[[noreturn]] void ListError(const char* text, Integer data) {
  throw EListError(std::string(text) + " (" + std::to_string(data) + ")");
}

// The platform's quicksort. The scans are kept inside [L, R] so that a
// comparison that contradicts itself cannot run off the list.
void QuickSort(std::vector<Pointer>& list, Integer L, Integer R, const TListSortCompare& compare) {
  Integer I, J;
  do {
    I = L;
    J = R;
    // The pivot is copied out because the swaps may move its slot. The sum is made in size_t, so
    // large indexes cannot overflow it: L = 2 and R = 7 give slot 4.
    Pointer P = list[(static_cast<size_t>(L) + R) >> 1];
    do {
      while (I < R && compare(list[I], P) < 0) ++I;
      while (J > L && compare(list[J], P) > 0) --J;
      if (I <= J) {
        std::swap(list[I], list[J]);
        ++I;
        --J;
      }
    } while (I <= J);
    if (L < J) QuickSort(list, L, J, compare);
    L = I;
  } while (I < R);
}

}  // namespace

// ---- TList

TList::~TList() { Clear(); }

void TList::CheckIndex(Integer Index) const {
  // The bound is the count, not the capacity, so First and Last on an empty list raise here as
  // well.
  if (Index < 0 || Index >= FCount) ListError("List index out of bounds", Index);
}

Integer TList::Add(Pointer Item) {
  Integer result = FCount;
  if (result == Capacity()) Grow();
  FList[result] = Item;
  ++FCount;
  if (Item) Notify(Item, lnAdded);
  return result;
}

void TList::Insert(Integer Index, Pointer Item) {
  if (Index < 0 || Index > FCount) ListError("List index out of bounds", Index);
  if (FCount == Capacity()) Grow();
  std::move_backward(FList.begin() + Index, FList.begin() + FCount, FList.begin() + FCount + 1);
  FList[Index] = Item;
  ++FCount;
  if (Item) Notify(Item, lnAdded);
}

void TList::Clear() {
  SetCount(0);
  SetCapacity(0);
}

void TList::Delete(Integer Index) {
  CheckIndex(Index);
  Pointer temp = FList[Index];
  // With the count lowered first, FCount + 1 is the old end: deleting index 1 of 4 moves slots 2
  // and 3 down and nulls slot 3. Notify comes last, when the list is consistent again and an
  // override may search it or free the item.
  --FCount;
  std::move(FList.begin() + Index + 1, FList.begin() + FCount + 1, FList.begin() + Index);
  FList[FCount] = nullptr;
  if (temp) Notify(temp, lnDeleted);
}

Integer TList::Remove(Pointer Item) {
  Integer result = IndexOf(Item);
  if (result >= 0) Delete(result);
  return result;
}

Pointer TList::Extract(Pointer Item) {
  Integer i = IndexOf(Item);
  if (i < 0) return nullptr;
  FList[i] = nullptr;  // so that Delete does not report it as deleted
  Delete(i);
  Notify(Item, lnExtracted);
  return Item;
}

Integer TList::IndexOf(Pointer Item) const {
  for (Integer i = 0; i < FCount; ++i)
    if (FList[i] == Item) return i;
  return -1;
}

void TList::Exchange(Integer Index1, Integer Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(FList[Index1], FList[Index2]);
}

void TList::Move(Integer CurIndex, Integer NewIndex) {
  if (CurIndex == NewIndex) return;
  CheckIndex(NewIndex);
  Pointer item = Items(CurIndex);
  // Moving is no deletion: the entry travels as null through Delete/Insert.
  FList[CurIndex] = nullptr;
  Delete(CurIndex);
  // NewIndex is the final position, counted after the removal: moving A from 0 to 2 in A B C gives
  // B C A.
  Insert(NewIndex, nullptr);
  FList[NewIndex] = item;
}

TList* TList::Expand() {
  if (FCount == Capacity()) Grow();
  return this;
}

void TList::Pack() {
  auto end = std::remove(FList.begin(), FList.begin() + FCount, nullptr);
  Integer packed = static_cast<Integer>(end - FList.begin());
  // std::remove keeps the order of the survivors but leaves old values behind them, which are
  // nulled before the count drops.
  std::fill(end, FList.begin() + FCount, nullptr);
  FCount = packed;
}

void TList::Sort(const TListSortCompare& Compare) {
  if (FCount > 1) QuickSort(FList, 0, FCount - 1, Compare);
}

Pointer TList::Items(Integer Index) const {
  CheckIndex(Index);
  return FList[Index];
}

void TList::SetItems(Integer Index, Pointer Item) {
  CheckIndex(Index);
  Pointer temp = FList[Index];
  // Storing the same pointer again must not report a deletion, or an owning list would free the
  // object it still holds.
  if (Item == temp) return;
  FList[Index] = Item;
  if (temp) Notify(temp, lnDeleted);
  if (Item) Notify(Item, lnAdded);
}

void TList::SetCount(Integer NewCount) {
  if (NewCount < 0 || NewCount > MaxListSize) ListError("List count out of bounds", NewCount);
  if (NewCount > Capacity()) SetCapacity(NewCount);
  if (NewCount > FCount) {
    std::fill(FList.begin() + FCount, FList.begin() + NewCount, nullptr);
    FCount = NewCount;
  } else {
    for (Integer i = FCount - 1; i >= NewCount; --i) Delete(i);
  }
}

void TList::SetCapacity(Integer NewCapacity) {
  if (NewCapacity < FCount || NewCapacity > MaxListSize)
    ListError("List capacity out of bounds", NewCapacity);
  if (NewCapacity == Capacity()) return;
  try {
    FList.resize(NewCapacity, nullptr);
    FList.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory");
  }
}

void TList::Notify(Pointer, TListNotification) {}

void TList::Grow() {
  Integer capacity = Capacity();
  // From empty the capacity goes 4, 8, 12, 28, 44, 60, 76, 95.
  Integer delta = capacity > 64 ? capacity / 4 : capacity > 8 ? 16 : 4;
  SetCapacity(capacity + delta);  // past MaxListSize this raises
}

// ---- TObjectList

// The base destructor would only reach the base Notify; free the objects here.
TObjectList::~TObjectList() { Clear(); }

Integer TObjectList::FindInstanceOf(TClassRef AClass, bool AExact, Integer AStartAt) const {
  for (Integer i = std::max(AStartAt, 0); i < Count(); ++i) {
    TObject* obj = Items(i);
    if (!obj) continue;
    if (AExact ? obj->ClassType() == AClass : obj->InheritsFrom(AClass)) return i;
  }
  return -1;
}

void TObjectList::Notify(Pointer Ptr, TListNotification Action) {
  if (FOwnsObjects && Action == lnDeleted) delete static_cast<TObject*>(Ptr);
  TList::Notify(Ptr, Action);
}

// ---- TComponentList

// The hidden component that hears of the listed components' deaths.
class TComponentList::TNexus : public TComponent {
 public:
  explicit TNexus(TComponentList* list) : TComponent(nullptr), FList(list) {}

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent) FList->HandleFreeNotify(AComponent);
  }

 private:
  TComponentList* FList;
};

TComponentList::TComponentList(bool AOwnsObjects)
    : TObjectList(AOwnsObjects), FNexus(std::make_unique<TNexus>(this)) {}

// Emptied while FNexus is still alive, so that the components drop their link to it before it is
// destroyed.
TComponentList::~TComponentList() { Clear(); }

// Extract rather than Remove: the component is already dying, and an owning list must not free it
// again.
void TComponentList::HandleFreeNotify(TComponent* AComponent) {
  // A component listed twice leaves with every entry.
  while (Extract(AComponent)) {
  }
}

void TComponentList::Notify(Pointer Ptr, TListNotification Action) {
  auto* obj = static_cast<TObject*>(Ptr);
  // An object that is no component can come in through the base class's Add; it gets no link.
  if (FNexus && obj->InheritsFrom(TComponent::StaticClass())) {
    auto* component = static_cast<TComponent*>(obj);
    if (Action == lnAdded)
      component->FreeNotification(FNexus.get());
    else if (IndexOf(component) < 0)  // the link stays while another entry has it
      component->RemoveFreeNotification(FNexus.get());
  }
  // Last, because this call may free the object used above.
  TObjectList::Notify(Ptr, Action);
}
