/*
 * Lets a script routine answer events of host objects. Assigning a routine's name to an event
 * member finds the routine in the script, makes an adapter for the event's type, puts the
 * adapter's entry point into the host's event and hands the adapter to the global list, which owns
 * it. When the host fires the event, the entry reaches the adapter's Fire, which turns the
 * arguments into Variants, runs the routine through CallHandler and copies var arguments back.
 * RegisterStandardEvents has to run before the event types served here can be found by name.
 */
#include "script_engine/script_event_adapters.h"

#include <algorithm>
#include <map>

#include "foundation/object_values.h"
#include "platform/component.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/exceptions.h"
#include "platform/persistent.h"
#include "platform/rtti.h"
#include "platform/strfunc.h"
#include "script_engine/script_object.h"
#include "script_engine/script_tools.h"

// The fetch event of the client dataset and its remote events; spelled out
// here so the engine need not link the client dataset.
using TOnFetchEvent = std::function<void(TDataSet* Sender, bool& Clear)>;
using TRemoteEventFunction = std::function<void(TObject* Sender, Variant& OwnerData)>;

// ---- the adapter base -------------------------------------------------------------

TfsCustomEvent::TfsCustomEvent(TObject* AHostObject, TfsProcVariable* AHandler, TfsScript* AScript)
    : FToken(std::make_shared<TfsCustomEvent*>(this)),
      FHostHandle(ObjectToHandle(AHostObject)),
      FHandler(AHandler),
      FScript(AScript) {}

// Host entries reach the adapter through this shared cell. Dropping the pointer alone would not
// do: an entry that has already locked its token keeps the cell alive, and must find nil in it.
TfsCustomEvent::~TfsCustomEvent() { *FToken = nullptr; }

// The count covers nested firing. If a handler fires its own event again, FRunning is 2; a removal
// then only sets FDoomed, the inner return brings the count to 1 and the outer one to 0, where the
// adapter is deleted. A caller must not touch the adapter after this call.
void TfsCustomEvent::EndRun() {
  if (--FRunning == 0 && FDoomed) delete this;
}

// The host is kept as a handle, not a pointer, so a freed host shows up as EInvalidCast here and
// becomes nil instead of being dereferenced.
TObject* TfsCustomEvent::LiveHost() const {
  if (FHostHandle == 0) return nullptr;
  try {
    return HandleToObject(FHostHandle);
  } catch (const EInvalidCast&) {
    return nullptr;
  }
}

void TfsCustomEvent::CallHandler(const std::vector<Variant>& Args) {
  // Tested before any parameter is set: an event arriving while the routine runs would otherwise
  // overwrite the parameters it is working with.
  if (!FHandler || FHandler->Executing) return;
  // The shorter side decides: two arguments for a routine with one parameter set only parameter 0,
  // and one argument for a routine with three leaves parameters 1 and 2 as they were.
  const int n = std::min<int>(FHandler->Count(), static_cast<int>(Args.size()));
  for (int j = 0; j < n; ++j) FHandler->SetParamValue(j, Args[static_cast<size_t>(j)]);
  // The script given at creation comes first; the routine's own script serves only when none was
  // given.
  TfsScript* script = FScript ? FScript : FHandler->Script;
  if (script) script->EnterExecution();
  try {
    // Evaluating the routine runs it; its result is dropped, as an event returns nothing.
    FHandler->GetValue();
  } catch (...) {
    // EnterExecution needs its LeaveExecution on the error path too; the exception then goes on to
    // the code that fired the event.
    if (script) script->LeaveExecution();
    throw;
  }
  if (script) script->LeaveExecution();
}

Variant TfsCustomEvent::ParamValue(int Index) const {
  if (!FHandler || Index >= FHandler->Count()) return Variant();
  return FHandler->GetParamValue(Index);
}

// ---- the ten adapters -----------------------------------------------------------------

