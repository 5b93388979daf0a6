/*
 * An in-memory table of fixed-size records, with its field layout, blobs, nested tables, cursors
 * and change log. Each record starts with a header holding a state byte and a record id, followed
 * by a null byte and value bytes per field; blob fields hold handles into the blob store instead
 * of the bytes. A change works on a copy of the caller's buffer, takes over its pending blobs,
 * goes into FRecords, is logged here and in the parent tables, and is then told to the cursors. A
 * storage index holds until Settle or CompactStorage closes gaps, while a record id stays the same
 * for every version of a record. Layout changes need an empty FRecords, so the structure is
 * settled before any row arrives.
 */
#include "packet_engine/table_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "packet_engine/cursor.h"
#include "packet_engine/engine_helpers.h"
#include "packet_engine/table_packets.h"
#include "packet_engine/type_words.h"
#include "packet_engine/value_compare.h"
#include "platform/bcd.h"
#include "platform/date_time.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant.h"

namespace {

// Records stay far below this; a descriptor asking for more is refused.
constexpr int64_t kMaxRecordSize = int64_t(64) << 20;

// Copied bytewise because the target may be unaligned: a null byte before each value puts record
// fields at arbitrary addresses.
template <class T>
void Store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// The length of a field in the record by its type code; 12289 for a code
// the table cannot hold.
int32_t FieldLength(const DSFLDDesc& d) {
  // Widened to 64 bits so that adding 1 or 2 below cannot overflow an int32_t; the range is
  // checked after the switch.
  const int64_t units1 = d.Units1;
  int64_t length;
  switch (d.FieldType) {
    case fcString:
      length = units1 + 1;
      break;
    case fcDate:
    case fcInt32:
    case fcTime:
    case fcUInt32:
      length = 4;
      break;
    case fcBlob:
      length = sizeof(TBlobSlot);
      break;
    case fcBool:
    case fcInt16:
    case fcUInt16:
      length = 2;
      break;
    case fcFloat:
    case fcTimestamp:
    case fcInt64:
    case fcUInt64:
      length = 8;
      break;
    case fcBCD:
    case fcDecimal:
      length = sizeof(TBcd);
      break;
    case fcBytes:
    case fcVarBytes:
      length = units1;
      break;
    case fcADT:
    case fcArray:
      length = 0;
      break;
    case fcNestedTable:
      length = 4;
      break;
    case fcSecondTimestamp:
      length = sizeof(TSQLTimeStamp);
      break;
    // Units1 counts bytes here, and the 2 extra bytes are the length prefix StoreValue writes.
    // Units1 = 20 gives a Length of 22, room for 10 characters.
    case fcWideString:
      length = units1 + 2;
      break;
    default:
      throw ETNDBError(errNotCapable);
  }
  // A negative Units1 is refused for every type, even where the length does not depend on it. A
  // string with Units1 = -1 would otherwise pass with length 0.
  if (units1 < 0 || length < 0 || length > kMaxRecordSize) throw ETNDBError(errNotCapable);
  return static_cast<int32_t>(length);
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// A floating-point text in the process's settings, or with "." when that
// fails (defaults come from the server in either form).
double DefaultFloat(const std::string& text) {
  double value;
  if (TryStrToFloat(text, value)) return value;
  return StrToFloat(text, InvariantFormatSettings());
}

}  // namespace

// ---- Creation -------------------------------------------------------------

TDSBase::TDSBase() : FSink(std::make_unique<TTableSink>(*this)) { InitBuiltInIndexes(FIndexes); }

std::shared_ptr<TDSBase> TDSBase::Create() { return std::shared_ptr<TDSBase>(new TDSBase()); }

// The loop runs over a copy of FCursors, since a cursor told that the table is gone may call
// DetachCursor, which edits the list. Nested tables are handed out as shared pointers and can
// outlive this one, so their raw FParent has to be cleared.
TDSBase::~TDSBase() {
  ReleaseCascadeCursors();
  FAutoIncCursors.clear();
  for (TDSCursor* cursor : std::vector<TDSCursor*>(FCursors)) cursor->TableGone();
  FCursors.clear();
  ReleaseNestedParents();
}

// Gives null both for an empty pointer and for an IDSBase of another class.
TDSBase* TDSBase::Of(const std::shared_ptr<IDSBase>& ds) { return dynamic_cast<TDSBase*>(ds.get()); }

IDSWriter& TDSBase::Sink() { return *FSink; }

// FParent is a plain pointer, not an owning one. A nested table that has since been given another
// parent keeps it.
void TDSBase::ReleaseNestedParents() {
  for (auto& nested : FNested)
    if (nested && nested->FParent == this) nested->FParent = nullptr;
}

// Leaves no fields, records, blobs, log entries or attributes. Cursors are told while the old
// structure is still in place, and records go before the blocks they may lie in.
void TDSBase::ResetStructure() {
  ReleaseCascadeCursors();
  FAutoIncCursors.clear();
  for (TDSCursor* cursor : std::vector<TDSCursor*>(FCursors)) cursor->TableStructureChanged();
  ReleaseNestedParents();
  FNested.clear();
  FFields.clear();
  FRepeatedElement.clear();
  FColumnInfos.clear();
  FColumnField.clear();
  FRecords.clear();
  FRecordBlocks.clear();
  FReleased = 0;
  FLatestValid = false;
  FBlobs.clear();
  FBlobArenas.clear();
  // Handles go on counting instead of starting again, so one from before the reset cannot name a
  // new blob. With FNextBlob at 8, FBlobFirst becomes 8 and the old handle 3 wraps past the end of
  // FBlobs.
  FBlobFirst = FNextBlob;
  FPendingBlobs.clear();
  ClearOwnEntries();
  FChangeLog.clear();
  FAttributes.clear();
  InitBuiltInIndexes(FIndexes);
  FRecordSize = kRecordHeaderSize;
  FLinkField = 0;
  FEngineLink = false;
  FNextRecordId = 0;
  FAutoIncValue = 0;
}

// Goes further than ResetStructure by restoring the logging switch and the locale. The name, the
// read-only, delta and partial flags and the calculation callback are kept by both.
void TDSBase::ResetTable() {
  ResetStructure();
  FLogChanges = true;
  FLCID = 1024;
}

TDSBase* TDSBase::NestedTableOfField(uint32_t fieldNo) const {
  for (const auto& nested : FNested)
    if (nested && static_cast<uint32_t>(nested->FFieldNoInParent) == fieldNo) return nested.get();
  return nullptr;
}

// ---- Structure --------------------------------------------------------------

int32_t TDSBase::AppendField(const DSFLDDesc& desc, uint16_t parent, bool repeatedElement, TDSBase* existingNested) {
  // Every check in this method comes before the first change to FFields, FNested or FRecordSize,
  // so a refused field leaves the layout as it was.
  if (!FRecords.empty()) throw ETNDBError(errNotApplicable);  // records have the old layout
  if (FFields.size() >= 0xFFFF) throw ETNDBError(errNotCapable);
  DSFLDDesc d = desc;
  d.Name[sizeof d.Name - 1] = '\0';
  const int32_t length = FieldLength(d);
  if (FRecordSize + int64_t(length) + 1 > kMaxRecordSize) throw ETNDBError(errNotCapable);
  const int32_t fieldNo = static_cast<int32_t>(FFields.size()) + 1;
  d.FieldID = static_cast<uint16_t>(fieldNo);
  d.ParentID = parent;
  d.Length = length;
  // The null byte comes first and the value right behind it. With FRecordSize at 20, an Int32
  // field gets NullOffset 20 and Offset 21, and the record grows to 25.
  d.NullOffset = static_cast<int32_t>(FRecordSize);
  d.Offset = static_cast<int32_t>(FRecordSize) + 1;
  if (d.FieldType == fcNestedTable) {
    // Elements after the first of an array are marked as repeated, so an array of nested tables
    // with more than one element is refused.
    if (repeatedElement) throw ETNDBError(errNotCapable);
    // A given table is only attached to this parent and field number; it is not put into FNested
    // here. NestedTableOfField finds it only if that list holds it.
    if (existingNested) {
      existingNested->FParent = this;
      existingNested->FFieldNoInParent = fieldNo;
    } else {
      auto nested = Create();
      nested->FParent = this;
      nested->FFieldNoInParent = fieldNo;
      nested->FLCID = FLCID;
      FNested.push_back(std::move(nested));
    }
  }
  FFields.push_back(d);
  FRepeatedElement.push_back(repeatedElement);
  // Only a nested table has a link field, and it holds a record id.
  if ((d.Attributes & fldAttrLinkField) && FParent && (d.FieldType == fcUInt32 || d.FieldType == fcInt32))
    FLinkField = fieldNo;
  FRecordSize += static_cast<uint32_t>(length) + 1;
  return fieldNo;
}

// The hidden link is appended as the last field, the place CopyFieldValues leaves out when asked
// to skip the link.
void TDSBase::AddHiddenLinkField() {
  AppendField(InitLinkFieldDesc(), 0, false);
  FEngineLink = true;
}

// Reads one field and everything below it from a list in which a parent stands directly before its
// children, and returns how many descriptors that took. The caller adds the result to pos to reach
// the next sibling.
size_t TDSBase::AddFieldTree(const DSFLDDesc* descs, size_t count, size_t pos, uint16_t parent, bool repeated) {
  if (pos >= count) throw ETNDBError(errPacketMismatch);
  const DSFLDDesc& d = descs[pos];
  const int32_t units1 = d.Units1;
  switch (d.FieldType) {
    case fcADT: {
      if (units1 < 0) throw ETNDBError(errNotCapable);
      const auto fieldNo = static_cast<uint16_t>(AppendField(d, parent, repeated));
      size_t consumed = 1;
      // An ADT with Units1 = 2 over two plain fields consumes 3 descriptors: its own and one for
      // each child.
      for (int32_t i = 0; i < units1; ++i) consumed += AddFieldTree(descs, count, pos + consumed, fieldNo, repeated);
      return consumed;
    }
    case fcArray: {
      if (units1 < 1) throw ETNDBError(errNotCapable);
      const auto fieldNo = static_cast<uint16_t>(AppendField(d, parent, repeated));
      size_t element = 0;
      // The list describes an array's element once, so each round reads the same position again
      // and appends another set of fields. An array of 3 integers consumes 2 descriptors but makes
      // 4 fields, of which the last two are marked repeated.
      for (int32_t i = 0; i < units1; ++i) element = AddFieldTree(descs, count, pos + 1, fieldNo, repeated || i > 0);
      return 1 + element;
    }
    case fcNestedTable: {
      AppendField(d, parent, repeated);
      const size_t fieldIndex = FFields.size() - 1;
      TDSBase& nested = *FNested.back();
      size_t consumed = 1;
      for (int32_t i = 0; i < units1; ++i) consumed += nested.AddFieldTree(descs, count, pos + consumed, 0, false);
      // Rows of a nested table find their master through the link field, so one is added when no
      // descriptor supplied it. The check has to wait until the descriptors are read, as
      // AppendField sets FLinkField along the way.
      if (!nested.FLinkField) nested.AddHiddenLinkField();
      // Replaces the descriptor's count with the number of fields really made, including the link
      // field and repeated array elements.
      FFields[fieldIndex].Units1 = static_cast<int32_t>(nested.FFields.size());
      return consumed;
    }
    default:
      AppendField(d, parent, repeated);
      return 1;
  }
}

// FieldCount counts top-level fields, not descriptors, so the length of the array is not known
// here and the largest size_t is passed as the limit. The descriptors' own Units1 values decide
// how far the list is read. A failure midway resets the table, so no half-built layout remains.
DSResult TDSBase::CreateDS(uint32_t FieldCount, const DSFLDDesc* FieldDescs, const char* Name) {
  return EngineCall([&] {
    ResetTable();
    if (Name) FName = Name;
    if (FieldCount) CheckEnginePointer(FieldDescs, "field descriptors");
    try {
      size_t pos = 0;
      for (uint32_t i = 0; i < FieldCount; ++i)
        pos += AddFieldTree(FieldDescs, std::numeric_limits<size_t>::max(), pos, 0, false);
    } catch (...) {
      ResetTable();
      throw;
    }
    return errNone;
  });
}

DSResult TDSBase::AddField(const DSFLDDesc& FieldDesc) {
  return EngineCall([&] {
    // AppendField refuses a table whose FRecords is not empty, and released slots would count
    // there until they are settled away.
    Settle();
    AddFieldTree(&FieldDesc, 1, 0, 0, false);
    return errNone;
  });
}

bool TDSBase::IsDescribed(uint32_t fieldNo) const { return !FRepeatedElement[fieldNo - 1]; }

// Lists the fields as AddFieldTree reads them, with repeated array elements left out. For a clone,
// a nested table's fields follow its own field directly; with recurse off it is listed with no
// fields.
std::vector<DSFLDDesc> TDSBase::DescriptorOutput(bool recurse, bool forClone) const {
  std::vector<DSFLDDesc> out;
  for (size_t i = 0; i < FFields.size(); ++i) {
    if (FRepeatedElement[i]) continue;
    DSFLDDesc d = FFields[i];
    // Counted afresh from FAttributes, whose Owner is a field number starting at 1; the number
    // stored with the field may be out of date.
    d.OptParameters = 0;
    for (const TAttrInfo& a : FAttributes)
      if (a.Owner == static_cast<int32_t>(i + 1)) ++d.OptParameters;
    out.push_back(d);
    if (d.FieldType == fcNestedTable && forClone) {
      TDSBase* nested = NestedTableOfField(static_cast<uint32_t>(i + 1));
      if (recurse && nested) {
        std::vector<DSFLDDesc> inner = nested->DescriptorOutput(true, true);
        // Units1 counts the nested table's own top-level fields; the fields
        // of deeper tables follow inside their nested-table field's run.
        int32_t own = 0;
        for (size_t k = 0; k < nested->FFields.size(); ++k)
          if (!nested->FRepeatedElement[k] && nested->FFields[k].ParentID == 0) ++own;
        out.back().Units1 = own;
        out.insert(out.end(), inner.begin(), inner.end());
      } else {
        out.back().Units1 = 0;
      }
    }
  }
  return out;
}

DSResult TDSBase::GetFieldDescs(DSFLDDescList& Descs) {
  return EngineCall([&] {
    Descs = DescriptorOutput(false, false);
    return errNone;
  });
}

DSResult TDSBase::GetProps(TDSTableProps& Props) {
  return EngineCall([&] {
    std::memset(&Props, 0, sizeof Props);
    // At most one byte less than the cell is copied, and the memset before it leaves the closing
    // NUL.
    std::memcpy(Props.Name, FName.data(), std::min(FName.size(), sizeof Props.Name - 1));
    // Counts described fields, so an array of 3 integers adds 2 and not 4. RecordSize still covers
    // the bytes of every element.
    Props.FieldCount = static_cast<int32_t>(DescriptorOutput(false, false).size());
    Props.RecordSize = static_cast<int32_t>(FRecordSize);
    Props.BookmarkSize = kBookmarkSize;
    Props.ReadOnly = IsReadOnly() ? -1 : 0;
    Props.IndexCount = static_cast<int32_t>(FIndexes.size());
    Props.AttributeCount = static_cast<int32_t>(FAttributes.size());
    Props.IsDelta = FIsDelta ? -1 : 0;
    Props.LCID = static_cast<int32_t>(FLCID);
    return errNone;
  });
}

DSResult TDSBase::GetIndexDescs(DSIDXDescList& Descs) {
  return EngineCall([&] {
    Descs = FIndexes;
    return errNone;
  });
}

DSResult TDSBase::CreateIndex(const DSIDXDesc* IndexDesc) {
  return EngineCall([&] { return CreateIndexDesc(FIndexes, IndexDesc, FFields, FLinkField); });
}

DSResult TDSBase::RemoveIndex(const char* Name) {
  return EngineCall([&] {
    const std::string_view name = Name ? Name : "";
    return RemoveIndexDesc(FIndexes, name, [&](const DSIDXDesc&) {
      // An index counts as in use when a cursor of this table stands on one of the same name,
      // compared without regard to case.
      for (TDSCursor* cursor : FCursors)
        if (AnsiSameText(DescName(cursor->IndexDesc().Name), name)) return true;
      return false;
    });
  });
}

// FieldID counts the fields without the link field. If the link field is number 1, FieldID 1 means
// field number 2. A number that is out of range or names no nested table still returns errNone,
// with DS left null.
DSResult TDSBase::GetEmbeddedDS(uint32_t FieldID, std::shared_ptr<IDSBase>& DS) {
  return EngineCall([&] {
    DS.reset();
    uint32_t id = 0;
    for (const DSFLDDesc& f : FFields) {
      if (f.FieldID == FLinkField) continue;
      if (++id != FieldID) continue;
      if (f.FieldType == fcNestedTable)
        if (TDSBase* nested = NestedTableOfField(f.FieldID)) DS = nested->shared_from_this();
      break;
    }
    return errNone;
  });
}

// ---- Attributes and properties -------------------------------------------------

DSResult TDSBase::GetOptParameter(uint32_t No, uint32_t FieldNo, const char*& Name, uint32_t& Type, uint32_t& Len,
                                  const void*& Value) {
  return EngineCall([&] {
    // Name is read as input only when No is 0, to look the attribute up by name; otherwise it is
    // purely an output.
    const std::string_view name = No == 0 && Name ? std::string_view(Name) : std::string_view();
    const void* value = nullptr;
    uint32_t length = 0, type = 0;
    const char* itemName = nullptr;
    if (DSResult r = GetAttrInfo(FAttributes, static_cast<int>(No), static_cast<int32_t>(FieldNo), name, value, length,
                                 type, itemName))
      return r;
    // String attributes are stored with a two-byte length in front, as AddOptParameter writes
    // them. The caller gets the text behind it, so a stored length of 5 is reported as 3.
    if (KindOfTypeWord(type) == pkString && length > 1) {
      value = static_cast<const char*>(value) + 2;
      length -= 2;
    }
    Name = itemName;
    Type = type;
    Len = length;
    Value = value;
    return errNone;
  });
}

DSResult TDSBase::AddOptParameter(uint32_t FieldNo, const char* Name, uint32_t Type, uint32_t Len, const void* Value) {
  return EngineCall([&] {
    CheckEnginePointer(Name, "attribute name");
    if (Len) CheckEnginePointer(Value, "attribute value");
    std::string bytes;
    const uint32_t kind = KindOfTypeWord(Type);
    if (kind == pkString) {
      // The length has to fit the two-byte prefix.
      if (Len > 0xFFFF) throw ETNDBError(errBadOptParam);
      const auto prefix = static_cast<uint16_t>(Len);
      bytes.assign(reinterpret_cast<const char*>(&prefix), 2);
      bytes.append(static_cast<const char*>(Value), Len);
      // The text is stored with a closing NUL, added only if the caller gave none. "ab" with Len 2
      // becomes a prefix of 2, two characters and a NUL: 5 bytes in all.
      if (Len == 0 || bytes.back() != '\0') bytes.push_back('\0');
    } else if (kind == pkBytes) {
      bytes.assign(reinterpret_cast<const char*>(&Len), 4);
      bytes.append(static_cast<const char*>(Value), Len);
    } else {
      bytes.assign(static_cast<const char*>(Value), Len);
    }
    AppendAttrInfo(FAttributes, static_cast<int32_t>(FieldNo), Name, bytes.data(), static_cast<uint32_t>(bytes.size()),
                   Type);
    return errNone;
  });
}

DSResult TDSBase::DropOptParameter(uint32_t FieldNo, const char* Name) {
  return EngineCall([&] {
    RemoveAttrInfo(FAttributes, static_cast<int32_t>(FieldNo), Name ? Name : "");
    return errNone;
  });
}

DSResult TDSBase::GetProp(int32_t Prop, void* Value) {
  return EngineCall([&] {
    // Values go out as 32 bits and flags as -1 or 0. The table object below is the exception: it
    // writes a pointer, so the caller's cell must be large enough for one.
    auto put = [&](int64_t v) {
      CheckEnginePointer(Value, "property cell");
      Store(Value, static_cast<uint32_t>(v));
      return errNone;
    };
    auto flag = [&](bool b) { return put(b ? -1 : 0); };
    switch (Prop) {
      case tpLogChanges:
        return flag(FLogChanges);
      case tpReadOnly:
        return flag(FReadOnly);
      case tpChangeCount:
        return put(FChangedRecords);
      case tpConstraints:
        return flag(FConstraints);
      case tpPartial:
        return flag(FIsPartial);
      case tpStoredRecords:
        return put(static_cast<int64_t>(RecordCount()));
      case tpAutoIncDisabled:
        return flag(FAutoIncDisabled);
      case tpIsDelta:
        return flag(FIsDelta);
      case tpExcludeMetadata:
        return flag(FExcludeMetadata);
      case tpDeltaBlobLimit:
        return put(FBlobLimit);
      case tpSavePoint:
        return put(static_cast<int64_t>(FChangeLog.size()));
      case tpMDSemantics:
        return put(FMDSemantics);
      case tpXMLStreamMode:
        return put(FXMLMode);
      case tpTableObject:
        CheckEnginePointer(Value, "property cell");
        *static_cast<TDSBase**>(Value) = this;
        return errNone;
      default:
        return errNone;  // the cell is left as it was
    }
  });
}

DSResult TDSBase::SetProp(int32_t Prop, uintptr_t Value) {
  return EngineCall([&] {
    const bool on = Value != 0;
    switch (Prop) {
      case tpLogChanges: {
        Settle();
        // Turning the log off accepts what was logged so far, so that no record keeps an inserted
        // or modified state without a log to explain it. Nested tables follow with the same
        // setting below.
        if (!on) CheckEngineResult(AcceptChanges());
        FLogChanges = on;
        for (auto& nested : FNested) CheckEngineResult(nested->SetProp(Prop, Value));
        return errNone;
      }
      case tpReadOnly:
        FReadOnly = on;
        return errNone;
      case tpConstraints:
        FConstraints = on;
        return errNone;
      case tpPartial:
        FIsPartial = on;
        return errNone;
      case tpAutoIncDisabled:
        FAutoIncDisabled = on;
        return errNone;
      case tpIsDelta:
        FIsDelta = on;
        return errNone;
      case tpExcludeMetadata:
        FExcludeMetadata = on;
        return errNone;
      case tpDeltaBlobLimit:
        FBlobLimit = static_cast<uint32_t>(Value);
        return errNone;
      case tpMDSemantics:
        FMDSemantics = static_cast<uint32_t>(Value);
        return errNone;
      case tpXMLStreamMode:
        FXMLMode = static_cast<int32_t>(Value);
        return errNone;
      case tpChangeCount:
      case tpStoredRecords:
      case tpSavePoint:
      case 17:
        return errNotCapable;
      case 13:
      case 14:
      case 15:
      case 18:
        return errNotImplemented;
      default:
        return errNone;
    }
  });
}

// The callback gets the table's own copy of a record during an insert or modify, before required
// fields are checked, so it may fill them. A failing result ends the change. Delta tables do not
// call it.
DSResult TDSBase::SetFieldCalculation(uintptr_t ClientData, TFieldCalcCallback Callback) {
  FCalcClientData = ClientData;
  FCalcCallback = Callback;
  return errNone;
}

DSResult TDSBase::GetErrorString(DSResult Code, std::string& Text) {
  return EngineCall([&] {
    // Only the low 16 bits of the code are compared, so the constraint's own message is found
    // whatever the upper bits hold.
    Text = (Code & 0xFFFF) == errConstraintFailed ? FConstraintMessage : EngineErrorText(Code);
    return errNone;
  });
}

int32_t TDSBase::CompareFieldValues(uint32_t FieldType, const void* Value1, const void* Value2, uint32_t, uint32_t) {
  TValueCompareOptions options;
  options.LCID = FLCID;
  return ::CompareFieldValues(static_cast<int32_t>(FieldType), Value1, Value2, options);
}

DSResult TDSBase::Reserved1(void*) { return errNone; }
DSResult TDSBase::Reserved2(void*) { return errNone; }
DSResult TDSBase::Reserved3(void*) { return errNone; }

DSResult TDSBase::MakeEmbedded(const std::shared_ptr<IDSBase>&, uint32_t, uint32_t, const char*) {
  return errNotImplemented;
}

// The change log's delta, undo, reconcile and refresh come with the change
// log itself.

// ---- Records --------------------------------------------------------------------

void TDSBase::InitRecordMemory(uint8_t* rec) const {
  for (const DSFLDDesc& f : FFields) rec[static_cast<size_t>(f.NullOffset)] = niUnchanged;
}

TRecordBuffer TDSBase::NewRecordBuffer() const {
  TRecordBuffer buffer(new uint8_t[FRecordSize]());
  InitRecordMemory(buffer.get());
  return buffer;
}

namespace {

// A load block of at least size bytes, owned by the list from now on.
template <class T>
T* KeepLoadBlock(std::vector<TLoadBlock<T>>& list, size_t size, bool zeroed) {
  size_t actual = 0;
  auto* block = static_cast<T*>(TakeLoadBlock(size, zeroed, &actual));
  if (!block) throw ETNDBError(errNoMemory);
  // The block gets its owner before the list grows, so it is freed if push_back throws.
  TLoadBlock<T> owned(block, TLoadBlockFree{actual});
  list.push_back(std::move(owned));
  return block;
}

}  // namespace

uint8_t* TDSBase::NewRecordMemory(size_t size, bool zeroed) { return KeepLoadBlock(FRecordBlocks, size, zeroed); }

char* TDSBase::NewBlobArena(size_t size) { return KeepLoadBlock(FBlobArenas, size, false); }

// Makes many records from a single block. The returned buffers do not free their memory;
// FRecordBlocks owns it, and a deleted record's bytes stay taken until that list is cleared.
std::vector<TRecordBuffer> TDSBase::NewRecordBlock(size_t count) {
  std::vector<TRecordBuffer> records;
  if (count == 0) return records;
  records.reserve(count);
  // Guards the product below against overflow. FRecordSize is at least the header size, so the
  // division cannot be by zero.
  if (count > SIZE_MAX / FRecordSize) throw ETNDBError(errNoMemory);
  uint8_t* block = NewRecordMemory(count * FRecordSize, true);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* rec = block + i * FRecordSize;
    InitRecordMemory(rec);
    records.emplace_back(rec, TRecordFree{false});
  }
  return records;
}

