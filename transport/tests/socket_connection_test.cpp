// The socket connection and transport against scripted loopback servers:
// settings, the Part's error texts, and how received headers are checked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "keyed_peer.h"
#include "scripted_server.h"
#include "platform/text.h"
#include "transport/socket_connection.h"
#include "transport/wire_constants.h"

namespace {

using ::testing::HasSubstr;

std::string Int32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Header(int32_t signature, int32_t length) { return Int32(signature) + Int32(length); }
// A 0xDB15 block (never packed) carrying a message string.
std::string PlainError(const std::u16string& text) {
  std::string payload = Int32(8) + Int32(int32_t(text.size()));
  payload.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  return Header(0xDB15, int32_t(payload.size())) + payload;
}

std::unique_ptr<TSocketConnection> Connection(int port) {
  auto c = std::make_unique<TSocketConnection>(nullptr);
  c->SetSupportCallbacks(false);
  c->SetAddress("127.0.0.1");
  c->SetPort(port);
  c->SetServerGUID(wire::kServerGuid);
  return c;
}

std::string OpenError(TSocketConnection& c) {
  try {
    c.Open();
  } catch (const Exception& e) {
    EXPECT_FALSE(c.Connected());
    return e.Message();
  }
  ADD_FAILURE() << "Open did not fail";
  return {};
}

TEST(SocketConnection, Settings) {
  TSocketConnection c(nullptr);
  EXPECT_EQ(c.Port(), 211);
  EXPECT_TRUE(c.SupportCallbacks());
  EXPECT_EQ(c.AnswerTimeout(), 0);
  c.SetAddress("10.1.2.3");
  c.SetHost("server");
  EXPECT_EQ(c.Address(), "");
  EXPECT_EQ(c.Host(), "server");
  c.SetAddress("10.1.2.3");
  EXPECT_EQ(c.Host(), "");
  c.SetHost("");  // an empty text clears nothing
  EXPECT_EQ(c.Address(), "10.1.2.3");
}

TEST(SocketConnection, RefusesToOpenWithoutWhatItNeeds) {
  TSocketConnection c(nullptr);
  c.SetName("Conn1");
  c.SetSupportCallbacks(false);
  EXPECT_EQ(OpenError(c), "Cannot connect, Conn1 must contain a valid ServerName or ServerGUID");
  c.SetServerName("Zarvo.AppServer");
  EXPECT_EQ(OpenError(c), "No address specified");
  c.SetSupportCallbacks(true);
  c.SetHost("127.0.0.1");
  EXPECT_THROW(c.Open(), ENotSupportedException);  // no transport thread here
  c.SetSupportCallbacks(false);
  c.SetObjectBroker("Broker1");
  EXPECT_THROW(c.Open(), ENotSupportedException);
}

TEST(SocketConnection, ConnectFailureNamesTheAddress) {
  int port;
  {
    ScriptedServer gone("", true);  // a port that was free a moment ago
    port = gone.Port();
  }
  auto c = Connection(port);
  EXPECT_THAT(OpenError(*c), HasSubstr("Cannot connect to 127.0.0.1:" + std::to_string(port)));
}

TEST(SocketConnection, CreateRequestTravelsCompressedWithTheKeyValue) {
  ScriptedServer server(PlainError(u"refused"), true);
  auto c = Connection(server.Port());
  EXPECT_EQ(OpenError(*c), "refused");
  std::string sent = server.Received();
  ASSERT_GT(sent.size(), 14u);
  EXPECT_EQ(sent.substr(0, 4), Int32(0xDA04));
  int32_t unpacked;
  std::memcpy(&unpacked, sent.data() + 8, 4);
  EXPECT_GT(unpacked, 600);  // the GUID and a 2048-bit value in decimal, as UTF-16
  EXPECT_EQ(uint8_t(sent[12]), 0x78);  // a zlib stream, not encrypted yet
}

// Headers the client must refuse at once, without waiting for (or
// allocating) the payload they announce: the servers keep the connection
// open, so a client that tried to read on would hang instead.
TEST(SocketConnection, RefusesHeadersItCannotTake) {
  struct Case {
    const char* what;
    std::string reply;
    int32_t cap;
    std::string message;
  } cases[] = {
      {"largest length", Header(0xDB04, 0x7FFFFFFF), 0, "Invalid data packet"},
      {"above the cap", Header(0xDB04, 1001), 1000, "Invalid data packet"},
      {"negative length", Header(0xDB04, -1), 0, "Invalid data packet"},
      {"not a block", Header(0x1204, 0), 0, "Invalid data packet"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScriptedServer server(k.reply, false);
    auto c = Connection(server.Port());
    if (k.cap) c->SetMaxPayloadSize(k.cap);
    EXPECT_EQ(OpenError(*c), k.message);
  }
}

TEST(SocketConnection, PayloadAtTheCapIsRead) {
  std::string block = PlainError(std::u16string(100, u'x'));
  ScriptedServer server(block, false);
  auto c = Connection(server.Port());
  c->SetMaxPayloadSize(int32_t(block.size() - 8));
  EXPECT_EQ(OpenError(*c), std::string(100, 'x'));
}

TEST(SocketConnection, EndOfStreamInHeaderOrPayloadIsAReadError) {
  for (std::string reply : {std::string("\x04\xDB", 2), Int32(0xDB04) + std::string("\x10", 1),
                            Header(0xDB04, 40) + std::string(20, 'z')}) {
    ScriptedServer server(reply, true);
    auto c = Connection(server.Port());
    EXPECT_EQ(OpenError(*c), "Error reading from socket");
  }
}

TEST(SocketTransport, ReceivesEmptyPayloadsAndDoesNotWaitWhenToldNot) {
  ScriptedServer server(Header(0xDB05, 0), false);
  TSocketTransport t("", "127.0.0.1", server.Port());
  t.SetConnected(true);
  EXPECT_EQ(t.ReceiveBlock(false, 0), nullptr);  // nothing sent to answer yet
  auto request = TDataBlock::Create();
  request->SetSignature(0xDA05);
  AppendInt32(*request, 0);
  t.SendBlock(request);
  auto answer = t.ReceiveBlock(true, 0);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->Signature(), 0xDB05);
  EXPECT_EQ(answer->PayloadSize(), 0);
  t.SetConnected(false);
  EXPECT_FALSE(t.Connected());
}

TEST(SocketTransport, WritingToAPeerThatHasGoneRaisesInsteadOfSignalling) {
  ScriptedServer server(Header(0xDB05, 0), true);
  TSocketTransport t("", "127.0.0.1", server.Port());
  t.SetConnected(true);
  auto request = TDataBlock::Create();
  request->SetSignature(0xDA05);
  AppendInt32(*request, 0);
  t.SendBlock(request);
  ASSERT_NE(t.ReceiveBlock(true, 0), nullptr);
  try {
    t.ReceiveBlock(true, 0);
    ADD_FAILURE() << "read past the end";
  } catch (const ESocketConnectionError& e) {
    EXPECT_STREQ(e.what(), "Error reading from socket");
  }
  // The peer is gone: a write fails with an error, and the process lives.
  auto big = TDataBlock::Create();
  big->SetSignature(0xDA15);  // travels unpacked
  std::string bytes(1 << 16, 'q');
  big->Append(bytes.data(), int32_t(bytes.size()));
  bool failed = false;
  for (int i = 0; i < 100 && !failed; ++i) {
    try {
      t.SendBlock(big);
    } catch (const ESocketConnectionError& e) {
      EXPECT_THAT(e.Message(), HasSubstr("Error writing to socket"));
      failed = true;
    }
  }
  EXPECT_TRUE(failed);
}

// Against a peer that agrees a key: answers packed and encrypted as the peer
// packs any answer, error blocks included.
namespace keyed {

// The names answer (status 0, identifier 7), then the invoke's answer.
KeyedPeer::Responder NamesThen(std::function<std::string(KeyedPeer&)> invokeAnswer) {
  return [invokeAnswer](KeyedPeer& peer, int32_t signature, const std::string&) {
    if ((signature & 0xFF) == 0x03) return peer.Pack(0xDB03, wb::Int(0) + wb::Int(7));
    return invokeAnswer(peer);
  };
}

// One call of a method through the connection's remote object.
int32_t Call(TSocketConnection& c, Variant& result) {
  std::shared_ptr<IVarDispatch> d = c.AppServer().AsDispatch();
  std::vector<TDispId> ids;
  EXPECT_EQ(d->GetIDsOfNames({u"Work"}, ids), S_OK);
  std::vector<Variant> none;
  return d->Invoke(ids[0], DISPATCH_METHOD, none, {}, &result, nullptr);
}

std::string CallError(TSocketConnection& c) {
  Variant result;
  try {
    Call(c, result);
  } catch (const Exception& e) {
    return e.Message();
  }
  ADD_FAILURE() << "the call did not fail";
  return {};
}

bool SentAResendRequest(KeyedPeer& peer) {
  for (int32_t s : peer.Signatures())
    if (s == 0xDA22) return true;
  return false;
}

// Whatever its length announces (exactly its length, or the count of the
// text's characters), and however long its text. The next call reads its
// answer: both chains moved over the error block.
TEST(SocketConnectionKeyed, AnErrorAnswerRaisesExactlyItsText) {
  for (size_t n : {1, 9, 600, 70000})
    for (bool exactPrefix : {true, false})
      for (bool keyed : {true, false}) {
        SCOPED_TRACE(std::string(keyed ? "keyed, " : "compressed only, ") +
                     (exactPrefix ? "exact prefix, " : "prefix of the text's length, ") + std::to_string(n));
        std::u16string text;
        for (size_t i = 0; i < n; ++i) text += char16_t(u'А' + (i * 7) % 32);
        const std::string payload = wb::Str(text);
        const int32_t prefix = exactPrefix ? int32_t(payload.size()) : int32_t(n);
        int invokes = 0;
        KeyedPeer peer(NamesThen([&](KeyedPeer& p) {
                         if (invokes++ == 0) return p.PackWithPrefix(0xDB01, payload, prefix);
                         return p.Pack(0xDB02, wb::Int(0) + wb::Int(7));
                       }),
                       keyed);
        auto c = Connection(peer.Port());
        c->SetAllowUnencrypted(!keyed);
        c->Open();
        EXPECT_EQ(c->SocketTransport()->Encrypted(), keyed);
        EXPECT_EQ(CallError(*c), WideToAnsi(text));
        EXPECT_FALSE(SentAResendRequest(peer));
        EXPECT_TRUE(c->Connected());  // an error answer leaves the connection as it is
        Variant result;
        EXPECT_EQ(Call(*c, result), S_OK);
        EXPECT_EQ(result.AsInteger(), 7);
      }
}

// The answer's prefix is not compared with what its stream holds; one of 0
// marks a payload sent unpacked. No resend is asked for in any case.
TEST(SocketConnectionKeyed, AnswersUnpackWhateverLengthTheyAnnounce) {
  const std::string answer = wb::I32(2) + wb::I16(0) + wb::I32(1);  // 10 bytes: status 0, a Null
  struct {
    int32_t prefix;
    std::string outcome;  // the call's error, "" when it succeeds
  } cases[] = {
      {0, "Invalid data packet"},  // the stream's bytes read as values
      {5, ""}, {10, ""}, {1000, ""},
  };
  for (bool keyed : {true, false})
    for (auto& k : cases) {
      SCOPED_TRACE(std::string(keyed ? "keyed, " : "") + "prefix " + std::to_string(k.prefix));
      KeyedPeer peer(NamesThen([&](KeyedPeer& p) { return p.PackWithPrefix(0xDB02, answer, k.prefix); }), keyed);
      auto c = Connection(peer.Port());
      c->SetAllowUnencrypted(!keyed);
      c->Open();
      if (k.outcome.empty()) {
        Variant result;
        EXPECT_EQ(Call(*c, result), S_OK);
        EXPECT_TRUE(VarIsNull(result));
      } else {
        EXPECT_EQ(CallError(*c), k.outcome);
      }
      EXPECT_FALSE(SentAResendRequest(peer));
    }
}

// Closing a connection whose peer hung up after its last answer: the free
// of the remote object reads the end of the stream and fails the connection
// while the proxy goes, which lets it go once.
TEST(SocketConnectionKeyed, ClosingAfterThePeerHungUpLetsTheProxyGoOnce) {
  KeyedPeer peer(NamesThen([](KeyedPeer& p) {
    p.HangUpAfterReply();
    return p.Pack(0xDB02, wb::Int(0) + wb::Int(1));
  }));
  auto c = Connection(peer.Port());
  c->Open();
  Variant result;
  EXPECT_EQ(Call(*c, result), S_OK);
  EXPECT_TRUE(peer.WaitHungUp());
  c->Close();
  EXPECT_FALSE(c->Connected());
  EXPECT_TRUE(VarIsEmpty(c->AppServer()));
}

// An answer without a payload reads Empty for every value: status 0, no result.
TEST(SocketConnectionKeyed, AnEmptyAnswerReadsEmpty) {
  KeyedPeer peer(NamesThen([](KeyedPeer&) { return wb::Block(0xDB02, ""); }));
  auto c = Connection(peer.Port());
  c->Open();
  Variant result(int32_t(5));
  EXPECT_EQ(Call(*c, result), S_OK);
  EXPECT_TRUE(VarIsEmpty(result));
  EXPECT_TRUE(c->Connected());
}

}  // namespace keyed

}  // namespace

