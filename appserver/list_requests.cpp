/*
 * Flattens a data request into one line of text, and reads the session switch for Null record
 * counts.
 */
#include "appserver/list_requests.h"

#include "appserver/session_services.h"
#include "platform/variant_array.h"

std::string DataRequestText(const Variant& Data) {
  if (!VarIsArray(Data)) return VarToStr(VarDeref(Data));
  std::string text;
  if (VarArrayDimCount(Data) != 1) return text;
  for (int32_t i = VarArrayLowBound(Data, 1); i <= VarArrayHighBound(Data, 1); ++i) {
    const Variant v = VarDeref(VarArrayGet(Data, {i}));
    // Leading empty items add no space, but later ones do: "A", "", "B" gives two spaces between A
    // and B.
    if (!text.empty()) text += ' ';
    text += VarIsArray(v) ? std::string("(array)") : VarToStr(v);
  }
  return text;
}

bool RecordCountIsNull(TServerSession& Session) { return ServerSwitch(Session, "RECCOUNT_NULL") == "1"; }
