/*
 * Lets worker threads hand closures to the main thread and runs timers there. Closures go into one
 * shared queue, which ProcessMessages drains on the main thread before it fires the timers that
 * are due; WaitForMessages sleeps until there is something to do. TThread and TTimer both depend
 * on that pump: an automatic start, a Synchronize from a worker and a timer tick happen only while
 * the main thread keeps calling it.
 */
#include "platform/threads.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <vector>

#include "platform/os.h"

namespace {

// Taken during static initialisation, which runs on the thread that starts
// the process.
const std::thread::id gMainThread = std::this_thread::get_id();

// Lock guards Methods and Woken. Timers is read and changed without it.
struct TMainQueue {
  std::mutex Lock;
  std::condition_variable Wake;
  std::deque<std::function<void()>> Methods;
  bool Woken = false;  // set by workers that finished, for WaitForMessages
  std::vector<TTimer*> Timers;  // main thread only
};

TMainQueue& Queue() {
  static TMainQueue queue;
  return queue;
}

void WakeMainThread() {
  TMainQueue& q = Queue();
  {
    std::lock_guard<std::mutex> guard(q.Lock);
    q.Woken = true;
  }
  q.Wake.notify_all();
}

// Compares addresses only, so it may be asked about a timer that has already been destroyed.
bool Registered(TTimer* timer) {
  const auto& timers = Queue().Timers;
  return std::find(timers.begin(), timers.end(), timer) != timers.end();
}

}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == gMainThread; }

void QueueToMainThread(std::function<void()> Method) {
  TMainQueue& q = Queue();
  {
    std::lock_guard<std::mutex> guard(q.Lock);
    q.Methods.push_back(std::move(Method));
  }
  q.Wake.notify_all();
}

bool ProcessMessages() {
  if (!IsMainThread()) return false;
  TMainQueue& q = Queue();
  bool ran = false;
  size_t pending;
  {
    std::lock_guard<std::mutex> guard(q.Lock);
    q.Woken = false;
    pending = q.Methods.size();
  }
  // Only what was posted before this call: a method that posts again runs
  // at the next call, so the loop always ends.
  for (; pending > 0; --pending) {
    std::function<void()> method;
    {
      std::lock_guard<std::mutex> guard(q.Lock);
      // A method may itself pump messages, for example through WaitFor, and use up entries counted
      // in pending.
      if (q.Methods.empty()) break;
      method = std::move(q.Methods.front());
      q.Methods.pop_front();
    }
    ran = true;
    // Runs with the lock released, since the method may queue another one and the mutex is not
    // recursive.
    method();
  }
  // A handler may free timers or make new ones: walk a copy and skip the
  // ones that are gone.
  std::vector<TTimer*> timers = q.Timers;
  for (TTimer* timer : timers) {
    if (!Registered(timer) || !timer->FEnabled || timer->FInterval == 0) continue;
    UInt64 now = GetTickCount64();
    if (timer->FDueAt > now) continue;
    // Set before the handler runs, so a nested ProcessMessages does not fire the timer again at
    // once. Missed periods are dropped: with interval 100, due at 1000 and seen at 1350, it fires
    // once and is next due at 1450.
    timer->FDueAt = now + timer->FInterval;
    ran = true;
    if (timer->OnTimer) timer->OnTimer(timer);
  }
  return ran;
}

void WaitForMessages(int MaxMilliseconds) {
  if (!IsMainThread() || MaxMilliseconds <= 0) return;
  TMainQueue& q = Queue();
  UInt64 now = GetTickCount64();
  UInt64 until = now + static_cast<UInt64>(MaxMilliseconds);
  // The nearest timer shortens the sleep: with a limit of 50 ms and a timer due in 20, it waits
  // 20.
  for (TTimer* timer : q.Timers)
    if (timer->FEnabled && timer->FInterval > 0) until = std::min(until, timer->FDueAt);
  if (until <= now) return;
  std::unique_lock<std::mutex> guard(q.Lock);
  q.Wake.wait_for(guard, std::chrono::milliseconds(until - now),
                  [&] { return !q.Methods.empty() || q.Woken; });
  q.Woken = false;
}

