#pragma once
// The scalar field kinds. Each reads and writes its dataset's record in one
// data format, which every dataset descendant must give and take in
// GetFieldData/SetFieldData:
//
//   kind                              | DataSize      | buffer
//   ftString, ftFixedChar, ftGuid     | Size + 1      | Windows-1251 text, NUL-terminated
//   ftWideString                      | Size * 2 + 2  | uint16 byte length, then UTF-16 units
//   ftSmallint / ftWord               | 2             | int16 / uint16
//   ftInteger, ftAutoInc              | 4             | int32
//   ftLargeint                        | 8             | int64
//   ftBoolean                         | 2             | int16, 0 false, other true
//   ftFloat, ftCurrency               | 8             | double
//   ftBCD, ftFMTBcd                   | 34            | TBcd
//   ftDate                            | 4             | int32 days since 0001-01-01 (day 1)
//   ftTime                            | 4             | int32 milliseconds since midnight
//   ftDateTime                        | 8             | double milliseconds since 0001-01-01 00:00
//   ftTimeStamp                       | 16            | TSQLTimeStamp
//   ftVariant                         | sizeof(Variant) | a constructed Variant object
//   (ftBytes, ftVarBytes: blob_fields.h; blobs and composites hold no buffer)
//
// Conversions follow the platform: a kind that cannot give a type raises
// "Cannot access field '%s' as type %s"; bad text raises the kind's
// "'%s' is not a valid ... value for field '%s'"; values outside a range
// raise "%g is not a valid value for field '%s'. The allowed range is %g to %g".
#include <string>

#include "platform/db/fields.h"
#include "platform/db/sql_timestamp.h"

class TStringField : public TField {
  ZARVO_CLASS(TStringField, TField)
  explicit TStringField(TComponent* AOwner);
  Integer DataSize() const override { return Size() + 1; }
  bool FixedChar() const { return FFixedChar; }
  void SetFixedChar(bool Value);

  // "T", "t", "Y" or "y" first is True.
  bool AsBoolean() override;
  // "True"/"False", cut to the field's size.
  void SetAsBoolean(bool Value) override;
  TDateTime AsDateTime() override;
  void SetAsDateTime(TDateTime Value) override;
  double AsFloat() override;
  void SetAsFloat(double Value) override;
  Integer AsInteger() override;
  void SetAsInteger(Integer Value) override;
  Int64 AsLargeInt() override;
  void SetAsLargeInt(Int64 Value) override;
  std::string AsString() override;
  // Variant(TStringField::AsString()) (this kind's text, not an override's),
  // the text made once.
  Variant AsStringValue();
  void AppendAsString(std::string& Out) override;
  // Text longer than Size is cut to Size characters.
  void SetAsString(const std::string& Value) override;
  std::u16string AsWideString() override;
  void SetAsWideString(const std::u16string& Value) override;
  Variant AsVariant() override;

 protected:
  void CheckTypeSize(Integer Value) override;
  Integer DefaultWidth() const override { return Size(); }
  void SetVarValue(const Variant& Value) override;

 private:
  bool FFixedChar = false;
};

class TGuidField : public TStringField {
  ZARVO_CLASS(TGuidField, TStringField)
  explicit TGuidField(TComponent* AOwner);

 protected:
  void CheckTypeSize(Integer Value) override;
};

class TWideStringField : public TField {
  ZARVO_CLASS(TWideStringField, TField)
  explicit TWideStringField(TComponent* AOwner);
  Integer DataSize() const override { return Size() * 2 + 2; }
  bool AsBoolean() override;
  void SetAsBoolean(bool Value) override;
  TDateTime AsDateTime() override;
  void SetAsDateTime(TDateTime Value) override;
  double AsFloat() override;
  void SetAsFloat(double Value) override;
  Integer AsInteger() override;
  void SetAsInteger(Integer Value) override;
  Int64 AsLargeInt() override;
  void SetAsLargeInt(Int64 Value) override;
  // Characters outside Windows-1251 show as "?".
  std::string AsString() override;
  void SetAsString(const std::string& Value) override;
  std::u16string AsWideString() override;
  // Text longer than Size characters is cut.
  void SetAsWideString(const std::u16string& Value) override;
  Variant AsVariant() override;  // varOleStr

 protected:
  void CheckTypeSize(Integer Value) override;
  Integer DefaultWidth() const override { return Size(); }
  void SetVarValue(const Variant& Value) override;
};

