/*
 * Applies a client's packet of changed rows to one table of the data file and answers with a
 * packet of the refused ones. ApplyDelta turns the packet's rows into a list of changes, resolves
 * the table and its columns once, and runs each change as a statement of its own within a
 * savepoint. A refused change is undone alone; too many refusals, or a failure when the outer
 * savepoint is released, undo the whole packet. RefreshRow uses the same resolving and locating to
 * read one row again. Names and messages of the packet are Windows-1251 and SQL is UTF-8, so names
 * are converted on the way.
 */
#include "appserver/delta_apply.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include "appserver/data_connection.h"
#include "appserver/packet_content.h"
#include "appserver/result_packets.h"
#include "packet_engine/data_stream_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace {

constexpr uint8_t kDeleted = kDeltaDeleted, kInserted = kDeltaInserted, kModified = kDeltaModified;

// Marks a change whose row was not found with the values the client had; ApplyDelta looks up the
// current row for this code only.
constexpr int kNotFoundCode = SQLITE_NOTFOUND;
// The width of both text columns in the error packet. Cut applies it to the Windows-1251 text,
// before the conversion to UTF-8.
constexpr size_t kErrorTextWidth = 257;

// There is one of these for each packet column, at the same index, so Columns[i] here, the
// packet's Columns[i] and a row's Fields[i] belong together. For a column the table does not have,
// only Type is filled in and Flags stays 0.
struct TTargetColumn {
  bool Known = false;  // a column of the target table
  std::string Name;    // its name in the table (UTF-8)
  TColumnType Type;    // its type in the packet
  int32_t Flags = 0;
  // True when the declared type makes SQLite store a decimal as a number; FieldValue then limits
  // its digits.
  bool KeepsNumbers = false;
  bool Bound = false;  // one of the caller's bound columns: its value is not the delta's
};

// Resolved once per packet and only read while the changes run.
struct TTarget {
  std::string Schema, Table;  // UTF-8
  std::string DisplayName;    // Windows-1251
  std::vector<TTargetColumn> Columns;
  std::vector<TBoundColumn> Bound;  // names as the table has them
  std::string QualifiedName() const { return QuoteIdentifier(Schema) + "." + QuoteIdentifier(Table); }
};

// A change refused: its row, SQLite's words and code, the statement.
struct TRefusal {
  size_t Row = 0;  // the delta row the error packet points at (0-based)
  std::string Message, Context;
  // Stays 1, SQLite's general error, for a refusal that brings no code of its own.
  int Code = 1;
  std::optional<std::vector<TSqlValue>> Current;  // the row as it stands, when found
};


// Splits the ORIGIN attribute at its first dot: "T1.NAME" gives the table T1 and the column NAME.
// An attribute that is no string, or lacks text on either side of the dot, gives an empty table
// and leaves column untouched.
std::string OriginTable(const TPacketContent& c, size_t i, std::string* column) {
  Variant v = c.ColumnAttribute(i, "ORIGIN");
  if (!VarIsStr(v)) return {};
  std::string origin = v.AsString();
  size_t dot = origin.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == origin.size()) return {};
  if (column) *column = origin.substr(dot + 1);
  return origin.substr(0, dot);
}

