// Reading Variants from payloads. Everything a peer sends is checked before
// it is believed: type words, counts, dimensions and bounds are measured
// against the bytes that are actually left, so no allocation exceeds the
// payload, and nesting is bounded. Bad bytes raise "Invalid data packet".
#include <cstdio>
#include <cstring>
#include <vector>

#include "transport/block_interpreter.h"

namespace {

[[noreturn]] void Unsupported(int32_t typeWord) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%04X", unsigned(typeWord) & 0xFFFFu);
  throw EInterpreterError(std::string("Unsupported variant type: ") + hex);
}

bool IsRawElementType(int32_t t) { return (t >= 2 && t <= 7) || t == 11 || (t >= 16 && t <= 20); }

// Element types an array may be made of (those VarArrayCreate accepts).
bool IsArrayElementType(int32_t t) { return (t >= 2 && t <= 13) || (t >= 16 && t <= 20); }

struct ArrayLock {
  explicit ArrayLock(Variant& a) : A(a), Data(VarArrayLock(a)) {}
  ~ArrayLock() { VarArrayUnlock(A); }
  Variant& A;
  void* Data;
};

void PutElement(Variant& a, const Variant& value, const std::vector<int32_t>& index) {
  try {
    VarArrayPut(a, value, index);
  } catch (const EVariantBadIndexError&) {
    throw EInterpreterError("SafeArrayPutElement Bad Index");
  } catch (const EVariantArrayLockedError&) {
    throw EInterpreterError("SafeArrayPutElement Array is locked");
  } catch (const EVariantInvalidArgError&) {
    throw EInterpreterError("SafeArrayPutElement Invalid Argument");
  }
}

}  // namespace

Variant TDataBlockInterpreter::ReadVariant(IDataBlock& block, int& flags) {
  return ReadValue(block, flags, 0, nullptr);
}

Variant TDataBlockInterpreter::ReadVariant(IDataBlock& block) {
  int flags;
  return ReadValue(block, flags, 0, nullptr);
}

Variant TDataBlockInterpreter::ReadValue(IDataBlock& block, int& flags, int depth, int32_t* typeWordOut) {
  flags = 0;
  if (depth > block::kMaxValueDepth) RaiseInvalidDataPacket();
  if (block.Remaining() == 0) return Variant();  // past the end: Empty, as the format has it
  const int32_t typeWord = TakeInt32(block);
  if (typeWordOut) *typeWordOut = typeWord;
  if (typeWord == varInteger) return Variant(TakeInt32(block));  // the commonest value of a call
  return ReadTypedValue(typeWord, block, flags, depth);
}

bool TDataBlockInterpreter::ReadInteger(IDataBlock& block, int32_t& value, Variant& other) {
  // An integer's type word and value read where they lie; anything else
  // (a short payload too) goes the general way below.
  if (const uint8_t* p = block.Peek(8)) {
    int32_t typeWord;
    std::memcpy(&typeWord, p, 4);
    if (typeWord == varInteger) {
      std::memcpy(&value, p + 4, 4);
      block.Skip(8);
      return true;
    }
  }
  if (block.Remaining() == 0) {
    other = Variant();
    return false;
  }
  const int32_t typeWord = TakeInt32(block);
  if (typeWord == varInteger) {
    value = TakeInt32(block);
    return true;
  }
  int flags;
  other = ReadTypedValue(typeWord, block, flags, 0);
  return false;
}

