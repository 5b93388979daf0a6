// The document layer's services to the session: the script host, documents
// stage definitions and the document error; the trigger services are not
// available yet and say so.
#include "documents/document_services_impl.h"

#include "documents/document.h"

#include "documents/script_host.h"
#include "documents/stages.h"
#include "platform/exceptions.h"
#include "script_engine/script_interpreter_statements.h"
#include "script_engine/script_items.h"
#include "script_engine/script_tools.h"
#include "session/document_services.h"
#include "session/script_errors.h"

namespace {

// The session's view of a document it made for itself.
class TJ3DocumentAdapter : public IJ3Document {
 public:
  // Takes over the document, which is destroyed together with the adapter. Pointers obtained
  // through the adapter should not be kept longer than that.
  explicit TJ3DocumentAdapter(std::unique_ptr<TDocument> Doc) : FDoc(std::move(Doc)) {}
  // The key value is turned into text, since TDocument::OpenBy takes its values as a string.
  Integer OpenBy(const std::string& AttrName, const Variant& AttrValues) override {
    return FDoc->OpenBy(AttrName, VarToStr(AttrValues));
  }
  bool IsEmpty() const override { return FDoc->IsEmpty(); }
  Variant A(const std::string& AttrName) const override { return FDoc->A(AttrName); }
  std::string ShortName() const override { return FDoc->ShortName(); }
  std::string DocID() const override { return FDoc->DocID(); }
  std::string DocLabel() const override { return FDoc->DocLabel(); }
  TDataSet* MainDataSet() const override { return FDoc->Data(); }

 private:
  std::unique_ptr<TDocument> FDoc;
};

// The session's interface passes scripts as plain TComponent pointers, so the type is checked at
// run time. A null pointer fails the cast too and raises the same exception.
TfsScript& AsScript(TComponent* Script) {
  auto* s = dynamic_cast<TfsScript*>(Script);
  if (!s) throw Exception("Not a script of the script host");
  return *s;
}

// Holds no fields: the session, the owner and the script come in with each call, so one registered
// instance can serve several sessions.
class TJ3DocumentServices : public IJ3DocumentServices {
 public:
  TComponent* CreateGlobalScript(TComponent* Owner, TJ3Session* Session) override {
    auto* script = new TJ3Script(Owner);
    // The session's global script hangs under the engine's global script.
    script->Session = Session;
    script->Parent = GetGlobalScript();
    return script;
  }
  void AddScriptObject(TComponent* Script, const std::string& Name, TObject* Object) override {
    AsScript(Script).AddObject(Name, Object);
  }
  void AddScriptFunction(TComponent* Script, const std::string& Declaration, TJ3ScriptFunction Function) override {
    AsScript(Script).AddMethod(Declaration,
                               [Function](TObject*, TClassRef, const std::string&, TfsMethodHelper* Caller) {
                                 // Function is captured by value and stays callable after
                                 // AddScriptFunction has returned. The arguments are gathered in
                                 // call order, so a call with 5 and 'x' gives a vector of those
                                 // two values; the instance, class and method name are ignored.
                                 std::vector<Variant> args;
                                 for (Integer i = 0; i < Caller->Count(); ++i) args.push_back(Caller->GetParamValue(i));
                                 return Function(args);
                               });
  }
  Variant RunUnitFunctionParams(TJ3Session* Session, const std::string& UnitOIDLabel,
                                const std::string& FunctionName, const Variant& Params) override {
    // The leading :: reaches the free function; inside the class the plain name means this method.
    // The two trailing null arguments are not offered to the session.
    return ::RunUnitFunctionParams(Session, UnitOIDLabel, FunctionName, Params, nullptr, nullptr);
  }
  TJ3StagesDefBase* CreateStagesDef(TComponent* Owner, TJ3Session* Session) override {
    return new TStagesDef(Owner, Session);
  }
  std::unique_ptr<IJ3Document> CreateDocument(const std::string& OIDLabel, TDateTime OnDate,
                                              TJ3Session* Session) override {
    // The document gets neither an owner component nor a parent document, which leaves the
    // adapter's unique_ptr as the owner that frees it.
    return std::make_unique<TJ3DocumentAdapter>(std::make_unique<TDocument>(nullptr, OIDLabel, OnDate, nullptr, Session));
  }
  // Without the :: this method would call itself without end.
  std::string GetExceptionStackText(const std::exception& E) override { return ::GetExceptionStackText(E); }
  // False means the exception is no EDocException, and Info is then left as it was. The cast looks
  // at the object's real type, so callers must pass the caught exception by reference; a copy made
  // as std::exception would lose the document's details.
  bool GetDocErrorInfo(const std::exception& E, TJ3DocErrorInfo& Info) override {
    const auto* doc = dynamic_cast<const EDocException*>(&E);
    if (!doc) return false;
    Info.ClassCaption = doc->ClassCaption;
    Info.ClassOID = doc->DocOID;
    Info.DocID = doc->DocID;
    Info.DocShortName = doc->ShortName;
    Info.StackText = doc->StackText;
    return true;
  }
};

class TJ3ScriptErrorsReader : public IJ3ScriptErrors {
 public:
  // Works like GetDocErrorInfo, but for EFSError: it reports the class name of the underlying
  // error and its place in the script, and leaves Info alone for other exceptions.
  bool GetScriptErrorInfo(const std::exception& E, TJ3ScriptErrorInfo& Info) override {
    const auto* fs = dynamic_cast<const EFSError*>(&E);
    if (!fs) return false;
    Info.CauseClassName = fs->ExceptionClassName;
    Info.Location = fs->Location;
    return true;
  }
};

}  // namespace

// Registers the two services side by side, one for documents and scripts, the other for reading
// script errors. The shared pointers keep both instances alive for as long as they are held.
void RegisterDocumentLayerServices() {
  RegisterDocumentServices(std::make_shared<TJ3DocumentServices>());
  RegisterScriptErrors(std::make_shared<TJ3ScriptErrorsReader>());
}
