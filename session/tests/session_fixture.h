/*
 * Gives the session tests a scripted server that accepts a login, and a session not yet connected.
 * LogIn connects, then runs PreLoginStep and LoginStep in that order; a test replaces a handler
 * before the step that uses it.
 */
#pragma once
// A session against a fake server "srv:211" of a FakeNetwork, and the
// login that the command shell runs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "fake_app_server.h"
#include "platform/variant_array.h"
#include "platform/tests/error_of.h"

struct SessionFixture : ::testing::Test {
  // Declared first because the endpoint and the session are built from it; destruction runs in
  // reverse, so the session goes before its network.
  FakeNetwork net;
  FakeNetwork::Endpoint& first = net.Add("srv", 211);
  TJ3ConnectionParams params;
  std::unique_ptr<TestSession> session = std::make_unique<TestSession>(net);

  SessionFixture() {
    params.Host = "srv";
    params.AppCode = "TEST";
    Server().On("PreLogin", [](std::vector<Variant>&) { return Variant("305172948366"); });
    Server().On("Login", [](std::vector<Variant>&) {
      return VarArrayOf({Variant(1), Variant(1), Variant(0), Variant(0), Variant(1)});
    });
  }

  FakeAppServer& Server() { return *first.Server; }

  void Connect(bool balance = false) { session->Connect(params, balance); }
  void LogIn() {
    Connect();
    Variant challenge =
        session->PreLoginStep(Variant("admin"), Variant("pc"), Variant("TEST"), false, "APP-ID");
    session->LoginStep(Variant("admin"), Variant(VarArrayOf({Variant(1)})), Variant("pc"),
                       Variant("1.0"), false);
  }
};
