#pragma once
// The DDL script that TMetadata::GenerateScript writes for a compared file
// model: lines with kinds (TDDLLine), statements of kind-3 lines each
// followed by "GO" and an empty line, and a six-line header before each
// object. One generation collects three sections: 0 the drops of foreign
// keys, 1 everything else, 2 nothing yet; they reach the caller's list in
// that order, so every foreign key that must go is dropped before any table
// changes. The writers of the model's objects append through the
// generation handed to them (ddl_keys.cpp, ddl_tables.cpp,
// ddl_script_objects.cpp).
//
// Where the plain rules would give a statement the server refuses (or one
// that leaves the change undone), the writers depart from them:
//
// | case                                        | written                                          |
// |---------------------------------------------|--------------------------------------------------|
// | column becomes NOT NULL (both dialects)     | its NULLs filled first: "update T set C = F      |
// |                                             |  where C is null", F the default or zero default |
// | no fill value (image, text without default) | the comparison reports an ALERT and leaves the   |
// |  for a column becoming NOT NULL             |  column nullable: no update, no NOT NULL         |
// | the same column added to a filled table     | added as null, the comparison reports an ALERT   |
// | MS SQL type change with a default bound     | the default is dropped first and added after the |
// |  (a new one or the unchanged one)           |  "alter column"                                  |
// | MS SQL "alter column" of an identity column | "not null", never the word identity              |
// | Oracle default dropped without a new one    | " default null "                                 |
// | foreign key marked dispose, MS SQL          | dropped in section 0 and created again, as on    |
// |                                             |  Oracle                                          |
// | key found under its alternate name, Oracle  | dropped under the server's name                  |
//
// Names are written as they stand, never quoted.
#include <string>

#include "shell/metadata_model.h"

// Line kinds.
enum : Integer { lkEmpty = 0, lkStatement = 3, lkCaption = 10, lkComment = 11 };

class TDDLGeneration {
 public:
  TDDLGeneration(TDraskServerType AServerType, TDateTime ANow) : ServerType(AServerType), Now(ANow) {}

  const TDraskServerType ServerType;
  const TDateTime Now;  // of the information comment
  TDDLLines Sections[3];

  // Sections other than 0 to 2 take nothing.
  void AddScriptLine(const std::string& Text, int Section, Integer Kind);
  void AddLine(const std::string& Text, int Section = 1) { AddScriptLine(Text, Section, lkStatement); }
  void AddGo(int Section = 1);
  // One line and its GO.
  void AddStatement(const std::string& Text, int Section = 1) {
    AddLine(Text, Section);
    AddGo(Section);
  }
};

// The writer of the generation's dialect; other dialects write nothing.
void WriteObjectScript(TMetadataObject& Object, TDDLGeneration& Gen);

// ---- writers shared between the object kinds -------------------------------------------------

void WriteMSSQLCreateConstraint(TDDLGeneration& Gen, const TMDConstraint& K);
void WriteOracleCreateConstraint(TDDLGeneration& Gen, const TMDConstraint& K, bool Temporary);
void WriteMSSQLDropConstraint(TDDLGeneration& Gen, const TMDConstraint& K);
void WriteOracleDropConstraint(TDDLGeneration& Gen, const TMDConstraint& K);
// " add ", " modify ", ... " " for an unknown kind.
std::string ChangeKindWord(Byte ChangeKind);

std::string MSSQLColumnDefinition(const TMDColumn& C, bool Creating);
std::string OracleColumnDefinition(const TMDColumn& C, bool Creating);
// Blanks to column 22 after the name, two blanks, the type name, a blank.
std::string PaddedTypeText(const TMDColumn& C, TDraskServerType Dialect);
std::string ChangeFlagsText(const TMDColumn& C);
// What fills a column's NULLs before it becomes NOT NULL: its default, else
// the dialect's zero default; empty when neither exists (image, text).
std::string NullFillValue(const TMDColumn& C, TDraskServerType Dialect);
// A NOT NULL column (no identity) without a fill value: NOT NULL cannot be
// set on a table that holds NULLs or rows.
bool NotNullCannotBeFilled(const TMDColumn& C, TDraskServerType Dialect);
void WriteMultiOrgView(TDDLGeneration& Gen, const TMDTable& Table);
bool ConstraintUsesChangedColumn(const TMDTable& Table, const TMDConstraint& K);
// The name of the column's default constraint, asked of the server; empty
// when it has none. Failures raise.
std::string ServerDefaultConstraintName(TJ3Session* Session, const std::string& TableName,
                                        const std::string& ColumnName);

// The first CREATE followed by TypeWord (case ignored) becomes ALTER.
std::string ReplaceCreateWithAlter(const std::string& Text, const std::string& TypeWord);
// "/*ZARVO INFO: " date and time ", " user "; Версия: " version "*/".
std::string InformationComment(TDateTime Now, const std::string& UserFullName, const std::string& Version);
