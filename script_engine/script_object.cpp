/*
 * Keeps the sorted name table of a script and the process-wide global script at the end of the
 * Parent chain. Registration calls build an item, stamp it with CurrentOwner and put it in through
 * Add, while lookups start in the script's own table and climb through Parent. Hooks for
 * execution, errors and unit details climb the same chain until a script answers. The global
 * script is built on the first GetGlobalScript call, first with the language's own items and then
 * with those of the filler. StartScriptEngine and EndScriptEngine bracket its life, and after the
 * end no new one is made until the next start.
 */
#include "script_engine/script_object.h"

#include "foundation/object_values.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "script_engine/script_builder_program.h"
#include "script_engine/script_event_adapters.h"
#include "script_engine/script_grammars.h"
#include "script_engine/script_interpreter_statements.h"
#include "script_engine/script_tools.h"

TfsScript::TfsScript(TComponent* AOwner)
    : TComponent(AOwner),
      FLines(std::make_unique<TStringList>()),
      FStatement(std::make_unique<TfsStatement>(this, false, "", "")) {
  // Inside a constructor the virtual call runs TfsScript's own GetIsForm, and Parent is still nil,
  // so this stores false. An override in a derived class is not asked here.
  FStatement->IsForm = GetIsForm();
  // FindLocal searches with Find, which needs the sorted order, and the duplicate rule also works
  // only on a sorted list.
  FItems.SetSorted(true);
  FItems.SetDuplicates(dupError);
  Add(new TfsStringHelper);
  Add(new TfsWideStringHelper);
  Add(new TfsArrayHelper);
}

// Cuts the links to reporting statements before Clear frees items and statements. Otherwise a
// statement freed on the way would still point at this script and try to leave its position text
// in it.
TfsScript::~TfsScript() {
  UnlinkLastStatement(false);
  for (TfsStatement* stmt : FReporters) stmt->FReportedTo = nullptr;
  FReporters.clear();
  Clear();
}

// ---- item table -------------------------------------------------------------------

void TfsScript::ItemsChanged() {
  // A routine's recursive calls find the locals they save again.
  if (ProcVariable) ProcVariable->CurrentLayout = nullptr;
}

// Nameless items get a table key only, such as "___NoName1" for the first, while their Name stays
// empty. Owner and Script are filled in only when unset, so values set by the caller win.
void TfsScript::Add(TfsCustomVariable* Item) {
  std::string name = Item->Name;
  if (name.empty()) name = "___NoName" + IntToStr(++FNoNameCounter);
  if (!Item->Owner) Item->Owner = CurrentOwner;
  if (!Item->Script) Item->Script = this;
  FItems.AddObject(name, Item);
  ItemsChanged();
}

void TfsScript::AddOleHelper(TfsCustomVariable* Item) {
  FItems.SetDuplicates(dupAccept);
  Add(Item);
}

// For items made on the spot by the registration methods. After the exception Item is already
// freed, so a caller must not touch it again.
bool TfsScript::TakeItem(TfsCustomVariable* Item) {
  try {
    Add(Item);
  } catch (...) {
    delete Item;
    throw;
  }
  return true;
}

TfsCustomVariable* TfsScript::Items(Integer Index) const {
  return static_cast<TfsCustomVariable*>(FItems.Objects(Index));
}

void TfsScript::RemoveItem(TfsCustomVariable* Item) {
  Integer i = FItems.IndexOfObject(Item);
  if (i >= 0) FItems.Delete(i);
  ItemsChanged();
}

// Searches this table only, without climbing to Parent. AddEnum relies on that to reuse just the
// constants of its own script.
TfsCustomVariable* TfsScript::FindLocal(const std::string& Name) const {
  Integer i;
  if (!FItems.Find(Name, i)) return nullptr;
  return static_cast<TfsCustomVariable*>(FItems.Objects(i));
}

// The nearest script wins, so a local name hides the same name in a parent.
TfsCustomVariable* TfsScript::Find(const std::string& Name) const {
  for (const TfsScript* s = this; s; s = s->Parent)
    if (TfsCustomVariable* item = s->FindLocal(Name)) return item;
  return nullptr;
}

// Only the nearest item of that name is tested. If it is not a class, the result is nil even when
// a script further up holds a class so named.
TfsClassVariable* TfsScript::FindClass(const std::string& Name) const {
  return dynamic_cast<TfsClassVariable*>(Find(Name));
}

TfsRecordVariable* TfsScript::FindRecordType(const std::string& Name) const {
  return dynamic_cast<TfsRecordVariable*>(Find(Name));
}

