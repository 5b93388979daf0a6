/*
 * Keeps a set of XML schemas compiled into one and checks documents against it. Each added schema
 * goes through the DOM, is stored as an entry and is compiled together with the entries already
 * held before the set changes. Validate parses a document with no external loading, then runs the
 * compiled set over it, compiling first if a removal has dropped the result. Errors from libxml2
 * flow into a TErrors record, from which compilation takes all messages and validation only the
 * first.
 */
#include "documents/xsd_schema.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "documents/xml_load_policy.h"
#include "foundation/xml_dom.h"
#include "foundation/xml_transform.h"
#include "platform/exceptions.h"
#include "platform/file_bytes.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

const char* const kSchemaNamespace = "http://www.w3.org/2001/XMLSchema";

std::string BadIndex() { return RU("Указан неверный индекс"); }

// Makes a string fit for an attribute value in double quotes: a&b becomes a&amp;b. Namespaces and
// file names go into the wrapper schema through it.
std::string Escaped(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The first error of a parse or a validation, or every message of a
// schema compilation.
struct TErrors {
  // Once Have is true, Line, Column and Reason stay as they are, while All keeps growing.
  bool Have = false;
  int Line = 0, Column = 0;
  std::string Reason;  // Windows-1251
  std::string All;
  bool Doctype = false;
};

void Collect(void* data, xmlErrorPtr err) {
  auto* e = static_cast<TErrors*>(data);
  // Warnings are passed over, so they neither fail a document nor stop a schema from being added.
  if (!err || err->level < XML_ERR_ERROR) return;
  const std::string message = TrimRight(Utf8ToAnsi(err->message ? err->message : ""));
  e->All += (e->All.empty() ? "" : "\r\n") + message;
  if (e->Have) return;
  e->Have = true;
  e->Line = err->line;
  // libxml2 reports the column of an error in int2.
  e->Column = err->int2;
  e->Reason = message;
}

// The parser's callbacks receive its own context, not a TErrors, so the record of the running
// parse is reached through this pointer. Validate sets it around the parse and then puts the
// earlier value back.
thread_local TErrors* ParseErrors = nullptr;

void CollectParse(void*, xmlErrorPtr err) {
  if (ParseErrors) Collect(ParseErrors, err);
}

// A document type declaration stops the parse: validation is refused for
// such documents, and their entities are never expanded.
void RefuseDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  // An error met before the declaration remains the one reported. The position is taken before the
  // stop, while the parser still stands at the declaration.
  if (ParseErrors && !ParseErrors->Have) {
    ParseErrors->Have = ParseErrors->Doctype = true;
    ParseErrors->Line = xmlSAX2GetLineNumber(ctxt);
    ParseErrors->Column = xmlSAX2GetColumnNumber(ctxt);
    ParseErrors->Reason = "DTD is prohibited.";
  }
  xmlStopParser(ctxt);
}

std::string ErrorText(const TErrors& e) {
  return RU("Ошибка в строке ") + std::to_string(e.Line) + RU(", позиция ") + std::to_string(e.Column) + ": " +
         e.Reason;
}

// The file's bytes; a file that cannot be read raises with the reason.
std::string ReadXmlFile(const std::string& FileName) {
  std::string bytes;
  if (!ReadFileBytes(AnsiToSysPath(FileName), bytes))
    throw Exception("failed to load external entity \"" + FileName + "\"");
  return bytes;
}

// Gives a file a full, normalized path: "/data/a/../b.xsd" becomes "/data/b.xsd". Relative
// includes of a schema are resolved from it, not from the current folder. When no absolute path
// can be made, the name is used as given.
std::string AbsoluteUrl(const std::string& FileName) {
  std::error_code ec;
  const fs::path p = fs::absolute(fs::path(AnsiToSysPath(FileName)), ec);
  return ec ? AnsiToSysPath(FileName) : p.lexically_normal().string();
}

}  // namespace

TXSDSchema::TXSDSchema() = default;

TXSDSchema::~TXSDSchema() {
  if (FCompiled) xmlSchemaFree(FCompiled);
}

// Works on a copy of the list, so a Compile that raises leaves both the held schemas and the
// compiled set untouched. A replaced schema keeps its index; a new one goes to the end.
void TXSDSchema::Add(TEntry Entry) {
  std::vector<TEntry> next = FSchemas;
  auto same = std::find_if(next.begin(), next.end(), [&](const TEntry& e) { return e.Namespace == Entry.Namespace; });
  // A schema of a namespace held before takes its place, text included, so
  // the texts and the namespaces stay in step.
  if (same != next.end())
    *same = std::move(Entry);
  else
    next.push_back(std::move(Entry));
  _xmlSchema* compiled = Compile(next);
  if (FCompiled) xmlSchemaFree(FCompiled);
  FCompiled = compiled;
  FSchemas = std::move(next);
}

