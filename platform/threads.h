#pragma once
// Threads, the main thread's message queue and main-thread timers.
//
// The program's logic runs on one main thread (the thread that started the
// process). A worker hands work to it only through the one queue below:
// TThread::Synchronize and QueueToMainThread post there, and ProcessMessages
// runs what was posted and fires the timers that are due. Every wait on the
// main thread (TThread::WaitFor, a wait for a started program) calls
// ProcessMessages, so a worker's Synchronize cannot dead-lock against it.
// Nothing runs on the main thread except from inside ProcessMessages.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/component.h"
#include "platform/persistent.h"
#include "platform/types.h"

// True on the thread that started the process.
bool IsMainThread();

// Posts Method to run on the main thread inside ProcessMessages and returns
// at once. Any thread may call it.
void QueueToMainThread(std::function<void()> Method);

// Main thread only: runs the methods posted before the call, in posting
// order, and fires the timers that are due. True when anything
// ran. An exception of a posted method or timer handler propagates to the
// caller after that one method; the rest stay queued for the next call.
// Called from another thread it does nothing and returns false.
bool ProcessMessages();

// Main thread only: blocks until a method is posted, a timer becomes due or
// MaxMilliseconds pass, without running anything; waits call it between
// ProcessMessages calls instead of sleeping.
void WaitForMessages(int MaxMilliseconds);

// A thread running Execute. Created suspended it waits for Start. The
// destructor terminates the thread and waits for it (processing messages
// when on the main thread); a descendant whose Execute uses members of its
// own must call WaitFor in its own destructor, before those members go.
class TThread : public TObject {
  ZARVO_CLASS(TThread, TObject)
  // A thread created running starts once its construction is complete (a
  // descendant's constructor must have run before Execute may): at the main
  // thread's next ProcessMessages, or at WaitFor, whichever comes first.
  explicit TThread(bool CreateSuspended);
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts a suspended thread; a second call, or one on a thread that was
  // not created suspended, raises EThread "Thread already started".
  void Start();
  // Asks Execute to stop: it sets Terminated, which Execute polls.
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  bool Finished() const { return FFinished; }
  bool Suspended() const { return !FStarted; }
  // Waits until Execute has returned and gives ReturnValue. On the main
  // thread it processes messages while waiting. Waiting for a thread that
  // was never started raises EThread "Cannot wait for a thread that was not
  // started"; a thread waiting for itself raises EThread too.
  Integer WaitFor();
  Integer ReturnValue() const { return FReturnValue; }
  // The message of an exception that escaped Execute, '' when none did.
  std::string FatalMessage() const;

 protected:
  // The work of the thread. An exception escaping it ends the thread and is
  // kept in FatalMessage.
  virtual void Execute() = 0;
  void SetReturnValue(Integer Value) { FReturnValue = Value; }
  // Runs Method on the main thread and waits until it has run; on the main
  // thread it runs at once. An exception of Method is raised here again.
  void Synchronize(const std::function<void()>& Method);

 private:
  void Run();
  void Launch();  // starts the worker once, whoever asks first

  std::thread FThread;
  bool FLaunched = false;                 // under FLock
  std::shared_ptr<TThread*> FPendingStart;  // the queued start's way back here
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::atomic<Integer> FReturnValue{0};
  mutable std::mutex FLock;
  std::condition_variable FDone;
  std::string FFatalMessage;
};

ZARVO_EXCEPTION(EThread, Exception)

// A timer of the main thread: OnTimer runs inside ProcessMessages every
// Interval milliseconds while Enabled, never on its own. Main thread only.
class TTimer : public TComponent {
  ZARVO_CLASS(TTimer, TComponent)
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  // Milliseconds between ticks (default 1000); 0 stops the timer.
  Cardinal Interval() const { return FInterval; }
  void SetInterval(Cardinal Value);

  TNotifyEvent OnTimer;

 private:
  friend bool ProcessMessages();
  friend void WaitForMessages(int);
  void Restart();

  bool FEnabled = true;
  Cardinal FInterval = 1000;
  UInt64 FDueAt = 0;  // GetTickCount64 of the next tick
};
