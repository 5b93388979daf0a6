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
#include "session/document_services.h"
#include "session/packet_files.h"
#include "session/session.h"
#include "script_library/context_info.h"
#include "script_library/tj3_rtti_args.h"
#include "script_library/tj3_rtti_handlers.h"

namespace tj3rtti {

std::vector<std::string> TextsOf(const Variant& Value) {
  std::vector<std::string> texts;
  if (VarIsArray(Value)) {
    const int32_t low = VarArrayLowBound(Value, 1), high = VarArrayHighBound(Value, 1);
    for (int32_t i = low; i <= high; ++i) texts.push_back(VarToStr(VarArrayGet(Value, {i})));
  } else if (!VarIsNull(Value) && !VarIsEmpty(Value)) {
    texts.push_back(VarToStr(Value));
  }
  return texts;
}

namespace {

// A TDatePartFormat argument; Null or Empty stands for fmtLong.
TDatePartFormat PartFormat(TfsMethodHelper* C, int Index) {
  const Variant v = Arg(C, Index);
  if (VarIsNull(v) || VarIsEmpty(v)) return fmtLong;
  return static_cast<TDatePartFormat>(v.AsInteger());
}

// Whether V equals True; a value that cannot be compared with it does not.
bool EqualsTrue(const Variant& V) {
  try {
    return VarSameValue(V, Variant(true));
  } catch (const EVariantError&) {
    return false;
  }
}

}  // namespace

TfsCallMethodEvent ServerFunctionsHandler(TJ3Session* S) {
  return FS_METHOD {
    if (Name == "S_GETVAR") return S->ReadVar(Str(C, 0), Arg(C, 2), Dbl(C, 1));
    if (Name == "S_SETVAR") {
      S->WriteVar(Str(C, 0), Arg(C, 3), Dbl(C, 1), Dbl(C, 2));
      return Variant();
    }
    if (Name == "S_SETVAR2") {
      S->WriteVar2(Str(C, 0), Arg(C, 3), Dbl(C, 1), Dbl(C, 2));
      return Variant();
    }
    if (Name == "S_QUERYONEROW") return S->QueryOneRow(Str(C, 0), Arg(C, 1), Arg(C, 2));
    if (Name == "S_QUERYCOUNT") return Variant(S->QueryCount(Str(C, 0), Str(C, 1)));
    if (Name == "S_QUERY") {
      Variant values = Arg(C, 2);
      Variant result = S->Query(Str(C, 0), Arg(C, 1), values, Bool(C, 3));
      C->SetParamValue(2, values);
      return result;
    }
    if (Name == "S_BATCH") return S->RunBatch(Str(C, 0), Arg(C, 1), Arg(C, 2), Bool(C, 3));
    if (Name == "S_QUERYASYN") return S->RunAsyncQuery(Str(C, 0), Str(C, 1), Arg(C, 2), Arg(C, 3), Bool(C, 4));
    if (Name == "S_SAVEQUERYTOCDSFILE")
      return Variant(S_SaveQueryToCDSFile(*S, Str(C, 0), Str(C, 1), Arg(C, 2), Arg(C, 3), Str(C, 4)));
    if (Name == "S_SAVECDSFILETOTEMPST")
      return Variant(S_SaveCDSFileToTempST(*S, Str(C, 0), Str(C, 1), Int(C, 2), Str(C, 3), Arg(C, 4), Arg(C, 5)));
    if (Name == "SQ_VALUEBYFIELD") return SQ_ValueByField(Arg(C, 0), Str(C, 1));
    if (Name == "OBJECTEXISTS") return Variant(S->ObjectExists(Str(C, 0), Str(C, 1), Str(C, 2)));
    if (Name == "DOCUMENTDEFEXISTS") return Variant(S->DocumentDefExists(Str(C, 0)));
    if (Name == "MODULEDEFEXISTS") return Variant(S->ModuleDefExists(Str(C, 0)));
    if (Name == "REPORTDEFEXISTS") return Variant(S->ReportDefExists(Str(C, 0)));
    if (Name == "ENTITYDEFEXISTS") return Variant(S->EntityDefExists(Str(C, 0)));
    if (Name == "FORMDEFEXISTS") return Variant(S->FormDefExists(Str(C, 0)));
    if (Name == "VARDEFEXISTS") return Variant(S->VarDefExists(Str(C, 0)));
    if (Name == "QUERYDEFEXISTS") return Variant(S->QueryDefExists(Str(C, 0)));
    if (Name == "VIEWDEFEXISTS") return Variant(S->ViewDefExists(Str(C, 0)));
    if (Name == "S_SQLSERVERTYPE") return Variant(S->GetServerTypeName());
    // Declared as a Float: the module's current build, without the date test.
    if (Name == "MODULEVER") return Variant(double(S->ModuleVer(Str(C, 0), false)));
    if (Name == "CURRENCY2STR")
      return Variant(Currency2Str(Dbl(C, 0), TextsOf(Arg(C, 1)), TextsOf(Arg(C, 2)), Int(C, 3), Bool(C, 4),
                                  Int(C, 5), Int(C, 6)));
    if (Name == "DIGITSUFFIX") return Variant(DigitSuffix(I64(C, 0), Str(C, 1), Str(C, 2), Str(C, 3)));
    if (Name == "DATETOMDF") return Variant(DateToMDF(Dbl(C, 0), Bool(C, 1)));
    if (Name == "ROUNDTO") return RoundTo(Arg(C, 0), Int(C, 1));
    if (Name == "DIFFMONTHS") return Variant(DiffMonths(Dbl(C, 0), Dbl(C, 1)));
    if (Name == "INCMONTH") return DateResult(IncMonth(Dbl(C, 0), Int(C, 1)));
    if (Name == "EMPTY") return Variant(Trim(Str(C, 0)).empty());
    if (Name == "DATETOWORDS")
      return Variant(DateToWords(Dbl(C, 0), Bool(C, 1), PartFormat(C, 2), PartFormat(C, 3), PartFormat(C, 4)));
    if (Name == "COPYRECORD") {
      CopyRecord(Obj<TDataSet>(C, 0), Obj<TDataSet>(C, 1), TextsOf(Arg(C, 2)), TextsOf(Arg(C, 3)));
      return Variant();
    }
    RaiseNotImplemented(Name, nullptr);
  };
}

TfsCallMethodEvent SessionValuesHandler(TJ3Session* S) {
  return FS_METHOD {
    if (Name == "GLWORKDATE") return DateResult(S->WorkDate());
    if (Name == "GLUSERID") return Variant(S->UserId());
    if (Name == "GLUSERNAMEBYID") return Variant(S->GetUserNameById(Str(C, 0)));
    if (Name == "GLUSERNAME") return Variant(S->UserFullName());
    if (Name == "GLUSERINGROUP") return Variant(S->UserInGroup(Str(C, 0)));
    if (Name == "GLCOMPUTERNAME") return Variant(GetComputerNameCached());
    if (Name == "GLCOMPUTERIP") return Variant(GetLocalIPAddress());
    if (Name == "GLORGID") return Variant(S->OrgId());
    if (Name == "GLORGNAME") return Variant(S->OrgName());
    if (Name == "EXTRACTWORDEH") {
      const std::string delimiter = Str(C, 2);
      return Variant(ExtractToken(Int(C, 0), Str(C, 1), delimiter.empty() ? '\0' : delimiter[0]));
    }
    if (Name == "SOMEFIELDISNULL") return ObjectToVar(SomeFieldIsNull(Obj<TDataSet>(C, 0), Arg(C, 1)));
    if (Name == "SUMROWS") return Variant(SumRows(Obj<TDataSet>(C, 0), Str(C, 1), Bool(C, 2)));
    if (Name == "SUMROWSARRAY") return SumRowsArrayEx(Obj<TDataSet>(C, 0), Str(C, 1), Bool(C, 2), "", "", false);
    if (Name == "SUMROWSARRAYEX")
      return SumRowsArrayEx(Obj<TDataSet>(C, 0), Str(C, 1), Bool(C, 2), Str(C, 3), Str(C, 4), Bool(C, 5));
    RaiseNotImplemented(Name, nullptr);
  };
}

TfsCallMethodEvent RightsHandler(TJ3Session* S) {
  return FS_METHOD {
    if (Name == "S_CHECKRIGHT") return Variant(S->HasRight(Str(C, 0), Int(C, 1)));
    if (Name == "S_CHECKACCESS") return Variant(S->HasAccess(Str(C, 0), Int(C, 1), Bool(C, 2)));
    if (Name == "GETCONTEXTINFOITEM") return Variant(GetContextInfoItem(Int(C, 0), Arg(C, 1)));
    if (Name == "S_GETENUMARRAY") {
      Variant items;
      S->GetEnumArray(Str(C, 0), items, Dbl(C, 1));
      return items;
    }
    if (Name == "S_ENUMHAVECODE") return Variant(S->EnumHaveCode(Str(C, 0), Int(C, 2), Dbl(C, 1)));
    if (Name == "S_MODULEVER") return Variant(S->ModuleVer(Str(C, 0), Bool(C, 1)));
    if (Name == "S_MODULEVERSTR") return Variant(S->ModuleVerStr(Str(C, 0), Bool(C, 1)));
    if (Name == "LEFTSTR") return Variant(LeftStr(Str(C, 0), Int(C, 1)));
    if (Name == "RIGHTSTR") return Variant(RightStr(Str(C, 0), Int(C, 1)));
    if (Name == "PADLEFT") return Variant(PadLeft(Str(C, 0), Int(C, 1), Str(C, 2)));
    if (Name == "PADRIGHT") return Variant(PadRight(Str(C, 0), Int(C, 1), Str(C, 2)));
    if (Name == "PADCENTER") return Variant(PadCenter(Str(C, 0), Int(C, 1), Str(C, 2)));
    if (Name == "STRINGREPLACE") {
      // A flag is on only where its argument equals True.
      TReplaceFlags flags;
      const bool ignoreCase = EqualsTrue(Arg(C, 3)), replaceAll = EqualsTrue(Arg(C, 4));
      if (ignoreCase && replaceAll) flags = {rfIgnoreCase, rfReplaceAll};
      else if (ignoreCase) flags = {rfIgnoreCase};
      else if (replaceAll) flags = {rfReplaceAll};
      return Variant(StringReplace(Str(C, 0), Str(C, 1), Str(C, 2), flags));
    }
    if (Name == "GETINETFILE") return Variant(GetInetFile(Str(C, 0), Str(C, 1)));
    if (Name == "DATASETFIELDVALUES")
      return Variant(DatasetFieldValues(Obj<TDataSet>(C, 0), Str(C, 1), Str(C, 2), Str(C, 3)));
    RaiseNotImplemented(Name, nullptr);
  };
}

TfsCallMethodEvent MailHandler(TJ3Session* S) {
  return FS_METHOD {
    if (Name == "S_SENDMAIL")
      return Variant(S->SendMail(Str(C, 0), Str(C, 1), Str(C, 2), Str(C, 3), nullptr, "", Int(C, 4), Str(C, 5)));
    if (Name == "S_SENDMAILLINK") {
      TObject* link = Obj<TObject>(C, 4);
      auto* document = dynamic_cast<IJ3Document*>(link);
      if (link && !document)
        throw EInvalidCast(RU("S_SendMailLink: объект класса \"") + link->ClassName() + RU("\" не является документом."));
      return Variant(S->SendMail(Str(C, 0), Str(C, 1), Str(C, 2), Str(C, 3), document, Str(C, 5), Int(C, 6),
                                 Str(C, 7)));
    }
    if (Name == "S_REVERTMAIL") S->RevertMail(Str(C, 0));
    else if (Name == "S_SETIMPORTANCEMAIL") S->SetImportanceMail(Str(C, 0), Int(C, 1));
    return Variant();
  };
}

TfsCallMethodEvent LockHandler(TJ3Session* S) {
  return FS_METHOD {
    if (Name == "S_SETLOCK") {
      std::string lockId = Str(C, 3), errMess = Str(C, 4);
      const bool locked = S->SetLock(Str(C, 0), Dbl(C, 1), Dbl(C, 2), lockId, errMess);
      C->SetParamValue(3, Variant(lockId));
      C->SetParamValue(4, Variant(errMess));
      return Variant(locked);
    }
    if (Name == "S_CLEARLOCK") {
      S->ClearLock(Str(C, 0));
      return Variant();
    }
    RaiseNotImplemented(Name, nullptr);
  };
}

TfsCallMethodEvent RunUnitHandler(TJ3Session* S) {
  return FS_METHOD {
    if (Name == "RUNUNIT") return RunUnit(S, Str(C, 0), Obj<TObject>(C, 1), nullptr);
    if (Name == "RUNUNITPARAMS") return RunUnitParams(S, Str(C, 0), Arg(C, 1), Obj<TObject>(C, 2), nullptr);
    if (Name == "RUNUNITFUNCTION") return RunUnitFunction(S, Str(C, 0), Str(C, 1), {}, Obj<TObject>(C, 2), nullptr);
    if (Name == "RUNUNITFUNCTIONPARAMS")
      return RunUnitFunctionParams(S, Str(C, 0), Str(C, 1), Arg(C, 2), Obj<TObject>(C, 3), nullptr);
    RaiseNotImplemented(Name, nullptr);
  };
}

}  // namespace tj3rtti
