#pragma once
// What the SQL mode needs of a statement's dataset: send the "EXECSQL" data
// request, open the result, and walk its rows. The session's administrative
// client dataset stands behind it; tests give their own.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/variant.h"

class TJ3Session;

// Column kinds as far as printing tells them apart.
enum class TShellColumnKind {
  String,
  SmallInt,
  Integer,
  LargeInt,
  Float,
  Decimal,
  Boolean,
  Date,
  Time,
  DateTime,
  Blob,
  Memo,
};

struct TShellColumn {
  std::string Name;
  TShellColumnKind Kind = TShellColumnKind::String;
  int Size = 0;  // characters of a string column
};

// The display width of a column: the size of a string, the customary text
// width of a number or date, 30 for a blob or memo.
int ShellColumnWidth(const TShellColumn& Column);
// A value's text as the field shows it: '' for Null.
std::string ShellValueText(const Variant& Value);

// An open result: columns in field order and a cursor over the rows.
class IShellResultSet {
 public:
  virtual ~IShellResultSet() = default;
  virtual const std::vector<TShellColumn>& Columns() const = 0;
  virtual void First() = 0;
  virtual bool Eof() const = 0;
  virtual void Next() = 0;
  virtual Variant Value(int Column) const = 0;
};

// One statement's dataset, freed when the statement is done.
class IShellStatement {
 public:
  virtual ~IShellStatement() = default;
  // The provider's reply to Request (["EXECSQL", text, Null]).
  virtual Variant DataRequest(const Variant& Request) = 0;
  // Opens the dataset on the provider's current result; null when no result
  // set is active. Owned by the statement.
  virtual IShellResultSet* Open() = 0;
};

using TShellStatementFactory = std::function<std::unique_ptr<IShellStatement>(TJ3Session&)>;

// The statement of this build: the session's client dataset is not here
// yet, so running a statement raises ENotSupportedException.
std::unique_ptr<IShellStatement> NewSessionStatement(TJ3Session& Session);
