// The session's caches: what fills each, its limit and its expiry.
#include "session/session_caches.h"

#include <algorithm>
#include <mutex>

#include "foundation/dictionaries.h"
#include "foundation/language_dictionary.h"
#include "foundation/text_helpers.h"
#include "foundation/unicode_strings.h"
#include "platform/db/blob_fields.h"
#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "session/definitions.h"
#include "session/doc_def.h"
#include "session/document_services.h"
#include "session/object_names.h"
#include "session/session.h"
#include "session/session_datasets.h"
#include "session/session_errors.h"
#include "session/session_registries.h"

namespace {

constexpr size_t kAccessLimit = 150;  // entries before a new one evicts
// TDateTime counts in days, so this is sixty seconds; CachedRight adds it straight to an entry's
// Time. The two lifetimes below are in milliseconds because they are compared with tick counts.
constexpr double kAccessLifeDays = 60.0 / 86400.0;
constexpr Cardinal kVarLifeMs = 5000;
constexpr Cardinal kResourceLifeMs = 5000;
constexpr size_t kDocDefLimit = 50;  // reaching it evicts
constexpr size_t kUnitLimit = 70;
constexpr size_t kStagesLimit = 50;

// Index counts from zero whatever the array's low bound is, and must not be negative, since only
// the upper end is checked. A value that is not a one-dimensional array, or an index past the end,
// gives an Empty variant, so a short reply can be read without a separate test.
Variant Element(const Variant& A, int32_t Index) {
  if (!VarIsArray(A) || VarArrayDimCount(A) != 1) return Variant();
  const int32_t at = VarArrayLowBound(A, 1) + Index;
  if (at > VarArrayHighBound(A, 1)) return Variant();
  return VarArrayGet(A, {at});
}

// Both bounds are inclusive, so bounds 0 and 2 give 3. A value that is not a one-dimensional array
// counts as 0, so a loop over it does not run.
int32_t ElementCount(const Variant& A) {
  if (!VarIsArray(A) || VarArrayDimCount(A) != 1) return 0;
  return VarArrayHighBound(A, 1) - VarArrayLowBound(A, 1) + 1;
}

// A server's yes or no: Null and Empty are no.
bool AnswerAsBool(const Variant& V) {
  if (VarIsNull(V) || VarIsEmpty(V)) return false;
  // Text is decided here and does not reach VarAsType: "True", " 1 " and "-1" are yes, while "0",
  // blank text and words such as "yes" are no.
  if (VarIsStr(V)) {
    const std::string s = Trim(VarToStr(V));
    if (SameText(s, "true")) return true;
    if (SameText(s, "false") || s.empty()) return false;
    return StrToIntDef(s, 0) != 0;
  }
  return VarAsType(V, varBoolean).AsBoolean();
}

// Tick counts wrap; an older read is the one whose distance is large.
Cardinal TickAge(Cardinal Now, Cardinal Then) { return Now - Then; }

// A literal of the upper-cased name, its quotes doubled.
std::string Quoted(const std::string& Name) { return QuotedStr(AnsiUpperCase(Name)); }

}  // namespace

// ---------------------------------------------------------------------------
// Rights

bool TJ3Session::CachedRight(const std::string& ARC, Integer Action,
                             const std::function<bool()>& Ask) {
  // New entries go to the back and the search starts there. A hit does not move its entry, so
  // eviction drops the entry added first, not the one least recently used.
  auto& list = FCaches->Access;
  const TDateTime now = Clock().Now();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->Action != Action || it->ARC != ARC) continue;
    // An expired entry is refreshed in place instead of adding a second one for the same key. Ask
    // runs before the entry is touched: if it throws, the old time stays and the next call asks
    // again.
    if (now > it->Time + kAccessLifeDays) {
      const bool answer = Ask();
      it->Result = answer;
      it->Time = now;
    }
    return it->Result;
  }
  // The test comes before the insertion, so the list settles at 151 entries: at 150 a new one is
  // simply added, at 151 the front one goes first.
  if (list.size() > kAccessLimit) list.erase(list.begin());
  TCacheItemAccess entry;
  entry.Action = Action;
  entry.ARC = ARC;
  entry.Result = Ask();
  entry.Time = now;
  list.push_back(entry);
  return entry.Result;
}

