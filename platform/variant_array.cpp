// Array Variants.
#include "platform/variant_array.h"

#include <cstring>

#include "platform/variant_internal.h"

using VA = VariantAccess;

namespace {

// Limits that keep a bad bounds list (they may come from the wire) from
// asking for absurd storage.
constexpr size_t kMaxDims = 64;
// Caps the element count and the storage size in bytes. The result stays below 2^31, so element
// counts also fit the int32_t extents.
constexpr size_t kMaxBytes = 0x7FFFFFFF;

[[noreturn]] void CreateError() {
  throw EVariantArrayCreateError("Error creating variant or safe array");
}
[[noreturn]] void NotArray() { throw EVariantNotAnArrayError("Variant is not an array"); }
[[noreturn]] void Locked() { throw EVariantArrayLockedError("Variant or safe array is locked"); }

bool ValidElementType(TVarType t) {
  return (t >= varSmallint && t <= varUnknown) || (t >= varShortInt && t <= varInt64);
}

// VarTypeFixedSize gives 0 for types held as Variants, so one element of those costs a whole
// Variant in Items rather than bytes in Raw.
size_t ElementStorage(TVarType t) {
  size_t n = VarTypeFixedSize(t);
  return n ? n : sizeof(Variant);
}

// OleStr, Dispatch and Unknown elements start as a typed empty value, so reading one that was
// never written yields the element type and not a plain empty Variant.
Variant NewElement(TVarType t) {
  switch (t) {
    case varOleStr: return Variant(std::u16string());
    case varDispatch: return Variant(std::shared_ptr<IVarDispatch>());
    case varUnknown: return Variant(std::shared_ptr<IVarUnknown>());
    default: return Variant();
  }
}

// Returns writable data even for a const Variant, because readers and writers share this lookup.
// Raises when no array is found.
TVarArrayData& Data(const Variant& a) {
  Variant* holder = VarArrayHolder(a);
  if (!holder) NotArray();
  return *VA::Array(*holder);
}

// Folds one index per dimension into a storage position, last index fastest. With extents 3 and 4
// and offsets 2 and 1, flat becomes 2, then 2 * 4 + 1 = 9.
size_t FlatIndex(const TVarArrayData& d, const int32_t* idx, size_t n) {
  if (n != d.Low.size()) VarBoundsError();
  size_t flat = 0;
  for (size_t i = 0; i < n; ++i) {
    // The subtraction is done in 64 bits, since an index and a low bound at opposite ends of the
    // int32_t range would overflow.
    int64_t off = static_cast<int64_t>(idx[i]) - d.Low[i];
    if (off < 0 || off >= d.Count[i]) VarBoundsError();
    flat = flat * static_cast<size_t>(d.Count[i]) + static_cast<size_t>(off);
  }
  return flat;
}

void Fill(TVarArrayData& d, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) d.Items[i] = NewElement(d.ElemType);
}

// The kept storage of this thread: arrays of at most kKeptItems Variant
// elements, emptied (no elements, no dimensions), at most kKeptArrays of them.
constexpr size_t kKeptArrays = 4;
constexpr size_t kKeptItems = 16;
// Owns the pointers in Data[0] up to Data[Count - 1]; slots from Count on are stale and must not
// be read.
struct TKeptArrays {
  TVarArrayData* Data[kKeptArrays] = {};
  size_t Count = 0;
  bool Alive = true;  // false once the thread's storage is gone
  ~TKeptArrays() {
    for (size_t i = 0; i < Count; ++i) delete Data[i];
    Count = 0;
    Alive = false;
  }
};
thread_local TKeptArrays t_keptArrays;

}  // namespace

std::unique_ptr<TVarArrayData> NewArrayData() {
  TKeptArrays& kept = t_keptArrays;
  // Takes the most recently kept storage. It still has ElemType varVariant and no elements or
  // dimensions, so the caller sets the type and bounds as for new storage.
  if (kept.Count) return std::unique_ptr<TVarArrayData>(kept.Data[--kept.Count]);
  return std::make_unique<TVarArrayData>();
}

void DropArrayData(TVarArrayData* Data) noexcept {
  // Takes ownership at once, so each early return below frees the storage; only the release at the
  // end keeps it.
  std::unique_ptr<TVarArrayData> data(Data);
  if (data->ElemType != varVariant || data->Items.capacity() > kKeptItems || !data->Raw.empty()) return;
  data->Items.clear();  // may drop arrays held in the elements, which come here first
  TKeptArrays& kept = t_keptArrays;
  // Tested after Items.clear(), because nested arrays dropped there may have filled the remaining
  // slots.
  if (!kept.Alive || kept.Count == kKeptArrays) return;
  data->Low.clear();
  data->Count.clear();
  data->LockCount = 0;
  kept.Data[kept.Count++] = data.release();
}