namespace {

// Writes a var argument back only when the handler has that parameter.
template <class T, class Convert>
void WriteBack(const TfsCustomEvent& Event, int Index, T& Target, Convert To) {
  // ParamValue gives Empty for a missing parameter, so without this test a routine with too few
  // parameters would replace the host's value with a converted Empty. Target is assigned only
  // after To returns, so a conversion that raises leaves it unchanged.
  if (Event.Handler() && Index < Event.Handler()->Count()) Target = To(Event.ParamValue(Index));
}

class TfsNotifyEvent : public TfsEventAdapter<TfsNotifyEvent, TfsCustomEvent, TObject*> {
  ZARVO_CLASS(TfsNotifyEvent, TfsCustomEvent)
  using TfsEventAdapter::TfsEventAdapter;
  std::string GetDeclaration() const override { return "procedure(Sender: TObject)"; }
  void Fire(TObject* Sender) { CallHandler({ObjectToVariant(Sender)}); }
};

class TfsDataSetNotifyEvent : public TfsEventAdapter<TfsDataSetNotifyEvent, TfsCustomDBEvent, TDataSet*> {
  ZARVO_CLASS(TfsDataSetNotifyEvent, TfsCustomDBEvent)
  using TfsEventAdapter::TfsEventAdapter;
  std::string GetDeclaration() const override { return "procedure(DataSet: TDataSet)"; }
  void Fire(TDataSet* DataSet) { CallHandler({ObjectToVariant(DataSet)}); }
};

class TfsFieldNotifyEvent : public TfsEventAdapter<TfsFieldNotifyEvent, TfsCustomDBEvent, TField*> {
  ZARVO_CLASS(TfsFieldNotifyEvent, TfsCustomDBEvent)
  using TfsEventAdapter::TfsEventAdapter;
  std::string GetDeclaration() const override { return "procedure(Field: TField)"; }
  void Fire(TField* Field) { CallHandler({ObjectToVariant(Field)}); }
};

class TfsDataChangeEvent : public TfsEventAdapter<TfsDataChangeEvent, TfsCustomDBEvent, TObject*, TField*> {
  ZARVO_CLASS(TfsDataChangeEvent, TfsCustomDBEvent)
  using TfsEventAdapter::TfsEventAdapter;
  std::string GetDeclaration() const override { return "procedure(Sender: TObject; Field: TField)"; }
  void Fire(TObject* Sender, TField* Field) { CallHandler({ObjectToVariant(Sender), ObjectToVariant(Field)}); }
};

class TfsFieldGetTextEvent
    : public TfsEventAdapter<TfsFieldGetTextEvent, TfsCustomDBEvent, TField*, std::string&, bool> {
  ZARVO_CLASS(TfsFieldGetTextEvent, TfsCustomDBEvent)
  using TfsEventAdapter::TfsEventAdapter;
  std::string GetDeclaration() const override {
    return "procedure(Sender: TField; var Text: String; DisplayText: Boolean)";
  }
  void Fire(TField* Sender, std::string& Text, bool DisplayText) {
    CallHandler({ObjectToVariant(Sender), Variant(Text), Variant(DisplayText)});
    // Parameters count from 0: Sender is 0, Text 1, DisplayText 2. Only Text is a var argument, so
    // only it is read back.
    WriteBack(*this, 1, Text, [](const Variant& v) { return VarToStr(v); });
  }
};

class TfsFieldSetTextEvent
    : public TfsEventAdapter<TfsFieldSetTextEvent, TfsCustomDBEvent, TField*, const std::string&> {
  ZARVO_CLASS(TfsFieldSetTextEvent, TfsCustomDBEvent)
  using TfsEventAdapter::TfsEventAdapter;
  std::string GetDeclaration() const override { return "procedure(Sender: TField; const Text: String)"; }
  void Fire(TField* Sender, const std::string& Text) { CallHandler({ObjectToVariant(Sender), Variant(Text)}); }
};

class TfsFilterRecordEvent : public TfsEventAdapter<TfsFilterRecordEvent, TfsCustomDBEvent, TDataSet*, bool&> {
  ZARVO_CLASS(TfsFilterRecordEvent, TfsCustomDBEvent)
  using TfsEventAdapter::TfsEventAdapter;
  std::string GetDeclaration() const override { return "procedure(DataSet: TDataSet; var Accept: Boolean)"; }
  void Fire(TDataSet* DataSet, bool& Accept) {
    CallHandler({ObjectToVariant(DataSet), Variant(Accept)});
    WriteBack(*this, 1, Accept, [](const Variant& v) { return v.AsBoolean(); });
  }
};

class TfsOnFetchEvent : public TfsEventAdapter<TfsOnFetchEvent, TfsCustomDBEvent, TDataSet*, bool&> {
  ZARVO_CLASS(TfsOnFetchEvent, TfsCustomDBEvent)
  using TfsEventAdapter::TfsEventAdapter;
  std::string GetDeclaration() const override { return "procedure(Sender: TDataset; var Clear: Boolean)"; }
  void Fire(TDataSet* Sender, bool& Clear) {
    CallHandler({ObjectToVariant(Sender), Variant(Clear)});
    WriteBack(*this, 1, Clear, [](const Variant& v) { return v.AsBoolean(); });
  }
};

class TfsRemoteEvent : public TfsEventAdapter<TfsRemoteEvent, TfsCustomDBEvent, TObject*, Variant&> {
  ZARVO_CLASS(TfsRemoteEvent, TfsCustomDBEvent)
  using TfsEventAdapter::TfsEventAdapter;
  std::string GetDeclaration() const override {
    return "procedure(Sender: TObject; var OwnerData: OleVariant)";
  }
  void Fire(TObject* Sender, Variant& OwnerData) {
    CallHandler({ObjectToVariant(Sender), OwnerData});
    // The parameter may hold a reference; VarDeref hands the host the value behind it.
    WriteBack(*this, 1, OwnerData, [](const Variant& v) { return VarDeref(v); });
  }
};

class TfsDataSetErrorEvent
    : public TfsEventAdapter<TfsDataSetErrorEvent, TfsCustomDBEvent, TDataSet*, Exception&, TDataAction&> {
  ZARVO_CLASS(TfsDataSetErrorEvent, TfsCustomDBEvent)
  using TfsEventAdapter::TfsEventAdapter;
  std::string GetDeclaration() const override {
    return "procedure(DataSet: TDataSet; E: EDatabaseError; var Action: TDataAction);";
  }
  void Fire(TDataSet* DataSet, Exception& E, TDataAction& Action) {
    // The exception is passed by address, not copied, so the routine sees the host's own object.
    // Action travels as a plain integer.
    CallHandler({ObjectToVariant(DataSet), ObjectToVariant(&E), Variant(int32_t{Action})});
    WriteBack(*this, 2, Action, [](const Variant& v) {
      const int32_t a = v.AsInteger();
      // The routine can leave any integer here, so it is checked before the cast. A value outside
      // daFail..daRetry raises to the code that fired the event, with Action still as the host
      // gave it.
      if (a < daFail || a > daRetry) throw ERangeError("Range check error");
      return static_cast<TDataAction>(a);
    });
  }
};

template <class T>
TfsEventClassRef ClassOf() {
  return EventClassOf<T>();
}

// Keyed by the upper-cased type name (type names are ASCII).
std::map<std::string, TfsEventClassRef> g_registry;
// Kept in step with g_registry: set when the standard names go in, reset when the registry is
// cleared.
bool g_standardRegistered = false;

TfsEventList* g_eventList = nullptr;

}  // namespace

