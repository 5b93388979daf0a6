// Key constraints, indexes, foreign keys and sequences. Drops of foreign
// keys go to section 0, everything else to section 1.
#include "platform/number_format.h"
#include "shell/ddl_script.h"

// Each word brings its own blanks, so a caption is built by plain joining: ckDispose and a key
// FK_A give "Foreign key dispose FK_A".
std::string ChangeKindWord(Byte ChangeKind) {
  switch (ChangeKind) {
    case ckAdd: return " add ";
    case ckModify: return " modify ";
    case ckDrop: return " drop ";
    case ckRecreate: return " recreate ";
    case ckDispose: return " dispose ";
    default: return " ";
  }
}

// ConstraintKind 0 is a table constraint added through "alter table"; any other value is an index.
// PrimaryKey counts only for the first, Unique only for the second. NONCLUSTERED is spelled out
// because SQL Server otherwise makes a primary key clustered by default.
void WriteMSSQLCreateConstraint(TDDLGeneration& Gen, const TMDConstraint& K) {
  if (K.ConstraintKind == 0) {
    Gen.AddLine("alter table " + K.TableName + " add constraint " + K.Name + " " +
                (K.PrimaryKey == 1 ? "primary key " : "unique ") + (K.Clustered == 1 ? "clustered " : "NONCLUSTERED "));
  } else {
    Gen.AddLine(std::string("create ") + (K.Unique == 1 ? "unique " : "") + (K.Clustered == 1 ? "clustered " : "") +
                "index " + K.Name + " on " + K.TableName);
  }
  Gen.AddLine(" (" + K.Fields + ")");
  Gen.AddGo();
}

void WriteOracleCreateConstraint(TDDLGeneration& Gen, const TMDConstraint& K, bool Temporary) {
  if (K.ConstraintKind == 0) {
    Gen.AddLine("alter table " + K.TableName + " add constraint " + K.Name + " " +
                (K.PrimaryKey == 1 ? " primary key " : " unique "));
    Gen.AddLine(" (" + K.Fields + ")");
  } else {
    Gen.AddLine(std::string("create") + (K.Unique == 1 ? " unique" : "") + " index " + K.Schema + "." + K.Name +
                " on " + K.TableName);
    Gen.AddLine(" (" + K.Fields + ")");
    // Oracle refuses a tablespace clause for an index on a temporary table.
    if (!Temporary) Gen.AddLine(" tablespace " + K.Tablespace);
  }
  Gen.AddGo();
}

// Drops under OldName, the name the server knows. Constraints are found through object_id, but
// indexes are not objects of their own and need sysindexes. The test and the drop stay in one
// batch, so a missing key is passed over without an error.
void WriteMSSQLDropConstraint(TDDLGeneration& Gen, const TMDConstraint& K) {
  if (K.ConstraintKind == 0) {
    Gen.AddLine("if object_id('" + K.OldName + "')is not NULL ");
    Gen.AddLine("  alter table " + K.TableName + " drop constraint " + K.OldName + " ");
  } else {
    Gen.AddLine("if exists (select name from sysindexes where name = '" + K.OldName + "') ");
    Gen.AddLine("  drop index " + K.TableName + "." + K.OldName + " ");
  }
  Gen.AddGo();
}

// No existence test here: a missing name makes the statement fail. Oracle index names are unique
// within a schema, so the schema qualifies them, where SQL Server takes the table.
void WriteOracleDropConstraint(TDDLGeneration& Gen, const TMDConstraint& K) {
  if (K.ConstraintKind == 0) Gen.AddStatement("alter table " + K.TableName + " drop constraint " + K.OldName + " ");
  else Gen.AddStatement("drop index " + K.Schema + "." + K.OldName + " ");
}

// A modified key is dropped before it is created, since both may bear the same name. ckRecreate
// and ckDispose write nothing here.
void TMDConstraint::WriteMSSQLScript(TDDLGeneration& Gen) {
  if (ChangeKind == ckModify || ChangeKind == ckDrop) WriteMSSQLDropConstraint(Gen, *this);
  if (ChangeKind == ckAdd || ChangeKind == ckModify) WriteMSSQLCreateConstraint(Gen, *this);
}

