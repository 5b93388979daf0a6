/*
 * Runs GET, POST, PUT and DELETE through libcurl and leaves the outcome in a component's fields.
 * Send and SendStream start with Begin, which settles the method and clears the old response and
 * code; they then prepare the body and pass it to Run, which sets up a curl handle, performs the
 * transfer and stores the status. For a status outside 2xx Run itself keeps the answer's text and
 * fires OnError, while on success the callers place the answer and fire OnSuccess. HTTPSend wraps
 * this in one call, and two converters turn settings into variant arrays.
 */
#include "foundation/http_request.h"

#include "foundation/curl_session.h"
#include "foundation/http_defaults.h"
#include "platform/exceptions.h"
#include "platform/os.h"
#include "platform/strfunc.h"
#include "platform/sysutils.h"
#include "platform/text.h"
#include "platform/variant_array.h"

void TSSLOptions::Assign(TPersistent* Source) {
  auto* other = dynamic_cast<TSSLOptions*>(Source);
  // The cast gives null for a null source or one of another class, and the base class then decides
  // what happens.
  if (!other) return TPersistent::Assign(Source);
  CertFile = other->CertFile;
  RootCertFile = other->RootCertFile;
  VerifyDirs = other->VerifyDirs;
  DHParamsFile = other->DHParamsFile;
  KeyFile = other->KeyFile;
  Method = other->Method;
}

// The default time-out is copied here, so a later change of it affects only requests created
// afterwards.
THTTPRequest::THTTPRequest(TComponent* AOwner)
    : TComponent(AOwner),
      Timeout(DefaultHTTPTimeout),
      FHeaders(new TStringList),
      FSSLOptions(new TSSLOptions) {}

THTTPRequest::~THTTPRequest() {
  delete FSSLOptions;
  delete FHeaders;
}

namespace {

const char* const kUserAgent = "Mozilla/3.0 (compatible; KalvornZarvo);";

// curl may deliver the body in many pieces without a closing zero, hence the append by length.
// Returning any other count than the one received would make curl abort the transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Keeps the last status line (a proxy's CONNECT answer comes first).
size_t CollectStatus(char* data, size_t size, size_t count, void* target) {
  std::string line(data, size * count);
  // Matches only at the start of the line, so a header that mentions "HTTP/" further on is passed
  // over.
  if (line.rfind("HTTP/", 0) == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    *static_cast<std::string*>(target) = line;
  }
  return size * count;
}

// Owns the header list for one transfer. curl uses the list without copying it, so the object must
// live until the transfer is over.
class TSList {
 public:
  ~TSList() { curl_slist_free_all(FList); }
  void Add(const std::string& line) {
    // On failure curl returns null and leaves the old list as it was; FList is replaced only after
    // the check, so the destructor can still free it.
    curl_slist* grown = curl_slist_append(FList, line.c_str());
    if (!grown) throw EOutOfMemory("Out of memory");
    FList = grown;
  }
  curl_slist* Get() const { return FList; }

