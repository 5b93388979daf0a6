#include "foundation/xml_transform.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <mutex>

#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

void IgnoreXsltError(void*, const char*, ...) {}

xsltSecurityPrefsPtr Prefs() {
  static xsltSecurityPrefsPtr prefs = [] {
    xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
    for (xsltSecurityOption o : {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY, XSLT_SECPREF_READ_NETWORK,
                                 XSLT_SECPREF_WRITE_NETWORK})
      xsltSetSecurityPrefs(p, o, xsltSecurityForbid);
    xsltSetGenericErrorFunc(nullptr, IgnoreXsltError);
    return p;
  }();
  return prefs;
}

// A document's bytes, read back as a document of libxml2's own.
xmlDocPtr Copy(const std::string& utf8) {
  return xmlReadMemory(utf8.data(), int(utf8.size()), nullptr, "UTF-8", XML_PARSE_NONET | XML_PARSE_NOWARNING);
}

}  // namespace

TXmlDocument XmlTransform(const TXmlElement& source, const TXmlDocument& stylesheet) {
  static std::mutex once;
  std::lock_guard<std::mutex> lock(once);
  xsltSecurityPrefsPtr prefs = Prefs();
  xmlDocPtr styleDoc = Copy(stylesheet.Bytes("UTF-8", false, false));
  xsltStylesheetPtr style = styleDoc ? xsltParseStylesheetDoc(styleDoc) : nullptr;
  if (!style) {
    if (styleDoc) xmlFreeDoc(styleDoc);
    throw Exception("Invalid stylesheet");
  }
  std::string input = WideToUtf8(source.Xml());
  xmlDocPtr in = Copy(input);
  if (!in) {
    xsltFreeStylesheet(style);
    throw Exception("The element cannot be transformed");
  }
  xsltTransformContextPtr ctxt = xsltNewTransformContext(style, in);
  xsltSetCtxtSecurityPrefs(prefs, ctxt);
  xmlDocPtr out = xsltApplyStylesheetUser(style, in, nullptr, nullptr, nullptr, ctxt);
  bool failed = !out || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED;
  std::string bytes;
  if (out && !failed) {
    xmlChar* buf = nullptr;
    int size = 0;
    if (xsltSaveResultToString(&buf, &size, out, style) == 0 && buf) bytes.assign(reinterpret_cast<char*>(buf), size_t(size));
    xmlFree(buf);
  }
  if (out) xmlFreeDoc(out);
  xsltFreeTransformContext(ctxt);
  xmlFreeDoc(in);
  xsltFreeStylesheet(style);
  if (failed) throw Exception("The transformation failed");
  // An output that is no document (text only, nothing) parses to nothing.
  if (bytes.empty()) return TXmlDocument::Create();
  return TXmlDocument::ParseBytes(bytes, true);
}
