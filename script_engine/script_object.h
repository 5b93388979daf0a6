#pragma once
// TfsScript: one program together with the table of every name it can see.
// A host registers its types, classes, records, enumerations, constants,
// variables, objects and routines, loads a program and calls its routines
// by name. Script objects form a chain through Parent: a name a script does
// not hold is looked up in its parent, and so on up to the process-wide
// global script (GetGlobalScript), which holds the base types and the
// language's constants. Scripts run on the caller's thread; no locks.
//
// Ownership: the script owns its items (the item table) and frees them in
// Clear and with itself; registration stamps CurrentOwner on every item it
// creates, so a module can take its items back (RemoveOwnerItems). Parent,
// the events and the host's objects are not owned.
//
// Rules chosen here (tested in tests/script_object_test.cpp):
//   | case                                    | behaviour                                     |
//   | second item of a name in one script     | EStringListError "String list does not allow  |
//   |                                         | duplicates" (the item is not taken)           |
//   | GetGlobalScript after EndScriptEngine   | nil until StartScriptEngine runs again        |
//   | AddObject of nil                        | the constant 0 of type "TObject"              |
//   | GetSourcePos of a script with a parent  | the parent's (a host's override is reached    |
//   |                                         | from its routines' local scopes)              |
//   | LastSourcePos once the statement it     | the same text: a statement being freed leaves |
//   | came from is freed                      | it to the script (tests/script_interpreter_   |
//   |                                         | statements_test.cpp)                          |
//   | OnRunLine set to a nil function pointer | empty, as a std::function made of it is       |
//   | or an empty std::function               |                                               |
//   | OnRunLine set or cleared by its handler | the old handler is freed by the assignment;   |
//   | while that handler runs                 | its call goes on (it must not read what it    |
//   |                                         | captured afterwards), the next report goes to |
//   |                                         | the new one (tests/script_interpreter_        |
//   |                                         | statements_test.cpp)                          |
// Compile (tested in tests/script_compile_test.cpp):
//   | "BEGIN" before the last "END." line of  | only when the text fails as written: it is    |
//   | a PascalScript text                     | translated again with "BEGIN" put in, and     |
//   |                                         | that counts only when it compiles (a text     |
//   |                                         | with no main block); a text that has one is   |
//   |                                         | taken as written and keeps its own error      |
//   | a line BasicScript or JScript does not  | "Statement expected" at that line, not the    |
//   | understand                              | silent end of the program                     |
//   | a failed translation with no message    | "Syntax error"                                |
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/component.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "script_engine/script_items.h"

class TfsStatement;  // the interpreter's statements
class TfsXMLDocument;
class TStream;

// One running routine call; what it shows is read from the routine itself.
class TfsCallFrame : public TObject {
  ZARVO_CLASS(TfsCallFrame, TObject)
  TfsCallFrame* Next = nullptr;   // the next older frame
  TfsCallFrame* Newer = nullptr;  // the frame made above this one (reused by the next push there)
  TfsProcVariable* Routine = nullptr;
  const std::string& UnitName() const { return Routine->UnitName; }
  const std::string& SourcePos() const { return Routine->SourcePos; }
  bool IsForm() const { return Routine->IsForm; }

 private:
  friend class TfsCallStack;
  Integer FDepth = 0;  // the stack's count with this frame on top (its place in the chain never changes)
};

// The routine calls running under the script that carries OnRunLine, newest
// on top; empty when none runs.
class TfsCallStack : public TObject {
  ZARVO_CLASS(TfsCallStack, TObject)
  TfsCallStack() = default;
  ~TfsCallStack() override;
  TfsCallStack(const TfsCallStack&) = delete;
  TfsCallStack& operator=(const TfsCallStack&) = delete;
  // The frames made stay in one chain, oldest first: a frame's Next never
  // changes, and a push reuses the frame made above the top before.
  // The count is the top frame's place in the chain.
  void Push(TfsProcVariable* Routine) {
    TfsCallFrame* frame = FTop ? FTop->Newer : FBottom;
    if (!frame) {
      frame = AddFrame();
      frame->FDepth = Count() + 1;
    }
    frame->Routine = Routine;
    FTop = frame;
  }
  void Pop() {
    TfsCallFrame* frame = FTop;
    if (!frame) return;
    FTop = frame->Next;
  }
  Integer Count() const { return FTop ? FTop->FDepth : 0; }
  TfsCallFrame* Top() const { return FTop; }

 private:
  [[gnu::noinline]] TfsCallFrame* AddFrame();  // a fresh frame linked above FTop
  TfsCallFrame* FTop = nullptr;
  TfsCallFrame* FBottom = nullptr;  // the oldest frame made (the chain's start)
};

