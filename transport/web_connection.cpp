/*
 * Splits an https URL into host, port and path and exchanges data blocks with that place through
 * libcurl. TWebConnection holds the settings and makes a TWebTransport, which keeps a reference to
 * it and reads the settings again at each send. The whole exchange happens inside SendBlock:
 * curl's callbacks gather the body and the reason text in the transport's fields, and ReceiveBlock
 * then only judges and unpacks what they left. The order is therefore SetConnected(true),
 * SendBlock, ReceiveBlock.
 */
#include "transport/web_connection.h"

#include <curl/curl.h>

#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "transport/block_format.h"
#include "transport/key_agreement.h"

namespace {

// C++ runs the initializer of a local static once, even when several threads arrive together, so
// later calls do not repeat curl_global_init.
void InitCurl() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

// One HTTPS session: a curl handle with the connection's settings. Every
// SendBlock is one POST; ReceiveBlock reads its response.
class TWebTransport : public ITransport {
 public:
  TWebTransport(const TWebConnection& c) : FC(c) {}
  ~TWebTransport() override { SetConnected(false); }

  bool Connected() override { return FCurl != nullptr; }

  // Opening only creates the curl handle; the network is first touched by curl_easy_perform in
  // SendBlock, so an unreachable host shows up there and not here.
  void SetConnected(bool value) override {
    if (value == Connected()) return;
    if (!value) {
      curl_easy_cleanup(FCurl);
      FCurl = nullptr;
      return;
    }
    InitCurl();
    FCurl = curl_easy_init();
    if (!FCurl) throw EOutOfResources("Cannot start an HTTP session");
  }

  intptr_t SendBlock(const std::shared_ptr<IDataBlock>& block) override {
    if (!FCurl) throw Exception("The HTTP connection is not open");
    CURL* h = FCurl;
    // The reset drops the options of the previous request but keeps curl's live connections, so
    // the next POST can reuse an open one. Every option has to be set again below.
    curl_easy_reset(h);
    FBody.clear();
    FStatusText.clear();
    FStatus = 0;
    FTooLarge = false;
    std::string url = "https://" + AnsiToUtf8(FC.URLHost()) + ":" + std::to_string(FC.URLPort()) +
                      AnsiToUtf8(FC.URLPath());
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A redirect is not followed; its 3xx status reaches ReceiveBlock, which raises it as an
    // error.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    if (!FC.CAFile().empty()) curl_easy_setopt(h, CURLOPT_CAINFO, FC.CAFile().c_str());
    std::string agent = AnsiToUtf8(FC.Agent());
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    std::string user = AnsiToUtf8(FC.UserName()), password = AnsiToUtf8(FC.Password());
    if (!user.empty()) {
      curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
      curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
    }
    std::string proxy = AnsiToUtf8(FC.Proxy()), bypass = AnsiToUtf8(FC.ProxyByPass());
    // No proxy set: none, whatever the environment says.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    if (!bypass.empty()) curl_easy_setopt(h, CURLOPT_NOPROXY, bypass.c_str());
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
    headers = curl_slist_append(headers, "Accept: application/octet-stream");
    // A header name without a value removes the header. Without this, curl may send "Expect:
    // 100-continue" with larger bodies and wait for the server's go-ahead.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // curl keeps this pointer without copying the bytes, so the block must stay alive and
    // unchanged until curl_easy_perform returns. The length covers header and payload together.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, block->Buffer());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                     curl_off_t(block->PayloadSize()) + block->HeaderSize());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TWebTransport::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TWebTransport::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    CURLcode rc = curl_easy_perform(h);
    curl_slist_free_all(headers);
    // Tested before rc, because a refusal in OnBody also makes curl fail, and its general write
    // error would hide the real cause.
    if (FTooLarge) RaiseInvalidDataPacket();
    if (rc != CURLE_OK) {
      std::string text = error[0] ? error : curl_easy_strerror(rc);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      throw Exception(Utf8ToAnsi(text));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    FStatus = int(status);
    return ++FRequests;
  }

  std::shared_ptr<IDataBlock> ReceiveBlock(bool, intptr_t) override {
    // Status 300 and above raises the reason text, cut to 4096 characters, with the code:
    // "Internal Server Error (500)".
    if (FStatus >= 300) {
      std::string text = FStatusText.substr(0, 4096);
      throw Exception(text + " (" + std::to_string(FStatus) + ")");
    }
    // An empty body gives a null block. A second call after a successful one ends here too, since
    // FBody is cleared once unpacked.
    if (FBody.empty()) return nullptr;
    if (FBody.size() < size_t(block::kHeaderSize)) RaiseInvalidDataPacket();
    auto result = TDataBlock::Create();
    int32_t declared = result->LoadFrom(FBody.data(), int64_t(FBody.size()), false);
    if (declared != result->PayloadSize()) RaiseInvalidDataPacket();
    FBody.clear();
    return result;
  }

 private:
  // curl may deliver the body in many pieces, so the limit is tested against the running total.
  // Returning a count other than n makes curl abort the transfer.
  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<TWebTransport*>(self);
    size_t n = size * count;
    // Refused before it is kept: an answer larger than a block may be.
    if (t->FBody.size() + n > size_t(t->FC.MaxPayloadSize()) + block::kHeaderSize) {
      t->FTooLarge = true;
      return 0;
    }
    t->FBody.append(data, n);
    return n;
  }

