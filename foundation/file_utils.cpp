/*
 * Takes names written by Windows rules and converts them with SystemPath or Os just before they
 * reach the system. Plain copies run through CopyOneFile, which TShellOperation::Execute also uses
 * for single files, while ShellCopyMove sets up such an operation and turns its failure into
 * Abort. Programs start through Spawn; FileExecute leaves the pid in gStarted, shared under
 * gStartedLock, for ReapStarted to collect at a later start, whereas FileExecuteWait collects its
 * own.
 */
#include "foundation/file_utils.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include "foundation/process_hooks.h"
#include "platform/exceptions.h"
#include "platform/os.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/threads.h"

// The program's own environment, which Spawn hands on to the programs it starts.
extern char** environ;

namespace fs = std::filesystem;

// Changes delimiters and nothing else: a drive such as "C:" stays in the name.
std::string SystemPath(const std::string& FileName) {
  std::string s = FileName;
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

namespace {

// The OS form of a name written with either delimiter.
std::string Os(const std::string& name) { return ToSysPath(SystemPath(name)); }

bool IsDelimiter(char c) { return c == '\\' || c == '/'; }

// The name part after the last delimiter of either kind.
std::string NamePart(const std::string& s) {
  // A ":" does not end a folder here, unlike in ExtractNameFile: "C:a.txt" comes back whole.
  size_t p = s.find_last_of("\\/");
  return p == std::string::npos ? s : s.substr(p + 1);
}

// Owns one descriptor and closes it on every way out, exceptions included. Copying is deleted
// because two owners would close the same number twice; a negative value from a failed open is
// held but not closed.
class TFd {
 public:
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }

 private:
  int FFd;
};

// A single write may take fewer bytes than asked, so the loop goes on from where it stopped. An
// interrupted call is repeated; a result of 0 counts as failure, as it would otherwise loop
// without progress.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void CopyOneFile(const std::string& FileName, const std::string& DestName,
                 bool OverwriteReadOnly) {
  std::string target = DestName;
  if (DirExists(DestName)) target = NormalDir(DestName) + NamePart(FileName);
  TFd in(open(Os(FileName).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat source {};
  // Opening a folder for reading succeeds, so the type has to be checked as well. Asking the open
  // descriptor rather than the name describes the very file that will be read.
  if (in.Get() < 0 || fstat(in.Get(), &source) != 0 || S_ISDIR(source.st_mode))
    throw EFOpenError("Cannot open file " + FileName);
  const std::string sysTarget = Os(target);
  struct stat existing {};
  // Device and inode together identify a file, so a source reached through another name or a link
  // is recognised too. This has to come before the open below, whose O_TRUNC empties the target.
  if (stat(sysTarget.c_str(), &existing) == 0) {
    // Opening the source itself for writing would empty it.
    if (existing.st_dev == source.st_dev && existing.st_ino == source.st_ino)
      throw EFCreateError("Cannot create file " + target);
    if (OverwriteReadOnly && !(existing.st_mode & S_IWUSR))
      chmod(sysTarget.c_str(), existing.st_mode | S_IWUSR);
  }
  std::string folder = ExtractFilePath(SystemPath(target));
  // Comes before the open, which creates a file but not its folders.
  if (!folder.empty()) ForceDirectories(folder);
  TFd out(open(sysTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.Get() < 0) throw EFCreateError("Cannot create file " + target);
  std::vector<char> buffer(8192);
  for (;;) {
    ssize_t n = read(in.Get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError("Stream read error");
    if (n == 0) break;
    if (!WriteAll(out.Get(), buffer.data(), static_cast<size_t>(n)))
      throw EWriteError("Stream write error");
  }
  struct timespec times[2] = {source.st_atim, source.st_mtim};
  // Set after the last write, since each write would move the modification time on again.
  futimens(out.Get(), times);
}

}  // namespace

std::string NormalDir(const std::string& DirName) {
  if (DirName.empty()) return DirName;
  char last = DirName.back();
  if (last == ':' || IsDelimiter(last)) return DirName;
  // "c" gives "c:\", while a longer name such as "data" gives "data\".
  if (DirName.size() == 1 && ((last >= 'A' && last <= 'Z') || (last >= 'a' && last <= 'z')))
    return DirName + ":\\";
  return DirName + "\\";
}

bool ValidFileName(const std::string& FileName) {
  // The extension is the text after the name part's last dot, so it holds no
  // dot by construction: only the forbidden characters need looking for.
  return NamePart(FileName).find_first_of("\"+,;<=>[\\]|") == std::string::npos;
}

bool DirExists(const std::string& Name) { return DirectoryExists(SystemPath(Name)); }

bool FileHasAttributes(const std::string& FileName, int Attr) {
  // A negative value means the attributes could not be read. With Attr 0 the test is just whether
  // they could.
  int attr = FileGetAttr(SystemPath(FileName));
  return attr >= 0 && (attr & Attr) == Attr;
}

// Walks mask and name side by side with i and j. A "*" moves j to the first character that fits
// the next mask element and never returns to try a later one: for "*B" and "ABAB" j stops at the
// first "B", the mask ends there with "AB" left over, and the result is false.
bool MatchFileMask(const std::string& Mask, const std::string& Name) {
  // Letters as ints, the last dot as a marker no character can equal.
  constexpr int kDot = 256;
  auto prepare = [](const std::string& s) {
    std::string upper = AnsiUpperCase(s);
    std::vector<int> v(upper.begin(), upper.end());
    // Characters above 127 may be negative as char; this brings them to 128..255, below kDot.
    for (int& c : v) c = static_cast<unsigned char>(c);
    // The position found in s is used in the upper-case copy, which relies on the case change
    // keeping the length. Earlier dots stay ordinary characters, so they do not match the marker.
    size_t dot = s.rfind('.');
    if (dot != std::string::npos) v[dot] = kDot;
    return v;
  };
  const std::vector<int> m = prepare(Mask), n = prepare(Name);
  auto digit = [](int c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < m.size()) {
    if (m[i] == '*') {
      while (i < m.size() && (m[i] == '*' || m[i] == '?')) ++i;
      // The run of "*" and "?" was skipped as a whole, so "*?" works as "*" and also accepts no
      // character at all. At the mask's end it takes the rest of the name.
      if (i == m.size()) {
        j = n.size();
        break;
      }
      if (m[i] == '|')
        while (j < n.size() && !digit(n[j])) ++j;
      else
        while (j < n.size() && n[j] != m[i]) ++j;
      // The name ran out during the search; the loop at the end decides whether the remaining mask
      // may stay unmatched.
      if (j == n.size()) break;
      continue;
    }
    if (j == n.size()) break;
    bool ok = m[i] == '?' || (m[i] == '|' ? digit(n[j]) : m[i] == n[j]);
    if (!ok) return false;
    ++i;
    ++j;
  }
  if (j < n.size()) return false;
  // What is left of the mask may be "*" or its last dot. That lets "*.*" match "README": no dot is
  // found, and the remaining ".*" is accepted.
  for (; i < m.size(); ++i)
    if (m[i] != '*' && m[i] != kDot) return false;
  return true;
}

void ListDir(const std::string& Dir, const std::string& Mask, int Attr, TStrings* Strings) {
  // Cleared before the search, so a folder that cannot be listed leaves an empty list rather than
  // old names.
  Strings->Clear();
  TSearchRec rec;
  // The search asks for "*.*" and MatchFileMask does the choosing, so the mask follows this unit's
  // rules, "|" for a digit included.
  if (FindFirst(SystemPath(NormalDir(Dir) + "*.*"), Attr, rec) != 0) return;
  do {
    if ((rec.Attr & faDirectory) && !(Attr & faDirectory)) continue;
    if (MatchFileMask(Mask, rec.Name)) Strings->Add(rec.Name);
  } while (FindNext(rec) == 0);
  FindClose(rec);
}

TDateTime FileDateTime(const std::string& FileName) {
  TDateTime result = 0;
  return FileAge(SystemPath(FileName), result) ? result : 0;
}

Int64 GetFileSize(const std::string& FileName) {
  struct stat st {};
  // stat follows links, so a link gives the size of the file it points to.
  if (stat(Os(FileName).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<Int64>(st.st_size);
}

void CopyFileEx(const std::string& FileName, const std::string& DestName, bool OverwriteReadOnly,
                bool ShellDialog) {
  // Confirm is the reverse of OverwriteReadOnly: permission to overwrite means there is nothing to
  // ask.
  if (ShellDialog)
    ShellCopyMove(FileName, DestName, !OverwriteReadOnly, false);
  else
    CopyOneFile(FileName, DestName, OverwriteReadOnly);
}

void CopyFileTo(const std::string& FileName, const std::string& DestName) {
  CopyFileEx(FileName, DestName, false, false);
}

void MoveFileEx(const std::string& FileName, const std::string& DestName, bool ShellDialog) {
  if (ShellDialog)
    ShellCopyMove(FileName, DestName, false, true);
  else
    RenameOrCopyFile(FileName, DestName);
}

void RenameOrCopyFile(const std::string& FileName, const std::string& NewName) {
  const std::string source = SystemPath(FileName);
  const std::string target = ExpandFileName(SystemPath(NewName));
  if (RenameFile(source, target)) return;
  // Without a source there is nothing to copy, and the call ends without an exception.
  if (!FileExists(source)) return;
  const std::string sys = ToSysPath(source);
  struct stat st {};
  // Gives the owner write permission and keeps the other mode bits.
  if (stat(sys.c_str(), &st) == 0) chmod(sys.c_str(), st.st_mode | S_IWUSR);
  // The copy raises on failure, so the delete below is reached only after a finished copy and the
  // source survives an error.
  CopyFileTo(source, target);
  DeleteFile(source);
}

void ShellCopyMove(const std::string& Source, const std::string& Destination, bool Confirm,
                   bool Move) {
  TShellOperation operation(nullptr);
  operation.Source = Source;
  operation.Destination = Destination;
  // Source and target in the same folder, compared without letter case, make a rename. Execute
  // then takes the target as the full new name and refuses one that exists, even with
  // flNoConfirmation.
  if (Move)
    operation.Operation = AnsiCompareText(ExtractFileDir(SystemPath(Source)),
                                          ExtractFileDir(SystemPath(Destination))) != 0
                              ? foMove
                              : foRename;
  else
    operation.Operation = foCopy;
  // Options holds flAllowUndo from the start; it is taken out here, and flNoConfirmation is added
  // only when no confirmation is wanted.
  operation.Options.Exclude(flAllowUndo);
  if (!Confirm) operation.Options.Include(flNoConfirmation);
  if (!operation.Execute() || operation.Aborted()) Abort();
}

// --- TShellOperation ------------------------------------------------------

namespace {

std::vector<std::string> SplitPaths(const std::string& list) {
  std::vector<std::string> paths;
  std::string item;
  // The added ";" closes the last path, so it needs no handling after the loop. Empty items are
  // dropped: "a;;b|c" gives a, b and c.
  for (char c : list + ";") {
    if (c == ';' || c == '|') {
      if (!item.empty()) paths.push_back(SystemPath(item));
      item.clear();
    } else {
      item += c;
    }
  }
  return paths;
}

// A source with "*" or "?" in its name part stands for the matching names.
std::vector<std::string> ExpandSources(const std::vector<std::string>& sources, bool filesOnly) {
  std::vector<std::string> result;
  for (const std::string& source : sources) {
    std::string name = ExtractFileName(source);
    // A plain name is passed on even when no such file exists; Execute checks that when its turn
    // comes.
    if (name.find_first_of("*?") == std::string::npos) {
      result.push_back(source);
      continue;
    }
    TSearchRec rec;
    // A pattern that matches nothing adds nothing. If no other source remains, Execute returns
    // false.
    if (FindFirst(source, filesOnly ? 0 : faDirectory, rec) != 0) continue;
    do {
      if (rec.Name == "." || rec.Name == "..") continue;
      // Its "?" form names no file (or another one): refused, not acted on.
      if (!rec.NameHeld) RaiseNameNotHeld(ExtractFilePath(source) + rec.Name);
      result.push_back(ExtractFilePath(source) + rec.Name);
    } while (FindNext(rec) == 0);
    FindClose(rec);
  }
  return result;
}

}  // namespace

// Expands the sources, then handles them one after another and returns false at the first that
// fails. Nothing is rolled back: sources finished before that stay copied, moved or deleted.
bool TShellOperation::Execute() {
  FAborted = false;
  if (Operation == foDelete && Options.Contains(flAllowUndo))
    throw ENotSupportedException(
        "Deleting to the recycle bin is not supported: remove flAllowUndo to delete for good");
  const std::vector<std::string> sources =
      ExpandSources(SplitPaths(Source), Options.Contains(flFilesOnly));
  const std::vector<std::string> targets = SplitPaths(Destination);
  if (sources.empty()) return false;
  if (Operation != foDelete && targets.empty()) return false;
  const bool overwrite = Options.Contains(flNoConfirmation);
  try {
    for (size_t i = 0; i < sources.size(); ++i) {
      const std::string& source = sources[i];
      const fs::path from = ToSysPath(source);
      // symlink_status looks at the link itself, so a link whose target is gone still counts as an
      // existing source and can be deleted or renamed.
      if (!fs::exists(fs::symlink_status(from))) return false;
      if (Operation == foDelete) {
        fs::remove_all(from);
        continue;
      }
      std::string target;
      // With flMultiDest the first source goes to the first target, the second to the second and
      // so on; running out of targets ends the operation. Otherwise every source shares the first
      // target.
      if (Options.Contains(flMultiDest)) {
        if (i >= targets.size()) return false;
        target = targets[i];
      } else {
        target = targets[0];
        // Several sources, an existing folder or a closing "/" mean the target is a folder that
        // receives each source under its own name. SplitPaths drops empty items, so back() has a
        // character to read.
        bool intoFolder = Operation != foRename &&
                          (sources.size() > 1 || DirectoryExists(target) || target.back() == '/');
        if (intoFolder) target = IncludeTrailingPathDelimiter(target) + ExtractFileName(source);
      }
      const fs::path to = ToSysPath(target);
      if (fs::exists(fs::symlink_status(to))) {
        if (!overwrite || Operation == foRename) return false;
        // Both names lead to the same file, so there is nothing to copy or move onto.
        if (fs::equivalent(from, to)) return false;
      }
      // Neither a copy nor a rename creates the folders above its target.
      if (to.has_parent_path()) fs::create_directories(to.parent_path());
      if (Operation == foCopy) {
        if (fs::is_directory(from))
          fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        else
          CopyOneFile(source, target, overwrite);
        continue;
      }
      // foMove and foRename: a rename, or across file systems a copy and a delete.
      std::error_code ec;
      if (overwrite && fs::is_directory(to) != fs::is_directory(from)) return false;
      fs::rename(from, to, ec);
      if (!ec) continue;
      // Only a move between file systems is worth a copy; any other error would not be cured by
      // one.
      if (ec != std::errc::cross_device_link) return false;
      fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      // Reached only when the copy did not throw, so a failed copy keeps the source.
      fs::remove_all(from);
    }
  } catch (const fs::filesystem_error&) {
    return false;
  } catch (const EStreamError&) {
    return false;
  }
  return true;
}

// --- Starting programs -------------------------------------------------------

std::vector<std::string> SplitCommandLine(const std::string& Params) {
  // Each turn of the outer loop skips blanks and reads one argument. Quotes switch grouping on and
  // off without ending the argument, so a"b c"d gives ab cd.
  std::vector<std::string> args;
  size_t i = 0, n = Params.size();
  for (;;) {
    while (i < n && (Params[i] == ' ' || Params[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = Params[i];
      if ((c == ' ' || c == '\t') && !quoted) break;
      // Counts the whole run of k backslashes, since their meaning depends on what follows. Three
      // before a quote give one backslash and a literal quote; two give one backslash and leave
      // the quote to be read next as a grouping one.
      if (c == '\\') {
        size_t k = 0;
        while (i + k < n && Params[i + k] == '\\') ++k;
        if (i + k < n && Params[i + k] == '"') {
          arg.append(k / 2, '\\');
          if (k % 2) {
            arg += '"';
            i += k + 1;
          } else {
            i += k;
          }
        } else {
          // Without a quote after them backslashes are plain text, so C:\dir\a.txt comes through
          // unchanged.
          arg.append(k, '\\');
          i += k;
        }
        continue;
      }
      if (c == '"') {
        // The doubled quote adds one quote and the text stays grouped.
        if (quoted && i + 1 < n && Params[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    // Also adds an empty argument, which is how "" on its own passes an empty string. A quote left
    // open runs to the end of the text.
    args.push_back(arg);
  }
  return args;
}

namespace {

// Programs started without waiting; reaped on later starts so that they do
// not stay behind as zombies.
std::mutex gStartedLock;
std::vector<pid_t> gStarted;

// waitpid with WNOHANG gives 0 while the program still runs, and only those pids stay listed. A
// collected pid has to leave the list, because the system may give the number to another process.
void ReapStarted() {
  std::lock_guard<std::mutex> guard(gStartedLock);
  std::erase_if(gStarted, [](pid_t pid) {
    int status;
    return waitpid(pid, &status, WNOHANG) != 0;
  });
}

// The shell's error codes for a start that failed.
constexpr Cardinal kFileNotFound = 2, kAccessDenied = 5, kNoAssociation = 31;

// Starts the program; 0 and the pid, or the shell's error code.
Cardinal Spawn(const std::string& FileName, const std::string& Params,
               const std::string& StartDir, pid_t& pid) {
  if (FileName.empty()) return kFileNotFound;
  const std::string program = Os(FileName);
  // By convention the first argument is the program itself; those from Params follow.
  std::vector<std::string> args{program};
  for (const std::string& a : SplitCommandLine(Params)) args.push_back(AnsiToSys(a));
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must be complete before this loop and
  // stay unchanged until the program is started.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string dir = StartDir.empty() ? std::string() : Os(StartDir);
  // Changes the folder in the new process only; this program's current folder stays as it is.
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // The error number is the return value here; errno is not used.
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) return 0;
  if (rc == ENOEXEC) return kNoAssociation;
  if (rc == EACCES) {
    struct stat st {};
    // Access refused for a regular file without any execute bit means it is no program (31). A
    // folder, or a file that has such a bit, gives 5.
    bool plainFile = stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                     !(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH));
    return plainFile ? kNoAssociation : kAccessDenied;
  }
  return kFileNotFound;
}

}  // namespace

std::string ExtractNamePath(const std::string& FileName) {
  // A drive's ":" also ends the path part, so "C:a.txt" gives "C:".
  const size_t i = FileName.find_last_of("\\/:");
  return i == std::string::npos ? std::string() : FileName.substr(0, i + 1);
}

std::string ExtractNameDir(const std::string& FileName) {
  size_t i = FileName.find_last_of("\\/:");
  if (i == std::string::npos) return std::string();
  // "C:\" and "\\" keep their delimiter; "C:\Data\" loses it.
  if (i > 0 && IsDelimiter(FileName[i]) && !IsDelimiter(FileName[i - 1]) && FileName[i - 1] != ':')
    return FileName.substr(0, i);
  return FileName.substr(0, i + 1);
}

std::string ExtractNameFile(const std::string& FileName) {
  const size_t i = FileName.find_last_of("\\/:");
  return i == std::string::npos ? FileName : FileName.substr(i + 1);
}

std::string ExtractNameExt(const std::string& FileName) {
  // Searching for dots and delimiters together keeps a folder's dot out: "C:\a.b\c" stops at the
  // last "\" and has no extension, while "a.tar.gz" gives ".gz".
  const size_t i = FileName.find_last_of(".\\/:");
  return i != std::string::npos && FileName[i] == '.' ? FileName.substr(i) : std::string();
}

std::string ExtractNameDrive(const std::string& FileName) {
  if (FileName.size() >= 2 && FileName[1] == ':') return FileName.substr(0, 2);
  // "\\server\share\...": the server and the share.
  if (FileName.size() < 3 || !IsDelimiter(FileName[0]) || !IsDelimiter(FileName[1]) || IsDelimiter(FileName[2]))
    return std::string();
  const size_t server = FileName.find_first_of("\\/", 2);
  if (server == std::string::npos) return FileName;
  // Without a delimiter after the share the search finds nothing and substr returns the whole
  // name: "\\srv\share" stays complete.
  return FileName.substr(0, FileName.find_first_of("\\/", server + 1));
}

TExecState ExecStateOf(Integer Value) {
  // Checked while still a number, before the cast makes it a TExecState.
  if (Value < esNormal || Value > esHidden)
    throw Exception("FileExecute: InitialState " + std::to_string(Value) +
                    " is none of esNormal..esHidden (0..3)");
  return static_cast<TExecState>(Value);
}

Cardinal FileExecute(const std::string& FileName, const std::string& Params,
                     const std::string& StartDir, TExecState) {
  ReapStarted();
  pid_t pid = 0;
  Cardinal error = Spawn(FileName, Params, StartDir, pid);
  if (error) return error;
  // Taken only now: ReapStarted locks the same mutex, which must not be locked twice by one
  // thread, and other callers need not wait while a program starts.
  std::lock_guard<std::mutex> guard(gStartedLock);
  gStarted.push_back(pid);
  // Callers read values up to 32 as errors, so a low pid such as 7 is returned as 33. The result
  // therefore tells success and is not always the pid.
  return std::max<Cardinal>(static_cast<Cardinal>(pid), 33);
}

Integer FileExecuteWait(const std::string& FileName, const std::string& Params,
                        const std::string& StartDir, TExecState) {
  ReapStarted();
  pid_t pid = 0;
  // The pid is not put into gStarted; otherwise ReapStarted on another thread could collect the
  // exit status before this function does.
  if (Spawn(FileName, Params, StartDir, pid) != 0) return -1;
  int status = 0;
  for (;;) {
    pid_t r;
    // The main thread must keep handling messages, so it polls and rests in WaitForMessages
    // between checks. Other threads can simply block until the program ends.
    if (IsMainThread()) {
      ProcessMessages();
      CallProcessMessagesHook();
      r = waitpid(pid, &status, WNOHANG);
      if (r == 0) {
        WaitForMessages(10);
        continue;
      }
    } else {
      r = waitpid(pid, &status, 0);
    }
    if (r == pid) break;
    // An interrupted wait is tried again; any other error means the status cannot be had.
    if (r < 0 && errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A program ended by signal 9 gives 128 + 9 = 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void FindAndRegisterDLL(const std::string& DllFileName) {
  // Drops the given folder, so the two places beside the program are searched by the bare name.
  const std::string name = NamePart(DllFileName);
  const std::string programDir = ExtractFilePath(ParamStr(0));
  for (const std::string& candidate :
       {SystemPath(DllFileName), programDir + name, programDir + "Plugins/" + name})
    if (FileExists(candidate)) return;
  throw Exception(RU("FindAndRegisterDLL:Библиотека \"") + DllFileName + RU("\" не найдена."));
}
