#pragma once
// TJ3Session: the one session through which the client talks to the
// application server. It makes and opens the connection (following a
// balancing redirect), logs in with the challenge response, calls the
// server's methods and information commands, and knows who is logged in and
// on which server. The command shell owns one for the life of the program;
// scripts and documents reach the same object.
//
// Used on one thread. Connect and login live in connect_login.cpp, the
// server methods in server_methods.cpp, the session information in
// session_info.cpp.
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/types.h"
#include "platform/variant.h"
#include "session/connection_params.h"
#include "session/server_dialect.h"
#include "session/session_clock.h"
#include "session/session_registries.h"

class IJ3Document;
class IJ3DocumentServices;
class TDictionary;
class TDocDef;
class TJ3AsyncOperation;
class TJ3StagesDefBase;
class TUnitDef;
class TDataSet;
struct TCacheItemModule;
struct TCacheItemVar;
struct TJ3SessionCaches;
class TJ3Globals;
class TJ3Log;
class TJ3SessionRTTIRegistrator;
class TJ3SocketConnection;
class TStreamedConnection;
class TJ3Session;

// Something that holds a reference to the session (a document): told when
// the session is destroyed, so that it lets the reference go.
class IJ3SessionBound {
 public:
  virtual ~IJ3SessionBound() = default;
  virtual void ClearSession() = 0;
};

using TJ3SessionEvent = std::function<void(TJ3Session* Sender)>;
using TJ3AsyncEvent = std::function<void(TJ3Session* Sender, TJ3AsyncOperation* Operation)>;
using TJ3AsyncStatusEvent =
    std::function<void(TJ3Session* Sender, TJ3AsyncOperation* Operation, const Variant& Status)>;

// A listener: handlers the session calls, in list order, before its own
// event, each with the listener's Session as Sender. Session is cleared
// when the session is destroyed.
struct TJ3SessionListener {
  TJ3Session* Session = nullptr;
  TJ3AsyncEvent OnAsyncStart, OnAsyncWarnings, OnAsyncStep, OnAsyncTick, OnAsyncEnd;
  TJ3AsyncStatusEvent OnAsyncStatus;
  TJ3SessionEvent OnWorkDateChange;
};

class TJ3Session : public TComponent {
  ZARVO_CLASS(TJ3Session, TComponent)
  // Not connected; the global script exists when the document layer has
  // registered its services, and one instance of every registered
  // registrator class is made.
  explicit TJ3Session(TComponent* AOwner);
  ~TJ3Session() override;

  // ---- Connect and login --------------------------------------------------
  // Clears the session-info flag, then CreateConnection and OpenConnection.
  void Connect(TJ3ConnectionParams& Params, bool Balance);
  // Builds the connection object for Params.ConnectionType (none for an
  // unknown type). A port that is no number raises EConvertError, one
  // outside 1..65535 EJ3Exception.
  void CreateConnection(TJ3ConnectionParams& Params);
  // Opens the connection; with Balance on a socket connection, follows the
  // server's redirect when it leads to a keyed connection, else falls back
  // to the first host.
  void OpenConnection(bool Balance);
  // The server's challenge reply. Windows mode raises ENotSupportedException.
  Variant PreLoginStep(const Variant& Login, const Variant& ComputerName, const Variant& AppCode,
                       bool WindowsMode, const std::string& AppId);
  // Logs in with the response; then sends the work date and reads the
  // user's flags. A refusal raises the server's text.
  Variant LoginStep(const Variant& Login, const Variant& Response, const Variant& ComputerName,
                    const Variant& ProductVersion, bool WindowsMode);
  // Forgets the login and the caches and closes the connection; the
  // connection object stays until the next Connect.
  void Disconnect();
  bool IsConnected() const;
  // Gives OnReconnect its chance, then raises "#EПодключение не
  // установлено" unless connected.
  virtual void CheckConnected();
  // The server's application object after CheckConnected.
  Variant GetAppServer();
  std::string ConnectionInfoText() const;

  TStreamedConnection* Connection() const { return FConnection; }
  // How many times a connection was opened. A provider the server hands out
  // lives only as long as the opening it came from.
  Cardinal ConnectionOpenings() const { return FConnectionOpenings; }
  TJ3ConnectionParams& Params() { return *FParams; }
  TJ3ConnectionType ConnectionType() const { return FConnectionType; }
  const std::string& AddressText() const { return FAddressText; }
  const std::string& HostText() const { return FHostText; }
  bool ConnectedFlag() const { return FConnected; }

