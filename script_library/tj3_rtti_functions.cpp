// The order in which TJ3RTTI publishes its global functions and the types
// among them. A later item may name an earlier type, and the session script
// refuses a name twice, so the order is part of the interface. Handlers of a
// single function are written here; the shared ones live in
// tj3_rtti_*_functions.cpp.
#include <string>
#include <utility>

#include "documents/script_binding.h"
#include "documents/script_host.h"
#include "foundation/decimal_rounding.h"
#include "foundation/text_helpers.h"
#include "foundation/text_utils.h"
#include "platform/db/dataset.h"
#include "platform/db/db_consts.h"
#include "platform/db/object_fields.h"
#include "platform/number_format.h"
#include "platform/os.h"
#include "platform/string_list.h"
#include "script_engine/script_object.h"
#include "script_library/tj3_rtti.h"
#include "script_library/tj3_rtti_args.h"
#include "script_library/tj3_rtti_handlers.h"
#include "session/local_datasets.h"
#include "session/session.h"

using namespace tj3rtti;

namespace {

// The nested dataset of a TCDS's dataset field; any other field is refused
// by name rather than read as one.
Variant NestedDataset(const TJ3Call& C) {
  // Nil is refused here because the next line already calls a method on the dataset.
  TCDS* dataset = Needed(C.Obj<TCDS>(0));
  TField* field = dataset->FieldByName(C.Str(1));
  // The cast gives null for a field of another class, and that is what picks the error below. The
  // message carries the name the field itself reports, not the text the script passed.
  auto* nested = dynamic_cast<TDataSetField*>(field);
  if (!nested) throw EDatabaseError(Format(SNoNestedDataSet, {field->FieldName()}));
  return ObjResult(nested->NestedDataSet());
}

}  // namespace

