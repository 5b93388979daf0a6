// Tables and their columns, and the multi-organisation views of "_MF"
// tables; all in section 1.
#include "platform/strfunc.h"
#include "session/session.h"
#include "session/session_datasets.h"
#include "shell/ddl_script.h"
#include "shell/metadata_compare.h"

namespace {

// The value that stands in for NULL when a column has no default of its own. An empty result means
// the type has none, and callers test for that.
std::string ZeroDefault(Integer DataType, TDraskServerType Dialect) {
  switch (DataType) {
    case mdtInteger:
    case mdtSmallInt:
    case mdtNumber:
    case mdtFloat: return " 0 ";
    case mdtString:
    case mdtGUID: return " '' ";
    case mdtDateTime:
      // Both dialects spell out the date format, so the literal does not depend on the session's
      // date settings.
      return Dialect == dstOracle ? " to_date('01.01.1900','DD.MM.YYYY') " : " convert(datetime,'01.01.1900',104) ";
    default: return {};
  }
}

bool IsOrgColumn(const std::string& Name) {
  return Name == "S_ORG" || Name == "S_ORG1" || Name == "S_ORG2" || Name == "S_ORG3";
}

// The default clause of a column definition. A NOT NULL column of a type
// without a zero value (image, text) gets no clause at all.
std::string DefaultClause(const TMDColumn& C, bool Creating, TDraskServerType Dialect) {
  if (!IsBlank(C.DefaultValue)) return " default " + C.DefaultValue + " ";
  const bool identity = Dialect == dstMSSQL && C.Identity == 1;
  if (C.NotNull == 1 && !identity && !Creating) {
    const std::string zero = ZeroDefault(C.DataType, Dialect);
    if (!zero.empty()) return " default " + zero;
  }
  return {};
}

std::string Qualifier(const TMDTable& T) { return IsBlank(T.TableSchema) ? std::string() : T.TableSchema + "."; }

void WriteCreateColumns(TDDLGeneration& Gen, const TMDTable& T, TDraskServerType Dialect) {
  // Reads ChangedColumns, not Columns, so the columns of a new table must have been put there
  // before the script is written.
  for (size_t i = 0; i < T.ChangedColumns.size(); ++i) {
    const TMDColumn& c = *T.ChangedColumns[i];
    const std::string def = Dialect == dstOracle ? OracleColumnDefinition(c, true) : MSSQLColumnDefinition(c, true);
    if (def.empty()) continue;
    Gen.AddLine(i == 0 ? def : "," + def);
  }
}

// "drop" stands in quotes because the column stays on the server and only loses its NOT NULL.
std::string DropNotNullCaption(const TMDTable& T, const TMDColumn& C) {
  return " column \"drop\" " + T.Name + "." + C.Name + " clear \"not null\"";
}

std::string ModifyCaption(const TMDTable& T, const TMDColumn& C) {
  return " modify column " + T.Name + "." + C.Name + " " + ChangeFlagsText(C);
}

// Keys that use a changed column are rebuilt around it.
void MarkKeysOfChangedColumns(TMDTable& T) {
  for (Integer i = 0; i < T.Constraints.Count(); ++i) {
    TMDConstraint& k = *T.Constraints.Items(i);
    // Only an unmarked key is touched; one already marked for adding, changing or dropping keeps
    // its mark.
    if (k.ChangeKind == ckNone && ConstraintUsesChangedColumn(T, k)) k.ChangeKind = ckRecreate;
  }
}

// ckModify and ckRecreate answer true here and in MustCreate, so such a key is dropped before the
// column changes and created after them. ckDrop belongs to this test alone, ckAdd to the other.
bool MustDrop(const TMDConstraint& K) {
  return K.ChangeKind == ckModify || K.ChangeKind == ckDrop || K.ChangeKind == ckRecreate;
}

bool MustCreate(const TMDConstraint& K) {
  return K.ChangeKind == ckAdd || K.ChangeKind == ckModify || K.ChangeKind == ckRecreate;
}

// Marks the keys around changed columns, then drops every key that must go.
// A key matched to a server key of another name is dropped under the
// server's name, the one the server has (on Oracle too).
void DropChangedKeys(TDDLGeneration& Gen, TMDTable& T, void (*Drop)(TDDLGeneration&, const TMDConstraint&)) {
  // Must come before the loop below, and before the writers' closing loops over MustCreate: both
  // rely on the ckRecreate marks set here.
  MarkKeysOfChangedColumns(T);
  for (Integer i = 0; i < T.Constraints.Count(); ++i) {
    const TMDConstraint& k = *T.Constraints.Items(i);
    if (!MustDrop(k)) continue;
    // A key found only on the server was added to this table with a null counterpart, so it is
    // dropped under its own name.
    auto* counterpart = dynamic_cast<const TMDConstraint*>(k.Counterpart);
    Drop(Gen, counterpart ? *counterpart : k);
  }
}

// A column that becomes NOT NULL has its NULLs filled first; without a
// fill value (the comparison has reported it) no update is written.
void WriteFillNulls(TDDLGeneration& Gen, const TMDColumn& C, TDraskServerType Dialect) {
  // Nothing to do unless nullability itself changed: a column that was NOT NULL before holds no
  // NULLs.
  if (C.NotNull != 1 || !(C.ChangeFlags & cfNullable)) return;
  const std::string fill = NullFillValue(C, Dialect);
  if (IsBlank(fill)) return;
  Gen.AddStatement("update " + C.TableName + " set " + C.Name + " = " + fill + " where " + C.Name + " is null");
}

void WriteMSSQLAlterColumn(TDDLGeneration& Gen, const TMDColumn& C) {
  // The fill has to precede the alter statement, since the server refuses NOT NULL while NULLs
  // remain.
  WriteFillNulls(Gen, C, dstMSSQL);
  // The server alters no type of a column bound to a default: the default
  // goes first and comes (back) after the type.
  const bool typeChanges = (C.ChangeFlags & cfDataType) != 0;
  // With cfDefault set, the comparison's drop and set flags decide. Without it both sides have the
  // same default, which is then removed only to free the column for a new type. A change of length
  // alone does not need this.
  const bool dropDefault = (C.ChangeFlags & cfDefault) ? (C.ChangeFlags & cfDropDefault) != 0
                                                        : typeChanges && !IsBlank(C.DefaultValue);
  // A default removed just for the type change has to come back. One that really changed returns
  // only if the file has a new one.
  const bool addDefault = (C.ChangeFlags & cfDefault) ? (C.ChangeFlags & cfSetDefault) != 0 : dropDefault;
  const std::string add = "alter table " + C.TableName + " add default " + C.DefaultValue + " for " + C.Name;
  // The constraint name is looked up because a default added without a name gets one from the
  // server. The query runs while the script is being generated, not when it is executed.
  if (dropDefault)
    Gen.AddStatement("alter table " + C.TableName + " drop constraint " +
                     ServerDefaultConstraintName(C.Session, C.TableName, C.Name));
  if (addDefault && !typeChanges) Gen.AddStatement(add);
  // "alter column" keeps an identity column's property and takes no
  // identity word; such a column is never null.
  const char* n = C.Identity == 1 || C.NotNull == 1 ? "not null" : "null";
  // Nullability is spelled out even when only the type changes, because an alter column without it
  // can leave the column nullable.
  Gen.AddStatement("alter table " + C.TableName + " alter column " + C.Name + PaddedTypeText(C, dstMSSQL) + " " + n);
  if (addDefault && typeChanges) Gen.AddStatement(add);
}

// Writes only the parts whose flags are set. Oracle keeps what a modify clause leaves out, and it
// rejects "not null" on a column that is already NOT NULL.
std::string OracleModifyText(const TMDColumn& C) {
  const bool nullable = (C.ChangeFlags & cfNullable) != 0;
  const std::string n = nullable ? (C.NotNull == 1 ? "not null" : "null") : "";
  std::string d;
  if (C.ChangeFlags & cfDefault) {
    // The first match wins: the fixed GID default, the file's default, a zero value for a column
    // turning NOT NULL, then the reset. A nullable column QTY that just loses its default yields
    // "QTY default null", apart from spacing.
    if (C.Name == "GID") d = " default SYS_GUID() ";
    else if (!IsBlank(C.DefaultValue)) d = " default " + C.DefaultValue + " ";
    else if (C.NotNull == 1 && nullable && !ZeroDefault(C.DataType, dstOracle).empty())
      d = " default " + ZeroDefault(C.DataType, dstOracle);
    // A default that must go without a new one is set back to null: an
    // empty clause would leave the old one in place.
    else if (C.ChangeFlags & cfDropDefault) d = " default null ";
  }
  const std::string t = (C.ChangeFlags & (cfDataLength | cfDataType)) ? PaddedTypeText(C, dstOracle) : "";
  return C.Name + t + " " + d + " " + n;
}

}  // namespace

