/*
 * Publishes the document class, its enums and the document-related global routines to one
 * session's script. Register runs the inherited registration, wraps the session's script in a
 * TJ3Binding and then adds the class and the globals through it. Each entry pairs a Pascal
 * declaration with a handler that reads its arguments from a TJ3Call by position, so the order of
 * parameters in the text and the indexes in the handler must change together. Member handlers find
 * their document through Doc, while the constructor and the globals have none and work with the
 * captured session. RegisterDocumentRTTI decides when this registration runs: ahead of the other
 * listed registrators.
 */
#include "documents/document_script_binding.h"

#include <algorithm>

#include "documents/document.h"
#include "documents/document_templates.h"
#include "documents/script_binding.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/string_list.h"
#include "platform/variant_array.h"
#include "session/session.h"

// Reads the array from its own low bound to its high bound, so elements 1..3 come out as 0..2 in
// the same order. An array with no elements skips the loop. Only dimension 1 is walked, and an
// element that is itself an array keeps its bounds.
Variant ZeroBasedCopy(const Variant& Params) {
  const Variant v = VarDeref(Params);
  if (!VarIsArray(v)) return Variant();
  const int32_t low = VarArrayLowBound(v, 1), high = VarArrayHighBound(v, 1);
  std::vector<Variant> values;
  for (int32_t i = low; i <= high; ++i) values.push_back(VarArrayGet(v, {i}));
  return VarArrayOf(values);
}

// Rebuilds two levels and no more: the outer array and each row in it. An outer array 1..2 whose
// rows run 1..3 becomes 0..1 with rows 0..2, but an array inside a row keeps its bounds.
Variant ZeroBasedArrayOfArrays(const Variant& AttArray) {
  const Variant v = VarDeref(AttArray);
  if (!VarIsArray(v)) return v;
  std::vector<Variant> rows;
  for (int32_t i = VarArrayLowBound(v, 1); i <= VarArrayHighBound(v, 1); ++i) {
    // The element is dereferenced before the test, so a row held by reference is rebuilt too. An
    // element that is no array stays in its place as a plain value, which keeps the positions of
    // the others.
    const Variant e = VarDeref(VarArrayGet(v, {i}));
    rows.push_back(VarIsArray(e) ? ZeroBasedCopy(e) : e);
  }
  return VarArrayOf(rows);
}

