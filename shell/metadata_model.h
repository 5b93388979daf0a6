#pragma once
// The metadata model: a database structure as objects (tables with their
// columns, indexes and key constraints, foreign keys, views, procedures,
// functions, triggers, sequences and patches). The structure update builds
// it twice for every structure item, once from the configuration file's
// DEF_METADATA rows and once from the server's description of the same item
// (same row shape), compares the two (metadata_compare.h) and writes DDL for
// the differences (ddl_script.h).
//
// Ownership: every object is held by std::shared_ptr. The comparison adopts
// server columns, constraints and foreign keys into the file model, so an
// object may sit in both models; it dies once, with the last list that
// holds it. Counterpart and the table's lists of names are plain pointers
// into the other model: the server model must outlive the file model's use
// for generation.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/server_dialect.h"
#include "platform/component.h"
#include "platform/date_time.h"
#include "platform/string_list.h"
#include "platform/types.h"

class TJ3Session;
class TJ3OperationLog;
class TClientDataSet;
class TDDLGeneration;

// Change marks set by the comparison.
enum : Byte { ckNone = 0, ckAdd = 1, ckModify = 2, ckDrop = 3, ckRecreate = 4, ckDispose = 5 };

// Column change flags.
enum : Byte {
  cfNullable = 1,
  cfDataLength = 2,
  cfDataType = 4,
  cfDefault = 8,
  cfIdentity = 16,
  cfDropDefault = 32,
  cfSetDefault = 64,
};

class TMetadataObject {
 public:
  explicit TMetadataObject(TJ3Session* ASession) : Session(ASession) {}
  virtual ~TMetadataObject() = default;
  TMetadataObject(const TMetadataObject&) = delete;
  TMetadataObject& operator=(const TMetadataObject&) = delete;

  TJ3Session* Session;  // not owned
  int64_t ParentOID = 0;
  int64_t OID = 0;  // row OIDs are 64-bit
  std::string Schema;
  std::string Name;
  Byte ChangeKind = ckNone;
  Byte ServerRestriction = 0;  // 0 both, 1 MS SQL only, 2 Oracle only
  TMetadataObject* Counterpart = nullptr;  // in the other model, not owned

  virtual void WriteOracleScript(TDDLGeneration& Gen) = 0;
  virtual void WriteMSSQLScript(TDDLGeneration& Gen) = 0;
  virtual std::string GetCaption() const = 0;
  // Stores Text trimmed of blanks and control characters.
  virtual void SetName(const std::string& Text);
  virtual void Describe(TStrings& Captions, TStrings& Values) const;
  virtual void AssignDialectText(TStrings& Strings, TDraskServerType Dialect) const;

  // The empty line, caption, three comment-frame lines and empty line that
  // precede a statement in the given section.
  void WriteHeader(TDDLGeneration& Gen, const std::string& Caption, int Section) const;
  // Restricted to the other dialect (or to one that does not exist).
  bool Excluded(TDraskServerType ServerType) const;
};

using TMetadataObjectPtr = std::shared_ptr<TMetadataObject>;

// An ordered list of name and object pairs; lookups ignore letter case.
template <class T>
class TMDList {
 public:
  void Reserve(size_t n) { FItems.reserve(n); }
  void Add(const std::string& Name, std::shared_ptr<T> Item) { FItems.emplace_back(Name, std::move(Item)); }
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  T* Items(Integer Index) const { return FItems.at(static_cast<size_t>(Index)).second.get(); }
  const std::shared_ptr<T>& Shared(Integer Index) const { return FItems.at(static_cast<size_t>(Index)).second; }
  const std::string& Names(Integer Index) const { return FItems.at(static_cast<size_t>(Index)).first; }
  Integer IndexOf(const std::string& Name) const;
  T* Find(const std::string& Name) const {
    Integer i = IndexOf(Name);
    return i < 0 ? nullptr : Items(i);
  }
  bool Contains(const T* Item) const {
    for (const auto& p : FItems)
      if (p.second.get() == Item) return true;
    return false;
  }
  // Releases the items from the last to the first.
  void Clear() {
    while (!FItems.empty()) FItems.pop_back();
  }

 private:
  std::vector<std::pair<std::string, std::shared_ptr<T>>> FItems;
};

bool MDSameName(const std::string& A, const std::string& B);

template <class T>
Integer TMDList<T>::IndexOf(const std::string& Name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (MDSameName(FItems[i].first, Name)) return static_cast<Integer>(i);
  return -1;
}

