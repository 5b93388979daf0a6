// The session's small operations over the server vocabulary: stored queries
// and batches, counts, enumerations, existence checks, server objects, the
// request router, locks, the server log, SQL scripts and script functions.
// Each turns one server call into an answer a script can use directly.
#include <algorithm>
#include <memory>

#include "foundation/server_dialect.h"
#include "foundation/text_utils.h"
#include "foundation/variant_xml.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "session/document_services.h"
#include "session/operation_manager.h"
#include "session/param_arrays.h"
#include "session/server_args.h"
#include "session/session.h"
#include "session/session_datasets.h"

using namespace server_args;

namespace {

constexpr Integer kMaxPacketRecords = 10000;

// Element Index of a one-dimensional array; Empty when the reply is
// shorter than the caller expects.
Variant Element(const Variant& A, int32_t Index) {
  if (!VarIsArray(A) || VarArrayDimCount(A) != 1 || Index < VarArrayLowBound(A, 1) ||
      Index > VarArrayHighBound(A, 1))
    return Variant();
  return VarArrayGet(A, {Index});
}

// An operation on the process-wide operation manager for the life of the
// object, so that a failing call still stops it.
class TServerOperation {
 public:
  TServerOperation(bool Show, const std::string& Caption) : FShow(Show) {
    if (FShow) OperationManager().Start(Caption, 0, false, false, 0, "", "");
  }
  ~TServerOperation() {
    if (FShow) OperationManager().Stop(0);
  }
  TServerOperation(const TServerOperation&) = delete;
  TServerOperation& operator=(const TServerOperation&) = delete;

 private:
  bool FShow;
};

// Data requests through an administrative client dataset, whose provider
// is given back, quietly, when it dies.
class TAdminRequests {
 public:
  explicit TAdminRequests(TJ3Session& Session) : FDataSet(std::make_unique<TAdminCDS>(nullptr, &Session)) {}

  Variant Request(const Variant& Data) { return FDataSet->DataRequest(Data); }

 private:
  std::unique_ptr<TAdminCDS> FDataSet;
};

bool IsCode(const Variant& V, Integer Code) { return VarIsNumeric(V) && V.AsInt64() == Code; }

}  // namespace

// ---------------------------------------------------------------------------
// Existence probes

std::string TJ3Session::ExistenceProbe(const std::string& Command, const std::string& Name) {
  TAdminRequests admin(*this);
  // The name follows the word as it stands, blanks and all.
  return VarToStr(admin.Request(S(Command + Name)));
}

bool TJ3Session::ViewExists(const std::string& Name) {
  return ExistenceProbe("VIEWEXISTS", Name) == "1";
}

bool TJ3Session::TableExists(const std::string& Name) {
  return ExistenceProbe("TABLEEXISTS", Name) == "1";
}

bool TJ3Session::TriggerExists(const std::string& Name) {
  return ExistenceProbe("TRIGGEREXISTS", Name) == "1";
}

// ---------------------------------------------------------------------------
// Queries and batches

Variant TJ3Session::Query(const std::string& OIDLabel, const Variant& ParamNames,
                          Variant& ParamValues, bool ShowProgress) {
  Variant pairs;
  BuildParamArray(ParamNames, ParamValues, pairs);
  Variant result;
  {
    TServerOperation operation(ShowProgress, RU("Выполнение задания на сервере."));
    RunQuery(OIDLabel, pairs, result);  // its own return value carries nothing
  }
  MapOutParams(ParamNames, pairs, ParamValues);
  return result;
}

Variant TJ3Session::RunBatch(const std::string& OIDLabel, const Variant& ParamNames,
                             const Variant& ParamValues, bool Silent) {
  Variant pairs;
  BuildParamArray(ParamNames, ParamValues, pairs);
  TServerOperation operation(!Silent, RU("Выполнение пакета заданий на сервере."));
  return GetInfo("RUNBATCH", S(OIDLabel), pairs, Variant::Null());
}

Integer TJ3Session::QueryCount(const std::string& TableName, const std::string& Params) {
  return GetInfo("QUERYCOUNT", S(TableName), S(Params), Variant::Null()).AsInteger();
}

Variant TJ3Session::QueryOneRow(const std::string& OIDLabel, const Variant& ParamNames,
                                const Variant& ParamValues) {
  Variant pairs;
  BuildParamArray(ParamNames, ParamValues, pairs);
  Variant outValues;
  return OpenQuery(OIDLabel, pairs, outValues, "", 1);
}

Variant TJ3Session::GetBindValue(const std::string& OIDLabel, TDateTime OnDate,
                                 const Variant& PLClasses, const Variant& PLValues) {
  Variant pairs;
  BuildParamArray(PLClasses, PLValues, pairs);
  return IBinding(OIDLabel, OnDate, pairs);
}

// ---------------------------------------------------------------------------
// Enumerations

void TJ3Session::GetEnumArray(const std::string& ENUMLabelOID, Variant& Target, TDateTime OnDate) {
  if (VarIsArray(Target)) return;  // the caller has the items already
  Target = GetInfo("GETENUMARRAY", S(ENUMLabelOID), D(OnDate), B(0));
}

