#include "shell/sql_statement.h"

#include "platform/exceptions.h"

int ShellColumnWidth(const TShellColumn& Column) {
  switch (Column.Kind) {
    case TShellColumnKind::String:
      return Column.Size > 0 ? Column.Size : 1;
    case TShellColumnKind::SmallInt:
      return 6;
    case TShellColumnKind::Integer:
      return 11;
    case TShellColumnKind::LargeInt:
      return 20;
    case TShellColumnKind::Float:
      return 15;
    case TShellColumnKind::Decimal:
      return 20;
    case TShellColumnKind::Boolean:
      return 5;
    case TShellColumnKind::Date:
      return 10;
    case TShellColumnKind::Time:
      return 8;
    case TShellColumnKind::DateTime:
      return 19;
    case TShellColumnKind::Blob:
    case TShellColumnKind::Memo:
      return 30;
  }
  return 10;
}

std::string ShellValueText(const Variant& Value) {
  if (VarIsNull(Value) || VarIsEmpty(Value)) return {};
  return VarToStr(Value);
}

namespace {

class TUnavailableStatement : public IShellStatement {
 public:
  Variant DataRequest(const Variant&) override {
    throw ENotSupportedException(
        "SQL statements cannot be run in this build: the session client dataset is not available");
  }
  IShellResultSet* Open() override { return nullptr; }
};

}  // namespace

std::unique_ptr<IShellStatement> NewSessionStatement(TJ3Session&) {
  return std::make_unique<TUnavailableStatement>();
}
