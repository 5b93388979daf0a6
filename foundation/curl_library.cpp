#include "foundation/curl_library.h"

// The functions below are the library's own, not the header's checking
// macros.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "platform/shared_library.h"

// Every function of the library this program calls. curl_easy_setopt and
// curl_easy_getinfo take one argument after the option, written out below.
#define CURL_FUNCTIONS(F)                                                                      \
  F(CURLcode, curl_global_init, (long flags), (flags))                                        \
  F(CURL*, curl_easy_init, (), ())                                                             \
  F(void, curl_easy_cleanup, (CURL * handle), (handle))                                        \
  F(void, curl_easy_reset, (CURL * handle), (handle))                                          \
  F(CURLcode, curl_easy_setopt, (CURL * handle, CURLoption option, ...), ())                   \
  F(CURLcode, curl_easy_perform, (CURL * handle), (handle))                                    \
  F(const char*, curl_easy_strerror, (CURLcode code), (code))                                  \
  F(CURLcode, curl_easy_getinfo, (CURL * handle, CURLINFO info, ...), ())                      \
  F(curl_slist*, curl_slist_append, (curl_slist * list, const char* text), (list, text))       \
  F(void, curl_slist_free_all, (curl_slist * list), (list))

ZARVO_SHARED_LIBRARY(Curl, "the HTTP library", "libcurl.so.4", CURL_FUNCTIONS)

namespace {

template <class Fn>
Fn CurlFunction(size_t Index) {
  return reinterpret_cast<Fn>(Curl().Symbol(Index));
}

}  // namespace

void SetHttpLibraryFileName(const std::string& FileName) { Curl().SetFileName(FileName); }

// ---- the library's functions, forwarded ---------------------------------------------

#define CURL_FORWARDER(R, N, P, A) ZARVO_SHARED_FORWARDER(Curl, R, N, P, A)
CURL_FORWARDER(CURLcode, curl_global_init, (long flags), (flags))
CURL_FORWARDER(CURL*, curl_easy_init, (), ())
CURL_FORWARDER(void, curl_easy_reset, (CURL * handle), (handle))
CURL_FORWARDER(CURLcode, curl_easy_perform, (CURL * handle), (handle))
CURL_FORWARDER(const char*, curl_easy_strerror, (CURLcode code), (code))
CURL_FORWARDER(curl_slist*, curl_slist_append, (curl_slist * list, const char* text), (list, text))

extern "C" {

// Only a loaded library can hold what is to be freed.
void curl_easy_cleanup(CURL* handle) {
  if (Curl().IsLoaded())
    CurlFunction<void (*)(CURL*)>(ZARVO_SHARED_INDEX(curl_easy_cleanup))(handle);
}

void curl_slist_free_all(curl_slist* list) {
  if (Curl().IsLoaded())
    CurlFunction<void (*)(curl_slist*)>(ZARVO_SHARED_INDEX(curl_slist_free_all))(list);
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  using TSetopt = CURLcode (*)(CURL*, CURLoption, ...);
  const TSetopt setopt = CurlFunction<TSetopt>(ZARVO_SHARED_INDEX(curl_easy_setopt));
  // The option's number tells the type of its one argument.
  va_list args;
  va_start(args, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    const long value = va_arg(args, long);
    rc = setopt(handle, option, value);
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    const curl_off_t value = va_arg(args, curl_off_t);
    rc = setopt(handle, option, value);
  } else {
    // Data, strings, lists, callbacks and blobs: a pointer.
    void* value = va_arg(args, void*);
    rc = setopt(handle, option, value);
  }
  va_end(args);
  return rc;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  using TGetinfo = CURLcode (*)(CURL*, CURLINFO, ...);
  const TGetinfo getinfo = CurlFunction<TGetinfo>(ZARVO_SHARED_INDEX(curl_easy_getinfo));
  // Every item is written through a pointer.
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return getinfo(handle, info, out);
}

}  // extern "C"
