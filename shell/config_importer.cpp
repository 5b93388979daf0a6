/*
 * Takes an exchange file through an import: load it, log a header, settle the modules, unpack and
 * check the packets, compare builds, then run the chosen parts and log a summary. Parts is a bit
 * set (1 structure, 2 dictionaries, 4 reference data). Mode 0 does nothing, 2 has scripts
 * confirmed first and 3 only logs them. Packets unpacked by the check wait in FUnpackedTables and
 * FUnpackedData, and the parts move them out through UnpackTable and TakeDataPacket instead of
 * inflating them twice. Scripts all pass through RunScript, which applies the mode.
 */
#include "shell/config_importer.h"

#include <cctype>

#include "client_dataset/client_dataset.h"
#include "foundation/file_utils.h"
#include "foundation/file_version_info.h"
#include "foundation/language_dictionary.h"
#include "foundation/system_info.h"
#include "foundation/text_helpers.h"
#include "foundation/text_utils.h"
#include "platform/date_time.h"
#include "platform/db/fields.h"
#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/os.h"
#include "platform/strfunc.h"
#include "platform/string_list.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "session/operation_manager.h"
#include "session/session.h"
#include "session/session_datasets.h"
#include "session/trigger_services.h"
#include "shell/ddl_script.h"
#include "shell/exchange_file.h"
#include "shell/tables_config.h"
#include "transport/wire_constants.h"

namespace {

// A bare name is skipped in every table, a "TABLE.FIELD" entry only in that table. Entries must be
// in upper case, because the lookups raise both names to upper case before searching.
const char* const kInsertSkip[] = {
    "ARC", "DEFAULTARC", "S_LOCK", "S_CR", "S_MR", "S_CDT", "S_MDT", "OVER_NAME", "OVER_CAPTION",
    "DEF_DOC.OVER_SHORT_NAME", "DEF_DOC.OVER_NEWDOCNAME", "DEF_DOC.LOGLEVEL", "DEF_DOC.CLIENTSCRIPT",
    "DEF_D_ATTR.OVER_CATEGORY", "DEF_D_ATTR.OVER_TAG", "DEF_D_ATTR.OVER_AFORDER", "DEF_D_ATTR.OVER_LISTMODE",
    "DEF_D_ATTR.OVER_DOCMODE", "DEF_D_ATTR.OVER_INLISTLENGTH", "DEF_D_ATTR.OVER_INLISTORDER",
    "DEF_VARS.OVER_EACHUSER"};
// Contains every entry of kInsertSkip and more: ID, OID or DISABLED, for example, pass
// IsInsertSkipped but are held back by IsUpdateSkipped. A field added to the insert list alone
// would still count as updatable.
const char* const kUpdateSkip[] = {
    "ID", "OID", "ARC", "DEFAULTARC", "S_LOCK", "S_CR", "S_MR", "S_CDT", "S_MDT", "DISABLED", "ENABLED", "S_S",
    "OVER_NAME", "OVER_CAPTION", "DEF_DOC.OVER_SHORT_NAME", "DEF_DOC.OVER_NEWDOCNAME", "DEF_DOC.LOGLEVEL",
    "DEF_DOC.OVEROID", "DEF_DOC.COPYMODE", "DEF_DOC.CLIENTSCRIPT", "DEF_ENUM_V.D_BEG", "DEF_ENUM_V.D_END",
    "DEF_REPORT.OVEROID", "DEF_UNITS.OVEROID", "DEF_FORMS.OVEROID", "DEF_QUERYES.OVEROID",
    "DEF_D_OBJ.QACCOWNFILTOID", "DEF_D_ATTR.OVER_CATEGORY", "DEF_D_ATTR.OVER_TAG", "DEF_D_ATTR.OVER_AFORDER",
    "DEF_D_ATTR.OVER_LISTMODE", "DEF_D_ATTR.OVER_DOCMODE", "DEF_D_ATTR.OVER_INLISTLENGTH",
    "DEF_D_ATTR.OVER_INLISTORDER", "DEF_METADATA.CUST_MF_FLAG", "DEF_METADATA.CUST_MF_FILTER",
    "DEF_VARS.OVER_EACHUSER"};

// The first OID that counts as a customer module: 999999 and all negative values are system
// modules, 1000000 and above are customer modules.
constexpr int64_t kFirstCustomerModule = 1000000;

// The line break goes between lines only, so the joined text does not end with one and an empty
// script gives an empty string.
std::string JoinLines(const TDDLLines& Lines) {
  std::string text;
  for (size_t i = 0; i < Lines.size(); ++i) text += (i ? "\r\n" : "") + Lines[i].Text;
  return text;
}

// A reply that is no array, or that ends before Index, gives an empty text, so a short answer from
// the server does not raise an index error while a result is being logged.
std::string ReplyText(const Variant& Reply, int32_t Index) {
  if (!VarIsArray(Reply) || VarArrayHighBound(Reply, 1) < Index) return {};
  return VarToStr(VarArrayGet(Reply, {Index}));
}

}  // namespace

