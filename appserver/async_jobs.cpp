// Server jobs (QueryAsyn): mode 1 starts a job and answers its id, mode 2
// answers its status, [1] while it runs and [0] once it has ended. A job
// ends after the number of polls its parameter "POLLS" gives (1 without
// it); a status asked after the end stays [0].
#include <map>
#include <memory>

#include "appserver/server_session.h"
#include "appserver/session_methods.h"
#include "appserver/session_services.h"
#include "appserver/stored_queries.h"
#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "platform/variant_array.h"

namespace {

constexpr char kJobsKey[] = "zarvo.jobs";
constexpr int kMaxJobs = 1000;  // of one connection

// The jobs of one connection, kept in its values.
class TJobs : public IVarUnknown {
 public:
  std::map<std::string, int> PollsLeft;
  int Counter = 0;
};

TJobs& JobsOf(TServerSession& session) {
  auto it = session.Values.find(kJobsKey);
  if (it != session.Values.end())
    if (auto jobs = std::dynamic_pointer_cast<TJobs>(it->second.AsUnknown())) return *jobs;
  auto jobs = std::make_shared<TJobs>();
  session.Values[kJobsKey] = Variant(std::shared_ptr<IVarUnknown>(jobs));
  return *jobs;
}

Variant Arg(TServerCall& call, size_t i) {
  return i < call.Args.size() ? VarDeref(call.Args[i]) : Variant();
}

int PollsOf(const Variant& pairs) {
  if (!VarIsArray(pairs)) return 1;
  for (int32_t i = VarArrayLowBound(pairs, 1); i <= VarArrayHighBound(pairs, 1); ++i) {
    const Variant pair = VarArrayGet(pairs, {i});
    if (!VarIsArray(pair) || VarArrayHighBound(pair, 1) - VarArrayLowBound(pair, 1) < 1) continue;
    if (SameText(VarToStr(VarArrayGet(pair, {VarArrayLowBound(pair, 1)})), "POLLS")) {
      const int64_t n = VarAsType(VarArrayGet(pair, {VarArrayLowBound(pair, 1) + 1}), varInt64).AsInt64();
      return n < 0 ? 0 : n > 100000 ? 100000 : int(n);
    }
  }
  return 1;
}

}  // namespace

void RegisterAsyncJobMethods(TServerMethodTable& table) {
  // QueryAsyn(Mode, LabelOrJob, LogTable, Pairs)
  table.Register("QueryAsyn", Guarded([](TServerCall& call) -> Variant {
    TJobs& jobs = JobsOf(call.Session);
    const int32_t mode = VarAsType(Arg(call, 0), varInteger).AsInteger();
    if (mode == 1) {
      if (Trim(VarToStr(Arg(call, 1))).empty()) throw Exception("QueryAsyn: the query is missing");
      if (jobs.PollsLeft.size() >= kMaxJobs) throw Exception("QueryAsyn: too many jobs on this connection");
      const std::string id = "job" + std::to_string(++jobs.Counter);
      jobs.PollsLeft[id] = PollsOf(Arg(call, 3));
      return Variant(id);
    }
    if (mode == 2) {
      auto it = jobs.PollsLeft.find(VarToStr(Arg(call, 1)));
      if (it == jobs.PollsLeft.end()) throw Exception("QueryAsyn: unknown job " + VarToStr(Arg(call, 1)));
      if (it->second > 0) --it->second;
      return VarArrayOf({Variant(int32_t(it->second > 0 ? 1 : 0))});
    }
    throw Exception("QueryAsyn: unknown mode " + std::to_string(mode));
  }));
}
