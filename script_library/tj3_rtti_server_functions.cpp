// The handlers of TJ3RTTI's session and server functions: server variables,
// queries, batches and jobs, object tests, session values, rights,
// enumerations, module versions, mail, locks and the one-call script runs.
// The conversion and dataset functions that share these handlers have their
// branches here too. Arguments are read as their declarations say; var
// parameters are written back after the call.
#include <string>
#include <vector>

#include "documents/script_host.h"
#include "foundation/dataset_utils.h"
#include "foundation/date_utils.h"
#include "foundation/date_words.h"
#include "foundation/number_utils.h"
#include "foundation/russian_words.h"
#include "foundation/system_info.h"
#include "foundation/text_helpers.h"
#include "foundation/text_utils.h"
#include "foundation/web_services.h"
#include "platform/date_time.h"
#include "platform/db/dataset.h"
#include "platform/str_utils.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "script_library/context_info.h"
#include "script_library/tj3_rtti_args.h"
#include "script_library/tj3_rtti_handlers.h"
#include "session/document_services.h"
#include "session/packet_files.h"
#include "session/session.h"

namespace tj3rtti {

// Callers get a plain zero-based list whatever the script passed, which lets the Currency2Str and
// CopyRecord branches treat an array and a single value alike.
std::vector<std::string> TextsOf(const Variant& Value) {
  std::vector<std::string> texts;
  if (VarIsArray(Value)) {
    // The bounds come from the array, since a script may start it at any index: bounds 1..3 put
    // element 1 at texts[0] and give three texts. An array without elements has its high bound
    // below the low one, so the loop does not run.
    const int32_t low = VarArrayLowBound(Value, 1), high = VarArrayHighBound(Value, 1);
    for (int32_t i = low; i <= high; ++i) texts.push_back(VarToStr(VarArrayGet(Value, {i})));
  } else if (!VarIsNull(Value) && !VarIsEmpty(Value)) {
    texts.push_back(VarToStr(Value));
  }
  return texts;
}

namespace {

// A TDatePartFormat argument; Null or Empty stands for fmtLong.
TDatePartFormat PartFormat(const TJ3Call& C, int Index) {
  // Null and Empty are sorted out before EnumArg, which would read the argument as a number. A
  // number outside 0..fmtAbbreviated is refused there with ERangeError.
  const Variant v = C.Var(Index);
  if (VarIsNull(v) || VarIsEmpty(v)) return fmtLong;
  return EnumArg<TDatePartFormat>(C, Index, fmtAbbreviated, "TDatePartFormat");
}

// Whether V equals True; a value that cannot be compared with it does not.
bool EqualsTrue(const Variant& V) {
  // Comparing a Variant with a value of an unrelated type may raise EVariantError, which counts
  // here as "not True". Other exceptions are left to the caller.
  try {
    return VarSameValue(V, Variant(true));
  } catch (const EVariantError&) {
    return false;
  }
}

}  // namespace

// Names are compared one after another and the first match returns, so control reaches the end
// only for a function registered with this handler but given no branch.
TfsCallMethodEvent ServerFunctionsHandler(TJ3Session* S) {
  return Shared([=](const TJ3Call& c) -> Variant {
    // The session takes the default before the date, while the script passes the date first, hence
    // argument 2 ahead of argument 1. The two S_SetVar branches likewise pass the value, argument
    // 3, before the dates.
    if (c.Name == "S_GETVAR") return S->ReadVar(c.Str(0), c.Var(2), c.Float(1));
    if (c.Name == "S_SETVAR") {
      S->WriteVar(c.Str(0), c.Var(3), c.Float(1), c.Float(2));
      return Variant();
    }
    if (c.Name == "S_SETVAR2") {
      S->WriteVar2(c.Str(0), c.Var(3), c.Float(1), c.Float(2));
      return Variant();
    }
    if (c.Name == "S_QUERYONEROW") return S->QueryOneRow(c.Str(0), c.Var(1), c.Var(2));
    if (c.Name == "S_QUERYCOUNT") return Variant(S->QueryCount(c.Str(0), c.Str(1)));
    if (c.Name == "S_QUERY") {
      // Query works on this copy, and argument 2 is set only after it returns. If Query raises,
      // the script's variable keeps its old value.
      Variant values = c.Var(2);
      Variant result = S->Query(c.Str(0), c.Var(1), values, c.Bool(3));
      c.SetVar(2, values);
      return result;
    }
    if (c.Name == "S_BATCH") return S->RunBatch(c.Str(0), c.Var(1), c.Var(2), c.Bool(3));
    if (c.Name == "S_QUERYASYN") return S->RunAsyncQuery(c.Str(0), c.Str(1), c.Var(2), c.Var(3), c.Bool(4));
    if (c.Name == "S_SAVEQUERYTOCDSFILE")
      return Variant(S_SaveQueryToCDSFile(*S, c.Str(0), c.Str(1), c.Var(2), c.Var(3), c.Str(4)));
    if (c.Name == "S_SAVECDSFILETOTEMPST")
      return Variant(S_SaveCDSFileToTempST(*S, c.Str(0), c.Str(1), c.Int(2), c.Str(3), c.Var(4), c.Var(5)));
    if (c.Name == "SQ_VALUEBYFIELD") return SQ_ValueByField(c.Var(0), c.Str(1));
    if (c.Name == "OBJECTEXISTS") return Variant(S->ObjectExists(c.Str(0), c.Str(1), c.Str(2)));
    if (c.Name == "DOCUMENTDEFEXISTS") return Variant(S->DocumentDefExists(c.Str(0)));
    if (c.Name == "MODULEDEFEXISTS") return Variant(S->ModuleDefExists(c.Str(0)));
    if (c.Name == "REPORTDEFEXISTS") return Variant(S->ReportDefExists(c.Str(0)));
    if (c.Name == "ENTITYDEFEXISTS") return Variant(S->EntityDefExists(c.Str(0)));
    if (c.Name == "FORMDEFEXISTS") return Variant(S->FormDefExists(c.Str(0)));
    if (c.Name == "VARDEFEXISTS") return Variant(S->VarDefExists(c.Str(0)));
    if (c.Name == "QUERYDEFEXISTS") return Variant(S->QueryDefExists(c.Str(0)));
    if (c.Name == "VIEWDEFEXISTS") return Variant(S->ViewDefExists(c.Str(0)));
    if (c.Name == "S_SQLSERVERTYPE") return Variant(S->GetServerTypeName());
    // Declared as a Float: the module's current build, without the date test.
    if (c.Name == "MODULEVER") return Variant(double(S->ModuleVer(c.Str(0), false)));
    if (c.Name == "CURRENCY2STR")
      return Variant(
          Currency2Str(c.Float(0), TextsOf(c.Var(1)), TextsOf(c.Var(2)), c.Int(3), c.Bool(4), c.Int(5), c.Int(6)));
    if (c.Name == "DIGITSUFFIX") return Variant(DigitSuffix(I64(c, 0), c.Str(1), c.Str(2), c.Str(3)));
    if (c.Name == "DATETOMDF") return Variant(DateToMDF(c.Float(0), c.Bool(1)));
    // The value goes in as a Variant, not as a double, so RoundTo sees the type the script passed.
    if (c.Name == "ROUNDTO") return RoundTo(c.Var(0), c.Int(1));
    if (c.Name == "DIFFMONTHS") return Variant(DiffMonths(c.Float(0), c.Float(1)));
    if (c.Name == "INCMONTH") return FloatResult(IncMonth(c.Float(0), c.Int(1)));
    // Surrounding blanks do not count: a text of three spaces gives True, " a " gives False.
    if (c.Name == "EMPTY") return Variant(Trim(c.Str(0)).empty());
    if (c.Name == "DATETOWORDS")
      return Variant(DateToWords(c.Float(0), c.Bool(1), PartFormat(c, 2), PartFormat(c, 3), PartFormat(c, 4)));
    if (c.Name == "COPYRECORD") {
      CopyRecord(c.Obj<TDataSet>(0), c.Obj<TDataSet>(1), TextsOf(c.Var(2)), TextsOf(c.Var(3)));
      return Variant();
    }
    RaiseNotImplemented(c.Name, nullptr);
  });
}

// Session values come from S when the call is made, not when the handler is built, so a script
// sees the current work date and user.
TfsCallMethodEvent SessionValuesHandler(TJ3Session* S) {
  return Shared([=](const TJ3Call& c) -> Variant {
    if (c.Name == "GLWORKDATE") return FloatResult(S->WorkDate());
    if (c.Name == "GLUSERID") return Variant(S->UserId());
    if (c.Name == "GLUSERNAMEBYID") return Variant(S->GetUserNameById(c.Str(0)));
    if (c.Name == "GLUSERNAME") return Variant(S->UserFullName());
    if (c.Name == "GLUSERINGROUP") return Variant(S->UserInGroup(c.Str(0)));
    if (c.Name == "GLCOMPUTERNAME") return Variant(GetComputerNameCached());
    if (c.Name == "GLCOMPUTERIP") return Variant(GetLocalIPAddress());
    if (c.Name == "GLORGID") return Variant(S->OrgId());
    if (c.Name == "GLORGNAME") return Variant(S->OrgName());
    if (c.Name == "EXTRACTWORDEH") {
      // The delimiter's first character is used, and an empty one becomes the zero character; the
      // test keeps delimiter[0] from being relied on for an empty string.
      const std::string delimiter = c.Str(2);
      return Variant(ExtractToken(c.Int(0), c.Str(1), delimiter.empty() ? '\0' : delimiter[0]));
    }
    if (c.Name == "SOMEFIELDISNULL") return ObjResult(SomeFieldIsNull(c.Obj<TDataSet>(0), c.Var(1)));
    if (c.Name == "SUMROWS") return Variant(SumRows(c.Obj<TDataSet>(0), c.Str(1), c.Bool(2)));
    // This is the Ex form with its filter arguments fixed, so both functions share one summing
    // routine and a change there reaches both.
    if (c.Name == "SUMROWSARRAY") return SumRowsArrayEx(c.Obj<TDataSet>(0), c.Str(1), c.Bool(2), "", "", false);
    if (c.Name == "SUMROWSARRAYEX")
      return SumRowsArrayEx(c.Obj<TDataSet>(0), c.Str(1), c.Bool(2), c.Str(3), c.Str(4), c.Bool(5));
    RaiseNotImplemented(c.Name, nullptr);
  });
}

TfsCallMethodEvent RightsHandler(TJ3Session* S) {
  return Shared([=](const TJ3Call& c) -> Variant {
    if (c.Name == "S_CHECKRIGHT") return Variant(S->HasRight(c.Str(0), c.Int(1)));
    if (c.Name == "S_CHECKACCESS") return Variant(S->HasAccess(c.Str(0), c.Int(1), c.Bool(2)));
    if (c.Name == "GETCONTEXTINFOITEM") return Variant(GetContextInfoItem(c.Int(0), c.Var(1)));
    if (c.Name == "S_GETENUMARRAY") {
      // GetEnumArray fills a variable instead of returning a value, so the result is collected
      // here and passed back.
      Variant items;
      S->GetEnumArray(c.Str(0), items, c.Float(1));
      return items;
    }
    // The code goes before the date in the session's method but after it in the declaration, so
    // the indexes run 0, 2, 1.
    if (c.Name == "S_ENUMHAVECODE") return Variant(S->EnumHaveCode(c.Str(0), c.Int(2), c.Float(1)));
    if (c.Name == "S_MODULEVER") return Variant(S->ModuleVer(c.Str(0), c.Bool(1)));
    if (c.Name == "S_MODULEVERSTR") return Variant(S->ModuleVerStr(c.Str(0), c.Bool(1)));
    if (c.Name == "LEFTSTR") return Variant(LeftStr(c.Str(0), c.Int(1)));
    if (c.Name == "RIGHTSTR") return Variant(RightStr(c.Str(0), c.Int(1)));
    if (c.Name == "PADLEFT") return Variant(PadLeft(c.Str(0), c.Int(1), c.Str(2)));
    if (c.Name == "PADRIGHT") return Variant(PadRight(c.Str(0), c.Int(1), c.Str(2)));
    if (c.Name == "PADCENTER") return Variant(PadCenter(c.Str(0), c.Int(1), c.Str(2)));
    if (c.Name == "STRINGREPLACE") {
      // A flag is on only where its argument equals True.
      TReplaceFlags flags;
      // An argument that cannot be compared with True switches its flag off and raises no error.
      // With IgnoreCase False and ReplaceAll True the set is {rfReplaceAll}; with both off it
      // stays empty, and just the first exact match is replaced.
      const bool ignoreCase = EqualsTrue(c.Var(3)), replaceAll = EqualsTrue(c.Var(4));
      if (ignoreCase && replaceAll)
        flags = {rfIgnoreCase, rfReplaceAll};
      else if (ignoreCase)
        flags = {rfIgnoreCase};
      else if (replaceAll)
        flags = {rfReplaceAll};
      return Variant(StringReplace(c.Str(0), c.Str(1), c.Str(2), flags));
    }
    if (c.Name == "GETINETFILE") return Variant(GetInetFile(c.Str(0), c.Str(1)));
    if (c.Name == "DATASETFIELDVALUES")
      return Variant(DatasetFieldValues(c.Obj<TDataSet>(0), c.Str(1), c.Str(2), c.Str(3)));
    RaiseNotImplemented(c.Name, nullptr);
  });
}

// Both send functions end in the same SendMail; the plain one passes no document and no link
// caption.
TfsCallMethodEvent MailHandler(TJ3Session* S) {
  return Shared([=](const TJ3Call& c) -> Variant {
    if (c.Name == "S_SENDMAIL")
      return Variant(S->SendMail(c.Str(0), c.Str(1), c.Str(2), c.Str(3), nullptr, "", c.Int(4), c.Str(5)));
    if (c.Name == "S_SENDMAILLINK") {
      TObject* link = c.Obj<TObject>(4);
      auto* document = dynamic_cast<IJ3Document*>(link);
      // The cast also gives null for a nil link, so link is tested as well: nil sends the mail
      // without a document, while an object that is not an IJ3Document is refused with its class
      // name.
      if (link && !document)
        throw EInvalidCast(RU("S_SendMailLink: объект класса \"") + link->ClassName() +
                           RU("\" не является документом."));
      return Variant(S->SendMail(c.Str(0), c.Str(1), c.Str(2), c.Str(3), document, c.Str(5), c.Int(6), c.Str(7)));
    }
    if (c.Name == "S_REVERTMAIL")
      S->RevertMail(c.Str(0));
    else if (c.Name == "S_SETIMPORTANCEMAIL")
      S->SetImportanceMail(c.Str(0), c.Int(1));
    return Variant();
  });
}

TfsCallMethodEvent LockHandler(TJ3Session* S) {
  return Shared([=](const TJ3Call& c) -> Variant {
    if (c.Name == "S_SETLOCK") {
      // SetLock receives both texts preset with the script's values and may change them. They are
      // written back whether or not the lock was obtained, so that a script can read the message
      // after a False result.
      std::string lockId = c.Str(3), errMess = c.Str(4);
      const bool locked = S->SetLock(c.Str(0), c.Float(1), c.Float(2), lockId, errMess);
      c.SetVar(3, Variant(lockId));
      c.SetVar(4, Variant(errMess));
      return Variant(locked);
    }
    if (c.Name == "S_CLEARLOCK") {
      S->ClearLock(c.Str(0));
      return Variant();
    }
    RaiseNotImplemented(c.Name, nullptr);
  });
}

TfsCallMethodEvent RunUnitHandler(TJ3Session* S) {
  return Shared([=](const TJ3Call& c) -> Variant {
    // The context object is passed without Needed, since the declarations default it to nil. The
    // unit's result is returned unchanged.
    if (c.Name == "RUNUNIT") return RunUnit(S, c.Str(0), c.Obj<TObject>(1), nullptr);
    if (c.Name == "RUNUNITPARAMS") return RunUnitParams(S, c.Str(0), c.Var(1), c.Obj<TObject>(2), nullptr);
    // The form without parameters passes an empty list in their place; RUNUNITFUNCTIONPARAMS hands
    // over the script's Variant instead, which moves the context object from argument 2 to 3.
    if (c.Name == "RUNUNITFUNCTION") return RunUnitFunction(S, c.Str(0), c.Str(1), {}, c.Obj<TObject>(2), nullptr);
    if (c.Name == "RUNUNITFUNCTIONPARAMS")
      return RunUnitFunctionParams(S, c.Str(0), c.Str(1), c.Var(2), c.Obj<TObject>(3), nullptr);
    RaiseNotImplemented(c.Name, nullptr);
  });
}

}  // namespace tj3rtti
