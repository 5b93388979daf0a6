// The client's exchanges against a scripted transport. Every answer is a
// block image spelled out by hand; every request is compared byte for byte.
#include "transport/block_interpreter.h"

#include <openssl/bn.h>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "transport/block_sender.h"
#include "transport/wire_constants.h"
#include "fake_transport.h"
#include "wire_bytes.h"

using namespace wb;

namespace {

// Wires an interpreter to a scripted transport through a real sender. Tests queue answers first,
// then call the interpreter or a proxy and compare what was recorded in transport.Sent. The
// interpreter is held by pointer so that a test can destroy it while proxies are still alive.
struct Exchange : ::testing::Test {
  FakeTransport transport;
  TTransportSender sender{&transport};
  std::unique_ptr<TDataBlockInterpreter> in =
      std::make_unique<TDataBlockInterpreter>(&sender, wire::kSocketsCheckKey);
  // The interpreter takes the sender in its constructor, so the link back can only be made once
  // both exist.
  Exchange() { sender.SetInterpreter(in.get()); }

  // A proxy for remote object 1, as a create answer would bring it.
  std::shared_ptr<IVarDispatch> Proxy(int32_t index = 1) {
    // Making the proxy by hand sends nothing, so the first recorded block is the test's own
    // request.
    return std::make_shared<TDataDispatch>(in.get(), index);
  }

  // Returns the text of the Exception that fn raises. If nothing is raised, the placeholder text
  // makes the comparison fail visibly; exceptions of other types pass through.
  std::string Message(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "(no error)";
  }
};

// Reads a string value out of hand-written position pos of raw bytes.
std::u16string StrAt(const std::string& bytes, size_t& pos) {
  // Integers are little-endian: the loop starts at the highest byte, p + 3, and shifts each lower
  // one in. at() throws if the request is too short.
  auto i32 = [&](size_t p) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | uint8_t(bytes.at(p + k));
    return int32_t(v);
  };
  // A text value is type code 8, a count of UTF-16 units, then two bytes for each unit, low byte
  // first.
  EXPECT_EQ(i32(pos), 8);
  int32_t n = i32(pos + 4);
  std::u16string s;
  for (int32_t k = 0; k < n; ++k)
    s += char16_t(uint8_t(bytes.at(pos + 8 + 2 * k)) | uint8_t(bytes.at(pos + 9 + 2 * k)) << 8);
  // Leaves pos on the next value, so that calls can be chained: a text of two units moves it by 8
  // + 4 = 12.
  pos += 8 + 2 * size_t(n);
  return s;
}

// OpenSSL allocates the decimal text, so it is copied before being released; b stays with the
// caller.
std::string Dec(const BIGNUM* b) {
  char* s = BN_bn2dec(b);
  std::string r(s);
  OPENSSL_free(s);
  return r;
}

}  // namespace

TEST_F(Exchange, NamesThenInvoke) {
  auto proxy = Proxy();
  // Answers are queued in the order of the requests. Signature 0xDB03 answers a names request
  // 0xDA03, with a status and then the identifier.
  transport.Answer(Block(0xDB03, Int(0) + Int(5)));
  transport.Answer(Block(0xDB02, Int(0) + Str(u"ok")));

  std::vector<TDispId> ids;
  ASSERT_EQ(proxy->GetIDsOfNames({u"Foo"}, ids), S_OK);
  EXPECT_EQ(ids, std::vector<TDispId>{5});
  std::vector<Variant> args{Variant(u"x"), Variant(7)};
  Variant result;
  // The two flags combine to 1 | 2 = 3, the third integer in the expected invoke. Passing a result
  // variable turns the wanted flag on.
  ASSERT_EQ(proxy->Invoke(5, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, {}, &result, nullptr), S_OK);
  EXPECT_EQ(result.AsWideString(), u"ok");
  // Identifier 5 is an ordinary one; only 2 switches name mode on.
  EXPECT_FALSE(in->NameMode());

  // After the 8-byte header an invoke carries object index, identifier, flags, wanted flag,
  // argument count and named count, then the arguments.
  ASSERT_EQ(transport.Sent.size(), 2u);
  EXPECT_EQ(transport.Sent[0], Block(0xDA03, Int(1) + Str(u"Foo")));
  // The last argument travels first.
  EXPECT_EQ(transport.Sent[1],
            Block(0xDA02, Int(1) + Int(5) + Int(3) + Bool(true) + Int(2) + Int(0) + Int(7) + Str(u"x")));
}

