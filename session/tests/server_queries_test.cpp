// The session's query and utility operations over a fake server: what each
// sends (names, order, kinds), how it reads the reply, and what counts as
// failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/variant_xml.h"
#include "platform/date_time.h"
#include "session/document_services.h"
#include "session/operation_manager.h"
#include "null_document_services.h"
#include "session_fixture.h"

namespace {

using ::testing::ElementsAre;

constexpr TVarType kRef = varByRef;
constexpr TVarType kArr = varArray | varVariant;

// Parallel arrays with equal bounds, as the pair building demands: A goes with 1 and B with "x".
Variant Names() { return VarArrayOf({Variant("A"), Variant("B")}); }
Variant Values() { return VarArrayOf({Variant(1), Variant("x")}); }

// The operations that the operation manager saw, as "start CAPTION" and
// "stop".
struct Operations {
  // Filled by hooks on the one shared operation manager. The hooks hold a pointer to this object,
  // so a test keeps it alive while calls run and uses one at a time; a second would take over the
  // hooks.
  std::vector<std::string> Seen;
  Operations() {
    OperationManager().OnStart = [this](TObject*, const std::string& caption, Integer max,
                                        bool cancel, bool, Integer, const std::string&,
                                        const std::string&) {
      // Checked for each operation that starts: the session gives no step count and offers no
      // cancelling.
      EXPECT_EQ(max, 0);
      EXPECT_FALSE(cancel);
      Seen.push_back("start " + caption);
    };
    OperationManager().OnStop = [this](TObject*, Integer) { Seen.push_back("stop"); };
  }
  // Without this the shared manager would go on calling into an object that is gone.
  ~Operations() {
    OperationManager().OnStart = nullptr;
    OperationManager().OnStop = nullptr;
  }
};

// Each test starts with a live connection, and connecting leaves no entry in the list of calls.
// That is why tests can check at once that nothing was sent.
struct ServerQueries : SessionFixture {
  ServerQueries() { Connect(); }

  // Expects exactly one call of that name and hands it back. The list of calls is local, so the
  // entry is copied to last, and the reference points there: the next use of Only overwrites what
  // an earlier reference shows. Tests also read last directly, which is right only after Only has
  // run. With no such call the result is an empty record and last keeps its former content.
  const FakeCall& Only(const std::string& name) {
    auto calls = Server().CallsOf(name);
    EXPECT_EQ(calls.size(), 1u) << name;
    static FakeCall none;
    if (calls.empty()) return none;
    last = calls[0];
    return last;
  }
  FakeCall last;

