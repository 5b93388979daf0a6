#pragma once
// TDocument: one working instance of a document class defined in the
// server's metadata. It holds the class definition, the rows of one or more
// documents of the class in one client dataset (its table parts are the
// nested datasets of that dataset, at any depth), the class's scripts and the
// state of the work in progress (edit mode, the flow method being applied,
// the save log, the child documents made on its behalf).
//
// The document never sends SQL: it tells its provider what to load next by a
// data request ("OPENIDS", "OPENATTR", ...) and then opens the dataset. After
// every open it binds the dataset tree: table parts, handlers on every dataset
// and field, the packet's parameters and the descriptor of every field.
//
// The code is split by concern:
//   document.cpp         construction and lifetime, identity, attributes and
//                        table parts, the session's registries, children
//   document_open.cpp    opening, binding, AddNew, Refresh, the document
//                        date, calculated attributes, GetDocumentAt
//   document_edit.cpp    edit mode, locks, rights, SetA, SetState, Delete,
//                        options
//   document_events.cpp  the event dispatcher and the dataset handlers
//   document_dataset.cpp TDocumentDataset and its required-attribute check
//   document_save.cpp    Save with the child documents' changes, the save
//                        stages and the save log
//   document_methods.cpp flow methods, the built-in methods of system
//                        classes, CallFunction
//   document_copy.cpp    copies, the document behind a reference,
//                        aggregates, attached files
// Templates are in document_templates.*, the script binding in
// document_script_binding.*.
//
// Ownership: the document owns its definition, main dataset, data sources,
// scripts and shared variables. It does not own its children as components
// (unless it was given as their owner); it frees the live ones itself. It
// lives in its session's list of documents from construction to destruction;
// the session must outlive it or tell it of its end.
//
// Rules of edit mode and saving that are the document's own:
//   | case                                     | behaviour                                   |
//   | an open (or Close) of a document whose   | sends "UNLOCK" for the lock the edit was    |
//   | edit was granted a server lock           | granted: no lock outlives the rows it held  |
//   | Edit that raises when locked (Delete's)  | runs the rights check too; the answer is    |
//   |                                          | whether edit mode stands after it           |
//   | the save at the end of a flow method     | runs the rights check after a save on the   |
//   |                                          | document and on every open live descendant, |
//   |                                          | children first; a read-only state ends the  |
//   |                                          | edit of each                                |
//   | a descendant's rows saved with its root  | leave the descendant's change log (they are |
//   |                                          | what the server holds, not pending)         |
#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/component.h"
#include "platform/number_format.h"
#include "platform/types.h"
#include "platform/variant.h"
#include "session/session.h"
#include "session/files_dataset.h"
#include "session/session_datasets.h"

class TDataSet;
class TDataSource;
class TDocDef;
class TDocument;
class TField;
class TJ3Script;
class TJ3ScriptsInherited;
class TSharedVars;
class TStagesProcess;
class TStrings;
class EReconcileError;

// The document error: the message as given (markers such as "#E" and "[L="
// stay in it for whoever shows it) and where it happened.
class EDocException : public Exception {
  ZARVO_CLASS(EDocException, Exception)
  // The document fields are filled only for a live document with a
  // definition; DocID and ShortName only when its main dataset is open.
  EDocException(const std::string& Msg, TDocument* Doc);
  // Format(Fmt, Args); the fields are filled for any non-null Doc.
  static EDocException CreateFmt(const std::string& Fmt, TDocument* Doc, const std::vector<TVarRec>& Args);
  // E's message; a script error's position and call stack are kept.
  static EDocException CreateFromError(const std::exception& E, TDocument* Doc);

  std::string ClassCaption, DocOID, DocID, ShortName, Location, StackText;

 private:
  struct TRaw {};
  EDocException(TRaw, const std::string& Msg) : Exception(Msg) {}
  void Fill(TDocument* Doc);
};

// The main dataset of a document, and the class of its table parts' nested
// datasets. Before each post it checks the required attributes itself.
class TDocumentDataset : public TJ3ClientDataset {
  ZARVO_CLASS(TDocumentDataset, TJ3ClientDataset)
  TDocumentDataset(TComponent* AOwner, TJ3Session* Session);
  ~TDocumentDataset() override;

