#pragma once
// A scripted transport for interpreter tests: it records the bytes of every
// block sent and answers from a script of block images. With a packer it
// packs and unpacks payloads as the socket transport does.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transport/payload_packing.h"
#include "transport/transport.h"

class FakeTransport : public ITransport {
 public:
  using Responder = std::function<std::string(const std::string& lastSent)>;

  TPayloadPacker* Packer = nullptr;
  std::vector<std::string> Sent;
  std::deque<Responder> Script;

  void Answer(std::string image) {
    Script.push_back([image](const std::string&) { return image; });
  }
  void AnswerWith(Responder fn) { Script.push_back(std::move(fn)); }

  bool Connected() override { return true; }
  void SetConnected(bool) override {}

  intptr_t SendBlock(const std::shared_ptr<IDataBlock>& block) override {
    if (Packer && !block->IsPacked()) Packer->PackPayload(*block);
    Sent.emplace_back(reinterpret_cast<const char*>(block->Buffer()),
                      size_t(block->PayloadSize() + block->HeaderSize()));
    return 0;
  }

  // Nothing is ever waiting for a send that does not wait (a free request).
  std::shared_ptr<IDataBlock> ReceiveBlock(bool wait, intptr_t) override {
    if (!wait || Script.empty()) return nullptr;
    std::string image = Script.front()(Sent.empty() ? std::string() : Sent.back());
    Script.pop_front();
    auto block = TDataBlock::Create();
    block->LoadFrom(image.data(), int64_t(image.size()), true);
    if (Packer) Packer->UnpackPayload(*block);
    return block;
  }
};
