// The session's life, its registries of documents and listeners, the
// caches' clearing and the published properties.
#include "session/session.h"

#include <algorithm>

#include "foundation/dictionaries.h"
#include "foundation/log_sink.h"
#include "platform/date_time.h"
#include "platform/os.h"
#include "platform/rtti_publish.h"
#include "session/async_jobs.h"
#include "session/definitions.h"
#include "session/doc_def.h"
#include "session/document_services.h"
#include "session/session_caches.h"
#include "session/globals.h"
#include "session/server_procedures.h"
#include "session/session_connection.h"
#include "session/session_registries.h"

// The description is a function-local static, so the returned pointer stays valid for as long as
// the published properties refer to it.
const TEnumType* DraskServerTypeInfo() {
  static const TEnumType type{"TDraskServerType",
                              {"dstMSSQL", "dstOracle", "dstInterbase", "dstDB2"}};
  return &type;
}

TJ3Session::TJ3Session(TComponent* AOwner)
    : TComponent(AOwner),
      FParams(std::make_unique<TJ3ConnectionParams>()),
      FGlobals(std::make_unique<TJ3Globals>()),
      FClock(std::make_shared<TJ3SessionClock>()),
      FCaches(std::make_unique<TJ3SessionCaches>()),
      FOpenDocuments(std::make_unique<TDictionary>(true, 11)) {
  FWorkDate = Date();
  // The global script belongs to the script host of the document layer
  // (without one registered there is none); it is made at its first use, as
  // most sessions of a shell never run a script.
  FScriptServices = SharedDocumentServices();
  // Filled into the script at its first use.
  FRegistrators = PublishSessionRegistrators(this);
  // Set only after the list is stored; from here on the first GlobalScript or Registrators call
  // does the deferred work.
  FRegistratorsPending = true;
}

// Takes the host out of FScriptServices, so the script is made at most once and the session drops
// its hold on the host when this returns. Without a host, or when the host makes no script,
// FGlobalScript stays null and the registrators still run.
void TJ3Session::MakeGlobalScript() const {
  const std::shared_ptr<IJ3DocumentServices> services = std::move(FScriptServices);
  if (!services) return;
  auto* self = const_cast<TJ3Session*>(this);
  FGlobalScript = services->CreateGlobalScript(self, self);
  if (!FGlobalScript) return;
  services->AddScriptObject(FGlobalScript, "J3Globals", FGlobals.get());
  // J3Log is a function and not a fixed object: FJ3Log is read at each call, so a log set later
  // through SetJ3Log is the one a script gets.
  services->AddScriptFunction(FGlobalScript, "function J3Log: TJ3Log",
                              [self](std::vector<Variant>&) { return Variant(ObjectToHandle(self->FJ3Log)); });
}

// While the registrators run the pending flag is down, so a nested call from one of them returns
// the script being filled instead of starting the work again.
TComponent* TJ3Session::GlobalScript() const {
  if (FRegistratorsPending) RunRegistrators();
  return FGlobalScript;
}

const std::vector<std::unique_ptr<TJ3SessionRTTIRegistrator>>& TJ3Session::Registrators() const {
  if (FRegistratorsPending) RunRegistrators();
  return FRegistrators;
}

// Makes the script, then lets each registrator fill it, in list order. It ends in one of two
// states: done, with the flag down, or failed, with the exception kept and the flag up again.
void TJ3Session::RunRegistrators() const {
  if (FRegistratorsFailure) std::rethrow_exception(FRegistratorsFailure);
  // Not pending while they run: they reach the script through GlobalScript.
  FRegistratorsPending = false;
  try {
    MakeGlobalScript();
    for (const auto& r : FRegistrators) r->Register();
  } catch (...) {
    // A half-filled script is never used: every later use raises the same.
    FRegistratorsFailure = std::current_exception();
    // Raised again so that the next accessor call comes back here and meets the rethrow at the
    // top, instead of returning the half-filled script.
    FRegistratorsPending = true;
    throw;
  }
}

// The order matters: bound documents and listeners let go first, then the connection closes, then
// the owned components die, and the registrators go last. Each step that calls out swallows its
// exceptions, since one leaving a destructor would end the program.
TJ3Session::~TJ3Session() {
  // A script never used is not filled now.
  FRegistratorsPending = false;
  // With both cleared, a GlobalScript call during the teardown returns the current pointer and
  // neither builds nor raises.
  FRegistratorsFailure = nullptr;
  // Walks over copies: a document may take itself out while told.
  try {
    std::vector<IJ3SessionBound*> documents = FBoundDocuments;
    for (IJ3SessionBound* d : documents) d->ClearSession();
  } catch (...) {
    // A document that fails here ends the walk; the session goes anyway.
  }
  try {
    for (TJ3SessionListener* l : FListeners) l->Session = nullptr;
  } catch (...) {
  }
  // Emptied before Disconnect, so a notification sent from there on reaches no listener, and
  // IsDocumentLive answers false.
  FBoundDocuments.clear();
  FListeners.clear();
  try {
    Disconnect();
  } catch (...) {
    // Closing a broken connection has nothing left to report.
  }
  // Cached stage definitions are components of the session.
  FCaches->Stages.clear();
  // The stage pointers were dropped without a delete, unlike in ClearCaches, because
  // DestroyComponents below frees those objects.
  FCaches.reset();
  // The connection and the global script go before what they may use.
  FConnection = nullptr;
  FGlobalScript = nullptr;
  // Called here rather than left to the base destructor, which runs after the members are gone:
  // the script was given a pointer to FGlobals, which must still exist while the script dies.
  DestroyComponents();
  // Reset one by one because std::vector does not promise the order in which clear destroys its
  // elements.
  for (auto& r : FRegistrators) r.reset();  // first to last
  FRegistrators.clear();
}

