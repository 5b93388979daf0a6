// Connecting, the balancing redirect, the two-step challenge login,
// disconnecting, and the check that guards every server call.
#include <cmath>
#include <memory>

#include "foundation/dictionaries.h"
#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "session/integer_text.h"
#include "session/session.h"
#include "session/session_connection.h"
#include "session/session_errors.h"
#include "transport/login_response.h"
#include "transport/web_connection.h"
#include "transport/wire_constants.h"

namespace {

// The port of the parameters: EConvertError for a text that is no number,
// and a clear refusal outside the range of TCP ports.
int CheckedPort(const std::string& text) {
  const int port = DecimalToInt(text);
  if (port < 1 || port > 65535) throw EJ3Exception(RU("Недопустимый номер порта сервера: ") + text);
  return port;
}

// Element Index of a one-dimensional array; Empty outside its bounds.
Variant Element(const Variant& a, int32_t index) {
  if (!VarIsArray(a) || VarArrayDimCount(a) != 1) return Variant();
  if (index < VarArrayLowBound(a, 1) || index > VarArrayHighBound(a, 1)) return Variant();
  return VarArrayGet(a, {index});
}

// Null and Empty are answered before the comparison; a missing element of a login reply therefore
// counts as "not 1".
bool IsOne(const Variant& v) {
  if (VarIsNull(v) || VarIsEmpty(v)) return false;
  try {
    return VarCompare(v, Variant(int32_t(1)), opCmpEq);
  } catch (const Exception&) {
    return false;  // a value that is no number is not 1
  }
}

}  // namespace

// Always raises, so the login steps call it as the refusal of Windows mode and never use a result.
std::u16string GetCurrentUserSid() {
  throw ENotSupportedException(
      RU("Вход под пользователем Windows не поддерживается в этой системе "
         "(Windows-user login is not supported on Linux)."));
}

// ---------------------------------------------------------------------------
// Connection

void TJ3Session::Connect(TJ3ConnectionParams& Params, bool Balance) {
  // Dropped first, so that information loaded from the previous server is not taken for that of
  // the new one.
  FInfoLoaded = false;
  CreateConnection(Params);
  OpenConnection(Balance);
}

// Makes the connection object for the parameters but does not open it. Address texts and rights of
// the earlier connection are cleared first, so a failure here leaves none of them behind.
void TJ3Session::CreateConnection(TJ3ConnectionParams& Params) {
  FAddressText.clear();
  FHostText.clear();
  FRightsWord = 0;
  FIsSuperAdmin = FIsSuperUser = FIsAuditor = false;
  FAppCode = Params.AppCode;
  FAppNameParam = Params.AppName;
  // The caller may pass the session's own parameters, which need no copy onto themselves.
  if (&Params != FParams.get()) FParams->Assign(&Params);

  if (FConnection) {
    // The session owns FConnection as a raw pointer. It is handed over and cleared before Close,
    // so the object is freed even when closing raises, and the session never points to it
    // afterwards.
    std::unique_ptr<TStreamedConnection> old(FConnection);
    FConnection = nullptr;
    FConnected = false;
    try {
      old->Close();
    } catch (...) {
      // A broken old connection must not keep the new one from being made.
    }
  }

  const TJ3ConnectionParams& p = *FParams;
  std::unique_ptr<TStreamedConnection> made;
  switch (p.ConnectionType) {
    case spcIP: {
      // Checked before anything is made, so that a bad port leaves no
      // half-set connection behind.
      const std::string port = Trim(p.Port);
      // An empty port becomes 0, which is never set: the connection keeps its own default and the
      // address text is the host alone. With "8080" the text is the host, a colon and 8080.
      const int portNumber = port.empty() ? 0 : CheckedPort(port);
      std::unique_ptr<TJ3SocketConnection> c(NewSocketConnection());
      c->SetSupportCallbacks(false);
      c->SetHost(p.Host);
      c->SetUseAntiFreeze(FUseAntiFreeze);
      c->SetAllowUnencrypted(p.AllowUnencrypted);
      FAddressText = FHostText = p.Host;
      if (!port.empty()) {
        c->SetPort(portNumber);
        FAddressText = p.Host + ":" + port;
      }
      if (!Trim(p.Intercept).empty()) c->SetInterceptName(p.Intercept);
      made = std::move(c);
      break;
    }
    case spcWEB: {
      auto c = std::make_unique<TWebConnection>(this);
      c->SetAgent(p.Agent);
      c->SetURL(p.Url);
      c->SetProxy(p.Proxy);
      c->SetPassword(p.IISPass);
      FAddressText = p.Url;
      FHostText = "HTTP";
      made = std::move(c);
      break;
    }
    case spcDCOM:
    case spcLocalHost: {
      auto c = std::make_unique<TDCOMConnection>(this);
      const std::string computer = p.ConnectionType == spcDCOM ? p.Host : std::string("localhost");
      c->SetComputerName(computer);
      FAddressText = FHostText = computer;
      made = std::move(c);
      break;
    }
    default:
      break;  // no connection for a type this system does not know
  }
  if (made) made->SetServerGUID(wire::kServerGuid);
  FConnectionType = p.ConnectionType;
  // Null for an unknown connection type, which OpenConnection then reports; otherwise the session
  // owns the object from here on.
  FConnection = made.release();
}

