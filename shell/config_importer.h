#pragma once
// TConfigImporter: installs one configuration exchange file (exchange_file.h)
// on the server and writes what it did into its log, which becomes the
// ".rep" report beside the file. The driver (ImportDataSet) writes the
// header, checks the file's modules and builds against the server, runs the
// parts chosen by the parts mask and writes the summary. Every DDL or SQL
// text goes through RunScript, which honours the mode: 3 writes the script
// into the log instead of sending it, 2 asks ConfirmScript first.
//
// The parts live in files of their own: structure_update.cpp (I),
// table_sync.cpp with update_list.cpp (II), reference_data.cpp (III); the
// update-log documents in update_log.cpp.
//
// Modes: 0 nothing at all, 1 apply, 2 apply after ConfirmScript, 3 log only.
// Parts mask: 1 structure, 2 configuration tables, 4 reference data.
//
// Rules chosen where the plain steps leave it open or are unsound:
// | case                                    | here                                              |
// |-----------------------------------------|---------------------------------------------------|
// | a damaged or unreadable packet anywhere | every packet the chosen parts read (table blobs,  |
// | in the file                             | reference packets, their definitions) is unpacked |
// |                                         | before the version question and the first change: |
// |                                         | its error ends the import with nothing changed,   |
// |                                         | in every mode; the unpacked packets serve the     |
// |                                         | part that reads them first (held until then)      |
// | update lists in a file of several       | each module's lists are read once and its         |
// | modules                                 | refusals kept for the whole import; a detail row  |
// |                                         | is refused when its master was refused under any  |
// |                                         | module, also for a module without lists           |
// | the module of a file row the imported   | the module record the row came from (else its     |
// | modules' server rows lack               | MODULE_OID, else the file's one module), not the  |
// |                                         | row the server dataset happens to stand on        |
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/variant.h"
#include "shell/config_import_base.h"
#include "shell/metadata_model.h"
#include "shell/update_log.h"

class TAdminCDS;
class TClientDataSet;
class TDataSet;
class TField;
class TJ3SysClassDef;
class TTableConfig;
class EReconcileError;

// (ID, OID) of the modules to install; an empty list means the file's.
using TImportModules = std::vector<std::pair<std::string, std::string>>;

class TConfigImporter : public TConfigImpExBase {
  ZARVO_CLASS(TConfigImporter, TConfigImpExBase)
  explicit TConfigImporter(TJ3Session* ASession);
  ~TConfigImporter() override;

  void Reset() override;
  // Asked in mode 2 before a DDL script runs; true runs it.
  virtual bool ConfirmScript(const TDDLLines& Lines);

  void Import(const std::string& FileName, Integer Mode, TImportModules* Modules, Integer Parts);
  // Loads the file; one that is no data packet raises before anything is logged.
  void ImportFile(const std::string& FileName, Integer Mode, TImportModules* Modules, Integer Parts);
  void ImportDataSet(TClientDataSet& Set, const std::string& FileName, TImportModules* Modules,
                     Integer Parts, Integer Mode);

  // The Yes/No question of an older build; true goes on. Unset, or at the
  // end of input, the answer is No.
  std::function<bool(const std::string& Message)> AskContinue;

  // ---- scripts -------------------------------------------------------------------
  // With a dataset, the statements travel as "METASCRIPTEXECUTE2" requests;
  // without one, as "EXECSQL" through the session (a refusal raises).
  void RunScript(TAdminCDS* DataSet, TDDLLines Lines, Integer Mode);
  void ExecuteMetaScript(TAdminCDS& DataSet, const TDDLLines& Lines, bool StepIt);
  void CompileAllOracle(Integer Mode);
  void RunScriptFile(const TDDLLines& Lines, Integer Mode) { RunScript(nullptr, Lines, Mode); }
  // Plain text lines (kind 0); CR, LF and CR LF each end a line.
  static TDDLLines TextLines(const std::string& Text);