bool TJ3Session::EnumHaveCode(const std::string& ENUMLabelOID, Integer Code, TDateTime OnDate) {
  Variant items;
  GetEnumArray(ENUMLabelOID, items, OnDate);
  if (!VarIsArray(items) || VarArrayDimCount(items) != 1) return false;
  for (int32_t i = 0; i <= VarArrayHighBound(items, 1); ++i) {
    const Variant code = Element(VarDeref(Element(items, i)), 0);
    // A code that is no number is no match, not an error.
    if (VarIsNumeric(code) || VarIsStr(code)) {
      try {
        if (VarCompare(code, I(Code), opCmpEq)) return true;
      } catch (const EVariantError&) {
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Server objects and existence checks

Variant TJ3Session::SPOleObjectCall(const std::string& Class, const std::string& Method,
                                    const Variant& Params) {
  return GetInfo("SPOLEOBJECTCALL", S(Class), S(Method), Params);
}

bool TJ3Session::ObjectExists(const std::string& aDocOIDLabel, const std::string& IdFieldName,
                              const std::string& Id) {
  return GetInfo("OBJECTEXISTS", S(aDocOIDLabel), S(IdFieldName), S(Id)).AsBoolean();
}

bool TJ3Session::DocumentDefExists(const std::string& Label) {
  return ObjectExists("ss_document_classes", "LABEL", Label);
}
bool TJ3Session::ModuleDefExists(const std::string& Label) {
  return ObjectExists("ss_modules", "LABEL", Label);
}
bool TJ3Session::ReportDefExists(const std::string& Label) {
  return ObjectExists("ss_reports", "LABEL", Label);
}
bool TJ3Session::EntityDefExists(const std::string& Label) {
  return ObjectExists("ss_entity", "LABEL", Label);
}
bool TJ3Session::FormDefExists(const std::string& Label) {
  return ObjectExists("ss_forms", "LABEL", Label);
}
bool TJ3Session::VarDefExists(const std::string& Label) {
  return ObjectExists("ss_vars", "LABEL", Label);
}
bool TJ3Session::QueryDefExists(const std::string& Label) {
  return ObjectExists("ss_query", "LABEL", Label);
}
bool TJ3Session::ViewDefExists(const std::string& Label) {
  return ObjectExists("ss_views", "LABEL", Label);
}

Variant TJ3Session::QORCall(const std::string& Path, Variant& Params) {
  Variant result = Variant::Null();
  const std::u16string xml = VariantToXml(Params, "params");
  const Variant reply = GetInfo("QOR_RUN", S(Path), Variant(xml), Variant::Null());
  const std::u16string text = VarIsNull(reply) || VarIsEmpty(reply) ? u"" : VarToWideStr(reply);
  if (text.empty()) return result;
  Params = XmlToVariant(text);
  // An empty array has no last element.
  if (VarIsArray(Params) && VarArrayHighBound(Params, 1) >= VarArrayLowBound(Params, 1))
    result = VarArrayGet(Params, {VarArrayHighBound(Params, 1)});
  return result;
}

// ---------------------------------------------------------------------------
// Locks and the server log

bool TJ3Session::SetLock(const std::string& Param, TDateTime DateBeg, TDateTime DateEnd,
                         std::string& LockID, std::string& ErrMess) {
  const Variant reply = ILock(0, S(Param), D(DateBeg), D(DateEnd));
  if (VarIsArray(reply)) {
    // [-, what is locked, who holds it]
    ErrMess = RU("Пользователь: ") + VarToStr(Element(reply, 2)) + "\r\n" + RU("Заблокировано: ") +
              VarToStr(Element(reply, 1));
    return false;
  }
  LockID = VarToStr(reply);
  return true;
}

void TJ3Session::ClearLock(const std::string& LockID) { ILock(1, S(LockID), B(0), B(0)); }

void TJ3Session::AddToLog(Integer Session, Integer Severity, Integer Code, const std::string& Mess,
                          Integer ObjType, int64_t ObjOID, int64_t ObjID, const std::string& Extra) {
  if (!FConnected) return;
  // The log is a side channel: a failure to write it must not fail the work.
  try {
    Add2Log(VarArrayOf({I(Session), D(WorkDate()), I(Severity), I(Code), S(Mess), I(ObjType),
                        Variant(ObjOID), Variant(ObjID), S(Extra)}));
  } catch (const std::exception&) {
  }
}

// ---------------------------------------------------------------------------
// SQL scripts, script functions, small helpers

void TJ3Session::ExecSQLScript(const std::string& Script) {
  TStringList statements;
  SplitScriptOnGO(Script, &statements);
  TAdminRequests admin(*this);
  for (Integer i = 0; i < statements.Count(); ++i) {
    const Variant reply =
        admin.Request(VarArrayOf({S("EXECSQL"), S(statements.Strings(i)), Variant::Null()}));
    // Statements before a failing one stay executed; none after it runs.
    if (IsCode(Element(reply, 0), -1)) throw Exception(VarToStr(Element(reply, 3)));
  }
}

Variant TJ3Session::RunScript(const std::string& UnitOIDL, const std::string& FunctionName,
                              const Variant& Params) {
  IJ3DocumentServices* services = DocumentServices();
  if (!services)
    throw Exception(RU("Выполнение скриптов недоступно: в этой сборке не зарегистрирован "
                       "обработчик скриптов документов."));
  return services->RunUnitFunctionParams(this, UnitOIDL, FunctionName, Params);
}

std::string TJ3Session::DateToServer(TDateTime Date, bool ZeroToNULL) {
  return SqlDateLiteral(ServerType(), ZeroToNULL, Date);
}

void TJ3Session::FreeProviderQuiet(const std::string& Name) {
  if (!FConnected || Trim(Name).empty()) return;
  try {
    FreeProvider(Name);
  } catch (const std::exception&) {
  }
}

Integer TJ3Session::GetPacketRecords() const { return std::min(FPacketRecords, kMaxPacketRecords); }
