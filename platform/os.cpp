/*
 * Gives the program its file, path, time, process and folder-listing functions over POSIX calls,
 * with text held in Windows-1251 and converted at the system's edge. Paths go through SysPath on
 * the way out; file functions then answer false or -1, and most failures leave their reason in
 * errno, while the conversion functions raise. Names coming back raise when the code page cannot
 * hold them, except in listings, arguments and environment text, which are taken lossily.
 * FindFirst reads and sorts a whole folder, and FindNext hands out the stored entries.
 * SetProgramArguments has to run before ParamCount and ParamStr can see the arguments.
 */
#include "platform/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace {

// A path for the C library; false for an embedded NUL, which the OS would
// silently cut.
bool SysPath(const std::string& fileName, std::string& out) {
  if (fileName.find('\0') != std::string::npos) {
    // Set by hand so that callers returning false leave a reason in errno, as a failed system call
    // would.
    errno = EINVAL;
    return false;
  }
  out = AnsiToSysPath(fileName);
  return true;
}

std::string SysToAnsiLossy(const char* s) {
  // A null counts as empty text. The verdict of the conversion is dropped, so text that does not
  // fit the code page is returned all the same.
  std::string out;
  TrySysToAnsi(s ? s : "", out);
  return out;
}

// '*' and '?' over the whole name, letter case ignored.
bool WildMatch(const std::string& mask, const std::string& fileName) {
  const std::string pattern = AnsiUpperCase(mask), name = AnsiUpperCase(fileName);
  size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      // A mismatch goes back to the last '*' and lets it swallow one more character: for "A*C" and
      // "ABBC" starN moves from 1 to 2 to 3 before C matches. An earlier '*' never needs another
      // try.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The platform's mask rules on top: "*.*" is every name, and a mask ending
// in '.' also matches names without an extension.
bool MatchesMask(const std::string& mask, const std::string& name) {
  if (mask == "*.*" || mask == "*") return true;
  if (WildMatch(mask, name)) return true;
  if (!mask.empty() && mask.back() == '.' && name.find('.') == std::string::npos) {
    // "README." finds "README", and "*." finds each name without a dot.
    std::string trimmed = mask;
    while (!trimmed.empty() && trimmed.back() == '.') trimmed.pop_back();
    return WildMatch(trimmed, name);
  }
  return false;
}

// Proleptic Gregorian day number; 0 is 1970-01-01.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. For 1970-01-01 this gives y =
  // 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 is 719468, so the result is
  // 0.
  y -= m <= 2;
  // Rounds down for negative years too, which keeps yoe in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days gathered so far before dividing, so that the last day of a leap year
  // does not spill into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so 10 and 11 are January and February of the next year.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

constexpr int64_t kDateTimeEpoch = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysIn(int y, unsigned m) {
  static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

TDateTime LocalDateTime(const struct timespec& ts) {
  struct tm t;
  time_t sec = ts.tv_sec;
  if (!localtime_r(&sec, &t)) return 0;
  const double days = static_cast<double>(
      DaysFromCivil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1),
                    static_cast<unsigned>(t.tm_mday)) - kDateTimeEpoch);
  const double ms = ((t.tm_hour * 60.0 + t.tm_min) * 60.0 + t.tm_sec) * 1000.0 +
                    static_cast<double>(ts.tv_nsec / 1000000);
  const double frac = ms / 86400000.0;
  // Before 1899-12-30 the fraction counts forward from the day, as the platform's.
  return days >= 0 ? days + frac : days - frac;
}

int32_t PackDosTime(int year, unsigned month, unsigned day, unsigned hour, unsigned min,
                    unsigned sec) {
  // Seven bits hold the year, so 1980..2107 is all that fits. From 2044 on the top bit is set and
  // the packed value is negative, so failure is told by -1 alone and not by the sign.
  if (year < 1980 || year > 2107) return -1;
  // 2024-05-17 13:45:31 gives 22705 for the date and 28079 for the time. Seconds are halved to fit
  // five bits, so 31 reads back as 30.
  const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (month << 5) | day;
  const uint32_t time = (hour << 11) | (min << 5) | (sec / 2);
  return static_cast<int32_t>((date << 16) | time);
}

