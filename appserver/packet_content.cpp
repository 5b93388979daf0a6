/*
 * Turns a binary data packet into a tree of columns, attributes and rows, and such a tree back
 * into a packet. On reading, the packet reader drives a sink call by call: the structure comes
 * first, then for each row a state item followed by one item per column. The rows of a nested
 * table all lie in one child table, and each master row lists the indices of those that belong to
 * it. Writing walks the same tree and emits items in the order the sink expects.
 */
#include "appserver/packet_content.h"

#include <cstring>

#include "packet_engine/data_stream_format.h"
#include "packet_engine/data_stream_reader.h"
#include "packet_engine/data_stream_writer.h"
#include "packet_engine/engine_errors.h"
#include "packet_engine/packet_variant.h"
#include "packet_engine/type_words.h"
#include "platform/strfunc.h"

namespace {

// The sink the packet is replayed into. While the columns come, FStructure
// holds the table whose columns they are (a nested column opens its table,
// an attribute without a name closes it); while the rows come, FFrames holds
// the table whose rows they are, each nested value opening its rows and the
// end-of-nested item closing them.
class TContentSink : public IDSWriter {
 public:
  // Both stacks start with the top table, and the code that pops them leaves that entry in place,
  // so back() is valid throughout.
  TContentSink(TPacketContent& out, bool allowNested) : FOut(out), FAllowNested(allowNested) {
    FStructure.push_back(&out);
    FFrames.push_back({&out});
  }

  DSResult Init(uint32_t Version, uint16_t) override { return Version < 5 ? errNone : errPacketMismatch; }
  DSResult InitSequential(uint32_t, uint16_t, const TDSDataPacketFldDesc*) override { return errNotApplicable; }
  DSResult AddAttribute(uint32_t Area, const char* Name, uint32_t Type, uint32_t Len, const void* Value) override {
    if (!Name || !*Name) {
      // The end of a nested table's description.
      if (FStructure.size() > 1) FStructure.pop_back();
      return errNone;
    }
    TPacketContent& t = *FStructure.back();
    if (Area == dsstream::kAreaColumn) {
      // A nested column's own attributes come before its table's columns.
      if (t.Columns.empty() && FStructure.size() > 1) {
        // The parent's column count is the 1-based number of the nested column just added: if it
        // is the third, the owner is 3, which WriteStructure finds again as i + 1 with i at 2.
        TPacketContent& parent = *FStructure[FStructure.size() - 2];
        AppendAttrInfo(parent.Attributes, int32_t(parent.Columns.size()), Name, Value, Len, Type);
        return errNone;
      }
      if (t.Columns.empty()) return errNone;
      AppendAttrInfo(t.Attributes, int32_t(t.Columns.size()), Name, Value, Len, Type);
      return errNone;
    }
    // Owner 0 marks an attribute of the table itself; columns count from 1.
    AppendAttrInfo(t.Attributes, 0, Name, Value, Len, Type);
    return errNone;
  }
  DSResult GetDataPacket(Variant&) override { return errNotApplicable; }
  DSResult GetSize(uint32_t&) override { return errNotApplicable; }
  DSResult PutField(uint32_t Status, uint32_t Len, const void* Data) override {
    TFrame& frame = FFrames.back();
    TPacketContent& t = *frame.Table;
    if (t.Columns.empty()) return errNoMetaData;
    // Outside a row, the next item is the state byte of a new row and not a column value. The
    // child lists are sized here, one per nested column, so that nested rows can be filed under it
    // later.
    if (!frame.InRow) {
      TPacketRow row;
      row.State = Len >= 1 && Data ? *static_cast<const uint8_t*>(Data) : 0;
      row.Children.resize(t.Nested.size());
      t.Rows.push_back(std::move(row));
      if (FFrames.size() > 1) {
        TFrame& up = FFrames[FFrames.size() - 2];
        // Filed by index and not by pointer, because the row vectors move their elements as they
        // grow.
        up.Table->Rows.at(frame.MasterRow).Children.at(size_t(frame.NestedIndex)).push_back(t.Rows.size() - 1);
      }
      frame.InRow = true;
      return errNone;
    }
    TPacketField f;
    f.Status = Status;
    const uint32_t n = Len & ~dsstream::kLengthFlag;
    if (Status != dsstream::kStatusBlank && n && Data) f.Bytes.assign(static_cast<const char*>(Data), n);
    // A flagged blob without its data stands for a value the client never had.
    if (Len & dsstream::kLengthFlag) f.Status = dsstream::kStatusUnchanged;
    const size_t rowIndex = t.Rows.size() - 1;
    TPacketRow& row = t.Rows.back();
    row.Fields.push_back(std::move(f));
    const size_t column = row.Fields.size() - 1;
    // Done before a nested frame is opened: when the nested column is the last one, the master row
    // is already complete, and the item after the nested rows starts a new master row.
    if (row.Fields.size() == t.Columns.size()) frame.InRow = false;
    const int nested = t.NestedIndexOf(column);
    if (nested >= 0 && Status == dsstream::kStatusPresent && n >= 4) {
      int32_t count = 0;
      std::memcpy(&count, Data, 4);
      // Counts of 0 and -1 open a frame too, since an end-of-nested item follows even when there
      // are no rows. The count itself is not kept; that end item decides where the rows stop.
      if (count >= -1) {
        TFrame child{&t.Nested[size_t(nested)]};
        child.MasterRow = rowIndex;
        child.NestedIndex = nested;
        // This push may move the frames, so the reference taken at the top must not be used after
        // it.
        FFrames.push_back(child);
      }
    }
    return errNone;
  }
  DSResult AddColumnDesc(const TDSDataPacketFldDesc& ColumnDesc) override {
    TPacketContent& t = *FStructure.back();
    // Columns are refused once a row exists, as a growing Nested vector would leave the frames
    // pointing at moved tables.
    if (!FOut.Rows.empty()) return errPacketMismatch;
    const uint32_t kind = KindOfTypeWord(ColumnDesc.TypeWord);
    const bool nested = kind == pkNestedTable && (ColumnDesc.TypeWord & twCompositeNested) != 0;
    if ((kind == pkNestedTable && !(FAllowNested && nested)) || kind == pkADT || kind == pkArray ||
        kind == pkReference)
      throw EServerDataError("Column " + std::string(DescName(ColumnDesc.Name)) +
                             ": nested and composite columns cannot be stored on the server");
    t.Columns.push_back(ColumnDesc);
    if (nested) {
      // The stack holds one entry at the top table, so its size here equals the depth of the new
      // nested table. With a limit of 2, a third level would be refused.
      if (int(FStructure.size()) > kMaxPacketNesting)
        throw EServerDataError("Invalid data packet: nested tables deeper than " + std::to_string(kMaxPacketNesting));
      t.Nested.emplace_back();
      // Growing Nested may move earlier siblings, but their descriptions have been closed and
      // popped by now, so no pointer on the stack goes stale.
      FStructure.push_back(&t.Nested.back());
    }
    return errNone;
  }
  DSResult Reset() override { return errNotApplicable; }
  DSResult GetColumnCount(uint32_t& Count) override {
    Count = uint32_t(FOut.Columns.size());
    return errNone;
  }
  DSResult GetColumnDescs(TDSDataPacketFldDescList& Descs) override {
    Descs = FOut.Columns;
    return errNone;
  }
  DSResult GetErrorString(DSResult Code, std::string& Text) override {
    Text = EngineErrorText(Code);
    return errNone;
  }
  DSResult EndOfNestedRows() override {
    // An end item is refused when no nested table is open or when its last row still lacks fields.
    if (FFrames.size() < 2 || FFrames.back().InRow) return errPacketMismatch;
    FFrames.pop_back();
    return errNone;
  }
  DSResult NotifyStructure(int32_t) override { return errNone; }
  DSResult PutFieldWithDesc(const DSFLDDesc*, uint32_t Status, uint32_t Len, const void* Data) override {
    return PutField(Status, Len, Data);
  }
  DSResult SetXMLMode(int32_t) override { return errNotApplicable; }
  int32_t GetXMLMode() override { return 0; }

