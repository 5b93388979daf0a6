// The serving side, as the loopback application server will run it: a client
// interpreter and a serving interpreter joined by an in-memory wire.
#include <gtest/gtest.h>

#include "transport/block_interpreter.h"
#include "transport/server_classes.h"
#include "transport/wire_constants.h"
#include "wire_bytes.h"

namespace {

// Copies a block as it would cross a wire.
std::shared_ptr<IDataBlock> Copy(IDataBlock& b) {
  auto c = TDataBlock::Create();
  c->LoadFrom(b.Buffer(), int64_t(b.PayloadSize()) + 8, true);
  return c;
}

// The server's sender keeps what the server sends back.
struct ServerSender : ISendDataBlock {
  std::shared_ptr<IDataBlock> Last;
  std::shared_ptr<IDataBlock> SendWithResend(const std::shared_ptr<IDataBlock>& b, bool) override {
    Last = Copy(*b);
    return nullptr;
  }
};

// The client's sender hands each block to the server and returns its answer.
struct ClientSender : ISendDataBlock {
  TDataBlockInterpreter* Server = nullptr;
  TDataBlockInterpreter* Client = nullptr;
  ServerSender* Back = nullptr;
  std::vector<int32_t> Signatures;
  std::shared_ptr<IDataBlock> SendWithResend(const std::shared_ptr<IDataBlock>& b, bool) override {
    Signatures.push_back(b->Signature());
    Back->Last.reset();
    Server->HandleIncomingBlock(Copy(*b));
    auto answer = Back->Last;
    if (answer && (block::Action(answer->Signature()) == block::kActionError))
      Client->HandleIncomingBlock(answer);
    return answer;
  }
};

// A server object: Add (id 2, so that clients switch to name mode), Swap
// (by-reference arguments), Fail (an exception), Self (hands out an object).
struct Calculator : IVarDispatch {
  int* Alive;
  explicit Calculator(int* alive) : Alive(alive) { ++*Alive; }
  ~Calculator() override { --*Alive; }
  int32_t GetIDsOfNames(const std::vector<std::u16string>& names, std::vector<TDispId>& ids) override {
    ids.assign(names.size(), DISPID_UNKNOWN);
    if (names[0] == u"Add") ids[0] = 2;
    else if (names[0] == u"Swap") ids[0] = 11;
    else if (names[0] == u"Fail") ids[0] = 12;
    else if (names[0] == u"Reverse") ids[0] = 13;
    else return DISP_E_UNKNOWNNAME;
    return S_OK;
  }
  int32_t Invoke(TDispId id, uint16_t, std::vector<Variant>& args, const std::vector<TDispId>&,
                 Variant* result, TDispExcepInfo* info) override {
    switch (id) {
      case 2:
        if (result) *result = Variant(args.at(0).AsInteger() + args.at(1).AsInteger());
        return S_OK;
      case 11: {
        Variant a = VarDeref(args.at(0)), b = VarDeref(args.at(1));
        VarRefAssign(args[0], b);
        VarRefAssign(args[1], a);
        return S_OK;
      }
      case 13: {  // reverses a one-dimensional array passed by reference
        Variant a = VarDeref(args.at(0));
        const int32_t low = VarArrayLowBound(a, 1), high = VarArrayHighBound(a, 1);
        Variant r = VarArrayCreate({low, high}, static_cast<TVarType>(a.VarType() & varTypeMask));
        for (int32_t i = low; i <= high; ++i) VarArrayPut(r, VarArrayGet(a, {i}), {low + high - i});
        VarRefAssign(args[0], r);
        return S_OK;
      }
      case 12:
        info->Code = 77;
        info->Description = u"no luck";
        return DISP_E_EXCEPTION;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }
};

// The serving side takes part in the key exchange.
struct KeyingServer : TDataBlockInterpreter {
  using TDataBlockInterpreter::TDataBlockInterpreter;
  TKeyAgreement Keys;
  std::string Secret;
  bool ServeKeyExchange(const std::string& clientKey, std::string& serverKey) override {
    serverKey = Keys.MakeKeyPair();
    Secret = Keys.ComputeSharedSecret(clientKey);
    return true;
  }
};

struct Serving : ::testing::Test {
  int alive = 0;
  ServerSender back;
  ClientSender wire;
  KeyingServer server{&back, wire::kSocketsCheckKey};
  TDataBlockInterpreter client{&wire, wire::kSocketsCheckKey};