void TJ3Session::OpenConnection(bool Balance) {
  if (!FConnection)
    throw EJ3Exception(RU("Ошибка в параметрах подключения. Соединение не создано."));
  FConnection->Open();
  // Set before the balance question, since CheckConnected refuses server calls while the flag is
  // down.
  FConnected = true;
  ++FConnectionOpenings;
  if (!Balance || FConnectionType != spcIP) return;
  Variant reply;
  try {
    reply = GetInfo("GETBALANCEINFO");
  } catch (const std::exception&) {
    return;  // a server that cannot balance keeps the first connection
  }
  FollowRedirect(reply);
}

// Moves an open socket connection to the server named in the reply, and back to the first server
// if that fails. A reply of "srv2" and 211 gives the address text "srv2:211".
void TJ3Session::FollowRedirect(const Variant& Reply) {
  if (!VarIsArray(Reply)) return;
  auto* socket = dynamic_cast<TJ3SocketConnection*>(FConnection);
  if (!socket) return;
  const Variant hostValue = Element(Reply, 0), portValue = Element(Reply, 1);
  // A reply that names no usable host and port is no redirect.
  std::string host, portText;
  int port = 0;
  try {
    host = VarToStr(hostValue);
    portText = VarToStr(portValue);
    port = VarAsType(portValue, varInteger).AsInteger();
  } catch (const Exception&) {
    return;
  }
  if (Trim(host).empty() || port < 1 || port > 65535) return;
  // Already on the named server: reopening would gain nothing.
  if (host == socket->Host() && port == socket->Port()) return;

  // Read before the socket is changed; the way back needs all three.
  const std::string oldHost = socket->Host();
  const int oldPort = socket->Port();
  const bool allowUnencrypted = socket->AllowUnencrypted();
  socket->Close();
  FConnected = false;
  try {
    FAddressText = host + ":" + portText;
    FHostText = host;
    socket->SetHost(host);
    socket->SetPort(port);
    // A redirect is followed only to a connection that agrees a key.
    socket->SetAllowUnencrypted(false);
    socket->Open();
    // Thrown inside the try on purpose: a connection without a key takes the same way back as one
    // that fails to open.
    if (!socket->Keyed()) throw EJ3Exception("The balancing server's connection has no key");
    socket->SetAllowUnencrypted(allowUnencrypted);
    FConnected = true;
  } catch (const std::exception&) {
    try {
      socket->Close();
    } catch (...) {
    }
    socket->SetAllowUnencrypted(allowUnencrypted);
    socket->SetHost(oldHost);
    socket->SetPort(oldPort);
    FAddressText = oldHost + ":" + IntToStr(oldPort);
    FHostText = oldHost;
    // Outside any try: if the first server cannot be reached again either, the error goes to the
    // caller and FConnected stays false.
    socket->Open();
    FConnected = true;
  }
}

// Closes the connection but keeps the object and the parameters, so it can be opened again. The
// flag goes down first, so the session counts as disconnected even if Close raises.
void TJ3Session::Disconnect() {
  FConnected = false;
  FInfoLoaded = false;
  FLoginName.clear();
  FOpenDocuments->Clear();
  ClearCaches();
  if (FConnection && FConnection->Connected()) FConnection->Close();
}

bool TJ3Session::IsConnected() const {
  return FConnection && FConnected && FConnection->Connected();
}

// Only ever lowers the flag, when the transport has dropped by itself; raising it is left to the
// code that opens a connection.
void TJ3Session::SyncConnectedFlag() {
  if (FConnected && (!FConnection || !FConnection->Connected())) FConnected = false;
}

void TJ3Session::CheckConnected() {
  SyncConnectedFlag();
  // The handler may put a new connection in place, so the flag is brought in line again afterwards
  // and decides the outcome.
  if (!IsConnected() && OnReconnect) OnReconnect(this);
  SyncConnectedFlag();
  if (!FConnected) throw EJ3Exception(RU("#EПодключение не установлено"));
}

