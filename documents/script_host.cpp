/*
 * Runs units as scripts: fetches a unit's text through the session, splices inserted units into
 * it, compiles the result and calls a function in it. Loading goes through LoadUnit,
 * CompileUnitText, ExpandInserts and SetILCode in that order, and a function can be called only
 * after it. The free RunUnit functions do this on a temporary script, while some labels given to
 * RunUnitFunction go to a server procedure instead. Hooks for tracing, errors, asserts and console
 * output are globals shared by the scripts.
 */
#include "documents/script_host.h"

#include "documents/document.h"

#include <algorithm>
#include <memory>

#include "foundation/text_helpers.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "script_engine/script_interpreter_statements.h"
#include "script_engine/script_items.h"
#include "script_engine/script_tools.h"
#include "session/definitions.h"
#include "session/object_names.h"
#include "session/session.h"

// Each hook may stay empty: the callers below test it first, then do nothing or, for errors, fall
// back to the engine's own handling.
TJ3ScriptRunLineHook ScriptRunLineHook;
TJ3ScriptUnitHook ScriptBeforeExecuteHook;
TJ3ScriptUnitHook ScriptAfterExecuteHook;
TJ3ScriptErrorHook ScriptErrorHook;
TJ3ScriptAssertHook ScriptAssertHook;
TJ3ScriptConsoleHook ScriptDebugConsoleHook;
TJ3ScriptConsoleHook ScriptDebugConsoleErrorHook;
TJ3ScriptConsoleHook ScriptDebugConsoleWarningHook;

namespace {

// Deeper insert paths than this are taken for a loop the path check missed.
constexpr size_t kMaxInsertDepth = 32;
const char kInsertStart[] = "<file text=\"";

// Looks the session up at the time of use, so a script may be created first and bound later;
// raises instead of handing back null.
TJ3Session* RequireSession(const TJ3Script& Script) {
  TJ3Session* session = Script.GetSession();
  if (!session) throw Exception("TJ3Script: the script is bound to no session");
  return session;
}

// The text after the XML declaration; the whole text without one.
std::string WithoutXmlDeclaration(const std::string& Text) {
  size_t end = Text.find("?>");
  return end == std::string::npos ? Text : Text.substr(end + 2);
}

void ExpandInsertsOnPath(std::string& Text, const std::function<std::string(const std::string&)>& GetUnitText,
                         std::vector<std::string>& Path) {
  size_t from = 0;
  for (;;) {
    size_t p = Text.find(kInsertStart, from);
    if (p == std::string::npos) return;
    size_t close = Text.find("/>", p);
    if (close == std::string::npos) throw Exception(RU("TfsScriptEh.ProcessUnits: Незакрытая вставка."));
    size_t q1 = Text.find('"', p);
    size_t q2 = Text.find('"', q1 + 1);
    // Without a second quote before the "/>", the name runs up to the "/>".
    std::string name = (q2 == std::string::npos || q2 > close) ? Text.substr(q1 + 1, close - q1 - 1)
                                                               : Text.substr(q1 + 1, q2 - q1 - 1);
    if (!name.empty() && name.front() == '\'') name.erase(0, 1);
    if (!name.empty() && name.back() == '\'') name.pop_back();
    // Path lists only the enclosing units, so inserting one unit twice side by side is allowed,
    // while A inserting B inserting A raises. Names are compared without regard to case.
    bool repeated = std::any_of(Path.begin(), Path.end(),
                                [&](const std::string& n) { return SameText(n, name); });
    if (repeated || Path.size() >= kMaxInsertDepth)
      throw Exception(RU("Юнит \"") + name + RU("\" вставляет сам себя."));
    // An XML declaration may stand only at the start of a document, so it is dropped before the
    // unit is embedded.
    std::string unit = WithoutXmlDeclaration(GetUnitText(name));
    Path.push_back(name);
    ExpandInsertsOnPath(unit, GetUnitText, Path);
    Path.pop_back();
    std::string uses = "<uses unit=\"" + name + "\">" + unit + "</uses>";
    Text.replace(p, close + 2 - p, uses);
    // Continues behind the replacement: its inserts were expanded by the recursive call, and the
    // positions found earlier no longer fit the changed text.
    from = p + uses.size();
  }
}

std::string MessageArg(TfsMethodHelper* Caller) { return VarToStr(Caller->GetParamValue(0)); }

void CallConsoleHook(const TJ3ScriptConsoleHook& Hook, TJ3Script* Script, TfsMethodHelper* Caller) {
  if (!Hook) return;
  // The position comes from the script that RunLineHolder gives, or from this one when it gives
  // none; unit name and form flag are taken from this script in both cases.
  TfsScript* holder = Script->RunLineHolder();
  Hook(Script, MessageArg(Caller), Script->GetUnitName(), Script->GetIsForm(),
       holder ? holder->LastSourcePos() : Script->LastSourcePos());
}

// Frees the one-call script in every case.
std::unique_ptr<TJ3Script> OneCallScript(TJ3Session* Session, TObject* ContextDoc, TObject* ContextView) {
  auto script = std::make_unique<TJ3Script>(nullptr);
  script->SetSession(Session);
  script->SetContext(ContextDoc, ContextView, nullptr);
  return script;
}

}  // namespace

