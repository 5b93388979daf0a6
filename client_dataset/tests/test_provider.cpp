/*
 * Stands in for a data provider in the tests: it keeps its rows in an engine table in memory and
 * exchanges binary packets with the client. TTestProvider's AS_ methods first go through Enter,
 * which writes the call to the journal and may refuse it, and then read or change that table.
 * Records are sent page by page from a position kept between calls. Updates are judged as a whole
 * before the first one is applied, and refusals return as an error packet. TDetailRefuser stores
 * no rows: it walks a nested delta level by level and builds a matching nested error packet.
 */
#include "client_dataset/tests/test_provider.h"

#include <cstring>
#include <utility>

#include "packet_engine/blob_codec.h"
#include "packet_engine/cursor.h"
#include "packet_engine/engine_errors.h"
#include "packet_engine/table_store.h"
#include "packet_engine/type_words.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

// Field numbers start at 1, so the descriptor of field kNote is at index kNote - 1.
constexpr uint32_t kID = 1, kName = 2, kAmount = 3, kActive = 4, kNote = 5;
// An error row begins with six fields of its own, so data field f of the provider is field f + 6
// there: NAME moves from 2 to 8.
constexpr uint32_t kErrorFields = 6;
constexpr const char* kRecordChanged = "Record not found or changed by another user";

// Units is the length for a string and the number of fields for a nested table; the other types
// used here leave it at 0.
DSFLDDesc Field(const char* Name, int32_t Type, int32_t Units = 0) {
  DSFLDDesc d{};
  SetDescName(d.Name, Name);
  d.FieldType = Type;
  d.Units1 = Units;
  return d;
}

template <typename T>
T Get(TDSBase& Table, const uint8_t* Rec, uint32_t FieldNo) {
  T value{};
  // The blank flag is not passed on, so a caller cannot tell a blank field from a value.
  uint32_t blank = 0;
  CheckEngineResult(Table.GetField(Rec, FieldNo, &value, blank));
  return value;
}

std::string GetText(TDSBase& Table, const uint8_t* Rec, uint32_t FieldNo) {
  // One byte more than the field's length, all zeros, keeps a text of full length terminated.
  std::vector<char> text(static_cast<size_t>(Table.Field(FieldNo).Length) + 1, '\0');
  uint32_t blank = 0;
  CheckEngineResult(Table.GetField(Rec, FieldNo, text.data(), blank));
  return text.data();
}

std::shared_ptr<TDSBase> Loaded(const Variant& Packet) {
  auto table = TDSBase::Create();
  CheckEngineResult(table->AppendData(Packet, true));
  return table;
}

// An empty table of Source's structure with copies of its records First to
// First + Count - 1, streamed (without the metadata when asked).
Variant PacketOf(TDSBase& Source, size_t First, size_t Count, bool Metadata) {
  std::shared_ptr<IDSBase> clone;
  CheckEngineResult(Source.Clone(1, false, true, clone));
  TDSBase& target = *TDSBase::Of(clone);
  for (size_t i = First; i < First + Count; ++i) {
    TRecordBuffer buffer = target.NewRecordBuffer();
    target.CopyRecord(Source, Source.StoredRecord(i), buffer.get());
    // The first byte of a record holds its change flags. Clearing it sends the copy as an
    // unchanged row.
    buffer[0] = 0;
    // The table takes over the buffer here, so it is not freed afterwards.
    target.AddRecord(std::move(buffer));
  }
  // Has to be set before StreamDS, which writes the packet.
  if (!Metadata) CheckEngineResult(target.SetProp(tpExcludeMetadata, 1));
  Variant packet;
  CheckEngineResult(target.StreamDS(packet));
  return packet;
}


// The number and order of these fields must agree with kErrorFields and with the field numbers
// PutError writes to.
void ErrorFields(std::vector<DSFLDDesc>& Fields) {
  for (const char* name : {"ERROR_RECORDNO", "ERROR_RESPONSE"}) Fields.push_back(Field(name, fcInt32));
  for (const char* name : {"ERROR_MESSAGE", "ERROR_CONTEXT"}) Fields.push_back(Field(name, fcString, 257));
  for (const char* name : {"ERROR_CATEGORY", "ERROR_CODE"}) Fields.push_back(Field(name, fcInt32));
}

