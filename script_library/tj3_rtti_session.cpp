// The core registrator's server-facing classes (step 4): J3SessionComObject,
// the log, the connection parameters, document definitions, the session,
// J3Session and the client dataset classes.
#include "client_dataset/client_dataset.h"
#include "documents/script_binding.h"
#include "foundation/log_sink.h"
#include "platform/sets.h"
#include "platform/variant_array.h"
#include "script_library/session_com_object.h"
#include "script_library/tj3_rtti.h"
#include "session/connection_params.h"
#include "session/doc_def.h"
#include "session/local_datasets.h"
#include "session/session.h"

namespace {

// A set argument: an array of member values (1, 2, 4, ...) or their bits.
template <class S>
S SetOf(const Variant& Value) {
  // The caller picks S to match the set type its script declaration names, as AddIndex does with
  // TIndexOptions. A member's value is its bit there, so [1, 4] means the first and the third
  // member.
  return S::FromBits(SetBitsOf(Value));
}

// WhatSave: every array element 0..3 adds the update status of that
// ordinal; other values, and a value that is no array, add nothing.
TUpdateStatusSet UpdateStatusSetOf(const Variant& WhatSave) {
  TUpdateStatusSet result;
  // The argument may be a reference to a script variable, so it is resolved before the array test
  // looks at it.
  const Variant v = VarDeref(WhatSave);
  if (!VarIsArray(v)) return result;
  // The bounds come from the array itself, so an array that does not start at 0 works, and an
  // empty one runs the loop zero times. Elements are ordinals here, not bits as in SetOf: [1, 2,
  // 7] gives usModified and usInserted, and 7 is dropped.
  for (int32_t i = VarArrayLowBound(v, 1); i <= VarArrayHighBound(v, 1); ++i) {
    const Variant e = VarArrayGet(v, {i});
    // Text and null elements are passed over here, before AsInt64 would have to convert them.
    if (!VarIsNumeric(e)) continue;
    // The range is tested on the 64-bit number, so a huge value cannot be cut down to a valid
    // ordinal before the cast to the enum.
    const int64_t n = e.AsInt64();
    if (n >= usUnmodified && n <= usDeleted) result.Include(static_cast<TUpdateStatus>(n));
  }
  return result;
}

// Takes the dataset off its index while a script works on it. Calls nest through IndexLock.Count,
// which lives in the dataset: the outermost call saves and clears the index, inner ones just
// count. Two locks need two unlocks, with the count going 1, 2, 1, 0.
void LockIndex(TClientDataSet& D) {
  if (D.IndexLock.Count == 0) {
    // Both names are saved before either setter runs, so clearing one cannot change what is kept
    // of the other.
    D.IndexLock.IndexName = D.IndexName();
    D.IndexLock.IndexFieldNames = D.IndexFieldNames();
    D.SetIndexName("");
    D.SetIndexFieldNames("");
  }
  // Nested calls come straight here. Saving again at a count above 0 would overwrite the kept
  // names with the empty ones set by the outer call.
  ++D.IndexLock.Count;
}

// The counterpart of LockIndex. The saved names go back when the count returns to 0, so an inner
// unlock leaves the index off.
void UnlockIndex(TClientDataSet& D) {
  if (D.IndexLock.Count <= 0) return;  // nothing locked: nothing to give back
  // The decrement belongs to the test: from 2 it gives 1 and nothing is restored, from 1 it gives
  // 0 and the names go back.
  if (--D.IndexLock.Count == 0) {
    D.SetIndexName(D.IndexLock.IndexName);
    D.SetIndexFieldNames(D.IndexLock.IndexFieldNames);
  }
}

// Turns a script's ordinal into the enum and raises ERangeError outside the bounds, since a cast
// alone would let a stray number through. The bounds are the first and last names registered for
// TLogEventType, so the C++ enum and that list must keep the same order.
TLogEventType LogEventTypeOf(int32_t Ordinal) {
  if (Ordinal < evtInformation || Ordinal > evtSuccess) throw ERangeError("Range check error");
  return static_cast<TLogEventType>(Ordinal);
}

// The same check for LoadFromDBF. It runs while the arguments are being evaluated, so a bad mode
// raises before the dataset's method is entered.
TLoadMode LoadModeOf(int32_t Ordinal) {
  if (Ordinal < lmAppend || Ordinal > lmCopyStructure) throw ERangeError("Range check error");
  return static_cast<TLoadMode>(Ordinal);
}

// The same check for SaveToFile: a format outside dfBinary to dfXMLUTF8 raises before the dataset
// is asked to write.
TDataPacketFormat PacketFormatOf(int32_t Ordinal) {
  if (Ordinal < dfBinary || Ordinal > dfXMLUTF8) throw ERangeError("Range check error");
  return static_cast<TDataPacketFormat>(Ordinal);
}

// The log's five methods: Write with the type first, the others by kind.
void RegisterLog(TJ3Binding& B) {
  // Error, Info, Warning and Success share this parameter list, so their texts sit at indexes 0 to
  // 2. In Write the event type takes index 0 and the texts move up to 1 to 3.
  const std::string texts = "(const Message, Source: string; const Description: string = '')";
  // Builds a handler for one fixed event type. Type is captured by value because the handler runs
  // long after this function has returned.
  auto write = [](TLogEventType Type) {
    return [Type](const TJ3Call& c) { c.Self<TJ3Log>().Write(Type, c.Str(0), c.Str(1), c.Str(2)); };
  };
  B.Class(TJ3Log::StaticClass(), "TComponent", "J3")
      .Procedure(
          "procedure Write(EventType: TLogEventType; const Message, Source: string; const Description: string = '')",
          [](const TJ3Call& c) { c.Self<TJ3Log>().Write(LogEventTypeOf(c.Int(0)), c.Str(1), c.Str(2), c.Str(3)); })
      .Procedure("procedure Error" + texts, write(evtError))
      .Procedure("procedure Info" + texts, write(evtInformation))
      .Procedure("procedure Warning" + texts, write(evtWarning))
      .Procedure("procedure Success" + texts, write(evtSuccess));
}

// The session's methods act on the session the script calls them on.
void RegisterSessionMethods(TJ3Binding& B) {
  // Finds the session anew at each call. The lambda captures nothing, so the handlers that copy it
  // keep no reference to a local of this function.
  auto self = [](const TJ3Call& c) -> TJ3Session& { return c.Self<TJ3Session>(); };
  // SetOrg passes a fixed false as second argument, which the script declaration does not offer.
  // GetDocDef gives the script the bare pointer out of a smart pointer, so the script gets no
  // share in the ownership and something else must keep the definition alive.
  B.Class(TJ3Session::StaticClass(), "TComponent")
      .Method("function RunScript(const UnitOIDL, FunctionName: WideString; const Params: Variant): Variant",
              [self](const TJ3Call& c) { return self(c).RunScript(c.Str(0), c.Str(1), c.Var(2)); })
      .Procedure("procedure SetOrg(const OrgId: string)", [self](const TJ3Call& c) { self(c).SetOrg(c.Str(0), false); })
      .Procedure("procedure BeginContext(const OrgId: string)",
                 [self](const TJ3Call& c) { self(c).BeginContext(c.Str(0)); })
      .Procedure("procedure EndContext", [self](const TJ3Call& c) { self(c).EndContext(); })
      .Method("function QORCall(const Path: string; var Params: Variant): Variant",
                 [self](const TJ3Call& c) {
                   // Params is a var parameter: the call works on this local, which may come back
                   // changed.
                   Variant params = c.Var(1);
                   Variant result = self(c).QORCall(c.Str(0), params);
                   // The index must match the position of Params in the declaration. An exception
                   // from QORCall skips this step, so nothing is written back to the script's
                   // variable.
                   c.SetVar(1, params);
                   return result;
                 })
      .Method("function GetResourceText(const Path: string; MustExists: Boolean = False): UnicodeString",
              [self](const TJ3Call& c) { return WideResult(self(c).GetResourceText(c.Str(0), c.Bool(1))); })
      .Method("function InTransaction: Boolean",
              [self](const TJ3Call& c) { return BoolResult(self(c).InTransaction()); })
      .Procedure("procedure BeginTrans", [self](const TJ3Call& c) { self(c).BeginTrans(); })
      .Procedure("procedure Commit", [self](const TJ3Call& c) { self(c).Commit(); })
      .Procedure("procedure Rollback", [self](const TJ3Call& c) { self(c).Rollback(); })
      .Method("function GetDocDef(const OIDLabel: string): TDocDef",
              [self](const TJ3Call& c) { return ObjResult(self(c).GetDocDef(c.Str(0)).get()); });
}

// Registers the members that TCDS also inherits, since RegisterCDS names this class as its parent.
void RegisterClientDataSet(TJ3Binding& B) {
  auto self = [](const TJ3Call& c) -> TClientDataSet& { return c.Self<TClientDataSet>(); };
  // AddIndex exposes three parameters and fills the rest with two empty strings and 0. LockIndex
  // and UnlockIndex go to the counting functions above, so a script must balance them on the same
  // dataset.
  B.Class(TClientDataSet::StaticClass(), "TDataset", "DB")
      .Procedure("procedure SaveToFile(const FileName: string; Format: TDataPacketFormat)",
                 [self](const TJ3Call& c) { self(c).SaveToFile(c.Str(0), PacketFormatOf(c.Int(1))); })
      .Procedure("procedure LoadFromFile(const FileName: string)",
                 [self](const TJ3Call& c) { self(c).LoadFromFile(c.Str(0)); })
      .Procedure("procedure EmptyDataset", [self](const TJ3Call& c) { self(c).EmptyDataSet(); })
      .Procedure(
          "procedure AddIndex(const Name, Fields: string; Options: TIndexOptions)",
          [self](const TJ3Call& c) { self(c).AddIndex(c.Str(0), c.Str(1), SetOf<TIndexOptions>(c.Var(2)), "", "", 0); })
      .Procedure("procedure DeleteIndex(const Name: string)",
                 [self](const TJ3Call& c) { self(c).DeleteIndex(c.Str(0)); })
      .Procedure("procedure LockIndex", [self](const TJ3Call& c) { LockIndex(self(c)); })
      .Procedure("procedure UnlockIndex", [self](const TJ3Call& c) { UnlockIndex(self(c)); })
      .Property(
          "IndexName", "string", [self](const TJ3Call& c) { return StrResult(self(c).IndexName()); },
          [self](const TJ3Call& c) { self(c).SetIndexName(VarToStr(c.Value())); })
      .Property(
          "LogChanges", "Boolean", [self](const TJ3Call& c) { return BoolResult(self(c).LogChanges()); },
          [self](const TJ3Call& c) { self(c).SetLogChanges(c.Value().AsBoolean()); });
}

// Session is captured by the constructor handler alone, which ties new datasets to it; the pointer
// must stay valid as long as scripts can call Create. The other handlers work on the dataset they
// are called on.
void RegisterCDS(TJ3Binding& B, TJ3Session* Session) {
  auto self = [](const TJ3Call& c) -> TCDS& { return c.Self<TCDS>(); };
  // ChangeCount and UpdateStatus are given no setter, so they are read-only to scripts.
  // UpdateStatus comes back as its ordinal.
  B.Class(TCDS::StaticClass(), "TClientDataset", "J3")
      .Constructor("constructor Create(AOwner: TComponent)",
                   [Session](const TJ3Call& c) {
                     // The handler can build nothing but a TCDS, so a different class named by the
                     // script is refused instead of getting an object of the wrong type. A null
                     // ClassType is accepted and means TCDS.
                     if (c.ClassType && c.ClassType != TCDS::StaticClass())
                       throw EInvalidCast("Invalid class typecast");
                     return ObjResult(new TCDS(c.Obj<TComponent>(0), Session));
                   })
      .Procedure(
          "procedure LoadFromQuery(OIDLabel: string; ArrParamNames, ArrParamValues: Variant; ConnectionStr: "
          "string = '')",
          [self](const TJ3Call& c) { self(c).LoadFromQuery(c.Str(0), c.Var(1), c.Var(2), c.Str(3)); })
      .Procedure("procedure LoadFromEntity(OIDLabel: string; OnDate: TDateTime; Filter, Order: string)",
                 [self](const TJ3Call& c) { self(c).LoadFromEntity(c.Str(0), c.Float(1), c.Str(2), c.Str(3)); })
      .Method("function LoadFromDBF(FileName: string; Mode: TLoadMode): Integer",
              [self](const TJ3Call& c) { return IntResult(self(c).LoadFromDBF(c.Str(0), LoadModeOf(c.Int(1)))); })
      .Method("function SaveToDBF(const FileName: string; const Structure: string = ''): Integer",
              [self](const TJ3Call& c) { return IntResult(self(c).SaveToDBF(c.Str(0), c.Str(1))); })
      .Method("function AppendToDBF(const FileName: string; const Structure: string = ''): Integer",
              [self](const TJ3Call& c) { return IntResult(self(c).AppendToDBF(c.Str(0), c.Str(1))); })
      .Method("function SaveToCSV(const Path, ValueSeparator: string): Integer",
              [self](const TJ3Call& c) { return IntResult(self(c).SaveToCSV(c.Str(0), c.Str(1))); })
      .Method(
          "function SaveToQuery(OIDLabel: string; FieldNames: Variant; WhatSave: TSetOfUpdateStatus; "
          "ParamNames, ParamValues: Variant): Integer",
          [self](const TJ3Call& c) {
            // WhatSave is converted from ordinals: [1, 3] asks for usModified and usDeleted, while
            // a plain number 3 is no array and gives the empty set.
            return IntResult(self(c).SaveToQuery(c.Str(0), c.Var(1), UpdateStatusSetOf(c.Var(2)), c.Var(3), c.Var(4)));
          })
      .Method("function CreateStructure(Structure: string): Boolean",
              [self](const TJ3Call& c) { return BoolResult(self(c).CreateStructure(c.Str(0))); })
      .Method(
          "function SaveToTempST(const TempTableName: string; FieldNames: Variant; ReCreate: Boolean; "
          "TagValue: Integer = 0): Integer",
          [self](const TJ3Call& c) { return IntResult(self(c).SaveToTempST(c.Str(0), c.Var(1), c.Bool(2), c.Int(3))); })
      .Method(
          "function SaveToTempST2(const TempTableName, Caption: string; const FieldNames: Variant; Recreate: "
          "Boolean; Tag: Integer; const CFNames, CFTypes, CFSizes, CFValues: Variant): Integer",
          [self](const TJ3Call& c) {
            // The indexes follow the nine declared parameters; the four CF arguments at 5 to 8 are
            // handed on as variants, unchanged.
            return IntResult(self(c).SaveToTempST2(c.Str(0), c.Str(1), c.Var(2), c.Bool(3), c.Int(4), c.Var(5),
                                                   c.Var(6), c.Var(7), c.Var(8)));
          })
      .Procedure("procedure CreateDataset", [self](const TJ3Call& c) { self(c).CreateDataSet(); })
      .Procedure("procedure Sort(const FieldNames: string)",
                 [self](const TJ3Call& c) {
                   // The field index is set and then cleared again, so IndexFieldNames is empty
                   // after Sort, whatever it held before.
                   self(c).SetIndexFieldNames(c.Str(0));
                   self(c).SetIndexFieldNames("");
                 })
      .Property("ChangeCount", "Integer", [self](const TJ3Call& c) { return IntResult(self(c).ChangeCount()); })
      .Property(
          "Data", "Variant", [self](const TJ3Call& c) { return self(c).Data(); },
          [self](const TJ3Call& c) { self(c).SetData(VarDeref(c.Value())); })
      .Property("UpdateStatus", "TUpdateStatus",
                [self](const TJ3Call& c) { return IntResult(static_cast<int32_t>(self(c).UpdateStatus())); })
      .Event("BeforePost", "TDataSetNotifyEvent")
      .Event("AfterPost", "TDataSetNotifyEvent")
      .Event("OnFetch", "TOnFetchEvent");
}

}  // namespace

void TJ3RTTI::RegisterSessionClasses(TJ3Binding& B) {
  // Read once and captured by the handlers below, so they keep using this session even if
  // Session() would later return another.
  TJ3Session* session = Session();
  B.Function("function J3SessionComObject",
             [session](const TJ3Call&) { return Variant(NewSessionComObject(session)); });
  RegisterLog(B);
  // This class and TDocDef are registered without members of their own, which makes their names
  // known. TDocDef comes before the session's methods because GetDocDef declares it as its result.
  B.Class(TJ3ConnectionParams::StaticClass(), "TPersistent");
  B.Class(TDocDef::StaticClass(), "TComponent");
  RegisterSessionMethods(B);
  // Returns the captured session itself, so repeated calls give the same object. It follows
  // RegisterSessionMethods, which introduces the TJ3Session type named here.
  B.Function("function J3Session: TJ3Session", [session](const TJ3Call&) { return ObjResult(session); });
  // The base class goes first, because RegisterCDS refers to it by name as the parent.
  RegisterClientDataSet(B);
  RegisterCDS(B, session);
}
