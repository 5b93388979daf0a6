/*
 * Reads a SQLite statement row by row and encodes the rows into binary packets, with the cursor
 * registered on its connection until the statement ends or the result set is destroyed. Rows wait
 * in a buffer when they are read to sample types, ahead of a request or on detaching; otherwise
 * NextPacket takes them straight from the statement into one reused row. Column types must be
 * fixed before a row is encoded, so the first packet or row asked for settles them. The end of the
 * statement and a SQLite failure both go through Finish.
 */
#include "appserver/result_packets.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>

#include "appserver/data_catalogue.h"
#include "packet_engine/engine_errors.h"
#include "packet_engine/field_descriptors.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace {

constexpr int32_t kCompactVersion = 11;  // version 1 in the compact row form
// Rows read ahead for the type of an untyped column, even when the first
// packet asks for fewer.
constexpr size_t kSampleRows = 1000;
constexpr size_t kMaxNameBytes = 31;

void Check(DSResult r) { CheckEngineResult(r); }

// An empty name becomes COLUMN and its position counted from 1. A name already taken, as SameText
// compares them, gets _1, _2 and so on, with the base cut to make room: a 31-byte name becomes its
// first 29 bytes plus _1.
std::string UniqueName(std::string name, const std::vector<TResultColumn>& taken, size_t index) {
  if (name.empty()) name = "COLUMN" + std::to_string(index + 1);
  if (name.size() > kMaxNameBytes) name.resize(kMaxNameBytes);
  auto used = [&](const std::string& n) {
    return std::any_of(taken.begin(), taken.end(), [&](const TResultColumn& c) { return SameText(c.Name, n); });
  };
  if (!used(name)) return name;
  for (int k = 1;; ++k) {
    std::string suffix = "_" + std::to_string(k);
    std::string candidate = name.substr(0, std::min(name.size(), kMaxNameBytes - suffix.size())) + suffix;
    if (!used(candidate)) return candidate;
  }
}

std::string Utf8Text(const char* p) { return p ? Utf8ToAnsi(p) : std::string(); }

}  // namespace

// ---------------------------------------------------------------------------

TPacketBuilder::TPacketBuilder(size_t fieldCount) {
  // The writer takes the count as 16 bits, so without this check 65536 columns would be announced
  // as 0.
  if (fieldCount > 0xFFFF) throw EServerDataError("Too many columns for a data packet");
  Check(FWriter.Init(kCompactVersion, uint16_t(fieldCount)));
}

void TPacketBuilder::AddColumn(const TDSDataPacketFldDesc& desc, const TAttrInfos& attrs) {
  Check(FWriter.AddColumnDesc(desc));
  for (const TAttrInfo& a : attrs)
    Check(FWriter.AddAttribute(0, a.Name.c_str(), a.Type, uint32_t(a.Value.size()), a.Value.data()));
}

void TPacketBuilder::AddColumn(const std::string& name, const TColumnType& type, const TAttrInfos& extra) {
  TAttrInfos list;
  TDSDataPacketFldDesc desc = FieldDescToColumnDesc(FieldDescOf(name, type), 1, list);
  // The caller's attributes join whatever the descriptor conversion put into the list, under the
  // same owner number 1, so that one WriteAttrInfos call writes them all after the descriptor.
  for (const TAttrInfo& a : extra) PutAttrInfo(list, 1, a.Name, true, a.Value.data(), uint32_t(a.Value.size()), a.Type);
  Check(FWriter.AddColumnDesc(desc));
  WriteAttrInfos(FWriter, list, 1);
}

void TPacketBuilder::AddTableAttribute(const char* name, const Variant& value) {
  TAttrInfos list;
  AddAttrFromVariant(list, 0, name, true, false, value);
  WriteAttrInfos(FWriter, list, 0);
}

