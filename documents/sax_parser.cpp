/*
 * Feeds XML from a string, stream or file to libxml2's push parser and turns its callbacks into
 * TSAXParser's events. Parse picks the source and gives Run a reader; Run owns the parser context
 * and passes it chunk after chunk. The callbacks find their TRun through the context, gather text
 * in Pending and flush it before the next content event. Declarations also go to libxml2's own
 * xmlSAX2 functions, since entity lookup and attribute types rely on the DTD those build. A
 * raising handler or a fatal error becomes a failure code from Run, which Parse turns into
 * ESAXParser.
 */
#include "documents/sax_parser.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

#include <cstdio>
#include <cstring>

#include "documents/xml_load_policy.h"
#include "platform/rtti_publish.h"
#include "platform/streams.h"
#include "platform/strfunc.h"
#include "platform/text.h"

// ---- attributes ----------------------------------------------------------

TSXPAttributeList::~TSXPAttributeList() { Clear(); }

// Returns the first match in list order, so of a:id and b:id the one listed earlier wins. Entries
// are matched to FOwned by address, so a foreign object is skipped without being read.
TSXPAttribute* TSXPAttributeList::GetItem(const std::string& AttrName) const {
  for (Integer i = 0; i < Count(); ++i) {
    // A handler may have put anything in: only our own entries are attributes.
    TObject* entry = static_cast<TObject*>(TList::Items(i));
    for (const auto& a : FOwned)
      if (a.get() == entry && SameText(a->LocalName, AttrName)) return a.get();
  }
  return nullptr;
}

// The pointer stays valid until Clear even when later calls grow FOwned, because the vector moves
// the unique_ptrs and not the attributes.
TSXPAttribute* TSXPAttributeList::Add() {
  FOwned.push_back(std::make_unique<TSXPAttribute>());
  TList::Add(static_cast<TObject*>(FOwned.back().get()));
  return FOwned.back().get();
}

void TSXPAttributeList::Clear() {
  // The pointer list is emptied before the attributes are freed, so it is not left holding
  // pointers to freed objects.
  TList::Clear();
  FOwned.clear();
}

// ---- one parse -------------------------------------------------------------

namespace sax_detail {

constexpr int32_t kEFail = int32_t(0x80004005);
constexpr int32_t kFileNotFound = int32_t(0x80070002);

// A null pointer, which libxml2 passes for a missing prefix, URI or identifier, becomes an empty
// string.
std::string Ansi(const xmlChar* s) { return s ? Utf8ToAnsi(reinterpret_cast<const char*>(s)) : std::string(); }
std::string Ansi(const xmlChar* s, int len) {
  return s && len > 0 ? Utf8ToAnsi(std::string_view(reinterpret_cast<const char*>(s), size_t(len))) : std::string();
}

// The state of one Parse: the libxml2 context, the text waiting for the
// next markup event, and whether a handler raised.
struct TRun {
  TSAXParser& P;
  xmlParserCtxtPtr Ctxt = nullptr;
  std::string Pending;  // UTF-8
  bool InCData = false;
  bool Failed = false;  // a handler raised, or the parse was stopped
  // Unlike Failed this does not silence the handlers; it makes Run leave its loop and report
  // failure.
  bool Fatal = false;

  explicit TRun(TSAXParser& p) : P(p) {}

  void ResetLocation() { P.FLine = P.FColumn = 0; }
  void SetIds(const std::string& publicId, const std::string& systemId) {
    P.FPublicID = publicId;
    P.FSystemID = systemId;
  }
  TSXPAttributeList& Attributes() { return P.FAttributes; }

