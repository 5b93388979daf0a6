#pragma once
// Event adapters: a script procedure attached to an event of a host object.
// A host event is a std::function member reached through the published table
// (platform/rtti.h, tkMethod with std::any); the adapter makes the
// std::function of the event's type, which turns the event's arguments into
// Variants, runs the script routine and copies its answers for var arguments
// back to the host.
//
// Adapter classes are found by the name of the host event type (ASCII case
// ignored), so a module can register adapters for event types it does not
// link against. Every live adapter is an entry of the global event list,
// which owns it.
//
// Ownership and lifetime (what keeps an event from calling freed memory):
//   - the host's std::function holds only a weak token of its adapter: an
//     event that arrives after the adapter went calls nothing;
//   - freeing a script (or clearing it) frees the adapters that run through
//     it or whose routine it holds, and empties the host events still
//     holding them when the host is alive;
//   - assigning an event again (a routine or 0) frees the adapter assigned
//     before to that event of that object;
//   - a host frees an object's adapters with RemoveObjectEvents before it
//     frees the object (TObject.Free of the standard classes does);
//   - an adapter removed while its own event runs is freed when the event
//     returns.
//
// Rules chosen here:
//   | case                                       | behaviour                                  |
//   | handler with more parameters than the      | the extra parameters keep their values     |
//   | event supplies                             |                                            |
//   | handler with fewer parameters than a var   | the var argument is left as the host gave  |
//   | argument's position                        | it                                         |
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/object.h"
#include "platform/variant.h"

class TfsScript;
class TfsProcVariable;
class TfsCustomEvent;

// An adapter class: its name and how to make one.
struct TfsEventClass {
  std::string Name;  // "TfsNotifyEvent"
  std::function<TfsCustomEvent*(TObject* HostObject, TfsProcVariable* Handler, TfsScript* Script)> Create;
};
using TfsEventClassRef = const TfsEventClass*;

class TfsCustomEvent : public TObject {
  ZARVO_CLASS(TfsCustomEvent, TObject)
  TfsCustomEvent(TObject* AHostObject, TfsProcVariable* AHandler, TfsScript* AScript);
  ~TfsCustomEvent() override;
  TfsCustomEvent(const TfsCustomEvent&) = delete;
  TfsCustomEvent& operator=(const TfsCustomEvent&) = delete;

  virtual std::string GetCategory() const { return "Common"; }
  virtual std::string GetDeclaration() const { return ""; }
  // The host event's std::function in a std::any.
  virtual std::any GetEntryPoint() = 0;
  // True when Value is this adapter's entry point.
  virtual bool Holds(const std::any& Value) const = 0;

  // Runs the handler with Args (not again while it runs already).
  void CallHandler(const std::vector<Variant>& Args);
  // The handler's parameter Index after the call; Empty when it has none.
  Variant ParamValue(int Index) const;

  // The host object when it still lives; nil when it went.
  TObject* LiveHost() const;
  int32_t HostHandle() const { return FHostHandle; }
  TfsProcVariable* Handler() const { return FHandler; }
  TfsScript* Script() const { return FScript; }
  // The event member of the host it was assigned to.
  std::string EventName;

  // An adapter taken out of the list while its event runs (its handler
  // cleared or reassigned the event) is freed when the event returns.
  void BeginRun() { ++FRunning; }
  void EndRun();
  bool Running() const { return FRunning > 0; }
  void FreeWhenDone() { FDoomed = true; }

 protected:
  std::shared_ptr<TfsCustomEvent*> FToken;

 private:
  int FRunning = 0;
  bool FDoomed = false;
  int32_t FHostHandle;
  TfsProcVariable* FHandler;
  TfsScript* FScript;
};

class TfsCustomDBEvent : public TfsCustomEvent {
  ZARVO_CLASS(TfsCustomDBEvent, TfsCustomEvent)
  using TfsCustomEvent::TfsCustomEvent;
  std::string GetCategory() const override { return "Database"; }
};

