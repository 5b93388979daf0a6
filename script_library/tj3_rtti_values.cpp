// The core registrator's value items: RaiseLastOSError and TRect (step 1),
// the types and access constants (step 3), the dictionaries, the byte
// buffer and the request/response entities (step 5), and the types and
// TJ3Globals that step 6 places among its functions.
#include <cstring>

#include "documents/script_binding.h"
#include "foundation/data_object.h"
#include "foundation/dictionaries.h"
#include "foundation/entities.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/string_list.h"
#include "script_engine/script_object.h"
#include "script_library/tj3_rtti.h"
#include "session/globals.h"
#include "session/session.h"

namespace {

// The four Integer fields of TRect, by their byte offset.
void AddRectField(TfsRecordVariable* Rect, const char* Name, size_t Offset) {
  // The engine passes the start of the record as Data, and both accessors add Offset to it. Offset
  // is captured by value, as they outlive this call.
  Rect->AddField(
      Name, "Integer",
      [Offset](void* Data, const std::string&, const std::string&) {
        int32_t v;
        // memcpy reads the field without assuming that the record's bytes are aligned for an
        // int32_t.
        std::memcpy(&v, static_cast<const char*>(Data) + Offset, sizeof v);
        return Variant(v);
      },
      [Offset](void* Data, const std::string&, const std::string&, const Variant& Value) {
        // The conversion comes first, so a value that cannot become an integer raises before the
        // record is touched.
        const int32_t v = Value.AsInteger();
        std::memcpy(static_cast<char*>(Data) + Offset, &v, sizeof v);
      });
}

// A dictionary of the class the script named (TDictionary or below).
TObject* NewDictionary(TClassRef Class, bool CaseSensitive) {
  // The tests are for the exact class, so their order does not matter. A class derived from one of
  // these matches none and raises, where building its base would give the script an object of the
  // wrong type.
  if (Class == TStringDictionary::StaticClass()) return new TStringDictionary(CaseSensitive, 11);
  if (Class == TVariantDictionary::StaticClass()) return new TVariantDictionary(CaseSensitive, 11);
  if (Class == TDictionary::StaticClass()) return new TDictionary(CaseSensitive, 11);
  throw EInvalidCast("Invalid class typecast");
}

// The empty result for the property handlers below, whose one function serves reads and writes but
// must return a Variant either way.
Variant Nothing() { return Variant(); }

}  // namespace

void TJ3RTTI::RegisterOSErrorAndRect(TJ3Binding& B) {
  // The return type is spelled out because the body just throws and has no return statement to
  // deduce it from.
  B.Function("procedure  RaiseLastOSError", [](const TJ3Call&) -> Variant { RaiseLastOSError(); });
  // 16 bytes hold four 4-byte integers at offsets 0, 4, 8 and 12. When RecordType gives back null,
  // the fields are skipped.
  if (TfsRecordVariable* rect = B.RecordType("TRect", 16)) {
    AddRectField(rect, "Left", 0);
    AddRectField(rect, "Top", 4);
    AddRectField(rect, "Right", 8);
    AddRectField(rect, "Bottom", 12);
  }
}

// The order of names fixes the ordinals, counted from 0, that scripts pass to the handlers.
// LogEventTypeOf, LoadModeOf and PacketFormatOf cast them straight to the C++ enums, so a name
// inserted or moved here must be changed there too.
void TJ3RTTI::RegisterTypesAndConstants(TJ3Binding& B) {
  B.Enum("TLogEventType", "evtInformation, evtWarning, evtError, evtSuccess");
  B.Enum("TReconcileAction", "raSkip, raAbort, raMerge, raCorrect, raCancel, raRefresh");
  B.Enum("TDataPacketFormat", "dfBinary, dfXML, dfXMLUTF8");
  // Registered as a set, so members are bits: [ixPrimary, ixDescending] is 1 + 4 = 5, which SetOf
  // turns into TIndexOptions.
  B.EnumSet("TIndexOptions", "ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained");
  B.Enum("TLoadMode", "lmAppend, lmCopy, lmCopyStructure");
  // A plain enum, so usDeleted is 3 and not a bit. That is why SaveToQuery reads its set argument
  // through UpdateStatusSetOf and not SetOf.
  B.Enum("TUpdateStatus", "usUnmodified, usModified, usInserted, usDeleted");
  B.Enum("TNameCase", "ncWho, ncWhom, ncFromWhom, ncToWhom, ncByWhom, ncAboutWhom");
  // The explicit int32_t makes the stored variant agree with the declared Integer type.
  B.Const("ACCESS_USE", "Integer", Variant(int32_t{-1}));
  B.Const("ACCESS_CHANGE", "Integer", Variant(int32_t{-2}));
  B.Const("ACCESS_DELETE", "Integer", Variant(int32_t{-3}));
  B.Const("ACCESS_CREATE", "Integer", Variant(int32_t{-4}));
  B.Const("ACCESS_VIEW", "Integer", Variant(int32_t{-5}));
}