// Follows at most 16 references and raises if the value is still one after that, so a Variant that
// refers to itself cannot loop forever. A by-reference array gives nullptr.
Variant* VarArrayHolder(const Variant& v) {
  const Variant* p = &v;
  for (int depth = 0; p->VarType() == (varByRef | varVariant); ++depth) {
    if (depth == 16) VarInvalidArgError();
    p = static_cast<const Variant*>(VA::Ptr(*p));
  }
  if (!(p->VarType() & varArray) || (p->VarType() & varByRef)) return nullptr;
  return const_cast<Variant*>(p);
}

namespace {

Variant CreateArray(const int32_t* bounds, size_t n, TVarType elemType) {
  // Bounds come in pairs, so n is twice the number of dimensions. At least one dimension is
  // required, which lets VarArrayRedim take size() - 1 without a check.
  if (n == 0 || n % 2 != 0 || n / 2 > kMaxDims) CreateError();
  if (!ValidElementType(elemType)) CreateError();
  std::unique_ptr<TVarArrayData> data = NewArrayData();
  data->ElemType = elemType;
  data->Low.reserve(n / 2);
  data->Count.reserve(n / 2);
  size_t total = 1;
  for (size_t i = 0; i < n; i += 2) {
    // Computed in 64 bits: bounds 1 and 3 give 3, a high bound one below the low gives an empty
    // dimension, and the full int32_t range gives 2^32, which is refused.
    int64_t count = static_cast<int64_t>(bounds[i + 1]) - bounds[i] + 1;
    if (count < 0 || count > INT32_MAX) CreateError();
    data->Low.push_back(bounds[i]);
    data->Count.push_back(static_cast<int32_t>(count));
    // Divides before multiplying so that total cannot overflow. An empty dimension skips the
    // division and makes total 0 for good.
    if (count && total > kMaxBytes / static_cast<size_t>(count)) CreateError();
    total *= static_cast<size_t>(count);
  }
  if (total > kMaxBytes / ElementStorage(elemType)) CreateError();
  if (size_t size = VarTypeFixedSize(elemType)) {
    data->Raw.assign(total * size, 0);
  } else {
    // Default Variants already suit varVariant elements; the three typed kinds need Fill to get
    // their empty values.
    data->Items.resize(total);
    if (elemType == varOleStr || elemType == varDispatch || elemType == varUnknown) Fill(*data, 0, total);
  }
  return VA::MakeArray(std::move(data));
}

}  // namespace

Variant VarArrayCreate(const std::vector<int32_t>& bounds, TVarType elemType) {
  return CreateArray(bounds.data(), bounds.size(), elemType);
}

Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elemType) {
  return CreateArray(bounds.begin(), bounds.size(), elemType);
}

Variant VarArrayOf(const std::vector<Variant>& values) {
  // An empty list gives bounds 0 and -1, a valid array with no elements.
  Variant a = VarArrayCreate({0, static_cast<int32_t>(values.size()) - 1}, varVariant);
  TVarArrayData& d = *VA::Array(a);
  for (size_t i = 0; i < values.size(); ++i) d.Items[i] = VarDeref(values[i]);
  return a;
}

Variant VarArrayOf(std::initializer_list<Variant> values) {
  return VarArrayOf(std::vector<Variant>(values));
}

int VarArrayDimCount(const Variant& a) {
  Variant* holder = VarArrayHolder(a);
  return holder ? static_cast<int>(VA::Array(*holder)->Low.size()) : 0;
}

int32_t VarArrayLowBound(const Variant& a, int dim) {
  const TVarArrayData& d = Data(a);
  if (dim < 1 || static_cast<size_t>(dim) > d.Low.size()) VarBoundsError();
  return d.Low[dim - 1];
}

int32_t VarArrayHighBound(const Variant& a, int dim) {
  const TVarArrayData& d = Data(a);
  if (dim < 1 || static_cast<size_t>(dim) > d.Low.size()) VarBoundsError();
  // An empty dimension reports low - 1, so a loop from low to high bound runs zero times.
  return static_cast<int32_t>(static_cast<int64_t>(d.Low[dim - 1]) + d.Count[dim - 1] - 1);
}