  // The status line's reason text ("HTTP/1.1 500 Internal Server Error").
  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<TWebTransport*>(self);
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
      // For "HTTP/1.1 500 Internal Server Error" the spaces are at 8 and 12, so the reason starts
      // at 13. With several status lines, such as an interim 100, the last one wins.
      size_t a = line.find(' ');
      size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
      std::string reason = b == std::string::npos ? "" : line.substr(b + 1);
      while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
      t->FStatusText = Utf8ToAnsi(reason);
    }
    return size * count;
  }

  // A reference, not a copy: the connection must outlive its transport.
  const TWebConnection& FC;
  CURL* FCurl = nullptr;
  std::string FBody, FStatusText;
  int FStatus = 0;
  bool FTooLarge = false;
  intptr_t FRequests = 0;
};

}  // namespace

TWebConnection::TWebConnection(TComponent* AOwner)
    : TStreamedConnection(AOwner), FAgent("Zarvo"), FMaxPayloadSize(block::kMaxPayloadSize) {
  // An answer travels only as the response to a POST, so the server cannot start a call of its
  // own.
  SetSupportCallbacks(false);
}

TWebConnection::~TWebConnection() {
  try {
    SetConnected(false);
  } catch (...) {
    // The session is closed by the base either way.
  }
}

void TWebConnection::SetURL(const std::string& value) {
  SetConnected(false);
  if (value == FURL) return;
  if (value.empty()) {
    FURL.clear();
    FURLHost.clear();
    FURLPath.clear();
    FURLPort = 0;
    return;
  }
  size_t sep = value.find("://");
  std::string scheme = sep == std::string::npos ? "" : LowerCase(value.substr(0, sep));
  if (scheme == "http")
    throw EInvalidOperation("Plain HTTP is not allowed: the URL must begin with https://");
  if (scheme != "https")
    throw EInvalidOperation("Invalid URL \"" + value +
                            "\": it must have the form https://host[:port]/path");
  std::string rest = value.substr(sep + 3);
  // "srv:8443/app" gives authority "srv:8443" and path "/app"; without a slash the authority is
  // the whole rest and the path "/".
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  if (authority.find('@') != std::string::npos)
    throw EInvalidOperation("Invalid URL \"" + value + "\": set UserName and Password instead");
  std::string host = authority;
  int port = 443;
  size_t colon = authority.rfind(':');
  // The last colon starts a port only if no ']' follows it. A colon inside a bracketed IPv6 host
  // stays part of the host, and the port remains 443.
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    host = authority.substr(0, colon);
    std::string p = authority.substr(colon + 1);
    if (!TryReadDecimal(p, port) || port < 1 || port > 65535)
      throw EInvalidOperation("Invalid port in URL \"" + value + "\"");
  }
  if (host.empty()) throw EInvalidOperation("Invalid URL \"" + value + "\": no host");
  // The cast keeps bytes from 0x80 up from counting as negative where char is signed; only spaces
  // and control characters are refused.
  for (char c : value)
    if (uint8_t(c) <= ' ') throw EInvalidOperation("Invalid URL \"" + value + "\"");
  // The fields change only after every check has passed, so a rejected URL leaves the previous one
  // in place, though already disconnected.
  FURL = value;
  FURLHost = host;
  FURLPort = port;
  FURLPath = path;
}

std::shared_ptr<ITransport> TWebConnection::MakeTransport() {
  if (FURLHost.empty()) throw EInvalidOperation("URL required");
  return std::make_shared<TWebTransport>(*this);
}

void TWebConnection::KeyTransport(std::string& serverKey) { WipeText(serverKey); }

void TDCOMConnection::DoConnect() {
  throw ENotSupportedException("DCOM connections are not supported on this system");
}
