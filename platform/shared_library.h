#pragma once
// TSharedLibrary: a shared library the program does not link but loads at
// the first call of one of its functions, so that a run that never needs it
// never pays for loading it and what it depends on. The heavy libraries
// (cryptography, XML and XSLT, Unicode collation, regular expressions, HTTP)
// come in this way; their functions are defined in this program under the
// library's own names (crypto_library.cpp, xml_library.cpp, icu_library.cpp,
// pcre2_library.cpp here, foundation/curl_library.cpp) and each forwards to
// the library, so code calls them as their headers declare them.
//
// The first call loads the file and binds every listed name at once. A file
// that cannot be loaded, or that lacks a listed name, raises Exception
// "Cannot load <title> <file>: <the loader's reason>" (or ": it has no
// <name>") from the call that needed it; the next call tries again. Once
// loaded, the library stays for the program's life.
//
// A library's forwarders come from one list of its functions, XML_FUNCTIONS(F)
// say, a macro whose entries are F(result, name, (parameters), (arguments)),
// for example F(xmlDocPtr, xmlCopyDoc, (xmlDocPtr a0, int a1), (a0, a1)).
// Then ZARVO_SHARED_LIBRARY(Xml, "the XML library", "libxml2.so.2",
// XML_FUNCTIONS) declares the library Xml(), and XML_FUNCTIONS(F) with F
// defined as ZARVO_SHARED_FORWARDER(Xml, ...) defines the forwarders. A
// forwarder's definition must match its header's declaration, so the
// compiler checks every entry.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

class TSharedLibrary {
 public:
  // Title names the library in errors ("the HTTP library"); FileName is
  // what the loader looks for ("libcurl.so.4"); Names are the symbols bound
  // when it loads (after the headers' renaming, e.g. ICU's version suffix).
  TSharedLibrary(std::string Title, std::string FileName, std::vector<const char*> Names);
  TSharedLibrary(const TSharedLibrary&) = delete;
  TSharedLibrary& operator=(const TSharedLibrary&) = delete;

  // The address of Names[Index], loading the library first when it is not
  // loaded yet (raises as above).
  void* Symbol(size_t Index) {
    if (FLoaded.load(std::memory_order_acquire)) return FAddresses[Index];
    return Load(Index);
  }
  bool IsLoaded() const { return FLoaded.load(std::memory_order_acquire); }
  const std::string& FileName() const { return FFileName; }
  // Another file to load from (tests name a missing one); no effect once
  // loaded.
  void SetFileName(const std::string& FileName);

 private:
  void* Load(size_t Index);

  std::mutex FLock;
  std::atomic<bool> FLoaded{false};
  std::string FTitle, FFileName;
  std::vector<const char*> FNames;
  std::vector<void*> FAddresses;
};

#define ZARVO_SHARED_STR2(x) #x
#define ZARVO_SHARED_STR(x) ZARVO_SHARED_STR2(x)
// The enumerator of a listed name's place (used through the macros below,
// which see the name after a header's renaming).
#define ZARVO_SHARED_INDEX(Name) kSharedFunction_##Name
#define ZARVO_SHARED_END(Accessor) kSharedEnd_##Accessor
#define ZARVO_SHARED_LIST_INDEX(Result, Name, Params, Args) ZARVO_SHARED_INDEX(Name),
#define ZARVO_SHARED_LIST_NAME(Result, Name, Params, Args) ZARVO_SHARED_STR(Name),

// Declares, in an unnamed namespace, the indexes of LIST's functions and
// Accessor(), the library (never destroyed: a late call at exit still finds
// it). Extra names (data symbols) may follow the list's in EXTRA, a braced
// list of strings, indexed from ZARVO_SHARED_END(Accessor).
#define ZARVO_SHARED_LIBRARY_EXTRA(Accessor, Title, FileName, LIST, ...)                               \
  namespace {                                                                                        \
  enum : size_t { LIST(ZARVO_SHARED_LIST_INDEX) ZARVO_SHARED_END(Accessor) };                       \
  TSharedLibrary& Accessor() {                                                                       \
    static TSharedLibrary& library =                                                                 \
        *new TSharedLibrary(Title, FileName, {LIST(ZARVO_SHARED_LIST_NAME) __VA_ARGS__});            \
    return library;                                                                                  \
  }                                                                                                  \
  }
#define ZARVO_SHARED_LIBRARY(Accessor, Title, FileName, LIST) \
  ZARVO_SHARED_LIBRARY_EXTRA(Accessor, Title, FileName, LIST, )

// The forwarder of one listed function of the library Accessor().
#define ZARVO_SHARED_FORWARDER(Accessor, Result, Name, Params, Args)                        \
  extern "C" Result Name Params {                                                          \
    return reinterpret_cast<decltype(&Name)>(Accessor().Symbol(ZARVO_SHARED_INDEX(Name))) Args; \
  }