using TfsGetUnitEvent = std::function<void(TfsScript* Sender, const std::string& UnitName, std::string& UnitText,
                                           bool& ThisIsILCode)>;
// What OnRunLine holds: nothing, or a handler of any callable type taking
// these arguments. Set, copied, moved, cleared, tested and called as a
// std::function of this signature is (calling an empty one raises
// std::bad_function_call); each statement that runs reports through it, so
// the call is one plain function pointer with the handler's place, its
// arguments passed as they are. A handler may set or clear the event while
// it runs (the handler it replaced is freed then, as a std::function's is).
class TfsRunLineEvent {
 public:
  TfsRunLineEvent() noexcept = default;
  TfsRunLineEvent(std::nullptr_t) noexcept {}
  template <class F, class T = std::decay_t<F>,
            class = std::enable_if_t<!std::is_same_v<T, TfsRunLineEvent> &&
                                     std::is_invocable_v<T&, TfsScript*, const std::string&, const std::string&, bool,
                                                         TfsStatement*>>>
  TfsRunLineEvent(F&& Handler) {
    // An empty function, a nil function pointer: an empty event (a
    // function named is never nil).
    using TGiven = std::remove_cvref_t<F>;
    if constexpr (std::is_pointer_v<TGiven> || std::is_member_pointer_v<TGiven> || IsFunction<TGiven>::value)
      if (!Handler) return;
    FTarget = new THandler<T>(std::forward<F>(Handler));
    FCall = &THandler<T>::Call;
  }
  TfsRunLineEvent(const TfsRunLineEvent& Other)
      : FTarget(Other.FTarget ? Other.FTarget->Clone() : nullptr), FCall(Other.FCall) {}
  TfsRunLineEvent(TfsRunLineEvent&& Other) noexcept
      : FTarget(std::exchange(Other.FTarget, nullptr)), FCall(std::exchange(Other.FCall, nullptr)) {}
  // The new handler is in place before the old one is freed.
  TfsRunLineEvent& operator=(TfsRunLineEvent Other) noexcept {
    std::swap(FTarget, Other.FTarget);
    std::swap(FCall, Other.FCall);
    return *this;
  }
  ~TfsRunLineEvent() { delete FTarget; }
  explicit operator bool() const noexcept { return FCall != nullptr; }
  void operator()(TfsScript* Sender, const std::string& UnitName, const std::string& SourcePos, bool IsForm,
                  TfsStatement* ActiveStmt) const {
    if (!FCall) throw std::bad_function_call();
    FCall(FTarget, Sender, UnitName, SourcePos, IsForm, ActiveStmt);
  }

 private:
  friend class TfsStatement;  // reports through FCall, tested once
  template <class T>
  struct IsFunction : std::false_type {};
  template <class R, class... A>
  struct IsFunction<std::function<R(A...)>> : std::true_type {};
  struct THandlerBase {
    virtual ~THandlerBase() = default;
    virtual THandlerBase* Clone() const = 0;
  };
  template <class T>
  struct THandler final : THandlerBase {
    template <class F>
    explicit THandler(F&& AFn) : Fn(std::forward<F>(AFn)) {}
    THandlerBase* Clone() const override { return new THandler(Fn); }
    static void Call(THandlerBase* Self, TfsScript* Sender, const std::string& UnitName, const std::string& SourcePos,
                     bool IsForm, TfsStatement* ActiveStmt) {
      std::invoke(static_cast<THandler*>(Self)->Fn, Sender, UnitName, SourcePos, IsForm, ActiveStmt);
    }
    T Fn;
  };
  THandlerBase* FTarget = nullptr;  // owned
  void (*FCall)(THandlerBase*, TfsScript*, const std::string&, const std::string&, bool, TfsStatement*) = nullptr;
};
using TfsUnitEvent = std::function<void(TfsScript* Sender, const std::string& UnitName, bool IsForm)>;
using TfsErrorEvent = std::function<void(TfsScript* Sender, const Exception& Error, const std::string& UnitName,
                                         const std::string& SourcePos, bool IsForm, TfsStatement* ActiveStmt,
                                         TStrings* ErrorStack, bool& Handled)>;

// One compile error.
class TfsErrorInfo : public TPersistent {
  ZARVO_CLASS(TfsErrorInfo, TPersistent)
  std::string ErrorMessage;
  std::string UnitName;
  Integer Col = 0;
  Integer Line = 0;
};

class TfsScript : public TComponent {
  ZARVO_CLASS(TfsScript, TComponent)
  explicit TfsScript(TComponent* AOwner);
  ~TfsScript() override;

