#pragma once
// TField: one column of a dataset, seen through the dataset's current
// record. A field reads and writes its value as a buffer in the field's
// data format (field_kinds.h lists them) through its dataset, and offers the
// platform's As... conversions, display and edit texts, validation and
// change events. TFields is the ordered list of a dataset's (or a composite
// field's) fields; TLookupList is the key-to-text list of a field.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/bcd.h"
#include "platform/component.h"
#include "platform/currency.h"
#include "platform/db/db_types.h"
#include "platform/variant.h"

class TDataSet;
class TField;
class TFields;
class TObjectField;
class TLookupList;
class TStrings;
struct TSQLTimeStamp;

using TFieldNotifyEvent = std::function<void(TField* Sender)>;
// Text receives the value's text; DisplayText tells display from edit text.
using TFieldGetTextEvent = std::function<void(TField* Sender, std::string& Text, bool DisplayText)>;
using TFieldSetTextEvent = std::function<void(TField* Sender, const std::string& Text)>;

class TField : public TComponent {
  ZARVO_CLASS(TField, TComponent)
  explicit TField(TComponent* AOwner);
  // Takes the field out of its dataset, closing the dataset first.
  ~TField() override;

  // ---- identity and layout -------------------------------------------------
  TDataSet* DataSet() const { return FDataSet; }
  // Moves the field into ADataSet's fields (or its parent field's); the
  // datasets involved must be closed, and the name free in the new list.
  void SetDataSet(TDataSet* ADataSet);
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& Value);
  // "Parent.Child" for the fields of composite fields, else the field name.
  std::string FullName() const;
  // The display label, or the field name when no label was set.
  std::string DisplayName() const;
  std::string DisplayLabel() const { return DisplayName(); }
  void SetDisplayLabel(const std::string& Value);
  Integer DisplayWidth() const;
  void SetDisplayWidth(Integer Value) { FDisplayWidth = Value; }
  TFieldType DataType() const { return FDataType; }
  // Bytes of the field's data buffer (0 for values kept outside the record).
  virtual Integer DataSize() const { return 0; }
  Integer Size() const { return FSize; }
  void SetSize(Integer Value);
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind Value);
  bool Calculated() const { return FFieldKind == fkCalculated; }
  void SetCalculated(bool Value) { SetFieldKind(Value ? fkCalculated : fkData); }
  bool Lookup() const { return FFieldKind == fkLookup; }
  void SetLookup(bool Value) { SetFieldKind(Value ? fkLookup : fkData); }
  // The number of the field's definition while the dataset is open (data
  // fields), 0 otherwise.
  Integer FieldNo() const { return FFieldNo; }
  // Offset of a calculated or lookup field's value in the calculated part
  // of a record buffer.
  Integer Offset() const { return FOffset; }
  // Position among the dataset's (or parent field's) fields; setting moves it.
  Integer Index() const;
  void SetIndex(Integer Value);
  TObjectField* ParentField() const { return FParentField; }
  void SetParentField(TObjectField* Value);
  virtual bool IsBlob() const { return false; }

  // ---- behaviour flags -----------------------------------------------------
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TProviderFlags ProviderFlags() const { return FProviderFlags; }
  void SetProviderFlags(TProviderFlags Value) { FProviderFlags = Value; }
  const std::string& EditMask() const { return FEditMask; }
  void SetEditMask(const std::string& Value) { FEditMask = Value; }
  const std::string& DefaultExpression() const { return FDefaultExpression; }
  void SetDefaultExpression(const std::string& Value) { FDefaultExpression = Value; }
  const std::string& Origin() const { return FOrigin; }
  void SetOrigin(const std::string& Value) { FOrigin = Value; }
  // Whether the value may be changed now: a data field that is not read-only
  // of a dataset that can be modified.
  bool CanModify();

  // ---- value -----------------------------------------------------------------
  bool IsNull();
  virtual bool AsBoolean();
  virtual void SetAsBoolean(bool Value);
  virtual Currency AsCurrency();
  virtual void SetAsCurrency(Currency Value);
  virtual TDateTime AsDateTime();
  virtual void SetAsDateTime(TDateTime Value);
  virtual double AsFloat();
  virtual void SetAsFloat(double Value);
  virtual Integer AsInteger();
  virtual void SetAsInteger(Integer Value);
  virtual Int64 AsLargeInt();
  virtual void SetAsLargeInt(Int64 Value);
  virtual std::string AsString();
  // Appends AsString's text to Out. The kinds whose text is made from a
  // buffer (strings, dates) write it there in place, without a string of
  // its own: a listing prints every cell through here.
  virtual void AppendAsString(std::string& Out);
  virtual void SetAsString(const std::string& Value);
  virtual std::u16string AsWideString();
  virtual void SetAsWideString(const std::u16string& Value);
  virtual TBcd AsBCD();
  virtual void SetAsBCD(const TBcd& Value);
  virtual TSQLTimeStamp AsSQLTimeStamp();
  virtual void SetAsSQLTimeStamp(const TSQLTimeStamp& Value);
  // The value as a Variant (Null for a null field).
  virtual Variant AsVariant();
  // Null clears the field; any other value goes to the field's typed
  // setter, and a Variant conversion error there becomes "Invalid value
  // '%s' for field '%s'" (other errors pass unchanged).
  void SetAsVariant(const Variant& Value);
  Variant Value() { return AsVariant(); }
  void SetValue(const Variant& Value) { SetAsVariant(Value); }
  // The value before the pending change, and the value the change gives.
  Variant OldValue();
  Variant NewValue();
  void SetNewValue(const Variant& Value);
  Variant CurValue();
  void Clear() { SetData(nullptr); }

  // ---- texts -----------------------------------------------------------------
  // The edit text and the display text: the kind's own text (display
  // formats apply to the display text), which an assigned OnGetText
  // receives and may replace (a handler that assigns nothing leaves it).
  std::string Text();
  std::string DisplayText();
  // OnSetText when assigned, else the kind's own text setter (AsString).
  void SetText(const std::string& Value);

  // ---- raw data ----------------------------------------------------------------
  // Copies the value in the field's data format into Buffer (which may be
  // null to ask only for null-ness); false when the value is null.
  bool GetData(void* Buffer);
  // Writes Buffer (null clears) through the dataset's rules.
  void SetData(const void* Buffer);
  // Runs OnValidate with Buffer as the value the field shows meanwhile.
  void Validate(const void* Buffer);

  // ---- descriptors and highlighting ------------------------------------------
  // The highlight mode last requested, and the request: on a field of an
  // open dataset the mode is kept and the dataset's data links hear
  // deHiliteControls with the field; otherwise nothing happens.
  Integer HiliteMode() const { return FHiliteMode; }
  void HiliteControls(Integer Mode);
  // Asks the controls bound to the field for the focus (deFocusControl).
  void FocusControl();
  // Descriptor members the server's display labels fill in.
  Byte MetaKind() const { return FMetaKind; }
  void SetMetaKind(Byte Value) { FMetaKind = Value; }
  const std::string& SortHint() const { return FSortHint; }
  void SetSortHint(const std::string& Value) { FSortHint = Value; }
  const std::string& ServerLabel() const { return FServerLabel; }
  void SetServerLabel(const std::string& Value) { FServerLabel = Value; }
  const std::string& AttributeSet() const { return FAttributeSet; }
  void SetAttributeSet(const std::string& Value) { FAttributeSet = Value; }
  // The documents' names: AttrKind is the kind code (MetaKind itself),
  // CopyFlag and AttrFullName are kept for them.
  Byte AttrKind() const { return FMetaKind; }
  void SetAttrKind(Byte Value) { FMetaKind = Value; }
  Integer CopyFlag() const { return FCopyFlag; }
  void SetCopyFlag(Integer Value) { FCopyFlag = Value; }
  const std::string& AttrFullName() const { return FAttrFullName; }
  void SetAttrFullName(const std::string& Value) { FAttrFullName = Value; }

  // ---- lookup fields -------------------------------------------------------------
  // A lookup field shows LookupResultField of the LookupDataSet record whose
  // LookupKeyFields equal this dataset's KeyFields; with LookupCache the
  // pairs come from LookupList (filled by RefreshLookupList or by hand).
  TLookupList* LookupList();
  TDataSet* LookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* Value);
  const std::string& KeyFields() const { return FKeyFields; }
  void SetKeyFields(const std::string& Value) { FKeyFields = Value; }
  const std::string& LookupKeyFields() const { return FLookupKeyFields; }
  void SetLookupKeyFields(const std::string& Value) { FLookupKeyFields = Value; }
  const std::string& LookupResultField() const { return FLookupResultField; }
  void SetLookupResultField(const std::string& Value) { FLookupResultField = Value; }
  bool LookupCache() const { return FLookupCache; }
  void SetLookupCache(bool Value) { FLookupCache = Value; }
  void RefreshLookupList();

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

 protected:
  // Kinds set their type (and default size) in their constructors.
  void SetDataType(TFieldType Value) { FDataType = Value; }
  void SetSizeQuiet(Integer Value) { FSize = Value; }
  // Refuses a size the kind cannot have ("Invalid field size").
  virtual void CheckTypeSize(Integer Value);
  virtual Integer DefaultWidth() const { return 10; }
  // The kind's edit or display text; the base gives AsString.
  virtual std::string GetText(bool DisplayText);
  // The kind's text setter; the base uses SetAsString.
  virtual void ApplyText(const std::string& Value);
  // The typed setter behind SetAsVariant (Null never reaches it).
  virtual void SetVarValue(const Variant& Value);
  // Copies a value in the field's data format (for the value under validation).
  virtual void CopyData(void* Dest, const void* Source) const;
  // "(Memo)" style text: the class name without T and Field, upper-cased
  // when the value is not null.
  std::string ClassDesc();
  [[noreturn]] void AccessError(const char* TypeName) const;
  [[noreturn]] void RangeError(double Value, double Min, double Max) const;
  // The dataset, refusing a field without one ("Field '%s' has no dataset").
  TDataSet* CheckDataSet() const;
  // GetData without a dataset (raises) or while validating (the value shown).
  [[gnu::noinline]] bool GetDataApart(void* Buffer);
  // Told when the dataset binds (opens) or releases (closes) its fields.
  virtual void Bind(bool Binding);
  // Drops any value the field keeps for the record being edited.
  virtual void FreeBuffers() {}
  // Raises unless the dataset is closed.
  void CheckInactive() const;
  // Computes a lookup field's value for the dataset's calculation buffer.
  void CalcLookupValue();
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Tells the dataset's watchers that a display property changed.
  void PropertyChanged(bool LayoutAffected);

 private:
  friend class TDataSet;
  friend class TFields;
  friend class TObjectField;

  TDataSet* FDataSet = nullptr;
  TObjectField* FParentField = nullptr;
  std::string FFieldName;
  std::string FDisplayLabel;
  Integer FDisplayWidth = 0;
  TFieldType FDataType = ftUnknown;
  Integer FSize = 0;
  TFieldKind FFieldKind = fkData;
  Integer FFieldNo = 0;
  Integer FOffset = 0;
  bool FReadOnly = false;
  bool FRequired = false;
  bool FVisible = true;
  TAlignment FAlignment = taLeftJustify;
  TProviderFlags FProviderFlags{pfInUpdate, pfInWhere};
  std::string FEditMask, FDefaultExpression, FOrigin;

  // The value under validation (OnValidate reads it instead of the record).
  bool FValidating = false;
  const void* FValueBuffer = nullptr;

  Integer FHiliteMode = 0;
  Byte FMetaKind = 0;
  Integer FCopyFlag = 0;
  std::string FSortHint, FServerLabel, FAttributeSet, FAttrFullName;

  TLookupList* FLookupList = nullptr;
  TDataSet* FLookupDataSet = nullptr;
  std::string FKeyFields, FLookupKeyFields, FLookupResultField;
  bool FLookupCache = false;
};