// The path starts empty because the name of the outer text is not known here. A unit that inserts
// itself is therefore fetched once more and raises one level down.
void ExpandInserts(std::string& Text, const std::function<std::string(const std::string&)>& GetUnitText) {
  std::vector<std::string> path;
  ExpandInsertsOnPath(Text, GetUnitText, path);
}

TJ3Script::TJ3Script(TComponent* AOwner) : TfsScript(AOwner) {
  // Used units come from the server already in intermediate form: no inserts.
  OnGetUnit = [this](TfsScript*, const std::string& UnitName, std::string& UnitText, bool& ThisIsILCode) {
    UnitText = RequireSession(*this)->GetUnitText(UnitName);
    ThisIsILCode = true;
  };
  // The hook is tested when the event fires, not here, so one installed after the script was made
  // still takes effect.
  OnRunLine = [this](TfsScript*, const std::string& UnitName, const std::string& SourcePos, bool AIsForm,
                     TfsStatement* Stmt) {
    if (ScriptRunLineHook) ScriptRunLineHook(this, UnitName, SourcePos, AIsForm, Stmt);
  };
  OnBeforeExecute = [this](TfsScript*, const std::string& UnitName, bool AIsForm) {
    if (ScriptBeforeExecuteHook) ScriptBeforeExecuteHook(this, UnitName, AIsForm);
  };
  OnAfterExecute = [this](TfsScript*, const std::string& UnitName, bool AIsForm) {
    if (ScriptAfterExecuteHook) ScriptAfterExecuteHook(this, UnitName, AIsForm);
  };
  Application = new TComponent(this);
  // A default until SetSession puts the session's global script in its place.
  Parent = GetGlobalScript();
  AddObject("Application", Application, true);
  const std::pair<const char*, const TJ3ScriptConsoleHook*> consoles[] = {
      {"DebugConsole", &ScriptDebugConsoleHook},
      {"DebugConsoleError", &ScriptDebugConsoleErrorHook},
      {"DebugConsoleWarning", &ScriptDebugConsoleWarningHook}};
  for (const auto& console : consoles) {
    // The handler keeps the address of the global hook, not a copy, so it sees later assignments;
    // the address also outlives the local table.
    const TJ3ScriptConsoleHook* hook = console.second;
    AddMethod(
        std::string("procedure ") + console.first + "(const Message: string)",
        [this, hook](TObject*, TClassRef, const std::string&, TfsMethodHelper* c) {
          CallConsoleHook(*hook, this, c);
          return Variant();
        },
        "Debug");
  }
  AddMethod(
      "procedure Assert(Condition: Boolean; const Message: string)",
      [this](TObject*, TClassRef, const std::string&, TfsMethodHelper* c) {
        // A failed condition only reports to the hook; the handler itself raises nothing, and
        // without a hook the call has no effect.
        if (ScriptAssertHook && !c->GetParamValue(0).AsBoolean()) ScriptAssertHook(this, VarToStr(c->GetParamValue(1)));
        return Variant();
      },
      "Debug");
}

TJ3Script::~TJ3Script() {
  // Components the script made under Application go before the items.
  delete Application;
  Application = nullptr;
}

// Binds the script to a session and moves it below that session's global script, replacing
// whatever Parent was set before. A caller that wants another parent must set it afterwards, as
// the script chain does.
void TJ3Script::SetSession(TJ3Session* ASession) {
  Session = ASession;
  TfsScript* global = ASession ? dynamic_cast<TfsScript*>(ASession->GlobalScript()) : nullptr;
  // The session's global script may be this very script; making it its own parent would turn walks
  // up the Parent chain into endless loops.
  Parent = (global && global != this) ? global : GetGlobalScript();
}

