/*
 * Tests the console over string streams for text conversion and line reading, and over a
 * pseudo-terminal for echo and window titles. The tests type on the master side while the console
 * works on the slave side. Text inside the program is in Windows-1251 and is converted to and from
 * the terminal codeset, which the fixture sets before each test. FdReader joins the two halves: it
 * feeds a stream from the terminal and types the answer once the console has begun to read.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  // The expected bytes are spelled out in UTF-8, so the codeset must not depend on the locale of
  // the machine.
  void SetUp() override { SetConsoleCodeset("UTF-8"); }
  void TearDown() override { SetConsoleCodeset(""); }
};

TEST_F(ConsoleTest, WritesInTheTerminalCharacterSet) {
  std::istringstream in;
  std::ostringstream out;
  TConsole console(in, out);
  console.Write(RU("Подключено: "));
  console.WriteLn("host");
  console.WriteLn();
  EXPECT_EQ(out.str(), "Подключено: host\n\n");

  SetConsoleCodeset("CP866");
  out.str("");
  console.Write(RU("Да"));
  // In CP866 each of the two letters takes one byte, 84 and A0, where UTF-8 would need two. The
  // same console object picks up the new codeset.
  EXPECT_EQ(out.str(), "\x84\xA0");
}

TEST_F(ConsoleTest, ReadsLinesUntilTheEnd) {
  std::istringstream in("SQL\r\nвыход\n\nlast");
  std::ostringstream out;
  TConsole console(in, out);
  std::string line;
  ASSERT_TRUE(console.ReadLn(line));
  // The carriage return before the line feed belongs to the line end and is dropped.
  EXPECT_EQ(line, "SQL");
  ASSERT_TRUE(console.ReadLn(line));
  EXPECT_EQ(line, RU("выход"));
  ASSERT_TRUE(console.ReadLn(line));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(console.ReadLn(line));  // a last line without its line end
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(console.ReadLn(line));
  EXPECT_EQ(line, "");
  EXPECT_FALSE(console.ReadLn(line));  // the end stays the end

  std::istringstream empty;
  TConsole none(empty, out);
  EXPECT_FALSE(none.ReadLn(line));
}

TEST_F(ConsoleTest, RefusesInputTheCodePageCannotHold) {
  // An emoji (no Windows-1251 form), then bytes that are no UTF-8 at all;
  // each refused line is consumed and the next one reads normally.
  std::istringstream in("select '\xF0\x9F\x98\x80'\n\xFF\xFE\nok\n");
  std::ostringstream out;
  TConsole console(in, out);
  // Starts with old text to show that a refused line empties the variable and does not leave the
  // previous value in it.
  std::string line = "old";
  for (int i = 0; i < 2; ++i) {
    try {
      console.ReadLn(line);
      FAIL() << "accepted line " << i;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), RU("Введённый текст содержит символы, которых нет в кодовой "
                                "странице Windows-1251"));
    }
    EXPECT_EQ(line, "");
  }
  ASSERT_TRUE(console.ReadLn(line));
  EXPECT_EQ(line, "ok");
}

TEST_F(ConsoleTest, OverlongLineIsRefusedAndSkipped) {
  // Ten characters over the limit. The rest of the long line must be skipped as well, or the next
  // read would return its tail instead of "next".
  std::istringstream in(std::string(TConsole::MaxLineLength + 10, 'x') + "\nnext\n");
  std::ostringstream out;
  TConsole console(in, out);
  std::string line;
  EXPECT_THROW(console.ReadLn(line), EConvertError);
  ASSERT_TRUE(console.ReadLn(line));
  EXPECT_EQ(line, "next");
}

TEST_F(ConsoleTest, PasswordFromAPipeAndNoTitle) {
  std::istringstream in("пароль\n");
  std::ostringstream out;
  TConsole console(in, out);
  EXPECT_FALSE(console.InputIsTerminal());
  std::string password;
  // With no terminal there is no echo to switch, and the password is read and converted like an
  // ordinary line.
  ASSERT_TRUE(console.ReadPassword(password));
  EXPECT_EQ(password, RU("пароль"));
  EXPECT_FALSE(console.ReadPassword(password));
  console.SetTitle("title");  // not a terminal: nothing written
  EXPECT_EQ(out.str(), "");
}

TEST_F(ConsoleTest, ProcessWideConsoleCanBeReplaced) {
  std::istringstream in("line\n");
  std::ostringstream out;
  TConsole mine(in, out);
  TConsole* previous = SetConsole(&mine);
  Console().WriteLn("to the test");
  std::string line;
  EXPECT_TRUE(Console().ReadLn(line));
  EXPECT_EQ(line, "line");
  // The replacement is a local object that the process-wide console points to, so the previous one
  // must be put back before the test ends.
  EXPECT_EQ(SetConsole(previous), &mine);
  EXPECT_NE(&Console(), &mine);
  EXPECT_EQ(out.str(), "to the test\n");
}

// Reads from a descriptor; before its first read it runs a hook, so a test
// can type into the terminal only once the console is waiting for input.
class FdReader : public std::streambuf {
 public:
  FdReader(int fd, std::function<void()> beforeFirstRead = {})
      : FFd(fd), FBefore(std::move(beforeFirstRead)) {}

 protected:
  int_type underflow() override {
    if (FBefore) {
      // Moved out and cleared before the call, so the hook runs just once, whatever it does and
      // however often the buffer is refilled.
      auto hook = std::move(FBefore);
      FBefore = nullptr;
      hook();
    }
    const ssize_t n = read(FFd, FBuf, sizeof FBuf);
    if (n <= 0) return traits_type::eof();
    setg(FBuf, FBuf, FBuf + n);
    // Converts through unsigned char, so a byte FF arrives as 255 and is not taken for the end of
    // the stream. The test with a refused password types that very byte.
    return traits_type::to_int_type(FBuf[0]);
  }

 private:
  int FFd;
  std::function<void()> FBefore;
  char FBuf[256];
};

class TerminalTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    ASSERT_EQ(openpty(&FMaster, &FSlave, nullptr, nullptr, nullptr), 0);
    // Lets Echoed read until nothing is left and return; a blocking read would hang once the
    // terminal is drained.
    fcntl(FMaster, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    close(FMaster);
    close(FSlave);
    ConsoleTest::TearDown();
  }
  bool EchoOn() const {
    struct termios t;
    tcgetattr(FSlave, &t);
    return (t.c_lflag & ECHO) != 0;
  }
  std::string Echoed() const {
    std::string s;
    char buf[256];
    ssize_t n;
    while ((n = read(FMaster, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  void Type(const std::string& text) const {
    ASSERT_EQ(write(FMaster, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  int FMaster = -1, FSlave = -1;
};

TEST_F(TerminalTest, PasswordIsNotEchoedAndEchoComesBack) {
  bool echoWhileReading = true;
  FdReader reader(FSlave, [&] {
    // Sampled when the console is already reading. Text typed before echo is off would be echoed
    // at the moment it is written. The line feed is needed because the terminal hands over input
    // by whole lines.
    echoWhileReading = EchoOn();
    Type("s3cret\n");
  });
  std::istream in(&reader);
  std::ostringstream out;
  TConsole console(in, out, FSlave, -1);
  ASSERT_TRUE(console.InputIsTerminal());
  ASSERT_TRUE(EchoOn());
  std::string password;
  ASSERT_TRUE(console.ReadPassword(password));
  EXPECT_EQ(password, "s3cret");
  EXPECT_FALSE(echoWhileReading);
  EXPECT_EQ(Echoed().find("s3cret"), std::string::npos);
  EXPECT_TRUE(EchoOn());
}

TEST_F(TerminalTest, EchoComesBackAfterARefusedPassword) {
  FdReader reader(FSlave, [&] { Type("\xFF\n"); });
  std::istream in(&reader);
  std::ostringstream out;
  TConsole console(in, out, FSlave, -1);
  std::string password;
  EXPECT_THROW(console.ReadPassword(password), EConvertError);
  EXPECT_TRUE(EchoOn());
}

TEST_F(TerminalTest, EchoComesBackWhenInterrupted) {
  // A child process takes the interrupt, since it is meant to die of it. Both share the terminal,
  // so the parent can watch echo go off and come back.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Waits for a password that never comes, until the signal ends it (or,
    // should the signal be lost, the alarm).
    alarm(30);
    FdReader reader(FSlave);
    std::istream in(&reader);
    std::ostringstream out;
    TConsole console(in, out, FSlave, -1);
    std::string password;
    console.ReadPassword(password);
    // Reached only if the read returns. It leaves without the cleanup of the test program, and the
    // plain exit status fails the check for death by signal.
    _exit(3);
  }
  // The child has turned echo off once it waits for the password.
  for (int i = 0; i < 1000 && EchoOn(); ++i) poll(nullptr, 0, 10);
  ASSERT_FALSE(EchoOn());
  kill(child, SIGINT);
  int status = 0;
  pid_t done = 0;
  // Up to 1000 waits of 10 ms, about ten seconds, after which the child is killed and the test
  // fails instead of hanging.
  for (int i = 0; i < 1000 && done == 0; ++i) {
    done = waitpid(child, &status, WNOHANG);
    if (done == 0) poll(nullptr, 0, 10);
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the interrupt did not end the password entry";
  }
  // Restoring echo is not enough: the process must still end by the signal itself, so that its
  // parent sees an interrupt.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  EXPECT_TRUE(EchoOn());
}

TEST_F(TerminalTest, TitleOnATerminalWithoutControlCharacters) {
  FdReader unused(FSlave);
  std::istream in(&unused);
  std::ostringstream out;
  TConsole console(in, out, -1, FSlave);
  ASSERT_TRUE(console.OutputIsTerminal());
  // The bell and the escape are taken out while the printable "]0;x" stays as text. Left in, the
  // bell would end the title early and the escape would begin a second sequence.
  console.SetTitle(RU("Зарво\x07\x1b]0;x"));
  EXPECT_EQ(out.str(), "\x1b]0;Зарво]0;x\a");
}

}  // namespace