// The digit test comes before the conversion so that only plain decimal text gets through: "-5"
// passes, while "+5", " 5", "$1F" and a lone "-" fail. Twenty characters leave room for a sign and
// the 19 digits of the largest 64-bit values; a number beyond that range is refused by the
// conversion itself.
bool ParseModuleOid(const std::string& Text, int64_t& Value) {
  if (Text.empty() || Text.size() > 20) return false;
  size_t start = Text[0] == '-' ? 1 : 0;
  if (start == Text.size()) return false;
  for (size_t i = start; i < Text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(Text[i]))) return false;
  return TryStrToInt64(Text, Value);
}

TConfigImporter::TConfigImporter(TJ3Session* ASession) : TConfigImpExBase(ASession) {
  for (const char* f : kInsertSkip) FInsertSkip.insert(f);
  for (const char* f : kUpdateSkip) FUpdateSkip.insert(f);
}

TConfigImporter::~TConfigImporter() = default;

// Clears what one run collects. Kept packets are not touched here, since ImportDataSet drops them
// when it ends, and NewDatabase and SystemModules are set afresh during the next run.
void TConfigImporter::Reset() {
  TConfigImpExBase::Reset();
  Changes = 0;
  Canceled = false;
  OverwriteEnumOids.clear();
  UpdateLists.clear();
  RejectedKeys.clear();
  AllowedDetailKeys.clear();
}

// Asked by RunScript in Mode 2 only. A false answer there skips the script and logs an error line,
// so a refusal also shows up in the error count.
bool TConfigImporter::ConfirmScript(const TDDLLines&) { return true; }

// Tries the field alone, then with its table: for "def_doc" and "LogLevel" it looks for "LOGLEVEL"
// and then "DEF_DOC.LOGLEVEL", and the second one matches.
bool TConfigImporter::IsInsertSkipped(const std::string& Table, const std::string& Field) const {
  const std::string f = AnsiUpperCase(Field);
  return FInsertSkip.count(f) || FInsertSkip.count(AnsiUpperCase(Table) + "." + f);
}

bool TConfigImporter::IsUpdateSkipped(const std::string& Table, const std::string& Field) const {
  const std::string f = AnsiUpperCase(Field);
  return FUpdateSkip.count(f) || FUpdateSkip.count(AnsiUpperCase(Table) + "." + f);
}

// ---- the driver ---------------------------------------------------------------------

void TConfigImporter::Import(const std::string& FileName, Integer Mode, TImportModules* Modules, Integer Parts) {
  ImportFile(FileName, Mode, Modules, Parts);
}

// The file is loaded before ImportDataSet calls Reset, so a file that fails to load leaves the log
// and counters of the previous run in place. Mode 0 still reads the file, because the mode is
// looked at later.
void TConfigImporter::ImportFile(const std::string& FileName, Integer Mode, TImportModules* Modules,
                                 Integer Parts) {
  std::unique_ptr<TClientDataSet> set = LoadExchangeFile(FileName);
  ImportDataSet(*set, FileName, Modules, Parts, Mode);
}