// The value after its type word, already taken.
Variant TDataBlockInterpreter::ReadTypedValue(int32_t typeWord, IDataBlock& block, int& flags, int depth) {
  flags = 0;
  if (typeWord & block::kTypeByRef) flags = kArrivedByRef;
  if (typeWord == block::kTypeByRef) {
    flags = kArrivedByRef | kArrivedAsRefVariant;
    if (block.Remaining() == 0) RaiseInvalidDataPacket();
    int inner;
    return ReadValue(block, inner, depth + 1, nullptr);
  }
  const int32_t plain = typeWord & ~block::kTypeByRef;
  if (plain & ~(block::kTypeArray | block::kTypeCodeMask)) RaiseInvalidDataPacket();
  if (plain & block::kTypeArray) return ReadArray(plain, block, depth);
  switch (plain) {
    case varEmpty:
      return Variant();
    case varNull:
      return Variant::Null();
    case varOleStr: {
      const int32_t count = TakeInt32(block);
      if (count < 0 || count > block.Remaining() / 2) RaiseInvalidDataPacket();
      std::u16string text(size_t(count), u'\0');
      TakeExactly(block, text.data(), count * 2);
      return Variant(std::move(text));
    }
    case varDispatch: {
      const int32_t index = TakeInt32(block);
      return Variant(std::shared_ptr<IVarDispatch>(std::make_shared<TDataDispatch>(this, index)));
    }
    case varVariant:
    case varUnknown:
      Unsupported(typeWord);
    case 14:
    case 15:
      return Variant::Bare(static_cast<TVarType>(plain));  // a type word without value bytes
    default:
      break;
  }
  const size_t size = VarTypeFixedSize(static_cast<TVarType>(plain));
  if (size == 0) RaiseInvalidDataPacket();  // codes above 20 are not part of the format
  uint8_t bytes[8];
  TakeExactly(block, bytes, static_cast<int32_t>(size));
  return VarFromFixedBytes(static_cast<TVarType>(plain), bytes);
}

Variant TDataBlockInterpreter::ReadArray(int32_t typeWord, IDataBlock& block, int depth) {
  const int32_t elemType = typeWord & block::kTypeCodeMask;
  if (!IsArrayElementType(elemType)) RaiseInvalidDataPacket();
  const int32_t dims = TakeInt32(block);
  if (dims < 1 || dims > block::kMaxArrayDims) RaiseInvalidDataPacket();
  std::vector<int32_t> low(static_cast<size_t>(dims)), high(static_cast<size_t>(dims)), bounds;
  for (auto& l : low) l = TakeInt32(block);
  for (auto& h : high) h = TakeInt32(block);
  const bool raw = IsRawElementType(elemType);
  // Every element costs at least this many bytes of what is left.
  const int64_t elemBytes = raw ? int64_t(VarTypeFixedSize(static_cast<TVarType>(elemType))) : 4;
  const int64_t budget = block.Remaining() / elemBytes;
  std::vector<int64_t> extents;
  bool empty = false;
  for (int32_t d = 0; d < dims; ++d) {
    const int64_t extent = int64_t(high[d]) - low[d] + 1;
    if (extent < 0) RaiseInvalidDataPacket();
    empty = empty || extent == 0;
    extents.push_back(extent);
    bounds.push_back(low[d]);
    bounds.push_back(high[d]);
  }
  int64_t count = empty ? 0 : 1;
  for (int64_t extent : extents) {
    if (count == 0) break;
    count *= extent;  // stays below 2^62: each factor is checked against the budget first
    if (count > budget) RaiseInvalidDataPacket();
  }
  Variant a;
  try {
    a = VarArrayCreate(bounds, static_cast<TVarType>(elemType));
  } catch (const EVariantArrayCreateError&) {
    RaiseInvalidDataPacket();
  }
  if (raw) {
    const int32_t byteCount = TakeInt32(block);
    if (byteCount != count * elemBytes) RaiseInvalidDataPacket();
    ArrayLock lock(a);
    TakeExactly(block, lock.Data, byteCount);
    return a;
  }
  std::vector<int32_t> index = low;
  for (int64_t k = 0; k < count; ++k) {
    if (block.Remaining() == 0) RaiseInvalidDataPacket();
    int flags;
    int32_t elemTypeWord = 0;
    Variant element = ReadValue(block, flags, depth + 1, &elemTypeWord);
    // The writer types every element of a typed array with the element type.
    if (elemType != varVariant && elemTypeWord != elemType) RaiseInvalidDataPacket();
    PutElement(a, element, index);
    for (int32_t d = dims - 1; d >= 0; --d) {
      if (index[d] < high[d]) {
        ++index[d];
        break;
      }
      index[d] = low[d];
    }
  }
  return a;
}