// The whole packet goes to a single table: the one named by the first column with a usable ORIGIN,
// or else defaultTable.
TTarget ResolveTarget(TDataConnection& db, const TPacketContent& c, const std::string& defaultTable,
                      const std::vector<TBoundColumn>& bound = {}) {
  std::string table;
  bool byOrigin = false;
  for (size_t i = 0; i < c.Columns.size() && table.empty(); ++i) {
    table = OriginTable(c, i, nullptr);
    byOrigin = !table.empty();
  }
  if (table.empty()) table = defaultTable;
  if (table.empty()) throw EServerDataError("The changes name no table to apply them to");

  TTarget t;
  // The temporary schema is searched first, as SQLite itself does for an unqualified name. The
  // schema found is kept, so that later statements name this very table even when both schemas
  // have one of that name.
  for (const char* schema : {"temp", "main"}) {
    std::string master = std::string(schema) == "temp" ? "sqlite_temp_master" : "sqlite_master";
    auto rows = db.Rows("SELECT name FROM " + master + " WHERE type = 'table' AND name = ? COLLATE NOCASE",
                        {TSqlValue::OfText(AnsiToUtf8(table))});
    if (!rows.empty()) {
      t.Schema = schema;
      t.Table = rows[0][0].Bytes;
      break;
    }
  }
  if (t.Table.empty()) throw EServerDataError("Table " + table + " does not exist");
  t.DisplayName = Utf8ToAnsi(t.Table);

  struct TInfo {
    std::string Name, Declared;
    bool Key;
  };
  // table_info gives the column's name at 1, its declared type at 2 and its place in the primary
  // key at 5, which is 0 outside the key.
  std::vector<TInfo> info;
  for (auto& r : db.Rows("PRAGMA " + QuoteIdentifier(t.Schema) + ".table_info(" + QuoteIdentifier(t.Table) + ")"))
    info.push_back({r[1].Bytes, r[2].Kind == TSqlValue::Text ? r[2].Bytes : std::string(), r[5].Int != 0});

  for (size_t i = 0; i < c.Columns.size(); ++i) {
    TTargetColumn col;
    col.Type = TypeFromFieldDesc(c.FieldDesc(i));
    std::string name;
    // When origins are used, a column that has none or comes from another table keeps an empty
    // name and so stays unknown. This keeps joined and computed columns out of the statements.
    if (byOrigin) {
      std::string originColumn;
      if (SameText(OriginTable(c, i, &originColumn), Utf8ToAnsi(t.Table))) name = originColumn;
    } else {
      name = std::string(DescName(c.Columns[i].Name));
    }
    const TInfo* found = nullptr;
    if (!name.empty())
      for (const TInfo& inf : info)
        if (SameText(Utf8ToAnsi(inf.Name), name)) found = &inf;
    if (found) {
      col.Known = true;
      col.Name = found->Name;
      col.KeepsNumbers = DeclaredTypeKeepsNumbers(found->Declared);
      Variant flags = c.ColumnAttribute(i, "PROVFLAGS");
      // Flags sent with the packet are taken as they are, even 0. Without them a column may be
      // updated, helps to locate the row unless it is a Memo or Blob, and is marked as key when
      // the table says so; a key column locates the row whatever its type.
      if (VarIsOrdinal(flags)) {
        col.Flags = flags.AsInteger();
      } else {
        col.Flags = pfInUpdate;
        if (col.Type.Kind != TColumnKind::Memo && col.Type.Kind != TColumnKind::Blob) col.Flags |= pfInWhere;
        if (found->Key) col.Flags |= pfInKey | pfInWhere;
      }
    }
    t.Columns.push_back(std::move(col));
  }
  for (const TBoundColumn& b : bound) {
    const TInfo* found = nullptr;
    for (const TInfo& inf : info)
      if (SameText(inf.Name, b.Column)) found = &inf;
    // A bound column that the table lacks stops the whole packet here, before the first change,
    // rather than refusing row by row.
    if (!found) throw EServerDataError("Column " + Utf8ToAnsi(b.Column) + " is no column of table " + t.DisplayName);
    // Both names come from table_info, so the exact comparison below is enough, whatever case the
    // caller used.
    t.Bound.push_back({found->Name, b.Value, b.Collation});
    for (TTargetColumn& col : t.Columns)
      if (col.Known && col.Name == found->Name) col.Bound = true;
  }
  return t;
}

std::string ColumnLabel(const TPacketContent& c, size_t i) { return std::string(DescName(c.Columns[i].Name)); }