bool TConfigImporter::ServerHasTable(const std::string& Name) { return Session()->TableExists(Name); }

Integer TConfigImporter::ServerModuleVersion(const std::string& OID) {
  return Session()->ModuleVer("#" + OID, false);
}

// Expects a single bit, not a combination: a value such as 3 matches no branch and nothing runs.
// ImportDataSet splits Parts into bits for this reason.
void TConfigImporter::RunPart(Integer Bit, TClientDataSet& Set, Integer Mode) {
  if (Bit == 1) UpdateStructure(Set, Mode);
  else if (Bit == 2) UpdateDictionaries(Set, Mode);
  else if (Bit == 4) UpdateReferenceData(Set, Mode);
}

void TConfigImporter::LogHeader(const std::string& FileName) {
  TJ3Session& s = *Session();
  Log(RU("ОБНОВЛЕНИЕ КОФИГУРАЦИИ.[EN=CONFIGURATION UPDATE"), okText);
  Log("", 0);
  std::string host = s.Params().Host;
  if (!s.Params().Port.empty()) host += ":" + s.Params().Port;
  LogText("Application: = " + s.AppName() + " (" + s.AppCode() + ")  AppHost = " + host +
              " SPVer =" + s.SPVersion(),
          0);
  LogText("Z3 Ovodudaz " + TFileVersionInfo(nullptr).ProductVersion(), 0);
  LogText(s.LoginName() + " (" + GetComputerNameCached() + ")", 0);
  const TDraskServerType type = s.ServerType();
  if (type == dstMSSQL) LogText("MSSQL", 0);
  else if (type == dstOracle) LogText("Oracle", 0);
  LogText(FormatDateTime("dd.mm.yyyy hh-nn-ss", Now()), 0);
  Log(s.IsMF() ? RU("Многофилиальная конфигурация[EN=Multi organization configuration")
               : RU("Однофилиальная конфигурация[EN=Single organization configuration"),
      0);
  Log("", 0);
  if (!FileName.empty()) {
    LogText(FileName, 0);
    if (FileExists(FileName)) {
      LogText(std::to_string(GetFileSize(FileName)), 0);
      LogText(DateTimeToStr(FileDateTime(FileName)), 0);
    }
  }
}

// An empty list is filled with all modules of the file, and since it is taken by reference, the
// caller's own list receives them too. A file without an OID column yields empty OIDs, which fail
// the integer test and end the import with an exception.
void TConfigImporter::CheckModules(TClientDataSet& Set, TImportModules& Modules) {
  if (Modules.empty()) {
    TField* id = Set.FindField("ID");
    TField* oid = Set.FindField("OID");
    for (Set.First(); !Set.Eof(); Set.Next())
      Modules.emplace_back(id ? id->AsString() : std::string(), oid ? oid->AsString() : std::string());
  }
  if (Modules.empty()) throw Exception(RU("Не указаны OID обновляемых модулей."));
  bool system = false, customer = false;
  for (const auto& m : Modules) {
    int64_t value = 0;
    // Only integers reach the module conditions of the SQL texts.
    if (!ParseModuleOid(m.second, value))
      throw Exception(RU("OID модуля не является целым числом: \"") + m.second + "\"");
    if (value < kFirstCustomerModule) system = true;
    else customer = true;
  }
  // A selection made before the run wins over the list: the list becomes the filter only when no
  // module is selected yet.
  if (ModuleCount() == 0)
    for (const auto& m : Modules) SetModule(m.second, true);
  if (system && customer)
    throw Exception(RU("Нельзя одновременно принимать системные и пользовательские модули"));
  SystemModules = system;
}

