/*
 * Lets script procedures handle dataset and SAX parser events. When an event fires, its adapter
 * turns the native arguments into variants and passes them to the script handler through
 * CallHandler. The two dataset adapters then read a var parameter back into the caller's variable,
 * while the SAX adapters only pass values in. Each adapter also gives its signature as script
 * text, which has to be kept in step with its C++ parameter types by hand.
 * RegisterScriptEventAdapters ties the adapters to the event type names, so it has to run before
 * those names can be found.
 */
#include "script_library/event_adapters.h"

#include <string>

#include "client_dataset/client_dataset.h"
#include "documents/sax_parser.h"
#include "documents/xml_dataset_importer.h"
#include "script_engine/script_event_adapters.h"
#include "script_engine/script_items.h"
#include "script_engine/script_tools.h"

namespace {

// The SAX callbacks' adapters share their category.
class TfsSaxParserCustomEvent : public TfsCustomEvent {
  ZARVO_CLASS(TfsSaxParserCustomEvent, TfsCustomEvent)
  using TfsCustomEvent::TfsCustomEvent;
  std::string GetCategory() const override { return "SAX Parser"; }
};

using Text = const std::string&;

// Index counts from 0, so index 3 needs a handler with at least four parameters. The handler is
// tested first because there may be none, and a script procedure may declare fewer parameters than
// the event passes.
bool HasParam(const TfsCustomEvent& Event, int Index) { return Event.Handler() && Index < Event.Handler()->Count(); }

class TfsOnFetchProgressEvent
    : public TfsEventAdapter<TfsOnFetchProgressEvent, TfsCustomDBEvent, TObject*, Integer, bool, bool&> {
  ZARVO_CLASS(TfsOnFetchProgressEvent, TfsCustomDBEvent)
  using TfsEventAdapter::TfsEventAdapter;
  // Cancel is the fourth parameter here, and Fire reads it back by index 3. A change in the order
  // has to be made in both places and in the argument list of CallHandler.
  std::string GetDeclaration() const override {
    return "procedure(Sender: TObject; Count: Integer; EOF: Boolean; var Cancel: Boolean);";
  }
  void Fire(TObject* Sender, Integer Count, bool Eof, bool& Cancel) {
    // The variant holds a copy of Cancel, so a handler cannot reach the caller's bool directly.
    // Its change arrives only through the parameter read back below.
    CallHandler({ObjectToVariant(Sender), Variant(int32_t{Count}), Variant(Eof), Variant(Cancel)});
    // What the handler's parameter holds now: the value passed in unless the
    // handler changed it (a handler without the parameter leaves it alone).
    if (HasParam(*this, 3)) Cancel = ParamValue(3).AsBoolean();
  }
};

class TfsReconcileErrorEvent : public TfsEventAdapter<TfsReconcileErrorEvent, TfsCustomDBEvent, TClientDataSet*,
                                                      EReconcileError&, TUpdateKind, TReconcileAction&> {
  ZARVO_CLASS(TfsReconcileErrorEvent, TfsCustomDBEvent)
  using TfsEventAdapter::TfsEventAdapter;
  std::string GetDeclaration() const override {
    return "procedure(Dataset: TCustomClientDataset; E: EReconcileError; UpdateKind: TUpdateKind; var Action: "
           "TReconcileAction)";
  }
  void Fire(TClientDataSet* DataSet, EReconcileError& E, TUpdateKind UpdateKind, TReconcileAction& Action) {
    // The exception is passed by the address of the caller's own object, not as a copy. The two
    // enumerations travel as their ordinal numbers, which is why Action needs a check on its way
    // back.
    CallHandler(
        {ObjectToVariant(DataSet), ObjectToVariant(&E), Variant(int32_t{UpdateKind}), Variant(int32_t{Action})});
    // Without a fourth parameter the caller's Action stays as it was, and there is nothing to
    // check.
    if (!HasParam(*this, 3)) return;
    const int32_t a = ParamValue(3).AsInteger();
    // An ordinal outside the enumeration would reach the engine's switch.
    if (a < raSkip || a > raRefresh) throw ERangeError("Range check error");
    // The cast comes after the range check, so when ERangeError is raised the caller still has its
    // old Action.
    Action = static_cast<TReconcileAction>(a);
  }
};

class TfsSaxParserEhEvent : public TfsEventAdapter<TfsSaxParserEhEvent, TfsSaxParserCustomEvent, TSaxParserEhEventType,
                                                   Text, Text, Text, TSXPAttributeList*> {
  ZARVO_CLASS(TfsSaxParserEhEvent, TfsSaxParserCustomEvent)
  using TfsEventAdapter::TfsEventAdapter;
  std::string GetDeclaration() const override {
    return "procedure(EventType: TSaxParserEhEventType; const Namespace, LocalName, Text: string; const Attributes: "
           "TSXPAttributeList);";
  }
  // The characters are named Chars here although the script declaration calls them Text, because
  // Text is the alias for the string type in this code. Nothing is read back after the call.
  void Fire(TSaxParserEhEventType EventType, Text Namespace, Text LocalName, Text Chars,
            TSXPAttributeList* Attributes) {
    CallHandler({Variant(int32_t{EventType}), Variant(Namespace), Variant(LocalName), Variant(Chars),
                 ObjectToVariant(Attributes)});
  }
};

// The SAX component's callbacks pass texts and integers only (and the
// attribute list of a start element); none writes back.
#define ZARVO_SAX_ADAPTER(Cls, Decl, ...)                                                       \
  class Cls : public TfsEventAdapter<Cls, TfsSaxParserCustomEvent __VA_OPT__(, ) __VA_ARGS__> { \
    ZARVO_CLASS(Cls, TfsSaxParserCustomEvent)                                                   \
    using TfsEventAdapter::TfsEventAdapter;                                                     \
    std::string GetDeclaration() const override { return Decl; }                                \
                                                                                                \
   public:                                                                                      \
    template <class... A>                                                                       \
    void Fire(A&&... Args) {                                                                    \
      CallHandler({ToVariant(Args)...});                                                        \
    }                                                                                           \
  };

// These overloads have to stand before the first use of the macro. Fire is a template, and for
// strings and integers, which bring no namespace of this code into the lookup, only functions
// declared ahead of the template are found. An adapter with a new parameter type needs its
// overload here as well.
Variant ToVariant(const std::string& S) { return Variant(S); }
Variant ToVariant(Integer I) { return Variant(int32_t{I}); }
// The list reaches the script as an object, so a handler can work with it as the TSXPAttributeList
// its declaration names.
Variant ToVariant(TSXPAttributeList* L) { return ObjectToVariant(L); }

// After the class name and the script declaration come the native parameter types in the same
// order: Line and Column are the two Integers, StrMsg is the Text. The compiler does not compare
// them with the declaration string. For an event without parameters, such as TfsOnEndDTD, the list
// is left out, the macro drops the comma before it, and the handler is called with no arguments.
ZARVO_SAX_ADAPTER(TfsOnError, "procedure(Line, Column: Integer; const StrMsg: string)", Integer, Integer, Text)
ZARVO_SAX_ADAPTER(TfsOnNotationDecl, "procedure(const Name, PublicID, SystemID: string)", Text, Text, Text)
ZARVO_SAX_ADAPTER(TfsOnUnparsedEntityDecl, "procedure(const Name, PublicID, SystemID, NotationName: string)", Text,
                  Text, Text, Text)
ZARVO_SAX_ADAPTER(TfsOnStartDTD, "procedure(const Name, PublicID, SystemID: string)", Text, Text, Text)
ZARVO_SAX_ADAPTER(TfsOnEndDTD, "procedure")
ZARVO_SAX_ADAPTER(TfsOnStartEntity, "procedure(const Name: string)", Text)
ZARVO_SAX_ADAPTER(TfsOnEndEntity, "procedure(const Name: string)", Text)
ZARVO_SAX_ADAPTER(TfsOnStartCDATA, "procedure")
ZARVO_SAX_ADAPTER(TfsOnEndCDATA, "procedure")
ZARVO_SAX_ADAPTER(TfsOnComment, "procedure(const Chars: string)", Text)
ZARVO_SAX_ADAPTER(TfsOnElementDecl, "procedure(const Name, Model: string)", Text, Text)
ZARVO_SAX_ADAPTER(TfsOnAttributeDecl,
                  "procedure(const ElementName, AttributeName, AttrType, ValueDefault, Value: string)", Text, Text,
                  Text, Text, Text)
ZARVO_SAX_ADAPTER(TfsOnInternalEntityDecl, "procedure(const Name, Value: string)", Text, Text)
ZARVO_SAX_ADAPTER(TfsOnExternalEntityDecl, "procedure(const Name, PublicID, SystemID: string)", Text, Text, Text)
ZARVO_SAX_ADAPTER(TfsOnStartDocument, "procedure")
ZARVO_SAX_ADAPTER(TfsOnEndDocument, "procedure")
ZARVO_SAX_ADAPTER(TfsOnStartElement,
                  "procedure(const NamespaceURI, Localname, QName: string; const Attributes: TSXPAttributeList)", Text,
                  Text, Text, TSXPAttributeList*)
ZARVO_SAX_ADAPTER(TfsOnEndElement, "procedure(const NamespaceURI, Localname, QName: string)", Text, Text, Text)
ZARVO_SAX_ADAPTER(TfsOnCharacters, "procedure(const Chars: string)", Text)
ZARVO_SAX_ADAPTER(TfsOnSkippedEntity, "procedure(const EntityName: string)", Text)

#undef ZARVO_SAX_ADAPTER

}  // namespace