  const std::string& AppCode() const { return FAppCode; }
  const std::string& AppId() const { return FAppId; }
  const std::string& LoginName() const { return FLoginName; }
  bool IsSuperAdmin() const { return FIsSuperAdmin; }
  bool IsSuperUser() const { return FIsSuperUser; }
  bool IsAuditor() const { return FIsAuditor; }
  bool IsMF() const { return FIsMF; }
  bool WindowsAuthentication() const { return FWindowsAuth; }
  bool UseAntiFreeze() const { return FUseAntiFreeze; }
  void SetUseAntiFreeze(bool Value);
  TJ3Log* J3Log() const { return FJ3Log; }
  void SetJ3Log(TJ3Log* Value) { FJ3Log = Value; }
  Integer PacketRecords() const { return FPacketRecords; }
  void SetPacketRecords(Integer Value) { FPacketRecords = Value; }

  // Called by CheckConnected when the connection is lost; true when it
  // reconnected. Nothing in the program assigns it.
  std::function<bool(TJ3Session* Sender)> OnReconnect;
  TJ3SessionEvent OnWorkDateChange;
  TJ3SessionEvent OnCachesCleared;
  TJ3AsyncEvent OnAsyncStart, OnAsyncStep, OnAsyncWarnings, OnAsyncTick, OnAsyncEnd;
  TJ3AsyncStatusEvent OnAsyncStatus;

  // ---- Server methods -------------------------------------------------------
  // Each starts with GetAppServer; the server's failures raise unchanged.
  Variant GetInfo(const std::string& Command, const Variant& P1 = Variant::Null(),
                  const Variant& P2 = Variant::Null(), const Variant& P3 = Variant::Null());
  Variant PreLogin(const Variant& LoginValue, const Variant& ComputerName,
                   const Variant& AppCodeValue);
  Variant Login(const Variant& Login, const Variant& Response, const Variant& ComputerName,
                const Variant& ProductVersion);
  // The Windows-mode login: an empty string, the response by reference.
  Variant LoginWindows(Variant& Response, const Variant& ComputerName,
                       const Variant& ProductVersion);
  Variant GetDOCdef(const std::string& OIDLabel);
  Variant GetUnitSource(const std::string& OIDLabel);
  Variant IBinding(const std::string& ObjectLabel, TDateTime OnDate, const Variant& Pairs);
  Variant IMessages(Byte Mode, const Variant& P1, const Variant& P2, const Variant& P3);
  Variant IStages(Byte Kind, const std::string& ObjectOID, const std::string& SubKey);
  Variant IFiles(const std::string& ObjectKey, const std::string& Folder,
                 const std::string& Category);
  Variant NewProvider();
  Variant NewAdminProvider();  // the server's _NewProvider
  Variant GetList(const std::string& EntityLabel, TDateTime OnDate, const std::string& Filter,
                  const std::string& Order);
  // OutValues is emptied before the call and receives the server's values.
  Variant OpenQuery(const std::string& QueryLabel, const Variant& Pairs, Variant& OutValues,
                    const std::string& ConnectionStr, Byte Mode);
  Variant GetDoc(const std::string& ClassRef, TDateTime DocDate, const std::string& Extra);
  Variant SaveData(const std::string& Command, const std::string& Name, const Variant& Data,
                   const Variant& Parameters);
  Variant GetRecords(const std::u16string& Provider, int32_t& Count, int32_t& RecsOut,
                     int32_t& Options, const std::u16string& CommandText, Variant& Parameters,
                     Variant& OwnerData);  // the server's AS_GetRecords
  // The other provider calls of the client datasets, named like the
  // server's AS_ methods without the prefix.
  Variant ApplyUpdates(const std::string& Provider, const Variant& Delta, int32_t MaxErrors,
                       int32_t& ErrorCount, Variant& OwnerData);
  Variant DataRequest(const std::string& Provider, const Variant& Data);
  Variant RowRequest(const std::string& Provider, const Variant& Row, int32_t RequestType,
                     Variant& OwnerData);
  void Execute(const std::string& Provider, const std::string& CommandText,
               Variant& Parameters, Variant& OwnerData);
  Variant GetParams(const std::string& Provider, Variant& OwnerData);
  Variant CheckRight(Integer Action, const std::string& ARC);
  Variant CheckAccess(Integer Action, const std::string& ARC, bool Default);
  void FreeProvider(const std::string& Provider);
  Variant GetUsersNames(const std::string& Filter, Integer Mode);
  Variant GetVar(const std::string& Label, TDateTime OnDate);
  // Pairs come back with their out-values; Result is emptied before the call.
  Variant RunQuery(const std::string& QueryLabel, Variant& Pairs, Variant& Result);
  void SetVar(const std::string& Label, TDateTime FromDate, TDateTime ToDate, const Variant& Value);
  void SetVar2(const std::string& Label, TDateTime FromDate, TDateTime ToDate,
               const Variant& Value);
  Variant QueryAsyn(Byte Mode, const Variant& LabelOrJob, const std::string& LogTable,
                    const Variant& Pairs);
  void Add2Log(const Variant& Entry);
  Variant ILock(Byte Mode, const Variant& P1, const Variant& P2, const Variant& P3);