std::shared_ptr<TDSCursor> CursorOn(TDSBase& Table) {
  auto cursor = std::make_shared<TDSCursor>();
  // Passes shared ownership of the table to the cursor, so the table must already be held by a
  // shared_ptr.
  CheckEngineResult(cursor->InitCursor(Table.shared_from_this()));
  return cursor;
}

// Fills an error row: refused (Response 1, code 7) or only carrying the
// refusals of its detail rows (no response).
void PutError(TDSBase& Table, TDSCursor& Cursor, std::vector<uint8_t>& Rec, int32_t RecNo, const char* Message) {
  // Callers use one buffer for many rows, so it is reset first; otherwise values of the previous
  // error row would remain.
  CheckEngineResult(Cursor.InitRecord(Rec.data()));
  CheckEngineResult(Cursor.PutField(Rec.data(), 1, &RecNo));
  if (!Message) {
    // Field 2 is the response. Left blank, it marks a row that was not refused itself and is there
    // only so that its detail errors have a parent.
    CheckEngineResult(Table.PutBlank(Rec.data(), 0, 2, niBlank));
    return;
  }
  const int32_t response = 1, code = 7;
  CheckEngineResult(Cursor.PutField(Rec.data(), 2, &response));
  CheckEngineResult(Cursor.PutField(Rec.data(), 3, Message));
  CheckEngineResult(Cursor.PutField(Rec.data(), 6, &code));
}

}  // namespace

TTestProvider::TTestProvider(int Rows, std::string Name, bool WithNote)
    : FName(std::move(Name)), FTable(TDSBase::Create()) {
  DSFLDDesc fields[] = {Field("ID", fcInt32), Field("NAME", fcString, 40), Field("AMOUNT", fcFloat),
                        Field("ACTIVE", fcBool), Field("NOTE", fcBlob)};
  fields[kNote - 1].SubType = stMemo;
  // NOTE is the last descriptor, so leaving it out takes no more than a smaller count.
  CheckEngineResult(FTable->CreateDS(WithNote ? 5 : 4, fields, "ROWS"));
  // Turned off before the rows are added, so neither they nor the updates applied later are logged
  // as changes.
  CheckEngineResult(FTable->SetProp(tpLogChanges, 0));
  for (int32_t i = 1; i <= Rows; ++i) {
    TRecordBuffer buffer = FTable->NewRecordBuffer();
    // Row 2, for example, is named with the number 2, has amount 3.0 and is active; row 3 has 4.5
    // and is not.
    const std::string name = RU("Запись ") + std::to_string(i);
    const double amount = i * 1.5;
    // True is stored as -1 in a 16-bit value.
    const int16_t active = i % 2 == 0 ? -1 : 0;
    CheckEngineResult(FTable->PutField(buffer.get(), kID, &i));
    CheckEngineResult(FTable->PutField(buffer.get(), kName, name.c_str()));
    CheckEngineResult(FTable->PutField(buffer.get(), kAmount, &amount));
    CheckEngineResult(FTable->PutField(buffer.get(), kActive, &active));
    if (WithNote) {
      // The note goes into the table compressed, so records sent from it carry it in that form.
      const std::string note = CompressBlob(RU("Заметка ") + std::to_string(i));
      CheckEngineResult(FTable->PutBlob(buffer.get(), kNote, 0, note.data(), static_cast<uint32_t>(note.size())));
    }
    FTable->InsertRecordBuffer(buffer.get(), false);
    // The buffer stays with the caller after this kind of insert and has to be given back, unlike
    // the one passed to AddRecord above.
    FTable->FreeRecordBuffer(std::move(buffer));
  }
}

TTestProvider::~TTestProvider() = default;

void TTestProvider::Enter(const std::string& ProviderName, TProviderCall Call) {
  Call.ProviderName = ProviderName;
  // The call is recorded before the checks, so calls that fail are in the journal too. A set
  // Failure wins over a wrong provider name.
  Journal.push_back(std::move(Call));
  if (!Failure.empty()) throw EDatabaseError(Failure);
  if (ProviderName != FName) throw EDatabaseError("Provider " + ProviderName + " not found");
}

