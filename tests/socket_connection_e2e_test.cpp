// The socket connection against a real zarvo-appserver over loopback:
// key agreement, encrypted calls, disconnect, and the faults the server
// injects on request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>

#include "late_call.h"
#include "server_process.h"
#include "transport/socket_connection.h"
#include "transport/tcp_socket.h"
#include "transport/wire_constants.h"
#include "tcp_relay.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Returns a client that is set up but not yet opened, so a test can still attach handlers or
// change settings before Open. The port may be the server's own or that of a TcpRelay in front of
// it.
std::unique_ptr<TSocketConnection> Connection(int port) {
  auto c = std::make_unique<TSocketConnection>(nullptr);
  c->SetSupportCallbacks(false);
  c->SetAddress("127.0.0.1");
  c->SetPort(port);
  c->SetServerGUID(wire::kServerGuid);
  return c;
}

// Keeps the journal's order and takes only the rows of one connection. A row with Kind "invoke"
// and Name "Echo" becomes "invoke Echo"; a row without a name, such as "free", stays the bare
// kind.
std::vector<std::string> Kinds(const std::vector<JournalRow>& rows, long long connection) {
  std::vector<std::string> out;
  for (auto& r : rows)
    if (r.Connection == connection) out.push_back(r.Kind + (r.Name.empty() ? "" : " " + r.Name));
  return out;
}

// Returns the message so that callers can compare the exact text. Only Exception is caught:
// another type escapes and fails the test by itself. When nothing is thrown, the failure is
// recorded here and the empty string fails the caller's comparison as well.
std::string ExpectThrow(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return e.Message();
  }
  ADD_FAILURE() << "no exception";
  return {};
}

// Whether bytes are one whole zlib stream (what an unencrypted packed payload is).
bool Inflates(const std::string& packed) {
  // The first 4 bytes are skipped below, so at least one more must follow; with fewer than 4,
  // size() - 4 would wrap round to a huge length.
  if (packed.size() < 5) return false;
  std::string out(1 << 20, '\0');
  // In and out parameter: the room in the buffer going in, the inflated length coming out. A
  // stream that inflates to more than 1 MiB gives Z_BUF_ERROR and would count as not inflating.
  uLongf n = uLongf(out.size());
  return uncompress(reinterpret_cast<Bytef*>(out.data()), &n,
                    reinterpret_cast<const Bytef*>(packed.data() + 4),
                    uLong(packed.size() - 4)) == Z_OK;
}

TEST(SocketConnectionE2E, ConnectsAgreesAKeyCallsEncryptedAndFreesOnDisconnect) {
  ServerProcess server;
  TcpRelay relay(server.Port());
  auto c = Connection(relay.Port());
  std::vector<std::string> events;
  // Has to be set before Open, because both expected events are raised while Open runs.
  c->OnConnectionEvent = [&](const std::string& e) { events.push_back(e); };
  c->Open();
  ASSERT_TRUE(c->Connected());
  EXPECT_TRUE(c->SocketTransport()->Encrypted());
  EXPECT_THAT(events, ElementsAre("Network connection established", "Remote data module created"));

  std::string big(300000, 'x');  // many socket reads on both sides
  Variant r = CallRemote(c->AppServer(), "Echo", {Variant(std::string("abc")), Variant(int32_t(7)),
                                                  Variant(big)});
  ASSERT_TRUE(VarIsArray(r));
  EXPECT_EQ(VarToStr(VarArrayGet(r, {0})), "abc");
  EXPECT_EQ(VarArrayGet(r, {1}).AsInteger(), 7);
  EXPECT_EQ(VarToStr(VarArrayGet(r, {2})), big);
  // The server's error text arrives as the exception's message, and the connection stays up: the
  // Close below still sends its free.
  EXPECT_EQ(ExpectThrow([&] { CallRemote(c->AppServer(), "RaiseError", {Variant("no way")}); }),
            "no way");
  c->Close();
  EXPECT_FALSE(c->Connected());
  EXPECT_TRUE(VarIsEmpty(c->AppServer()));

  // The create travels compressed only; everything after it is encrypted.
  auto up = SplitBlocks(relay.ClientToServer());
  // ASSERT, not EXPECT: the indexing below would read past the end of a shorter capture.
  ASSERT_GE(up.size(), 4u);
  EXPECT_EQ(up[0].Signature, 0xDA04);
  EXPECT_TRUE(Inflates(up[0].Payload));
  for (size_t i = 1; i < up.size(); ++i) EXPECT_FALSE(Inflates(up[i].Payload)) << i;
  auto down = SplitBlocks(relay.ServerToClient());
  ASSERT_GE(down.size(), 2u);
  EXPECT_TRUE(Inflates(down[0].Payload));
  EXPECT_FALSE(Inflates(down[1].Payload));

  // The free reached the server before the connection closed.
  server.Stop();
  // Each call leaves two rows here, the lookup of the name and then the invoke, since this server
  // is not in name mode. The last two rows show the order of an orderly Close.
  EXPECT_THAT(Kinds(server.Journal(), 1),
              ElementsAre("connect", "create " + std::string(wire::kServerGuid), "key",
                          "names Echo", "invoke Echo", "names RaiseError", "invoke RaiseError",
                          "free", "disconnect"));
}