  // ---- item table ----
  // Inserts Item under its name ("___NoName" + counter when nameless) and
  // takes ownership; on the duplicate error the item stays the caller's.
  void Add(TfsCustomVariable* Item);
  void AddOleHelper(TfsCustomVariable* Item);
  Integer ItemCount() const { return FItems.Count(); }
  TfsCustomVariable* Items(Integer Index) const;
  void RemoveItem(TfsCustomVariable* Item);  // not freed
  TfsCustomVariable* FindLocal(const std::string& Name) const;
  TfsCustomVariable* Find(const std::string& Name) const;
  TfsClassVariable* FindClass(const std::string& Name) const;
  TfsRecordVariable* FindRecordType(const std::string& Name) const;
  void Clear();
  void RemoveOwnerItems(TObject* AOwner);

  // ---- registration; "known" means found by Find ----
  void AddType(const std::string& TypeName, TfsVarType BaseType);
  TfsClassVariable* AddClass(TClassRef Class, const std::string& AncestorName, const std::string& Category = "");
  TfsRecordVariable* AddRecordType(const std::string& Name, Integer SizeInBytes, const std::string& Category = "");
  TfsEnumVariable* AddEnum(const std::string& TypeName, const std::string& Names);
  TfsEnumSetVariable* AddEnumSet(const std::string& TypeName, const std::string& Names);
  TfsMethodHelper* AddMethod(const std::string& Syntax, TfsCallMethodEvent Handler, const std::string& Category = "",
                             const std::string& Description = "");
  // A name known already: nil, or with Overwrite the known item with only
  // its value replaced (a constant's too; it stays read-only).
  TfsCustomVariable* AddConst(const std::string& Name, const std::string& TypeName, const Variant& Value,
                              bool Overwrite = false);
  TfsCustomVariable* AddVariable(const std::string& Name, const std::string& TypeName, const Variant& Value,
                                 bool Overwrite = false);
  TfsCustomVariable* AddObject(const std::string& Name, TObject* Object, bool Overwrite = false);
  void SetVariable(const std::string& Name, const Variant& Value);

  // ---- running (the interpreter) ----
  // Runs a routine of this script's own table; Params an array whose index
  // is the parameter position (anything else: no arguments). Null when
  // there is no such routine. The parameters get their former values back.
  Variant CallFunction(const std::string& Name, const Variant& Params);
  // The same with the arguments from index 0; Found tells whether it exists.
  Variant CallFunctionIfExists(const std::string& Name, const Variant& Params, bool& Found);
  // ... and the parameters' final values are copied back into Params.
  Variant CallFunctionIfExistsByRef(const std::string& Name, Variant& Params, bool& Found);
  // The execution bracket: OnBeforeExecute / OnAfterExecute around the
  // outermost call only.
  void EnterExecution();
  void LeaveExecution();
  // Reports a statement to the nearest OnRunLine up the chain.
  void RunLine(const std::string& UnitName, const std::string& SourcePos, bool IsForm, TfsStatement* ActiveStmt);
  // The same to Holder, the RunLineHolder() the caller found.
  void RunLineOn(TfsScript* Holder, const std::string& UnitName, const std::string& SourcePos, bool IsForm,
                 TfsStatement* ActiveStmt);
  // The routine body or the program's top-level statements.
  TfsStatement* MainStatement() const { return FStatement.get(); }
  TfsCallStack* CallStack() const { return &FCallStack; }
  // The innermost running routine scope (the newest call's); kept on the
  // OnRunLine holder, nil when none runs.
  TfsScript* ProgRunning() const {
    TfsCallFrame* top = FCallStack.Top();
    return top ? top->Routine->Prog() : nullptr;
  }
  // The nearest script with OnRunLine; while a routine of this scope runs,
  // the one found when the outermost of its calls began.
  TfsScript* RunLineHolder() const {
    return FHolderKnown ? FHolder : FindRunLineHolder();
  }

  // ---- building a program (script_compile.cpp) ----
  // Translates Lines with the grammar named by SyntaxType and builds the
  // program; ILDocument, when given, receives the intermediate form. True
  // when no error message was left. RecordErrors: each failing declaration
  // goes to the compile error list and building goes on.
  bool Compile(bool RecordErrors = false, TfsXMLDocument* ILDocument = nullptr);
  // Builds the program from intermediate XML instead of source.
  bool SetILCode(TStream* Stream);
  // Compiles and runs one expression in the scope of the running routine
  // (or of this script); a compile error gives Null and the error texts.
  Variant Evaluate(const std::string& Expression, std::string& ErrorUnit, std::string& ErrorPos,
                   std::string& ErrorMsg);