// A stored record owns its committed blobs, so it has to leave through here and not by simply
// dropping the buffer. Pending blobs belong to FPendingBlobs and are left alone.
void TDSBase::FreeRecordBuffer(TRecordBuffer buffer) {
  if (!buffer) return;
  for (const DSFLDDesc& f : FFields)
    if (f.FieldType == fcBlob) FreeBlob(Slot(buffer.get(), f).Committed);
}

// Gives the record the next id, overwriting whatever id was copied in, and returns its storage
// index. Logging and telling the cursors are left to the caller, and the id maps pick the record
// up at their next use.
uint32_t TDSBase::AddRecord(TRecordBuffer buffer) {
  SetPackedInt(buffer.get(), static_cast<int32_t>(FNextRecordId++));
  FRecords.push_back(std::move(buffer));
  return static_cast<uint32_t>(FRecords.size() - 1);
}

size_t TDSBase::RecordCount() const {
  // Only the table's own objects are ever const, so settling one is sound.
  const_cast<TDSBase*>(this)->Settle();
  return FRecords.size();
}

// Drops the slots marked rsReleased and closes the gaps, which moves storage indexes. Take an
// index after this call, not before it. While a notification is running, nothing is done and the
// slots stay.
void TDSBase::Settle() {
  if (FReleased == 0 || FSettleHeld) return;
  // Cleared first, so a call that comes back here during the removal returns at once.
  FReleased = 0;
  std::vector<bool> leaves(FRecords.size());
  for (size_t i = 0; i < FRecords.size(); ++i) leaves[i] = (FRecords[i][0] & rsReleased) != 0;
  RemoveRecordsKeepingEntries(leaves);
}

