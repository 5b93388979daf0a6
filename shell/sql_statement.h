#pragma once
// What the SQL mode needs of a statement's dataset: send the "EXECSQL" data
// request and open the result. The session's administrative client dataset
// stands behind it; tests give their own.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/variant.h"

class TDataSet;
class TField;
class TFields;
class TJ3Session;

// One statement's dataset, freed when the statement is done.
class IShellStatement {
 public:
  virtual ~IShellStatement() = default;
  // The provider's reply to Request (["EXECSQL", text, Null]).
  virtual Variant DataRequest(const Variant& Request) = 0;
  // Opens the dataset on the provider's current result; null when no result
  // set is active. Owned by the statement. The dataset may hold the first
  // rows only: NextRows brings the others.
  virtual TDataSet* Open() = 0;
  // Replaces the rows of the opened dataset, all read by now, with the
  // result's next rows; false when there are no more. Only the rows at hand
  // stay in memory, however long the result.
  virtual bool NextRows() { return false; }
  // Told once the reader will read every row: the statement may then ask
  // for the next rows while the ones at hand are read, and NextRows hands
  // them over (its errors come from NextRows, as they would without).
  virtual void ReadAhead() {}
};

using TShellStatementFactory = std::function<std::unique_ptr<IShellStatement>(TJ3Session&)>;

// Blob fields of every kind, memos included, are shown as "[blob]" in a
// column of their own width.
bool ShellShowsAsBlob(const TField& Field);
// A column's width in a printed result: 30 for a blob or memo, else the
// field's display width (a string's size, a number's or date's customary
// text width).
int ShellColumnWidth(const TField& Field);
// A cell's text: "[blob]", or the field's string form trimmed, control
// characters shown as "?".
std::string ShellCellText(TField& Field);
// Text with its control characters as "?", so that it cannot steer the
// terminal; a tab stays when KeepTab (a typed statement may hold one).
std::string ShellPrintable(std::string Text, bool KeepTab = false);
// Appends the cell's text to Line, filled on the left with spaces to Width,
// and the two spaces that end a column.
void AppendShellCell(std::string& Line, TField& Field, int Width);
// Appends the current record's cells, column i Widths[i] wide.
void AppendShellRow(std::string& Line, TFields& Fields, const std::vector<int>& Widths);

// A statement on the session's administrative provider (a TAdminCDS).
std::unique_ptr<IShellStatement> NewSessionStatement(TJ3Session& Session);