void TfsScript::Clear() {
  // Adapters running through this script, or calling its routines, go first.
  RemoveScriptEvents(this);
  // Each item leaves the table before it is freed, so its destructor cannot find itself there.
  // Count is read again on every round, which keeps the loop right if freeing one item takes out
  // others.
  while (FItems.Count() > 0) {
    TObject* item = FItems.Objects(0);
    FItems.Delete(0);
    delete item;
  }
  ItemsChanged();
  FStatement->Clear();
  ErrorMsg.clear();
  ErrorPos.clear();
  ErrorUnit.clear();
  FErrors.clear();
}

void TfsScript::RemoveOwnerItems(TObject* AOwner) {
  // Runs backwards because a deletion shifts the later entries down. A nil AOwner matches the
  // items registered while CurrentOwner was nil.
  for (Integer i = FItems.Count() - 1; i >= 0; --i) {
    auto* item = static_cast<TfsCustomVariable*>(FItems.Objects(i));
    if (item->Owner == AOwner) {
      FItems.Delete(i);
      delete item;
    }
  }
  ItemsChanged();
}

// ---- registration -----------------------------------------------------------------

void TfsScript::AddType(const std::string& TypeName, TfsVarType BaseType) {
  // A type known anywhere up the chain is kept as it is, even when its base type differs.
  if (Find(TypeName)) return;
  TakeItem(new TfsTypeVariable(TypeName, BaseType, TypeName));
}

// Gives nil for a nil class or a name already known up the chain. An ancestor should be registered
// first, since its default property is copied once, here.
TfsClassVariable* TfsScript::AddClass(TClassRef Class, const std::string& AncestorName, const std::string& Category) {
  if (!Class || Find(Class->Name)) return nullptr;
  auto* item = new TfsClassVariable(Class, AncestorName, this);
  item->Category = Category;
  item->Owner = CurrentOwner;
  TakeItem(item);
  // The new item is already in the table, so a class named as its own ancestor would find itself;
  // the second test leaves that case out.
  if (TfsClassVariable* ancestor = FindClass(AncestorName); ancestor && ancestor != item)
    item->DefProperty = ancestor->DefProperty;
  return item;
}

TfsRecordVariable* TfsScript::AddRecordType(const std::string& Name, Integer SizeInBytes,
                                            const std::string& Category) {
  if (Find(Name)) return nullptr;
  auto* item = new TfsRecordVariable(Name, SizeInBytes);
  item->Category = Category;
  item->Script = this;
  TakeItem(item);
  return item;
}