// The adapters live in an unnamed namespace and cannot be named from other source files, so a new
// one becomes reachable only through a line added here.
void RegisterScriptEventAdapters() {
  RegisterEventClass("TOnFetchProgressEvent", EventClassOf<TfsOnFetchProgressEvent>());
  RegisterEventClass("TReconcileErrorEvent", EventClassOf<TfsReconcileErrorEvent>());
  RegisterEventClass("TSaxParserEhEvent", EventClassOf<TfsSaxParserEhEvent>());
  // From here on the script name is the class name without its "fs": TfsOnError serves TOnError.
  // The names are plain strings, so a misspelt one still compiles and registers the adapter under
  // the wrong name.
  RegisterEventClass("TOnError", EventClassOf<TfsOnError>());
  RegisterEventClass("TOnNotationDecl", EventClassOf<TfsOnNotationDecl>());
  RegisterEventClass("TOnUnparsedEntityDecl", EventClassOf<TfsOnUnparsedEntityDecl>());
  RegisterEventClass("TOnStartDTD", EventClassOf<TfsOnStartDTD>());
  RegisterEventClass("TOnEndDTD", EventClassOf<TfsOnEndDTD>());
  RegisterEventClass("TOnStartEntity", EventClassOf<TfsOnStartEntity>());
  RegisterEventClass("TOnEndEntity", EventClassOf<TfsOnEndEntity>());
  RegisterEventClass("TOnStartCDATA", EventClassOf<TfsOnStartCDATA>());
  RegisterEventClass("TOnEndCDATA", EventClassOf<TfsOnEndCDATA>());
  RegisterEventClass("TOnComment", EventClassOf<TfsOnComment>());
  RegisterEventClass("TOnElementDecl", EventClassOf<TfsOnElementDecl>());
  RegisterEventClass("TOnAttributeDecl", EventClassOf<TfsOnAttributeDecl>());
  RegisterEventClass("TOnInternalEntityDecl", EventClassOf<TfsOnInternalEntityDecl>());
  RegisterEventClass("TOnExternalEntityDecl", EventClassOf<TfsOnExternalEntityDecl>());
  RegisterEventClass("TOnStartDocument", EventClassOf<TfsOnStartDocument>());
  RegisterEventClass("TOnEndDocument", EventClassOf<TfsOnEndDocument>());
  // Among the TOn events this is the one that passes an object, the attribute list, next to its
  // texts.
  RegisterEventClass("TOnStartElement", EventClassOf<TfsOnStartElement>());
  RegisterEventClass("TOnEndElement", EventClassOf<TfsOnEndElement>());
  RegisterEventClass("TOnCharacters", EventClassOf<TfsOnCharacters>());
  RegisterEventClass("TOnSkippedEntity", EventClassOf<TfsOnSkippedEntity>());
}