// Each of these returns the address of a static made once per adapter type, so the registry can
// keep the bare pointer and repeated calls give the same one.
TfsEventClassRef NotifyEventClass() { return ClassOf<TfsNotifyEvent>(); }
TfsEventClassRef DataSetNotifyEventClass() { return ClassOf<TfsDataSetNotifyEvent>(); }
TfsEventClassRef FieldNotifyEventClass() { return ClassOf<TfsFieldNotifyEvent>(); }
TfsEventClassRef DataChangeEventClass() { return ClassOf<TfsDataChangeEvent>(); }
TfsEventClassRef FieldGetTextEventClass() { return ClassOf<TfsFieldGetTextEvent>(); }
TfsEventClassRef FieldSetTextEventClass() { return ClassOf<TfsFieldSetTextEvent>(); }
TfsEventClassRef FilterRecordEventClass() { return ClassOf<TfsFilterRecordEvent>(); }
TfsEventClassRef OnFetchEventClass() { return ClassOf<TfsOnFetchEvent>(); }
TfsEventClassRef RemoteEventClass() { return ClassOf<TfsRemoteEvent>(); }
TfsEventClassRef DataSetErrorEventClass() { return ClassOf<TfsDataSetErrorEvent>(); }

// ---- the registry -----------------------------------------------------------------

