/*
 * Checks how work reaches the main thread: calls a worker hands over with Synchronize, methods
 * posted with QueueToMainThread, and timer ticks. The test body plays the main thread, so nothing
 * handed over runs until it calls ProcessMessages, or WaitFor on a thread object. The two TThread
 * subclasses supply a worker that finishes normally and one that fails. The sleeps before each
 * pump give early work the chance to show up wrongly.
 */
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/os.h"
#include "platform/tests/error_of.h"

namespace {

// Counts to Limit on the worker, handing every step to the main thread.
class TCountingThread : public TThread {
 public:
  explicit TCountingThread(int limit) : TThread(true), FLimit(limit) {}
  // Joins before OnMain and FLimit are destroyed, since Execute uses both. The thread must have
  // been started: WaitFor throws on a suspended one, and an exception leaving a destructor ends
  // the program.
  ~TCountingThread() override { WaitFor(); }
  std::vector<bool> OnMain;  // filled on the main thread only
  std::thread::id WorkerId;

 protected:
  void Execute() override {
    WorkerId = std::this_thread::get_id();
    for (int i = 0; i < FLimit; ++i) Synchronize([this] { OnMain.push_back(IsMainThread()); });
    SetReturnValue(FLimit * 10);
  }

 private:
  int FLimit;
};

class TFailingThread : public TThread {
 public:
  TFailingThread() : TThread(false) {}
  ~TFailingThread() override { WaitFor(); }

 protected:
  void Execute() override {
    // Thrown on the main thread, carried back out of Synchronize into Execute, and kept as the
    // thread's FatalMessage.
    Synchronize([] { throw EConvertError("bad value"); });
  }
};

TEST(Threads, SynchronizeRunsOnTheMainThreadInsideProcessMessagesAndWaitForGivesTheResult) {
  TCountingThread thread(3);
  EXPECT_TRUE(thread.Suspended());
  EXPECT_EQ(ErrorOf([&] { thread.WaitFor(); }), "Cannot wait for a thread that was not started");
  thread.Start();
  EXPECT_EQ(ErrorOf([&] { thread.Start(); }), "Thread already started");
  // Nothing runs on the main thread until messages are processed: the worker
  // waits in its first Synchronize.
  Sleep(30);
  EXPECT_TRUE(thread.OnMain.empty());
  EXPECT_FALSE(thread.Finished());
  // WaitFor has to run the synchronized calls itself; otherwise each thread would wait for the
  // other forever. Three steps times 10 give 30.
  EXPECT_EQ(thread.WaitFor(), 30);
  EXPECT_EQ(thread.ReturnValue(), 30);
  EXPECT_EQ(thread.OnMain, (std::vector<bool>{true, true, true}));
  EXPECT_NE(thread.WorkerId, std::this_thread::get_id());
  EXPECT_EQ(thread.FatalMessage(), "");
}

TEST(Threads, AnExceptionOfASynchronizedMethodReachesTheWorkerAndEndsIt) {
  TFailingThread thread;
  thread.WaitFor();
  EXPECT_EQ(thread.FatalMessage(), "bad value");
}

TEST(Threads, QueuedMethodsRunInOrderOnlyInsideProcessMessages) {
  std::vector<int> order;
  std::thread worker([&] {
    QueueToMainThread([&] { order.push_back(1); });
    QueueToMainThread([&] { order.push_back(2); });
    EXPECT_FALSE(ProcessMessages());  // not the main thread: nothing runs
  });
  // Posting does not wait for the main thread, so this join returns with both methods still
  // queued.
  worker.join();
  EXPECT_TRUE(order.empty());
  // A method posting again from inside ProcessMessages runs at the next call.
  QueueToMainThread([&] { QueueToMainThread([&] { order.push_back(3); }); });
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(ProcessMessages());
}

TEST(Threads, ATimerTicksOnlyInsideProcessMessages) {
  TTimer timer(nullptr);
  timer.SetInterval(5);
  std::atomic<int> ticks{0};
  timer.OnTimer = [&](TObject* sender) {
    EXPECT_EQ(sender, &timer);
    EXPECT_TRUE(IsMainThread());
    ++ticks;
  };
  Sleep(30);
  EXPECT_EQ(ticks, 0);
  UInt64 until = GetTickCount64() + 60;
  while (GetTickCount64() < until) {
    ProcessMessages();
    WaitForMessages(20);
  }
  int seen = ticks;
  // About twelve intervals of 5 ms fit into 60 ms; asking for only three leaves room for a busy
  // machine.
  EXPECT_GE(seen, 3);
  timer.SetEnabled(false);
  Sleep(20);
  ProcessMessages();
  EXPECT_EQ(ticks, seen);
}

TEST(Threads, ATimerFreedByAnotherTimersHandlerDoesNotTick) {
  TTimer first(nullptr);
  auto* second = new TTimer(nullptr);
  first.SetInterval(1);
  second->SetInterval(1);
  bool secondTicked = false;
  second->OnTimer = [&](TObject*) { secondTicked = true; };
  first.OnTimer = [&](TObject*) {
    delete second;
    // Cleared so the test can tell that the first handler really ran.
    second = nullptr;
  };
  Sleep(5);
  ProcessMessages();  // both are due; the first frees the second
  EXPECT_EQ(second, nullptr);
  EXPECT_FALSE(secondTicked);
}

}  // namespace
