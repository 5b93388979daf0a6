#pragma once
// TDocDef: the client's picture of one document class. The server's
// GetDOCdef packet holds a row per class level (the class first, then the
// classes it inherits from) with nested DEF_DOC_STATE, DEF_DOC_FLOW and
// DEF_DOC_ENV rows; loading reads the rows from the last to the first so
// that nearer levels override farther ones, then appends the states every
// class has. Built-in configuration classes are filled by code through the
// construction operations instead (builtin_classes.cpp). The rights checks
// are in doc_rights.cpp.
//
// The session's cache shares its definitions (TJ3Session::GetDocDef); a
// definition the cache lets go lives while a caller holds it.
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/types.h"
#include "platform/variant.h"
#include "session/definitions.h"
#include "session/session_errors.h"

class TDataSet;
class TJ3Session;
class TStrings;
class TVariantDictionary;

ZARVO_EXCEPTION(EDocDefinitionError, EJ3Exception)
ZARVO_EXCEPTION(EDocAccessError, EJ3Exception)
ZARVO_EXCEPTION(EDocRunMethodError, EJ3Exception)

enum TJ3DocumentTemplateMode { dtmNone, dtmCommon, dtmOrg };

// "Every state" as a method's S_FROM or an entry's INSTATE.
constexpr Integer kAnyState = -999999;

class TDocMethodDef;

class TDocStateDef : public TCustomNamedDefObject {
  ZARVO_CLASS(TDocStateDef, TCustomNamedDefObject)
  TDocStateDef() = default;
  std::string EditForm;
  Integer StateColor = 0xFFFFFF;
  bool ReadOnly = false;
  std::string DefaultARC;
  bool Disabled = false;
  bool NoDirectDel = false;
  Integer FinState = 0;
  // The methods allowed in the state; rebuilt from the class's methods.
  std::vector<TDocMethodDef*> Methods;
  void Assign(TPersistent* Source) override;
};

class TDocMethodDef : public TCustomNamedDefObject {
  ZARVO_CLASS(TDocMethodDef, TCustomNamedDefObject)
  TDocMethodDef() = default;
  Integer SFrom = 0;
  Integer STo = 0;
  bool Intern = false;
  bool Hidden = false;
  std::string ProcName;
  std::string ProcOID;
  bool Disabled = false;
  Integer IconType = 0;
  uint16_t ShortCut = 0;
  bool CanRun = true;
  Integer SortOrd = 999;
  std::string DocOID;  // the class level that declares it
  bool RunInTrans = false;
  void Assign(TPersistent* Source) override;
};

class TEnvironmentDef : public TCustomNamedDefObject {
  ZARVO_CLASS(TEnvironmentDef, TCustomNamedDefObject)
  TEnvironmentDef() = default;
  Integer InState = kAnyState;
  Integer RelType = 0;  // 0 to 17
  Integer ListDoc = 0;  // 0 to 2
  bool Disabled = false;
  std::string ObjectOID;
  Integer SortOrd = 0;
  std::string ObjectOID2;
  uint16_t ShortCut = 0;
  std::string PName;
  Integer TimePeriod = -1;
  Integer ImageIndex = -1;
  std::string ViewName;
  bool CanRun = true;
  std::string ObjectARC;
  std::string QueryOID;
  void Assign(TPersistent* Source) override;
};

class TParentHeaderDef : public TCustomDefObject {
  ZARVO_CLASS(TParentHeaderDef, TCustomDefObject)
  TParentHeaderDef() = default;
  Integer Level = 0;  // 1 for the first level read
  std::string LiveScript;
  std::string ARC;
  void Assign(TPersistent* Source) override;
};

class TDocDef : public TComponent {
  ZARVO_CLASS(TDocDef, TComponent)
  // Session must outlive the definition.
  TDocDef(TComponent* AOwner, TJ3Session* ASession);
  ~TDocDef() override;

  TJ3Session* Session() const { return FSession; }

  // Setting a different value takes the session's cached definition of it.
  const std::string& DocLabelOID() const { return FDocLabelOID; }
  void SetDocLabelOID(const std::string& Value);
  // Reads GetDOCdef of LabelOrOID; a packet without a column read
  // unconditionally is refused with the dataset's field-not-found error.
  void LoadFromServer(const std::string& LabelOrOID);
  // The same from a packet in hand.
  void LoadFromPacket(const std::string& LabelOrOID, const Variant& Packet);
  void Assign(TPersistent* Source) override;

  std::string DocLabel, DocOID, DocName, DocsARC, Version;
  Integer AutoTime = 0, CopyMode = 0, DefaultTimePeriod = 0;
  TJ3DocumentTemplateMode TemplateMode = dtmNone;
  bool ReadOnly = false;
  std::string ShortNameSource;  // SHORT_NAME as stored

