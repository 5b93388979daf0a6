/*
 * Loads a whole dBase table into the rows of a memory dataset and writes it back whole on closing.
 * InternalOpen fills FFields, FLevel, FDeleted and the rows from the parsed file; InternalPost and
 * InternalDelete change that state and set FModified; InternalClose then has Flush build a table
 * from it for WriteFile. Column i of a row is field i of FFields, so the two must stay in step.
 */
#include "platform/db/dbase_table.h"

#include <algorithm>
#include <set>

#include "platform/date_time.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/file_bytes.h"
#include "platform/os.h"
#include "platform/strfunc.h"
#include "platform/text.h"

TDbf::TDbf(TComponent* AOwner) : TMemDataSet(AOwner) {}

// Closing has to start here: once the base destructor runs, virtual calls no longer reach this
// class's InternalClose.
TDbf::~TDbf() { CloseOnDestroy(); }

std::string TDbf::MemoFileName() const { return ChangeFileExt(FFileName, ".dbt"); }

void TDbf::SetFileName(const std::string& Name) {
  FFileName = Name;
  FFilePath = ExtractFilePath(Name);
  FTableName = ExtractFileName(Name);
}

// An empty table name clears the file name but keeps the folder for the next name. The added
// extension goes into FFileName alone; FTableName stays as it was given.
void TDbf::JoinFileName() {
  if (FTableName.empty()) {
    FFileName.clear();
    return;
  }
  FFileName = (FFilePath.empty() ? std::string() : IncludeTrailingPathDelimiter(FFilePath)) + FTableName;
  if (ExtractFileExt(FTableName).empty()) FFileName += ".dbf";
}

void TDbf::SetFilePath(const std::string& Value) {
  CheckInactive();
  FFilePath = Value;
  JoinFileName();
}

void TDbf::SetTableName(const std::string& Value) {
  CheckInactive();
  FTableName = Value;
  JoinFileName();
}

void TDbf::SetOpenMode(TDbfOpenMode Value) {
  CheckInactive();
  FOpenMode = Value;
}

bool TDbf::CreatesOnOpen() const { return FOpenMode != omNormal && !FileExists(FFileName); }

void TDbf::AddDbfField(const std::string& Name, char Type, int Size, int Precision) {
  dbase::Field f;
  f.Name = Name;
  f.Type = Type;
  if (Type == 'C' || Type == 'N' || Type == 'F') {
    f.Length = Size;
    f.Decimals = Type == 'C' ? 0 : Precision;
  } else {
    f.Length = dbase::FixedLength(Type);
  }
  // Checked before it is added, so a refused field leaves the list as it was.
  dbase::CheckField(f, dbase::LevelOf(Type) == 7 ? 7 : 3);
  FDbfDefs.push_back(f);
}

void TDbf::CopyFieldDefs(TFieldDefs& Defs) {
  FDbfDefs.clear();
  std::set<std::string> names;
  for (Integer i = 0; i < Defs.Count(); ++i) {
    TFieldDef* d = Defs.Items(i);
    const std::string name = d->Name().substr(0, dbase::kMaxNameLength);
    // Names are compared after the cut and in upper case: CustomerName and CUSTOMERNAMES both come
    // to CUSTOMERNA, so the second raises.
    if (!names.insert(UpperCase(name)).second)
      DatabaseError("Fields " + d->Name() + " and another one meet in the dBase field " + name);
    switch (d->DataType()) {
      case ftString:
      case ftFixedChar:
      case ftWideString:
      case ftGuid:
        AddDbfField(name, 'C', std::clamp<int>(d->Size(), 1, 254));
        break;
      case ftSmallint:
      case ftWord:
      case ftInteger:
        AddDbfField(name, 'I');
        break;
      case ftAutoInc:
        AddDbfField(name, '+');
        break;
      case ftLargeint:
        AddDbfField(name, 'N', 20, 0);
        break;
      case ftFloat:
      case ftCurrency:
      case ftBCD:
      case ftFMTBcd:
        // The size of a BCD kind is its number of decimals: precision 18 with size 4 gives 4, size
        // 12 is cut to 8, and a zero precision or size falls back to 8.
        AddDbfField(name, 'N', 20, d->Precision() > 0 && d->Size() > 0 ? std::min<int>(d->Size(), 8) : 8);
        break;
      case ftBoolean:
        AddDbfField(name, 'L');
        break;
      case ftDate:
        AddDbfField(name, 'D');
        break;
      case ftDateTime:
      case ftTimeStamp:
        AddDbfField(name, '@');
        break;
      case ftMemo:
      case ftFmtMemo:
        AddDbfField(name, 'M');
        break;
      case ftBlob:
      case ftGraphic:
      case ftTypedBinary:
      case ftDBaseOle:
        AddDbfField(name, 'B');
        break;
      default:
        DatabaseError("Field " + d->Name() + " has a kind that a dBase table cannot hold");
    }
  }
}

