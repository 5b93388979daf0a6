/*
 * Keeps one table of property entries per class and reads or writes an object's properties through
 * the callbacks those entries hold. RegisterPropInfo files an entry under its Declarer;
 * GetPropInfo and GetPropList walk a class's Parent chain over the tables. All three first run the
 * publishers queued by PublishBeforeFirstLookup, and the first call of Tables() files the
 * platform's own classes. The typed accessors check the instance, the kind and, for writes,
 * ReadOnly before they call an entry's callback. GetPropValue and SetPropValue choose among them
 * by kind and convert to or from a Variant.
 */
#include "platform/rtti.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/component.h"
#include "platform/exceptions.h"
#include "platform/regex.h"
#include "platform/rtti_publish.h"
#include "platform/strfunc.h"

namespace {

using ClassTable = std::vector<std::unique_ptr<TPropInfo>>;  // entries never move

void PublishPlatformClasses() {
  Publish<TComponent>()
      .String("Name", &TComponent::Name, &TComponent::SetName, "TComponentName")
      .Integer("Tag", &TComponent::Tag, &TComponent::SetTag);
  Publish<TPerlRegEx>()
      .String("RegEx", &TPerlRegEx::RegEx, &TPerlRegEx::SetRegEx)
      .Set("Options", "TPerlRegExOptions", PerlRegExOptionType(), &TPerlRegEx::Options,
           &TPerlRegEx::SetOptions)
      .String("Replacement", &TPerlRegEx::Replacement, &TPerlRegEx::SetReplacement)
      .Event<TNotifyEvent>(
          "OnMatch", "TNotifyEvent", [](TPerlRegEx& r) { return r.OnMatch; },
          [](TPerlRegEx& r, TNotifyEvent e) { r.OnMatch = std::move(e); });
}

// The tables live as long as the process (never taken apart: they hold
// descriptions only, and freeing their hundreds of entries would only
// lengthen the program's exit).
std::map<TClassRef, ClassTable>& Tables() {
  static auto& tables = *new std::map<TClassRef, ClassTable>;
  static bool platformPublished = false;
  // Publishing goes through RegisterPropInfo, which calls Tables() again; with the flag still
  // false, that nested call would start publishing anew, without end.
  if (!platformPublished) {
    platformPublished = true;  // first, for the calls back into here
    PublishPlatformClasses();
  }
  return tables;
}

// The publishers waiting for the tables' first use (PublishBeforeFirstLookup).
struct TWaitingPublishers {
  std::mutex Lock;       // guards List
  std::mutex RunLock;    // held by the thread that runs them
  // In order of arrival. Publishers that have run stay listed until the run ends, so the loop's
  // index keeps its meaning.
  std::vector<void (*)()> List;
};
// Built on the first call, so a static initializer elsewhere can queue a publisher whatever the
// order of initialization.
TWaitingPublishers& Waiting() {
  static auto& waiting = *new TWaitingPublishers;
  return waiting;
}
std::atomic<bool> gPublishersWaiting{false};
thread_local bool tRunningPublishers = false;

// Runs the waiting publishers, those they queue included, once each, on
// the thread that needs a table first; another thread that needs one
// meanwhile waits for them. A publisher's own filing comes back here and
// passes.
void RunWaitingPublishers() {
  // The thread-local test must come before RunLock, which is not recursive: a publisher that files
  // an entry would otherwise lock it a second time on the same thread.
  if (!gPublishersWaiting.load(std::memory_order_acquire) || tRunningPublishers) return;
  TWaitingPublishers& waiting = Waiting();
  std::lock_guard<std::mutex> run(waiting.RunLock);
  struct TRunning {
    TRunning() { tRunningPublishers = true; }
    ~TRunning() { tRunningPublishers = false; }
  } running;
  // An index is used because a publisher may queue another one, and the push_back can move the
  // vector's storage. A thread that waited at RunLock finds the list empty and leaves on its first
  // pass.
  for (size_t i = 0;; ++i) {
    void (*publisher)();
    {
      std::lock_guard<std::mutex> lock(waiting.Lock);
      if (i == waiting.List.size()) {
        waiting.List.clear();
        // Cleared under Lock, as PublishBeforeFirstLookup sets it under the same lock; a publisher
        // queued just afterwards raises the flag again and is not lost.
        gPublishersWaiting.store(false, std::memory_order_release);
        return;
      }
      publisher = waiting.List[i];
    }
    // Called with Lock released, since the publisher may itself call PublishBeforeFirstLookup,
    // which takes it.
    publisher();
  }
}

// Searches the class's own table only. It uses find rather than operator[], so asking about a
// class that publishes nothing adds no empty table.
const TPropInfo* FindOwn(TClassRef cls, const std::string& name) {
  auto& tables = Tables();
  auto it = tables.find(cls);
  if (it == tables.end()) return nullptr;
  for (const auto& p : it->second)
    if (SameText(p->Name, name)) return p.get();
  return nullptr;
}

bool KindIn(TTypeKind kind, std::initializer_list<TTypeKind> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

[[noreturn]] void InvalidType(const TPropInfo* p) {
  throw EPropertyError("Invalid property type: " + p->TypeName);
}

// Must pass before a callback runs, since published callbacks cast the object to the declaring
// class unchecked. The entry is tested first because the later tests read it.
void CheckInstance(TObject* instance, const TPropInfo* p) {
  if (!p) throw EPropertyError("Property does not exist");
  if (!instance) throw EPropertyError("Cannot access property " + p->Name + " of a nil object");
  if (!instance->InheritsFrom(p->Declarer)) throw EInvalidCast("Invalid class typecast");
}

void CheckGet(TObject* instance, const TPropInfo* p, std::initializer_list<TTypeKind> kinds) {
  CheckInstance(instance, p);
  if (!KindIn(p->Kind, kinds)) InvalidType(p);
}

void CheckSet(TObject* instance, const TPropInfo* p, std::initializer_list<TTypeKind> kinds) {
  CheckGet(instance, p, kinds);
  if (p->ReadOnly) throw EPropertyError("Property " + p->Name + " is read-only");
}

// The bits a set value may have: three elements give (1 << 3) - 1 = 7, so 8 is refused. From 64
// names on the mask is all ones, as shifting a 64-bit value by 64 is undefined.
uint64_t SetMask(const TPropInfo* p) {
  size_t n = p->EnumType ? p->EnumType->Names.size() : 0;
  return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

constexpr std::initializer_list<TTypeKind> kOrdinalKinds = {tkInteger, tkChar,  tkWChar, tkEnumeration,
                                                            tkSet,     tkInt64, tkClass};

}  // namespace

// Returns the same address at each call; GetPropValue and SetPropValue recognise a Boolean
// property by that pointer, not by its name.
const TEnumType* BooleanType() {
  static const TEnumType type{"Boolean", {"False", "True"}};
  return &type;
}

std::string GetEnumName(const TEnumType* type, Integer Value) {
  if (Value >= 0 && static_cast<size_t>(Value) < type->Names.size()) return type->Names[Value];
  return std::to_string(Value);
}

// Only names match: for BooleanType(), "true" gives 1 but "1" gives -1.
Integer GetEnumValue(const TEnumType* type, const std::string& Name) {
  for (size_t i = 0; i < type->Names.size(); ++i)
    if (SameText(type->Names[i], Name)) return static_cast<Integer>(i);
  return -1;
}

// With the names a, b, c the bits 5 (binary 101) give "a,c". Bits beyond the last name are left
// out without an error.
std::string SetToString(const TEnumType* type, uint64_t Bits, bool Brackets) {
  std::string result;
  for (size_t i = 0; i < type->Names.size() && i < 64; ++i)
    if (Bits & (uint64_t{1} << i)) {
      if (!result.empty()) result += ',';
      result += type->Names[i];
    }
  return Brackets ? "[" + result + "]" : result;
}

// With the names a, b, c, the text "[a, c]" loses its brackets, then a sets bit 0 and c sets bit
// 2, giving 5.
uint64_t StringToSet(const TEnumType* type, const std::string& Value) {
  std::string text = Trim(Value);
  if (!text.empty() && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  uint64_t bits = 0;
  // Blank text and "[]" mean the empty set. They must be caught here, since the loop looks up at
  // least one name.
  if (Trim(text).empty()) return bits;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string name = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    Integer v = GetEnumValue(type, name);
    // Besides unknown names (-1) this stops values of 64 and more, for which the shift below would
    // be undefined.
    if (v < 0 || v >= 64) throw EPropertyError("Invalid property element: " + name);
    bits |= uint64_t{1} << v;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return bits;
}

void PublishBeforeFirstLookup(void (*Publisher)()) {
  TWaitingPublishers& waiting = Waiting();
  std::lock_guard<std::mutex> lock(waiting.Lock);
  if (std::find(waiting.List.begin(), waiting.List.end(), Publisher) == waiting.List.end())
    waiting.List.push_back(Publisher);
  gPublishersWaiting.store(true, std::memory_order_release);
}

void RegisterPropInfo(std::unique_ptr<TPropInfo> Info) {
  RunWaitingPublishers();  // those filed before this one come first
  // A class publishes its properties one after another: the table of the
  // last entry's class is kept at hand (the map's nodes never move).
  static TClassRef lastClass = nullptr;
  static ClassTable* lastTable = nullptr;
  if (!lastTable || lastClass != Info->Declarer) {
    // Tables() may publish the platform's classes during this call and so re-enter this function,
    // changing both statics. They are assigned after it returns, so table and class end up
    // matching.
    lastTable = &Tables()[Info->Declarer];
    lastClass = Info->Declarer;
    if (lastTable->empty()) lastTable->reserve(16);  // most classes publish fewer
  }
  ClassTable& table = *lastTable;
  const std::string& name = Info->Name;
  for (auto& p : table)
    if (p->Name.size() == name.size() && SameText(p->Name, name)) {  // most differ in length
      *p = std::move(*Info);  // in place: pointers handed out stay valid
      return;
    }
  // The vector may reallocate here, but that moves just the unique_ptrs; the entries stay where
  // earlier lookups point.
  table.push_back(std::move(Info));
}

void RaiseInvalidPropertyValue() { throw EPropertyError("Invalid property value"); }

const TPropInfo* GetPropInfo(TClassRef cls, const std::string& PropName) {
  RunWaitingPublishers();
  // Goes from the class upwards, so a descendant's entry hides an ancestor's of the same name. A
  // null cls gives null.
  for (TClassRef c = cls; c; c = c->Parent)
    if (const TPropInfo* p = FindOwn(c, PropName)) return p;
  return nullptr;
}

const TPropInfo* FindPropInfo(TObject* Instance, const std::string& PropName) {
  // A nil Instance has no class to search and ends in the same "does not exist" error.
  const TPropInfo* p = Instance ? GetPropInfo(Instance->ClassType(), PropName) : nullptr;
  if (!p) throw EPropertyError("Property " + PropName + " does not exist");
  return p;
}

std::vector<const TPropInfo*> GetPropList(TClassRef cls, bool Sorted) {
  RunWaitingPublishers();
  std::vector<TClassRef> chain;
  for (TClassRef c = cls; c; c = c->Parent) chain.push_back(c);
  std::vector<const TPropInfo*> list;
  auto& tables = Tables();
  for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
    auto it = tables.find(*c);
    if (it == tables.end()) continue;
    for (const auto& p : it->second) {
      // If an ancestor publishes Name and Tag and cls publishes Tag and Size, the list becomes
      // Name, cls's Tag, Size.
      auto same = std::find_if(list.begin(), list.end(),
                               [&](const TPropInfo* q) { return SameText(q->Name, p->Name); });
      if (same != list.end())
        *same = p.get();  // published again: the descendant's entry takes the place
      else
        list.push_back(p.get());
    }
  }
  if (Sorted)
    std::stable_sort(list.begin(), list.end(), [](const TPropInfo* a, const TPropInfo* b) {
      return CompareText(a->Name, b->Name) < 0;
    });
  return list;
}

Int64 GetOrdProp(TObject* Instance, const TPropInfo* Prop) {
  CheckGet(Instance, Prop, kOrdinalKinds);
  // A class entry holds TObject* accessors, so Ord() would read as empty here and calling it would
  // throw.
  if (Prop->Kind == tkClass) return ObjectToHandle(Prop->Obj().Get(Instance));
  return Prop->Ord().Get(Instance);
}

void SetOrdProp(TObject* Instance, const TPropInfo* Prop, Int64 Value) {
  CheckSet(Instance, Prop, kOrdinalKinds);
  switch (Prop->Kind) {
    case tkClass:
      // The handle is passed on as 32 bits; without this test the cast could turn a larger value
      // into a different handle.
      if (Value < INT32_MIN || Value > INT32_MAX) throw ERangeError("Range check error");
      return SetObjectProp(Instance, Prop, HandleToObject(static_cast<int32_t>(Value), Prop->PropClass));
    case tkSet:
      if (static_cast<uint64_t>(Value) & ~SetMask(Prop)) RaiseInvalidPropertyValue();
      break;
    case tkEnumeration:
      if (Value < Prop->MinValue || Value > Prop->MaxValue) RaiseInvalidPropertyValue();
      break;
    // Integer, character and Int64 kinds take their range from the entry: a property published
    // with TPublisher::Char accepts 255 and raises for 256.
    default:
      if (Value < Prop->MinValue || Value > Prop->MaxValue) throw ERangeError("Range check error");
  }
  Prop->Ord().Set(Instance, Value);
}

Int64 GetInt64Prop(TObject* Instance, const TPropInfo* Prop) {
  CheckGet(Instance, Prop, {tkInt64, tkInteger});
  return Prop->Ord().Get(Instance);
}

void SetInt64Prop(TObject* Instance, const TPropInfo* Prop, Int64 Value) {
  // Narrows the kinds to the two integer ones; SetOrdProp then tests ReadOnly and the range.
  CheckGet(Instance, Prop, {tkInt64, tkInteger});
  SetOrdProp(Instance, Prop, Value);
}

double GetFloatProp(TObject* Instance, const TPropInfo* Prop) {
  CheckGet(Instance, Prop, {tkFloat});
  return Prop->Float().Get(Instance);
}

void SetFloatProp(TObject* Instance, const TPropInfo* Prop, double Value) {
  CheckSet(Instance, Prop, {tkFloat});
  Prop->Float().Set(Instance, Value);
}

std::string GetStrProp(TObject* Instance, const TPropInfo* Prop) {
  CheckGet(Instance, Prop, {tkLString});
  return Prop->Str().Get(Instance);
}

void SetStrProp(TObject* Instance, const TPropInfo* Prop, const std::string& Value) {
  CheckSet(Instance, Prop, {tkLString});
  Prop->Str().Set(Instance, Value);
}

std::u16string GetWideStrProp(TObject* Instance, const TPropInfo* Prop) {
  CheckGet(Instance, Prop, {tkWString});
  return Prop->WStr().Get(Instance);
}

void SetWideStrProp(TObject* Instance, const TPropInfo* Prop, const std::u16string& Value) {
  CheckSet(Instance, Prop, {tkWString});
  Prop->WStr().Set(Instance, Value);
}

TObject* GetObjectProp(TObject* Instance, const TPropInfo* Prop) {
  CheckGet(Instance, Prop, {tkClass});
  return Prop->Obj().Get(Instance);
}

void SetObjectProp(TObject* Instance, const TPropInfo* Prop, TObject* Value) {
  CheckSet(Instance, Prop, {tkClass});
  // Null passes as nil. Any other object must be of PropClass, because the setter built by
  // TPublisher::Class casts it unchecked.
  if (Value && !Value->InheritsFrom(Prop->PropClass)) RaiseInvalidPropertyValue();
  Prop->Obj().Set(Instance, Value);
}

Variant GetVariantProp(TObject* Instance, const TPropInfo* Prop) {
  CheckGet(Instance, Prop, {tkVariant});
  return Prop->Var().Get(Instance);
}

void SetVariantProp(TObject* Instance, const TPropInfo* Prop, const Variant& Value) {
  CheckSet(Instance, Prop, {tkVariant});
  Prop->Var().Set(Instance, Value);
}

std::any GetMethodProp(TObject* Instance, const TPropInfo* Prop) {
  CheckGet(Instance, Prop, {tkMethod});
  return Prop->Method().Get(Instance);
}

// The handler's type is not tested here: the Set callback built by TPublisher::Event raises when
// the std::any holds another type.
void SetMethodProp(TObject* Instance, const TPropInfo* Prop, const std::any& Value) {
  CheckSet(Instance, Prop, {tkMethod});
  Prop->Method().Set(Instance, Value);
}

std::string GetEnumProp(TObject* Instance, const TPropInfo* Prop) {
  CheckGet(Instance, Prop, {tkEnumeration});
  return GetEnumName(Prop->EnumType, static_cast<Integer>(Prop->Ord().Get(Instance)));
}

void SetEnumProp(TObject* Instance, const TPropInfo* Prop, const std::string& Value) {
  CheckSet(Instance, Prop, {tkEnumeration});
  Integer v = GetEnumValue(Prop->EnumType, Value);
  if (v < 0) RaiseInvalidPropertyValue();
  // GetEnumValue returned an index into Names, so no further range check is needed.
  Prop->Ord().Set(Instance, v);
}

namespace {

// These type names alone make GetPropValue return a date; the property itself is read as a double
// either way.
bool IsDateType(const std::string& typeName) {
  return SameText(typeName, "TDateTime") || SameText(typeName, "TDate") || SameText(typeName, "TTime");
}

}  // namespace

Variant GetPropValue(TObject* Instance, const TPropInfo* Prop, bool PreferStrings) {
  CheckInstance(Instance, Prop);
  switch (Prop->Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkClass:
      return Variant(static_cast<int32_t>(GetOrdProp(Instance, Prop)));
    case tkInt64:
      return Variant(static_cast<int64_t>(GetInt64Prop(Instance, Prop)));
    case tkEnumeration:
      // Tested before PreferStrings, so a Boolean property gives a Boolean Variant even when names
      // are preferred.
      if (Prop->EnumType == BooleanType()) return Variant(GetOrdProp(Instance, Prop) != 0);
      if (PreferStrings) return Variant(GetEnumProp(Instance, Prop));
      return Variant(static_cast<int32_t>(GetOrdProp(Instance, Prop)));
    case tkSet: {
      uint64_t bits = static_cast<uint64_t>(GetOrdProp(Instance, Prop));
      if (PreferStrings) return Variant(SetToString(Prop->EnumType, bits));
      // Elements 0 and 2 give 5 as an int32_t, while a set holding element 40 needs the int64_t
      // below.
      if (bits <= UINT32_MAX) return Variant(static_cast<int32_t>(bits));
      return Variant(static_cast<int64_t>(bits));
    }
    case tkFloat: {
      double v = GetFloatProp(Instance, Prop);
      return IsDateType(Prop->TypeName) ? VarFromDateTime(v) : Variant(v);
    }
    case tkLString:
      return Variant(GetStrProp(Instance, Prop));
    case tkWString:
      return Variant(GetWideStrProp(Instance, Prop));
    case tkVariant:
      return GetVariantProp(Instance, Prop);
    default:
      InvalidType(Prop);
  }
}

Variant GetPropValue(TObject* Instance, const std::string& PropName, bool PreferStrings) {
  return GetPropValue(Instance, FindPropInfo(Instance, PropName), PreferStrings);
}

void SetPropValue(TObject* Instance, const TPropInfo* Prop, const Variant& Value) {
  CheckInstance(Instance, Prop);
  switch (Prop->Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkClass:
    case tkInt64:
      return SetOrdProp(Instance, Prop, Value.AsInt64());
    case tkEnumeration:
      // Text is tested before Boolean, so "True" sets a Boolean property by name and an unknown
      // name raises.
      if (VarIsStr(Value)) return SetEnumProp(Instance, Prop, VarToStr(Value));
      if (Prop->EnumType == BooleanType()) return SetOrdProp(Instance, Prop, Value.AsBoolean() ? 1 : 0);
      return SetOrdProp(Instance, Prop, Value.AsInt64());
    case tkSet:
      // Text is parsed into bits and a number is taken as the bits; either way SetOrdProp checks
      // them against SetMask.
      if (VarIsStr(Value))
        return SetOrdProp(Instance, Prop, static_cast<Int64>(StringToSet(Prop->EnumType, VarToStr(Value))));
      return SetOrdProp(Instance, Prop, Value.AsInt64());
    case tkFloat:
      return SetFloatProp(Instance, Prop, Value.AsDouble());
    case tkLString:
      return SetStrProp(Instance, Prop, VarToStr(Value));
    case tkWString:
      return SetWideStrProp(Instance, Prop, VarToWideStr(Value));
    case tkVariant:
      return SetVariantProp(Instance, Prop, Value);
    // Events have no Variant form; SetMethodProp sets them.
    default:
      InvalidType(Prop);
  }
}

void SetPropValue(TObject* Instance, const std::string& PropName, const Variant& Value) {
  SetPropValue(Instance, FindPropInfo(Instance, PropName), Value);
}
