/*
 * Moves field values between raw bytes, strings and Variants for two families of fields. Binary
 * fields go through a fixed buffer of DataSize bytes with GetData and SetData, while blob fields
 * open a dataset stream for each access and release it when the call ends. In both, AsString and
 * SetAsString do the real transfer, and the Variant forms convert and then call them. Memo and
 * graphic fields reuse the blob code and change little beyond the data type.
 */
#include "platform/db/blob_fields.h"

#include <algorithm>
#include <cstring>

#include "platform/base64.h"
#include "platform/db/dataset.h"
#include "platform/db/db_consts.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "platform/variant_array.h"

namespace {

Variant BytesToVariant(const std::string& Bytes) {
  // The upper bound is inclusive, so empty input gives bounds 0 to -1, an array with no elements,
  // and the copy is skipped.
  Variant result = VarArrayCreate({0, static_cast<int32_t>(Bytes.size()) - 1}, varByte);
  if (!Bytes.empty()) {
    void* p = VarArrayLock(result);
    std::memcpy(p, Bytes.data(), Bytes.size());
    VarArrayUnlock(result);
  }
  return result;
}

// The bytes of a byte array, or false for any other array.
bool VariantToBytes(const Variant& Value, std::string& Bytes) {
  Variant v = VarDeref(Value);
  if (!VarIsArray(v)) return false;
  if ((VarType(v) & varTypeMask) != varByte || VarArrayDimCount(v) != 1) return false;
  int32_t lo = VarArrayLowBound(v, 1), hi = VarArrayHighBound(v, 1);
  // The length comes from both bounds because an array need not start at 0: bounds 1 to 4 give 4
  // bytes.
  Bytes.assign(static_cast<size_t>(hi - lo + 1), '\0');
  if (!Bytes.empty()) {
    void* p = VarArrayLock(v);
    std::memcpy(Bytes.data(), p, Bytes.size());
    VarArrayUnlock(v);
  }
  return true;
}

}  // namespace

// ---- TBinaryField ---------------------------------------------------------------

TBinaryField::TBinaryField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
  SetDataType(Type);
  SetSizeQuiet(16);
}

void TBinaryField::CheckTypeSize(Integer Value) {
  // 65535 is also the largest count that the two-byte length of a varying field can hold.
  if (Value < 1 || Value > 65535) DatabaseError(SInvalidFieldSize);
}

std::string TBinaryField::AsString() {
  std::string buf(static_cast<size_t>(DataSize()), '\0');
  // A false result from GetData gives an empty string.
  if (!GetData(buf.data())) return {};
  if (DataType() == ftVarBytes) {
    Word len;
    std::memcpy(&len, buf.data(), 2);
    // The stored length is capped at Size, so a larger prefix cannot bring in bytes from beyond
    // the data area.
    return buf.substr(2, std::min<size_t>(len, static_cast<size_t>(Size())));
  }
  return buf;
}

void TBinaryField::SetAsString(const std::string& Value) {
  // The buffer starts zeroed, so whatever the value does not fill is stored as zeros. With Size 4,
  // a varying field given six bytes stores the length 4 and the first four bytes.
  std::string buf(static_cast<size_t>(DataSize()), '\0');
  size_t n = std::min(Value.size(), static_cast<size_t>(Size()));
  if (DataType() == ftVarBytes) {
    Word len = static_cast<Word>(n);
    std::memcpy(buf.data(), &len, 2);
    std::memcpy(buf.data() + 2, Value.data(), n);
  } else {
    std::memcpy(buf.data(), Value.data(), n);
  }
  SetData(buf.data());
}

Variant TBinaryField::AsVariant() {
  if (IsNull()) return Null();
  return BytesToVariant(AsString());
}

std::string TBinaryField::GetText(bool DisplayText) {
  (void)DisplayText;
  // The text shown is a class description, so raw bytes do not reach display code.
  return ClassDesc();
}

void TBinaryField::SetVarValue(const Variant& Value) {
  std::string bytes;
  // The byte array is tried first. A Null value is neither an array nor a string and ends in the
  // error.
  if (VariantToBytes(Value, bytes))
    SetAsString(bytes);
  else if (VarIsStr(Value))
    SetAsString(Value.AsString());
  else
    DatabaseErrorFmt(SInvalidVarByteArray, DisplayName());
}

