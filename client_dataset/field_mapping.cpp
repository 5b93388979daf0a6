/*
 * Translates a dataset's field definitions into a flat list of engine descriptors and back, and
 * prepares one integer type for storing. Both directions use the same kind table, searched by kind
 * going out and by engine type and subtype coming back. The nesting of structured fields lies only
 * in the order of the list, so the recursive writer and reader must agree on how many descriptors
 * follow a parent. Nested tables are the exception: they are written inline, but read back through
 * a callback that supplies a separate list. No state is kept between calls.
 */
#include "client_dataset/field_mapping.h"

#include <cstring>

#include "packet_engine/engine_helpers.h"
#include "packet_engine/type_words.h"
#include "platform/db/db_consts.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"

namespace {

// One row of the kind table: a field kind, the engine type and subtype it
// is kept as. The first row of an engine type and subtype is the kind it
// reads back as.
struct TKindRow {
  TFieldType Kind;
  int32_t Code;
  int32_t SubType;
};

// Row order matters in both directions, since searches take the first match. A kind with several
// rows is written as its first one: ftFixedChar as stFixedChar, ftBlob as stBinary, ftVarBytes as
// a blob without subtype. Coming back, fcBlob with subtype 0 meets the ftBlob row before the
// ftVarBytes one, so varying bytes have to be recognised by their width before the table is
// searched.
constexpr TKindRow kKinds[] = {
    {ftString, fcString, 0},
    {ftFixedChar, fcString, stFixedChar},
    {ftFixedChar, fcString, stFixed},
    {ftGuid, fcString, stGuid},
    {ftWideString, fcWideString, 0},
    {ftSmallint, fcInt16, 0},
    {ftInteger, fcInt32, 0},
    {ftAutoInc, fcInt32, stAutoinc},
    {ftWord, fcUInt16, 0},
    {ftLargeint, fcInt64, 0},
    {ftBoolean, fcBool, 0},
    {ftFloat, fcFloat, 0},
    {ftCurrency, fcFloat, stMoney},
    {ftBCD, fcBCD, 0},
    {ftFMTBcd, fcDecimal, 0},
    {ftDate, fcDate, 0},
    {ftTime, fcTime, 0},
    {ftDateTime, fcTimestamp, 0},
    {ftTimeStamp, fcSecondTimestamp, 0},
    {ftBytes, fcBytes, 0},
    {ftBlob, fcBlob, stBinary},
    {ftBlob, fcBlob, 0},
    {ftMemo, fcBlob, stMemo},
    {ftGraphic, fcBlob, stGraphics},
    {ftFmtMemo, fcBlob, stFormattedMemo},
    {ftParadoxOle, fcBlob, stOle},
    {ftDBaseOle, fcBlob, stDBaseOle},
    {ftTypedBinary, fcBlob, stTypedBinary},
    {ftOraBlob, fcBlob, stHBinary},
    {ftOraClob, fcBlob, stHMemo},
    // Varying bytes live in a blob slot, uncompressed, with their width:
    // so they travel in packets at their own length.
    {ftVarBytes, fcBlob, 0},
    {ftVarBytes, fcVarBytes, 0},
    {ftDataSet, fcNestedTable, 0},
    {ftADT, fcADT, 0},
    {ftArray, fcArray, 0},
};

const TKindRow* RowOfKind(TFieldType Kind) {
  for (const TKindRow& r : kKinds)
    if (r.Kind == Kind) return &r;
  return nullptr;
}

// A byte column without subtype and with a width: this program's varying
// bytes, unless it holds a compressed blob value (the rule of the header).
bool IsVarBytesColumn(const DSFLDDesc& d) { return d.FieldType == fcBlob && d.SubType == 0 && d.Units1 > 0; }

// The width test must come first, because the table alone would turn a varying-bytes column into
// ftBlob. An engine type with no row gives ftUnknown, which the caller turns into an error.
TFieldType KindOfDesc(const DSFLDDesc& d, bool HoldsCompressed) {
  if (IsVarBytesColumn(d)) return HoldsCompressed ? ftBlob : ftVarBytes;
  // Unsigned 32- and 64-bit values have no kind of their own: they are
  // shown as 64-bit integers.
  if (d.FieldType == fcUInt32 || d.FieldType == fcUInt64) return ftLargeint;
  const TKindRow* any = nullptr;
  for (const TKindRow& r : kKinds) {
    if (r.Code != d.FieldType) continue;
    if (r.SubType == d.SubType) return r.Kind;
    // Remembers the plain row in case no subtype matches exactly: an fcInt32 column with an
    // unlisted subtype still reads as ftInteger.
    if (!any && r.SubType == 0) any = &r;
  }
  if (!any)
    for (const TKindRow& r : kKinds)
      if (r.Code == d.FieldType) return r.Kind;
  return any ? any->Kind : ftUnknown;
}

int32_t EngineAttributes(const TFieldDef* def) {
  int32_t attrs = 0;
  const TFieldAttributes a = def->Attributes();
  if (a.Contains(faHiddenCol)) attrs |= kFldAttrHidden;
  if (a.Contains(faReadonly)) attrs |= fldAttrReadOnly;
  if (a.Contains(faRequired)) attrs |= fldAttrRequired;
  return attrs;
}

// Appends depth first: a parent is pushed before the recursion adds its children, so AddDefs can
// rebuild the tree from counts alone.
void AddDescs(TFieldDefs* Defs, DSFLDDescList& out) {
  for (Integer i = 0; i < Defs->Count(); ++i) {
    TFieldDef* def = Defs->Items(i);
    const TKindRow* row = RowOfKind(def->DataType());
    if (!row) DatabaseErrorFmt(SUnknownFieldType, def->Name());
    DSFLDDesc d{};
    SetDescName(d.Name, def->Name());
    d.FieldType = row->Code;
    d.SubType = row->SubType;
    d.Attributes = EngineAttributes(def);
    const Integer size = def->Size();
    switch (def->DataType()) {
      case ftString:
      case ftFixedChar:
        d.Units1 = size;
        break;
      case ftGuid:
        d.Units1 = size > 0 ? size : 38;
        break;
      case ftWideString:
        // Size counts characters and Units1 counts bytes at two per character: Size 10 is stored
        // as 20, and AddDefs halves it again.
        d.Units1 = size * 2;
        break;
      case ftBytes:
        d.Units1 = size;
        break;
      case ftVarBytes:
        d.Units1 = size;
        break;
      case ftBCD:
      case ftFMTBcd:
        // For both decimal kinds Units1 carries the precision and Units2 the Size. A definition
        // without a precision gets 32, so it reads back with 32 and not 0.
        d.Units1 = def->Precision() > 0 ? def->Precision() : 32;
        d.Units2 = size;
        break;
      case ftADT:
      case ftDataSet:
        // Counts direct children only. For ftADT, AddDefs takes this number as the count of
        // siblings to read below the parent.
        d.Units1 = def->HasChildDefs() ? const_cast<TFieldDef*>(def)->ChildDefs()->Count() : 0;
        break;
      case ftArray:
        d.Units1 = size;
        break;
      default:
        break;
    }
    out.push_back(d);
    if (def->DataType() == ftADT || def->DataType() == ftDataSet) {
      if (def->HasChildDefs()) AddDescs(def->ChildDefs(), out);
    } else if (def->DataType() == ftArray) {
      // An array holds Size elements of its one child definition.
      if (!def->HasChildDefs() || def->ChildDefs()->Count() != 1) DatabaseError(SInvalidFieldSize);
      // The element is described once, whatever the array's Size, which matches the count of 1
      // that AddDefs reads.
      AddDescs(def->ChildDefs(), out);
    }
  }
}

// Adds the definitions of Descs[pos, pos + count) under Defs; returns the
// descriptors consumed.
size_t AddDefs(const DSFLDDescList& Descs, size_t pos, size_t count, TFieldDefs* Defs,
               const TNestedDescsFunc& NestedDescs, const TBlobValuesFunc& HoldsCompressed, uint32_t TableID) {
  size_t consumed = 0;
  // Here n counts definitions at this level, while consumed counts descriptors including
  // descendants. With an ADT of two children followed by an integer, the first pass consumes three
  // descriptors and the second takes the integer. The top-level call passes the whole list length
  // as count, so there the bound on Descs ends the loop.
  for (size_t n = 0; n < count && pos + consumed < Descs.size(); ++n) {
    const DSFLDDesc& d = Descs[pos + consumed];
    ++consumed;
    if (d.Attributes & fldAttrLinkField) {
      // At n = 0 the unsigned value wraps, and the loop's increment brings it back to 0.
      --n;  // the hidden link of a nested table is no field of the dataset
      continue;
    }
    const TFieldType kind =
        KindOfDesc(d, IsVarBytesColumn(d) && HoldsCompressed && HoldsCompressed(TableID, d.FieldID));
    if (kind == ftUnknown) DatabaseErrorFmt(SUnknownFieldType, std::string(DescName(d.Name)));
    Integer size = 0;
    switch (kind) {
      case ftString:
      case ftFixedChar:
      case ftGuid:
      case ftBytes:
        size = d.Units1;
        break;
      case ftWideString:
        size = d.Units1 / 2;
        break;
      case ftVarBytes:
        // An fcVarBytes width is two larger than the field's Size, so 22 gives 20; in a blob
        // column the width is the Size itself.
        size = d.FieldType == fcBlob ? d.Units1 : d.Units1 - 2;
        break;
      case ftBCD:
      case ftFMTBcd:
        size = d.Units2;
        break;
      case ftArray:
        size = d.Units1;
        break;
      default:
        if (IsBlobFieldType(kind)) size = d.Units1;
        break;
    }
    TFieldDef* def = Defs->AddFieldDef();
    def->SetName(std::string(DescName(d.Name)));
    def->SetDataType(kind);
    if (size) def->SetSize(size);
    if (kind == ftBCD || kind == ftFMTBcd) def->SetPrecision(d.Units1);
    TFieldAttributes attrs;
    if (d.Attributes & kFldAttrHidden) attrs.Include(faHiddenCol);
    if (d.Attributes & fldAttrReadOnly) attrs.Include(faReadonly);
    if (d.Attributes & fldAttrRequired) attrs.Include(faRequired);
    def->SetAttributes(attrs);
    def->SetFieldNo(d.FieldID);
    if (d.Calculated) def->SetInternalCalcField(true);
    if (kind == ftADT) {
      // The recursion's result must be added, or the children would be read again as fields of
      // this level.
      consumed += AddDefs(Descs, pos + consumed, static_cast<size_t>(d.Units1), def->ChildDefs(), NestedDescs,
                          HoldsCompressed, TableID);
    } else if (kind == ftArray) {
      // Only the first element is described.
      consumed += AddDefs(Descs, pos + consumed, 1, def->ChildDefs(), NestedDescs, HoldsCompressed, TableID);
    } else if (kind == ftDataSet && NestedDescs) {
      // The inner list has its own positions, so consumed does not move. The empty callback stops
      // the descent here: a nested table inside this one gets a definition but no children. The
      // field's id becomes the TableID for compressed-value questions about the inner columns.
      const DSFLDDescList inner = NestedDescs(d.FieldID);
      AddDefs(inner, 0, inner.size(), def->ChildDefs(), TNestedDescsFunc(), HoldsCompressed, d.FieldID);
    }
  }
  return consumed;
}

}  // namespace

