#pragma once
// How scripts reach the web from the client: file downloads on a worker
// thread, the web-service GET and POST made by the client itself, the same
// requests made by the application server on the client's behalf (for
// clients that cannot reach the host), and the HTTP request component sent
// locally or through the server.
//
// The session lies above this library: it registers, at start-up, the host
// through which these functions call its information command and read its
// application code and login name.
//
// Rules chosen where the plain description would do otherwise:
//   case                              | here                                 | not
//   a download answered 404 or any    | no file is written (a file there     | the error page written as
//     other status outside 2xx        |   stays as it was); the download     |   the file
//                                     |   reports failure                    |
#include <memory>
#include <string>

#include "foundation/core_classes.h"
#include "foundation/http_request.h"
#include "platform/persistent.h"
#include "platform/variant.h"

class IWebServiceHost {
 public:
  virtual ~IWebServiceHost() = default;
  // The session's information command; raises the session's errors.
  virtual Variant GetInfo(TObject* Session, const std::string& Command, const Variant& P1,
                          const Variant& P2, const Variant& P3) = 0;
  virtual std::string AppCode(TObject* Session) = 0;
  virtual std::string LoginName(TObject* Session) = 0;
};

// A null host unregisters; the functions then raise "No session is available
// for web-service calls".
void SetWebServiceHost(std::shared_ptr<IWebServiceHost> Host);

// GET and POST made by the client (HTTPGetPost) with the session's
// application code and login and the program's product version. The status.
Integer WebServiceHTTPGet(TObject* Session, const std::string& aURL, std::string& aResult,
                          const std::string& aProxy = "", const std::string& aProxyUser = "",
                          const std::string& aProxyPass = "");
Integer WebServiceHTTPPost(TObject* Session, const std::string& aURL, const std::string& aData,
                           std::string& aResult, const std::string& aProxy = "",
                           const std::string& aProxyUser = "", const std::string& aProxyPass = "");
// The same made by the application server: an answer [status, text] gives
// the status and aResult; any other answer 500, aResult unchanged.
Integer WebServiceHTTPOnServer(TObject* Session, bool IsPost, const std::string& Url,
                               const std::string& Data, std::string& Result,
                               const std::string& Proxy, const std::string& ProxyUser,
                               const std::string& ProxyPassword);
Integer WebServiceHTTPGetSP(TObject* Session, const std::string& aURL, std::string& aResult,
                            const std::string& aProxy = "", const std::string& aProxyUser = "",
                            const std::string& aProxyPass = "");
Integer WebServiceHTTPPostSP(TObject* Session, const std::string& aURL, const std::string& aData,
                             std::string& aResult, const std::string& aProxy = "",
                             const std::string& aProxyUser = "", const std::string& aProxyPass = "");

// Request's own Send without RunOnServer. With it, the server makes the
// request: an answer [response, code, text] fills Response, ResponseCode and
// ResponseText and gives true; any other answer gives false with
// ResponseCode 0 and, unless it is Null, the answer's text in ResponseText.
bool HTTPRequest(THTTPRequest* Request, const std::u16string& Data, TObject* Session,
                 bool RunOnServer = false);

// Downloads Url into FileName on its own thread; created suspended. The
// worker touches only the target file and the downloader's own fields;
// OnProgress runs on the main thread, inside ProcessMessages, after every
// block of up to 1024 bytes and once more at the end. Only a 2xx answer
// counts: the body goes to a temporary file beside the target, which
// replaces the target only when the whole body arrived.
class TFileDownloader : public ZarvoTypes::TThread {
  ZARVO_CLASS(TFileDownloader, ZarvoTypes::TThread)
  TFileDownloader(const std::string& AUrl, const std::string& AFileName);
  ~TFileDownloader() override;

  const std::string Url;
  const std::string FileName;
  TNotifyEvent OnProgress;
  bool Success() const { return FSuccess; }
  Integer ContentLength() const { return FContentLength; }
  Integer BytesRead() const { return FBytesRead; }

  // The longest pause in the data before the download gives up, in seconds.
  static constexpr long StallSeconds = 60;

 protected:
  void Execute() override;

 private:
  friend struct TDownloadSink;
  void Progress();

  std::atomic<bool> FSuccess{false};
  std::atomic<Integer> FContentLength{0};
  std::atomic<Integer> FBytesRead{0};
};

// Downloads the URL into the file and waits, processing the main thread's
// messages (so OnProgress runs on the calling, main, thread). Success.
bool GetInetFile(const std::string& FileURL, const std::string& FileName,
                 TNotifyEvent OnProgress = nullptr);