Variant TJ3Session::GetAppServer() {
  CheckConnected();
  // FConnection cannot be null here: CheckConnected lowers the flag for a missing connection and
  // then raises.
  return FConnection->AppServer();
}

std::string TJ3Session::ConnectionInfoText() const {
  if (auto* socket = dynamic_cast<TSocketConnection*>(FConnection))
    return socket->Host() + " " + socket->Address() + " " + IntToStr(socket->Port());
  if (auto* dcom = dynamic_cast<TDCOMConnection*>(FConnection))
    return "dcom " + dcom->ComputerName();
  if (auto* web = dynamic_cast<TWebConnection*>(FConnection))
    return "web " + web->URL() + " proxy " + web->Proxy();
  return std::string();
}

// Kept for connections made later and passed on at once to an open socket connection.
void TJ3Session::SetUseAntiFreeze(bool Value) {
  FUseAntiFreeze = Value;
  if (auto* socket = dynamic_cast<TJ3SocketConnection*>(FConnection))
    socket->SetUseAntiFreeze(Value);
}

bool TJ3Session::ConnectionKeyed() const {
  if (auto* socket = dynamic_cast<TJ3SocketConnection*>(FConnection)) return socket->Keyed();
  // The web connection talks HTTPS with a checked certificate only.
  return dynamic_cast<TWebConnection*>(FConnection) != nullptr;
}

void TJ3Session::RequireKeyedConnection() const {
  // Without a connection the call itself reports that.
  if (IsConnected() && !ConnectionKeyed() && !FParams->AllowUnencrypted)
    throw EJ3Exception(RU("#EВход по соединению без шифрования запрещён параметрами подключения."));
}

// ---------------------------------------------------------------------------
// Login

Variant TJ3Session::PreLoginStep(const Variant& Login, const Variant& ComputerName,
                                 const Variant& AppCode, bool WindowsMode,
                                 const std::string& AppId) {
  FAppCode = VarToStr(AppCode);
  FAppId = AppId;
  Variant loginValue;
  // A login given as an array takes the ordinary path even in Windows mode.
  if (!WindowsMode || VarIsArray(Login)) {
    FWindowsAuth = false;
    FLoginName = VarToStr(Login);
    loginValue = Login;
  } else {
    FWindowsAuth = true;
    FLoginName.clear();
    // Raises: there is no Windows user whose identifier could be sent.
    GetCurrentUserSid();
  }
  // Must stand before PreLogin, so that nothing of the login is sent over a connection that is
  // refused.
  RequireKeyedConnection();
  Variant appCodeValue =
      AppId.empty() ? Variant(FAppCode) : VarArrayOf({Variant(FAppCode), Variant(AppId)});
  return PreLogin(loginValue, ComputerName, appCodeValue);
}

Variant TJ3Session::LoginStep(const Variant& Login, const Variant& Response,
                              const Variant& ComputerName, const Variant& ProductVersion,
                              bool WindowsMode) {
  if (WindowsMode) GetCurrentUserSid();  // no Windows response can exist here
  RequireKeyedConnection();
  FLoginName = VarToStr(Login);
  // The parameter Login hides the method of that name, hence this->.
  Variant reply = this->Login(Login, Response, ComputerName, ProductVersion);
  // Remembered only after the server has accepted the login; a refused one leaves the stored user
  // as it was.
  FParams->UserName = VarToStr(Login);
  FParams->WindowsUser = WindowsMode;

  // Sends the whole day without the time of day: 45000.75 becomes 45000.
  GetInfo("SET_WORKDATE", Variant(static_cast<int32_t>(std::trunc(WorkDate()))));

  // Cleared first, so a reply that is no array grants none of the three.
  FIsSuperAdmin = FIsSuperUser = FIsAuditor = false;
  if (VarIsArray(reply) && VarArrayDimCount(reply) == 1) {
    const int32_t high = VarArrayHighBound(reply, 1);
    FIsSuperAdmin = IsOne(Element(reply, 1));
    // Shorter replies are allowed: with elements 0 to 3 the super user flag is read and the
    // auditor flag stays false.
    if (high >= 3) FIsSuperUser = IsOne(Element(reply, 3));
    if (high >= 4) FIsAuditor = IsOne(Element(reply, 4));
  }
  FReadOnlyRead = false;
  try {
    // A failing query counts as false and does not undo the login that has already succeeded.
    FIsMF = ViewExists("DEF_VARS_V");
  } catch (const std::exception&) {
    FIsMF = false;
  }
  return reply;
}