// Column type codes.
enum : Integer {
  mdtInteger = 1,
  mdtSmallInt = 2,
  mdtNumber = 3,
  mdtString = 4,
  mdtDateTime = 5,
  mdtBinary = 6,
  mdtText = 7,
  mdtFloat = 8,
  mdtGUID = 9,
};

// "Integer", "Number (10,2)", ...; empty for an unknown code.
std::string ColumnTypeCaption(Integer DataType, Integer Length, Integer Scale);
// The dialect's DDL type name: "int", "varchar(50)", "NUMBER(12,0)", ...;
// empty for an unknown code (and for a dialect other than the two).
std::string ColumnTypeName(Integer DataType, Integer Length, Integer Scale, TDraskServerType Dialect);

class TMDColumn : public TMetadataObject {
 public:
  using TMetadataObject::TMetadataObject;
  Byte ChangeFlags = 0;
  std::string TableName;
  Integer DataType = 0;
  Integer Length = 0;
  Integer Scale = 0;
  Integer Identity = 0;
  Integer NotNull = 0;
  std::string DefaultValue;

  // Stores the default; "NULL" in any letter case becomes empty.
  void SetDefaultValue(const std::string& Value);
  std::string TypeCaption() const { return ColumnTypeCaption(DataType, Length, Scale); }
  std::string TypeName(TDraskServerType Dialect) const { return ColumnTypeName(DataType, Length, Scale, Dialect); }

  // The table writes its columns.
  void WriteOracleScript(TDDLGeneration&) override {}
  void WriteMSSQLScript(TDDLGeneration&) override {}
  std::string GetCaption() const override { return Name; }
  void Describe(TStrings& Captions, TStrings& Values) const override;
};

class TMDConstraint : public TMetadataObject {
 public:
  using TMetadataObject::TMetadataObject;
  Byte ConstraintKind = 0;  // 0 key constraint, 1 index
  std::string TableName;
  std::string OldName;  // the server's name, dropped under it
  std::string OwnSchema;
  std::string Fields;
  Integer PrimaryKey = 0;
  Integer Clustered = 0;
  Integer Unique = 0;
  std::string Tablespace;
  bool Matched = false;
  std::string AlternateName;

  // An empty or blank value becomes "IX_USERS".
  void SetTablespace(const std::string& Value);

  void WriteOracleScript(TDDLGeneration& Gen) override;
  void WriteMSSQLScript(TDDLGeneration& Gen) override;
  std::string GetCaption() const override { return Name; }
  void Describe(TStrings& Captions, TStrings& Values) const override;
};

class TMDTable : public TMetadataObject {
 public:
  TMDTable(TJ3Session* ASession, const std::string& AName, const std::string& ASchema);

  TMDList<TMDColumn> Columns;
  TMDList<TMDConstraint> Constraints;
  std::string MultiOrgFilter;
  bool CustomMultiOrg = false;
  // Columns to write, each with its own ChangeKind; may hold columns of the
  // other model.
  std::vector<std::shared_ptr<TMDColumn>> ChangedColumns;
  std::string TableSchema;
  bool Temporary = false;
  bool MultiOrgViewNeeded = false;

  void AddColumn(std::shared_ptr<TMDColumn> Column);
  // ChangeKind becomes modify when unchanged, then Column is appended.
  void AddChangedColumn(std::shared_ptr<TMDColumn> Column);
  void AddConstraint(std::shared_ptr<TMDConstraint> Constraint);
  TMDColumn* FindColumn(const std::string& AName) const;
  // By name, else the first whose AlternateName is exactly AName.
  TMDConstraint* FindConstraint(const std::string& AName) const;
  TMDConstraint* FindPrimaryKey() const;
  bool HasOrgColumn() const { return FindColumn("S_ORG") != nullptr; }
  void MarkAllColumnsNew();

  // Also renames the table of its columns and constraints.
  void SetName(const std::string& Text) override;
  void WriteOracleScript(TDDLGeneration& Gen) override;
  void WriteMSSQLScript(TDDLGeneration& Gen) override;
  std::string GetCaption() const override;
  void Describe(TStrings& Captions, TStrings& Values) const override;
};

class TMDForeignKey : public TMetadataObject {
 public:
  using TMetadataObject::TMetadataObject;
  std::string TableName;
  std::string RefTableName;
  std::string Fields;
  std::string RefFields;
  Integer CascadeUpdate = 0;
  Integer CascadeDelete = 0;

  void WriteOracleScript(TDDLGeneration& Gen) override;
  void WriteMSSQLScript(TDDLGeneration& Gen) override;
  std::string GetCaption() const override { return "References: " + Name; }
  void Describe(TStrings& Captions, TStrings& Values) const override;
};

