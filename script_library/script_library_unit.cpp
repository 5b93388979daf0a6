/*
 * Brings the script library into its registries at start-up: published members first, then event
 * adapters, then session registrators. The adapters and the registrators are probed separately,
 * because either registry can be emptied without the other, and a group is added when its probe is
 * not found.
 */
#include "script_library/script_library_unit.h"

#include <algorithm>

#include "script_engine/script_event_adapters.h"
#include "script_library/event_adapters.h"
#include "script_library/published_classes.h"
#include "script_library/tj3_cryptapi_rtti.h"
#include "script_library/tj3_dbf_rtti.h"
#include "script_library/tj3_expimp_rtti.h"
#include "script_library/tj3_filesystem_rtti.h"
#include "script_library/tj3_http_rtti.h"
#include "script_library/tj3_regex_rtti.h"
#include "script_library/tj3_rtti.h"
#include "script_library/tj3_xml_rtti.h"

namespace {

bool Listed(TClassRef Class) {
  const auto& list = SessionRTTIRegistrators();
  return std::any_of(list.begin(), list.end(),
                     [Class](const TJ3SessionRTTIRegistratorClass& c) { return c.Class == Class; });
}

}  // namespace

void StartScriptLibraryUnit() {
  PublishScriptLibraryClasses();
  // The engine's shutdown empties the adapter registry; the first name
  // tells whether these are in it.
  if (!FindEventClass("TOnFetchProgressEvent")) RegisterScriptEventAdapters();
  // The session layer's shutdown empties the list.
  if (!Listed(TJ3RTTI::StaticClass())) {
    // TJ3RTTI is the class that Listed looks for and stands for the whole group, so it has to stay
    // among the eight registered here.
    RegisterSessionRTTI<TJ3RTTI>();
    RegisterSessionRTTI<TJ3ExpImpRTTI>();
    RegisterSessionRTTI<TJ3FileSystemRTTI>();
    RegisterSessionRTTI<TJ3DbfRTTI>();
    RegisterSessionRTTI<TJ3RegExRTTI>();
    RegisterSessionRTTI<TJ3XmlRTTI>();
    RegisterSessionRTTI<TJ3HttpRTTI>();
    RegisterSessionRTTI<TJ3CryptAPIRTTI>();
  }
}