// Each name becomes two read-only items: a constant in the script's table and an element held by
// the enumeration. Values count up from 0 and "=" resets the count, so "a, b=5, c" gives 0, 5, 6.
TfsEnumVariable* TfsScript::AddEnum(const std::string& TypeName, const std::string& Names) {
  auto* enumItem = new TfsEnumVariable(TypeName, fvtEnum, TypeName);
  TakeItem(enumItem);
  Integer counter = 0;
  size_t start = 0;
  for (;;) {
    size_t comma = Names.find(',', start);
    std::string piece = Trim(Names.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    std::string name = piece;
    size_t eq = piece.find('=');
    if (eq != std::string::npos) {
      counter = StrToInt(Trim(piece.substr(eq + 1)));
      name = Trim(piece.substr(0, eq));
    }
    if (TfsCustomVariable* existing = FindLocal(name)) {
      // A name this script holds already keeps its value, which also overrides a written "=", and
      // counting goes on from it. With b known as 7, "a,b,c" gives 0, 7, 8.
      counter = existing->Value.AsInteger();
    } else {
      auto* constant = new TfsVariable(name, fvtEnum, TypeName);
      constant->Value = Variant(counter);
      constant->IsReadOnly = true;
      TakeItem(constant);
    }
    auto* element = new TfsVariable(name, fvtEnum, TypeName);
    element->Value = Variant(counter);
    element->IsReadOnly = true;
    enumItem->Add(element);
    ++counter;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return enumItem;
}

// Gives each name its own bit, so "a,b,c" becomes 1, 2, 4 and members can be combined. Unlike
// AddEnum it does not look for existing constants first.
TfsEnumSetVariable* TfsScript::AddEnumSet(const std::string& TypeName, const std::string& Names) {
  auto* setItem = new TfsEnumSetVariable(TypeName, fvtEnum, TypeName);
  TakeItem(setItem);
  TStringList names;
  names.SetCommaText(Names);
  int64_t bit = 1;
  for (Integer i = 0; i < names.Count(); ++i, bit <<= 1) {
    // The first 31 names fit a 32-bit value, up to 2^30. The 32nd is 2^31 and needs the 64-bit
    // form.
    Variant value = bit <= INT32_MAX ? Variant(static_cast<int32_t>(bit)) : Variant(bit);
    auto* constant = new TfsVariable(names[i], fvtEnum, TypeName);
    constant->Value = value;
    constant->IsReadOnly = true;
    TakeItem(constant);
    auto* element = new TfsVariable(names[i], fvtEnum, TypeName);
    element->Value = value;
    element->IsReadOnly = true;
    setItem->Add(element);
    // The 63rd name has bit 2^62, the highest single bit a positive int64_t can hold. Names after
    // it are dropped without an error.
    if (i >= 62) break;  // no more bits
  }
  return setItem;
}

TfsMethodHelper* TfsScript::AddMethod(const std::string& Syntax, TfsCallMethodEvent Handler,
                                      const std::string& Category, const std::string& Description) {
  // The helper takes the routine's name from Syntax, so m->Name can serve below as the default
  // description.
  auto* m = new TfsMethodHelper(Syntax, this);
  m->OnCall = std::move(Handler);
  m->Category = Category;
  m->Description = Description.empty() ? m->Name : Description;
  TakeItem(m);
  return m;
}

TfsCustomVariable* TfsScript::AddValueItem(const std::string& Name, const std::string& TypeName,
                                           const Variant& Value, bool Overwrite, bool ReadOnly) {
  // Find climbs the chain, so Overwrite may change an item held by a parent, seen by every script
  // below it. TypeName and ReadOnly are then ignored.
  if (TfsCustomVariable* found = Find(Name)) {
    if (!Overwrite) return nullptr;
    // Only the value is replaced, also of a constant (whose own setter
    // ignores writes).
    const bool readOnly = found->IsReadOnly;
    found->IsReadOnly = false;
    try {
      found->SetValue(Value);
    } catch (...) {
      // The flag is put back on failure too, or a constant would stay writable after a refused
      // value.
      found->IsReadOnly = readOnly;
      throw;
    }
    found->IsReadOnly = readOnly;
    return found;
  }
  auto* item = new TfsVariable(Name, TypeCodeOf(this, TypeName), TypeName);
  try {
    item->SetValue(Value);
  } catch (...) {
    delete item;
    throw;
  }
  // Set after the value, because a read-only item ignores SetValue.
  item->IsReadOnly = ReadOnly;
  TakeItem(item);
  return item;
}

TfsCustomVariable* TfsScript::AddConst(const std::string& Name, const std::string& TypeName, const Variant& Value,
                                       bool Overwrite) {
  return AddValueItem(Name, TypeName, Value, Overwrite, true);
}

TfsCustomVariable* TfsScript::AddVariable(const std::string& Name, const std::string& TypeName,
                                          const Variant& Value, bool Overwrite) {
  return AddValueItem(Name, TypeName, Value, Overwrite, false);
}

// With Overwrite only the object is replaced: the item keeps the class name it was first
// registered with.
TfsCustomVariable* TfsScript::AddObject(const std::string& Name, TObject* Object, bool Overwrite) {
  return AddConst(Name, Object ? Object->ClassName() : std::string("TObject"), ObjectToVar(Object), Overwrite);
}

void TfsScript::SetVariable(const std::string& Name, const Variant& Value) {
  // Read-only is not lifted here as AddValueItem does, so writing to a constant has no effect. An
  // unknown name becomes a new Variant variable in this script, not in a parent.
  if (TfsCustomVariable* found = Find(Name))
    found->SetValue(Value);
  else
    AddVariable(Name, "Variant", Value);
}

// ---- compile errors ---------------------------------------------------------------

void TfsScript::AddErrorInfo(const std::string& Message, const std::string& Position, const std::string& UnitName) {
  TfsPosition pos = StrToPosition(Position);
  auto info = std::make_unique<TfsErrorInfo>();
  info->ErrorMessage = Message;
  info->UnitName = UnitName;
  info->Col = pos.Col;
  info->Line = pos.Line;
  FErrors.push_back(std::move(info));
}

// ---- hooks ------------------------------------------------------------------------

void TfsScript::DoBeforeExecute() {
  // Only the nearest handler is called, and it receives the script where execution began as
  // Sender, not the script that holds the handler.
  for (TfsScript* s = this; s; s = s->Parent)
    if (s->OnBeforeExecute) {
      s->OnBeforeExecute(this, GetUnitName(), GetIsForm());
      return;
    }
}

void TfsScript::DoAfterExecute() {
  for (TfsScript* s = this; s; s = s->Parent)
    if (s->OnAfterExecute) {
      s->OnAfterExecute(this, GetUnitName(), GetIsForm());
      return;
    }
}

// Offers the error to this script's handler, then to each parent until one sets handled. Sender is
// the script whose handler is called, and false means that nobody took the error.
bool TfsScript::DoError(const Exception& Error, const std::string& UnitName, const std::string& SourcePos,
                        bool IsForm, TfsStatement* ActiveStmt, TStrings* ErrorStack) {
  bool handled = false;
  if (OnError) {
    // Stored before the call so that the handler can already read LastSourcePos.
    SetLastSourcePos(SourcePos);
    OnError(this, Error, UnitName, SourcePos, IsForm, ActiveStmt, ErrorStack, handled);
  }
  if (!handled && Parent) return Parent->DoError(Error, UnitName, SourcePos, IsForm, ActiveStmt, ErrorStack);
  return handled;
}

std::string TfsScript::GetUnitName() { return Parent ? Parent->GetUnitName() : std::string(); }

bool TfsScript::GetIsForm() { return Parent ? Parent->GetIsForm() : false; }

// A routine's local scope asks up the chain, so a host's own script class
// gives the text for errors caught inside its routines too.
std::string TfsScript::GetSourcePos(const Exception& Error) {
  return Parent ? Parent->GetSourcePos(Error) : Error.Message();
}

// ---- properties -------------------------------------------------------------------

void TfsScript::SetLines(const TStrings& Value) {
  FLines->Clear();
  FLines->AddStrings(Value);
}

std::string TfsScript::UnitInfo() const {
  if (!FUnitInfo.empty() || !Parent) return FUnitInfo;
  return Parent->FUnitInfo;
}

// ---- the global script --------------------------------------------------------------

namespace {

TfsScript* g_global = nullptr;
bool g_shutdown = false;
void (*g_filler)(TfsScript&) = nullptr;

void FillGlobalScript(TfsScript& s) {
  static const char* const ints[] = {"Byte", "Word", "Integer", "Longint", "Cardinal", "LargeInt", "Int64", "TColor"};
  for (const char* t : ints) s.AddType(t, fvtInt);
  s.AddType("Boolean", fvtBool);
  static const char* const floats[] = {"Real",     "Single", "Double", "Extended", "Float",
                                       "Currency", "TDate",  "TTime",  "TDateTime"};
  for (const char* t : floats) s.AddType(t, fvtFloat);
  s.AddType("Char", fvtChar);
  s.AddType("String", fvtString);
  s.AddType("AnsiString", fvtString);
  s.AddType("WideString", fvtWideString);
  s.AddType("UnicodeString", fvtWideString);
  s.AddType("RawByteString", fvtString);
  s.AddType("Variant", fvtVariant);
  s.AddType("Auto", fvtVariant);
  s.AddType("Pointer", fvtVariant);
  s.AddType("Decimal", fvtDecimal);
  s.AddType("Array", fvtArray);
  s.AddType("Constructor", fvtConstructor);

  s.AddConst("True", "Boolean", Variant(true));
  s.AddConst("False", "Boolean", Variant(false));
  // The script's nil is the integer 0, which differs from the Null constant below.
  s.AddConst("nil", "Variant", Variant(int32_t{0}));
  s.AddConst("Null", "Variant", Null());

  s.AddMethod("procedure Raise", nullptr, "ctOther");

  // Variables rather than constants, since try statements write to them. They live in the global
  // script, so all scripts chained to it share them.
  s.AddVariable("ExceptionClassName", "String", Variant(std::string()));
  s.AddVariable("ExceptionMessage", "String", Variant(std::string()));
  s.AddVariable("ExceptionInfo", "String", Variant(std::string()));
}

}  // namespace

TfsScript* GetGlobalScript() {
  if (!g_global && !g_shutdown) {
    auto* s = new TfsScript(nullptr);
    try {
      FillGlobalScript(*s);
      // The filler's registrations reach the script through this accessor.
      g_global = s;
      if (g_filler) g_filler(*s);
    } catch (...) {
      // Cleared before the delete so that the pointer never outlives the half-filled script. The
      // next call builds a new one from the start.
      g_global = nullptr;
      delete s;
      throw;
    }
  }
  return g_global;
}

// Only the latest filler is kept for later builds, but a script that exists already keeps what
// earlier fillers added.
void SetGlobalScriptFiller(void (*Fill)(TfsScript& Global)) {
  g_filler = Fill;
  if (g_global && Fill) Fill(*g_global);
}

void StartScriptEngine() {
  g_shutdown = false;
  RegisterScriptGrammars();
  SetLazyDesignatorBuilder(&BuildLazyDesignator);
}

void EndScriptEngine() {
  // Set first, so that a GetGlobalScript call after the delete returns nil instead of building a
  // new script.
  g_shutdown = true;
  g_filler = nullptr;
  delete g_global;
  g_global = nullptr;
  ClearLanguages();
}
