/*
 * Runs a TCommPort over one end of a PtyPair: the test sends bytes from the other end, pumps
 * messages and checks the lines in a string list. The port delivers during ProcessMessages, so a
 * check without a Pump before it finds the list unchanged. The second test opens ports that fail
 * by name, by device or by a setting.
 */
#include "foundation/comm_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "foundation/tests/pty_pair.h"
#include "platform/os.h"
#include "platform/tests/error_of.h"
#include "platform/text.h"

namespace {

// Processes messages for a while, as the program's waits do.
void Pump(int milliseconds) {
  UInt64 until = GetTickCount64() + static_cast<UInt64>(milliseconds);
  while (GetTickCount64() < until) {
    ProcessMessages();
    WaitForMessages(5);
  }
}

TEST(CommPort, ReadsLinesFromTheDeviceOnlyWhileWaiting) {
  PtyPair pty;
  TCommPort port(nullptr);
  port.Port = pty.Slave();
  TStringList lines;
  port.StartWait(&lines);
  EXPECT_TRUE(port.Active());
  pty.Send("123\x1a");
  Sleep(20);
  EXPECT_EQ(lines.Count(), 0);  // nothing happens outside ProcessMessages
  Pump(60);
  EXPECT_EQ(lines.Count(), 1);
  EXPECT_EQ(lines.Text(), "123\r\n");
  // The 4 joins the 123 that is still open, as the \x1a neither showed up nor ended the line. CR
  // LF, LF and CR end a line alike: 1234, 5, 6 and the open 7.
  pty.Send("4\r\n5\n6\r7");
  Pump(60);
  EXPECT_EQ(lines.CommaText(), "1234,5,6,7");

  // Stopped, the port stays open and nothing is read; waiting again goes on
  // with the same port.
  port.Stop();
  EXPECT_TRUE(port.Active());
  // These bytes stay unread until the next StartWait; the CR LF then closes 7, and 8 becomes the
  // fifth line.
  pty.Send("\r\n8");
  Pump(40);
  EXPECT_EQ(lines.Count(), 4);
  port.StartWait(&lines);
  Pump(60);
  EXPECT_EQ(lines.CommaText(), "1234,5,6,7,8");
  port.Close();
  EXPECT_FALSE(port.Active());
}

TEST(CommPort, PortsThatCannotBeOpenedOrSetSayWhich) {
  TCommPort port(nullptr);
  TStringList lines;
  port.Port = "COM99";  // /dev/ttyS98
  EXPECT_EQ(ErrorOf([&] { port.StartWait(&lines); }),
            RU("Не могу инициализировать порт COM99"));
  port.Port = "/dev/null";  // not a terminal
  EXPECT_EQ(ErrorOf([&] { port.Open(); }), RU("Не могу получить параметры порта /dev/null"));
  PtyPair pty;
  port.Port = pty.Slave();
  port.BaudRate = 12345;
  EXPECT_EQ(ErrorOf([&] { port.Open(); }),
            RU("Не могу установить параметры порта ") + pty.Slave() + " (SetCommState)");
  port.BaudRate = 9600;
  port.ByteSize = 9;
  EXPECT_NE(ErrorOf([&] { port.Open(); }), "(no error)");
  port.ByteSize = 7;
  port.Parity = 2;
  port.StopBits = 2;
  port.Open();
  EXPECT_TRUE(port.Active());
}

}  // namespace