namespace {

void AddLoaded(const TXmlDocument& doc, std::u16string& ns, std::u16string& text) {
  TXmlElement root = doc.DocumentElement();
  // Without a target namespace the schema is the empty namespace's,
  // whether or not the text begins with a declaration.
  if (!root || !root.GetAttribute("targetNamespace", ns)) ns.clear();
  // The held text is the loaded document written out again, so its form may differ from the
  // source's.
  text = doc.Format("UTF-8", false);
}

}  // namespace

void TXSDSchema::AddXSDText(const std::u16string& XSDText) {
  TXmlDocument doc = TXmlDocument::Parse(XSDText, true);
  TEntry e;
  AddLoaded(doc, e.Namespace, e.Text);
  e.Bytes = WideToUtf8(e.Text);
  Add(std::move(e));
}

void TXSDSchema::AddXSDFile(const std::string& FileName) {
  TXmlDocument doc = TXmlDocument::ParseBytes(ReadXmlFile(FileName), true);
  TEntry e;
  AddLoaded(doc, e.Namespace, e.Text);
  e.Bytes = WideToUtf8(e.Text);
  // The compiler is given Bytes under this name instead of reading the file again; the name also
  // serves as the base for the schema's relative includes.
  e.Url = AbsoluteUrl(FileName);
  Add(std::move(e));
}

// Each file is added, and so compiled with the set, on its own: when one raises, those before it
// stay. If two files share a target namespace, the one visited later takes the place of the
// earlier.
void TXSDSchema::AddXSDDirectory(const std::string& DirName) {
  std::string dir = DirName;
  while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
  std::error_code ec;
  // An error while listing ends the loop without raising; the entries read until then are still
  // processed.
  for (fs::directory_iterator it(fs::path(AnsiToSysPath(dir)), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name;
    // A name that cannot be expressed in the ANSI code page is skipped.
    if (!TrySysPathToAnsi(it->path().filename().string(), name)) continue;
    std::error_code kind;
    // A link to a folder is not followed: a link back up would recurse for ever.
    if (it->is_symlink(kind) && it->is_directory(kind)) continue;
    entries.emplace_back(name, it->is_directory(kind));
  }
  // The order of the names, not the order the file system happens to keep.
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, folder] : entries) {
    const std::string path = dir + "/" + name;
    if (folder) {
      if (name[0] != '.') AddXSDDirectory(path);
    } else if (name.size() > 4 && UpperCase(name.substr(name.size() - 4)) == ".XSD") {
      AddXSDFile(path);
    }
  }
}

void TXSDSchema::Check(Integer Index) const {
  if (Index < 0 || Index >= Count()) throw Exception(BadIndex());
}

void TXSDSchema::RemoveXSD(Integer Index) {
  Check(Index);
  FSchemas.erase(FSchemas.begin() + Index);
  if (FCompiled) xmlSchemaFree(FCompiled);
  // The compiled set still contained the removed schema. The remaining ones are compiled at the
  // next validation that needs them.
  FCompiled = nullptr;
}

std::u16string TXSDSchema::NamespaceURI(Integer Index) const {
  Check(Index);
  return FSchemas[size_t(Index)].Namespace;
}

std::u16string TXSDSchema::SchemaText(Integer Index) const {
  Check(Index);
  return FSchemas[size_t(Index)].Text;
}

_xmlSchema* TXSDSchema::Compile(const std::vector<TEntry>& Schemas) {
  // One schema that includes the empty namespace's schema and imports the
  // others, so that a document is checked against all of them at once.
  TXmlLoadScope scope(TXmlLoadPolicy::LocalFiles);
  std::vector<std::string> urls;
  std::string wrapper = std::string("<xs:schema xmlns:xs=\"") + kSchemaNamespace + "\">";
  for (size_t i = 0; i < Schemas.size(); ++i) {
    const TEntry& e = Schemas[i];
    // A schema added as text gets a made-up name by its index: the first entry becomes
    // "zarvo-schema-0.xsd", which the scope then answers from memory.
    urls.push_back(e.Url.empty() ? "zarvo-schema-" + std::to_string(i) + ".xsd" : e.Url);
    // The wrapper has no target namespace, and an import may not name the importing schema's own
    // namespace, so the empty one has to be included.
    if (e.Namespace.empty())
      wrapper += "<xs:include schemaLocation=\"" + Escaped(urls.back()) + "\"/>";
    else
      wrapper += "<xs:import namespace=\"" + Escaped(WideToUtf8(e.Namespace)) + "\" schemaLocation=\"" +
                 Escaped(urls.back()) + "\"/>";
  }
  wrapper += "</xs:schema>";
  // The scope keeps pointers to the entries' Bytes, so Schemas must not change until the
  // compilation ends.
  for (size_t i = 0; i < Schemas.size(); ++i) scope.Serve(urls[i], &Schemas[i].Bytes);
  TErrors errors;
  // The context refers to the wrapper's buffer without copying it, so the string must live until
  // xmlSchemaParse returns.
  xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewMemParserCtxt(wrapper.data(), int(wrapper.size()));
  if (!pctxt) throw EOutOfMemory("Out of memory");
  xmlSchemaSetParserStructuredErrors(pctxt, Collect, &errors);
  xmlSchemaPtr schema = xmlSchemaParse(pctxt);
  xmlSchemaFreeParserCtxt(pctxt);
  // A schema object returned along with a reported error is discarded too.
  if (!schema || errors.Have) {
    if (schema) xmlSchemaFree(schema);
    throw Exception(errors.All.empty() ? std::string("The schema cannot be compiled") : errors.All);
  }
  return schema;
}

