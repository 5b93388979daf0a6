#pragma once
// What libxml2 may load by itself (external entities, DTDs, schema includes
// and imports) while a parse or a schema compilation of this folder runs on
// the calling thread. The loader is installed once for the process; outside
// a scope the loader that was there before answers.
#include <map>
#include <string>

enum class TXmlLoadPolicy {
  Nothing,     // every external resource is refused
  LocalFiles,  // local files only; any URL with a scheme but file: is refused
};

class TXmlLoadScope {
 public:
  explicit TXmlLoadScope(TXmlLoadPolicy Policy);
  // Under LocalFiles, Url (as the parser asks for it) is answered with
  // Bytes, which must remain live while the scope is.
  void Serve(const std::string& Url, const std::string* Bytes) { FServed[Url] = Bytes; }
  ~TXmlLoadScope();
  TXmlLoadScope(const TXmlLoadScope&) = delete;
  TXmlLoadScope& operator=(const TXmlLoadScope&) = delete;

 private:
  friend struct TXmlLoadAccess;
  const TXmlLoadScope* FPrevious;
  TXmlLoadPolicy FPolicy;
  std::map<std::string, const std::string*> FServed;
};

// True when Name is a URL (a scheme of two or more letters and ":"), not a
// file name.
bool IsXmlUrl(const std::string& Name);