TEST(SocketConnectionE2E, TwoConnectionsGetDifferentKeys) {
  ServerProcess server;
  // One relay for each client, as a relay accepts a single connection, and so the two captures
  // stay apart.
  TcpRelay relay1(server.Port()), relay2(server.Port());
  auto c1 = Connection(relay1.Port());
  auto c2 = Connection(relay2.Port());
  c1->Open();
  c2->Open();  // both open at once: each is served on its own thread
  EXPECT_EQ(CallRemote(c1->AppServer(), "Echo", {Variant(int32_t(1))}).AsInteger(), 1);
  EXPECT_EQ(CallRemote(c2->AppServer(), "Echo", {Variant(int32_t(1))}).AsInteger(), 1);
  c1->Close();
  c2->Close();
  auto keys = server.Journal("key");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0].Detail, keys[1].Detail);
  // The same call encrypts to different bytes under the two keys.
  auto a = SplitBlocks(relay1.ClientToServer()), b = SplitBlocks(relay2.ClientToServer());
  ASSERT_GE(a.size(), 3u);
  ASSERT_GE(b.size(), 3u);
  // Equal sizes show that both blocks carry the same amount of data, so the difference in the
  // bytes comes from the key and not from the call.
  EXPECT_EQ(a[2].Payload.size(), b[2].Payload.size());
  EXPECT_NE(a[2].Payload, b[2].Payload);
}

TEST(SocketConnectionE2E, EachOpenRunsItsOwnKeyAgreement) {
  ServerProcess server;
  auto c = Connection(server.Port());
  c->Open();
  c->Close();
  c->SetHost("localhost");  // by name this time
  c->Open();
  EXPECT_EQ(VarToStr(CallRemote(c->AppServer(), "Echo", {Variant("again")})), "again");
  c->Close();
  // The same client object was opened twice, and the journal must hold a separate key row for each
  // Open.
  auto keys = server.Journal("key");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0].Detail, keys[1].Detail);
}

TEST(SocketConnectionE2E, NameModeSendsOneBlockPerCall) {
  ServerProcess server({"--name-mode"});
  auto c = Connection(server.Port());
  c->Open();
  EXPECT_EQ(CallRemote(c->AppServer(), "Echo", {Variant("one")}).AsString(), "one");
  EXPECT_EQ(CallRemote(c->AppServer(), "Echo", {Variant("two")}).AsString(), "two");
  // RaiseError has not been called before, yet the journal below has no "names RaiseError": the
  // answer to the first lookup holds for other methods too.
  EXPECT_EQ(ExpectThrow([&] { CallRemote(c->AppServer(), "RaiseError", {Variant("bad")}); }),
            "bad");
  c->Close();
  server.Stop();
  // Only the first call asked for a name; the server answered 2 and the
  // later calls came by name.
  EXPECT_THAT(Kinds(server.Journal(), 1),
              ElementsAre("connect", "create " + std::string(wire::kServerGuid), "key",
                          "names Echo", "invoke Echo", "invoke Echo", "invoke RaiseError", "free",
                          "disconnect"));
  EXPECT_EQ(server.Journal("names")[0].Detail, "id=2");
}

TEST(SocketConnectionE2E, DroppedInMidAnswerRaisesReadErrorAndCanConnectAgain) {
  // Requests: 1 create, 2 names, 3 invoke.
  ServerProcess server({"--fault", "drop:3"});
  auto c = Connection(server.Port());
  c->Open();
  EXPECT_EQ(ExpectThrow([&] { CallRemote(c->AppServer(), "Echo", {Variant("x")}); }),
            "Error reading from socket");
  EXPECT_FALSE(c->Connected());
  // The third request of this new connection is an invoke again, yet it is answered: the drop does
  // not strike a second time.
  c->Open();
  EXPECT_EQ(VarToStr(CallRemote(c->AppServer(), "Echo", {Variant("y")})), "y");
  c->Close();
}