TBytesField::TBytesField(TComponent* AOwner) : TBinaryField(AOwner, ftBytes) {}
TVarBytesField::TVarBytesField(TComponent* AOwner) : TBinaryField(AOwner, ftVarBytes) {}

// ---- TBlobField ---------------------------------------------------------------

TBlobField::TBlobField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBlob); }

void TBlobField::CheckTypeSize(Integer Value) {
  if (Value < 0) DatabaseError(SInvalidFieldSize);
}

void TBlobField::SetBlobType(TFieldType Value) {
  CheckInactive();
  // A type that is not a blob type is ignored without an error, and the field keeps its present
  // type.
  if (IsBlobFieldType(Value)) SetDataType(Value);
}

std::unique_ptr<TStream> TBlobField::OpenStream(TBlobStreamMode Mode) {
  std::unique_ptr<TStream> stream = CheckDataSet()->CreateBlobStream(this, Mode);
  // A missing stream becomes an error here, so callers can use the result without a null test.
  if (!stream) DatabaseErrorFmt(SFieldAccessError, DisplayName(), "Blob");
  return stream;
}

Integer TBlobField::BlobSize() { return static_cast<Integer>(OpenStream(bmRead)->Size()); }

std::string TBlobField::AsString() {
  std::unique_ptr<TStream> stream = OpenStream(bmRead);
  std::string result(static_cast<size_t>(stream->Size()), '\0');
  if (!result.empty()) {
    // Reading Size() bytes needs the position at the start, whatever position the stream was
    // opened with.
    stream->SetPosition(0);
    stream->ReadBuffer(result.data(), static_cast<Int64>(result.size()));
  }
  return result;
}

void TBlobField::SetAsString(const std::string& Value) {
  std::unique_ptr<TStream> stream = OpenStream(bmWrite);
  // An empty value still opens the stream in write mode but writes nothing to it.
  if (!Value.empty()) stream->WriteBuffer(Value.data(), static_cast<Int64>(Value.size()));
}

std::u16string TBlobField::AsWideString() { return AnsiToWide(AsString()); }
void TBlobField::SetAsWideString(const std::u16string& Value) { SetAsString(WideToAnsi(Value)); }

Variant TBlobField::AsVariant() {
  if (IsNull()) return Null();
  return BytesToVariant(AsString());
}

void TBlobField::SetVarValue(const Variant& Value) {
  std::string bytes;
  // Unlike a binary field, a blob accepts any value that is not an array by storing its text, so
  // the number 12 is stored as "12". Arrays other than one-dimensional byte arrays are refused.
  if (VariantToBytes(Value, bytes))
    SetAsString(bytes);
  else if (VarIsArray(Value))
    DatabaseErrorFmt(SInvalidVarByteArray, DisplayName());
  else
    SetAsString(Value.AsString());
}

std::string TBlobField::GetText(bool DisplayText) {
  (void)DisplayText;
  return ClassDesc();
}

std::string TBlobField::AsBase64() { return Base64Encode(AsString()); }
// Decoding happens before the write stream is opened, and what is stored is the decoded bytes.
void TBlobField::SetAsBase64(const std::string& Value) { SetAsString(Base64Decode(Value)); }

void TBlobField::LoadFromStream(TStream* Stream) {
  // The argument is checked before the blob is opened for writing.
  CheckStreamArgument(Stream);
  std::unique_ptr<TStream> blob = OpenStream(bmWrite);
  blob->CopyFrom(Stream, 0);
}

void TBlobField::LoadFromFile(const std::string& FileName) {
  // Others may read the file during the load but not write to it.
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

void TBlobField::SaveToStream(TStream* Stream) {
  CheckStreamArgument(Stream);
  std::unique_ptr<TStream> blob = OpenStream(bmRead);
  Stream->CopyFrom(blob.get(), 0);
}

void TBlobField::SaveToFile(const std::string& FileName) {
  // fmCreate replaces the contents of an existing file.
  TFileStream file(FileName, fmCreate);
  SaveToStream(&file);
}

// The base constructor has already set ftBlob; this call then replaces it.
TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner) { SetBlobType(ftMemo); }

Variant TMemoField::AsVariant() {
  if (IsNull()) return Null();
  // Only reading differs from a plain blob; assignment still goes through the inherited
  // SetVarValue, which also accepts byte arrays.
  return Variant(AsString());
}

TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner) { SetBlobType(ftGraphic); }