// ForceUtf8 is for texts converted from UTF-16: their bytes are UTF-8 whatever encoding the
// declaration names, such as windows-1251, so the declaration is ignored. For files it is false,
// and the encoding is found from the bytes themselves.
bool TXSDSchema::Validate(const std::string& Bytes, bool ForceUtf8, const std::string& Url) {
  FLastError.clear();
  TErrors errors;
  xmlDocPtr doc = nullptr;
  {
    // This scope ends with the block, before Compile opens its own, which permits local files.
    TXmlLoadScope nothing(TXmlLoadPolicy::Nothing);
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) throw EOutOfMemory("Out of memory");
    ctxt->sax->internalSubset = RefuseDoctype;
    ctxt->sax->serror = CollectParse;
    TErrors* outer = ParseErrors;
    ParseErrors = &errors;
    doc = xmlCtxtReadMemory(ctxt, Bytes.data(), int(Bytes.size()), Url.empty() ? nullptr : Url.c_str(),
                            ForceUtf8 ? "UTF-8" : nullptr,
                            XML_PARSE_NONET | XML_PARSE_NOWARNING | (ForceUtf8 ? XML_PARSE_IGNORE_ENC : 0));
    ParseErrors = outer;
    // A tree built despite an error is dropped, so only a well-formed document without a type
    // declaration reaches the schemas.
    if (doc && (!ctxt->wellFormed || errors.Have)) {
      xmlFreeDoc(doc);
      doc = nullptr;
    }
    xmlFreeParserCtxt(ctxt);
  }
  if (!doc) {
    if (!errors.Have) errors.Reason = "The document is not well formed";
    FLastError = ErrorText(errors);
    return false;
  }
  // With no schemas held, a document that passed the parse is valid.
  if (!FSchemas.empty()) {
    try {
      if (!FCompiled) FCompiled = Compile(FSchemas);
    } catch (...) {
      xmlFreeDoc(doc);
      throw;
    }
    xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(FCompiled);
    xmlSchemaSetValidStructuredErrors(vctxt, Collect, &errors);
    const int rc = xmlSchemaValidateDoc(vctxt, doc);
    xmlSchemaFreeValidCtxt(vctxt);
    // A failure code without any message still has to fail the document; its line and column stay
    // 0.
    if (rc != 0 && !errors.Have) {
      errors.Have = true;
      errors.Reason = "The document is not valid";
    }
  }
  xmlFreeDoc(doc);
  if (errors.Have) FLastError = ErrorText(errors);
  // ErrorText never gives an empty string, so an empty FLastError means that the document passed.
  return FLastError.empty();
}

bool TXSDSchema::IsXMLTextValid(const std::u16string& XML) { return Validate(WideToUtf8(XML), true, ""); }

bool TXSDSchema::IsXMLFileValid(const std::string& FileName) {
  std::string bytes;
  try {
    bytes = ReadXmlFile(FileName);
  } catch (const Exception& e) {
    // An unreadable file is answered as an invalid document at position 0, 0, not with an
    // exception.
    FLastError = RU("Ошибка в строке 0, позиция 0: ") + e.what();
    return false;
  }
  return Validate(bytes, false, AbsoluteUrl(FileName));
}

std::u16string TransformXMLText(const std::u16string& XML, const std::u16string& XSLT) {
  // Whitespace-only text between elements is dropped on load (kept under
  // xml:space="preserve"), as the documents the stylesheets were written
  // for are loaded.
  return XmlTransformText(TXmlDocument::Parse(XML, false), TXmlDocument::Parse(XSLT, false));
}

std::u16string TransformXMLFile(const std::string& XMLFile, const std::string& XSLTFile) {
  return XmlTransformText(TXmlDocument::ParseBytes(ReadXmlFile(XMLFile), false),
                          TXmlDocument::ParseBytes(ReadXmlFile(XSLTFile), false));
}
