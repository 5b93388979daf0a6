// The script host without a server: insert expansion, building from the
// intermediate form, routine calls with values, context, "Debug" items and
// the not-implemented errors.
#include "documents/script_host.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "platform/exceptions.h"
#include "platform/tests/error_of.h"
#include "platform/text.h"
#include "script_engine/script_lib_support.h"
#include "script_engine/script_tools.h"
#include "script_engine/script_xml.h"
#include "documents/tests/script_il.h"

namespace {

// Exercises TJ3Script directly, with no document around it. Typically a test turns source text
// into the intermediate form with IL, gives that to CompileUnitText, calls a routine by name and
// compares the result or the error text; the insert test works on plain text through
// ExpandInserts. SetUp starts the script library before each test. The console and assert hooks
// are global and capture a test's locals, so they must be set back to nullptr before that test
// ends.
class ScriptHost : public ::testing::Test {
 protected:
  void SetUp() override { StartScriptLibrary(); }
};

}  // namespace

TEST_F(ScriptHost, InsertsBecomeUsesElements) {
  std::map<std::string, std::string> units = {
      {"shared_code", "<?xml version=\"1.0\"?><a/>"},
      {"outer", "<?xml version=\"1.0\"?><o><file text=\"inner\"/></o>"},
      {"inner", "<i/>"},
      {"self", "<x><file text=\"self\"/></x>"},
      {"ping", "<file text=\"pong\"/>"},
      {"pong", "<file text=\"ping\"/>"}};
  auto get = [&](const std::string& n) { return units.at(n); };
  // The name is accepted with or without inner quotes, and both spellings give the same element.
  // The inserted unit loses its XML declaration, since one is allowed only at the start of the
  // whole text.
  std::string text = "<?xml version=\"1.0\"?><p><file text=\"'shared_code'\"/><file text=\"shared_code\"/></p>";
  ExpandInserts(text, get);
  EXPECT_EQ(text,
            "<?xml version=\"1.0\"?><p><uses unit=\"shared_code\"><a/></uses><uses unit=\"shared_code\"><a/></uses></p>");
  // The inserted text is expanded in turn, so outer brings in inner as a uses element inside its
  // own.
  text = "<file text=\"outer\"/>";
  ExpandInserts(text, get);
  EXPECT_EQ(text, "<uses unit=\"outer\"><o><uses unit=\"inner\"><i/></uses></o></uses>");

  text = "<p><file text=\"shared_code\"></p>";
  EXPECT_EQ(ErrorOf([&] { ExpandInserts(text, get); }), RU("TfsScriptEh.ProcessUnits: Незакрытая вставка."));
  // The first start inserts itself directly, the second through another unit (ping, pong, ping);
  // both must end in an error and not in endless recursion.
  for (const char* start : {"<file text=\"self\"/>", "<file text=\"ping\"/>"}) {
    text = start;
    std::string error = ErrorOf([&] { ExpandInserts(text, get); });
    EXPECT_NE(error.find(RU("вставляет сам себя")), std::string::npos) << error;
  }
}

TEST_F(ScriptHost, BuildsAndCallsRoutinesWithValues) {
  TJ3Script s(nullptr);
  s.CompileUnitText(IL("function F(a, b, c: Variant): string;\r\nbegin\r\n  Result := VarToStr(a) + '|' + "
                       "VarToStr(b) + '|' + VarToStr(c);\r\nend;\r\nfunction G: Integer;\r\nbegin\r\n  Result := "
                       "7;\r\nend;\r\nbegin\r\nend."));
  // The argument count need not match the declaration: missing ones arrive empty, giving "1||",
  // and surplus ones are dropped, so four values give "1|2|3" and G, which takes none, still runs.
  // Routine names ignore letter case.
  EXPECT_EQ(VarToStr(s.CallLoadedFunction("#5", "F", {Variant(1)})), "1||");
  EXPECT_EQ(VarToStr(s.CallLoadedFunction("#5", "f", {Variant(1), Variant(2), Variant(3), Variant(4)})), "1|2|3");
  EXPECT_EQ(s.CallLoadedFunction("#5", "G", {Variant(1)}).AsInteger(), 7);
  // "main" missing: empty, nothing raised.
  EXPECT_TRUE(VarIsNull(s.CallFunction("main", Variant())) || VarIsEmpty(s.CallFunction("main", Variant())));
  // A routine only a parent has is not the unit's.
  TJ3Script child(nullptr);
  child.Parent = &s;
  child.CompileUnitText(IL("begin\r\nend."));
  EXPECT_EQ(ErrorOf([&] { child.CallLoadedFunction("#5", "F", {}); }),
            RU("Функция \"F\" в модуле \"#5\" не найдена!"));
}

TEST_F(ScriptHost, BuildErrorsNameTheirPlace) {
  TJ3Script s(nullptr);
  // The text breaks off inside a tag. The raised message equals GetCompileErrorText, and rfind
  // with position 0 checks that it begins with "Pos(", with no unit in front.
  std::string error = ErrorOf([&] { s.CompileUnitText("<?xml version=\"1.0\"?><program><broken"); });
  EXPECT_EQ(error, s.GetCompileErrorText());
  EXPECT_EQ(error.rfind("Pos(", 0), 0u) << error;
  s.ErrorUnit = "u1";
  s.ErrorPos = "3:4";
  s.ErrorMsg = "bad";
  EXPECT_EQ(s.GetCompileErrorText(), "u1: Pos(3:4) bad");
}