TEST_F(Exchange, NameMode) {
  auto proxy = Proxy();
  transport.Answer(Block(0xDB03, Int(0) + Int(2)));  // identifier 2 switches name mode on
  transport.Answer(Block(0xDB02, Int(0)));
  transport.Answer(Block(0xDB02, Int(0)));

  std::vector<TDispId> ids;
  ASSERT_EQ(proxy->GetIDsOfNames({u"First"}, ids), S_OK);
  EXPECT_TRUE(in->NameMode());
  std::vector<Variant> none;
  // ids[0] is still 2 here. The names request has just told the server the name, so this invoke
  // need not repeat it. No result variable is given, so the wanted flag goes out as false.
  ASSERT_EQ(proxy->Invoke(ids[0], DISPATCH_METHOD, none, {}, nullptr, nullptr), S_OK);
  // From now on only the invoke goes out, with identifier 1 and the name.
  ASSERT_EQ(proxy->GetIDsOfNames({u"Second"}, ids), S_OK);
  // The lookup was answered locally with the fixed identifier 1, and the name is kept for the next
  // invoke.
  EXPECT_EQ(ids[0], 1);
  ASSERT_EQ(proxy->Invoke(ids[0], DISPATCH_METHOD, none, {}, nullptr, nullptr), S_OK);

  // Four calls made three requests, since the second lookup sent none.
  ASSERT_EQ(transport.Sent.size(), 3u);
  EXPECT_EQ(transport.Sent[0], Block(0xDA03, Int(1) + Str(u"First")));
  // The invoke right after the switch carries an empty name.
  EXPECT_EQ(transport.Sent[1],
            Block(0xDA02, Int(1) + Int(2) + Int(1) + Bool(false) + Int(0) + Int(0) + Str(u"")));
  EXPECT_EQ(transport.Sent[2],
            Block(0xDA02, Int(1) + Int(1) + Int(1) + Bool(false) + Int(0) + Int(0) + Str(u"Second")));
}

TEST_F(Exchange, NamesOutsideTheProtocol) {
  auto proxy = Proxy();
  std::vector<TDispId> ids;
  // A names request carries a single name, so two are refused before anything is sent.
  EXPECT_EQ(proxy->GetIDsOfNames({u"a", u"b"}, ids), E_NOTIMPL);
  EXPECT_TRUE(transport.Sent.empty());
  // A failed lookup is answered with the status alone. The code has its top bit set, hence the
  // cast to a signed value.
  transport.Answer(Block(0xDB03, Int(int32_t(0x80020006u))));
  EXPECT_EQ(proxy->GetIDsOfNames({u"Nope"}, ids), DISP_E_UNKNOWNNAME);
  // The identifier list is filled in even on failure, so a caller finds DISPID_UNKNOWN there.
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
}