  // The provider the session named for the document's class.
  void UseProvider(const Variant& Name);
  // The dataset's "IDField" parameter as the binding read it ("ID" when
  // missing).
  std::string IDField = "ID";

 protected:
  // Every required, writable data field that is Null (or blank text) is
  // highlighted and named in one "#W" message; the first gets the focus.
  void CheckRequiredFields() override;
  TClientDataSet* NewNestedDataSet() override;
};

// The events of a document, by index.
enum TDocEvent : Integer {
  deOnAttChange = 0,
  deOnValidate,
  deOnDataChange,
  deOnCalcFields,
  deOnBeforeSave,
  deOnAfterSave,
  deOnDelete,
  deOnBeforeOpen,
  deOnAfterOpen,
  deOnNewRecord,
  deOnEditMode,
  deAfterRowDelete,
  deOnContextInfo,
  deOnContextOpen,
  deOnBeforePost,
  deOnAfterCopy,
  deOnCreate,
  deOnDestroy,
  deOnAfterApplyMethod,
  deOnGetReportList,
  deOnAfterAddNew,
  deOnContextOpenLink,
  deAfterDelete,
  deOnContextEnumFilter,
};
constexpr Integer kDocEventCount = 24;
// The script procedure name of an event ("S_OnAttChange" ...).
const char* DocEventName(Integer Index);

// The files attached to a document in one category.
class TDocumentFilesDataset : public TJ3FilesDataset {
  ZARVO_CLASS(TDocumentFilesDataset, TJ3FilesDataset)
  using TJ3FilesDataset::TJ3FilesDataset;
};

class TDocument : public TComponent, private IJ3SessionBound {
  ZARVO_CLASS(TDocument, TComponent)
  // A document of the class OIDlabel (a label or "#" + OID) on the whole day
  // of onDate. Parent (may be null) lists it as a child. Raises the
  // definition's error for an unknown class and EDocDefinitionError for a
  // class without an entity. Session must be given.
  TDocument(TComponent* AOwner, const std::string& OIDlabel, TDateTime onDate, TDocument* Parent,
            TJ3Session* Session);
  ~TDocument() override;

  // ---- lifetime -------------------------------------------------------------
  // Operations that may free the document (scripts) hold it meanwhile.
  void AddRef();
  void Release();
  // Frees at once when nothing holds the document, else after the last Release.
  void FreeWhenIdle();
  // The document, its session and its place in the session's list exist.
  bool IsLive() const;
  static bool IsLiveDocument(const TDocument* Doc);

  // ---- identity -------------------------------------------------------------
  TJ3Session* Session() const { return FSession; }
  TDocDef& Def() const { return *FDef; }
  TDocumentDataset* Data() const { return FData; }
  const std::string& DocOID() const { return FDocOID; }
  std::string DocLabel() const;
  // The current row's ID text; EDocDefinitionError without the ID field.
  std::string DocID();
  std::string DocFlowOID();
  TDateTime DocDate() const { return FDocDate; }
  Integer State();
  bool IsNew();
  bool IsEmpty() const { return FIsEmpty; }
  bool InEdit() const { return FInEdit; }
  bool ReadOnly() const { return !FInEdit; }
  bool InMethod() const { return FInMethod; }
  bool InFlow() const;
  bool OpenedAsNew() const { return FOpenedAsNew; }
  bool IsSystemClass() const { return FIsSystemClass; }
  bool IsVisualEdit() const { return false; }
  bool ReadOnlyByRights() const { return FReadOnlyByRights; }
  const std::string& FlowOID() const { return FFlowOID; }
  TDateTime Date();
  Integer DocsInSessionCount();
  std::string DocARC();
  std::string ClassARC() const;
  std::string ShortName();
  TDocument* Parent() const { return FParent; }
  TDocument* OwnerDoc() const { return FParent; }
  const std::string& RootEntityLabel() const { return FRootEntityLabel; }
  const std::string& IndexKey() const { return FIndexKey; }
  const std::string& LockUser() const { return FLockUser; }
  const std::string& LockTime() const { return FLockTime; }
  const std::string& SaveLog() const { return FSaveLog; }
  bool AllowVisualEdit = true;
  TField* XField = nullptr;  // published to scripts; nothing assigns it