// ---------------------------------------------------------------------------
// Caches and notifications

void TJ3Session::ClearCaches() {
  FCaches->Access.clear();
  FCaches->Modules.clear();
  FCaches->Vars.clear();
  FCaches->DocDefs.clear();
  {
    // The unit cache is emptied under the session lock. The mutex is recursive, so a caller
    // already holding Lock can come here without blocking itself.
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FCaches->Units.clear();
  }
  // The cache holds plain pointers, so the definitions are deleted before the list forgets them.
  // Callers of GetStagesDef hold copies owned by their process and are not affected.
  for (TJ3StagesDefBase* stages : FCaches->Stages) delete stages;
  FCaches->Stages.clear();
  FCaches->UserIds.clear();
  FCaches->UserNames.clear();
  // The resource text is kept: it expires by its age.
  DoCachesCleared();
}

// Narrower than ClearCaches: the other caches stay and OnCachesCleared does not fire.
void TJ3Session::ClearVarCache() { FCaches->Vars.clear(); }

// Null brings back a default clock, so FClock is never empty; Clock and TickCount dereference it
// without a check.
void TJ3Session::SetClock(std::shared_ptr<TJ3SessionClock> Value) {
  FClock = Value ? std::move(Value) : std::make_shared<TJ3SessionClock>();
}

// Slot selects which handler of each listener to call, which lets five notifications share this
// walk. An exception from a handler ends it, so later listeners and the session's own event are
// skipped.
void TJ3Session::NotifyAsync(TJ3AsyncEvent TJ3SessionListener::*Slot, const TJ3AsyncEvent& Event,
                             TJ3AsyncOperation* Operation) {
  // Walks a copy because a handler may add or remove listeners. One added meanwhile is first
  // called at the next notification; one removed meanwhile is still in the copy and must exist
  // until the walk ends.
  std::vector<TJ3SessionListener*> listeners = FListeners;
  for (TJ3SessionListener* l : listeners)
    if (l->*Slot) (l->*Slot)(l->Session, Operation);
  if (Event) Event(this, Operation);
}

void TJ3Session::DoAsyncStart(TJ3AsyncOperation* Operation) {
  NotifyAsync(&TJ3SessionListener::OnAsyncStart, OnAsyncStart, Operation);
}

void TJ3Session::DoAsyncStep(TJ3AsyncOperation* Operation) {
  NotifyAsync(&TJ3SessionListener::OnAsyncStep, OnAsyncStep, Operation);
}

void TJ3Session::DoAsyncWarnings(TJ3AsyncOperation* Operation) {
  NotifyAsync(&TJ3SessionListener::OnAsyncWarnings, OnAsyncWarnings, Operation);
}

void TJ3Session::DoAsyncTick(TJ3AsyncOperation* Operation) {
  NotifyAsync(&TJ3SessionListener::OnAsyncTick, OnAsyncTick, Operation);
}

void TJ3Session::DoAsyncEnd(TJ3AsyncOperation* Operation) {
  NotifyAsync(&TJ3SessionListener::OnAsyncEnd, OnAsyncEnd, Operation);
}

// Repeats the walk of NotifyAsync because the status handlers take a third argument and do not fit
// its Slot type.
void TJ3Session::DoAsyncStatus(TJ3AsyncOperation* Operation, const Variant& Status) {
  std::vector<TJ3SessionListener*> listeners = FListeners;
  for (TJ3SessionListener* l : listeners)
    if (l->OnAsyncStatus) l->OnAsyncStatus(l->Session, Operation, Status);
  if (OnAsyncStatus) OnAsyncStatus(this, Operation, Status);
}

void TJ3Session::DoCachesCleared() {
  if (OnCachesCleared) OnCachesCleared(this);
}

// Copies the list for the same reason as NotifyAsync: a handler may change FListeners during the
// walk.
void TJ3Session::DoWorkDateChanged() {
  std::vector<TJ3SessionListener*> listeners = FListeners;
  for (TJ3SessionListener* l : listeners)
    if (l->OnWorkDateChange) l->OnWorkDateChange(l->Session);
  if (OnWorkDateChange) OnWorkDateChange(this);
}

// ---------------------------------------------------------------------------
// Documents and listeners

