// Waiting for a server job: a pause of 50 ms and a tick notification per
// turn, the job's status every tenth turn, a step notification after every
// turn that did not see the end. Every path that announced the start ends
// with the end notification, with the job's provider given back.
#include "session/async_jobs.h"

#include <memory>

#include "platform/number_format.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "session/param_arrays.h"
#include "session/session.h"
#include "session/session_errors.h"

namespace {

constexpr Cardinal kPollPauseMs = 50;
constexpr int kTurnsPerPoll = 10;

bool JobEnded(const Variant& Status) {
  if (VarArrayDimCount(Status) != 1 || VarArrayHighBound(Status, 1) < VarArrayLowBound(Status, 1))
    return false;
  const Variant first = VarArrayGet(Status, {VarArrayLowBound(Status, 1)});
  return VarIsNumeric(first) && first.AsInt64() == 0;
}

}  // namespace

Variant TJ3Session::RunAsyncQuery(const std::string& OIDLabel, const std::string& LogTable,
                                  const Variant& ParamNames, const Variant& ParamValues,
                                  bool StopOnWarnings) {
  Variant pairs;
  BuildParamArray(ParamNames, ParamValues, pairs);
  auto operation = std::make_unique<TJ3AsyncOperation>(this);
  DoAsyncStart(operation.get());
  try {
    operation->JobId = VarToStr(QueryAsyn(1, Variant(OIDLabel), LogTable, pairs));
    for (int turns = 0;;) {
      Clock().Sleep(kPollPauseMs);
      DoAsyncTick(operation.get());
      if (++turns >= kTurnsPerPoll) {
        const Variant status = QueryAsyn(2, Variant(operation->JobId), LogTable, Variant::Null());
        DoAsyncStatus(operation.get(), status);
        if (!VarIsArray(status))
          throw EJ3Exception(
              Format(RU("Ошибка выполнения асинхронной команды \"%s\"."), {OIDLabel}));
        if (JobEnded(status)) break;
        turns = 0;
      }
      DoAsyncStep(operation.get());
    }
    if (StopOnWarnings) DoAsyncWarnings(operation.get());
  } catch (...) {
    FreeProviderQuiet(operation->JobId);
    DoAsyncEnd(operation.get());
    throw;
  }
  FreeProviderQuiet(operation->JobId);
  DoAsyncEnd(operation.get());
  return Variant(true);
}