// The value of a field that travelled (status 0 or 1).
TSqlValue FieldValue(const TPacketContent& c, const TTarget& t, size_t i, const TPacketField& f) {
  if (f.Status == dsstream::kStatusBlank) return TSqlValue();
  try {
    TSqlValue v = DecodePacketValue(t.Columns[i].Type, f.Bytes.data(), f.Bytes.size());
    if (t.Columns[i].Type.Kind == TColumnKind::Bcd && t.Columns[i].KeepsNumbers) {
      // SQLite keeps a number to 15 significant digits; more would be lost.
      std::string digits;
      // Only digits count, without sign or point, and zeros at either end do not: 0012.3400
      // becomes 00123400, whose first and last other digits are at 2 and 5, so it has 4
      // significant digits. A value of zeros alone has no first digit and passes.
      for (char ch : v.Bytes)
        if (ch >= '0' && ch <= '9') digits += ch;
      size_t first = digits.find_first_not_of('0'), last = digits.find_last_not_of('0');
      if (first != std::string::npos && last - first + 1 > 15)
        throw EServerDataError("Value " + v.Bytes + " has more than 15 significant digits, which the column keeps"
                               " as a number and would round");
    }
    return v;
  } catch (const EServerDataError& e) {
    // Names the column in the message; within ApplyDelta this refuses only the row at hand.
    throw EServerDataError("Column " + ColumnLabel(c, i) + ": " + e.Message());
  }
}

std::string WhereTerm(const TTargetColumn& col) { return DeltaWhereTerm(QuoteIdentifier(col.Name), col.Type); }

// The where clause over the columns that flags select, with their values in row.
std::string WhereClause(const TPacketContent& c, const TTarget& t, const TPacketRow& row, int32_t flags,
                        std::vector<TSqlValue>& params) {
  std::string where;
  for (size_t i = 0; i < t.Columns.size(); ++i) {
    const TTargetColumn& col = t.Columns[i];
    // An unchanged field carries no value to compare with. Bound columns are skipped because their
    // terms, with the caller's values, follow below.
    if (!col.Known || col.Bound || !(col.Flags & flags) || row.Fields[i].Status == dsstream::kStatusUnchanged)
      continue;
    where += (where.empty() ? "" : " AND ") + WhereTerm(col);
    params.push_back(FieldValue(c, t, i, row.Fields[i]));
  }
  // Bound columns alone never make a clause. With no term from the delta it stays empty and the
  // callers refuse the change, which would otherwise hit each row that has the bound values.
  if (where.empty()) return where;
  for (const TBoundColumn& b : t.Bound) {
    where += " AND " + QuoteIdentifier(b.Column) + " IS ?" + (b.Collation.empty() ? "" : " COLLATE " + b.Collation);
    params.push_back(b.Value);
  }
  return where;
}


void RefuseUnknown(const TPacketContent& c, const TTarget& t, size_t i) {
  throw EServerDataError("Column " + ColumnLabel(c, i) + " cannot be changed: it is no column of table " +
                         t.DisplayName);
}

// Sets only the fields that newRow carries and locates the row by its original values in oldRow.
// If another session has changed one of the locating columns meanwhile, nothing matches and
// CheckOneRowChanged refuses the change.
void ApplyUpdate(TDataConnection& db, const TPacketContent& c, const TTarget& t, const TPacketRow& oldRow,
                 const TPacketRow& newRow) {
  std::string set;
  std::vector<TSqlValue> params;
  for (size_t i = 0; i < t.Columns.size(); ++i) {
    const TPacketField& f = newRow.Fields[i];
    if (f.Status == dsstream::kStatusUnchanged) continue;
    const TTargetColumn& col = t.Columns[i];
    if (!col.Known || !(col.Flags & pfInUpdate)) RefuseUnknown(c, t, i);
    if (col.Bound)
      throw EServerDataError("Column " + ColumnLabel(c, i) + " of table " + t.DisplayName + " cannot be changed here");
    set += (set.empty() ? "" : ", ") + QuoteIdentifier(col.Name) + " = ?";
    params.push_back(FieldValue(c, t, i, f));
  }
  // A modification without a changed field counts as applied; the row is neither looked up nor
  // checked.
  if (set.empty()) return;
  // The SET values are in params already and the marks are bound by position, so the values of the
  // where clause must be added after them.
  std::string where = WhereClause(c, t, oldRow, pfInWhere, params);
  if (where.empty()) throw EServerDataError("No column of table " + t.DisplayName + " can locate the row");
  std::string sql = "UPDATE " + t.QualifiedName() + " SET " + set + " WHERE " + where;
  CheckOneRowChanged(RunDeltaChange(db, sql, params), sql);
}