TEST_F(Exchange, ByReferenceWriteBack) {
  auto proxy = Proxy();
  int32_t number = 5;
  Variant holder(u"a");
  std::u16string text = u"t";
  // Three arguments point at the locals above and the last is a plain value. Going out in reverse,
  // they travel as 9, text, holder, number.
  std::vector<Variant> args{VarByRef(number), VarByRef(holder), VarByRef(text), Variant(9)};
  // The answer writes every by-reference argument back, in wire order.
  transport.Answer(Block(0xDB02, Int(0) + I32(0x4008) + I32(2) + Units(u"tt") + I32(0x4000) +
                                     Str(u"changed") + I32(0x4003) + I32(42) + Int(77)));
  Variant result;
  // The written-back values are read first and the call's result, 77, after them. The plain 9 has
  // no entry in the answer.
  ASSERT_EQ(proxy->Invoke(3, DISPATCH_METHOD, args, {}, &result, nullptr), S_OK);
  EXPECT_EQ(number, 42);
  EXPECT_EQ(holder.AsWideString(), u"changed");
  EXPECT_EQ(text, u"tt");
  EXPECT_EQ(result.AsInteger(), 77);
  // 0x4000 marks a by-reference value: 0x4008 is text, 0x4003 an integer, and 0x4000 alone a
  // variant, which is followed by a complete value with its own type code.
  EXPECT_EQ(transport.Sent[0],
            Block(0xDA02, Int(1) + Int(3) + Int(1) + Bool(true) + Int(4) + Int(0) + Int(9) + I32(0x4008) +
                              I32(1) + Units(u"t") + I32(0x4000) + Str(u"a") + I32(0x4003) + I32(5)));

  // Past the end of an answer that stops early every value reads Empty:
  // the by-reference storage it does not reach and the result get it.
  transport.Answer(Block(0xDB02, Int(0) + I32(0x4008) + I32(1) + Units(u"u")));
  // The same args are used again and still point at the locals. This answer covers only the text,
  // the first in wire order.
  ASSERT_EQ(proxy->Invoke(3, DISPATCH_METHOD, args, {}, &result, nullptr), S_OK);
  EXPECT_EQ(text, u"u");
  EXPECT_TRUE(VarIsEmpty(holder));
  // An integer cannot hold Empty, so the storage receives 0.
  EXPECT_EQ(number, 0);
  EXPECT_TRUE(VarIsEmpty(result));
}

TEST_F(Exchange, NamedArgumentsAndRemoteExceptions) {
  auto proxy = Proxy();
  std::vector<Variant> args{Variant(u"v")};
  // For an exception the status 0x80020009 is followed by the error code and its description.
  transport.Answer(Block(0xDB02, Int(int32_t(0x80020009u)) + Int(-5) + Str(u"Нет доступа")));
  TDispExcepInfo info;
  // The call returns the status instead of raising, and the details go to info.
  EXPECT_EQ(proxy->Invoke(4, DISPATCH_PROPERTYPUT, args, {DISPID_PROPERTYPUT}, nullptr, &info),
            DISP_E_EXCEPTION);
  EXPECT_EQ(info.Code, -5);
  EXPECT_EQ(info.Description, u"Нет доступа");
  // The identifier of the named argument, -3 for DISPID_PROPERTYPUT, stands before the argument
  // values and is matched by a named count of 1.
  EXPECT_EQ(transport.Sent[0],
            Block(0xDA02, Int(1) + Int(4) + Int(4) + Bool(false) + Int(1) + Int(1) + Int(-3) + Str(u"v")));
}

TEST_F(Exchange, ErrorBlocksRaiseTheCarriedText) {
  auto proxy = Proxy();
  std::vector<Variant> none;
  // Both error signatures end the call with an exception that carries the block's text, whatever
  // was requested.
  for (uint32_t sig : {0xDB01u, 0xDB15u}) {
    transport.Answer(Block(sig, Str(u"Ошибка сервера [L=SRV_ERR]")));
    EXPECT_EQ(Message([&] { proxy->Invoke(1, 1, none, {}, nullptr, nullptr); }),
              RU("Ошибка сервера [L=SRV_ERR]"))
        << std::hex << sig;
  }
}

TEST_F(Exchange, AnswersThatDoNotFitTheRequest) {
  auto proxy = Proxy();
  std::vector<Variant> none;
  // Each answer has one flaw: a wrong action, a request's signature, a status of the wrong type,
  // or an integer with one of its four bytes.
  struct {
    const char* what;
    std::string answer;
  } cases[] = {
      {"answer of another action", Block(0xDB03, Int(0))},
      {"a call instead of an answer", Block(0xDA02, Int(1) + Int(1))},
      {"status as text", Block(0xDB02, Str(u"0"))},
      {"status as double", Block(0xDB02, I32(5) + std::string(8, '\0'))},
      {"truncated status", Block(0xDB02, I32(3) + "\1")},
  };
  for (auto& c : cases) {
    transport.Answer(c.answer);
    EXPECT_EQ(Message([&] { proxy->Invoke(1, 1, none, {}, nullptr, nullptr); }), "Invalid data packet")
        << c.what;
  }
  // No answer is queued any more, so this call gets none; that has a message of its own.
  EXPECT_EQ(Message([&] { proxy->Invoke(1, 1, none, {}, nullptr, nullptr); }),
            "Expected return value not received");
}