bool TJ3Session::HasRight(const std::string& ARC, Integer Action) {
  // The server is asked only on a miss or after expiry. Capturing by reference relies on
  // CachedRight running the lambda before it returns and not keeping it.
  return CachedRight(ARC, Action, [&] { return AnswerAsBool(CheckRight(Action, ARC)); });
}

bool TJ3Session::HasAccess(const std::string& ARC, Integer Action, bool Default) {
  return CachedRight(ARC, Action,
                     [&] { return AnswerAsBool(CheckAccess(Action, ARC, Default)); });
}

// ---------------------------------------------------------------------------
// Module versions

std::shared_ptr<TCacheItemModule> TJ3Session::GetModuleInfo(const std::string& Label) {
  for (auto it = FCaches->Modules.rbegin(); it != FCaches->Modules.rend(); ++it)
    if ((*it)->Label == Label) return *it;
  // An array reply holds the version, its text and optionally a start date. For any other reply
  // the plain number from MODULE_VER is put into the same shape: 7 becomes {7, "7"}, and with no
  // third element ValidFrom is 0.
  Variant reply = GetInfo("MODULE_VER2", Variant(Label));
  if (!VarIsArray(reply)) {
    const Integer n = VarAsType(GetInfo("MODULE_VER", Variant(Label)), varInteger).AsInteger();
    reply = VarArrayOf({Variant(n), Variant(IntToStr(n))});
  }
  auto entry = std::make_shared<TCacheItemModule>();
  entry->Label = Label;
  entry->Version = VarAsType(Element(reply, 0), varInteger).AsInteger();
  entry->VersionText = VarToStr(Element(reply, 1));
  const Variant from = Element(reply, 2);
  entry->ValidFrom = ElementCount(reply) > 2 && !VarIsNull(from) ? VarToDateTime(from) : 0;
  // Stored only once it is completely read, so a request that throws leaves no entry and the next
  // call tries again.
  FCaches->Modules.push_back(entry);
  return entry;
}

Integer TJ3Session::ModuleVer(const std::string& Label, bool CheckDate) {
  try {
    auto info = GetModuleInfo(Label);
    // The date is compared on each call, not when the entry is cached, so a known module starts to
    // count as soon as WorkDate reaches ValidFrom. The start date itself is already included.
    if (CheckDate && WorkDate() < info->ValidFrom) return 0;
    return info->Version;
  } catch (const std::exception&) {
    // A failed request gives the same answer as a module that is not yet valid: 0 here, an empty
    // string in ModuleVerStr.
    return 0;
  }
}

std::string TJ3Session::ModuleVerStr(const std::string& Label, bool CheckDate) {
  try {
    auto info = GetModuleInfo(Label);
    if (CheckDate && WorkDate() < info->ValidFrom) return std::string();
    return info->VersionText;
  } catch (const std::exception&) {
    return std::string();
  }
}

// ---------------------------------------------------------------------------
// Server variables

TCacheItemVar* TJ3Session::FindVar(const std::string& Label, TDateTime Date) {
  // The pointer returned leads into this vector, so it holds only until the next insertion or
  // erasure. ReadVar and StoreVar use it at once.
  auto& list = FCaches->Vars;
  const Cardinal now = TickCount();
  for (size_t i = list.size(); i-- > 0;) {
    // Age is tested before the key, so an entry older than 5000 ms is not returned even if it
    // matches. Unsigned subtraction carries the age across the counter's wrap: now 5 and Tick
    // 4294967290 give 11. One call removes at most one stale entry.
    if (TickAge(now, list[i].Tick) > kVarLifeMs) {
      list.erase(list.begin() + std::ptrdiff_t(i));
      return nullptr;  // a stale entry ends the search
    }
    if (list[i].Label == Label && list[i].Date == Date) return &list[i];
  }
  return nullptr;
}

void TJ3Session::StoreVar(const std::string& Label, const Variant& Value, TDateTime Date) {
  if (TCacheItemVar* hit = FindVar(Label, Date)) {
    hit->Value = Value;
    hit->Tick = TickCount();
    return;
  }
  TCacheItemVar entry;
  entry.Label = Label;
  entry.Date = Date;
  entry.Tick = TickCount();
  entry.Value = Value;
  FCaches->Vars.push_back(std::move(entry));
}

