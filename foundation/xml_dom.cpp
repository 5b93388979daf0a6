#include "foundation/xml_dom.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cctype>
#include <climits>
#include <unordered_set>
#include <vector>

#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace xml_detail {

// Owns the libxml2 document. Nodes out of the tree (a replaced root,
// children replaced by a text, removed attributes, removed, copied and new
// nodes) are kept until the document dies, because handles may still point
// at them. Detached holds exactly the tops of those free subtrees: a node
// put back into a tree leaves it (Adopt). They are freed before the
// document, whose ID table their attributes may still be listed in.
struct DocHolder {
  explicit DocHolder(xmlDocPtr doc) : Doc(doc) {}
  DocHolder(const DocHolder&) = delete;
  DocHolder& operator=(const DocHolder&) = delete;
  ~DocHolder() {
    for (xmlNodePtr n : Detached) xmlFreeNode(n);
    xmlFreeDoc(Doc);
    for (xmlNsPtr ns : DetachedNs) xmlFreeNs(ns);
  }
  void Detach(xmlNodePtr node) {
    xmlUnlinkNode(node);
    Detached.insert(node);
  }
  void Keep(xmlNodePtr node) { Detached.insert(node); }
  void Adopt(xmlNodePtr node) { Detached.erase(node); }
  xmlDocPtr Doc;
  std::unordered_set<xmlNodePtr> Detached;
  std::vector<xmlNsPtr> DetachedNs;  // declarations taken away; nodes may still point at them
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

// A new value for an attribute of an element: the node stays where it is,
// and so does its place in the ID table.
void SetAttrValue(xmlAttrPtr a, const std::string& utf8) {
  if (!xmlSetNsProp(a->parent, a->ns, a->name, X(utf8))) throw EOutOfMemory("Out of memory");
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
  int Code = 0;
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
  CurrentParse->Code = err->code;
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

[[noreturn]] void ParseFailure(const std::string& reason, const std::u16string& source, int code = 0, int line = 0,
                              int column = 0) {
  throw EXmlParseError(RU("Ошибка XML") + "\r\n" + reason + "\r\n" + "XML: \"" + WideToAnsi(source) + "\"", reason,
                       code, line, column, source);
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
  int line = state.Line, column = state.Column, code = state.HaveError ? state.Code : XML_ERR_DOCUMENT_END;
  if (state.EntityRefused) {
    code = XML_ERR_ENTITY_NOT_STARTED;
    reason = "Entity declarations are not allowed";
    line = ctxt->input ? ctxt->input->line : 0;
    column = 0;
  }
  xmlFreeParserCtxt(ctxt);
  ParseFailure(reason, SourceLine(bytes, line, column), code, line, column);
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
  // Handles may point into the old children.
  while (xmlNodePtr child = FNode->children) FDoc->Detach(child);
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
  // An attribute that is there keeps its place (a saved file keeps its
  // order); only a new one goes last. A declaration here is changed as one.
  if (utf8 == "xmlns" || utf8.rfind("xmlns:", 0) == 0) {
    std::string prefix = utf8.size() > 6 ? utf8.substr(6) : std::string();
    for (xmlNsPtr ns = FNode->nsDef; ns; ns = ns->next)
      if (FromX(ns->prefix) == prefix) return DeclareNamespace(name.size() > 6 ? name.substr(6) : std::string(), value);
  }
  for (xmlAttrPtr a = FNode->properties; a; a = a->next)
    if (QualifiedName(a) == utf8) return SetAttrValue(a, text);
  if (!xmlSetProp(FNode, X(utf8), X(text))) throw EOutOfMemory("Out of memory");
}

void TXmlElement::RemoveAttribute(const std::string& name) const {
  Check("RemoveAttribute");
  std::string utf8 = AnsiToUtf8(name);
  for (xmlAttrPtr a = FNode->properties; a; a = a->next) {
    if (QualifiedName(a) == utf8) {
      // An attribute handle may point at it.
      FDoc->Detach(reinterpret_cast<xmlNodePtr>(a));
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

TXmlElement TXmlElement::InsertElement(const std::string& name, const TXmlElement& before) const {
  if (!before) return AppendElement(name);
  Check("InsertElement");
  if (before.FNode->parent != FNode) Fail("InsertElement: the reference node is not a child of this element");
  std::string utf8 = CheckedName(name, "element");
  xmlNodePtr child = xmlNewDocNode(FDoc->Doc, nullptr, X(utf8), nullptr);
  if (!child) throw EOutOfMemory("Out of memory");
  xmlAddPrevSibling(before.FNode, child);
  return TXmlElement(FDoc, child);
}

std::vector<TXmlElement> TXmlElement::InsertXml(const std::u16string& fragment, const TXmlElement& before) const {
  Check("InsertXml");
  if (before && before.FNode->parent != FNode) Fail("InsertXml: the reference node is not a child of this element");
  InitLibrary();
  std::string utf8 = WideToUtf8(fragment);
  xmlNodePtr list = nullptr;
  ParseState state;
  CurrentParse = &state;
  xmlParserErrors rc = xmlParseInNodeContext(FNode, utf8.data(), static_cast<int>(utf8.size()),
                                             XML_PARSE_NONET | XML_PARSE_NOWARNING, &list);
  CurrentParse = nullptr;
  if (rc != XML_ERR_OK) {
    if (list) xmlFreeNodeList(list);
    std::string reason = state.HaveError ? state.Reason : "The fragment is not well formed";
    ParseFailure(reason, SourceLine(utf8, state.Line, state.Column), int(rc), state.Line, state.Column);
  }
  std::vector<TXmlElement> out;
  while (list) {
    xmlNodePtr n = list;
    list = list->next;
    n->next = n->prev = nullptr;
    n->parent = nullptr;
    if (before)
      xmlAddPrevSibling(before.FNode, n);
    else
      xmlAddChild(FNode, n);
    if (n->type == XML_ELEMENT_NODE) out.push_back(TXmlElement(FDoc, n));
  }
  return out;
}

void TXmlElement::DeclareNamespace(const std::string& prefix, const std::u16string& uri) const {
  Check("DeclareNamespace");
  std::string p = AnsiToUtf8(prefix), href = WideToUtf8(uri);
  for (xmlNsPtr ns = FNode->nsDef; ns; ns = ns->next) {
    if (FromX(ns->prefix) == p) {
      xmlFree(const_cast<xmlChar*>(ns->href));
      ns->href = xmlStrdup(X(href));
      return;
    }
  }
  if (!prefix.empty()) CheckedName(prefix, "namespace prefix");
  if (!xmlNewNs(FNode, X(href), p.empty() ? nullptr : X(p))) throw EOutOfMemory("Out of memory");
}

void TXmlElement::RemoveNamespaceDeclaration(const std::string& prefix) const {
  Check("RemoveNamespaceDeclaration");
  std::string p = AnsiToUtf8(prefix);
  for (xmlNsPtr* link = &FNode->nsDef; *link; link = &(*link)->next) {
    if (FromX((*link)->prefix) == p) {
      xmlNsPtr ns = *link;
      // Nodes still naming it keep their names as written.
      if (FNode->ns == ns) return;
      *link = ns->next;
      FDoc->DetachedNs.push_back(ns);
      return;
    }
  }
}

TXmlDocument TXmlElement::OwnerDocument() const {
  Check("OwnerDocument");
  return TXmlDocument(FDoc);
}

std::u16string TXmlElement::WideNodeName() const {
  Check("NodeName");
  return Utf8ToWide(QualifiedName(FNode));
}

std::vector<TXmlAttr> TXmlElement::Attributes() const {
  Check("Attributes");
  std::vector<TXmlAttr> out;
  for (xmlNsPtr ns = FNode->nsDef; ns; ns = ns->next)
    out.push_back({ns->prefix ? u"xmlns:" + Utf8ToWide(FromX(ns->prefix)) : u"xmlns", Utf8ToWide(FromX(ns->href))});
  for (xmlAttrPtr a = FNode->properties; a; a = a->next) {
    std::string name = FromX(a->name);
    if (a->ns && a->ns->prefix) name = FromX(a->ns->prefix) + ":" + name;
    out.push_back({Utf8ToWide(name), Utf8ToWide(TakeX(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a))))});
  }
  return out;
}

std::vector<TXmlNode> TXmlElement::ChildNodes() const {
  Check("ChildNodes");
  std::vector<TXmlNode> out;
  for (xmlNodePtr n = FNode->children; n; n = n->next) {
    TXmlNode node;
    switch (n->type) {
      case XML_ELEMENT_NODE:
        node.Kind = TXmlNodeKind::Element;
        node.Element = TXmlElement(FDoc, n);
        break;
      case XML_TEXT_NODE: node.Kind = TXmlNodeKind::Text; break;
      case XML_CDATA_SECTION_NODE: node.Kind = TXmlNodeKind::CData; break;
      case XML_COMMENT_NODE: node.Kind = TXmlNodeKind::Comment; break;
      case XML_PI_NODE: node.Kind = TXmlNodeKind::ProcessingInstruction; break;
      default: node.Kind = TXmlNodeKind::Other; break;
    }
    if (node.Kind != TXmlNodeKind::Element) {
      node.Name = Utf8ToWide(FromX(n->name));
      node.Text = Utf8ToWide(FromX(n->content));
    }
    out.push_back(std::move(node));
  }
  return out;
}

namespace {

// Path queries match names as the document writes them, prefix included,
// whatever namespaces are declared: the query runs on a copy in which each
// prefix stands for a namespace of its own ("urn:as-written:" + prefix) and
// unprefixed names are in none. Each copied node remembers its original.
class TWrittenNames {
 public:
  ~TWrittenNames() {
    if (FCopy) xmlFreeDoc(FCopy);
    for (auto& entry : FSpaces) xmlFreeNs(entry.second);
  }
  xmlDocPtr Build(xmlDocPtr doc) {
    FCopy = xmlCopyDoc(doc, 1);
    if (!FCopy) throw EOutOfMemory("Out of memory");
    Link(doc->children, FCopy->children);
    return FCopy;
  }
  // Binds the prefixes of the document and those the path writes (a prefix
  // nothing is written with then simply matches nothing).
  void Register(xmlXPathContextPtr ctx, const std::string& path) {
    auto nameChar = [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
             static_cast<unsigned char>(c) >= 0x80;
    };
    char quote = 0;
    for (size_t i = 0; i < path.size(); ++i) {
      char c = path[i];
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == ':' && i > 0 && nameChar(path[i - 1]) && i + 1 < path.size() && path[i + 1] != ':' &&
                 path[i - 1] != ':') {
        size_t start = i;
        while (start > 0 && nameChar(path[start - 1])) --start;
        Space(path.substr(start, i - start));
      }
    }
    for (auto& entry : FSpaces) xmlXPathRegisterNs(ctx, X(entry.first), entry.second->href);
  }

 private:
  xmlNsPtr Space(const std::string& prefix) {
    for (auto& entry : FSpaces)
      if (entry.first == prefix) return entry.second;
    std::string href = "urn:as-written:" + prefix;
    xmlNsPtr ns = xmlNewNs(nullptr, X(href), X(prefix));
    if (!ns) throw EOutOfMemory("Out of memory");
    FSpaces.emplace_back(prefix, ns);
    return ns;
  }
  void Rename(xmlNodePtr n) {
    if (n->ns && n->ns->prefix) {
      n->ns = Space(FromX(n->ns->prefix));
      return;
    }
    n->ns = nullptr;
    // A name made with a colon and no namespace is written with that prefix.
    std::string name = FromX(n->name);
    size_t colon = name.find(':');
    if (colon != std::string::npos && colon > 0 && colon + 1 < name.size()) {
      xmlNsPtr ns = Space(name.substr(0, colon));
      xmlNodeSetName(n, X(name.substr(colon + 1)));
      n->ns = ns;
    }
  }
  void Link(xmlNodePtr orig, xmlNodePtr copy) {
    for (; orig && copy; orig = orig->next, copy = copy->next) {
      copy->_private = orig;
      if (copy->type != XML_ELEMENT_NODE) continue;
      Rename(copy);
      for (xmlAttrPtr a = copy->properties, o = orig->properties; a; a = a->next, o = o ? o->next : nullptr) {
        a->_private = o;
        Rename(reinterpret_cast<xmlNodePtr>(a));
      }
      Link(orig->children, copy->children);
    }
  }
  xmlDocPtr FCopy = nullptr;
  std::vector<std::pair<std::string, xmlNsPtr>> FSpaces;
};

xmlNodePtr CopyOf(xmlNodePtr copy, xmlNodePtr original) {
  for (; copy; copy = copy->next) {
    if (copy->_private == original) return copy;
    if (copy->type == XML_ELEMENT_NODE)
      if (xmlNodePtr found = CopyOf(copy->children, original)) return found;
  }
  return nullptr;
}

// The nodes of the document that path selects from context (an element or
// the document itself), in document order; a node out of the tree selects
// nothing. Nodes the query makes up (namespace nodes) come as null.
std::vector<xmlNodePtr> SelectFrom(xmlDocPtr doc, xmlNodePtr context, const std::string& path) {
  TWrittenNames names;
  xmlDocPtr copy = names.Build(doc);
  xmlNodePtr from = context == reinterpret_cast<xmlNodePtr>(doc) ? reinterpret_cast<xmlNodePtr>(copy)
                                                                 : CopyOf(copy->children, context);
  if (!from) return {};
  std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> ctx(xmlXPathNewContext(copy), xmlXPathFreeContext);
  if (!ctx) throw EOutOfMemory("Out of memory");
  std::string utf8 = AnsiToUtf8(path);
  names.Register(ctx.get(), utf8);
  ctx->node = from;
  std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> result(
      xmlXPathEvalExpression(X(utf8), ctx.get()), xmlXPathFreeObject);
  if (!result) Fail("Invalid path query \"" + path + "\"");
  std::vector<xmlNodePtr> out;
  if (result->type == XPATH_NODESET && result->nodesetval) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlNodePtr n = result->nodesetval->nodeTab[i];
      if (!n) continue;
      if (n == reinterpret_cast<xmlNodePtr>(copy))
        out.push_back(reinterpret_cast<xmlNodePtr>(doc));
      else
        out.push_back(n->type == XML_NAMESPACE_DECL ? nullptr : static_cast<xmlNodePtr>(n->_private));
    }
  }
  return out;
}

}  // namespace

