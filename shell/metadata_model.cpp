/*
 * Holds the in-memory model of a database schema and fills it from a flat data set in which each
 * row describes one object. TMetadata::LoadFromDataSet reads the rows twice: the first pass
 * creates the tables, the second creates the rest and hangs columns and constraints on their table
 * by parent OID. Foreign keys, scripts and sequences go into the model's own lists, one per kind.
 * Tables are also kept in an index by upper-case name, which must be filled and cleared together
 * with the lists. The remaining code turns objects into captions, property rows, type names and
 * script text for MSSQL or Oracle.
 */
#include "shell/metadata_model.h"

#include <type_traits>

#include "client_dataset/client_dataset.h"
#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "session/operation_log.h"

// Upper case by the locale's letters: names differ only in case or not at
// all, and this is cheaper than a collator.
bool MDSameName(const std::string& A, const std::string& B) {
  // The length test comes first because it is cheap and settles many pairs without building two
  // upper-case copies. Nothing is trimmed here, so a trailing blank makes two names different.
  return A.size() == B.size() && AnsiUpperCase(A) == AnsiUpperCase(B);
}

namespace {

// Only 1 counts as yes; zero and every other value read as no.
std::string Flag(Integer Value) { return Value == 1 ? RU("Да") : RU("Нет"); }

// Adds to both lists in one step, so that a caption and its value keep the same index. The caption
// is a literal and goes through RU, while the value is passed on as it is.
void Pair(TStrings& Captions, TStrings& Values, const char* Caption, const std::string& Value) {
  Captions.Add(RU(Caption));
  Values.Add(Value);
}

}  // namespace

// ---- type names ------------------------------------------------------------------

std::string ColumnTypeCaption(Integer DataType, Integer Length, Integer Scale) {
  switch (DataType) {
    case mdtInteger: return "Integer";
    case mdtSmallInt: return "SmallInteger";
    case mdtNumber: return "Number (" + IntToStr(Length) + "," + IntToStr(Scale) + ")";
    case mdtString: return "String (" + IntToStr(Length) + ")";
    case mdtDateTime: return "DateTime";
    case mdtBinary: return "Binary";
    case mdtText: return "Text";
    case mdtFloat: return "Float";
    case mdtGUID: return "GUID";
    default: return {};
  }
}

// SQL type for a column in the given dialect. Length and Scale matter only for numbers and
// strings: mdtNumber with 15 and 2 gives "decimal(15,2)" on MSSQL and "NUMBER(15,2)" on Oracle. An
// unknown type or dialect gives an empty string, not an exception, so a caller that builds DDL has
// to expect it.
std::string ColumnTypeName(Integer DataType, Integer Length, Integer Scale, TDraskServerType Dialect) {
  if (Dialect == dstMSSQL) {
    switch (DataType) {
      case mdtInteger: return "int";
      case mdtSmallInt: return "smallint";
      case mdtNumber: return "decimal(" + IntToStr(Length) + "," + IntToStr(Scale) + ")";
      case mdtString: return "varchar(" + IntToStr(Length) + ")";
      case mdtDateTime: return "datetime";
      case mdtBinary: return "image";
      case mdtText: return "text";
      case mdtFloat: return "float";
      case mdtGUID: return "varchar(38)";
      default: return {};
    }
  }
  if (Dialect == dstOracle) {
    switch (DataType) {
      case mdtInteger: return "NUMBER(12,0)";
      case mdtSmallInt: return "NUMBER(5,0)";
      case mdtNumber: return "NUMBER(" + IntToStr(Length) + "," + IntToStr(Scale) + ")";
      case mdtString: return "VARCHAR2(" + IntToStr(Length) + ")";
      case mdtDateTime: return "DATE";
      case mdtBinary: return "BlOB";
      case mdtText: return "CLOB";
      case mdtFloat: return "FLOAT";
      case mdtGUID: return "VARCHAR2(38)";
      default: return {};
    }
  }
  return {};
}

// ---- TMetadataObject ----------------------------------------------------------------

void TMetadataObject::SetName(const std::string& Text) { Name = Trim(Text); }

// The default adds no rows; classes with properties to show override it.
void TMetadataObject::Describe(TStrings&, TStrings&) const {}