 private:
  curl_slist* FList = nullptr;
};

void SetText(CURL* c, CURLoption option, const std::string& ansi) {
  std::string utf8 = AnsiToUtf8(ansi);
  curl_easy_setopt(c, option, utf8.c_str());  // curl keeps its own copy
}

// Reads from the stream's current position, not from its start, and holds all the bytes in memory.
std::string ReadRest(TStream* stream) {
  std::string bytes;
  char buffer[16384];
  for (;;) {
    Int64 n = stream->Read(buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

bool KnownMethod(const std::string& m) {
  return m == "GET" || m == "POST" || m == "PUT" || m == "DELETE";
}

std::string BodyType(const std::string& contentType, const std::string& charset) {
  // "text/xml" with "utf-8" gives "Content-Type: text/xml; charset=utf-8". When both are empty no
  // line is added, and curl sends its own default type for a POST.
  if (contentType.empty() && charset.empty()) return "";
  std::string header = "Content-Type: " + contentType;
  if (!charset.empty()) header += (contentType.empty() ? "" : "; ") + std::string("charset=") + charset;
  return header;
}

}  // namespace

// The body must be given for POST and PUT, where it is dereferenced, and is ignored for GET and
// DELETE. The result is true for a status from 200 to 299.
bool THTTPRequest::Run(const std::string& method, const std::string* body,
                       const std::string& contentType, std::string& answer) {
  TCurlHandle handle;
  handle.Prepare(AnsiToUtf8(Url));
  CURL* c = handle.Get();
  if (UseSSL) {
    long version = CURL_SSLVERSION_DEFAULT;
    switch (FSSLOptions->Method) {
      case sslvSSLv2:
      case sslvSSLv3:
        throw ENotSupportedException("SSL 2 and SSL 3 are not supported: choose TLS");
      case sslvSSLv23: version = CURL_SSLVERSION_DEFAULT; break;
      case sslvTLSv1: version = CURL_SSLVERSION_TLSv1_0; break;
      case sslvTLSv1_1: version = CURL_SSLVERSION_TLSv1_1; break;
      case sslvTLSv1_2: version = CURL_SSLVERSION_TLSv1_2; break;
    }
    curl_easy_setopt(c, CURLOPT_SSLVERSION, version);
    // curl copies string options during the call, so the temporary path may vanish afterwards. An
    // empty setting leaves curl's default in place.
    if (!FSSLOptions->RootCertFile.empty())
      curl_easy_setopt(c, CURLOPT_CAINFO, ToSysPath(FSSLOptions->RootCertFile).c_str());
    if (!FSSLOptions->VerifyDirs.empty())
      curl_easy_setopt(c, CURLOPT_CAPATH, ToSysPath(FSSLOptions->VerifyDirs).c_str());
    if (!FSSLOptions->CertFile.empty())
      curl_easy_setopt(c, CURLOPT_SSLCERT, ToSysPath(FSSLOptions->CertFile).c_str());
    if (!FSSLOptions->KeyFile.empty()) {
      curl_easy_setopt(c, CURLOPT_SSLKEY, ToSysPath(FSSLOptions->KeyFile).c_str());
      SetText(c, CURLOPT_KEYPASSWD, GetSSLPassword());
    }
  }
  // Limits only the connection phase, not the transfer; 0 leaves curl's own limit. The cast
  // matters because curl_easy_setopt is variadic and reads a long here.
  if (Timeout != 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Timeout));
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  if (!LoginName.empty()) {
    SetText(c, CURLOPT_USERNAME, LoginName);
    SetText(c, CURLOPT_PASSWORD, LoginPassword);
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
  if (!ProxyServer.empty()) {
    SetText(c, CURLOPT_PROXY, ProxyServer);
    // Port 0 leaves the port to the proxy text or to curl's default.
    if (ProxyPort != 0) curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(ProxyPort));
    SetText(c, CURLOPT_PROXYUSERNAME, ProxyLogin);
    SetText(c, CURLOPT_PROXYPASSWORD, ProxyPassword);
    curl_easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
  TSList headers;
  for (Integer i = 0; i < FHeaders->Count(); ++i) {
    std::string line = FHeaders->Strings(i);
    if (line.find_first_of("\r\n") != std::string::npos) continue;  // one line is one header
    if (!line.empty()) headers.Add(AnsiToUtf8(line));
  }
  if (!contentType.empty()) headers.Add(AnsiToUtf8(contentType));
  // A header name with nothing after the colon tells curl to leave out the header it would add by
  // itself.
  headers.Add("Expect:");  // the body goes at once, without waiting for "100 Continue"
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.Get());
  if (method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (method == "DELETE") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
  } else {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // Without an explicit size curl would measure the body up to its first zero byte, and raw
    // UTF-16 text holds many of them. The data is not copied either, so the caller's string must
    // stay unchanged until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    // PUT takes the POST path and only swaps the verb, so its body also comes from memory and
    // needs no read callback.
    if (method == "PUT") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
  }
  std::string status;
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, CollectStatus);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &status);
  handle.Perform();
  ResponseCode = static_cast<Integer>(handle.ResponseCode());
  ResponseText = Utf8ToAnsi(status);
  bool success = ResponseCode >= 200 && ResponseCode < 300;
  if (!success) {
    // This also happens for SendStream: the text of a failed request lands in Response and the
    // caller's stream gets nothing.
    Response = Utf8ToWide(answer);
    if (OnError) OnError(this);
  }
  return success;
}

std::string THTTPRequest::Begin(const std::string& AProtocol) {
  const std::string used = AProtocol.empty() ? Protocol : AProtocol;
  const std::string method = UpperCase(used);
  // Cleared before the method is checked, so even an unsupported one leaves no answer from an
  // earlier request.
  Response.clear();
  ResponseCode = 0;
  if (!KnownMethod(method)) throw Exception("Unsupported protocol '" + used + "'");
  return method;
}

