#pragma once
// Access to Variant's storage for the Variant implementation files only.
#include <memory>
#include <vector>

#include "platform/variant.h"

struct TVarArrayData {
  TVarType ElemType = varVariant;
  std::vector<int32_t> Low;    // per dimension, in dimension order
  std::vector<int32_t> Count;  // extent per dimension
  std::vector<uint8_t> Raw;    // fixed-size element types
  std::vector<Variant> Items;  // OleStr, Dispatch, Unknown, Variant elements
  int LockCount = 0;

  size_t Total() const {
    size_t n = 1;
    for (int32_t c : Count) n *= static_cast<size_t>(c);
    return n;
  }
};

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