std::vector<TXmlElement> TXmlElement::SelectNodes(const std::string& path, std::vector<std::string>* others) const {
  Check("SelectNodes");
  std::vector<TXmlElement> out;
  for (xmlNodePtr o : SelectFrom(FDoc->Doc, FNode, path)) {
    if (o && o->type == XML_ELEMENT_NODE) {
      out.push_back(TXmlElement(FDoc, o));
    } else if (others) {
      if (!o)
        others->push_back("xmlns");
      else if (o->type == XML_ATTRIBUTE_NODE)
        others->push_back("@" + Utf8ToAnsi(QualifiedName(reinterpret_cast<xmlAttrPtr>(o))));
      else if (o->type == XML_TEXT_NODE)
        others->push_back("#text");
      else if (o->type == XML_COMMENT_NODE)
        others->push_back("#comment");
      else if (o->type == XML_DOCUMENT_NODE)
        others->push_back("#document");
      else
        others->push_back(Utf8ToAnsi(FromX(o->name)));
    }
  }
  return out;
}

namespace {

// The nodes of the subtree under top; a namespace node stands where its element does.
int InSubtree(void* top, xmlNodePtr node, xmlNodePtr parent) {
  if (!node) return 0;
  for (xmlNodePtr n = node->type == XML_NAMESPACE_DECL ? parent : node; n; n = n->parent)
    if (n == top) return 1;
  return 0;
}

int AppendOutput(void* out, const char* bytes, int length) {
  static_cast<std::string*>(out)->append(bytes, static_cast<size_t>(length));
  return length;
}

}  // namespace