bool THTTPRequest::Send(const std::u16string& Data, const std::string& AProtocol) {
  const std::string method = Begin(AProtocol);
  std::string answer;
  bool raw = false;
  bool ok;
  if (method == "POST" || method == "PUT") {
    std::string body;
    std::string type;
    if (EncodeData) {
      body = WideToUtf8(Data);
      type = BodyType(ContentType, "utf-8");
      // The count before adding is the index of the new line. It is removed after a normal return
      // and after an exception, so repeated sends don't pile up copies; an OnError handler, called
      // inside Run, still sees it.
      Integer before = FHeaders->Count();
      FHeaders->Add("Accept-Charset: utf-8");
      try {
        ok = Run(method, &body, type, answer);
      } catch (...) {
        FHeaders->Delete(before);
        throw;
      }
      FHeaders->Delete(before);
    } else {
      // The UTF-16 units go out as they lie in memory, two bytes each: 5 units make a body of 10
      // bytes.
      body.assign(reinterpret_cast<const char*>(Data.data()), Data.size() * 2);
      type = BodyType(ContentType, Charset);
      ok = Run(method, &body, type, answer);
      raw = true;
    }
  } else {
    ok = Run(method, nullptr, "", answer);
  }
  if (!ok) return false;
  // Only a POST or PUT with EncodeData off keeps the answer as bytes, leaving Response empty. A
  // GET is decoded from UTF-8 whatever EncodeData says, and a DELETE answer is dropped.
  if (raw)
    ResponseData = answer;
  else if (method != "DELETE")
    Response = Utf8ToWide(answer);
  if (OnSuccess) OnSuccess(this);
  return true;
}

bool THTTPRequest::SendStream(TStream* RequestStream, TStream* ResponseStream,
                              const std::string& AProtocol) {
  const std::string method = Begin(AProtocol);
  std::string answer;
  bool ok;
  if (method == "POST" || method == "PUT") {
    // Without a request stream a POST or PUT still goes out, with an empty body.
    std::string body = RequestStream ? ReadRest(RequestStream) : std::string();
    ok = Run(method, &body, BodyType(ContentType, Charset), answer);
  } else {
    ok = Run(method, nullptr, "", answer);
  }
  if (!ok) return false;
  // The answer is collected first and written in one piece after success, so a failed transfer
  // leaves no partial data in the stream.
  if (method != "DELETE" && ResponseStream && !answer.empty())
    ResponseStream->WriteBuffer(answer.data(), static_cast<Int64>(answer.size()));
  if (OnSuccess) OnSuccess(this);
  return true;
}

bool HTTPSend(const std::string& Url, const std::string& Protocol, const std::u16string& Data,
              std::u16string& Response, const std::string& ContentType, TStrings* Headers,
              const std::string& UserName, const std::string& Password,
              const std::string& ProxyHost, const std::string& ProxyPort,
              const std::string& ProxyUserName, const std::string& ProxyPassword) {
  THTTPRequest request(nullptr);
  request.Url = Url;
  request.ContentType = ContentType;
  if (Headers) request.SetHeaders(Headers);
  request.LoginName = UserName;
  request.LoginPassword = Password;
  request.ProxyServer = ProxyHost;
  // Text that is no number becomes 0, which Run treats as no port given.
  request.ProxyPort = StrToIntDef(ProxyPort, 0);
  request.ProxyLogin = ProxyUserName;
  request.ProxyPassword = ProxyPassword;
  bool result = request.Send(Data, Protocol);
  // Copied after a failed status too, so the caller gets the server's error text along with false.
  Response = request.Response;
  return result;
}

Variant SSLOptionsToVariant(TSSLOptions* Options) {
  // The values have no names, only positions, so a new order would change what each index holds.
  return VarArrayOf({Variant(uint8_t(1)), Options->RootCertFile, Options->CertFile,
                     Options->KeyFile, Options->DHParamsFile,
                     Variant(static_cast<uint8_t>(Options->Method)), Options->Password,
                     Options->VerifyDirs});
}

Variant HTTPRequestToVariant(THTTPRequest* Request) {
  std::string headers;
  // Each header ends with CR LF, the last one too: "A: 1" and "B: 2" become "A: 1\r\nB: 2\r\n".
  for (Integer i = 0; i < Request->Headers()->Count(); ++i)
    headers += Request->Headers()->Strings(i) + "\r\n";
  // The SSL options go in as a nested array, the eleventh value, and are included even when UseSSL
  // is off.
  return VarArrayOf({Variant(uint8_t(1)), Request->ContentType, headers, Request->LoginName,
                     Request->LoginPassword, Request->Protocol, Request->ProxyLogin,
                     Request->ProxyPassword, Variant(int32_t(Request->ProxyPort)),
                     Request->ProxyServer, SSLOptionsToVariant(Request->SSLOptions()),
                     Variant(int32_t(Request->Timeout)), Request->Url, Variant(Request->UseSSL),
                     Request->Charset});
}
