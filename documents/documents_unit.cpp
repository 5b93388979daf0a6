/*
 * Describes the classes of the documents layer to the property tables, so that their members can
 * be reached by name, and starts the layer's services. Each Publish chain pairs a property name
 * with a getter and, where it may be written, a setter. StartDocumentsUnit hands the four
 * publishing functions over once, to be run later at the first lookup, and then registers the
 * services again on every call. The published names are what a lookup has to match, so renaming
 * one changes what callers can find.
 */
#include "documents/documents_unit.h"

#include "documents/document_script_binding.h"
#include "documents/document_services_impl.h"
#include "documents/document.h"
#include "documents/import_doc.h"
#include "documents/mapped_xml_importer.h"
#include "documents/sax_parser.h"
#include "documents/trigger_services.h"
#include "documents/xml_dataset_importer.h"
#include "platform/db/dataset.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/rtti_publish.h"
#include "platform/streams.h"
#include "session/session.h"

// A text, a Boolean, an Integer or an event held in a public member.
#define ZARVO_MEMBER_STRING(Cls, Name, Member) \
  String(#Name, [](Cls& c) { return c.Member; }, [](Cls& c, std::string v) { c.Member = std::move(v); })
// Name serves both as the published name and as the member to read and write, and the type's own
// spelling is filed beside it. An event whose member is called differently needs a full Event call
// instead.
#define ZARVO_MEMBER_EVENT(Cls, Type, Name) \
  Event<Type>(#Name, #Type, [](Cls& c) { return c.Name; }, [](Cls& c, Type v) { c.Name = std::move(v); })

namespace {

// Plain members go through small lambdas, while values with accessor methods pass the method
// pointers. PublicID and SystemID are given a getter alone, so they can be read but not set. The
// event names keep the spelling of the members, for example OnEndTDT with the type TOnEndDTD, and
// a tidied spelling would no longer match a lookup that uses the present one.
void PublishSAXParser() {
  Publish<TSAXParser>()
      .ZARVO_MEMBER_STRING(TSAXParser, XMLSource, XMLSource)
      .ZARVO_MEMBER_STRING(TSAXParser, XMLString, XMLString)
      .Class<TStream>(
          "XMLStream", [](TSAXParser& p) { return p.XMLStream; }, [](TSAXParser& p, TStream* s) { p.XMLStream = s; })
      .String("PublicID", &TSAXParser::PublicID)
      .String("SystemID", &TSAXParser::SystemID)
      .Boolean(
          "UpdateLocation", [](TSAXParser& p) { return p.UpdateLocation; },
          [](TSAXParser& p, bool v) { p.UpdateLocation = v; })
      .Integer("Line", &TSAXParser::Line, &TSAXParser::SetLine)
      .Integer("Column", &TSAXParser::Column, &TSAXParser::SetColumn)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnStartDocument, OnStartDocument)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnEndDocument, OnEndDocument)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnStartElement, OnStartElement)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnEndElement, OnEndElement)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnCharacters, OnCharacters)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnSkippedEntity, OnSkippedEntity)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnError, OnError)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnError, OnFatalError)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnError, OnWarning)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnNotationDecl, OnnotationDecl)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnUnparsedEntityDecl, OnunparsedEntityDecl)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnElementDecl, OnelementDecl)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnAttributeDecl, OnattributeDecl)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnInternalEntityDecl, OninternalEntityDecl)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnExternalEntityDecl, OnexternalEntityDecl)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnStartDTD, OnStartDTD)
      .Event<TOnEndDTD>(
          "OnEndTDT", "TOnEndDTD", [](TSAXParser& p) { return p.OnEndTDT; },
          [](TSAXParser& p, TOnEndDTD v) { p.OnEndTDT = std::move(v); })
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnStartEntity, OnStartEntity)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnEndEntity, OnEndEntity)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnStartCDATA, OnStartCDATA)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnEndCDATA, OnEndCDATA)
      .ZARVO_MEMBER_EVENT(TSAXParser, TOnComment, OnComment);
}

