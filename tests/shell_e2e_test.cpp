// The shell as a user meets it: the real ridovar at a pseudo-terminal,
// talking to a real zarvo-appserver.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "shell_fixture.h"

namespace {

const char* const kHelpBlock =
    "Process zarvo.rdf file:\r\n"
    "  ridovar.exe -Host -Application -Login -Password [-OnlyLog (Y|N)]\r\n"
    "\r\n"
    "Commands:\r\n"
    "  con  - reconnect to server\r\n"
    "  xcf  - load XCF file\r\n"
    "  sql  - enter in SQL interactive mode, type \"exit\" to return\r\n"
    "  exit - exit program\r\n"
    "\r\n";

using ShellEndToEnd = ShellAtServer;

TEST_F(ShellEndToEnd, InteractiveSessionFromBannerToExit) {
  PtyProcess shell({ZARVO_RIDOVAR});
  const std::string banner = shell.Expect("Host:");
  EXPECT_NE(banner.find("KalvornZarvo DEZOzozo Release 1.0.0.1\r\n"
                        "type ? for help, Ctrl+C for break\r\n"),
            std::string::npos)
      << banner;
  shell.SendLine("");
  shell.Expect("value required\r\nHost:");
  shell.SendLine("?");
  shell.Expect(kHelpBlock);
  LogIn(shell);
  const std::string connected = shell.Expect("\r\n>");
  // The terminal echoes the other answers, but not the password.
  EXPECT_NE(shell.Output().find("demoapp\r\n"), std::string::npos);
  EXPECT_EQ(shell.Output().find(kPassword), std::string::npos) << "the password was echoed";
  EXPECT_NE(
      connected.find("Connected to Zarvo Application Server Zarvo loopback application server"),
      std::string::npos)
      << connected;

  shell.SendLine("?");
  shell.Expect(std::string("?\r\n") + kHelpBlock + ">");
  shell.SendLine("HELP");
  shell.Expect(std::string("HELP\r\n") + kHelpBlock + ">");
  shell.SendLine("xco");
  shell.Expect("\"XCO\" command and file format is unsupported, use \"XCF\" instead\r\n>");
  shell.SendLine(" foo");
  shell.Expect("Unknown command:  FOO\r\n>");
  shell.SendLine("xcf");
  shell.Expect("XCF file:");
  shell.SendLine("");  // no file: back at ">" without a report
  shell.Expect(">");
  shell.SendLine("sql");
  shell.Expect("SQL>");
  shell.SendLine("exit");
  shell.Expect(">");
  shell.SendLine("EXIT");
  EXPECT_EQ(shell.Wait(), 0) << shell.Output();
}

TEST_F(ShellEndToEnd, RefusedLoginIsShownAndTheShellGoesOn) {
  PtyProcess shell({ZARVO_RIDOVAR});
  LogIn(shell, "wrong");
  const std::string reply = shell.Expect("\r\n>");
  EXPECT_EQ(reply.find("Connected to"), std::string::npos) << reply;
  // The server's Russian text reaches the UTF-8 terminal intact.
  EXPECT_NE(reply.find("Неверное имя пользователя или пароль.\r\n"), std::string::npos) << reply;
  // Reconnecting with the right password works in the same process.
  shell.SendLine("con");
  LogIn(shell);
  shell.Expect("Connected to Zarvo Application Server ");
  shell.Expect("\r\n>");
  shell.SendEof();  // the end of input at ">" ends as EXIT does
  EXPECT_EQ(shell.Wait(), 0) << shell.Output();
}

TEST_F(ShellEndToEnd, EndOfInputAtAQuestionEndsTheConnect) {
  PtyProcess shell({ZARVO_RIDOVAR});
  shell.Expect("Host:");
  shell.SendLine(Host());
  shell.Expect("Application:");
  shell.SendEof();
  shell.Expect(">");
  // The shell reads on: the end of input ended the answer, not the terminal.
  shell.SendLine("xco");
  shell.Expect("\"XCO\" command and file format is unsupported, use \"XCF\" instead\r\n>");
  shell.SendLine("con");
  shell.Expect("Host:");
  shell.SendEof();  // at the very first question too
  shell.Expect(">");
  shell.SendLine("xco");
  shell.Expect("\"XCO\" command and file format is unsupported, use \"XCF\" instead\r\n>");
  shell.SendLine("exit");
  EXPECT_EQ(shell.Wait(), 0) << shell.Output();
  EXPECT_EQ(shell.Output().find("Connected to"), std::string::npos);
}

// Wherever the server hangs up during the login and the session's start,
// the shell shows an error, never "Connected" (with a version it could not
// read); once the login is through, a later drop no longer matters here.
TEST(ShellLinkLost, ADroppedLinkDuringLoginIsAnErrorNotAConnect) {
  const std::string connected =
      "Connected to Zarvo Application Server Zarvo loopback application server";
  int failures = 0;
  for (int request = 2; request <= 14; ++request) {
    SCOPED_TRACE("drop:" + std::to_string(request));
    ServerProcess server({"--fault", "drop:" + std::to_string(request)});
    AddUserToServer(server.DatabaseFile(), "demo", "pw");
    PtyProcess shell({ZARVO_RIDOVAR});
    for (const char* answer : {"Host:", "Application:", "User:", "Password:"}) {
      shell.Expect(answer);
      const std::string a = answer;
      shell.SendLine(a == "Host:" ? "127.0.0.1:" + std::to_string(server.Port())
                                  : a == "Password:" ? "pw" : "demo");
    }
    const std::string reply = shell.Expect("\r\n>");
    if (reply.find(connected) == std::string::npos) {
      ++failures;
      EXPECT_EQ(reply.find("Connected to"), std::string::npos) << reply;
      EXPECT_GT(reply.size(), 8u) << "no error was shown";
    }
    shell.SendLine("exit");
    EXPECT_EQ(shell.Wait(), 0) << shell.Output();
  }
  EXPECT_GT(failures, 5);  // the drops did hit the login
}

TEST_F(ShellEndToEnd, BatchModeConnectsWithoutQuestions) {
  PtyProcess shell(
      {ZARVO_RIDOVAR, "-" + Host(), "-demoapp", "-demo", std::string("-") + kPassword});
  const int code = shell.Wait();
  const std::string& out = shell.Output();
  EXPECT_EQ(code, 3) << out;  // no batch list here
  EXPECT_NE(out.find("Host: " + Host() +
                     "\r\nApplication: demoapp\r\nUser: demo\r\n"
                     "Password: ********\r\nConnected to Zarvo Application Server "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("zarvo.rdf\" NOT FOUND!!!"), std::string::npos) << out;
  EXPECT_EQ(out.find("Host:" + std::string("\r")), std::string::npos);  // nothing was asked
  EXPECT_EQ(out.find(kPassword), std::string::npos);
}

// While batch mode logs in (its answer held back by the server), the process
// list shows the other arguments but not the password.
TEST(ShellBatchArguments, ThePasswordIsGoneFromTheProcessList) {
  ServerProcess server({"--fault", "delay:5:1500"});
  AddUserToServer(server.DatabaseFile(), "demo", "pw-in-arguments");
  PtyProcess shell({ZARVO_RIDOVAR, "-127.0.0.1:" + std::to_string(server.Port()), "-demoapp",
                    "-demo", "-pw-in-arguments"});
  shell.Expect("Password: ********");
  std::ifstream f("/proc/" + std::to_string(shell.Pid()) + "/cmdline", std::ios::binary);
  const std::string cmdline((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(cmdline.find("-demoapp"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("pw-in-arguments"), std::string::npos) << cmdline;
  EXPECT_EQ(shell.Wait(), 3) << shell.Output();  // no batch list here
  EXPECT_NE(shell.Output().find("Connected to Zarvo Application Server "), std::string::npos);
}

}  // namespace
