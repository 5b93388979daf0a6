/*
 * Web requests leave here by two routes, and downloads run on a worker thread of their own. Client
 * calls add the login name and application code taken from the registered host, then go out
 * through HTTPGetPost; server calls pack the request into variants for the host's GetInfo and
 * unpack the array that comes back. A download flows from Execute through libcurl into
 * TDownloadSink, which checks the status, cuts the body into blocks and writes them to a temporary
 * file that is renamed over the target at the end. A host must be registered before either request
 * route is used, whereas downloads need none.
 */
#include "foundation/web_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>

#include "foundation/curl_session.h"
#include "foundation/file_utils.h"
#include "foundation/file_version_info.h"
#include "foundation/http_defaults.h"
#include "foundation/http_get_post.h"
#include "platform/exceptions.h"
#include "platform/os.h"
#include "platform/text.h"
#include "platform/variant_array.h"

namespace {

std::mutex gHostLock;
std::shared_ptr<IWebServiceHost> gHost;

// Hands out a copy of the shared pointer, so the lock is released before the host is called and a
// host replaced meanwhile lives until the running call ends.
std::shared_ptr<IWebServiceHost> Host() {
  std::lock_guard<std::mutex> guard(gHostLock);
  if (!gHost) throw Exception("No session is available for web-service calls");
  return gHost;
}

// Element i of a one-dimensional array answer.
Variant Item(const Variant& a, int32_t i) { return VarArrayGet(a, {VarArrayLowBound(a, 1) + i}); }
// The order of the tests matters: bounds are asked for only once the value is known to be a
// one-dimensional array. Bounds 0..1 give 1 - 0 + 1 = 2 elements.
bool ArrayOfAtLeast(const Variant& a, int32_t count) {
  return VarIsArray(a) && VarArrayDimCount(a) == 1 &&
         VarArrayHighBound(a, 1) - VarArrayLowBound(a, 1) + 1 >= count;
}

Integer ClientCall(TObject* Session, bool IsPost, const std::string& aURL, const std::string& aData,
                   std::string& aResult, const std::string& aProxy, const std::string& aProxyUser,
                   const std::string& aProxyPass) {
  auto host = Host();
  return HTTPGetPost(IsPost, aURL, aData, aResult, ProgramVersionInfo().ProductVersionNumberStr(),
                     host->LoginName(Session), host->AppCode(Session), aProxy, aProxyUser,
                     aProxyPass);
}

}  // namespace

void SetWebServiceHost(std::shared_ptr<IWebServiceHost> Host) {
  std::lock_guard<std::mutex> guard(gHostLock);
  gHost = std::move(Host);
}

Integer WebServiceHTTPGet(TObject* Session, const std::string& aURL, std::string& aResult,
                          const std::string& aProxy, const std::string& aProxyUser,
                          const std::string& aProxyPass) {
  return ClientCall(Session, false, aURL, "", aResult, aProxy, aProxyUser, aProxyPass);
}

Integer WebServiceHTTPPost(TObject* Session, const std::string& aURL, const std::string& aData,
                           std::string& aResult, const std::string& aProxy,
                           const std::string& aProxyUser, const std::string& aProxyPass) {
  return ClientCall(Session, true, aURL, aData, aResult, aProxy, aProxyUser, aProxyPass);
}

Integer WebServiceHTTPOnServer(TObject* Session, bool IsPost, const std::string& Url,
                               const std::string& Data, std::string& Result,
                               const std::string& Proxy, const std::string& ProxyUser,
                               const std::string& ProxyPassword) {
  auto host = Host();
  Variant answer;
  // GetInfo takes three parameters. Without a proxy the verb travels as the first one, "2" or "1";
  // with a proxy that slot is needed, so the verb moves into the command's suffix and the proxy
  // data share one array.
  if (Proxy.empty())
    answer = host->GetInfo(Session, "HTTPGETPOSTSP", Variant(IsPost ? "2" : "1"), Variant(Url),
                           Variant(Data));
  else
    answer = host->GetInfo(Session, std::string("HTTPGETPOSTSPPROXY_") + (IsPost ? "P" : "G"),
                           Variant(Url), Variant(Data),
                           VarArrayOf({Variant(Proxy), Variant(ProxyUser), Variant(ProxyPassword)}));
  if (!ArrayOfAtLeast(answer, 2)) return 500;
  Integer code;
  // The status is converted before Result is assigned, so an unusable status leaves Result as it
  // was.
  try {
    code = Item(answer, 0).AsInteger();
  } catch (const Exception&) {
    return 500;  // no status in it: like any other answer that is not [code, text]
  }
  Result = VarToStr(Item(answer, 1));
  return code;
}

