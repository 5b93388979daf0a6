// The binding mechanism as scripts meet it: shared handlers and their
// dispatch, constructors on descendants, declared defaults, the errors of
// members without a branch, the object argument check, duplicate names and
// the life of the registrators in a session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents/script_binding.h"
#include "foundation/dictionaries.h"
#include "foundation/log_sink.h"
#include "platform/exceptions.h"
#include "platform/tests/error_of.h"
#include "platform/text.h"
#include "script_engine/script_object.h"
#include "script_library/tests/script_library_fixture.h"
#include "session/local_datasets.h"
#include "session/session_registries.h"

using namespace scriptlib;

namespace {

// Adds to classes TJ3RTTI registered: a member on TDictionary that tells
// what its branch saw, and members that have no branch.
class TProbeRTTI : public TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(TProbeRTTI, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  void Register() override {
    TJ3Binding b(*ScriptOf(Session()));
    // The answer joins the class the member was registered on, the class of the actual object and
    // the member's name, so one string shows all that dispatch passed to the handler.
    b.Extend(TDictionary::StaticClass()).Method("function ProbeClass: string", [](const TJ3Call& c) {
      return StrResult(std::string(c.ClassType->Name) + "/" + c.Instance->ClassName() + "/" + c.Name);
    });
    // A null handler declares the name without a branch: the script compiles, and the call itself
    // must raise. The function and the method are separate because their messages differ.
    b.Function("function FOO: Integer", nullptr);
    b.Extend(TCDS::StaticClass()).Method("procedure Foo", nullptr);
  }
};

// Registers a name TJ3RTTI registered already.
class TDuplicateRTTI : public TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(TDuplicateRTTI, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  // The clash is with the J3Session that the library itself declares, so the error arises while
  // the session's script is being filled, not while a script runs.
  void Register() override { TJ3Binding(*ScriptOf(Session())).Function("function J3Session: TJ3Session", nullptr); }
};

// Records when it is made and freed, and whether the script was gone then.
std::vector<std::string> g_life;
// Each N makes a class of its own, so two of them can be registered side by side and told apart in
// g_life.
template <int N>
class TOrderRTTI : public TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(TOrderRTTI, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  // The suffix is added only if the session still has its script at this moment; the test expects
  // it to be absent, which shows that the script goes first.
  ~TOrderRTTI() override {
    g_life.push_back("free " + std::to_string(N) + (Session()->GlobalScript() ? " with script" : ""));
  }
  void Register() override { g_life.push_back("make " + std::to_string(N)); }
};

// Flattens each log call into one line; the brackets around the description make an empty one
// visible.
class TRecordingLog : public TJ3Log {
  ZARVO_CLASS(TRecordingLog, TJ3Log)
  using TJ3Log::TJ3Log;
  void Write(TLogEventType EventType, const std::string& Message, const std::string& Source,
             const std::string& Description) override {
    Lines.push_back(std::to_string(EventType) + "|" + Message + "|" + Source + "|[" + Description + "]");
  }
  std::vector<std::string> Lines;
};

class BindingMechanismTest : public ::testing::Test {
 protected:
  void SetUp() override { StartLibrary(); }
  // Registrations outlast a session, so they are dropped after each test, or a duplicate name
  // would break the scripts of the tests that follow. The list covers classes that a given test
  // never registered, too.
  void TearDown() override {
    UnregisterSessionRTTI(TProbeRTTI::StaticClass());
    UnregisterSessionRTTI(TDuplicateRTTI::StaticClass());
    UnregisterSessionRTTI(TOrderRTTI<1>::StaticClass());
    UnregisterSessionRTTI(TOrderRTTI<2>::StaticClass());
  }
};

TEST_F(BindingMechanismTest, AncestorMembersAndInheritedConstructors) {
  RegisterSessionRTTI<TProbeRTTI>();
  TJ3Session session(nullptr);
  // Registered on TDictionary, called on a TStringDictionary: the branch
  // sees the ancestor; the inherited constructor makes the class named.
  auto probe = [&](const std::string& Class, const std::string& Member) {
    // The class name is used both for the variable and for the constructor call, so each probe
    // goes through the constructor as the named class sees it.
    return VarToStr(RunIn(&session, "function Test: Variant;\r\nvar d: " + Class + ";\r\nbegin\r\n  d := " + Class +
                                        ".Create(False);\r\n  Result := d." + Member +
                                        ";\r\n  d.Free;\r\nend;\r\nbegin\r\nend."));
  };
  // The member name comes back in upper case although the script wrote ProbeClass.
  EXPECT_EQ(probe("TStringDictionary", "ProbeClass"), "TDictionary/TStringDictionary/PROBECLASS");
  EXPECT_EQ(probe("TVariantDictionary", "ClassName"), "TVariantDictionary");
  EXPECT_EQ(probe("TDictionary", "ClassName"), "TDictionary");
  // The value is stored under 'K' and read under 'k': a count of 1 followed by "v" shows that both
  // spellings reach the same entry.
  EXPECT_EQ(VarToStr(RunIn(&session,
                           "function Test: Variant;\r\nvar d: TStringDictionary;\r\nbegin\r\n"
                           "  d := TStringDictionary.Create(False);\r\n  d['K'] := 'v';\r\n"
                           "  Result := IntToStr(d.Count) + d['k'];\r\n  d.Free;\r\nend;\r\nbegin\r\nend.")),
            "1v");
}

TEST_F(BindingMechanismTest, MembersWithoutABranchRaiseNotImplemented) {
  RegisterSessionRTTI<TProbeRTTI>();
  TJ3Session session(nullptr);
  // Functions get a message without a class; the method below names TCDS as well. Both show the
  // name in upper case, however it was declared.
  EXPECT_EQ(ErrorIn(&session, ResultOf("Foo")), RU("Функция \"FOO\" не реализована."));
  EXPECT_EQ(ErrorIn(&session,
                    "function Test: Variant;\r\nvar c: TCDS;\r\nbegin\r\n  c := TCDS.Create(nil);\r\n"
                    "  try\r\n    c.Foo;\r\n  finally\r\n    c.Free;\r\n  end;\r\nend;\r\nbegin\r\nend."),
            RU("Метод \"FOO\" для класса \"TCDS\" не реализован."));
}

// A property without a getter branch.
class TPropertyProbeRTTI : public TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(TPropertyProbeRTTI, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  void Register() override {
    TJ3Binding(*ScriptOf(Session())).Extend(TCDS::StaticClass()).Property("Bar", "Integer", nullptr);
  }
};

TEST_F(BindingMechanismTest, PropertyWithoutAGetterBranchRaisesTheClassForm) {
  RegisterSessionRTTI<TPropertyProbeRTTI>();
  TJ3Session session(nullptr);
  // TearDown does not know this class, so the test drops it itself, and does so before the checks
  // so that a failure cannot leave it behind. The session made earlier still knows Bar, as the
  // expected error shows.
  UnregisterSessionRTTI(TPropertyProbeRTTI::StaticClass());
  EXPECT_EQ(ErrorIn(&session,
                    "function Test: Variant;\r\nvar c: TCDS;\r\nbegin\r\n  c := TCDS.Create(nil);\r\n"
                    "  try\r\n    Result := c.Bar;\r\n  finally\r\n    c.Free;\r\n  end;\r\nend;\r\nbegin\r\nend."),
            RU("Свойство \"BAR\" для класса \"TCDS\" не реализовано."));
}

TEST_F(BindingMechanismTest, ObjectArgumentsAreCheckedForLifeAndClass) {
  TJ3Session session(nullptr);
  // The object is handed over in a Variant, which does not show its class, so the mismatch is
  // found when the argument is converted for the call.
  const std::string wrongClass = ErrorIn(&session,
                                         "function Test: Variant;\r\nvar b: TDataObject; v: Variant;\r\nbegin\r\n"
                                         "  b := TDataObject.Create;\r\n  v := TStringDictionary.Create(False);\r\n"
                                         "  b.LoadFromStrings(v);\r\n"
                                         "end;\r\nbegin\r\nend.");
  EXPECT_NE(wrongClass.find("is a TStringDictionary, not a TStrings"), std::string::npos) << wrongClass;
  // The Variant keeps referring to the list after Free; the call has to notice that the object is
  // gone instead of using it.
  const std::string dead = ErrorIn(&session,
                                   "function Test: Variant;\r\nvar b: TDataObject; l: TStringList; v: Variant;\r\n"
                                   "begin\r\n  b := TDataObject.Create;\r\n  l := TStringList.Create;\r\n  v := l;\r\n"
                                   "  l.Free;\r\n  b.SaveToStrings(v);\r\nend;\r\nbegin\r\nend.");
  EXPECT_NE(dead.find("the object does not exist"), std::string::npos) << dead;
}

TEST_F(BindingMechanismTest, OmittedDefaultReachesTheHandler) {
  TJ3Session session(nullptr);
  TRecordingLog log(nullptr);
  // The log is a local declared after the session, and the session is only given its address, so
  // scripts that log must run within this test.
  session.SetJ3Log(&log);
  RunIn(&session,
        "function Test: Variant;\r\nbegin\r\n  J3Log.Write(evtWarning, 'm', 's');\r\n"
        "  J3Log.Success('ok', 'src', 'more');\r\nend;\r\nbegin\r\nend.");
  // The first call leaves out the description and the handler still receives one, empty; the
  // second passes "more" and shows that a given value is not replaced by the default.
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"1|m|s|[]", "3|ok|src|[more]"}));
}

