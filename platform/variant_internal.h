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
    v.FType = type;
    v.FData = std::move(data);
    return v;
  }
  static Variant MakeArray(std::unique_ptr<TVarArrayData> data) {
    TVarType t = static_cast<TVarType>(varArray | data->ElemType);
    return Make(t, Variant::ArrayBox(std::move(data)));
  }
  static int64_t Int(const Variant& v) { return std::get<int64_t>(v.FData); }
  static double Dbl(const Variant& v) { return std::get<double>(v.FData); }
  static const std::string& Str(const Variant& v) { return std::get<std::string>(v.FData); }
  static const std::u16string& WStr(const Variant& v) { return std::get<std::u16string>(v.FData); }
  static const TBcd& Bcd(const Variant& v) { return std::get<TBcd>(v.FData); }
  static void* Ptr(const Variant& v) { return std::get<void*>(v.FData); }
  static const std::shared_ptr<IVarUnknown>& Intf(const Variant& v) {
    return std::get<std::shared_ptr<IVarUnknown>>(v.FData);
  }
  static TVarArrayData* Array(const Variant& v) {
    return std::get<Variant::ArrayBox>(v.FData).Ptr.get();
  }
};

// The plain value of v: a by-reference Variant is followed (typed storage is
// loaded into tmp). Never returns a by-reference value.
const Variant& VarPlain(const Variant& v, Variant& tmp);
// The Variant that holds the array for v (following referenced Variants),
// or nullptr when v is no array.
Variant* VarArrayHolder(const Variant& v);