void TMDConstraint::WriteOracleScript(TDDLGeneration& Gen) {
  if (ChangeKind == ckModify || ChangeKind == ckDrop) WriteOracleDropConstraint(Gen, *this);
  if (ChangeKind == ckAdd || ChangeKind == ckModify) WriteOracleCreateConstraint(Gen, *this, false);
}

// ServerRestriction 0 admits both dialects, 1 only this one, 2 only Oracle. ckModify and ckDispose
// pass through both blocks below: the drop lands in section 0 and the create in section 1, each
// under its own header. ckDrop takes the first block alone, ckAdd the second.
void TMDForeignKey::WriteMSSQLScript(TDDLGeneration& Gen) {
  if (ServerRestriction != 0 && ServerRestriction != 1) return;
  const std::string caption = "Foreign key" + ChangeKindWord(ChangeKind) + Name;
  // A key marked dispose goes before the tables change and comes back after
  // them: the server drops or alters nothing that it references or uses.
  if (ChangeKind == ckModify || ChangeKind == ckDrop || ChangeKind == ckDispose) {
    WriteHeader(Gen, caption, 0);
    Gen.AddLine("if object_id('" + Name + "') is not NULL ", 0);
    Gen.AddLine("  alter table " + TableName + " drop constraint " + Name, 0);
    Gen.AddGo(0);
  }
  if (ChangeKind == ckAdd || ChangeKind == ckModify || ChangeKind == ckDispose) {
    WriteHeader(Gen, caption, 1);
    Gen.AddLine("alter table " + TableName + " add constraint " + Name + " foreign key ");
    Gen.AddLine("  (" + Fields + ")");
    Gen.AddLine(" references " + RefTableName);
    Gen.AddLine("  (" + RefFields + ")");
    // Without either cascade flag this leaves a line of one blank, which does no harm inside the
    // statement.
    Gen.AddLine(std::string(" ") + (CascadeDelete == 1 ? "ON DELETE CASCADE " : "") +
                (CascadeUpdate == 1 ? "ON UPDATE CASCADE " : ""));
    Gen.AddGo();
  }
}

void TMDForeignKey::WriteOracleScript(TDDLGeneration& Gen) {
  if (ServerRestriction != 0 && ServerRestriction != 2) return;
  const std::string caption = "Foreign key" + ChangeKindWord(ChangeKind) + Name;
  if (ChangeKind == ckModify || ChangeKind == ckDrop || ChangeKind == ckDispose) {
    WriteHeader(Gen, caption, 0);
    Gen.AddStatement("alter table " + TableName + " Drop Constraint " + Name, 0);
  }
  if (ChangeKind == ckAdd || ChangeKind == ckModify || ChangeKind == ckDispose) {
    WriteHeader(Gen, caption, 1);
    Gen.AddLine("alter table " + TableName + " add constraint " + Name + " foreign key ");
    Gen.AddLine("  (" + Fields + ")");
    Gen.AddLine(" references " + RefTableName);
    Gen.AddLine("  (" + RefFields + ")");
    // Oracle has no ON UPDATE CASCADE, so CascadeUpdate is left out of the script.
    Gen.AddLine(std::string(" ") + (CascadeDelete == 1 ? " ON DELETE CASCADE " : ""));
    Gen.AddGo();
  }
}

// Only a new sequence is scripted; any other change kind leaves the server's sequence and its
// current value alone.
void TMDSequence::WriteOracleScript(TDDLGeneration& Gen) {
  if (ChangeKind != ckAdd) return;
  WriteHeader(Gen, "ADD Sequence " + Name, 1);
  Gen.AddLine("create sequence " + Schema + "." + Name);
  Gen.AddLine(" increment by " + IntToStr(IncrementBy));
  Gen.AddLine(" start with " + IntToStr(StartWith));
  // The limit is written as a row of nines: MaxDigits 5 gives 99999. MaxDigits must be at least 1,
  // as a negative count would turn into a huge size.
  Gen.AddLine(" maxvalue " + std::string(static_cast<size_t>(MaxDigits), '9'));
  Gen.AddGo();
}
