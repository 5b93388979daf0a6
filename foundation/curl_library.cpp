#include "foundation/curl_library.h"

// The functions below are the library's own, not the header's checking
// macros.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

#include "platform/exceptions.h"

namespace {

struct TCurlApi {
  CURLcode (*GlobalInit)(long);
  CURL* (*EasyInit)();
  void (*EasyCleanup)(CURL*);
  void (*EasyReset)(CURL*);
  CURLcode (*EasySetopt)(CURL*, CURLoption, ...);
  CURLcode (*EasyPerform)(CURL*);
  const char* (*EasyStrerror)(CURLcode);
  CURLcode (*EasyGetinfo)(CURL*, CURLINFO, ...);
  curl_slist* (*SlistAppend)(curl_slist*, const char*);
  void (*SlistFreeAll)(curl_slist*);
};

struct TCurlLibrary {
  std::mutex Lock;
  std::string FileName = "libcurl.so.4";
  void* Handle = nullptr;
  TCurlApi Api{};
};

TCurlLibrary& Library() {
  static TCurlLibrary library;
  return library;
}

template <class F>
void Bind(void* handle, const char* name, F& fn, std::string& missing) {
  fn = reinterpret_cast<F>(dlsym(handle, name));
  if (!fn && missing.empty()) missing = name;
}

const TCurlApi& Curl() {
  TCurlLibrary& lib = Library();
  std::lock_guard<std::mutex> hold(lib.Lock);
  if (lib.Handle) return lib.Api;
  void* handle = dlopen(lib.FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    throw Exception("Cannot load the HTTP library " + lib.FileName + ": " + (why ? why : "not found"));
  }
  TCurlApi api{};
  std::string missing;
  Bind(handle, "curl_global_init", api.GlobalInit, missing);
  Bind(handle, "curl_easy_init", api.EasyInit, missing);
  Bind(handle, "curl_easy_cleanup", api.EasyCleanup, missing);
  Bind(handle, "curl_easy_reset", api.EasyReset, missing);
  Bind(handle, "curl_easy_setopt", api.EasySetopt, missing);
  Bind(handle, "curl_easy_perform", api.EasyPerform, missing);
  Bind(handle, "curl_easy_strerror", api.EasyStrerror, missing);
  Bind(handle, "curl_easy_getinfo", api.EasyGetinfo, missing);
  Bind(handle, "curl_slist_append", api.SlistAppend, missing);
  Bind(handle, "curl_slist_free_all", api.SlistFreeAll, missing);
  if (!missing.empty()) {
    dlclose(handle);
    throw Exception("Cannot load the HTTP library " + lib.FileName + ": it has no " + missing);
  }
  lib.Api = api;
  lib.Handle = handle;  // kept for the program's life
  return lib.Api;
}

// Only a loaded library can hold what is to be freed.
const TCurlApi* LoadedCurl() {
  TCurlLibrary& lib = Library();
  std::lock_guard<std::mutex> hold(lib.Lock);
  return lib.Handle ? &lib.Api : nullptr;
}

}  // namespace

void SetHttpLibraryFileName(const std::string& FileName) {
  TCurlLibrary& lib = Library();
  std::lock_guard<std::mutex> hold(lib.Lock);
  if (!lib.Handle) lib.FileName = FileName;
}

// ---- the library's functions, forwarded ---------------------------------------------

extern "C" {

CURLcode curl_global_init(long flags) { return Curl().GlobalInit(flags); }

CURL* curl_easy_init() { return Curl().EasyInit(); }

void curl_easy_cleanup(CURL* handle) {
  if (const TCurlApi* api = LoadedCurl()) api->EasyCleanup(handle);
}

void curl_easy_reset(CURL* handle) { Curl().EasyReset(handle); }

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  // The option's number tells the type of its one argument.
  va_list args;
  va_start(args, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    const long value = va_arg(args, long);
    rc = Curl().EasySetopt(handle, option, value);
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    const curl_off_t value = va_arg(args, curl_off_t);
    rc = Curl().EasySetopt(handle, option, value);
  } else {
    // Data, strings, lists, callbacks and blobs: a pointer.
    void* value = va_arg(args, void*);
    rc = Curl().EasySetopt(handle, option, value);
  }
  va_end(args);
  return rc;
}

CURLcode curl_easy_perform(CURL* handle) { return Curl().EasyPerform(handle); }

const char* curl_easy_strerror(CURLcode code) { return Curl().EasyStrerror(code); }

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  // Every item is written through a pointer.
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return Curl().EasyGetinfo(handle, info, out);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) { return Curl().SlistAppend(list, text); }

void curl_slist_free_all(curl_slist* list) {
  if (const TCurlApi* api = LoadedCurl()) api->SlistFreeAll(list);
}

}  // extern "C"