// The default leaves the caller's strings untouched, so objects without script text do not empty
// them.
void TMetadataObject::AssignDialectText(TStrings&, TDraskServerType) const {}

// Restriction 1 keeps an object for MSSQL only and 2 for Oracle only; any other value excludes
// nothing. For example, an object with restriction 1 is excluded when ServerType is dstOracle.
bool TMetadataObject::Excluded(TDraskServerType ServerType) const {
  return (ServerRestriction == 1 && ServerType != dstMSSQL) || (ServerRestriction == 2 && ServerType != dstOracle);
}

// ---- columns and constraints -------------------------------------------------------------

void TMDColumn::SetDefaultValue(const std::string& Value) {
  // An explicit NULL, in any case and with blanks around it, is stored as no default, so both
  // spellings look the same later. Other values are kept exactly as given, blanks included: " null
  // " becomes empty, but " 0 " stays " 0 ".
  DefaultValue = SameText(Trim(Value), "NULL") ? std::string() : Value;
}

void TMDColumn::Describe(TStrings& Captions, TStrings& Values) const {
  Pair(Captions, Values, "Наименование", Name);
  Pair(Captions, Values, "Таблица", TableName);
  Pair(Captions, Values, "Тип данных", TypeCaption());
  Pair(Captions, Values, "Not NULL", Flag(NotNull));
  Pair(Captions, Values, "DEFAULT DATA", DefaultValue);
  Pair(Captions, Values, "MSSQL identity", Flag(Identity));
}

// A blank value falls back to the default index tablespace, so Tablespace is not left blank by
// this setter.
void TMDConstraint::SetTablespace(const std::string& Value) { Tablespace = IsBlank(Value) ? "IX_USERS" : Value; }

void TMDConstraint::Describe(TStrings& Captions, TStrings& Values) const {
  Pair(Captions, Values, "Наименование", Name);
  Pair(Captions, Values, "Схема", OwnSchema);
  Pair(Captions, Values, "Таблица", TableName);
  Pair(Captions, Values, "Схема таблицы", Schema);
  Pair(Captions, Values, "Поля", Fields);
  Pair(Captions, Values, "Primary key", Flag(PrimaryKey));
  Pair(Captions, Values, "MSSQL Clustered", Flag(Clustered));
}

void TMDForeignKey::Describe(TStrings& Captions, TStrings& Values) const {
  Pair(Captions, Values, "Наименование", Name);
  Pair(Captions, Values, "Таблица 1", TableName);
  Pair(Captions, Values, "Таблица 2", RefTableName);
  Pair(Captions, Values, "Поля 1", Fields);
  Pair(Captions, Values, "Поля 2", RefFields);
  Pair(Captions, Values, "Cascade Update", Flag(CascadeUpdate));
  Pair(Captions, Values, "Cascade Delete", Flag(CascadeDelete));
}

// ---- tables ---------------------------------------------------------------------------

TMDTable::TMDTable(TJ3Session* ASession, const std::string& AName, const std::string& ASchema)
    : TMetadataObject(ASession), TableSchema(ASchema) {
  // The schema is stored twice: GetCaption reads TableSchema, Describe reads Schema. The base
  // SetName is called directly because there are no columns or constraints yet to pass the name on
  // to.
  Schema = ASchema;
  TMetadataObject::SetName(AName);
  Columns.Reserve(32);
}

void TMDTable::AddColumn(std::shared_ptr<TMDColumn> Column) {
  // The name is copied before the move. Reading Column->Name in the same call as std::move(Column)
  // could meet an already emptied pointer, since the order in which arguments are evaluated is not
  // fixed.
  const std::string name = Column->Name;
  Columns.Add(name, std::move(Column));
}

void TMDTable::AddChangedColumn(std::shared_ptr<TMDColumn> Column) {
  // Only an unmarked table becomes ckModify; a kind that was set earlier, such as ckAdd, is kept.
  if (ChangeKind == ckNone) ChangeKind = ckModify;
  ChangedColumns.push_back(std::move(Column));
}

void TMDTable::AddConstraint(std::shared_ptr<TMDConstraint> Constraint) {
  const std::string name = Constraint->Name;
  Constraints.Add(name, std::move(Constraint));
}