// The column's own default comes before the type's zero value. A blank result tells the callers
// that nothing can fill the column.
std::string NullFillValue(const TMDColumn& C, TDraskServerType Dialect) {
  return IsBlank(C.DefaultValue) ? ZeroDefault(C.DataType, Dialect) : C.DefaultValue;
}

// The comparison and the column definitions both ask this function, so a column reported as
// impossible to fill is also the one written as null. Change the rule here, not in one of the
// callers.
bool NotNullCannotBeFilled(const TMDColumn& C, TDraskServerType Dialect) {
  return C.NotNull == 1 && C.Identity != 1 && IsBlank(NullFillValue(C, Dialect));
}

std::string PaddedTypeText(const TMDColumn& C, TDraskServerType Dialect) {
  const std::string type = C.TypeName(Dialect);
  if (type.empty()) return {};
  // Lines up the types: the name is padded to 22 characters and two spaces follow. "GID" gets 19 +
  // 2 spaces; a name of 25 gives -3, treated as 0, and still keeps the two. The cast matters, as
  // an unsigned subtraction would wrap round.
  const int pad = 22 - static_cast<int>(C.Name.size());
  return std::string(pad > 0 ? pad : 0, ' ') + "  " + type + " ";
}

std::string MSSQLColumnDefinition(const TMDColumn& C, bool Creating) {
  // An added column that nothing can fill is added as null: the server
  // refuses NOT NULL on a table that holds rows (the comparison reports it).
  std::string n = C.NotNull == 1 && (Creating || !NotNullCannotBeFilled(C, dstMSSQL)) ? "not null" : "null";
  std::string d = DefaultClause(C, Creating, dstMSSQL);
  // The fixed defaults of organisation columns and GID replace whatever DefaultClause returned,
  // even for a nullable column.
  if (IsOrgColumn(C.Name)) d = " default dbo.S_GET_ORG() ";
  else if (C.Name == "GID") d = " default NEWID() ";
  // Comes last to override the lines above: the word identity takes the place of the null clause,
  // and an identity column may carry no default.
  if (C.Identity == 1) {
    n = "identity";
    d.clear();
  }
  const std::string text = C.Name + PaddedTypeText(C, dstMSSQL);
  return text.empty() ? text : text + " " + n + " " + d;
}