std::vector<std::string> TTestProvider::Methods() const {
  std::vector<std::string> out;
  for (const TProviderCall& c : Journal) out.push_back(c.Method);
  return out;
}

// Searches from the first row and returns a position counted from 0, or -1. The position holds
// only until a row before it is removed.
int TTestProvider::FindRow(int32_t ID) const {
  for (size_t i = 0; i < FTable->RecordCount(); ++i)
    if (Get<int32_t>(*FTable, FTable->StoredRecord(i), kID) == ID) return static_cast<int>(i);
  return -1;
}

int TTestProvider::RowCount() const { return static_cast<int>(FTable->RecordCount()); }
bool TTestProvider::HasRow(int32_t ID) const { return FindRow(ID) >= 0; }

std::string TTestProvider::Name(int32_t ID) const {
  const int i = FindRow(ID);
  // A missing row reads as an empty name, and as 0 in Amount; HasRow tells that apart from a row
  // with such a value.
  return i < 0 ? std::string() : GetText(*FTable, FTable->StoredRecord(static_cast<size_t>(i)), kName);
}

double TTestProvider::Amount(int32_t ID) const {
  const int i = FindRow(ID);
  return i < 0 ? 0 : Get<double>(*FTable, FTable->StoredRecord(static_cast<size_t>(i)), kAmount);
}

void TTestProvider::SetName(int32_t ID, const std::string& Value) {
  const int i = FindRow(ID);
  if (i < 0) throw EDatabaseError("No row " + std::to_string(ID));
  // Writes straight into the stored record without an entry in the journal, so the provider's row
  // can come to differ from what a client has loaded.
  CheckEngineResult(FTable->PutField(FTable->StoredRecord(static_cast<size_t>(i)), kName, Value.c_str()));
}

Variant TTestProvider::AS_GetRecords(const std::string& ProviderName, int32_t& Count, int32_t& RecsOut,
                                     int32_t& Options, const std::string& CommandText, Variant& Params,
                                     Variant& OwnerData) {
  // The arguments are noted as they came in, before RecsOut and the paging state change.
  Enter(ProviderName, {.Method = "AS_GetRecords",
                       .Count = Count,
                       .Options = Options,
                       .CommandText = CommandText,
                       .Params = Params,
                       .OwnerData = OwnerData});
  if (Options & (grXML | grXMLUTF8)) throw EDatabaseError("The provider sends binary packets only");
  // Asked for the start again: the client reopens.
  if ((Options & grReset) || ((Options & grMetaData) && FPackets > 0)) {
    // A request for metadata starts over only when a packet has already gone out; before that the
    // position is still at the start.
    FPosition = 0;
    FPackets = 0;
  }
  const size_t remaining = FTable->RecordCount() - FPosition;
  // A negative Count asks for all remaining rows, and 0 gives a packet without rows. With 10 rows
  // and position 8, a Count of 5 is cut to 2.
  const size_t n = Count < 0 ? remaining : std::min(remaining, static_cast<size_t>(Count));
  // The first packet after a start carries the structure even when it was not asked for, as the
  // client could not read the rows without it.
  Variant packet = PacketOf(*FTable, FPosition, n, (Options & grMetaData) || FPackets == 0);
  FPosition += n;
  ++FPackets;
  // A claimed number changes only what is reported; the packet and the position still go by n.
  RecsOut = ClaimedRecsOut >= 0 ? ClaimedRecsOut : static_cast<int32_t>(n);
  return packet;
}