Integer WebServiceHTTPGetSP(TObject* Session, const std::string& aURL, std::string& aResult,
                            const std::string& aProxy, const std::string& aProxyUser,
                            const std::string& aProxyPass) {
  return WebServiceHTTPOnServer(Session, false, aURL, "", aResult, aProxy, aProxyUser, aProxyPass);
}

Integer WebServiceHTTPPostSP(TObject* Session, const std::string& aURL, const std::string& aData,
                             std::string& aResult, const std::string& aProxy,
                             const std::string& aProxyUser, const std::string& aProxyPass) {
  return WebServiceHTTPOnServer(Session, true, aURL, aData, aResult, aProxy, aProxyUser,
                                aProxyPass);
}

bool HTTPRequest(THTTPRequest* Request, const std::u16string& Data, TObject* Session,
                 bool RunOnServer) {
  // The local route returns before Host() is reached, so it works with no host registered.
  if (!RunOnServer) return Request->Send(Data);
  Variant answer = Host()->GetInfo(Session, "HTTPREQUEST", Variant(Data),
                                   HTTPRequestToVariant(Request), Variant::Null());
  if (ArrayOfAtLeast(answer, 3)) {
    Request->Response = Item(answer, 0).AsWideString();
    Request->ResponseCode = Item(answer, 1).AsInteger();
    Request->ResponseText = VarToStr(Item(answer, 2));
    return true;
  }
  Request->ResponseCode = 0;
  if (!VarIsNull(answer)) Request->ResponseText = VarToStr(answer);
  return false;
}

// --- Downloads ---------------------------------------------------------------

// What the transfer writes into: the temporary file, the bytes not yet making
// a block of 1024, and the first failure of a progress handler.
struct TDownloadSink {
  TFileDownloader* Downloader = nullptr;
  CURL* Curl = nullptr;
  int Fd = -1;
  // Set at the first body data, so the status is examined once; Execute also reads it to learn
  // whether any body came.
  bool Checked = false;
  bool Failed = false;
  std::string Pending;
  // A C++ exception must not unwind through libcurl's C frames, so it is parked here until Perform
  // has returned.
  std::exception_ptr Error;

