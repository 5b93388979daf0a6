/*
 * Checks the texts that describe the operating system, computer, memory and processor, and the
 * optional process hooks. Where a helper takes its input as an argument, tables and fixed values
 * give the exact result; where it asks the running machine, only the shape of the answer or its
 * agreement with a related call is tested. The hook test depends on state kept between calls, so
 * it expects no hook at its start and removes its own at the end.
 */
#include "foundation/system_info.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

#include <regex>

#include "foundation/process_hooks.h"
#include "platform/format_settings.h"
#include "platform/strfunc.h"
#include "platform/text.h"

TEST(SystemInfo, OSNames) {
  // A known platform and version pair gets a product name, and any other falls back to the
  // numbers, as 6.2 does with "Win 6 2". The blank before the service pack is written even when
  // there is none, hence the trailing space in many rows.
  struct Case { TOSPlatform platform; Cardinal major, minor; const char* build; const char* sp;
                const char* name; } cases[] = {
      {osWinNT, 5, 1, "2600", "Service Pack 3", "WinXP build 2600 Service Pack 3"},
      {osWinNT, 6, 2, "9200", "", "Win 6 2 build 9200 "},
      {osWinNT, 4, 0, "1381", "Service Pack 6", "WinNT build 1381 Service Pack 6"},
      {osWinNT, 5, 0, "2195", "", "Win2000 build 2195 "},
      {osWinNT, 5, 2, "3790", "", "Win2003 build 3790 "},
      {osWinNT, 6, 0, "6000", "", "WinVista build 6000 "},
      {osWinNT, 6, 1, "7601", "Service Pack 1", "Windows7 build 7601 Service Pack 1"},
      {osWin9x, 4, 0, "950", "", "Win95 build 950 "},
      {osWin9x, 4, 10, "1998", "", "Win98 build 1998 "},
      {osWin9x, 4, 90, "3000", "", "WinME build 3000 "},
      {osWin9x, 4, 95, "1", "", "Win 4 95 build 1 "},
  };
  for (const Case& c : cases) {
    TOSVersion v;
    v.Platform = c.platform;
    v.Major = c.major;
    v.Minor = c.minor;
    v.Build = c.build;
    v.ServicePack = c.sp;
    EXPECT_EQ(OSVersionName(v), c.name);
  }
  // From here the real machine is asked, so the test passes only on Linux.
  TOSVersion self = GetOSVersion();
  EXPECT_EQ(self.Platform, osLinux);
  EXPECT_EQ(GetOSName(), self.SystemName + " build " + self.Build + " " + self.ServicePack);
  // rfind with start 0 can match only at the very beginning, which makes it a prefix test.
  EXPECT_EQ(GetOSName().rfind("Linux build ", 0), 0u);
}

TEST(SystemInfo, ComputerName) {
  // The name is cut at the first dot, put in upper case and limited to 15 characters. When nothing
  // stands before the dot, the result is "n/a".
  EXPECT_EQ(ComputerNameFromHostName("build-07.example.org"), "BUILD-07");
  EXPECT_EQ(ComputerNameFromHostName("averyveryverylonghostname"), "AVERYVERYVERYLO");
  EXPECT_EQ(ComputerNameFromHostName(""), "n/a");
  EXPECT_EQ(ComputerNameFromHostName(".local"), "n/a");
  const std::string name = GetComputerNameCached();
  EXPECT_EQ(name, GetComputerNameStr());
  EXPECT_LE(name.size(), 15u);
  EXPECT_EQ(name, AnsiUpperCase(name));
  EXPECT_EQ(GetComputerNameCached(), name);
}

TEST(SystemInfo, AddressVendorMemoryGuid) {
  const std::string ip = GetLocalIPAddress();
  // An empty address is accepted, so the test also passes on a machine without a network. An
  // address that is returned must not be a loopback one.
  if (!ip.empty()) {
    EXPECT_TRUE(std::regex_match(ip, std::regex(R"(\d{1,3}(\.\d{1,3}){3})"))) << ip;
    EXPECT_NE(ip.rfind("127.", 0), 0u);
  }
#if defined(__x86_64__) || defined(__i386__)
  // The processor reports its vendor as three four-byte registers, which makes 12 characters.
  EXPECT_EQ(GetCPUVendor().size(), 12u);
#endif
  TMemoryStatus m = GetMemoryStatus();
  EXPECT_GT(m.TotalPhys, 0u);
  EXPECT_LE(m.AvailPhys, m.TotalPhys);
  EXPECT_EQ(GetGDIStatusText(), "GDI: 0");

  // The fixed 4 and the [89AB] digit are the version and variant marks of a random GUID.
  // regex_match has to cover the whole string, so the braces and upper-case digits are required
  // too.
  const std::regex guid(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})");
  const std::string a = NewGUID(), b = NewGUID();
  EXPECT_TRUE(std::regex_match(a, guid)) << a;
  EXPECT_NE(a, b);
}

TEST(SystemInfo, MemoryText) {
  TMemoryStatus m;
  // The ull suffix matters, as 8 << 30 does not fit in an int. The result is 8589934592 bytes,
  // shown as 8388608 KB; the 1536 below becomes 1,500 KB.
  m.TotalPhys = 8ull << 30;
  m.TotalVirtual = 1536;
  m.AvailPhys = 1024 * 1234567ull;
  m.AvailVirtual = 0;
  // Kept as a separate string because a hex escape swallows every hex digit after it: "\xA0388"
  // would be read as one escape.
  const std::string nbsp = "\xA0";  // the Russian thousands separator
  EXPECT_EQ(FormatMemoryStatus(m),
            "Memory all: 8" + nbsp + "388" + nbsp + "608,000 KB (1,500 KB)\r\n"
            "Memory free: 1" + nbsp + "234" + nbsp + "567,000 KB (0,000 KB)\r\n");
  EXPECT_EQ(GetMemoryStatusText().rfind("Memory all: ", 0), 0u);
}

TEST(ProcessHooks, CalledOnlyWhenAssignedAndEnabled) {
  EXPECT_FALSE(CallProcessMessagesHook());
  TraceBegin("save", true, "doc", "x");  // nothing assigned: nothing happens
  TraceEnd(true);
  int pumps = 0, ends = 0;
  std::string traced;
  SetProcessMessagesHook([&] { ++pumps; });
  SetTraceBeginHook([&](const std::string& n, const std::string& k, const std::string& d) {
    traced += n + "/" + k + "/" + d + ";";
  });
  SetTraceEndHook([&] { ++ends; });
  EXPECT_TRUE(CallProcessMessagesHook());
  // The flag is false, so neither hook runs for this pair. Only the "save" pair below leaves a
  // trace and raises ends to 1.
  TraceBegin("open", false, "doc", "1");
  TraceEnd(false);
  TraceBegin("save", true, "doc", "2");
  TraceEnd(true);
  EXPECT_EQ(pumps, 1);
  EXPECT_EQ(traced, "save/doc/2;");
  EXPECT_EQ(ends, 1);
  // The hooks hold references to the local counters, so they must be removed before the test
  // returns.
  SetProcessMessagesHook(nullptr);
  SetTraceBeginHook(nullptr);
  SetTraceEndHook(nullptr);
  EXPECT_FALSE(CallProcessMessagesHook());
}