// --- TThread ---------------------------------------------------------------

TThread::TThread(bool CreateSuspended) {
  if (CreateSuspended) return;
  FStarted = true;
  FPendingStart = std::make_shared<TThread*>(this);
  std::weak_ptr<TThread*> pending = FPendingStart;
  // Launching here could enter Execute before a derived constructor has finished. The weak pointer
  // turns the queued start into a no-op once the object is destroyed.
  QueueToMainThread([pending] {
    if (auto self = pending.lock()) (*self)->Launch();
  });
}

TThread::~TThread() {
  FPendingStart.reset();  // a start still queued finds nothing
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (!FLaunched) return;
  }
  if (!FThread.joinable()) return;
  if (std::this_thread::get_id() == FThread.get_id()) {
    FThread.detach();
    return;
  }
  Terminate();
  // On the main thread WaitFor keeps pumping, so a worker blocked in Synchronize can finish; a
  // bare join would deadlock with it.
  WaitFor();
  FThread.join();
}

void TThread::Start() {
  bool expected = false;
  if (!FStarted.compare_exchange_strong(expected, true)) throw EThread("Thread already started");
  Launch();
}

void TThread::Launch() {
  std::lock_guard<std::mutex> guard(FLock);
  if (FLaunched) return;
  FLaunched = true;
  FThread = std::thread([this] { Run(); });
}

void TThread::Run() {
  std::string fatal;
  // An exception leaving a std::thread function would end the process, so it is kept as text
  // instead.
  try {
    Execute();
  } catch (const std::exception& e) {
    fatal = e.what();
    if (fatal.empty()) fatal = "Unknown exception";
  } catch (...) {
    fatal = "Unknown exception";
  }
  {
    std::lock_guard<std::mutex> guard(FLock);
    FFatalMessage = std::move(fatal);
    FFinished = true;
  }
  FDone.notify_all();
  WakeMainThread();
}

Integer TThread::WaitFor() {
  if (!FStarted) throw EThread("Cannot wait for a thread that was not started");
  // The automatic start may still be queued; Launch does nothing if the thread already runs.
  Launch();
  if (std::this_thread::get_id() == FThread.get_id()) throw EThread("A thread cannot wait for itself");
  if (IsMainThread()) {
    while (!FFinished) {
      ProcessMessages();
      // A worker finishing just before this sleep has set Woken, so the wait returns at once.
      if (!FFinished) WaitForMessages(10);
    }
  } else {
    std::unique_lock<std::mutex> guard(FLock);
    FDone.wait(guard, [this] { return FFinished.load(); });
  }
  return FReturnValue;
}

std::string TThread::FatalMessage() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FFatalMessage;
}

void TThread::Synchronize(const std::function<void()>& Method) {
  if (IsMainThread()) {
    Method();
    return;
  }
  struct TCall {
    std::mutex Lock;
    std::condition_variable Done;
    bool Ran = false;
    std::exception_ptr Error;
  };
  // Shared with the queued closure, which may still be notifying Done after the caller has
  // returned. Method can be captured by reference because the caller stays here until it has run.
  auto call = std::make_shared<TCall>();
  QueueToMainThread([call, &Method] {
    try {
      Method();
    } catch (...) {
      call->Error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> guard(call->Lock);
      call->Ran = true;
    }
    call->Done.notify_all();
  });
  std::unique_lock<std::mutex> guard(call->Lock);
  call->Done.wait(guard, [&] { return call->Ran; });
  if (call->Error) std::rethrow_exception(call->Error);
}

// --- TTimer ----------------------------------------------------------------

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  Queue().Timers.push_back(this);
  Restart();
}

TTimer::~TTimer() {
  auto& timers = Queue().Timers;
  timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

void TTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  Restart();
}

void TTimer::SetInterval(Cardinal Value) {
  if (Value == FInterval) return;
  FInterval = Value;
  Restart();
}

// Counts a full interval from now: changing it to 200 at tick 5000 makes the timer due at 5200.
void TTimer::Restart() { FDueAt = GetTickCount64() + FInterval; }
