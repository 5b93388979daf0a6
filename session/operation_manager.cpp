/*
 * Passes start, step and stop reports from long operations to the handlers a front end has
 * assigned. Start and Step localize their texts, then call the virtual Do methods, which fire the
 * events. Step also lets pending input run, during which Cancelled can become true, but of these
 * methods only CheckCancel acts on it.
 */
#include "session/operation_manager.h"

#include <memory>

#include "foundation/language_dictionary.h"
#include "platform/exceptions.h"
#include "platform/text.h"

void TJ3OperationManager::Start(const std::string& Caption, Integer ProgressMax, bool CanCancel,
                                bool HideComment, Integer Level, const std::string& Comment,
                                const std::string& FormCaption) {
  DoStart(LocalizeMessage(Caption), ProgressMax, CanCancel, HideComment, Level,
          LocalizeMessage(Comment), LocalizeMessage(FormCaption));
}

void TJ3OperationManager::Step(const std::string& Comment, bool StepIt) {
  DoStep(LocalizeMessage(Comment), StepIt);
  ProcessMessages();
}

void TJ3OperationManager::Stop(Integer Level) { DoStop(Level); }

void TJ3OperationManager::CheckCancel(bool Silent) {
  // Input is handled before the test, so a cancel requested just now already counts.
  ProcessMessages();
  if (!Cancelled) return;
  // Abort raises EAbort, so the throw below is reached only when Silent is false.
  if (Silent) Abort();
  throw Exception(RU("#IПрервано пользователем."));
}

void TJ3OperationManager::ProcessMessages() {
  // Calling an empty std::function throws, hence the test.
  if (OnProcessMessages) OnProcessMessages(this);
}

void TJ3OperationManager::DoStart(const std::string& Caption, Integer ProgressMax, bool CanCancel,
                                  bool HideComment, Integer Level, const std::string& Comment,
                                  const std::string& FormCaption) {
  if (OnStart)
    OnStart(this, Caption, ProgressMax, CanCancel, HideComment, Level, Comment, FormCaption);
}

void TJ3OperationManager::DoStep(const std::string& Comment, bool StepIt) {
  if (OnStep) OnStep(this, Comment, StepIt);
}

void TJ3OperationManager::DoStop(Integer Level) {
  if (OnStop) OnStop(this, Level);
}

TJ3OperationManager& OperationManager() {
  // The language makes the first-use construction of a function-local static thread-safe.
  static const std::unique_ptr<TJ3OperationManager> manager =
      std::make_unique<TJ3OperationManager>(nullptr);
  return *manager;
}
