/*
 * Wraps one blocking TCP socket, with a read-ahead buffer in front of recv. Connect resolves the
 * host and keeps the first address that answers; reads then take buffered bytes before asking the
 * system for more, while writes go straight out. End of stream shows as a short count, other
 * failures as ESocketConnectionError.
 */
#include "transport/tcp_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/text.h"

std::string SocketErrorText(int errorCode) {
  char buf[256];
  // The GNU form returns the text, which may or may not be buf.
  const char* text = strerror_r(errorCode, buf, sizeof buf);
  return Utf8ToAnsi(std::string(text) + " (" + std::to_string(errorCode) + ")");
}

TTcpSocket::~TTcpSocket() { Close(); }

void TTcpSocket::Connect(const std::string& host, int port) {
  // Runs before the port check, so even a refused port number ends the connection that was open.
  Close();
  if (port < 1 || port > 65535)
    throw ESocketConnectionError("Invalid port number: " + std::to_string(port));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(AnsiToUtf8(host).c_str(), service.c_str(), &hints, &found);
  if (rc != 0)
    throw ESocketConnectionError("Cannot resolve host \"" + host + "\": " +
                                 Utf8ToAnsi(gai_strerror(rc)));
  int lastError = 0;
  // Tries the resolved addresses in order. Close left FFd at -1, so a negative FFd after the loop
  // means that none connected, and lastError holds the last failure.
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    int r;
    do r = connect(fd, ai->ai_addr, ai->ai_addrlen);
    while (r < 0 && errno == EINTR);
    if (r == 0) {
      // Blocks are small and answer-bound: send them at once.
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      FFd = fd;
      break;
    }
    lastError = errno;
    ::close(fd);
  }
  freeaddrinfo(found);
  if (FFd < 0)
    throw ESocketConnectionError("Cannot connect to " + host + ":" + std::to_string(port) + ": " +
                                 SocketErrorText(lastError));
}

void TTcpSocket::SetReadTimeout(int timeoutMs) { FReadTimeoutMs = timeoutMs > 0 ? timeoutMs : 0; }

void TTcpSocket::Close() {
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
  // Bytes left from this connection must not be read as the start of the next one.
  FAheadAt = FAheadEnd = 0;
}

void TTcpSocket::Shutdown() {
  if (FFd >= 0) ::shutdown(FFd, SHUT_RDWR);
}

bool TTcpSocket::WaitReadable(int timeoutMs) {
  if (FFd < 0) throw ESocketConnectionError("Socket is not connected");
  // poll sees only what the system still holds, so without this test it could wait for data
  // already in the buffer.
  if (Buffered() > 0) return true;
  pollfd p{FFd, POLLIN, 0};
  for (;;) {
    int r = poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (r > 0) return true;  // data, end of stream or an error: the read tells which
    if (r == 0) return false;
    if (errno != EINTR) throw ESocketConnectionError(SocketErrorText(errno));
  }
}

size_t TTcpSocket::ReadSome(void* buffer, size_t count) {
  if (FFd < 0) throw ESocketConnectionError("Socket is not connected");
  if (count == 0) return 0;
  if (Buffered() == 0) {
    // Large requests are received straight into the caller's memory, sparing a copy. Small ones
    // fill the buffer: if 4 bytes are asked for and 100 arrive, 96 stay for later reads.
    const bool direct = count >= kReadAhead;
    if (!direct && FAhead.empty()) FAhead.resize(kReadAhead);
    for (;;) {
      const ssize_t n = direct ? ::recv(FFd, buffer, count, 0) : ::recv(FFd, FAhead.data(), FAhead.size(), 0);
      if (n > 0) {
        if (direct) return size_t(n);
        FAheadAt = 0;
        FAheadEnd = size_t(n);
        break;
      }
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      if (errno == ECONNRESET) return 0;  // the peer dropped the connection: the same as its end
      throw ESocketConnectionError(SocketErrorText(errno));
    }
  }
  const size_t n = std::min(count, Buffered());
  std::memcpy(buffer, FAhead.data() + FAheadAt, n);
  FAheadAt += n;
  return n;
}

size_t TTcpSocket::ReadFullySlow(void* buffer, size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    // The limit covers each wait, not the whole read: at 5000 ms, parts arriving 4 seconds apart
    // never time out.
    if (FReadTimeoutMs > 0 && !WaitReadable(FReadTimeoutMs))
      throw ESocketConnectionError(kAnswerTimedOutText);
    const size_t n = ReadSome(p + done, count - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

void TTcpSocket::WriteAll(const void* buffer, size_t count) {
  if (FFd < 0) throw ESocketConnectionError("Socket is not connected");
  auto* p = static_cast<const uint8_t*>(buffer);
  // send may take only part: of 1000 bytes with 600 accepted, p moves on 600 and 400 remain for
  // the next round.
  while (count > 0) {
    // MSG_NOSIGNAL: a peer that has gone is an error here, not a signal.
    ssize_t n = ::send(FFd, p, count, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ESocketConnectionError("Error writing to socket: " + SocketErrorText(errno));
    }
    p += n;
    count -= size_t(n);
  }
}