Variant TTestProvider::ErrorPacket(TDSBase& Delta, const std::vector<std::pair<uint32_t, std::string>>& Refusals,
                                   const std::vector<int>& CurrentRows, int32_t Response) {
  std::shared_ptr<IDSBase> clone;
  // The error table takes its structure from the delta, with the error fields in front of the data
  // fields.
  CheckEngineResult(Delta.Clone(2, true, false, clone));
  TDSBase& errors = *TDSBase::Of(clone);
  CheckEngineResult(errors.SetProp(tpLogChanges, 0));
  for (size_t k = 0; k < Refusals.size(); ++k) {
    TRecordBuffer buffer = errors.NewRecordBuffer();
    // The record number counts the delta's rows from 1; AS_ApplyUpdates has already added the 1.
    const int32_t recNo = static_cast<int32_t>(Refusals[k].first), category = 0;
    CheckEngineResult(errors.PutField(buffer.get(), 1, &recNo));
    CheckEngineResult(errors.PutField(buffer.get(), 2, &Response));
    CheckEngineResult(errors.PutField(buffer.get(), 3, Refusals[k].second.c_str()));
    CheckEngineResult(errors.PutField(buffer.get(), 4, "UPDATE ROWS"));
    CheckEngineResult(errors.PutField(buffer.get(), 5, &category));
    CheckEngineResult(errors.PutField(buffer.get(), 6, &RefusalCode));
    // The row as the provider has it; the rest stays "not changed".
    if (SendCurrentValues && CurrentRows[k] >= 0) {
      const uint8_t* current = FTable->StoredRecord(static_cast<size_t>(CurrentRows[k]));
      for (uint32_t f = 1; f <= FTable->Fields().size(); ++f) {
        // Memo values are left out and so stay marked as not changed.
        if (FTable->Field(f).FieldType == fcBlob) continue;
        std::vector<uint8_t> value(static_cast<size_t>(FTable->Field(f).Length) + 1);
        uint32_t blank = 0;
        CheckEngineResult(FTable->GetField(current, f, value.data(), blank));
        // A blank on the provider's side is written as a blank. Skipping it would leave the field
        // at "not changed", which tells the client something else.
        CheckEngineResult(blank == niPresent ? errors.PutField(buffer.get(), f + kErrorFields, value.data())
                                             : errors.PutBlank(buffer.get(), 0, f + kErrorFields, niBlank));
      }
    }
    errors.InsertRecordBuffer(buffer.get(), false);
    errors.FreeRecordBuffer(std::move(buffer));
  }
  Variant packet;
  CheckEngineResult(errors.StreamDS(packet));
  return packet;
}

