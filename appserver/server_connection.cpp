#include "appserver/server_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "appserver/server_interpreter.h"
#include "appserver/server_packing.h"
#include "transport/block_format.h"
#include "transport/data_block.h"

namespace {

int32_t GetInt32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void PutInt32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

}  // namespace

TServerConnection::TServerConnection(TServerContext& context, int fd, int64_t id)
    : FContext(context), FSession(context, id), FSocket(fd) {
  // An answer goes out in one write and nothing follows it until the next
  // request: its last segment is not held back for an acknowledgement.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  FInterpreter = std::make_unique<TServerInterpreter>(this, FSession);
}

TServerConnection::~TServerConnection() { StopWorker(); }

void TServerConnection::Stop() {
  std::lock_guard<std::mutex> guard(FSocketLock);
  FSocket.Shutdown();
}

void TServerConnection::Run() {
  FContext.Journal.Record(FSession.Id, "connect", "");
  StartWorker();
  try {
    // The client makes its own key pair before its first block: ours is
    // made meanwhile.
    FInterpreter->PrepareKeyPair();
    int32_t signature;
    while (!FHungUp && ReadBlock(signature, FReceived)) {
      Serve(signature);
      // The buffers are taken again by the next request, unless a large one
      // grew them.
      for (std::string* kept : {&FReceived, &FUnpacked, &FPacked})
        if (kept->capacity() > kKeptBuffer) std::string().swap(*kept);
    }
  } catch (const std::exception& e) {
    try {
      FContext.Journal.Record(FSession.Id, "error", "", e.what());
    } catch (...) {
    }
  }
  StopWorker();
  // Objects the client did not free die with its connection.
  FInterpreter.reset();
  FCipher.reset();
  WipeText(FPendingKey);
  {
    std::lock_guard<std::mutex> guard(FSocketLock);
    FSocket.Close();
  }
  // The session's providers, and the locks they hold, go now, not when the
  // finished connection is reaped.
  try {
    FSession.Values.clear();
  } catch (...) {
  }
  try {
    FContext.Journal.Record(FSession.Id, "disconnect", "");
  } catch (...) {
  }
}

std::string BlockTimedOutText() { return "Timed out inside a block: the connection is closed"; }

size_t TServerConnection::ReadWithin(void* buffer, size_t count, int64_t deadlineMs, bool first) {
  auto* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    if (FSocket.Buffered() == 0) {
      // Before a block's first byte the client may take its time.
      int wait = -1;
      if (!first || done > 0) {
        const int64_t now = NowMs();
        if (deadlineMs == 0) deadlineMs = now + FContext.Options.BlockTimeoutMs;
        if (now >= deadlineMs) throw ESocketConnectionError(BlockTimedOutText());
        wait = int(deadlineMs - now);
      }
      if (wait >= 0) {  // without a limit the read itself waits
        pollfd pfd{FSocket.Handle(), POLLIN, 0};
        const int r = ::poll(&pfd, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw ESocketConnectionError(SocketErrorText(errno));
        if (r == 0) continue;  // the deadline is checked above
      }
    }
    const size_t n = FSocket.ReadSome(p + done, count - done);
    if (n == 0) break;
    done += n;
  }
  FBlockDeadlineMs = deadlineMs;
  return done;
}

bool TServerConnection::ReadBlock(int32_t& signature, std::string& payload) {
  uint8_t header[block::kHeaderSize];
  FBlockDeadlineMs = 0;  // set by the block's first byte
  size_t got = ReadWithin(header, sizeof header, 0, true);
  if (got == 0) return false;
  if (got < sizeof header) throw ESocketConnectionError("Error reading from socket");
  signature = GetInt32(header);
  int32_t length = GetInt32(header + 4);
  if (!block::IsValidSignature(signature) || block::IsResult(signature) || length < 0 ||
      length > FContext.Options.MaxPayload)
    throw EInterpreterError("Invalid data packet");
  // Memory is taken as the bytes come, never on the declared length alone:
  // a header that promises much and sends nothing costs nothing. The whole
  // block shares one deadline (a header that came in one piece starts it now).
  payload.clear();
  const int64_t deadline =
      FBlockDeadlineMs != 0 ? FBlockDeadlineMs : NowMs() + FContext.Options.BlockTimeoutMs;
  while (payload.size() < size_t(length)) {
    const size_t have = payload.size();
    const size_t want = std::min(kReadStep, size_t(length) - have);
    payload.resize(have + want);
    const size_t n = ReadWithin(payload.data() + have, want, deadline, false);
    if (n < want) throw ESocketConnectionError("Error reading from socket");
  }
  return true;
}