  // Accepts 200 to 299. A length that is unknown, zero or above INT32_MAX leaves FContentLength at
  // its earlier value.
  bool Accept() {
    long code = 0;
    curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || code >= 300) return false;
    curl_off_t length = -1;
    curl_easy_getinfo(Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0 && length <= INT32_MAX) Downloader->FContentLength = static_cast<Integer>(length);
    return true;
  }
  bool Block(const char* data, size_t size) {
    size_t off = 0;
    // write may take fewer bytes than asked, say 1000 of 1024, so the loop goes on with the other
    // 24; a call interrupted by a signal is repeated.
    while (off < size) {
      ssize_t n = write(Fd, data + off, size - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    Downloader->FBytesRead += static_cast<Integer>(size);
    try {
      Downloader->Progress();
    } catch (...) {
      Error = std::current_exception();
      return false;
    }
    return true;
  }
  // libcurl aborts the transfer when the returned count differs from what it delivered, which is
  // how the zero returns stop it. Deliveries of 1500 and then 700 bytes write one block and keep
  // 476, then write another from the 1176 and keep 152.
  static size_t Write(char* data, size_t size, size_t count, void* self) {
    auto* sink = static_cast<TDownloadSink*>(self);
    if (!sink->Checked) {
      sink->Checked = true;
      if (!sink->Accept()) {
        sink->Failed = true;
        return 0;  // not a 2xx answer: stop here
      }
    }
    sink->Pending.append(data, size * count);
    while (sink->Pending.size() >= 1024) {
      if (!sink->Block(sink->Pending.data(), 1024)) {
        sink->Failed = true;
        return 0;
      }
      sink->Pending.erase(0, 1024);
    }
    return size * count;
  }
};

TFileDownloader::TFileDownloader(const std::string& AUrl, const std::string& AFileName)
    : ZarvoTypes::TThread(true), Url(AUrl), FileName(AFileName) {}

// The worker uses this object's fields, so a started thread must finish before they are destroyed.
TFileDownloader::~TFileDownloader() {
  if (!Suspended()) WaitFor();
}

void TFileDownloader::Progress() {
  // OnProgress is tested on the worker thread, so assign it before Start.
  if (OnProgress) Synchronize([this] { OnProgress(this); });
}

void TFileDownloader::Execute() {
  FBytesRead = 0;
  FSuccess = false;
  // The waiting caller ends on a non-zero return value, whatever happens here.
  struct TDone {
    // Declared ahead of the other locals and so destroyed last: FSuccess is settled before the
    // return value is set, even on the early return.
    TFileDownloader* Self;
    ~TDone() { Self->SetReturnValue(1); }
  } done{this};
  const std::string target = ToSysPath(SystemPath(FileName));
  // Being in the target's directory keeps both names on one file system, which rename requires.
  // mkstemp replaces the X's in place.
  std::string temp = target + ".part-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return;
  // mkstemp makes the file private; the target keeps the mode it had, a new
  // one gets the usual rw-r--r--.
  struct stat existing {};
  fchmod(fd, stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644);
  bool ok = false;
  try {
    TCurlHandle handle;
    handle.Prepare(AnsiToUtf8(Url));
    CURL* c = handle.Get();
    curl_easy_setopt(c, CURLOPT_USERAGENT, "J3");
    // Gives up when the speed stays below 1 byte per second for StallSeconds, so a slow but moving
    // download is not cut off by this limit.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, StallSeconds);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, StallSeconds);
    TDownloadSink sink;
    sink.Downloader = this;
    sink.Curl = c;
    sink.Fd = fd;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, TDownloadSink::Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    try {
      handle.Perform();
    } catch (const Exception&) {
      // libcurl reports a stopped callback as a write error; the handler's own exception takes
      // precedence, and the outer catch turns either into a failed download.
      if (sink.Error) std::rethrow_exception(sink.Error);
      throw;
    }
    // An empty body never reached the sink: check the status now.
    if (!sink.Checked && !sink.Accept()) throw Exception("not a 2xx answer");
    // Writes the tail shorter than 1024. A 2500-byte body gives blocks of 1024, 1024 and 452,
    // hence four progress calls with the final one.
    if (!sink.Pending.empty() && !sink.Block(sink.Pending.data(), sink.Pending.size()))
      throw Exception("write failed");
    // An exception from the handler here still discards the file.
    Progress();  // the final, empty read
    // Data must reach the disk before the rename, or a crash could leave the target name on
    // incomplete content.
    ok = fsync(fd) == 0;
  } catch (...) {
    ok = false;
  }
  // close can report a delayed write error, so its result counts before the target is replaced.
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), target.c_str()) == 0) {
    FSuccess = true;
  } else {
    unlink(temp.c_str());
  }
}

bool GetInetFile(const std::string& FileURL, const std::string& FileName, TNotifyEvent OnProgress) {
  TFileDownloader downloader(FileURL, FileName);
  downloader.OnProgress = std::move(OnProgress);
  downloader.Start();
  // On the main thread WaitFor processes messages, which runs OnProgress.
  downloader.WaitFor();
  return downloader.Success();
}