namespace {

TDocument& Doc(const TJ3Call& c) { return c.Self<TDocument>(); }
// The answer of a handler that has no value to give, such as the write branch of an indexed
// property.
Variant None() { return Variant(); }

void RegisterDocumentClass(TJ3Binding& B, TJ3Session* Session) {
  TJ3ClassBinding cls = B.Class(TDocument::StaticClass(), "TComponent", "J3");
  cls.Constructor("constructor Create(AOwner:TComponent;OIDlabel:string;onDate:TDateTime;Parent:TDocument)",
                  [Session](const TJ3Call& c) {
                    // Indexes 0 to 3 follow the declaration; the session comes last from the
                    // capture, since the script does not pass one. The capture is a plain pointer,
                    // so these handlers may run only while that session lives.
                    return ObjResult(
                        new TDocument(c.Obj<TComponent>(0), c.Str(1), c.Float(2), c.Obj<TDocument>(3), Session));
                  })
      .Property("DocLabel", "String", [](const TJ3Call& c) { return StrResult(Doc(c).DocLabel()); })
      .Property("DocOID", "String", [](const TJ3Call& c) { return StrResult(Doc(c).DocOID()); })
      .Property("DocID", "String", [](const TJ3Call& c) { return StrResult(Doc(c).DocID()); })
      .Property("DocFlowOID", "String", [](const TJ3Call& c) { return StrResult(Doc(c).DocFlowOID()); })
      .Property("OwnerDoc", "TDocument", [](const TJ3Call& c) { return ObjResult(Doc(c).OwnerDoc()); })
      .Property("DocsInSessionCount", "integer",
                [](const TJ3Call& c) { return IntResult(Doc(c).DocsInSessionCount()); })
      .Property("DocARC", "String", [](const TJ3Call& c) { return StrResult(Doc(c).DocARC()); })
      .Property("ClassARC", "String", [](const TJ3Call& c) { return StrResult(Doc(c).ClassARC()); })
      .Property("XField", "TField", [](const TJ3Call& c) { return ObjResult(Doc(c).XField); });

  // Operations that take attribute arrays or parameters get rebuilt arrays here; the rest get
  // their arguments as given. Save goes through SaveCore with InMethodSave false: outside editing
  // it answers False at once, and while the document is inside a method it still posts the pending
  // edit and fires deOnBeforeSave, but then answers False before anything is sent to the server.
  cls.Procedure("procedure AddNew(Parent:TDocument)", [](const TJ3Call& c) { Doc(c).AddNew(c.Obj<TDocument>(0)); })
      .Method("function OpenByID(const ID:String):integer",
              [](const TJ3Call& c) { return IntResult(Doc(c).OpenByID(c.Str(0))); })
      .Method("function OpenBy(const AttrName,AttrValues:String):integer",
              [](const TJ3Call& c) { return IntResult(Doc(c).OpenBy(c.Str(0), c.Str(1))); })
      .Method("function OpenFromTable(TableWithID:TDataSet;const FieldWithID:String):integer",
              [](const TJ3Call& c) { return IntResult(Doc(c).OpenFromTable(c.Obj<TDataSet>(0), c.Str(1))); })
      .Method("function OpenByParent(const ParentOID,ParentID,ParentFlowOID:string):integer",
              [](const TJ3Call& c) { return IntResult(Doc(c).OpenByParent(c.Str(0), c.Str(1), c.Str(2))); })
      .Method("function OpenByAttrs(const AttArray:variant):integer",
              [](const TJ3Call& c) { return IntResult(Doc(c).OpenByAttrs(ZeroBasedArrayOfArrays(c.Var(0)))); })
      // Scripts never edit visually, and a lock held by another user is no error.
      .Procedure("procedure Edit", [](const TJ3Call& c) { Doc(c).Edit(false, false); })
      .Procedure("procedure Delete(OnlyOne: Boolean = False; WithoutState: Boolean = False)",
                 [](const TJ3Call& c) { Doc(c).Delete(c.Bool(0), c.Bool(1), false); })
      .Method("function Date: TDateTime", [](const TJ3Call& c) { return FloatResult(Doc(c).Date()); })
      // A script's save is never the save inside a flow method.
      .Method("function Save: Boolean", [](const TJ3Call& c) { return BoolResult(Doc(c).Save(false)); })
      .Method("function State: Integer", [](const TJ3Call& c) { return IntResult(Doc(c).State()); })
      .Method("function ReadOnly: Boolean", [](const TJ3Call& c) { return BoolResult(Doc(c).ReadOnly()); })
      .Method("function InFlow: Boolean", [](const TJ3Call& c) { return BoolResult(Doc(c).InFlow()); })
      .Method("function IsNew: Boolean", [](const TJ3Call& c) { return BoolResult(Doc(c).IsNew()); })
      .Method("function IsEmpty: Boolean", [](const TJ3Call& c) { return BoolResult(Doc(c).IsEmpty()); })
      .Method("function InEdit: Boolean", [](const TJ3Call& c) { return BoolResult(Doc(c).InEdit()); })
      .Method("function IsVisualEdit: Boolean", [](const TJ3Call& c) { return BoolResult(Doc(c).IsVisualEdit()); })
      .Procedure("procedure SetState(NewState: Integer)", [](const TJ3Call& c) { Doc(c).SetState(c.Int(0)); })
      .Method("function AttrExists(AttrName: string): boolean",
              [](const TJ3Call& c) { return BoolResult(Doc(c).AttrExists(c.Str(0))); })
      .IndexProperty("A", "string", "Variant",
                     [](const TJ3Call& c) {
                       // One handler serves both directions and tells them apart by the call's
                       // name: the property name in capitals plus ".GET" or ".SET". The index is
                       // argument 0, and the value being written comes from Value, not from an
                       // argument.
                       if (c.Name == "A.GET") return Doc(c).A(c.Str(0));
                       if (c.Name == "A.SET") Doc(c).SetA(c.Str(0), c.Value());
                       return None();
                     })
      .IndexProperty("V", "string", "Variant",
                     [](const TJ3Call& c) {
                       // The compared names carry this property's own prefix. If they did not
                       // match it, reads would quietly give Empty and writes would be dropped,
                       // with no error raised.
                       if (c.Name == "V.GET") return Doc(c).V(c.Str(0));
                       if (c.Name == "V.SET") Doc(c).SetV(c.Str(0), c.Value());
                       return None();
                     })
      .Method("function F(AttName: string): TField", [](const TJ3Call& c) { return ObjResult(Doc(c).F(c.Str(0))); })
      .Method("function Table(TablePartName: string): TDataSet",
              [](const TJ3Call& c) { return ObjResult(Doc(c).Table(c.Str(0))); })
      .Method("function DataSource(TablePartName: string): TDataSource",
              [](const TJ3Call& c) { return ObjResult(Doc(c).DataSource(c.Str(0))); })
      .Method(
          "function RunMethod(MethodName: string; Params: Variant; OnlyOne: Boolean = False; Transaction: Boolean = "
          "False): Variant",
          [](const TJ3Call& c) {
            // The script gets Empty from this call whatever the method did; CallFunction below is
            // the one that passes a result back. Params that is no array reaches the document as
            // Empty.
            if (c.Name == "RUNMETHOD") Doc(c).RunMethod(c.Str(0), ZeroBasedCopy(c.Var(1)), c.Bool(2), c.Bool(3));
            return None();
          })
      .Method("function CallFunction(FunctionName: string; Params: Variant): Variant",
              [](const TJ3Call& c) { return Doc(c).CallFunction(c.Str(0), ZeroBasedCopy(c.Var(1))); })
      .Method("procedure SendMessage2Form(Param1,Param2:integer)", nullptr)
      .Procedure("procedure ForceCalcFields(aDS: TDataSet)",
                 [](const TJ3Call& c) { Doc(c).ForceCalcFields(c.Obj<TDataSet>(0)); });
  // Registered before Aggregate, whose declaration names this type. The handler hands the mode on
  // as an integer, so the order of the names here has to agree with the numbering
  // TDocument::Aggregate works with.
  B.Enum("TDocAggMode", "dagSum,dagAvg,dagMin,dagMax");
  cls.Method("function Aggregate(Mode:TDocAggMode;AttrName,Link:string):double",
             [](const TJ3Call& c) { return FloatResult(Doc(c).Aggregate(c.Int(0), c.Str(1), c.Str(2))); })
      .Method("function FindOrCreateChild(const AOIDlabel: string;AonDate: TDateTime; ParentDoc: TDocument): TDocument",
              [](const TJ3Call& c) {
                return ObjResult(Doc(c).FindOrCreateChild(c.Str(0), c.Float(1), c.Obj<TDocument>(2)));
              })
      .Procedure("procedure Refresh", [](const TJ3Call& c) { Doc(c).Refresh(); })
      .Method(
          "function GetSaveLog(Lines: TStrings; Errors: Boolean = True; Warnings: Boolean = True; Other: Boolean = "
          "True): Boolean",
          [](const TJ3Call& c) {
            // The answer tells whether the log holds an "#E" line, even when Errors is False and
            // such lines are left out. With a log of "#E a", "#W b" and "c" and Errors False,
            // Lines receives "#W b" and "c" and the answer is True. An empty log answers False
            // without clearing Lines, so older content stays there. A nil Lines is allowed when
            // only the answer matters.
            return BoolResult(Doc(c).GetSaveLog(c.Obj<TStrings>(0), c.Bool(1), c.Bool(2), c.Bool(3)));
          })
      // Reading an option answers nothing; writing one switches the server's option.
      .IndexProperty("Options", "String", "Variant",
                     [](const TJ3Call& c) {
                       if (c.Name == "OPTIONS.SET") Doc(c).SetOptions(c.Str(0), c.Value());
                       return None();
                     })
      .Procedure("procedure CopyFromDocByID(const aIDs:string);",
                 [](const TJ3Call& c) { Doc(c).CopyFromDocByID(c.Str(0)); })
      .Procedure("procedure CopyFromDocBy(const AttrName, AttrValues:string);",
                 [](const TJ3Call& c) { Doc(c).CopyFromDocBy(c.Str(0), c.Str(1)); })
      .Procedure("procedure CopyDataFrom(SourceDoc:TDocument);",
                 [](const TJ3Call& c) { Doc(c).CopyDataFrom(c.Obj<TDocument>(0)); })
      .Procedure("procedure SetSaveHistoryDateField(const aEntName,aFieldName:string)",
                 [](const TJ3Call& c) { Doc(c).SetSaveHistoryDateField(c.Str(0), c.Str(1)); })
      .Method("function GetFilesDatasource(const Category: string = ''): TDataSource",
              [](const TJ3Call& c) { return ObjResult(Doc(c).GetFilesDatasource(c.Str(0))); })
      .Procedure("procedure AttachFile(const FileName: string; const Category: string = '')",
                 [](const TJ3Call& c) { Doc(c).AttachFile(c.Str(0), c.Str(1)); })
      .Procedure(
          "procedure DetachFile(DataSource: TDataSource; const Path: string; const FileName: string = ''; "
          "Overwrite: Boolean = True)",
          [](const TJ3Call& c) { Doc(c).DetachFile(c.Obj<TDataSource>(0), c.Str(1), c.Str(2), c.Bool(3)); })
      .Method("function GetXDocument(const AttrName: string): TDocument",
              [](const TJ3Call& c) {
                // Dereferenced first, so that a reference to a Null is seen as Null as well. A
                // Null name then becomes an empty string here and does not depend on how VarToStr
                // treats it.
                const Variant name = VarDeref(c.Var(0));
                return ObjResult(Doc(c).GetXDocument(VarIsNull(name) ? std::string() : VarToStr(name)));
              })
      .Procedure("procedure AddToSaveLog(const aMessage:string)",
                 [](const TJ3Call& c) { Doc(c).AddToSaveLog(c.Str(0)); });
}

void RegisterGlobals(TJ3Binding& B, TJ3Session* Session) {
  B.EnumSet("TGetDocAFlags", "gdaSilentMode,gdaCheckRigth,gdaWithDeleted");
  B.Function(
      "function GetDocumentAt(const aDocOIDLabel,aRetAttrs,aKeyAttr:string;const aKeyValue:variant;aDate:TDateTime;"
      "aFlags:TGetDocAFlags):variant",
      [Session](const TJ3Call& c) {
        // The key value goes through as the script gave it, without a 0-based rebuild. The flags
        // arrive as a script set and are turned into a bit mask before the call.
        return GetDocumentAt(*Session, c.Str(0), c.Str(1), c.Str(2), c.Var(3), c.Float(4),
                             static_cast<Integer>(SetBitsOf(c.Var(5))));
      },
      "ctDict");
  B.Procedure("procedure CreateDocByTemplate(const aTemplateOIDLabel:string;ContextDoc:TDocument)",
              [Session](const TJ3Call& c) { CreateDocByTemplate(*Session, c.Str(0), c.Obj<TDocument>(1)); },
              "ctDict");
  // The script's order is label, date, application, while the C++ function takes the application
  // before the date; hence the indexes 0, 2, 1.
  B.Procedure(
      "procedure CreateDocByTemplate2(const aTemplateOIDLabel:string; aDate:TDatetime; aApplication:TComponent)",
      [Session](const TJ3Call& c) { CreateDocByTemplate2(*Session, c.Str(0), c.Obj<TComponent>(2), c.Float(1)); },
      "ctDict");
}

}  // namespace