  // ---- attributes and table parts --------------------------------------------
  // "MAIN" in any case is the main dataset; then the registered names, then
  // the inherited entities. Null when none matches.
  TDataSource* DataSource(const std::string& TablePartName) const;
  // The dataset of DataSource, raising the table-part message when none.
  TDataSet* Table(const std::string& TablePartName);
  // "F" or "Part.F"; two or more dots, a missing part, or a missing field
  // with MustExist raise EDocException.
  TField* FindAttributeField(const std::string& Name, bool MustExist);
  TField* F(const std::string& AttName) { return FindAttributeField(AttName, true); }
  Variant A(const std::string& AttrName);
  void SetA(const std::string& AttrName, const Variant& Value);
  bool AttrExists(const std::string& AttrName);
  Variant V(const std::string& Name) const;
  void SetV(const std::string& Name, const Variant& Value);
  // The registered table parts in order (the main dataset first).
  std::vector<std::string> TablePartNames() const;

  // ---- children -------------------------------------------------------------
  TDocument* FindOrCreateChild(const std::string& AOIDlabel, TDateTime AonDate, TDocument* ParentDoc);
  TDocument* FindChild(const std::string& ClassRef, const std::string& ID);
  void FreeChildDocuments();
  void SetParentLink(TDocument* P);
  const std::vector<TDocument*>& Children() const { return FChildren; }

  // ---- opening (document_open.cpp) --------------------------------------------
  Integer OpenByID(const std::string& ID);
  Integer OpenFromTable(TDataSet* TableWithID, const std::string& FieldWithID);
  Integer OpenByParent(const std::string& ParentOID, const std::string& ParentID, const std::string& ParentFlowOID);
  Integer OpenByAttrs(const Variant& AttArray);
  Integer OpenBy(const std::string& AttrName, const std::string& AttrValues);
  void AddNew(TDocument* P);
  void Refresh();
  void Close();
  // Sends Command through the main dataset's data request; the reply.
  Variant SendCommand(const Variant& Command);

  // ---- editing, locks and rights (document_edit.cpp) ------------------------------
  // Visual is always false here; the answer tells whether edit mode began.
  bool Edit(bool Visual, bool RaiseIfLocked);
  void CancelEdit();
  void CheckEditMode();
  void ApplyRightsAfterOpen();
  void SetState(Integer NewState);
  bool Delete(bool OnlyOne = false, bool WithoutState = false, bool Visual = false);
  // Reading Options yields nothing; the document keeps no option state.
  Variant Options(const std::string& Name) const;
  void SetOptions(const std::string& Name, const Variant& Value);
  void SetSaveHistoryDateField(const std::string& aEntName, const std::string& aFieldName);
  // The creator text the rights checks take.
  std::string CreatorText();

  // ---- events (document_events.cpp) -------------------------------------------------
  bool DoDocEvent(Integer Index, const Variant& Params = Variant());
  void ForceCalcFields(TDataSet* aDS);
  // The parameters of the innermost event in progress; Empty when none.
  Variant CurrentEventParams() const;
  void SuspendEvents() { ++FEventSuspension; }
  void ResumeEvents() { --FEventSuspension; }
  // What the handler cache knows of an event's procedure in the inherited
  // scripts: 0 not asked yet, 1 present, 2 absent (never asked again).
  uint8_t InheritedHandlerState(Integer Index) const { return FInheritedHandlers.at(size_t(Index)); }
  TJ3ScriptsInherited* ScriptChain() const { return FScripts; }
  TJ3Script* ClientScript() const { return FClientScript; }

  // ---- copies, references, aggregates, files (document_copy.cpp) ----------------
  // A new document with the rows of the source (opened by ID or by an
  // attribute, or given), left in edit mode with temporary identifiers.
  void CopyFromDocByID(const std::string& aIDs);
  void CopyFromDocBy(const std::string& AttrName, const std::string& AttrValues);
  void CopyDataFrom(TDocument* SourceDoc);
  // The child document behind a reference attribute; nil for an attribute
  // that refers to no class.
  TDocument* GetXDocument(const std::string& AttrName);
  // Mode: 0 sum, 1 average, 2 minimum, 3 maximum, over "Part.Expr".
  double Aggregate(Integer Mode, const std::string& AttrName, const std::string& Link);
  // One files dataset per category (case-insensitive), opened on first use.
  TDataSource* GetFilesDatasource(const std::string& Category = "");
  void AttachFile(const std::string& FileName, const std::string& Category = "");
  void DetachFile(TDataSource* Source, const std::string& Path, const std::string& FileName = "",
                  bool Overwrite = true);
  void FreeFilesDatasets();