TMDColumn* TMDTable::FindColumn(const std::string& AName) const { return Columns.Find(AName); }

TMDConstraint* TMDTable::FindConstraint(const std::string& AName) const {
  // The list's own name lookup has priority. Only when it finds nothing are the alternate names
  // scanned, and these are compared with exact case.
  if (TMDConstraint* k = Constraints.Find(AName)) return k;
  for (Integer i = 0; i < Constraints.Count(); ++i)
    if (Constraints.Items(i)->AlternateName == AName) return Constraints.Items(i);
  return nullptr;
}

TMDConstraint* TMDTable::FindPrimaryKey() const {
  for (Integer i = 0; i < Constraints.Count(); ++i) {
    TMDConstraint* k = Constraints.Items(i);
    // Both tests are needed: the loader gives kind 0 to rows of type 5 whether or not they are
    // primary keys, and kind 1 to rows of type 3.
    if (k->ConstraintKind == 0 && k->PrimaryKey == 1) return k;
  }
  return nullptr;
}

// Marks each column as added and lists it in ChangedColumns, which then shares the object with
// Columns. The table's own ChangeKind is not touched, unlike in AddChangedColumn. Entries are
// appended to what is already there, so a second call would list the columns twice.
void TMDTable::MarkAllColumnsNew() {
  for (Integer i = 0; i < Columns.Count(); ++i) {
    Columns.Items(i)->ChangeKind = ckAdd;
    ChangedColumns.push_back(Columns.Shared(i));
  }
}

void TMDTable::SetName(const std::string& Text) {
  TMetadataObject::SetName(Text);
  // Columns and constraints carry their own copy of the table name, which has to follow a rename.
  // The copy is taken from Name, already trimmed by the base method, and not from Text.
  for (Integer i = 0; i < Columns.Count(); ++i) Columns.Items(i)->TableName = Name;
  for (Integer i = 0; i < Constraints.Count(); ++i) Constraints.Items(i)->TableName = Name;
}

std::string TMDTable::GetCaption() const { return RU("Таблица: ") + TableSchema + "." + Name; }

void TMDTable::Describe(TStrings& Captions, TStrings& Values) const {
  Pair(Captions, Values, "Наименование", Name);
  Pair(Captions, Values, "Схема", Schema);
}

// ---- sequences and scripts --------------------------------------------------------------

TMDSequence::TMDSequence(TJ3Session* ASession, Integer AStartWith, Integer AIncrementBy, Integer AMaxDigits)
    : TMetadataObject(ASession),
      StartWith(AStartWith > 0 ? AStartWith : 1),
      IncrementBy(AIncrementBy > 0 ? AIncrementBy : 1),
      MaxDigits(AMaxDigits > 0 ? AMaxDigits : 12) {}

std::string TMDSequence::GetCaption() const { return RU("Последовательность :") + Name; }

// Drops the info comment lines and ends each remaining line with CR LF, the last one too. For
// Oracle the text is then reduced to bare LF line ends.
std::string PrepareScriptText(const std::string& Text, bool Oracle) {
  TStringList lines;
  lines.SetText(Text);
  std::string result;
  for (Integer i = 0; i < lines.Count(); ++i) {
    const std::string line = lines.Strings(i);
    // The test ignores case and indentation and looks only at the start, so the whole line goes,
    // including anything that follows the comment on it.
    if (AnsiUpperCase(Trim(line)).starts_with("/*ZARVO INFO")) continue;
    result += line;
    result += "\r\n";
  }
  if (Oracle) {
    // Must run before the CRs are removed, because it finds a blank line by its CR LF pairs. "a",
    // an empty line and "b" arrive as "a\r\n\r\nb\r\n", become "a\nb\r\n" here and "a\nb\n" after
    // the next step.
    result = StringReplace(result, "\r\n\r\n", "\n", {rfReplaceAll});
    result = StringReplace(result, "\r", "", {rfReplaceAll});
  }
  return result;
}

TMDScript::TMDScript(TJ3Session* ASession, Byte AScriptType, const std::string& AMSSQLText,
                     const std::string& AOracleText, const std::string& AVersion)
    : TMetadataObject(ASession),
      ScriptType(AScriptType),
      MSSQLText(PrepareScriptText(AMSSQLText, false)),
      OracleText(PrepareScriptText(AOracleText, true)),
      Version(AVersion) {}