  // Existence probes: the data request "VIEWEXISTS" (...) + Name on an
  // administrative provider taken for it; True when the reply reads "1".
  bool ViewExists(const std::string& Name);
  bool TableExists(const std::string& Name);
  bool TriggerExists(const std::string& Name);

  // ---- Queries and utility operations (server_queries.cpp) ------------------
  // A stored query through RunQuery: its result. ParamValues take the
  // out-values by name (Null when ParamNames is no array). ShowProgress
  // shows it as an operation of the operation manager.
  Variant Query(const std::string& OIDLabel, const Variant& ParamNames, Variant& ParamValues,
                bool ShowProgress = true);
  Variant RunBatch(const std::string& OIDLabel, const Variant& ParamNames,
                   const Variant& ParamValues, bool Silent = false);
  // Params is a condition text that the server applies to the table.
  Integer QueryCount(const std::string& TableName, const std::string& Params);
  // The query's one row, as the server gives it.
  Variant QueryOneRow(const std::string& OIDLabel, const Variant& ParamNames,
                      const Variant& ParamValues);
  Variant GetBindValue(const std::string& OIDLabel, TDateTime OnDate, const Variant& PLClasses,
                       const Variant& PLValues);
  // Items [code, ...] of an enumeration; a Target that holds an array
  // already is kept, and nothing is asked.
  void GetEnumArray(const std::string& ENUMLabelOID, Variant& Target, TDateTime OnDate);
  bool EnumHaveCode(const std::string& ENUMLabelOID, Integer Code, TDateTime OnDate);
  Variant SPOleObjectCall(const std::string& Class, const std::string& Method,
                          const Variant& Params);
  bool ObjectExists(const std::string& aDocOIDLabel, const std::string& IdFieldName,
                    const std::string& Id);
  // ObjectExists by "LABEL" in the configuration class of each kind.
  bool DocumentDefExists(const std::string& Label);
  bool ModuleDefExists(const std::string& Label);
  bool ReportDefExists(const std::string& Label);
  bool EntityDefExists(const std::string& Label);
  bool FormDefExists(const std::string& Label);
  bool VarDefExists(const std::string& Label);
  bool QueryDefExists(const std::string& Label);
  bool ViewDefExists(const std::string& Label);
  // The server's request router: Params travel as variant XML and come back
  // replaced by the reply (kept on an empty reply); the result is the last
  // element of a reply that is an array, else Null.
  Variant QORCall(const std::string& Path, Variant& Params);
  // True with LockID set; False with ErrMess telling who holds the lock
  // (LockID kept).
  bool SetLock(const std::string& Param, TDateTime DateBeg, TDateTime DateEnd,
               std::string& LockID, std::string& ErrMess);
  void ClearLock(const std::string& LockID);
  // Writes to the server's log when connected; never raises.
  void AddToLog(Integer Session, Integer Severity, Integer Code, const std::string& Mess,
                Integer ObjType = 0, int64_t ObjOID = 0, int64_t ObjID = 0,
                const std::string& Extra = std::string());
  // Runs the statements between "GO" lines in order on one administrative
  // provider; the first that fails raises the server's message.
  void ExecSQLScript(const std::string& Script);
  // A function of a script unit, run by the document layer's script host;
  // raises while no host is registered.
  Variant RunScript(const std::string& UnitOIDL, const std::string& FunctionName,
                    const Variant& Params);
  // The date as an SQL literal of the server's dialect.
  std::string DateToServer(TDateTime Date, bool ZeroToNULL);
  // FreeProvider when connected and Name is not blank; failures swallowed.
  void FreeProviderQuiet(const std::string& Name);
  // The records a client dataset fetches per packet: PacketRecords, at
  // most 10000.
  Integer GetPacketRecords() const;

