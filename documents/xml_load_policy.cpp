#include "documents/xml_load_policy.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cctype>

namespace {

thread_local const TXmlLoadPolicy* Current = nullptr;
xmlExternalEntityLoader Previous = nullptr;

xmlParserInputPtr Loader(const char* URL, const char* ID, xmlParserCtxtPtr ctxt) {
  if (!Current) return Previous ? Previous(URL, ID, ctxt) : nullptr;
  if (*Current == TXmlLoadPolicy::Nothing || !URL) return nullptr;
  const std::string url(URL);
  if (IsXmlUrl(url) && url.compare(0, 5, "file:") != 0) return nullptr;
  return xmlNoNetExternalEntityLoader(URL, ID, ctxt);
}

void Install() {
  static const bool done = [] {
    xmlInitParser();
    Previous = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(Loader);
    return true;
  }();
  (void)done;
}

}  // namespace

TXmlLoadScope::TXmlLoadScope(TXmlLoadPolicy Policy) : FPrevious(Current), FPolicy(Policy) {
  Install();
  Current = &FPolicy;
}

TXmlLoadScope::~TXmlLoadScope() { Current = FPrevious; }

bool IsXmlUrl(const std::string& Name) {
  size_t i = 0;
  while (i < Name.size() && (std::isalnum(static_cast<unsigned char>(Name[i])) || Name[i] == '+' ||
                             Name[i] == '-' || Name[i] == '.'))
    ++i;
  return i >= 2 && i < Name.size() && Name[i] == ':' && std::isalpha(static_cast<unsigned char>(Name[0]));
}