// Fields marked unchanged are left out of the statement, so the table's defaults fill them; a
// blank field of a column that can be updated is named and sent.
void ApplyInsert(TDataConnection& db, const TPacketContent& c, const TTarget& t, const TPacketRow& row) {
  std::string names, marks;
  std::vector<TSqlValue> params;
  for (size_t i = 0; i < t.Columns.size(); ++i) {
    const TPacketField& f = row.Fields[i];
    if (f.Status == dsstream::kStatusUnchanged) continue;
    const TTargetColumn& col = t.Columns[i];
    if (!col.Known || !(col.Flags & pfInUpdate)) {
      if (f.Status == dsstream::kStatusBlank) continue;  // an empty field of a computed column
      RefuseUnknown(c, t, i);
    }
    // Unlike an update, an insert does not refuse a value sent for a bound column: it is dropped,
    // and the caller's value is inserted below.
    if (col.Bound) continue;
    names += (names.empty() ? "" : ", ") + QuoteIdentifier(col.Name);
    marks += marks.empty() ? "?" : ", ?";
    params.push_back(FieldValue(c, t, i, f));
  }
  for (const TBoundColumn& b : t.Bound) {
    names += (names.empty() ? "" : ", ") + QuoteIdentifier(b.Column);
    marks += marks.empty() ? "?" : ", ?";
    params.push_back(b.Value);
  }
  // SQL has no empty column list, so a row without a single value needs the DEFAULT VALUES form.
  std::string sql = names.empty() ? "INSERT INTO " + t.QualifiedName() + " DEFAULT VALUES"
                                  : "INSERT INTO " + t.QualifiedName() + " (" + names + ") VALUES (" + marks + ")";
  CheckOneRowChanged(RunDeltaChange(db, sql, params), sql);
}

// A deleted row carries its own original values, so it locates itself; as with an update, a row
// whose locating values have changed since is not deleted.
void ApplyDelete(TDataConnection& db, const TPacketContent& c, const TTarget& t, const TPacketRow& row) {
  std::vector<TSqlValue> params;
  std::string where = WhereClause(c, t, row, pfInWhere, params);
  if (where.empty()) throw EServerDataError("No column of table " + t.DisplayName + " can locate the row");
  std::string sql = "DELETE FROM " + t.QualifiedName() + " WHERE " + where;
  CheckOneRowChanged(RunDeltaChange(db, sql, params), sql);
}

// The row as it stands now, found by its key columns; none without a key
// or when it is gone.
std::optional<std::vector<TSqlValue>> CurrentRow(TDataConnection& db, const TPacketContent& c, const TTarget& t,
                                                 const TPacketRow& row, int32_t keyFlags) {
  std::string names;
  // An unknown column selects NULL to hold its place, so that the result keeps the packet's column
  // indexes.
  for (const TTargetColumn& col : t.Columns) names += (names.empty() ? "" : ", ") + (col.Known ? QuoteIdentifier(col.Name) : "NULL");
  std::vector<TSqlValue> params;
  std::string where;
  try {
    where = WhereClause(c, t, row, keyFlags, params);
  } catch (const EServerDataError&) {
    // A key value that cannot be decoded means no current row rather than a new error, since
    // ApplyDelta calls this while it is already recording a refusal.
    return std::nullopt;
  }
  if (where.empty()) return std::nullopt;
  // Two rows are enough to see that the match is not unique, and then none is returned.
  auto rows = db.Rows("SELECT " + names + " FROM " + t.QualifiedName() + " WHERE " + where + " LIMIT 2", params);
  if (rows.size() != 1) return std::nullopt;
  return rows[0];
}

