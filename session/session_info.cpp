// What the session knows after login: the server, the user, the rights,
// the application mode, the organisation with its context stack, server
// transactions and the work date. Everything is read lazily: a getter first
// makes sure the current login's information has been read.
#include <cmath>

#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/os.h"
#include "platform/rtti.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "session/client_identity.h"
#include "session/integer_text.h"
#include "session/session.h"
#include "session/session_errors.h"

namespace {

// 1800000 ms is 30 minutes, the age after which WorkDate asks the server again for a locked date.
constexpr Cardinal kServerDateRefreshMs = 1800000;

// The fields of a text split at "|", counted from 0; a missing one is ''.
std::string Field(const std::vector<std::string>& fields, size_t index) {
  return index < fields.size() ? fields[index] : std::string();
}

// The result has at least one field: '' gives one empty field, "a||b" gives "a", "" and "b", and a
// bar at the end adds an empty last field. Positions therefore stay fixed even when a field in the
// middle is blank.
std::vector<std::string> SplitBars(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t bar = text.find('|', start);
    fields.push_back(
        text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return fields;
}

// The index is in the array's own numbering, not an offset from its low bound. A value that is no
// array, an array of more than one dimension and an index out of bounds all give an Empty Variant,
// so callers can test the result instead of catching.
Variant Element(const Variant& a, int32_t index) {
  if (!VarIsArray(a) || VarArrayDimCount(a) != 1) return Variant();
  if (index < VarArrayLowBound(a, 1) || index > VarArrayHighBound(a, 1)) return Variant();
  return VarArrayGet(a, {index});
}

bool AsBool(const Variant& v) { return VarAsType(v, varBoolean).AsBoolean(); }

// The whole day of a date; a value that is no date of the calendar is
// refused before it can reach an integer conversion.
TDateTime WholeDay(TDateTime value) {
  // NaN fails both range comparisons, so it needs the separate finiteness test. The upper bound is
  // exclusive to let the last day keep its time part: 2958465.75 passes and becomes 2958465, while
  // 2958466 throws.
  if (!std::isfinite(value) || value < -693594.0 || value >= 2958466.0)
    throw EConvertError(RU("Недопустимая рабочая дата"));
  // Truncation goes towards zero, which suits TDateTime, where the fraction is the time of day
  // even for negative dates: 45000.75 gives 45000 and -1.25 gives -1.
  return std::trunc(value);
}

}  // namespace

// ---------------------------------------------------------------------------
// Loading

void TJ3Session::LoadSessionInfo() {
  // Runs a fixed series of GetInfo calls and fills the fields from the replies. FInfoLoaded is set
  // only at the end, so an exception on the way leaves it false and the next getter starts the
  // whole series again.
  FSPVersion = VarToStr(GetInfo("SPVERSION"));

  const std::vector<std::string> fields = SplitBars(VarToStr(GetInfo("SPFULLINFO")));
  const int32_t type = DecimalToInt(Field(fields, 0));
  // The range is checked before the cast, so FServerType never takes a number outside
  // dstMSSQL..dstDB2 from the server's text.
  if (type < dstMSSQL || type > dstDB2)
    throw EJ3Exception(RU("Неизвестный тип сервера баз данных: ") + Field(fields, 0));
  FServerType = static_cast<TDraskServerType>(type);
  FConfigVersioning = Field(fields, 1) == "1";
  FUserId = Field(fields, 2);
  FUserFullName = Field(fields, 3);
  FDbmsText = Field(fields, 4);
  FAppName = Field(fields, 5);
  FLoginName = Field(fields, 6);

  // Forgets the answer of an earlier login; MessagesDisabled asks again when it is next called.
  FMessagesDisabledRead = false;
  if (FAppId.empty()) {
    try {
      FSettingsProfile = VarToStr(GetInfo("GET_SETTINGS_PROFILE"));
    } catch (const std::exception&) {
      // An older server has no settings profiles.
    }
  }
  GetInfo("MYEXEPATH", Variant(ExpandFileName(ParamStr(0))), Variant(ClientExeName()));

  const Variant rights = GetInfo("ACCOUNTADMOPTIONS");
  // Keeps the low 32 bits of the reply with their pattern unchanged: 4294967295 is stored as -1,
  // and every mask still matches. A Null reply means no rights.
  FRightsWord =
      VarIsNull(rights) ? 0 : static_cast<Integer>(static_cast<uint32_t>(rights.AsInt64()));
  // Bit 15, mask 32768, says that the server dictates the work date. The shift is done unsigned so
  // that the sign bit plays no part.
  FIsDateLocked = (static_cast<uint32_t>(FRightsWord) >> 15) & 1u;
  if (FIsDateLocked) {
    // WorkDate tests the fixed date first, so it must be switched off or the server's date would
    // never be used.
    FFixedWorkDate = false;
    SetWorkDate(VarToDateTime(GetInfo("SP_TIME")));
  }

  // Compared exactly: "test" is no test application.
  static const char* const kModeCodes[] = {"DRASK", "TEST", "PRODUCTION", "STABLE"};
  // 0 stands for no mode: it stays when versioning is off or the code matches none. Otherwise the
  // mode is the position plus one, so "TEST" gives 2 and "STABLE" gives 4.
  FAppMode = 0;
  if (FConfigVersioning)
    for (Byte m = 0; m < 4; ++m)
      if (FAppCode == kModeCodes[m]) FAppMode = m + 1;
  FInfoLoaded = true;
}

void TJ3Session::EnsureSessionInfo() {
  // Without a connection nothing is loaded, and the getters answer from the fields as they stand.
  if (FConnected && !FInfoLoaded) LoadSessionInfo();
}

TDraskServerType TJ3Session::ServerType() {
  EnsureSessionInfo();
  return FServerType;
}

std::string TJ3Session::GetServerTypeName() {
  return GetEnumName(DraskServerTypeInfo(), ServerType());
}

std::string TJ3Session::SPVersion() {
  EnsureSessionInfo();
  return FSPVersion;
}

std::string TJ3Session::UserId() {
  EnsureSessionInfo();
  return FUserId;
}

std::string TJ3Session::UserFullName() {
  EnsureSessionInfo();
  return FUserFullName;
}

std::string TJ3Session::AppName() {
  EnsureSessionInfo();
  return FAppName;
}

std::string TJ3Session::GetDbmsText() {
  EnsureSessionInfo();
  return FDbmsText;
}

bool TJ3Session::ConfigVersioning() {
  EnsureSessionInfo();
  return FConfigVersioning;
}

Integer TJ3Session::GetRightsWord() {
  EnsureSessionInfo();
  return FRightsWord;
}

std::string TJ3Session::GetAppModeText() const {
  // Mode 0 gives '' and not "0"; mode 2 gives "2".
  return FAppMode == 0 ? std::string() : IntToStr(FAppMode);
}

// ---------------------------------------------------------------------------
// Flags read once

bool TJ3Session::MessagesDisabled() {
  // Must come before the test below: loading resets FMessagesDisabledRead, and in the other order
  // an answer from the previous login could be returned.
  EnsureSessionInfo();
  if (FConnected && !FMessagesDisabledRead) {
    FMessagesDisabled = AsBool(GetInfo("MESSAGESDISABLED"));
    FMessagesDisabledRead = true;
  }
  return FMessagesDisabled;
}

bool TJ3Session::IsReadOnly() {
  // The answer is kept until SetOrg clears the mark, since the right is read anew for each
  // organisation.
  if (!FReadOnlyRead) LoadUserReadOnly();
  return FIsReadOnly;
}

// Accepts three forms of reply: Null means not read-only, a Boolean is taken as it is, and
// anything else counts as true only when its text is "1". The mark is set last, so a failed call
// is repeated next time.
void TJ3Session::LoadUserReadOnly() {
  const Variant reply = GetInfo("USERREADONLY");
  if (VarIsNull(reply))
    FIsReadOnly = false;
  else if (reply.VarType() == varBoolean)
    FIsReadOnly = reply.AsBoolean();
  else
    FIsReadOnly = VarToStr(reply) == "1";
  FReadOnlyRead = true;
}

// ---------------------------------------------------------------------------
// Rights and groups

bool TJ3Session::HasAdminRights(Integer Mask) {
  // One common bit is enough: rights 6 with Mask 3 share bit 2 and pass. With Mask 0 only a super
  // administrator passes.
  return IsSuperAdmin() || (GetRightsWord() & Mask) != 0;
}

void TJ3Session::RequireAdminRights(Integer Mask) {
  if (!HasAdminRights(Mask)) throw EJ3Exception(RU("#EНедостаточно административных прав."));
}

bool TJ3Session::UserInGroup(const std::string& GroupId) {
  return VarToStr(GetInfo("USERINGROUP", Variant(GroupId))) == "1";
}

// ---------------------------------------------------------------------------
// Organisation

bool TJ3Session::SetOrg(const std::string& OrgId, bool ForContext) {
  // ForContext travels as the text "1" or "0". The result of the whole method is LoadOrgName's, so
  // it tells whether the count exceeds 1, not whether the switch worked.
  GetInfo("SETORG", Variant(OrgId), Variant(std::string(ForContext ? "1" : "0")));
  FReadOnlyRead = false;
  return LoadOrgName();
}

bool TJ3Session::LoadOrgName() {
  // Cleared before the call, so a failure or a reply that is no array leaves no organisation
  // rather than the previous one.
  FOrgId.clear();
  FOrgName.clear();
  const Variant reply = GetInfo("ORGNAME");
  if (!VarIsArray(reply)) return false;
  // The reply is read as identifier, name and count: ("7", "Main", 3) sets both fields and returns
  // true, and the same with 1 returns false.
  FOrgId = VarToStr(Element(reply, 0));
  FOrgName = VarToStr(Element(reply, 1));
  const Variant count = Element(reply, 2);
  if (VarIsEmpty(count) || VarIsNull(count)) return false;
  try {
    return VarCompare(count, Variant(int32_t(1)), opCmpGt);
  } catch (const Exception&) {
    return false;  // a value that is no number is not greater than 1
  }
}

// Saves the organisation in force and switches if needed. The push happens even without a switch,
// so each BeginContext has its own EndContext, and it comes last, so a SetOrg that throws leaves
// the stack as it was.
void TJ3Session::BeginContext(const std::string& OrgId) {
  const std::string current = FOrgId;
  if (OrgId != current) {
    SetOrg(OrgId, true);
    ClearVarCache();
  }
  FContextStack.push_back(current);
}

void TJ3Session::EndContext() {
  if (FContextStack.empty()) throw EStringListError("List index out of bounds (-1)");
  const std::string top = FContextStack.back();
  if (top != FOrgId) {
    // True while outer contexts remain: with two entries the return is still to a context, with
    // one it is to the organisation in force before the first BeginContext.
    SetOrg(top, FContextStack.size() > 1);
    ClearVarCache();
  }
  // Popped only after the switch has succeeded; if SetOrg throws, the entry is still there and
  // EndContext can be called again.
  FContextStack.pop_back();
}

// ---------------------------------------------------------------------------
// Server transactions

void TJ3Session::BeginTrans() { GetInfo("TRANSACTION.START"); }

void TJ3Session::Commit() { GetInfo("TRANSACTION.COMMIT"); }

void TJ3Session::Rollback() { GetInfo("TRANSACTION.ROLLBACK"); }

bool TJ3Session::InTransaction() { return AsBool(GetInfo("TRANSACTION.ACTIVE")); }

// ---------------------------------------------------------------------------
// Work date

TDateTime TJ3Session::WorkDate() {
  // Order of precedence: a fixed date, then the server's date if it is locked and there is a
  // connection, then this computer's date.
  if (FFixedWorkDate) return FWorkDate;
  if (FIsDateLocked && FConnected) {
    // Unsigned, so that a tick count that wrapped also asks again.
    const Cardinal now = TickCount();
    // With a last tick of 4294967000 and a current one of 704 the unsigned difference is only 1000
    // ms, so the second test is what catches the wrap.
    if (now - FServerDateTick > kServerDateRefreshMs || now < FServerDateTick) {
      SetWorkDate(VarToDateTime(GetInfo("SP_TIME")));
      // Taken after the reply, so a call that throws leaves the old tick and the next WorkDate
      // asks again.
      FServerDateTick = TickCount();
    }
    return FWorkDate;
  }
  return Date();
}

void TJ3Session::SetWorkDate(TDateTime Value) {
  const TDateTime day = WholeDay(Value);
  // Setting the same day again does nothing: no server call and no notification.
  if (day == std::trunc(FWorkDate)) return;
  FWorkDate = day;
  if (FConnected) {
    try {
      // Sent as a whole day number; the range enforced by WholeDay makes it fit in 32 bits.
      GetInfo("SET_WORKDATE", Variant(static_cast<int32_t>(FWorkDate)));
    } catch (const std::exception&) {
      // The date stays ours; the server learns it at the next login.
    }
  }
  // Comes after the field is set, and also runs when there is no connection or the server call
  // failed.
  DoWorkDateChanged();
}