Variant TJ3Session::ReadVar(const std::string& Label, const Variant& Default, TDateTime OnDate) {
  if (TCacheItemVar* hit = FindVar(Label, OnDate)) return hit->Value;
  const Variant reply = GetVar(Label, OnDate);
  // Only the first element of the reply is the value. The default is stored like a real value, so
  // repeated reads of a variable the server does not supply stay local until the entry expires.
  const Variant value = VarIsArray(reply) && ElementCount(reply) > 0 ? Element(reply, 0) : Default;
  StoreVar(Label, value, OnDate);
  return value;
}

void TJ3Session::WriteVar(const std::string& Label, const Variant& Value, TDateTime FromDate,
                          TDateTime ToDate) {
  SetVar(Label, FromDate, ToDate, Value);
  // Entries are kept per exact date while a write covers a range of dates, so the whole cache is
  // dropped instead of picking out the dates affected. It follows SetVar, so a write that throws
  // leaves the cache as it was.
  ClearVarCache();
}

void TJ3Session::WriteVar2(const std::string& Label, const Variant& Value, TDateTime FromDate,
                           TDateTime ToDate) {
  SetVar2(Label, FromDate, ToDate, Value);
  ClearVarCache();
}

// ---------------------------------------------------------------------------
// Class definitions

std::shared_ptr<TDocDef> TJ3Session::GetDocDef(const std::string& OIDLabel) {
  std::string label, oid;
  const bool byOID = ParseOIDOrLabel(OIDLabel, label, oid);
  auto& list = FCaches->DocDefs;
  for (size_t i = list.size(); i-- > 0;) {
    const TDocDef& d = *list[i];
    if (byOID ? d.DocOID == oid : d.DocLabel == label) {
      // The shared pointer is copied before the erase, as the list may hold the last reference.
      // Moving the hit to the back keeps the least recently used definition at the front, where
      // eviction takes it.
      auto hit = list[i];
      list.erase(list.begin() + std::ptrdiff_t(i));
      list.push_back(hit);
      return hit;
    }
  }
  auto def = std::make_shared<TDocDef>(nullptr, this);
  std::string bare;
  bool filled = false;
  // System objects are first offered to the finders. A finder's success counts only if it also
  // left a label or OID in the definition; otherwise the server loads it.
  if (GetSystemObjectName(Trim(OIDLabel), bare))
    filled = FindDocDefByFinders(this, Trim(bare), def.get()) && !def->DocLabelOID().empty();
  if (!filled) def->LoadFromServer(OIDLabel);
  list.push_back(def);
  // With >= tested after the insertion, the fiftieth entry pushes out the first, so 49 remain.
  // Callers that still hold an evicted definition keep it alive through their shared pointer.
  if (list.size() >= kDocDefLimit) list.erase(list.begin());
  return def;
}

// ---------------------------------------------------------------------------
// Script units

std::shared_ptr<TUnitDef> TJ3Session::FindUnitDef(const std::string& OIDLabel) {
  std::string label, oid;
  const bool byOID = ParseOIDOrLabel(OIDLabel, label, oid);
  // FLock guards the Units list, which even a lookup reorders. The mutex is recursive, so a thread
  // that already holds it can call this method.
  std::lock_guard<std::recursive_mutex> guard(FLock);
  auto& list = FCaches->Units;
  for (size_t i = list.size(); i-- > 0;) {
    if (byOID ? list[i]->OID == oid : list[i]->Label == label) {
      auto hit = list[i];
      list.erase(list.begin() + std::ptrdiff_t(i));
      list.push_back(hit);
      return hit;
    }
  }
  return nullptr;
}

