#pragma once
// Access to Variant's storage for the Variant implementation files only.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/variant.h"

// One number per dimension of an array: up to kInline kept in place (most
// arrays have one or two dimensions, so making one allocates nothing for
// its bounds), more on the heap.
class TDimList {
 public:
  TDimList() = default;
  TDimList(const TDimList& o) { Assign(o); }
  TDimList& operator=(const TDimList& o) {
    if (this != &o) Assign(o);
    return *this;
  }
  size_t size() const { return FSize; }
  int32_t& operator[](size_t i) { return Data()[i]; }
  const int32_t& operator[](size_t i) const { return Data()[i]; }
  const int32_t* begin() const { return Data(); }
  const int32_t* end() const { return Data() + FSize; }
  void clear() { FSize = 0; }
  void reserve(size_t n) {
    if (n <= FCapacity) return;
    auto more = std::make_unique<int32_t[]>(n);
    std::copy(begin(), end(), more.get());
    FMore = std::move(more);
    FCapacity = n;
  }
  void push_back(int32_t v) {
    if (FSize == FCapacity) reserve(FCapacity * 2);
    Data()[FSize++] = v;
  }

 private:
  static constexpr size_t kInline = 2;
  int32_t* Data() { return FMore ? FMore.get() : FInline; }
  const int32_t* Data() const { return FMore ? FMore.get() : FInline; }
  void Assign(const TDimList& o) {
    FSize = 0;
    reserve(o.FSize);
    std::copy(o.begin(), o.end(), Data());
    FSize = o.FSize;
  }
  int32_t FInline[kInline] = {0, 0};
  std::unique_ptr<int32_t[]> FMore;
  size_t FSize = 0;
  size_t FCapacity = kInline;
};

struct TVarArrayData {
  TVarType ElemType = varVariant;
  TDimList Low;    // per dimension, in dimension order
  TDimList Count;  // extent per dimension
  std::vector<uint8_t> Raw;    // fixed-size element types
  std::vector<Variant> Items;  // OleStr, Dispatch, Unknown, Variant elements
  int LockCount = 0;

  size_t Total() const {
    size_t n = 1;
    for (int32_t c : Count) n *= static_cast<size_t>(c);
    return n;
  }
};

// Storage for a new array, and back when its array is dropped: the storage
// of small arrays of Variant elements is kept per thread (a few of them) and
// given out again, so the argument lists that scripts build by the million
// (Format's [a, b]) allocate nothing.
std::unique_ptr<TVarArrayData> NewArrayData();
void DropArrayData(TVarArrayData* Data) noexcept;

struct VariantAccess {
  static Variant Make(TVarType type, Variant::Payload data) {
    Variant v;
    v.FData = std::move(data);
    v.FData.SetType(type);
    return v;
  }
  static Variant MakeArray(std::unique_ptr<TVarArrayData> data) {
    TVarType t = static_cast<TVarType>(varArray | data->ElemType);
    return Make(t, Variant::ArrayBox(std::move(data)));
  }
  static int64_t Int(const Variant& v) { return v.FData.get<int64_t>(); }
  static double Dbl(const Variant& v) { return v.FData.get<double>(); }
  static const std::string& Str(const Variant& v) { return v.FData.get<std::string>(); }
  static const std::u16string& WStr(const Variant& v) { return v.FData.get<std::u16string>(); }
  static const TBcd& Bcd(const Variant& v) { return v.FData.get<TBcd>(); }
  static void* Ptr(const Variant& v) { return v.FData.get<void*>(); }
  static const std::shared_ptr<IVarUnknown>& Intf(const Variant& v) {
    return v.FData.get<std::shared_ptr<IVarUnknown>>();
  }
  static TVarArrayData* Array(const Variant& v) {
    return v.FData.get<Variant::ArrayBox>().Ptr.get();
  }
};

// The plain value of v: a by-reference Variant is followed (typed storage is
// loaded into tmp). Never returns a by-reference value.
const Variant& VarPlain(const Variant& v, Variant& tmp);
// The Variant that holds the array for v (following referenced Variants),
// or nullptr when v is no array.
Variant* VarArrayHolder(const Variant& v);