Variant TTestProvider::AS_ApplyUpdates(const std::string& ProviderName, const Variant& Delta, int32_t MaxErrors,
                                       int32_t& ErrorCount, Variant& OwnerData) {
  Enter(ProviderName, {.Method = "AS_ApplyUpdates", .MaxErrors = MaxErrors, .OwnerData = OwnerData, .Data = Delta});
  auto delta = Loaded(Delta);
  struct TChange {
    uint8_t Kind;
    size_t Row;       // the row with the values to apply
    int32_t ID;       // the row's ID before the change
    std::string Why;  // empty: accepted
    int Current = -1;
  };
  std::vector<TChange> changes;
  const size_t rows = delta->RecordCount();
  // A modification takes two rows, the original values and then the new ones, while an insert or a
  // delete takes one. Rows 0 (original, ID 2), 1 (modified) and 2 (inserted) become two changes,
  // with Row 1 and Row 2.
  for (size_t i = 0; i < rows; ++i) {
    const uint8_t* rec = delta->StoredRecord(i);
    const uint8_t kind = rec[0] & (rsDeleted | rsInserted | rsModified);
    // The second row of a pair is skipped below, so a modified row seen here has no original in
    // front of it.
    if (kind == rsModified) throw EDatabaseError("A modified row came without its original values");
    if (kind == 0) {
      // An old-values row; unless a modification follows, a row left as it was.
      if (i + 1 >= rows || (delta->StoredRecord(i + 1)[0] & rsModified) == 0) continue;
      // The ID comes from the original row: the modification may change the ID itself, and the
      // provider still knows the row by the old one.
      changes.push_back({rsModified, i + 1, Get<int32_t>(*delta, rec, kID), {}});
      ++i;
      continue;
    }
    changes.push_back({kind, i, Get<int32_t>(*delta, rec, kID), {}});
  }
  size_t refused = 0;
  // First only judges, without touching the table, because the number of refusals decides whether
  // anything may be applied.
  for (TChange& c : changes) {
    c.Current = c.Kind == rsInserted ? -1 : FindRow(c.ID);
    // A refusal set by the test comes before the check for a missing row, so its message is the
    // one reported.
    auto it = Refuse.find(c.ID);
    if (it != Refuse.end())
      c.Why = it->second;
    else if (c.Kind != rsInserted && c.Current < 0)
      c.Why = kRecordChanged;
    if (!c.Why.empty()) ++refused;
  }
  // Too many refusals: nothing is applied and every change comes back.
  const bool all = MaxErrors >= 0 && refused > static_cast<size_t>(MaxErrors);
  // A negative MaxErrors sets no limit and 0 tolerates no refusal. With MaxErrors 1, two refusals
  // hold back the whole batch, and the changes that were fine get a reason here as well.
  for (TChange& c : changes) {
    if (all && c.Why.empty()) c.Why = "Not applied: too many refused rows";
    if (!c.Why.empty()) continue;
    if (c.Kind == rsModified) {
      FTable->CopyFieldValues(*delta, FTable->StoredRecord(static_cast<size_t>(c.Current)), delta->StoredRecord(c.Row),
                              true, true);
    } else if (c.Kind == rsInserted) {
      TRecordBuffer buffer = FTable->NewRecordBuffer();
      FTable->CopyFieldValues(*delta, buffer.get(), delta->StoredRecord(c.Row), true, false);
      FTable->InsertRecordBuffer(buffer.get(), false);
      FTable->FreeRecordBuffer(std::move(buffer));
    } else {
      FTable->RemoveStoredRecord(static_cast<uint32_t>(c.Current));
      // The positions were looked up before the first change was applied, so those behind the
      // removed row move up by one: after removing row 2, a Current of 4 becomes 3. A Current of
      // -1 is never greater and stays as it is.
      for (TChange& other : changes)
        if (other.Current > c.Current) --other.Current;
    }
  }
  std::vector<std::pair<uint32_t, std::string>> refusals;
  std::vector<int> current;
  for (const TChange& c : changes) {
    if (c.Why.empty()) continue;
    // For a modification this is the row with the new values: a pair in rows 0 and 1 is reported
    // as record 2.
    refusals.emplace_back(static_cast<uint32_t>(c.Row + 1), c.Why);
    current.push_back(c.Current);
  }
  ErrorCount = static_cast<int32_t>(refusals.size());
  // Null instead of an empty packet tells the client that everything was accepted.
  if (refusals.empty()) return Variant::Null();
  // The response is 2 when the whole batch was held back and 1 when only the refused rows were.
  return ErrorPacket(*delta, refusals, current, all ? 2 : 1);
}

Variant TTestProvider::AS_DataRequest(const std::string& ProviderName, const Variant& Data) {
  Enter(ProviderName, {.Method = "AS_DataRequest", .Data = Data});
  // Without a handler the request comes back unchanged as its own answer.
  return OnDataRequest ? OnDataRequest(Data) : Data;
}

Variant TTestProvider::AS_GetParams(const std::string& ProviderName, Variant& OwnerData) {
  Enter(ProviderName, {.Method = "AS_GetParams", .OwnerData = OwnerData});
  return ParamsAnswer;
}

Variant TTestProvider::AS_RowRequest(const std::string& ProviderName, const Variant& Row, int32_t RequestType,
                                     Variant& OwnerData) {
  Enter(ProviderName, {.Method = "AS_RowRequest", .RequestType = RequestType, .OwnerData = OwnerData, .Data = Row});
  auto request = Loaded(Row);
  if (request->RecordCount() == 0) throw EDatabaseError("The row request holds no row");
  // Only the ID of the first row in the request is used; the answer has the provider's present
  // values and its own structure.
  const int i = FindRow(Get<int32_t>(*request, request->StoredRecord(0), kID));
  if (i < 0) throw EDatabaseError(kRecordChanged);
  return PacketOf(*FTable, static_cast<size_t>(i), 1, true);
}

