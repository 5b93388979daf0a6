/*
 * Lets late-bound callers reach a session by name in two steps: GetIDsOfNames turns a name into an
 * id, and Invoke acts on that id. Small ids are methods and go through CallMethod's switch; ids
 * from kPropBase up index the session class's published property list. Both steps must therefore
 * see the same method table and the same property order. Errors thrown on the way leave Invoke as
 * a result code with the message in ExcepInfo.
 */
#include "script_library/session_com_object.h"

#include <string>
#include <vector>

#include "foundation/object_values.h"
#include "platform/exceptions.h"
#include "platform/rtti.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant.h"
#include "session/doc_def.h"
#include "session/session.h"

namespace {

// Method ids first, then one id per published property (kPropBase + index).
const char* const kMethods[] = {"RUNSCRIPT", "SETORG",          "BEGINCONTEXT",  "ENDCONTEXT",
                                "QORCALL",   "GETRESOURCETEXT", "INTRANSACTION", "BEGINTRANS",
                                "COMMIT",    "ROLLBACK",        "GETDOCDEF"};
constexpr int kMethodCount = sizeof(kMethods) / sizeof(kMethods[0]);
// Must stay above the highest method id, because Invoke tells the two kinds apart by Id >=
// kPropBase: 1 to 11 are methods, 100 is the first property.
constexpr TDispId kPropBase = 100;

class TJ3SessionComObject : public IVarDispatch {
 public:
  explicit TJ3SessionComObject(TJ3Session* Session) : FHandle(ObjectToHandle(Session)) {}

  int32_t GetIDsOfNames(const std::vector<std::u16string>& Names, std::vector<TDispId>& Ids) override {
    // Only the first name is looked up; names of arguments keep DISPID_UNKNOWN and do not affect
    // the result.
    Ids.assign(Names.size(), DISPID_UNKNOWN);
    if (Names.empty()) return S_OK;
    const std::string name = UpperCase(WideToAnsi(Names[0]));
    // The id is the position plus one ("SETORG" at index 1 gives 2), so reordering kMethods means
    // renumbering the cases in CallMethod.
    for (int i = 0; i < kMethodCount; ++i)
      if (name == kMethods[i]) Ids[0] = i + 1;
    if (Ids[0] == DISPID_UNKNOWN) {
      const auto props = GetPropList(TJ3Session::StaticClass());
      for (size_t i = 0; i < props.size(); ++i)
        if (UpperCase(props[i]->Name) == name) Ids[0] = kPropBase + static_cast<TDispId>(i);
    }
    return Ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
  }

  int32_t Invoke(TDispId Id, uint16_t Flags, std::vector<Variant>& Args, const std::vector<TDispId>& NamedArgs,
                 Variant* Result, TDispExcepInfo* ExcepInfo) override {
    try {
      // Resolved anew on each call and inside the try, so a dead session's error reaches the
      // caller as DISP_E_EXCEPTION.
      TJ3Session& s = *HandleToObjectAs<TJ3Session>(FHandle);
      Variant r;
      if (Id >= kPropBase) {
        const auto props = GetPropList(TJ3Session::StaticClass());
        const size_t index = static_cast<size_t>(Id - kPropBase);
        if (index >= props.size()) return DISP_E_MEMBERNOTFOUND;
        if (Flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
          if (Args.empty()) return DISP_E_BADPARAMCOUNT;
          // The new value is the last argument, and a by-reference one is read through first.
          SetPropValue(&s, props[index], VarDeref(Args.back()));
        } else {
          r = GetPropValue(&s, props[index], false);
        }
      } else {
        if (!NamedArgs.empty()) return DISP_E_PARAMNOTFOUND;
        bool fits = true;
        r = CallMethod(s, Id, Args, fits);
        if (!fits) return DISP_E_BADPARAMCOUNT;
      }
      if (Result) *Result = r;
      return S_OK;
    } catch (const Exception& E) {
      if (ExcepInfo) {
        ExcepInfo->Code = E_FAIL;
        ExcepInfo->Source = u"J3SessionComObject";
        ExcepInfo->Description = AnsiToWide(E.Message());
      }
      return DISP_E_EXCEPTION;
    }
  }

 private:
  // Fits false (and nothing called) when the arguments do not fit.
  static Variant CallMethod(TJ3Session& S, TDispId Id, std::vector<Variant>& Args, bool& Fits) {
    auto arg = [&Args](size_t i) { return i < Args.size() ? VarDeref(Args[i]) : Variant(); };
    auto need = [&Args, &Fits](size_t min, size_t max) {
      Fits = Args.size() >= min && Args.size() <= max;
      return Fits;
    };
    const Variant bad;
    switch (Id) {
      case 1:
        if (!need(3, 3)) return bad;
        return S.RunScript(VarToStr(arg(0)), VarToStr(arg(1)), arg(2));
      case 2:
        if (!need(1, 1)) return bad;
        S.SetOrg(VarToStr(arg(0)), false);
        return Variant();
      case 3:
        if (!need(1, 1)) return bad;
        S.BeginContext(VarToStr(arg(0)));
        return Variant();
      case 4:
        if (!need(0, 0)) return bad;
        S.EndContext();
        return Variant();
      case 5: {
        if (!need(2, 2)) return bad;
        Variant params = arg(1);
        Variant r = S.QORCall(VarToStr(arg(0)), params);
        // QORCall works on a dereferenced copy and may change it; the change is written back only
        // if the caller passed a reference.
        if (Args[1].VarType() & varByRef) VarRefAssign(Args[1], params);
        return r;
      }
      case 6:
        if (!need(1, 2)) return bad;
        return Variant(S.GetResourceText(VarToStr(arg(0)), Args.size() > 1 && arg(1).AsBoolean()));
      case 7:
        if (!need(0, 0)) return bad;
        return Variant(S.InTransaction());
      case 8:
        if (!need(0, 0)) return bad;
        S.BeginTrans();
        return Variant();
      case 9:
        if (!need(0, 0)) return bad;
        S.Commit();
        return Variant();
      case 10:
        if (!need(0, 0)) return bad;
        S.Rollback();
        return Variant();
      case 11:
        if (!need(1, 1)) return bad;
        return ObjectToVar(S.GetDocDef(VarToStr(arg(0))).get());
    }
    // Reached by any id below kPropBase without a case, such as 0 or 12; Invoke turns it into
    // DISP_E_EXCEPTION.
    throw Exception("Member not found");
  }

  int32_t FHandle;
};

}  // namespace

std::shared_ptr<IVarDispatch> NewSessionComObject(TJ3Session* Session) {
  return std::make_shared<TJ3SessionComObject>(Session);
}