  // ---- part I: the database structure (structure_update.cpp) ----------------------
  // Brings the server's structure in line with the file's DEF_METADATA rows:
  // the patches of kind 100, the structure items, the patches of kind 101.
  void UpdateStructure(TClientDataSet& Set, Integer Mode);
  // One pass over the root items of a class: 100, 0 (structure) or 101.
  void UpdateMetadataPass(Integer Kind);
  // Appends the description's current row to the work dataset, by position.
  void CopyItemRow();
  // Compares one root item (the work dataset: the root and its children)
  // with the server's definition and runs or logs the DDL.
  void UpdateMetadataItem(TClientDataSet& Work, Integer Mode, bool IncludePatches);

  // ---- rows --------------------------------------------------------------------------
  // The rows of one table of every selected module, merged; null when none
  // has it. RowModules, when given, gets each row's module record OID.
  std::unique_ptr<TClientDataSet> UnpackTable(TClientDataSet& Set, const std::string& XcTableName,
                                              std::vector<std::string>* RowModules = nullptr);
  // The same unpacked from the file (UnpackTable takes what CheckFilePackets kept).
  std::unique_ptr<TClientDataSet> UnpackSelectedModules(TClientDataSet& Set, const std::string& XcTableName,
                                                        std::vector<std::string>* RowModules);
  // Unpacks every packet that the parts chosen will read from the file (the
  // table blobs of the selected modules, the reference packets and their
  // definitions inside DEF_DATA) before the first change reaches the
  // server: a damaged or unreadable one raises the error that its unpacking
  // would raise later, with nothing changed. The packets are kept for the
  // part that reads them first, so that none is unpacked twice for it.
  void CheckFilePackets(TClientDataSet& Set, Integer Parts);
  // A reference packet or definitions blob, the checked one when kept.
  std::unique_ptr<TClientDataSet> TakeDataPacket(TField& BlobField, const std::string& Module);
  // Unpacks the blob and keeps it for TakeDataPacket.
  void KeepDataPacket(TField& BlobField, const std::string& Module);
  // The registry entries that part II synchronises.
  static bool IsSyncedTable(const TTableConfig& Entry);
  // False, with both versions and the message, when the file's VERSION is smaller.
  bool CheckVersion(TDataSet& FileRow, TDataSet& ServerRow, std::string& FileVersion,
                    std::string& ServerVersion, std::string& Message);
  std::string DescribeRow(TDataSet& Row);
  std::string NewItemText(TDataSet& Row, const std::string& ClassName);
  std::string ChangedItemText(TDataSet& Row, const std::string& ClassName);
  static std::string FieldText(TDataSet* Row, const std::string& FieldName);

  bool IsInsertSkipped(const std::string& Table, const std::string& Field) const;
  bool IsUpdateSkipped(const std::string& Table, const std::string& Field) const;

  // ---- part II: the configuration tables (table_sync.cpp) ---------------------------
  // Table by table in restore order: the server rows of the imported modules
  // that the file lacks are deleted, differing rows updated, new ones
  // inserted; then the auto triggers of the modules are rebuilt.
  void UpdateDictionaries(TClientDataSet& Set, Integer Mode);
  // The SELECT of a table's server rows, each with its MODULE_OID; with
  // WithModules limited to the module filter. Names come from the registry,
  // OIDs only as integers.
  std::string BuildModuleSelect(const TTableConfig& Entry, bool WithModules);
  // One synchronisation of Entry over the server rows that Condition leaves;
  // RowFilter (may be empty) picks the file rows.
  // RowModules: the module record of each file row, in the rows' order.
  void SyncTablePart(const TTableConfig& Entry, TClientDataSet& FileRows, const std::vector<std::string>& RowModules,
                     const std::string& Condition, const std::function<bool(TDataSet&)>& RowFilter, Integer Mode);
  // The rows inserted or updated.
  Integer SyncTable(TClientDataSet& ServerRows, TClientDataSet& FileRows, const std::vector<std::string>& RowModules,
                    Integer Mode, const std::function<bool(TDataSet&)>& RowFilter, Integer UpdateType,
                    const TTableConfig& Entry);
  bool UpdateRecord(TDataSet& FileRow, TDataSet& ServerRow, const TJ3SysClassDef* Class, const std::string& TableName);
  void InsertRecord(TDataSet& FileRow, TDataSet& ServerRows, const TJ3SysClassDef* Class, const std::string& TableName);
  // Equal values; Null equals an empty text; arrays (blob bytes) compare by their bytes.
  static bool SameFieldValue(const Variant& A, const Variant& B);
  static bool SameField(TField& A, TField& B);
  static bool IsRootItem(TDataSet& Row);
  static bool IsChildItem(TDataSet& Row);