void TTestProvider::AS_Execute(const std::string& ProviderName, const std::string& CommandText, Variant& Params,
                               Variant& OwnerData) {
  Enter(ProviderName, {.Method = "AS_Execute", .CommandText = CommandText, .Params = Params, .OwnerData = OwnerData});
  // The caller's parameters stay untouched unless the test has set an answer.
  if (!VarIsEmpty(ExecuteParams)) Params = ExecuteParams;
}

// One level of the delta and of the error packet, with cursors linked to
// the level above.
struct TDetailRefuser::TLevel {
  // These two are only borrowed. AS_ApplyUpdates holds the top tables for the whole walk, and the
  // nested ones are reached through the table above.
  TDSBase* Delta;
  TDSBase* Errors;
  std::shared_ptr<TDSCursor> DeltaCursor, ErrorCursor;
};

bool TDetailRefuser::Refused(const std::vector<TLevel>& Levels, size_t Level, const uint8_t* Rec) const {
  // Rows without a change flag, such as the original values of a modification, are never refused.
  if ((Rec[0] & (rsModified | rsInserted | rsDeleted)) == 0) return false;
  TDSCursor& cursor = *Levels[Level].DeltaCursor;
  // Below the top the first field decides, QTY for a line and P for a part, and a change of any
  // kind can be refused. A blank does not match, even when RefusedQty is 0.
  if (Level > 0) {
    int32_t qty = 0;
    uint32_t blank = 0;
    CheckEngineResult(cursor.GetField(Rec, 1, &qty, blank));
    return blank == 0 && qty == RefusedQty;
  }
  // Room for a name of 200 characters and the terminator.
  std::vector<char> name(201, '\0');
  uint32_t blank = 0;
  CheckEngineResult(cursor.GetField(Rec, 2, name.data(), blank));
  // A master is refused only when it was modified; an inserted or deleted one with the same name
  // passes.
  return (Rec[0] & rsModified) && blank == 0 && RefusedName == name.data();
}

// Whether a change under the current row of Level - 1 (all rows for the
// top) is refused; Write also writes their error rows.
bool TDetailRefuser::Refusals(std::vector<TLevel>& Levels, size_t Level, bool Write, int32_t& ErrorCount) const {
  TLevel& at = Levels[Level];
  // The cursor is linked to the level above, so this counts only the rows under its current row.
  uint32_t count = 0;
  CheckEngineResult(at.DeltaCursor->GetRecordCount(count));
  // Each call has its own buffers, because the recursion runs while this level's record is still
  // needed.
  std::vector<uint8_t> rec(at.Delta->RecordSize()), error(at.Errors->RecordSize());
  bool any = false;
  for (uint32_t seq = 1; seq <= count; ++seq) {
    // Besides fetching the row, this places the linked level below under it, which the recursive
    // calls rely on.
    CheckEngineResult(at.DeltaCursor->MoveToSeqNo(seq));
    CheckEngineResult(at.DeltaCursor->GetCurrentRecord(rec.data()));
    const bool refused = Refused(Levels, Level, rec.data());
    int32_t unused = 0;
    // A trial walk that writes and counts nothing. It has to come first, since a row whose details
    // are refused needs an error row even when it is accepted itself.
    const bool below = Level + 1 < Levels.size() && Refusals(Levels, Level + 1, false, unused);
    if (!refused && !below) continue;
    any = true;
    if (!Write) continue;
    // The number counts from 1 among the rows under the current master, not through the whole
    // nested table.
    PutError(*at.Errors, *at.ErrorCursor, error, static_cast<int32_t>(seq),
             refused ? (Level == 0 ? "master refused" : "line refused") : nullptr);
    // The server's value: TEXT of a line; every other value "not changed".
    for (uint32_t f = 7; f <= at.Errors->Fields().size(); ++f) {
      if (at.Errors->Field(f).FieldType == fcNestedTable || static_cast<int32_t>(f) == at.Errors->LinkFieldNo())
        continue;
      if (refused && Level > 0 && f == 8)
        CheckEngineResult(at.ErrorCursor->PutField(error.data(), f, "server"));
      else
        CheckEngineResult(at.Errors->PutBlank(error.data(), 0, f, niUnchanged));
    }
    // The parent's error row must be stored before its details are written, as they are attached
    // to the row the error cursor stands on.
    CheckEngineResult(at.ErrorCursor->InsertRecord(error.data()));
    // Rows that only carry refusals from below are not counted.
    if (refused) ++ErrorCount;
    if (!below) continue;
    uint32_t stored = 0;
    CheckEngineResult(at.ErrorCursor->GetRecordCount(stored));
    // Stands on the last row, the one just added, so that the error rows written below belong to
    // it.
    CheckEngineResult(at.ErrorCursor->MoveToSeqNo(stored));
    // Goes back to the same master, so the second walk sees the same detail rows as the trial did.
    CheckEngineResult(at.DeltaCursor->MoveToSeqNo(seq));
    Refusals(Levels, Level + 1, true, ErrorCount);
  }
  return any;
}