// Parents are registered before the classes that name them: TDictionary before its two typed
// forms, TQOREntity before the request and the response.
void TJ3RTTI::RegisterValueClasses(TJ3Binding& B) {
  // Members registered on TDictionary serve its descendants as well.
  B.Class(TDictionary::StaticClass(), "TObject")
      .Constructor("constructor Create(CaseSensitive: Boolean)",
                   [](const TJ3Call& c) { return ObjResult(NewDictionary(c.ClassType, c.Bool(0))); })
      .Procedure("procedure Clear", [](const TJ3Call& c) { c.Self<TDictionary>().Clear(); })
      .Method("function Exists(const Key: string): Boolean",
              [](const TJ3Call& c) { return BoolResult(c.Self<TDictionary>().Exists(c.Str(0))); })
      .Method("function Remove(const Key: string): Boolean",
              [](const TJ3Call& c) { return BoolResult(c.Self<TDictionary>().Remove(c.Str(0))); })
      .Property("CaseSensitive", "Boolean",
                [](const TJ3Call& c) { return BoolResult(c.Self<TDictionary>().CaseSensitive()); })
      .Property("Count", "Integer", [](const TJ3Call& c) { return IntResult(c.Self<TDictionary>().Count()); })
      .DefaultProperty("Values", "string", "TObject", [](const TJ3Call& c) {
        // Reading and writing arrive at the same handler and differ by the suffix of c.Name. The
        // key is argument 0 in both cases; the new value comes from c.Value().
        auto& d = c.Self<TDictionary>();
        if (c.Name == "VALUES.GET") return ObjResult(d.Values(c.Str(0)));
        if (c.Name == "VALUES.SET") d.SetValues(c.Str(0), TJ3Call::ObjOf(c.Value(), TObject::StaticClass()));
        return Nothing();
      });
  B.Class(TStringDictionary::StaticClass(), "TDictionary")
      .DefaultProperty("Values", "string", "string", [](const TJ3Call& c) {
        // Declares Values again with string elements, so a TStringDictionary does not go through
        // the object version of its parent. Written values are turned into text first.
        auto& d = c.Self<TStringDictionary>();
        if (c.Name == "VALUES.GET") return StrResult(d.Values(c.Str(0)));
        if (c.Name == "VALUES.SET") d.SetValues(c.Str(0), VarToStr(c.Value()));
        return Nothing();
      });
  B.Class(TVariantDictionary::StaticClass(), "TDictionary")
      .DefaultProperty("Values", "string", "Variant", [](const TJ3Call& c) {
        // Variants are stored and returned without conversion, unlike in the two handlers above.
        auto& d = c.Self<TVariantDictionary>();
        if (c.Name == "VALUES.GET") return d.Values(c.Str(0));
        if (c.Name == "VALUES.SET") d.SetValues(c.Str(0), c.Value());
        return Nothing();
      });
  // TTextEncoding counts from 0 and TStreamEncoding starts at an explicit 1, so members with
  // matching names have equal values: teUtf8 and seUtf8 are both 1, teAnsi and seAnsi both 3.
  B.Enum("TTextEncoding", "teDefault, teUtf8, teUnicode, teAnsi");
  B.Enum("TStreamEncoding", "seUtf8 = 1, seUnicode = 2, seAnsi = 3");

  auto self = [](const TJ3Call& c) -> TDataObject& { return c.Self<TDataObject>(); };
  // Shared by the three string loaders, which therefore read the list at index 0 and the line
  // break at 1. The default is carriage return plus line feed.
  const std::string lines = "(Source: TStrings; const LineBreak: AnsiString = #13#10)";
  B.Class(TDataObject::StaticClass(), "TPersistent")
      .Procedure("procedure Clear", [self](const TJ3Call& c) { self(c).Clear(); })
      .Procedure("procedure LoadFromStrings" + lines,
                 [self](const TJ3Call& c) { self(c).LoadFromStrings(c.Obj<TStrings>(0), c.Str(1)); })
      .Procedure("procedure LoadFromAnsiStrings" + lines,
                 [self](const TJ3Call& c) { self(c).LoadFromAnsiStrings(c.Obj<TStrings>(0), c.Str(1)); })
      .Procedure("procedure LoadFromWideStrings" + lines,
                 [self](const TJ3Call& c) { self(c).LoadFromWideStrings(c.Obj<TStrings>(0), c.Str(1)); })
      .Procedure("procedure LoadFromStream(Source: TStream)",
                 [self](const TJ3Call& c) { self(c).LoadFromStream(c.Obj<TStream>(0)); })
      .Procedure("procedure LoadFromFile(const FileName: string)",
                 [self](const TJ3Call& c) { self(c).LoadFromFile(c.Str(0)); })
      .Procedure("procedure SaveToStrings(Destination: TStrings)",
                 [self](const TJ3Call& c) { self(c).SaveToStrings(c.Obj<TStrings>(0)); })
      .Procedure("procedure SaveToStream(Stream: TStream)",
                 [self](const TJ3Call& c) { self(c).SaveToStream(c.Obj<TStream>(0)); })
      .Procedure("procedure SaveToFile(const FileName: string)",
                 [self](const TJ3Call& c) { self(c).SaveToFile(c.Str(0)); })
      // Not the buffer's address: scripts come from the server, and no
      // reader of raw memory takes an address from them. The handle of the
      // buffer object serves the checksums (DataObjectBytes).
      .Property("Data", "Pointer",
                [self](const TJ3Call& c) {
                  // An empty buffer reads as 0, the script's nil. DataObjectBytes fits this: it
                  // accepts such a value for a size of 0 and refuses it for a larger one.
                  TDataObject& d = self(c);
                  return d.Size() > 0 ? ObjResult(&d) : IntResult(0);
                })
      .Property(
          "Size", "Integer", [self](const TJ3Call& c) { return IntResult(self(c).Size()); },
          [self](const TJ3Call& c) { self(c).SetSize(c.Value().AsInteger()); })
      .Property(
          "AsString", "string read GetAsString", [self](const TJ3Call& c) { return StrResult(self(c).AsString()); },
          [self](const TJ3Call& c) { self(c).SetAsString(VarToStr(c.Value())); })
      .Property(
          "AsAnsiString", "AnsiString", [self](const TJ3Call& c) { return StrResult(self(c).AsAnsiString()); },
          [self](const TJ3Call& c) { self(c).SetAsAnsiString(VarToStr(c.Value())); })
      .Property(
          "AsWideString", "WideString", [self](const TJ3Call& c) { return WideResult(self(c).AsWideString()); },
          [self](const TJ3Call& c) { self(c).SetAsWideString(VarToWideStr(c.Value())); })
      .Property(
          "Value", "Variant", [self](const TJ3Call& c) { return self(c).Value(); },
          [self](const TJ3Call& c) { self(c).SetValue(VarDeref(c.Value())); });

  B.Class(TQOREntity::StaticClass(), "TPersistent")
      .Procedure("procedure DetectEncoding", [](const TJ3Call& c) { c.Self<TQOREntity>().DetectEncoding(); })
      .Property(
          "Text", "WideString", [](const TJ3Call& c) { return WideResult(c.Self<TQOREntity>().Text()); },
          [](const TJ3Call& c) { c.Self<TQOREntity>().SetText(VarToWideStr(c.Value())); });
  // The request and the response add no members; Text and DetectEncoding reach them from
  // TQOREntity.
  B.Class(TQORRequest::StaticClass(), "TQOREntity");
  B.Class(TQORResponse::StaticClass(), "TQOREntity");
}

