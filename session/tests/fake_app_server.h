#pragma once
// Test servers for the session: application-server objects reached through
// the real block interpreter over an in-memory wire. A FakeNetwork holds
// endpoints by "host:port"; a session made as TestSession connects to them
// with a socket connection whose transport is that wire. Each server
// records every call with its arguments as they arrived (kinds, by-reference
// flags) and answers from handlers the test sets.
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant.h"
#include "transport/block_interpreter.h"
#include "session/session.h"
#include "session/session_connection.h"
#include "transport/socket_transport.h"
#include "transport/tcp_socket.h"

struct FakeCall {
  std::string Method;
  std::vector<TVarType> Types;  // as they arrived, by-reference flag included
  std::vector<Variant> Values;  // dereferenced
};

class FakeAppServer : public IVarDispatch {
 public:
  using Handler = std::function<Variant(std::vector<Variant>& args)>;

  // Handlers by method name (ASCII case ignored); GetInfo by command word
  // through OnInfo. A missing method is unknown to the server.
  void On(const std::string& method, Handler h) { FHandlers[UpperCase(method)] = std::move(h); }
  void OnInfo(const std::string& command, std::function<Variant(const std::vector<Variant>&)> h) {
    FInfo[UpperCase(command)] = std::move(h);
  }

  std::vector<FakeCall> Calls;
  // The calls of one method (GetInfo: "GetInfo COMMAND").
  std::vector<FakeCall> CallsOf(const std::string& name) const {
    std::vector<FakeCall> out;
    for (const auto& c : Calls)
      if (SameText(Name(c), name)) out.push_back(c);
    return out;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& c : Calls) out.push_back(Name(c));
    return out;
  }

  int32_t GetIDsOfNames(const std::vector<std::u16string>& names,
                        std::vector<TDispId>& ids) override {
    ids.assign(names.size(), DISPID_UNKNOWN);
    const std::string name = UpperCase(WideToAnsi(names.at(0)));
    if (name != "GETINFO" && !FHandlers.count(name)) return DISP_E_UNKNOWNNAME;
    auto it = std::find(FIds.begin(), FIds.end(), name);
    if (it == FIds.end()) {
      it = FIds.insert(FIds.end(), name);
      FShown.push_back(WideToAnsi(names[0]));
    }
    ids[0] = 100 + TDispId(it - FIds.begin());
    return S_OK;
  }

  int32_t Invoke(TDispId id, uint16_t, std::vector<Variant>& args, const std::vector<TDispId>&,
                 Variant* result, TDispExcepInfo* info) override {
    const std::string name = FIds.at(size_t(id - 100));
    FakeCall call;
    call.Method = FShown.at(size_t(id - 100));
    for (auto& a : args) {
      call.Types.push_back(a.VarType());
      call.Values.push_back(VarDeref(a));
    }
    Calls.push_back(call);
    try {
      Variant r;
      if (name == "GETINFO") {
        auto h = FInfo.find(UpperCase(VarToStr(call.Values.at(0))));
        r = h == FInfo.end() ? Variant::Null() : h->second(call.Values);
      } else {
        r = FHandlers.at(name)(args);
      }
      if (result) *result = r;
      return S_OK;
    } catch (const Exception& e) {
      info->Code = E_FAIL;
      info->Description = AnsiToWide(e.Message());
      return DISP_E_EXCEPTION;
    }
  }

 private:
  static std::string Name(const FakeCall& c) {
    if (SameText(c.Method, "GetInfo") && !c.Values.empty())
      return "GetInfo " + VarToStr(c.Values[0]);
    return c.Method;
  }
  std::map<std::string, Handler> FHandlers;
  std::map<std::string, std::function<Variant(const std::vector<Variant>&)>> FInfo;
  std::vector<std::string> FIds;    // upper-case names by id
  std::vector<std::string> FShown;  // the same names as the client wrote them
};

// Servers by "host:port". Keyed endpoints send a key value with the create
// answer; unkeyed ones send none.
struct FakeNetwork {
  struct Endpoint {
    std::shared_ptr<FakeAppServer> Server = std::make_shared<FakeAppServer>();
    bool Keyed = true;
    bool Broken = false;  // every block sent to it fails as a broken link does
    int Opens = 0;
  };
  std::map<std::string, Endpoint> Endpoints;
  Endpoint& Add(const std::string& host, int port, bool keyed = true) {
    Endpoint& e = Endpoints[host + ":" + std::to_string(port)];
    e.Keyed = keyed;
    return e;
  }
  Endpoint* Find(const std::string& host, int port) {
    auto it = Endpoints.find(host + ":" + std::to_string(port));
    return it == Endpoints.end() ? nullptr : &it->second;
  }
};