TEST_F(BindingMechanismTest, ARepeatedNameStopsTheSessionsScripts) {
  RegisterSessionRTTI<TDuplicateRTTI>();
  TJ3Session session(nullptr);
  EXPECT_EQ(ErrorOf([&] { session.GlobalScript(); }), "String list does not allow duplicates");
  // Every later use too, a script's included.
  EXPECT_EQ(ErrorOf([&] { session.GlobalScript(); }), "String list does not allow duplicates");
  // The script only returns 1 and uses no library member, yet it fails, because running it needs
  // the global script that could not be filled.
  EXPECT_EQ(ErrorIn(&session, ResultOf("1")), "String list does not allow duplicates");
}

TEST_F(BindingMechanismTest, RegistratorsAreMadeInOrderAndFreedFirstToLastAfterTheScript) {
  RegisterSessionRTTI<TOrderRTTI<1>>();
  RegisterSessionRTTI<TOrderRTTI<2>>();
  // The list is global, so entries from earlier use must go before the order is compared.
  g_life.clear();
  {
    // The inner block ends the session before the comparison, so that the frees are already
    // recorded.
    TJ3Session session(nullptr);
    EXPECT_TRUE(g_life.empty());  // made at the first use of the script
    ASSERT_NE(session.GlobalScript(), nullptr);
  }
  // Freed in the order they were made, not in reverse.
  EXPECT_EQ(g_life, (std::vector<std::string>{"make 1", "make 2", "free 1", "free 2"}));
}