  // Works because Run creates the context without user data, so libxml2 passes the context itself
  // as ctx, and because Run stores the TRun in _private.
  static TRun* Of(void* ctx) { return static_cast<TRun*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

  void Locate() {
    if (P.UpdateLocation && Ctxt) {
      P.FLine = xmlSAX2GetLineNumber(Ctxt);
      P.FColumn = xmlSAX2GetColumnNumber(Ctxt);
    }
  }

  // Calls a handler that is assigned, after moving Line and Column to where
  // the parser stands; a handler that raises stops the parse.
  template <class E, class... A>
  void Fire(const E& event, A&&... args) {
    if (!event || Failed) return;
    // For buffered text the position is that of the markup that forced the flush, not the place
    // where the text began.
    Locate();
    Call(event, std::forward<A>(args)...);
  }

  // The same without moving Line and Column: the error events carry their
  // own position.
  template <class E, class... A>
  void Call(const E& event, A&&... args) {
    if (!event || Failed) return;
    try {
      event(std::forward<A>(args)...);
    } catch (...) {
      // The exception must not unwind through libxml2's C frames. It is dropped here; Parse later
      // raises its own error because Failed is set.
      Stop();
    }
  }

  void Stop() {
    Failed = true;
    if (Ctxt) xmlStopParser(Ctxt);
  }

  // The text gathered since the last markup event, as one event.
  void Flush() {
    // InCData and Pending are reset before a handler is called, so each text is delivered once. An
    // empty section fires OnStartCDATA and OnEndCDATA with no OnCharacters between them.
    if (InCData) {
      InCData = false;
      std::string text;
      text.swap(Pending);
      if (!text.empty()) Fire(P.OnCharacters, Utf8ToAnsi(text));
      Fire(P.OnEndCDATA);
      return;
    }
    if (Pending.empty()) return;
    std::string text;
    // Text with an entity in the middle arrives in pieces, say a, & and b; Pending has joined
    // them, so the handler gets a&b in one call.
    text.swap(Pending);
    Fire(P.OnCharacters, Utf8ToAnsi(text));
  }
};

// The parse running on this thread, for StructuredError; null when there is none. Run saves and
// restores the former value, so a handler may run another TSAXParser.
thread_local TRun* CurrentRun = nullptr;

// ---- callbacks ---------------------------------------------------------------

void SetLocator(void* ctx, xmlSAXLocatorPtr) {
  TRun* r = TRun::Of(ctx);
  r->ResetLocation();
}

void StartDocument(void* ctx) {
  xmlSAX2StartDocument(ctx);  // keeps the declarations the attribute types and entities come from
  TRun* r = TRun::Of(ctx);
  r->SetIds("", r->Ctxt->input && r->Ctxt->input->filename ? Ansi(BAD_CAST r->Ctxt->input->filename) : "");
  r->Fire(r->P.OnStartDocument);
}

void EndDocument(void* ctx) {
  TRun* r = TRun::Of(ctx);
  r->Flush();
  r->Fire(r->P.OnEndDocument);
}

std::string QName(const xmlChar* prefix, const xmlChar* local) {
  return prefix ? Ansi(prefix) + ":" + Ansi(local) : Ansi(local);
}

const char* AttTypeName(int type) {
  switch (type) {
    case XML_ATTRIBUTE_ID: return "ID";
    case XML_ATTRIBUTE_IDREF: return "IDREF";
    case XML_ATTRIBUTE_IDREFS: return "IDREFS";
    case XML_ATTRIBUTE_ENTITY: return "ENTITY";
    case XML_ATTRIBUTE_ENTITIES: return "ENTITIES";
    case XML_ATTRIBUTE_NMTOKEN: return "NMTOKEN";
    case XML_ATTRIBUTE_NMTOKENS: return "NMTOKENS";
    case XML_ATTRIBUTE_ENUMERATION: return "ENUMERATION";
    case XML_ATTRIBUTE_NOTATION: return "NOTATION";
    default: return "CDATA";
  }
}

void StartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI, int, const xmlChar**,
                  int nb_attributes, int, const xmlChar** attributes) {
  TRun* r = TRun::Of(ctx);
  r->Flush();
  if (!r->P.OnStartElement || r->Failed) return;
  const std::string qname = QName(prefix, localname);
  TSXPAttributeList& list = r->Attributes();
  list.Clear();
  // Declarations are looked up in the internal subset, the one DTD part read here. Without it,
  // every attribute is reported as CDATA.
  xmlDtdPtr dtd = r->Ctxt->myDoc ? r->Ctxt->myDoc->intSubset : nullptr;
  // Kept in UTF-8 because the DTD stores names that way; the converted qname would miss a declared
  // element with non-ASCII letters.
  const std::string elementUtf8 = prefix ? std::string(reinterpret_cast<const char*>(prefix)) + ":" +
                                               reinterpret_cast<const char*>(localname)
                                         : reinterpret_cast<const char*>(localname);
  for (int i = 0; i < nb_attributes; ++i) {
    const xmlChar** a = attributes + 5 * i;  // local name, prefix, URI, value, end of value
    TSXPAttribute* item = list.Add();
    item->LocalName = Ansi(a[0]);
    item->QName = QName(a[1], a[0]);
    item->URI = Ansi(a[2]);
    item->Value = Ansi(a[3], int(a[4] - a[3]));
    xmlAttributePtr decl = dtd ? xmlGetDtdQAttrDesc(dtd, BAD_CAST elementUtf8.c_str(), a[0], a[1]) : nullptr;
    item->AttType = AttTypeName(decl ? decl->atype : XML_ATTRIBUTE_CDATA);
  }
  r->Fire(r->P.OnStartElement, Ansi(URI), Ansi(localname), qname, &list);
  list.Clear();  // the handlers may not keep the items
}

void EndElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI) {
  TRun* r = TRun::Of(ctx);
  r->Flush();
  r->Fire(r->P.OnEndElement, Ansi(URI), Ansi(localname), QName(prefix, localname));
}