class TMDSequence : public TMetadataObject {
 public:
  // Values of 0 or less become 1, 1 and 12.
  TMDSequence(TJ3Session* ASession, Integer AStartWith, Integer AIncrementBy, Integer AMaxDigits);
  Integer StartWith;
  Integer IncrementBy;
  Integer MaxDigits;

  void WriteOracleScript(TDDLGeneration& Gen) override;
  void WriteMSSQLScript(TDDLGeneration&) override {}  // sequences are Oracle's
  std::string GetCaption() const override;
};

enum : Byte { stView = 0, stProcedure = 1, stFunction = 2, stTrigger = 3, stPatchBefore = 4, stPatchAfter = 5 };

class TMDScript : public TMetadataObject {
 public:
  // The texts lose their information-comment lines, every line ending in
  // CR LF; the Oracle text then has CR LF CR LF as LF and no CR.
  TMDScript(TJ3Session* ASession, Byte AScriptType, const std::string& AMSSQLText,
            const std::string& AOracleText, const std::string& AVersion);
  Byte ScriptType;
  std::string MSSQLText;
  std::string OracleText;
  std::string Version;

  std::string& DialectText(TDraskServerType Dialect) { return Dialect == dstOracle ? OracleText : MSSQLText; }
  // Each "/*_MF*/" becomes "_MF" after a word whose "_MF" table the server
  // has (or, outside checking, in a multi-organisation session); otherwise
  // it is dropped.
  std::string ExpandMFMarkers(const std::string& Text, bool Checking) const;

  void WriteOracleScript(TDDLGeneration& Gen) override;
  void WriteMSSQLScript(TDDLGeneration& Gen) override;
  std::string GetCaption() const override;
  void Describe(TStrings& Captions, TStrings& Values) const override;
  void AssignDialectText(TStrings& Strings, TDraskServerType Dialect) const override;
};

// The line form every stored script text takes.
std::string PrepareScriptText(const std::string& Text, bool Oracle);

// One line of a DDL script with its kind: 0 empty header line, 3 statement
// text or "GO", 10 caption, 11 comment frame.
struct TDDLLine {
  std::string Text;
  Integer Kind = 0;
  bool operator==(const TDDLLine& o) const { return Text == o.Text && Kind == o.Kind; }
};
using TDDLLines = std::vector<TDDLLine>;

// Object kinds of TMetadata's lists.
enum : Integer {
  mkTable = 0,
  mkForeignKey = 1,
  mkView = 2,
  mkFunction = 3,
  mkProcedure = 4,
  mkSequence = 5,
  mkTrigger = 6,
  mkPatch = 7,
};

class TMetadata : public TComponent {
  ZARVO_CLASS(TMetadata, TComponent)
  TMetadata(TComponent* AOwner, TJ3Session* ASession);
  ~TMetadata() override;

  TJ3Session* Session() const { return FSession; }

  // Kind 0 also enters TableIndex. A kind above 7 raises "неверный вызов
  // TMetadata.AddObject".
  void AddObject(Integer Kind, std::shared_ptr<TMetadataObject> Object);
  void Clear();
  TMDList<TMetadataObject>* GetList(Integer Kind);
  TMetadataObject* FindObject(Integer Kind, const std::string& Name) const;
  // Under the name the table was added with.
  TMDTable* FindTable(const std::string& Name) const;
  TMDTable* FindTableByOID(int64_t OID) const;
  Integer TableCount() const { return FLists[mkTable].Count(); }
  TMDTable* Tables(Integer Index) const;

  // Clears the model and fills it from DEF_METADATA-shaped rows. A closed or
  // empty dataset leaves it empty. The dataset's index order is changed.
  void LoadFromDataSet(TClientDataSet* DataSet, TJ3OperationLog* Log);

  // Marks this (file) model against Server (metadata_compare.cpp).
  void CompareWith(TMetadata* Server, TDraskServerType ServerType, bool MarkMissingColumns,
                   TJ3OperationLog* Log, bool AllowShrink);
  // Appends the DDL of the marked objects to List (ddl_script.cpp).
  void GenerateScript(TDDLLines& List, bool IncludePatches, TDraskServerType ServerType);

  // The date and time of the information comment; Now unless set.
  std::function<TDateTime()> Clock;

 private:
  TJ3Session* FSession;
  TMDList<TMetadataObject> FLists[8];
  std::map<std::string, std::shared_ptr<TMDTable>> FTableIndex;  // upper-case name
};