void RegisterEventClass(const std::string& TypeName, TfsEventClassRef AdapterClass) {
  // emplace leaves an existing entry alone, so after the duplicate error the first registration
  // still holds. "TNotifyEvent" and "tnotifyevent" are the same key.
  auto [it, added] = g_registry.emplace(UpperCase(TypeName), AdapterClass);
  if (!added) throw EStringListError("String list does not allow duplicates");
}

TfsEventClassRef FindEventClass(const std::string& TypeName) {
  auto it = g_registry.find(UpperCase(TypeName));
  return it == g_registry.end() ? nullptr : it->second;
}

void RegisterStandardEvents() {
  // A second pass would raise the duplicate error on its first name.
  if (g_standardRegistered) return;
  g_standardRegistered = true;
  RegisterEventClass("TNotifyEvent", NotifyEventClass());
  RegisterEventClass("TDataSetNotifyEvent", DataSetNotifyEventClass());
  RegisterEventClass("TFieldNotifyEvent", FieldNotifyEventClass());
  RegisterEventClass("TDataChangeEvent", DataChangeEventClass());
  RegisterEventClass("TFieldGetTextEvent", FieldGetTextEventClass());
  RegisterEventClass("TFieldSetTextEvent", FieldSetTextEventClass());
  RegisterEventClass("TFilterRecordEvent", FilterRecordEventClass());
  RegisterEventClass("TOnFetchEvent", OnFetchEventClass());
  RegisterEventClass("TRemoteEvent", RemoteEventClass());
  RegisterEventClass("TDataSetErrorEvent", DataSetErrorEventClass());
}

// Both are reset together; with the flag left set, RegisterStandardEvents would return at once and
// the names would stay unknown. Adapters already assigned go on working, since the registry is
// read only when an event is assigned.
void ClearEventClasses() {
  g_registry.clear();
  g_standardRegistered = false;
}

// ---- the global event list --------------------------------------------------------------

TfsEventList::~TfsEventList() {
  while (!FItems.empty()) Remove(FItems.back());
}

void TfsEventList::Add(TfsCustomEvent* Event) { FItems.push_back(Event); }

void TfsEventList::Remove(TfsCustomEvent* Event) {
  auto it = std::find(FItems.begin(), FItems.end(), Event);
  if (it == FItems.end()) return;
  // Taken out of the list first, so calls made back into the list by the steps below no longer
  // find this adapter.
  FItems.erase(it);
  if (TObject* host = Event->LiveHost()) {
    // The event can be emptied only if the host lives and its member is a method property that can
    // be both read and written; otherwise just the adapter goes.
    if (const TPropInfo* info = GetPropInfo(host->ClassType(), Event->EventName);
        info && info->Kind == tkMethod && info->Method().Get && info->Method().Set) {
      try {
        // The host may already hold a newer adapter's entry, or one of its own; it is emptied only
        // when the entry carries this adapter's token.
        if (Event->Holds(GetMethodProp(host, info))) SetMethodProp(host, info, std::any());
      } catch (const Exception&) {
        // The host refused; the weak token keeps the event from calling the freed adapter.
      }
    }
  }
  // A handler may remove its own adapter. Fire is then still on the stack, so the deletion is left
  // to EndRun.
  if (Event->Running())
    Event->FreeWhenDone();
  else
    delete Event;
}

