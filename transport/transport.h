#pragma once
// The two interfaces between the block interpreter and what carries its
// blocks. A transport moves single blocks (the socket transport packs and
// unpacks their payloads on the way); a connection offers ISendDataBlock, the
// one send-and-wait operation through which every call of the interpreter
// travels.
#include <cstdint>
#include <memory>

#include "transport/data_block.h"

class ITransport {
 public:
  virtual ~ITransport() = default;
  virtual bool Connected() = 0;
  virtual void SetConnected(bool value) = 0;
  // The next block; with wait false only one that is already there.
  // nullptr when there is none.
  virtual std::shared_ptr<IDataBlock> ReceiveBlock(bool wait, intptr_t context) = 0;
  // Returns the context that ReceiveBlock is then given (0 on the socket).
  virtual intptr_t SendBlock(const std::shared_ptr<IDataBlock>& block) = 0;
};

class ISendDataBlock {
 public:
  virtual ~ISendDataBlock() = default;
  // Sends block and, with wait, returns its answer after the resend exchange;
  // an error answer is raised as an exception. nullptr when there is no
  // answer (no transport, or nothing waiting when wait is false).
  virtual std::shared_ptr<IDataBlock> SendWithResend(const std::shared_ptr<IDataBlock>& block,
                                                     bool wait) = 0;
};
