/*
 * Files the property tables for the document definition, the request and response entities and the
 * client dataset, and registers the classes that scripts create. Three functions each chain
 * getters, setters and event accessors onto the tables of their classes. They are handed over
 * together as one deferred callback, while the class registrations run at once.
 * PublishScriptLibraryClasses is the way in and does its work a single time, however often it is
 * called.
 */
#include "script_library/published_classes.h"

#include "client_dataset/client_dataset.h"
#include "foundation/entities.h"
#include "foundation/log_sink.h"
#include "platform/class_registry.h"
#include "platform/exceptions.h"
#include "platform/rtti_publish.h"
#include "session/doc_def.h"

namespace {

void PublishDocDef() {
  // Read-only: the definition belongs to the session's cache, shared by
  // every document of the class.
  auto text = [](std::string TDocDef::*field) { return [field](TDocDef& d) { return d.*field; }; };
  // The member pointer is captured by value, so the getter stays usable after PublishDocDef has
  // returned. These helpers build getters alone; a property filed without a setter cannot be
  // assigned.
  auto number = [](Integer TDocDef::*field) { return [field](TDocDef& d) { return d.*field; }; };
  auto flag = [](bool TDocDef::*field) { return [field](TDocDef& d) { return d.*field; }; };
  Publish<TDocDef>()
      .String("DocLabelOID", [](TDocDef& d) { return d.DocLabelOID(); })
      .String("DocLabel", text(&TDocDef::DocLabel))
      .String("DocOID", text(&TDocDef::DocOID))
      .String("DocName", text(&TDocDef::DocName))
      .String("DocsARC", text(&TDocDef::DocsARC))
      .String("Version", text(&TDocDef::Version))
      .Integer("AutoTime", number(&TDocDef::AutoTime))
      .Integer("CopyMode", number(&TDocDef::CopyMode))
      .Integer("DefaultTimePeriod", number(&TDocDef::DefaultTimePeriod))
      .Boolean("ReadOnly", flag(&TDocDef::ReadOnly))
      .Boolean("AllowReadOnly", flag(&TDocDef::AllowReadOnly))
      .Boolean("LockOnEdit", flag(&TDocDef::LockOnEdit))
      .String("DataObject", text(&TDocDef::DataObject))
      .String("TimeField", text(&TDocDef::TimeField))
      .String("ClientScript", text(&TDocDef::ClientScript));
}

void PublishEntities() {
  Publish<TQOREntity>()
      .Class<TDataObject>("Data", &TQOREntity::Data, &TQOREntity::SetData)
      .Class<TStrings>(
          "Headers", [](TQOREntity& e) -> TStrings* { return e.Headers(); },
          [](TQOREntity& e, TStrings* v) { e.SetHeaders(v); })
      // The values count from 1 (0: not set), as the script type lists them.
      .Integer(
          "Encoding", [](TQOREntity& e) { return static_cast<Integer>(e.Encoding()); },
          [](TQOREntity& e, Integer v) {
            // Checked before the cast, so that a number outside the enumeration never reaches the
            // entity. 0 and seUnicodeBE both pass; -1 or seUnicodeBE + 1 raises and leaves the
            // encoding as it was.
            if (v < 0 || v > seUnicodeBE) throw ERangeError("Range check error");
            e.SetEncoding(static_cast<TStreamEncoding>(v));
          },
          "TStreamEncoding")
      .String(
          "ContentType", [](TQOREntity& e) { return e.ContentType(); },
          [](TQOREntity& e, std::string v) { e.SetContentType(v); })
      .WideString("Text", &TQOREntity::Text, [](TQOREntity& e, std::u16string v) { e.SetText(v); });
  Publish<TQORRequest>().Class<TStrings>(
      "Params", [](TQORRequest& r) -> TStrings* { return r.Params(); },
      [](TQORRequest& r, TStrings* v) { r.SetParams(v); });
}

// The string after each event's property name is its type name. "TOnFetchProgressEvent" is also
// the name StartScriptLibraryUnit looks up among the adapters, so the spelling has to stay the
// same in both places. The setters take the handler by value and move it into the dataset's field.
void PublishClientDataSet() {
  Publish<TClientDataSet>()
      .Boolean("FetchOnDemand", &TClientDataSet::FetchOnDemand, &TClientDataSet::SetFetchOnDemand)
      .String(
          "IndexFieldNames", [](TClientDataSet& d) { return d.IndexFieldNames(); },
          [](TClientDataSet& d, std::string v) { d.SetIndexFieldNames(v); })
      .String(
          "IndexName", [](TClientDataSet& d) { return d.IndexName(); },
          [](TClientDataSet& d, std::string v) { d.SetIndexName(v); })
      .Integer("PacketRecords", &TClientDataSet::PacketRecords, &TClientDataSet::SetPacketRecords)
      .String(
          "ProviderName", [](TClientDataSet& d) { return d.ProviderName(); },
          [](TClientDataSet& d, std::string v) { d.SetProviderName(v); })
      .Event<TOnFetchProgressEvent>(
          "OnFetchProgress", "TOnFetchProgressEvent", [](TClientDataSet& d) { return d.OnFetchProgress; },
          [](TClientDataSet& d, TOnFetchProgressEvent v) { d.OnFetchProgress = std::move(v); })
      .Event<TReconcileErrorEvent>(
          "OnReconcileError", "TReconcileErrorEvent", [](TClientDataSet& d) { return d.OnReconcileError; },
          [](TClientDataSet& d, TReconcileErrorEvent v) { d.OnReconcileError = std::move(v); });
}

}  // namespace

// The work hangs on the initialiser of a local static: later calls skip it, and a concurrent first
// call waits until it has finished. If it throws, the static stays uninitialised and the next call
// starts again from the top.
void PublishScriptLibraryClasses() {
  static const bool done = [] {
    // The tables are built when a property is first looked up.
    PublishBeforeFirstLookup([] {
      PublishDocDef();
      PublishEntities();
      PublishClientDataSet();
    });
    // What scripts make with the inherited TObject.Create.
    RegisterClass<TDataObject>();
    RegisterClass<TQOREntity>();
    RegisterClass<TQORRequest>();
    RegisterClass<TQORResponse>();
    RegisterClass<TJ3Log>();
    // The value carries no meaning; the static merely needs something to be initialised with.
    return true;
  }();
  (void)done;
}