// The first argument of PutField tells the cases apart: 0 carries bytes, 1 is a blank and 2 an
// unchanged field, the last two without data. The row state travels as a one-byte value ahead of
// the columns.
void TPacketBuilder::BeginRow(uint8_t state) { Check(FWriter.PutField(0, 1, &state)); }

void TPacketBuilder::PutBlank() { Check(FWriter.PutField(1, 0, nullptr)); }

void TPacketBuilder::PutUnchanged() { Check(FWriter.PutField(2, 0, nullptr)); }

void TPacketBuilder::PutValue(const std::string& bytes) {
  Check(FWriter.PutField(0, uint32_t(bytes.size()), bytes.data()));
}

void TPacketBuilder::PutValue(const TColumnType& type, const TSqlValue& value) {
  if (EncodePacketValue(type, value, FValue))
    PutValue(FValue);
  else
    PutBlank();
}

Variant TPacketBuilder::Packet() {
  Variant packet;
  Check(FWriter.GetDataPacket(packet));
  return packet;
}

// ---------------------------------------------------------------------------

int32_t TResultColumn::ProviderFlags() const {
  // A column without a table cannot be written back and gets 0. An ordinary table column gets 1 |
  // 2 = 3, a memo or blob outside the key 1, and a key column 7.
  if (Table.empty()) return 0;
  int32_t flags = pfInUpdate;
  // Long values make no where clause.
  if (Type.Kind != TColumnKind::Memo && Type.Kind != TColumnKind::Blob) flags |= pfInWhere;
  // A key column belongs in the where clause even when its type is a long one, so pfInWhere is set
  // again here.
  if (InKey) flags |= pfInKey | pfInWhere;
  return flags;
}

TResultSet::TResultSet(TDataConnection& db, TStatementPtr st, const std::string& labelScope)
    : FDb(db), FStatement(std::move(st)) {
  sqlite3_stmt* s = FStatement.get();
  const int n = sqlite3_column_count(s);
  for (int i = 0; i < n; ++i) {
    TResultColumn c;
    c.Name = UniqueName(Utf8Text(sqlite3_column_name(s, i)), FColumns, size_t(i));
    const char* decl = sqlite3_column_decltype(s, i);
    // Stays false for an expression, which has no declaration, and for a declaration that is not
    // recognised; FixTypes then chooses the type from values.
    c.Typed = decl && TypeFromDeclaration(decl, c.Type);
    const char* table = sqlite3_column_table_name(s, i);
    const char* origin = sqlite3_column_origin_name(s, i);
    const char* dbName = sqlite3_column_database_name(s, i);
    if (table && origin) {
      c.Table = Utf8Text(table);
      c.Column = Utf8Text(origin);
      int pk = 0;
      // SQLite sets pk to the column's position in the primary key, counted from 1, and to 0
      // outside it, so every part of a composite key counts.
      if (sqlite3_table_column_metadata(db.Handle(), dbName, table, origin, nullptr, nullptr, nullptr, &pk,
                                        nullptr) == SQLITE_OK)
        c.InKey = pk != 0;
      c.DisplayLabel = FieldDisplayLabel(db, c.Table, c.Column);
    }
    if (c.DisplayLabel.empty() && !labelScope.empty()) c.DisplayLabel = FieldDisplayLabel(db, labelScope, c.Name);
    FColumns.push_back(std::move(c));
  }
  // Must come before Detach: Finish removes the cursor at the end of the statement, and
  // registering afterwards would leave a finished result on the connection's list.
  FDb.AddCursor(this);
  // A statement that changes data (one with RETURNING) runs whole now, so
  // that its changes do not wait for the client to fetch.
  if (!sqlite3_stmt_readonly(s)) Detach();
}

TResultSet::~TResultSet() { FDb.RemoveCursor(this); }