// Each module of the file is compared with the server's build. Build 120 over 120 passes, 118 over
// 120 logs a warning and asks. A version that is not a number counts as 0. Every older module asks
// its own question, and the first refusal ends the import.
bool TConfigImporter::CheckModuleVersions(TClientDataSet& Set) {
  TField* oid = Set.FindField("OID");
  TField* version = Set.FindField("VERSION");
  TField* name = Set.FindField("MODULENAME");
  // Without both columns there is nothing to compare, and the import goes on unasked.
  if (!oid || !version) return true;
  for (Set.First(); !Set.Eof(); Set.Next()) {
    const Integer fileBuild = static_cast<Integer>(StrToInt64Def(Trim(version->AsString()), 0));
    const Integer serverBuild = ServerModuleVersion(oid->AsString());
    if (fileBuild >= serverBuild) continue;
    const std::string message = RU("В обновлении модуля ") + (name ? name->AsString() : std::string()) +
                                RU(" более старая сборка ") + std::to_string(fileBuild) + RU(", чем текущая ") +
                                std::to_string(serverBuild) + " !";
    LogText(message, okAlert);
    // With no AskContinue handler set, the answer is no: an older build then cancels the import.
    const bool go = AskContinue && AskContinue(message + "\r\r" + RU("Продолжить обновление?"));
    if (!go) {
      Log(RU("*** Обновление отменено. [EN=*** Canceled. "), 0);
      Canceled = true;
      return false;
    }
  }
  return true;
}

// The order matters: Reset precedes all logging, the header is written before the checks so that a
// failed run still has it, and the packets and builds are checked before any part runs. An
// exception or a cancel leaves without a summary, while the two local guards still release the
// packets and stop the operation.
void TConfigImporter::ImportDataSet(TClientDataSet& Set, const std::string& FileName, TImportModules* Modules,
                                    Integer Parts, Integer Mode) {
  // Returns before Reset, so the log and counters of an earlier run stay readable.
  if (Mode == 0) return;
  Reset();
  // One missing table of the three is enough to treat the database as new, and the build
  // comparison is then skipped.
  NewDatabase = !(ServerHasTable("DEF_METADATA") && ServerHasTable("DEF_MODULES") && ServerHasTable("DEF_DOC"));
  TJ3OperationManager& manager = OperationManager();
  manager.Start(RU("Обработка обновления[EN=Processing update"), 0, false, false, 0, "", "");
  struct TStopAtEnd {
    TJ3OperationManager& M;
    ~TStopAtEnd() { M.Stop(0); }
  } stop{manager};
  // What was unpacked and not taken goes with the import, whatever ends it.
  struct TForgetPackets {
    TConfigImporter& I;
    ~TForgetPackets() {
      I.FUnpackedTables.clear();
      I.FUnpackedData.clear();
    }
  } forget{*this};
  LogHeader(FileName);
  // Used when the caller passes no list; being empty, it makes CheckModules take every module from
  // the file.
  TImportModules own;
  CheckModules(Set, Modules ? *Modules : own);
  // A damaged file stops here, before the question and the first change.
  CheckFilePackets(Set, Parts);
  if (!NewDatabase && !CheckModuleVersions(Set)) return;
  // The loops over the modules leave the set at its end, so it is moved back to the first row
  // before the parts use it.
  Set.First();
  Log("", 0);
  if (Mode == 1 || Mode == 2) BeginUpdateLog(FileName, "XCF");
  // The list fixes the order whatever the value of Parts: 6 runs the dictionaries (2) and then the
  // reference data (4).
  for (Integer bit : {1, 2, 4})
    if (Parts & bit) RunPart(bit, Set, Mode);
  if (Mode != 3) EndUpdateLog();
  // Taken before the summary is logged, because that line is of kind okError and is counted too:
  // with 3 errors the text says 3, and a later ErrorCount returns 4.
  const Integer errors = ErrorCount();
  if (errors > 0)
    // The number follows the translated text: it is no part of either language.
    LogText(LocalizeMessage(RU("*** Обновление завершено с ошибками . Ошибок: [EN=*** Done with errors. Errors count: ")) +
                std::to_string(errors),
            okError);
  else
    Log(RU("*** Обновление завершено. [EN=*** Done. "), 0);
  if (WarningCount() > 0) {
    Log("", 0);
    LogText(LocalizeMessage(RU("*** Предупреждений при обновлении: ")) + std::to_string(WarningCount()), okAlert);
  }
}