std::string OracleColumnDefinition(const TMDColumn& C, bool Creating) {
  const std::string n = C.NotNull == 1 && (Creating || !NotNullCannotBeFilled(C, dstOracle)) ? "not null" : "null";
  std::string d = DefaultClause(C, Creating, dstOracle);
  if (IsOrgColumn(C.Name)) d = " default sys_context('zarvo','s_org') ";
  else if (C.Name == "GID") d = " default SYS_GUID() ";
  const std::string text = C.Name + PaddedTypeText(C, dstOracle);
  // Oracle wants the default before the null clause, the reverse of the order used for MS SQL.
  return text.empty() ? text : text + " " + d + " " + n;
}

std::string ChangeFlagsText(const TMDColumn& C) {
  static const std::pair<Byte, const char*> kWords[] = {
      {cfNullable, "nullable,"}, {cfDataLength, "data length,"}, {cfDataType, "data type,"},
      {cfDefault, "default,"},   {cfIdentity, "mssql identity,"}, {cfDropDefault, "drop default,"},
      {cfSetDefault, "set default,"}};
  std::string text;
  for (const auto& [flag, word] : kWords)
    if (C.ChangeFlags & flag) text += word;
  // Each word brings its own comma, so the last one is cut: cfNullable with cfDataLength gives
  // "nullable,data length". The check is needed because pop_back on an empty string is undefined.
  if (!text.empty()) text.pop_back();
  return text;
}