  // ---- saving (document_save.cpp) ------------------------------------------------------
  // Applies the document's changes with those of its live descendants in
  // one request; false without a message when not in edit mode, empty,
  // refused by S_OnBeforeSave or called inside a flow method without
  // InMethodSave. A failed apply raises and keeps the children.
  bool Save(bool InMethodSave = false);
  // Whether a save would have anything to send: rows of this document (one
  // being edited included) or of its live children, or attached files.
  bool HasChangesToSave();
  // The save at the end of a flow method ("SAVEMODE" 2): no events before
  // it; then, on every live descendant (depth first) and on the document
  // after it, S_OnAfterSave and the rights check after a save. The children
  // stay, their saved changes no longer pending.
  bool SaveInMethod();
  void AddToSaveLog(const std::string& aMessage);
  // The save log's lines, normalised, into Lines (replaced) without the
  // kinds not asked for; true when it holds an error line. An empty log
  // leaves Lines as it was and answers false.
  bool GetSaveLog(TStrings* Lines, bool Errors = true, bool Warnings = true, bool Other = true);
  // The stage runner the document keeps for its life.
  TStagesProcess* Stages();

  // ---- flow methods (document_methods.cpp) ---------------------------------------------
  // MethodName on the current row (OnlyOne) or on every row, then one save
  // of the tree, inside a server transaction when Transaction is set.
  void RunMethod(const std::string& MethodName, const Variant& Params, bool OnlyOne = false,
                 bool Transaction = false);
  // A function of the class's scripts, else of the client script.
  Variant CallFunction(const std::string& FunctionName, const Variant& Params);
  bool AfterApplyPending() const { return FAfterApplyPending; }

 private:
  struct TFilesEntry {
    std::string Category;
    std::unique_ptr<TDocumentFilesDataset> Files;
    std::unique_ptr<TDataSource> Source;
  };
  friend class EDocException;
  struct TTablePart {
    std::string Name;
    std::unique_ptr<TDataSource> Source;
  };

  void ClearSession() override;
  TDocument* Root();
  Integer NextTempID();
  void RegisterInIndex();
  void UnregisterFromIndex();
  std::string TraceText();
  TField* MainField(const std::string& Name) const;
  // The row's "ARC" when it holds a code above 0 (a text that is no number
  // counts as none), else null.
  TField* RowARC() const;

  // document_open.cpp
  // Trace, Close, then OpenClosed: the command, the open, the rights check;
  // the row count.
  Integer OpenWith(const char* TraceName, const std::string& Detail, const Variant& Command);
  Integer OpenClosed(const Variant& Command);
  void OpenDocumentData(bool AsNew);
  void InternalAfterOpen(bool AsNew);
  void BindDocumentDataset(TDataSet* DS, bool AsNew);
  void BindField(TDataSet* DS, TField* Field, bool AsNew);
  void ApplyDocumentDate();
  void RecalcTableParts();
  void ClearBinding();
  void OnNewRow(TDataSet* DS);
  // document_edit.cpp
  Integer CheckEditLock(bool RaiseIfLocked);
  void ReleaseServerLock();
  void WriteFlowOID(const std::string& Value);
  // document_copy.cpp
  bool MayCopyFrom(TDocument& Source);
  void CopyFromDocWith(const std::function<void(TDocument&)>& Open);
  void CopyTablePart(TDocument& Source, TDataSet* S);
  // document_save.cpp
  bool SaveCore(bool InMethodSave, Integer SaveMode);
  void CollectDeltas(TDocument* RootDoc, TDocument* ParentDoc);
  bool TreeHasChanges();
  void RunSaveStages(TStagesProcess* Process, Byte Phase);
  void ProcessSaveReply(Variant& OwnerData);
  void ReconcileSaveError(EReconcileError& E, TReconcileAction& Action);
  Integer ApplyDocumentChanges();
  // Save's step for the attached files, after the document's own apply:
  // this document's, then those of its live descendants.
  void SaveFilesDatasets();
  // Refuses, before anything is sent, a save that would store files of a
  // new descendant, whose server ID the client never learns.
  void CheckNewDescendantsFiles(TDocument* Root);
  bool HasFileChanges() const;
  void CheckSaveLogErrors();
  void AfterSaveInMethod(TDocument* RootDoc);
  // document_methods.cpp
  void RunFlowMethodRow(const std::string& MethodName, const Variant& Params, TStagesProcess* Process,
                        TJ3Script* ModuleScript);
  bool RunSystemMethod(const std::string& ProcName);
  void StoreVersionItem();
  void FireAfterApplyMethod();
  void BeginTrans();
  void Commit();
  void Rollback();
  // document_events.cpp
  bool SystemContextInfo(const std::string& EventName, const Variant& Params);
  void FireCalc(TDataSet* DS);
  void FieldEvent(Integer Index, TField* Field);

