#pragma once
// TTransportSender: the send path of a streamed connection without server
// callbacks. It sends one block through the transport, reads the answer on
// the calling thread, runs the resend exchange and raises error answers. A
// socket connection hands its interpreter one of these as ISendDataBlock.
#include <memory>

#include "transport/block_interpreter.h"
#include "transport/transport.h"

class TTransportSender : public ISendDataBlock {
 public:
  // The transport and the interpreter must outlive the sender while set.
  explicit TTransportSender(ITransport* transport = nullptr,
                            TDataBlockInterpreter* interpreter = nullptr)
      : FTransport(transport), FInterpreter(interpreter) {}

  void SetTransport(ITransport* transport) { FTransport = transport; }
  void SetInterpreter(TDataBlockInterpreter* interpreter) { FInterpreter = interpreter; }
  ITransport* Transport() const { return FTransport; }

  std::shared_ptr<IDataBlock> SendWithResend(const std::shared_ptr<IDataBlock>& block,
                                             bool wait) override;

 private:
  ITransport* FTransport;
  TDataBlockInterpreter* FInterpreter;
};

// How many times the resend exchange may go round before it gives up.
inline constexpr int kMaxResendPasses = 21;

// The resend exchange alone: answer is the first answer to block; returns the
// clean answer, or nullptr when a pass brought none. After kMaxResendPasses
// passes: Exception "CRC repeatedly error. Unable to send packet. Check network.".
std::shared_ptr<IDataBlock> RunResendExchange(ITransport& transport,
                                              const std::shared_ptr<IDataBlock>& block,
                                              std::shared_ptr<IDataBlock> answer, bool wait,
                                              intptr_t context);
