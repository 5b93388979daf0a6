/*
 * Holds three process-wide lists and turns them into what a session uses. Registrator classes are
 * only recipes: instances are made from them per session, either published only or published and
 * registered in one go. Finders are shared objects, asked in turn until one supplies a definition.
 * The accessors return the live lists, so later additions and clearing show through them.
 */
#include "session/session_registries.h"

#include <algorithm>

namespace {

// A static inside a function is built at the first call, so registration works even from another
// unit's static initialisers, whatever their order.
std::vector<TJ3SessionRTTIRegistratorClass>& RegistratorList() {
  static std::vector<TJ3SessionRTTIRegistratorClass> list;
  return list;
}

// Held by pointer, so a finder keeps its address when the vector grows, even while that finder is
// running.
std::vector<std::unique_ptr<TJ3DocDefFinder>>& DocFinderList() {
  static std::vector<std::unique_ptr<TJ3DocDefFinder>> list;
  return list;
}

std::vector<std::unique_ptr<TJ3ViewDefFinder>>& ViewFinderList() {
  static std::vector<std::unique_ptr<TJ3ViewDefFinder>> list;
  return list;
}

}  // namespace

void RegisterSessionRTTI(const TJ3SessionRTTIRegistratorClass& RegistratorClass) {
  RegistratorList().push_back(RegistratorClass);
}

void UnregisterSessionRTTI(TClassRef Class) {
  auto& list = RegistratorList();
  // Removes all entries of the class and keeps the order of the rest; an unknown class changes
  // nothing.
  list.erase(
      std::remove_if(list.begin(), list.end(),
                     [Class](const TJ3SessionRTTIRegistratorClass& c) { return c.Class == Class; }),
      list.end());
}

void ClearSessionRTTI() { RegistratorList().clear(); }

const std::vector<TJ3SessionRTTIRegistratorClass>& SessionRTTIRegistrators() {
  return RegistratorList();
}

std::unique_ptr<TJ3SessionRTTIRegistrator> CreateSessionRegistrator(
    const TJ3SessionRTTIRegistratorClass& RegistratorClass, TJ3Session* Session) {
  std::unique_ptr<TJ3SessionRTTIRegistrator> instance = RegistratorClass.Create(Session);
  // Publish goes first, as Register may rely on what it filed.
  instance->Publish();
  instance->Register();
  return instance;
}

std::vector<std::unique_ptr<TJ3SessionRTTIRegistrator>> CreateSessionRegistrators(
    TJ3Session* Session) {
  std::vector<std::unique_ptr<TJ3SessionRTTIRegistrator>> instances;
  // A copy: a registrator that registers another class affects the next session only.
  const std::vector<TJ3SessionRTTIRegistratorClass> classes = RegistratorList();
  for (const TJ3SessionRTTIRegistratorClass& c : classes)
    instances.push_back(CreateSessionRegistrator(c, Session));
  return instances;
}

std::vector<std::unique_ptr<TJ3SessionRTTIRegistrator>> PublishSessionRegistrators(
    TJ3Session* Session) {
  std::vector<std::unique_ptr<TJ3SessionRTTIRegistrator>> instances;
  // Copied for the same reason as above: Publish could add a class, and growing the live list
  // would invalidate the loop's iterators.
  const std::vector<TJ3SessionRTTIRegistratorClass> classes = RegistratorList();
  for (const TJ3SessionRTTIRegistratorClass& c : classes) {
    instances.push_back(c.Create(Session));
    instances.back()->Publish();
  }
  return instances;
}

TJ3DocDefFinder* AddDocDefFinder(TJ3DocDefCallback Callback) {
  DocFinderList().push_back(std::make_unique<TJ3DocDefFinder>(std::move(Callback)));
  return DocFinderList().back().get();
}

TJ3ViewDefFinder* AddViewDefFinder(TJ3ViewDefCallback Callback) {
  ViewFinderList().push_back(std::make_unique<TJ3ViewDefFinder>(std::move(Callback)));
  return ViewFinderList().back().get();
}

const std::vector<std::unique_ptr<TJ3DocDefFinder>>& DocDefFinders() { return DocFinderList(); }

const std::vector<std::unique_ptr<TJ3ViewDefFinder>>& ViewDefFinders() { return ViewFinderList(); }

// Pointers returned earlier by AddDocDefFinder and AddViewDefFinder are invalid after this.
void ClearDefFinders() {
  DocFinderList().clear();
  ViewFinderList().clear();
}

bool CallDefFinder(const TJ3DocDefFinder& Finder, TJ3Session* Session, const std::string& Label,
                   TDocDef* Definition) {
  // Calling an empty std::function would throw, so a finder without a callback counts as "not
  // found".
  return Finder.Callback ? Finder.Callback(Session, Label, Definition) : false;
}

// The same Definition goes to one finder after another and is not reset in between, so a finder
// that answers false should leave it untouched.
bool FindDocDefByFinders(TJ3Session* Session, const std::string& Label, TDocDef* Definition) {
  // By index: a finder may add finders while it runs.
  for (size_t i = 0; i < DocFinderList().size(); ++i)
    if (CallDefFinder(*DocFinderList()[i], Session, Label, Definition)) return true;
  return false;
}
