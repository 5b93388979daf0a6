#pragma once
// Hashed maps from string keys to items: TDictionary holds references to
// objects owned elsewhere; TVariantDictionary and TStringDictionary own
// their Variant and string values. TVariantList is a plain list of Variants.
// Used by the language dictionary, the session's caches and registries,
// document-class definitions and scripts.
//
// Keys hash by FNV-1a (over the Windows-1251 upper-case form unless the
// dictionary is case-sensitive) into buckets, each a sorted string list in
// locale order. The table grows along 71, 173, 419, 1523, 3433 buckets when
// the keys outnumber twice the buckets, and stops growing at 3433.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/lists.h"
#include "platform/object.h"
#include "platform/types.h"
#include "platform/variant.h"

class TStringList;

// FNV-1a over the bytes up to the first zero byte.
uint32_t DictionaryHash(std::string_view key);

class TDictionary : public TObject {
  ZARVO_CLASS(TDictionary, TObject)
  // A BucketCount below 1 counts as 1.
  explicit TDictionary(bool ACaseSensitive, Integer ABucketCount = 11);
  // The form that passes an integer that has no effect before the count.
  TDictionary(bool ACaseSensitive, Integer Unused, Integer ABucketCount)
      : TDictionary(ACaseSensitive, ABucketCount) {
    (void)Unused;
  }
  ~TDictionary() override;
  TDictionary(const TDictionary&) = delete;
  TDictionary& operator=(const TDictionary&) = delete;

  // Releases every item (FreeItem) and the bucket lists; keeps BucketCount.
  void Clear();
  bool Exists(const std::string& Key) const;
  // Releases the key's item; false when the key was absent.
  bool Remove(const std::string& Key);
  // Item is left untouched when the key is absent.
  bool TryGetValue(const std::string& Key, TObject*& Item) const;
  // Nil when absent.
  TObject* Values(const std::string& Key) const;
  // Adds the key or replaces its item (the old item goes through FreeItem).
  void SetValues(const std::string& Key, TObject* Item);
  // The key at Index, walking buckets in order and keys in sorted order
  // within a bucket; '' out of range.
  std::string KeyAt(Integer Index) const;

  Integer Count() const { return FCount; }
  Cardinal BucketCount() const { return static_cast<Cardinal>(FBuckets.size()); }
  bool CaseSensitive() const { return FCaseSensitive; }
  // The bucket that Key falls into.
  Cardinal BucketOf(const std::string& Key) const;

 protected:
  // Called for every item that leaves the dictionary; the base keeps it.
  virtual void FreeItem(TObject* Item);

 private:
  TStringList* FindBucket(const std::string& Key, Integer& Index) const;
  void Insert(const std::string& Key, TObject* Item);
  void Rehash(Cardinal NewCount);

  std::vector<TStringList*> FBuckets;
  Integer FCount = 0;
  bool FCaseSensitive;
};

// One Variant value, copied at construction.
class TVariantHolder : public TObject {
  ZARVO_CLASS(TVariantHolder, TObject)
  explicit TVariantHolder(const Variant& AValue) : Value(AValue) {}
  Variant Value;
};

// One byte string.
class TStringHolder : public TObject {
  ZARVO_CLASS(TStringHolder, TObject)
  explicit TStringHolder(std::string AValue) : Value(std::move(AValue)) {}
  std::string Value;
};

class TVariantDictionary : public TDictionary {
  ZARVO_CLASS(TVariantDictionary, TDictionary)
  using TDictionary::TDictionary;
  ~TVariantDictionary() override;

  // A copy of the stored value; Null when absent.
  Variant Values(const std::string& Key) const;
  void SetValues(const std::string& Key, const Variant& Value);

 protected:
  void FreeItem(TObject* Item) override;
};

class TStringDictionary : public TDictionary {
  ZARVO_CLASS(TStringDictionary, TDictionary)
  using TDictionary::TDictionary;
  ~TStringDictionary() override;

  // '' when absent.
  std::string Values(const std::string& Key) const;
  void SetValues(const std::string& Key, const std::string& Value);
  bool TryGetValue(const std::string& Key, std::string& Value) const;

 protected:
  void FreeItem(TObject* Item) override;
};

// A list of Variant values. Indexes are checked as the platform's list
// checks them (EListError "List index out of bounds (%d)").
class TVariantList : public TObject {
  ZARVO_CLASS(TVariantList, TObject)
  TVariantList() = default;
  TVariantList(const TVariantList&) = delete;
  TVariantList& operator=(const TVariantList&) = delete;

  void Clear() { FList.Clear(); }
  // Appends a copy; returns its index.
  Integer Add(const Variant& Value);
  void Delete(Integer Index) { FList.Delete(Index); }
  Integer Count() const { return FList.Count(); }
  // A copy of the value at Index.
  Variant GetItem(Integer Index) const;

 private:
  TObjectList FList{true};
};