std::string TXmlElement::Canonical(TXmlCanonicalMethod method, bool withComments) const {
  Check("Canonical");
  InitLibrary();
  std::string out;
  xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(AppendOutput, nullptr, &out, nullptr);
  if (!buffer) throw EOutOfMemory("Out of memory");
  int mode = method == TXmlCanonicalMethod::Exclusive10   ? XML_C14N_EXCLUSIVE_1_0
             : method == TXmlCanonicalMethod::Inclusive10 ? XML_C14N_1_0
                                                          : XML_C14N_1_1;
  xmlResetLastError();
  int rc = xmlC14NExecute(FDoc->Doc, InSubtree, FNode, mode, nullptr, withComments ? 1 : 0, buffer);
  std::string reason;
  if (rc < 0) {
    xmlErrorPtr err = xmlGetLastError();
    reason = err && err->message ? TrimRight(Utf8ToAnsi(err->message)) : "the canonicaliser failed";
  }
  if (xmlOutputBufferClose(buffer) < 0 && reason.empty()) reason = "the canonical form could not be written";
  if (!reason.empty()) Fail("Cannot canonicalise the XML element " + NodeName() + ": " + reason);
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

// ---- TXmlNodeHandle -------------------------------------------------------

namespace {

xmlNodePtr DocNode(xmlDocPtr doc) { return reinterpret_cast<xmlNodePtr>(doc); }

bool IsTextLike(xmlElementType t) {
  return t == XML_TEXT_NODE || t == XML_CDATA_SECTION_NODE || t == XML_COMMENT_NODE || t == XML_PI_NODE;
}

// Only these hang below an element or the document.
bool IsChildKind(xmlElementType t) { return t == XML_ELEMENT_NODE || IsTextLike(t) || t == XML_ENTITY_REF_NODE; }

// Puts node below parent before before (last when null). libxml2's own
// insertion merges adjacent texts and frees one of them, which would leave
// handles dangling, so the links are set here.
void LinkChild(xmlNodePtr parent, xmlNodePtr node, xmlNodePtr before) {
  node->parent = parent;
  if (before) {
    node->next = before;
    node->prev = before->prev;
    if (before->prev)
      before->prev->next = node;
    else
      parent->children = node;
    before->prev = node;
  } else {
    node->next = nullptr;
    node->prev = parent->last;
    if (parent->last)
      parent->last->next = node;
    else
      parent->children = node;
    parent->last = node;
  }
}

std::u16string W(const xmlChar* s) { return Utf8ToWide(FromX(s)); }

}  // namespace

TXmlNodeHandle::TXmlNodeHandle(std::shared_ptr<DocHolder> doc, xmlNodePtr node)
    : FDoc(node ? std::move(doc) : nullptr), FNode(node) {}

TXmlNodeHandle::TXmlNodeHandle(const TXmlElement& element) : TXmlNodeHandle(element.FDoc, element.FNode) {}

TXmlNodeHandle::TXmlNodeHandle(const TXmlDocument& document)
    : TXmlNodeHandle(document.FDoc, document.FDoc ? DocNode(document.FDoc->Doc) : nullptr) {}

void TXmlNodeHandle::Check(const char* operation) const {
  if (!FNode) Fail(std::string(operation) + ": the XML node is nil");
}

TXmlNodeType TXmlNodeHandle::NodeType() const {
  if (!FNode) return NODE_INVALID;
  switch (FNode->type) {
    case XML_ELEMENT_NODE: return NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE: return NODE_ATTRIBUTE;
    case XML_TEXT_NODE: return NODE_TEXT;
    case XML_CDATA_SECTION_NODE: return NODE_CDATA_SECTION;
    case XML_ENTITY_REF_NODE: return NODE_ENTITY_REFERENCE;
    case XML_ENTITY_NODE: return NODE_ENTITY;
    case XML_PI_NODE: return NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE: return NODE_COMMENT;
    case XML_DOCUMENT_NODE: return NODE_DOCUMENT;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE: return NODE_DOCUMENT_TYPE;
    case XML_DOCUMENT_FRAG_NODE: return NODE_DOCUMENT_FRAGMENT;
    case XML_NOTATION_NODE: return NODE_NOTATION;
    default: return NODE_INVALID;
  }
}

std::u16string TXmlNodeHandle::NodeName() const {
  Check("NodeName");
  switch (FNode->type) {
    case XML_ELEMENT_NODE: return Utf8ToWide(QualifiedName(FNode));
    case XML_ATTRIBUTE_NODE: return Utf8ToWide(QualifiedName(reinterpret_cast<xmlAttrPtr>(FNode)));
    case XML_TEXT_NODE: return u"#text";
    case XML_CDATA_SECTION_NODE: return u"#cdata-section";
    case XML_COMMENT_NODE: return u"#comment";
    case XML_DOCUMENT_NODE: return u"#document";
    default: return W(FNode->name);
  }
}

std::u16string TXmlNodeHandle::BaseName() const {
  Check("BaseName");
  switch (FNode->type) {
    case XML_ELEMENT_NODE: return AnsiToWide(AsElement().BaseName());
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_DOCUMENT_NODE: return {};
    default: return W(FNode->name);
  }
}

bool TXmlNodeHandle::NodeValue(std::u16string& value) const {
  Check("NodeValue");
  if (FNode->type == XML_ATTRIBUTE_NODE) {
    value = Utf8ToWide(TakeX(xmlNodeListGetString(FNode->doc, FNode->children, 1)));
    return true;
  }
  if (!IsTextLike(FNode->type)) return false;
  value = W(FNode->content);
  return true;
}

void TXmlNodeHandle::SetNodeValue(const std::u16string& value) const {
  Check("NodeValue");
  std::string utf8 = CheckedText(value);
  if (FNode->type == XML_ATTRIBUTE_NODE) {
    xmlAttrPtr a = reinterpret_cast<xmlAttrPtr>(FNode);
    if (a->parent) return SetAttrValue(a, utf8);
    xmlFreeNodeList(a->children);
    a->children = a->last = nullptr;
    if (xmlNodePtr text = xmlNewDocText(FDoc->Doc, X(utf8))) {
      text->parent = FNode;
      a->children = a->last = text;
    }
    return;
  }
  if (!IsTextLike(FNode->type)) Fail("NodeValue: the value of a node of type " + std::to_string(NodeType()) +
                                     " cannot be set");
  if (FNode->type == XML_COMMENT_NODE && utf8.find("--") != std::string::npos)
    Fail("NodeValue: a comment cannot hold \"--\"");
  xmlNodeSetContent(FNode, X(utf8));
}

std::u16string TXmlNodeHandle::Text() const {
  Check("Text");
  if (FNode->type == XML_COMMENT_NODE || FNode->type == XML_PI_NODE) return W(FNode->content);
  return Utf8ToWide(TakeX(xmlNodeGetContent(FNode)));
}

void TXmlNodeHandle::SetText(const std::u16string& value) const {
  Check("Text");
  if (FNode->type == XML_ELEMENT_NODE) return AsElement().SetText(value);
  if (FNode->type == XML_DOCUMENT_NODE) Fail("Text: the text of a document cannot be set");
  SetNodeValue(value);
}

std::u16string TXmlNodeHandle::Xml() const {
  Check("Xml");
  if (FNode->type == XML_DOCUMENT_NODE) return FormattedText(FDoc->Doc, nullptr, "UTF-8", false);
  std::u16string text = FormattedText(FDoc->Doc, FNode, "UTF-8", false);
  if (FNode->type == XML_ATTRIBUTE_NODE && !text.empty() && text[0] == u' ') text.erase(0, 1);
  return text;
}

TXmlNodeHandle TXmlNodeHandle::ParentNode() const {
  Check("ParentNode");
  if (FNode->type == XML_ATTRIBUTE_NODE || FNode->type == XML_DOCUMENT_NODE) return {};
  return TXmlNodeHandle(FDoc, FNode->parent);
}

TXmlNodeHandle TXmlNodeHandle::FirstChild() const {
  Check("FirstChild");
  if (FNode->type == XML_ATTRIBUTE_NODE) return {};
  return TXmlNodeHandle(FDoc, FNode->children);
}

TXmlNodeHandle TXmlNodeHandle::LastChild() const {
  Check("LastChild");
  if (FNode->type == XML_ATTRIBUTE_NODE) return {};
  return TXmlNodeHandle(FDoc, FNode->last);
}

TXmlNodeHandle TXmlNodeHandle::PreviousSibling() const {
  Check("PreviousSibling");
  if (FNode->type == XML_ATTRIBUTE_NODE || FNode->type == XML_DOCUMENT_NODE) return {};
  return TXmlNodeHandle(FDoc, FNode->prev);
}

TXmlNodeHandle TXmlNodeHandle::NextSibling() const {
  Check("NextSibling");
  if (FNode->type == XML_ATTRIBUTE_NODE || FNode->type == XML_DOCUMENT_NODE) return {};
  return TXmlNodeHandle(FDoc, FNode->next);
}

std::vector<TXmlNodeHandle> TXmlNodeHandle::ChildNodes() const {
  Check("ChildNodes");
  std::vector<TXmlNodeHandle> out;
  if (FNode->type == XML_ATTRIBUTE_NODE) return out;
  for (xmlNodePtr n = FNode->children; n; n = n->next) out.push_back(TXmlNodeHandle(FDoc, n));
  return out;
}

std::vector<TXmlNodeHandle> TXmlNodeHandle::Attributes() const {
  Check("Attributes");
  std::vector<TXmlNodeHandle> out;
  if (FNode->type != XML_ELEMENT_NODE) return out;
  for (xmlAttrPtr a = FNode->properties; a; a = a->next)
    out.push_back(TXmlNodeHandle(FDoc, reinterpret_cast<xmlNodePtr>(a)));
  return out;
}

TXmlDocument TXmlNodeHandle::OwnerDocument() const {
  Check("OwnerDocument");
  return TXmlDocument(FDoc);
}

TXmlElement TXmlNodeHandle::AsElement() const {
  return FNode && FNode->type == XML_ELEMENT_NODE ? TXmlElement(FDoc, FNode) : TXmlElement();
}

TXmlDocument TXmlNodeHandle::AsDocument() const {
  return FNode && FNode->type == XML_DOCUMENT_NODE ? TXmlDocument(FDoc) : TXmlDocument();
}

TXmlNodeHandle TXmlNodeHandle::InsertBefore(const TXmlNodeHandle& newChild, const TXmlNodeHandle& refChild) const {
  Check("InsertBefore");
  newChild.Check("InsertBefore");
  if (FNode->type != XML_ELEMENT_NODE && FNode->type != XML_DOCUMENT_NODE)
    Fail("InsertBefore: a node of type " + std::to_string(NodeType()) + " has no children");
  if (!IsChildKind(newChild.FNode->type))
    Fail("InsertBefore: a node of type " + std::to_string(newChild.NodeType()) + " cannot be a child");
  if (refChild && refChild.FNode->parent != FNode)
    Fail("InsertBefore: the reference node is not a child of this node");
  xmlNodePtr node = newChild.FNode;
  if (newChild.FDoc != FDoc) {
    // A node of another document comes in as a copy; the original stays.
    node = xmlDocCopyNode(node, FDoc->Doc, 1);
    if (!node) throw EOutOfMemory("Out of memory");
    FDoc->Keep(node);
  } else {
    for (xmlNodePtr p = FNode; p; p = p->parent)
      if (p == node) Fail("InsertBefore: a node cannot be put below itself");
  }
  if (refChild && refChild.FNode == node) return TXmlNodeHandle(FDoc, node);
  if (FNode->type == XML_DOCUMENT_NODE) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE || node->type == XML_ENTITY_REF_NODE)
      Fail("InsertBefore: a document cannot hold text");
    xmlNodePtr root = xmlDocGetRootElement(FDoc->Doc);
    if (node->type == XML_ELEMENT_NODE && root && root != node)
      Fail("InsertBefore: a document has only one document element");
  }
  if (node->parent)
    xmlUnlinkNode(node);
  else
    FDoc->Adopt(node);
  LinkChild(FNode, node, refChild.FNode);
  if (node->type == XML_ELEMENT_NODE) xmlReconciliateNs(FDoc->Doc, node);
  return TXmlNodeHandle(FDoc, node);
}

