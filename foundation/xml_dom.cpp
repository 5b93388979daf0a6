#include "foundation/xml_dom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <climits>
#include <vector>

#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace xml_detail {

// Owns the libxml2 document. Nodes taken out of the tree (a replaced root,
// children replaced by a text) are kept until the document dies, because
// element handles may still point at them.
struct DocHolder {
  explicit DocHolder(xmlDocPtr doc) : Doc(doc) {}
  DocHolder(const DocHolder&) = delete;
  DocHolder& operator=(const DocHolder&) = delete;
  ~DocHolder() {
    for (xmlNodePtr n : Detached) xmlFreeNode(n);
    xmlFreeDoc(Doc);
  }
  void Detach(xmlNodePtr node) {
    xmlUnlinkNode(node);
    Detached.push_back(node);
  }
  xmlDocPtr Doc;
  std::vector<xmlNodePtr> Detached;
};

}  // namespace xml_detail

using xml_detail::DocHolder;

namespace {

void IgnoreGenericError(void*, const char*, ...) {}

void InitLibrary() {
  static const bool done = [] {
    xmlInitParser();
    // Errors reach the caller as exceptions; libxml2 must not print them.
    xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
    xmlThrDefSetGenericErrorFunc(nullptr, IgnoreGenericError);
    return true;
  }();
  (void)done;
}

const xmlChar* X(const std::string& utf8) { return reinterpret_cast<const xmlChar*>(utf8.c_str()); }

std::string FromX(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// Takes ownership of a string libxml2 allocated.
std::string TakeX(xmlChar* s) {
  std::string out = FromX(s);
  xmlFree(s);
  return out;
}

[[noreturn]] void Fail(const std::string& message) { throw Exception(message); }

// Names must be XML names; libxml2 itself would write anything.
std::string CheckedName(const std::string& name, const char* what) {
  std::string utf8 = AnsiToUtf8(name);
  if (name.empty() || xmlValidateName(X(utf8), 0) != 0)
    Fail(std::string("Invalid XML ") + what + " name \"" + name + "\"");
  return utf8;
}

// Characters that XML 1.0 cannot carry even as references would make a
// document that no parser reads back; refuse them when writing.
std::string CheckedText(const std::u16string& text) {
  for (char16_t c : text) {
    if ((c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF)
      Fail("Character #" + std::to_string(static_cast<int>(c)) + " cannot be written to XML");
  }
  return WideToUtf8(text);
}

std::string QualifiedName(xmlNodePtr node) {
  std::string name = FromX(node->name);
  if (node->ns && node->ns->prefix) return FromX(node->ns->prefix) + ":" + name;
  return name;
}

std::string QualifiedName(xmlAttrPtr attr) {
  std::string name = FromX(attr->name);
  if (attr->ns && attr->ns->prefix) return FromX(attr->ns->prefix) + ":" + name;
  return name;
}

xmlNodePtr ElementFrom(xmlNodePtr n) {
  while (n && n->type != XML_ELEMENT_NODE) n = n->next;
  return n;
}

// ---- parsing ------------------------------------------------------------

struct ParseState {
  bool EntityRefused = false;
  bool HaveError = false;
  std::string Reason;  // of the first error, the one that explains the rest
  int Line = 0, Column = 0;
};
thread_local ParseState* CurrentParse = nullptr;

// Any entity declaration stops the parse: nothing the program reads needs
// them, and they are the way to external files and expansion bombs.
void RefuseEntity(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  if (CurrentParse) CurrentParse->EntityRefused = true;
  xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

void RecordError(void*, xmlErrorPtr err) {
  if (!CurrentParse || CurrentParse->HaveError || !err || err->level < XML_ERR_ERROR) return;
  CurrentParse->HaveError = true;
  if (err->message) CurrentParse->Reason = TrimRight(Utf8ToAnsi(err->message));
  CurrentParse->Line = err->line;
  CurrentParse->Column = err->int2;
}

// The source line of an error, shortened around the column when long.
std::u16string SourceLine(const std::string& text, int line, int column) {
  if (line < 1) return {};
  size_t start = 0;
  for (int l = 1; l < line; ++l) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) return {};
    start = nl + 1;
  }
  size_t end = text.find('\n', start);
  std::u16string s = Utf8ToWide(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
  if (!s.empty() && s.back() == u'\r') s.pop_back();
  constexpr size_t kMax = 200;
  if (s.size() > kMax) {
    size_t from = column > static_cast<int>(kMax / 2) ? static_cast<size_t>(column) - kMax / 2 : 0;
    if (from > s.size() - kMax) from = s.size() - kMax;
    s = s.substr(from, kMax);
  }
  return s;
}

[[noreturn]] void ParseFailure(const std::string& reason, const std::u16string& source) {
  throw Exception(RU("Ошибка XML") + "\r\n" + reason + "\r\n" + "XML: \"" + WideToAnsi(source) + "\"");
}

xmlDocPtr ParseMemory(const std::string& bytes, bool forceUtf8, bool preserveWhiteSpace) {
  InitLibrary();
  if (bytes.size() > static_cast<size_t>(INT_MAX)) ParseFailure("Document too large", {});
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) throw EOutOfMemory("Out of memory");
  ctxt->sax->entityDecl = RefuseEntity;
  ctxt->sax->serror = RecordError;
  ParseState state;
  CurrentParse = &state;
  int options = XML_PARSE_NONET | XML_PARSE_NOWARNING;
  if (!preserveWhiteSpace) options |= XML_PARSE_NOBLANKS;
  if (forceUtf8) options |= XML_PARSE_IGNORE_ENC;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                    forceUtf8 ? "UTF-8" : nullptr, options);
  CurrentParse = nullptr;
  if (doc && !state.EntityRefused && ctxt->wellFormed) {
    xmlFreeParserCtxt(ctxt);
    return doc;
  }
  if (doc) xmlFreeDoc(doc);
  std::string reason = state.HaveError ? state.Reason : "The document is not well formed";
  int line = state.Line, column = state.Column;
  if (state.EntityRefused) {
    reason = "Entity declarations are not allowed";
    line = ctxt->input ? ctxt->input->line : 0;
    column = 0;
  }
  xmlFreeParserCtxt(ctxt);
  ParseFailure(reason, SourceLine(bytes, line, column));
}

// ---- saving -------------------------------------------------------------

void CheckEncoding(const std::string& encoding) {
  InitLibrary();
  xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding.c_str());
  if (!handler) Fail("Unknown XML encoding \"" + encoding + "\"");
  xmlCharEncCloseFunc(handler);
}