void TJ3RTTI::RegisterDatePartFormat(TJ3Binding& B) {
  B.Enum("TDatePartFormat", "fmtNone, fmtLong, fmtNumber, fmtAbbreviated");
}

void TJ3RTTI::RegisterContexInfoItem(TJ3Binding& B) {
  B.Enum("TContexInfoItem",
         "ciiDocClassName, ciiDocClassOID, ciiDocClassLabel, ciiDocIDList, ciiDocFocusID, ciiAllSelected, "
         "ciiViewOID, ciiViewLabel");
}

void TJ3RTTI::RegisterDecimalRoundingCtrl(TJ3Binding& B) {
  B.Enum("TDecimalRoundingCtrl",
         "drNone,drHalfEven,drHalfPos,drHalfNeg,drHalfDown,drHalfUp,drRndNeg,drRndPos,"
         "drRndDown,drRndUp");
}

// The names are what scripts must write, spelling included, as in atUnknow. Their positions are
// their values: atUnknow is 0, atEnum 10 and atSQLFunc 14, so a new name in the middle shifts
// those after it.
void TJ3RTTI::RegisterAttType(TJ3Binding& B) {
  B.Enum("TAttType",
         "atUnknow,atLink,atString,atNumber,atBoolean,atDate,atDateTime,atMemo,atImage,atRash,atEnum,"
         "atQLink,atFiles,atArray,atSQLFunc");
}

