/*
 * Makes the platform's basic objects usable from scripts: each Register routine adds script
 * classes to the global script and ties member declarations, written as Pascal text, to small
 * handlers. A handler reads the script's parameters, calls the real object, mostly through Self,
 * and wraps the result in a Variant, objects going out as handles. The TfsStandardClasses
 * constructor has RegisterModule run these routines under itself as owner, and its destructor has
 * the items taken back. A class is added with its ancestor's name, so the routines run ancestors
 * first.
 */
#include "script_engine/script_lib_standard_classes.h"

#include <algorithm>

#include "platform/class_registry.h"
#include "platform/component.h"
#include "platform/exceptions.h"
#include "platform/lists.h"
#include "platform/persistent.h"
#include "platform/streams.h"
#include "platform/string_list.h"
#include "script_engine/script_event_adapters.h"
#include "script_engine/script_lib_support.h"
#include "script_engine/script_object.h"
#include "script_engine/script_tools.h"
#include "script_engine/script_xml.h"

namespace {

// The standard classes a script may make with Create; others go through
// the class registry (the platform's stand-in for virtual constructors).
TObject* MakeObject(TClassRef Cls) {
  // Compared by exact class, so a descendant of TList or TStringList is not made as a plain one
  // here but goes on to CreateObject.
  if (Cls == TObject::StaticClass()) return new TObject();
  if (Cls == TPersistent::StaticClass()) return new TPersistent();
  if (Cls == TList::StaticClass()) return new TList();
  if (Cls == TStringList::StaticClass()) return new TStringList();
  if (Cls == TMemoryStream::StaticClass()) return new TMemoryStream();
  if (Cls == TfsXMLItem::StaticClass()) return new TfsXMLItem();
  if (Cls == TfsXMLDocument::StaticClass()) return new TfsXMLDocument();
  // The null test comes first because InheritsFrom is called through Cls; a nil class falls
  // through to CreateObject. A component made here has no owner.
  if (Cls && Cls->InheritsFrom(TComponent::StaticClass())) return CreateComponent(Cls, nullptr);
  return CreateObject(Cls);
}

void RegisterObjects(TfsScript& G) {
  // Open and share modes are meant to be added: fmOpenReadWrite + fmShareDenyWrite is 2 + 32 = 34.
  // fmCreate, 65535, is the largest mode TFileStream.Create lets through its range check, and the
  // three soFrom values are just the origins TStream.Seek accepts.
  struct {
    const char* Name;
    int32_t Value;
  } constants[] = {{"fmCreate", 0xFFFF},      {"fmOpenRead", 0},         {"fmOpenWrite", 1},
                   {"fmOpenReadWrite", 2},    {"fmShareExclusive", 16},  {"fmShareDenyWrite", 32},
                   {"fmShareDenyNone", 64},   {"soFromBeginning", 0},    {"soFromCurrent", 1},
                   {"soFromEnd", 2}};
  for (const auto& k : constants) G.AddConst(k.Name, "Integer", Variant(k.Value));
  // Names the type TStringList.Duplicates is declared with; that property passes ordinals, so the
  // names have to keep the order of the C++ enumeration.
  G.AddEnum("TDuplicates", "dupIgnore, dupAccept, dupError");

  TfsClassVariable* c = NewClass(G, TObject::StaticClass(), "");
  // Works from Cls, the class to be made, as there is no instance yet. TList, TStringList and
  // TMemoryStream add no Create of their own and rely on this one, which is why MakeObject knows
  // them.
  c->AddConstructor("constructor Create", FS_METHOD { return ObjectToVariant(MakeObject(Cls)); });
  // Does nothing on nil, where members that go through Self raise. The script's variable keeps the
  // old handle and must not be used again.
  c->AddMethod("procedure Free", FS_METHOD {
    if (Inst) {
      // Has to come before the delete: the call needs the object's pointer while it is still
      // valid, and the adapters must not outlive the object they are attached to.
      RemoveObjectEvents(Inst);
      delete Inst;
    }
    return Variant();
  });
  c->AddMethod("function ClassName: String", FS_METHOD { return Variant(Self<TObject>(Inst)->ClassName()); });

  c = NewClass(G, TPersistent::StaticClass(), "TObject");
  c->AddMethod("procedure Assign(Source: TPersistent)", FS_METHOD {
    Self<TPersistent>(Inst)->Assign(ObjParam<TPersistent>(C, 0));
    return Variant();
  });
}

// The list's slots are plain pointers that the script sees as TObject, so C++ code sharing a list
// with a script must store TObject pointers in it.
void RegisterList(TfsScript& G) {
  TfsClassVariable* c = NewClass(G, TList::StaticClass(), "TObject");
  c->AddMethod("function Add(Item: TObject): Integer",
               FS_METHOD { return Variant(Self<TList>(Inst)->Add(ObjParam<TObject>(C, 0))); });
  c->AddMethod("procedure Clear", FS_METHOD {
    Self<TList>(Inst)->Clear();
    return Variant();
  });
  c->AddMethod("procedure Delete(Index: Integer)", FS_METHOD {
    Self<TList>(Inst)->Delete(IntParam(C, 0));
    return Variant();
  });
  c->AddMethod("function IndexOf(Item: TObject): Integer",
               FS_METHOD { return Variant(Self<TList>(Inst)->IndexOf(ObjParam<TObject>(C, 0))); });
  c->AddMethod("procedure Insert(Index: Integer; Item: TObject)", FS_METHOD {
    Self<TList>(Inst)->Insert(IntParam(C, 0), ObjParam<TObject>(C, 1));
    return Variant();
  });
  c->AddMethod("function Remove(Item: TObject): Integer",
               FS_METHOD { return Variant(Self<TList>(Inst)->Remove(ObjParam<TObject>(C, 0))); });
  c->AddProperty("Count", "Integer", FS_GETTER { return Variant(Self<TList>(Inst)->Count()); });
  // One handler serves both directions and tells them apart by Name: ITEMS.GET, in capitals, is a
  // read, anything else a write. For list[2] := x parameter 0 holds 2 and x arrives in
  // C->SetValueHolder. Renaming the property means changing the compared text too, or reads would
  // be taken for writes.
  c->AddDefaultProperty("Items", "Integer", "TObject", FS_METHOD {
    TList* list = Self<TList>(Inst);
    if (Name == "ITEMS.GET") return ObjectToVariant(static_cast<TObject*>(list->Items(IntParam(C, 0))));
    list->SetItems(IntParam(C, 0), VariantToObject(C->SetValueHolder));
    return Variant();
  });
}

void RegisterStrings(TfsScript& G) {
  TfsClassVariable* c = NewClass(G, TStrings::StaticClass(), "TPersistent");
  c->AddMethod("function Add(const S: string): Integer",
               FS_METHOD { return Variant(Self<TStrings>(Inst)->Add(StrParam(C, 0))); });
  c->AddMethod("function AddObject(const S: string; AObject: TObject): Integer", FS_METHOD {
    return Variant(Self<TStrings>(Inst)->AddObject(StrParam(C, 0), ObjParam<TObject>(C, 1)));
  });
  c->AddMethod("procedure Clear", FS_METHOD {
    Self<TStrings>(Inst)->Clear();
    return Variant();
  });
  c->AddMethod("procedure Delete(Index: Integer)", FS_METHOD {
    Self<TStrings>(Inst)->Delete(IntParam(C, 0));
    return Variant();
  });
  c->AddMethod("function IndexOf(const S: string): Integer",
               FS_METHOD { return Variant(Self<TStrings>(Inst)->IndexOf(StrParam(C, 0))); });
  c->AddMethod("function IndexOfName(const Name: string): Integer",
               FS_METHOD { return Variant(Self<TStrings>(Inst)->IndexOfName(StrParam(C, 0))); });
  c->AddMethod("function IndexOfObject(AObject: TObject): Integer",
               FS_METHOD { return Variant(Self<TStrings>(Inst)->IndexOfObject(ObjParam<TObject>(C, 0))); });
  c->AddMethod("procedure Insert(Index: Integer; const S: string)", FS_METHOD {
    Self<TStrings>(Inst)->Insert(IntParam(C, 0), StrParam(C, 1));
    return Variant();
  });
  c->AddMethod("procedure InsertObject(Index: Integer; const S: string; AObject: TObject)", FS_METHOD {
    Self<TStrings>(Inst)->InsertObject(IntParam(C, 0), StrParam(C, 1), ObjParam<TObject>(C, 2));
    return Variant();
  });
  c->AddMethod("procedure LoadFromFile(const FileName: string)", FS_METHOD {
    Self<TStrings>(Inst)->LoadFromFile(StrParam(C, 0));
    return Variant();
  });
  // The stream is Required: nil raises EInvalidPointer here, before the list is touched.
  c->AddMethod("procedure LoadFromStream(Stream: TStream)", FS_METHOD {
    Self<TStrings>(Inst)->LoadFromStream(ObjParam<TStream>(C, 0, true));
    return Variant();
  });
  c->AddMethod("procedure SaveToFile(const FileName: string)", FS_METHOD {
    Self<TStrings>(Inst)->SaveToFile(StrParam(C, 0));
    return Variant();
  });
  c->AddMethod("procedure SaveToStream(Stream: TStream)", FS_METHOD {
    Self<TStrings>(Inst)->SaveToStream(ObjParam<TStream>(C, 0, true));
    return Variant();
  });
  c->AddProperty(
      "CommaText", "string", FS_GETTER { return Variant(Self<TStrings>(Inst)->CommaText()); },
      FS_SETTER { Self<TStrings>(Inst)->SetCommaText(VarToStr(Value)); });
  c->AddProperty("Count", "Integer", FS_GETTER { return Variant(Self<TStrings>(Inst)->Count()); });
  // The handler has no write branch and does not look at Name. The closing true goes with the
  // index properties that are only read, here Names, Components and the XML Items.
  c->AddIndexProperty(
      "Names", "Integer", "string",
      FS_METHOD { return Variant(Self<TStrings>(Inst)->Names(IntParam(C, 0))); }, true);
  c->AddIndexProperty("Objects", "Integer", "TObject", FS_METHOD {
    TStrings* s = Self<TStrings>(Inst);
    if (Name == "OBJECTS.GET") return ObjectToVariant(s->Objects(IntParam(C, 0)));
    s->SetObjects(IntParam(C, 0), VariantToObject(C->SetValueHolder));
    return Variant();
  });
  // Indexed by a name, not a number, hence StrParam for parameter 0. For s.Values['Port'] := 80
  // that parameter is 'Port' and the held 80 is passed on as the text '80'.
  c->AddIndexProperty("Values", "String", "string", FS_METHOD {
    TStrings* s = Self<TStrings>(Inst);
    if (Name == "VALUES.GET") return Variant(s->Values(StrParam(C, 0)));
    s->SetValues(StrParam(C, 0), VarToStr(C->SetValueHolder));
    return Variant();
  });
  // As the default property it is also reached without its name: s[0] is s.Strings[0].
  c->AddDefaultProperty("Strings", "Integer", "string", FS_METHOD {
    TStrings* s = Self<TStrings>(Inst);
    if (Name == "STRINGS.GET") return Variant(s->Strings(IntParam(C, 0)));
    s->SetStrings(IntParam(C, 0), VarToStr(C->SetValueHolder));
    return Variant();
  });
  c->AddProperty(
      "Text", "string", FS_GETTER { return Variant(Self<TStrings>(Inst)->Text()); },
      FS_SETTER { Self<TStrings>(Inst)->SetText(VarToStr(Value)); });

  c = NewClass(G, TStringList::StaticClass(), "TStrings");
  // The position goes back through var parameter 1 whether or not the text was found; for a
  // missing text it is the place where it would be inserted. The search relies on the list being
  // sorted.
  c->AddMethod("function Find(s: String; var Index: Integer): Boolean", FS_METHOD {
    Integer index = 0;
    const bool found = Self<TStringList>(Inst)->Find(StrParam(C, 0), index);
    C->SetParamValue(1, Variant(index));
    return Variant(found);
  });
  c->AddMethod("procedure Sort", FS_METHOD {
    Self<TStringList>(Inst)->Sort();
    return Variant();
  });
  // Scripts see the ordinal. The setter checks the range before the cast, so a number outside
  // dupIgnore to dupError raises ERangeError instead of becoming a TDuplicates value without a
  // name.
  c->AddProperty(
      "Duplicates", "TDuplicates",
      FS_GETTER { return Variant(int32_t{Self<TStringList>(Inst)->Duplicates()}); },
      FS_SETTER {
        const int32_t d = Value.AsInteger();
        if (d < dupIgnore || d > dupError) throw ERangeError("Range check error");
        Self<TStringList>(Inst)->SetDuplicates(static_cast<TDuplicates>(d));
      });
  c->AddProperty(
      "Sorted", "Boolean", FS_GETTER { return Variant(Self<TStringList>(Inst)->Sorted()); },
      FS_SETTER { Self<TStringList>(Inst)->SetSorted(Value.AsBoolean()); });
}

void RegisterStreams(TfsScript& G) {
  TfsClassVariable* c = NewClass(G, TStream::StaticClass(), "TObject");
  // With 10 bytes in the stream, Position 7 and Count 100, remain is 3, so Buffer gets 3 bytes and
  // the result is 3. A Position past the end gives remain 0, an empty Buffer and the result 0
  // without a read. The resize afterwards cuts the buffer to what really came, so the result and
  // the length of Buffer agree.
  c->AddMethod("function Read(var Buffer: string; Count: Longint): Longint", FS_METHOD {
    TStream* s = Self<TStream>(Inst);
    const int32_t count = IntParam(C, 1);
    if (count < 0) throw EReadError("Stream read error");
    // At most what remains: a script's Count never sizes a buffer by itself.
    const Int64 remain = std::max<Int64>(s->Size() - s->Position(), 0);
    std::string buffer(static_cast<size_t>(std::min<Int64>(count, remain)), '\0');
    const Int64 got = buffer.empty() ? 0 : s->Read(buffer.data(), static_cast<Int64>(buffer.size()));
    buffer.resize(static_cast<size_t>(std::max<Int64>(got, 0)));
    C->SetParamValue(0, Variant(buffer));
    return Variant(static_cast<int32_t>(buffer.size()));
  });
  // Count is cut to the text's length, so the write never runs beyond the string: 'abc' with Count
  // 5 asks for 3 bytes. With nothing to write the stream is not called and the result is 0.
  c->AddMethod("function Write(Buffer: string; Count: Longint): Longint", FS_METHOD {
    const std::string buffer = StrParam(C, 0);
    const int32_t count = IntParam(C, 1);
    if (count < 0) throw EWriteError("Stream write error");
    const Int64 n = std::min<Int64>(count, static_cast<Int64>(buffer.size()));
    return Variant(static_cast<int32_t>(n == 0 ? 0 : Self<TStream>(Inst)->Write(buffer.data(), n)));
  });
  // Origin is checked before the cast to Word, so -1 raises and does not turn into 65535. Offset
  // is read as a 32-bit number; for a farther place a script sets Position, whose setter takes 64
  // bits.
  c->AddMethod("function Seek(Offset: Longint; Origin: Word): Longint", FS_METHOD {
    const int32_t origin = IntParam(C, 1);
    if (origin < 0 || origin > 2) throw ERangeError("Range check error");
    return Variant(Self<TStream>(Inst)->Seek(Int64{IntParam(C, 0)}, static_cast<Word>(origin)));
  });
  c->AddMethod("function CopyFrom(Source: TStream; Count: Longint): Longint", FS_METHOD {
    return Variant(Self<TStream>(Inst)->CopyFrom(ObjParam<TStream>(C, 0, true), C->GetParamValue(1).AsInt64()));
  });
  c->AddProperty(
      "Position", "Longint", FS_GETTER { return Variant(Self<TStream>(Inst)->Position()); },
      FS_SETTER { Self<TStream>(Inst)->SetPosition(Value.AsInt64()); });
  c->AddProperty("Size", "Longint", FS_GETTER { return Variant(Self<TStream>(Inst)->Size()); });

  c = NewClass(G, TFileStream::StaticClass(), "TStream");
  // A file stream cannot come from MakeObject, which has neither name nor mode to give, so the
  // class has its own Create. Mode is held to 0..65535 so that the cast to Word keeps its value.
  c->AddConstructor("constructor Create(Filename: String; Mode: Word)", FS_METHOD {
    const int32_t mode = IntParam(C, 1);
    if (mode < 0 || mode > 0xFFFF) throw ERangeError("Range check error");
    return ObjectToVariant(new TFileStream(StrParam(C, 0), static_cast<Word>(mode)));
  });

  c = NewClass(G, TMemoryStream::StaticClass(), "TStream");
  c->AddMethod("procedure Clear", FS_METHOD {
    Self<TMemoryStream>(Inst)->Clear();
    return Variant();
  });
  c->AddMethod("procedure LoadFromStream(Stream: TStream)", FS_METHOD {
    Self<TMemoryStream>(Inst)->LoadFromStream(ObjParam<TStream>(C, 0, true));
    return Variant();
  });
  c->AddMethod("procedure LoadFromFile(Filename: String)", FS_METHOD {
    Self<TMemoryStream>(Inst)->LoadFromFile(StrParam(C, 0));
    return Variant();
  });
  c->AddMethod("procedure SaveToStream(Stream: TStream)", FS_METHOD {
    Self<TMemoryStream>(Inst)->SaveToStream(ObjParam<TStream>(C, 0, true));
    return Variant();
  });
  c->AddMethod("procedure SaveToFile(Filename: String)", FS_METHOD {
    Self<TMemoryStream>(Inst)->SaveToFile(StrParam(C, 0));
    return Variant();
  });
}

void RegisterComponents(TfsScript& G) {
  // Scripts create plain components ("TComponent.Create(Application)"), so
  // the class must be creatable by reference.
  RegisterClass<TComponent>();
  TfsClassVariable* c = NewClass(G, TComponent::StaticClass(), "TPersistent");
  // Cls is the component class to make; TComponent stands in when it is nil. AOwner may be nil,
  // and then the script has to free the component; an owner frees it along with itself.
  c->AddConstructor("constructor Create(AOwner: TComponent)", FS_METHOD {
    return ObjectToVariant(CreateComponent(Cls ? Cls : TComponent::StaticClass(), ObjParam<TComponent>(C, 0)));
  });
  c->AddProperty("Owner", "TComponent", FS_GETTER { return ObjectToVariant(Self<TComponent>(Inst)->Owner()); });
  c->AddProperty("ComponentCount", "integer",
                 FS_GETTER { return Variant(Self<TComponent>(Inst)->ComponentCount()); });
  c->AddMethod("function FindComponent(const AName: string): TComponent",
               FS_METHOD { return ObjectToVariant(Self<TComponent>(Inst)->FindComponent(StrParam(C, 0))); });
  c->AddIndexProperty(
      "Components", "Integer", "TComponent",
      FS_METHOD { return ObjectToVariant(Self<TComponent>(Inst)->Components(IntParam(C, 0))); }, true);
}

void RegisterXml(TfsScript& G) {
  TfsClassVariable* c = NewClass(G, TfsXMLItem::StaticClass(), "TObject");
  c->AddConstructor("constructor Create", FS_METHOD { return ObjectToVariant(new TfsXMLItem()); });
  // Item is Required here and in InsertItem, so nil raises EInvalidPointer and never becomes a
  // child.
  c->AddMethod("procedure AddItem(Item: TfsXMLItem)", FS_METHOD {
    Self<TfsXMLItem>(Inst)->AddItem(ObjParam<TfsXMLItem>(C, 0, true));
    return Variant();
  });
  c->AddMethod("procedure Clear", FS_METHOD {
    Self<TfsXMLItem>(Inst)->Clear();
    return Variant();
  });
  c->AddMethod("procedure InsertItem(Index: Integer; Item: TfsXMLItem)", FS_METHOD {
    Self<TfsXMLItem>(Inst)->InsertItem(IntParam(C, 0), ObjParam<TfsXMLItem>(C, 1, true));
    return Variant();
  });
  c->AddMethod("function Add: TfsXMLItem", FS_METHOD { return ObjectToVariant(Self<TfsXMLItem>(Inst)->Add()); });
  c->AddMethod("function Find(const Name: String): Integer",
               FS_METHOD { return Variant(Self<TfsXMLItem>(Inst)->Find(StrParam(C, 0))); });
  c->AddMethod("function FindItem(const Name: String): TfsXMLItem",
               FS_METHOD { return ObjectToVariant(Self<TfsXMLItem>(Inst)->FindItem(StrParam(C, 0))); });
  c->AddMethod("function Prop(const Name: String): String",
               FS_METHOD { return Variant(Self<TfsXMLItem>(Inst)->Prop(StrParam(C, 0))); });
  c->AddMethod("function Root: TfsXMLItem", FS_METHOD { return ObjectToVariant(Self<TfsXMLItem>(Inst)->Root()); });
  // Data, Name and Text are fields, not methods: their setters write straight into the item.
  c->AddProperty(
      "Data", "Integer", FS_GETTER { return Variant(static_cast<int32_t>(Self<TfsXMLItem>(Inst)->Data)); },
      FS_SETTER { Self<TfsXMLItem>(Inst)->Data = Value.AsInteger(); });
  c->AddProperty("Count", "Integer", FS_GETTER { return Variant(Self<TfsXMLItem>(Inst)->Count()); });
  // Only read: a script changes the children through AddItem, InsertItem, Add and Clear. item[0]
  // is short for item.Items[0].
  c->AddDefaultProperty(
      "Items", "Integer", "TfsXMLItem",
      FS_METHOD { return ObjectToVariant(Self<TfsXMLItem>(Inst)->Items(IntParam(C, 0))); }, true);
  c->AddProperty(
      "Name", "String", FS_GETTER { return Variant(Self<TfsXMLItem>(Inst)->Name); },
      FS_SETTER { Self<TfsXMLItem>(Inst)->Name = VarToStr(Value); });
  c->AddProperty("Parent", "TfsXMLItem",
                 FS_GETTER { return ObjectToVariant(Self<TfsXMLItem>(Inst)->Parent()); });
  c->AddProperty(
      "Text", "String", FS_GETTER { return Variant(Self<TfsXMLItem>(Inst)->Text); },
      FS_SETTER { Self<TfsXMLItem>(Inst)->Text = VarToStr(Value); });

  // The document descends from TObject, not from TfsXMLItem, so a script reaches the items through
  // Root.
  c = NewClass(G, TfsXMLDocument::StaticClass(), "TObject");
  c->AddConstructor("constructor Create", FS_METHOD { return ObjectToVariant(new TfsXMLDocument()); });
  c->AddMethod("procedure SaveToStream(Stream: TStream)", FS_METHOD {
    Self<TfsXMLDocument>(Inst)->SaveToStream(ObjParam<TStream>(C, 0, true));
    return Variant();
  });
  c->AddMethod("procedure LoadFromStream(Stream: TStream)", FS_METHOD {
    Self<TfsXMLDocument>(Inst)->LoadFromStream(ObjParam<TStream>(C, 0, true));
    return Variant();
  });
  c->AddMethod("procedure SaveToFile(const FileName: String)", FS_METHOD {
    Self<TfsXMLDocument>(Inst)->SaveToFile(StrParam(C, 0));
    return Variant();
  });
  c->AddMethod("procedure LoadFromFile(const FileName: String)", FS_METHOD {
    Self<TfsXMLDocument>(Inst)->LoadFromFile(StrParam(C, 0));
    return Variant();
  });
  c->AddProperty("Root", "TfsXMLItem",
                 FS_GETTER { return ObjectToVariant(Self<TfsXMLDocument>(Inst)->Root()); });
}

}  // namespace

TfsStandardClasses::TfsStandardClasses() {
  // RegisterObjects has to come first because the other routines name TObject or TPersistent as
  // ancestor; a routine for a new class goes after the one that registers its ancestor.
  RegisterModule(this, [](TfsScript& G) {
    RegisterObjects(G);
    RegisterList(G);
    RegisterStrings(G);
    RegisterStreams(G);
    RegisterComponents(G);
    RegisterXml(G);
  });
}

// Classes that name these as ancestors should be gone by now, which is why the library frees its
// database module before this one.
TfsStandardClasses::~TfsStandardClasses() { UnregisterModule(this); }
