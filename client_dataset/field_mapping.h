#pragma once
// Between the dataset's field definitions and the engine's field
// descriptors, and between the fields' data formats and the engine's
// record bytes. Only engine headers that can stand beside the platform's
// dataset headers are used here; the few engine numbers the dataset needs
// are repeated below under names of their own.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "packet_engine/engine_interfaces.h"
#include "packet_engine/type_words.h"
#include "platform/db/db_types.h"
#include "platform/db/fields.h"

class TFieldDef;
class TFieldDefs;

// Null indicators of an engine record.
constexpr uint8_t kValuePresent = 0;
constexpr uint8_t kValueBlank = 1;
constexpr uint8_t kValueUnchanged = 2;  // change-table rows: as in the row before
// Record states (byte 0 of a record).
constexpr uint8_t kRecDeleted = 2;
constexpr uint8_t kRecInserted = 4;
constexpr uint8_t kRecModified = 8;
// Table properties.
constexpr int32_t kPropLogChanges = 0;
constexpr int32_t kPropChangeCount = 2;
constexpr int32_t kPropSavePoint = 10;
constexpr int32_t kPropXMLMode = 19;
// Cursor property: the oldest stored version of the current record.
constexpr int32_t kCursorOriginalRecord = 3;
// Bookmarks: the place in the order they were taken at, and the record id.
constexpr size_t kBookmarkPlace = 0;
constexpr size_t kBookmarkRecordId = 8;
// XML stream modes of the packet writer.
constexpr int32_t kXMLOn = 1;
constexpr int32_t kXMLUtf8 = 8;
// Field attribute bit: hidden.
constexpr int32_t kFldAttrHidden = 1;

// Byte columns of engine type 3 (the packets' "bin.hex", kind 11) become
// fields by this rule. Blob values are held compressed (zlib) in the engine
// and travel so in packets; the varying bytes of this program's own
// datasets are kept in the same kind of column uncompressed, with their
// width, and only those have no subtype and a WIDTH:
//
//   SUBTYPE                    WIDTH   stored values                  field            shown
//   a blob subtype (Binary,    any     any                            blob of that     inflated, whole
//    Text, Graphics, ...)                                             kind (Size=WIDTH)
//   none                       none    any                            TBlobField       inflated, whole
//   none                       > 0     none is a compressed blob      TVarBytesField   the bytes, at most
//                                      value (IsCompressedBlob)       (Size=WIDTH)     WIDTH of them
//   none                       > 0     at least one is                TBlobField       inflated, whole
//                                                                     (Size=WIDTH)
//
// A blob value is therefore never shown compressed or cut; in the last row
// a stored value that is no zlib data fails as any blob's would.
//
// Whether column FieldID of a table holds a compressed blob value; TableID
// is 0 for the dataset's own table, else the field id of the nested-table
// field whose table it is.
using TBlobValuesFunc = std::function<bool(uint32_t TableID, uint32_t FieldID)>;

// The engine descriptors (depth first, children after their parent, a
// nested table's fields after its field) of the definitions. Raises
// EDatabaseError for a kind the engine cannot hold.
DSFLDDescList FieldDefsToDescs(TFieldDefs* Defs);
// Fills Defs from a table's descriptors (as GetFieldDescs gives them); each
// definition's FieldNo is the engine's field number. Nested tables get
// their child definitions from NestedDescs (asked per nested-table field).
// Byte columns follow the rule above, asking HoldsCompressed (none: no
// column holds one).
using TNestedDescsFunc = std::function<DSFLDDescList(uint32_t FieldID)>;
void DescsToFieldDefs(const DSFLDDescList& Descs, TFieldDefs* Defs, const TNestedDescsFunc& NestedDescs,
                      const TBlobValuesFunc& HoldsCompressed = {});

// The number by which the engine's GetEmbeddedDS knows nested-table field
// FieldID of a table with these descriptors: it does not count the hidden
// link field of a nested table.
uint32_t EmbeddedFieldId(const DSFLDDescList& Descs, uint32_t FieldID);

// The engine field of a field: its descriptor by engine field number.
struct TFieldMap {
  DSFLDDescList Fields;  // by field number - 1
  const DSFLDDesc* Find(Integer FieldNo) const {
    if (FieldNo < 1 || static_cast<size_t>(FieldNo) > Fields.size()) return nullptr;
    return &Fields[static_cast<size_t>(FieldNo) - 1];
  }
};

// The field's value from an engine record into Buffer (the field's data
// format); false when null. Buffer may be null (only the null test).
// Inline: it is the read under every field value of a browsed record.
inline bool ReadRecordField(const DSFLDDesc& Desc, const uint8_t* Record, TField* Field, void* Buffer) {
  const int32_t type = Desc.FieldType;
  if (type == fcNestedTable) return true;
  if (Record[Desc.NullOffset] != kValuePresent) return false;
  if (!Buffer || type == fcBlob || type == fcADT || type == fcArray) return true;
  const uint8_t* p = Record + Desc.Offset;
  const size_t want = static_cast<size_t>(Field->DataSize());
  const size_t n = std::min(want, static_cast<size_t>(Desc.Length));
  if (type == fcUInt32) {
    uint32_t u;
    std::memcpy(&u, p, sizeof u);
    const int64_t v = u;
    std::memcpy(Buffer, &v, sizeof v);
    return true;
  }
  if (type == fcString) {
    std::memcpy(Buffer, p, n);
    if (n) static_cast<char*>(Buffer)[n - 1] = '\0';
    return true;
  }
  // The common widths copied as words (what the general copy writes).
  if (n == want && n == 4) {
    std::memcpy(Buffer, p, 4);
    return true;
  }
  if (n == want && n == 8) {
    std::memcpy(Buffer, p, 8);
    return true;
  }
  std::memcpy(Buffer, p, n);
  if (want > n) std::memset(static_cast<uint8_t*>(Buffer) + n, 0, want - n);
  return true;
}
// The engine's form of a field's data-format value; empty vector for the
// types that need no conversion (then Buffer goes to the engine as it is).
bool ConvertToEngine(const DSFLDDesc& Desc, TField* Field, const void* Buffer, std::vector<uint8_t>& Out);