  // ---- Session information ----------------------------------------------------
  void LoadSessionInfo();
  // Loads when connected and not loaded since the last connect.
  void EnsureSessionInfo();
  bool SessionInfoLoaded() const { return FInfoLoaded; }
  // The getters below load first; without a connection they answer the
  // values of the last load.
  TDraskServerType ServerType();
  std::string GetServerTypeName();
  std::string SPVersion();
  std::string UserId();
  std::string UserFullName();
  std::string AppName();
  std::string GetDbmsText();
  bool ConfigVersioning();
  Integer GetRightsWord();
  bool IsDateLocked() const { return FIsDateLocked; }
  const std::string& SettingsProfile() const { return FSettingsProfile; }
  // 0 (none), 1 "DRASK", 2 "TEST", 3 "PRODUCTION", 4 "STABLE".
  Byte AppMode() const { return FAppMode; }
  std::string GetAppModeText() const;
  bool ReadOnlyEnforced() const { return FReadOnlyEnforced > 0; }
  bool MessagesDisabled();
  bool IsReadOnly();
  void LoadUserReadOnly();
  bool HasAdminRights(Integer Mask);
  // "#EНедостаточно административных прав." unless HasAdminRights.
  void RequireAdminRights(Integer Mask);
  bool UserInGroup(const std::string& GroupId);
  bool SetOrg(const std::string& OrgId, bool ForContext);
  bool LoadOrgName();
  const std::string& OrgId() const { return FOrgId; }
  const std::string& OrgName() const { return FOrgName; }
  // Temporary organisation switches; they nest. EndContext on an empty
  // stack raises EStringListError.
  void BeginContext(const std::string& OrgId);
  void EndContext();
  size_t ContextDepth() const { return FContextStack.size(); }
  void BeginTrans();
  void Commit();
  void Rollback();
  bool InTransaction();
  TDateTime WorkDate();
  void SetWorkDate(TDateTime Value);
  void SetFixedWorkDate(bool Value) { FFixedWorkDate = Value; }
  bool FixedWorkDate() const { return FFixedWorkDate; }

  // ---- Caches (session_caches.cpp) ---------------------------------------------
  // The user's right for an access code and an action (CheckRight), and
  // the same with a default (CheckAccess); both in one cache.
  bool HasRight(const std::string& ARC, Integer Action);
  bool HasAccess(const std::string& ARC, Integer Action, bool Default);
  // MODULE_VER2, else MODULE_VER; failures raise.
  std::shared_ptr<TCacheItemModule> GetModuleInfo(const std::string& Label);
  // 0 ('') on any failure, or when CheckDate and the work date is before
  // the version's valid-from date.
  Integer ModuleVer(const std::string& Label, bool CheckDate);
  std::string ModuleVerStr(const std::string& Label, bool CheckDate);
  // Element 0 of GetVar's array reply, else Default; kept 5000 ms.
  Variant ReadVar(const std::string& Label, const Variant& Default, TDateTime OnDate);
  // SetVar / SetVar2, then the variable cache is emptied.
  void WriteVar(const std::string& Label, const Variant& Value, TDateTime FromDate,
                TDateTime ToDate);
  void WriteVar2(const std::string& Label, const Variant& Value, TDateTime FromDate,
                 TDateTime ToDate);
  // The class definition of "#" + OID or a label: a built-in one for a
  // system name when a finder knows it, else the server's.
  std::shared_ptr<TDocDef> GetDocDef(const std::string& OIDLabel);
  std::shared_ptr<TUnitDef> GetUnitDef(const std::string& OIDLabel);
  std::string GetUnitText(const std::string& OIDLabel);
  // A copy owned by Process of the stage definition; null for a system
  // object name.
  TJ3StagesDefBase* GetStagesDef(TComponent* Process, Integer Kind, const std::string& ObjectOID,
                                 const std::string& SubKey);
  // The text of a resource of DEF_RESOURCE by "#" + OID or a "" path;
  // '' when there is none, unless MustExists.
  std::u16string GetResourceText(const std::string& Path, bool MustExists = false);
  // '' when the id is not among the users.
  std::string GetUserNameById(const std::string& Id);
  // GetUsersNames; a reply that is no array as text without NUL characters.
  Variant ReadUsersNames(const std::string& Filter, Integer Mode);
  // Empties every cache but the resource text and fires OnCachesCleared.
  void ClearCaches();
  // Forgets the cached server variables (organisation switches do).
  void ClearVarCache();
  // The session's clock; tests give one of their own.
  TJ3SessionClock& Clock() { return *FClock; }
  void SetClock(std::shared_ptr<TJ3SessionClock> Value);
  const TJ3SessionCaches& Caches() const { return *FCaches; }

