#pragma once
// Process-wide registries through which other subsystems plug into every
// session without the session knowing them: registrators that publish
// script classes and functions into each session's global script, and
// finders that supply built-in class definitions before the server is asked.
// Registration happens at start-up, before any session exists; afterwards
// the lists are only read.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/object.h"

class TJ3Session;
class TDocDef;
class TViewDef;

// Publishes into the global script of one session. The session owns one
// instance of every class listed when it is made, made then and asked to
// Publish; Register is called at the first use of the session's global
// script (TJ3Session::GlobalScript), so that a session that runs no script
// never pays for filling it.
class TJ3SessionRTTIRegistrator : public TObject {
  ZARVO_CLASS(TJ3SessionRTTIRegistrator, TObject)
  // Session must outlive the registrator (the session owns it).
  explicit TJ3SessionRTTIRegistrator(TJ3Session* ASession) : FSession(ASession) {}

  TJ3Session* Session() const { return FSession; }
  // Files process-wide what its classes need (classes made by name, their
  // published members); called when the session is made. Empty here.
  virtual void Publish() {}
  // Registers the classes, functions and constants into the session's
  // global script; called at the script's first use. Empty here.
  virtual void Register() {}

 private:
  TJ3Session* FSession;
};

// A registrator class: its class information and how to make one.
struct TJ3SessionRTTIRegistratorClass {
  TClassRef Class = nullptr;
  std::function<std::unique_ptr<TJ3SessionRTTIRegistrator>(TJ3Session*)> Create;
};

// Appends the class to the process-wide list (a class may be listed twice).
void RegisterSessionRTTI(const TJ3SessionRTTIRegistratorClass& RegistratorClass);
template <class T>
void RegisterSessionRTTI() {
  RegisterSessionRTTI({T::StaticClass(), [](TJ3Session* s) { return std::make_unique<T>(s); }});
}
// Takes every entry of the class out of the list (for tests and shutdown).
void UnregisterSessionRTTI(TClassRef Class);
// Empties the list.
void ClearSessionRTTI();
const std::vector<TJ3SessionRTTIRegistratorClass>& SessionRTTIRegistrators();

// A new instance for Session, already asked to Publish and Register.
std::unique_ptr<TJ3SessionRTTIRegistrator> CreateSessionRegistrator(
    const TJ3SessionRTTIRegistratorClass& RegistratorClass, TJ3Session* Session);
// One instance of every listed class, in list order, each asked to Publish
// and Register.
std::vector<std::unique_ptr<TJ3SessionRTTIRegistrator>> CreateSessionRegistrators(
    TJ3Session* Session);
// One instance of every listed class, in list order, each asked to Publish
// only: what a new session owns. The session asks them to Register, in the
// same order, at the first use of its global script.
std::vector<std::unique_ptr<TJ3SessionRTTIRegistrator>> PublishSessionRegistrators(
    TJ3Session* Session);

// Fills Definition for Label and answers true, or answers false.
using TJ3DocDefCallback =
    std::function<bool(TJ3Session* Session, const std::string& Label, TDocDef* Definition)>;
using TJ3ViewDefCallback =
    std::function<bool(TJ3Session* Session, const std::string& Name, TViewDef* View)>;

class TJ3DocDefFinder : public TObject {
  ZARVO_CLASS(TJ3DocDefFinder, TObject)
  explicit TJ3DocDefFinder(TJ3DocDefCallback ACallback) : Callback(std::move(ACallback)) {}
  TJ3DocDefCallback Callback;
};

class TJ3ViewDefFinder : public TObject {
  ZARVO_CLASS(TJ3ViewDefFinder, TObject)
  explicit TJ3ViewDefFinder(TJ3ViewDefCallback ACallback) : Callback(std::move(ACallback)) {}
  TJ3ViewDefCallback Callback;
};

// Make a finder and append it to its process-wide list, which owns it.
TJ3DocDefFinder* AddDocDefFinder(TJ3DocDefCallback Callback);
TJ3ViewDefFinder* AddViewDefFinder(TJ3ViewDefCallback Callback);
const std::vector<std::unique_ptr<TJ3DocDefFinder>>& DocDefFinders();
const std::vector<std::unique_ptr<TJ3ViewDefFinder>>& ViewDefFinders();
// Frees both lists with their finders.
void ClearDefFinders();

// The finder's answer; false when it has no callback.
bool CallDefFinder(const TJ3DocDefFinder& Finder, TJ3Session* Session, const std::string& Label,
                   TDocDef* Definition);
// Asks every document-definition finder in list order; true at the first
// that answers true.
bool FindDocDefByFinders(TJ3Session* Session, const std::string& Label, TDocDef* Definition);