Variant TDetailRefuser::AS_ApplyUpdates(const std::string&, const Variant& Delta, int32_t, int32_t& ErrorCount,
                                        Variant&) {
  auto delta = TDSBase::Create();
  CheckEngineResult(delta->AppendData(Delta, true));
  std::vector<DSFLDDesc> fields;
  ErrorFields(fields);
  fields.push_back(Field("ID", fcInt32));
  fields.push_back(Field("NAME", fcString, 200));
  // A nested table is followed by its own fields, and this is their number: six error fields with
  // QTY, TEXT and NOTE make 9, and PARTS makes 10. PARTS itself has 7, six and P.
  fields.push_back(Field("LINES", fcNestedTable, Parts ? 10 : 9));
  ErrorFields(fields);
  fields.push_back(Field("QTY", fcInt32));
  fields.push_back(Field("TEXT", fcString, 10));
  fields.push_back(Field("NOTE", fcBlob));
  fields.back().SubType = stMemo;
  if (Parts) {
    fields.push_back(Field("PARTS", fcNestedTable, 7));
    ErrorFields(fields);
    fields.push_back(Field("P", fcInt32));
  }
  auto errors = TDSBase::Create();
  // Counts only the top level: six error fields, ID, NAME and LINES. The descriptors behind LINES
  // belong to it.
  CheckEngineResult(errors->CreateDS(9, fields.data(), "E"));
  CheckEngineResult(errors->SetProp(tpLogChanges, 0));
  std::vector<TLevel> levels{{delta.get(), errors.get(), CursorOn(*delta), CursorOn(*errors)}};
  // Each level's table: the delta's behind LINES (3) and PARTS (4), the
  // error packet's behind its fields 9 and 10.
  for (uint32_t deltaField : {3u, 4u}) {
    if (deltaField == 4 && !Parts) break;
    TDSBase* nextDelta = levels.back().Delta->NestedTableOfField(deltaField);
    // The error table has six fields in front, so LINES is 3 in the delta and 9 here, and PARTS is
    // 4 and 10.
    TDSBase* nextErrors = levels.back().Errors->NestedTableOfField(deltaField + 6);
    if (!nextDelta || !nextErrors) throw EDatabaseError("The delta has not the structure of the provider");
    TLevel next{nextDelta, nextErrors, CursorOn(*nextDelta), CursorOn(*nextErrors)};
    // Ties the lower cursors to the upper ones in both tables, so that moving a master also
    // changes which detail rows are seen and where new error rows go.
    CheckEngineResult(levels.back().DeltaCursor->LinkCursors(0, nullptr, nullptr, next.DeltaCursor));
    CheckEngineResult(levels.back().ErrorCursor->LinkCursors(0, nullptr, nullptr, next.ErrorCursor));
    levels.push_back(std::move(next));
  }
  ErrorCount = 0;
  // The walk starts at the top in writing mode. If nothing was refused on any level, the answer is
  // Null and ErrorCount stays 0.
  if (!Refusals(levels, 0, true, ErrorCount)) return Variant::Null();
  Variant packet;
  CheckEngineResult(errors->StreamDS(packet));
  return packet;
}