// The entry point of adapter Derived for an event std::function<void(A...)>:
// Derived supplies Fire(A...).
template <class Derived, class Base, class... A>
class TfsEventAdapter : public Base {
 public:
  using Base::Base;
  using Function = std::function<void(A...)>;
  struct Entry {
    std::weak_ptr<TfsCustomEvent*> Token;
    void operator()(A... Args) const {
      auto t = Token.lock();
      if (!t || !*t) return;
      auto* adapter = static_cast<Derived*>(*t);
      adapter->BeginRun();
      try {
        adapter->Fire(std::forward<A>(Args)...);
      } catch (...) {
        adapter->EndRun();
        throw;
      }
      adapter->EndRun();
    }
  };
  std::any GetEntryPoint() override { return std::any(Function(Entry{this->FToken})); }
  bool Holds(const std::any& Value) const override {
    const auto* f = std::any_cast<Function>(&Value);
    if (!f) return false;
    const auto* e = f->template target<Entry>();
    return e && e->Token.lock() == this->FToken;
  }
};

// The class entry of adapter T (derived from TfsCustomEvent), made once.
template <class T>
TfsEventClassRef EventClassOf() {
  static const TfsEventClass info{T::StaticClass()->Name,
                                  [](TObject* Host, TfsProcVariable* Handler, TfsScript* Script) -> TfsCustomEvent* {
                                    return new T(Host, Handler, Script);
                                  }};
  return &info;
}

// The global list of live adapters; owns them.
class TfsEventList : public TObject {
  ZARVO_CLASS(TfsEventList, TObject)
  TfsEventList() = default;
  ~TfsEventList() override;
  TfsEventList(const TfsEventList&) = delete;
  TfsEventList& operator=(const TfsEventList&) = delete;

  void Add(TfsCustomEvent* Event);  // takes ownership
  int Count() const { return static_cast<int>(FItems.size()); }
  TfsCustomEvent* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
  // Frees, from the last to the first, every adapter serving Object.
  void RemoveObjectEvents(TObject* Object);
  // Frees the adapters that run through Script or call a routine it holds.
  void RemoveScriptEvents(TfsScript* Script);
  // Frees the adapter of that event of the object (an assignment replaces it).
  void RemoveEvent(int32_t HostHandle, const std::string& EventName);
  // Frees Event and empties the host event still holding it.
  void Remove(TfsCustomEvent* Event);

 private:
  std::vector<TfsCustomEvent*> FItems;
};

// Nil after FreeGlobalEventList (the engine's shutdown) until the next use.
TfsEventList* GetGlobalEventList();
void FreeGlobalEventList();
// The same calls on the global list; nothing when it does not exist.
void RemoveObjectEvents(TObject* Object);
void RemoveScriptEvents(TfsScript* Script);

// ---- registry: event type name to adapter class ----
// A second registration of a name raises the list's duplicate error.
void RegisterEventClass(const std::string& TypeName, TfsEventClassRef AdapterClass);
// Nil when nothing is registered under the name (case ignored).
TfsEventClassRef FindEventClass(const std::string& TypeName);
// Registers the engine's ten adapters (once; again after ClearEventClasses).
void RegisterStandardEvents();
void ClearEventClasses();

// The engine's own adapter classes.
TfsEventClassRef NotifyEventClass();           // "TNotifyEvent"
TfsEventClassRef DataSetNotifyEventClass();    // "TDataSetNotifyEvent"
TfsEventClassRef FieldNotifyEventClass();      // "TFieldNotifyEvent"
TfsEventClassRef DataChangeEventClass();       // "TDataChangeEvent"
TfsEventClassRef FieldGetTextEventClass();     // "TFieldGetTextEvent"
TfsEventClassRef FieldSetTextEventClass();     // "TFieldSetTextEvent"
TfsEventClassRef FilterRecordEventClass();     // "TFilterRecordEvent"
TfsEventClassRef OnFetchEventClass();          // "TOnFetchEvent"
TfsEventClassRef RemoteEventClass();           // "TRemoteEvent"
TfsEventClassRef DataSetErrorEventClass();     // "TDataSetErrorEvent"