  std::string DataObject, NewDocName, TimeField, EndTimeField, LiveScript, MainFilter, DefaultARC;
  std::string ClientScript;  // "#" + value, or empty
  bool LockOnEdit = false, NoDirectAdd = false, NoDirectDel = false, NoDeletedState = false;
  bool AllowReadOnly = false;
  Integer PickTimeMode = 0, VerType = 0, BindCount = 0;
  std::string EmbeddedRights;  // built-in classes only

  // "Пустой DocLabelOID." when DocLabelOID is blank.
  void CheckLabel() const;
  std::string GetDisplayName() const;
  // The translated short-name mask, else the display name.
  std::string ShortNameMask() const;
  std::string GetDataObject() const;
  const std::string& GetTimeField() const { return TimeField; }
  const std::string& GetMainFilter() const { return MainFilter; }
  TDocStateDef* FindStateDef(Integer State) const;
  TDocStateDef* GetStateDef(Integer State) const;
  std::string GetStateName(Integer State) const;
  bool IsStateReadOnly(Integer State) const;
  Integer StateCount() const { return Integer(FStates.size()); }
  TDocStateDef* States(Integer Index) const { return FStates.at(size_t(Index)).get(); }
  Integer MethodCount() const { return Integer(FMethods.size()); }
  TDocMethodDef* Methods(Integer Index) const { return FMethods.at(size_t(Index)).get(); }
  Integer EnvironmentCount() const { return Integer(FEnvironment.size()); }
  TEnvironmentDef* Environment(Integer Index) const { return FEnvironment.at(size_t(Index)).get(); }
  Integer LevelCount() const { return Integer(FLevels.size()); }
  TParentHeaderDef* Levels(Integer Index) const { return FLevels.at(size_t(Index)).get(); }
  // Key: a label, or "#" + OID.
  TDocMethodDef* GetMethodDef(const std::string& Key, Integer State) const;
  TDocMethodDef* FindMethodByOID(const std::string& OID) const;
  TEnvironmentDef* FindEnvironmentByOID(const std::string& OID) const;
  void GetLiveScriptOIDs(TStrings* List) const;
  bool IsSystemClass() const;

  // ---- Construction of built-in classes
  void InitBuiltin(const std::string& Name, const std::string& NewDocName, const std::string& Label,
                   const std::string& TimeField, Integer VerType, const std::string& DataObject,
                   Integer CopyMode, bool NoDirectDel, bool NoDirectAdd, Integer TimePeriod,
                   bool AddStates, bool NoDeletedState);
  TDocStateDef* AddState(Integer Number, const std::string& Caption, Integer Color, bool ReadOnly);
  TDocMethodDef* AddMethod(Integer OID, const std::string& Label, const std::string& Caption,
                           Integer SFrom, Integer STo, const std::string& ProcName,
                           bool RunInTrans = false);
  TEnvironmentDef* AddEnvironment(const std::string& Caption, const std::string& Name,
                                  Integer RelType, Integer ListDoc, const std::string& PName,
                                  const std::string& View);
  void AddStandardStates(const std::string& EditForm, bool ReadOnly);
  void AddVersionStates();
  // Every state's method list again from the methods.
  void RebuildStateMethods();

  // ---- Rights (doc_rights.cpp)
  // Kind: 0 create, 1 view, 2 edit, 3 delete.
  bool HasRight(Integer Kind, const std::string& DocId = std::string());
  void CheckRight(Integer Kind, const std::string& DocId = std::string());
  void CheckMethodRun(const TDocMethodDef& Method, Integer State, const std::string& ARC,
                      bool SkipRightCheck, const std::string& DocId);
  bool CheckDocAccess(const std::string& ARC, const std::string& Action, const std::string& DocId,
                      bool Default);
  std::string GetMethodARC(const TDocMethodDef& Method) const;

 private:
  void Clear();
  void ReadRows(TDataSet& Rows);
  void ReadStateRows(TDataSet& Rows);
  void ReadMethodRows(TDataSet& Rows);
  void ReadEnvironmentRows(TDataSet& Rows);

  TJ3Session* FSession;
  std::string FDocLabelOID;
  std::vector<std::unique_ptr<TDocStateDef>> FStates;
  std::vector<std::unique_ptr<TDocMethodDef>> FMethods;
  std::vector<std::unique_ptr<TEnvironmentDef>> FEnvironment;
  std::vector<std::unique_ptr<TParentHeaderDef>> FLevels;
  std::unique_ptr<TVariantDictionary> FAccessCache;
};

// The key code of a shortcut text: "Ctrl+F9" is 0x4078 (Shift 0x2000, Ctrl
// 0x4000, Alt 0x8000 with the key's virtual code); 0 for a text that names
// no key.
uint16_t TextToShortCut(const std::string& Text);