// The script's own session wins. Otherwise the nearest TJ3Script up the Parent chain answers, and
// it searches further up in the same way; plain TfsScript parents are passed over. Null when none
// is bound.
TJ3Session* TJ3Script::GetSession() const {
  if (Session) return Session;
  for (TfsScript* p = Parent; p; p = p->Parent)
    if (auto* s = dynamic_cast<TJ3Script*>(p)) return s->GetSession();
  return nullptr;
}

void TJ3Script::SetContext(TObject* ContextDoc, TObject* ContextView, TObject* ContextEMF) {
  AddConst("ContextDoc", "TDocument", ObjectToVariant(ContextDoc));
  AddConst("ContextView", "TViewEh", ObjectToVariant(ContextView));
  AddConst("ContextEMF", "TfrEMFPages", ObjectToVariant(ContextEMF));
  // Declared as nil although no object is passed in, so that units naming these two constants
  // still find them.
  AddConst("ContextRequest", "TQORRequest", ObjectToVariant(nullptr));
  AddConst("ContextResponse", "TQORResponse", ObjectToVariant(nullptr));
}

// Fetches the unit's definition and compiles it into this script. OID, Label and the unit info are
// set before compiling, so after a compile error they already describe the unit that failed.
void TJ3Script::LoadUnit(const std::string& OIDLabel) {
  std::shared_ptr<TUnitDef> def = RequireSession(*this)->GetUnitDef(OIDLabel);
  OID = def->OID;
  Label = def->Label;
  // OID 42, label Orders and version 3 give "u:42(Orders)v3".
  SetUnitInfo("u:" + OID + "(" + Label + ")v" + def->Version);
  CompileUnitText(def->Text);
  IsForm = false;
}

void TJ3Script::ExpandInserts(std::string& Text) {
  ::ExpandInserts(Text, [this](const std::string& Name) { return RequireSession(*this)->GetUnitText(Name); });
}

void TJ3Script::CompileUnitText(const std::string& Text) {
  // Inserts are expanded in place, so this works on a copy and leaves the caller's text unchanged.
  std::string text = Text;
  ExpandInserts(text);
  TStringStream stream(std::move(text));
  if (!SetILCode(&stream)) throw Exception(GetCompileErrorText());
}

// Position "12:5" with message "X" gives "Pos(12:5) X"; when the error lies in unit Utils, "Utils:
// Pos(12:5) X".
std::string TJ3Script::GetCompileErrorText() const {
  std::string located = "Pos(" + ErrorPos + ") " + ErrorMsg;
  return ErrorUnit.empty() ? located : ErrorUnit + ": " + located;
}

// Loads and compiles the unit again on each call, even when the same unit was loaded before; the
// empty Variant stands for no arguments.
Variant TJ3Script::RunMain(const std::string& OIDLabel) {
  LoadUnit(OIDLabel);
  return CallFunction("main", Variant());
}

Variant TJ3Script::RunMainParams(const std::string& OIDLabel, const Variant& Params) {
  LoadUnit(OIDLabel);
  return CallFunction("main", Params);
}

Variant TJ3Script::RunFunctionParams(const std::string& OIDLabel, const std::string& FunctionName,
                                     const Variant& Params) {
  LoadUnit(OIDLabel);
  return CallFunction(FunctionName, Params);
}

Variant TJ3Script::RunFunction(const std::string& OIDLabel, const std::string& FunctionName,
                               const std::vector<Variant>& Values) {
  LoadUnit(OIDLabel);
  return CallLoadedFunction(OIDLabel, FunctionName, Values);
}

// Calls a function of the unit loaded before, fitting the values to its declared parameters.
// OIDLabel serves only the error text; it loads nothing.
Variant TJ3Script::CallLoadedFunction(const std::string& OIDLabel, const std::string& FunctionName,
                                      const std::vector<Variant>& Values) {
  auto* proc = dynamic_cast<TfsProcVariable*>(FindLocal(FunctionName));
  if (!proc)
    throw Exception(RU("Функция \"") + FunctionName + RU("\" в модуле \"") + OIDLabel + RU("\" не найдена!"));
  Integer n = proc->Count();
  if (n < 1) return CallFunction(FunctionName, Variant());
  // The array is sized by the declaration, not by Values. With three parameters and two values,
  // element 2 stays empty; with five values, the last two are ignored.
  Variant params = VarArrayCreate({0, n - 1}, varVariant);
  for (Integer i = 0; i < n && i < static_cast<Integer>(Values.size()); ++i) VarArrayPut(params, Values[i], {i});
  return CallFunction(FunctionName, params);
}