void TDSBase::SettleAll() {
  Settle();
  for (auto& nested : FNested) nested->SettleAll();
}

// Closing gaps passes over the whole table, so it waits until at least 16 slots and a quarter of
// storage are released. With 100 records that is at the 25th, with 40 records at the 16th.
void TDSBase::SettleIfDue() {
  if (FReleased >= 16 && FReleased * 4 >= FRecords.size()) Settle();
}

// The slot is marked before the cursors hear of it, and storage changes only after they have. The
// shift is -1 when the last slot goes, since that one is really erased; elsewhere the slot stays
// and no index moves.
void TDSBase::ReleaseAndNotify(uint32_t index, int32_t previousVersion, int kind) {
  StoredRecord(index)[0] = rsReleased;
  NotifyCursors(kind, static_cast<int32_t>(index), index + 1 == FRecords.size() ? -1 : 0, previousVersion);
  ReleaseStoredRecord(index, previousVersion);
}

// Expects the state byte to be rsReleased already, as Settle finds the slot by it. The last slot
// is erased at once; any other is only counted, so the indexes behind it hold.
void TDSBase::ReleaseStoredRecord(uint32_t index, int32_t previousVersion) {
  if (index + 1 == FRecords.size()) return EraseStoredRecord(index, previousVersion);
  ++FReleased;
  // The maps hold a released slot no longer; where that is not a plain
  // step back, they are built again when next asked.
  if (!FLatestValid || index >= FLatestCount) return;
  const uint8_t* rec = FRecords[index].get();
  const auto id = static_cast<uint32_t>(GetPackedInt(rec));
  const auto latest = FLatestById.find(id);
  if (latest == FLatestById.end() || latest->second != index) {
    FLatestValid = false;
    return;
  }
  // With versions of one id at 2 and 9, releasing 9 with previousVersion 2 makes 2 the latest
  // again. Without an earlier version, the id leaves both maps, provided this slot was also its
  // oldest.
  if (previousVersion >= 0) {
    latest->second = static_cast<uint32_t>(previousVersion);
  } else if (FOldestById[id] == index) {
    FLatestById.erase(latest);
    FOldestById.erase(id);
  } else {
    FLatestValid = false;
    return;
  }
  if (FLinkField > 0) {
    const auto it = FByLink.find(LoadUnaligned<uint32_t>(rec + Field(static_cast<uint32_t>(FLinkField)).Offset));
    const auto place = it == FByLink.end() ? std::vector<uint32_t>::iterator()
                                           : std::find(it->second.begin(), it->second.end(), index);
    if (it == FByLink.end() || place == it->second.end()) {
      FLatestValid = false;
      return;
    }
    it->second.erase(place);
    if (it->second.empty()) FByLink.erase(it);
  }
}