  // An administrative provider "adm1" whose data requests answer by Reply.
  std::vector<Variant> requests;
  // Registers the three methods an administrative provider needs: creation, data request and
  // release. Each request is stored before the reply is worked out, so one whose reply throws is
  // still counted. The provider name is checked on every request.
  void AdminProvider(std::function<Variant(const Variant&)> reply) {
    Server().On("_NewProvider", [](std::vector<Variant>&) { return Variant("adm1"); });
    Server().On("FreeProvider", [](std::vector<Variant>&) { return Variant(); });
    Server().On("AS_DataRequest", [this, reply](std::vector<Variant>& args) {
      EXPECT_EQ(VarToStr(VarDeref(args[0])), "adm1");
      requests.push_back(VarDeref(args[1]));
      return reply(VarDeref(args[1]));
    });
  }
};

// The result is taken from the third argument, here 42, and not from the method's return value.
// The values are refilled from the pairs the server wrote back: A has no pair and becomes Empty, B
// becomes "out", and Z matches no name and is dropped.
TEST_F(ServerQueries, QueryRunsTheStoredQueryAndMapsOutValuesByName) {
  Operations ops;
  Server().On("RunQuery", [](std::vector<Variant>& args) {
    VarRefAssign(args[1], VarArrayOf({VarArrayOf({Variant("B"), Variant("out")}),
                                      VarArrayOf({Variant("Z"), Variant(9)})}));
    VarRefAssign(args[2], Variant(42));
    return Variant("ignored");
  });
  Variant values = Values();
  EXPECT_EQ(session->Query("#100", Names(), values).AsInteger(), 42);
  const FakeCall& c = Only("RunQuery");
  EXPECT_THAT(c.Types, ElementsAre(varOleStr, kRef | varVariant, kRef | varVariant));
  // The record holds the arguments as they were sent, before the handler wrote to them. Item 1 of
  // the sent pairs is B with "x", whereas item 1 of the server's pairs is Z.
  EXPECT_EQ(VarToStr(VarArrayGet(VarArrayGet(c.Values[1], {1}), {0})), "B");
  EXPECT_TRUE(VarIsEmpty(VarArrayGet(values, {0})));
  EXPECT_EQ(VarToStr(VarArrayGet(values, {1})), "out");
  EXPECT_THAT(ops.Seen, ElementsAre(RU("start Выполнение задания на сервере."), "stop"));
}

// A name that is no array builds no pairs, so the server gets an Empty variable, still by
// reference. As no pairs come back either, the caller's values end as Null and do not keep their
// old content.
TEST_F(ServerQueries, QueryWithoutNameArraySendsEmptyPairsAndGivesNullValues) {
  Operations ops;
  Server().On("RunQuery", [](std::vector<Variant>&) { return Variant(); });
  Variant values = Values();
  session->Query("q", Variant("A"), values, false);
  // This use of Only also fills last for the next check, so the two lines cannot change places.
  EXPECT_EQ(Only("RunQuery").Types[1], kRef | varVariant);
  EXPECT_TRUE(VarIsEmpty(last.Values[1]));
  EXPECT_TRUE(VarIsNull(values));
  EXPECT_TRUE(ops.Seen.empty());  // no progress asked for
}

// Each start needs its stop on the failure path too, or the progress display would stay open. The
// stop comes before the exception leaves the call, and the error text is passed on unchanged.
TEST_F(ServerQueries, AFailingQueryOrBatchStopsItsOperationFirst) {
  Operations ops;
  Server().On("RunQuery", [](std::vector<Variant>&) -> Variant { throw Exception("boom"); });
  Server().OnInfo("RUNBATCH", [](const std::vector<Variant>&) -> Variant { throw Exception("bang"); });
  Variant values = Values();
  EXPECT_EQ(ErrorOf([&] { session->Query("q", Names(), values); }), "boom");
  EXPECT_EQ(ErrorOf([&] { session->RunBatch("b", Names(), Values()); }), "bang");
  EXPECT_THAT(ops.Seen, ElementsAre(RU("start Выполнение задания на сервере."), "stop",
                                    RU("start Выполнение пакета заданий на сервере."), "stop"));
}

// Two names against one value. The arrays are paired before the server is called, so a mismatch
// costs no round trip and leaves no half-done work there.
TEST_F(ServerQueries, UnequalNameAndValueArraysRaiseBeforeAnyCall) {
  Variant values = VarArrayOf({Variant(1)});
  const std::string mismatch = RU("Массивы имен и значений параметров различны.");
  EXPECT_EQ(ErrorOf([&] { session->Query("q", Names(), values); }), mismatch);
  EXPECT_EQ(ErrorOf([&] { session->RunBatch("b", Names(), values, true); }), mismatch);
  EXPECT_EQ(ErrorOf([&] { session->QueryOneRow("q", Names(), values); }), mismatch);
  EXPECT_EQ(ErrorOf([&] { session->GetBindValue("o", 0, Names(), values); }), mismatch);
  EXPECT_TRUE(Server().Calls.empty());
}

// Information commands all travel through GetInfo as four arguments: the command and three slots,
// with Null in those not used. Calls are looked up here under the method and command together, as
// in "GetInfo RUNBATCH".
TEST_F(ServerQueries, InformationCommandsSendTheirArgumentsInOrder) {
  Operations ops;
  Server().OnInfo("RUNBATCH", [](const std::vector<Variant>&) { return Variant(3); });
  Server().OnInfo("QUERYCOUNT", [](const std::vector<Variant>&) { return Variant("12"); });
  // Echoes the last slot, so the 5 that comes back proves the parameter went there.
  Server().OnInfo("SPOLEOBJECTCALL", [](const std::vector<Variant>& a) { return a[3]; });
  Server().OnInfo("OBJECTEXISTS", [](const std::vector<Variant>&) { return Variant(true); });

  EXPECT_EQ(session->RunBatch("batch", Names(), Values(), true).AsInteger(), 3);
  // The last argument of RunBatch was true, which keeps the progress display off; left out, as in
  // the failure test, the operation is shown.
  EXPECT_TRUE(ops.Seen.empty());
  EXPECT_THAT(Only("GetInfo RUNBATCH").Types, ElementsAre(varOleStr, varOleStr, kArr, varNull));

  // The server answered with the text "12", which is converted to a number.
  EXPECT_EQ(session->QueryCount("goods", "price > 1"), 12);
  EXPECT_THAT(Only("GetInfo QUERYCOUNT").Types, ElementsAre(varOleStr, varOleStr, varOleStr, varNull));
  EXPECT_EQ(VarToStr(last.Values[1]), "goods");
  EXPECT_EQ(VarToStr(last.Values[2]), "price > 1");

  EXPECT_EQ(session->SPOleObjectCall("Cls", "Meth", Variant(5)).AsInteger(), 5);
  EXPECT_THAT(Only("GetInfo SPOLEOBJECTCALL").Types,
              ElementsAre(varOleStr, varOleStr, varOleStr, varInteger));

  EXPECT_TRUE(session->ObjectExists("ss_reports", "LABEL", "r1"));
  EXPECT_THAT(Only("GetInfo OBJECTEXISTS").Types,
              ElementsAre(varOleStr, varOleStr, varOleStr, varOleStr));
}

// The eight checks share one command and differ only in the class name they send; the field is
// LABEL each time.
TEST_F(ServerQueries, TheEightDefinitionChecksAskTheirClassByLabel) {
  std::vector<std::string> asked;
  Server().OnInfo("OBJECTEXISTS", [&](const std::vector<Variant>& a) {
    EXPECT_EQ(VarToStr(a[2]), "LABEL");
    EXPECT_EQ(VarToStr(a[3]), "lbl");
    asked.push_back(VarToStr(a[1]));
    // The count is taken after the entry is added, so the first, third, fifth and seventh answers
    // are true. The alternation shows that each check returns its own reply and not a remembered
    // or fixed one.
    return Variant(asked.size() % 2 == 1);
  });
  using Check = bool (TJ3Session::*)(const std::string&);
  // The order must match the list of class names expected below, since the two are compared
  // position by position.
  const Check checks[] = {&TJ3Session::DocumentDefExists, &TJ3Session::ModuleDefExists,
                          &TJ3Session::ReportDefExists,   &TJ3Session::EntityDefExists,
                          &TJ3Session::FormDefExists,     &TJ3Session::VarDefExists,
                          &TJ3Session::QueryDefExists,    &TJ3Session::ViewDefExists};
  std::vector<bool> answers;
  for (Check c : checks) answers.push_back((session.get()->*c)("lbl"));
  EXPECT_THAT(asked, ElementsAre("ss_document_classes", "ss_modules", "ss_reports", "ss_entity",
                                 "ss_forms", "ss_vars", "ss_query", "ss_views"));
  EXPECT_THAT(answers, ElementsAre(true, false, true, false, true, false, true, false));
}

// The final byte 1 and the empty text before it are what sets a one-row query apart; the row is
// the method's return value. The bind value goes through IBinding, with its command as the first
// argument.
TEST_F(ServerQueries, QueryOneRowAndBindValueUseTheirMethods) {
  Server().On("OpenQuery", [](std::vector<Variant>&) { return VarArrayOf({Variant(7)}); });
  Server().On("IBinding", [](std::vector<Variant>&) { return Variant("bound"); });
  Variant row = session->QueryOneRow("q", Names(), Values());
  EXPECT_EQ(VarArrayGet(row, {0}).AsInteger(), 7);
  EXPECT_THAT(Only("OpenQuery").Types,
              ElementsAre(varOleStr, kArr, kRef | varVariant, varOleStr, varByte));
  EXPECT_EQ(last.Values[4].AsInteger(), 1);
  EXPECT_EQ(VarToStr(last.Values[3]), "");

  EXPECT_EQ(VarToStr(session->GetBindValue("obj", EncodeDate(2024, 5, 6), Names(), Values())), "bound");
  EXPECT_THAT(Only("IBinding").Types,
              ElementsAre(varOleStr, varOleStr, varDate, kArr, varByte, varByte));
  EXPECT_EQ(VarToStr(last.Values[0]), "GETBINDVALUE");
}

TEST_F(ServerQueries, EnumerationsAreAskedOnceAndSearchedByCode) {
  // The handler refers to this variable, so assigning to it later changes what the server answers
  // next. The first code is a text that is no number: the search for 5 must get past it without a
  // conversion error.
  Variant reply = VarArrayOf({VarArrayOf({Variant("abc"), Variant("text code")}),
                              VarArrayOf({Variant(1), Variant("one")}),
                              VarArrayOf({Variant(5), Variant("five")})});
  Server().OnInfo("GETENUMARRAY", [&](const std::vector<Variant>&) { return reply; });
  Variant target;
  session->GetEnumArray("#77", target, EncodeDate(2024, 1, 1));
  EXPECT_THAT(Only("GetInfo GETENUMARRAY").Types, ElementsAre(varOleStr, varOleStr, varDate, varByte));
  EXPECT_EQ(VarArrayHighBound(target, 1), 2);
  // The target itself is the cache: while it holds an array the request is skipped, even though
  // the date differs. A caller who wants a fresh list has to empty it first.
  session->GetEnumArray("#77", target, 0);  // an array already: not asked again
  EXPECT_EQ(Server().CallsOf("GetInfo GETENUMARRAY").size(), 1u);

  EXPECT_TRUE(session->EnumHaveCode("e", 5, 0));
  EXPECT_FALSE(session->EnumHaveCode("e", 7, 0));
  reply = VarArrayCreate({0, -1}, varVariant);
  // Code 1 was in the first list, so a false here shows that EnumHaveCode asks the server again
  // each time. A list with bounds 0..-1 has nothing to search.
  EXPECT_FALSE(session->EnumHaveCode("e", 1, 0));
  reply = Variant::Null();
  // A reply that is no array counts as "code not found" and raises nothing.
  EXPECT_FALSE(session->EnumHaveCode("e", 1, 0));
}

// Parameters travel as XML text in the third slot and are replaced by what comes back. The last
// item of a returned array is also the result of the call: [2, "last"] gives "last" and leaves
// both items in the parameters.
TEST_F(ServerQueries, QORCallSendsParamsAsXmlAndReadsTheReplyBack) {
  std::u16string reply;
  Server().OnInfo("QOR_RUN", [&](const std::vector<Variant>& a) {
    EXPECT_EQ(a[2].VarType(), varOleStr);
    EXPECT_EQ(a[2].AsWideString(), VariantToXml(VarArrayOf({Variant(1), Variant("a")}), "params"));
    EXPECT_TRUE(VarIsNull(a[3]));
    return Variant(reply);
  });
  // Makes fresh parameters for each call, because the one before has overwritten them and the
  // handler expects the same XML every time.
  auto params = [] { return VarArrayOf({Variant(1), Variant("a")}); };

  reply = VariantToXml(VarArrayOf({Variant(2), Variant("last")}), "params");
  Variant p = params();
  EXPECT_EQ(VarToStr(session->QORCall("/route", p)), "last");
  EXPECT_EQ(VarArrayGet(p, {0}).AsInteger(), 2);
  EXPECT_EQ(VarToStr(Only("GetInfo QOR_RUN").Values[1]), "/route");

  reply = VariantToXml(Variant(17), "params");  // a single value
  p = params();
  // With one plain value there is no last item to hand out, so the result is Null and the value
  // goes to the parameters alone.
  EXPECT_TRUE(VarIsNull(session->QORCall("/route", p)));
  EXPECT_EQ(p.AsInteger(), 17);

  reply = u"";  // nothing back: Params stay
  p = params();
  EXPECT_TRUE(VarIsNull(session->QORCall("/route", p)));
  EXPECT_EQ(VarToStr(VarArrayGet(p, {1})), "a");
}

// The kind of reply decides: a plain value is the id of the new lock, an array means someone else
// holds it. The first argument tells the server which is wanted, 0 to set and 1 to clear.
TEST_F(ServerQueries, SetLockGivesTheIdOrTellsWhoHoldsTheLock) {
  Variant reply = Variant(int64_t(42));
  Server().On("ILock", [&](std::vector<Variant>&) { return reply; });
  std::string id = "old", mess;
  EXPECT_TRUE(session->SetLock("DOC#1", EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31), id, mess));
  EXPECT_EQ(id, "42");
  EXPECT_THAT(Only("ILock").Types, ElementsAre(varByte, varOleStr, varDate, varDate));
  EXPECT_EQ(last.Values[0].AsInteger(), 0);

