/*
 * Gathers facts about the machine for display: system version, processor vendor, computer name,
 * IPv4 address and memory, and also makes random GUIDs. The data comes from system calls and from
 * files under /proc, and most readers give an empty or default result when a source fails. Reading
 * and formatting are kept in separate functions for the version, the computer name and memory, so
 * the formatters also work on values obtained elsewhere.
 */
#include "foundation/system_info.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/os.h"
#include "platform/strfunc.h"

namespace {

// Reads digits from pos and leaves pos on the first character not taken. The limit stops the
// number at six digits, so it cannot overflow.
Cardinal LeadingNumber(const std::string& s, size_t& pos) {
  Cardinal value = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && value < 100000)
    value = value * 10 + static_cast<Cardinal>(s[pos++] - '0');
  return value;
}

std::string WindowsName(const TOSVersion& v) {
  if (v.Platform == osWin9x) {
    if (v.Minor < 10) return "Win95";
    if (v.Minor < 90) return "Win98";
    if (v.Minor == 90) return "WinME";
  } else if (v.Platform == osWinNT) {
    if (v.Major == 3 || v.Major == 4) return "WinNT";
    if (v.Major == 5 && v.Minor == 0) return "Win2000";
    if (v.Major == 5 && v.Minor == 1) return "WinXP";
    if (v.Major == 5 && v.Minor == 2) return "Win2003";
    if (v.Major == 6 && v.Minor == 0) return "WinVista";
    if (v.Major == 6 && v.Minor == 1) return "Windows7";
  }
  return "Win " + std::to_string(v.Major) + " " + std::to_string(v.Minor);
}

}  // namespace

TOSVersion GetOSVersion() {
  TOSVersion v;
  utsname u{};
  if (uname(&u) != 0) return v;
  v.SystemName = u.sysname;
  v.Build = u.release;
  v.ServicePack = u.version;
  size_t pos = 0;
  // A release "5.15.0-91-generic" gives Major 5 and Minor 15; without a dot after the first number
  // Minor keeps its default.
  v.Major = LeadingNumber(v.Build, pos);
  if (pos < v.Build.size() && v.Build[pos] == '.') {
    ++pos;
    v.Minor = LeadingNumber(v.Build, pos);
  }
  return v;
}

std::string OSVersionName(const TOSVersion& Version) {
  std::string name = Version.Platform == osLinux ? Version.SystemName : WindowsName(Version);
  return name + " build " + Version.Build + " " + Version.ServicePack;
}

std::string GetOSName() { return OSVersionName(GetOSVersion()); }

std::string GetCPUVendor() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
    char vendor[12];
    // The vendor text is spread over the registers in the order EBX, EDX, ECX. It has no
    // terminating zero, hence the explicit length of 12 below.
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    return std::string(vendor, 12);
  }
  return {};
#else
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("vendor_id", 0) != 0) continue;
    size_t colon = line.find(':');
    return colon == std::string::npos ? std::string() : Trim(line.substr(colon + 1));
  }
  return {};
#endif
}

std::string ComputerNameFromHostName(const std::string& HostName) {
  // Without a dot find gives npos and the whole name is taken. "db01.office" gives "DB01".
  std::string name = AnsiUpperCase(HostName.substr(0, HostName.find('.')));
  if (name.size() > 15) name.resize(15);
  return name.empty() ? "n/a" : name;
}

std::string GetComputerNameStr() { return ComputerNameFromHostName(GetComputerName()); }

std::string GetComputerNameCached() {
  // Read once, on the first call, so a later change of the host name is not seen until restart.
  static const std::string name = GetComputerNameStr();
  return name;
}

std::string GetLocalIPAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string result;
  // Stops at the first address that passes the filters, in the order the system lists the
  // interfaces.
  for (ifaddrs* a = list; a && result.empty(); a = a->ifa_next) {
    // An interface can be listed with no address at all, so the pointer is tested before its
    // family.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
    in_addr addr = reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr;
    // ntohl puts the first octet in the top byte, so a 127.x.x.x address is skipped even on an
    // interface not flagged as loopback.
    if ((ntohl(addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &addr, text, sizeof text)) result = text;
  }
  freeifaddrs(list);
  return result;
}

TMemoryStatus GetMemoryStatus() {
  UInt64 total = 0, available = 0, commitLimit = 0, committed = 0;
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    std::istringstream in(line);
    std::string key;
    UInt64 kb = 0;
    // Lines that do not hold a name followed by a number are passed over; a key that is never
    // found leaves its value at 0.
    if (!(in >> key >> kb)) continue;
    if (key == "MemTotal:") total = kb;
    else if (key == "MemAvailable:") available = kb;
    else if (key == "CommitLimit:") commitLimit = kb;
    else if (key == "Committed_AS:") committed = kb;
  }
  TMemoryStatus status;
  status.TotalPhys = total * 1024;
  status.AvailPhys = available * 1024;
  status.TotalVirtual = commitLimit * 1024;
  // Committed memory can exceed the limit when the system overcommits, and the unsigned difference
  // would then wrap to a huge number.
  status.AvailVirtual = commitLimit > committed ? (commitLimit - committed) * 1024 : 0;
  return status;
}

std::string FormatMemoryStatus(const TMemoryStatus& Status) {
  // 1536 bytes are shown as 1.5 KB, written with three decimals.
  auto kb = [](UInt64 bytes) {
    return FormatFloat("#,##0.000\" KB\"", static_cast<double>(bytes) / 1024.0);
  };
  return "Memory all: " + kb(Status.TotalPhys) + " (" + kb(Status.TotalVirtual) + ")\r\n" +
         "Memory free: " + kb(Status.AvailPhys) + " (" + kb(Status.AvailVirtual) + ")\r\n";
}

std::string GetMemoryStatusText() { return FormatMemoryStatus(GetMemoryStatus()); }

std::string GetGDIStatusText() { return "GDI: 0"; }

std::string NewGUID() {
  unsigned char b[16];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on until the buffer is full.
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseLastOSError();
    }
    got += static_cast<size_t>(n);
  }
  // Only the top four bits are replaced: 0xAB becomes 0x4B, so the third group of the text starts
  // with 4. The next line sets two bits, so the fourth group starts with 8, 9, A or B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the standard's variant
  // 32 hex digits, 4 dashes, 2 braces and the terminating zero.
  char text[39];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}