// True means at least one row was added, so asking for 10 and getting 3 before the end still gives
// true, with FAtEnd set. When Finish throws, the rows already read stay in FBuffered.
bool TResultSet::Fill(size_t rows) {
  sqlite3_stmt* s = FStatement.get();
  size_t got = 0;
  while (!FAtEnd && got < rows) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
      // A row sent before lends its buffers.
      std::vector<TSqlValue> row;
      if (!FSpent.empty()) {
        row = std::move(FSpent.back());
        FSpent.pop_back();
      }
      row.resize(FColumns.size());
      for (size_t c = 0; c < FColumns.size(); ++c) ReadSqlColumn(s, int(c), row[c]);
      FBuffered.push_back(std::move(row));
      ++got;
      continue;
    }
    Finish(rc);
  }
  return got > 0;
}

bool TResultSet::Step(std::vector<TSqlValue>& row) {
  // Finish has released the statement by then, so the flag is checked before the pointer is used.
  if (FAtEnd) return false;
  sqlite3_stmt* s = FStatement.get();
  const int rc = sqlite3_step(s);
  if (rc != SQLITE_ROW) {
    Finish(rc);
    return false;
  }
  row.resize(FColumns.size());
  for (size_t c = 0; c < FColumns.size(); ++c) ReadSqlColumn(s, int(c), row[c]);
  return true;
}

void TResultSet::Finish(int rc) {
  FAtEnd = true;
  std::string msg;
  int code = 0;
  // The message and code belong to the database handle and are copied first, since later SQLite
  // calls on it may replace them. The throw comes last, when the statement and the cursor are
  // already released.
  if (rc != SQLITE_DONE) {
    msg = SqliteErrorText(FDb.Handle());
    code = sqlite3_extended_errcode(FDb.Handle());
  }
  FStatement.reset();
  FDb.RemoveCursor(this);
  if (rc != SQLITE_DONE) throw ESqliteError(msg, code);
}

void TResultSet::Detach() {
  if (!FAtEnd) Fill(SIZE_MAX);
}

bool TResultSet::NeedsSample() const {
  return std::any_of(FColumns.begin(), FColumns.end(), [](const TResultColumn& c) { return !c.Typed; });
}

// Uses every buffered row, not just the first packet's. The types then hold for the rest of the
// result, because later packets carry rows only and rely on the descriptors already sent.
void TResultSet::FixTypes() {
  for (size_t i = 0; i < FColumns.size(); ++i) {
    TResultColumn& c = FColumns[i];
    if (c.Typed) continue;
    TValueSample sample;
    for (const auto& row : FBuffered) sample.Add(row[i]);
    c.Type = TypeFromSample(sample);
    c.Typed = true;
  }
  FTypesFixed = true;
}

void TResultSet::WriteMetadata(TPacketBuilder& b) const {
  for (const TResultColumn& c : FColumns) {
    TAttrInfos extra;
    if (!c.Table.empty()) AddAttrFromVariant(extra, 1, "ORIGIN", true, true, Variant(c.Table + "." + c.Column));
    AddAttrFromVariant(extra, 1, "PROVFLAGS", true, true, Variant(c.ProviderFlags()));
    if (!c.DisplayLabel.empty()) AddAttrFromVariant(extra, 1, "DISPLAYLABEL", true, true, Variant(c.DisplayLabel));
    b.AddColumn(c.Name, c.Type, extra);
  }
  for (const auto& [name, value] : FTableAttributes) b.AddTableAttribute(name.c_str(), value);
}

void TResultSet::WriteRow(TPacketBuilder& b, const std::vector<TSqlValue>& row) const {
  b.BeginRow(0);
  for (size_t i = 0; i < FColumns.size(); ++i) {
    try {
      b.PutValue(FColumns[i].Type, row[i]);
    } catch (const EServerDataError& e) {
      throw EServerDataError("Column " + FColumns[i].Name + ": " + e.Message());
    }
  }
}

void TResultSet::RaiseAheadError() {
  // The stored error is cleared as it is thrown, so it is raised once; after a SQLite failure
  // FAtEnd is already set, and the next request finds the end.
  if (FAheadError) std::rethrow_exception(std::exchange(FAheadError, nullptr));
}