bool ConstraintUsesChangedColumn(const TMDTable& Table, const TMDConstraint& K) {
  // Only modified columns force a key to be rebuilt; added ones and those merely losing NOT NULL
  // do not count.
  if (Table.ChangeKind != ckModify) return false;
  for (const auto& c : Table.ChangedColumns)
    if (c->ChangeKind == ckModify && ColumnInList(c->Name, K.Fields)) return true;
  return false;
}

// Asks the server through the session and returns an empty string when the column has no default
// bound to it.
std::string ServerDefaultConstraintName(TJ3Session* Session, const std::string& TableName,
                                        const std::string& ColumnName) {
  TAdminCDS ds(nullptr, Session);
  ds.SetCommandText(
      "select o.name as DNAME from syscolumns c join sysobjects o on o.id = c.cdefault  where c.id= object_id(" +
      QuotedStr(TableName) + ") and c.name= " + QuotedStr(ColumnName));
  ds.Open();
  return ds.IsEmpty() ? std::string() : ds.FieldByName("DNAME")->AsString();
}

void TMDTable::WriteMSSQLScript(TDDLGeneration& Gen) {
  if (ServerRestriction != 0 && ServerRestriction != 1) return;
  if (ChangeKind == ckAdd) {
    WriteHeader(Gen, "New table " + Name, 1);
    Gen.AddLine("create table " + Qualifier(*this) + Name + " (");
    WriteCreateColumns(Gen, *this, dstMSSQL);
    Gen.AddStatement(")");
    for (Integer i = 0; i < Constraints.Count(); ++i) WriteMSSQLCreateConstraint(Gen, *Constraints.Items(i));
    return;
  }
  if (ChangeKind != ckModify) return;
  WriteHeader(Gen, "Table change " + Name, 1);
  // Order matters: keys go first, columns change next and keys return last, because the server
  // will not alter a column that a key still uses.
  DropChangedKeys(Gen, *this, WriteMSSQLDropConstraint);
  for (const auto& cp : ChangedColumns) {
    const TMDColumn& c = *cp;
    if (c.ChangeKind == ckAdd) {
      // Creating is false as the table may hold rows, so a NOT NULL column without a default gets
      // its type's zero value.
      const std::string def = MSSQLColumnDefinition(c, false);
      if (def.empty()) continue;
      Gen.AddStatement("alter table " + Name + " add " + def);
    } else if (c.ChangeKind == ckModify) {
      WriteHeader(Gen, ModifyCaption(*this, c), 1);
      WriteMSSQLAlterColumn(Gen, c);
    } else if (c.ChangeKind == ckDrop && c.NotNull == 1) {
      WriteHeader(Gen, DropNotNullCaption(*this, c), 1);
      Gen.AddStatement("alter table " + c.TableName + " alter column " + c.Name + " " + PaddedTypeText(c, dstMSSQL) +
                       " null");
    }
  }
  for (Integer i = 0; i < Constraints.Count(); ++i)
    if (MustCreate(*Constraints.Items(i))) WriteMSSQLCreateConstraint(Gen, *Constraints.Items(i));
}

