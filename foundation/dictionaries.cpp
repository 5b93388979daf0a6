/*
 * A chained hash table whose chains are sorted string lists, created when a bucket gets its first
 * key. Lookups go through FindBucket, and SetValues either replaces an item in place or inserts
 * the key, counts it and may trigger Rehash. Items leave through the virtual FreeItem, which does
 * nothing in the base and deletes the holder in the two value dictionaries. Those wrap each value
 * in a holder object and leave the rest to the base.
 */
#include "foundation/dictionaries.h"

#include <memory>
#include <utility>

#include "platform/strfunc.h"
#include "platform/string_list.h"

namespace {

// The bucket counts the table grows through; at the last it stops growing.
constexpr Cardinal kGrowthLadder[] = {71, 173, 419, 1523, 3433};
constexpr Cardinal kLargestBucketCount = 3433;

// Picks the first step above the current size, so the default 11 goes to 71 and 71 goes to 173.
Cardinal NextBucketCount(Cardinal current) {
  for (Cardinal size : kGrowthLadder)
    if (current < size) return size;
  return kLargestBucketCount;
}

}  // namespace

uint32_t DictionaryHash(std::string_view key) {
  uint32_t h = 2166136261u;
  for (char c : key) {
    if (c == '\0') break;
    // The cast keeps bytes above 127 from being sign-extended into the upper bits. The product is
    // meant to wrap at 32 bits.
    h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  }
  return h;
}

// --- TDictionary -----------------------------------------------------------

TDictionary::TDictionary(bool ACaseSensitive, Integer ABucketCount)
    : FBuckets(static_cast<size_t>(ABucketCount < 1 ? 1 : ABucketCount), nullptr),
      FCaseSensitive(ACaseSensitive) {}

TDictionary::~TDictionary() { Clear(); }

void TDictionary::FreeItem(TObject*) {}

Cardinal TDictionary::BucketOf(const std::string& Key) const {
  // Spellings that differ only in case must reach the same bucket, because only that one is
  // searched; its list then compares with the same case setting.
  uint32_t h = DictionaryHash(FCaseSensitive ? Key : AnsiUpperCase(Key));
  return h % BucketCount();
}

// Index is meaningful only when a bucket is returned.
TStringList* TDictionary::FindBucket(const std::string& Key, Integer& Index) const {
  TStringList* bucket = FBuckets[BucketOf(Key)];
  if (bucket && bucket->Find(Key, Index)) return bucket;
  return nullptr;
}

void TDictionary::Clear() {
  for (TStringList*& bucket : FBuckets) {
    if (!bucket) continue;
    for (Integer i = 0; i < bucket->Count(); ++i) FreeItem(bucket->Objects(i));
    delete bucket;
    bucket = nullptr;
  }
  FCount = 0;
}

bool TDictionary::Exists(const std::string& Key) const {
  Integer index;
  return FindBucket(Key, index) != nullptr;
}

bool TDictionary::Remove(const std::string& Key) {
  Integer index;
  TStringList* bucket = FindBucket(Key, index);
  if (!bucket) return false;
  // The item is fetched before Delete, after which the index no longer refers to it. It is
  // released last, when list and count already agree.
  TObject* item = bucket->Objects(index);
  bucket->Delete(index);
  --FCount;
  FreeItem(item);
  return true;
}

bool TDictionary::TryGetValue(const std::string& Key, TObject*& Item) const {
  Integer index;
  TStringList* bucket = FindBucket(Key, index);
  if (!bucket) return false;
  Item = bucket->Objects(index);
  return true;
}

TObject* TDictionary::Values(const std::string& Key) const {
  TObject* item = nullptr;
  TryGetValue(Key, item);
  return item;
}

// Expects a key that is not yet present and leaves FCount alone, so that Rehash can use it for
// keys already counted.
void TDictionary::Insert(const std::string& Key, TObject* Item) {
  // A reference to the slot, so that a newly created list is stored in the table.
  TStringList*& bucket = FBuckets[BucketOf(Key)];
  if (!bucket) {
    bucket = new TStringList;
    bucket->SetCaseSensitive(FCaseSensitive);
    bucket->SetSorted(true);
  }
  bucket->AddObject(Key, Item);
}