  // Also true between rows of a nested table that was not closed, so ReadPacketContent reports a
  // packet that stops there as cut short.
  bool InRow() const { return FFrames.size() > 1 || FFrames.back().InRow; }

 private:
  // MasterRow and NestedIndex locate the owner of these rows in the table one frame down the
  // stack; the bottom frame has no owner and leaves them unused.
  struct TFrame {
    TPacketContent* Table;
    bool InRow = false;
    size_t MasterRow = 0;
    int NestedIndex = -1;
  };
  TPacketContent& FOut;
  const bool FAllowNested;
  // Pointers into FOut's tree: Nested vectors grow only while the columns
  // come, and the frames point into them only once the rows come.
  std::vector<TPacketContent*> FStructure;
  std::vector<TFrame> FFrames;
};

void Check(DSResult r) { CheckEngineResult(r); }

// Each column is followed at once by its own attributes and only then by the description of its
// nested table, because on reading an attribute is assigned to the column added last. Table
// attributes come after the columns.
void WriteStructure(TDSWriter& w, const TPacketContent& t, bool top) {
  for (size_t i = 0; i < t.Columns.size(); ++i) {
    Check(w.AddColumnDesc(t.Columns[i]));
    for (const TAttrInfo& a : t.Attributes)
      if (a.Owner == int32_t(i) + 1)
        Check(w.AddAttribute(dsstream::kAreaColumn, a.Name.c_str(), a.Type, uint32_t(a.Value.size()), a.Value.data()));
    const int nested = t.NestedIndexOf(i);
    if (nested >= 0) WriteStructure(w, t.Nested[size_t(nested)], false);
  }
  for (const TAttrInfo& a : t.Attributes)
    if (a.Owner == 0)
      Check(w.AddAttribute(dsstream::kAreaTable, a.Name.c_str(), a.Type, uint32_t(a.Value.size()), a.Value.data()));
  // The nameless attribute closes a nested description, making the reading side return to the
  // parent table. The top table has no parent and gets none.
  if (!top) Check(w.AddAttribute(dsstream::kAreaTable, nullptr, 0, 0, nullptr));
}

void WriteRow(TDSWriter& w, const TPacketContent& t, const TPacketRow& row) {
  Check(w.PutField(0, 1, &row.State));
  for (size_t i = 0; i < t.Columns.size(); ++i) {
    const TPacketField empty{dsstream::kStatusBlank, {}};
    // A row shorter than the column list is filled up with blanks: two fields under four columns
    // are written as two values and two blanks, which keeps the items aligned with the columns.
    const TPacketField& f = i < row.Fields.size() ? row.Fields[i] : empty;
    const int nested = t.NestedIndexOf(i);
    if (nested < 0) {
      Check(w.PutField(f.Status, uint32_t(f.Bytes.size()), f.Bytes.empty() ? nullptr : f.Bytes.data()));
      continue;
    }
    static const std::vector<size_t> none;
    const std::vector<size_t>& rows = size_t(nested) < row.Children.size() ? row.Children[size_t(nested)] : none;
    // Three child rows are written as 3, none as -1.
    const int32_t count = rows.empty() ? -1 : int32_t(rows.size());
    Check(w.PutField(dsstream::kStatusPresent, 4, &count));
    const TPacketContent& child = t.Nested[size_t(nested)];
    for (size_t r : rows) WriteRow(w, child, child.Rows.at(r));
    // Written even after a count of -1, since the sink opens a frame for that as well and would
    // otherwise take the next master field for a nested row.
    Check(w.EndOfNestedRows());
  }
}

}  // namespace