// Puts one field for each packet column in any case, so the row stays aligned with the builder's
// columns. Without a current row, all of them are marked unchanged.
void PutCurrentValues(TPacketBuilder& b, const TTarget& t, const std::optional<std::vector<TSqlValue>>& current) {
  for (size_t i = 0; i < t.Columns.size(); ++i) {
    if (!current || !t.Columns[i].Known) {
      b.PutUnchanged();
      continue;
    }
    std::string bytes;
    try {
      if (EncodePacketValue(t.Columns[i].Type, (*current)[i], bytes))
        b.PutValue(bytes);
      else
        b.PutBlank();
    } catch (const EServerDataError&) {
      // A value that cannot be encoded in the packet's type is marked unchanged, and the other
      // fields still go out.
      b.PutUnchanged();
    }
  }
}

// The delta's own columns for a packet that repeats them.
TAttrInfos AttributesOf(const TPacketContent& c, size_t i) {
  TAttrInfos out;
  // Attributes count their owner columns from 1, while i counts from 0.
  for (const TAttrInfo& a : c.Attributes)
    if (a.Owner == int32_t(i) + 1) out.push_back(a);
  return out;
}

std::string Cut(std::string text) {
  if (text.size() > kErrorTextWidth) text.resize(kErrorTextWidth);
  return text;
}

// Makes one row per refusal: six columns about the error, then the delta's own columns with the
// row as it stands now. The 6 given to the builder must match the ERROR_ columns added below.
Variant ErrorPacket(const TPacketContent& c, const TTarget& t, const std::vector<TRefusal>& refusals,
                    int32_t response) {
  TColumnType i4{TColumnKind::Int32};
  TColumnType text{TColumnKind::String, int32_t(kErrorTextWidth)};
  TPacketBuilder b(6 + c.Columns.size());
  b.AddColumn("ERROR_RECORDNO", i4);
  b.AddColumn("ERROR_RESPONSE", i4);
  b.AddColumn("ERROR_MESSAGE", text);
  b.AddColumn("ERROR_CONTEXT", text);
  b.AddColumn("ERROR_CATEGORY", i4);
  b.AddColumn("ERROR_CODE", i4);
  for (size_t i = 0; i < c.Columns.size(); ++i) {
    TDSDataPacketFldDesc d = c.Columns[i];
    // An error row often has no values for the repeated columns, so they cannot stay required; the
    // read-only mark goes too.
    d.Attributes &= uint16_t(~(fldAttrReadOnly | fldAttrRequired));
    b.AddColumn(d, AttributesOf(c, i));
  }
  for (const TRefusal& r : refusals) {
    b.BeginRow(0);
    // Records are counted from 1 here: delta row 0 goes out as 1.
    b.PutValue(i4, TSqlValue::OfInt(int64_t(r.Row) + 1));
    b.PutValue(i4, TSqlValue::OfInt(response));
    b.PutValue(text, TSqlValue::OfText(AnsiToUtf8(Cut(r.Message))));
    b.PutValue(text, TSqlValue::OfText(AnsiToUtf8(Cut(r.Context))));
    b.PutValue(i4, TSqlValue::OfInt(0));
    // 0 is SQLite's code for success, so a refusal without a code goes out as the general error.
    b.PutValue(i4, TSqlValue::OfInt(r.Code ? r.Code : SQLITE_ERROR));
    PutCurrentValues(b, t, r.Current);
  }
  return b.Packet();
}

}  // namespace

// Turns a failure to compile, bind or run into ERowRefused, which adds the statement's text for
// the error packet's context column.
int64_t RunDeltaChange(TDataConnection& db, const std::string& sql, const std::vector<TSqlValue>& params) {
  try {
    TStatementPtr st = db.Prepare(sql);
    db.Bind(st.get(), params);
    return db.Execute(st.get());
  } catch (const ESqliteError& e) {
    throw ERowRefused(e.Message(), e.Code(), Utf8ToAnsi(sql));
  }
}

