#pragma once
// TSAXParserEh: turns every occurrence of one element (RootNames) of an XML
// document into a row of a dataset. The texts and attributes of the
// elements below it fill the fields named by their paths below the root
// ("Lines.Price", an attribute as "Item.code"), elements named like a
// nested dataset field start rows of that nested dataset, and aliases map
// XML names to field names.
//
// SaveToTempTable sends the rows to a temporary table of the server in
// packets of 300 ("SAVETOTEMPWITHTAG"; the first packet re-creates the
// table), so at most 300 rows are held; SaveToCDS fills the caller's
// dataset; Parse hands the raw events to OnEvent. A failure raises the
// exception's message followed by the message a handler raised and the
// errors the parser reported; rows sent before stay on the server.
//
// Session must outlive the parser.
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "documents/sax_parser.h"
#include "documents/xml_import_common.h"
#include "platform/string_list.h"

class TDataSet;
class TField;
class TFieldDefs;
class TCDS;
class TJ3Session;

enum TSaxParserEhEventType { speStartElement, speEndElement, speEndDocument, speCharacters, speError };
using TSaxParserEhEvent =
    std::function<void(TSaxParserEhEventType EventType, const std::string& aNamespace, const std::string& aLocalName,
                       const std::string& aText, TSXPAttributeList* Attributes)>;

class TSAXParserEh : public TSAXParser {
  ZARVO_CLASS(TSAXParserEh, TSAXParser)
 public:
  TSAXParserEh(TComponent* AOwner, TJ3Session* Session);
  ~TSAXParserEh() override;

  // The events mode: every start, end, text, end of document and error as
  // one OnEvent call.
  void Parse() override;
  virtual void ParseIntoDataset();
  virtual void ShowRowCount();
  // Forgets the aliases, the structure and the root state (not the marker).
  virtual void Clear();
  // The number of rows sent.
  virtual Integer SaveToTempTable(const std::string& aTempTableName);
  // aCDS must be open and have the fields; the number of rows made.
  virtual Integer SaveToCDS(TCDS* aCDS);

  // A second alias of one XML name (letter case ignored) raises the string
  // list's duplicate error.
  void AddAlias(const std::string& aXMLname, const std::string& aDBname);
  // As AddAlias; the elements of that name then fill the fields of one
  // nested row in turn, each taking the field its attribute names.
  void AddAliasAttr(const std::string& XMLname, const std::string& DBname);

  TFieldDefs* FieldDefs() const { return FFieldDefs.get(); }
  TJ3Session* Session() const { return FSession; }
  std::string NodeChain() const;
  bool FindRoot() const { return FFindRoot; }
  void SetFindRoot(bool Value) { FFindRoot = Value; }

  TXmlImportFormats Formats;
  std::string RootNames;
  bool ShowProgress = true;
  TNotifyEvent OnFindRoot;
  TSaxParserEhEvent OnEvent;

 private:
  enum TMode { mTempTable, mDataSet, mEvents };
  static constexpr Integer kNone = INT_MAX;

  void Route();
  void StartElement(const std::string& q, TSXPAttributeList* attributes);
  void EndElement();
  void Characters(const std::string& text);
  void SendPacket();
  TField* FindFieldFor(TDataSet* ds, const std::string& name);
  // The deepest nested dataset field along the chain below the root (null
  // when none) and, in *below, the chain after its nearest entry.
  TField* NestedField(std::string* below);
  std::string RelativePath() const;
  Integer Depth() const { return Integer(FNodes.size()); }

  TJ3Session* FSession;
  TCDS* FInternal;  // owned as a component
  std::unique_ptr<TFieldDefs> FFieldDefs;
  TDataSet* FWork;
  std::vector<std::string> FNodes;
  TStringList FAliasLines, FAliasIndex, FDBNames;
  std::string FMarker, FMarkerValue;
  Integer FMarkerCounter = -1;
  std::string FTempTableName;
  bool FRecreate = true;
  TMode FMode = mTempTable;
  Integer FRowCount = 0;
  Integer FRootDepth = kNone;
  bool FFindRoot = false;
  TXmlImportRun FRun;
  TFormatSettings FSettings;
};
