// The handlers of TJ3RTTI's list and long-operation functions. Long
// operations report through the process-wide operation manager, whose
// cancelled flag scripts read and clear.
#include <string>

#include "documents/script_host.h"
#include "foundation/russian_words.h"
#include "foundation/text_utils.h"
#include "platform/string_list.h"
#include "session/operation_manager.h"
#include "session/session.h"
#include "script_library/tj3_rtti_args.h"
#include "script_library/tj3_rtti_handlers.h"

namespace tj3rtti {

TfsCallMethodEvent ListsHandler() {
  return FS_METHOD {
    if (Name == "STRINGSTOTEXT") return Variant(StringsToText(NeededObj<TStrings>(C, 0), Str(C, 1)));
    if (Name == "TEXTTOSTRINGS") {
      TextToStrings(Str(C, 0), NeededObj<TStrings>(C, 1), Str(C, 2));
      return Variant();
    }
    RaiseNotImplemented(Name, nullptr);
  };
}

TfsCallMethodEvent LongOperationsHandler(TJ3Session* S) {
  return FS_METHOD {
    TJ3OperationManager& manager = OperationManager();
    if (Name == "STARTLONGOPERATION") {
      manager.Start(Str(C, 0), Int(C, 1), Bool(C, 2), Bool(C, 3), Int(C, 4), Str(C, 5), "");
      return Variant();
    }
    if (Name == "STOPLONGOPERATION") {
      manager.Stop(Int(C, 0));
      return Variant();
    }
    if (Name == "STEPLONGOPERATION") {
      manager.Step(Str(C, 0), Bool(C, 1));
      return Variant();
    }
    if (Name == "CANCELLONGOPERATION") return Variant(manager.Cancelled);
    if (Name == "ABORTCANCELLONGOPERATION") {
      manager.Cancelled = false;
      return Variant();
    }
    if (Name == "GETNAMECASE") {
      std::string surName = Str(C, 3), name = Str(C, 4), midName = Str(C, 5);
      GetNameCase(Str(C, 0), Str(C, 1), Str(C, 2), surName, name, midName, static_cast<TNameCase>(Int(C, 6)),
                  static_cast<TNameCase>(Int(C, 7)));
      C->SetParamValue(3, Variant(surName));
      C->SetParamValue(4, Variant(name));
      C->SetParamValue(5, Variant(midName));
      return Variant();
    }
    if (Name == "VARISARRAY") return Variant(VarIsArray(Arg(C, 0)));
    if (Name == "DATETOSERVER") return Variant(S->DateToServer(Dbl(C, 0), Bool(C, 1)));
    RaiseNotImplemented(Name, nullptr);
  };
}

}  // namespace tj3rtti