// The base of numbers: display and edit formats (FormatFloat pictures),
// right-aligned.
class TNumericField : public TField {
  ZARVO_CLASS(TNumericField, TField)
  explicit TNumericField(TComponent* AOwner);
  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const std::string& Value) { FDisplayFormat = Value; }
  const std::string& EditFormat() const { return FEditFormat; }
  void SetEditFormat(const std::string& Value) { FEditFormat = Value; }

 protected:
  // The picture for a text: the display format for display texts, else
  // the edit format, else the display format.
  const std::string& TextFormat(bool DisplayText) const;

 private:
  std::string FDisplayFormat, FEditFormat;
};

// 32-bit integers. MinValue/MaxValue (both 0: the type's own range) bound
// what may be stored.
class TIntegerField : public TNumericField {
  ZARVO_CLASS(TIntegerField, TNumericField)
  explicit TIntegerField(TComponent* AOwner);
  Integer DataSize() const override { return 4; }
  Integer MinValue() const { return FMinValue; }
  void SetMinValue(Integer Value) { FMinValue = Value; }
  Integer MaxValue() const { return FMaxValue; }
  void SetMaxValue(Integer Value) { FMaxValue = Value; }

  double AsFloat() override;
  // Rounds half to even, as the platform's Round.
  void SetAsFloat(double Value) override;
  Integer AsInteger() override;
  void SetAsInteger(Integer Value) override;
  Int64 AsLargeInt() override;
  void SetAsLargeInt(Int64 Value) override;
  Currency AsCurrency() override;
  std::string AsString() override;
  // "" clears; other text must be an integer.
  void SetAsString(const std::string& Value) override;
  Variant AsVariant() override;

 protected:
  TIntegerField(TComponent* AOwner, TFieldType Type, Int64 MinRange, Int64 MaxRange);
  Integer DefaultWidth() const override { return 11; }
  std::string GetText(bool DisplayText) override;
  void SetVarValue(const Variant& Value) override;
  // Reads and writes the value in the kind's own width.
  virtual bool ReadValue(Int64& Value);
  virtual void WriteValue(Int64 Value);
  void CheckRange(Int64 Value) const;

 private:
  Integer FMinValue = 0, FMaxValue = 0;
  Int64 FMinRange, FMaxRange;
};

class TSmallintField : public TIntegerField {
  ZARVO_CLASS(TSmallintField, TIntegerField)
  explicit TSmallintField(TComponent* AOwner);
  Integer DataSize() const override { return 2; }

 protected:
  Integer DefaultWidth() const override { return 6; }
  bool ReadValue(Int64& Value) override;
  void WriteValue(Int64 Value) override;
};

class TWordField : public TIntegerField {
  ZARVO_CLASS(TWordField, TIntegerField)
  explicit TWordField(TComponent* AOwner);
  Integer DataSize() const override { return 2; }

 protected:
  Integer DefaultWidth() const override { return 5; }
  bool ReadValue(Int64& Value) override;
  void WriteValue(Int64 Value) override;
};

class TAutoIncField : public TIntegerField {
  ZARVO_CLASS(TAutoIncField, TIntegerField)
  explicit TAutoIncField(TComponent* AOwner);
};

// 64-bit integers; MinValue/MaxValue as for TIntegerField.
class TLargeintField : public TNumericField {
  ZARVO_CLASS(TLargeintField, TNumericField)
  explicit TLargeintField(TComponent* AOwner);
  Integer DataSize() const override { return 8; }
  Int64 MinValue() const { return FMinValue; }
  void SetMinValue(Int64 Value) { FMinValue = Value; }
  Int64 MaxValue() const { return FMaxValue; }
  void SetMaxValue(Int64 Value) { FMaxValue = Value; }

  double AsFloat() override;
  void SetAsFloat(double Value) override;
  // A value outside the 32-bit range raises the range error.
  Integer AsInteger() override;
  void SetAsInteger(Integer Value) override;
  Int64 AsLargeInt() override;
  void SetAsLargeInt(Int64 Value) override;
  Currency AsCurrency() override;
  std::string AsString() override;
  void SetAsString(const std::string& Value) override;
  Variant AsVariant() override;  // varInt64

 protected:
  Integer DefaultWidth() const override { return 15; }
  std::string GetText(bool DisplayText) override;
  void SetVarValue(const Variant& Value) override;

 private:
  Int64 FMinValue = 0, FMaxValue = 0;
};

// Doubles. With Currency the texts use the currency format. Precision
// (2..15, default 15) is the significant digits of the general text.
// MinValue/MaxValue bound the value unless both are 0.
class TFloatField : public TNumericField {
  ZARVO_CLASS(TFloatField, TNumericField)
  explicit TFloatField(TComponent* AOwner);
  Integer DataSize() const override { return 8; }
  bool Currency() const { return FCurrency; }
  void SetCurrency(bool Value) { FCurrency = Value; }
  Integer Precision() const { return FPrecision; }
  void SetPrecision(Integer Value);
  double MinValue() const { return FMinValue; }
  void SetMinValue(double Value) { FMinValue = Value; }
  double MaxValue() const { return FMaxValue; }
  void SetMaxValue(double Value) { FMaxValue = Value; }