  // ---- Jobs, mail, triggers, error report -----------------------------------------
  // Starts the server job OIDLabel and waits for it on this thread, polling
  // its status every tenth pause of 50 ms. True when it ended.
  Variant RunAsyncQuery(const std::string& OIDLabel, const std::string& LogTable,
                        const Variant& ParamNames, const Variant& ParamValues,
                        bool StopOnWarnings = true);
  // Adds a message to the server's mail store and sends it; its id, or ''
  // when messages are disabled. DocLink may be null.
  std::string SendMail(const std::string& To, const std::string& Tcc, const std::string& Subj,
                       const std::string& Text, IJ3Document* DocLink,
                       const std::string& LinkCaption, Integer Importance,
                       const std::string& Mailbox);
  void RevertMail(const std::string& Id);
  void SetImportanceMail(const std::string& Id, Integer Importance);
  // 0 nothing to do, 1 replace an existing trigger, 2 create it, 3 drop it.
  Integer BuildTriggerScript(const std::string& TriggerOID, std::string& Script);
  // The diagnostic text of E; never raises (a failure cuts it short).
  void BuildErrorReport(const std::exception& E, std::string& Text);

  // ---- Documents, listeners, registries -------------------------------------------
  // The open-document registry: class label, "\" and document id, case
  // sensitive; it holds references, the documents own themselves.
  TDictionary& OpenDocuments() { return *FOpenDocuments; }
  void RegisterOpenDocument(const std::string& Key, TObject* Document);
  void UnregisterOpenDocument(const std::string& Key);
  TObject* FindOpenDocument(const std::string& Key) const;
  size_t OpenDocumentCount() const;
  // Documents that hold a reference to the session; live while listed.
  void AddBoundDocument(IJ3SessionBound* Document);
  void RemoveBoundDocument(IJ3SessionBound* Document);
  bool IsDocumentLive(const IJ3SessionBound* Document) const;
  // *Listener must stay live while added.
  void AddListener(TJ3SessionListener* Listener);
  void RemoveListener(TJ3SessionListener* Listener);

  TJ3Globals& Globals() { return *FGlobals; }
  // The global script (a component owned by the session); null when no
  // script host was registered as the session was made. The first call of
  // this or of Registrators makes it through that host, with J3Globals and
  // J3Log, then asks the session's registrators (made with the session, in
  // list order) to Register into it. When a registrator fails, this call
  // and every later one raise what it raised.
  TComponent* GlobalScript() const;
  const std::vector<std::unique_ptr<TJ3SessionRTTIRegistrator>>& Registrators() const;
  // The native procedure registered for Name, called with this session.
  void CallServerProcedure(const std::string& Name, Variant& Result,
                           std::span<const Variant> Params, TObject* Context, Integer ParamCount);
  void TryCallServerProcedure(const std::string& Name, Variant& Result,
                              std::span<const Variant> Params, bool& Found, TObject* Context,
                              Integer ParamCount);

