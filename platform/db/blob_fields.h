#pragma once
// Byte fields and blob fields. Bytes and varying bytes live in the record
// (ftBytes: Size bytes; ftVarBytes: a uint16 length, then up to Size bytes);
// their Variant form is a byte array. Blob, memo and graphic values live
// outside the record and are read and written through the dataset's blob
// streams; their string form is the raw bytes.
#include <memory>
#include <string>

#include "platform/db/fields.h"

class TStream;

class TBinaryField : public TField {
  ZARVO_CLASS(TBinaryField, TField)
  std::string AsString() override;
  // Bytes beyond Size are dropped; ftBytes pads with zero bytes.
  void SetAsString(const std::string& Value) override;
  Variant AsVariant() override;

 protected:
  TBinaryField(TComponent* AOwner, TFieldType Type);
  void CheckTypeSize(Integer Value) override;
  std::string GetText(bool DisplayText) override;
  // Byte arrays and strings; "Invalid variant type or size for field '%s'"
  // for anything else.
  void SetVarValue(const Variant& Value) override;
};

class TBytesField : public TBinaryField {
  ZARVO_CLASS(TBytesField, TBinaryField)
  explicit TBytesField(TComponent* AOwner);
  Integer DataSize() const override { return Size(); }
};

class TVarBytesField : public TBinaryField {
  ZARVO_CLASS(TVarBytesField, TBinaryField)
  explicit TVarBytesField(TComponent* AOwner);
  Integer DataSize() const override { return Size() + 2; }
};

class TBlobField : public TField {
  ZARVO_CLASS(TBlobField, TField)
  explicit TBlobField(TComponent* AOwner);
  bool IsBlob() const override { return true; }
  // ftBlob, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary,
  // ftOraBlob, ftOraClob, ftMemo: the kind of blob (the field's DataType).
  TFieldType BlobType() const { return DataType(); }
  void SetBlobType(TFieldType Value);
  Integer BlobSize();

  void LoadFromStream(TStream* Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToStream(TStream* Stream);
  void SaveToFile(const std::string& FileName);

  std::string AsString() override;
  void SetAsString(const std::string& Value) override;
  std::u16string AsWideString() override;
  void SetAsWideString(const std::u16string& Value) override;
  // A byte array (Null when empty).
  Variant AsVariant() override;
  // The Base64 text of the value's bytes, and the value of a Base64 text.
  std::string AsBase64();
  void SetAsBase64(const std::string& Value);

 protected:
  // Any size but a negative one: a blob's size is the width its source
  // declared, not the room of a buffer.
  void CheckTypeSize(Integer Value) override;
  // "(BLOB)" / "(Blob)" style text.
  std::string GetText(bool DisplayText) override;
  void SetVarValue(const Variant& Value) override;
  std::unique_ptr<TStream> OpenStream(TBlobStreamMode Mode);
};

// Text blobs: the Variant form is the text.
class TMemoField : public TBlobField {
  ZARVO_CLASS(TMemoField, TBlobField)
  explicit TMemoField(TComponent* AOwner);
  Variant AsVariant() override;
};

class TGraphicField : public TBlobField {
  ZARVO_CLASS(TGraphicField, TBlobField)
  explicit TGraphicField(TComponent* AOwner);
};
