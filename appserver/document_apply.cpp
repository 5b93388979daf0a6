// A document's save: the root delta with its table parts and the deltas of
// its child documents applied in one transaction, temporary keys replaced
// by real ones, and the answer the client reconciles with. A new row's ID
// is one past its table's top one, its OID one past the larger of that
// table's top OID and SS_SEQUENCES' last; both are read once per save and
// counted up in memory, SS_SEQUENCES written once at the end.
#include <sqlite3.h>

#include <cmath>
#include <map>
#include <optional>

#include "appserver/data_connection.h"
#include "appserver/delta_apply.h"
#include "appserver/document_entities.h"
#include "appserver/document_provider.h"
#include "appserver/packet_content.h"
#include "appserver/result_packets.h"
#include "packet_engine/data_stream_format.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"

namespace {

constexpr uint8_t kDeleted = kDeltaDeleted, kInserted = kDeltaInserted, kModified = kDeltaModified;
constexpr size_t kErrorTextWidth = 257;


// What the answer says of one delta row: a refusal, or the new values of
// its columns (code 0).
struct TRowMark {
  bool Refused = false;
  int Code = 0;
  std::string Message, Context;
  std::map<size_t, TSqlValue> Values;  // by delta column
};

// The marks of one level of a delta: by row, and the levels of its nested columns.
struct TLevelMarks {
  std::map<size_t, TRowMark> Rows;
  std::vector<TLevelMarks> Nested;
  bool Any() const {
    if (!Rows.empty()) return true;
    for (const TLevelMarks& n : Nested)
      if (n.Any()) return true;
    return false;
  }
};

// Where a refusal stands: the path of (nested column, row) pairs down to it.
struct TPlace {
  std::vector<std::pair<int, size_t>> Path;  // (nested index, or -1 for the top) and delta row
};

// A reference written before the row it names was inserted (a root
// document pointing at a child document's new row, a tree part's row at a
// later one): the column keeps the temporary value until every row of the
// save is in, then takes the real one.
struct TPending {
  std::string Table, Column;  // quoted
  std::string ColumnName;     // as the delta names it, for the message
  int64_t RowId = 0;          // the row's rowid
  int64_t Temporary = 0;
  TSqlValue Sample;           // the kind of value the column travelled as
  TLevelMarks* Marks = nullptr;  // the answer's marks of the level; null for child documents
  size_t Row = 0, DeltaColumn = 0;
  TPlace Place;  // where a refusal stands (root document only)
};

// The top value of a key column (max of its integer values) as this save
// has left it. Read once, then followed through the save's own changes: a
// scan of the table for every new row would make a save of n rows cost n².
// The save's transaction holds the data file's write lock from its first
// change on, so no other session's rows come in between.
struct TKeyTop {
  int64_t Top = 0;
  bool Known = false;
};

struct TApplyState {
  TDataConnection& Db;
  std::map<int64_t, int64_t> Keys;  // temporary value -> real one
  std::vector<TPending> Pending;
  bool Answering = true;  // applying the root document, whose new values the answer gives
  // By table, then column (both with ASCII letters upper-cased, as SQLite compares them).
  std::map<std::string, std::map<std::string, TKeyTop>> Tops;
  // SS_SEQUENCES' last OID as the save leaves it; written once at its end.
  std::optional<int64_t> LastOid;
  bool OidTaken = false;
};

std::optional<int64_t> IntegerOf(const TSqlValue& v) {
  if (v.Kind == TSqlValue::Integer) return v.Int;
  if (v.Kind == TSqlValue::Float && std::nearbyint(v.Real) == v.Real && v.Real >= -9.2e18 && v.Real <= 9.2e18)
    return int64_t(v.Real);
  if (v.Kind == TSqlValue::Text) {
    int64_t n = 0;
    if (TryReadDecimal(Trim(v.Bytes), n)) return n;
  }
  return std::nullopt;
}

// The same kind of value as v, holding n.
TSqlValue Like(const TSqlValue& v, int64_t n) {
  return v.Kind == TSqlValue::Text ? TSqlValue::OfText(std::to_string(n)) : TSqlValue::OfInt(n);
}

std::string Folded(std::string name) {
  for (char& ch : name)
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
  return name;
}

int64_t TopOf(TApplyState& s, const std::string& table, const std::string& column) {
  TKeyTop& t = s.Tops[Folded(table)][Folded(column)];
  if (!t.Known) {
    auto r = s.Db.Rows("SELECT coalesce(max(CAST(" + QuoteIdentifier(column) + " AS INTEGER)), 0) FROM " +
                       QuoteIdentifier(table));
    t.Top = r[0][0].Int;
    t.Known = true;
  }
  return t.Top;
}

int64_t NextId(TApplyState& s, const TDocEntity& e) { return std::max<int64_t>(TopOf(s, e.Table, e.IdField), 0) + 1; }

int64_t NextOid(TApplyState& s, const TDocEntity& e, const std::string& oidColumn) {
  if (!s.LastOid) {
    auto stored = s.Db.Rows("SELECT VALUE FROM SS_SEQUENCES WHERE NAME = 'OID'");
    s.LastOid = stored.empty() ? 1000 : stored[0][0].Int;
  }
  const int64_t next = std::max<int64_t>(*s.LastOid, TopOf(s, e.Table, oidColumn)) + 1;
  s.LastOid = next;
  s.OidTaken = true;
  return next;
}

void SaveLastOid(TApplyState& s) {
  if (s.OidTaken)
    s.Db.Run("INSERT OR REPLACE INTO SS_SEQUENCES(NAME, VALUE) VALUES('OID', ?)", {TSqlValue::OfInt(*s.LastOid)});
}

// The value SQLite's CAST(v AS INTEGER) gives for v as stored, where v's
// kind tells it whatever the column's affinity: integers and plain
// decimal text, small enough to pass through a REAL column unchanged.
std::optional<int64_t> PlainInteger(const TSqlValue& v) {
  constexpr int64_t kExact = int64_t(1) << 53;
  if (v.Kind == TSqlValue::Integer) {
    if (v.Int <= -kExact || v.Int >= kExact) return std::nullopt;
    return v.Int;
  }
  if (v.Kind != TSqlValue::Text || v.Bytes.size() > 15) return std::nullopt;
  const size_t first = !v.Bytes.empty() && v.Bytes[0] == '-' ? 1 : 0;
  int64_t n = 0;
  if (v.Bytes.size() > first + 1 && v.Bytes[first] == '0') return std::nullopt;
  if (!TryReadDecimal(v.Bytes, n)) return std::nullopt;
  return n;
}

// Runs one change of the save. A change that reached other rows too (a
// trigger, a cascade) leaves no top known.
int64_t RunChange(TApplyState& s, const std::string& sql, const std::vector<TSqlValue>& params) {
  const int64_t before = sqlite3_total_changes64(s.Db.Handle());
  const int64_t changed = RunDeltaChange(s.Db, sql, params);
  if (sqlite3_total_changes64(s.Db.Handle()) - before != changed) s.Tops.clear();
  return changed;
}

// The tops of table after the insert of row rowId with these values (by column name).
void NoteInsert(TApplyState& s, const std::string& table, const std::vector<std::string>& columns,
                const std::vector<TSqlValue>& params, int64_t rowId) {
  auto it = s.Tops.find(Folded(table));
  if (it == s.Tops.end()) return;
  for (auto& [column, top] : it->second) {
    if (!top.Known) continue;
    std::optional<int64_t> v;
    bool plain = false;
    for (size_t k = 0; k < columns.size(); ++k)
      if (Folded(columns[k]) == column) {
        v = PlainInteger(params[k]);
        plain = v.has_value();
      }
    if (!plain) {
      // A default, a rowid of SQLite's or a value whose cast only SQLite knows.
      try {
        auto r = s.Db.Rows("SELECT CAST(" + QuoteIdentifier(column) + " AS INTEGER) FROM " + QuoteIdentifier(table) +
                               " WHERE rowid = ?",
                           {TSqlValue::OfInt(rowId)});
        if (!r.empty() && r[0][0].Kind == TSqlValue::Integer) v = r[0][0].Int;
      } catch (const EServerDataError&) {
        top.Known = false;  // no rowid to read it by: read the top again when needed
        continue;
      }
    }
    if (v) top.Top = std::max(top.Top, *v);
  }
}

// Before a change of the rows where sets: an update of a key column, or a
// delete of the row that holds a top, leaves that top to be read again.
void NoteChange(TApplyState& s, const std::string& table, const std::vector<std::string>& set, const std::string& where,
                const std::vector<TSqlValue>& whereParams) {
  auto it = s.Tops.find(Folded(table));
  if (it == s.Tops.end()) return;
  for (auto& [column, top] : it->second) {
    if (!top.Known) continue;
    bool touched = false;
    for (const std::string& name : set) touched = touched || Folded(name) == column;
    if (set.empty()) {
      std::vector<TSqlValue> params = whereParams;
      params.push_back(TSqlValue::OfInt(top.Top));
      auto r = s.Db.Rows("SELECT 1 FROM " + QuoteIdentifier(table) + " WHERE (" + where + ") AND CAST(" +
                             QuoteIdentifier(column) + " AS INTEGER) >= ? LIMIT 1",
                         params);
      touched = !r.empty();
    }
    if (touched) top.Known = false;
  }
}

struct TLevelColumns {
  std::vector<int> EntityColumn;  // per delta column: the entity's column, -1 for none or a nested one
  std::vector<TColumnType> Types;
  std::vector<bool> Remapped;  // columns whose temporary values stand for keys
  std::vector<bool> Deferred;  // of those, the ones that may name a row inserted later
  int IdColumn = -1, OidColumn = -1;
};

TLevelColumns ColumnsOf(const TPacketContent& c, const TDocEntity& e) {
  TLevelColumns out;
  for (size_t i = 0; i < c.Columns.size(); ++i) {
    const std::string name(DescName(c.Columns[i].Name));
    const int ec = c.IsNestedColumn(i) ? -1 : e.ColumnIndex(name);
    out.EntityColumn.push_back(ec);
    out.Types.push_back(c.IsNestedColumn(i) ? TColumnType{} : TypeFromFieldDesc(c.FieldDesc(i)));
    bool remap = false, deferred = false;
    if (ec >= 0) {
      const TEntityColumn& col = e.Columns[size_t(ec)];
      if (SameText(col.Name, e.IdField)) out.IdColumn = int(i);
      if (SameText(col.Name, "OID")) out.OidColumn = int(i);
      const bool key = SameText(col.Name, e.IdField) || SameText(col.Name, "OID");
      const bool link = col.Reference || (e.TreeMode > 0 && !e.TreeParent.empty() &&
                                          SameText(col.Name, AnsiToUtf8(e.TreeParent)));
      deferred = link && !key;
      remap = key || link || SameText(col.Name, "S_PARENTID") ||
              (!e.DetailField.empty() && SameText(col.Name, e.DetailField));
    }
    out.Remapped.push_back(remap);
    out.Deferred.push_back(deferred);
  }
  return out;
}

TSqlValue ValueOf(const TLevelColumns& cols, const TPacketContent& c, size_t i, const TPacketField& f) {
  if (f.Status == dsstream::kStatusBlank) return TSqlValue();
  try {
    return DecodePacketValue(cols.Types[i], f.Bytes.data(), f.Bytes.size());
  } catch (const EServerDataError& e) {
    throw EServerDataError("Column " + std::string(DescName(c.Columns[i].Name)) + ": " + e.Message());
  }
}

std::string Cut(std::string text) {
  if (text.size() > kErrorTextWidth) text.resize(kErrorTextWidth);
  return text;
}

// The where clause over the original values that travelled (long values left out).
std::string WhereOf(const TLevelColumns& cols, const TPacketContent& c, const TDocEntity& e, const TPacketRow& row,
                    std::vector<TSqlValue>& params) {
  std::string where;
  for (size_t i = 0; i < c.Columns.size(); ++i) {
    const int ec = cols.EntityColumn[i];
    if (ec < 0 || i >= row.Fields.size() || row.Fields[i].Status == dsstream::kStatusUnchanged) continue;
    if (cols.Types[i].Kind == TColumnKind::Memo || cols.Types[i].Kind == TColumnKind::Blob) continue;
    where += (where.empty() ? "" : " AND ") + DeltaWhereTerm(QuoteIdentifier(e.Columns[size_t(ec)].Name), cols.Types[i]);
    params.push_back(ValueOf(cols, c, i, row.Fields[i]));
  }
  if (where.empty()) throw EServerDataError("No column of " + Utf8ToAnsi(e.Table) + " can locate the row");
  return where;
}

void RefuseUnknown(const TPacketContent& c, const TDocEntity& e, size_t i) {
  throw EServerDataError("Column " + std::string(DescName(c.Columns[i].Name)) + " cannot be changed: it is no column of " +
                         Utf8ToAnsi(e.Table));
}

EServerDataError UnknownKey(const std::string& column, int64_t key) {
  return EServerDataError("Column " + column + ": the temporary key " + std::to_string(key) + " stands for no new row");
}

// A column whose temporary value names no row yet: (delta column, the value, as it travelled).
struct TDeferredValue {
  size_t Column;
  int64_t Temporary;
  TSqlValue Sample;
};

// The new values of a row (modifications: its changed fields), with
// temporary keys replaced; the replaced ones are marked for the answer.
// References to rows not inserted yet keep their temporary values and are
// listed in deferred.
std::vector<std::pair<size_t, TSqlValue>> NewValues(TApplyState& s, const TLevelColumns& cols, const TPacketContent& c,
                                                    const TDocEntity& e, const TPacketRow& row, bool insert,
                                                    TRowMark& mark, std::vector<TDeferredValue>& deferred) {
  std::vector<std::pair<size_t, TSqlValue>> out;
  for (size_t i = 0; i < c.Columns.size() && i < row.Fields.size(); ++i) {
    if (c.IsNestedColumn(i)) continue;
    const TPacketField& f = row.Fields[i];
    const bool key = int(i) == cols.IdColumn || int(i) == cols.OidColumn;
    if (f.Status == dsstream::kStatusUnchanged && !(insert && key)) continue;
    if (cols.EntityColumn[i] < 0) {
      if (f.Status == dsstream::kStatusBlank) continue;
      RefuseUnknown(c, e, i);
    }
    TSqlValue v = f.Status == dsstream::kStatusUnchanged ? TSqlValue() : ValueOf(cols, c, i, f);
    if (cols.Remapped[i]) {
      const std::optional<int64_t> n = IntegerOf(v);
      if (insert && key && (!n || *n <= 0)) {
        const int64_t real =
            int(i) == cols.IdColumn ? NextId(s, e) : NextOid(s, e, e.Columns[size_t(cols.EntityColumn[i])].Name);
        if (n && *n < 0) s.Keys[*n] = real;
        v = v.IsNull() ? TSqlValue::OfInt(real) : Like(v, real);
        mark.Values[i] = v;
      } else if (n && *n < 0) {
        auto it = s.Keys.find(*n);
        if (it != s.Keys.end()) {
          v = Like(v, it->second);
          mark.Values[i] = v;
        } else if (cols.Deferred[i]) {
          deferred.push_back({i, *n, v});
        } else {
          throw UnknownKey(std::string(DescName(c.Columns[i].Name)), *n);
        }
      }
    }
    out.emplace_back(i, std::move(v));
  }
  return out;
}

// classOid: the class of the documents at the top level (empty for parts
// and built-in classes); a new document of an entity with DOC_OID gets it there.
void ApplyLevel(TApplyState& s, const TPacketContent& c, const TDocEntity& e, TLevelMarks& marks, TPlace& place,
                const std::string& classOid) {
  const TLevelColumns cols = ColumnsOf(c, e);
  marks.Nested.resize(c.Nested.size());
  const std::string table = QuoteIdentifier(e.Table);
  for (const TDeltaChange& ch : DeltaChanges(c)) {
    place.Path.back().second = ch.Row;
    TRowMark mark;
    std::vector<TDeferredValue> deferred;
    int64_t rowId = 0;
    if (ch.Kind == kInserted) {
      auto values = NewValues(s, cols, c, e, c.Rows[ch.Row], true, mark, deferred);
      std::string names, qs;
      std::vector<std::string> columns;
      std::vector<TSqlValue> params;
      for (auto& [i, v] : values) {
        columns.push_back(e.Columns[size_t(cols.EntityColumn[i])].Name);
        names += (names.empty() ? "" : ", ") + QuoteIdentifier(columns.back());
        qs += qs.empty() ? "?" : ", ?";
        params.push_back(std::move(v));
      }
      const int docOid = e.ColumnIndex("DOC_OID");
      if (!classOid.empty() && docOid >= 0) {
        const int travelled = c.ColumnIndex("DOC_OID");
        bool given = false;
        for (auto& [i, v] : values) given = given || (int(i) == travelled && !v.IsNull());
        if (!given) {
          const TSqlValue oid = TSqlValue::OfInt(StrToInt64Def(classOid, 0));
          bool replaced = false;
          for (size_t k = 0; k < values.size(); ++k)
            if (int(values[k].first) == travelled) {
              params[k] = oid;
              replaced = true;
            }
          if (!replaced) {
            columns.push_back(e.Columns[size_t(docOid)].Name);
            names += (names.empty() ? "" : ", ") + QuoteIdentifier(columns.back());
            qs += qs.empty() ? "?" : ", ?";
            params.push_back(oid);
          }
          if (travelled >= 0) mark.Values[size_t(travelled)] = oid;
        }
      }
      const std::string sql = names.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                                            : "INSERT INTO " + table + " (" + names + ") VALUES (" + qs + ")";
      CheckOneRowChanged(RunChange(s, sql, params), sql);
      rowId = sqlite3_last_insert_rowid(s.Db.Handle());
      NoteInsert(s, e.Table, columns, params, rowId);
    } else if (ch.Kind == kModified) {
      if (ch.OldRow == SIZE_MAX) throw EServerDataError("A modified row came without its original values");
      auto values = NewValues(s, cols, c, e, c.Rows[ch.Row], false, mark, deferred);
      std::string set;
      std::vector<std::string> columns;
      std::vector<TSqlValue> params;
      for (auto& [i, v] : values) {
        columns.push_back(e.Columns[size_t(cols.EntityColumn[i])].Name);
        set += (set.empty() ? "" : ", ") + QuoteIdentifier(columns.back()) + " = ?";
        params.push_back(std::move(v));
      }
      if (!set.empty()) {
        std::vector<TSqlValue> whereParams;
        const std::string where = WhereOf(cols, c, e, c.Rows[ch.OldRow], whereParams);
        if (!deferred.empty()) {
          // The row as it stands now: its values are about to change.
          auto found = s.Db.Rows("SELECT rowid FROM " + table + " WHERE " + where + " LIMIT 2", whereParams);
          CheckOneRowChanged(int64_t(found.size()), "SELECT rowid FROM " + table + " WHERE " + where);
          rowId = found[0][0].Int;
        }
        NoteChange(s, e.Table, columns, where, whereParams);
        params.insert(params.end(), whereParams.begin(), whereParams.end());
        const std::string sql = "UPDATE " + table + " SET " + set + " WHERE " + where;
        CheckOneRowChanged(RunChange(s, sql, params), sql);
      }
    } else {
      std::vector<TSqlValue> params;
      const std::string where = WhereOf(cols, c, e, c.Rows[ch.Row], params);
      NoteChange(s, e.Table, {}, where, params);
      const std::string sql = "DELETE FROM " + table + " WHERE " + where;
      CheckOneRowChanged(RunChange(s, sql, params), sql);
    }
    if (!mark.Values.empty()) marks.Rows[ch.Row] = std::move(mark);
    for (TDeferredValue& d : deferred)
      s.Pending.push_back({table, QuoteIdentifier(e.Columns[size_t(cols.EntityColumn[d.Column])].Name),
                           std::string(DescName(c.Columns[d.Column].Name)), rowId, d.Temporary, std::move(d.Sample),
                           s.Answering ? &marks : nullptr, ch.Row, d.Column, place});
  }
  // The parts, once the rows they hang from have their keys.
  for (size_t i = 0; i < c.Columns.size(); ++i) {
    const int k = c.NestedIndexOf(i);
    if (k < 0) continue;
    const std::string name(DescName(c.Columns[i].Name));
    const TDocEntity* part = e.PartByLabel(name);
    if (!part) {
      bool changes = false;
      for (const TPacketRow& r : c.Nested[size_t(k)].Rows) changes = changes || (r.State & (kDeleted | kInserted | kModified));
      if (changes) throw EServerDataError("Entity " + e.Label + " has no table part " + name);
      continue;
    }
    place.Path.emplace_back(k, 0);
    ApplyLevel(s, c.Nested[size_t(k)], *part, marks.Nested[size_t(k)], place, {});
    place.Path.pop_back();
  }
}

// The references to rows inserted after them take their real values.
void ResolvePending(TApplyState& s, const TPending& p) {
  auto it = s.Keys.find(p.Temporary);
  if (it == s.Keys.end()) throw UnknownKey(p.ColumnName, p.Temporary);
  const TSqlValue v = Like(p.Sample, it->second);
  const std::string sql = "UPDATE " + p.Table + " SET " + p.Column + " = ? WHERE rowid = ?";
  CheckOneRowChanged(RunChange(s, sql, {v, TSqlValue::OfInt(p.RowId)}), sql);
  if (p.Marks) p.Marks->Rows[p.Row].Values[p.DeltaColumn] = v;
}

// --- The answer -------------------------------------------------------------------

TPacketContent ErrorStructure(const TPacketContent& c) {
  TPacketContent t;
  const TColumnType i4{TColumnKind::Int32};
  const TColumnType text{TColumnKind::String, int32_t(kErrorTextWidth)};
  const std::pair<const char*, TColumnType> head[] = {{"ERROR_RECORDNO", i4}, {"ERROR_RESPONSE", i4},
                                                     {"ERROR_MESSAGE", text}, {"ERROR_CONTEXT", text},
                                                     {"ERROR_CATEGORY", i4},  {"ERROR_CODE", i4}};
  for (const auto& [name, type] : head)
    t.Columns.push_back(FieldDescToColumnDesc(FieldDescOf(name, type), int32_t(t.Columns.size()) + 1, t.Attributes));
  for (size_t i = 0; i < c.Columns.size(); ++i) {
    TDSDataPacketFldDesc d = c.Columns[i];
    d.Attributes &= uint16_t(~(fldAttrReadOnly | fldAttrRequired));
    t.Columns.push_back(d);
    const int32_t owner = int32_t(t.Columns.size());
    for (const TAttrInfo& a : c.Attributes)
      if (a.Owner == int32_t(i) + 1) {
        TAttrInfo copy = a;
        copy.Owner = owner;
        t.Attributes.push_back(copy);
      }
  }
  for (const TPacketContent& n : c.Nested) t.Nested.push_back(ErrorStructure(n));
  return t;
}

bool HasMarks(const TPacketContent& c, const TLevelMarks& m, size_t row) {
  if (m.Rows.count(row)) return true;
  for (size_t k = 0; k < c.Nested.size() && k < m.Nested.size(); ++k)
    for (size_t child : c.Rows[row].Children[k])
      if (HasMarks(c.Nested[k], m.Nested[k], child)) return true;
  return false;
}

// Error rows for the delta rows given (a level's rows under one master), in t.
void PutErrorRows(const TPacketContent& c, const TLevelMarks& m, const std::vector<size_t>& rows, TPacketContent& t,
                  std::vector<size_t>* under, int32_t response) {
  const TColumnType i4{TColumnKind::Int32};
  const TColumnType text{TColumnKind::String, int32_t(kErrorTextWidth)};
  for (size_t place = 0; place < rows.size(); ++place) {
    const size_t r = rows[place];
    if (!HasMarks(c, m, r)) continue;
    auto it = m.Rows.find(r);
    TPacketRow row;
    row.Children.resize(c.Nested.size());
    auto put = [&](const TColumnType& type, const TSqlValue& v) {
      TPacketField f;
      if (!EncodePacketValue(type, v, f.Bytes)) f.Status = dsstream::kStatusBlank;
      row.Fields.push_back(std::move(f));
    };
    put(i4, TSqlValue::OfInt(int64_t(place) + 1));
    if (it == m.Rows.end()) {
      // Only a carrier of its parts' rows.
      for (int k = 0; k < 5; ++k) put(i4, TSqlValue());
    } else {
      const TRowMark& mark = it->second;
      put(i4, TSqlValue::OfInt(mark.Refused ? response : 0));
      put(text, TSqlValue::OfText(AnsiToUtf8(Cut(mark.Message))));
      put(text, TSqlValue::OfText(AnsiToUtf8(Cut(mark.Context))));
      put(i4, TSqlValue::OfInt(0));
      put(i4, TSqlValue::OfInt(mark.Code));
    }
    for (size_t i = 0; i < c.Columns.size(); ++i) {
      TPacketField f;
      f.Status = dsstream::kStatusUnchanged;
      if (it != m.Rows.end() && !c.IsNestedColumn(i)) {
        auto v = it->second.Values.find(i);
        if (v != it->second.Values.end()) {
          const TColumnType type = TypeFromFieldDesc(c.FieldDesc(i));
          f.Status = EncodePacketValue(type, v->second, f.Bytes) ? dsstream::kStatusPresent : dsstream::kStatusBlank;
        }
      }
      if (c.IsNestedColumn(i)) f.Status = dsstream::kStatusPresent;
      row.Fields.push_back(std::move(f));
    }
    t.Rows.push_back(std::move(row));
    const size_t index = t.Rows.size() - 1;
    if (under) under->push_back(index);
    for (size_t k = 0; k < c.Nested.size() && k < m.Nested.size(); ++k) {
      std::vector<size_t> children;
      PutErrorRows(c.Nested[k], m.Nested[k], c.Rows[r].Children[k], t.Nested[k], &children, response);
      t.Rows[index].Children[k] = std::move(children);
    }
  }
}

Variant ErrorPacketOf(const TPacketContent& c, const TLevelMarks& m, int32_t response) {
  if (!m.Any()) return Variant::Null();
  TPacketContent t = ErrorStructure(c);
  std::vector<size_t> all;
  for (size_t i = 0; i < c.Rows.size(); ++i) all.push_back(i);
  PutErrorRows(c, m, all, t, nullptr, response);
  return WritePacketContent(t);
}

// The refusal as a mark at its place in the root delta.
void MarkRefusal(TLevelMarks& m, const TPlace& place, size_t depth, TRowMark mark) {
  if (depth + 1 == place.Path.size()) {
    m.Rows[place.Path[depth].second] = std::move(mark);
    return;
  }
  const auto& next = place.Path[depth + 1];
  m.Nested.resize(std::max(m.Nested.size(), size_t(next.first) + 1));
  MarkRefusal(m.Nested[size_t(next.first)], place, depth + 1, std::move(mark));
}

Variant TableParam(const TPacketContent& c, const char* name) {
  try {
    return GetAttrVariant(c.Attributes, name, 0, false);
  } catch (const Exception&) {
    return Variant();
  }
}

bool HasErrorLine(const std::string& log) {
  size_t start = 0;
  while (start <= log.size()) {
    size_t end = log.find_first_of("\r\n", start);
    std::string line = log.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.size() >= 2 && line[1] == '|') {
      line.erase(0, 2);
      line = line.substr(0, line.find('|'));
    }
    if (line.compare(0, 2, "#E") == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

bool IsEmptyDelta(const Variant& v) {
  const Variant d = VarDeref(v);
  return VarIsNull(d) || VarIsEmpty(d);
}

}  // namespace

TDocumentApplyResult ApplyDocumentUpdates(TDataConnection& db, const TDocumentApply& apply) {
  TDocumentApplyResult result;
  result.ErrorPacket = Variant::Null();
  result.OwnerReply = Variant::Null();
  const TDocEntity& entity = apply.Root->Entity();
  TPacketContent root;
  if (!IsEmptyDelta(apply.Delta)) root = ReadPacketContent(apply.Delta, true);
  std::vector<TPacketContent> owned;
  for (const auto& o : apply.Owned) owned.push_back(ReadPacketContent(o.Delta, true));

  auto param = [&](const char* name) {
    const Variant v = TableParam(root, name);
    return VarIsEmpty(v) || VarIsNull(v) ? std::string("-") : VarToStr(v);
  };
  result.Journal = "GLWORKDATE=" + param("GLWORKDATE") + " ONDATE=" + param("ONDATE") + " SAVEMODE=" + param("SAVEMODE") +
                   " OwnerData=" + std::to_string(apply.Owned.size());

  db.DetachCursors();
  TSavepoint all(db, "document_apply");
  TApplyState state{db, {}, {}, true, {}, std::nullopt, false};
  TLevelMarks marks;
  TPlace place;
  place.Path.emplace_back(-1, 0);
  // A refusal in the root document: the answer's error row at its place.
  auto refuse = [&](const EServerDataError& e, const TPlace& at) {
    all.RollBack();
    all.Release();
    TRowMark mark;
    mark.Refused = true;
    mark.Message = e.Message();
    mark.Code = SQLITE_ERROR;
    if (auto* r = dynamic_cast<const ERowRefused*>(&e)) {
      mark.Code = r->Code();
      mark.Context = r->Context();
    }
    TLevelMarks refused;
    MarkRefusal(refused, at, 0, std::move(mark));
    result.ErrorCount = 1;
    result.ErrorPacket = ErrorPacketOf(root, refused, 2);
  };
  try {
    ApplyLevel(state, root, entity, marks, place, apply.Root->ClassOid());
  } catch (const EServerDataError& e) {
    refuse(e, place);
    return result;
  }
  // The child documents' changes: a refusal of one refuses the save.
  state.Answering = false;
  for (size_t i = 0; i < owned.size(); ++i) {
    TLevelMarks ignored;
    TPlace where;
    where.Path.emplace_back(-1, 0);
    try {
      ApplyLevel(state, owned[i], apply.Owned[i].Provider->Entity(), ignored, where, apply.Owned[i].Provider->ClassOid());
    } catch (const EServerDataError& e) {
      all.RollBack();
      all.Release();
      result.OwnerReply = VarArrayOf({Variant(e.Message())});
      return result;
    }
  }
  for (const TPending& p : state.Pending) {
    try {
      ResolvePending(state, p);
    } catch (const EServerDataError& e) {
      if (p.Marks) {
        refuse(e, p.Place);
      } else {
        all.RollBack();
        all.Release();
        result.OwnerReply = VarArrayOf({Variant(e.Message())});
      }
      return result;
    }
  }
  SaveLastOid(state);
  // The reply each class's saves are set to give.
  std::vector<std::string> classes{apply.Root->ClassKey()};
  for (const auto& o : apply.Owned) classes.push_back(o.Provider->ClassKey());
  std::string log;
  for (const std::string& key : classes) {
    auto rows = db.Rows("SELECT MESSAGE, SAVE_LOG FROM SS_DOC_SAVE_REPLY WHERE CLASS_KEY = ?",
                        {TSqlValue::OfText(AnsiToUtf8(key))});
    if (rows.empty()) continue;
    const auto text = [](const TSqlValue& v) { return v.Kind == TSqlValue::Text ? Utf8ToAnsi(v.Bytes) : std::string(); };
    if (!rows[0][0].IsNull()) {
      all.RollBack();
      all.Release();
      result.OwnerReply = rows[0][1].IsNull() ? VarArrayOf({Variant(text(rows[0][0]))})
                                              : VarArrayOf({Variant(text(rows[0][0])), Variant(text(rows[0][1]))});
      return result;
    }
    log += text(rows[0][1]);
  }
  if (HasErrorLine(log)) {
    all.RollBack();
    all.Release();
    result.OwnerReply = Variant(log);
    return result;
  }
  all.Release();
  if (!log.empty()) result.OwnerReply = Variant(log);
  result.ErrorPacket = ErrorPacketOf(root, marks, 1);
  return result;
}