DSFLDDescList FieldDefsToDescs(TFieldDefs* Defs) {
  DSFLDDescList out;
  AddDescs(Defs, out);
  return out;
}

// Definitions are appended to whatever Defs already holds. TableID starts at 0, the dataset's own
// table.
void DescsToFieldDefs(const DSFLDDescList& Descs, TFieldDefs* Defs, const TNestedDescsFunc& NestedDescs,
                      const TBlobValuesFunc& HoldsCompressed) {
  AddDefs(Descs, 0, Descs.size(), Defs, NestedDescs, HoldsCompressed, 0);
}

// Steps down once for each link field numbered below FieldID: with a link at 1, field 5 becomes 4.
// Link fields with id 0 are ignored.
uint32_t EmbeddedFieldId(const DSFLDDescList& Descs, uint32_t FieldID) {
  uint32_t id = FieldID;
  for (const DSFLDDesc& d : Descs)
    if ((d.Attributes & fldAttrLinkField) && d.FieldID != 0 && d.FieldID < FieldID) --id;
  return id;
}

// On false Out is left untouched, so callers must go by the result and not by what the vector
// holds.
bool ConvertToEngine(const DSFLDDesc& Desc, TField* Field, const void* Buffer, std::vector<uint8_t>& Out) {
  (void)Field;
  if (Desc.FieldType != fcUInt32) return false;
  int64_t v;
  // The field holds 64 bits because KindOfDesc shows fcUInt32 as ftLargeint, so Buffer must be
  // non-null and supply eight bytes.
  std::memcpy(&v, Buffer, sizeof v);
  // Checked before narrowing, as the cast would silently wrap: 4294967296 would be stored as 0.
  if (v < 0 || v > 0xFFFFFFFFll) DatabaseErrorFmt(SFieldOutOfRange, Field->DisplayName());
  const auto u = static_cast<uint32_t>(v);
  Out.resize(4);
  std::memcpy(Out.data(), &u, 4);
  return true;
}