void TResultSet::BuildAhead(int32_t count) {
  FAhead.reset();
  // The first packet is not made ahead, because it carries the metadata and settles the types.
  // Requests for all rows or for none are not prepared either.
  if (count <= 0 || !FTypesFixed || FPackets == 0 || FAheadError) return;
  try {
    if (FBuffered.size() < size_t(count)) Fill(size_t(count) - FBuffered.size());
  } catch (...) {
    FAheadError = std::current_exception();
    return;
  }
  // These rows are encoded but not removed; NextPacket takes them out of the buffer only if it
  // sends this packet.
  const size_t rows = std::min(FBuffered.size(), size_t(count));
  try {
    TPacketBuilder b(FColumns.size());
    for (size_t r = 0; r < rows; ++r) WriteRow(b, FBuffered[r]);
    FAhead = TAhead{count, rows, b.Packet()};
  } catch (...) {
    // A value that does not convert: the request itself will say so.
  }
}

Variant TResultSet::NextPacket(int32_t count, bool withMetadata, int32_t& rows) {
  if (FAhead) {
    // The prepared packet is given up in either case. If the count differs or metadata is wanted,
    // its rows are still in FBuffered and are encoded again below.
    TAhead ahead = std::move(*FAhead);
    FAhead.reset();
    if (ahead.Count == count && !withMetadata) {
      // The rows sent lend their buffers to the next ones read, off the
      // answer's way.
      const auto sent = FBuffered.begin() + long(ahead.Rows);
      FSpent.insert(FSpent.end(), std::make_move_iterator(FBuffered.begin()), std::make_move_iterator(sent));
      FBuffered.erase(FBuffered.begin(), sent);
      ++FPackets;
      FRowsSent += int64_t(ahead.Rows);
      rows = int32_t(ahead.Rows);
      return ahead.Packet;
    }
  }
  const size_t wanted = count < 0 ? SIZE_MAX : size_t(count);
  if (!FTypesFixed) {
    // With one untyped column and a count of 50, up to 1000 rows are read, 50 are sent and the
    // other 950 wait in the buffer. When every column is typed nothing is read ahead.
    const size_t sample = NeedsSample() ? std::max(wanted, kSampleRows) : 0;
    if (FBuffered.size() < sample) Fill(sample - FBuffered.size());
    FixTypes();
  }
  TPacketBuilder b(FColumns.size());
  if (withMetadata || FPackets == 0) WriteMetadata(b);
  size_t taken = 0;
  while (taken < wanted) {
    // Rows read ahead (to fix the types, or before a change) first, then
    // rows straight from the statement into one row's buffers.
    if (!FBuffered.empty()) {
      FRow = std::move(FBuffered.front());
      FBuffered.pop_front();
    } else {
      RaiseAheadError();
      if (!Step(FRow)) break;
    }
    WriteRow(b, FRow);
    ++taken;
  }
  ++FPackets;
  FRowsSent += int64_t(taken);
  rows = int32_t(taken);
  return b.Packet();
}

bool TResultSet::NextRow(std::vector<TSqlValue>& row) {
  if (!FTypesFixed) {
    if (NeedsSample() && FBuffered.size() < kSampleRows) Fill(kSampleRows - FBuffered.size());
    FixTypes();
  }
  // The prepared packet holds the row about to be taken; if it were kept, NextPacket would send
  // that row a second time.
  FAhead.reset();
  if (FBuffered.empty()) RaiseAheadError();
  if (FBuffered.empty() && !Fill(1)) return false;
  row = std::move(FBuffered.front());
  FBuffered.pop_front();
  return true;
}

std::string TResultSet::SourceTable() const {
  for (const TResultColumn& c : FColumns)
    if (!c.Table.empty()) return c.Table;
  return {};
}
