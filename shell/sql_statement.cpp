#include "shell/sql_statement.h"

#include "platform/exceptions.h"
#include "platform/fields.h"
#include "platform/strfunc.h"

namespace {

constexpr int kBlobWidth = 30;

class TUnavailableStatement : public IShellStatement {
 public:
  Variant DataRequest(const Variant&) override {
    throw ENotSupportedException(
        "SQL statements cannot be run in this build: the session client dataset is not available");
  }
  TDataSet* Open() override { return nullptr; }
};

}  // namespace

bool ShellShowsAsBlob(const TField& Field) {
  // Every blob kind: printing a picture's or a document's bytes would only
  // throw control codes at the terminal.
  return Field.IsBlob();
}

int ShellColumnWidth(const TField& Field) {
  return ShellShowsAsBlob(Field) ? kBlobWidth : Field.DisplayWidth();
}

std::string ShellCellText(TField& Field) {
  if (ShellShowsAsBlob(Field)) return "[blob]";
  std::string text = Trim(Field.AsString());
  // Data is not allowed to steer the terminal or break the table's lines.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

std::unique_ptr<IShellStatement> NewSessionStatement(TJ3Session&) {
  return std::make_unique<TUnavailableStatement>();
}