void TDbf::CreateTable() {
  CheckInactive();
  dbase::Table t;
  t.Fields = FDbfDefs;
  WriteFile(t);
}

TFieldType TDbf::FieldTypeOf(const dbase::Field& F) {
  switch (F.Type) {
    case 'C': return ftString;
    case 'N':
    case 'F':
      // Nine digits fit a 32-bit integer and eighteen a 64-bit one.
      if (F.Decimals == 0 && F.Length <= 9) return ftInteger;
      if (F.Decimals == 0 && F.Length <= 18) return ftLargeint;
      return ftFloat;
    case 'L': return ftBoolean;
    case 'D': return ftDate;
    case 'I': return ftInteger;
    case '+': return ftAutoInc;
    case 'O': return ftFloat;
    case '@': return ftDateTime;
    case 'B':
    case 'G': return ftBlob;
    default: return ftMemo;
  }
}

dbase::Table TDbf::ReadFile(bool WithRows) const {
  std::string dbf, memo;
  if (!ReadFileBytes(AnsiToSysPath(FFileName), dbf, size_t(1) << 31))
    throw EFOpenError("Cannot open file \"" + FFileName + "\". No such file or directory");
  const bool haveMemo = ReadFileBytes(AnsiToSysPath(MemoFileName()), memo, size_t(1) << 31);
  if (!WithRows && dbf.size() >= dbase::kHeaderSize) {
    // The header alone, with no records, is enough for the definitions.
    const size_t headerLen = size_t(uint8_t(dbf[8])) | size_t(uint8_t(dbf[9])) << 8;
    if (headerLen <= dbf.size()) {
      dbf.resize(headerLen);
      // The record count in bytes 4 to 7 must match the records just cut off.
      for (int i = 4; i < 8; ++i) dbf[size_t(i)] = '\0';
    }
  }
  return dbase::Read(dbf, haveMemo ? &memo : nullptr, true);
}

void TDbf::WriteFile(const dbase::Table& T) const {
  std::string memo;
  const std::string dbf = dbase::Write(T, FClock ? FClock() : Now(), memo);
  if (!WriteFileAtomically(AnsiToSysPath(FFileName), dbf))
    throw EFCreateError("Cannot create file \"" + FFileName + "\"");
  if (T.HasMemo() && !WriteFileAtomically(AnsiToSysPath(MemoFileName()), memo))
    throw EFCreateError("Cannot create file \"" + MemoFileName() + "\"");
}

void TDbf::SetColumns(const std::vector<dbase::Field>& Fields) {
  ClearColumns();
  for (const dbase::Field& f : Fields) AddColumn(f.Name, FieldTypeOf(f), f.Type == 'C' ? f.Length : 0);
}

void TDbf::InternalInitFieldDefs() {
  // While the cursor is open the columns stay, since SetColumns would clear them under the loaded
  // rows.
  if (!IsCursorOpen() && !FFileName.empty()) SetColumns(CreatesOnOpen() ? FDbfDefs : ReadFile(false).Fields);
  TMemDataSet::InternalInitFieldDefs();
}