// Extends the maps over the records added since the last call, so appending rows one by one does
// not mean rebuilding. Code that moves indexes or changes a link value has to clear FLatestValid
// or adjust the maps itself.
void TDSBase::CatchUpIdMaps() const {
  if (!FLatestValid) {
    FLatestById.clear();
    FOldestById.clear();
    FByLink.clear();
    FLatestCount = 0;
    FLatestValid = true;
  }
  const DSFLDDesc* link = FLinkField > 0 ? &Field(static_cast<uint32_t>(FLinkField)) : nullptr;
  for (; FLatestCount < FRecords.size(); ++FLatestCount) {
    const uint8_t* rec = FRecords[FLatestCount].get();
    if (rec[0] & rsReleased) continue;
    const auto id = static_cast<uint32_t>(GetPackedInt(rec));
    const auto index = static_cast<uint32_t>(FLatestCount);
    // A later record with the same id overwrites the latest index, while emplace keeps the first
    // as the oldest. An id at 2 and 9 ends with latest 9 and oldest 2.
    FLatestById[id] = index;
    FOldestById.emplace(id, index);
    if (link) FByLink[LoadUnaligned<uint32_t>(rec + link->Offset)].push_back(index);
  }
}

// Old versions and deleted rows are in the list too, since only released slots are skipped;
// callers have to look at the state byte. The indexes are a copy in rising order.
std::vector<uint32_t> TDSBase::RecordsLinkedTo(uint32_t masterId) const {
  CatchUpIdMaps();
  const auto it = FByLink.find(masterId);
  return it == FByLink.end() ? std::vector<uint32_t>() : it->second;
}

int32_t TDSBase::LatestIndexOf(uint32_t recordId) const {
  CatchUpIdMaps();
  const auto it = FLatestById.find(recordId);
  return it == FLatestById.end() ? -1 : static_cast<int32_t>(it->second);
}

int32_t TDSBase::OldestVersionOf(uint32_t recordId) const {
  CatchUpIdMaps();
  const auto it = FOldestById.find(recordId);
  return it == FOldestById.end() ? -1 : static_cast<int32_t>(it->second);
}

void TDSBase::AttachCursor(TDSCursor* cursor) {
  if (std::find(FCursors.begin(), FCursors.end(), cursor) == FCursors.end()) FCursors.push_back(cursor);
}

void TDSBase::DetachCursor(TDSCursor* cursor) {
  FCursors.erase(std::remove(FCursors.begin(), FCursors.end(), cursor), FCursors.end());
}

// The hold is a counter because a cursor's owner may cause another notification from within this
// one. Callers below pass kind 1 for a new or changed-state record, 2 for a modification, 3 for a
// removal, 4 after accepting and 0 after a reset.
void TDSBase::NotifyCursors(int kind, int32_t index, int32_t shift, int32_t newIndex) {
  // A cursor's owner told of the change cannot settle storage under the
  // cursors not told yet.
  ++FSettleHeld;
  try {
    for (TDSCursor* cursor : std::vector<TDSCursor*>(FCursors)) cursor->TableChanged(kind, index, shift, newIndex);
  } catch (...) {
    --FSettleHeld;
    throw;
  }
  --FSettleHeld;
}

// ---- Blob store ----------------------------------------------------------------

TBlobSlot TDSBase::Slot(const uint8_t* rec, const DSFLDDesc& field) const {
  return LoadUnaligned<TBlobSlot>(rec + field.Offset);
}

void TDSBase::SetSlot(uint8_t* rec, const DSFLDDesc& field, const TBlobSlot& slot) const {
  Store(rec + field.Offset, slot);
}

// A blob's place in FBlobs is its handle minus FBlobFirst, so each new entry must go with one step
// of FNextBlob. Handle 0 stands for no blob.
uint32_t TDSBase::NewBlob(std::string data) {
  if (FNextBlob == 0) throw ETNDBError(errNoMemory);  // every handle of this table was used
  TBlob blob;
  blob.Own = std::move(data);
  blob.Live = true;
  FBlobs.push_back(std::move(blob));
  return FNextBlob++;
}

// The bytes are not copied: they have to stay in place as long as the blob, which is why Reset
// keeps the arenas while a live blob points into one.
uint32_t TDSBase::NewArenaBlob(const char* bytes, uint32_t size) {
  if (FNextBlob == 0) throw ETNDBError(errNoMemory);
  TBlob& blob = FBlobs.emplace_back();
  blob.Arena = bytes;
  blob.Size = size;
  blob.Live = true;
  return FNextBlob++;
}

TDSBase::TBlob& TDSBase::BlobEntry(uint32_t handle) {
  const uint32_t index = handle - FBlobFirst;  // a handle below the first wraps past the end
  if (index >= FBlobs.size() || !FBlobs[index].Live) throw EEngineFault("Access violation: blob value");
  return FBlobs[index];
}

std::string_view TDSBase::BlobData(uint32_t handle) const {
  return const_cast<TDSBase*>(this)->BlobEntry(handle).Bytes();
}

// A value lying in an arena is first copied into the blob's own string, so writing leaves the
// arena as it was.
char* TDSBase::WritableBlob(uint32_t handle) {
  TBlob& blob = BlobEntry(handle);
  if (blob.Arena) {
    blob.Own.assign(blob.Arena, blob.Size);
    blob.Arena = nullptr;
  }
  return blob.Own.data();
}

// The entry is emptied but not removed, because later handles depend on its place. Zero, an
// unknown handle and a second call do nothing, whereas BlobEntry throws for them.
void TDSBase::FreeBlob(uint32_t handle) {
  const uint32_t index = handle - FBlobFirst;
  if (handle == 0 || index >= FBlobs.size()) return;
  FBlobs[index] = TBlob{};
}

// Succeeds once per handle: whoever gets true owns the blob from then on and has to commit or free
// it.
bool TDSBase::TakePending(uint32_t handle) {
  return FPendingBlobs.erase(handle) != 0;
}

// A pending value hides the committed one. The length is returned with its not-fetched flag, while
// the view's size leaves the flag out. The view points into the blob store and ends with the blob.
std::string_view TDSBase::SlotValue(const TBlobSlot& slot, int32_t& length) const {
  const bool pending = slot.HasPending != 0;
  length = pending ? slot.PendingLen : slot.CommittedLen;
  const uint32_t handle = pending ? slot.Pending : slot.Committed;
  const size_t size = static_cast<uint32_t>(length) & ~kBlobNotFetched;
  if (size == 0) return {};
  const std::string_view data = BlobData(handle);
  if (data.size() < size) throw EEngineFault("Access violation: blob value");
  return data.substr(0, size);
}

// Frees the values written to buffers that no record took. Values already committed have left the
// set and stay.
DSResult TDSBase::ReleaseBlobs(uint32_t) {
  for (uint32_t handle : FPendingBlobs) FreeBlob(handle);
  FPendingBlobs.clear();
  return errNone;
}

