#pragma once
// TJ3Log: the log that scripts write to. The base writes nothing; a client
// that wants the messages gives the session a descendant whose Write stores
// or shows them.
#include <string>

#include "platform/component.h"

enum TLogEventType { evtInformation = 0, evtWarning = 1, evtError = 2, evtSuccess = 3 };

class TJ3Log : public TComponent {
  ZARVO_CLASS(TJ3Log, TComponent)
  explicit TJ3Log(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

  virtual void Write(TLogEventType EventType, const std::string& Message, const std::string& Source,
                     const std::string& Description = "");
  void Error(const std::string& Message, const std::string& Source, const std::string& Description = "") {
    Write(evtError, Message, Source, Description);
  }
  void Info(const std::string& Message, const std::string& Source, const std::string& Description = "") {
    Write(evtInformation, Message, Source, Description);
  }
  void Warning(const std::string& Message, const std::string& Source, const std::string& Description = "") {
    Write(evtWarning, Message, Source, Description);
  }
  void Success(const std::string& Message, const std::string& Source, const std::string& Description = "") {
    Write(evtSuccess, Message, Source, Description);
  }
};