void Characters(void* ctx, const xmlChar* ch, int len) {
  TRun* r = TRun::Of(ctx);
  // Plain text after a CDATA section closes it: for a section x followed by y the events are
  // OnStartCDATA, x, OnEndCDATA, and y at the next flush.
  if (r->InCData) r->Flush();
  if (r->P.OnCharacters && !r->Failed && len > 0) r->Pending.append(reinterpret_cast<const char*>(ch), size_t(len));
}

void CDataBlock(void* ctx, const xmlChar* value, int len) {
  TRun* r = TRun::Of(ctx);
  // The first block opens the section; later ones are appended, so a section delivered in several
  // blocks still gives one OnCharacters.
  if (!r->InCData) {
    r->Flush();
    r->InCData = true;
    r->Fire(r->P.OnStartCDATA);
  }
  if (r->P.OnCharacters && !r->Failed && len > 0) r->Pending.append(reinterpret_cast<const char*>(value), size_t(len));
}

void Comment(void* ctx, const xmlChar* value) {
  TRun* r = TRun::Of(ctx);
  r->Flush();
  r->Fire(r->P.OnComment, Ansi(value));
}

void ProcessingInstruction(void* ctx, const xmlChar*, const xmlChar*) {
  TRun* r = TRun::Of(ctx);
  r->Flush();
  r->Locate();
}

// An entity the parser may not read: one declared as external (its file
// stays unread), or one not declared at all.
void SkippedEntity(TRun* r, const xmlChar* name) {
  r->Flush();
  r->Fire(r->P.OnSkippedEntity, Ansi(name));
}

void Reference(void* ctx, const xmlChar* name) { SkippedEntity(TRun::Of(ctx), name); }

xmlEntityPtr GetEntity(void* ctx, const xmlChar* name) {
  xmlEntityPtr ent = xmlSAX2GetEntity(ctx, name);
  TRun* r = TRun::Of(ctx);
  // The state test limits the event to references in element content; a lookup made for an
  // attribute value is not reported. The entity is returned either way.
  if (ent && ent->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY && r->Ctxt->instate == XML_PARSER_CONTENT)
    SkippedEntity(r, name);
  return ent;
}

// Answering null gives the parser no input to read, so nothing external is opened through this
// callback.
xmlParserInputPtr ResolveEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

