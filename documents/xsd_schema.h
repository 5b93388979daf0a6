#pragma once
// TXSDSchema: a set of XML Schema documents, one per target namespace (the
// empty one included) in the order added, that XML texts and files are
// checked against together before an import. Validation never raises: it
// answers false and leaves the first error in LastError as "Ошибка в
// строке L, позиция P: reason". A document that is not well-formed or has
// a document type declaration fails.
//
// Schemas are compiled with libxml2: their includes and imports may read
// local files only, never a URL. TransformXMLText and TransformXMLFile apply
// an XSLT stylesheet (foundation/xml_transform.h: no file writes, no
// folders, no network).
#include <memory>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/types.h"

struct _xmlSchema;

class TXSDSchema : public TObject {
  ZARVO_CLASS(TXSDSchema, TObject)
 public:
  TXSDSchema();
  ~TXSDSchema() override;

  // A text that is not well-formed raises the DOM's parse error; a document
  // the schema compiler refuses raises its messages. Either adds nothing. A
  // schema of a namespace already held takes the old one's place.
  void AddXSDText(const std::u16string& XSDText);
  void AddXSDFile(const std::string& FileName);
  // Every *.xsd file (any letter case) of the folder and of its subfolders,
  // by name; subfolders whose name begins with "." and links to folders
  // are passed over.
  void AddXSDDirectory(const std::string& DirName);
  // "Указан неверный индекс" outside 0 .. Count - 1.
  void RemoveXSD(Integer Index);

  Integer Count() const { return Integer(FSchemas.size()); }
  std::u16string NamespaceURI(Integer Index) const;
  std::u16string SchemaText(Integer Index) const;

  bool IsXMLTextValid(const std::u16string& XML);
  bool IsXMLFileValid(const std::string& FileName);
  const std::string& LastError() const { return FLastError; }

 private:
  struct TEntry {
    std::u16string Namespace, Text;
    std::string Url;    // where its relative includes are read from
    std::string Bytes;  // the text in UTF-8, as the compiler reads it
  };
  void Add(TEntry Entry);
  // The schemas compiled together; raises the compiler's messages.
  _xmlSchema* Compile(const std::vector<TEntry>& Schemas);
  bool Validate(const std::string& Bytes, bool ForceUtf8, const std::string& Url);
  void Check(Integer Index) const;

  std::vector<TEntry> FSchemas;
  _xmlSchema* FCompiled = nullptr;  // of FSchemas; null until needed
  std::string FLastError;
};

std::u16string TransformXMLText(const std::u16string& XML, const std::u16string& XSLT);
std::u16string TransformXMLFile(const std::string& XMLFile, const std::string& XSLTFile);