  // ---- the update list (update_list.cpp) ----------------------------------------------
  // One module's lists.
  struct TUpdateListState {
    std::set<std::string> IncludeKeys, ExcludeKeys;
  };
  // The module's lists, read from the server at the first call for it.
  const TUpdateListState& LoadUpdateList(const std::string& Module);
  // Action 0 delete (always allowed), 1 update, 2 insert.
  bool UpdateListAllows(const std::string& Module, const TTableConfig& Entry, const std::string& OID,
                        const std::string& ParentOID, Integer Action, const TJ3SysClassDef* Class);
  // By module OID text, read once for the whole import.
  std::map<std::string, TUpdateListState> UpdateLists;
  // What the lists decided during the import, whichever module's they were
  // (OIDs are unique across modules): the objects refused, so that their
  // detail rows are refused whatever rows come between them; the detail
  // objects an include list allows through their master (so that their own
  // details are allowed in turn).
  std::set<std::string> RejectedKeys, AllowedDetailKeys;

  // ---- part III: reference data (reference_data.cpp) ----------------------------------
  void UpdateReferenceData(TClientDataSet& Set, Integer Mode);
  // Unpacks (and keeps) every blob of the DEF_DATA rows that the passes read.
  void CheckDataPackets(TClientDataSet& Packets);
  void ProcessDataPackets(TClientDataSet& Packets, bool Apply);
  void StoreDataPacketDefinitions(TClientDataSet& Definitions);
  void ProcessDataPacketPass(Integer Pass, TClientDataSet& Packets, bool Apply);
  // For ALL_ORG packets: true when the table's multi-organisation form has S_ORG.
  bool ProbeOrgTable(std::string& Name);
  void ApplyDataPacket(Integer Pass, TClientDataSet& Packets, TClientDataSet& Packet, const std::string& OrgId,
                       bool Apply);
  void MergeDataPacket(Integer Pass, TClientDataSet& Packet, const std::string& OrgId, const std::string& TableName,
                       bool Apply, const std::string& NoInsert, const std::string& NoUpdate,
                       const std::string& KeyField, Integer AplMode, TClientDataSet& Dest);
  std::string DataTableName;
  // The rows the pass for new rows added in this run (table, organisation,
  // key field and value): the pass for changes that follows leaves them as
  // they were added, so that their NOINSERT columns stay empty and a real
  // run counts what a log-only run counts.
  std::set<std::string> InsertedDataKeys;

  // ---- the update log (update_log.cpp) ------------------------------------------------
  void BeginUpdateLog(const std::string& FileName, const std::string& FileType);
  void EndUpdateLog();
  // Keeps the item of a changed root object until its table was applied.
  void LogUpdateItem(Integer Action, const TJ3SysClassDef* Class, const std::string& NewVersion,
                     const std::string& OldVersion, TDataSet* ServerRow, TDataSet* FileRow);
  // Saves the kept items of the table just applied, without those of the
  // refused rows, and forgets them.
  void SaveUpdateLogItems(const std::set<std::string>& RefusedOids);

  // ---- auto triggers ---------------------------------------------------------------------
  void ApplyAutoTrigger(const std::string& OID, Integer Mode);
  void DropTrigger(const std::string& Name, Integer Mode);

  // A change the server refused while a dataset applied: logged with the
  // server's stack; the row's OID is remembered for the table's follow-up.
  void ReconcileError(TClientDataSet* DataSet, EReconcileError& E);

