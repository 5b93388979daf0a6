/*
 * Answers libxml2's requests for external resources by the innermost scope of the calling thread.
 * Scopes form a stack through FPrevious, so they must end in reverse order on the thread that made
 * them.
 */
#include "documents/xml_load_policy.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cctype>

struct TXmlLoadAccess {
  static TXmlLoadPolicy Policy(const TXmlLoadScope& s) { return s.FPolicy; }
  static const std::string* Served(const TXmlLoadScope& s, const std::string& url) {
    auto it = s.FServed.find(url);
    return it == s.FServed.end() ? nullptr : it->second;
  }
};

namespace {

// One pointer per thread: a scope never changes what parses on other threads may load.
thread_local const TXmlLoadScope* Current = nullptr;
xmlExternalEntityLoader Previous = nullptr;

xmlParserInputPtr Loader(const char* URL, const char* ID, xmlParserCtxtPtr ctxt) {
  if (!Current) return Previous ? Previous(URL, ID, ctxt) : nullptr;
  if (TXmlLoadAccess::Policy(*Current) == TXmlLoadPolicy::Nothing || !URL) return nullptr;
  const std::string url(URL);
  if (const std::string* bytes = TXmlLoadAccess::Served(*Current, url)) {
    xmlParserInputBufferPtr buf = xmlParserInputBufferCreateMem(bytes->data(), int(bytes->size()),
                                                                XML_CHAR_ENCODING_NONE);
    if (!buf) return nullptr;
    xmlParserInputPtr in = xmlNewIOInputStream(ctxt, buf, XML_CHAR_ENCODING_NONE);
    if (!in) {
      xmlFreeParserInputBuffer(buf);
      return nullptr;
    }
    // The input frees its own filename, hence the copy.
    in->filename = reinterpret_cast<char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(URL)));
    return in;
  }
  if (IsXmlUrl(url) && url.compare(0, 5, "file:") != 0) return nullptr;
  return xmlNoNetExternalEntityLoader(URL, ID, ctxt);
}

void Install() {
  static const bool done = [] {
    xmlInitParser();
    // The old loader is saved before the new one takes its place, as Loader falls back on it.
    Previous = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(Loader);
    return true;
  }();
  (void)done;
}

}  // namespace

TXmlLoadScope::TXmlLoadScope(TXmlLoadPolicy Policy) : FPrevious(Current), FPolicy(Policy) {
  Install();
  Current = this;
}

TXmlLoadScope::~TXmlLoadScope() { Current = FPrevious; }

bool IsXmlUrl(const std::string& Name) {
  size_t i = 0;
  while (i < Name.size() && (std::isalnum(static_cast<unsigned char>(Name[i])) || Name[i] == '+' ||
                             Name[i] == '-' || Name[i] == '.'))
    ++i;
  // At least two characters must precede the colon, so "C:\a.xsd" counts as a file name.
  return i >= 2 && i < Name.size() && Name[i] == ':' && std::isalpha(static_cast<unsigned char>(Name[0]));
}