void TMDTable::WriteOracleScript(TDDLGeneration& Gen) {
  if (ServerRestriction != 0 && ServerRestriction != 2) return;
  const std::string q = Qualifier(*this);
  if (ChangeKind == ckAdd) {
    if (Temporary) {
      WriteHeader(Gen, "New temporary table " + Name, 1);
      Gen.AddLine("create global temporary table " + q + Name + " (");
    } else {
      WriteHeader(Gen, "New table " + Name, 1);
      Gen.AddLine("create table " + q + Name + " (");
    }
    WriteCreateColumns(Gen, *this, dstOracle);
    Gen.AddStatement(Temporary ? ") on commit preserve rows" : ")");
    for (Integer i = 0; i < Constraints.Count(); ++i)
      WriteOracleCreateConstraint(Gen, *Constraints.Items(i), Temporary);
    return;
  }
  if (ChangeKind != ckModify) return;
  if (Temporary) {
    WriteHeader(Gen, "Temporary table change " + Name, 1);
    // Oracle refuses to alter a global temporary table while a session holds rows in it, and
    // truncating releases the hold of the session running the script.
    Gen.AddStatement("truncate table " + q + Name + " ");
  } else {
    WriteHeader(Gen, "Table change " + Name, 1);
  }
  DropChangedKeys(Gen, *this, WriteOracleDropConstraint);
  for (const auto& cp : ChangedColumns) {
    const TMDColumn& c = *cp;
    // Done in three steps because existing rows have no number yet: the column is added as
    // nullable, filled from rownum (three rows get 1, 2 and 3) and only then set to NOT NULL.
    if (c.ChangeKind == ckAdd && c.Identity == 1) {
      Gen.AddStatement("alter table " + Name + " add " + c.Name + " " + PaddedTypeText(c, dstOracle));
      Gen.AddStatement("update " + Name + " set " + c.Name + " = rownum ");
      Gen.AddStatement("alter table " + Name + " modify " + c.Name + " not null ");
    } else if (c.ChangeKind == ckAdd) {
      const std::string def = OracleColumnDefinition(c, false);
      if (def.empty()) continue;
      Gen.AddStatement("alter table " + Name + " add " + def);
    } else if (c.ChangeKind == ckModify) {
      WriteHeader(Gen, ModifyCaption(*this, c), 1);
      WriteFillNulls(Gen, c, dstOracle);
      Gen.AddStatement("alter table " + c.TableName + " modify " + OracleModifyText(c));
    } else if (c.ChangeKind == ckDrop && c.NotNull == 1) {
      WriteHeader(Gen, DropNotNullCaption(*this, c), 1);
      // Oracle takes the null word alone, whereas the MS SQL statement has to repeat the type.
      Gen.AddStatement("alter table " + c.TableName + " modify " + c.Name + " null");
    }
  }
  for (Integer i = 0; i < Constraints.Count(); ++i)
    if (MustCreate(*Constraints.Items(i))) WriteOracleCreateConstraint(Gen, *Constraints.Items(i), Temporary);
}

void WriteMultiOrgView(TDDLGeneration& Gen, const TMDTable& Table) {
  if (!Table.Name.ends_with("_MF")) return;
  // The view takes the table's name without its suffix: table ORDERS_MF is read through view
  // ORDERS.
  const std::string view = StripMFSuffix(Table.Name);
  Table.WriteHeader(Gen, "MultiOrg view modify for table: " + Table.Name, 1);
  std::string verb = Table.ChangeKind == ckAdd || Table.MultiOrgViewNeeded ? "create view " : "alter view ";
  if (Gen.ServerType == dstOracle) verb = "create or replace view ";
  // The server fixes the columns behind the star when the view is made, so the view has to be
  // written again after the table's columns change.
  std::string text = verb + view + " as select * from " + Table.Name;
  bool hasOrg = false;
  for (Integer i = 0; i < Table.Columns.Count(); ++i)
    if (Table.Columns.Items(i)->Name == "S_ORG") hasOrg = true;
  // Without an S_ORG column the view shows all rows. The standard filter adds a check option,
  // which stops writes through the view from giving a row another organisation. A custom filter is
  // used as it stands, and an empty one leaves the view unfiltered.
  if (hasOrg) {
    if (!Table.CustomMultiOrg)
      text += Gen.ServerType == dstOracle ? " where S_ORG = sys_context('zarvo','s_org') WITH CHECK OPTION"
                                          : " where S_ORG = dbo.S_GET_ORG() WITH CHECK OPTION";
    else if (!Table.MultiOrgFilter.empty())
      text += " where " + Table.MultiOrgFilter;
  }
  Gen.AddStatement(text);
}
