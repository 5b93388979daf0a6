// The session's wrappers of the server's methods: one per method, each
// sending its arguments in the server's order and kinds (server_args.h).
#include "platform/exceptions.h"
#include "platform/text.h"
#include "session/late_call.h"
#include "session/server_args.h"
#include "session/session.h"

using namespace server_args;

// The wrappers other than GetInfo end here; the server is fetched from GetAppServer for each call.
// Arguments go by position, so their order and number in each list below are part of the contract
// with the server. Those made with VarByRef refer to the caller's variables, which the call may
// fill.
Variant TJ3Session::Call(const std::string& Method, std::vector<Variant> Args, bool WantResult) {
  Variant server = GetAppServer();
  return DispatchCall(server, Method, Args, WantResult);
}

void TJ3Session::CallProc(const std::string& Method, std::vector<Variant> Args) {
  Call(Method, std::move(Args), false);
}

Variant TJ3Session::GetInfo(const std::string& Command, const Variant& P1, const Variant& P2,
                            const Variant& P3) {
  // Built in place, in a list the thread keeps for the next call (a call
  // made while one is on its way takes its own): the most frequent call
  // copies no text and takes no memory on its way.
  struct TKeptArgs {
    std::vector<Variant> Args;
    bool InUse = false;
  };
  // One list per thread, so no lock is needed; InUse covers a second GetInfo on the same thread
  // while the first is being dispatched.
  thread_local TKeptArgs kept;
  std::vector<Variant> own;
  // A nested call falls back to its own list, since filling or clearing the kept one would destroy
  // arguments still in use.
  std::vector<Variant>& args = kept.InUse ? own : kept.Args;
  // Cleans up on each way out, also when GetAppServer or the call throws. Without the clearing,
  // the next call would append its four arguments after the old ones. Declared after own, it is
  // destroyed first, while that list still exists.
  struct Release {
    TKeptArgs& Kept;
    std::vector<Variant>& Args;
    bool Mine;
    ~Release() {
      Args.clear();  // the values go now, the memory stays
      // A nested call must not release the kept list, which still belongs to the outer one.
      if (Mine) Kept.InUse = false;
    }
  } release{kept, args, &args == &kept.Args};
  kept.InUse = true;
  // Allocates on a list's first use only, as clear keeps the capacity.
  args.reserve(4);
  args.push_back(S(Command));
  args.push_back(P1);
  args.push_back(P2);
  args.push_back(P3);
  Variant server = GetAppServer();
  return DispatchCall(server, "GetInfo", args, true);
}

Variant TJ3Session::PreLogin(const Variant& LoginValue, const Variant& ComputerName,
                             const Variant& AppCodeValue) {
  return Call("PreLogin", {LoginValue, ComputerName, AppCodeValue});
}

Variant TJ3Session::Login(const Variant& Login, const Variant& Response,
                          const Variant& ComputerName, const Variant& ProductVersion) {
  return Call("Login", {Login, Response, ComputerName, ProductVersion});
}

Variant TJ3Session::LoginWindows(Variant& Response, const Variant& ComputerName,
                                 const Variant& ProductVersion) {
  // Goes to the same server method as Login, but with Response by reference, so that data can come
  // back in the caller's Variant.
  return Call("Login", {S(std::string()), VarByRef(Response), ComputerName, ProductVersion});
}

Variant TJ3Session::GetDOCdef(const std::string& OIDLabel) {
  return Call("GetDOCdef", {S(OIDLabel)});
}

Variant TJ3Session::GetUnitSource(const std::string& OIDLabel) {
  return Call("GetUnitSource", {S(OIDLabel), B(0)});
}

Variant TJ3Session::IBinding(const std::string& ObjectLabel, TDateTime OnDate,
                             const Variant& Pairs) {
  return Call("IBinding", {S("GETBINDVALUE"), S(ObjectLabel), D(OnDate), Pairs, B(0), B(0)});
}

Variant TJ3Session::IMessages(Byte Mode, const Variant& P1, const Variant& P2, const Variant& P3) {
  return Call("IMessages", {B(Mode), P1, P2, P3});
}

Variant TJ3Session::IStages(Byte Kind, const std::string& ObjectOID, const std::string& SubKey) {
  return Call("IStages", {B(2), B(Kind), S(ObjectOID), S(SubKey)});
}

Variant TJ3Session::IFiles(const std::string& ObjectKey, const std::string& Folder,
                           const std::string& Category) {
  // The last argument travels as a Boolean, unlike the flag in CheckAccess, which is sent as a
  // one-byte 1 or 0.
  return Call("IFiles", {B(1), S(ObjectKey), S(Folder), S(Category), Variant(true)});
}

Variant TJ3Session::NewProvider() { return Call("NewProvider", {}); }

Variant TJ3Session::NewAdminProvider() { return Call("_NewProvider", {}); }

Variant TJ3Session::GetList(const std::string& EntityLabel, TDateTime OnDate,
                            const std::string& Filter, const std::string& Order) {
  return Call("GetList", {S(EntityLabel), D(OnDate), S(Filter), S(Order), B(0), S(""), S("")});
}

Variant TJ3Session::OpenQuery(const std::string& QueryLabel, const Variant& Pairs,
                              Variant& OutValues, const std::string& ConnectionStr, Byte Mode) {
  // Emptied first, so that a value from an earlier call cannot be taken for output of this one.
  // S_SaveQueryToCDSFile reads the result as a provider name, passes it to GetRecords and frees it
  // afterwards.
  OutValues = Variant();
  return Call("OpenQuery", {S(QueryLabel), Pairs, VarByRef(OutValues), S(ConnectionStr), B(Mode)});
}

