// The library's event adapters: their registry entries, and a real SAX
// parse whose callbacks run script procedures.
#include "script_library/event_adapters.h"

#include <gtest/gtest.h>

#include <string>

#include "documents/sax_parser.h"
#include "documents/script_binding.h"
#include "platform/class_registry.h"
#include "platform/tests/error_of.h"
#include "script_engine/script_event_adapters.h"
#include "script_library/tests/script_library_fixture.h"
#include "session/session_registries.h"

using namespace scriptlib;

namespace {

// The plain SAX parser, published by the test itself (the XML registrator
// publishes the attribute list and the importers).
class TSaxTestRTTI : public TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(TSaxTestRTTI, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  // Only Parse is bound by hand. The scripts below also use Create, Free, XMLString,
  // UpdateLocation, Line and the On... events of the parser, none of which are added here.
  void Register() override {
    TJ3Binding b(*ScriptOf(Session()));
    // The handler gets the parser back with Self and returns an empty Variant, because Parse is
    // declared to scripts as a procedure and has no result.
    b.Class(TSAXParser::StaticClass(), "TComponent").Method("procedure Parse", [](const TJ3Call& c) {
      c.Self<TSAXParser>().Parse();
      return Variant();
    });
  }
};

// No session is kept in the fixture. The SAX tests create a local one after registering
// TSaxTestRTTI, so it is destroyed at the end of the test body, before TearDown withdraws the
// registrator.
class EventAdaptersTest : public ::testing::Test {
 protected:
  void SetUp() override { StartLibrary(); }
  // Runs after the first test too, which never registers TSaxTestRTTI, so the call has to accept a
  // class that is not registered.
  void TearDown() override { UnregisterSessionRTTI(TSaxTestRTTI::StaticClass()); }
};

// Looks the adapters up by name, creates two of them to read their declaration or category, then
// checks that neither the whole set nor a single name can be registered a second time.
TEST_F(EventAdaptersTest, TheTwentyThreeAreRegisteredWithTheirDeclarations) {
  const char* names[] = {
      "TOnFetchProgressEvent", "TReconcileErrorEvent",  "TSaxParserEhEvent", "TOnError",       "TOnNotationDecl",
      "TOnUnparsedEntityDecl", "TOnStartDTD",           "TOnEndDTD",         "TOnStartEntity", "TOnEndEntity",
      "TOnStartCDATA",         "TOnEndCDATA",           "TOnComment",        "TOnElementDecl", "TOnAttributeDecl",
      "TOnInternalEntityDecl", "TOnExternalEntityDecl", "TOnStartDocument",  "TOnEndDocument", "TOnStartElement",
      "TOnEndElement",         "TOnCharacters",         "TOnSkippedEntity"};
  // A failed lookup is reported with its name and the loop goes on, so one run shows every missing
  // adapter.
  for (const char* n : names) EXPECT_NE(FindEventClass(n), nullptr) << n;
  // Create hands over a new object, which the unique_ptr deletes. Three null arguments are enough
  // here because the event is only asked for its texts and is not fired.
  std::unique_ptr<TfsCustomEvent> fetch(FindEventClass("TOnFetchProgressEvent")->Create(nullptr, nullptr, nullptr));
  EXPECT_EQ(fetch->GetDeclaration(), "procedure(Sender: TObject; Count: Integer; EOF: Boolean; var Cancel: Boolean);");
  EXPECT_EQ(fetch->GetCategory(), "Database");
  std::unique_ptr<TfsCustomEvent> start(FindEventClass("TOnStartElement")->Create(nullptr, nullptr, nullptr));
  EXPECT_EQ(start->GetCategory(), "SAX Parser");
  // A name registered twice: the registry's duplicate error.
  EXPECT_EQ(ErrorOf([] { RegisterScriptEventAdapters(); }), "String list does not allow duplicates");
  // The lower-case spelling must collide with the "TOnError" already in the registry, which shows
  // that names are compared without regard to case.
  EXPECT_EQ(ErrorOf([] { RegisterEventClass("tonerror", NotifyEventClass()); }),
            "String list does not allow duplicates");
}

TEST_F(EventAdaptersTest, SaxCallbacksRunScriptProcedures) {
  // Both registrations come before the session is created: the script names TSAXParser and calls
  // Parse, and Parse reaches the session's script through the registrator.
  RegisterClass<TSAXParser>();
  RegisterSessionRTTI<TSaxTestRTTI>();
  TJ3Session session(nullptr);
  // The handlers append to the global Log, so its final text records both which callbacks ran and
  // their order. Value looks an attribute up by name and returns '-' when GetItem gives nil.
  const std::string source =
      "var Log: string;\r\n"
      "procedure OnStart;\r\nbegin\r\n  Log := Log + '<doc>';\r\nend;\r\n"
      "procedure OnEnd;\r\nbegin\r\n  Log := Log + '</doc>';\r\nend;\r\n"
      "function Value(Attributes: TSXPAttributeList; const Name: string): string;\r\n"
      "var a: TSXPAttribute;\r\nbegin\r\n  a := Attributes.GetItem(Name);\r\n"
      "  if a <> nil then Result := a.Value else Result := '-';\r\nend;\r\n"
      "procedure OnElement(const NamespaceURI, Localname, QName: string; const Attributes: TSXPAttributeList);\r\n"
      "begin\r\n  Log := Log + '[' + QName + ' ' + Value(Attributes, 'k') + ' ' + Value(Attributes, 'id') + "
      "']';\r\nend;\r\n"
      "procedure OnText(const Chars: string);\r\nbegin\r\n  Log := Log + Trim(Chars);\r\nend;\r\n"
      "function Test: Variant;\r\nvar p: TSAXParser;\r\nbegin\r\n"
      "  p := TSAXParser.Create(nil);\r\n  try\r\n"
      "    p.OnStartDocument := @OnStart;\r\n    p.OnEndDocument := @OnEnd;\r\n"
      "    p.OnStartElement := @OnElement;\r\n    p.OnCharacters := @OnText;\r\n"
      "    p.XMLString := '<r id=\"7\" k=\"x\"><c>hi</c></r>';\r\n    p.Parse;\r\n"
      "  finally\r\n    p.Free;\r\n  end;\r\n  Result := Log;\r\nend;\r\nbegin\r\nend.";
  // Traced: OnStart adds "<doc>"; r has id="7" and k="x", but OnElement asks for k first, giving
  // "[r x 7]"; c has no attributes, giving "[c - -]"; OnText adds "hi"; OnEnd adds "</doc>".
  EXPECT_EQ(VarToStr(RunIn(&session, source)), "<doc>[r x 7][c - -]hi</doc>");
}

// A script counts and reads the attributes as on any list, and its error
// handler sees the error's own position while Line and Column stay where
// the last element left them.
TEST_F(EventAdaptersTest, SaxScriptsWalkTheAttributeListAndSeeErrorPositions) {
  RegisterClass<TSAXParser>();
  RegisterSessionRTTI<TSaxTestRTTI>();
  TJ3Session session(nullptr);
  // P is a global variable, not a local of Test, because OnElement and OnErr read P.Line while
  // Parse is still running. The attributes are reached both through Items[i] and through the
  // list's own index, so both forms are exercised.
  const std::string source =
      "var Log: string; P: TSAXParser;\r\n"
      "procedure OnElement(const NamespaceURI, Localname, QName: string; const Attributes: TSXPAttributeList);\r\n"
      "var i: Integer; a: TSXPAttribute;\r\nbegin\r\n"
      "  Log := Log + '[' + QName + ' ' + IntToStr(Attributes.Count) + ' ' + IntToStr(P.Line);\r\n"
      "  for i := 0 to Attributes.Count - 1 do begin\r\n"
      "    a := TSXPAttribute(Attributes.Items[i]);\r\n"
      "    Log := Log + ' ' + a.QName + '=' + TSXPAttribute(Attributes[i]).Value;\r\n"
      "  end;\r\n  Log := Log + ']';\r\nend;\r\n"
      "procedure OnErr(line, column: Integer; const strMsg: string);\r\nbegin\r\n"
      "  Log := Log + '{' + IntToStr(line) + ' at ' + IntToStr(P.Line) + '}';\r\nend;\r\n"
      "function Test: Variant;\r\nbegin\r\n"
      "  P := TSAXParser.Create(nil);\r\n  try\r\n"
      "    P.UpdateLocation := True;\r\n"
      "    P.OnStartElement := @OnElement;\r\n    P.OnFatalError := @OnErr;\r\n"
      "    P.XMLString := '<r id=\"7\" k=\"x\">' + #10 + '<c/>' + #10 + #10 + '</x>';\r\n"
      "    try\r\n      P.Parse;\r\n    except\r\n      Log := Log + '!';\r\n    end;\r\n"
      "  finally\r\n    P.Free;\r\n  end;\r\n  Result := Log;\r\nend;\r\nbegin\r\nend.";
  EXPECT_EQ(VarToStr(RunIn(&session, source)), "[r 2 1 id=7 k=x][c 0 2]{4 at 2}!");
}

}  // namespace