// ---- scripts --------------------------------------------------------------------------

TDDLLines TConfigImporter::TextLines(const std::string& Text) {
  // The platform's text lines: CR, LF and CR LF each end a line.
  TStringList split;
  split.SetText(Text);
  TDDLLines lines;
  lines.reserve(static_cast<size_t>(split.Count()));
  for (Integer i = 0; i < split.Count(); ++i) lines.push_back({split[i], 0});
  return lines;
}

// Captions are dropped in every mode. Mode 3 then logs the remaining lines except comments and
// sends nothing; Mode 2 needs a confirmation. With a dataset the script goes out statement by
// statement and each result is logged, without one it is handed to the session as one text.
void TConfigImporter::RunScript(TAdminCDS* DataSet, TDDLLines Lines, Integer Mode) {
  // Runs from the last line to the first, so that erasing a line does not shift the ones still to
  // be looked at.
  for (size_t i = Lines.size(); i-- > 0;)
    if (Lines[i].Kind == lkCaption) Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(i));
  if (Mode == 2 && !ConfirmScript(Lines)) {
    Log(RU("Выполнение скрипта обновления пропущено[EN=Script execution skipped"), okError);
    return;
  }
  if (Mode == 3) {
    for (const TDDLLine& line : Lines)
      if (line.Kind != lkComment) LogText(line.Text, 0);
    return;
  }
  if (DataSet) ExecuteMetaScript(*DataSet, Lines, true);
  else Session()->ExecSQLScript(JoinLines(Lines));
}

// Sends each statement between GO lines as its own request. A reply that reports a failure is
// logged and the loop moves on, so later statements run even after an error; an exception from the
// request does end the script.
void TConfigImporter::ExecuteMetaScript(TAdminCDS& DataSet, const TDDLLines& Lines, bool StepIt) {
  TStringList statements;
  SplitScriptOnGO(JoinLines(Lines), &statements);
  const Integer total = statements.Count();
  const std::string token = wire::MetaScriptToken();
  for (Integer n = 1; n <= total; ++n) {
    const std::string statement = statements.Strings(n - 1);
    if (IsEmptyOrSpaces(statement)) continue;
    OperationManager().Step(LocalizeMessage(RU("Изменение структуры ([EN=Modifying DB (")) + std::to_string(n) +
                                LocalizeMessage(RU(" из [EN= from ")) + std::to_string(total + 1) + ")",
                            StepIt);
    LogText(statement, 0);
    const Variant reply =
        DataSet.DataRequest(VarArrayOf({Variant(wire::kMetaScriptCommand), Variant(statement), Variant(token)}));
    // A reply without any element carries no result code, so it is logged as an error rather than
    // read.
    if (!VarIsArray(reply) || VarArrayHighBound(reply, 1) < VarArrayLowBound(reply, 1)) {
      Log("Error", okError);
      continue;
    }
    const Variant code = VarArrayGet(reply, {VarArrayLowBound(reply, 1)});
    // A null code becomes -1 and so falls into the error branch below. Code 0 is success, 2 a
    // warning, and any other value an error, the last two with the server's text from element 1.
    const Integer value = VarIsNull(code) ? -1 : VarAsType(code, varInteger).AsInteger();
    if (value == 0) Log("OK", 0);
    else if (value == 2) LogText(ReplyText(reply, 1), okAlert);
    else LogText(ReplyText(reply, 1), okError);
  }
}

// Does nothing on other servers. Each of the three calls is followed by its own GO, so
// ExecuteMetaScript sends three separate requests and logs three results.
void TConfigImporter::CompileAllOracle(Integer Mode) {
  if (ImportServerType() != dstOracle) return;
  TDDLLines lines;
  for (int i = 0; i < 3; ++i) {
    lines.push_back({"begin s_compileall; end;", lkStatement});
    lines.push_back({"GO", lkStatement});
  }
  // Only a run that sends needs the server's dataset.
  if (Mode == 3) {
    RunScript(nullptr, lines, Mode);
    return;
  }
  TAdminCDS ds(nullptr, Session());
  RunScript(&ds, lines, Mode);
}

