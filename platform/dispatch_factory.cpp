/*
 * Keeps one process-wide map from upper-cased class names to factories, guarded by a mutex;
 * creation copies the factory out under the lock and runs it afterwards.
 */
#include "platform/dispatch_factory.h"

#include <map>
#include <mutex>

#include "platform/strfunc.h"

namespace {

std::mutex g_lock;
// Built on first use, so a registration made during another unit's static initialization finds a
// live map.
std::map<std::string, TDispatchFactory>& Factories() {
  static std::map<std::string, TDispatchFactory> factories;
  return factories;
}

}  // namespace

void RegisterDispatchFactory(const std::string& ClassName, TDispatchFactory Factory) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (Factory)
    Factories()[UpperCase(ClassName)] = std::move(Factory);
  else
    Factories().erase(UpperCase(ClassName));
}

std::shared_ptr<IVarDispatch> CreateDispatchObject(const std::string& ClassName) {
  TDispatchFactory factory;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Factories().find(UpperCase(ClassName));
    if (it != Factories().end()) factory = it->second;
  }
  // Runs with g_lock released: the mutex is not recursive, so a factory calling back into this
  // registry would deadlock.
  std::shared_ptr<IVarDispatch> object = factory ? factory() : nullptr;
  if (!object) throw EOleSysError("Invalid class string");
  return object;
}