void TServerConnection::ArmFaults() {
  FDropNow = false;
  FDelayMs = 0;
  for (const TFault& f : FContext.Faults.Claim(FSession.Id, FRequests)) {
    switch (f.Kind) {
      case TFaultKind::Drop: FDropNow = true; break;
      case TFaultKind::Delay: FDelayMs = f.DelayMs; break;
      case TFaultKind::Damage:
        FDamageLeft += f.Count;
        FDamageAt = f.At;
        break;
      case TFaultKind::Resend: FResendLeft += f.Count; break;
    }
  }
}

void TServerConnection::AskForResend(const char* why) {
  FContext.Journal.Record(FSession.Id, "resend", "server asks", why);
  uint8_t header[block::kHeaderSize];
  PutInt32(header, block::kResultSignature | block::kActionResend);
  PutInt32(header + 4, 0);
  FSocket.WriteAll(header, sizeof header);
}

void TServerConnection::SettleAfterAnswer() noexcept {
  std::unique_lock<std::mutex> lock(FWorkLock);
  FWorkChanged.wait(lock, [this] { return !FWork; });
}

bool TServerConnection::StartWorker() noexcept {
  // Once stopped, the connection takes no more work: it would wait for a
  // worker that is gone.
  if (FWorkerStop) return false;
  if (FWorker.joinable()) return true;
  try {
    FWorker = std::thread([this] { RunWorker(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool TServerConnection::StartAfterAnswer(std::function<void()> work) {
  SettleAfterAnswer();
  if (!StartWorker()) return false;
  {
    std::lock_guard<std::mutex> guard(FWorkLock);
    FWork = std::move(work);
  }
  FWorkChanged.notify_all();
  return true;
}

void TServerConnection::RunWorker() {
  std::unique_lock<std::mutex> lock(FWorkLock);
  for (;;) {
    FWorkChanged.wait(lock, [this] { return FWork || FWorkerStop; });
    if (FWork) {
      // The work runs unlocked; it stays in place until done, which is what
      // SettleAfterAnswer waits for.
      lock.unlock();
      try {
        FWork();
      } catch (...) {
      }
      lock.lock();
      FWork = nullptr;
      FWorkChanged.notify_all();
    } else {
      return;
    }
  }
}

void TServerConnection::StopWorker() noexcept {
  {
    std::lock_guard<std::mutex> guard(FWorkLock);
    FWorkerStop = true;
  }
  if (!FWorker.joinable()) return;
  FWorkChanged.notify_all();
  FWorker.join();  // after the work in hand, if any
}

void TServerConnection::Serve(int32_t signature) {
  const int32_t action = block::Action(signature);
  // A names lookup reads the method table only, never the session's data:
  // it is answered while the work after the last answer goes on (a
  // listing's next call asks for its method's name first).
  if (action != block::kActionGetIDsOfNames) SettleAfterAnswer();
  ++FRequests;
  ArmFaults();
  if (action == block::kActionResend) {
    // The client could not unpack our answer: it sends its request as it
    // was, which we do not read again; our last answer goes out re-packed.
    FContext.Journal.Record(FSession.Id, "resend", "client asks");
    if (!FLastAnswer) {
      auto error = TDataBlock::Create();
      FInterpreter->WriteVariant(Variant("Nothing to send again"), *error);
      error->SetSignature(block::kResultSignature | block::kActionError);
      SendWithResend(error, false);
      return;
    }
    // Packed anew: the client's chain has moved over the answer it could not
    // read, as ours has.
    const TLastAnswer last = *FLastAnswer;
    WriteAnswer(last.Signature, last.Unpacked);
    return;
  }
  if (!FPendingKey.empty()) {
    // The client has read the create answer and keyed its side: from its
    // next request on, both directions are encrypted. (A resend of the
    // create answer before that still goes out unencrypted.)
    FCipher = std::make_unique<TServerCipher>(FPendingKey);
    WipeText(FPendingKey);
  }
  std::optional<TServerCipher::ChainState> chain;
  if (FCipher) chain = FCipher->SaveChain();
  const bool unpacked = server_packing::UnpackInto(signature, FReceived, FCipher.get(),
                                                   size_t(FContext.Options.MaxPayload), FUnpacked);
  if (!unpacked || FResendLeft > 0) {
    // The client sends the same bytes again, which it encrypted from the
    // chain before them: they are decrypted from there once more.
    if (chain) FCipher->RestoreChain(*chain);
    if (unpacked) {
      --FResendLeft;
      FContext.Journal.Record(FSession.Id, "fault", "resend");
    }
    AskForResend(unpacked ? "fault" : "request did not unpack");
    return;
  }
  // The block of the last request is taken again when nothing kept it, with
  // the memory it has grown.
  if (!FRequestBlock || FRequestBlock.use_count() > 1) FRequestBlock = TDataBlock::Create();
  else FRequestBlock->Reset();
  const std::shared_ptr<TDataBlock>& block = FRequestBlock;
  block->SetSignature(signature);
  block->Append(FUnpacked.data(), int32_t(FUnpacked.size()));
  if (action == block::kActionError || action == block::kActionPlainError) {
    // A client does not send errors to a server; note it and go on.
    FContext.Journal.Record(FSession.Id, "error", "", "error block from the client");
    return;
  }
  FInterpreter->HandleIncomingBlock(block);
  if (action == block::kActionCreateObject) FPendingKey = FInterpreter->TakeAgreedKey();
  if (FDropNow && !FHungUp) {
    // A call without an answer (free): hang up all the same.
    FContext.Journal.Record(FSession.Id, "fault", "drop");
    FSocket.Shutdown();
    FHungUp = true;
  }
}

std::shared_ptr<IDataBlock> TServerConnection::SendWithResend(
    const std::shared_ptr<IDataBlock>& block, bool) {
  const uint8_t* start = block->Buffer() + block::kHeaderSize;
  WriteAnswer(block->Signature(), std::string_view(reinterpret_cast<const char*>(start), size_t(block->PayloadSize())));
  return nullptr;
}

void TServerConnection::Damage(char* packed, size_t size) {
  // One byte: the one asked for (the last when that lies beyond the end),
  // else one of the compressed (encrypted) bytes in the middle.
  size_t at = FDamageAt >= 0 ? std::min(size_t(FDamageAt), size - 1) : 4 + (size - 4) / 2;
  packed[at] = char(packed[at] ^ 0x5A);
}

void TServerConnection::WriteAnswer(int32_t signature, std::string_view unpacked) {
  if (FHungUp) return;
  if (FDelayMs > 0) {
    FContext.Journal.Record(FSession.Id, "fault", "delay", std::to_string(FDelayMs) + " ms");
    std::this_thread::sleep_for(std::chrono::milliseconds(FDelayMs));
    FDelayMs = 0;
  }
  // The session's work after the answer (the next packet of a listing)
  // runs while this one is packed and sent. Without a thread for it, it is
  // left undone: the request it prepares for does it all the same.
  if (auto work = std::exchange(FSession.AfterAnswer, nullptr)) StartAfterAnswer(std::move(work));
  // The block goes out in one write: its header, then what travels.
  const bool packed = server_packing::TravelsPacked(signature, unpacked);
  std::string& out = FPacked;
  if (packed)
    server_packing::PackInto(unpacked, FCipher.get(), block::kHeaderSize, out);
  else
    out.assign(block::kHeaderSize, '\0').append(unpacked);
  const size_t wireSize = out.size() - block::kHeaderSize;
  if (packed && FDamageLeft > 0) {
    --FDamageLeft;
    FContext.Journal.Record(FSession.Id, "fault", "damage");
    Damage(out.data() + block::kHeaderSize, wireSize);
  }
  // Kept in the memory of the answer kept before.
  if (FLastAnswer) {
    FLastAnswer->Signature = signature;
    FLastAnswer->Unpacked.assign(unpacked);
  } else {
    FLastAnswer = TLastAnswer{signature, std::string(unpacked)};
  }
  PutInt32(reinterpret_cast<uint8_t*>(out.data()), signature);
  PutInt32(reinterpret_cast<uint8_t*>(out.data()) + 4, int32_t(wireSize));
  if (FDropNow) {
    // Half an answer, then nothing: the client is left in mid-read.
    FContext.Journal.Record(FSession.Id, "fault", "drop");
    FSocket.WriteAll(out.data(), block::kHeaderSize + wireSize / 2);
    FSocket.Shutdown();
    FHungUp = true;
    return;
  }
  FSocket.WriteAll(out.data(), out.size());
}