  // The message takes item 2, the user, for its first line and item 1, the lock's description, for
  // the second. Item 0 is not shown.
  reply = VarArrayOf({Variant(7), Variant("DOC#1 (01.01 - 31.01)"), Variant(RU("Иванов"))});
  EXPECT_FALSE(session->SetLock("DOC#1", 0, 0, id, mess));
  // A refusal does not touch the id, so it still holds the value from the successful lock; only
  // the returned false tells the caller.
  EXPECT_EQ(id, "42");
  EXPECT_EQ(mess, RU("Пользователь: Иванов\r\nЗаблокировано: DOC#1 (01.01 - 31.01)"));

  // Needed because Only accepts a single ILock call, and two have been made by now.
  Server().Calls.clear();
  session->ClearLock("42");
  // Clearing needs no dates, so those two slots carry bytes in place of dates.
  EXPECT_THAT(Only("ILock").Types, ElementsAre(varByte, varOleStr, varByte, varByte));
  EXPECT_EQ(last.Values[0].AsInteger(), 1);
  EXPECT_EQ(VarToStr(last.Values[1]), "42");
}

// A log entry is one array argument with nine items, eight from the caller and the session's work
// date as the second. Logging must not disturb the work being logged, so its failures stay inside.
TEST_F(ServerQueries, AddToLogSendsNineItemsAndNeverRaises) {
  bool fail = false;
  Server().On("Add2Log", [&](std::vector<Variant>&) -> Variant {
    if (fail) throw Exception("log is full");
    return Variant();
  });
  session->SetWorkDate(EncodeDate(2024, 2, 29));
  // The value 1 shifted by 40 does not fit 32 bits, so it comes back whole only if item 6 really
  // travels as a 64-bit number.
  session->AddToLog(3, 2, 1001, "hello", 4, int64_t(1) << 40, 5, "extra");
  const Variant entry = Only("Add2Log").Values[0];
  ASSERT_EQ(VarArrayHighBound(entry, 1), 8);
  std::vector<TVarType> kinds;
  // Looks at each item's kind, since the argument as a whole would only show as an array.
  for (int32_t i = 0; i <= 8; ++i) kinds.push_back(VarArrayGet(entry, {i}).VarType());
  EXPECT_THAT(kinds, ElementsAre(varInteger, varDate, varInteger, varInteger, varOleStr, varInteger,
                                 varInt64, varInt64, varOleStr));
  EXPECT_EQ(VarArrayGet(entry, {1}).AsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_EQ(VarArrayGet(entry, {6}).AsInt64(), int64_t(1) << 40);

  // The handler reads this flag by reference, so the next call fails on the server and the
  // exception must not reach the caller.
  fail = true;
  EXPECT_NO_THROW(session->AddToLog(3, 2, 1001, "again"));
  // Without a connection the entry is dropped without an attempt to send it. The calls are cleared
  // after disconnecting, so the list shows the last AddToLog alone.
  session->Disconnect();
  Server().Calls.clear();
  EXPECT_NO_THROW(session->AddToLog(3, 2, 1001, "offline"));
  EXPECT_TRUE(Server().Calls.empty());
}

// A script is cut at lines that hold only GO, in either case and with blanks around it, and the
// parts are sent one by one through a single provider. The provider must be released on the
// failure path as well.
TEST_F(ServerQueries, ExecSQLScriptStopsAtTheFirstFailureAndFreesItsProvider) {
  AdminProvider([](const Variant& r) {
    // A request is an array with the command, the statement and a Null. The fake answers with four
    // items, and a failure has -1 in the first and the error text in the last.
    const std::string sql = VarToStr(VarArrayGet(r, {1}));
    if (sql.find("bad") != std::string::npos)
      return VarArrayOf({Variant(-1), Variant(1), Variant::Null(), Variant("no such table: bad")});
    return VarArrayOf({Variant(0), Variant(1), Variant::Null(), Variant("")});
  });
  EXPECT_EQ(ErrorOf([&] {
              // Three statements, of which the second fails. The first has already run by then;
              // nothing here takes it back.
              session->ExecSQLScript("insert into t values(1)\r\n go \r\nupdate bad set x = 1\r\nGO\r\n"
                                     "insert into t values(2)\r\n");
            }),
            "no such table: bad");
  ASSERT_EQ(requests.size(), 2u);  // the third statement was never sent
  EXPECT_EQ(VarToStr(VarArrayGet(requests[0], {0})), "EXECSQL");
  // The line break before the separator is not part of the statement.
  EXPECT_EQ(VarToStr(VarArrayGet(requests[0], {1})), "insert into t values(1)");
  EXPECT_TRUE(VarIsNull(VarArrayGet(requests[0], {2})));
  EXPECT_THAT(Server().Names(),
              ElementsAre("_NewProvider", "AS_DataRequest", "AS_DataRequest", "FreeProvider"));
  EXPECT_EQ(VarToStr(Only("FreeProvider").Values[0]), "adm1");

  requests.clear();
  Server().Calls.clear();
  // The last statement has no GO behind it and must still be sent, which makes two requests
  // through one provider.
  session->ExecSQLScript("insert into t values(1)\r\nGO\r\ninsert into t values(2)");
  EXPECT_EQ(requests.size(), 2u);
  EXPECT_EQ(Server().CallsOf("FreeProvider").size(), 1u);
}

// Each probe opens its own administrative provider, sends one text made of the command and the
// name run together, and reads the number in the reply as yes or no.
TEST_F(ServerQueries, ExistenceProbesAskTheAdministrativeProvider) {
  AdminProvider([](const Variant& r) {
    // Both the command and the name are needed to match: TriggerExists with the same name gets 0,
    // and TableExists for "broken" raises.
    if (VarToStr(r) == "TABLEEXISTSbroken") throw Exception("probe failed");
    return Variant(VarToStr(r) == "VIEWEXISTSDEF VARS" ? 1 : 0);
  });
  EXPECT_TRUE(session->ViewExists("DEF VARS"));
  EXPECT_FALSE(session->TriggerExists("DEF VARS"));
  EXPECT_EQ(requests[0].VarType(), varOleStr);
  EXPECT_EQ(VarToStr(requests[0]), "VIEWEXISTSDEF VARS");  // the name as it stands
  EXPECT_EQ(ErrorOf([&] { session->TableExists("broken"); }), "probe failed");
  // Three probes, three providers opened and three released, the one whose request failed among
  // them.
  EXPECT_EQ(Server().CallsOf("_NewProvider").size(), 3u);
  EXPECT_EQ(Server().CallsOf("FreeProvider").size(), 3u);  // also after the failure
}

// Meant for cleaning up, where an error would hide the real outcome. A name of blanks alone sends
// nothing, a failing release is made but its error is dropped, and without a connection no call is
// tried, so the count stays at 1.
TEST_F(ServerQueries, FreeProviderQuietSkipsBlankNamesAndSwallowsFailures) {
  Server().On("FreeProvider", [](std::vector<Variant>&) -> Variant { throw Exception("gone"); });
  session->FreeProviderQuiet("   ");
  EXPECT_TRUE(Server().Calls.empty());
  EXPECT_NO_THROW(session->FreeProviderQuiet("prv1"));
  EXPECT_EQ(Server().CallsOf("FreeProvider").size(), 1u);
  session->Disconnect();
  session->FreeProviderQuiet("prv2");
  EXPECT_EQ(Server().CallsOf("FreeProvider").size(), 1u);
}

// Overrides the one service RunScript needs. It writes down unit, function and parameters as a
// single text and returns a number that the test can recognise.
struct ScriptHost : NullDocumentServices {
  std::string Seen;
  Variant RunUnitFunctionParams(TJ3Session*, const std::string& unit, const std::string& fn,
                                const Variant& params) override {
    Seen = unit + "." + fn + "(" + VarToStr(params) + ")";
    return Variant(99);
  }
};

// The session cannot run scripts by itself and hands them to the registered document services. The
// first call needs none to be registered, and then fails with a message that says so.
TEST_F(ServerQueries, RunScriptNeedsTheDocumentLayersScriptHost) {
  EXPECT_THAT(ErrorOf([&] { session->RunScript("unit", "Fn", Variant(1)); }),
              ::testing::HasSubstr(RU("Выполнение скриптов недоступно")));
  auto host = std::make_shared<ScriptHost>();
  RegisterDocumentServices(host);
  Variant r = session->RunScript("#12", "Calc", Variant(5));
  // The registration is shared by the process. It is taken back before the checks, so later tests
  // start without a host; the local pointer keeps the object alive for reading Seen.
  RegisterDocumentServices(nullptr);
  EXPECT_EQ(r.AsInteger(), 99);
  EXPECT_EQ(host->Seen, "#12.Calc(5)");
}

TEST_F(ServerQueries, DateLiteralsAndPacketSize) {
  session->Disconnect();  // the dialect of the last load: none yet, the first
  // The half day is noon. With false as the second argument the time is left out of the literal,
  // and style 104 is the one that reads day.month.year.
  EXPECT_EQ(session->DateToServer(EncodeDate(2024, 3, 1) + 0.5, false),
            "CONVERT(DATETIME,'01.03.2024',104)");
  // With true, a zero date becomes NULL with a blank on both sides, so it can be set into a
  // statement without joining its neighbours.
  EXPECT_EQ(session->DateToServer(0, true), " NULL ");
  // The size is 1000 until set. Larger requests are cut to 10000 without an error, so 25000 reads
  // back as 10000, while 300 is kept as given.
  EXPECT_EQ(session->GetPacketRecords(), 1000);
  session->SetPacketRecords(25000);
  EXPECT_EQ(session->GetPacketRecords(), 10000);
  session->SetPacketRecords(300);
  EXPECT_EQ(session->GetPacketRecords(), 300);
}

}  // namespace