// The shared handlers are built first, then the declarations are registered from top to bottom,
// with each type registered just before the first function here that names it. A new function of a
// shared handler needs two edits: its declaration here and a branch for its upper-cased name in
// the handler. Without the branch registration still goes through, and the error appears when a
// script calls the function.
void TJ3RTTI::RegisterGlobalFunctions(TJ3Binding& B) {
  TJ3Session* S = Session();
  // One event per group is built once and handed to many declarations. Those that take S capture
  // the pointer itself, so the session must live as long as a script can call them. The last five
  // take no session and work from their arguments alone.
  const TfsCallMethodEvent server = ServerFunctionsHandler(S);
  const TfsCallMethodEvent values = SessionValuesHandler(S);
  const TfsCallMethodEvent rights = RightsHandler(S);
  const TfsCallMethodEvent mail = MailHandler(S);
  const TfsCallMethodEvent lock = LockHandler(S);
  const TfsCallMethodEvent runUnit = RunUnitHandler(S);
  const TfsCallMethodEvent longOps = LongOperationsHandler(S);
  const TfsCallMethodEvent digests = DigestsHandler();
  const TfsCallMethodEvent dates = DatesHandler();
  const TfsCallMethodEvent tests = StringTestsHandler();
  const TfsCallMethodEvent codePages = CodePagesHandler();
  const TfsCallMethodEvent lists = ListsHandler();
  // A function of a shared handler, and a function with a handler of its own.
  auto add = [&](const char* Syntax, const TfsCallMethodEvent& Handler, const char* Category) {
    // This goes straight to the script object, because a shared handler already has the engine's
    // event form; Shared did the wrapping when the handler was built.
    B.Script().AddMethod(Syntax, Handler, Category);
  };
  auto own = [&](const char* Syntax, TJ3Branch Branch, const char* Category) {
    // A branch written in place goes through the binding, which takes it in the TJ3Call form. It
    // serves a single declaration, so it can do its work without testing the name. The branch is
    // moved, as it is not needed here again.
    B.Function(Syntax, std::move(Branch), Category);
  };

  own(
      "function JSONEncode(const Value: WideString): WideString",
      [=](const TJ3Call& c) -> Variant { return Variant(JSONEncode(c.Wide(0))); }, "ctDict");
  // The handler sees this name as MODULEVER. Branches compare against upper-case text, so the
  // letter case of a declaration may change freely, but its spelling may not.
  add("function ModuleVer(const OIDLabel: string): Float", server, "ctDict");
  add("function S_GetVar(const OIDLabel: string; OnDate: TDateTime; const Default: Variant = Null): Variant", server,
      "ctDict");
  add("procedure S_SetVar(const OIDLabel: string; FromDate, ToDate: TDateTime; const NewValue: Variant)", server,
      "ctDict");
  add("procedure S_SetVar2(const OIDLabel: string; FromDate, ToDate: TDateTime; const NewValue: Variant)", server,
      "ctDict");
  add("function S_QueryOneRow(const OIDLabel: string; ParamNames, ParamValues: Variant): Variant", server, "ctDict");
  add("function S_QueryCount(const TableName, Params: string): Integer;", server, "ctDict");
  // ParamValues is a var parameter here, unlike in S_QueryOneRow and S_Batch, and the handler
  // writes argument 2 back after the query. Moving a parameter in this text means moving that
  // index too.
  add("function S_Query(const OIDLabel: string; const ParamNames: Variant; var ParamValues: Variant; "
      "ShowProgress: Boolean = True): Variant",
      server, "ctDict");
  add("function S_Batch(const OIDLabel: string; const ParamNames, ParamValues: Variant; Silent: Boolean = False): "
      "Variant",
      server, "ctDict");
  add("function S_SaveQueryToCDSFile(const OIDLabel, FileName: string; ParamNames, ParamValues:Variant; "
      "const ConnStr: string = ''): Integer",
      server, "ctDict");
  add("function S_SaveCDSFileToTempST(const FileName, TempTableName: string; Tag:Integer; QueryOIDLabel: string; "
      "ParamNames, ParamValues: Variant): Integer",
      server, "ctDict");
  add("function ObjectExists(const aDocOIDLabel, IdFieldName, Id: string): Boolean", server, "ctDict");
  add("function DocumentDefExists(const ClassLabel: string): Boolean", server, "ctDict");
  add("function ModuleDefExists(const ModuleLabel: string): Boolean", server, "ctDict");
  add("function ReportDefExists(const ReportLabel: string): Boolean", server, "ctDict");
  add("function EntityDefExists(const EntityLabel: string): Boolean", server, "ctDict");
  add("function FormDefExists(const FormLabel: string): Boolean", server, "ctDict");
  add("function VarDefExists(const VarLabel: string): Boolean", server, "ctDict");
  add("function QueryDefExists(const QueryLabel: string): Boolean", server, "ctDict");
  add("function ViewDefExists(const ViewLabel: string): Boolean", server, "ctDict");
  add("function S_QueryAsyn(const OIDLabel, LogTable: string; const ParamNames, ParamValues: Variant; "
      "StopOnWarnings: Boolean = True): Variant",
      server, "ctDict");
  add("function SQ_ValueByField(SAnswer: Variant; FieldName: string): Variant", server, "ctDict");
  // The two name lists are Variants, so a script may pass an array of texts or a single text; the
  // handler turns either into a list with TextsOf.
  add("function Currency2Str(Value: Double; ArrIntNames, ArrFracNames: Variant; FractCount: Integer; "
      "FractDigit: Boolean; Sex, FractSex: Integer): string",
      server, "ctDict");
  add("function DigitSuffix(Value:Integer; A1s, A234s, ANs: string): string", server, "ctDict");
  add("function DateToMDF(Date: TDateTime; Quoted: Boolean = False): string", server, "ctDict");
  add("procedure CopyRecord(FromDataset, ToDataset: TDataset; FromFieldNames,ToFieldNames: Variant)", server, "ctDict");
  add("function RoundTo(Value: Double; Digit: Integer): Double", server, "ctMath");
  add("function DiffMonths(Date1, Date2: TDateTime): Integer", server, "ctDate");
  add("function IncMonth(Date: TDateTime; MonthsCount: Integer): TDateTime", server, "ctDate");
  add("function YearOf(Date: TDateTime): Word", dates, "ctDate");
  add("function MonthOf(Date: TDateTime): Word", dates, "ctDate");
  add("function DayOf(Date: TDateTime): Word", dates, "ctDate");
  add("function Empty(const S: string): Boolean", server, "ctString");
  // The category does not tell which handler runs a function. This one is ctString but has its
  // branch among the session values, just as RoundTo is ctMath and is served by the server
  // handler. Pairing a declaration with the handler its category suggests would end in the
  // not-implemented error.
  add("function ExtractWordEh(Part: Integer; const S: string; Delimiter: Char): string", values, "ctString");
  add("function GLWorkDate: TDateTime", values, "ctDict");
  add("function GLUserID: string", values, "ctDict");
  add("function GLUserNameByID(const ID: string): string", values, "ctDict");
  add("function GLUserName: string", values, "ctDict");
  add("function GLUserInGroup(const GroupID: string): Boolean", values, "ctDict");
  add("function GLComputerName: string", values, "ctOther");
  add("function GLComputerIP: string", values, "ctOther");
  add("function GLOrgID: string", values, "ctDict");
  add("function GLOrgName: string", values, "ctDict");
  add("function SomeFieldIsNull(Dataset: TDataset; FieldNames: Variant): TField", values, "ctDict");
  add("function SumRows(Dataset: TDataset; FieldNames: string; SaveRecNo: Boolean): Double", values, "ctDict");
  add("function SumRowsArray(Dataset: TDataset; FieldNames: string; SaveRecNo: Boolean): Variant", values, "ctDict");
  add("function SumRowsArrayEx(Dataset: TDataset; FieldNames: string; SaveRecNo: Boolean; "
      "FilterField, FilterValues: string; InvertFilt: Boolean): Variant",
      values, "ctDict");
  add("function BOY(Date: TDateTime): TDateTime", dates, "ctDate");
  add("function EOY(Date: TDateTime): TDateTime", dates, "ctDate");
  add("function BOQ(Date: TDateTime): TDateTime", dates, "ctDate");
  add("function EOQ(Date: TDateTime): TDateTime", dates, "ctDate");
  add("function BOM(Date: TDateTime): TDateTime", dates, "ctDate");
  add("function EOM(Date: TDateTime): TDateTime", dates, "ctDate");
  add("function BOW(Date: TDateTime): TDateTime", dates, "ctDate");
  add("function EOW(Date: TDateTime): TDateTime", dates, "ctDate");
  add("function December4000: TDateTime", dates, "ctDate");
  // This must stay above DateToWords, whose declaration names TDatePartFormat and uses fmtLong as
  // the default of three parameters.
  RegisterDatePartFormat(B);
  add("function DateToWords(Date: TDateTime; Capitalized: Boolean = True; DayFormat: TDatePartFormat = fmtLong; "
      "MonthFormat: TDatePartFormat = fmtLong; YearFormat: TDatePartFormat = fmtLong): string",
      server, "ctDate");
  add("function NewGUID: string", dates, "ctOther");
  add("function Date2Int(Date: TDateTime): Integer", dates, "ctDate");
  add("function Int2Date(Value: Integer): TDateTime", dates, "ctDate");
  add("function Ansi2Oem(const Value: string): string", codePages, "ctString");
  add("function Oem2Ansi(const Value: string): string", codePages, "ctString");
  add("function AnsiToUTF8(const Value: string): string", codePages, "ctString");
  add("function UTF8ToAnsi(const Value: string): string", codePages, "ctString");
  add("function DateToRusStr(Date:TDateTime): string", dates, "ctConv");
  add("procedure StartLongOperation(Capt: string; ProgressMax: Integer; CanCancel: Boolean = False; "
      "HideComment: Boolean = False; Level: Integer = 0; Comment: string = '')",
      longOps, "ctOther");
  add("procedure StopLongOperation(Level: Integer = 0)", longOps, "ctOther");
  add("procedure StepLongOperation(Comment: string; StepIt: Boolean)", longOps, "ctOther");
  add("function CancelLongOperation: Boolean", longOps, "ctOther");
  add("procedure AbortCancelLongOperation", longOps, "ctOther");
  // The script passes the three source names as arguments 0 to 2, receives the results in 3 to 5
  // and gives the cases as 6 and 7. TNameCase is not registered in this method, so it must be
  // known to the script before this point.
  add("procedure GetNameCase(const SurName, Name, MidName: string; var OutSurName, OutName, OutMidName: string; "
      "const NameCaseFrom, NameCaseTo: TNameCase)",
      longOps, "ctOther");
  add("function S_CheckRight(const ARC: string; Action: Integer): Boolean", rights, "ctDict");
  add("function S_CheckAccess(const ARC: string; Action: Integer; Default: Boolean): Boolean", rights, "ctDict");
  // GetContextInfoItem on the next line takes a TContexInfoItem, so the type has to be known
  // first.
  RegisterContexInfoItem(B);
  add("function GetContextInfoItem(ItemType: TContexInfoItem; Info: Pointer): string", rights, "ctDict");
  add("function S_GetEnumArray(ENUMLabelOID: string; OnDate: TDateTime): Variant", rights, "ctDict");
  add("function S_EnumHaveCode(ENUMLabelOID: string; OnDate: TDateTime; Code: Integer): Boolean", rights, "ctDict");
  // This function and DateToServer have their branches in the long-operation handler, so they are
  // paired with longOps although they report no progress.
  add("function VarIsArray(const A: Variant): Boolean", longOps, "ctOther");
  add("function DateToServer(Date: TDateTime; ZeroToNULL: Boolean):string", longOps, "ctDict");
  add("function LeftStr(const Text: string; const Count: Integer): string;", rights, "ctString");
  add("function RightStr(const Text: string; const Count: Integer): string;", rights, "ctString");
  add("function ContainsText(const Text, SubText: string): Boolean", tests, "ctString");
  add("function StartsText(const SubText, Text: string): Boolean", tests, "ctString");
  add("function EndsText(const SubText, Text: string): Boolean", tests, "ctString");
  add("function ContainsStr(const Text, SubText: string): Boolean", tests, "ctString");
  add("function StartsStr(const SubText, Text: string): Boolean", tests, "ctString");
  add("function EndsStr(const SubText, Text: string): Boolean", tests, "ctString");
  add("function ReverseString(const Text: string): string", tests, "ctString");
  add("function StuffString(const Text: string; Start, Length: Cardinal; const SubText: string): string", tests,
      "ctString");
  add("function PadLeft(const Text: string; const Len: Integer; const FillChar: string): string;", rights, "ctString");
  add("function PadRight(const Text: string; const Len: Integer; const FillChar: string): string;", rights, "ctString");
  add("function PadCenter(const Text: string; const Len: Integer; const FillChar: string): string;", rights,
      "ctString");
  add("function GetInetFile(const FileURL, FileName: string): Boolean", rights, "ctOther");
  add("function StringReplace(const S, OldPattern, NewPattern: string; IgnoreCase,ReplaceAll: Boolean): string", rights,
      "ctString");
  // This is a different function from ModuleVer above, with another handler: it returns an Integer
  // and lets the script choose the date test through CheckDate, while ModuleVer returns a Float
  // and passes false for that test.
  add("function S_ModuleVer(const OIDLabel: string; CheckDate: Boolean = False): Integer", rights, "ctDict");
  add("function S_ModuleVerStr(const OIDLabel: string; CheckDate: Boolean = False): string", rights, "ctDict");
  add("function DatasetFieldValues(Ds: TDataset; const FieldName, Delim, Quote: string):string", rights, "ctDict");
  // The script gets the nested dataset itself as an object, typed TDataset in the declaration,
  // while the argument has to be a TCDS. The checks on the dataset and the field are in the helper
  // above.
  own(
      "function NestedDataset(Dataset: TCDS; const NestedField: string): TDataset",
      [=](const TJ3Call& c) -> Variant {
        if (c.Name != "NESTEDDATASET") RaiseNotImplemented(c.Name, nullptr);
        return NestedDataset(c);
      },
      "ctOther");
  own(
      "function FormatFloatEh(const Format, DecimalSeparator, ThousandSeparator: string; Value: Extended): string",
      [=](const TJ3Call& c) -> Variant { return Variant(FormatFloatEh(c.Str(0), c.Str(1), c.Str(2), c.Float(3))); },
      "ctFormat");
  // The result is already a Variant and is returned as the session gives it, with the two lists
  // passed on unconverted.
  own(
      "function S_GetBindValue(const OIDLabel: string; OnDate: TDateTime; const PLClasses, PLValues: Variant ): "
      "Variant",
      [=](const TJ3Call& c) -> Variant { return S->GetBindValue(c.Str(0), c.Float(1), c.Var(2), c.Var(3)); }, "ctDict");
  own(
      "function VarIsNull(const Value: Variant): Boolean",
      [=](const TJ3Call& c) -> Variant { return Variant(VarIsNull(c.Var(0))); }, "ctOther");
  own(
      "function IsNull(const Check, Replace: Variant): Variant",
      [=](const TJ3Call& c) -> Variant {
        // Check is read once and returned unchanged unless it is Null. IsNull(Null, 5) gives 5 and
        // IsNull(0, 5) gives 0. An Empty value is not Null, so it comes back as Empty and is not
        // replaced.
        const Variant check = c.Var(0);
        return VarIsNull(check) ? c.Var(1) : check;
      },
      "ctOther");
  own(
      "function GetCurrentDir: string", [](const TJ3Call&) -> Variant { return Variant(GetCurrentDir()); }, "ctOther");
  own(
      "function ParamStr(Index: Integer): string",
      [=](const TJ3Call& c) -> Variant { return Variant(ParamStr(c.Int(0))); }, "ctOther");
  // The count is cast to the 32-bit integer that the script's Integer stands for, so that the
  // Variant holds that type whatever ParamCount returns.
  own(
      "function ParamCount: Integer", [](const TJ3Call&) -> Variant { return Variant(int32_t(ParamCount())); },
      "ctOther");
  // The mail handler does not raise for a name it lacks. A misspelled declaration in this group
  // would run, send nothing and return an empty Variant, so these names need more care than the
  // others.
  add("function S_SendMail(const To, Tcc, Subj, Text: string; Importance: Integer = 0; Mailbox: string = ''): string",
      mail, "ctDict");
  // DocLink is declared as a plain TObject, so the script compiler lets any object through; the
  // handler does the document test when the call is made. The two parameters after Text also move
  // Importance and Mailbox from arguments 4 and 5 to 6 and 7.
  add("function S_SendMailLink(const To, Tcc, Subj, Text: string; DocLink: TObject; const LinkCaption: string = ''; "
      "Importance: Integer = 0; Mailbox: string = ''): string",
      mail, "ctDict");
  add("procedure S_RevertMail(const aID:string)", mail, "ctDict");
  add("procedure S_SetImportanceMail(const aID:string;aNewImportance:Integer)", mail, "ctDict");
  // The four RunUnit functions share one handler, and ContextDoc is the last parameter of each.
  // Its index therefore differs: 1 here, 2 in RunUnitParams and RunUnitFunction, 3 in
  // RunUnitFunctionParams.
  add("function RunUnit(const OIDLabel: string; ContextDoc:TDocument = nil): Variant", runUnit, "ctDict");
  add("function RunUnitParams(const OIDLabel: string; AParams:Variant; ContextDoc:TDocument = nil): Variant", runUnit,
      "ctDict");
  add("function RunUnitFunction(const OIDLabel,aFuncName: string; ContextDoc:TDocument = nil): Variant", runUnit,
      "ctDict");
  add("function RunUnitFunctionParams(const OIDLabel,aFuncName: string;AParams:Variant; ContextDoc:TDocument = nil): "
      "Variant",
      runUnit, "ctDict");
  own(
      "procedure CommaTextEh(Lines: TStrings; const S: string; Delimiter: Char = ',')",
      [=](const TJ3Call& c) -> Variant {
        // The Char arrives as a string and only its first character counts. With ";" the text
        // "a;b" is split at the semicolon, and with an empty string the comma is used. The empty
        // test has to come before delimiter[0], which would otherwise give a zero character as the
        // separator.
        const std::string delimiter = c.Str(2);
        SplitToStrings(Needed(c.Obj<TStrings>(0)), c.Str(1), delimiter.empty() ? ',' : delimiter[0], true);
        return Variant();
      },
      "ctOther");
  // The declaration's stray ")" is part of it as scripts have always seen it.
  own(
      "function Evaluate(const ScriptText: string): Variant)",
      [=](const TJ3Call& c) -> Variant { return Evaluate(S, c.Str(0)); }, "ctOther");
  // DecimalRound below names TDecimalRoundingCtrl and takes drHalfUp as its default, so the type
  // goes in first.
  RegisterDecimalRoundingCtrl(B);
  own(
      "function DecimalRound(Value: Extended; NDFD: Integer; MaxRelErr: Double; "
      "Ctrl: TDecimalRoundingCtrl = drHalfUp): Extended",
      [=](const TJ3Call& c) -> Variant {
        // The control value is checked against 0..drRndUp while the arguments are being prepared,
        // so a number outside the type raises ERangeError before any rounding. The result is
        // narrowed to double for the Variant, so a script gets double precision although the
        // declaration says Extended.
        return Variant(double(DecimalRound(c.Float(0), c.Int(1), c.Float(2),
                                           EnumArg<TDecimalRoundingCtrl>(c, 3, drRndUp, "TDecimalRoundingCtrl"))));
      },
      "ctMath");
  // LockID and ErrMess are var parameters that the handler writes back as arguments 3 and 4; the
  // Boolean result tells whether the lock was obtained.
  add("function S_SetLock(const Param: string; DateBeg, DateEnd: TDateTime; var LockID, ErrMess: string): Boolean",
      lock, "ctDict");
  add("procedure S_ClearLock(const LockID: string)", lock, "ctDict");
  // These two registrations keep their place between the lock functions and S_SQLServerType. Each
  // adds names to the script, and as a name is refused the second time, neither may be run from
  // another place as well.
  RegisterAttType(B);
  RegisterJ3Globals(B);
  add("function S_SQLServerType:string", server, "ctDict");
  own(
      "function StrToXML(const S: string; Ampersand: Boolean = False):string",
      [=](const TJ3Call& c) -> Variant { return Variant(StrToXML(c.Str(0))); }, "ctString");
  own(
      "function CutCharsNotInRange(const S: string; AllowedStart, AllowedEnd: Integer): string",
      [=](const TJ3Call& c) -> Variant { return Variant(CutCharsNotInRange(c.Str(0), c.Int(1), c.Int(2))); },
      "ctString");
  own(
      "function CutCharsInRange(const S: string; RangeStart, RangeEnd: Integer): string",
      [=](const TJ3Call& c) -> Variant { return Variant(CutCharsInRange(c.Str(0), c.Int(1), c.Int(2))); }, "ctString");
  own(
      "function DupeString(const Text: string; Count: Integer): string",
      [=](const TJ3Call& c) -> Variant { return Variant(DupeString(c.Str(0), c.Int(1))); }, "ctString");
  own(
      "function S_AddToLog(Session:Integer; Severity, Code: Integer; const Mess: string; ObjType: Integer = 0; "
      "ObjOID: Int64 = 0; ObjID: Int64 = 0): Integer",
      [=](const TJ3Call& c) -> Variant {
        // The two identifiers are declared Int64 and read with I64: an ObjID of 3000000000 is
        // beyond 2147483647, the largest value c.Int could return. The last argument of AddToLog
        // is fixed here and is not offered to scripts.
        S->AddToLog(c.Int(0), c.Int(1), c.Int(2), c.Str(3), c.Int(4), I64(c, 5), I64(c, 6), "");
        return Variant(int32_t(0));
      },
      "ctDict");
  own(
      "function VarFMTBcdCreate(const Value: string; Precision, Scale: Word): Variant",
      [=](const TJ3Call& c) -> Variant {
        return VarFMTBcdCreate(c.Str(0), static_cast<uint16_t>(c.Int(1)), static_cast<uint16_t>(c.Int(2)));
      },
      "ctDict");
  // The delimiter is argument 1 here and argument 2 in TextToStrings, where the text comes first.
  // Both declarations default it to the same '|', so a list turned into text with the defaults is
  // split at the same mark on the way back.
  add("function StringsToText(Strings: TStrings; const Delim: string = '|'): string", lists, "ctOther");
  add("procedure TextToStrings(const Text: string; Strings: TStrings; const Delimiter: string = '|')", lists,
      "ctOther");
  // The three functions below take a THashAlgorithm as their first parameter, so the type must be
  // registered before them.
  RegisterHashAlgorithm(B);
  add("function HashString(Algorithm: THashAlgorithm; const String: string): string", digests, "ctOther");
  add("function HashFile(Algorithm: THashAlgorithm; const FileName: string): string", digests, "ctOther");
  add("function HashStream(Algorithm: THashAlgorithm; Stream: TStream): string", digests, "ctOther");
}