// Makes the buffer's pending blob values its committed ones, taking ownership out of
// FPendingBlobs. A slot with HasPending set and a Pending of 0 was emptied, so its old value is
// freed and nothing takes its place.
void TDSBase::CommitBlobs(uint8_t* buffer, bool clearNested) {
  for (const DSFLDDesc& f : FFields) {
    if (f.FieldType == fcNestedTable && clearNested) buffer[f.NullOffset] = niPresent;
    if (f.FieldType != fcBlob) continue;
    TBlobSlot slot = Slot(buffer, f);
    if (!slot.HasPending) continue;
    // Inserting the same buffer twice shows the case: the first insert takes the pending handle as
    // its committed blob, and the second then finds it gone from the set.
    if (slot.Pending && !TakePending(slot.Pending)) {
      // The pending value went into another record already: this record
      // gets a copy of its own.
      slot.Pending = NewBlob(std::string(BlobData(slot.Pending)));
    }
    FreeBlob(slot.Committed);
    slot.Committed = slot.Pending;
    slot.CommittedLen = slot.PendingLen;
    slot.Pending = 0;
    slot.PendingLen = 0;
    slot.HasPending = 0;
    SetSlot(buffer, f, slot);
  }
}

// A pending value is carried over alone, without the source's committed handle, since two records
// owning one handle would both free it. A committed value is copied into a new blob of this table.
void TDSBase::CopyBlobSlot(const TDSBase& sourceTable, const uint8_t* source, uint8_t* target, const DSFLDDesc& sf,
                           const DSFLDDesc& tf) {
  const TBlobSlot s = sourceTable.Slot(source, sf);
  TBlobSlot t = Slot(target, tf);
  if (s.HasPending) {
    t = s;
    t.CommittedLen = 0;
    t.Committed = 0;
    const size_t size = static_cast<uint32_t>(s.PendingLen) & ~kBlobNotFetched;
    // Handles mean something only in the table that made them. Within one table the pending handle
    // is shared and CommitBlobs settles who gets it; across tables the bytes are copied and
    // registered as pending here.
    if (&sourceTable != this && s.Pending) {
      t.Pending = NewBlob(size ? std::string(sourceTable.BlobData(s.Pending).substr(0, size)) : std::string());
      FPendingBlobs.insert(t.Pending);
    }
  } else {
    const size_t size = static_cast<uint32_t>(s.CommittedLen) & ~kBlobNotFetched;
    std::string data;
    if (size) {
      const std::string_view from = sourceTable.BlobData(s.Committed);
      if (from.size() < size) throw EEngineFault("Access violation: blob value");
      data.assign(from.substr(0, size));
    }
    FreeBlob(t.Committed);
    t.Committed = size ? NewBlob(std::move(data)) : 0;
    t.CommittedLen = s.CommittedLen;
  }
  SetSlot(target, tf, t);
}

// The null byte is copied even when the value is not. A blob target takes its value from a blob
// source only; other types copy the shorter length and zero the rest, so 6 bytes into 11 leaves 5
// zero bytes.
void TDSBase::CopyFieldValue(const TDSBase& sourceTable, const DSFLDDesc& sf, const DSFLDDesc& tf,
                             const uint8_t* source, uint8_t* target) {
  target[tf.NullOffset] = source[sf.NullOffset];
  if (tf.FieldType == fcBlob && sf.FieldType == fcBlob) return CopyBlobSlot(sourceTable, source, target, sf, tf);
  if (tf.FieldType == fcBlob) return;
  const size_t n = static_cast<size_t>(std::min(sf.Length, tf.Length));
  std::memcpy(target + tf.Offset, source + sf.Offset, n);
  if (static_cast<size_t>(tf.Length) > n) std::memset(target + tf.Offset + n, 0, tf.Length - n);
}

// The header comes along, state and record id included. InsertRecordBuffer and ModifyRecordBuffer
// therefore set the id again afterwards.
void TDSBase::CopyRecord(const TDSBase& sourceTable, const uint8_t* source, uint8_t* target) {
  std::memcpy(target, source, kRecordHeaderSize);
  CopyFieldValues(sourceTable, target, source, false, false);
}

// Fields are paired by position, not by name, up to the shorter of the two lists. With skipLink a
// nested table keeps its last field, where the engine puts its hidden link. With skipUnchanged,
// fields marked niUnchanged in the source keep the target's value.
void TDSBase::CopyFieldValues(const TDSBase& sourceTable, uint8_t* target, const uint8_t* source, bool skipLink,
                              bool skipUnchanged) {
  const size_t n = std::min(FFields.size(), sourceTable.FFields.size());
  for (size_t i = 0; i < n; ++i) {
    const DSFLDDesc& sf = sourceTable.FFields[i];
    const DSFLDDesc& tf = FFields[i];
    if (skipLink && FParent && i + 1 == FFields.size()) continue;
    if (skipUnchanged && source[sf.NullOffset] == niUnchanged) continue;
    CopyFieldValue(sourceTable, sf, tf, source, target);
  }
}

// ---- Field values ----------------------------------------------------------------

uint8_t* TDSBase::CheckedRecord(uint8_t* recBuf, uint32_t recNo) const {
  if (recBuf) return recBuf;
  return StoredRecord(recNo);
}

// A composite field has to count as present as soon as one field inside it has a value. The climb
// ends at ParentID 0, which marks a top-level field.
void TDSBase::MarkParentsPresent(uint8_t* rec, uint32_t fieldNo) {
  for (uint32_t p = Field(fieldNo).ParentID; p != 0; p = Field(p).ParentID) rec[Field(p).NullOffset] = niPresent;
}

// Works from the innermost parent outwards, because each level is judged by the null bytes of the
// level below it. One present child is enough to keep a parent present.
void TDSBase::RecomputeParents(uint8_t* rec, uint32_t fieldNo) {
  for (uint32_t p = Field(fieldNo).ParentID; p != 0; p = Field(p).ParentID) {
    bool allBlank = true;
    for (const DSFLDDesc& f : FFields)
      if (f.ParentID == p && rec[f.NullOffset] == niPresent) allBlank = false;
    rec[Field(p).NullOffset] = allBlank ? niBlank : niPresent;
  }
}

// Blanking a blob leaves an empty pending value, so the committed one stays until CommitBlobs
// drops it. A composite field passes a nonzero value down to its children.
void TDSBase::SetBlank(uint8_t* rec, uint32_t fieldNo, uint8_t value) {
  const DSFLDDesc& field = Field(fieldNo);
  if (field.FieldType == fcBlob && value != 0) {
    TBlobSlot slot = Slot(rec, field);
    if (slot.HasPending && slot.Pending && TakePending(slot.Pending)) FreeBlob(slot.Pending);
    slot.Pending = 0;
    slot.PendingLen = 0;
    slot.HasPending = 1;
    SetSlot(rec, field, slot);
  }
  rec[field.NullOffset] = value;
  if ((field.FieldType == fcADT || field.FieldType == fcArray) && value != 0)
    for (const DSFLDDesc& f : FFields)
      if (f.ParentID == fieldNo) SetBlank(rec, f.FieldID, value);
  RecomputeParents(rec, fieldNo);
}

// A len of the largest size_t means the data tells its own length: strings end at a NUL, wide
// strings start with a byte count, and other types use the field's length, so that many bytes must
// be readable. Unused bytes are zeroed.
void TDSBase::StoreValue(uint8_t* rec, const DSFLDDesc& field, const void* data, size_t len) {
  uint8_t* p = rec + field.Offset;
  const auto fieldLen = static_cast<size_t>(field.Length);
  if (!data) len = 0;  // an empty value
  static const char nothing[2] = {};
  if (!data) data = nothing;
  switch (field.FieldType) {
    case fcString: {
      // At most the width, and a NUL.
      const size_t width = fieldLen - 1;
      const size_t n = strnlen(static_cast<const char*>(data), std::min(len, width));
      std::memcpy(p, data, n);
      std::memset(p + n, 0, fieldLen - n);
      break;
    }
    case fcWideString: {
      // A byte-length prefix and as many characters as the slot holds.
      const size_t room = (fieldLen - 2) / 2;
      size_t chars;
      const uint8_t* text;
      if (len == std::numeric_limits<size_t>::max()) {
        chars = LoadUnaligned<uint16_t>(data) / 2u;
        text = static_cast<const uint8_t*>(data) + 2;
      } else {
        chars = len / 2;
        text = static_cast<const uint8_t*>(data);
      }
      // 0x7FFF characters are 65534 bytes, the most an even count in the two-byte prefix can hold.
      // In a field of Length 22, 30 bytes of text are cut to 10 characters with a prefix of 20.
      chars = std::min({chars, room, size_t(0x7FFF)});
      Store(p, static_cast<uint16_t>(chars * 2));
      std::memcpy(p + 2, text, chars * 2);
      std::memset(p + 2 + chars * 2, 0, fieldLen - 2 - chars * 2);
      break;
    }
    case fcADT:
    case fcArray:
      break;
    default: {
      // A fixed-size value is copied at most at the field's length; the
      // usual whole numbers, dates and flags in one move of their size.
      if (len >= fieldLen && (fieldLen == 8 || fieldLen == 4 || fieldLen == 2)) {
        if (fieldLen == 8)
          std::memcpy(p, data, 8);
        else if (fieldLen == 4)
          std::memcpy(p, data, 4);
        else
          std::memcpy(p, data, 2);
        break;
      }
      const size_t n = std::min(len, fieldLen);
      std::memcpy(p, data, n);
      std::memset(p + n, 0, fieldLen - n);
      break;
    }
  }
  rec[field.NullOffset] = niPresent;
  if (field.ParentID != 0) MarkParentsPresent(rec, field.FieldID);
}