  Serving() {
    wire.Server = &server;
    wire.Client = &client;
    wire.Back = &back;
    RegisterServerClass({wire::kServerGuid, "Zarvo.Calculator", {wire::kSocketsCheckKey},
                         [this] { return std::make_shared<Calculator>(&alive); }});
    RegisterServerClass({"{00000000-0000-0000-0000-0000000000AA}", "Zarvo.WebOnly", {wire::kWebCheckKey},
                         [this] { return std::make_shared<Calculator>(&alive); }});
  }
  ~Serving() override {
    UnregisterServerClass(wire::kServerGuid);
    UnregisterServerClass("{00000000-0000-0000-0000-0000000000AA}");
  }

  Variant Create(const std::string& name) {
    std::string key;
    Variant object = client.CreateObjectWithKeyExchange(name, key);
    if (!key.empty()) {
      EXPECT_EQ(client.AgreeTransportKey(key, false), server.Secret);
    }
    return object;
  }
  std::string Message(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "(no error)";
  }
};

int32_t Call(IVarDispatch& obj, const std::u16string& name, std::vector<Variant> args, Variant* result,
             TDispExcepInfo* info = nullptr) {
  std::vector<TDispId> ids;
  int32_t status = obj.GetIDsOfNames({name}, ids);
  if (status != S_OK) return status;
  return obj.Invoke(ids[0], DISPATCH_METHOD, args, {}, result, info);
}

}  // namespace

TEST_F(Serving, CreateCallAndFree) {
  Variant object = Create(wire::kServerGuid);
  EXPECT_EQ(alive, 1);
  auto calc = object.AsDispatch();

  Variant sum;
  EXPECT_EQ(Call(*calc, u"Add", {Variant(2), Variant(3)}, &sum), S_OK);
  EXPECT_EQ(sum.AsInteger(), 5);
  EXPECT_TRUE(client.NameMode());  // the server's identifier 2 switched it on
  EXPECT_EQ(Call(*calc, u"Add", {Variant(20), Variant(30)}, &sum), S_OK);
  EXPECT_EQ(sum.AsInteger(), 50);

  // A failure inside the server object comes back as an error block.
  int32_t a = 1;
  std::u16string b = u"two";
  std::string message = Message([&] { Call(*calc, u"Swap", {VarByRef(a), VarByRef(b)}, nullptr); });
  EXPECT_NE(message.find("Could not convert variant"), std::string::npos) << message;
  EXPECT_EQ(a, 1);
}

TEST_F(Serving, ByReferenceArgumentsKeepTheirKinds) {
  Variant object = Create("Zarvo.Calculator");
  auto calc = object.AsDispatch();
  int32_t a = 1;
  int32_t b = 2;
  Variant c(u"c");
  Variant d(4.5);
  EXPECT_EQ(Call(*calc, u"Swap", {VarByRef(a), VarByRef(b)}, nullptr), S_OK);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(Call(*calc, u"Swap", {VarByRef(c), VarByRef(d)}, nullptr), S_OK);
  EXPECT_EQ(c.VarType(), varDouble);
  EXPECT_EQ(c.AsDouble(), 4.5);
  EXPECT_EQ(d.AsWideString(), u"c");
}

TEST_F(Serving, AnArrayPassedByReferenceGoesBackAsOne) {
  Variant object = Create(wire::kServerGuid);  // object 0
  const std::string head = wb::Int(0) + wb::Int(13) + wb::Int(1) + wb::Bool(false) + wb::Int(1) + wb::Int(0);
  struct {
    const char* what;
    std::string argument, writtenBack;
  } cases[] = {
      {"bytes", wb::I32(0x6011) + wb::I32(1) + wb::I32(0) + wb::I32(2) + wb::I32(3) + "\x01\x02\x03",
       wb::I32(0x6011) + wb::I32(1) + wb::I32(0) + wb::I32(2) + wb::I32(3) + "\x03\x02\x01"},
      {"strings", wb::I32(0x6008) + wb::I32(1) + wb::I32(1) + wb::I32(2) + wb::Str(u"a") + wb::Str(u"bc"),
       wb::I32(0x6008) + wb::I32(1) + wb::I32(1) + wb::I32(2) + wb::Str(u"bc") + wb::Str(u"a")},
      // A by-reference variant holding an array stays one.
      {"variant", wb::I32(0x4000) + wb::I32(0x2003) + wb::I32(1) + wb::I32(0) + wb::I32(1) + wb::I32(8) +
                      wb::I32(5) + wb::I32(6),
       wb::I32(0x4000) + wb::I32(0x2003) + wb::I32(1) + wb::I32(0) + wb::I32(1) + wb::I32(8) + wb::I32(6) +
           wb::I32(5)},
  };
  for (auto& c : cases) {
    auto call = TDataBlock::Create();
    const std::string payload = head + c.argument;
    call->Append(payload.data(), int32_t(payload.size()));
    call->SetSignature(0xDA02);
    server.HandleIncomingBlock(call);
    ASSERT_TRUE(back.Last) << c.what;
    EXPECT_EQ(wb::Payload(std::string(reinterpret_cast<const char*>(back.Last->Buffer()),
                                      size_t(back.Last->PayloadSize()) + 8)),
              wb::Int(0) + c.writtenBack)
        << c.what;
  }
}

// A call that carried an object of the caller's and failed is answered
// before the object's free request goes out: a caller that serves nothing
// while it waits reads its answer first.
TEST(ServingOrder, AFailedCallIsAnsweredBeforeItsObjectIsFreed) {
  struct Recorder : ISendDataBlock {
    std::vector<int32_t> Signatures;
    std::shared_ptr<IDataBlock> SendWithResend(const std::shared_ptr<IDataBlock>& b, bool) override {
      Signatures.push_back(b->Signature());
      return nullptr;
    }
  } recorder;
  TDataBlockInterpreter server(&recorder, wire::kSocketsCheckKey);
  // An invoke of object 9, which does not exist, with the caller's object 5.
  const std::string payload = wb::Int(9) + wb::Int(1) + wb::Int(1) + wb::Bool(false) + wb::Int(1) + wb::Int(0) +
                              wb::Dispatch(5);
  auto call = TDataBlock::Create();
  call->Append(payload.data(), int32_t(payload.size()));
  call->SetSignature(0xDA02);
  server.HandleIncomingBlock(call);
  EXPECT_EQ(recorder.Signatures, (std::vector<int32_t>{0xDB01, 0xDA05}));
}

TEST_F(Serving, ErrorsTravelBack) {
  Variant object = Create(wire::kServerGuid);
  auto calc = object.AsDispatch();
  TDispExcepInfo info;
  EXPECT_EQ(Call(*calc, u"Fail", {}, nullptr, &info), DISP_E_EXCEPTION);
  EXPECT_EQ(info.Code, 77);
  EXPECT_EQ(info.Description, u"no luck");
  Variant r;
  EXPECT_EQ(Call(*calc, u"Nothing", {}, &r), DISP_E_UNKNOWNNAME);

  EXPECT_EQ(Message([&] { Create("{00000000-0000-0000-0000-0000000000AA}"); }),
            "Object not available: {00000000-0000-0000-0000-0000000000AA}");
  EXPECT_EQ(Message([&] { Create("No.Such.Class"); }), "Invalid class string");
  EXPECT_EQ(Message([&] { Create("{00000000-0000-0000-0000-0000000000BB}"); }),
            "Object not available: {00000000-0000-0000-0000-0000000000BB}");
}

TEST_F(Serving, FreeingTheProxyReleasesTheServerObject) {
  Variant object = Create(wire::kServerGuid);
  EXPECT_EQ(alive, 1);
  EXPECT_NE(server.GetRegisteredObject(0), nullptr);
  object = Variant();
  EXPECT_EQ(wire.Signatures.back(), 0xDA05);
  EXPECT_EQ(alive, 0);
  EXPECT_THROW(server.GetRegisteredObject(0), EInterpreterError);
  // The slot is used again by the next object.
  object = Create(wire::kServerGuid);
  EXPECT_EQ(dynamic_cast<TDataDispatch*>(object.AsDispatch().get())->ObjectIndex(), 0);
}

TEST_F(Serving, ServerLists) {
  Variant list = client.SendGetServerList();
  ASSERT_EQ(VarArrayHighBound(list, 1), 0);
  EXPECT_EQ(VarArrayGet(list, {0}).AsWideString(), u"Zarvo.Calculator");

  UnregisterServerClass(wire::kServerGuid);
  EXPECT_TRUE(VarIsNull(client.SendGetServerList()));

  // 0x10 is served too, though this client never sends it.
  auto request = TDataBlock::Create();
  request->SetSignature(0xDA10);
  server.HandleIncomingBlock(request);
  EXPECT_EQ(back.Last->Signature(), 0xDB10);
}

TEST_F(Serving, MalformedCallsAreAnsweredWithErrors) {
  struct {
    const char* what;
    uint32_t signature;
    std::string payload;
  } cases[] = {
      {"invoke without arguments", 0xDA02, wb::Int(0) + wb::Int(1) + wb::Int(1) + wb::Bool(false) + wb::Int(5)},
      {"argument count beyond the payload", 0xDA02,
       wb::Int(0) + wb::Int(1) + wb::Int(1) + wb::Bool(false) + wb::Int(1000000) + wb::Int(0)},
      {"named count above the argument count", 0xDA02,
       wb::Int(0) + wb::Int(1) + wb::Int(1) + wb::Bool(false) + wb::Int(0) + wb::Int(1)},
      {"names with an integer for a name", 0xDA03, wb::Int(0) + wb::Int(5)},
      {"create with no name", 0xDA04, ""},
  };
  for (auto& c : cases) {
    auto b = TDataBlock::Create();
    b->Append(c.payload.data(), int32_t(c.payload.size()));
    b->SetSignature(int32_t(c.signature));
    server.HandleIncomingBlock(b);
    ASSERT_TRUE(back.Last) << c.what;
    EXPECT_EQ(back.Last->Signature(), 0xDB01) << c.what;
    EXPECT_EQ(VarToStr(server.ReadVariant(*back.Last)), "Invalid data packet") << c.what;
  }
  // A free request is never answered.
  back.Last.reset();
  auto freeBlock = TDataBlock::Create();
  freeBlock->SetSignature(0xDA05);
  server.HandleIncomingBlock(freeBlock);
  EXPECT_FALSE(back.Last);
}

// The serving side keeps a call's argument slots for the next call. Calls in
// a row, of every shape (more arguments, fewer, none, by reference, an
// object of the caller's, failures), go out exactly as each does from a
// serving side that has served nothing before.
TEST(ServingReuse, CallsInARowAnswerAsEachAlone) {
  struct Recorder : ISendDataBlock {
    std::vector<std::string> Sent;
    std::shared_ptr<IDataBlock> SendWithResend(const std::shared_ptr<IDataBlock>& b, bool) override {
      Sent.push_back(std::string(reinterpret_cast<const char*>(b->Buffer()), size_t(b->PayloadSize()) + 8));
      return nullptr;
    }
  };
  auto head = [](int32_t id, bool wantResult, int32_t count) {
    return wb::Int(0) + wb::Int(id) + wb::Int(1) + wb::Bool(wantResult) + wb::Int(count) + wb::Int(0);
  };
  const std::string calls[] = {
      head(2, true, 2) + wb::Int(3) + wb::Int(4),
      head(11, false, 2) + wb::I32(0x4003) + wb::I32(8) + wb::I32(0x4008) + wb::I32(2) + wb::Units(u"ab"),
      head(2, true, 4) + wb::Int(1) + wb::Int(2) + wb::Str(u"three") + wb::I32(0),
      head(12, false, 0),
      head(13, false, 1) + wb::I32(0x6011) + wb::I32(1) + wb::I32(0) + wb::I32(1) + wb::I32(2) + "\x01\x02",
      head(2, true, 2) + wb::Dispatch(5) + wb::Int(1),
      head(2, true, 1) + wb::Str(u"one"),
      wb::Int(9) + wb::Int(2) + wb::Int(1) + wb::Bool(true) + wb::Int(1) + wb::Int(0) + wb::Str(u"gone"),
      head(2, true, 2) + wb::Int(30) + wb::Int(40),
  };
  int alive = 0;
  auto serve = [&](TDataBlockInterpreter& server, const std::string& payload) {
    auto call = TDataBlock::Create();
    call->Append(payload.data(), int32_t(payload.size()));
    call->SetSignature(0xDA02);
    server.HandleIncomingBlock(call);
  };
  auto withObject = [&](Recorder& r) {
    auto server = std::make_unique<TDataBlockInterpreter>(&r, wire::kSocketsCheckKey);
    server->RegisterOutgoingObject(Variant(std::shared_ptr<IVarDispatch>(std::make_shared<Calculator>(&alive))));
    return server;
  };
  Recorder kept;
  auto longLived = withObject(kept);
  int n = 0;
  for (const std::string& payload : calls) {
    ++n;
    Recorder fresh;
    serve(*withObject(fresh), payload);
    const size_t before = kept.Sent.size();
    serve(*longLived, payload);
    EXPECT_EQ(std::vector<std::string>(kept.Sent.begin() + long(before), kept.Sent.end()), fresh.Sent)
        << "call " << n;
  }
  longLived.reset();
  EXPECT_EQ(alive, 0);
}

// A serving side with one object (index 0), and the image of the last
// block it sent.
struct ServingHead : ::testing::Test, ISendDataBlock {
  int alive = 0;
  std::string last;
  TDataBlockInterpreter server{this, wire::kSocketsCheckKey};
  ServingHead() {
    server.RegisterOutgoingObject(Variant(std::shared_ptr<IVarDispatch>(std::make_shared<Calculator>(&alive))));
  }
  std::shared_ptr<IDataBlock> SendWithResend(const std::shared_ptr<IDataBlock>& b, bool) override {
    last = std::string(reinterpret_cast<const char*>(b->Buffer()), size_t(b->PayloadSize()) + 8);
    return nullptr;
  }
  // What the block of signature and payload is answered with.
  std::string Serve(uint32_t signature, const std::string& payload) {
    auto call = TDataBlock::Create();
    call->Append(payload.data(), int32_t(payload.size()));
    call->SetSignature(int32_t(signature));
    last.clear();
    server.HandleIncomingBlock(call);
    return last;
  }
};

// An invoke's leading values are read at once when they come as the
// interpreter writes them; in any other form (other integer kinds, a flag
// as an integer, by reference, a head cut short) they are read value by
// value. Either way a call is answered as its usual form is.
TEST_F(ServingHead, AnyFormOfTheLeadingValuesIsServedAsTheUsualOne) {
  auto serve = [this](const std::string& payload) { return Serve(0xDA02, payload); };
  const std::string args = wb::Int(3) + wb::Int(4);
  const std::string usual =
      serve(wb::Int(0) + wb::Int(2) + wb::Int(1) + wb::Bool(true) + wb::Int(2) + wb::Int(0) + args);
  ASSERT_EQ(usual, wb::Block(0xDB02, wb::Int(0) + wb::Int(7)));
  struct {
    const char* what;
    std::string head;
  } cases[] = {
      {"index as a smallint", wb::I32(2) + wb::I16(0) + wb::Int(2) + wb::Int(1) + wb::Bool(true) + wb::Int(2) + wb::Int(0)},
      {"dispatch id as an int64", wb::Int(0) + wb::I32(20) + wb::I32(2) + wb::I32(0) + wb::Int(1) + wb::Bool(true) +
                                      wb::Int(2) + wb::Int(0)},
      {"flags as a byte", wb::Int(0) + wb::Int(2) + wb::I32(17) + "\x01" + wb::Bool(true) + wb::Int(2) + wb::Int(0)},
      {"wanted flag as an integer", wb::Int(0) + wb::Int(2) + wb::Int(1) + wb::Int(-1) + wb::Int(2) + wb::Int(0)},
      {"wanted flag as a boolean of 1", wb::Int(0) + wb::Int(2) + wb::Int(1) + wb::I32(11) + wb::I16(1) + wb::Int(2) +
                                            wb::Int(0)},
      {"argument count by reference", wb::Int(0) + wb::Int(2) + wb::Int(1) + wb::Bool(true) + wb::I32(0x4003) +
                                          wb::I32(2) + wb::Int(0)},
  };
  for (auto& c : cases) EXPECT_EQ(serve(c.head + args), usual) << c.what;
  // Not wanted: no result; cut short: the usual error.
  EXPECT_EQ(serve(wb::Int(0) + wb::Int(2) + wb::Int(1) + wb::Bool(false) + wb::Int(2) + wb::Int(0) + args),
            wb::Block(0xDB02, wb::Int(0)));
  const std::string full = wb::Int(0) + wb::Int(2) + wb::Int(1) + wb::Bool(true) + wb::Int(2) + wb::Int(0);
  for (size_t cut : {size_t(45), size_t(30), size_t(3)})
    EXPECT_EQ(serve(full.substr(0, cut)), wb::Block(0xDB01, wb::Str(u"Invalid data packet"))) << cut;
}

// A names request's name is read straight into place when it comes as wide
// text; by reference it goes through a value, and both are answered alike.
// A name that is no text, or cut short, is refused either way; a request
// for an object that is not there leaves the name served before in force.
TEST_F(ServingHead, ANamesRequestIsAnsweredAlikeInEveryFormOfItsName) {
  auto serve = [this](uint32_t signature, const std::string& payload) { return Serve(signature, payload); };
  const std::string found = wb::Block(0xDB03, wb::Int(0) + wb::Int(2));
  const std::string invalid = wb::Block(0xDB01, wb::Str(u"Invalid data packet"));
  struct {
    const char* what;
    std::string payload;
    std::string answer;
  } cases[] = {
      {"wide text", wb::Int(0) + wb::Str(u"Add"), found},
      {"wide text by reference", wb::Int(0) + wb::I32(0x4008) + wb::I32(3) + wb::Units(u"Add"), found},
      {"by reference to a variant", wb::Int(0) + wb::I32(0x4000) + wb::Str(u"Add"), found},
      {"an unknown name", wb::Int(0) + wb::Str(u"Nope"), wb::Block(0xDB03, wb::Int(DISP_E_UNKNOWNNAME))},
      {"an empty name", wb::Int(0) + wb::Str(u""), wb::Block(0xDB03, wb::Int(DISP_E_UNKNOWNNAME))},
      {"text cut short", wb::Int(0) + wb::I32(8) + wb::I32(3) + wb::Units(u"Ad"), invalid},
      {"a negative count", wb::Int(0) + wb::I32(8) + wb::I32(-1), invalid},
      {"no name", wb::Int(0), invalid},
      {"an integer for a name", wb::Int(0) + wb::Int(5), invalid},
  };
  for (auto& c : cases) EXPECT_EQ(serve(0xDA03, c.payload), c.answer) << c.what;
  // An invoke by name with an empty name calls the method last named; a
  // names request for a missing object does not change it.
  EXPECT_EQ(serve(0xDA03, wb::Int(0) + wb::Str(u"Add")), found);
  EXPECT_EQ(serve(0xDA03, wb::Int(7) + wb::Str(u"Swap")),
            wb::Block(0xDB01, wb::Str(u"Invalid object index: 7")));
  const std::string byName =
      wb::Int(0) + wb::Int(2) + wb::Int(1) + wb::Bool(true) + wb::Int(2) + wb::Int(0) + wb::Int(3) + wb::Int(4) + wb::Str(u"");
  EXPECT_EQ(serve(0xDA02, byName), wb::Block(0xDB02, wb::Int(0) + wb::Int(7)));
}

// A call served while one is being served has slots of its own: the outer
// call's arguments are as they came when it goes on.
TEST(ServingReuse, ACallServedInsideACallKeepsTheOuterArguments) {
  struct Back : ISendDataBlock {
    std::vector<std::string> Answers;
    std::shared_ptr<IDataBlock> SendWithResend(const std::shared_ptr<IDataBlock>& b, bool) override {
      TDataBlockInterpreter reader(nullptr, "");
      const std::string status = VarToStr(reader.ReadVariant(*b));
      Answers.push_back(status + "," + VarToStr(reader.ReadVariant(*b)));
      return nullptr;
    }
  } back;
  TDataBlockInterpreter server(&back, wire::kSocketsCheckKey);
  struct Nester : IVarDispatch {
    TDataBlockInterpreter* Server;
    int32_t GetIDsOfNames(const std::vector<std::u16string>&, std::vector<TDispId>& ids) override {
      ids.assign(1, 1);
      return S_OK;
    }
    int32_t Invoke(TDispId, uint16_t, std::vector<Variant>& args, const std::vector<TDispId>&, Variant* result,
                   TDispExcepInfo*) override {
      if (VarToStr(args.at(0)) == "outer") {
        const std::string inner = wb::Int(0) + wb::Int(1) + wb::Int(1) + wb::Bool(true) + wb::Int(2) +
                                  wb::Int(0) + wb::Str(u"two") + wb::Str(u"inner");
        auto call = TDataBlock::Create();
        call->Append(inner.data(), int32_t(inner.size()));
        call->SetSignature(0xDA02);
        Server->HandleIncomingBlock(call);
      }
      *result = Variant(VarToStr(args.at(0)) + "+" + VarToStr(args.at(1)));
      return S_OK;
    }
  };
  auto nester = std::make_shared<Nester>();
  nester->Server = &server;
  server.RegisterOutgoingObject(Variant(std::shared_ptr<IVarDispatch>(nester)));
  const std::string outer = wb::Int(0) + wb::Int(1) + wb::Int(1) + wb::Bool(true) + wb::Int(2) + wb::Int(0) +
                            wb::Str(u"one") + wb::Str(u"outer");
  auto call = TDataBlock::Create();
  call->Append(outer.data(), int32_t(outer.size()));
  call->SetSignature(0xDA02);
  server.HandleIncomingBlock(call);
  EXPECT_EQ(back.Answers, (std::vector<std::string>{"0,inner+two", "0,outer+one"}));
}
