/*
 * Holds a byte buffer in malloc storage and converts it to and from streams, files, strings,
 * string lists and Variant arrays. Every loader works out the byte count first, checks it where it
 * could exceed an Integer, calls SetSize and then copies into FData. SetSize is the one place that
 * changes the buffer and its size, which keeps FData null exactly when FSize is 0. The file
 * methods open a stream and pass it to the stream methods.
 */
#include "foundation/data_object.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/string_list.h"
#include "platform/text.h"
#include "platform/variant.h"

namespace {

// FSize is an Integer, so totals are counted in Int64 and compared with this limit before they are
// narrowed.
constexpr Int64 kMaxSize = std::numeric_limits<Integer>::max();

// Advances the caller's pointer past what it writes; the buffer must have two bytes free for each
// unit. The unit 0x0416 is stored as 0x16, 0x04.
void AppendWide(Byte*& out, std::u16string_view text) {
  for (char16_t unit : text) {
    *out++ = static_cast<Byte>(unit & 0xFF);
    *out++ = static_cast<Byte>(unit >> 8);
  }
}

// Element types whose raw storage is plain numeric data.
bool IsNumericElement(TVarType type) {
  // A list of what is allowed, so a type not named here is refused by SetValue.
  switch (type) {
    case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency:
    case varDate: case varBoolean: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64:
      return true;
    default:
      return false;
  }
}

}  // namespace

TDataObject::TDataObject(Integer ASize) { SetSize(ASize); }

TDataObject::~TDataObject() {
  if (FOwnsData) std::free(FData);
}

void TDataObject::SetSize(Integer NewSize) {
  if (NewSize == FSize) return;
  if (NewSize < 0)
    throw ERangeError("Invalid data object size " + std::to_string(NewSize));
  if (NewSize == 0) {
    // Zero is handled apart because what realloc does with a size of 0 depends on the C library.
    std::free(FData);
    FData = nullptr;
    FSize = 0;
    return;
  }
  // On a null FData realloc acts as malloc. The result goes into p first, so on failure FData and
  // FSize still describe the old buffer.
  void* p = std::realloc(FData, static_cast<size_t>(NewSize));
  if (!p) throw EOutOfMemory("Out of memory");
  FData = static_cast<Byte*>(p);
  FSize = NewSize;
}

void TDataObject::LoadFromStream(TStream* Source) {
  CheckStreamArgument(Source);
  Int64 count = Source->Size() - Source->Position();
  if (count < 0) count = 0;  // a position past the end has nothing to read
  if (count > kMaxSize)
    throw EStreamError("Stream of " + std::to_string(count) + " bytes is too large for a data object");
  SetSize(static_cast<Integer>(count));
  if (count) Source->ReadBuffer(FData, count);
}

void TDataObject::LoadFromFile(const std::string& FileName) {
  TFileStream stream(FileName, fmOpenRead);
  LoadFromStream(&stream);
}

void TDataObject::SaveToStream(TStream* Stream) const {
  CheckStreamArgument(Stream);
  if (FSize) Stream->WriteBuffer(FData, FSize);
}

void TDataObject::SaveToFile(const std::string& FileName) const {
  TFileStream stream(FileName, fmCreate);
  SaveToStream(&stream);
}

// Runs over the list twice, first to count and then to fill a buffer of exactly that size. Items
// "ab" and "c" with a CR LF break take 2 + 1 + 2 = 5 bytes, or 10 when Wide.
void TDataObject::LoadJoined(const TStrings* Source, std::string_view LineBreak, bool Wide) {
  if (!Source) throw EInvalidPointer("Invalid pointer operation");
  const Integer n = Source->Count();
  std::u16string wideBreak = Wide ? AnsiToWide(LineBreak) : std::u16string();
  // The converted items are kept so that the second pass writes exactly the units that were
  // counted.
  std::vector<std::u16string> wideItems;
  Int64 total = 0;
  for (Integer i = 0; i < n; ++i) {
    if (Wide) {
      wideItems.push_back(AnsiToWide(Source->Strings(i)));
      total += static_cast<Int64>(wideItems.back().size());
    } else {
      total += static_cast<Int64>(Source->Strings(i).size());
    }
  }
  // Without the test an empty list would count minus one line break and give a negative total.
  if (n > 1) total += static_cast<Int64>(Wide ? wideBreak.size() : LineBreak.size()) * (n - 1);
  if (Wide) total *= 2;
  if (total > kMaxSize)
    throw EOutOfMemory("Out of memory");
  SetSize(static_cast<Integer>(total));
  Byte* out = FData;
  for (Integer i = 0; i < n; ++i) {
    if (Wide) {
      if (i) AppendWide(out, wideBreak);
      AppendWide(out, wideItems[i]);
    } else {
      if (i && !LineBreak.empty()) {
        std::memcpy(out, LineBreak.data(), LineBreak.size());
        out += LineBreak.size();
      }
      std::string item = Source->Strings(i);
      if (!item.empty()) {
        std::memcpy(out, item.data(), item.size());
        out += item.size();
      }
    }
  }
}

