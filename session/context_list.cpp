/*
 * Implements the shared pair list by keeping each pair as a heap object in one owning list.
 * Lookups scan from the front, and Exists and Remove both build on IndexOf.
 */
#include "session/context_list.h"

#include "platform/lists.h"

namespace {

class TContextListObject : public IContextList {
 public:
  Integer Count() const override { return FItems.Count(); }
  std::string Name(Integer Index) const override { return Item(Index)->Name; }
  std::string Value(Integer Index) const override { return Item(Index)->Value; }
  TContextInfo* Item(Integer Index) const override {
    return static_cast<TContextInfo*>(FItems.Items(Index));
  }
  Integer Add(const std::string& Name, const std::string& Value) override {
    auto* info = new TContextInfo(Name, Value);
    try {
      // The list owns the pair only once Add succeeds, so a throw must free it here.
      return FItems.Add(info);
    } catch (...) {
      delete info;
      throw;
    }
  }
  void Clear() override { FItems.Clear(); }
  bool Exists(const std::string& Name, const std::string& Value) const override {
    return IndexOf(Name, Value) >= 0;
  }
  void Delete(Integer Index) override { FItems.Delete(Index); }
  Integer IndexOf(const std::string& Name, const std::string& Value) const override {
    for (Integer i = 0; i < Count(); ++i) {
      const TContextInfo* info = Item(i);
      if (info->Name == Name && info->Value == Value) return i;
    }
    return -1;
  }
  Integer Remove(const std::string& Name, const std::string& Value) override {
    const Integer i = IndexOf(Name, Value);
    if (i >= 0) Delete(i);
    // This is the index before deletion; later pairs have since moved down by one.
    return i;
  }

 private:
  // True makes the list free its pairs, so Delete and Clear invalidate pointers obtained from
  // Item.
  TObjectList FItems{true};
};

}  // namespace

std::shared_ptr<IContextList> CreateContextList() { return std::make_shared<TContextListObject>(); }
