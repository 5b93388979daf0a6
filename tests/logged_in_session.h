#pragma once
// A real zarvo-appserver and a session logged in to it over the client's
// socket connection, as the command shell logs in; late-bound calls on its
// remote object, statements on the administrative provider and values read
// from the server's SQLite data file beside it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "late_call.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "platform/version.h"
#include "server_process.h"
#include "server_users.h"
#include "transport/login_response.h"
#include "session/session.h"
#include "transport/wire_constants.h"

class LoggedInSession : public ::testing::Test {
 protected:
  static constexpr char kPassword[] = "pa55word";

  LoggedInSession() = default;
  // A server started with these arguments.
  explicit LoggedInSession(std::vector<std::string> serverArgs) : Server(std::move(serverArgs)) {}

  void SetUp() override {
    AddUserToServer(Server.DatabaseFile(), "admin", kPassword, {"--super-admin"});
    Session = std::make_unique<TJ3Session>(nullptr);
    Session->SetFixedWorkDate(false);
    Login();
  }

  // Connects (again) and logs in.
  void Login(const std::string& user = "admin", const std::string& password = kPassword) {
    TJ3ConnectionParams p;
    p.Host = "127.0.0.1";
    p.Port = std::to_string(Server.Port());
    p.AppCode = "DEMO";
    p.UserName = user;
    Session->Connect(p, false);
    const Variant reply = Session->PreLoginStep(Variant(user), Variant("pc"), Variant("DEMO"),
                                                false, wire::kClientAppId);
    const Variant challenge = VarIsArray(reply) ? VarArrayGet(reply, {0}) : reply;
    Session->LoginStep(Variant(user), MakeLoginResponse(VarToStr(challenge), password, false),
                       Variant("pc"), Variant(ZARVO_VERSION_TEXT), false);
  }

  Variant Call(const std::string& method, std::vector<Variant> args = {}) {
    return CallRemote(Session->GetAppServer(), method, std::move(args));
  }
  // ["EXECSQL", text, Null] as a data request of the administrative provider.
  Variant ExecSql(const std::string& provider, const std::string& sql) {
    return Call("AS_DataRequest",
                {Variant(AnsiToWide(provider)), VarArrayOf({Variant("EXECSQL"), Variant(sql), Variant::Null()})});
  }
  // One value from the data file, read beside the server.
  std::string DataValue(const std::string& sql) { return Server.DataValue(sql); }

  ServerProcess Server;
  std::unique_ptr<TJ3Session> Session;
};