void TDataObject::LoadFromStrings(const TStrings* Source, std::string_view LineBreak) {
  LoadJoined(Source, LineBreak, false);
}

void TDataObject::LoadFromAnsiStrings(const TStrings* Source, std::string_view LineBreak) {
  LoadJoined(Source, LineBreak, false);
}

void TDataObject::LoadFromWideStrings(const TStrings* Source, std::string_view LineBreak) {
  LoadJoined(Source, LineBreak, true);
}

void TDataObject::SaveToStrings(TStrings* Destination) const {
  if (!Destination) throw EInvalidPointer("Invalid pointer operation");
  Destination->Clear();
  Destination->SetText(AsString());
}

std::string TDataObject::AsString() const {
  Integer n = FSize;
  // Only one zero is dropped: the bytes "ab", 0, 0 come back as "ab" and one zero.
  if (n > 0 && FData[n - 1] == 0) --n;
  return std::string(reinterpret_cast<const char*>(FData), static_cast<size_t>(n));
}

void TDataObject::SetAsString(std::string_view Value) {
  if (Value.size() > static_cast<size_t>(kMaxSize)) throw EOutOfMemory("Out of memory");
  SetSize(static_cast<Integer>(Value.size()));
  if (FSize) std::memcpy(FData, Value.data(), Value.size());
}

std::u16string TDataObject::AsWideString() const {
  // Halving the size drops an odd last byte: 5 bytes give 2 units.
  std::u16string out(static_cast<size_t>(FSize / 2), u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(FData[2 * i] | (FData[2 * i + 1] << 8));
  if (!out.empty() && out.back() == 0) out.pop_back();
  return out;
}

void TDataObject::SetAsWideString(std::u16string_view Value) {
  // Half the limit, so that doubling the length below still fits an Integer.
  if (Value.size() > static_cast<size_t>(kMaxSize / 2)) throw EOutOfMemory("Out of memory");
  SetSize(static_cast<Integer>(Value.size() * 2));
  Byte* out = FData;
  AppendWide(out, Value);
}

Variant TDataObject::Value() const {
  // An empty object gives bounds 0 to -1, an array without elements, and the copy is skipped.
  Variant result = VarArrayCreate({0, FSize - 1}, varByte);
  if (FSize) {
    std::memcpy(VarArrayLock(result), FData, static_cast<size_t>(FSize));
    VarArrayUnlock(result);
  }
  return result;
}

void TDataObject::SetValue(const Variant& Value) {
  Variant array = VarDeref(Value);
  if (!VarIsArray(array))
    throw EVariantError("TDataObject.Value needs an array of numbers, not " +
                        VarTypeAsText(array.VarType()));
  // Masking removes the array flag and leaves the element type.
  const TVarType elemType = array.VarType() & varTypeMask;
  if (!IsNumericElement(elemType))
    throw EVariantError("TDataObject.Value cannot take the bytes of an array of " +
                        VarTypeAsText(elemType));
  // Multiplies the lengths of all dimensions: bounds 0..1 and 1..3 make 2 * 3 = 6 elements, or 24
  // bytes for varInteger. A dimension with no elements makes the total 0.
  Int64 count = 1;
  for (int dim = 1; dim <= VarArrayDimCount(array); ++dim)
    count *= Int64(VarArrayHighBound(array, dim)) - VarArrayLowBound(array, dim) + 1;
  const Int64 bytes = count * static_cast<Int64>(VarTypeFixedSize(elemType));
  if (bytes > kMaxSize) throw EOutOfMemory("Out of memory");
  SetSize(static_cast<Integer>(bytes));
  if (bytes) {
    std::memcpy(FData, VarArrayLock(array), static_cast<size_t>(bytes));
    VarArrayUnlock(array);
  }
}

// A target of another class is left to the base class. Copying an object to itself stops early, as
// there is nothing to change.
void TDataObject::AssignTo(TPersistent* Dest) {
  auto* target = dynamic_cast<TDataObject*>(Dest);
  if (!target) {
    TPersistent::AssignTo(Dest);
    return;
  }
  if (target == this) return;
  target->SetSize(FSize);
  if (FSize) std::memcpy(target->FData, FData, static_cast<size_t>(FSize));
}
