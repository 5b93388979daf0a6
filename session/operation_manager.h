#pragma once
// TJ3OperationManager: the one process-wide channel through which long
// operations (loading packets, saving to the server, importing, batch runs)
// report start, steps and end, and learn whether the user asked to cancel.
// A front end subscribes to the events; handlers run synchronously inside
// Start, Step and Stop. Levels pass through unchanged: a caller stops at the
// level it started at, and the front end interprets them.
#include <functional>
#include <string>

#include "platform/component.h"
#include "platform/types.h"

using TJ3OperationStartEvent = std::function<void(
    TObject* Sender, const std::string& Caption, Integer ProgressMax, bool CanCancel,
    bool HideComment, Integer Level, const std::string& Comment, const std::string& FormCaption)>;
using TJ3OperationStepEvent =
    std::function<void(TObject* Sender, const std::string& Comment, bool StepIt)>;
using TJ3OperationStopEvent = std::function<void(TObject* Sender, Integer Level)>;

class TJ3OperationManager : public TComponent {
  ZARVO_CLASS(TJ3OperationManager, TComponent)
  using TComponent::TComponent;

  // Texts are localized before they reach the handlers.
  void Start(const std::string& Caption, Integer ProgressMax, bool CanCancel, bool HideComment,
             Integer Level, const std::string& Comment, const std::string& FormCaption);
  // Then lets the front end process pending input.
  void Step(const std::string& Comment, bool StepIt);
  void Stop(Integer Level);
  // Lets the front end process input; then, when Cancelled, ends the
  // operation: silently (EAbort) or with "#IПрервано пользователем.".
  void CheckCancel(bool Silent);
  void ProcessMessages();

  // Set by the front end (or a script) to ask for a stop; nothing in the
  // system sets it by itself, and CheckCancel does not clear it.
  bool Cancelled = false;

  TJ3OperationStartEvent OnStart;
  TJ3OperationStepEvent OnStep;
  TJ3OperationStopEvent OnStop;
  TNotifyEvent OnProcessMessages;

 protected:
  // Each fires its event when one is assigned.
  virtual void DoStart(const std::string& Caption, Integer ProgressMax, bool CanCancel,
                       bool HideComment, Integer Level, const std::string& Comment,
                       const std::string& FormCaption);
  virtual void DoStep(const std::string& Comment, bool StepIt);
  virtual void DoStop(Integer Level);
};

// The process-wide manager, made on first use and freed at exit.
TJ3OperationManager& OperationManager();