void InternalSubset(void* ctx, const xmlChar* name, const xmlChar* ExternalID, const xmlChar* SystemID) {
  // Creates the DTD that the declaration callbacks fill and StartElement searches, so it must run
  // even when OnStartDTD is not assigned.
  xmlSAX2InternalSubset(ctx, name, ExternalID, SystemID);
  TRun* r = TRun::Of(ctx);
  r->Fire(r->P.OnStartDTD, Ansi(name), Ansi(ExternalID), Ansi(SystemID));
}

// Called once the document type declaration has been read; the external
// subset itself is never loaded.
void ExternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  TRun* r = TRun::Of(ctx);
  r->Fire(r->P.OnEndTDT);
}

void EntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                xmlChar* content) {
  TRun* r = TRun::Of(ctx);
  const bool parameter = type == XML_INTERNAL_PARAMETER_ENTITY || type == XML_EXTERNAL_PARAMETER_ENTITY;
  // A parameter entity x is reported as %x, which keeps it apart from a general entity x.
  const std::string shown = (parameter ? "%" : "") + Ansi(name);
  if (type == XML_INTERNAL_GENERAL_ENTITY || type == XML_INTERNAL_PARAMETER_ENTITY)
    r->Fire(r->P.OninternalEntityDecl, shown, Ansi(content));
  else
    r->Fire(r->P.OnexternalEntityDecl, shown, Ansi(publicId), Ansi(systemId));
  // Stored whether or not a handler ran, because GetEntity resolves later references from these
  // declarations.
  xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
}

void UnparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar* publicId, const xmlChar* systemId,
                        const xmlChar* notationName) {
  TRun* r = TRun::Of(ctx);
  r->Fire(r->P.OnunparsedEntityDecl, Ansi(name), Ansi(publicId), Ansi(systemId), Ansi(notationName));
  xmlSAX2UnparsedEntityDecl(ctx, name, publicId, systemId, notationName);
}

void NotationDecl(void* ctx, const xmlChar* name, const xmlChar* publicId, const xmlChar* systemId) {
  TRun* r = TRun::Of(ctx);
  r->Fire(r->P.OnnotationDecl, Ansi(name), Ansi(publicId), Ansi(systemId));
  xmlSAX2NotationDecl(ctx, name, publicId, systemId);
}

void ElementDecl(void* ctx, const xmlChar* name, int type, xmlElementContentPtr content) {
  TRun* r = TRun::Of(ctx);
  if (r->P.OnelementDecl) {
    std::string model;
    if (type == XML_ELEMENT_TYPE_EMPTY) {
      model = "EMPTY";
    } else if (type == XML_ELEMENT_TYPE_ANY) {
      model = "ANY";
    } else if (content) {
      char buf[5000];
      // xmlSnprintfElementContent appends to the buffer, so it must start as an empty string. A
      // model too long for the buffer is cut short.
      buf[0] = 0;
      xmlSnprintfElementContent(buf, sizeof buf, content, 1);
      model = Utf8ToAnsi(buf);
    }
    r->Fire(r->P.OnelementDecl, Ansi(name), model);
  }
  xmlSAX2ElementDecl(ctx, name, type, content);
}

void AttributeDecl(void* ctx, const xmlChar* elem, const xmlChar* fullname, int type, int def,
                   const xmlChar* defaultValue, xmlEnumerationPtr tree) {
  TRun* r = TRun::Of(ctx);
  if (r->P.OnattributeDecl) {
    std::string typeText = AttTypeName(type);
    // These two types come with a list of permitted names: yes and no give (yes|no), while a
    // notation type with gif and png gives NOTATION (gif|png).
    if (type == XML_ATTRIBUTE_ENUMERATION || type == XML_ATTRIBUTE_NOTATION) {
      std::string values;
      // Read before xmlSAX2AttributeDecl below, after which the list is no longer ours.
      for (xmlEnumerationPtr e = tree; e; e = e->next) values += (values.empty() ? "" : "|") + Ansi(e->name);
      typeText = (type == XML_ATTRIBUTE_NOTATION ? "NOTATION (" : "(") + values + ")";
    }
    const char* defText = def == XML_ATTRIBUTE_REQUIRED ? "#REQUIRED"
                          : def == XML_ATTRIBUTE_IMPLIED ? "#IMPLIED"
                          : def == XML_ATTRIBUTE_FIXED   ? "#FIXED"
                                                         : "";
    r->Fire(r->P.OnattributeDecl, Ansi(elem), Ansi(fullname), typeText, std::string(defText), Ansi(defaultValue));
  }
  xmlSAX2AttributeDecl(ctx, elem, fullname, type, def, defaultValue, tree);  // takes the tree
}