// The member given to the string macro may be a path: DateFormat is published as a flat property
// but reads and writes Formats.DateFormat inside the parser. FieldDefs has only a getter on
// TSAXParserEh, whereas TJ3SAXParser also passes a setter for it.
void PublishImporters() {
  Publish<TSAXParserEh>()
      .ZARVO_MEMBER_STRING(TSAXParserEh, DateFormat, Formats.DateFormat)
      .ZARVO_MEMBER_STRING(TSAXParserEh, TimeFormat, Formats.TimeFormat)
      .ZARVO_MEMBER_STRING(TSAXParserEh, DateTimeFormat, Formats.DateTimeFormat)
      .ZARVO_MEMBER_STRING(TSAXParserEh, DateSeparator, Formats.DateSeparator)
      .ZARVO_MEMBER_STRING(TSAXParserEh, TimeSeparator, Formats.TimeSeparator)
      .ZARVO_MEMBER_STRING(TSAXParserEh, RootNames, RootNames)
      .Boolean(
          "ShowProgress", [](TSAXParserEh& p) { return p.ShowProgress; },
          [](TSAXParserEh& p, bool v) { p.ShowProgress = v; })
      .Boolean("FindRoot", &TSAXParserEh::FindRoot, &TSAXParserEh::SetFindRoot)
      .ZARVO_MEMBER_EVENT(TSAXParserEh, TNotifyEvent, OnFindRoot)
      .String("NodeChain", &TSAXParserEh::NodeChain)
      .ZARVO_MEMBER_EVENT(TSAXParserEh, TSaxParserEhEvent, OnEvent)
      .Class<TFieldDefs>("FieldDefs", &TSAXParserEh::FieldDefs);
  // Session is given without a setter, so a caller can read which session the parser works in but
  // cannot move the parser to another one this way.
  Publish<TJ3SAXParser>()
      .ZARVO_MEMBER_STRING(TJ3SAXParser, DateFormat, Formats.DateFormat)
      .ZARVO_MEMBER_STRING(TJ3SAXParser, DateSeparator, Formats.DateSeparator)
      .ZARVO_MEMBER_STRING(TJ3SAXParser, DateTimeFormat, Formats.DateTimeFormat)
      .ZARVO_MEMBER_STRING(TJ3SAXParser, TimeFormat, Formats.TimeFormat)
      .ZARVO_MEMBER_STRING(TJ3SAXParser, TimeSeparator, Formats.TimeSeparator)
      .Class<TFieldDefs>("FieldDefs", &TJ3SAXParser::FieldDefs, &TJ3SAXParser::SetFieldDefs)
      .Class<TJ3Session>("Session", &TJ3SAXParser::Session)
      .Boolean(
          "ShowProgress", [](TJ3SAXParser& p) { return p.ShowProgress; },
          [](TJ3SAXParser& p, bool v) { p.ShowProgress = v; })
      .Integer(
          "TransSize", [](TJ3SAXParser& p) { return p.TransSize; }, [](TJ3SAXParser& p, Integer v) { p.TransSize = v; });
  // Both properties of a root are read-only here.
  Publish<TJ3SAXParserRoot>()
      .Class<TJ3SAXParser>("Parser", &TJ3SAXParserRoot::Parser)
      .String("Path", &TJ3SAXParserRoot::Path);
  // IsAbsolutePath is the one property of a mapping that can be written; the others have getters
  // alone.
  Publish<TJ3SAXParserField>()
      .String("AttributeName", &TJ3SAXParserField::AttributeName)
      .Class<TField>("Field", &TJ3SAXParserField::Field)
      .String("FieldNameAttribute", &TJ3SAXParserField::FieldNameAttribute)
      .String("FieldNameAttributeValue", &TJ3SAXParserField::FieldNameAttributeValue)
      .String("Path", &TJ3SAXParserField::Path)
      .Class<TJ3SAXParserRoot>("Root", &TJ3SAXParserField::Root)
      .String("FieldName", &TJ3SAXParserField::FieldName)
      .String("FieldPath", &TJ3SAXParserField::FieldPath)
      .Boolean("IsAbsolutePath", &TJ3SAXParserField::IsAbsolutePath, &TJ3SAXParserField::SetIsAbsolutePath);
}

// The document's two published properties; scripts reach the rest of it
// through its registrator.
void PublishDocument() {
  // AllowVisualEdit can be written, ShortName only read.
  Publish<TDocument>()
      .Boolean(
          "AllowVisualEdit", [](TDocument& d) { return d.AllowVisualEdit; },
          [](TDocument& d, bool v) { d.AllowVisualEdit = v; })
      .String("ShortName", &TDocument::ShortName);
}