DSResult TDSBase::PutField(uint8_t* RecBuf, uint32_t FieldNo, const void* FieldBuf) {
  return EngineCall([&] {
    CheckEnginePointer(RecBuf, "record buffer");
    const DSFLDDesc& field = Field(FieldNo);
    // Blob fields hold a slot with handles, which raw bytes would overwrite; PutBlob is the way in
    // for them.
    if (field.FieldType == fcBlob) return errInvalidModify;
    if (!FieldBuf)
      SetBlank(RecBuf, FieldNo, niBlank);
    else
      StoreValue(RecBuf, field, FieldBuf, std::numeric_limits<size_t>::max());
    return errNone;
  });
}

DSResult TDSBase::PutBlank(uint8_t* RecBuf, uint32_t RecNo, uint32_t FieldNo, uint32_t BlankValue) {
  return EngineCall([&] {
    SetBlank(CheckedRecord(RecBuf, RecNo), FieldNo, static_cast<uint8_t>(BlankValue));
    return errNone;
  });
}

// Len is cut to what is there: a 10-byte value read at Offset 8 with Len 5 gives 2 bytes, and an
// offset past the end gives 0 without an error.
DSResult TDSBase::GetBlob(const uint8_t* RecBuf, uint32_t FieldNo, uint32_t Offset, void* Buf, uint32_t& Len) {
  return EngineCall([&] {
    CheckEnginePointer(RecBuf, "record buffer");
    const DSFLDDesc& field = Field(FieldNo);
    if (field.FieldType != fcBlob) return errInvalidFieldType;
    const TBlobSlot slot = Slot(RecBuf, field);
    if (slot.CommittedLen < 0) return errBlobNotFetched;
    int32_t length;
    const std::string_view value = SlotValue(slot, length);
    const size_t available = Offset < value.size() ? value.size() - Offset : 0;
    if (Len > available) Len = static_cast<uint32_t>(available);
    if (Len) {
      CheckEnginePointer(Buf, "blob buffer");
      std::memcpy(Buf, value.data() + Offset, Len);
    }
    return errNone;
  });
}

// Sets the whole value as pending; the offset argument is not used. The stored record sees nothing
// of it until the buffer is inserted or used to modify a record.
DSResult TDSBase::PutBlob(uint8_t* RecBuf, uint32_t FieldNo, uint32_t, const void* Buf, uint32_t Len) {
  return EngineCall([&] {
    CheckEnginePointer(RecBuf, "record buffer");
    const DSFLDDesc& field = Field(FieldNo);
    if (field.FieldType != fcBlob) return errInvalidFieldType;
    if (field.Attributes & fldAttrReadOnly) return errFieldReadOnly;
    TBlobSlot slot = Slot(RecBuf, field);
    if (slot.CommittedLen < 0) return errBlobNotFetched;
    const bool notFetched = (Len & kBlobNotFetched) != 0;
    const uint32_t size = Len & ~kBlobNotFetched;
    if (size) CheckEnginePointer(Buf, "blob value");
    // A pending blob of the same size is overwritten in place, but only while it is still in
    // FPendingBlobs. After a commit the same handle belongs to a stored record, whose value would
    // change without a log entry.
    const bool reuse = slot.HasPending && slot.Pending && static_cast<uint32_t>(slot.PendingLen) == size &&
                       FPendingBlobs.count(slot.Pending) != 0;
    if (reuse) {
      std::memcpy(WritableBlob(slot.Pending), Buf, size);
    } else {
      // The new blob is made before the old one is freed, so if there is no memory for it the slot
      // keeps its former value.
      const uint32_t fresh = size ? NewBlob(std::string(static_cast<const char*>(Buf), size)) : 0;
      if (fresh) FPendingBlobs.insert(fresh);
      if (slot.HasPending && slot.Pending && TakePending(slot.Pending)) FreeBlob(slot.Pending);
      slot.Pending = fresh;
    }
    slot.PendingLen = static_cast<int32_t>(notFetched ? kBlobNotFetched : size);
    slot.HasPending = 1;
    SetSlot(RecBuf, field, slot);
    if (size) {
      RecBuf[field.NullOffset] = niPresent;
      MarkParentsPresent(RecBuf, FieldNo);
    } else {
      RecBuf[field.NullOffset] = niBlank;
      RecomputeParents(RecBuf, FieldNo);
    }
    return errNone;
  });
}

// RecBuf must have room for FRecordSize bytes. Blob handles it held are overwritten, not freed;
// pending ones stay in the set until ReleaseBlobs.
DSResult TDSBase::InitRecord(uint8_t* RecBuf) {
  return EngineCall([&] {
    CheckEnginePointer(RecBuf, "record buffer");
    std::memset(RecBuf, 0, FRecordSize);
    for (const DSFLDDesc& f : FFields) RecBuf[f.NullOffset] = niUnchanged;
    ApplyDefaults(RecBuf);
    return errNone;
  });
}

// Fills fields from their default attributes, stored as text. A default that cannot be converted
// throws, so InitRecord fails instead of leaving the field empty.
void TDSBase::ApplyDefaults(uint8_t* rec) {
  for (const TAttrInfo& a : FAttributes) {
    if (a.Owner <= 0 || static_cast<size_t>(a.Owner) > FFields.size()) continue;
    if (CompareIgnoringBlanks(a.Name.c_str(), "NFDEFAULT_X2") != 0) continue;
    const DSFLDDesc& field = FFields[static_cast<size_t>(a.Owner) - 1];
    // The value starts with the two-byte length AddOptParameter puts there, and the text ends at
    // the first NUL.
    std::string text = a.Value.size() > 2 ? a.Value.substr(2) : std::string();
    if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    // One pair of enclosing quotes is taken off, so 'abc' is stored as abc. A single quote
    // character alone stays, as the length must be at least 2.
    if ((field.FieldType == fcString || field.FieldType == fcWideString) && text.size() >= 2 && text.front() == '\'' &&
        text.back() == '\'')
      text = text.substr(1, text.size() - 2);
    switch (field.FieldType) {
      case fcDate: {
        const TTimeStamp ts = DateTimeToTimeStamp(DefaultFloat(text));
        StoreValue(rec, field, &ts.Date, 4);
        break;
      }
      case fcTime: {
        const TTimeStamp ts = DateTimeToTimeStamp(DefaultFloat(text));
        StoreValue(rec, field, &ts.Time, 4);
        break;
      }
      case fcTimestamp: {
        const double ms = TimeStampToMSecs(DateTimeToTimeStamp(DefaultFloat(text)));
        StoreValue(rec, field, &ms, 8);
        break;
      }
      case fcInt16: {
        const int32_t v = StrToInt(text);
        // StrToInt accepts 32 bits, so the narrower range is checked by hand: 40000 is refused
        // here but accepted for fcUInt16.
        if (v < INT16_MIN || v > INT16_MAX) throw EConvertError("'" + text + "' is not a valid integer value");
        const auto s = static_cast<int16_t>(v);
        StoreValue(rec, field, &s, 2);
        break;
      }
      case fcUInt16: {
        const int32_t v = StrToInt(text);
        if (v < 0 || v > UINT16_MAX) throw EConvertError("'" + text + "' is not a valid integer value");
        const auto s = static_cast<uint16_t>(v);
        StoreValue(rec, field, &s, 2);
        break;
      }
      case fcInt32: {
        const int32_t v = StrToInt(text);
        StoreValue(rec, field, &v, 4);
        break;
      }
      case fcUInt32: {
        // Values of 2^31 and above are unsigned values too.
        const int64_t v = StrToInt64(text);
        if (v < 0 || v > int64_t(UINT32_MAX)) throw EConvertError("'" + text + "' is not a valid integer value");
        const auto u = static_cast<uint32_t>(v);
        StoreValue(rec, field, &u, 4);
        break;
      }
      case fcInt64:
      case fcUInt64: {
        const int64_t v = StrToInt64(text);
        StoreValue(rec, field, &v, 8);
        break;
      }
      case fcBCD:
      case fcDecimal: {
        TBcd bcd;
        // Tried with the process's settings first, then with a point as the decimal separator, as
        // DefaultFloat does.
        if (!TryStrToBcd(text, bcd)) bcd = StrToBcd(text, '.');
        StoreValue(rec, field, &bcd, sizeof bcd);
        break;
      }
      case fcWideString: {
        const std::u16string wide = AnsiToWide(text);
        // The length is in bytes and the text has no prefix of its own; StoreValue adds it.
        StoreValue(rec, field, wide.data(), wide.size() * 2);
        break;
      }
      case fcString:
        StoreValue(rec, field, text.data(), text.size());
        break;
      case fcBool: {
        // Read as the platform reads a Boolean from text: True or False in
        // any case, or a number (0 false, any other true).
        bool value;
        try {
          value = Variant(std::string(Trimmed(text))).AsBoolean();
        } catch (const EVariantError&) {
          throw EConvertError("'" + text + "' is not a valid boolean value");
        }
        // True is stored as -1, all 16 bits set.
        const int16_t b = value ? -1 : 0;
        StoreValue(rec, field, &b, 2);
        break;
      }
      case fcFloat: {
        const double d = DefaultFloat(text);
        StoreValue(rec, field, &d, 8);
        break;
      }
      default:
        SetBlank(rec, field.FieldID, niBlank);
        break;
    }
  }
}