// For an update or a delete, 0 means that the row is gone or no longer has the values it was
// located by, and more than 1 that those values do not single it out. In the second case the rows
// are already changed when this throws, so the caller must undo them, as ApplyDelta does with its
// savepoint.
void CheckOneRowChanged(int64_t changed, const std::string& sql) {
  if (changed == 1) return;
  throw ERowRefused(changed == 0 ? kRecordChanged : kTooManyRecords, changed == 0 ? kNotFoundCode : SQLITE_ERROR,
                    Utf8ToAnsi(sql));
}

// Puts the rows into changes in packet order. For example, an unmarked row 0, a modified row 1 and
// an inserted row 2 give two changes: a modification with Row 1 and OldRow 0, then an insertion of
// row 2. An unmarked row with no modification after it gives none.
std::vector<TDeltaChange> DeltaChanges(const TPacketContent& c) {
  std::vector<TDeltaChange> out;
  for (size_t i = 0; i < c.Rows.size(); ++i) {
    const uint8_t s = c.Rows[i].State;
    if (s & kDeleted) {
      out.push_back({kDeleted, i, i});
    } else if (s & kInserted) {
      out.push_back({kInserted, i, i});
    } else if (s & kModified) {
      // A modification follows the row of its original values; without one it cannot be located.
      out.push_back({kModified, i, SIZE_MAX});
    } else if (i + 1 < c.Rows.size() && (c.Rows[i + 1].State & (kDeleted | kInserted | kModified)) == kModified) {
      out.push_back({kModified, i + 1, i});
      // The modified row is used up with its original; without this step the next pass would list
      // it again, as one without original values.
      ++i;
    }
  }
  return out;
}

// IS rather than = lets an empty original value match a null in the table.
std::string DeltaWhereTerm(const std::string& q, const TColumnType& type) {
  switch (type.Kind) {
    // Dates compare as dates, whatever the text they were written with.
    case TColumnKind::Date: return "date(" + q + ") IS date(?)";
    // julianday compares moments as numbers, so a time stored as 10:00 matches one sent as
    // 10:00:00.
    case TColumnKind::DateTime: return "julianday(" + q + ") IS julianday(?)";
    default: return q + " IS ?";
  }
}

