#include "platform/object.h"

#include <mutex>
#include <unordered_map>

#include "platform/exceptions.h"

namespace {

struct HandleTable {
  std::mutex lock;
  std::unordered_map<int32_t, TObject*> objects;
  int32_t last = 0;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // lives to the end of the process
  return *table;
}

void Forget(int32_t handle) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  t.objects.erase(handle);
}

}  // namespace

TObject::~TObject() {
  if (FHandle) Forget(FHandle);
}

int32_t ObjectToHandle(TObject* obj) {
  if (!obj) return 0;
  HandleTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  if (!obj->FHandle) {
    if (t.last == INT32_MAX) throw EOutOfResources("Object handle table exhausted");
    obj->FHandle = ++t.last;
    t.objects.emplace(obj->FHandle, obj);
  }
  return obj->FHandle;
}

TObject* HandleToObject(int32_t handle, TClassRef cls) {
  if (handle == 0) return nullptr;
  TObject* obj = nullptr;
  {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(handle);
    if (it != t.objects.end()) obj = it->second;
  }
  if (!obj)
    throw EInvalidCast("Invalid object handle " + std::to_string(handle) +
                       ": the object does not exist");
  if (!obj->InheritsFrom(cls))
    throw EInvalidCast("Invalid class typecast: object handle " + std::to_string(handle) +
                       " is a " + obj->ClassName() + ", not a " + cls->Name);
  return obj;
}