void StructuredError(void*, xmlErrorPtr err) {
  TRun* r = CurrentRun;
  if (!r || !err) return;
  const std::string message = TrimRight(Ansi(BAD_CAST err->message));
  // Without a known line both numbers are -1; libxml2 keeps the column in int2.
  const Integer line = err->line > 0 ? err->line : -1;
  const Integer column = err->line > 0 ? err->int2 : -1;
  r->Flush();
  if (err->level == XML_ERR_FATAL) {
    r->Fatal = true;
    r->Call(r->P.OnFatalError, line, column, message);
  } else if (err->level == XML_ERR_ERROR) {
    r->Call(r->P.OnError, line, column, message);
  } else {
    r->Call(r->P.OnWarning, line, column, message);
  }
}

xmlSAXHandler MakeHandler() {
  xmlSAXHandler h;
  std::memset(&h, 0, sizeof h);
  // Without this value libxml2 would use neither the namespace-aware element callbacks nor serror.
  // Slots left null by memset are callbacks the parser skips.
  h.initialized = XML_SAX2_MAGIC;
  h.setDocumentLocator = SetLocator;
  h.startDocument = StartDocument;
  h.endDocument = EndDocument;
  h.startElementNs = StartElement;
  h.endElementNs = EndElement;
  h.characters = Characters;
  h.ignorableWhitespace = Characters;
  h.cdataBlock = CDataBlock;
  h.comment = Comment;
  h.processingInstruction = ProcessingInstruction;
  h.reference = Reference;
  h.getEntity = GetEntity;
  h.getParameterEntity = xmlSAX2GetParameterEntity;
  h.resolveEntity = ResolveEntity;
  h.internalSubset = InternalSubset;
  h.externalSubset = ExternalSubset;
  h.entityDecl = EntityDecl;
  h.unparsedEntityDecl = UnparsedEntityDecl;
  h.notationDecl = NotationDecl;
  h.elementDecl = ElementDecl;
  h.attributeDecl = AttributeDecl;
  h.isStandalone = xmlSAX2IsStandalone;
  h.hasInternalSubset = xmlSAX2HasInternalSubset;
  h.hasExternalSubset = xmlSAX2HasExternalSubset;
  h.serror = StructuredError;
  return h;
}

