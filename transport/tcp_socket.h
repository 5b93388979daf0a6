#pragma once
// TTcpSocket: a blocking TCP stream socket over a POSIX descriptor. Reads and
// writes loop until the whole count has moved (or the peer has gone), writes
// never raise SIGPIPE, and waiting for data can be bounded. The client
// connects by host name or address; the server side adopts accepted sockets.
//
// Reads go through a buffer of kReadAhead bytes: one receive takes what has
// arrived, so a block that came in one piece (header and payload) costs one
// system call; a read of kReadAhead bytes or more goes straight to the
// caller's memory. Bytes read ahead count as data that can be read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/exceptions.h"

// Failures of the socket connection: connecting, reading, writing, waiting.
ZARVO_EXCEPTION(ESocketConnectionError, Exception)

class TTcpSocket {
 public:
  TTcpSocket() = default;
  // Takes over an open, connected descriptor.
  explicit TTcpSocket(int fd) : FFd(fd) {}
  ~TTcpSocket();
  TTcpSocket(const TTcpSocket&) = delete;
  TTcpSocket& operator=(const TTcpSocket&) = delete;

  // Resolves host (a name or a numeric address, IPv4 or IPv6) and connects to
  // the first address that answers. Raises ESocketConnectionError.
  void Connect(const std::string& host, int port);
  void Close();
  bool IsOpen() const { return FFd >= 0; }
  int Handle() const { return FFd; }

  // Waits until data (or the end of the stream) can be read: timeoutMs < 0
  // waits without limit, 0 only looks. False when the time ran out.
  bool WaitReadable(int timeoutMs);
  // Reads until count bytes have arrived or the stream ends; returns the
  // number read (less than count only at the end of the stream). Bytes
  // already read ahead are taken here, without a call.
  size_t ReadFully(void* buffer, size_t count) {
    if (count != 0 && count <= Buffered() && FFd >= 0) {
      std::memcpy(buffer, FAhead.data() + FAheadAt, count);
      FAheadAt += count;
      return count;
    }
    return ReadFullySlow(buffer, count);
  }
  // Reads at least one byte (waiting for it without limit) and at most
  // count; 0 at the end of the stream.
  size_t ReadSome(void* buffer, size_t count);
  // Bytes read ahead, not yet taken.
  size_t Buffered() const { return FAheadEnd - FAheadAt; }
  // Writes all bytes; a failure (the peer gone) raises ESocketConnectionError.
  void WriteAll(const void* buffer, size_t count);
  // Bounds every single read: 0 (the default) waits without limit. A read
  // that runs out of time raises ESocketConnectionError.
  void SetReadTimeout(int timeoutMs);
  // Shuts both directions down without closing the descriptor, so a thread
  // blocked in a read on it returns.
  void Shutdown();

 private:
  static constexpr size_t kReadAhead = 64 * 1024;
  size_t ReadFullySlow(void* buffer, size_t count);

  int FFd = -1;
  int FReadTimeoutMs = 0;
  std::vector<uint8_t> FAhead;  // kReadAhead bytes once the first read comes
  size_t FAheadAt = 0, FAheadEnd = 0;
};

// The text raised when the server's answer takes longer than allowed.
inline constexpr const char* kAnswerTimedOutText = "Timed out waiting for the server's answer";

// The system's text for a socket error code, as a message.
std::string SocketErrorText(int errorCode);
