#pragma once
// Faults the server injects on request, to test how the client copes. Each
// fault names the request (counted per connection from 1, every block
// received counting, resends included) at which it strikes; the first
// connection that gets that far takes it, so a reconnect finds a sound
// server again.
//   drop:N        answering request N, send half of the answer and hang up
//   damage:N[:C[:AT]]  damage the answer to request N and the C-1 answers
//                 after it: byte AT of the packed payload (0 is the first byte
//                 of its length prefix; the last byte when AT lies beyond it),
//                 or without AT a byte in the middle of the compressed bytes
//   resend:N[:C]  ask for request N again as if it had not unpacked, C times
//   delay:N:MS    wait MS milliseconds before answering request N
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/exceptions.h"

enum class TFaultKind { Drop, Damage, Resend, Delay };

struct TFault {
  TFaultKind Kind = TFaultKind::Drop;
  int Request = 1;
  int Count = 1;
  int DelayMs = 0;
  int At = -1;  // damage: the byte of the packed payload, -1 for the middle
};

// Parses one switch of the forms above; EConvertError for anything else.
TFault ParseFault(const std::string& sw);

// The faults armed for the whole server, shared by the connection threads.
class TFaultSwitches {
 public:
  void Add(const TFault& fault);
  // The faults that strike request `request` of connection `connection`;
  // each is taken by the first connection to claim it.
  std::vector<TFault> Claim(long long connection, int request);

 private:
  struct Armed {
    TFault Fault;
    long long Owner = 0;  // 0 while nobody has claimed it
  };
  std::mutex FLock;
  std::vector<Armed> FFaults;
  std::atomic<bool> FAnyAdded{false};  // Claim looks no further while none was
};
