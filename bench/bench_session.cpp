/*
 * Logs in by challenge and response over an open connection: the pre-login step must come first,
 * because the login step's answer is computed from its challenge and the password.
 */
#include "bench/bench_session.h"

#include <string>

#include "bench/process_run.h"
#include "platform/variant_array.h"
#include "platform/version.h"
#include "session/session.h"
#include "transport/login_response.h"
#include "transport/wire_constants.h"

std::unique_ptr<TJ3Session> LogInBenchSession(int Port) {
  auto session = std::make_unique<TJ3Session>(nullptr);
  session->SetFixedWorkDate(false);
  TJ3ConnectionParams p;
  p.Host = "127.0.0.1";
  p.Port = std::to_string(Port);
  p.AppCode = RequiredEnv("ZARVO_BENCH_APP");
  p.UserName = RequiredEnv("ZARVO_BENCH_USER");
  session->Connect(p, false);
  const Variant reply = session->PreLoginStep(Variant(p.UserName), Variant("bench"), Variant(p.AppCode), false,
                                              wire::kClientAppId);
  // An array reply carries the challenge as its first element, wherever its bounds start.
  const Variant challenge = VarIsArray(reply) ? VarArrayGet(reply, {VarArrayLowBound(reply, 1)}) : reply;
  session->LoginStep(Variant(p.UserName),
                     MakeLoginResponse(VarToStr(challenge), RequiredEnv("ZARVO_BENCH_PASSWORD"), false),
                     Variant("bench"), Variant(ZARVO_VERSION_TEXT), false);
  return session;
}

int BenchServerPort() {
  const std::string host = RequiredEnv("ZARVO_BENCH_HOST");
  // "host:8080" gives 8080. Without a colon, npos + 1 wraps to 0 and the whole text is read as the
  // number.
  return std::stoi(host.substr(host.rfind(':') + 1));
}