std::shared_ptr<TUnitDef> TJ3Session::GetUnitDef(const std::string& OIDLabel) {
  if (IsEmptyOrSpaces(OIDLabel))
    throw EJ3Exception(RU("Пустой OID(Label) при вызове GetUnitDef."));
  std::shared_ptr<TUnitDef> def = FindUnitDef(OIDLabel);
  if (!def) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    const Variant reply = GetUnitSource(OIDLabel);
    // A reply that is not an array leaves def null and ends in the exception below; the miss is
    // not cached. Element 3 of the reply is not used.
    if (VarIsArray(reply)) {
      def = std::make_shared<TUnitDef>();
      def->OID = VarToStr(Element(reply, 0));
      def->Label = VarToStr(Element(reply, 1));
      def->Text = VarToStr(Element(reply, 2));
      def->Version = VarToStr(Element(reply, 4));
      FCaches->Units.push_back(def);
      // Tested with > after the insertion, so up to 70 units stay, the most recently used at the
      // back.
      if (FCaches->Units.size() > kUnitLimit) FCaches->Units.erase(FCaches->Units.begin());
    }
  }
  if (!def) throw EJ3Exception(Format(RU("Описание юнита \"%s\" не найдено"), {OIDLabel}));
  return def;
}

std::string TJ3Session::GetUnitText(const std::string& OIDLabel) {
  return GetUnitDef(OIDLabel)->Text;
}

// ---------------------------------------------------------------------------
// Stage definitions

TJ3StagesDefBase* TJ3Session::GetStagesDef(TComponent* Process, Integer Kind,
                                           const std::string& ObjectOID,
                                           const std::string& SubKey) {
  // System objects have no stage definition here, so callers must be ready for a null result.
  if (IsSystemObjectName(ObjectOID)) return nullptr;
  IJ3DocumentServices& services = RequireDocumentServices();
  TJ3StagesDefBase* cached = nullptr;
  auto& list = FCaches->Stages;
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if ((*it)->Kind() == Kind && (*it)->ObjectOID() == ObjectOID && (*it)->SubKey() == SubKey) {
      cached = *it;
      break;
    }
  if (!cached) {
    const Variant reply = IStages(static_cast<Byte>(Kind), ObjectOID, SubKey);
    std::unique_ptr<TJ3StagesDefBase> made(services.CreateStagesDef(nullptr, this));
    made->Load(Kind, ObjectOID, reply, SubKey);
    // The session becomes the owner before the unique_ptr lets go, so an exception from Load or
    // InsertComponent still frees the object. The list itself holds plain pointers and owns
    // nothing.
    InsertComponent(made.get());
    cached = made.release();
    list.push_back(cached);
    if (list.size() > kStagesLimit) list.erase(list.begin());  // stays the session's component
  }
  // The caller gets its own copy, so changes to it do not reach the cached definition. Process
  // owns the copy if one is given; without it the caller must free the result.
  std::unique_ptr<TJ3StagesDefBase> copy(services.CreateStagesDef(nullptr, this));
  copy->Assign(cached);
  TJ3StagesDefBase* result = copy.release();
  if (Process) Process->InsertComponent(result);
  return result;
}

// ---------------------------------------------------------------------------
// Resource text