std::string TMDScript::GetCaption() const {
  switch (ScriptType) {
    case stView: return "View: " + Name;
    case stProcedure: return "Procedure: " + Name;
    case stFunction: return "Function: " + Name;
    case stTrigger: return "Trigger: " + Name;
    case stPatchBefore:
    case stPatchAfter: return "Patch: " + Name;
    default: return Name;
  }
}

void TMDScript::Describe(TStrings& Captions, TStrings& Values) const {
  Pair(Captions, Values, "Наименование", Name);
  Pair(Captions, Values, "Схема", Schema);
  Pair(Captions, Values, "Текст Oracle", OracleText);
  Pair(Captions, Values, "Текст MsSQL", MSSQLText);
}

void TMDScript::AssignDialectText(TStrings& Strings, TDraskServerType Dialect) const {
  // For any other dialect the caller's strings stay as they were, not emptied. Otherwise they are
  // replaced and blank lines at the end are cut.
  if (Dialect != dstMSSQL && Dialect != dstOracle) return;
  Strings.SetText(Dialect == dstOracle ? OracleText : MSSQLText);
  while (Strings.Count() > 0 && IsBlank(Strings.Strings(Strings.Count() - 1))) Strings.Delete(Strings.Count() - 1);
}

// ---- TMetadata -------------------------------------------------------------------------

TMetadata::TMetadata(TComponent* AOwner, TJ3Session* ASession) : TComponent(AOwner), FSession(ASession) {
  // Indexed by object kind, like FLists. These are only initial reservations and set no limit.
  static constexpr size_t kCapacity[8] = {300, 150, 50, 100, 100, 50, 100, 20};
  for (int k = 0; k < 8; ++k) FLists[k].Reserve(kCapacity[k]);
}

TMetadata::~TMetadata() { Clear(); }

void TMetadata::AddObject(Integer Kind, std::shared_ptr<TMetadataObject> Object) {
  // The kind is checked before the null test, so a wrong kind throws even without an object, while
  // a null object of a valid kind is ignored. GetList and FindObject answer a wrong kind with null
  // instead.
  if (Kind < 0 || Kind > 7) throw Exception(RU("неверный вызов TMetadata.AddObject"));
  if (!Object) return;
  if (Kind == mkTable) {
    // Tables() casts the entries of this list to TMDTable without a check and relies on this test.
    auto table = std::dynamic_pointer_cast<TMDTable>(Object);
    if (!table) throw Exception(RU("неверный вызов TMetadata.AddObject"));
    // emplace does not overwrite: of two tables whose names differ only in case, FindTable returns
    // the one added first. The key is the name at this moment, so an object must be named before
    // it is added.
    FTableIndex.emplace(AnsiUpperCase(table->Name), table);
  }
  const std::string name = Object->Name;
  FLists[Kind].Add(name, std::move(Object));
}

void TMetadata::Clear() {
  // The index refers to the same tables as the list, so both are emptied together; otherwise
  // FindTable would still return tables of the previous model.
  FTableIndex.clear();
  for (auto& list : FLists) list.Clear();
}

TMDList<TMetadataObject>* TMetadata::GetList(Integer Kind) {
  return Kind >= 0 && Kind <= 7 ? &FLists[Kind] : nullptr;
}

TMetadataObject* TMetadata::FindObject(Integer Kind, const std::string& Name) const {
  return Kind >= 0 && Kind <= 7 ? FLists[Kind].Find(Name) : nullptr;
}

TMDTable* TMetadata::FindTable(const std::string& Name) const {
  auto it = FTableIndex.find(AnsiUpperCase(Name));
  return it == FTableIndex.end() ? nullptr : it->second.get();
}

// A linear scan that returns the first match. The loader calls it for each column and constraint
// row.
TMDTable* TMetadata::FindTableByOID(int64_t OID) const {
  for (Integer i = 0; i < TableCount(); ++i)
    if (Tables(i)->OID == OID) return Tables(i);
  return nullptr;
}

TMDTable* TMetadata::Tables(Integer Index) const { return static_cast<TMDTable*>(FLists[mkTable].Items(Index)); }