// A negative maxErrors sets no limit; with 0 the first refusal rolls everything back.
TApplyResult ApplyDelta(TDataConnection& db, const Variant& delta, int32_t maxErrors,
                        const std::string& defaultTable, const std::vector<TBoundColumn>& bound) {
  TPacketContent c = ReadPacketContent(delta);
  TApplyResult result;
  std::vector<TDeltaChange> changes = DeltaChanges(c);
  if (changes.empty()) {
    result.ErrorPacket = Variant::Null();
    return result;
  }
  // Has to come before the savepoints and the first write, so that no open result set keeps an old
  // snapshot while the changes run.
  db.DetachCursors();
  TTarget t = ResolveTarget(db, c, defaultTable, bound);

  std::vector<TRefusal> refusals;
  std::vector<bool> refused(changes.size(), false);
  // Outside a client's transaction this savepoint is the transaction and its release commits;
  // inside one, the changes still wait for the client's own commit.
  TSavepoint all(db, "apply_delta");
  size_t done = 0;
  for (; done < changes.size(); ++done) {
    const TDeltaChange& ch = changes[done];
    TSavepoint one(db, "apply_row");
    try {
      if (ch.Kind == kModified) {
        if (ch.OldRow == SIZE_MAX) throw EServerDataError("A modified row came without its original values");
        ApplyUpdate(db, c, t, c.Rows[ch.OldRow], c.Rows[ch.Row]);
      } else if (ch.Kind == kInserted) {
        ApplyInsert(db, c, t, c.Rows[ch.Row]);
      } else {
        ApplyDelete(db, c, t, c.Rows[ch.Row]);
      }
      one.Release();
    } catch (const EServerDataError& e) {
      // Rolling back undoes the statement along with what its triggers did, but leaves the
      // savepoint set, so it must be released as well before the next change.
      one.RollBack();
      one.Release();
      TRefusal r;
      r.Row = ch.Row;
      r.Message = e.Message();
      // An ERowRefused brings both code and statement, another SQLite error only its code; the
      // remaining errors keep code 1 and an empty context.
      if (auto* rr = dynamic_cast<const ERowRefused*>(&e)) {
        r.Code = rr->Code();
        r.Context = rr->Context();
      } else if (auto* se = dynamic_cast<const ESqliteError*>(&e)) {
        r.Code = se->Code();
      }
      // The key alone may still find a row whose other columns have changed, and the client then
      // gets its present values. A modification is looked up by its original row, since the new
      // one may lack the key or hold a changed one.
      if (ch.Kind != kInserted && r.Code == kNotFoundCode)
        r.Current = CurrentRow(db, c, t, c.Rows[ch.OldRow == SIZE_MAX ? ch.Row : ch.OldRow], pfInKey);
      refusals.push_back(std::move(r));
      refused[done] = true;
      // With maxErrors 2 the third refusal ends the loop, and the changes after it are not tried.
      if (maxErrors >= 0 && int32_t(refusals.size()) > maxErrors) {
        ++done;
        break;
      }
    }
  }

  std::string rollbackReason;
  if (maxErrors >= 0 && int32_t(refusals.size()) > maxErrors) {
    rollbackReason = "Not applied: the changes were rolled back after " + std::to_string(refusals.size()) +
                     " refused row(s)";
  } else {
    try {
      all.Release();
    } catch (const ESqliteError& e) {
      // A check that waits for the end of the transaction (a deferred key) refused it.
      rollbackReason = "Not applied: " + e.Message();
    }
  }
  // A release that fails leaves the savepoint set, so the changes can still be undone here; the
  // second release then ends it with nothing left to commit.
  if (!rollbackReason.empty()) {
    all.RollBack();
    all.Release();
    result.RolledBack = true;
    // Changes that had gone through are undone too, and those after the break were never tried, so
    // each gets an entry with the common reason. Rows refused on their own keep their own message.
    for (size_t k = 0; k < changes.size(); ++k) {
      if (refused[k]) continue;
      TRefusal r;
      r.Row = changes[k].Row;
      r.Message = rollbackReason;
      r.Code = SQLITE_ABORT;
      refusals.push_back(std::move(r));
    }
    // The added entries stand after the original refusals; sorting brings the rows back into
    // packet order.
    std::sort(refusals.begin(), refusals.end(), [](const TRefusal& a, const TRefusal& b) { return a.Row < b.Row; });
  }
  // After a rollback this counts each change of the packet, not only those refused on their own.
  result.ErrorCount = int32_t(refusals.size());
  result.ErrorPacket = refusals.empty() ? Variant::Null() : ErrorPacket(c, t, refusals, result.RolledBack ? 2 : 1);
  return result;
}

// Reads only the first row of the packet and answers with one row in the same columns.
Variant RefreshRow(TDataConnection& db, const Variant& rowPacket, const std::string& defaultTable) {
  TPacketContent c = ReadPacketContent(rowPacket);
  if (c.Rows.empty()) throw EServerDataError("The row request holds no row");
  db.DetachCursors();
  TTarget t = ResolveTarget(db, c, defaultTable);
  const TPacketRow& row = c.Rows[0];
  bool haveKey = false;
  for (size_t i = 0; i < t.Columns.size(); ++i)
    if (t.Columns[i].Known && (t.Columns[i].Flags & pfInKey) && row.Fields[i].Status != dsstream::kStatusUnchanged)
      haveKey = true;
  // With a key value in the request the key alone finds the row, so changes to its other columns
  // are picked up. Without one the locating columns must still hold the values sent, and a row
  // changed in them is reported as changed.
  std::optional<std::vector<TSqlValue>> current = CurrentRow(db, c, t, row, haveKey ? pfInKey : pfInWhere);
  if (!current) throw EServerDataError(kRecordChanged);
  TPacketBuilder b(c.Columns.size());
  for (size_t i = 0; i < c.Columns.size(); ++i) b.AddColumn(c.Columns[i], AttributesOf(c, i));
  b.BeginRow(0);
  PutCurrentValues(b, t, current);
  return b.Packet();
}
