/*
 * Loads a library file on demand and resolves its listed symbols into a table of addresses.
 * Symbol() reads that table without the lock once FLoaded is set; until then callers meet in Load,
 * where FLock lets one thread do the work and the others find it done.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include "platform/exceptions.h"

TSharedLibrary::TSharedLibrary(std::string Title, std::string FileName, std::vector<const char*> Names)
    : FTitle(std::move(Title)), FFileName(std::move(FileName)), FNames(std::move(Names)) {}

void TSharedLibrary::SetFileName(const std::string& FileName) {
  std::lock_guard<std::mutex> hold(FLock);
  if (!FLoaded.load(std::memory_order_relaxed)) FFileName = FileName;
}

void* TSharedLibrary::Load(size_t Index) {
  std::lock_guard<std::mutex> hold(FLock);
  if (!FLoaded.load(std::memory_order_relaxed)) {
    // Local: the library's names bind only through this table, never in
    // place of another library's.
    void* handle = dlopen(FFileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      throw Exception("Cannot load " + FTitle + " " + FFileName + ": " + (why ? why : "not found"));
    }
    std::vector<void*> addresses(FNames.size());
    for (size_t i = 0; i < FNames.size(); ++i) {
      addresses[i] = dlsym(handle, FNames[i]);
      if (!addresses[i]) {
        dlclose(handle);
        throw Exception("Cannot load " + FTitle + " " + FFileName + ": it has no " + FNames[i]);
      }
    }
    // Filled before the release store below, which pairs with the acquire load in Symbol(), so a
    // thread that sees the flag also sees the whole table.
    FAddresses = std::move(addresses);
    FLoaded.store(true, std::memory_order_release);  // the handle is kept for the program's life
  }
  return FAddresses[Index];
}