void TDbf::InternalOpen() {
  if (CreatesOnOpen()) {
    dbase::Table empty;
    empty.Fields = FDbfDefs;
    WriteFile(empty);
  }
  dbase::Table t = ReadFile(true);
  FLevel = t.Level;
  FFields = t.Fields;
  for (size_t i = 0; i < FFields.size(); ++i) {
    if (FFields[i].Type != '+') continue;
    // Deleted records count too, so their numbers are not given out again. FFields must be filled
    // first, as the counter lives in it.
    for (const dbase::Record& r : t.Records) BumpAutoInc(i, r.Values[i]);
  }
  SetColumns(FFields);
  std::vector<Row>& rows = Rows();
  rows.clear();
  FDeleted.clear();
  // The id of the latest live row, under which deleted records are filed. For records A, x, y, B
  // with x and y deleted, both go under A's id.
  Integer last = 0;
  for (dbase::Record& r : t.Records) {
    if (r.Deleted) {
      FDeleted[last].push_back(std::move(r.Values));
      continue;
    }
    Row row = NewRow();
    for (size_t i = 0; i < r.Values.size(); ++i) SetValue(row, i, r.Values[i]);
    last = row.Id;
    rows.push_back(std::move(row));
  }
  FModified = false;
  TMemDataSet::InternalOpen();
}

void TDbf::Flush() {
  dbase::Table t;
  t.Level = FLevel;
  t.Fields = FFields;
  // Puts the deleted records back behind the live row they are filed under, so A, x, y, B keeps
  // its order in the file.
  const auto deletedAfter = [&](Integer id) {
    auto it = FDeleted.find(id);
    if (it == FDeleted.end()) return;
    for (const auto& values : it->second) t.Records.push_back({true, values});
  };
  deletedAfter(0);
  for (const Row& row : Rows()) {
    dbase::Record r;
    for (size_t i = 0; i < FFields.size(); ++i) r.Values.push_back(ValueOf(row, i));
    t.Records.push_back(std::move(r));
    deletedAfter(row.Id);
  }
  WriteFile(t);
  FModified = false;
}

void TDbf::InternalClose() {
  // The flag is cleared first, so a later close does not repeat a failed write. Flush reads the
  // rows and so runs before the base class closes; if it fails, the dataset is closed all the same
  // and the error passed on.
  const bool write = FModified;
  FModified = false;
  if (write) {
    try {
      Flush();
    } catch (...) {
      TMemDataSet::InternalClose();
      throw;
    }
  }
  TMemDataSet::InternalClose();
  if (FOpenMode == omTemporary) {
    DeleteFile(FFileName);
    DeleteFile(MemoFileName());
  }
}

void TDbf::BumpAutoInc(size_t Index, const Variant& Value) {
  uint32_t& next = FFields[Index].NextAutoInc;
  // With 5 as the next number, a value of 7 makes it 8 and a value of 3 changes nothing. The
  // counter stops at 2,147,483,647.
  if (VarIsOrdinal(Value) && Value.AsInt64() >= int64_t(next))
    next = uint32_t(std::min<int64_t>(Value.AsInt64() + 1, INT32_MAX));
}

void TDbf::InternalPost() {
  // A row without its autoincrement value takes the next one.
  for (size_t i = 0; i < FFields.size(); ++i) {
    if (FFields[i].Type != '+') continue;
    TField* field = FindField(FFields[i].Name);
    if (!field) continue;
    if (field->IsNull()) field->SetAsInteger(Integer(FFields[i].NextAutoInc));
    // Numbers entered by hand count as well: posting 50 while the counter is at 6 makes the next
    // one 51.
    BumpAutoInc(i, field->AsVariant());
  }
  TMemDataSet::InternalPost();
  FModified = true;
}

void TDbf::InternalDelete() {
  std::vector<Row>& rows = Rows();
  const Integer at = CursorIndex();
  if (at >= 0 && at < Integer(rows.size())) {
    const Integer id = rows[size_t(at)].Id, before = at > 0 ? rows[size_t(at) - 1].Id : 0;
    std::vector<Variant> values;
    for (size_t i = 0; i < FFields.size(); ++i) values.push_back(ValueOf(rows[size_t(at)], i));
    auto& target = FDeleted[before];
    target.push_back(std::move(values));
    // Deleted records filed under the vanishing row would lose their place, so they move behind
    // it: for A, B, x with x already deleted, deleting B files B, then x, under A's id. The
    // reference target stays valid because erasing a std::map entry leaves the others alone.
    auto it = FDeleted.find(id);
    if (it != FDeleted.end()) {
      for (auto& v : it->second) target.push_back(std::move(v));
      FDeleted.erase(it);
    }
  }
  TMemDataSet::InternalDelete();
  FModified = true;
}
