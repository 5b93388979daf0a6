/*
 * Loads key and value pairs from a query or a dataset into two string lists and answers lookups
 * from them. A fill empties both lists, adds each row's value and then its key, with the value's
 * index packed into the key item's object pointer, and sorts the keys alone. A lookup tries the
 * last pair found, then searches the keys and follows the index. Values must therefore stay at the
 * positions where they were added.
 */
#include "documents/import_lookup_table.h"

#include <cstdint>
#include <memory>

#include "foundation/core_classes.h"
#include "foundation/language_dictionary.h"
#include "foundation/server_dialect.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "session/session.h"
#include "session/session_datasets.h"

namespace {

constexpr Integer kLookupPacketRecords = 1500;

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Windows-1251: А..я, Ё and ё.
bool IsCyrillicLetter(unsigned char c) { return c >= 0xC0 || c == 0xA8 || c == 0xB8; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void RefuseName(const std::string& Name) {
  throw EZarvoError(
      Format(LocalizeMessage(RU("Недопустимое имя объекта базы данных: \"%s\"[EN=Invalid database object name: \"%s\"")),
             {Name}));
}

// The value index an item of the key list carries.
TObject* IndexAsObject(Integer Index) { return reinterpret_cast<TObject*>(static_cast<intptr_t>(Index)); }
// The item's object is a number held in a pointer, so nothing may dereference or free it.
Integer ObjectAsIndex(TObject* Object) { return static_cast<Integer>(reinterpret_cast<intptr_t>(Object)); }

}  // namespace

// Each part between dots is checked and quoted by itself: dbo.1abc becomes dbo."1ABC" for Oracle
// and dbo.[1abc] otherwise. Quotes and brackets in a name are refused, so a part can be wrapped
// without escaping.
std::string ImportSqlIdentifier(const std::string& Name, int ServerType) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t dot = Name.find('.', start);
    const std::string part = Name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty()) RefuseName(Name);
    bool quote = IsDigit(static_cast<unsigned char>(part[0]));
    for (unsigned char c : part) {
      if (IsCyrillicLetter(c))
        quote = true;
      else if (!IsAsciiLetter(c) && !IsDigit(c) && c != '_')
        RefuseName(Name);
    }
    if (!out.empty()) out += '.';
    if (!quote)
      out += part;
    else if (ServerType == dstOracle)
      out += "\"" + AnsiUpperCase(part) + "\"";  // as the unquoted name would be stored
    else
      out += "[" + part + "]";
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return out;
}

TImportLookupTable::TImportLookupTable(TComponent* AOwner, TJ3Session* Session)
    : TComponent(AOwner), FSession(Session) {
  // Equal keys stay side by side, and the search answers the first of them.
  FKeys.SetDuplicates(dupAccept);
}

TImportLookupTable::~TImportLookupTable() = default;

// The cached pair must go with the lists, or the next lookup of that key would answer from the
// earlier fill.
void TImportLookupTable::ClearAll() {
  FKeys.Clear();
  FValues.Clear();
  FCacheValid = false;
  FCacheKey.clear();
  FCacheValue.clear();
}

// The old rows survive a refused name, a missing session or a failed query, because nothing is
// cleared before FillByDS.
void TImportLookupTable::FillByDB(const std::string& TableName, const std::string& KeyName,
                                  const std::string& ValueName) {
  // The names are checked before the session is asked anything.
  for (const std::string* n : {&TableName, &KeyName, &ValueName}) ImportSqlIdentifier(*n, dstMSSQL);
  if (!FSession) throw EZarvoError("TImportLookupTable.FillByDB: no session");
  const int dialect = FSession->ServerType();
  const std::string sql = "select " + ImportSqlIdentifier(KeyName, dialect) + ", " +
                          ImportSqlIdentifier(ValueName, dialect) + " from " +
                          ImportSqlIdentifier(TableName, dialect);
  std::unique_ptr<TJ3ClientDataset> ds = std::make_unique<TJ3ClientDataset>(this, FSession);
  ds->SetPacketRecords(kLookupPacketRecords);
  ds->RunQuery(sql);
  FillByDS(ds.get(), KeyName, ValueName);
}

void TImportLookupTable::FillByDS(TDataSet* Dataset, const std::string& KeyName, const std::string& ValueName) {
  // Cleared before the checks, so a null dataset or a missing field leaves the table empty.
  ClearAll();
  if (!Dataset) throw EZarvoError("TImportLookupTable.FillByDS: no dataset");
  TField* key = Dataset->FieldByName(KeyName);
  TField* value = Dataset->FieldByName(ValueName);
  FKeys.BeginUpdate();
  FValues.BeginUpdate();
  Dataset->First();
  while (!Dataset->Eof()) {
    // Rows (B, x), (A, y), (b, z) give values 0, 1, 2; the keys then sort to A with 1, B with 0, b
    // with 2, and a search for b answers x.
    const Integer index = FValues.Add(value->AsString());
    FKeys.AddObject(key->AsString(), IndexAsObject(index));
    Dataset->Next();
  }
  // Equal keys in row order, so that the first row's value answers.
  FKeys.CustomSort([](TStringList* List, Integer I1, Integer I2) {
    const int c = AnsiCompareText(List->Strings(I1), List->Strings(I2));
    if (c != 0) return c;
    const Integer a = ObjectAsIndex(List->Objects(I1)), b = ObjectAsIndex(List->Objects(I2));
    return a < b ? -1 : (a > b ? 1 : 0);
  });
  FValues.EndUpdate();
  FKeys.EndUpdate();
}

bool TImportLookupTable::FindValue(const std::string& Key, std::string& Value) {
  // This comparison is exact, so abc after ABC goes through the search again. The flag keeps an
  // empty key from matching a cache never filled.
  if (FCacheValid && Key == FCacheKey) {
    Value = FCacheValue;
    return true;
  }
  Integer index = 0;
  if (!FKeys.Find(Key, index)) return false;
  Value = FValues[ObjectAsIndex(FKeys.Objects(index))];
  FCacheKey = Key;
  FCacheValue = Value;
  FCacheValid = true;
  return true;
}
