/*
 * Wraps one libcurl easy handle from creation to cleanup; callers run Prepare, add their options,
 * then Perform, and read ResponseCode afterwards.
 */
#include "foundation/curl_session.h"

#include <mutex>

#include "platform/exceptions.h"

TCurlHandle::TCurlHandle() {
  static std::once_flag once;
  // If the library cannot be loaded, the exception leaves the flag unset and the next handle tries
  // again.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  FCurl = curl_easy_init();
  if (!FCurl) throw EOutOfResources("Cannot start an HTTP session");
}

TCurlHandle::~TCurlHandle() { curl_easy_cleanup(FCurl); }

void TCurlHandle::Prepare(const std::string& Url) {
  // libcurl keeps this pointer, so the object must stay where it is while the handle is in use.
  curl_easy_setopt(FCurl, CURLOPT_ERRORBUFFER, FError);
  curl_easy_setopt(FCurl, CURLOPT_URL, Url.c_str());
  curl_easy_setopt(FCurl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(FCurl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(FCurl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(FCurl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(FCurl, CURLOPT_SSL_VERIFYHOST, 2L);
}

void TCurlHandle::Perform() {
  // Cleared so that an earlier transfer's message is not reported; when libcurl writes none, its
  // general text for the code is used.
  FError[0] = 0;
  CURLcode rc = curl_easy_perform(FCurl);
  if (rc != CURLE_OK) throw Exception(FError[0] ? std::string(FError) : curl_easy_strerror(rc));
}

long TCurlHandle::ResponseCode() const {
  long code = 0;
  curl_easy_getinfo(FCurl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}
