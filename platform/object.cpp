#include "platform/object.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/exceptions.h"
#include "platform/object_memo.h"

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

}  // namespace

// Each thread keeps the handles it looked up last (a script walks a few
// objects over and over), and so do the memos (object_memo.h). A forgotten
// handle moves the generation on, which turns every kept handle stale;
// handles are never reused, so a kept one of the current generation is live.
std::atomic<uint64_t> gHandleGeneration{0};

namespace {

struct TKeptHandle {
  int32_t Handle = 0;
  uint64_t Generation = 0;
  TObject* Object = nullptr;
};
constexpr size_t kKeptHandles = 8;
thread_local TKeptHandle tKept[kKeptHandles];

void Forget(int32_t handle) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  t.objects.erase(handle);
  gHandleGeneration.fetch_add(1, std::memory_order_release);
}

}  // namespace

TObject::~TObject() {
  if (FHandle) Forget(FHandle);
}

int32_t ObjectToHandle(TObject* obj) {
  if (!obj) return 0;
  // Given once, under the lock; read without it once given.
  if (const int32_t given = __atomic_load_n(&obj->FHandle, __ATOMIC_ACQUIRE)) return given;
  HandleTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  if (!obj->FHandle) {
    if (t.last == INT32_MAX) throw EOutOfResources("Object handle table exhausted");
    const int32_t handle = ++t.last;
    t.objects.emplace(handle, obj);
    __atomic_store_n(&obj->FHandle, handle, __ATOMIC_RELEASE);
  }
  return obj->FHandle;
}

TObject* HandleToObject(int32_t handle, TClassRef cls) {
  if (handle == 0) return nullptr;
  TObject* obj = nullptr;
  const uint64_t generation = gHandleGeneration.load(std::memory_order_acquire);
  TKeptHandle& kept = tKept[static_cast<uint32_t>(handle) % kKeptHandles];
  if (kept.Handle == handle && kept.Generation == generation) {
    obj = kept.Object;
  } else {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(handle);
    if (it != t.objects.end()) {
      obj = it->second;
      kept = {handle, generation, obj};
    }
  }
  if (!obj)
    throw EInvalidCast("Invalid object handle " + std::to_string(handle) +
                       ": the object does not exist");
  if (!obj->InheritsFrom(cls))
    throw EInvalidCast("Invalid class typecast: object handle " + std::to_string(handle) +
                       " is a " + obj->ClassName() + ", not a " + cls->Name);
  return obj;
}

TObject* TObjectMemo::Remember(int32_t Handle, TClassRef Cls) {
  // The generation before the lookup: a handle forgotten meanwhile leaves the memo stale.
  const uint64_t generation = gHandleGeneration.load(std::memory_order_acquire);
  TObject* obj = HandleToObject(Handle, Cls);
  FHandle = Handle;
  FClass = Cls;
  FObject = obj;
  FGeneration = generation;
  return obj;
}