  // ---- compile errors ----
  void ClearErrorInfo() { FErrors.clear(); }
  void AddErrorInfo(const std::string& Message, const std::string& Position, const std::string& UnitName);
  Integer ErrorCount() const { return static_cast<Integer>(FErrors.size()); }
  const TfsErrorInfo& ErrorInfo(Integer Index) const { return *FErrors.at(static_cast<size_t>(Index)); }

  // ---- virtual hooks for hosts ----
  virtual void DoBeforeExecute();
  virtual void DoAfterExecute();
  virtual bool DoError(const Exception& Error, const std::string& UnitName, const std::string& SourcePos,
                       bool IsForm, TfsStatement* ActiveStmt, TStrings* ErrorStack);
  virtual std::string GetUnitName();
  virtual bool GetIsForm();
  // The text a try statement stores in "ExceptionInfo": the parent's, the
  // message at the end of the chain.
  virtual std::string GetSourcePos(const Exception& Error);

  // ---- properties ----
  TStrings* Lines() const { return FLines.get(); }
  void SetLines(const TStrings& Value);
  std::string SyntaxType = "PascalScript";
  // The own text, else the parent's own text (one level only).
  std::string UnitInfo() const;
  void SetUnitInfo(const std::string& Value) { FUnitInfo = Value; }
  TfsScript* Parent = nullptr;
  TObject* CurrentOwner = nullptr;

  TfsGetUnitEvent OnGetUnit;
  TfsRunLineEvent OnRunLine;
  TfsUnitEvent OnBeforeExecute;
  TfsUnitEvent OnAfterExecute;
  TfsErrorEvent OnError;

  // State the statements and the builder use.
  bool BreakFlag = false;
  bool ContinueFlag = false;
  bool ExitFlag = false;
  std::string ErrorMsg;
  std::string ErrorPos;
  std::string ErrorUnit;
  TfsProcVariable* ProcVariable = nullptr;  // the routine whose local scope this is
  // The position of the statement last reported to this script's OnRunLine,
  // or of the last error given to its OnError; empty before either.
  const std::string& LastSourcePos() const;
  void SetLastSourcePos(const std::string& Value);
  Integer ExecutionDepth = 0;
  // The exception the innermost running except part handles (Raise re-raises it).
  bool HasLastException = false;
  std::string LastExceptionClassName;
  std::string LastExceptionMessage;

 private:
  bool TakeItem(TfsCustomVariable* Item);  // Add; frees Item when refused
  void ItemsChanged();
  TfsScript* FindRunLineHolder() const;
  TfsCustomVariable* AddValueItem(const std::string& Name, const std::string& TypeName, const Variant& Value,
                                  bool Overwrite, bool ReadOnly);
  TStringList FItems;
  std::unique_ptr<TStringList> FLines;
  std::string FUnitInfo;
  Integer FNoNameCounter = 0;
  std::vector<std::unique_ptr<TfsErrorInfo>> FErrors;
  std::unique_ptr<TfsStatement> FStatement;
  mutable TfsCallStack FCallStack;
  friend class TfsProcVariable;
  bool FHolderKnown = false;  // set while a routine of this scope runs
  TfsScript* FHolder = nullptr;
  // The last reported statement, read in place instead of copying its
  // position at every report. Every statement that reported here is listed
  // (its ReportedTo is this script, its ReporterIndex its place), so that
  // whichever goes first cuts the links: a statement being freed leaves its
  // position text here when it is the last one; this script being freed
  // clears the statements' links.
  friend class TfsStatement;
  void UnlinkLastStatement(bool KeepText);
  TfsStatement* FLastStmt = nullptr;
  std::string FLastSourcePos;  // the position when no statement is linked
  std::vector<TfsStatement*> FReporters;
};

// The process-wide global script: created on first use (with the base types,
// the language's constants, "Raise" and the exception variables, then what
// the filler below adds); nil after EndScriptEngine until StartScriptEngine
// runs again.
TfsScript* GetGlobalScript();
// What a library adds to the global script, run right after the language's
// own items each time the script is made, so that a program that never runs
// a script never pays for it. Runs at once when the script exists already.
// When Fill raises, the script is not kept and the next use tries again.
// Nil stops it, as does EndScriptEngine: a library fills the script of the
// start it came with.
void SetGlobalScriptFiller(void (*Fill)(TfsScript& Global));
// The engine's start-up and shutdown, called from the program's start and
// end and from test set-up. Start is idempotent.
void StartScriptEngine();
void EndScriptEngine();