// The class has no parent name. V is an indexed property and not the default one, so a script has
// to name it, as in V['Key'].
void TJ3RTTI::RegisterJ3Globals(TJ3Binding& B) {
  B.Class(TJ3Globals::StaticClass(), "", "J3")
      .Procedure("procedure VDelete(const Name: string)",
                 [](const TJ3Call& c) { c.Self<TJ3Globals>().VDelete(c.Str(0)); })
      .IndexProperty("V", "string", "Variant", [](const TJ3Call& c) {
        // As with the dictionaries, one handler serves both directions by the suffix of c.Name,
        // and a write returns the empty variant.
        auto& g = c.Self<TJ3Globals>();
        if (c.Name == "V.GET") return g.V(c.Str(0));
        if (c.Name == "V.SET") g.SetV(c.Str(0), c.Value());
        return Nothing();
      });
}

// The order must match the C++ THashAlgorithm, because DigestsHandler casts the script's first
// argument to it: haMD5 is 0, haGOSTa is 1.
void TJ3RTTI::RegisterHashAlgorithm(TJ3Binding& B) { B.Enum("THashAlgorithm", "haMD5,haGOSTa"); }

// Turns the handle that TDataObject's Data property gives out into the bytes behind it, for a
// caller that will read Size of them. The pointer still belongs to the buffer object, so it must
// not be used after that object is freed or its contents replaced.
const uint8_t* DataObjectBytes(const Variant& Data, Integer Size) {
  if (Size < 0) throw ERangeError("Range check error");
  // Tested before the handle is looked at, so an empty buffer, whose handle is 0, does not raise.
  // The caller must not dereference the null result.
  if (Size == 0) return nullptr;  // nothing is read
  // The static_cast relies on ObjOf being asked for a TDataObject; a null result is turned into
  // EInvalidPointer before the buffer is used.
  auto* buffer = static_cast<TDataObject*>(TJ3Call::ObjOf(Data, TDataObject::StaticClass()));
  if (!buffer) throw EInvalidPointer("Invalid pointer operation");
  // Keeps reads within the buffer: with 10 bytes held, a Size of 10 passes and 11 raises.
  if (Size > buffer->Size()) throw ERangeError("Range check error");
  return buffer->Data();
}