bool TJ3Script::DoError(const Exception& Error, const std::string& UnitName, const std::string& SourcePos,
                        bool AIsForm, TfsStatement* ActiveStmt, TStrings* ErrorStack) {
  // An installed hook replaces the engine's handling altogether, and its answer is returned as it
  // is.
  if (ScriptErrorHook) return ScriptErrorHook(this, Error, UnitName, SourcePos, AIsForm, ActiveStmt, ErrorStack);
  return TfsScript::DoError(Error, UnitName, SourcePos, AIsForm, ActiveStmt, ErrorStack);
}

// With a session the result is the session's whole error report, not a bare position; the engine's
// position is used only when no session is found.
std::string TJ3Script::GetSourcePos(const Exception& Error) {
  TJ3Session* session = GetSession();
  if (!session) return TfsScript::GetSourcePos(Error);
  std::string report;
  session->BuildErrorReport(Error, report);
  return report;
}

// The temporary script lives until the end of the full expression, so it is freed after the result
// has been made, and also when the run raises.
Variant RunUnit(TJ3Session* Session, const std::string& OIDLabel, TObject* ContextDoc, TObject* ContextView) {
  return OneCallScript(Session, ContextDoc, ContextView)->RunMain(OIDLabel);
}

Variant RunUnitParams(TJ3Session* Session, const std::string& OIDLabel, const Variant& AParams,
                      TObject* ContextDoc, TObject* ContextView) {
  return OneCallScript(Session, ContextDoc, ContextView)->RunMainParams(OIDLabel, AParams);
}

Variant RunUnitFunctionParams(TJ3Session* Session, const std::string& OIDLabel, const std::string& FunctionName,
                              const Variant& AParams, TObject* ContextDoc, TObject* ContextView) {
  return OneCallScript(Session, ContextDoc, ContextView)->RunFunctionParams(OIDLabel, FunctionName, AParams);
}

// Picks between a server procedure and a script unit by the label. A system object name tries the
// server first and falls through to the unit when no procedure is found. The listed pseudo labels
// never reach a unit: "#-20003", for example, calls ss_compare_mversion. FunctionName matters only
// for a unit.
Variant RunUnitFunction(TJ3Session* Session, const std::string& OIDLabel, const std::string& FunctionName,
                        const std::vector<Variant>& Values, TObject* ContextDoc, TObject* ContextView) {
  Variant result;
  const auto count = static_cast<Integer>(Values.size());
  if (IsSystemObjectName(OIDLabel)) {
    bool found = false;
    Session->TryCallServerProcedure(OIDLabel, result, Values, found, ContextDoc, count);
    if (found) return result;
  } else {
    static const std::pair<const char*, const char*> kPseudo[] = {{"#-20002", "ss_save_version_2_xco"},
                                                                  {"#-20003", "ss_compare_mversion"},
                                                                  {"#-20004", "ss_compare_version"}};
    for (const auto& [oid, proc] : kPseudo) {
      if (OIDLabel != oid) continue;
      // An unregistered procedure leaves the result empty.
      bool found = false;
      Session->TryCallServerProcedure(proc, result, Values, found, ContextDoc, count);
      return result;
    }
  }
  return OneCallScript(Session, ContextDoc, ContextView)->RunFunction(OIDLabel, FunctionName, Values);
}

// Evaluates a text on a temporary script that gets the session but no SetContext call, so the
// Context constants are not added to it.
Variant Evaluate(TJ3Session* Session, const std::string& ScriptText) {
  auto script = std::make_unique<TJ3Script>(nullptr);
  script->SetSession(Session);
  std::string unit, pos, msg;
  Variant value = script->Evaluate(ScriptText, unit, pos, msg);
  // The engine reports failure through pos rather than by raising: a non-empty position means an
  // error, and value is then discarded.
  if (!pos.empty()) throw Exception(msg);
  return value;
}

// Returns the stack text kept in the exception itself. A blank text counts as none, and other
// exception types give an empty string, so callers must allow for an empty result.
std::string GetExceptionStackText(const std::exception& E) {
  if (const auto* fs = dynamic_cast<const EFSError*>(&E))
    if (!IsEmptyOrSpaces(fs->StackText)) return fs->StackText;
  if (const auto* doc = dynamic_cast<const EDocException*>(&E))
    if (!IsEmptyOrSpaces(doc->StackText)) return doc->StackText;
  return {};
}
