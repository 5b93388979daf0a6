/*
 * Reads a serial port on a timer and splits what arrives into lines of a string list. StartWait
 * opens the port if needed and starts the timer; each tick drains the device through ReadBuffer
 * and hands the bytes one by one to AddByte. Line breaks seen so far and a preceding CR are
 * remembered between ticks, so a line or a CR LF pair may be split across reads. Stop only halts
 * the timer, while Close also releases the device.
 */
#include "foundation/comm_port.h"

#include <errno.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/os.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace {

// The device path of a port name: "COM3" (any letter case, also after
// "\\.\") is /dev/ttyS2.
std::string DevicePath(const std::string& port) {
  std::string name = port;
  if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
  unsigned n = 0;
  // "\\.\COM12" loses its prefix, reads 12 and gives /dev/ttyS11. At most three digits are taken;
  // any other name, such as /dev/ttyUSB0, is returned unchanged.
  if (name.size() > 3 && name.size() <= 6 && UpperCase(name.substr(0, 3)) == "COM" &&
      TryReadDecimal(std::string_view(name).substr(3), n) && n >= 1)
    return "/dev/ttyS" + std::to_string(n - 1);
  return port;
}

bool SpeedOf(Integer baud, speed_t& speed) {
  static const struct {
    Integer baud;
    speed_t speed;
  } table[] = {{110, B110},       {300, B300},       {600, B600},       {1200, B1200},
               {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},
               {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400},
               {460800, B460800}, {921600, B921600}};
  for (const auto& row : table)
    if (row.baud == baud) {
      speed = row.speed;
      return true;
    }
  return false;
}

}  // namespace

TCommPort::TCommPort(TComponent* AOwner) : TComponent(AOwner), FTimer(new TTimer(this)) {
  FTimer->SetEnabled(false);
  FTimer->SetInterval(10);
  FTimer->OnTimer = [this](TObject*) { ReadAvailable(); };
}

TCommPort::~TCommPort() { Close(); }

void TCommPort::StartWait(TStrings* Strings) {
  // An open port keeps its settings: changed ones take effect at the next Open. Strings is kept as
  // a pointer and must live while the timer runs.
  if (FHandle < 0) Open();
  FStrings = Strings;
  FTimer->SetEnabled(true);
}

void TCommPort::Stop() { FTimer->SetEnabled(false); }

void TCommPort::Open() {
  // Raises in every case, so the code after a call relies on not being reached.
  auto fail = [this](const char* utf8) {
    std::string text = RU(utf8);
    size_t at = text.find("%s");
    throw EInOutError(text.replace(at, 2, Port));
  };
  if (FHandle >= 0) Close();
  std::string device;
  try {
    device = ToSysPath(DevicePath(Port));
  } catch (const EConvertError&) {
    fail("Не могу инициализировать порт %s");
  }
  // O_NONBLOCK keeps the open from waiting for a carrier and lets a read with no data return at
  // once, so a tick cannot block.
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fail("Не могу инициализировать порт %s");
  struct termios tio {};
  if (!isatty(fd) || tcgetattr(fd, &tio) != 0) {
    close(fd);
    fail("Не могу получить параметры порта %s");
  }
  // Raw mode delivers CR and LF untranslated, as AddByte needs to tell them apart.
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  speed_t speed;
  // The size range also guards the index into sizes below: 8 gives sizes[3], CS8.
  bool valid = SpeedOf(BaudRate, speed) && StopBits <= 2 && Parity <= 4 && ByteSize >= 5 &&
               ByteSize <= 8;
  if (valid) {
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= sizes[ByteSize - 5];
    if (StopBits == 2) tio.c_cflag |= CSTOPB;
    // Parity 1 is odd, 2 even, 3 mark and 4 space.
    if (Parity == 1) tio.c_cflag |= PARENB | PARODD;
    if (Parity == 2) tio.c_cflag |= PARENB;
    if (Parity == 3) tio.c_cflag |= PARENB | CMSPAR | PARODD;
    if (Parity == 4) tio.c_cflag |= PARENB | CMSPAR;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
  }
  if (!valid || tcsetattr(fd, TCSANOW, &tio) != 0) {
    close(fd);
    fail("Не могу установить параметры порта %s (SetCommState)");
  }
  // Stored only once the whole setup has succeeded, so a failed Open leaves the port closed.
  FHandle = fd;
  FPendingBreaks = 0;
  FAfterCR = false;
}

void TCommPort::Close() {
  FTimer->SetEnabled(false);
  if (FHandle >= 0) close(FHandle);
  FHandle = -1;
}

Integer TCommPort::ReadBuffer(void* Buffer, Integer Count) {
  if (Count <= 0) return 0;
  std::memset(Buffer, 0, static_cast<size_t>(Count));
  if (FHandle < 0) return -1;
  for (;;) {
    ssize_t n = read(FHandle, Buffer, static_cast<size_t>(Count));
    if (n >= 0) return static_cast<Integer>(n);
    if (errno == EINTR) continue;
    // No data yet counts as 0 bytes; -1 means a closed port or a failed read.
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

void TCommPort::AddByte(char c) {
  if (c == 26) return;
  if (c == '\r' || c == '\n') {
    // Breaks are only counted here and become lines when the next character comes, so a trailing
    // break adds no empty line. "A", CR, LF, "B" counts one break and gives two lines; "A", LF,
    // LF, "B" gives three, the middle one empty.
    if (!(c == '\n' && FAfterCR)) ++FPendingBreaks;
    FAfterCR = c == '\r';
    return;
  }
  FAfterCR = false;
  if (FStrings->Count() == 0) FStrings->Add("");
  for (; FPendingBreaks > 0; --FPendingBreaks) FStrings->Add("");
  Integer last = FStrings->Count() - 1;
  FStrings->SetStrings(last, FStrings->Strings(last) + c);
}

void TCommPort::ReadAvailable() {
  if (!FStrings || FHandle < 0) return;
  char buffer[256];
  // A device that never stops sending must not hold the main thread: what
  // is left waits for the next tick.
  for (int budget = 256; budget > 0; --budget) {
    Integer n = ReadBuffer(buffer, sizeof buffer);
    if (n <= 0) return;
    for (Integer i = 0; i < n; ++i) AddByte(buffer[i]);
  }
}