// Treats the array as rows of the last dimension and builds new storage, since a new row length
// shifts each row after the first. Growing 2 rows from 3 to 4 columns moves row 1 from position 3
// to 4. Pointers into the old elements become invalid.
void VarArrayRedim(Variant& a, int32_t highBound) {
  TVarArrayData& d = Data(a);
  if (d.LockCount > 0) Locked();
  size_t last = d.Low.size() - 1;
  int64_t count = static_cast<int64_t>(highBound) - d.Low[last] + 1;
  if (count < 0) CreateError();
  size_t rows = 1;
  for (size_t i = 0; i < last; ++i) rows *= static_cast<size_t>(d.Count[i]);
  size_t oldCount = static_cast<size_t>(d.Count[last]);
  size_t newCount = static_cast<size_t>(count);
  if (rows && newCount > kMaxBytes / rows / ElementStorage(d.ElemType)) CreateError();
  size_t keep = std::min(oldCount, newCount);
  if (size_t size = VarTypeFixedSize(d.ElemType)) {
    std::vector<uint8_t> raw(rows * newCount * size, 0);
    // With keep 0 the copy is skipped, as either buffer may then be empty and have no valid
    // address.
    for (size_t r = 0; r < rows && keep; ++r)
      std::memcpy(raw.data() + r * newCount * size, d.Raw.data() + r * oldCount * size,
                  keep * size);
    d.Raw = std::move(raw);
  } else {
    std::vector<Variant> items(rows * newCount);
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < newCount; ++c) {
        items[r * newCount + c] = c < keep ? std::move(d.Items[r * oldCount + c])
                                           : NewElement(d.ElemType);
      }
    }
    d.Items = std::move(items);
  }
  // Set after the storage is replaced, so an exception while building it leaves the extent
  // matching the old elements.
  d.Count[last] = static_cast<int32_t>(newCount);
}

Variant VarArrayGet(const Variant& a, const std::vector<int32_t>& indices) {
  return VarArrayGet(a, indices.data(), indices.size());
}

Variant VarArrayGet(const Variant& a, const int32_t* Indices, size_t Count) {
  const TVarArrayData& d = Data(a);
  size_t flat = FlatIndex(d, Indices, Count);
  if (size_t size = VarTypeFixedSize(d.ElemType))
    return VarFromFixedBytes(d.ElemType, d.Raw.data() + flat * size);
  return d.Items[flat];
}

Variant VarArrayGet(const Variant& a, std::initializer_list<int32_t> indices) {
  return VarArrayGet(a, indices.begin(), indices.size());
}

void VarArrayPut(Variant& a, const Variant& value, const std::vector<int32_t>& indices) {
  VarArrayPut(a, value, indices.data(), indices.size());
}

void VarArrayPut(Variant& a, const Variant& value, const int32_t* Indices, size_t Count) {
  TVarArrayData& d = Data(a);
  size_t flat = FlatIndex(d, Indices, Count);
  if (size_t size = VarTypeFixedSize(d.ElemType)) {
    VarToFixedBytes(value, d.ElemType, d.Raw.data() + flat * size);
    return;
  }
  // Convert before storing, so a failed conversion leaves the element as it was.
  Variant stored = d.ElemType == varVariant ? VarDeref(value) : VarAsType(value, d.ElemType);
  d.Items[flat] = std::move(stored);
}

void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<int32_t> indices) {
  VarArrayPut(a, value, indices.begin(), indices.size());
}

const Variant* VarArrayVariantItems(const Variant& a, size_t& Count) {
  const TVarArrayData& d = Data(a);
  // Fixed-size arrays leave Items empty, so Count is 0 whenever the result is nullptr.
  Count = d.Items.size();
  return VarTypeFixedSize(d.ElemType) ? nullptr : d.Items.data();
}

Variant* VarArrayVariantItems(Variant& a, size_t& Count) {
  return const_cast<Variant*>(VarArrayVariantItems(static_cast<const Variant&>(a), Count));
}

Variant* VarArrayVariantItem(const Variant& a, int32_t Index) {
  Variant* holder = VarArrayHolder(a);
  if (!holder) return nullptr;
  TVarArrayData& d = *VA::Array(*holder);
  if (d.ElemType != varVariant || d.Low.size() != 1) return nullptr;
  const int64_t off = int64_t{Index} - d.Low[0];
  if (off < 0 || off >= d.Count[0]) return nullptr;
  return &d.Items[static_cast<size_t>(off)];
}

// Locks nest, each needing its own unlock. VarArrayPut does not test the count, because it writes
// in place and leaves the storage where it is.
void* VarArrayLock(Variant& a) {
  TVarArrayData& d = Data(a);
  ++d.LockCount;
  if (VarTypeFixedSize(d.ElemType)) return d.Raw.data();
  return d.Items.data();
}

void VarArrayUnlock(Variant& a) {
  TVarArrayData& d = Data(a);
  // Refuses an unlock without a lock, which would drive the count negative and let a later lock go
  // unnoticed by VarArrayRedim.
  if (d.LockCount == 0) throw EVariantUnexpectedError("Unexpected variant error");
  --d.LockCount;
}