TXmlNodeHandle TXmlNodeHandle::RemoveChild(const TXmlNodeHandle& child) const {
  Check("RemoveChild");
  child.Check("RemoveChild");
  if (child.FNode->parent != FNode || child.FNode->type == XML_ATTRIBUTE_NODE)
    Fail("RemoveChild: the node is not a child of this node");
  FDoc->Detach(child.FNode);
  return child;
}

TXmlNodeHandle TXmlNodeHandle::CloneNode(bool deep) const {
  Check("CloneNode");
  if (FNode->type == XML_DOCUMENT_NODE) {
    xmlDocPtr copy = xmlCopyDoc(FDoc->Doc, deep ? 1 : 0);
    if (!copy) throw EOutOfMemory("Out of memory");
    auto holder = std::make_shared<DocHolder>(copy);
    return TXmlNodeHandle(holder, DocNode(copy));
  }
  xmlNodePtr copy;
  if (FNode->type == XML_ATTRIBUTE_NODE) {
    std::u16string value;
    NodeValue(value);
    copy = reinterpret_cast<xmlNodePtr>(xmlNewDocProp(
        FDoc->Doc, X(QualifiedName(reinterpret_cast<xmlAttrPtr>(FNode))), X(WideToUtf8(value))));
  } else {
    copy = xmlDocCopyNode(FNode, FDoc->Doc, deep ? 1 : 2);
  }
  if (!copy) throw EOutOfMemory("Out of memory");
  FDoc->Keep(copy);
  return TXmlNodeHandle(FDoc, copy);
}