int32_t DosTimeOf(const struct timespec& ts) {
  struct tm t;
  time_t sec = ts.tv_sec;
  if (!localtime_r(&sec, &t)) return -1;
  return PackDosTime(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1),
                     static_cast<unsigned>(t.tm_mday), static_cast<unsigned>(t.tm_hour),
                     static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec));
}

std::vector<std::string>& ProgramArguments() {
  static std::vector<std::string> args;
  return args;
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no terminating NUL, so the length comes from its result. An empty return makes
  // ParamStr fall back to the first argument.
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

std::string ToSysPath(const std::string& fileName) {
  std::string sys;
  if (!SysPath(fileName, sys))
    throw EConvertError(RU("Имя файла содержит недопустимый символ с кодом 0"));
  return sys;
}

void RaiseNameNotHeld(const std::string& shown) {
  throw EConvertError(
      RU("Имя файла или папки содержит символы, которых нет в кодовой странице "
         "Windows-1251: ") +
      shown);
}

std::string FromSysPath(const std::string& sysPath) {
  std::string ansi;
  // The converted text is used even on failure, as the name shown in the error.
  if (!TrySysPathToAnsi(sysPath, ansi)) RaiseNameNotHeld(ansi);
  return ansi;
}

bool FileExists(const std::string& fileName) {
  std::string sys;
  struct stat st;
  // stat follows links, so a broken link does not exist here, while a device or pipe counts as a
  // file.
  return SysPath(fileName, sys) && !sys.empty() && stat(sys.c_str(), &st) == 0 &&
         !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& directory) {
  std::string sys;
  struct stat st;
  return SysPath(directory, sys) && !sys.empty() && stat(sys.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& dir) {
  std::string sys;
  return SysPath(dir, sys) && mkdir(sys.c_str(), 0777) == 0;
}

bool RemoveDir(const std::string& dir) {
  std::string sys;
  return SysPath(dir, sys) && rmdir(sys.c_str()) == 0;
}

bool ForceDirectories(const std::string& dir) {
  if (dir.empty()) throw EInOutError("Unable to create directory");
  std::string sys;
  if (!SysPath(dir, sys)) return false;
  // Create each missing level from the top; a level made meanwhile by
  // someone else is fine.
  for (size_t pos = sys.find('/', 1);; pos = sys.find('/', pos + 1)) {
    // "/a/b/c" is cut to "/a", "/a/b" and the whole path. A cut that ends in '/', from a doubled
    // or trailing delimiter, is passed over.
    const std::string part = sys.substr(0, pos);
    struct stat st;
    if (!part.empty() && part.back() != '/' && stat(part.c_str(), &st) != 0) {
      if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    } else if (!part.empty() && part.back() != '/' && !S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return false;
    }
    if (pos == std::string::npos) break;
  }
  return true;
}

bool DeleteFile(const std::string& fileName) {
  std::string sys;
  struct stat st;
  if (!SysPath(fileName, sys)) return false;
  // lstat looks at the entry itself, so a link to a folder is removed as a link, while a real
  // folder is refused.
  if (lstat(sys.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  return unlink(sys.c_str()) == 0;
}

bool RenameFile(const std::string& oldName, const std::string& newName) {
  std::string from, to;
  if (!SysPath(oldName, from) || !SysPath(newName, to)) return false;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  // These two say that the flag or the call is not supported; another error is the final answer.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot refuse replacing by itself: check, then rename.
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

int FileGetAttr(const std::string& fileName) {
  std::string sys;
  struct stat lst, st;
  if (!SysPath(fileName, sys) || lstat(sys.c_str(), &lst) != 0) return -1;
  const bool link = S_ISLNK(lst.st_mode);
  if (!link || stat(sys.c_str(), &st) != 0) st = lst;
  int a = 0;
  if (S_ISDIR(st.st_mode)) a |= faDirectory;
  else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) a |= faSysFile;
  if (link) a |= faSymLink;
  const std::string name = ExtractFileName(ExcludeTrailingPathDelimiter(fileName));
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= faHidden;
  // Only a denied permission counts as read-only; a write-protected file system answers EROFS and
  // does not set the flag.
  if (access(sys.c_str(), W_OK) != 0 && errno == EACCES) a |= faReadOnly;
  return a;
}

int32_t FileAge(const std::string& fileName) {
  std::string sys;
  struct stat st;
  if (!SysPath(fileName, sys) || stat(sys.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    return -1;
  return DosTimeOf(st.st_mtim);
}

bool FileAge(const std::string& fileName, TDateTime& fileDateTime) {
  std::string sys;
  struct stat st;
  if (!SysPath(fileName, sys) || stat(sys.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    return false;
  fileDateTime = LocalDateTime(st.st_mtim);
  return true;
}

TDateTime FileDateToDateTime(int32_t fileDate) {
  // Unsigned, so that the shift by 25 does not drag in the sign bit of dates from 2044 on.
  const uint32_t v = static_cast<uint32_t>(fileDate);
  const int year = static_cast<int>(v >> 25) + 1980;
  const unsigned month = (v >> 21) & 0x0F, day = (v >> 16) & 0x1F;
  const unsigned hour = (v >> 11) & 0x1F, min = (v >> 5) & 0x3F, sec = (v & 0x1F) * 2;
  if (month < 1 || month > 12 || day < 1 || day > DaysIn(year, month))
    throw EConvertError("Invalid argument to date encode");
  // The two-second field can hold 30 or 31, which would be 60 or 62 seconds.
  if (hour > 23 || min > 59 || sec > 59) throw EConvertError("Invalid argument to time encode");
  return static_cast<double>(DaysFromCivil(year, month, day) - kDateTimeEpoch) +
         ((hour * 60.0 + min) * 60.0 + sec) / 86400.0;
}

int32_t DateTimeToFileDate(TDateTime dateTime) {
  // Keeps NaN, infinities and huge values away from the integer conversions below, which could not
  // hold them.
  if (!std::isfinite(dateTime) || std::fabs(dateTime) > 3.0e6) return -1;
  // The fraction is taken without its sign, since it counts forward from the day: -1.25 is 06:00
  // on 1899-12-29.
  const double whole = std::trunc(dateTime);
  // Milliseconds of the day, rounded as the platform decodes times.
  int64_t ms = std::llround(std::fabs(dateTime - whole) * 86400000.0);
  int64_t days = static_cast<int64_t>(whole);
  // Rounding can fill the whole day: 45000.9999999999 comes to 86400000 ms, which is midnight of
  // day 45001.
  if (ms >= 86400000) {
    ms -= 86400000;
    days += dateTime >= 0 ? 1 : -1;
  }
  int y;
  unsigned m, d;
  CivilFromDays(days + kDateTimeEpoch, y, m, d);
  const unsigned secs = static_cast<unsigned>(ms / 1000);
  return PackDosTime(y, m, d, secs / 3600, secs / 60 % 60, secs % 60);
}

std::string GetCurrentDir() {
  std::vector<char> buf(PATH_MAX);
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) RaiseLastOSError();
    buf.resize(buf.size() * 2);
  }
  return FromSysPath(buf.data());
}

bool SetCurrentDir(const std::string& dir) {
  std::string sys;
  return SysPath(dir, sys) && chdir(sys.c_str()) == 0;
}

std::string ExtractFilePath(const std::string& fileName) {
  const size_t i = fileName.rfind(PathDelim);
  return i == std::string::npos ? std::string() : fileName.substr(0, i + 1);
}

std::string ExtractFileDir(const std::string& fileName) {
  // "/a/b" gives "/a", but "/a" gives "/", so the root is not lost as an empty string.
  size_t i = fileName.rfind(PathDelim);
  if (i == std::string::npos) return std::string();
  // Keep a delimiter that is the root or follows another delimiter.
  if (i > 0 && fileName[i - 1] != PathDelim) return fileName.substr(0, i);
  return fileName.substr(0, i + 1);
}

std::string ExtractFileName(const std::string& fileName) {
  const size_t i = fileName.rfind(PathDelim);
  return i == std::string::npos ? fileName : fileName.substr(i + 1);
}

std::string ExtractFileExt(const std::string& fileName) {
  // Looking for '/' as well keeps a dot in a folder name out: "/a.b/c" has no extension.
  // ".profile" is all extension.
  const size_t i = fileName.find_last_of("./");
  return i != std::string::npos && fileName[i] == '.' ? fileName.substr(i) : std::string();
}

std::string ExtractFileDrive(const std::string& fileName) {
  // "//server/share/...": the server and the share.
  if (fileName.size() < 3 || fileName[0] != '/' || fileName[1] != '/' || fileName[2] == '/')
    return std::string();
  const size_t server = fileName.find('/', 2);
  if (server == std::string::npos) return fileName;
  const size_t share = fileName.find('/', server + 1);
  return fileName.substr(0, share);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& extension) {
  const size_t i = fileName.find_last_of("./");
  if (i == std::string::npos || fileName[i] != '.') return fileName + extension;
  return fileName.substr(0, i) + extension;
}

std::string ExpandFileName(const std::string& fileName) {
  if (fileName.empty()) return std::string();
  const std::string full =
      fileName[0] == PathDelim ? fileName : IncludeTrailingPathDelimiter(GetCurrentDir()) + fileName;
  // From here on the work is on text alone: links are not followed and the path need not exist.
  // "/a/./b/../c/" becomes "/a/c/".
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= full.size()) {
    size_t end = full.find(PathDelim, start);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += PathDelim + part;
  if (result.empty()) return "/";
  if (fileName.back() == PathDelim) result += PathDelim;
  return result;
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  // An empty path becomes "/", the root, so a caller that means something else by empty must
  // handle it first, as GetTempFileName does.
  return !path.empty() && path.back() == PathDelim ? path : path + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
  return !path.empty() && path.back() == PathDelim ? path.substr(0, path.size() - 1) : path;
}

bool IsPathDelimiter(const std::string& s, int index) {
  return index >= 1 && static_cast<size_t>(index) <= s.size() && s[index - 1] == PathDelim;
}

std::string GetEnvironmentVariable(const std::string& name) {
  // A variable's name cannot contain '='. An unset variable and an empty one both give an empty
  // string.
  if (name.empty() || name.find('=') != std::string::npos) return std::string();
  const char* v = std::getenv(AnsiToSys(name).c_str());
  return v ? SysToAnsiLossy(v) : std::string();
}

void SetProgramArguments(int argc, const char* const* argv) {
  std::vector<std::string>& args = ProgramArguments();
  args.clear();
  // Copies the texts in the system's encoding, so argv need not outlive the call; ParamStr
  // converts on reading.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
}

int ParamCount() {
  const size_t n = ProgramArguments().size();
  return n > 1 ? static_cast<int>(n - 1) : 0;
}

std::string ParamStr(int index) {
  const std::vector<std::string>& args = ProgramArguments();
  if (index == 0) {
    // The program's full path, as the platform gives it.
    const std::string exe = ExecutablePath();
    if (!exe.empty()) return SysToAnsiLossy(exe.c_str());
    return args.empty() ? std::string() : SysToAnsiLossy(args[0].c_str());
  }
  if (index < 0 || static_cast<size_t>(index) >= args.size()) return std::string();
  return SysToAnsiLossy(args[static_cast<size_t>(index)].c_str());
}

UInt64 GetTickCount64() {
  struct timespec ts;
  // The monotonic clock does not jump when the system time is set, so differences stay usable.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<UInt64>(ts.tv_sec) * 1000u + static_cast<UInt64>(ts.tv_nsec) / 1000000u;
}

Cardinal GetTickCount() { return static_cast<Cardinal>(GetTickCount64()); }

void Sleep(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec ts;
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // nanosleep writes the time left into ts, so a signal does not shorten the sleep.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::string GetComputerName() {
  // Zero-filled with one byte to spare, so a name cut to fit is still terminated.
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return std::string();
  return SysToAnsiLossy(buf);
}

std::string GetUserName() {
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  // The effective user's entry comes first; the environment is asked only when that lookup gives
  // nothing.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found)
    return SysToAnsiLossy(found->pw_name);
  for (const char* var : {"USER", "LOGNAME"})
    if (const char* v = std::getenv(var)) return SysToAnsiLossy(v);
  return std::string();
}

std::string GetTempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  if (dir.back() != '/') dir += '/';
  return FromSysPath(dir);
}

std::string GetTempFileName(const std::string& dir, const std::string& prefix) {
  std::string sys = ToSysPath(IncludeTrailingPathDelimiter(dir.empty() ? GetTempDir() : dir) +
                              prefix) +
                    "XXXXXX.tmp";
  std::vector<char> buf(sys.begin(), sys.end());
  buf.push_back('\0');
  // Creates the file, which reserves the name; it stays behind empty for the caller to use or
  // remove. The 4 is the length of ".tmp".
  const int fd = mkstemps(buf.data(), 4);
  if (fd < 0) RaiseLastOSError();
  close(fd);
  return FromSysPath(buf.data());
}

// --- Directory listings.

struct TSearchState {
  struct Entry {
    std::string Name;  // Windows-1251
    // False when Name is in its "?" form, which does not lead back to the file.
    bool NameHeld;
    int Attr;
    Int64 Size;
    int32_t Time;
    TDateTime TimeStamp;
  };
  std::vector<Entry> Entries;
  size_t Next = 0;
};

namespace {

int FillNext(TSearchRec& f) {
  TSearchState* state = f.FindHandle.get();
  // ENOENT answers both for a finished search and for one not started or already closed.
  if (!state || state->Next >= state->Entries.size()) return ENOENT;
  const TSearchState::Entry& e = state->Entries[state->Next++];
  f.Name = e.Name;
  f.NameHeld = e.NameHeld;
  f.Attr = e.Attr;
  f.Size = e.Size;
  f.Time = e.Time;
  f.TimeStamp = e.TimeStamp;
  return 0;
}

}  // namespace

int FindFirst(const std::string& path, int attr, TSearchRec& f) {
  FindClose(f);
  // Holds the kinds the caller did not ask for. With attr 0 plain files are listed, read-only ones
  // and links to them too, while folders and hidden names are not; faDirectory adds folders rather
  // than limiting the list to them.
  f.ExcludeAttr = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  const std::string dir = ExtractFilePath(path);
  const std::string mask = ExtractFileName(path);
  std::string sysDir;
  if (!SysPath(dir.empty() ? std::string(".") : dir, sysDir)) return EINVAL;
  DIR* d = opendir(sysDir.c_str());
  if (!d) return errno;
  auto state = std::make_shared<TSearchState>();
  const int dfd = dirfd(d);
  int error = 0;
  try {
    errno = 0;
    while (struct dirent* de = readdir(d)) {
      // A name the code page cannot hold is listed in its "?" form, as other
      // text read from outside; opening it is what gets refused.
      std::string name;
      const bool held = TrySysPathToAnsi(de->d_name, name);
      if (!MatchesMask(mask, name)) continue;
      struct stat lst, st;
      if (fstatat(dfd, de->d_name, &lst, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const bool link = S_ISLNK(lst.st_mode);
      if (!link || fstatat(dfd, de->d_name, &st, 0) != 0) st = lst;  // a broken link stays a link
      int a = 0;
      if (S_ISDIR(st.st_mode)) a |= faDirectory;
      else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) a |= faSysFile;
      if (link) a |= faSymLink;
      if (name[0] == '.' && name != "." && name != "..") a |= faHidden;
      if (faccessat(dfd, de->d_name, W_OK, AT_EACCESS) != 0 && errno == EACCES) a |= faReadOnly;
      if (a & f.ExcludeAttr) continue;
      state->Entries.push_back({name, held, a, S_ISDIR(st.st_mode) ? 0 : static_cast<Int64>(st.st_size),
                                DosTimeOf(st.st_mtim), LocalDateTime(st.st_mtim)});
      errno = 0;
    }
    error = errno;
  } catch (...) {
    // Building strings and entries may throw, and the folder handle would leak without this.
    closedir(d);
    throw;
  }
  closedir(d);
  if (error != 0) return error;
  // A stable order, letter case ignored, as the platform's folders list.
  std::sort(state->Entries.begin(), state->Entries.end(),
            [](const TSearchState::Entry& a, const TSearchState::Entry& b) {
              // Names that differ only in case fall back to an exact comparison, which keeps the
              // order fixed.
              const std::string x = AnsiUpperCase(a.Name), y = AnsiUpperCase(b.Name);
              return x != y ? x < y : a.Name < b.Name;
            });
  f.FindHandle = std::move(state);
  const int rc = FillNext(f);
  if (rc != 0) FindClose(f);
  return rc;
}

int FindNext(TSearchRec& f) { return FillNext(f); }

// The folder itself was closed in FindFirst already; this lets go of the stored entries, and
// FindNext then gives ENOENT.
void FindClose(TSearchRec& f) { f.FindHandle.reset(); }