// Reading past the end of an answer gives Empty, no error: an answer without
// a payload is status 0 and an Empty result, and a names answer without one
// is status 0 and identifier 0.
TEST_F(Exchange, AnAnswerThatEndsEarlyReadsEmpty) {
  auto proxy = Proxy();
  std::vector<Variant> none;
  transport.Answer(Block(0xDB02, ""));
  // Starts as 5, so that finding Empty afterwards proves the result was overwritten.
  Variant result(int32_t(5));
  EXPECT_EQ(proxy->Invoke(1, 1, none, {}, &result, nullptr), S_OK);
  EXPECT_TRUE(VarIsEmpty(result));
  transport.Answer(Block(0xDB03, ""));
  std::vector<TDispId> ids;
  EXPECT_EQ(proxy->GetIDsOfNames({u"Work"}, ids), S_OK);
  // The list still gets one entry for the one name asked, with the missing identifier read as 0.
  EXPECT_EQ(ids, std::vector<TDispId>{0});
}

TEST_F(Exchange, CreateWithKeyExchange) {
  // The server's side of the key agreement, by the oracle.
  BN_CTX* ctx = BN_CTX_new();
  // The null pointers are allocated by BN_dec2bn, the others here; all six are freed at the end.
  BIGNUM *p = nullptr, *g = nullptr, *y = BN_new(), *serverPub = BN_new(), *secret = BN_new(),
         *clientPub = nullptr;
  BN_dec2bn(&p, wire::kDhModulus);
  BN_dec2bn(&g, "2");
  BN_rand(y, 256, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
  BN_mod_exp(serverPub, g, y, p, ctx);
  std::string serverText = Dec(serverPub);
  // Decimal digits are ASCII, so widening them one character at a time is exact.
  std::u16string serverWide(serverText.begin(), serverText.end());
  std::string clientText;
  // The handler runs when the request goes out. It checks the request and keeps the client's
  // public value in clientText, which the server's half needs later.
  transport.AnswerWith([&](const std::string& request) {
    // Skips the 8-byte block header, whose first four bytes are the signature.
    size_t pos = 8;
    EXPECT_EQ(StrAt(request, pos), u"{6A3F0C52-94B1-4E7D-B2C8-1D5E9F70A3B4}");
    std::u16string pub = StrAt(request, pos);
    // The class name and the public value are the whole payload; nothing may follow them.
    EXPECT_EQ(pos, request.size());
    clientText.assign(pub.begin(), pub.end());
    return Block(0xDB04, Dispatch(0) + Str(serverWide));
  });
  std::string serverKey;
  Variant object = in->CreateObjectWithKeyExchange(wire::kServerGuid, serverKey);
  EXPECT_EQ(transport.Sent[0].substr(0, 4), I32(0xDA04));
  EXPECT_EQ(serverKey, serverText);
  auto* proxy = dynamic_cast<TDataDispatch*>(object.AsDispatch().get());
  ASSERT_NE(proxy, nullptr);
  // 0 is a valid object index, not a sign that the object is missing.
  EXPECT_EQ(proxy->ObjectIndex(), 0);

  BN_dec2bn(&clientPub, clientText.c_str());
  // The server raises the client's public value to its own private one, and the client must come
  // to the same number from serverKey.
  BN_mod_exp(secret, clientPub, y, p, ctx);
  EXPECT_EQ(in->AgreeTransportKey(serverKey, false), Dec(secret));
  // The key pair is gone once used.
  EXPECT_THROW(in->AgreeTransportKey(serverKey, false), Exception);
  for (BIGNUM* b : {p, g, y, serverPub, secret, clientPub}) BN_free(b);
  BN_CTX_free(ctx);
}

TEST_F(Exchange, CreateAnswersRefused) {
  std::string key;
  // A create answer has to be an object by value, followed by the key as text. The last case shows
  // that a server's error block keeps its own message.
  struct {
    const char* what;
    std::string answer;
    const char* message;
  } cases[] = {
      {"no object", Block(0xDB04, Int(0) + Str(u"5")), "Invalid data packet"},
      {"empty answer", Block(0xDB04, ""), "Invalid data packet"},
      {"by-reference object", Block(0xDB04, I32(0x4009) + I32(0)), "Invalid data packet"},
      {"key not text", Block(0xDB04, Dispatch(0) + I32(0x200C) + I32(1) + I32(0) + I32(-1)),
       "Invalid data packet"},
      {"error", Block(0xDB01, Str(u"Object not available: {X}")), "Object not available: {X}"},
  };
  for (auto& c : cases) {
    transport.Answer(c.answer);
    EXPECT_EQ(Message([&] { in->CreateObjectWithKeyExchange("Zarvo.Server", key); }), c.message) << c.what;
  }
  // A peer value outside 2 .. p-2 is refused.
  transport.Answer(Block(0xDB04, Dispatch(0) + Str(u"1")));
  // Creating succeeds, because the key's range is checked only when the key is agreed.
  Variant object = in->CreateObjectWithKeyExchange("Zarvo.Server", key);
  EXPECT_THROW(in->AgreeTransportKey(key, false), Exception);
}

TEST_F(Exchange, EmptyServerKeyOnlyWhenAllowed) {
  // An old value shows that a create answer without a key clears the string instead of leaving it
  // alone.
  std::string key = "stale";
  transport.Answer(Block(0xDB04, Dispatch(3)));
  Variant object = in->CreateObjectWithKeyExchange("Zarvo.Server", key);
  EXPECT_EQ(key, "");
  // The second parameter decides whether a missing key is acceptable: false raises, while true
  // returns an empty key, as the end of the test shows.
  EXPECT_EQ(Message([&] { in->AgreeTransportKey(key, false); }),
            "The server sent no key: an unencrypted connection is not allowed");
  transport.Answer(Block(0xDB04, Dispatch(3) + I32(1)));  // Null reads as no key too
  object = in->CreateObjectWithKeyExchange("Zarvo.Server", key);
  EXPECT_EQ(in->AgreeTransportKey(key, true), "");
}

TEST_F(Exchange, ProxiesFreeTheirRemoteObject) {
  transport.Answer(Block(0xDB04, Dispatch(6)));
  std::string key;
  Variant object = in->CreateObjectWithKeyExchange("Zarvo.Server", key);
  // Copying the variant shares the proxy, so the interpreter goes on counting one.
  Variant copy = object;
  EXPECT_EQ(in->ProxyCount(), 1u);
  object = Variant();
  EXPECT_EQ(transport.Sent.size(), 1u);  // a copy still holds it
  copy = Variant();
  // Dropping the last holder sends the free request with the remote index. No answer is queued for
  // it, and none is needed.
  ASSERT_EQ(transport.Sent.size(), 2u);
  EXPECT_EQ(transport.Sent[1], Block(0xDA05, Int(6)));
  EXPECT_EQ(in->ProxyCount(), 0u);

  // A proxy that outlives its interpreter sends nothing.
  auto late = Proxy(8);
  // The order matters: the interpreter goes first while the proxy lives on, and the sender's
  // pointer to it is cleared before the proxy is released.
  in.reset();
  sender.SetInterpreter(nullptr);
  late.reset();
  EXPECT_EQ(transport.Sent.size(), 2u);
}

TEST_F(Exchange, ServerList) {
  // 0x2008 is an array of texts: one dimension, bounds 0 to 1, then its two elements.
  transport.Answer(Block(0xDB12, I32(0x2008) + I32(1) + I32(0) + I32(1) + Str(u"A.B") + Str(u"C.D")));
  Variant list = in->SendGetServerList();
  EXPECT_EQ(transport.Sent[0], Block(0xDA12, ""));
  EXPECT_EQ(VarArrayGet(list, {1}).AsWideString(), u"C.D");
}

TEST_F(Exchange, IncomingBlocks) {
  // An unknown action is answered with an error block; nothing propagates.
  auto call = TDataBlock::Create();
  // 0x33 is 51 in decimal, the number quoted in the error text.
  call->SetSignature(0xDA33);
  in->HandleIncomingBlock(call);
  ASSERT_EQ(transport.Sent.size(), 1u);
  EXPECT_EQ(transport.Sent[0], Block(0xDB01, Str(u"Invalid action received: 51")));

  // A call on an object this side never handed out fails the same way.
  auto invoke = TDataBlock::Create();
  // All but the object index is well formed, so index 4 is what the error has to be about.
  std::string payload = Int(4) + Int(1) + Int(1) + Bool(false) + Int(0) + Int(0);
  invoke->Append(payload.data(), int32_t(payload.size()));
  invoke->SetSignature(0xDA02);
  in->HandleIncomingBlock(invoke);
  EXPECT_EQ(transport.Sent[1], Block(0xDB01, Str(u"Invalid object index: 4")));

  // Error blocks raise.
  auto error = TDataBlock::Create();
  std::string text = Str(u"Сбой");
  error->Append(text.data(), int32_t(text.size()));
  error->SetSignature(0xDB15);
  // Unlike a faulty request, an error block is not answered; its text is raised to whoever handed
  // the block in.
  EXPECT_EQ(Message([&] { in->HandleIncomingBlock(error); }), RU("Сбой"));
}

TEST(OutgoingObjects, SlotsAreReused) {
  // No sender is needed, as registering and releasing objects here sends nothing.
  TDataBlockInterpreter in(nullptr, "");
  struct Obj : IVarDispatch {
    int32_t GetIDsOfNames(const std::vector<std::u16string>&, std::vector<TDispId>&) override { return 0; }
    int32_t Invoke(TDispId, uint16_t, std::vector<Variant>&, const std::vector<TDispId>&, Variant*,
                   TDispExcepInfo*) override { return 0; }
  };
  std::vector<std::shared_ptr<IVarDispatch>> objs;
  for (int k = 0; k < 12; ++k) objs.push_back(std::make_shared<Obj>());
  // Indexes are handed out in order from 0, so eleven objects take 0 to 10 and the twelfth is kept
  // back.
  for (int k = 0; k < 11; ++k) EXPECT_EQ(in.RegisterOutgoingObject(Variant(objs[k])), k);
  EXPECT_EQ(in.GetRegisteredObject(10).get(), objs[10].get());
  in.ReleaseRegisteredObject(10);  // the last slot of the full store
  // The one reference left is the one in objs.
  EXPECT_EQ(objs[10].use_count(), 1);  // nothing of the interpreter's keeps it
  EXPECT_THROW(in.GetRegisteredObject(10), EInterpreterError);
  EXPECT_EQ(in.RegisterOutgoingObject(Variant(objs[11])), 10);
  EXPECT_EQ(in.GetRegisteredObject(10).get(), objs[11].get());
  // objs[0] already holds slot 0. Registering it again does not find that slot but gives it
  // another one.
  EXPECT_EQ(in.RegisterOutgoingObject(Variant(objs[0])), 11);  // the store grows
  in.ReleaseRegisteredObject(3);
  // Releasing an index outside the store, above or below, does nothing and does not raise.
  in.ReleaseRegisteredObject(99);  // ignored
  in.ReleaseRegisteredObject(-1);
  EXPECT_THROW(in.GetRegisteredObject(3), EInterpreterError);
  // Slot 3 is the only free one, so it is taken before the store grows again.
  EXPECT_EQ(in.RegisterOutgoingObject(Variant(objs[1])), 3);
}
