#pragma once
// Texts about the machine and the process that the session's error report
// prints and scripts read (GLComputerName, GLComputerIP, NewGUID).
#include <string>

#include "platform/types.h"

enum TOSPlatform { osWin9x, osWinNT, osLinux };

// The operating system's version, as its name is built from.
struct TOSVersion {
  TOSPlatform Platform = osLinux;
  Cardinal Major = 0;
  Cardinal Minor = 0;
  std::string Build;        // build number; the kernel release on Linux
  std::string ServicePack;  // service-pack text; the kernel's version text on Linux
  std::string SystemName;   // "Linux": the name uname gives
};

// This system's version, from uname.
TOSVersion GetOSVersion();
// Name + " build " + Build + " " + ServicePack, where Name is the system's
// name on Linux and, for the older systems, WinXP, Win2000 and so on, or
// "Win <major> <minor>" for versions without a name.
std::string OSVersionName(const TOSVersion& Version);
std::string GetOSName();

// The processor's 12-character vendor text (GenuineIntel, AuthenticAMD);
// '' when the processor gives none.
std::string GetCPUVendor();

// The computer's name from a host name: its first label, upper case, at most
// 15 characters; "n/a" for an empty name.
std::string ComputerNameFromHostName(const std::string& HostName);
std::string GetComputerNameStr();
// GetComputerNameStr, asked of the system once per process.
std::string GetComputerNameCached();
// The first IPv4 address of an interface that is up and no loopback, in
// dotted form; '' when there is none.
std::string GetLocalIPAddress();

// Sizes in bytes. "Virtual" is the memory the system can commit (its commit
// limit, physical memory and swap) and what of it is not committed yet.
struct TMemoryStatus {
  UInt64 TotalPhys = 0;
  UInt64 AvailPhys = 0;
  UInt64 TotalVirtual = 0;
  UInt64 AvailVirtual = 0;
};
// From the kernel (/proc/meminfo); zeros for what it does not tell.
TMemoryStatus GetMemoryStatus();
// "Memory all: " total physical " (" total virtual ")" CR LF "Memory free: "
// available physical " (" available virtual ")" CR LF, every size in
// kilobytes through the format "#,##0.000\" KB\"" (the global settings).
std::string FormatMemoryStatus(const TMemoryStatus& Status);
std::string GetMemoryStatusText();
// "GDI: " + the number of graphics objects the process holds: none here.
std::string GetGDIStatusText();

// A new random GUID as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper case.
std::string NewGUID();
