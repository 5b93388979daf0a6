// The handlers of TJ3RTTI's list and long-operation functions. Long
// operations report through the process-wide operation manager, whose
// cancelled flag scripts read and clear.
#include <string>

#include "foundation/russian_words.h"
#include "foundation/text_utils.h"
#include "platform/string_list.h"
#include "script_library/tj3_rtti_args.h"
#include "script_library/tj3_rtti_handlers.h"
#include "session/operation_manager.h"
#include "session/session.h"

namespace tj3rtti {

// The strings object is argument 0 in one function and argument 1 in the other, so each branch
// guards its own index with Needed.
TfsCallMethodEvent ListsHandler() {
  return Shared([=](const TJ3Call& c) -> Variant {
    if (c.Name == "STRINGSTOTEXT") return Variant(StringsToText(Needed(c.Obj<TStrings>(0)), c.Str(1)));
    if (c.Name == "TEXTTOSTRINGS") {
      TextToStrings(c.Str(0), Needed(c.Obj<TStrings>(1)), c.Str(2));
      return Variant();
    }
    // The lambda returns nothing after this call, so RaiseNotImplemented must not return.
    RaiseNotImplemented(c.Name, nullptr);
  });
}

TfsCallMethodEvent LongOperationsHandler(TJ3Session* S) {
  return Shared([=](const TJ3Call& c) -> Variant {
    TJ3OperationManager& manager = OperationManager();
    if (c.Name == "STARTLONGOPERATION") {
      // The script's six arguments go through in order; the seventh is fixed here and no
      // declaration offers it.
      manager.Start(c.Str(0), c.Int(1), c.Bool(2), c.Bool(3), c.Int(4), c.Str(5), "");
      return Variant();
    }
    if (c.Name == "STOPLONGOPERATION") {
      manager.Stop(c.Int(0));
      return Variant();
    }
    if (c.Name == "STEPLONGOPERATION") {
      manager.Step(c.Str(0), c.Bool(1));
      return Variant();
    }
    if (c.Name == "CANCELLONGOPERATION") return Variant(manager.Cancelled);
    if (c.Name == "ABORTCANCELLONGOPERATION") {
      // This clears the same flag that CANCELLONGOPERATION reads, on the one process-wide manager,
      // so it takes effect for whoever reads the flag next.
      manager.Cancelled = false;
      return Variant();
    }
    if (c.Name == "GETNAMECASE") {
      // The out names start from the script's own values and are changed in these copies. Both
      // case arguments are range-checked before GetNameCase is entered, and SetVar runs after it,
      // so a refused case leaves the script's variables untouched.
      std::string surName = c.Str(3), name = c.Str(4), midName = c.Str(5);
      GetNameCase(c.Str(0), c.Str(1), c.Str(2), surName, name, midName,
                  EnumArg<TNameCase>(c, 6, ncAboutWhom, "TNameCase"),
                  EnumArg<TNameCase>(c, 7, ncAboutWhom, "TNameCase"));
      c.SetVar(3, Variant(surName));
      c.SetVar(4, Variant(name));
      c.SetVar(5, Variant(midName));
      return Variant();
    }
    if (c.Name == "VARISARRAY") return Variant(VarIsArray(c.Var(0)));
    if (c.Name == "DATETOSERVER") return Variant(S->DateToServer(c.Float(0), c.Bool(1)));
    RaiseNotImplemented(c.Name, nullptr);
  });
}

}  // namespace tj3rtti
