/*
 * Turns field types into display names, sorts out the blob kinds and raises the database errors.
 * The error helpers form one path: the pattern overloads format their text and hand it to
 * DatabaseError, the one place that adds the component prefix and throws.
 */
#include "platform/db/db_types.h"

#include "platform/component.h"
#include "platform/number_format.h"

namespace {
// Indexed by the ordinal of TFieldType, so the order has to follow the enum; a type added there
// without a name here would leave a null pointer at the end.
const char* const kFieldTypeNames[FieldTypeCount] = {
    "Unknown",    "String",    "SmallInt",  "Integer",    "Word",      "Boolean",     "Float",   "Currency",
    "BCD",        "Date",      "Time",      "DateTime",   "Bytes",     "VarBytes",    "AutoInc", "Blob",
    "Memo",       "Graphic",   "FmtMemo",   "ParadoxOle", "dBaseOle",  "TypedBinary", "Cursor",  "FixedChar",
    "WideString", "Largeint",  "ADT",       "Array",      "Reference", "DataSet",     "OraBlob", "OraClob",
    "Variant",    "Interface", "IDispatch", "Guid",       "TimeStamp", "FMTBcd"};
}  // namespace

const char* FieldTypeName(TFieldType Type) {
  int i = static_cast<int>(Type);
  // A number cast from outside the enum gets "Unknown" instead of reading past the table.
  return i >= 0 && i < FieldTypeCount ? kFieldTypeNames[i] : "Unknown";
}

bool IsBlobFieldType(TFieldType Type) {
  switch (Type) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
      return true;
    default:
      return false;
  }
}

void DatabaseError(const std::string& Message, const TComponent* Component) {
  // An unnamed component adds nothing, so the message never starts with a bare colon.
  if (Component && !Component->Name().empty()) throw EDatabaseError(Component->Name() + ": " + Message);
  throw EDatabaseError(Message);
}

void DatabaseErrorFmt(const std::string& Pattern, const std::string& Arg, const TComponent* Component) {
  DatabaseError(Format(Pattern, {Arg}), Component);
}

void DatabaseErrorFmt(const std::string& Pattern, const std::string& Arg1, const std::string& Arg2,
                      const TComponent* Component) {
  DatabaseError(Format(Pattern, {Arg1, Arg2}), Component);
}
