// Writing Variants into payloads. Every value starts with its int32 type
// word; fixed-size kinds follow with their little-endian bytes, strings with
// a UTF-16 code-unit count and the units, arrays with their bounds and then
// one raw run (fixed-size elements) or one value per element.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "platform/format_settings.h"
#include "platform/text.h"
#include "transport/block_interpreter.h"

namespace {

[[noreturn]] void Unsupported(int32_t typeWord) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%04X", unsigned(typeWord) & 0xFFFFu);
  throw EInterpreterError(std::string("Unsupported variant type: ") + hex);
}

[[noreturn]] void TooLarge() { throw EInterpreterError("Data block too large"); }

// Element types whose elements travel as one raw byte run.
bool IsRawElementType(int32_t t) { return (t >= 2 && t <= 7) || t == 11 || (t >= 16 && t <= 20); }

void AppendText(IDataBlock& block, int32_t typeWord, const std::u16string& text) {
  if (text.size() > size_t(block::kMaxPayloadSize / 2)) TooLarge();
  AppendInt32(block, typeWord);
  AppendInt32(block, static_cast<int32_t>(text.size()));
  block.Append(text.data(), static_cast<int32_t>(text.size() * 2));
}

// Single-byte text of ASCII bytes alone: each byte is its own UTF-16 unit,
// so the units are written without a wide copy. False (nothing written)
// for any other text.
bool AppendAsciiText(IDataBlock& block, const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  if (text.size() > size_t(block::kMaxPayloadSize / 2)) TooLarge();
  AppendInt32(block, varOleStr);
  AppendInt32(block, static_cast<int32_t>(text.size()));
  char16_t units[256];
  for (size_t at = 0; at < text.size();) {
    const size_t n = std::min(text.size() - at, std::size(units));
    for (size_t i = 0; i < n; ++i) units[i] = static_cast<unsigned char>(text[at + i]);
    block.Append(units, static_cast<int32_t>(n * 2));
    at += n;
  }
  return true;
}

struct ArrayLock {
  explicit ArrayLock(Variant& a) : A(a), Data(VarArrayLock(a)) {}
  ~ArrayLock() { VarArrayUnlock(A); }
  Variant& A;
  void* Data;
};

}  // namespace

namespace {

// A value that fails half way leaves nothing behind, so the block stays usable.
template <class Write>
void WholeOrNothing(IDataBlock& block, Write write) {
  const int32_t before = block.PayloadSize();
  try {
    write();
  } catch (...) {
    block.SetPayloadSize(before);
    throw;
  }
}

}  // namespace

void TDataBlockInterpreter::WriteVariant(const Variant& value, IDataBlock& block) {
  // An integer is one append, which writes all or nothing by itself.
  if (value.VarType() == varInteger) return WriteValue(value, block, 0);
  WholeOrNothing(block, [&] { WriteValue(value, block, 0); });
}

void TDataBlockInterpreter::WriteText(const std::u16string& text, IDataBlock& block) {
  WholeOrNothing(block, [&] { AppendText(block, varOleStr, text); });
}

void TDataBlockInterpreter::WriteByRefArray(const Variant& value, IDataBlock& block) {
  WholeOrNothing(block, [&] { WriteArray(value, block, 0, true); });
}

void TDataBlockInterpreter::WriteValue(const Variant& value, IDataBlock& block, int depth) {
  if (depth > block::kMaxValueDepth) throw EInterpreterError("Variant nesting too deep");
  const int32_t typeWord = value.VarType();
  if (typeWord == varInteger) {  // the commonest value of a call: one append
    const int32_t words[2] = {varInteger, value.AsInteger()};
    block.Append(words, sizeof words);
    return;
  }
  if (typeWord & block::kTypeArray) {
    WriteArray(value, block, depth);
    return;
  }
  const int32_t type = typeWord & block::kTypeCodeMask;
  const bool byRef = typeWord & block::kTypeByRef;
  const int32_t refFlag = byRef ? block::kTypeByRef : 0;
  switch (type) {
    case varEmpty:
    case varNull:
    case 14:
    case 15:  // kinds without value bytes
      AppendInt32(block, typeWord);
      return;
    case varOleStr:
    case varString:  // single-byte text travels as UTF-16
      if (const std::string* text = value.PlainString(); text && AppendAsciiText(block, *text)) return;
      AppendText(block, refFlag | varOleStr, byRef ? VarDeref(value).AsWideString() : value.AsWideString());
      return;
    case varFMTBcd:  // a decimal travels as its invariant text
      AppendText(block, varOleStr, AnsiToWide(BcdToStr(value.AsBcd(), InvariantFormatSettings())));
      return;
    case varDispatch: {
      if (byRef) Unsupported(typeWord);
      int32_t index = RegisterOutgoingObject(value);
      AppendInt32(block, varDispatch);
      AppendInt32(block, index);
      return;
    }
    case varVariant:
      if (!byRef) Unsupported(typeWord);
      AppendInt32(block, block::kTypeByRef);
      WriteValue(VarDeref(value), block, depth + 1);
      return;
    default:
      break;
  }
  const size_t size = VarTypeFixedSize(static_cast<TVarType>(type));
  // 13 (plain interfaces) and the codes above 20 have no wire form.
  if (size == 0) Unsupported(typeWord);
  uint8_t bytes[8];
  VarToFixedBytes(byRef ? VarDeref(value) : value, static_cast<TVarType>(type), bytes);
  AppendInt32(block, typeWord);
  block.Append(bytes, static_cast<int32_t>(size));
}

// Elements go in the order of an index vector whose last entry runs fastest;
// that is also the storage order of the raw run, so reader and writer agree
// for any number of dimensions.
void TDataBlockInterpreter::WriteArray(const Variant& value, IDataBlock& block, int depth, bool byRef) {
  Variant a = value;  // locking needs a non-const holder
  const int32_t typeWord = a.VarType() & ~block::kTypeByRef;
  const int32_t elemType = typeWord & block::kTypeCodeMask;
  const int dims = VarArrayDimCount(a);
  std::vector<int32_t> low(dims), high(dims);
  int64_t count = 1;
  for (int d = 0; d < dims; ++d) {
    low[d] = VarArrayLowBound(a, d + 1);
    high[d] = VarArrayHighBound(a, d + 1);
    count *= int64_t(high[d]) - low[d] + 1;
  }
  AppendInt32(block, byRef ? typeWord | block::kTypeByRef : typeWord);
  AppendInt32(block, dims);
  for (int32_t l : low) AppendInt32(block, l);
  for (int32_t h : high) AppendInt32(block, h);
  if (IsRawElementType(elemType)) {
    const int64_t bytes = count * int64_t(VarTypeFixedSize(static_cast<TVarType>(elemType)));
    if (bytes > block::kMaxPayloadSize) TooLarge();
    AppendInt32(block, static_cast<int32_t>(bytes));
    ArrayLock lock(a);
    block.Append(lock.Data, static_cast<int32_t>(bytes));
    return;
  }
  if (count == 0) return;
  std::vector<int32_t> index = low;
  for (int64_t k = 0; k < count; ++k) {
    WriteValue(VarArrayGet(a, index), block, depth + 1);
    for (int d = dims - 1; d >= 0; --d) {
      if (index[d] < high[d]) {
        ++index[d];
        break;
      }
      index[d] = low[d];
    }
  }
}