Variant TJ3Session::GetDoc(const std::string& ClassRef, TDateTime DocDate,
                           const std::string& Extra) {
  return Call("GetDoc", {S(ClassRef), D(DocDate), S(Extra)});
}

Variant TJ3Session::SaveData(const std::string& Command, const std::string& Name,
                             const Variant& Data, const Variant& Parameters) {
  // The temporary-table transfers come through here with a packet as Data and, as Parameters, an
  // array whose first element marks the first batch.
  return Call("SaveData", {S(Command), S(Name), Data, Parameters});
}

Variant TJ3Session::GetRecords(const std::u16string& Provider, int32_t& Count, int32_t& RecsOut,
                               int32_t& Options, const std::u16string& CommandText,
                               Variant& Parameters, Variant& OwnerData) {
  // Provider comes in already wide, so a fetch loop converts the name once instead of per packet.
  // Count, RecsOut and Options go by reference: S_SaveQueryToCDSFile sets Count to 600 and
  // compares RecsOut with it to find the last packet.
  return Call("AS_GetRecords",
              {Variant(Provider), VarByRef(Count), VarByRef(RecsOut), VarByRef(Options),
               Variant(CommandText), VarByRef(Parameters), VarByRef(OwnerData)});
}

Variant TJ3Session::DataRequest(const std::string& Provider, const Variant& Data) {
  return Call("AS_DataRequest", {Variant(AnsiToWide(Provider)), Data});
}

Variant TJ3Session::ApplyUpdates(const std::string& Provider, const Variant& Delta, int32_t MaxErrors,
                                 int32_t& ErrorCount, Variant& OwnerData) {
  return Call("AS_ApplyUpdates", {Variant(AnsiToWide(Provider)), Delta, I(MaxErrors), VarByRef(ErrorCount),
                                  VarByRef(OwnerData)});
}

Variant TJ3Session::RowRequest(const std::string& Provider, const Variant& Row, int32_t RequestType,
                               Variant& OwnerData) {
  return Call("AS_RowRequest", {Variant(AnsiToWide(Provider)), Row, I(RequestType), VarByRef(OwnerData)});
}

void TJ3Session::Execute(const std::string& Provider, const std::string& CommandText, Variant& Parameters,
                         Variant& OwnerData) {
  // No result is asked for, so output can come back only through Parameters and OwnerData.
  CallProc("AS_Execute", {Variant(AnsiToWide(Provider)), Variant(AnsiToWide(CommandText)), VarByRef(Parameters),
                          VarByRef(OwnerData)});
}

Variant TJ3Session::GetParams(const std::string& Provider, Variant& OwnerData) {
  return Call("AS_GetParams", {Variant(AnsiToWide(Provider)), VarByRef(OwnerData)});
}

Variant TJ3Session::CheckRight(Integer Action, const std::string& ARC) {
  return Call("CheckRight", {I(Action), S(ARC)});
}

Variant TJ3Session::CheckAccess(Integer Action, const std::string& ARC, bool Default) {
  return Call("CheckAccess", {I(Action), S(ARC), B(Default ? 1 : 0)});
}

void TJ3Session::FreeProvider(const std::string& Provider) {
  CallProc("FreeProvider", {S(Provider)});
}

Variant TJ3Session::GetUsersNames(const std::string& Filter, Integer Mode) {
  // Mode is a 32-bit integer here, while the modes of IMessages, QueryAsyn and ILock go as one
  // byte.
  return Call("GetUsersNames", {S(Filter), I(Mode)});
}

Variant TJ3Session::GetVar(const std::string& Label, TDateTime OnDate) {
  return Call("GetVar", {S(Label), D(OnDate)});
}

Variant TJ3Session::RunQuery(const std::string& QueryLabel, Variant& Pairs, Variant& Result) {
  // Emptied for the same reason as OutValues in OpenQuery. Unlike there, Pairs also goes by
  // reference, so the call can change the caller's array.
  Result = Variant();
  return Call("RunQuery", {S(QueryLabel), VarByRef(Pairs), VarByRef(Result)});
}

void TJ3Session::SetVar(const std::string& Label, TDateTime FromDate, TDateTime ToDate,
                        const Variant& Value) {
  CallProc("SetVar", {S(Label), D(FromDate), D(ToDate), Value});
}

void TJ3Session::SetVar2(const std::string& Label, TDateTime FromDate, TDateTime ToDate,
                         const Variant& Value) {
  // Sends the same arguments as SetVar; the server method's name is the one difference.
  CallProc("SetVar2", {S(Label), D(FromDate), D(ToDate), Value});
}

Variant TJ3Session::QueryAsyn(Byte Mode, const Variant& LabelOrJob, const std::string& LogTable,
                              const Variant& Pairs) {
  return Call("QueryAsyn", {B(Mode), LabelOrJob, S(LogTable), Pairs});
}

// The braces make a list of one, so an array in Entry still travels as a single argument.
void TJ3Session::Add2Log(const Variant& Entry) { CallProc("Add2Log", {Entry}); }

Variant TJ3Session::ILock(Byte Mode, const Variant& P1, const Variant& P2, const Variant& P3) {
  // P1 to P3 are sent unconverted, so the caller must give them the right kinds.
  return Call("ILock", {B(Mode), P1, P2, P3});
}