std::string Save(xmlDocPtr doc, xmlNodePtr node, const std::string& encoding, int options) {
  CheckEncoding(encoding);
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) throw EOutOfMemory("Out of memory");
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, encoding.c_str(), options);
  if (!save) {
    xmlBufferFree(buffer);
    Fail("Unknown XML encoding \"" + encoding + "\"");
  }
  // Without a document encoding libxml2 writes every non-ASCII character
  // of an attribute as a reference; the output is Unicode either way.
  const xmlChar* docEncoding = doc->encoding;
  if (!docEncoding) doc->encoding = X("UTF-8");
  long rc = node ? xmlSaveTree(save, node) : xmlSaveDoc(save, doc);
  xmlSaveClose(save);
  doc->encoding = docEncoding;
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                  static_cast<size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  if (rc < 0) Fail("Cannot write the XML document in encoding \"" + encoding + "\"");
  return out;
}

std::u16string FormattedText(xmlDocPtr doc, xmlNodePtr node, const std::string& encoding,
                             bool indent) {
  CheckEncoding(encoding);
  int options = XML_SAVE_NO_DECL | (indent ? XML_SAVE_FORMAT : 0);
  std::string utf8 = Save(doc, node, "UTF-8", options);
  while (!utf8.empty() && utf8.back() == '\n') utf8.pop_back();
  return Utf8ToWide(utf8);
}

}  // namespace

// ---- TXmlElement ----------------------------------------------------------

TXmlElement::TXmlElement(std::shared_ptr<DocHolder> doc, xmlNodePtr node)
    : FDoc(node ? std::move(doc) : nullptr), FNode(node) {}

void TXmlElement::Check(const char* operation) const {
  if (!FNode) Fail(std::string(operation) + ": the XML element is nil");
}

