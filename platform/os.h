#pragma once
// Operating-system helpers under the platform's names: files and folders,
// file-name parts, the environment, the program's arguments, time and the
// machine. Every path is a Windows-1251 string and is converted at the OS
// edge; an OS name that Windows-1251 cannot hold is refused with
// EConvertError instead of being changed, except in a listing, which shows
// it with "?" for each character it lacks. Only '/' separates path parts.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/types.h"

constexpr char PathDelim = '/';
constexpr char PathSep = ':';

// --- Files and folders. The Boolean ones report failure by their result
// (errno stays set for RaiseLastOSError).
bool FileExists(const std::string& fileName);  // an existing non-directory
bool DirectoryExists(const std::string& directory);
bool CreateDir(const std::string& dir);
bool RemoveDir(const std::string& dir);  // empty folders only
// Creates the folder and every missing parent; true when it exists after.
// An empty name raises EInOutError "Unable to create directory".
bool ForceDirectories(const std::string& dir);
bool DeleteFile(const std::string& fileName);
// Fails, as the platform does, when NewName already exists.
bool RenameFile(const std::string& oldName, const std::string& newName);

// The modification time as a packed DOS date and time (local time), -1 for a
// missing file.
int32_t FileAge(const std::string& fileName);
// The same as a local date-time; false for a missing file.
bool FileAge(const std::string& fileName, TDateTime& fileDateTime);
// Unpacks a DOS date and time; EConvertError for an invalid one.
TDateTime FileDateToDateTime(int32_t fileDate);
// Packs a local date-time as a DOS date and time (years 1980..2107).
int32_t DateTimeToFileDate(TDateTime dateTime);

std::string GetCurrentDir();
bool SetCurrentDir(const std::string& dir);

// --- File-name parts, with the platform's results ("/a/b.txt": path
// "/a/", dir "/a", name "b.txt", ext ".txt").
std::string ExtractFilePath(const std::string& fileName);
std::string ExtractFileDir(const std::string& fileName);
std::string ExtractFileName(const std::string& fileName);
std::string ExtractFileExt(const std::string& fileName);
// "//server/share" of a network path, "" otherwise (no drives here).
std::string ExtractFileDrive(const std::string& fileName);
std::string ChangeFileExt(const std::string& fileName, const std::string& extension);
// An absolute path with "." and ".." resolved by text (links are not followed).
std::string ExpandFileName(const std::string& fileName);
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);
bool IsPathDelimiter(const std::string& s, int index);  // 1-based, as the platform

// --- Environment and program arguments.
// '' when the variable is not set; a value Windows-1251 cannot hold gets '?'.
std::string GetEnvironmentVariable(const std::string& name);
// Called once from main; until then ParamStr(0) is the executable's path
// and there are no further arguments.
void SetProgramArguments(int argc, const char* const* argv);
int ParamCount();
// Argument index (0 = the program); '' out of range; characters that
// Windows-1251 cannot hold become '?'.
std::string ParamStr(int index);

// --- Time and the machine.
// Milliseconds of a monotonic clock, 32 bits, wrapping as the platform's.
Cardinal GetTickCount();
UInt64 GetTickCount64();
// Suspends the thread; a negative count returns at once.
void Sleep(int milliseconds);
std::string GetComputerName();  // the host name, '' when the system has none
std::string GetUserName();      // the login name of the effective user
// $TMPDIR or "/tmp", with its trailing delimiter.
std::string GetTempDir();
// Creates a new empty file Dir + Prefix + unique part + ".tmp" and returns
// its name; Dir '' means GetTempDir(). Raises EOSError on failure.
std::string GetTempFileName(const std::string& dir, const std::string& prefix);

// --- Directory listings with wildcards ('*' any run, '?' one character,
// matched without regard to letter case; "*.*" matches every name).
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;  // names starting with '.' (not "." and "..")
constexpr int faSysFile = 0x04;  // devices, pipes, sockets
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faSymLink = 0x40;
constexpr int faAnyFile = 0x3F;

// The attributes of one file or folder, by the same rules as FindFirst
// (links followed); -1 when it does not exist.
int FileGetAttr(const std::string& fileName);

struct TSearchState;  // the open listing, private to os.cpp

struct TSearchRec {
  int32_t Time = 0;  // DOS date and time, as FileAge
  Int64 Size = 0;
  int Attr = 0;
  std::string Name;
  // False when Name has "?" for characters Windows-1251 lacks: it reads,
  // but names no file.
  bool NameHeld = true;
  int ExcludeAttr = 0;
  TDateTime TimeStamp = 0;  // the same time as a local date-time
  std::shared_ptr<TSearchState> FindHandle;
};

// Lists Path ("dir/pattern", a pattern alone means the current folder).
// Entries with faHidden, faSysFile, faVolumeID or faDirectory are skipped
// unless Attr holds that flag; "." and ".." come as folders, as the platform
// gives them. Returns 0 when F holds a match, else an errno code (ENOENT
// when nothing matches). A name Windows-1251 cannot hold is listed with "?"
// for each character it lacks (NameHeld false) and matched in that form.
int FindFirst(const std::string& path, int attr, TSearchRec& f);
int FindNext(TSearchRec& f);
void FindClose(TSearchRec& f);

// --- Helpers for the other readers and writers of platform/.
// The OS form of a Windows-1251 path.
std::string ToSysPath(const std::string& fileName);
// The Windows-1251 form of an OS path; EConvertError when it cannot be held.
std::string FromSysPath(const std::string& sysPath);
// That EConvertError, for a name shown in its "?" form.
[[noreturn]] void RaiseNameNotHeld(const std::string& shown);