// The ordered fields of a dataset, or the children of a composite field.
// It owns its fields: clearing it or its death frees them.
class TFields : public TObject {
  ZARVO_CLASS(TFields, TObject)
  explicit TFields(TDataSet* ADataSet) : FDataSet(ADataSet) {}
  ~TFields() override;
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  TDataSet* DataSet() const { return FDataSet; }
  Integer Count() const { return static_cast<Integer>(FList.size()); }
  // "Field index out of range" outside 0..Count-1.
  TField* Fields(Integer Index) const;
  TField* operator[](Integer Index) const { return Fields(Index); }
  Integer IndexOf(const TField* Field) const;
  // By field name, letter case ignored (Windows-1251 letters included).
  TField* FindField(const std::string& FieldName) const;
  // The same, raising "Field '%s' not found" (with the dataset's name).
  TField* FieldByName(const std::string& FieldName) const;
  TField* FieldByNumber(Integer FieldNo) const;
  void GetFieldNames(TStrings* List) const;
  // Raises "Duplicate field name '%s'" when the name is taken, "Field name
  // missing" when it is empty.
  void CheckFieldName(const std::string& FieldName) const;
  // Frees every field.
  void Clear();
  const std::vector<TField*>& List() const { return FList; }

 private:
  friend class TField;
  friend class TDataSet;
  friend class TObjectField;
  void Add(TField* Field);
  void Remove(TField* Field);
  void Move(Integer CurIndex, Integer NewIndex);
  void Changed();

  TDataSet* FDataSet;
  TObjectField* FOwnerField = nullptr;  // set for the children of a composite field
  std::vector<TField*> FList;
};

// Keys and the values shown for them, in the order added.
class TLookupList : public TObject {
  ZARVO_CLASS(TLookupList, TObject)
  void Add(const Variant& AKey, const Variant& AValue) { FList.emplace_back(AKey, AValue); }
  void Clear() { FList.clear(); }
  Integer Count() const { return static_cast<Integer>(FList.size()); }
  const Variant& Key(Integer Index) const { return FList.at(static_cast<size_t>(Index)).first; }
  const Variant& Value(Integer Index) const { return FList.at(static_cast<size_t>(Index)).second; }
  // The value of the first entry whose key equals AKey as Variants compare
  // (the number 1 matches the key text "1"; keys that cannot be compared
  // with AKey do not match). Null for a Null key or when none matches.
  Variant ValueOfKey(const Variant& AKey) const;

 private:
  std::vector<std::pair<Variant, Variant>> FList;
};