DSFLDDesc TPacketContent::FieldDesc(size_t i) const {
  try {
    return ColumnDescToFieldDesc(Columns.at(i), int32_t(i) + 1, Attributes);
  } catch (const ETNDBError& e) {
    throw EServerDataError("Column " + std::string(DescName(Columns[i].Name)) + ": " +
                           EngineErrorText(e.ErrorCode()));
  }
}

Variant TPacketContent::ColumnAttribute(size_t i, const char* name) const {
  try {
    // An engine error while reading the attribute gives an empty Variant, so a caller cannot tell
    // why there is no value.
    return GetAttrVariant(Attributes, name, int32_t(i) + 1, false);
  } catch (const ETNDBError&) {
    return Variant();
  }
}

bool TPacketContent::IsNestedColumn(size_t i) const {
  return i < Columns.size() && KindOfTypeWord(Columns[i].TypeWord) == pkNestedTable &&
         (Columns[i].TypeWord & twCompositeNested) != 0;
}

// The position in Nested is the number of nested columns before this one. With the columns
// integer, nested, text, nested, index 3 gives 1. The result is -1 for a plain column, or when
// Nested holds no table for it yet.
int TPacketContent::NestedIndexOf(size_t i) const {
  if (!IsNestedColumn(i)) return -1;
  int n = 0;
  for (size_t k = 0; k < i; ++k)
    if (IsNestedColumn(k)) ++n;
  return n < int(Nested.size()) ? n : -1;
}

int TPacketContent::ColumnIndex(const std::string& name) const {
  for (size_t i = 0; i < Columns.size(); ++i)
    if (SameText(std::string(DescName(Columns[i].Name)), name)) return int(i);
  return -1;
}

TPacketContent ReadPacketContent(const Variant& packet, bool allowNested) {
  TPacketContent content;
  std::string bytes;
  try {
    bytes = PacketToBytes(packet);
  } catch (const Exception&) {
    throw EServerDataError("Invalid data packet");
  }
  TContentSink sink(content, allowNested);
  DSResult r;
  try {
    r = TDSReader::ReadPacketBytes(&sink, bytes.data(), bytes.size());
  } catch (const EServerDataError&) {
    throw;
  } catch (const ETNDBError& e) {
    r = e.ErrorCode();
  } catch (const Exception& e) {
    throw EServerDataError("Invalid data packet: " + e.Message());
  }
  if (r != errNone) throw EServerDataError("Invalid data packet: " + EngineErrorText(r));
  // A reader that finishes without an error may still have stopped inside a row, which only the
  // sink can tell.
  if (sink.InRow()) throw EServerDataError("Invalid data packet: the last row is cut short");
  return content;
}

Variant WritePacketContent(const TPacketContent& content) {
  // The count is passed on as 16 bits, where 65536 columns would turn into 0.
  if (content.Columns.size() > 0xFFFF) throw EServerDataError("Too many columns for a data packet");
  TDSWriter w;
  Check(w.Init(11, uint16_t(content.Columns.size())));  // version 1 in the compact row form
  WriteStructure(w, content, true);
  for (const TPacketRow& row : content.Rows) WriteRow(w, content, row);
  Variant packet;
  Check(w.GetDataPacket(packet));
  return packet;
}