// Reads of bytes already read ahead are taken without a call; what the
// caller gets is the same as from reads that each ask the socket: the bytes
// in order, a wait for the rest when too few are there, a short count at the
// end of the stream, and the same refusal once the socket is closed.
TEST(TcpSocket, ReadsAheadGiveWhatSingleReadsWould) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  TTcpSocket socket(ends[0]);
  auto put = [&](const std::string& bytes) {
    ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  };
  auto read = [&](size_t count) {
    std::string got(count, '\0');
    got.resize(socket.ReadFully(got.data(), count));
    return got;
  };
  put("abcdefghij");
  EXPECT_EQ(read(4), "abcd");  // one receive takes all ten
  EXPECT_EQ(socket.Buffered(), 6u);
  EXPECT_EQ(read(0), "");
  EXPECT_EQ(read(4), "efgh");  // from what was read ahead
  EXPECT_EQ(read(2), "ij");    // exactly what is left
  EXPECT_EQ(socket.Buffered(), 0u);
  put("klm");
  EXPECT_EQ(read(1), "k");
  put("nop");
  EXPECT_EQ(read(4), "lmno");  // two read ahead, the rest waited for
  ::close(ends[1]);
  EXPECT_EQ(read(4), "p");  // the end of the stream
  EXPECT_EQ(read(4), "");
  socket.Close();
  char c;
  EXPECT_THROW(socket.ReadFully(&c, 1), ESocketConnectionError);
  EXPECT_EQ(socket.ReadFully(&c, 0), 0u);
}