// ---- Comparison, checks, automatic numbers ------------------------------------------

bool TDSBase::RecordsEqual(uint8_t* a, const uint8_t* b, bool test) {
  // With test on, nothing is written and the first difference ends the comparison. With test off,
  // all fields are compared and the equal ones are marked niUnchanged in a, leaving only the
  // differences marked as values.
  bool equal = true;
  TValueCompareOptions options;
  options.LCID = FLCID;
  for (const DSFLDDesc& f : FFields) {
    bool same;
    switch (f.FieldType) {
      case fcADT:
      case fcArray:
        // Composite fields count as different here, so a record with one never compares as equal
        // and ModifyRecordBuffer stores it anew.
        same = false;
        break;
      case fcNestedTable:
        // Nested rows live in their own table, so they do not make a record differ in a test. In
        // the marking mode the field keeps its null byte.
        same = test;
        break;
      case fcBlob: {
        const TBlobSlot sa = Slot(a, f), sb = Slot(b, f);
        int32_t la, lb;
        // A value that was not fetched cannot be compared, so it counts as different.
        if (sa.CommittedLen < 0 || sb.CommittedLen < 0) {
          same = false;
          break;
        }
        const bool pa = a[f.NullOffset] == niPresent, pb = b[f.NullOffset] == niPresent;
        if (pa != pb) {
          same = false;
          break;
        }
        const std::string_view va = SlotValue(sa, la), vb = SlotValue(sb, lb);
        same = !pa || (la == lb && va == vb);
        break;
      }
      default: {
        const uint8_t* va = a[f.NullOffset] == niPresent ? a + f.Offset : nullptr;
        const uint8_t* vb = b[f.NullOffset] == niPresent ? b + f.Offset : nullptr;
        same = ::CompareFieldValues(f.FieldType, va, vb, options, static_cast<size_t>(f.Length)) == 0;
        break;
      }
    }
    if (!same) {
      if (test) return false;
      equal = false;
    } else if (!test) {
      a[f.NullOffset] = niUnchanged;
    }
  }
  return equal;
}

// The internal cursor is sorted downwards on the field, so its first record holds the largest
// number. It is made at the first request and kept for the next.
int32_t TDSBase::NextAutoIncNumber(uint32_t fieldNo) {
  auto& cursor = FAutoIncCursors[fieldNo];
  if (!cursor) {
    cursor = std::make_unique<TDSCursor>();
    cursor->AttachInternal(this);
    const uint32_t fields[] = {fieldNo}, descending[] = {1};
    CheckEngineResult(cursor->SortOnFields(1, fields, descending, nullptr));
  }
  // With the counter at 5 and 12 as the largest stored number the result is 13; with 3 as the
  // largest it is 6. The sum is made in 64 bits, so reaching the limit is noticed below instead of
  // overflowing. The counter is shared by the table's automatic fields.
  int64_t next = int64_t(FAutoIncValue) + 1;
  const DSFLDDesc& field = Field(fieldNo);
  if (cursor->OrderCount()) {
    const uint8_t* rec = FRecords[cursor->OrderAt(0)].get();
    if (rec[field.NullOffset] == niPresent) {
      // A number already given is never given again.
      next = std::max(next, int64_t(LoadUnaligned<int32_t>(rec + field.Offset)) + 1);
    }
  }
  if (next > INT32_MAX) throw ETNDBError(errNotCapable);
  FAutoIncValue = static_cast<int32_t>(next);
  return FAutoIncValue;
}

void TDSBase::CheckRequiredAndAutoInc(uint8_t* buffer, bool assignNumbers) {
  for (const DSFLDDesc& f : FFields) {
    const uint8_t indicator = buffer[f.NullOffset];
    // A field nobody touched (niUnchanged) has as little a value as a blank one, so both get a
    // number or fail the required check.
    if (indicator != niBlank && indicator != niUnchanged) continue;
    if (assignNumbers && f.SubType == stAutoinc && f.FieldType == fcInt32) {
      const int32_t number = NextAutoIncNumber(f.FieldID);
      StoreValue(buffer, f, &number, 4);
    } else if (f.Attributes & fldAttrRequired) {
      throw ETNDBError(errFieldRequired);
    }
  }
}

// ---- Record changes -------------------------------------------------------------

void TDSBase::LogChange(uint8_t kind, uint32_t a, uint32_t b, uint8_t prior) {
  if (!FLogChanges) return;
  uint32_t master = 0;
  bool marked = false;
  if (FParent && FLinkField && b < FRecords.size()) {
    const DSFLDDesc& link = Field(static_cast<uint32_t>(FLinkField));
    const uint32_t id = LoadUnaligned<uint32_t>(FRecords[b].get() + link.Offset);
    // A change to a nested row is also a modification of its master, and of that one's master in
    // turn. The recursion runs first, so the master's entry stands before this one in the shared
    // logs. Its two indexes are equal, since no new version is made.
    if (const int32_t i = FParent->LatestIndexOf(id); i >= 0) {
      master = static_cast<uint32_t>(i);
      marked = true;
      FParent->LogChange(rsModified, master, master);
    }
  }
  auto entry = std::make_unique<TChangeEntry>();
  entry->A = a;
  entry->B = b;
  entry->Kind = static_cast<uint8_t>(kind & (rsDeleted | rsInserted | rsModified));
  entry->Master = master;
  entry->Prior = static_cast<uint8_t>(prior & (rsInserted | rsModified));
  entry->Marked = marked;
  entry->RecordId = b < FRecords.size() ? static_cast<uint32_t>(GetPackedInt(FRecords[b].get())) : 0;
  // Counts records, not entries: a record changed three times adds one.
  if (FEntriesPerRecord[b]++ == 0) ++FChangedRecords;
  FEntriesById[entry->RecordId].push_back(entry.get());
  // The logs of this table and its parents, like FEntriesById, hold plain pointers to the entry,
  // and only FOwnEntries owns it. Items must leave the parents' logs before the own entries are
  // cleared.
  for (TDSBase* t = this; t; t = t->FParent) t->FChangeLog.push_back({this, entry.get()});
  FOwnEntries.push_back(std::move(entry));
}

// Works on a copy, so calculated values and automatic numbers do not show in the caller's buffer.
// The buffer's pending blobs, however, pass to the new record.
int32_t TDSBase::InsertRecordBuffer(const uint8_t* buffer, bool commitNested) {
  CheckEnginePointer(buffer, "record buffer");
  TRecordBuffer rec = NewRecordBuffer();
  try {
    CopyRecord(*this, buffer, rec.get());
    // A delta's records are stored as given, with the state byte copied from the buffer and
    // without calculation, numbering or required checks.
    if (!FIsDelta) {
      if (FCalcCallback) CheckEngineResult(FCalcCallback(FCalcClientData, rec.get()));
      CheckRequiredAndAutoInc(rec.get(), !FAutoIncDisabled);
      rec[0] = FLogChanges ? rsInserted : 0;
    }
    CommitBlobs(rec.get(), commitNested);
  } catch (...) {
    FreeRecordBuffer(std::move(rec));
    throw;
  }
  // The record has to be in storage before LogChange, which reads its id and link value there.
  // Cursors hear of it last, when the log is already up to date.
  const uint32_t index = AddRecord(std::move(rec));
  LogChange(rsInserted, index, index);
  NotifyCursors(1, static_cast<int32_t>(index), 0, -1);
  return static_cast<int32_t>(index);
}

// Returns the index where the new values stand: the old one when replaced in place, or a new one
// at the end when the old version is kept.
int32_t TDSBase::ModifyRecordBuffer(uint32_t index, const uint8_t* buffer) {
  CheckEnginePointer(buffer, "record buffer");
  uint8_t* old = StoredRecord(index);
  // An unchanged record makes no log entry and no notification. The cast is harmless because
  // nothing is written in test mode.
  if (RecordsEqual(const_cast<uint8_t*>(buffer), old, true)) return static_cast<int32_t>(index);
  TRecordBuffer rec = NewRecordBuffer();
  try {
    CopyRecord(*this, buffer, rec.get());
    if (!FIsDelta) {
      if (FCalcCallback) CheckEngineResult(FCalcCallback(FCalcClientData, rec.get()));
      CheckRequiredAndAutoInc(rec.get(), false);
    }
    // The buffer's header may hold another id, and all versions of a record must share one for the
    // id maps to join them.
    SetPackedInt(rec.get(), GetPackedInt(old));
    CommitBlobs(rec.get(), true);
  } catch (...) {
    FreeRecordBuffer(std::move(rec));
    throw;
  }
  const uint8_t oldState = old[0];
  int32_t result = static_cast<int32_t>(index);
  int32_t appended = -1;
  // Keeps the old version in storage for the log and puts the new one at the end. Records are
  // separate memory, so the pointer to the old one survives the growth of the list.
  auto append = [&](uint8_t state) {
    rec[0] = state;
    old[0] |= rsOldVersion;
    FRecords.push_back(std::move(rec));
    appended = static_cast<int32_t>(FRecords.size() - 1);
    result = appended;
    LogChange(rsModified, index, static_cast<uint32_t>(appended));
  };
  // The index stays, so only a changed link value makes the maps wrong.
  auto replace = [&](uint8_t state) {
    rec[0] = state;
    if (FLinkField > 0) {
      const DSFLDDesc& link = Field(static_cast<uint32_t>(FLinkField));
      if (LoadUnaligned<uint32_t>(rec.get() + link.Offset) != LoadUnaligned<uint32_t>(old + link.Offset)) FLatestValid = false;
    }
    TRecordBuffer previous = std::move(FRecords[index]);
    FRecords[index] = std::move(rec);
    FreeRecordBuffer(std::move(previous));
  };
  // The first edit of unchanged record 4 in a table of 10 appends a version at 10. A second edit,
  // of record 10, replaces it in place, because the original is kept already and the log has its
  // entry. Without logging, every edit is made in place.
  if (FLogChanges) {
    if (FIsDelta)
      append(static_cast<uint8_t>(oldState | rsNewVersion));
    else if (oldState == rsModified || oldState == rsInserted)
      replace(oldState);
    else
      append(rsModified);
  } else {
    replace(FIsDelta ? rec[0] : 0);
  }
  NotifyCursors(2, static_cast<int32_t>(index), 0, appended);
  return result;
}