std::string TXmlElement::NodeName() const {
  Check("NodeName");
  return Utf8ToAnsi(QualifiedName(FNode));
}

std::string TXmlElement::BaseName() const {
  Check("BaseName");
  std::string name = FromX(FNode->name);
  // A name with a prefix that no namespace declares keeps its colon.
  if (!FNode->ns) {
    size_t colon = name.rfind(':');
    if (colon != std::string::npos) name.erase(0, colon + 1);
  }
  return Utf8ToAnsi(name);
}

std::u16string TXmlElement::Text() const {
  Check("Text");
  return Utf8ToWide(TakeX(xmlNodeGetContent(FNode)));
}

void TXmlElement::SetText(const std::u16string& value) const {
  Check("SetText");
  std::string utf8 = CheckedText(value);
  // Element handles may point into the old children; other nodes never get one.
  while (xmlNodePtr child = FNode->children) {
    if (child->type == XML_ELEMENT_NODE) {
      FDoc->Detach(child);
    } else {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    }
  }
  if (!utf8.empty()) xmlAddChild(FNode, xmlNewDocTextLen(FDoc->Doc, X(utf8), static_cast<int>(utf8.size())));
}

std::u16string TXmlElement::Xml() const {
  Check("Xml");
  return FormattedText(FDoc->Doc, FNode, "UTF-8", false);
}

std::u16string TXmlElement::Format(const std::string& encoding, bool indent) const {
  Check("Format");
  return FormattedText(FDoc->Doc, FNode, encoding, indent);
}

bool TXmlElement::GetAttribute(const std::string& name, std::u16string& value) const {
  Check("GetAttribute");
  std::string utf8 = AnsiToUtf8(name);
  if (utf8 == "xmlns" || utf8.rfind("xmlns:", 0) == 0) {
    std::string prefix = utf8.size() > 6 ? utf8.substr(6) : std::string();
    for (xmlNsPtr ns = FNode->nsDef; ns; ns = ns->next) {
      if (FromX(ns->prefix) == prefix) {
        value = Utf8ToWide(FromX(ns->href));
        return true;
      }
    }
    return false;
  }
  for (xmlAttrPtr a = FNode->properties; a; a = a->next) {
    if (QualifiedName(a) == utf8) {
      value = Utf8ToWide(TakeX(xmlNodeListGetString(FDoc->Doc, a->children, 1)));
      return true;
    }
  }
  return false;
}

void TXmlElement::SetAttribute(const std::string& name, const std::u16string& value) const {
  Check("SetAttribute");
  std::string utf8 = CheckedName(name, "attribute");
  std::string text = CheckedText(value);
  RemoveAttribute(name);
  if (!xmlSetProp(FNode, X(utf8), X(text))) throw EOutOfMemory("Out of memory");
}

void TXmlElement::RemoveAttribute(const std::string& name) const {
  Check("RemoveAttribute");
  std::string utf8 = AnsiToUtf8(name);
  for (xmlAttrPtr a = FNode->properties; a; a = a->next) {
    if (QualifiedName(a) == utf8) {
      xmlRemoveProp(a);
      return;
    }
  }
}

TXmlElement TXmlElement::FirstChildElement() const {
  Check("FirstChild");
  return TXmlElement(FDoc, ElementFrom(FNode->children));
}

TXmlElement TXmlElement::NextSiblingElement() const {
  Check("NextSibling");
  return TXmlElement(FDoc, ElementFrom(FNode->next));
}

TXmlElement TXmlElement::ParentElement() const {
  Check("Parent");
  xmlNodePtr p = FNode->parent;
  return TXmlElement(FDoc, p && p->type == XML_ELEMENT_NODE ? p : nullptr);
}

TXmlElement TXmlElement::AppendElement(const std::string& name) const {
  Check("AppendElement");
  std::string utf8 = CheckedName(name, "element");
  xmlNodePtr child = xmlNewDocNode(FDoc->Doc, nullptr, X(utf8), nullptr);
  if (!child) throw EOutOfMemory("Out of memory");
  xmlAddChild(FNode, child);
  return TXmlElement(FDoc, child);
}

TXmlDocument TXmlElement::OwnerDocument() const {
  Check("OwnerDocument");
  return TXmlDocument(FDoc);
}

