#pragma once
// TSAXParser: reads an XML text, stream or file event by event (libxml2's
// SAX2 parser) and fires one component event per callback, every string in
// Windows-1251 ("?" where the page cannot hold a character). The XML
// importers build on it; it knows nothing of datasets.
//
// Reading is as safe as the foundation's DOM: no network, no external DTD,
// entity or file is ever read (a reference to an external or undeclared
// entity reaches OnSkippedEntity), and entity expansion is bounded by the
// parser (a bomb ends in ESAXParser). XMLSource names a file; a URL raises
// "not supported".
//
// Where libxml2's callbacks differ from the events:
//   - text between two markup events reaches OnCharacters once, although
//     the parser splits it at entity and character references;
//   - a CDATA section comes as OnStartCDATA, one OnCharacters, OnEndCDATA
//     (two sections with nothing between them come as one);
//   - OnEndTDT fires when the document type declaration has been read;
//   - OnStartEntity and OnEndEntity never fire: the parser does not report
//     where an entity's text begins and ends;
//   - an attribute's type comes from its declaration, else "CDATA".
//
// Every handler runs inside Parse, on the calling thread. A handler that
// raises stops the parse; Parse then raises ESAXParser "Error <80004005>
// parsing ..." (the subclasses add the handler's own message).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/exceptions.h"
#include "platform/lists.h"
#include "platform/types.h"

class TStream;

// One attribute of a start-element event.
class TSXPAttribute : public TObject {
  ZARVO_CLASS(TSXPAttribute, TObject)
 public:
  std::string URI, LocalName, QName, Value, AttType;
};

// The attributes of one start-element event, as the platform's pointer list
// of TSXPAttribute (scripts see Count and Items as on any TList); valid only
// during that event (the list is emptied and its items freed when the event
// returns). The list frees the attributes it made itself, also when a
// handler has taken them out of it.
class TSXPAttributeList : public TList {
  ZARVO_CLASS(TSXPAttributeList, TList)
 public:
  TSXPAttributeList() = default;
  ~TSXPAttributeList() override;

  // The entry at Index as an attribute (the parser's own entries are).
  TSXPAttribute* Items(Integer Index) const {
    return static_cast<TSXPAttribute*>(static_cast<TObject*>(TList::Items(Index)));
  }
  // The first attribute whose LocalName equals AttrName, ASCII case
  // ignored; null when none.
  TSXPAttribute* GetItem(const std::string& AttrName) const;

  TSXPAttribute* Add();
  void Clear() override;

 private:
  std::vector<std::unique_ptr<TSXPAttribute>> FOwned;
};

ZARVO_EXCEPTION(ESAXParser, Exception)

using TOnStartDocument = std::function<void()>;
using TOnEndDocument = std::function<void()>;
using TOnStartElement = std::function<void(const std::string& NamespaceURI, const std::string& Localname,
                                           const std::string& QName, TSXPAttributeList* Attributes)>;
using TOnEndElement =
    std::function<void(const std::string& NamespaceURI, const std::string& Localname, const std::string& QName)>;
using TOnCharacters = std::function<void(const std::string& Chars)>;
using TOnSkippedEntity = std::function<void(const std::string& EntityName)>;
using TOnError = std::function<void(Integer line, Integer column, const std::string& strMsg)>;
using TOnNotationDecl =
    std::function<void(const std::string& Name, const std::string& PublicID, const std::string& SystemID)>;
using TOnUnparsedEntityDecl = std::function<void(const std::string& Name, const std::string& PublicID,
                                                 const std::string& SystemID, const std::string& NotationName)>;
using TOnElementDecl = std::function<void(const std::string& Name, const std::string& Model)>;
using TOnAttributeDecl =
    std::function<void(const std::string& ElementName, const std::string& AttributeName, const std::string& AttrType,
                       const std::string& ValueDefault, const std::string& Value)>;
using TOnInternalEntityDecl = std::function<void(const std::string& Name, const std::string& Value)>;
using TOnExternalEntityDecl =
    std::function<void(const std::string& Name, const std::string& PublicID, const std::string& SystemID)>;
using TOnStartDTD =
    std::function<void(const std::string& Name, const std::string& PublicID, const std::string& SystemID)>;
using TOnEndDTD = std::function<void()>;
using TOnStartEntity = std::function<void(const std::string& Name)>;
using TOnEndEntity = std::function<void(const std::string& name)>;
using TOnStartCDATA = std::function<void()>;
using TOnEndCDATA = std::function<void()>;
using TOnComment = std::function<void(const std::string& Chars)>;

namespace sax_detail {
struct TRun;
}

class TSAXParser : public TComponent {
  ZARVO_CLASS(TSAXParser, TComponent)
 public:
  explicit TSAXParser(TComponent* AOwner);
  ~TSAXParser() override;

  // XMLString when not empty, else XMLStream when assigned, else the file
  // XMLSource. Runs until the document ends or fails.
  virtual void Parse();

  // A file name (Windows-1251); a URL raises "not supported" when parsed.
  std::string XMLSource;
  // XML text, taken as the document itself whatever encoding it declares.
  std::string XMLString;
  // Not owned; must remain live while a parse reads it.
  TStream* XMLStream = nullptr;

  // The document's identifiers, set when it starts (the file name for a
  // file, empty otherwise).
  const std::string& PublicID() const { return FPublicID; }
  const std::string& SystemID() const { return FSystemID; }

  // With UpdateLocation, every content event first sets Line and Column to
  // where the parser stands; otherwise they keep their values (0 from the
  // start of each parse).
  bool UpdateLocation = false;
  Integer Line() const { return FLine; }
  void SetLine(Integer Value) { FLine = Value; }
  Integer Column() const { return FColumn; }
  void SetColumn(Integer Value) { FColumn = Value; }

  TOnStartDocument OnStartDocument;
  TOnEndDocument OnEndDocument;
  TOnStartElement OnStartElement;
  TOnEndElement OnEndElement;
  TOnCharacters OnCharacters;
  TOnSkippedEntity OnSkippedEntity;
  // line and column -1 when not known. Parsing goes on after OnError and
  // OnWarning; after OnFatalError Parse raises ESAXParser.
  TOnError OnError;
  TOnError OnFatalError;
  TOnError OnWarning;
  TOnNotationDecl OnnotationDecl;
  TOnUnparsedEntityDecl OnunparsedEntityDecl;
  TOnElementDecl OnelementDecl;
  TOnAttributeDecl OnattributeDecl;
  TOnInternalEntityDecl OninternalEntityDecl;
  TOnExternalEntityDecl OnexternalEntityDecl;
  TOnStartDTD OnStartDTD;
  TOnEndDTD OnEndTDT;  // the end of the document type declaration
  TOnStartEntity OnStartEntity;  // never fired (see above)
  TOnEndEntity OnEndEntity;      // never fired
  TOnStartCDATA OnStartCDATA;
  TOnEndCDATA OnEndCDATA;
  TOnComment OnComment;

 private:
  friend struct sax_detail::TRun;
  std::string FPublicID, FSystemID;
  Integer FLine = 0, FColumn = 0;
  TSXPAttributeList FAttributes;
  bool FParsing = false;
};