  Integer Changes = 0;
  bool SystemModules = false;
  bool NewDatabase = false;
  // The user declined the older build: no part ran.
  bool Canceled = false;
  std::set<std::string> OverwriteEnumOids;

 protected:
  // Whether the server has the table (asked of the server itself).
  virtual bool ServerHasTable(const std::string& Name);
  // The server's build of a module ("#" + OID), 0 when unknown.
  virtual Integer ServerModuleVersion(const std::string& OID);
  // The part of the parts mask's bit (1, 2, 4).
  virtual void RunPart(Integer Bit, TClientDataSet& Set, Integer Mode);
  // "select * from DEF_METADATA where " + Condition, opened.
  virtual std::unique_ptr<TClientDataSet> ServerMetadataRows(const std::string& Condition);
  // ["READMETAONE", ItemType, Name] opened on an administrative dataset;
  // its DDL is run through the same dataset (RunItemScript).
  virtual std::unique_ptr<TClientDataSet> ReadMetaOne(Integer ItemType, const std::string& Name);
  virtual void RunItemScript(TClientDataSet* ServerSet, const TDDLLines& Lines, Integer Mode);
  // The session of the metadata models (null: they compare against the
  // server names already held).
  virtual TJ3Session* ModelSession() { return Session(); }
  // The writer of the update-log documents; null when the server has none.
  virtual std::unique_ptr<IUpdateLogWriter> NewUpdateLogWriter();
  // An administrative dataset opened on a select, all rows at once.
  std::unique_ptr<TAdminCDS> OpenAdmin(const std::string& Sql);
  // A statement through an administrative dataset; a refusal raises.
  void ExecAdmin(TAdminCDS& DataSet, const std::string& Sql);
  // Part I's work dataset while an item is compared; null otherwise.
  TClientDataSet* WorkDataSet() const { return FWork; }
  TDraskServerType ImportServerType() { return ServerIsOracle() ? dstOracle : dstMSSQL; }

 private:
  void LogHeader(const std::string& FileName);
  void CheckModules(TClientDataSet& Set, TImportModules& Modules);
  // False when the user declined to go on.
  bool CheckModuleVersions(TClientDataSet& Set);

  std::set<std::string> FInsertSkip, FUpdateSkip;  // upper case
  // Part I's state: the description (ordered by ITEMTYPE;ITEMINDEX), its
  // rows by PARENTOID text in description order, the work dataset.
  TClientDataSet* FDescription = nullptr;
  std::multimap<std::string, Integer> FChildren;
  TClientDataSet* FWork = nullptr;
  Integer FMode = 0;
  // Part II's follow-up of the table in work: the OIDs the server refused,
  // the deletions (OID, NAME) done after the apply, the update-log items.
  std::set<std::string> FRefusedOids;
  std::vector<std::pair<std::string, std::string>> FPendingDeletes;
  std::vector<std::pair<std::string, TUpdateLogItem>> FPendingItems;
  std::unique_ptr<IUpdateLogWriter> FUpdateLog;
  // The server rows of file rows held under modules that are not imported.
  std::unique_ptr<TAdminCDS> FOther;
  // What CheckFilePackets unpacked, until a part takes it: the merged rows
  // of each table (with their module records), and the reference packets
  // by their blob bytes.
  struct TUnpackedTable {
    std::unique_ptr<TClientDataSet> Rows;
    std::vector<std::string> RowModules;
  };
  std::map<std::string, TUnpackedTable> FUnpackedTables;
  std::multimap<std::string, std::unique_ptr<TClientDataSet>> FUnpackedData;
};

// "(Column in (a, b, ...) or Column in (...))" in lists of at most 1000 OIDs.
std::string OidCondition(const std::string& Column, const std::vector<int64_t>& Oids);

// Module OIDs reach SQL texts only as 64-bit integers: the value, or false.
bool ParseModuleOid(const std::string& Text, int64_t& Value);