// The serving side of one in-memory connection.
class FakeServing : public TDataBlockInterpreter {
 public:
  FakeServing(ISendDataBlock* back, FakeNetwork::Endpoint& endpoint)
      : TDataBlockInterpreter(back, "Sockets"), FEndpoint(endpoint) {}

 protected:
  Variant CreateObjectByName(const std::string&) override { return Variant(FEndpoint.Server); }
  bool ServeKeyExchange(const std::string&, std::string& serverKey) override {
    serverKey = FEndpoint.Keyed ? "key" : "";
    return true;
  }

 private:
  FakeNetwork::Endpoint& FEndpoint;
};

// Blocks cross as copies; the server's answers wait in a queue.
class LoopTransport : public ITransport, public ISendDataBlock {
 public:
  LoopTransport(FakeNetwork& net, std::string host, int port)
      : FNet(net), FHost(std::move(host)), FPort(port) {}

  bool Connected() override { return FServing != nullptr; }
  void SetConnected(bool value) override {
    if (!value) {
      FServing.reset();
      return;
    }
    FakeNetwork::Endpoint* e = FNet.Find(FHost, FPort);
    if (!e) throw ESocketConnectionError("Connection refused");
    ++e->Opens;
    FServing = std::make_unique<FakeServing>(this, *e);
  }
  intptr_t SendBlock(const std::shared_ptr<IDataBlock>& block) override {
    if (!FServing || FNet.Find(FHost, FPort)->Broken)
      throw ESocketConnectionError("Error reading from socket");
    FServing->HandleIncomingBlock(Copy(*block));
    return 0;
  }
  std::shared_ptr<IDataBlock> ReceiveBlock(bool, intptr_t) override {
    if (FAnswers.empty()) return nullptr;
    auto b = FAnswers.front();
    FAnswers.pop_front();
    return b;
  }
  // The server's answers.
  std::shared_ptr<IDataBlock> SendWithResend(const std::shared_ptr<IDataBlock>& b, bool) override {
    FAnswers.push_back(Copy(*b));
    return nullptr;
  }

 private:
  static std::shared_ptr<IDataBlock> Copy(IDataBlock& b) {
    auto c = TDataBlock::Create();
    c->LoadFrom(b.Buffer(), int64_t(b.PayloadSize()) + 8, true);
    return c;
  }
  FakeNetwork& FNet;
  std::string FHost;
  int FPort;
  std::unique_ptr<FakeServing> FServing;
  std::deque<std::shared_ptr<IDataBlock>> FAnswers;
};

class TestSocketConnection : public TJ3SocketConnection {
 public:
  TestSocketConnection(TComponent* owner, FakeNetwork& net)
      : TJ3SocketConnection(owner), FNet(net) {}
  bool Keyed() const override { return Connected() && FKeyed; }

 protected:
  std::shared_ptr<ITransport> MakeTransport() override {
    return std::make_shared<LoopTransport>(FNet, Host(), Port());
  }
  void KeyTransport(std::string& serverKey) override {
    FKeyed = !serverKey.empty();
    if (!FKeyed && !AllowUnencrypted())
      throw EInterpreterError("The server sent no key: an unencrypted connection is not allowed");
  }

 private:
  FakeNetwork& FNet;
  bool FKeyed = false;
};

// A clock that moves only when told, or by the pauses it is asked for.
struct TestClock : TJ3SessionClock {
  Cardinal Ticks = 0;
  TDateTime NowValue = 46000.5;  // 2025-12-09 12:00
  std::vector<Cardinal> Sleeps;
  TDateTime Now() override { return NowValue; }
  Cardinal TickCount() override { return Ticks; }
  void Sleep(Cardinal Milliseconds) override {
    Sleeps.push_back(Milliseconds);
    Advance(Milliseconds);
  }
  void Advance(Cardinal Milliseconds) {
    Ticks += Milliseconds;
    NowValue += Milliseconds / 86400000.0;
  }
};

class TestSession : public TJ3Session {
 public:
  explicit TestSession(FakeNetwork& net) : TJ3Session(nullptr), FNet(net) { SetClock(Time); }
  std::shared_ptr<TestClock> Time = std::make_shared<TestClock>();
  Cardinal& Ticks = Time->Ticks;

 protected:
  TJ3SocketConnection* NewSocketConnection() override {
    return new TestSocketConnection(this, FNet);
  }

 private:
  FakeNetwork& FNet;
};