void TDictionary::SetValues(const std::string& Key, TObject* Item) {
  Integer index;
  if (TStringList* bucket = FindBucket(Key, index)) {
    TObject* old = bucket->Objects(index);
    // Setting the same object again must stop here, or FreeItem would release the item that is
    // still stored.
    if (old == Item) return;
    bucket->SetObjects(index, Item);
    FreeItem(old);
    return;
  }
  Insert(Key, Item);
  ++FCount;
  const auto count = static_cast<Cardinal>(FCount);
  // With 11 buckets the 23rd key is the first to exceed twice the count and moves the table to 71.
  // A table created with 3433 buckets or more keeps its size.
  if (BucketCount() < kLargestBucketCount && 2 * BucketCount() < count)
    Rehash(NextBucketCount(BucketCount()));
}

void TDictionary::Rehash(Cardinal NewCount) {
  if (NewCount == BucketCount()) return;
  // A key's bucket depends on the bucket count, so all pairs are collected first and then placed
  // anew. The items do not pass through FreeItem, and FCount stays as it is.
  std::vector<std::pair<std::string, TObject*>> pairs;
  pairs.reserve(static_cast<size_t>(FCount));
  for (TStringList*& bucket : FBuckets) {
    if (!bucket) continue;
    for (Integer i = 0; i < bucket->Count(); ++i)
      pairs.emplace_back(bucket->Strings(i), bucket->Objects(i));
    delete bucket;
    bucket = nullptr;
  }
  FBuckets.assign(NewCount, nullptr);
  for (auto& [key, item] : pairs) Insert(key, item);
}

std::string TDictionary::KeyAt(Integer Index) const {
  if (Index < 0) return {};
  for (const TStringList* bucket : FBuckets) {
    if (!bucket) continue;
    if (Index < bucket->Count()) return bucket->Strings(Index);
    // Index becomes relative to the next bucket: with buckets of 2 and 3 keys, Index 3 ends as 1
    // in the second. A Rehash can change which key an index gives.
    Index -= bucket->Count();
  }
  return {};
}

// --- TVariantDictionary ----------------------------------------------------

// The base destructor can no longer reach this class's FreeItem.
TVariantDictionary::~TVariantDictionary() { Clear(); }

void TVariantDictionary::FreeItem(TObject* Item) { delete Item; }

Variant TVariantDictionary::Values(const std::string& Key) const {
  TObject* item = nullptr;
  if (TryGetValue(Key, item))
    if (auto* holder = dynamic_cast<TVariantHolder*>(item)) return holder->Value;
  return Variant::Null();
}

void TVariantDictionary::SetValues(const std::string& Key, const Variant& Value) {
  auto holder = std::make_unique<TVariantHolder>(Value);
  // The holder belongs to this function until the base call returns; after release the dictionary
  // owns it, and FreeItem deletes it.
  TDictionary::SetValues(Key, holder.get());
  holder.release();
}

// --- TStringDictionary -----------------------------------------------------

TStringDictionary::~TStringDictionary() { Clear(); }

void TStringDictionary::FreeItem(TObject* Item) { delete Item; }

bool TStringDictionary::TryGetValue(const std::string& Key, std::string& Value) const {
  TObject* item = nullptr;
  if (!TDictionary::TryGetValue(Key, item)) return false;
  auto* holder = dynamic_cast<TStringHolder*>(item);
  // A key whose item is not a TStringHolder still counts as found and gives an empty string.
  Value = holder ? holder->Value : std::string();
  return true;
}

std::string TStringDictionary::Values(const std::string& Key) const {
  std::string value;
  TryGetValue(Key, value);
  return value;
}

void TStringDictionary::SetValues(const std::string& Key, const std::string& Value) {
  auto holder = std::make_unique<TStringHolder>(Value);
  TDictionary::SetValues(Key, holder.get());
  holder.release();
}

// --- TVariantList ----------------------------------------------------------

Integer TVariantList::Add(const Variant& Value) {
  auto holder = std::make_unique<TVariantHolder>(Value);
  Integer index = FList.Add(holder.get());
  holder.release();
  return index;
}

Variant TVariantList::GetItem(Integer Index) const {
  // The unchecked cast relies on Add being the only method that puts objects into FList.
  return static_cast<TVariantHolder*>(FList.Items(Index))->Value;
}
