/*
 * Gathers what a run over an exchange file shares between its steps: a log whose error and warning
 * lines are counted on demand, the selected module OIDs, and a copy of the server's table and view
 * names. The first name lookup loads that copy, and ForgetTablesAndViews makes the next lookup
 * load it again. Reset starts a new run but leaves the module selection as it is, so a selection
 * made beforehand still applies.
 */
#include "shell/config_import_base.h"

#include "client_dataset/client_dataset.h"
#include "foundation/language_dictionary.h"
#include "platform/db/fields.h"
#include "platform/strfunc.h"
#include "session/session.h"
#include "shell/exchange_file.h"
#include "shell/metadata_compare.h"

TConfigImpExBase::TConfigImpExBase(TJ3Session* ASession) : FSession(ASession) {}

TConfigImpExBase::~TConfigImpExBase() = default;

void TConfigImpExBase::Reset() {
  FLog.Clear();
  ForgetTablesAndViews();
  FWarningCount = 0;
  FErrorCount = 0;
  FCounted = 0;
}

Integer TConfigImpExBase::Log(const std::string& Text, Byte Kind) {
  return LogText(LocalizeMessage(Text), Kind);
}

Integer TConfigImpExBase::LogText(const std::string& Text, Byte Kind) {
  return FLog.Add(Text, Kind);
}

void TConfigImpExBase::CountNewLines() const {
  if (FCounted > FLog.Count()) FCounted = FErrorCount = FWarningCount = 0;  // cleared from outside
  for (; FCounted < FLog.Count(); ++FCounted) {
    const Byte kind = FLog.GetKind(FCounted);
    if (kind == okError) ++FErrorCount;
    if (kind == okAlert) ++FWarningCount;
  }
}

Integer TConfigImpExBase::ErrorCount() const {
  CountNewLines();
  return FErrorCount;
}

Integer TConfigImpExBase::WarningCount() const {
  CountNewLines();
  return FWarningCount;
}

void TConfigImpExBase::AppendToLogEntry(Integer Index, const std::string& Text) {
  FLog.SetText(Index, FLog.GetText(Index) + Text);
}

std::string TConfigImpExBase::ModuleAt(Integer Index) const {
  if (Index < 0 || Index >= ModuleCount()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  auto it = FModules.begin();
  std::advance(it, Index);
  return *it;
}

void TConfigImpExBase::SetModule(const std::string& OID, bool Selected) {
  if (Selected) FModules.insert(OID);
  else FModules.erase(OID);
}

std::string TConfigImpExBase::ModulesText() const {
  std::string text;
  for (const std::string& m : FModules) text += (text.empty() ? "" : ", ") + m;
  return text;
}

void TConfigImpExBase::FetchTablesAndViews(std::vector<std::string>& Tables, std::vector<std::string>& Views) {
  // The comparison's request; it refills the process-wide names as every comparison does.
  LoadServerObjectNames(FSession);
  const TServerObjectNames& names = ServerObjectNames();
  Tables.assign(names.Tables.begin(), names.Tables.end());
  Views.assign(names.Views.begin(), names.Views.end());
}

// FNamesLoaded is set last, so a request that throws leaves the names marked as not loaded and the
// next lookup asks the server again.
void TConfigImpExBase::LoadTablesAndViews() {
  ForgetTablesAndViews();
  std::vector<std::string> tables, views;
  FetchTablesAndViews(tables, views);
  for (const std::string& t : tables) FServerTables.insert(AnsiUpperCase(t));
  for (const std::string& v : views) FServerViews.insert(AnsiUpperCase(v));
  FNamesLoaded = true;
}

void TConfigImpExBase::ForgetTablesAndViews() {
  FServerTables.clear();
  FServerViews.clear();
  FNamesLoaded = false;
}

bool TConfigImpExBase::TableExists(const std::string& Name) {
  if (!FNamesLoaded) LoadTablesAndViews();
  return FServerTables.count(AnsiUpperCase(Name)) > 0;
}

bool TConfigImpExBase::ViewExists(const std::string& Name) {
  if (!FNamesLoaded) LoadTablesAndViews();
  return FServerViews.count(AnsiUpperCase(Name)) > 0;
}

bool TConfigImpExBase::SessionIsMF() { return FSession && FSession->IsMF(); }

bool TConfigImpExBase::ServerIsOracle() { return FSession && FSession->ServerType() == dstOracle; }

// The order of the tests decides. If "DEF_DOC" is a view, the result is "DEF_DOC_MF"; if it is a
// table, the name stays, even in a multi-organisation session. Only a name the server lacks
// depends on SessionIsMF and HasOrg. The suffix test is case-sensitive, and a name that already
// ends in "_MF" never gets a second one.
std::string TConfigImpExBase::ResolveTableName(const std::string& Name, bool HasOrg) {
  if (!FNamesLoaded) LoadTablesAndViews();
  std::string result = Name;
  if (Name.ends_with("_MF")) {
  } else if (ViewExists(Name)) {
    result = Name + "_MF";
  } else if (TableExists(Name)) {
  } else if (SessionIsMF() && HasOrg) {
    result = Name + "_MF";
  }
  return ServerIsOracle() ? AnsiUpperCase(result) : result;
}

std::unique_ptr<TClientDataSet> TConfigImpExBase::LoadPacketFromBlob(TField& BlobField, const std::string& Module) {
  return UnpackTablePacket(BlobField.AsString(), BlobField.FieldName(), Module);
}