void TfsEventList::RemoveObjectEvents(TObject* Object) {
  if (!Object) return;
  const int32_t handle = ObjectToHandle(Object);
  // Going down keeps the indexes still to visit valid after an erase. The size is tested again
  // because Remove calls the host's setter, which may shrink the list further.
  for (size_t i = FItems.size(); i-- > 0;)
    if (i < FItems.size() && FItems[i]->HostHandle() == handle) Remove(FItems[i]);
}

void TfsEventList::RemoveScriptEvents(TfsScript* Script) {
  if (!Script) return;
  for (size_t i = FItems.size(); i-- > 0;) {
    if (i >= FItems.size()) continue;
    TfsCustomEvent* e = FItems[i];
    // An adapter can run through one script and call a routine of another; either match frees it.
    // The routine's Script is read here, so the routines must still exist when this is called.
    if (e->Script() == Script || (e->Handler() && e->Handler()->Script == Script)) Remove(e);
  }
}

void TfsEventList::RemoveEvent(int32_t HostHandle, const std::string& EventName) {
  for (size_t i = FItems.size(); i-- > 0;) {
    if (i >= FItems.size()) continue;
    if (FItems[i]->HostHandle() == HostHandle && SameText(FItems[i]->EventName, EventName)) Remove(FItems[i]);
  }
}

TfsEventList* GetGlobalEventList() {
  if (!g_eventList) g_eventList = new TfsEventList();
  return g_eventList;
}

void FreeGlobalEventList() {
  TfsEventList* list = g_eventList;
  // Cleared before the delete, so calls to the global functions below during the list's
  // destruction do nothing instead of entering a list being destroyed.
  g_eventList = nullptr;
  delete list;
}

void RemoveObjectEvents(TObject* Object) {
  // Tests the pointer rather than calling GetGlobalEventList, which would create a list just to
  // find it empty.
  if (g_eventList) g_eventList->RemoveObjectEvents(Object);
}

void RemoveScriptEvents(TfsScript* Script) {
  if (g_eventList) g_eventList->RemoveScriptEvents(Script);
}

// ---- event members of registered classes ---------------------------------------------------

Variant TfsEventHelper::GetValue() { return Variant(std::string()); }

void TfsEventHelper::SetValue(const Variant& AValue) {
  TObject* host = VarToObject(ParentValue, ClassRef ? ClassRef : TObject::StaticClass());
  if (!host) throw EPropertyError("Invalid property value");
  const TPropInfo* info = FindPropInfo(host, Name);
  if (info->Kind != tkMethod) RaiseInvalidPropertyValue();
  TfsEventList* list = GetGlobalEventList();
  const std::string text = VarToStr(AValue);
  // The host event is emptied first, so the removal that follows finds no entry of the old adapter
  // there and just frees it.
  if (text == "0" || VarIsNull(AValue) || VarIsEmpty(AValue)) {  // 0 or nil
    SetMethodProp(host, info, std::any());
    list->RemoveEvent(ObjectToHandle(host), Name);
    return;
  }
  TfsCustomVariable* item = Script ? Script->Find(text) : nullptr;
  auto* proc = dynamic_cast<TfsProcVariable*>(item);
  // An unknown name, a name that is not a routine and a missing Script all end here as nil.
  if (!proc) throw Exception("Event handler must be a procedure");
  // A class set on the member itself wins over the registry's lookup by type name.
  TfsEventClassRef cls = AdapterClass ? AdapterClass : FindEventClass(info->TypeName);
  if (!cls) RaiseInvalidPropertyValue();
  // Held by unique_ptr until the list takes it, so an error from the host's setter frees the new
  // adapter and leaves the old one in the list.
  std::unique_ptr<TfsCustomEvent> adapter(cls->Create(host, proc, Script));
  adapter->EventName = Name;
  SetMethodProp(host, info, adapter->GetEntryPoint());
  // The adapter assigned before is freed; the new one is not a match for it.
  list->RemoveEvent(ObjectToHandle(host), Name);
  // Added only after RemoveEvent, which matches by host and event name and would free the new
  // adapter too if it were already listed.
  list->Add(adapter.release());
}
