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

class TDictionary;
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

// A listener: handlers the session calls, in list order, before its own
// event. Session is cleared when the session is destroyed.
struct TJ3SessionListener {
  TJ3Session* Session = nullptr;
  std::function<void(TJ3Session* Sender)> OnWorkDateChange;
};

using TJ3SessionEvent = std::function<void(TJ3Session* Sender)>;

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

  // Existence probes. They travel through a session client dataset, which
  // this build does not have yet: each raises ENotSupportedException.
  bool ViewExists(const std::string& Name);
  bool TableExists(const std::string& Name);
  bool TriggerExists(const std::string& Name);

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

  // ---- Caches, documents, listeners, registries ---------------------------------
  // Empties every cache and fires OnCachesCleared.
  void ClearCaches();
  // Forgets the cached server variables (organisation switches do).
  void ClearVarCache();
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
  // The global script (a component owned by the session); null while no
  // script host is registered.
  TComponent* GlobalScript() const { return FGlobalScript; }
  const std::vector<std::unique_ptr<TJ3SessionRTTIRegistrator>>& Registrators() const {
    return FRegistrators;
  }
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

  std::recursive_mutex FLock;
  std::unique_ptr<TJ3ConnectionParams> FParams;
  std::unique_ptr<TJ3Globals> FGlobals;
  TStreamedConnection* FConnection = nullptr;  // owned as a component
  TComponent* FGlobalScript = nullptr;         // owned as a component
  std::vector<std::unique_ptr<TJ3SessionRTTIRegistrator>> FRegistrators;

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