  TJ3Session* FSession = nullptr;
  TDocDef* FDef = nullptr;              // owned
  TDocumentDataset* FData = nullptr;    // owned
  TJ3ScriptsInherited* FScripts = nullptr;  // owned
  TJ3Script* FClientScript = nullptr;   // owned
  std::unique_ptr<TSharedVars> FShared;
  TDocument* FParent = nullptr;
  std::vector<TDocument*> FChildren;

  std::string FDocOID;
  TDateTime FDocDate = 0;
  bool FIsSystemClass = false;
  std::string FRootEntityLabel;
  std::string FIndexKey;
  std::vector<TTablePart> FTableParts;
  std::vector<std::pair<std::string, TDataSource*>> FInheritedEntities;
  std::vector<std::pair<std::string, TField*>> FCalcAttributes;
  std::vector<TDataSet*> FCalcDataSets;
  std::vector<TFilesEntry> FFiles;  // sorted by category

  TField* FIDField = nullptr;
  TField* FSSField = nullptr;
  TField* FARCField = nullptr;
  TField* FSCRField = nullptr;

  Integer FNewTempID = 0;
  bool FIsEmpty = true;
  bool FOpenedAsNew = false;
  bool FInEdit = false;
  bool FInMethod = false;
  bool FCalcGuard = false;
  bool FReadOnlyByRights = false;
  bool FLockGranted = false;  // a "LOCK" of this edit was granted and not yet released
  std::string FFlowOID;
  std::string FLockUser, FLockTime;
  std::string FSaveLog;
  Variant FOwnerData;                   // the apply's owner data during a save
  TStagesProcess* FStages = nullptr;    // owned
  bool FAfterApplyPending = false;

  std::array<uint8_t, kDocEventCount> FInheritedHandlers{};
  std::array<uint8_t, kDocEventCount> FClientHandlers{};
  std::vector<Variant> FEventParams;
  Integer FEventSuspension = 0;

  Integer FCallCount = 0;
  bool FPendingFree = false;
  bool FDestroying = false;
};

// Holds a document for the length of an operation (AddRef / Release).
class TDocumentHold {
 public:
  explicit TDocumentHold(TDocument& Doc) : FDoc(Doc) { FDoc.AddRef(); }
  ~TDocumentHold() { FDoc.Release(); }
  TDocumentHold(const TDocumentHold&) = delete;
  TDocumentHold& operator=(const TDocumentHold&) = delete;

 private:
  TDocument& FDoc;
};

// Flags of GetDocumentAt (bits 0, 1, 2).
enum TGetDocAFlag : Integer { gdaSilentMode = 1, gdaCheckRigth = 2, gdaWithDeleted = 4 };

// Attributes aRetAttrs of the document of class aDocOIDLabel whose aKeyAttr
// is aKeyValue on aDate, as the server's "GETDOCUMENTAT" answers them. Null
// without asking when the key or the attributes are blank; a blank class
// raises. With gdaSilentMode a server error leaves the answer Null.
Variant GetDocumentAt(TJ3Session& Session, const std::string& aDocOIDLabel, const std::string& aRetAttrs,
                      const std::string& aKeyAttr, const Variant& aKeyValue, TDateTime aDate, Integer aFlags);
