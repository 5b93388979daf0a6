#pragma once
// One client connection of the server, served on its own thread: it reads
// blocks, unpacks them (decrypting once a key is agreed), hands calls to
// the serving interpreter and packs its answers. It runs the server's half
// of the resend exchange and injects the faults it is asked for.
//
// One cipher chain runs for the connection's life, the mirror of the
// client's: it moves over every answer sent (a damaged one too, since the
// damage is made after packing) and over every request that unpacked. A
// request that did not unpack comes again as the same bytes, encrypted from
// the chain before it, so it is decrypted from there; an answer asked for
// again goes out packed anew on the chain as it stands.
//
// A block must arrive whole within the block timeout once it has begun, and
// its payload takes memory only as its bytes arrive. Reads go through the
// socket's buffer, so a request that came in one piece is taken in one
// read.
//
// The journal's rows are only recorded here; the journal's writer writes
// them (journal.h).
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "appserver/server_crypto.h"
#include "appserver/server_session.h"
#include "transport/tcp_socket.h"
#include "transport/transport.h"

class TDataBlock;
class TServerInterpreter;

// The error that ends a connection whose block did not arrive in time.
std::string BlockTimedOutText();

class TServerConnection : public ISendDataBlock {
 public:
  // Takes over the accepted descriptor fd; *context must outlive it.
  TServerConnection(TServerContext& context, int fd, int64_t id);
  ~TServerConnection() override;

  // Serves until the client leaves, the connection breaks or Stop is called.
  void Run();
  // From another thread: makes Run return soon.
  void Stop();

  // The interpreter's answers leave through here (never waiting).
  std::shared_ptr<IDataBlock> SendWithResend(const std::shared_ptr<IDataBlock>& block,
                                             bool wait) override;

 private:
  bool ReadBlock(int32_t& signature, std::string& payload);
  // Reads until count bytes are in or the stream ends (fewer then). With
  // first, the wait for the first byte has no limit; every other byte must
  // come before deadlineMs (steady clock; 0: the block timeout from now).
  size_t ReadWithin(void* buffer, size_t count, int64_t deadlineMs, bool first);
  // Serves the request whose payload ReadBlock left in FReceived.
  void Serve(int32_t signature);
  void AskForResend(const char* why);
  void WriteAnswer(int32_t signature, std::string_view unpacked);
  void Damage(char* packed, size_t size);
  void ArmFaults();
  // Waits for the session's work after an answer, when it runs.
  void SettleAfterAnswer() noexcept;
  // Hands the work to the connection's worker thread; false when no thread
  // can be had.
  bool StartAfterAnswer(std::function<void()> work);
  // The worker is made when the connection starts and waits for work: a
  // thread made anew waits for a processor until the one that made it
  // stops, one woken later gets its own at once.
  bool StartWorker() noexcept;
  void RunWorker();
  void StopWorker() noexcept;

  TServerContext& FContext;
  TServerSession FSession;
  TTcpSocket FSocket;
  std::mutex FSocketLock;  // Stop may come from another thread while Run closes
  std::unique_ptr<TServerInterpreter> FInterpreter;
  std::unique_ptr<TServerCipher> FCipher;
  std::shared_ptr<TDataBlock> FRequestBlock;  // the block requests are served in
  // A request's payload as read and as unpacked, and an answer as packed
  // (header first): kept from one request to the next up to kKeptBuffer.
  std::string FReceived, FUnpacked, FPacked;
  static constexpr size_t kKeptBuffer = 64 * 1024;
  std::string FPendingKey;  // agreed by the create, in force from the next request
  int FRequests = 0;
  int64_t FBlockDeadlineMs = 0;  // when the block being read must be in
  static constexpr size_t kReadStep = 64 * 1024;  // a payload's memory grows by this at most
  bool FHungUp = false;
  // The last answer as it was before packing, for a client's resend
  // request: it goes out packed again, on the chain as it stands then.
  struct TLastAnswer {
    int32_t Signature;
    std::string Unpacked;
  };
  std::optional<TLastAnswer> FLastAnswer;
  // Faults in force for the request being served.
  bool FDropNow = false;
  int FDelayMs = 0;
  int FDamageLeft = 0;
  int FDamageAt = -1;  // byte of the packed payload to damage; -1: the middle
  // The session's work beside the last answer's sending, on a thread of
  // the connection's own: FWork is set while it runs.
  std::thread FWorker;
  std::mutex FWorkLock;  // guards FWork and FWorkerStop
  std::condition_variable FWorkChanged;
  std::function<void()> FWork;
  bool FWorkerStop = false;
  int FResendLeft = 0;
};