  double AsFloat() override;
  void SetAsFloat(double Value) override;
  Integer AsInteger() override;
  void SetAsInteger(Integer Value) override;
  Int64 AsLargeInt() override;
  void SetAsLargeInt(Int64 Value) override;
  ::Currency AsCurrency() override;
  void SetAsCurrency(::Currency Value) override;
  std::string AsString() override;
  void SetAsString(const std::string& Value) override;
  Variant AsVariant() override;  // varDouble

 protected:
  TFloatField(TComponent* AOwner, TFieldType Type);
  std::string GetText(bool DisplayText) override;
  void SetVarValue(const Variant& Value) override;

 private:
  bool FCurrency = false;
  Integer FPrecision = 15;
  double FMinValue = 0, FMaxValue = 0;
};

class TCurrencyField : public TFloatField {
  ZARVO_CLASS(TCurrencyField, TFloatField)
  explicit TCurrencyField(TComponent* AOwner);
};

// Booleans. DisplayValues "yes;no" sets the texts of True and False
// (default "True;False"); text is read back by prefix, letter case ignored.
class TBooleanField : public TField {
  ZARVO_CLASS(TBooleanField, TField)
  explicit TBooleanField(TComponent* AOwner);
  Integer DataSize() const override { return 2; }
  const std::string& DisplayValues() const { return FDisplayValues; }
  void SetDisplayValues(const std::string& Value);

  bool AsBoolean() override;
  void SetAsBoolean(bool Value) override;
  Integer AsInteger() override;
  void SetAsInteger(Integer Value) override;
  std::string AsString() override;
  void SetAsString(const std::string& Value) override;
  Variant AsVariant() override;  // varBoolean

 protected:
  Integer DefaultWidth() const override;
  void SetVarValue(const Variant& Value) override;

 private:
  std::string FDisplayValues;
  std::string FTextValues[2];  // [false], [true]
};

// Date and time values; DisplayFormat is a FormatDateTime picture (empty:
// the short date and long time, the short date, or the long time).
class TDateTimeField : public TField {
  ZARVO_CLASS(TDateTimeField, TField)
  explicit TDateTimeField(TComponent* AOwner);
  Integer DataSize() const override { return 8; }
  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const std::string& Value) { FDisplayFormat = Value; }

  TDateTime AsDateTime() override;
  void SetAsDateTime(TDateTime Value) override;
  double AsFloat() override;
  void SetAsFloat(double Value) override;
  TSQLTimeStamp AsSQLTimeStamp() override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& Value) override;
  std::string AsString() override;
  void AppendAsString(std::string& Out) override;
  // "" clears; other text is read as a date, a time or both by the kind.
  void SetAsString(const std::string& Value) override;
  Variant AsVariant() override;  // varDate

 protected:
  TDateTimeField(TComponent* AOwner, TFieldType Type);
  Integer DefaultWidth() const override { return 18; }
  // The format of the text: the display format or the settings' one.
  const std::string& TextFormat(bool DisplayText) const;
  std::string GetText(bool DisplayText) override;
  void SetVarValue(const Variant& Value) override;

 private:
  std::string FDisplayFormat;
};

class TDateField : public TDateTimeField {
  ZARVO_CLASS(TDateField, TDateTimeField)
  explicit TDateField(TComponent* AOwner);
  Integer DataSize() const override { return 4; }

 protected:
  Integer DefaultWidth() const override { return 10; }
};

class TTimeField : public TDateTimeField {
  ZARVO_CLASS(TTimeField, TDateTimeField)
  explicit TTimeField(TComponent* AOwner);
  Integer DataSize() const override { return 4; }

 protected:
  Integer DefaultWidth() const override { return 10; }
};

// Timestamps held as parts. The Variant form is a date (varDate).
class TSQLTimeStampField : public TField {
  ZARVO_CLASS(TSQLTimeStampField, TField)
  explicit TSQLTimeStampField(TComponent* AOwner);
  Integer DataSize() const override { return sizeof(TSQLTimeStamp); }
  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const std::string& Value) { FDisplayFormat = Value; }

  TDateTime AsDateTime() override;
  void SetAsDateTime(TDateTime Value) override;
  double AsFloat() override;
  void SetAsFloat(double Value) override;
  TSQLTimeStamp AsSQLTimeStamp() override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& Value) override;
  std::string AsString() override;
  void SetAsString(const std::string& Value) override;
  Variant AsVariant() override;

 protected:
  Integer DefaultWidth() const override { return 20; }
  std::string GetText(bool DisplayText) override;
  void SetVarValue(const Variant& Value) override;

 private:
  std::string FDisplayFormat;
};