// An empty script means there is nothing to run, and in Mode 2 no confirmation is asked for it.
void TConfigImporter::ApplyAutoTrigger(const std::string& OID, Integer Mode) {
  std::string script;
  Session()->BuildTriggerScript(OID, script);
  if (script.empty()) return;
  RunScript(nullptr, TextLines(script), Mode);
}

// The name is tested in every mode, so a run that only logs also stops at a bad trigger name.
void TConfigImporter::DropTrigger(const std::string& Name, Integer Mode) {
  // The name comes from a configuration row and goes into the statement as
  // it stands: only an identifier or owner.identifier may.
  if (!IsSqlName(Name, true))
    throw Exception(RU("Недопустимое имя триггера \"") + Name + "\".");
  RunScript(nullptr, {{"drop trigger " + Name, 0}}, Mode);
}

// ---- rows -------------------------------------------------------------------------------

std::unique_ptr<TClientDataSet> TConfigImporter::UnpackTable(TClientDataSet& Set, const std::string& XcTableName,
                                                             std::vector<std::string>* RowModules) {
  // Hands over the rows kept by CheckFilePackets and removes the entry, so the caller owns them
  // and they are freed when it is done. A second call for the same table finds nothing kept and
  // unpacks it from the set again.
  const auto checked = FUnpackedTables.find(XcTableName);
  if (checked != FUnpackedTables.end()) {
    std::unique_ptr<TClientDataSet> rows = std::move(checked->second.Rows);
    if (RowModules) *RowModules = std::move(checked->second.RowModules);
    FUnpackedTables.erase(checked);
    return rows;
  }
  return UnpackSelectedModules(Set, XcTableName, RowModules);
}

std::unique_ptr<TClientDataSet> TConfigImporter::UnpackSelectedModules(TClientDataSet& Set,
                                                                       const std::string& XcTableName,
                                                                       std::vector<std::string>* RowModules) {
  // An empty selection means all modules, not none.
  return UnpackExchangeTable(
      Set, XcTableName, [this](const std::string& oid) { return ModuleCount() == 0 || HasModule(oid); },
      kDefaultBlobInflateLimit, RowModules);
}

// Decides which tables of the configuration take part: an entry needs a positive RestoreOrder and
// must not be marked IsVCSTable.
bool TConfigImporter::IsSyncedTable(const TTableConfig& Entry) { return Entry.RestoreOrder > 0 && !Entry.IsVCSTable; }

// Unpacks everything the chosen parts will read while nothing has been changed yet, so a damaged
// packet raises its error here. The results are kept for UnpackTable, at the cost of holding them
// all in memory until they are taken.
void TConfigImporter::CheckFilePackets(TClientDataSet& Set, Integer Parts) {
  FUnpackedTables.clear();
  FUnpackedData.clear();
  std::vector<std::string> tables;
  if (Parts & 1) tables.push_back("DEF_METADATA");
  if (Parts & 2) {
    std::shared_ptr<TTablesConfigEnumerator> entries = TablesConfig().GetEnumerator();
    for (int32_t i = 0; i < entries->Count(); ++i)
      if (IsSyncedTable(*entries->Items(i))) tables.push_back(entries->Items(i)->XcTableName);
  }
  if (Parts & 4) tables.push_back("DEF_DATA");
  for (const std::string& table : tables) {
    // Several entries may name the same table; it is unpacked once.
    if (FUnpackedTables.count(table)) continue;
    TUnpackedTable unpacked;
    unpacked.Rows = UnpackSelectedModules(Set, table, &unpacked.RowModules);
    // No rows means nothing to keep; UnpackTable then finds no entry and unpacks the table itself.
    if (!unpacked.Rows) continue;
    if (table == "DEF_DATA" && (Parts & 4)) CheckDataPackets(*unpacked.Rows);
    FUnpackedTables.emplace(table, std::move(unpacked));
  }
}