// The inherited registration comes first. The class precedes the globals because
// CreateDocByTemplate names TDocument in its declaration. The binding object lives only for this
// call, so handlers capture the session and never the binding.
void TJ3DocumentRTTI::Register() {
  TJ3SessionRTTIRegistrator::Register();
  TJ3Binding b(*ScriptOf(Session()));
  RegisterDocumentClass(b, Session());
  RegisterGlobals(b, Session());
}

// Repeated calls are harmless: once this class is at the front, the function returns without
// touching the list. Otherwise a list of X, this class, Y becomes this class, X, Y.
void RegisterDocumentRTTI() {
  const auto& list = SessionRTTIRegistrators();
  if (!list.empty() && list.front().Class == TJ3DocumentRTTI::StaticClass()) return;
  // Anything listed before the documents' start-up moves behind it.
  std::vector<TJ3SessionRTTIRegistratorClass> later(list.begin(), list.end());
  // Drops an entry of this class that stood further back, which would otherwise be listed twice.
  // The others keep their relative order.
  later.erase(std::remove_if(later.begin(), later.end(),
                             [](const auto& r) { return r.Class == TJ3DocumentRTTI::StaticClass(); }),
              later.end());
  // The copy above must be complete before this call, because the entries put back below come from
  // it alone.
  ClearSessionRTTI();
  RegisterSessionRTTI<TJ3DocumentRTTI>();
  for (const auto& r : later) RegisterSessionRTTI(r);
}
