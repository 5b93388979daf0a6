/*
 * Sends a block and settles on one usable answer before anything looks at its content.
 * SendWithResend makes the first round trip, then hands the answer and its context to
 * RunResendExchange, where each further receive uses the context of the latest send.
 */
#include "transport/block_sender.h"

namespace {

int32_t ActionOf(const std::shared_ptr<IDataBlock>& b) { return block::Action(b->Signature()); }

}  // namespace

std::shared_ptr<IDataBlock> RunResendExchange(ITransport& transport,
                                              const std::shared_ptr<IDataBlock>& request,
                                              std::shared_ptr<IDataBlock> answer, bool wait,
                                              intptr_t context) {
  int passes = 0;
  while (answer && (ActionOf(answer) == block::kActionUnpackFailed ||
                    ActionOf(answer) == block::kActionResend)) {
    if (ActionOf(answer) == block::kActionResend) {
      // The peer could not unpack the request: the same packed bytes again.
      context = transport.SendBlock(request);
      answer = transport.ReceiveBlock(wait, context);
    }
    // Tested afresh because the resend above may have brought no answer, or one that failed to
    // unpack; both steps then count as one pass.
    if (answer && ActionOf(answer) == block::kActionUnpackFailed) {
      // We could not unpack the answer: ask the peer for it once more.
      request->SetSignature(block::kCallSignature | block::kActionResend);
      context = transport.SendBlock(request);
      answer = transport.ReceiveBlock(wait, context);
    }
    // Counted before the loop looks at the new answer, so the 21st pass throws even if its answer
    // is good.
    if (++passes == kMaxResendPasses)
      throw Exception("CRC repeatedly error. Unable to send packet. Check network.");
  }
  return answer;
}

std::shared_ptr<IDataBlock> TTransportSender::SendWithResend(const std::shared_ptr<IDataBlock>& block,
                                                             bool wait) {
  if (!FTransport) return nullptr;
  intptr_t context = FTransport->SendBlock(block);
  auto answer = FTransport->ReceiveBlock(wait, context);
  answer = RunResendExchange(*FTransport, block, std::move(answer), wait, context);
  // Without an interpreter an error block is returned like any other answer.
  if (answer && FInterpreter) {
    int32_t action = ActionOf(answer);
    if (action == block::kActionError || action == block::kActionPlainError)
      FInterpreter->HandleIncomingBlock(answer);
  }
  return answer;
}