TEST(SocketConnectionE2E, ResendExchangeRecoversDamagedAnswersAndRefusedRequests) {
  // The answer to the invoke is damaged twice (in its first cipher block,
  // so each answer sent again meets a chain that agrees); the next call's
  // names request is refused once by the server.
  ServerProcess server({"--fault", "damage:3:2:5", "--fault", "resend:6"});
  auto c = Connection(server.Port());
  c->Open();
  EXPECT_EQ(VarToStr(CallRemote(c->AppServer(), "Echo", {Variant("ok")})), "ok");
  EXPECT_EQ(VarToStr(CallRemote(c->AppServer(), "Echo", {Variant("still ok")})), "still ok");
  c->Close();
  server.Stop();
  // Two damaged answers make the client ask twice; the one refused request makes the server ask
  // once.
  EXPECT_EQ(server.Journal("resend", "client asks").size(), 2u);
  EXPECT_EQ(server.Journal("resend", "server asks").size(), 1u);
  EXPECT_EQ(server.Journal("invoke").size(), 2u);  // a resend never runs a call twice
}

TEST(SocketConnectionE2E, PermanentlyDamagedLinkGivesUpAfter21PassesAndCloses) {
  // The first answer and the 21 answers sent again are all damaged.
  ServerProcess server({"--fault", "damage:3:22"});
  auto c = Connection(server.Port());
  c->Open();
  EXPECT_EQ(ExpectThrow([&] { CallRemote(c->AppServer(), "Echo", {Variant("x")}); }),
            "CRC repeatedly error. Unable to send packet. Check network.");
  EXPECT_FALSE(c->Connected());
  // The next open agrees a fresh key and works.
  c->Open();
  EXPECT_EQ(VarToStr(CallRemote(c->AppServer(), "Echo", {Variant("fresh")})), "fresh");
  c->Close();
  server.Stop();
  // 22 damaged answers but 21 requests: each of the first 21 leads to another request, while the
  // 22nd ends the exchange with the exception.
  EXPECT_EQ(server.Journal("resend", "client asks").size(), 21u);
  auto keys = server.Journal("key");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0].Detail, keys[1].Detail);
}

TEST(SocketConnectionE2E, AnswerTimeOutIsOffByDefault) {
  ServerProcess server({"--fault", "delay:3:400"});
  auto c = Connection(server.Port());
  // Zero means no limit. The answer is held back by 400, twice the limit of 200 that the next test
  // sets, and must still arrive.
  EXPECT_EQ(c->AnswerTimeout(), 0);
  c->Open();
  EXPECT_EQ(VarToStr(CallRemote(c->AppServer(), "Echo", {Variant("late")})), "late");
  c->Close();
}

TEST(SocketConnectionE2E, AnswerTimeOutWhenSetClosesTheConnection) {
  ServerProcess server({"--fault", "delay:3:3000"});
  auto c = Connection(server.Port());
  // Far below the delay of 3000, so the limit runs out first even on a slow machine.
  c->SetAnswerTimeout(200);
  c->Open();
  EXPECT_EQ(ExpectThrow([&] { CallRemote(c->AppServer(), "Echo", {Variant("x")}); }),
            kAnswerTimedOutText);
  // Once closed, the connection cannot take the late answer for the answer to a later call.
  EXPECT_FALSE(c->Connected());
  c->Open();
  EXPECT_EQ(VarToStr(CallRemote(c->AppServer(), "Echo", {Variant("y")})), "y");
  c->Close();
}

TEST(SocketConnectionE2E, UnencryptedServerIsRefusedUnlessAllowed) {
  ServerProcess server({"--unencrypted"});
  auto c = Connection(server.Port());
  // Only a part of the message is compared, so its wording may change as long as it names the
  // cause.
  EXPECT_THAT(ExpectThrow([&] { c->Open(); }), HasSubstr("unencrypted"));
  EXPECT_FALSE(c->Connected());
  // The refusal leaves the object usable: the same client opens once the setting allows it.
  c->SetAllowUnencrypted(true);
  c->Open();
  EXPECT_FALSE(c->SocketTransport()->Encrypted());
  EXPECT_EQ(VarToStr(CallRemote(c->AppServer(), "Echo", {Variant("plain")})), "plain");
  c->Close();
}

TEST(SocketConnectionE2E, ServerDropsAClientThatSendsNoBlockAndServesTheNext) {
  ServerProcess server;
  {
    TTcpSocket raw;
    raw.Connect("127.0.0.1", server.Port());
    // 18 bytes, more than the 8 of signature and length that begin a block, so the server has a
    // full header to judge.
    std::string junk = "GET / HTTP/1.1\r\n\r\n";
    raw.WriteAll(junk.data(), junk.size());
    char c;
    // A socket also becomes readable when the peer closes it. Asserting this first keeps the read
    // below from blocking on a server that does not hang up.
    ASSERT_TRUE(raw.WaitReadable(10000));
    EXPECT_EQ(raw.ReadFully(&c, 1), 0u);  // it hung up
  }
  auto c = Connection(server.Port());
  c->Open();
  EXPECT_EQ(VarToStr(CallRemote(c->AppServer(), "Echo", {Variant("fine")})), "fine");
  c->Close();
  server.Stop();
  auto errors = server.Journal("error");
  // Exactly one error: the proper client that followed added none.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Detail, "Invalid data packet");
}

}  // namespace