// Fixed-point numbers with Size decimals (0..4, default 4) whose value is a
// Currency; Precision (0: unchecked, else up to 32) bounds the digits. The
// Variant form is varCurrency.
class TBCDField : public TNumericField {
  ZARVO_CLASS(TBCDField, TNumericField)
  explicit TBCDField(TComponent* AOwner);
  Integer DataSize() const override { return sizeof(TBcd); }
  bool Currency() const { return FCurrency; }
  void SetCurrency(bool Value) { FCurrency = Value; }
  Integer Precision() const { return FPrecision; }
  void SetPrecision(Integer Value);
  ::Currency MinValue() const { return FMinValue; }
  void SetMinValue(::Currency Value) { FMinValue = Value; }
  ::Currency MaxValue() const { return FMaxValue; }
  void SetMaxValue(::Currency Value) { FMaxValue = Value; }

  ::Currency AsCurrency() override;
  void SetAsCurrency(::Currency Value) override;
  double AsFloat() override;
  void SetAsFloat(double Value) override;
  Integer AsInteger() override;
  void SetAsInteger(Integer Value) override;
  Int64 AsLargeInt() override;
  void SetAsLargeInt(Int64 Value) override;
  TBcd AsBCD() override;
  void SetAsBCD(const TBcd& Value) override;
  std::string AsString() override;
  void SetAsString(const std::string& Value) override;
  Variant AsVariant() override;

 protected:
  void CheckTypeSize(Integer Value) override;
  Integer DefaultWidth() const override;
  std::string GetText(bool DisplayText) override;
  void SetVarValue(const Variant& Value) override;

 private:
  bool FCurrency = false;
  Integer FPrecision = 0;
  ::Currency FMinValue, FMaxValue;
};

// Decimals of up to 64 digits with Size decimals (default 8) and Precision
// digits (0: unchecked); the Variant form is the decimal Variant.
class TFMTBCDField : public TNumericField {
  ZARVO_CLASS(TFMTBCDField, TNumericField)
  explicit TFMTBCDField(TComponent* AOwner);
  Integer DataSize() const override { return sizeof(TBcd); }
  bool Currency() const { return FCurrency; }
  void SetCurrency(bool Value) { FCurrency = Value; }
  Integer Precision() const { return FPrecision; }
  void SetPrecision(Integer Value);

  TBcd AsBCD() override;
  // Rounds to Size decimals; more integer digits than Precision allows
  // raise "Value of field '%s' is out of range".
  void SetAsBCD(const TBcd& Value) override;
  ::Currency AsCurrency() override;
  void SetAsCurrency(::Currency Value) override;
  double AsFloat() override;
  void SetAsFloat(double Value) override;
  Integer AsInteger() override;
  void SetAsInteger(Integer Value) override;
  Int64 AsLargeInt() override;
  void SetAsLargeInt(Int64 Value) override;
  std::string AsString() override;
  void SetAsString(const std::string& Value) override;
  Variant AsVariant() override;

 protected:
  void CheckTypeSize(Integer Value) override;
  Integer DefaultWidth() const override;
  std::string GetText(bool DisplayText) override;
  void SetVarValue(const Variant& Value) override;

 private:
  bool FCurrency = false;
  Integer FPrecision = 0;
};

// Any Variant value.
class TVariantField : public TField {
  ZARVO_CLASS(TVariantField, TField)
  explicit TVariantField(TComponent* AOwner);
  Integer DataSize() const override { return sizeof(Variant); }

  bool AsBoolean() override;
  void SetAsBoolean(bool Value) override;
  TDateTime AsDateTime() override;
  void SetAsDateTime(TDateTime Value) override;
  double AsFloat() override;
  void SetAsFloat(double Value) override;
  Integer AsInteger() override;
  void SetAsInteger(Integer Value) override;
  Int64 AsLargeInt() override;
  void SetAsLargeInt(Int64 Value) override;
  ::Currency AsCurrency() override;
  void SetAsCurrency(::Currency Value) override;
  std::string AsString() override;
  void SetAsString(const std::string& Value) override;
  std::u16string AsWideString() override;
  void SetAsWideString(const std::u16string& Value) override;
  Variant AsVariant() override;

 protected:
  void SetVarValue(const Variant& Value) override;
  void CopyData(void* Dest, const void* Source) const override;
};
