// The scripts' web-service, server-call and dBase bindings against the
// real server: the client's own GET naming the session's user and
// application, the server-made requests with the relay switched to broken
// answers, a server object's echo, and a dBase table sent to a temporary
// table of the session in packets of 300 rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "foundation/tests/raw_http_server.h"
#include "logged_in_session.h"
#include "platform/os.h"
#include "platform/tests/scratch_folder.h"
#include "script_library/tests/script_library_fixture.h"
#include "session/session_datasets.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ScriptIoE2E : public LoggedInSession {
 protected:
  void SetUp() override {
    scriptlib::StartLibrary();
    LoggedInSession::SetUp();
  }
  std::string Run(const std::string& source, const std::string& routine, const std::vector<Variant>& args = {}) {
    return VarToStr(scriptlib::RunIn(Session.get(), source, routine, args));
  }
  // The relay's answers: "" real ones, "NULL" Null, any other text that text.
  void RelayAnswers(const std::string& value) {
    Session->ExecSQLScript(
        "create table if not exists SS_SWITCHES(NAME VARCHAR(40) PRIMARY KEY, VALUE VARCHAR(200))\r\nGO\r\n"
        "delete from SS_SWITCHES where NAME = 'HTTP_RELAY_ANSWER'" +
        (value.empty() ? std::string() : "\r\nGO\r\ninsert into SS_SWITCHES values('HTTP_RELAY_ANSWER', '" + value + "')"));
  }
  std::string Query(const std::string& sql, const std::string& field) {
    TJ3ClientDataset ds(nullptr, Session.get());
    ds.RunQuery(sql);
    return ds.FieldByName(field)->AsString();
  }
};

// "seen METHOD", and from the second request of a test on " #N" for the
// N-th, so that two answers to the same request differ.
std::atomic<int> gRequests{0};
RawHttpServer::Answer Seen(const std::string& request) {
  const int n = ++gRequests;
  return {RawHttpServer::Reply("HTTP/1.1 200 OK", "seen " + request.substr(0, request.find(' ')) +
                                                      (n > 1 ? " #" + std::to_string(n) : ""))};
}

const char kWeb[] =
    "function Get(Url: string): string;\r\n"
    "var R: string;\r\n"
    "begin\r\n"
    "  R := 'kept';\r\n"
    "  Result := IntToStr(WebServiceHTTPGet(Url, R)) + ' ' + R;\r\n"
    "end;\r\n"
    "function GetSP(Url: string): string;\r\n"
    "var R: string;\r\n"
    "begin\r\n"
    "  R := 'kept';\r\n"
    "  Result := IntToStr(WebServiceHTTPGetSP(Url, R)) + ' ' + R;\r\n"
    "end;\r\n"
    "function PostSP(Url: string): string;\r\n"
    "var R: string;\r\n"
    "begin\r\n"
    "  R := 'kept';\r\n"
    "  Result := IntToStr(WebServiceHTTPPostSP(Url, 'body', R)) + ' ' + R;\r\n"
    "end;\r\n"
    // A local answer first, then the same request made by the server.
    "function Relay(Url: string): string;\r\n"
    "var H: THTTPRequest; Before: string;\r\n"
    "begin\r\n"
    "  H := THTTPRequest.Create(nil);\r\n"
    "  try\r\n"
    "    H.Url := Url;\r\n"
    "    H.Protocol := 'GET';\r\n"
    "    H.Get('');\r\n"
    "    Before := H.Response + '|' + H.ResponseText;\r\n"
    "    if HTTPRequest(H, '', True) then Result := 'true' else Result := 'false';\r\n"
    "    Result := Result + ' ' + IntToStr(H.ResponseCode);\r\n"
    "    if H.Response + '|' + H.ResponseText = Before then Result := Result + ' kept ' + Before;\r\n"
    "  finally\r\n"
    "    H.Free;\r\n"
    "  end;\r\n"
    "end;\r\n"
    "function Echo(V: Variant): Variant; begin Result := SPOleObjectCall('Server.Echo', 'Echo', V); end;\r\n"
    "begin end.";