void TMetadata::LoadFromDataSet(TClientDataSet* DataSet, TJ3OperationLog* Log) {
  // The old model goes first, so a null, inactive or empty data set leaves an empty model rather
  // than the previous one.
  Clear();
  if (!DataSet || !DataSet->Active() || DataSet->IsEmpty()) return;
  // Rows are visited by type and, within a type, by ITEMINDEX, which sets the order in which
  // objects are added.
  DataSet->SetIndexFieldNames("ITEMTYPE;ITEMINDEX");
  DataSet->First();

  TField* fOID = DataSet->FieldByName("OID");
  TField* fParent = DataSet->FieldByName("PARENTOID");
  TField* fType = DataSet->FieldByName("ITEMTYPE");
  TField* fName = DataSet->FieldByName("ITEMNAME");
  TField* fSchema = DataSet->FieldByName("ITEMSCHEMA");
  // Slot 0 stays null so that the indexes match the field names: p[1] is PARAM1 and ps[5] is
  // PARAMS5.
  TField* p[6] = {nullptr};
  TField* ps[6] = {nullptr};
  for (int i = 1; i <= 5; ++i) {
    p[i] = DataSet->FieldByName("PARAM" + IntToStr(i));
    ps[i] = DataSet->FieldByName("PARAMS" + IntToStr(i));
  }
  TField* fParamM = DataSet->FieldByName("PARAMM");
  TField* fMSS = DataSet->FieldByName("ITEMLONGMSS");
  TField* fORA = DataSet->FieldByName("ITEMLONGORA");
  // These four fields are optional and are looked up with FindField; each pointer is tested before
  // use. Without ONLYSERV the restriction is 0, which excludes nothing.
  TField* fOnlyServ = DataSet->FindField("ONLYSERV");
  TField* fVersion = DataSet->FindField("VERSION");
  TField* fMFFlag = DataSet->FindField("CUST_MF_FLAG");
  TField* fMFFilter = DataSet->FindField("CUST_MF_FILTER");

  auto restriction = [&]() -> Byte { return fOnlyServ ? static_cast<Byte>(fOnlyServ->AsInteger()) : Byte(0); };

  // Tables first, so that rows of their columns may come before them.
  for (; !DataSet->Eof(); DataSet->Next()) {
    const Integer type = fType->AsInteger();
    // Types 1 and 20 are both tables; 20 marks a temporary one.
    if (type != 1 && type != 20) continue;
    auto table = std::make_shared<TMDTable>(FSession, fName->AsString(), fSchema->AsString());
    table->OID = fOID->AsLargeInt();
    table->ParentOID = fParent->AsLargeInt();
    if (fMFFlag) table->CustomMultiOrg = fMFFlag->AsInteger() == 1;
    if (fMFFilter) table->MultiOrgFilter = fMFFilter->AsString();
    AddObject(mkTable, table);
    table->ServerRestriction = restriction();
    table->Temporary = type == 20;
  }

  // Attaches a column or constraint to the table whose OID equals its ParentOID, so ParentOID and
  // the name must be set before the call. If there is no such table, the object is dropped with a
  // log entry, when a log is given, and loading goes on.
  auto placeInTable = [&](auto object) {
    TMDTable* table = FindTableByOID(object->ParentOID);
    if (!table) {
      if (Log) Log->Add(RU("Таблица \"") + object->TableName + RU("\" в описании не найдена."), 0);
      return false;
    }
    // The branch is chosen at compile time because AddColumn and AddConstraint take different
    // types. The test relies on the parameter being taken by value: with a reference, decltype
    // would no longer equal the plain shared_ptr type.
    if constexpr (std::is_same_v<decltype(object), std::shared_ptr<TMDColumn>>)
      table->AddColumn(object);
    else
      table->AddConstraint(object);
    return true;
  };

  for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) {
    const Integer type = fType->AsInteger();
    const std::string version = fVersion ? fVersion->AsString() : std::string();
    switch (type) {
      case 2: {
        auto c = std::make_shared<TMDColumn>(FSession);
        c->Schema = "dbo";
        c->SetName(fName->AsString());
        c->OID = fOID->AsLargeInt();
        c->ParentOID = fParent->AsLargeInt();
        c->TableName = ps[1]->AsString();
        c->DataType = p[1]->AsInteger();
        c->Length = p[2]->AsInteger();
        c->Scale = p[3]->AsInteger();
        c->Identity = p[4]->AsInteger();
        c->NotNull = p[5]->AsInteger();
        c->SetDefaultValue(ps[5]->AsString());
        placeInTable(c);
        break;
      }
      case 3:
      case 5: {
        // Rows of type 3 and 5 share one class and differ in ConstraintKind: 1 for type 3, which
        // can be unique and brings its tablespace and alternate name, and 0 for type 5, which can
        // be the primary key.
        auto k = std::make_shared<TMDConstraint>(FSession);
        k->Schema = "dbo";
        k->SetName(fName->AsString());
        // Copied from Name, not from the field, so that both hold the same trimmed text.
        k->OldName = k->Name;
        k->OID = fOID->AsLargeInt();
        k->ParentOID = fParent->AsLargeInt();
        k->ServerRestriction = restriction();
        k->TableName = ps[1]->AsString();
        k->OwnSchema = fSchema->AsString();
        k->Fields = fParamM->AsString();
        k->Clustered = p[3]->AsInteger();
        if (type == 3) {
          k->ConstraintKind = 1;
          k->Unique = p[2]->AsInteger();
          k->PrimaryKey = 0;
          k->SetTablespace(ps[2]->AsString());
          k->AlternateName = ps[5]->AsString();
        } else {
          k->ConstraintKind = 0;
          k->PrimaryKey = p[1]->AsInteger();
          k->Unique = 0;
          k->Tablespace = "IX_USERS";
        }
        placeInTable(k);
        break;
      }
      case 4: {
        auto f = std::make_shared<TMDForeignKey>(FSession);
        f->Schema = "dbo";
        f->SetName(fName->AsString());
        f->OID = fOID->AsLargeInt();
        f->ParentOID = fParent->AsLargeInt();
        f->ServerRestriction = restriction();
        f->TableName = ps[1]->AsString();
        f->RefTableName = ps[2]->AsString();
        f->Fields = ps[3]->AsString();
        f->RefFields = ps[4]->AsString();
        f->CascadeUpdate = p[1]->AsInteger();
        f->CascadeDelete = p[2]->AsInteger();
        // Foreign keys go into the model's own list, not into a table, so no parent table is
        // looked up for them.
        AddObject(mkForeignKey, f);
        break;
      }
      case 10:
      case 11:
      case 12:
      case 15:
      case 100:
      case 101: {
        // Each script type has its own list, except that patches of type 100 and 101 share mkPatch
        // and are told apart only by ScriptType.
        Byte scriptType = 0;
        Integer kind = 0;
        switch (type) {
          case 12: scriptType = stView, kind = mkView; break;
          case 11: scriptType = stFunction, kind = mkFunction; break;
          case 10: scriptType = stProcedure, kind = mkProcedure; break;
          case 15: scriptType = stTrigger, kind = mkTrigger; break;
          case 100: scriptType = stPatchBefore, kind = mkPatch; break;
          default: scriptType = stPatchAfter, kind = mkPatch; break;
        }
        // Both dialect texts are kept whatever the session's server is; AssignDialectText picks
        // one later.
        auto s = std::make_shared<TMDScript>(FSession, scriptType, fMSS->AsString(), fORA->AsString(), version);
        s->Schema = "dbo";
        s->SetName(fName->AsString());
        s->OID = fOID->AsLargeInt();
        s->ParentOID = fParent->AsLargeInt();
        s->ServerRestriction = restriction();
        AddObject(kind, s);
        break;
      }
      case 14: {
        // The constructor replaces values that are not positive: 0, 0, 0 gives a sequence that
        // starts with 1, steps by 1 and has 12 digits.
        auto q = std::make_shared<TMDSequence>(FSession, p[1]->AsInteger(), p[2]->AsInteger(), p[3]->AsInteger());
        q->SetName(fName->AsString());
        q->Schema = fSchema->AsString();
        q->OID = fOID->AsLargeInt();
        AddObject(mkSequence, q);
        break;
      }
      // Table rows end up here too, since the first pass has handled them; unknown types are
      // skipped without a log entry.
      default: break;
    }
  }
}