// The static object lives until the program ends, so the returned pointer can be kept in the
// property tables. A name's place in the list is its element number, so the order must follow the
// option bits: dioAddNew is 0, dioDelete 1 and dioUpdate 2.
const TEnumType* ImportDocOptionType() {
  static const TEnumType type{"TImportDocOption", {"dioAddNew", "dioDelete", "dioUpdate"}};
  return &type;
}

// The list starts with dieNone, so its numbers are one above those of the options: dieDelete is 2
// here, while dioDelete is element 1 of the option set. The names must stay in the order of the
// enumeration's values, or a kind would be shown under another's name.
const TEnumType* ImportDocEventKindType() {
  static const TEnumType type{"TImportDocEventKind", {"dieNone", "dieAddNew", "dieDelete", "dieUpdate"}};
  return &type;
}

// The option bits 1, 2 and 4 are the set's elements 0, 1 and 2.
void PublishDocumentImport() {
  // The row filter is filed on the base source class, as it is not tied to a table.
  Publish<TImportDocSource>().ZARVO_MEMBER_EVENT(TImportDocSource, TRecFilterNotifyEvent, OnRecordFilter);
  Publish<TImportDocTableSource>()
      .Class<TDataSet>("Table", &TImportDocTableSource::Table, &TImportDocTableSource::SetTable)
      .Boolean(
          "NoNeedUnique", [](TImportDocTableSource& s) { return s.NoNeedUnique; },
          [](TImportDocTableSource& s, bool v) { s.NoNeedUnique = v; });
  // Source is typed as the base class, so the property is not limited to table sources. Progress,
  // ProgressMax and EventKind have no setters because the import itself maintains them while it
  // runs. Options travels as a set: the value 5, which is 1 + 4, reads as dioAddNew and dioUpdate.
  Publish<TImportDoc>()
      .Class<TImportDocSource>("Source", &TImportDoc::Source, &TImportDoc::SetSource)
      .Class<TDocument>("Document", &TImportDoc::Document, &TImportDoc::SetDocument)
      .ZARVO_MEMBER_STRING(TImportDoc, SourceKey, SourceKey)
      .ZARVO_MEMBER_STRING(TImportDoc, DestinationKey, DestinationKey)
      .Boolean(
          "SaveDocAfterExec", [](TImportDoc& d) { return d.SaveDocAfterExec; },
          [](TImportDoc& d, bool v) { d.SaveDocAfterExec = v; })
      .Integer(
          "ProgressStep", [](TImportDoc& d) { return d.ProgressStep; },
          [](TImportDoc& d, Integer v) { d.ProgressStep = v; })
      .Integer("Progress", &TImportDoc::Progress)
      .Integer("ProgressMax", &TImportDoc::ProgressMax)
      .Set("Options", "TImportDocOptions", ImportDocOptionType(), &TImportDoc::Options, &TImportDoc::SetOptions)
      .Enumeration("EventKind", ImportDocEventKindType(), &TImportDoc::EventKind)
      .ZARVO_MEMBER_EVENT(TImportDoc, TNotifyEvent, OnNewDocument)
      .ZARVO_MEMBER_EVENT(TImportDoc, TNotifyEvent, OnDeleteDocument)
      .ZARVO_MEMBER_EVENT(TImportDoc, TNotifyEvent, OnUpdateDocument)
      .ZARVO_MEMBER_EVENT(TImportDoc, TNotifyEvent, OnProgress);
}

}  // namespace

void StartDocumentsUnit() {
  // A local static is initialised once, even when several threads arrive together, so later calls
  // do not file the publications a second time. The lambda handed over captures nothing and can
  // therefore run long after this function has returned.
  static const bool done = [] {
    // The tables are built when a property is first looked up.
    PublishBeforeFirstLookup([] {
      PublishSAXParser();
      PublishImporters();
      PublishDocument();
      PublishDocumentImport();
    });
    // The value carries no meaning; it only gives the static something to hold once the hand-over
    // has succeeded. Had the hand-over thrown, the static would stay uninitialised and the next
    // call would try again.
    return true;
  }();
  (void)done;
  // Registered anew at every call: a test may have taken the services away.
  RegisterDocumentLayerServices();
  // Stands outside the static block for the same reason as the call before it.
  RegisterTriggerLayerServices();
  // First of every session's registrators: the script library's see its items.
  RegisterDocumentRTTI();
}