TEST_F(ScriptIoE2E, TheClientsOwnGetNamesTheUserAndTheApplication) {
  gRequests = 0;
  RawHttpServer host(Seen);
  EXPECT_EQ(Run(kWeb, "Get", {Variant(host.Base() + "/x")}), "200 seen GET");
  ASSERT_EQ(host.Requests().size(), 1u);
  EXPECT_THAT(host.Requests()[0], HasSubstr(") ZarvoUser/admin; Appl/DEMO;\r\n"));
}

TEST_F(ScriptIoE2E, ServerMadeRequestsAndBrokenRelayAnswers) {
  gRequests = 0;
  RawHttpServer host(Seen);
  EXPECT_EQ(Run(kWeb, "GetSP", {Variant(host.Base() + "/x")}), "200 seen GET");
  EXPECT_EQ(Run(kWeb, "PostSP", {Variant(host.Base() + "/x")}), "200 seen POST #2");
  EXPECT_EQ(Run(kWeb, "Relay", {Variant(host.Base() + "/x")}), "true 200");  // #4 replaced #3

  // An answer that is no array gives 500 and leaves the variable alone.
  RelayAnswers("no array here");
  EXPECT_EQ(Run(kWeb, "GetSP", {Variant(host.Base() + "/x")}), "500 kept");
  EXPECT_EQ(Run(kWeb, "PostSP", {Variant(host.Base() + "/x")}), "500 kept");
  // A Null answer: false, ResponseCode 0, Response and ResponseText as they were.
  RelayAnswers("NULL");
  EXPECT_EQ(Run(kWeb, "GetSP", {Variant(host.Base() + "/x")}), "500 kept");
  EXPECT_EQ(Run(kWeb, "Relay", {Variant(host.Base() + "/x")}), "false 0 kept seen GET #5|HTTP/1.1 200 OK");
  RelayAnswers("");
  EXPECT_EQ(Run(kWeb, "GetSP", {Variant(host.Base() + "/x")}), "200 seen GET #6");
}

TEST_F(ScriptIoE2E, AServerObjectEchoes) {
  EXPECT_EQ(Run(kWeb, "Echo", {Variant(RU("привет"))}), RU("привет"));
  EXPECT_THAT(scriptlib::ErrorIn(Session.get(), "function Test: Variant; begin Result := "
                                                "SPOleObjectCall('Server.Nothing', 'Echo', 1); end; begin end."),
              HasSubstr("Server.Nothing"));
}

const char kDbf[] =
    "function Send(Dir: string; Count: Integer): Integer;\r\n"
    "var T: TDbf; i: Integer;\r\n"
    "begin\r\n"
    "  T := TDbf.Create(nil);\r\n"
    "  try\r\n"
    "    T.FilePath := Dir;\r\n"
    "    T.TableName := 'rows';\r\n"
    "    T.CreateStructure('[NAME|C|10||Name][SUM|N|12|2|Sum]');\r\n"
    "    for i := 1 to Count do begin\r\n"
    "      T.Append;\r\n"
    "      T.FieldByName('NAME').AsString := 'n' + IntToStr(i);\r\n"
    "      T.FieldByName('SUM').AsFloat := i / 2;\r\n"
    "      T.Post;\r\n"
    "    end;\r\n"
    "    Result := T.SaveToTempST('DBF_ROWS');\r\n"
    "  finally\r\n"
    "    T.Free;\r\n"
    "  end;\r\n"
    "end;\r\n"
    "begin end.";

TEST_F(ScriptIoE2E, ADbfTableGoesToATemporaryTableInPacketsOf300) {
  ScratchFolder dir;
  const Variant folder(FromSysPath(dir.Path()));
  EXPECT_EQ(Run(kDbf, "Send", {folder, Variant(0)}), "0");
  EXPECT_TRUE(Server.Journal("temp", "DBF_ROWS").empty());
  EXPECT_EQ(Run(kDbf, "Send", {folder, Variant(301)}), "301");
  std::vector<std::string> packets;
  for (const JournalRow& row : Server.Journal("temp", "DBF_ROWS")) packets.push_back(row.Detail);
  EXPECT_THAT(packets, ElementsAre(HasSubstr("recreate=true rows=300"), HasSubstr("recreate=false rows=1")));
  EXPECT_EQ(Query("select count(*) as n from temp.DBF_ROWS", "n"), "301");
  EXPECT_EQ(Query("select SUM from temp.DBF_ROWS where NAME = 'n301'", "SUM"), "150,5");
}

}  // namespace
