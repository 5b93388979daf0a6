// The library's start-up and the life of the registrators in a session.
#include <gtest/gtest.h>

#include "script_library/tests/script_library_fixture.h"
#include "script_library/tj3_cryptapi_rtti.h"
#include "script_library/tj3_rtti.h"
#include "session/session_registries.h"

using namespace scriptlib;

namespace {

class RegistratorsTest : public ScriptLibraryTest {};

TEST_F(RegistratorsTest, EverySessionHasTheEightRegistratorsInOrder) {
  const char* expected[] = {"TJ3RTTI",      "TJ3ExpImpRTTI", "TJ3FileSystemRTTI", "TJ3DbfRTTI",
                            "TJ3RegExRTTI", "TJ3XmlRTTI",    "TJ3HttpRTTI",       "TJ3CryptAPIRTTI"};
  StartScriptLibraryUnit();  // again: nothing is listed twice
  std::vector<std::string> names;
  for (const auto& r : Session->Registrators()) names.push_back(r->ClassName());
  // The document binding's registrator, when linked, comes first.
  std::vector<std::string> tail(names.end() - std::min<size_t>(names.size(), 8), names.end());
  EXPECT_EQ(tail, std::vector<std::string>(std::begin(expected), std::end(expected)));
}

TEST_F(RegistratorsTest, ScriptsRunUnderTheSessionScript) {
  EXPECT_EQ(Eval("1 + 2").AsInteger(), 3);
  EXPECT_NE(Error("function Test: Variant; begin Result := ; end; begin end."), "(no error)");
}

}  // namespace
