/*
 * Runs XSLT through libxslt and returns a DOM document or text. Both entry points serialise their
 * source to UTF-8 for Transform, which parses libxml2 copies of it and the stylesheet, applies one
 * to the other and returns the output bytes. One mutex is held for the whole of Transform, so
 * transformations run one at a time, all under the preferences built by Prefs.
 */
#include "foundation/xml_transform.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <mutex>

#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace {

void IgnoreXsltError(void*, const char*, ...) {}

// Built on the first call and kept for the life of the process. Reading files is missing from the
// forbidden list, and libxslt allows an option without a check, so document() can open local
// files.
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

// The output bytes (UTF-8 unless the stylesheet names another encoding)
// of the document whose UTF-8 text is input; "what" names it in errors.
std::string Transform(const std::string& input, const TXmlDocument& stylesheet, const char* what,
                      std::string* encoding = nullptr) {
  static std::mutex once;
  std::lock_guard<std::mutex> lock(once);
  xsltSecurityPrefsPtr prefs = Prefs();
  xmlDocPtr styleDoc = Copy(stylesheet.Bytes("UTF-8", false, false));
  xsltStylesheetPtr style = styleDoc ? xsltParseStylesheetDoc(styleDoc) : nullptr;
  if (!style) {
    // A successful parse hands styleDoc to the stylesheet, and xsltFreeStylesheet frees both; only
    // after a failed parse must the document be freed here.
    if (styleDoc) xmlFreeDoc(styleDoc);
    throw Exception("Invalid stylesheet");
  }
  xmlDocPtr in = Copy(input);
  if (!in) {
    xsltFreeStylesheet(style);
    throw Exception(std::string("The ") + what + " cannot be transformed");
  }
  xsltTransformContextPtr ctxt = xsltNewTransformContext(style, in);
  xsltSetCtxtSecurityPrefs(prefs, ctxt);
  xmlDocPtr out = xsltApplyStylesheetUser(style, in, nullptr, nullptr, nullptr, ctxt);
  // libxslt can return a partial tree after an error or xsl:message terminate="yes", so the state
  // counts too. It is read now because ctxt is freed before the throw.
  bool failed = !out || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED;
  std::string bytes;
  if (out && !failed) {
    const xmlChar* named = nullptr;
    // The last argument names the stylesheet's field, not the parameter; imported stylesheets are
    // searched too. The name belongs to style, so it is copied before style is freed.
    XSLT_GET_IMPORT_PTR(named, style, encoding)
    if (encoding && named) *encoding = reinterpret_cast<const char*>(named);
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
  return bytes;
}

}  // namespace

TXmlDocument XmlTransform(const TXmlElement& source, const TXmlDocument& stylesheet) {
  const std::string bytes = Transform(WideToUtf8(source.Xml()), stylesheet, "element");
  // An output that is no document (text only, nothing) parses to nothing.
  if (bytes.empty()) return TXmlDocument::Create();
  return TXmlDocument::ParseBytes(bytes, true);
}

std::u16string XmlTransformText(const TXmlDocument& source, const TXmlDocument& stylesheet) {
  std::string encoding;
  const std::string bytes = Transform(source.Bytes("UTF-8", false, false), stylesheet, "document", &encoding);
  // A name libxml2 does not know gives no handler, and the bytes are then taken as UTF-8.
  xmlCharEncodingHandlerPtr handler = encoding.empty() ? nullptr : xmlFindCharEncodingHandler(encoding.c_str());
  if (!handler || SameText(handler->name, "UTF-8")) {
    if (handler) xmlCharEncCloseFunc(handler);
    return Utf8ToWide(bytes);
  }
  // The output in the encoding the stylesheet names, read back as text.
  xmlBufferPtr in = xmlBufferCreate(), outBuf = xmlBufferCreate();
  xmlBufferAdd(in, reinterpret_cast<const xmlChar*>(bytes.data()), int(bytes.size()));
  // From windows-1251, for example, byte CF becomes D0 9F (U+041F). A negative rc is acted on only
  // after the buffers and handler are released.
  const int rc = xmlCharEncInFunc(handler, outBuf, in);
  std::string utf8(reinterpret_cast<const char*>(xmlBufferContent(outBuf)), size_t(xmlBufferLength(outBuf)));
  xmlBufferFree(in);
  xmlBufferFree(outBuf);
  xmlCharEncCloseFunc(handler);
  if (rc < 0) throw Exception("The transformation's output is not in its encoding \"" + encoding + "\"");
  return Utf8ToWide(utf8);
}