  // The session lock (recursive, as a critical section is).
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }

 protected:
  // The socket connection to make; tests give one of their own.
  virtual TJ3SocketConnection* NewSocketConnection();
  // The millisecond tick count that the work-date getter compares.
  virtual Cardinal TickCount() const;
  // Each calls the listeners' handler, then the session's event.
  virtual void DoAsyncStart(TJ3AsyncOperation* Operation);
  virtual void DoAsyncStep(TJ3AsyncOperation* Operation);
  virtual void DoAsyncWarnings(TJ3AsyncOperation* Operation);
  virtual void DoAsyncTick(TJ3AsyncOperation* Operation);
  virtual void DoAsyncEnd(TJ3AsyncOperation* Operation);
  virtual void DoAsyncStatus(TJ3AsyncOperation* Operation, const Variant& Status);
  // Only the session's event.
  virtual void DoCachesCleared();
  virtual void DoWorkDateChanged();

 private:
  // Calls Method on the application object; every wrapper comes here.
  Variant Call(const std::string& Method, std::vector<Variant> Args, bool WantResult = true);
  void CallProc(const std::string& Method, std::vector<Variant> Args);
  // The connection's own state: a connection that closed (a broken link)
  // clears the connected flag, as its after-disconnect handler would.
  void SyncConnectedFlag();
  bool ConnectionKeyed() const;
  // Login over a connection without a key only when the parameters allow it.
  void RequireKeyedConnection() const;
  void FollowRedirect(const Variant& Reply);
  std::string ExistenceProbe(const std::string& Command, const std::string& Name);
  bool CachedRight(const std::string& ARC, Integer Action, const std::function<bool()>& Ask);
  TCacheItemVar* FindVar(const std::string& Label, TDateTime Date);
  void StoreVar(const std::string& Label, const Variant& Value, TDateTime Date);
  std::shared_ptr<TUnitDef> FindUnitDef(const std::string& OIDLabel);
  void WriteMailBody(TDataSet& DataSet, const std::string& Body);
  void NotifyAsync(TJ3AsyncEvent TJ3SessionListener::*Slot, const TJ3AsyncEvent& Event,
                   TJ3AsyncOperation* Operation);
  void RunRegistrators() const;
  void MakeGlobalScript() const;

  std::recursive_mutex FLock;
  std::unique_ptr<TJ3ConnectionParams> FParams;
  std::unique_ptr<TJ3Globals> FGlobals;
  std::shared_ptr<TJ3SessionClock> FClock;
  std::unique_ptr<TJ3SessionCaches> FCaches;
  TStreamedConnection* FConnection = nullptr;  // owned as a component
  mutable TComponent* FGlobalScript = nullptr;  // owned as a component
  // The script host that makes FGlobalScript at its first use.
  mutable std::shared_ptr<IJ3DocumentServices> FScriptServices;
  std::vector<std::unique_ptr<TJ3SessionRTTIRegistrator>> FRegistrators;
  mutable bool FRegistratorsPending = false;  // not yet asked to Register
  mutable std::exception_ptr FRegistratorsFailure;  // what the failed making raised

  TJ3ConnectionType FConnectionType = spcIP;
  bool FConnected = false;
  Cardinal FConnectionOpenings = 0;
  std::string FAddressText, FHostText;
  std::string FAppCode, FAppId, FAppNameParam, FLoginName;
  bool FIsSuperAdmin = false, FIsSuperUser = false, FIsAuditor = false, FIsMF = false;
  bool FWindowsAuth = false;
  bool FUseAntiFreeze = false;
  TJ3Log* FJ3Log = nullptr;
  Integer FPacketRecords = 1000;

  // Session information.
  bool FInfoLoaded = false;
  std::string FSPVersion;
  TDraskServerType FServerType = dstMSSQL;
  bool FConfigVersioning = false;
  std::string FUserId, FUserFullName, FDbmsText, FAppName, FSettingsProfile;
  Integer FRightsWord = 0;
  bool FIsDateLocked = false;
  Byte FAppMode = 0;
  bool FMessagesDisabledRead = false, FMessagesDisabled = false;
  bool FReadOnlyRead = false, FIsReadOnly = false;
  Integer FReadOnlyEnforced = 0;
  std::string FOrgId, FOrgName;
  std::vector<std::string> FContextStack;
  TDateTime FWorkDate = 0;
  bool FFixedWorkDate = true;
  Cardinal FServerDateTick = 0;

  std::unique_ptr<TDictionary> FOpenDocuments;
  std::vector<IJ3SessionBound*> FBoundDocuments;
  std::vector<TJ3SessionListener*> FListeners;
};

// The security identifier of the process's Windows user. Windows users do
// not exist here: raises ENotSupportedException.
std::u16string GetCurrentUserSid();

// Files the session's published properties (scripts see only these).
void PublishSession();
