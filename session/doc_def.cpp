// Loading and querying a document class definition, and the construction
// operations of the built-in classes.
#include "session/doc_def.h"

#include <algorithm>

#include "client_dataset/client_dataset.h"
#include "foundation/dictionaries.h"
#include "foundation/language_dictionary.h"
#include "foundation/text_helpers.h"
#include "foundation/text_utils.h"
#include "platform/db/object_fields.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/string_list.h"
#include "platform/text.h"
#include "session/integer_text.h"
#include "session/session.h"

namespace {

// ---- Column reading rules of the definition packet

// A string column: taken when not Null; an override column, when it exists
// and holds a non-empty text, is taken instead.
void ReadStr(TDataSet& ds, const char* column, std::string& target, const char* over = nullptr) {
  // The main column has to exist, while the override may be missing. Null leaves the target alone,
  // which lets a value read from an earlier row survive; an empty text that is not Null replaces
  // it, except in the override column, where it is ignored.
  TField* f = ds.FieldByName(column);
  if (!f->IsNull()) target = f->AsString();
  if (over) {
    TField* o = ds.FindField(over);
    if (o && !o->IsNull() && !o->AsString().empty()) target = o->AsString();
  }
}

void ReadFlag(TDataSet& ds, const char* column, bool& target) {
  TField* f = ds.FieldByName(column);
  if (!f->IsNull()) target = f->AsInteger() == 1;
}

void ReadFlagIf(TDataSet& ds, const char* column, bool& target) {
  if (ds.FindField(column)) ReadFlag(ds, column, target);
}

// Unlike the text and flag readers, Null gives the default here and not the value the target had.
Integer IntOf(TField* f, Integer def) { return f->IsNull() ? def : f->AsInteger(); }

Integer ReadInt(TDataSet& ds, const char* column, Integer def) {
  return IntOf(ds.FieldByName(column), def);
}

// SORTORD: Null gives the default, plus 100 on a row whose RELTYPE is 2.
Integer ReadSortOrd(TDataSet& ds, Integer def) {
  TField* f = ds.FindField("SORTORD");
  if (f && !f->IsNull()) return f->AsInteger();
  TField* rel = ds.FindField("RELTYPE");
  // With the defaults used below, a row with RELTYPE 2 gets 1099 as a method and 100 as an
  // environment entry.
  if (rel && !rel->IsNull() && rel->AsInteger() == 2) return def + 100;
  return def;
}

Integer InRange(TField* f, Integer high) {
  if (f->IsNull()) return 0;
  const Integer v = f->AsInteger();
  // A number out of range falls back to 0 rather than to the nearest limit: with a limit of 17,
  // both 18 and -1 give 0.
  return v < 0 || v > high ? 0 : v;
}

TDataSet& Nested(TDataSet& ds, const char* column) {
  TField* f = ds.FieldByName(column);
  auto* nested = f->Is<TDataSetField>() ? static_cast<TDataSetField*>(f)->NestedDataSet() : nullptr;
  if (!nested) throw EDocDefinitionError(Format(RU("Поле %s описания класса не набор данных."), {column}));
  return *nested;
}

template <class T>
void CopyList(std::vector<std::unique_ptr<T>>& to, const std::vector<std::unique_ptr<T>>& from) {
  // The source must be another list, since the target is emptied first. Each item is copied into a
  // new object, so neither list depends on the other's lifetime.
  to.clear();
  for (const auto& item : from) {
    auto copy = std::make_unique<T>();
    copy->Assign(item.get());
    to.push_back(std::move(copy));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Definition objects

void TDocStateDef::Assign(TPersistent* Source) {
  TCustomNamedDefObject::Assign(Source);
  if (!Source->Is<TDocStateDef>()) return;
  auto& s = *static_cast<TDocStateDef*>(Source);
  EditForm = s.EditForm;
  StateColor = s.StateColor;
  ReadOnly = s.ReadOnly;
  DefaultARC = s.DefaultARC;
  Disabled = s.Disabled;
  NoDirectDel = s.NoDirectDel;
  FinState = s.FinState;
  // They point into the source's method list and would dangle once that list is gone.
  Methods.clear();  // the owner rebuilds them
}

void TDocMethodDef::Assign(TPersistent* Source) {
  TCustomNamedDefObject::Assign(Source);
  if (!Source->Is<TDocMethodDef>()) return;
  auto& s = *static_cast<TDocMethodDef*>(Source);
  SFrom = s.SFrom;
  STo = s.STo;
  Intern = s.Intern;
  Hidden = s.Hidden;
  ProcName = s.ProcName;
  ProcOID = s.ProcOID;
  Disabled = s.Disabled;
  IconType = s.IconType;
  ShortCut = s.ShortCut;
  CanRun = s.CanRun;
  SortOrd = s.SortOrd;
  DocOID = s.DocOID;
  RunInTrans = s.RunInTrans;
}

void TEnvironmentDef::Assign(TPersistent* Source) {
  TCustomNamedDefObject::Assign(Source);
  if (!Source->Is<TEnvironmentDef>()) return;
  auto& s = *static_cast<TEnvironmentDef*>(Source);
  InState = s.InState;
  RelType = s.RelType;
  ListDoc = s.ListDoc;
  Disabled = s.Disabled;
  ObjectOID = s.ObjectOID;
  SortOrd = s.SortOrd;
  ObjectOID2 = s.ObjectOID2;
  ShortCut = s.ShortCut;
  PName = s.PName;
  TimePeriod = s.TimePeriod;
  ImageIndex = s.ImageIndex;
  ViewName = s.ViewName;
  CanRun = s.CanRun;
  ObjectARC = s.ObjectARC;
  QueryOID = s.QueryOID;
}

void TParentHeaderDef::Assign(TPersistent* Source) {
  TCustomDefObject::Assign(Source);
  if (!Source->Is<TParentHeaderDef>()) return;
  auto& s = *static_cast<TParentHeaderDef*>(Source);
  Level = s.Level;
  LiveScript = s.LiveScript;
  ARC = s.ARC;
}

// ---------------------------------------------------------------------------
// TDocDef

TDocDef::TDocDef(TComponent* AOwner, TJ3Session* ASession)
    : TComponent(AOwner),
      FSession(ASession),
      FAccessCache(std::make_unique<TVariantDictionary>(true, 2617)) {}

TDocDef::~TDocDef() = default;

void TDocDef::SetDocLabelOID(const std::string& Value) {
  if (Value == FDocLabelOID) return;
  FDocLabelOID = Value;
  // The local shared_ptr keeps the cached definition alive during the copy. Assign then gives this
  // object its own items, so later changes here do not reach the cached ones.
  std::shared_ptr<TDocDef> cached = FSession->GetDocDef(Value);
  Assign(cached.get());
}

// States go first because they hold plain pointers to the methods. The single-value members keep
// what they had.
void TDocDef::Clear() {
  FStates.clear();
  FMethods.clear();
  FEnvironment.clear();
  FLevels.clear();
}

void TDocDef::Assign(TPersistent* Source) {
  if (!Source || !Source->Is<TDocDef>()) return TComponent::Assign(Source);
  auto& s = *static_cast<TDocDef*>(Source);
  // CopyList empties its target first, so copying onto itself would lose the lists.
  if (&s == this) return;
  FDocLabelOID = s.FDocLabelOID;
  DocLabel = s.DocLabel;
  DocOID = s.DocOID;
  DocName = s.DocName;
  DocsARC = s.DocsARC;
  Version = s.Version;
  AutoTime = s.AutoTime;
  CopyMode = s.CopyMode;
  DefaultTimePeriod = s.DefaultTimePeriod;
  TemplateMode = s.TemplateMode;
  ReadOnly = s.ReadOnly;
  ShortNameSource = s.ShortNameSource;
  DataObject = s.DataObject;
  NewDocName = s.NewDocName;
  TimeField = s.TimeField;
  EndTimeField = s.EndTimeField;
  LiveScript = s.LiveScript;
  MainFilter = s.MainFilter;
  DefaultARC = s.DefaultARC;
  ClientScript = s.ClientScript;
  LockOnEdit = s.LockOnEdit;
  NoDirectAdd = s.NoDirectAdd;
  NoDirectDel = s.NoDirectDel;
  NoDeletedState = s.NoDeletedState;
  AllowReadOnly = s.AllowReadOnly;
  PickTimeMode = s.PickTimeMode;
  VerType = s.VerType;
  BindCount = s.BindCount;
  EmbeddedRights = s.EmbeddedRights;
  CopyList(FStates, s.FStates);
  CopyList(FMethods, s.FMethods);
  CopyList(FEnvironment, s.FEnvironment);
  CopyList(FLevels, s.FLevels);
  // The copied states arrive without methods; this links them to the copied methods, not to those
  // of the source.
  RebuildStateMethods();
}

void TDocDef::LoadFromServer(const std::string& LabelOrOID) {
  LoadFromPacket(LabelOrOID, FSession->GetDOCdef(LabelOrOID));
}

void TDocDef::LoadFromPacket(const std::string& LabelOrOID, const Variant& Packet) {
  TClientDataSet rows(nullptr);
  rows.SetData(Packet);
  rows.Open();
  // Nothing is changed until the packet has opened, so one that fails to open leaves the previous
  // definition as it was. The label is set early because state lookups during loading check it.
  FDocLabelOID = LabelOrOID;
  Clear();

  // The first row describes the class itself, so its identity and name come from there and not
  // from the rows that follow.
  rows.First();
  ReadStr(rows, "LABEL", DocLabel);
  ReadStr(rows, "OID", DocOID);
  ReadStr(rows, "VERSION", Version);
  ReadStr(rows, "ARC", DocsARC);
  ReadStr(rows, "NAME", DocName, "OVER_NAME");
  if (TField* f = rows.FindField("VERTYPE")) VerType = IntOf(f, 0);
  if (TField* f = rows.FindField("COPYMODE")) CopyMode = IntOf(f, 0);
  if (TField* f = rows.FindField("TEMPLMODE")) {
    const Integer mode = IntOf(f, 0);
    TemplateMode = mode >= dtmNone && mode <= dtmOrg ? TJ3DocumentTemplateMode(mode) : dtmNone;
  }
  if (TField* f = rows.FindField("BINDCOUNT")) BindCount = IntOf(f, 0);
  ReadFlagIf(rows, "ALLOWREADONLY", AllowReadOnly);
  ReadFlagIf(rows, "READONLY", ReadOnly);
  // Three cases: Null keeps the old script, an empty text clears it, and 57 is stored as #57.
  if (TField* f = rows.FindField("CLIENTSCRIPT"))
    if (!f->IsNull()) ClientScript = f->AsString().empty() ? std::string() : "#" + f->AsString();
  ReadFlag(rows, "LOCKONEDIT", LockOnEdit);
  // Environment entries come from the first row alone; states and methods are gathered from each
  // row in the loop below.
  ReadEnvironmentRows(Nested(rows, "DEF_DOC_ENV"));

  NoDeletedState = false;
  // Leads from the deleted state -1 back to 1, and exists only with the admin right asked for
  // here. It is put in before the packet's methods, and it shows up in state -1 once that state
  // exists and the links are rebuilt.
  if (FSession->HasAdminRights(1024)) {
    auto restore = std::make_unique<TDocMethodDef>();
    restore->OID = -3;
    restore->Label = "ss_restore";
    restore->Name = LocalizeMessage(RU("Восстановить[L=ss_restoredoc"));
    restore->SFrom = -1;
    restore->STo = 1;
    restore->Intern = true;
    restore->CanRun = true;
    restore->ProcName = "S_OnRestore";
    FMethods.push_back(std::move(restore));
  }

  std::string editForm;
  // Rows are taken from last to first, so a value in an earlier row replaces one inherited from a
  // later row and the class itself has the final word. Bof turns true only when Prior fails on the
  // first row, so that row is handled too.
  rows.Last();
  while (!rows.Bof()) {
    ReadRows(rows);
    ReadStr(rows, "EDITFORM", editForm);
    ReadStateRows(Nested(rows, "DEF_DOC_STATE"));
    ReadMethodRows(Nested(rows, "DEF_DOC_FLOW"));
    rows.Prior();
  }
  // Waits for the loop because DefaultARC and the edit form are settled only then. The standard
  // states land at the end of the list, so a state from the packet with number 0, 1 or -1 is found
  // before them.
  AddStandardStates(editForm, false);
  RebuildStateMethods();
  // Removed only after reading, since an entry can be switched off by a later one that overrides
  // it. Disabled states and methods stay in their lists.
  FEnvironment.erase(std::remove_if(FEnvironment.begin(), FEnvironment.end(),
                                    [](const auto& e) { return e->Disabled; }),
                     FEnvironment.end());
}

// Runs once for each row, and members filled by ReadStr and ReadFlag inherit across rows. The
// ReadInt ones do not: AUTOTIME 1 in a later row and Null in the first ends as 0.
void TDocDef::ReadRows(TDataSet& rows) {
  ReadStr(rows, "DATAOBJECT", DataObject);
  ReadStr(rows, "NEWDOCNAME", NewDocName, "OVER_NEWDOCNAME");
  ReadFlag(rows, "NODIRECTADD", NoDirectAdd);
  ReadFlag(rows, "NODIRECTDEL", NoDirectDel);
  ReadFlagIf(rows, "NODELETEDST", NoDeletedState);
  AutoTime = ReadInt(rows, "AUTOTIME", 0);
  ReadStr(rows, "SHORT_NAME", ShortNameSource, "OVER_SHORT_NAME");
  ReadStr(rows, "TIMEFIELD", TimeField);
  ReadStr(rows, "ENDTIMEFIELD", EndTimeField);
  ReadStr(rows, "LIVESCRIPT", LiveScript);
  auto level = std::make_unique<TParentHeaderDef>();
  // Counts in reading order, so the packet's last row is level 1 and its first row has the highest
  // number.
  level->Level = Integer(FLevels.size()) + 1;
  level->OID = rows.FieldByName("OID")->IsNull() ? 0 : rows.FieldByName("OID")->AsInteger();
  level->LiveScript = rows.FieldByName("LIVESCRIPT")->AsString();
  level->ARC = rows.FieldByName("ARC")->AsString();
  FLevels.push_back(std::move(level));
  ReadStr(rows, "DEFAULTARC", DefaultARC);
  ReadStr(rows, "MAINFILTER", MainFilter);
  DefaultTimePeriod = ReadInt(rows, "TIMEPERIOD", 0);
  PickTimeMode = ReadInt(rows, "PICKTIMEMODE", 0);
}

void TDocDef::ReadStateRows(TDataSet& rows) {
  for (rows.First(); !rows.Eof(); rows.Next()) {
    // A blank OVER_OID adds a state. Any other value changes a state read earlier, in place, and
    // one that cannot be found ends the load with an exception.
    const std::string over = rows.FieldByName("OVER_OID")->AsString();
    TDocStateDef* state;
    if (IsEmptyOrSpaces(over)) {
      FStates.push_back(std::make_unique<TDocStateDef>());
      state = FStates.back().get();
    } else {
      state = GetStateDef(DecimalToInt(Trim(over)));
    }
    if (TField* f = rows.FieldByName("OID"); !f->IsNull()) state->OID = f->AsInteger();
    ReadStr(rows, "NAME", state->Name, "OVER_NAME");
    ReadStr(rows, "DEFAULTARC", state->DefaultARC);
    if (TField* f = rows.FieldByName("STATECOLOR"); !f->IsNull())
      state->StateColor = StrToColorDef(f->AsString(), 0xFFFFFF);
    ReadStr(rows, "EDITFORM", state->EditForm);
    ReadFlag(rows, "READONLY", state->ReadOnly);
    ReadFlag(rows, "DISABLED", state->Disabled);
    ReadFlag(rows, "NODIRECTDEL", state->NoDirectDel);
    state->FinState = ReadInt(rows, "FIN_STATE", 0);
  }
}

void TDocDef::ReadMethodRows(TDataSet& rows) {
  for (rows.First(); !rows.Eof(); rows.Next()) {
    TField* over = rows.FieldByName("OVER_OID");
    TDocMethodDef* m;
    if (over->IsNull()) {
      FMethods.push_back(std::make_unique<TDocMethodDef>());
      m = FMethods.back().get();
    } else {
      // FindMethodByOID searches the whole list because the links from states to methods are not
      // built yet.
      m = FindMethodByOID(over->AsString());
    }
    // After an override the method answers to the new row's OID, so a further override has to name
    // that one.
    if (TField* f = rows.FieldByName("OID"); !f->IsNull()) m->OID = f->AsInteger();
    ReadStr(rows, "LABEL", m->Label);
    ReadStr(rows, "DOC_OID", m->DocOID);
    ReadStr(rows, "NAME", m->Name, "OVER_NAME");
    // Numbers are taken from the overriding row even when Null: a Null S_FROM sets 0 and does not
    // keep the overridden method's state.
    m->SFrom = ReadInt(rows, "S_FROM", 0);
    m->STo = ReadInt(rows, "S_TO", 0);
    ReadFlag(rows, "INTERN", m->Intern);
    ReadFlag(rows, "HIDDEN", m->Hidden);
    ReadStr(rows, "PROC_NAME", m->ProcName);
    ReadStr(rows, "PROC_OID", m->ProcOID);
    m->IconType = ReadInt(rows, "ICONTYPE", 0);
    ReadFlag(rows, "DISABLED", m->Disabled);
    // A missing column allows the method, Null keeps the present value, and otherwise only 1
    // allows it.
    if (TField* f = rows.FindField("CANRUN"))
      m->CanRun = f->IsNull() ? m->CanRun : f->AsInteger() == 1;
    else
      m->CanRun = true;
    m->SortOrd = ReadSortOrd(rows, 999);
    // A text that names no known key stores 0 and so removes an inherited shortcut.
    if (TField* f = rows.FieldByName("SHCUT"); !f->IsNull()) m->ShortCut = TextToShortCut(f->AsString());
    ReadFlagIf(rows, "RUNINTRANS", m->RunInTrans);
  }
}

void TDocDef::ReadEnvironmentRows(TDataSet& rows) {
  for (rows.First(); !rows.Eof(); rows.Next()) {
    TField* over = rows.FieldByName("OVER_OID");
    TEnvironmentDef* e;
    if (over->IsNull()) {
      FEnvironment.push_back(std::make_unique<TEnvironmentDef>());
      e = FEnvironment.back().get();
    } else {
      e = FindEnvironmentByOID(over->AsString());
    }
    if (TField* f = rows.FieldByName("OID"); !f->IsNull()) e->OID = f->AsInteger();
    ReadStr(rows, "LABEL", e->Label);
    ReadStr(rows, "NAME", e->Name, "OVER_NAME");
    ReadFlag(rows, "DISABLED", e->Disabled);
    e->RelType = InRange(rows.FieldByName("RELTYPE"), 17);
    ReadStr(rows, "OBJECTOID", e->ObjectOID);
    e->ListDoc = InRange(rows.FieldByName("LIST_DOC"), 2);
    e->InState = ReadInt(rows, "INSTATE", kAnyState);
    e->SortOrd = ReadSortOrd(rows, 0);
    ReadStr(rows, "OBJECTOID2", e->ObjectOID2);
    if (TField* f = rows.FieldByName("SHCUT"); !f->IsNull()) e->ShortCut = TextToShortCut(f->AsString());
    ReadStr(rows, "PNAME", e->PName);
    e->TimePeriod = ReadInt(rows, "TIMEPERIOD", -1);
    ReadStr(rows, "QUERY_OID", e->QueryOID);
    // Unlike for methods, Null forbids the entry here; a missing column still allows it.
    if (TField* f = rows.FindField("CANRUN"))
      e->CanRun = !f->IsNull() && f->AsInteger() == 1;
    else
      e->CanRun = true;
    if (TField* f = rows.FindField("OBJECTARC"))
      e->ObjectARC = f->AsString();
    else
      e->ObjectARC.clear();
  }
}

// States borrow plain pointers that FMethods owns, so this has to run again after either list
// changes. The outer loop over methods gives each state its methods in the order of FMethods, and
// a kAnyState method joins every state.
void TDocDef::RebuildStateMethods() {
  for (auto& s : FStates) s->Methods.clear();
  for (auto& m : FMethods)
    for (auto& s : FStates)
      if (m->SFrom == kAnyState || m->SFrom == s->OID) s->Methods.push_back(m.get());
}

// ---------------------------------------------------------------------------
// Queries

void TDocDef::CheckLabel() const {
  // Stops queries on a definition that was not loaded or built yet.
  if (IsEmptyOrSpaces(FDocLabelOID)) throw EDocDefinitionError(RU("Пустой DocLabelOID."));
}

std::string TDocDef::GetDisplayName() const {
  CheckLabel();
  return LocalizeMessage(DocName);
}

std::string TDocDef::ShortNameMask() const {
  const std::string mask = LocalizeMessage(ShortNameSource);
  return mask.empty() ? GetDisplayName() : mask;
}

std::string TDocDef::GetDataObject() const {
  if (DataObject.empty())
    throw EDocDefinitionError(
        Format(RU("Не указана сущность в описании класса документов \"%s\"."), {GetDisplayName()}));
  return DataObject;
}

TDocStateDef* TDocDef::FindStateDef(Integer State) const {
  CheckLabel();
  // The first match wins when two states share a number. An unknown number gives null, a blank
  // label an exception.
  for (const auto& s : FStates)
    if (s->OID == State) return s.get();
  return nullptr;
}

TDocStateDef* TDocDef::GetStateDef(Integer State) const {
  if (TDocStateDef* s = FindStateDef(State)) return s;
  // In a system class, states 8 to 10 fall back on state 1 when they are not defined: 9 gives
  // state 1, while 7 throws. AddVersionStates adds these three only under versioning.
  if (IsSystemClass() && State >= 8 && State <= 10)
    if (TDocStateDef* s = FindStateDef(1)) return s;
  throw EDocDefinitionError(
      Format(RU("Состояние с номером \"%d\" не описано для класса документов \"%s\"."),
             {State, GetDisplayName()}));
}

std::string TDocDef::GetStateName(Integer State) const { return GetStateDef(State)->Name; }

bool TDocDef::IsStateReadOnly(Integer State) const { return GetStateDef(State)->ReadOnly; }

// Searches only the methods that can start in the given state, by OID for a key such as #12 and by
// label otherwise. The state also tells apart methods with one label: ss_vers from
// AddVersionStates is method 11 in state 1 and method 10 in state 8.
TDocMethodDef* TDocDef::GetMethodDef(const std::string& Key, Integer State) const {
  TDocStateDef* state = GetStateDef(State);
  if (!Key.empty() && Key[0] == '#') {
    const std::string rest = Key.substr(1);
    const Integer oid = rest.empty() ? 0 : DecimalToInt(rest);
    for (TDocMethodDef* m : state->Methods)
      if (m->OID == oid) return m;
  } else {
    for (TDocMethodDef* m : state->Methods)
      if (m->Label == Key) return m;
  }
  throw EDocDefinitionError(
      Format(DocName + RU(":Метод \"%s\" для документа в состоянии \"%s\" не определен."),
             {Key, state->Name}));
}

TDocMethodDef* TDocDef::FindMethodByOID(const std::string& OID) const {
  // Numbers are compared as text: spaces around 7 do not matter, but 07 finds nothing.
  const std::string key = Trim(OID);
  for (const auto& m : FMethods)
    if (IntToStr(m->OID) == key) return m.get();
  throw EDocDefinitionError(Format(RU("Метод с OID \"%s\" не описано для класса документов \"%s\"."),
                                   {OID, LocalizeMessage(DocName)}));
}

TEnvironmentDef* TDocDef::FindEnvironmentByOID(const std::string& OID) const {
  const std::string key = Trim(OID);
  for (const auto& e : FEnvironment)
    if (IntToStr(e->OID) == key) return e.get();
  throw EDocDefinitionError(
      Format(RU("Свойство с OID \"%s\" не описано для класса документов \"%s\"."),
             {OID, LocalizeMessage(DocName)}));
}

void TDocDef::GetLiveScriptOIDs(TStrings* List) const {
  List->Clear();
  // Follows the level order, so the script from the packet's last row comes first.
  for (const auto& level : FLevels)
    if (!IsEmptyOrSpaces(level->LiveScript)) List->Add("#" + level->LiveScript);
}

bool TDocDef::IsSystemClass() const {
  return DocLabel.starts_with("ss_") || DocLabel.starts_with("qor_");
}

// ---------------------------------------------------------------------------
// Construction of built-in classes

void TDocDef::InitBuiltin(const std::string& Name, const std::string& ANewDocName,
                          const std::string& Label, const std::string& ATimeField,
                          Integer AVerType, const std::string& ADataObject, Integer ACopyMode,
                          bool ANoDirectDel, bool ANoDirectAdd, Integer TimePeriod, bool AddStates,
                          bool ANoDeletedState) {
  DocName = LocalizeMessage(Name);
  // One text serves as label, OID and live script, so a built-in class passes CheckLabel without a
  // packet.
  DocLabel = FDocLabelOID = DocOID = LiveScript = Label;
  DocsARC = "-12";
  DataObject = ADataObject;
  NewDocName = LocalizeMessage(ANewDocName);
  MainFilter.clear();
  TimeField = ATimeField;
  DefaultTimePeriod = TimePeriod;
  LockOnEdit = true;
  VerType = AVerType;
  CopyMode = ACopyMode;
  NoDirectDel = ANoDirectDel;
  NoDirectAdd = ANoDirectAdd;
  // The flag can only be turned on here; false leaves an earlier true in place.
  if (ANoDeletedState) NoDeletedState = true;
  // The label doubles as edit form. DefaultARC is not set here, so the states take what it holds
  // at this moment.
  if (AddStates) AddStandardStates(Label, false);
  EmbeddedRights = VarToStr(FSession->GetInfo("EMBEDDEDCLASSACCESS", Variant(DocLabel)));
}

TDocStateDef* TDocDef::AddState(Integer Number, const std::string& Caption, Integer Color,
                                bool AReadOnly) {
  auto s = std::make_unique<TDocStateDef>();
  s->OID = Number;
  s->Name = LocalizeMessage(Caption);
  s->StateColor = Color;
  s->ReadOnly = AReadOnly;
  FStates.push_back(std::move(s));
  RebuildStateMethods();
  // Points at an object the list owns: it stays valid while the list grows, until Clear or Assign
  // empties the list.
  return FStates.back().get();
}

TDocMethodDef* TDocDef::AddMethod(Integer OID, const std::string& Label, const std::string& Caption,
                                  Integer SFrom, Integer STo, const std::string& ProcName,
                                  bool RunInTrans) {
  auto m = std::make_unique<TDocMethodDef>();
  m->OID = OID;
  m->Label = Label;
  m->Name = LocalizeMessage(Caption);
  m->SFrom = SFrom;
  m->STo = STo;
  m->ProcName = ProcName;
  m->RunInTrans = RunInTrans;
  m->Hidden = false;
  m->CanRun = true;
  FMethods.push_back(std::move(m));
  RebuildStateMethods();
  return FMethods.back().get();
}

TEnvironmentDef* TDocDef::AddEnvironment(const std::string& Caption, const std::string& Name,
                                         Integer RelType, Integer ListDoc, const std::string& PName,
                                         const std::string& View) {
  auto e = std::make_unique<TEnvironmentDef>();
  // Taken before the entry is added, so in an empty list the first one gets OID 1 and SortOrd 0.
  e->OID = Integer(FEnvironment.size()) + 1;
  e->Name = LocalizeMessage(Caption);
  e->Label = e->ObjectOID = Name;
  e->ListDoc = ListDoc;
  e->RelType = RelType;
  e->InState = kAnyState;
  e->PName = PName;
  e->SortOrd = Integer(FEnvironment.size());
  e->ViewName = View;
  e->CanRun = true;
  FEnvironment.push_back(std::move(e));
  return FEnvironment.back().get();
}

void TDocDef::AddStandardStates(const std::string& EditForm, bool AReadOnly) {
  struct Standard {
    Integer Number;
    const char* Caption;
    Integer Color;
    bool ReadOnly;
  };
  // The deleted state is read-only whatever the caller asks for.
  const Standard standard[] = {{0, "Новый[L=ss_new", 0xFFFFFF, AReadOnly},
                               {1, "Создан[L=ss_created", 0xF0CAA6, AReadOnly},
                               {-1, "Удален[L=ss_deleted", 0x0000FF, true}};
  for (const Standard& s : standard) {
    TDocStateDef* state = AddState(s.Number, RU(s.Caption), s.Color, s.ReadOnly);
    state->DefaultARC = DefaultARC;
    state->EditForm = EditForm;
  }
}

void TDocDef::AddVersionStates() {
  if (FSession->ConfigVersioning()) {
    struct Version {
      Integer Number;
      const char* Caption;
      Integer Color;
    };
    const Version states[] = {
        {10, "В версии", 0xC0C0C0}, {8, "В разработке", 0x008000}, {9, "Изменен", 0xF3989A}};
    for (const Version& v : states) {
      TDocStateDef* s = AddState(v.Number, RU(v.Caption), v.Color, false);
      s->DefaultARC = DefaultARC;
      s->EditForm = DocOID;
    }
    if (FSession->HasAdminRights(16)) {
      // Two methods, because each has a single starting state; both lead to 9.
      AddMethod(10, "ss_vers", RU("Включить в версию"), 8, 9, "ss_vers");
      AddMethod(11, "ss_vers", RU("Включить в версию"), 1, 9, "ss_vers");
    }
  }
  NoDeletedState = true;
}

// ---------------------------------------------------------------------------
// Shortcut texts

uint16_t TextToShortCut(const std::string& Text) {
  std::string rest = Trim(Text);
  uint16_t modifiers = 0;
  // Repeats until no prefix fits, so the modifiers may come in any order, and a repeated one
  // changes nothing.
  for (;;) {
    struct Modifier {
      const char* Prefix;
      uint16_t Bit;
    };
    static const Modifier kModifiers[] = {{"Shift+", 0x2000}, {"Ctrl+", 0x4000}, {"Alt+", 0x8000}};
    bool found = false;
    for (const Modifier& m : kModifiers) {
      const size_t n = std::char_traits<char>::length(m.Prefix);
      // Something must be left after the prefix, so Ctrl+ alone is not taken apart and ends as an
      // unknown key.
      if (rest.size() > n && SameText(rest.substr(0, n), m.Prefix)) {
        modifiers |= m.Bit;
        rest = rest.substr(n);
        found = true;
      }
    }
    if (!found) break;
  }
  uint16_t key = 0;
  const std::string upper = UpperCase(rest);
  if (upper.size() == 1 && ((upper[0] >= 'A' && upper[0] <= 'Z') || (upper[0] >= '0' && upper[0] <= '9'))) {
    key = uint16_t(uint8_t(upper[0]));
  } else if (upper.size() >= 2 && upper[0] == 'F') {
    const std::string digits = upper.substr(1);
    const Integer n = StrToIntDef(digits, 0);
    // Turning the number back into text rejects forms such as F05. F1 gives 0x70 and F24 gives
    // 0x87.
    if (n >= 1 && n <= 24 && IntToStr(n) == digits) key = uint16_t(0x6F + n);
  } else {
    struct Named {
      const char* Name;
      uint16_t Code;
    };
    static const Named kNamed[] = {{"BKSP", 0x08}, {"TAB", 0x09},   {"ENTER", 0x0D}, {"ESC", 0x1B},
                                   {"SPACE", 0x20}, {"PGUP", 0x21}, {"PGDN", 0x22},  {"END", 0x23},
                                   {"HOME", 0x24},  {"LEFT", 0x25}, {"UP", 0x26},    {"RIGHT", 0x27},
                                   {"DOWN", 0x28},  {"INS", 0x2D},  {"DEL", 0x2E}};
    for (const Named& n : kNamed)
      if (upper == n.Name) key = n.Code;
  }
  // Modifiers without a known key would be no usable shortcut, so the result is 0.
  return key == 0 ? 0 : uint16_t(modifiers | key);
}
