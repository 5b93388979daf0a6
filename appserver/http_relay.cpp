/*
 * Makes HTTP requests for a logged-in client and returns the outcome as a variant array. The
 * registered handler checks the login and the answer switch, then passes the call to Request for
 * the settings form or to GetPost for the shorter forms. Both take their arguments apart first and
 * send only after RequireLoopback has accepted the target and a given proxy.
 */
#include "appserver/http_relay.h"

#include "appserver/info_methods.h"
#include "appserver/login_methods.h"
#include "appserver/server_session.h"
#include "appserver/session_methods.h"
#include "appserver/session_services.h"
#include "appserver/sqlite_types.h"
#include "foundation/http_get_post.h"
#include "foundation/http_request.h"
#include "platform/strfunc.h"
#include "platform/variant_array.h"
#include "platform/version.h"

namespace {

// A missing argument reads as an empty variant, which Text turns into an empty string, so short
// calls need no separate check here.
Variant Arg(TServerCall& call, size_t i) {
  return i < call.Args.size() ? VarDeref(call.Args[i]) : Variant();
}
std::string Text(const Variant& v) { return VarIsNull(v) || VarIsEmpty(v) ? "" : VarToStr(v); }

// The host of "scheme://host:port/path", "host:port/path" or "host:port".
std::string HostOf(const std::string& address) {
  std::string rest = address;
  size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  // The path goes first, so that an @ or a colon inside it cannot be mistaken for part of the
  // host.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  size_t at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  // A bracketed IPv6 address has colons of its own and must be handled before the cut at the port:
  // "[::1]:8080" gives "::1".
  if (!rest.empty() && rest[0] == '[') return rest.substr(1, rest.find(']') - 1);
  return rest.substr(0, rest.find(':'));
}

void RequireLoopback(const std::string& address) {
  std::string host = LowerCase(HostOf(address));
  if (host == "127.0.0.1" || host == "localhost" || host == "::1") return;
  throw EServerDataError("HTTP relay: this server reaches loopback hosts only, not \"" +
                         HostOf(address) + "\"");
}

// Counts i from 0 whatever the array's lower bound: with bounds 1 to 3, i = 2 reads index 3 and i
// = 3 is refused. Something that is no array is refused too.
Variant Element(const Variant& a, int32_t i) {
  if (!VarIsArray(a) || i > VarArrayHighBound(a, 1) - VarArrayLowBound(a, 1))
    throw EServerDataError("HTTPREQUEST: the request's settings are incomplete");
  return VarArrayGet(a, {VarArrayLowBound(a, 1) + i});
}

// The two forms place their arguments differently. With proxyForm the caller's isPost stands and
// the proxy is required, since an empty one fails the loopback check. Otherwise isPost is
// overwritten from the first parameter, where "2" posts and other values get, and the proxy fields
// stay empty.
Variant GetPost(TServerCall& call, bool proxyForm, bool isPost) {
  std::string url, body, proxy, user, password;
  if (proxyForm) {
    url = Text(Arg(call, 1));
    body = Text(Arg(call, 2));
    Variant p3 = Arg(call, 3);
    proxy = Text(Element(p3, 0));
    user = Text(Element(p3, 1));
    password = Text(Element(p3, 2));
    RequireLoopback(proxy);
  } else {
    isPost = Text(Arg(call, 1)) == "2";
    url = Text(Arg(call, 2));
    body = Text(Arg(call, 3));
  }
  RequireLoopback(url);
  std::string response;
  Integer status = HTTPGetPost(isPost, url, body, response, ZARVO_VERSION_TEXT,
                               LoggedInUser(call.Session).Login, ConnectionAppCode(call.Session),
                               proxy, user, password);
  return VarArrayOf({Variant(int32_t(status)), Variant(response)});
}

// Reads the settings by fixed position, so the indexes must match the order in which the client
// packs them. Element 0 of the settings and of the nested SSL array is not read.
Variant Request(TServerCall& call) {
  Variant settings = Arg(call, 2);
  THTTPRequest request(nullptr);
  request.ContentType = Text(Element(settings, 1));
  request.Headers()->SetText(Text(Element(settings, 2)));
  request.LoginName = Text(Element(settings, 3));
  request.LoginPassword = Text(Element(settings, 4));
  request.Protocol = Text(Element(settings, 5));
  request.ProxyLogin = Text(Element(settings, 6));
  request.ProxyPassword = Text(Element(settings, 7));
  request.ProxyPort = Element(settings, 8).AsInteger();
  request.ProxyServer = Text(Element(settings, 9));
  Variant ssl = Element(settings, 10);
  TSSLOptions* options = request.SSLOptions();
  options->RootCertFile = Text(Element(ssl, 1));
  options->CertFile = Text(Element(ssl, 2));
  options->KeyFile = Text(Element(ssl, 3));
  options->DHParamsFile = Text(Element(ssl, 4));
  int method = Element(ssl, 5).AsInteger();
  // The number comes from the client, so its range is checked before the cast to the enumeration.
  if (method < sslvSSLv2 || method > sslvTLSv1_2)
    throw EServerDataError("HTTPREQUEST: unknown TLS version " + std::to_string(method));
  options->Method = static_cast<TSSLVersion>(method);
  options->Password = Text(Element(ssl, 6));
  options->VerifyDirs = Text(Element(ssl, 7));
  request.Timeout = Element(settings, 11).AsInteger();
  request.Url = Text(Element(settings, 12));
  request.UseSSL = Element(settings, 13).AsBoolean();
  request.Charset = Text(Element(settings, 14));
  RequireLoopback(request.Url);
  // An empty proxy means a direct request and has no host to check; a given one must be loopback
  // as well, since it is the host really contacted.
  if (!request.ProxyServer.empty()) RequireLoopback(request.ProxyServer);
  Variant data = Arg(call, 1);
  request.Send(VarIsNull(data) || VarIsEmpty(data) ? std::u16string() : data.AsWideString());
  return VarArrayOf({Variant(request.Response), Variant(int32_t(request.ResponseCode)),
                     Variant(request.ResponseText)});
}

}  // namespace

void RegisterHttpRelayCommands(TServerMethodTable& table) {
  const TInfoHandler relay = [](TServerCall& call, const TInfoRest&) -> Variant {
    const std::string& word = CommandWord(call);
    if (!IsLoggedIn(call.Session)) throw EServerDataError(NotLoggedInText());
    const std::string broken = ServerSwitch(call.Session, "HTTP_RELAY_ANSWER");
    // NULL has to be tested first, or it would go out as an ordinary text like the other switch
    // values.
    if (broken == "NULL") return Variant::Null();
    if (!broken.empty()) return Variant(broken);
    if (word == "HTTPREQUEST") return Request(call);
    // The last argument matters only for the two proxy words; for HTTPGETPOSTSP, GetPost works out
    // the method itself.
    return GetPost(call, word != "HTTPGETPOSTSP", word == "HTTPGETPOSTSPPROXY_P");
  };
  AddInfoWords(table,
               {{"HTTPGETPOSTSP", relay},
                {"HTTPGETPOSTSPPROXY_G", relay},
                {"HTTPGETPOSTSPPROXY_P", relay},
                {"HTTPREQUEST", relay}},
               [](TServerCall& call) -> Variant {
                 throw EServerDataError("Unknown information command: " + CommandWord(call));
               });
}
