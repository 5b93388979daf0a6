// TJ3ExpImpRTTI: the lookup table, the import sources and TImportDoc, in
// the order scripts rely on (a repeated name would stop the session).
//
// The import classes publish their properties for the class library; here
// each of them is taken over by a registered branch, so that scripts meet
// the registrator's rules: an object assigned to Table, Source or Document
// must be of the declared class (the handle table's check), Options has no
// reader (reading it gives an unassigned value) and EventKind is a number.
// Their events stay the published ones, served by the notify adapter.
#include "script_library/tj3_expimp_rtti.h"

#include "platform/db/dataset.h"
#include "documents/document.h"
#include "documents/import_doc.h"
#include "documents/import_lookup_table.h"
#include "documents/script_binding.h"
#include "platform/class_registry.h"
#include "platform/strfunc.h"
#include "platform/variant_array.h"
#include "script_engine/script_items.h"
#include "script_engine/script_tools.h"

namespace {

// Registers property Name on Class, or, when the class publishes a property
// of that name itself, turns that member over to the branches given.
void RegisteredProperty(TJ3Binding& B, TJ3ClassBinding& Class, const std::string& Name,
                        const std::string& TypeName, TJ3Branch Getter, TJ3SetBranch Setter = nullptr) {
  TfsClassVariable* item = Class.Item();
  if (!item) return;
  for (Integer i = 0; i < item->MembersCount(); ++i) {
    auto* p = dynamic_cast<TfsPropertyHelper*>(item->Members(i));
    if (!p || !p->IsPublished || !AnsiSameText(p->Name, Name)) continue;
    p->IsPublished = false;
    p->PropInfo = nullptr;
    p->Typ = TypeCodeOf(&B.Script(), TypeName);
    p->TypeName = TypeName;
    p->OnGetValue = B.GetterHandler();
    p->OnSetValue = Setter ? B.SetterHandler() : TfsSetValueEvent();
    p->IsReadOnly = !Setter;
    B.AddGetterBranch(item->ClassRef, p->UpperName, std::move(Getter));
    B.AddSetterBranch(item->ClassRef, p->UpperName, std::move(Setter));
    return;
  }
  Class.Property(Name, TypeName, std::move(Getter), std::move(Setter));
}

// A set value: the engine's array of member values, each 1, 2 or 4 adding
// its option and any other ignored; the union of the members as one number
// (how the engine hands a set constructor to a property) keeps those bits.
// Anything else is the empty set.
TImportDocOptions OptionsOf(const Variant& Value) {
  const Variant v = VarDeref(Value);
  TImportDocOptions result = 0;
  if (VarIsArray(v)) {
    for (Integer i = VarArrayLowBound(v, 1); i <= VarArrayHighBound(v, 1); ++i) {
      const Variant e = VarArrayGet(v, {i});
      if (!VarIsOrdinal(e)) continue;
      const int64_t bit = e.AsInt64();
      if (bit == dioAddNew || bit == dioDelete || bit == dioUpdate) result |= static_cast<TImportDocOptions>(bit);
    }
  } else if (VarIsOrdinal(v)) {
    result = static_cast<TImportDocOptions>(v.AsInt64() & (dioAddNew | dioDelete | dioUpdate));
  }
  return result;
}

template <class T>
T* ObjValue(const TJ3Call& C) {
  return static_cast<T*>(TJ3Call::ObjOf(C.Value(), T::StaticClass()));
}

void RegisterLookupTable(TJ3Binding& B, TJ3Session* Session) {
  auto self = [](const TJ3Call& c) -> TImportLookupTable& { return c.Self<TImportLookupTable>(); };
  B.Class(TImportLookupTable::StaticClass(), "TComponent", "J3")
      .Constructor("constructor Create(Owner: TComponent)",
                   [Session](const TJ3Call& c) {
                     return ObjResult(new TImportLookupTable(c.Obj<TComponent>(0), Session));
                   })
      .Procedure("procedure FillByDB(const TableName, KeyName, ValueName: string);",
                 [self](const TJ3Call& c) { self(c).FillByDB(c.Str(0), c.Str(1), c.Str(2)); })
      .Procedure("procedure FillByDS(Dataset: TDataset; const KeyName, ValueName: string);",
                 [self](const TJ3Call& c) { self(c).FillByDS(c.Obj<TDataSet>(0), c.Str(1), c.Str(2)); })
      // Value starts empty: a missing key empties the script's variable.
      .Method("function FindValue(const Key: string; var Value: string): Boolean;", [self](const TJ3Call& c) {
        std::string value;
        const bool found = self(c).FindValue(c.Str(0), value);
        c.SetVar(1, StrResult(value));
        return BoolResult(found);
      });
}

void RegisterSources(TJ3Binding& B) {
  B.Class(TImportDocSource::StaticClass(), "TComponent", "J3");
  auto self = [](const TJ3Call& c) -> TImportDocTableSource& { return c.Self<TImportDocTableSource>(); };
  TJ3ClassBinding table = B.Class(TImportDocTableSource::StaticClass(), "TImportDocSource", "J3");
  RegisteredProperty(
      B, table, "Table", "TDataset", [self](const TJ3Call& c) { return ObjResult(self(c).Table()); },
      [self](const TJ3Call& c) { self(c).SetTable(ObjValue<TDataSet>(c)); });
  RegisteredProperty(
      B, table, "NoNeedUnique", "Boolean", [self](const TJ3Call& c) { return BoolResult(self(c).NoNeedUnique); },
      [self](const TJ3Call& c) { self(c).NoNeedUnique = c.Value().AsBoolean(); });
  table.Procedure("procedure ClearFilter;", [self](const TJ3Call& c) { self(c).ClearFilter(); })
      .Procedure("procedure SetFilter(const Field: string; const Value: Variant)",
                 [self](const TJ3Call& c) { self(c).SetFilter(c.Str(0), c.Var(1)); })
      .Procedure("procedure SetFilterNonEmptyField(const FieldName: string)",
                 [self](const TJ3Call& c) { self(c).SetFilterNonEmptyField(c.Str(0)); });
}

void RegisterImportDoc(TJ3Binding& B) {
  auto self = [](const TJ3Call& c) -> TImportDoc& { return c.Self<TImportDoc>(); };
  TJ3ClassBinding doc = B.Class(TImportDoc::StaticClass(), "TComponent", "J3");
  doc.Procedure("procedure Execute;", [self](const TJ3Call& c) { self(c).Execute(); })
      .Procedure("procedure Cancel;", [self](const TJ3Call& c) { self(c).Cancel(); })
      .Procedure("procedure SetSaveHistoryDateField(const EntityName, FieldName: string)",
                 [self](const TJ3Call& c) { self(c).SetSaveHistoryDateField(c.Str(0), c.Str(1)); });
  RegisteredProperty(
      B, doc, "Source", "TImportDocSource", [self](const TJ3Call& c) { return ObjResult(self(c).Source()); },
      [self](const TJ3Call& c) { self(c).SetSource(ObjValue<TImportDocSource>(c)); });
  RegisteredProperty(
      B, doc, "Document", "TDocument", [self](const TJ3Call& c) { return ObjResult(self(c).Document()); },
      [self](const TJ3Call& c) { self(c).SetDocument(ObjValue<TDocument>(c)); });
  RegisteredProperty(
      B, doc, "SourceKey", "string", [self](const TJ3Call& c) { return StrResult(self(c).SourceKey); },
      [self](const TJ3Call& c) { self(c).SourceKey = VarToStr(c.Value()); });
  RegisteredProperty(
      B, doc, "DestinationKey", "string", [self](const TJ3Call& c) { return StrResult(self(c).DestinationKey); },
      [self](const TJ3Call& c) { self(c).DestinationKey = VarToStr(c.Value()); });
  RegisteredProperty(
      B, doc, "SaveDocAfterExec", "Boolean",
      [self](const TJ3Call& c) { return BoolResult(self(c).SaveDocAfterExec); },
      [self](const TJ3Call& c) { self(c).SaveDocAfterExec = c.Value().AsBoolean(); });
  RegisteredProperty(
      B, doc, "ProgressStep", "Integer", [self](const TJ3Call& c) { return IntResult(self(c).ProgressStep); },
      [self](const TJ3Call& c) { self(c).ProgressStep = c.Value().AsInteger(); });
  RegisteredProperty(B, doc, "Progress", "Integer",
                     [self](const TJ3Call& c) { return IntResult(self(c).Progress()); });
  RegisteredProperty(B, doc, "ProgressMax", "Integer",
                     [self](const TJ3Call& c) { return IntResult(self(c).ProgressMax()); });
  RegisteredProperty(
      B, doc, "Options", "TImportDocOptions", [](const TJ3Call&) { return Variant(); },
      [self](const TJ3Call& c) { self(c).SetOptions(OptionsOf(c.Value())); });
  RegisteredProperty(B, doc, "EventKind", "TImportDocEventKind",
                     [self](const TJ3Call& c) { return IntResult(self(c).EventKind()); });
  // The published notify events are members already; a class without them
  // gets them here.
  if (TfsClassVariable* item = doc.Item())
    for (const char* event : {"OnNewDocument", "OnDeleteDocument", "OnUpdateDocument", "OnProgress"})
      if (!item->FindMember(event)) doc.Event(event, "TNotifyEvent");
}

}  // namespace

void TJ3ExpImpRTTI::Publish() {
  TJ3SessionRTTIRegistrator::Publish();
  // Scripts create the source and the import with TComponent's constructor,
  // which builds the class named in the call.
  RegisterClass<TImportDocTableSource>();
  RegisterClass<TImportDoc>();
}

void TJ3ExpImpRTTI::Register() {
  TJ3SessionRTTIRegistrator::Register();
  TJ3Binding b(*ScriptOf(Session()));
  RegisterLookupTable(b, Session());
  RegisterSources(b);
  b.EnumSet("TImportDocOptions", "dioAddNew,dioDelete,dioUpdate");
  b.Enum("TImportDocEventKind", "dieNone,dieAddNew,dieDelete,dieUpdate");
  RegisterImportDoc(b);
}
