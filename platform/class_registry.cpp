/*
 * Keeps one process-wide map from upper-cased class name to class reference and factory, and makes
 * objects through it. Registration comes first: creating by name resolves the name to a class,
 * then looks that class up again under its own name to reach the factory. A miss stays a null in
 * GetClass and turns into an exception in the calls that need a class.
 */
#include "platform/class_registry.h"

#include <map>

#include "platform/strfunc.h"

namespace {

struct Entry {
  TClassRef cls;
  TObjectFactory factory;
};

// The map is built on the first call, so registrations run from static initializers find it ready.
std::map<std::string, Entry>& Registry() {
  static std::map<std::string, Entry> registry;
  return registry;
}

const Entry* Lookup(const std::string& className) {
  auto& r = Registry();
  auto it = r.find(UpperCase(className));
  return it == r.end() ? nullptr : &it->second;
}

[[noreturn]] void NotFound(const std::string& className) {
  throw EClassNotFound("Class " + className + " not found");
}

void CheckClass(TClassRef cls) {
  if (!cls) throw EInvalidPointer("Invalid pointer operation");
}

}  // namespace

void RegisterClass(TClassRef cls, TObjectFactory factory) {
  CheckClass(cls);
  std::string key = UpperCase(cls->Name);
  auto& r = Registry();
  const auto at = r.lower_bound(key);
  // One search serves both purposes: it finds an equal key or the place where the new entry goes.
  if (at != r.end() && at->first == key) {
    if (at->second.cls == cls) return;
    throw EFilerError(std::string("A class named ") + cls->Name + " already exists");
  }
  r.emplace_hint(at, std::move(key), Entry{cls, std::move(factory)});
}

void UnRegisterClass(TClassRef cls) {
  if (!cls) return;
  auto& r = Registry();
  auto it = r.find(UpperCase(cls->Name));
  // The class is compared too, so a namesake that was never registered cannot remove the
  // registered entry.
  if (it != r.end() && it->second.cls == cls) r.erase(it);
}

TClassRef GetClass(const std::string& className) {
  const Entry* e = Lookup(className);
  return e ? e->cls : nullptr;
}

TClassRef FindClass(const std::string& className) {
  TClassRef cls = GetClass(className);
  if (!cls) NotFound(className);
  return cls;
}

TObject* CreateObject(TClassRef cls, TComponent* AOwner) {
  CheckClass(cls);
  const Entry* e = Lookup(cls->Name);
  // A different class under the same name counts as not found, and so does an empty factory.
  if (!e || e->cls != cls || !e->factory) NotFound(cls->Name);
  TObject* obj = e->factory(AOwner);
  // Callers cast the result to cls; a factory of another class is a fault.
  if (obj && !obj->InheritsFrom(cls)) {
    // The name is copied out before the delete because the message needs it afterwards.
    std::string made = obj->ClassName();
    delete obj;
    throw EInvalidCast(std::string("The factory of class ") + cls->Name + " made a " + made);
  }
  return obj;
}

TComponent* CreateComponent(TClassRef cls, TComponent* AOwner) {
  CheckClass(cls);
  if (!cls->InheritsFrom(TComponent::StaticClass()))
    throw EInvalidCast(std::string("Class ") + cls->Name + " is not a component class");
  return static_cast<TComponent*>(CreateObject(cls, AOwner));
}

TComponent* CreateComponent(const std::string& className, TComponent* AOwner) {
  return CreateComponent(FindClass(className), AOwner);
}
