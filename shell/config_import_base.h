#pragma once
// TConfigImpExBase: what every run over a configuration exchange file needs:
// the session, the operation log that becomes the run's report (with its
// error and warning counters), the modules the run is limited to, the
// server's table and view names for choosing between a table and its
// multi-organisation "_MF" table, and the unpacking of the compressed table
// packets of the file. The importer (config_importer.h) derives from it.
//
// Log kinds: 0 plain line, 1 heading, 2 error, 10 warning. Only the fixed
// texts of the program are translated (Log); statements, names and values
// from outside are logged as they are (LogText), so that a "[" in them
// ("[dbo].[P]") is never taken for a language marker. The counters count
// every error and warning line of the log, also those that the metadata
// model's load and comparison write into it directly (OperationLog): the
// report's summary counts each "  ERROR: " and "  ALERT: " line it carries.
//
// Rules chosen where the plain steps leave it open or are unsound:
// | case                                    | here                                              |
// |-----------------------------------------|---------------------------------------------------|
// | a damaged blob in LoadPacketFromBlob    | EExchangeFileError naming the table (the blob     |
// | (no zlib stream, cut short, bad check,  | field) and the module, followed by the original   |
// | no readable data packet)                | text of the codec or the packet engine            |
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/persistent.h"
#include "platform/types.h"
#include "session/operation_log.h"

class TClientDataSet;
class TField;
class TJ3Session;

class TConfigImpExBase : public TPersistent {
  ZARVO_CLASS(TConfigImpExBase, TPersistent)
  explicit TConfigImpExBase(TJ3Session* ASession);
  ~TConfigImpExBase() override;

  // Empties the log and the name lists, zeroes both counters.
  virtual void Reset();

  // A fixed text, translated; the index of the new line.
  Integer Log(const std::string& Text, Byte Kind);
  // A text from outside (statement, name, value, server message), as it is.
  Integer LogText(const std::string& Text, Byte Kind);
  void AppendToLogEntry(Integer Index, const std::string& Text);
  TJ3OperationLog& OperationLog() { return FLog; }
  Integer ErrorCount() const;
  Integer WarningCount() const;

  // The module filter: OIDs as decimal text, sorted, no duplicates.
  bool HasModule(const std::string& OID) const { return FModules.count(OID) > 0; }
  Integer ModuleCount() const { return static_cast<Integer>(FModules.size()); }
  std::string ModuleAt(Integer Index) const;
  void SetModule(const std::string& OID, bool Selected);
  // "1, 2"; empty without modules.
  std::string ModulesText() const;

  void LoadTablesAndViews();
  void ForgetTablesAndViews();
  bool TableExists(const std::string& Name);
  bool ViewExists(const std::string& Name);
  // The name under which a configuration table is read and written: "_MF"
  // after a name the server has as a view (or that it lacks, when the
  // session is multi-organisation and HasOrg); upper case on Oracle.
  std::string ResolveTableName(const std::string& Name, bool HasOrg);

  // The blob of the current record, inflated and loaded as a data packet.
  std::unique_ptr<TClientDataSet> LoadPacketFromBlob(TField& BlobField, const std::string& Module);

  TJ3Session* Session() const { return FSession; }

 protected:
  // What the session tells; overridable where no server stands behind.
  virtual bool SessionIsMF();
  virtual bool ServerIsOracle();
  // The rows of "TABLESANDVIEWS": TYPE 1 tables, TYPE 2 views.
  virtual void FetchTablesAndViews(std::vector<std::string>& Tables, std::vector<std::string>& Views);

 private:
  TJ3Session* FSession;
  TJ3OperationLog FLog;
  std::set<std::string> FModules;
  std::set<std::string> FServerTables, FServerViews;  // upper-case names
  bool FNamesLoaded = false;
  // The counters, up to the line FCounted of the log.
  void CountNewLines() const;
  mutable Integer FWarningCount = 0, FErrorCount = 0, FCounted = 0;
};