void TJ3Session::RegisterOpenDocument(const std::string& Key, TObject* Document) {
  FOpenDocuments->SetValues(Key, Document);
}

void TJ3Session::UnregisterOpenDocument(const std::string& Key) { FOpenDocuments->Remove(Key); }

TObject* TJ3Session::FindOpenDocument(const std::string& Key) const {
  return FOpenDocuments->Values(Key);
}

size_t TJ3Session::OpenDocumentCount() const { return size_t(FOpenDocuments->Count()); }

// Null and a document already listed are ignored, so one RemoveBoundDocument always undoes any
// number of adds.
void TJ3Session::AddBoundDocument(IJ3SessionBound* Document) {
  if (Document && !IsDocumentLive(Document)) FBoundDocuments.push_back(Document);
}

void TJ3Session::RemoveBoundDocument(IJ3SessionBound* Document) {
  FBoundDocuments.erase(std::remove(FBoundDocuments.begin(), FBoundDocuments.end(), Document),
                        FBoundDocuments.end());
}

// Compares addresses only and does not touch the object behind Document; null is simply not found.
bool TJ3Session::IsDocumentLive(const IJ3SessionBound* Document) const {
  return std::find(FBoundDocuments.begin(), FBoundDocuments.end(), Document) !=
         FBoundDocuments.end();
}

// Adding a listener twice keeps its first place in the calling order and does not make it hear
// events twice; its Session is set either way.
void TJ3Session::AddListener(TJ3SessionListener* Listener) {
  if (!Listener) return;
  if (std::find(FListeners.begin(), FListeners.end(), Listener) == FListeners.end())
    FListeners.push_back(Listener);
  Listener->Session = this;
}

// The remaining listeners keep their order; removing one that is not listed does nothing.
void TJ3Session::RemoveListener(TJ3SessionListener* Listener) {
  FListeners.erase(std::remove(FListeners.begin(), FListeners.end(), Listener), FListeners.end());
}

// ---------------------------------------------------------------------------
// Registries

void TJ3Session::CallServerProcedure(const std::string& Name, Variant& Result,
                                     std::span<const Variant> Params, TObject* Context,
                                     Integer ParamCount) {
  ::TryCallServerProcedure(this, Name, Result, Params, Context, ParamCount);
}

void TJ3Session::TryCallServerProcedure(const std::string& Name, Variant& Result,
                                        std::span<const Variant> Params, bool& Found,
                                        TObject* Context, Integer ParamCount) {
  // The leading :: is needed: inside the class the plain name means this member, not the function
  // of the procedure table. Found also becomes true for a name registered with an empty function.
  Found = ::TryCallServerProcedure(this, Name, Result, Params, Context, ParamCount);
}

// ---------------------------------------------------------------------------
// Seams

TJ3SocketConnection* TJ3Session::NewSocketConnection() { return new TJ3SocketConnection(this); }

Cardinal TJ3Session::TickCount() const { return FClock->TickCount(); }

// ---------------------------------------------------------------------------
// Published properties

void PublishSession() {
  // The flag makes repeated calls harmless: the properties are filed once per process.
  static bool done = false;
  if (done) return;
  done = true;
  using S = TJ3Session;
  // The two helpers wrap the two getter shapes, a non-const one returning a value and a const one
  // returning a reference. The getter runs at each read, so a script sees the current value, and
  // the lambda returns a copy.
  auto text = [](std::string (S::*get)()) { return [get](S& s) { return (s.*get)(); }; };
  auto ctext = [](const std::string& (S::*get)() const) {
    return [get](S& s) { return (s.*get)(); };
  };
  // J3Log, UseAntiFreeze and WorkDate are given a setter; the other properties are filed with a
  // getter alone.
  Publish<S>()
      .String("AppCode", ctext(&S::AppCode))
      .String("AppId", ctext(&S::AppId))
      .String("AppName", text(&S::AppName))
      .Boolean("IsAuditor", &S::IsAuditor)
      .Boolean("IsDateLocked", &S::IsDateLocked)
      .Boolean("IsMF", &S::IsMF)
      .Boolean("IsReadOnly", &S::IsReadOnly)
      .Boolean("IsSuperAdmin", &S::IsSuperAdmin)
      .Boolean("IsSuperUser", &S::IsSuperUser)
      .Class<TJ3Log>("J3Log", &S::J3Log, &S::SetJ3Log)
      .String("LoginName", ctext(&S::LoginName))
      .Boolean("MessagesDisabled", &S::MessagesDisabled)
      .String("OrgId", ctext(&S::OrgId))
      .String("OrgName", ctext(&S::OrgName))
      .Enumeration("ServerType", DraskServerTypeInfo(), &S::ServerType)
      .String("SPVersion", text(&S::SPVersion))
      .Boolean("UseAntiFreeze", &S::UseAntiFreeze, &S::SetUseAntiFreeze)
      .String("UserFullName", text(&S::UserFullName))
      .String("UserId", text(&S::UserId))
      .Float("WorkDate", &S::WorkDate, &S::SetWorkDate, "TDateTime");
}