std::string BuildResourceQuery(const std::string& Path) {
  if (!Path.empty() && Path[0] == '#') {
    const std::string oid = Path.substr(1);
    // The OID goes into the SQL without quotes, so only 1 to 18 decimal digits are accepted.
    // Anything else gives an empty query, which GetResourceText treats as not found.
    if (oid.empty() || oid.size() > 18 ||
        !std::all_of(oid.begin(), oid.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::string();
    return "select R0.DATA from DEF_RESOURCE R0 where R0.OID = " + oid;
  }
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    const size_t slash = Path.find('\\', start);
    names.push_back(Path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string from = "select R0.DATA from DEF_RESOURCE R0";
  // The last name is the resource itself and the joins climb to its folders. For A\B\C, R0 is C,
  // R1 is names[3 - 1 - 1], which is B, and R2 is A. Both sides are upper-cased, so case does not
  // matter.
  std::string where = " where UPPER(R0.NAME) = " + Quoted(names.back());
  // R1 is the innermost folder, the last Rn the outermost.
  for (size_t level = 1; level < names.size(); ++level) {
    const std::string r = "R" + std::to_string(level), inner = "R" + std::to_string(level - 1);
    from += " join DEF_RESOURCE " + r + " on " + r + ".OID = " + inner + ".PARENTOID";
    where += " and UPPER(" + r + ".NAME) = " + Quoted(names[names.size() - 1 - level]);
  }
  return from + where;
}

std::u16string TJ3Session::GetResourceText(const std::string& Path, bool MustExists) {
  auto& c = *FCaches;
  const Cardinal now = TickCount();
  // Only the last path read is remembered, so a call for another path replaces it.
  if (c.HaveResource && c.ResourcePath == Path && TickAge(now, c.ResourceTick) < kResourceLifeMs)
    return c.ResourceText;
  std::u16string text;
  bool found = false;
  const std::string sql = BuildResourceQuery(Path);
  if (!sql.empty()) {
    TJ3ClientDataset rows(nullptr, this);
    rows.RunQuery(sql);
    if (!rows.IsEmpty() && rows.FieldCount() > 0) {
      found = true;
      TField* data = rows.Fields()->Fields(0);
      // This check must precede the static_cast below, which does not verify the field's type
      // itself. An empty blob still counts as found and gives empty text.
      if (!data->IsBlob())
        throw EJ3Exception(RU("Данные ресурса не являются двоичным полем (") + Path + ")");
      auto* blob = static_cast<TBlobField*>(data);
      if (blob->BlobSize() > 0) {
        TMemoryStream stream;
        blob->SaveToStream(&stream);
        // Writing left the position at the end of the stream; without the rewind LoadFromStream
        // would have nothing to read.
        stream.SetPosition(0);
        TUnicodeStringList lines;
        lines.LoadFromStream(&stream);
        text = lines.Text();
      }
    }
  }
  if (!found && MustExists)
    throw EJ3Exception(LocalizeMessage(RU("Ресурс не найден (") + Path + ")"));
  c.HaveResource = true;
  c.ResourcePath = Path;
  // The tick is read again so that the lifetime starts after the query, however long that took. An
  // exception above leaves the previous entry untouched.
  c.ResourceTick = TickCount();
  c.ResourceText = text;
  return text;
}

// ---------------------------------------------------------------------------
// User names

Variant TJ3Session::ReadUsersNames(const std::string& Filter, Integer Mode) {
  const Variant reply = GetUsersNames(Filter, Mode);
  if (VarIsArray(reply)) return reply;
  std::string text = VarToStr(reply);
  // Zero characters are removed because std::string keeps them, and they would otherwise end up
  // inside ids or names and spoil comparisons.
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  return Variant(text);
}

std::string TJ3Session::GetUserNameById(const std::string& Id) {
  auto& c = *FCaches;
  // The whole list is loaded on the first lookup and reused while it has names; an empty result is
  // requested again next time. UserIds and UserNames run in parallel, so they must be cleared and
  // filled together.
  if (c.UserNames.empty()) {
    c.UserIds.clear();
    const Variant reply = ReadUsersNames("x", 2);
    if (VarIsArray(reply)) {
      for (int32_t i = 0, n = ElementCount(reply); i < n; ++i) {
        const Variant item = Element(reply, i);
        c.UserIds.push_back(VarToStr(Element(item, 0)));
        c.UserNames.push_back(VarToStr(Element(item, 1)));
      }
    } else if (const std::string text = VarToStr(reply); !text.empty()) {
      size_t start = 0;
      for (;;) {
        // The text form is id|name pairs split by commas: "7|A,8|B" gives ids 7 and 8 with names A
        // and B. The last piece has no comma after it and ends the loop.
        const size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        c.UserIds.push_back(ExtractToken(0, item, '|'));
        c.UserNames.push_back(ExtractToken(1, item, '|'));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
  }
  // The first matching id wins, and an unknown id gives an empty string, not an exception.
  for (size_t i = 0; i < c.UserIds.size(); ++i)
    if (c.UserIds[i] == Id) return c.UserNames[i];
  return std::string();
}

// ---------------------------------------------------------------------------
// Prefix purge

void PurgeCacheByPrefix(TDictionary& Cache, const std::string& Prefix) {
  // An empty prefix matches every key, so the cache is cleared in one go.
  if (Prefix.empty()) {
    Cache.Clear();
    return;
  }
  // Keys are collected first and removed afterwards, because removing inside the loop would change
  // the count and positions it is stepping through.
  std::vector<std::string> doomed;
  for (Integer i = 0; i < Cache.Count(); ++i)
    if (Cache.KeyAt(i).starts_with(Prefix)) doomed.push_back(Cache.KeyAt(i));
  for (const std::string& key : doomed) Cache.Remove(key);
}