// Closes the gaps left by the marked records and returns the new index for each old one, -1 for
// those removed. Marking the middle one of three gives 0, -1, 1. Cursors get the same list to
// correct their positions.
std::vector<int32_t> TDSBase::CompactStorage(const std::vector<bool>& leaves) {
  std::vector<int32_t> moved(FRecords.size(), -1);
  size_t kept = 0;
  for (size_t i = 0; i < FRecords.size(); ++i) {
    if (i < leaves.size() && leaves[i]) {
      FRecords[i][0] = rsReleased;
      FreeRecordBuffer(std::move(FRecords[i]));
    } else {
      if (kept != i) FRecords[kept] = std::move(FRecords[i]);
      moved[i] = static_cast<int32_t>(kept++);
    }
  }
  FRecords.resize(kept);
  FLatestValid = false;
  for (TDSCursor* cursor : std::vector<TDSCursor*>(FCursors)) cursor->StorageCompacted(moved);
  return moved;
}

// Takes the record out at once, so the indexes behind it fall by one; the shift of -1 tells the
// cursors so.
void TDSBase::RemoveStoredRecord(uint32_t index) {
  uint8_t* rec = StoredRecord(index);
  rec[0] = rsReleased;
  NotifyCursors(3, static_cast<int32_t>(index), -1, -1);
  EraseStoredRecord(index, -1);
}

void TDSBase::EraseStoredRecord(uint32_t index, int32_t previousVersion) {
  TRecordBuffer buffer = std::move(FRecords[index]);
  FRecords.erase(FRecords.begin() + index);
  const auto id = static_cast<uint32_t>(GetPackedInt(buffer.get()));
  // Removing the last record can be undone in the maps if they cover storage up to it. FRecords is
  // already one shorter here, so index equals its size in that case. Any other removal moves
  // indexes and calls for a rebuild.
  bool kept = FLatestValid && index == FRecords.size() && FLatestCount == index + 1;
  if (kept && previousVersion < 0) {
    // Only a record id without older versions goes from the maps.
    kept = FOldestById[id] == index;
    FLatestById.erase(id);
    FOldestById.erase(id);
  } else if (kept) {
    FLatestById[id] = static_cast<uint32_t>(previousVersion);
  }
  if (kept && FLinkField > 0) {
    const auto it = FByLink.find(LoadUnaligned<uint32_t>(buffer.get() + Field(static_cast<uint32_t>(FLinkField)).Offset));
    kept = it != FByLink.end() && !it->second.empty() && it->second.back() == index;
    if (kept) it->second.pop_back();
    if (kept && it->second.empty()) FByLink.erase(it);
  }
  // Setting the count back makes CatchUpIdMaps read whatever record next takes this place.
  if (kept)
    FLatestCount = index;
  else
    FLatestValid = false;
  FreeRecordBuffer(std::move(buffer));
}

void TDSBase::ReleaseCascadeCursors() {
  // The details first: they unlink themselves from the master cursor.
  FCascadeDetails.clear();
  FCascadeCursor.reset();
}

// Deletes the nested rows of a record when bit 0 of FMDSemantics is set on this table or on one
// above it.
void TDSBase::DeleteDetailsOf(uint32_t index) {
  if (FNested.empty()) return;
  // A packet sets the semantics on its top-level table; they hold for the
  // nested levels below it as well.
  bool cascade = false;
  for (const TDSBase* t = this; t && !cascade; t = t->FParent) cascade = (t->FMDSemantics & 1) != 0;
  if (!cascade) return;
  // The count is compared too, so a set left incomplete by a failed link, or made before another
  // nested table was added, is built again.
  if (!FCascadeCursor || FCascadeDetails.size() != FNested.size()) {
    ReleaseCascadeCursors();
    FCascadeCursor = std::make_unique<TDSCursor>();
    FCascadeCursor->AttachInternal(this);
    for (auto& nested : FNested) {
      auto detail = std::make_shared<TDSCursor>();
      detail->AttachInternal(nested.get());
      CheckEngineResult(FCascadeCursor->LinkCursors(0, nullptr, nullptr, detail));
      FCascadeDetails.push_back(std::move(detail));
    }
  }
  if (!FCascadeCursor->StandOnRecord(index)) return;
  // Each detail row in turn; a detail's own details go with it, through its
  // own table's cursors.
  for (auto& detail : FCascadeDetails) {
    // One step from before the first row reaches the first detail. The loop ends at the first
    // result other than errNone.
    detail->MoveToBOF();
    detail->MoveRelative(1);
    while (detail->DeleteRecord() == errNone) {
    }
  }
}

// Details go first, while the master is still there to find them by. With logging the record stays
// in storage as rsDeleted; without it the slot is released and the gap closed later.
void TDSBase::DeleteStoredRecord(uint32_t index) {
  DeleteDetailsOf(index);
  uint8_t* rec = StoredRecord(index);
  if (FLogChanges) {
    // Saved before it is overwritten, so the log entry keeps whether the record was inserted or
    // modified before.
    const uint8_t prior = rec[0];
    rec[0] = rsDeleted;
    NotifyCursors(3, static_cast<int32_t>(index), 0, -1);
    LogChange(rsDeleted, index, index, prior);
  } else {
    ReleaseAndNotify(index, -1, 3);
    SettleIfDue();
  }
}

DSResult TDSBase::AcceptChanges() {
  return EngineCall([&] {
    // The pass over the records below does not look for released slots, so they have to be gone by
    // then.
    Settle();
    // Nested tables go first, and each takes its own items out of this table's log.
    for (auto& nested : FNested) CheckEngineResult(nested->AcceptChanges());
    if (!FOwnEntries.empty()) {
      BeginUpdate();
      try {
        for (TDSBase* t = this; t; t = t->FParent)
          t->FChangeLog.erase(std::remove_if(t->FChangeLog.begin(), t->FChangeLog.end(),
                                             [&](const TLogItem& item) { return item.Table == this; }),
                              t->FChangeLog.end());
        ClearOwnEntries();
        // Old versions and deleted records go, the rest become unchanged.
        std::vector<bool> leaves(FRecords.size());
        // These are indexes from before the compaction; the list it returns translates them for
        // the notifications.
        std::vector<uint32_t> changed;
        for (size_t i = 0; i < FRecords.size(); ++i) {
          uint8_t* rec = FRecords[i].get();
          if (rec[0] & (rsOldVersion | rsDeleted)) {
            leaves[i] = true;
          } else if (rec[0] != 0) {
            rec[0] = 0;
            changed.push_back(static_cast<uint32_t>(i));
          }
        }
        const std::vector<int32_t> moved = CompactStorage(leaves);
        // A record that became unchanged may look different to a cursor
        // (the change view loses it).
        for (uint32_t i : changed) NotifyCursors(1, moved[i], 0, -1);
      } catch (...) {
        EndUpdate();
        throw;
      }
      EndUpdate();
    }
    NotifyCursors(4, -1, 0, -1);
    return errNone;
  });
}

// Empties the table but keeps its fields, indexes and attributes. Record ids and automatic numbers
// start again, while blob handles go on counting.
DSResult TDSBase::Reset() {
  return EngineCall([&] {
    ReleaseCascadeCursors();
    for (auto& nested : FNested) CheckEngineResult(nested->Reset());
    // The parents' logs point to this table's entries, so those items have to go before
    // ClearOwnEntries.
    for (TDSBase* t = FParent; t; t = t->FParent)
      t->FChangeLog.erase(std::remove_if(t->FChangeLog.begin(), t->FChangeLog.end(),
                                         [&](const TLogItem& item) { return item.Table == this; }),
                          t->FChangeLog.end());
    FChangeLog.clear();
    ClearOwnEntries();
    FAutoIncValue = 0;
    FNextRecordId = 0;
    FIsPartial = false;
    FReleased = 0;
    // Taken from the end one by one, so each record frees its committed blobs before the blocks
    // under the records are dropped.
    while (!FRecords.empty()) {
      FreeRecordBuffer(std::move(FRecords.back()));
      FRecords.pop_back();
      FLatestValid = false;
    }
    // No record is left in the blocks packets were loaded into; their blobs'
    // arenas go too once no live blob lies in one, so a table emptied again
    // and again (a result read packet by packet) keeps no memory of the rows.
    FRecordBlocks.clear();
    if (std::none_of(FBlobs.begin(), FBlobs.end(), [](const TBlob& b) { return b.Live && b.Arena; })) {
      for (TBlob& b : FBlobs)
        if (b.Arena) b = TBlob();
      FBlobArenas.clear();
    }
    NotifyCursors(0, -1, 0, -1);
    return errNone;
  });
}
