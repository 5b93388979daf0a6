// Fuzz target for the loopback server's request interpreter: the input is
// a connection's requests as they are once unpacked and decrypted, each an
// 8-byte header (signature, payload length, little-endian) and its payload,
// served in order by a fresh connection's interpreter over one database.
// The first byte's low bit starts the connection logged in as a user
// without rights, so the requests after login are reached without its
// random challenge. Answers are dropped; a request the interpreter cannot
// serve ends the connection, as the server's own loop does.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "appserver/data_connection.h"
#include "appserver/login_methods.h"
#include "appserver/server_interpreter.h"
#include "appserver/server_session.h"
#include "fuzz/fuzz_files.h"
#include "transport/block_format.h"
#include "transport/data_block.h"

namespace {

struct TDroppedAnswers : ISendDataBlock {
  std::shared_ptr<IDataBlock> SendWithResend(const std::shared_ptr<IDataBlock>& block,
                                             bool) override {
    Bytes += size_t(block->PayloadSize());
    return nullptr;
  }
  size_t Bytes = 0;
};

TServerContext& Context() {
  static TServerContext* context = [] {
    TAppServerOptions o;
    o.DatabaseFile = FuzzScratchDir() + "/server.db";
    o.MaxPayload = 1 << 20;
    o.LoginDelayMs = 0;  // a wrong response is what fuzzing sends most
    auto* c = new TServerContext(o);
    TServerUser user;
    user.Login = "demo";
    AddServerUser(c->Db, user, "demo");
    TDataConnection data(DataFileName(o.DatabaseFile));
    data.Run("CREATE TABLE IF NOT EXISTS DEMO_CLIENTS(ID INTEGER PRIMARY KEY, NAME TEXT,"
             " BORN DATE, BALANCE NUMERIC(12,2))");
    data.Run("INSERT OR REPLACE INTO DEMO_CLIENTS VALUES(1, 'Anna', '1990-01-02', 10.5),"
             " (2, NULL, NULL, -1)");
    return c;
  }();
  return *context;
}

int32_t Int32At(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return int32_t(v);  // the fuzzing hosts are little-endian, as the wire is
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TServerContext& context = Context();
  static int64_t nextId = 1;
  TServerSession session(context, nextId++);
  if (data[0] & 1) {
    session.Values["user.login"] = Variant(std::string("demo"));
    session.Values["user.id"] = Variant(std::string("demo"));
    session.Values["user.flags"] = Variant(int32_t(0));
    session.Values["user.rights"] = Variant(int32_t(0));
    session.Values["app.code"] = Variant(std::string("demo"));
  }
  TDroppedAnswers answers;
  {
    TServerInterpreter interpreter(&answers, session);
    size_t at = 1;
    for (int requests = 0; requests < 64 && size - at >= block::kHeaderSize; ++requests) {
      const int32_t signature = Int32At(data + at);
      const int32_t length = Int32At(data + at + 4);
      at += block::kHeaderSize;
      if (!block::IsValidSignature(signature) || block::IsResult(signature) || length < 0 ||
          size_t(length) > size - at)
        break;
      auto request = TDataBlock::Create();
      request->SetSignature(signature);
      request->Append(data + at, length);
      at += size_t(length);
      try {
        interpreter.HandleIncomingBlock(request);
      } catch (const std::exception&) {
        break;
      }
    }
  }
  return 0;
}