namespace {

// Binds every prefix the document declares (first declaration wins) in ctx.
void RegisterDocumentPrefixes(xmlXPathContextPtr ctx, xmlNodePtr node) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next)
      if (ns->prefix && !xmlXPathNsLookup(ctx, ns->prefix)) xmlXPathRegisterNs(ctx, ns->prefix, ns->href);
    RegisterDocumentPrefixes(ctx, node->children);
  }
}

}  // namespace

std::vector<TXmlElement> TXmlElement::SelectNodes(const std::string& path) const {
  Check("SelectNodes");
  std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> ctx(xmlXPathNewContext(FDoc->Doc),
                                                                      xmlXPathFreeContext);
  if (!ctx) throw EOutOfMemory("Out of memory");
  RegisterDocumentPrefixes(ctx.get(), xmlDocGetRootElement(FDoc->Doc));
  ctx->node = FNode;
  std::string utf8 = AnsiToUtf8(path);
  std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> result(
      xmlXPathEvalExpression(X(utf8), ctx.get()), xmlXPathFreeObject);
  if (!result) Fail("Invalid path query \"" + path + "\"");
  std::vector<TXmlElement> out;
  if (result->type == XPATH_NODESET && result->nodesetval) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlNodePtr n = result->nodesetval->nodeTab[i];
      if (n && n->type == XML_ELEMENT_NODE) out.push_back(TXmlElement(FDoc, n));
    }
  }
  return out;
}

TXmlElement TXmlElement::SelectSingleNode(const std::string& path) const {
  std::vector<TXmlElement> all = SelectNodes(path);
  return all.empty() ? TXmlElement() : all.front();
}

// ---- TXmlDocument ---------------------------------------------------------

TXmlDocument TXmlDocument::Create() {
  InitLibrary();
  xmlDocPtr doc = xmlNewDoc(X("1.0"));
  if (!doc) throw EOutOfMemory("Out of memory");
  return TXmlDocument(std::make_shared<DocHolder>(doc));
}

TXmlDocument TXmlDocument::Parse(const std::u16string& xml, bool preserveWhiteSpace) {
  std::string utf8 = WideToUtf8(xml);
  return TXmlDocument(std::make_shared<DocHolder>(ParseMemory(utf8, true, preserveWhiteSpace)));
}

TXmlDocument TXmlDocument::ParseBytes(const std::string& bytes, bool preserveWhiteSpace) {
  return TXmlDocument(std::make_shared<DocHolder>(ParseMemory(bytes, false, preserveWhiteSpace)));
}

TXmlElement TXmlDocument::DocumentElement() const {
  if (!FDoc) Fail("DocumentElement: the XML document is nil");
  return TXmlElement(FDoc, xmlDocGetRootElement(FDoc->Doc));
}

TXmlElement TXmlDocument::CreateDocumentElement(const std::string& name) {
  if (!FDoc) Fail("CreateDocumentElement: the XML document is nil");
  std::string utf8 = CheckedName(name, "element");
  xmlNodePtr node = xmlNewDocNode(FDoc->Doc, nullptr, X(utf8), nullptr);
  if (!node) throw EOutOfMemory("Out of memory");
  if (xmlNodePtr old = xmlDocGetRootElement(FDoc->Doc)) FDoc->Detach(old);
  xmlDocSetRootElement(FDoc->Doc, node);
  return TXmlElement(FDoc, node);
}

std::u16string TXmlDocument::Format(const std::string& encoding, bool indent) const {
  if (!FDoc) Fail("Format: the XML document is nil");
  return FormattedText(FDoc->Doc, nullptr, encoding, indent);
}

std::string TXmlDocument::Bytes(const std::string& encoding, bool standalone, bool indent) const {
  if (!FDoc) Fail("Save: the XML document is nil");
  int saved = FDoc->Doc->standalone;
  FDoc->Doc->standalone = standalone ? 1 : -1;
  try {
    std::string out = Save(FDoc->Doc, nullptr, encoding, indent ? XML_SAVE_FORMAT : 0);
    FDoc->Doc->standalone = saved;
    return out;
  } catch (...) {
    FDoc->Doc->standalone = saved;
    throw;
  }
}