TEST_F(ScriptHost, DebugItemsContextAndApplication) {
  TJ3Script parent(nullptr);
  TComponent doc(nullptr), other(nullptr);
  parent.AddObject("ContextDoc", &doc);
  TJ3Script s(nullptr);
  s.Parent = &parent;
  // The parent already holds ContextDoc as doc, and the script resolves the name to that object
  // even though the context given here is other.
  s.SetContext(&other, nullptr, nullptr);
  s.CompileUnitText(IL("function main: Variant;\r\nbegin\r\n  DebugConsole('a'); DebugConsoleError('b'); "
                       "DebugConsoleWarning('c');\r\n  Assert(False, 'x');\r\n  Result := ContextDoc;\r\nend;\r\n"
                       "begin\r\nend."));
  // No hooks are set for this first call, so the console calls pass quietly and the failed Assert
  // does not stop main from returning its result.
  EXPECT_EQ(VariantToObject(s.CallFunction("main", Variant())), &doc);
  // Hooks are called when assigned; the message is text.
  std::string seen;
  ScriptDebugConsoleErrorHook = [&](TJ3Script*, const std::string& M, const std::string&, bool,
                                    const std::string&) { seen += "E" + M; };
  ScriptAssertHook = [&](TJ3Script*, const std::string& M) { seen += "A" + M; };
  s.CallFunction("main", Variant());
  ScriptDebugConsoleErrorHook = nullptr;
  ScriptAssertHook = nullptr;
  // Only the error and assert hooks are set, so the messages a and c leave no trace.
  EXPECT_EQ(seen, "EbAx");
  EXPECT_EQ(s.Application->Owner(), &s);
}

TEST_F(ScriptHost, NotImplementedErrors) {
  EXPECT_EQ(ErrorOf([] { RaisePropertyNotImplemented("P", "TX"); }),
            RU("Свойство \"P\" для класса \"TX\" не реализовано."));
  // A null class selects the wording for a function; the call below passes a class and gets the
  // one for a method.
  EXPECT_EQ(ErrorOf([] { RaiseNotImplemented("F", nullptr); }), RU("Функция \"F\" не реализована."));
  EXPECT_EQ(ErrorOf([] { RaiseNotImplemented("M", TComponent::StaticClass()); }),
            RU("Метод \"M\" для класса \"TComponent\" не реализован."));
}

namespace {
// Tells which components went away.
struct FreeWatcher : TComponent {
  FreeWatcher() : TComponent(nullptr) {}
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    // Keeps the pointer for comparison only: the component is on its way out and must not be used
    // afterwards.
    if (Operation == opRemove) Freed.push_back(AComponent);
  }
  std::vector<TComponent*> Freed;
};
}  // namespace

TEST_F(ScriptHost, ComponentsOwnedByApplicationDieWithTheScript) {
  // Declared before the inner block so that it outlives the script and can still be notified while
  // the script is destroyed.
  FreeWatcher watcher;
  TComponent* made = nullptr;
  {
    TJ3Script s(nullptr);
    s.CompileUnitText(IL("function main: Variant;\r\nbegin\r\n  Result := TComponent.Create(Application);\r\nend;\r\n"
                         "begin\r\nend."));
    made = dynamic_cast<TComponent*>(VariantToObject(s.CallFunction("main", Variant())));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Owner(), s.Application);
    // The watcher does not own the component, so it has to be registered to hear of its end.
    made->FreeNotification(&watcher);
  }
  ASSERT_EQ(watcher.Freed.size(), 1u);
  EXPECT_EQ(watcher.Freed[0], made);
}

TEST_F(ScriptHost, BuildErrorWithoutErrorUnitNamesThePosition) {
  // A valid form whose call names nothing known: the builder's message and
  // its position, no unit in front.
  TJ3Script writer(nullptr);
  // Missing is declared to the writer alone, which lets the source compile into a valid form. The
  // second script has no such procedure, so the failure comes when it builds from that form.
  writer.AddMethod("procedure Missing", nullptr);
  writer.Lines()->SetText("begin\r\n  Missing;\r\nend.");
  TfsXMLDocument il;
  ASSERT_TRUE(writer.Compile(false, &il)) << writer.ErrorMsg;
  TJ3Script s(nullptr);
  std::string error = ErrorOf([&] { s.CompileUnitText(il.SaveToString()); });
  EXPECT_TRUE(s.ErrorUnit.empty()) << s.ErrorUnit;
  EXPECT_EQ(error, "Pos(" + s.ErrorPos + ") " + s.ErrorMsg);
  EXPECT_EQ(s.ErrorPos.rfind("2:", 0), 0u) << error;
  EXPECT_NE(s.ErrorMsg.find("Missing"), std::string::npos) << error;
}

TEST_F(ScriptHost, ConsoleHooksReceiveTheCallersPosition) {
  TJ3Script s(nullptr);
  s.CompileUnitText(IL("function main: Variant;\r\nbegin\r\n  DebugConsole('one');\r\n  DebugConsoleWarning('two');\r\n"
                       "end;\r\nbegin\r\nend."));
  std::vector<std::string> seen;
  auto hook = [&](TJ3Script*, const std::string& M, const std::string&, bool, const std::string& Pos) {
    seen.push_back(M + "@" + Pos);
  };
  ScriptDebugConsoleHook = hook;
  ScriptDebugConsoleWarningHook = hook;
  s.CallFunction("main", Variant());
  ScriptDebugConsoleHook = nullptr;
  ScriptDebugConsoleWarningHook = nullptr;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].rfind("one@3:", 0), 0u) << seen[0];
  EXPECT_EQ(seen[1].rfind("two@4:", 0), 0u) << seen[1];
}