TEST_F(BindingMechanismTest, TwoSessionsHaveTheirOwnItems) {
  TJ3Session a(nullptr), b(nullptr);
  TfsScript* sa = ScriptOf(&a);
  TfsScript* sb = ScriptOf(&b);
  ASSERT_NE(sa->FindLocal("J3Session"), nullptr);
  EXPECT_NE(sa->FindLocal("J3Session"), sb->FindLocal("J3Session"));
  // Read as an integer, the script's J3Session is the session's handle, so each script is shown to
  // point at its own session and not at the one made last.
  EXPECT_EQ(RunIn(&a, ResultOf("J3Session")).AsInteger(), ObjectToHandle(&a));
  EXPECT_EQ(RunIn(&b, ResultOf("J3Session")).AsInteger(), ObjectToHandle(&b));
}

TEST_F(BindingMechanismTest, DeclarationsAreRegisteredAsWritten) {
  TJ3Session session(nullptr);
  TfsScript* s = ScriptOf(&session);
  auto* raise = dynamic_cast<TfsMethodHelper*>(s->FindLocal("RaiseLastOSError"));
  ASSERT_NE(raise, nullptr);
  // The two spaces are part of the declaration and are kept: Syntax is the text as registered, not
  // a tidied form.
  EXPECT_EQ(raise->Syntax, "procedure  RaiseLastOSError");
  TfsClassVariable* data = s->FindClass("TDataObject");
  ASSERT_NE(data, nullptr);
  // Everything after the colon counts as the type name, the read clause included.
  EXPECT_EQ(data->FindMember("AsString")->TypeName, "string read GetAsString");
  auto* load = dynamic_cast<TfsMethodHelper*>(data->FindMember("LoadFromStrings"));
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->Syntax, "procedure LoadFromStrings(Source: TStrings; const LineBreak: AnsiString = #13#10)");
  // The default is stored as its value, so #13#10 has become the two characters CR and LF.
  EXPECT_EQ(VarToStr(load->GetParamItem(1)->DefValue), "\r\n");
  auto* write = dynamic_cast<TfsMethodHelper*>(s->FindClass("TJ3Log")->FindMember("Write"));
  ASSERT_NE(write, nullptr);
  // Parameter indexes start at 0, so 3 is the fourth one, the description. An empty default alone
  // would look the same as no default, which is why IsOptional is checked as well.
  EXPECT_EQ(VarToStr(write->GetParamItem(3)->DefValue), "");
  EXPECT_TRUE(write->GetParamItem(3)->IsOptional);
}

}  // namespace