std::vector<TXmlNodeHandle> TXmlNodeHandle::SelectNodes(const std::string& path) const {
  Check("SelectNodes");
  if (FNode->type != XML_ELEMENT_NODE && FNode->type != XML_DOCUMENT_NODE) return {};
  std::vector<TXmlNodeHandle> out;
  for (xmlNodePtr o : SelectFrom(FDoc->Doc, FNode, path))
    if (o) out.push_back(TXmlNodeHandle(FDoc, o));
  return out;
}

TXmlNodeHandle TXmlNodeHandle::SelectSingleNode(const std::string& path) const {
  std::vector<TXmlNodeHandle> all = SelectNodes(path);
  return all.empty() ? TXmlNodeHandle() : all.front();
}

TXmlNodeHandle TXmlNodeHandle::CreateElement(const TXmlDocument& document, const std::string& name) {
  if (!document) Fail("CreateElement: the XML document is nil");
  std::string utf8 = CheckedName(name, "element");
  xmlNodePtr node = xmlNewDocNode(document.FDoc->Doc, nullptr, X(utf8), nullptr);
  if (!node) throw EOutOfMemory("Out of memory");
  document.FDoc->Keep(node);
  return TXmlNodeHandle(document.FDoc, node);
}

TXmlNodeHandle TXmlNodeHandle::CreateTextNode(const TXmlDocument& document, const std::u16string& text) {
  if (!document) Fail("CreateTextNode: the XML document is nil");
  std::string utf8 = CheckedText(text);
  xmlNodePtr node = xmlNewDocTextLen(document.FDoc->Doc, X(utf8), static_cast<int>(utf8.size()));
  if (!node) throw EOutOfMemory("Out of memory");
  document.FDoc->Keep(node);
  return TXmlNodeHandle(document.FDoc, node);
}
