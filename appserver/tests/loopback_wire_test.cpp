// The wire over loopback between the client's socket connection and the
// server in this process. The server's damage switch on its answers: every
// single-byte damage of one answer's packed payload in turn; neither side
// ever puts its cipher chain back, the client asks again, the server packs
// the answer anew on its chain, and the next call shows that both chains
// still agree. And objects of the client's that travel with calls, which
// must never bring the client a block it did not ask for.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "appserver/app_server.h"
#include "appserver/server_packing.h"
#include "appserver/tests/temp_dir.h"
#include "platform/dispatch.h"
#include "platform/text.h"
#include "transport/block_interpreter.h"
#include "transport/data_block.h"
#include "transport/socket_connection.h"
#include "transport/wire_constants.h"

namespace {

// A late-bound call; a failure is raised with the server's description.
Variant Call(const Variant& object, const std::u16string& method, std::vector<Variant> args) {
  std::shared_ptr<IVarDispatch> d = object.AsDispatch();
  std::vector<TDispId> ids;
  if (d->GetIDsOfNames({method}, ids) != S_OK) throw Exception("no method " + WideToAnsi(method));
  Variant result;
  TDispExcepInfo excep;
  const int32_t status = d->Invoke(ids[0], DISPATCH_METHOD, args, {}, &result, &excep);
  if (status == DISP_E_EXCEPTION) throw Exception(WideToAnsi(excep.Description));
  if (status != S_OK) throw Exception("status " + std::to_string(status));
  return result;
}

std::u16string Echo(const Variant& object, const std::u16string& text) {
  return VarToWideStr(Call(object, u"Echo", {Variant(text)}));
}

struct TLoopback {
  TempDir Dir;
  std::unique_ptr<TAppServer> Server;
  TLoopback() {
    TAppServerOptions options;
    options.DatabaseFile = Dir.Path + "/server.db";
    Server = std::make_unique<TAppServer>(options);
    Server->RunInBackground();
  }
  std::unique_ptr<TSocketConnection> Open() {
    auto c = std::make_unique<TSocketConnection>(nullptr);
    c->SetSupportCallbacks(false);
    c->SetAddress("127.0.0.1");
    c->SetPort(Server->Port());
    c->SetServerGUID(wire::kServerGuid);
    c->Open();
    return c;
  }
};

TEST(DamagedAnswers, EverySingleByteDamageIsRecoveredWithTheChainContinued) {
  TLoopback loop;
  TAppServer& server = *loop.Server;

  // The answer to the call: status 0 and the text, as the server packs it.
  const std::u16string text = u"answer of a few blocks";
  auto answer = TDataBlock::Create();
  AppendInt32(*answer, varInteger);
  AppendInt32(*answer, 0);
  AppendInt32(*answer, varOleStr);
  AppendInt32(*answer, int32_t(text.size()));
  answer->Append(text.data(), int32_t(text.size() * 2));
  const std::string unpacked(reinterpret_cast<const char*>(answer->Buffer()) + 8, size_t(answer->PayloadSize()));
  const size_t packed = server_packing::Pack(unpacked, nullptr).size();
  const size_t cipherBytes = packed - 4;
  const size_t lastBlock = 4 + (cipherBytes / 8 - 1) * 8;  // offset of the last whole cipher block
  ASSERT_NE(cipherBytes % 8, 0u);  // and a tail after it

  size_t recovered = 0;
  std::map<size_t, int> resendsAt;  // offset -> answers asked for again
  for (size_t at = 0; at < packed; ++at) {
    SCOPED_TRACE(at);
    // Requests of a connection: 1 create, 2 names, 3 the invoke whose answer is damaged.
    TFault damage;
    damage.Kind = TFaultKind::Damage;
    damage.Request = 3;
    damage.At = int(at);
    server.Context().Faults.Add(damage);
    auto c = loop.Open();
    ASSERT_TRUE(c->SocketTransport()->Encrypted());
    try {
      if (Echo(c->AppServer(), text) == text && Echo(c->AppServer(), u"and the next call") == u"and the next call")
        ++recovered;
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message();
    }
    c->Close();
  }
  server.Stop();

  // Connections are numbered from 1, one per damaged offset.
  for (const TJournalEntry& e : server.Context().Journal.Entries())
    if (e.Kind == "resend" && e.Name == "client asks") ++resendsAt[size_t(e.Connection - 1)];
  std::printf("[ figure   ] %zu of %zu single-byte damages of a %zu-byte packed answer recovered "
              "(%zu cipher bytes; the last whole cipher block at %zu..%zu, %zu tail bytes after it)\n",
              recovered, packed, packed, cipherBytes, lastBlock, lastBlock + 7, cipherBytes % 8);
  RecordProperty("recovered", int(recovered));
  RecordProperty("damaged", int(packed));
  EXPECT_EQ(recovered, packed);
  // A damaged length prefix costs nothing: the prefix only tells packed from
  // unpacked, and no single byte damage makes it 0. Elsewhere one answer sent
  // again mends a damage; in the last whole cipher block the receiver's
  // chain took the damaged block, so the first answer sent again cannot be
  // read and one more is needed.
  for (size_t at = 0; at < packed; ++at)
    EXPECT_EQ(resendsAt[at], at < 4 ? 0 : at >= lastBlock && at < lastBlock + 8 ? 2 : 1) << at;
}

// An object of the client's, as calls carry it.
struct TClientObject : IVarDispatch {
  int32_t GetIDsOfNames(const std::vector<std::u16string>& names, std::vector<TDispId>& ids) override {
    ids.assign(names.size(), 1);
    return S_OK;
  }
  int32_t Invoke(TDispId, uint16_t, std::vector<Variant>&, const std::vector<TDispId>&, Variant*,
                 TDispExcepInfo*) override {
    return S_OK;
  }
};

// Whether a call succeeds, fails in the method or fails before it (an
// object index the server does not have), the server sends the client no
// free request for the object that came with it: the next call reads its
// own answer.
TEST(ClientObjects, NeverBringTheClientABlockItDidNotAskFor) {
  TLoopback loop;
  auto c = loop.Open();
  auto object = [] { return Variant(std::shared_ptr<IVarDispatch>(std::make_shared<TClientObject>())); };
  auto Message = [](const std::function<void()>& fn) -> std::string {
    try {
      fn();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "no error";
  };
  EXPECT_EQ(Message([&] { Call(c->AppServer(), u"RaiseError", {Variant(u"refused"), object()}); }), "refused");
  EXPECT_EQ(Echo(c->AppServer(), u"after a failed method"), u"after a failed method");
  {
    Variant back = Call(c->AppServer(), u"Echo", {object()});  // comes back as the server's object
    EXPECT_EQ(back.VarType(), varDispatch);
  }
  EXPECT_EQ(Echo(c->AppServer(), u"after a call that succeeded"), u"after a call that succeeded");
  {
    Variant stray(std::shared_ptr<IVarDispatch>(std::make_shared<TDataDispatch>(&c->Interpreter(), 99)));
    std::vector<Variant> args{object()};
    Variant result;
    TDispExcepInfo excep;
    EXPECT_EQ(Message([&] { stray.AsDispatch()->Invoke(1, DISPATCH_METHOD, args, {}, &result, &excep); }),
              "Invalid object index: 99");
  }
  EXPECT_EQ(Echo(c->AppServer(), u"after a call that was refused"), u"after a call that was refused");
  EXPECT_TRUE(c->Connected());
  c->Close();
  loop.Server->Stop();
  size_t kept = 0;
  for (const TJournalEntry& e : loop.Server->Context().Journal.Entries())
    if (e.Kind == "free" && e.Detail.find("let go without a request") != std::string::npos) ++kept;
  EXPECT_EQ(kept, 3u);
}

}  // namespace
