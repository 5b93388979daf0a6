#pragma once
// The HTTP library (libcurl) is not linked: it is loaded when its first
// function is called (platform/shared_library.h), so that a program that
// makes no HTTP request never pays for loading it and its dependencies at
// start. curl_library.cpp defines the library's functions that this program
// calls (curl_easy_init, curl_easy_setopt, ...); each loads the library on
// first use and forwards to it. Code calls them as declared in <curl/curl.h>.
//
// A library that cannot be loaded, or lacks one of these functions, raises
// Exception "Cannot load the HTTP library libcurl.so.4: <the loader's
// reason>" from the call that needed it; the next call tries again.
#include <string>

// The file the library is loaded from ("libcurl.so.4"); tests name another.
// No effect once the library is loaded.
void SetHttpLibraryFileName(const std::string& FileName);
