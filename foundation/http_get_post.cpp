/*
 * Builds one HTTP/1.1 request as text, sends it over a fresh TCP connection and collects the
 * answer until the other side closes. HTTPGetPost splits the address, picks the server or the
 * proxy as the connection target, writes the headers, then polls in short slices and finally cuts
 * status and body from the collected bytes. TSocket owns the connected descriptor and closes it
 * also when an exception leaves the function. The idle limit is shared by the whole process and
 * atomic, so a change also reaches requests already waiting.
 */
#include "foundation/http_get_post.h"

#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "foundation/base64.h"
#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"

namespace {

std::atomic<Integer> gIdleLimit{30000};
// 67,108,864 bytes, counted over the status line, headers and body together.
constexpr size_t kMaxAnswer = 64u << 20;

class TSocket {
 public:
  ~TSocket() {
    if (FFd >= 0) close(FFd);
  }
  // Connects to host:port; raises with the resolver's or the system's text.
  void Connect(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) throw EOSError("Cannot resolve host " + host + ": " + gai_strerror(rc), rc);
    // Each failed attempt overwrites this, so the error raised is that of the last address tried.
    int error = ECONNREFUSED;
    for (addrinfo* a = found; a; a = a->ai_next) {
      int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) {
        error = errno;
        continue;
      }
      if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
        // From here the destructor closes the descriptor; those of failed attempts never reach FFd
        // and are closed in the loop.
        FFd = fd;
        break;
      }
      error = errno;
      close(fd);
    }
    freeaddrinfo(found);
    if (FFd < 0) RaiseLastOSError(error);
  }
  int Fd() const { return FFd; }

 private:
  int FFd = -1;
};

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// "host:port" -> host and port; a port that is no number (or none) is 80.
void SplitHostPort(const std::string& hostPart, std::string& host, int& port) {
  size_t colon = hostPart.find(':');
  port = 80;
  host = hostPart;
  if (colon == std::string::npos) return;
  host = hostPart.substr(0, colon);
  int n = StrToIntDef(hostPart.substr(colon + 1), -1);
  // "srv:8080" gives 8080, while "srv:abc" and "srv:70000" keep port 80.
  if (n > 0 && n <= 65535) port = n;
}

}  // namespace

Integer HTTPGetPostIdleLimit() { return gIdleLimit; }
void SetHTTPGetPostIdleLimit(Integer Milliseconds) { gIdleLimit = Milliseconds; }

Integer HTTPGetPost(bool IsPost, const std::string& URL, const std::string& Body,
                    std::string& Response, const std::string& ProductVersion,
                    const std::string& LoginName, const std::string& AppCode,
                    const std::string& Proxy, const std::string& ProxyUser,
                    const std::string& ProxyPassword) {
  Integer status = 500;
  Response.clear();
  // A line break would let the address or the names write headers of their
  // own; any other scheme would go out in clear to a host of that name.
  if (HasLineBreak(URL) || HasLineBreak(LoginName) || HasLineBreak(AppCode) ||
      HasLineBreak(ProductVersion) || HasLineBreak(Proxy))
    throw Exception("HTTPGetPost: line breaks are not allowed in the address or the names");
  std::string rest = URL;
  // An address without a scheme is accepted as http. The test below looks for "://" anywhere, so a
  // schemeless address with one in its query is refused too.
  if (UpperCase(rest.substr(0, 7)) == "HTTP://")
    rest = rest.substr(7);
  else if (rest.find("://") != std::string::npos)
    throw Exception("HTTPGetPost: only http:// addresses are supported: " + URL);
  size_t slash = rest.find('/');
  const std::string hostPart = rest.substr(0, slash);
  const std::string path = slash == std::string::npos ? "" : rest.substr(slash + 1);
  std::string host;
  int port;
  SplitHostPort(hostPart, host, port);
  if (host.empty()) throw Exception("HTTPGetPost: the address names no host: " + URL);

  std::string connectHost = host;
  int connectPort = port;
  if (!Proxy.empty()) SplitHostPort(Proxy, connectHost, connectPort);

  const std::string verb = IsPost ? "POST " : "GET ";
  std::string request;
  // A proxy has to be told the target, so it gets the absolute address with the port, even port
  // 80; a server gets only the path.
  if (Proxy.empty())
    request = verb + "/" + path + " HTTP/1.1\r\n";
  else
    request = verb + "http://" + host + ":" + std::to_string(port) + "/" + path + " HTTP/1.1\r\n";
  request += "Host: " + hostPart + "\r\n";
  request += "Content-Type: text/html\r\n";
  request += "Accept: text/html, */*\r\n";
  request += "User-Agent: Mozilla/3.0 (compatible; KalvornZarvo/" + ProductVersion +
             ") ZarvoUser/" + LoginName + "; Appl/" + AppCode + ";\r\n";
  if (IsPost) {
    request += "Content-Type: text/binary\r\n";
    // Tied to the CR LF appended after the body below: a body of 10 bytes is announced as 12.
    request += "Content-Length: " + std::to_string(Body.size() + 2) + "\r\n";
  }
  if (!Proxy.empty()) {
    request += "Cache-Control: no-cache\r\n";
    request += "Proxy-Authorization: Basic " + EncodeBase64(ProxyUser + ":" + ProxyPassword) + "\r\n";
    request += "Proxy-Connection: Keep-Alive\r\n";
  } else {
    request += "Connection: Close\r\n";
  }
  request += "\r\n";
  if (IsPost) request += Body + "\r\n";

  TSocket socket;
  socket.Connect(connectHost, connectPort);
  // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a SIGPIPE,
  // which by default ends the process. A partial send is not continued but raised as an error.
  ssize_t sent = send(socket.Fd(), request.data(), request.size(), MSG_NOSIGNAL);
  if (sent != static_cast<ssize_t>(request.size())) throw Exception("SendBuf failed");

  std::string answer;
  Integer waited = 0;
  char buffer[16384];
  for (;;) {
    pollfd p{socket.Fd(), POLLIN, 0};
    int ready = poll(&p, 1, 50);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      waited += 50;
      // With the limit at 30000 the 601st empty slice raises the error, after about 30 seconds.
      // Received data sets the count back to 0, so silence is limited and not the total time.
      if (waited > gIdleLimit) throw Exception("HTTPGetPost Timeout expired");
      continue;
    }
    ssize_t n = recv(socket.Fd(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // closed by the server (or reset)
    answer.append(buffer, static_cast<size_t>(n));
    if (answer.size() > kMaxAnswer) throw Exception("HTTPGetPost: the answer exceeds 64 MB");
    waited = 0;
  }

  size_t end = answer.find("\r\n\r\n");
  // The headers never ended, so Response stays empty.
  if (end == std::string::npos) return 500;
  std::string statusLine = answer.substr(0, answer.find('\r'));
  size_t blank1 = statusLine.find(' ');
  size_t blank2 = blank1 == std::string::npos ? std::string::npos : statusLine.find(' ', blank1 + 1);
  // In "HTTP/1.1 404 Not Found" the blanks are at 8 and 12, which cuts out "404". Without a second
  // blank the initial 500 stays, though the body is still returned.
  if (blank2 != std::string::npos)
    status = StrToIntDef(statusLine.substr(blank1 + 1, blank2 - blank1 - 1), 500);
  Response = answer.substr(end + 4);
  return status;
}
