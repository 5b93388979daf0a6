// Waiting for a server job: the rhythm of pauses, ticks, steps and polls,
// and that every start is matched by an end with the provider given back.
#include "session/async_jobs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/session_unit.h"
#include "session_fixture.h"

namespace {

using ::testing::ElementsAre;

// The fake server tells a start from a poll by the first argument of QueryAsyn: mode 1 answers the
// job id, other modes count as polls. Server calls and session notifications append to the same
// events vector, so a test can compare their order directly.
struct AsyncJobs : SessionFixture {
  // Lowered before it is compared, so 2 makes the first poll answer 1 (still running) and the
  // second 0 (done), while 1 finishes at the first poll.
  int pollsUntilDone = 1;
  Variant status;  // when set, every poll answers it
  std::vector<std::string> events;
  TJ3SessionListener listener;

  AsyncJobs() {
    StartSessionUnit();
    Server().On("QueryAsyn", [this](std::vector<Variant>& a) -> Variant {
      const int mode = VarDeref(a[0]).AsInteger();
      if (mode == 1) return Variant("job7");
      events.push_back("poll");
      if (!VarIsEmpty(status)) return status;
      return VarArrayOf({Variant(int32_t(--pollsUntilDone > 0 ? 1 : 0))});
    });
    Server().On("FreeProvider", [this](std::vector<Variant>& a) {
      events.push_back("free " + VarToStr(VarDeref(a[0])));
      return Variant();
    });
    // The returned handler keeps the bare pointer, which holds because the calls below pass string
    // literals. It also checks that the operation names the same session as the notification.
    auto note = [this](const char* what) {
      return [this, what](TJ3Session* s, TJ3AsyncOperation* op) {
        EXPECT_EQ(s, session.get());
        EXPECT_EQ(op->Session, session.get());
        events.push_back(what);
      };
    };
    session->OnAsyncStart = note("start");
    session->OnAsyncTick = note("tick");
    session->OnAsyncStep = note("step");
    session->OnAsyncWarnings = note("warnings");
    session->OnAsyncEnd = note("end");
    Connect();
  }
  int CountOf(const std::string& e) { return int(std::count(events.begin(), events.end(), e)); }
};

// Two polls mean two turns of ten pauses. The first turn gives nine tick and step pairs, then
// tick, poll, step. The second ends with tick, poll, warnings, so there are 20 ticks but only 19
// steps.
TEST_F(AsyncJobs, TenPausesBeforeEachPollAndNoStepInTheLastTurn) {
  pollsUntilDone = 2;
  EXPECT_TRUE(session->RunAsyncQuery("ss_long", "LOG1", VarArrayOf({Variant("P")}),
                                     VarArrayOf({Variant(1)}))
                  .AsBoolean());
  EXPECT_EQ(session->Time->Sleeps, std::vector<Cardinal>(20, 50));
  std::vector<std::string> expected = {"start"};
  for (int i = 0; i < 9; ++i) expected.insert(expected.end(), {"tick", "step"});
  expected.insert(expected.end(), {"tick", "poll", "step"});
  for (int i = 0; i < 9; ++i) expected.insert(expected.end(), {"tick", "step"});
  expected.insert(expected.end(), {"tick", "poll", "warnings", "free job7", "end"});
  EXPECT_EQ(events, expected);

  // One start and two polls. The start carries the parameter names as the first item of its fourth
  // argument, whereas a poll carries the job id in the second and Null in the fourth.
  const auto calls = Server().CallsOf("QueryAsyn");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].Values[0].AsInteger(), 1);
  EXPECT_EQ(VarToStr(calls[0].Values[1]), "ss_long");
  EXPECT_EQ(VarToStr(calls[0].Values[2]), "LOG1");
  EXPECT_EQ(VarToStr(VarArrayGet(VarArrayGet(calls[0].Values[3], {0}), {0})), "P");
  EXPECT_EQ(VarToStr(calls[1].Values[1]), "job7");
  EXPECT_TRUE(VarIsNull(calls[1].Values[3]));
}

TEST_F(AsyncJobs, WithoutStopOnWarningsTheWarningsAreSkippedButNotTheEnd) {
  session->RunAsyncQuery("ss_long", "", Variant(), Variant(), false);
  EXPECT_EQ(CountOf("warnings"), 0);
  EXPECT_EQ(events.back(), "end");
}

// This handler replaces the logging one, so ticks leave no event. The third tick raises before its
// step, hence two steps, and no poll since that comes only after the tenth pause.
TEST_F(AsyncJobs, ARaisingTickHandlerStillFreesTheJobAndEnds) {
  int ticks = 0;
  session->OnAsyncTick = [&](TJ3Session*, TJ3AsyncOperation*) {
    if (++ticks == 3) throw Exception("cancelled");
  };
  EXPECT_EQ(ErrorOf([&] { session->RunAsyncQuery("ss_long", "", Variant(), Variant()); }), "cancelled");
  EXPECT_THAT(events, ElementsAre("start", "step", "step", "free job7", "end"));
}

// The status handler still receives the bad answer before the error is raised, and the job is
// freed exactly once.
TEST_F(AsyncJobs, AStatusThatIsNoArrayEndsTheWaitWithAnError) {
  status = Variant("broken");
  Variant seen;
  session->OnAsyncStatus = [&](TJ3Session*, TJ3AsyncOperation*, const Variant& s) { seen = s; };
  EXPECT_EQ(ErrorOf([&] { session->RunAsyncQuery("ss_long", "", Variant(), Variant()); }),
            RU("Ошибка выполнения асинхронной команды \"ss_long\"."));
  EXPECT_EQ(VarToStr(seen), "broken");
  EXPECT_EQ(events.back(), "end");
  EXPECT_EQ(CountOf("free job7"), 1);
  // One name against no values is rejected for the mismatch in length.
  EXPECT_EQ(ErrorOf([&] {
              session->RunAsyncQuery("x", "", VarArrayOf({Variant("A")}), VarArrayOf({}));
            }),
            RU("Массивы имен и значений параметров различны."));
}

TEST_F(AsyncJobs, ListenersHearEachNotificationBeforeTheSession) {
  TJ3Session* heardFrom = nullptr;
  listener.OnAsyncStart = [&](TJ3Session* s, TJ3AsyncOperation*) {
    heardFrom = s;
    events.push_back("listener start");
  };
  listener.OnAsyncStatus = [&](TJ3Session*, TJ3AsyncOperation* op, const Variant&) {
    events.push_back("listener status " + op->JobId);
  };
  listener.OnAsyncEnd = [&](TJ3Session*, TJ3AsyncOperation*) { events.push_back("listener end"); };
  session->AddListener(&listener);
  session->RunAsyncQuery("ss_long", "", Variant(), Variant());
  EXPECT_EQ(heardFrom, session.get());
  EXPECT_EQ(events[0], "listener start");
  EXPECT_EQ(events[1], "start");
  // Looks up the poll by value, so the check does not depend on how many ticks and steps come
  // before it.
  const auto at = std::find(events.begin(), events.end(), "poll");
  EXPECT_EQ(*(at + 1), "listener status job7");
  EXPECT_EQ(events[events.size() - 2], "listener end");
  EXPECT_EQ(events.back(), "end");
  // Destroying the session must clear the back pointer of a listener that outlives it.
  session.reset();
  EXPECT_EQ(listener.Session, nullptr);
}

}  // namespace