// Reads chunks from next(buffer, size) until it answers 0; the parse result:
// 0, or the code Parse reports.
template <class Next>
int32_t Run(TRun& run, const char* fileName, bool forceUtf8, Next next) {
  static xmlSAXHandler handler = MakeHandler();
  TXmlLoadScope noLoading(TXmlLoadPolicy::Nothing);
  // Created with no first bytes, so no callback can run before _private and CurrentRun are set
  // below. fileName may be null; the content itself comes from next.
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, fileName);
  if (!ctxt) throw EOutOfMemory("Out of memory");
  // Internal entities are expanded through the callbacks; without the
  // substitution option external ones are never loaded.
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | (forceUtf8 ? XML_PARSE_IGNORE_ENC : 0));
  // Set after xmlCtxtUseOptions, which writes this field from its options.
  ctxt->replaceEntities = 1;
  // The string has been converted to UTF-8 already, so an encoding declared inside it, such as
  // windows-1251, must not be obeyed.
  if (forceUtf8) xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
  ctxt->_private = &run;
  run.Ctxt = ctxt;
  TRun* outer = CurrentRun;
  CurrentRun = &run;
  int32_t code = 0;
  bool stopped = false;  // the parser gave up without reporting a fatal error
  try {
    std::string buffer(64 * 1024, '\0');
    for (;;) {
      const size_t got = next(buffer.data(), buffer.size());
      // A read of 0 bytes is passed on as the end of the document, which lets the parser report
      // unclosed elements.
      const int rc = xmlParseChunk(ctxt, buffer.data(), int(got), got == 0);
      if (run.Failed || run.Fatal || rc != 0 || ctxt->disableSAX || got == 0) {
        // After a complete document the parser stands in XML_PARSER_EOF; another state here means
        // it gave up midway.
        stopped = rc != 0 || ctxt->instate != XML_PARSER_EOF;
        break;
      }
    }
    if (!run.Failed && !run.Fatal && ctxt->wellFormed) run.Flush();
  } catch (...) {
    // Reached when the reader throws; exceptions from handlers end in Call. CurrentRun must not
    // keep pointing at a run that is being unwound.
    CurrentRun = outer;
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
    run.Attributes().Clear();
    throw;
  }
  if (run.Failed || run.Fatal || stopped || !ctxt->wellFormed) code = kEFail;
  CurrentRun = outer;
  // xmlFreeParserCtxt does not free the document that xmlSAX2StartDocument made, so it is freed
  // separately.
  if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
  xmlFreeParserCtxt(ctxt);
  return code;
}

std::string Hex(int32_t code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", uint32_t(code));
  return buf;
}

}  // namespace sax_detail

TSAXParser::TSAXParser(TComponent* AOwner) : TComponent(AOwner) {}

TSAXParser::~TSAXParser() = default;

void TSAXParser::Parse() {
  using namespace sax_detail;
  // A handler that calls Parse on its own parser ends here, since the run in progress uses the
  // same fields and attribute list.
  if (FParsing) throw ESAXParser("The parser is already parsing");
  struct Busy {
    bool& B;
    explicit Busy(bool& b) : B(b) { B = true; }
    ~Busy() { B = false; }
  } busy(FParsing);
  FLine = 0;
  FColumn = 0;
  TRun run(*this);
  if (!XMLString.empty()) {
    const std::string utf8 = AnsiToUtf8(XMLString);
    size_t at = 0;
    const int32_t code = Run(run, nullptr, true, [&](char* buf, size_t size) {
      // Copies at most what is left; once everything is read n is 0, which ends Run. For 100000
      // bytes the reads give 65536, 34464 and 0.
      const size_t n = std::min(size, utf8.size() - at);
      std::memcpy(buf, utf8.data() + at, n);
      at += n;
      return n;
    });
    if (code) throw ESAXParser("Error <" + Hex(code) + "> parsing string");
    return;
  }
  if (XMLStream) {
    const int32_t code = Run(run, nullptr, false, [&](char* buf, size_t size) {
      const Int64 n = XMLStream->Read(buf, Int64(size));
      // A negative count is taken as the end of the stream; a short read does not end it.
      return n > 0 ? size_t(n) : size_t(0);
    });
    if (code) throw ESAXParser("Error <" + Hex(code) + "> parsing stream");
    return;
  }
  if (IsXmlUrl(XMLSource))
    throw ENotSupportedException("Reading XML from a URL is not supported: " + XMLSource);
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(AnsiToSysPath(XMLSource).c_str(), "rb"), std::fclose);
  if (!file) throw ESAXParser("Error <" + Hex(kFileNotFound) + "> parsing <" + XMLSource + ">");
  const std::string name = AnsiToUtf8(XMLSource);
  const int32_t code = Run(run, name.c_str(), false,
                           [&](char* buf, size_t size) { return std::fread(buf, 1, size, file.get()); });
  if (code) throw ESAXParser("Error <" + Hex(code) + "> parsing <" + XMLSource + ">");
}
