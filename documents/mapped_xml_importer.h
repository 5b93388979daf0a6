#pragma once
// TJ3SAXParser: imports XML into a dataset with nested datasets by explicit
// mappings. A script declares roots by their element path (local names
// joined by "\", from the document element: Doc\Rows\Row) and maps, for
// each root, element texts and attributes onto field paths (names joined
// by ".", every name but the last a nested dataset field: Lines.Price).
// Each occurrence of a root's element is a row of the main dataset, each
// element mapped to a nested dataset field a row of that nested dataset,
// and a value met above the element of its row is remembered and copied
// into every row started below it.
//
// SaveToCDS fills the caller's dataset; SaveToTempTable sends all rows to a
// server temporary table in one call at the end of the document, so a run
// that fails sends nothing. Parse runs the plain parser: it maps nothing
// outside those two calls.
//
// Session must outlive the parser; roots and mappings belong to it.
#include <memory>
#include <string>
#include <vector>

#include "documents/sax_parser.h"
#include "documents/xml_import_common.h"
#include "platform/db/db_types.h"
#include "platform/persistent.h"

class TDataSet;
class TField;
class TFieldDefs;
class TCDS;
class TJ3SAXParser;
class TJ3SAXParserRoot;
class TJ3Session;
class TSXPAttributeList;

class TJ3SAXParserField : public TPersistent {
  ZARVO_CLASS(TJ3SAXParserField, TPersistent)
 public:
  // A mapping relative to this one: its field path below this one's, its
  // element path below this one's Path.
  TJ3SAXParserField* Map(const std::string& RelativeFieldPath, const std::string& RelativePath,
                         const std::string& AttributeName = "", TFieldType FieldType = ftUnknown, Integer Size = 0,
                         bool Required = false);

  const std::string& AttributeName() const { return FAttributeName; }
  TField* Field() const { return FField; }
  const std::string& FieldNameAttribute() const { return FFieldNameAttribute; }
  const std::string& FieldNameAttributeValue() const { return FFieldNameAttributeValue; }
  const std::string& Path() const { return FPath; }
  TJ3SAXParserRoot* Root() const { return FRoot; }
  std::string FieldName() const { return FParts.empty() ? std::string() : FParts.back(); }
  const std::string& FieldPath() const { return FFieldPath; }
  bool IsAbsolutePath() const { return FIsAbsolutePath; }
  void SetIsAbsolutePath(bool Value) { FIsAbsolutePath = Value; }

 private:
  friend class TJ3SAXParserRoot;
  friend class TJ3SAXParser;
  TJ3SAXParserRoot* FRoot = nullptr;
  std::string FAttributeName, FFieldNameAttribute, FFieldNameAttributeValue, FPath, FFieldPath;
  std::vector<std::string> FParts;
  bool FIsAbsolutePath = false;
  // Resolved against the working dataset at the start of each run.
  TField* FField = nullptr;
  bool FIsDataset = false;
  TDataSet* FNested = nullptr;
  bool FDeferred = false;
  std::string FDeferredValue;
};

class TJ3SAXParserRoot : public TPersistent {
  ZARVO_CLASS(TJ3SAXParserRoot, TPersistent)
 public:
  // A mapping of the element at Path (relative to the root's element) or
  // of its attribute AttributeName onto FieldPath. With a FieldType the
  // field's definition is added to the parser's FieldDefs; every part of
  // FieldPath but the last must then name a nested dataset definition
  // there, else "Не найдено определение поля "X"" or "Поле "X" не
  // определяет вложенный набор данных" is raised and nothing is mapped.
  TJ3SAXParserField* Map(const std::string& FieldPath, const std::string& Path, const std::string& AttributeName = "",
                         TFieldType FieldType = ftUnknown, Integer Size = 0, bool Required = false);

  TJ3SAXParser* Parser() const { return FParser; }
  const std::string& Path() const { return FPath; }
  // The mappings ordered by their Path (letter case counts), a later one
  // before an earlier one of the same Path.
  Integer Count() const { return Integer(FIndex.size()); }
  TJ3SAXParserField* Items(Integer Index) const;

 private:
  friend class TJ3SAXParser;
  TJ3SAXParser* FParser = nullptr;
  std::string FPath;
  std::vector<TJ3SAXParserField*> FIndex;
  std::vector<std::unique_ptr<TJ3SAXParserField>> FFields;
};

class TJ3SAXParser : public TSAXParser {
  ZARVO_CLASS(TJ3SAXParser, TSAXParser)
 public:
  TJ3SAXParser(TComponent* AOwner, TJ3Session* Session);
  ~TJ3SAXParser() override;

  virtual void ParseIntoDataset();
  virtual void ShowRowCount();
  // Forgets the roots, their mappings, the aliases and the structure.
  virtual void Clear();
  // The number of rows (main and nested) sent.
  virtual Integer SaveToTempTable(const std::string& TableName);
  // Dataset must be open with the mapped fields; the number of rows made.
  virtual Integer SaveToCDS(TCDS* Dataset);

  // A line XmlName=DbName sent with the data packet.
  void AddAlias(const std::string& XmlName, const std::string& DbName);
  TJ3SAXParserRoot* AddRoot(const std::string& Path);
  // The first root of exactly that Path; null when none.
  TJ3SAXParserRoot* FindRoot(const std::string& Path) const;
  Integer RootCount() const { return Integer(FRoots.size()); }
  TJ3SAXParserRoot* Root(Integer Index) const;

  TFieldDefs* FieldDefs() const { return FFieldDefs.get(); }
  void SetFieldDefs(TFieldDefs* Value);
  TJ3Session* Session() const { return FSession; }
  const TFormatSettings& Settings() const { return FSettings; }

  TXmlImportFormats Formats;
  bool ShowProgress = true;
  // Kept for scripts: the rows go in one packet whatever its value.
  Integer TransSize = 300;

 private:
  struct TFrame {
    std::vector<TDataSet*> Datasets;
    std::vector<TJ3SAXParserField*> Texts;
  };
  // One frame per open element, kept for reuse: an element costs no
  // allocation once the stack is as deep as the document.
  struct TStack {
    std::vector<TFrame> Frames;
    size_t Depth = 0;
    TFrame& Push();
    void Pop() {
      if (Depth) --Depth;
    }
    TFrame* Top() { return Depth ? &Frames[Depth - 1] : nullptr; }
    void Clear() {
      Frames.clear();
      Depth = 0;
    }
  };

  void Route();
  void Resolve(TJ3SAXParserRoot& root);
  void AppendRow(TDataSet* ds);
  void StartElement(const std::string& name, TSXPAttributeList* attributes);
  void EndElement();
  void Characters(const std::string& text);
  void EndDocument();
  void SetField(TField* field, const std::string& text, bool append);

  TJ3Session* FSession;
  std::unique_ptr<TCDS> FInternal;
  std::unique_ptr<TFieldDefs> FFieldDefs;
  std::vector<std::unique_ptr<TJ3SAXParserRoot>> FRoots;
  std::vector<std::string> FAliasLines;
  std::string FAbsPath, FRelPath;
  TJ3SAXParserRoot* FCurrent = nullptr;
  TDataSet* FWork = nullptr;
  std::string FTempTableName;
  bool FRecreate = true;
  TStack FStack;
  Integer FRowCount = 0;
  TXmlImportRun FRun;
  TFormatSettings FSettings;
};