// Finds the packet by the blob's own bytes, so the row's position does not matter. Two rows with
// equal blobs share one kept packet: the first call takes it, the second unpacks a fresh one, and
// no two callers hold the same dataset.
std::unique_ptr<TClientDataSet> TConfigImporter::TakeDataPacket(TField& BlobField, const std::string& Module) {
  const std::string bytes = BlobField.AsString();
  const auto checked = FUnpackedData.find(bytes);
  if (checked == FUnpackedData.end()) return LoadPacketFromBlob(BlobField, Module);
  std::unique_ptr<TClientDataSet> packet = std::move(checked->second);
  FUnpackedData.erase(checked);
  return packet;
}

// For a blob seen before, the packet already stored stays and the new one is discarded.
void TConfigImporter::KeepDataPacket(TField& BlobField, const std::string& Module) {
  FUnpackedData.emplace(BlobField.AsString(), LoadPacketFromBlob(BlobField, Module));
}

// Both version texts are returned even when the check passes; Message is filled only on false.
// Equal versions pass, and so does a row pair where either side has no VERSION field. Text that is
// not a number compares as 0.
bool TConfigImporter::CheckVersion(TDataSet& FileRow, TDataSet& ServerRow, std::string& FileVersion,
                                   std::string& ServerVersion, std::string& Message) {
  TField* f = FileRow.FindField("VERSION");
  TField* s = ServerRow.FindField("VERSION");
  FileVersion = f ? f->AsString() : std::string();
  ServerVersion = s ? s->AsString() : std::string();
  Message.clear();
  if (!f || !s) return true;
  const int64_t fileValue = StrToInt64Def(Trim(FileVersion), 0);
  const int64_t serverValue = StrToInt64Def(Trim(ServerVersion), 0);
  if (fileValue >= serverValue) return true;
  std::string text = LocalizeMessage(
      RU("Версия элемента в файле (%s) меньше текущей (%s). [EN=Version in file (%s) less then current (%s)."));
  // Each turn fills the first "%s" still left, so the file's version must come before the
  // server's: 7 and 9 give "Version in file (7) less then current (9).".
  for (const std::string* v : {&FileVersion, &ServerVersion}) {
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, *v);
  }
  Message = text;
  return false;
}

// A missing row, a missing field and an empty value all give the same empty text, so callers
// cannot tell them apart.
std::string TConfigImporter::FieldText(TDataSet* Row, const std::string& FieldName) {
  if (!Row) return {};
  TField* f = Row->FindField(FieldName);
  return f ? f->AsString() : std::string();
}

// Builds the item's description for the log, for example "Invoice"; Label="INV"; OID="12". Label
// and OID appear only if the row has these fields.
std::string TConfigImporter::DescribeRow(TDataSet& Row) {
  std::string text = "\"\"";
  for (const char* name : {"NAME", "MODULE_NAME", "ITEMNAME", "CAPTION", "ENUM_TEXT"}) {
    // The first field that exists is used, even when it is empty: a row with a blank NAME is shown
    // as "" and its CAPTION is not consulted.
    if (TField* f = Row.FindField(name)) {
      text = "\"" + LocalizeMessage(f->AsString()) + "\"";
      break;
    }
  }
  if (TField* f = Row.FindField("LABEL")) text += "; Label=\"" + f->AsString() + "\"";
  if (TField* f = Row.FindField("OID")) text += "; OID=\"" + f->AsString() + "\"";
  return text;
}

// ClassName is added after the translation, so a "[" in it is not read as a language marker.
std::string TConfigImporter::NewItemText(TDataSet& Row, const std::string& ClassName) {
  return LocalizeMessage(RU("Новый [EN=New ")) + ClassName + ": " + DescribeRow(Row);
}

std::string TConfigImporter::ChangedItemText(TDataSet& Row, const std::string& ClassName) {
  return LocalizeMessage(RU("Изменен [EN=Modified ")) + ClassName + ": " + DescribeRow(Row);
}
