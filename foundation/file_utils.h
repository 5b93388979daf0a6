#pragma once
// File and folder functions for scripts: names, masks, listings, sizes,
// dates, copies and moves, and starting programs.
//
// Names keep the program's Windows rules in text (a backslash ends a
// folder, "c" is drive c:\), and a "\" becomes "/" where a name goes to the
// system (SystemPath), so "data\in.txt" and "data/in.txt" reach one file.
// There are no shell dialogs here: a "shell" operation runs without one, and
// what cannot exist on this system is refused with a clear error.
#include <cstdint>
#include <string>

#include "platform/component.h"
#include "platform/sets.h"
#include "platform/string_list.h"
#include "platform/types.h"

// The name as the system's file functions take it: every "\" becomes "/".
std::string SystemPath(const std::string& FileName);

// '' stays ''; a name ending in ":", "\" or "/" is unchanged; a single
// letter gets ":\"; anything else gets "\".
std::string NormalDir(const std::string& DirName);
// True when the name part (after the last "\" or "/") holds none of
// " + , ; < = > [ \ ] |; only the last dot starts the extension.
bool ValidFileName(const std::string& FileName);
bool DirExists(const std::string& Name);
// True when the attributes (faReadOnly, faDirectory... of platform/os.h) can
// be read and hold every one of Attr's bits.
bool FileHasAttributes(const std::string& FileName, int Attr);
// "?" any one character, "|" one digit, "*" up to the first occurrence of the
// mask's next character (no backtracking: "*B" does not match "ABAB"); the
// last dots of mask and name meet each other. Letter case is ignored.
bool MatchFileMask(const std::string& Mask, const std::string& Name);
// Strings := the names in Dir that match Mask; folders (and "." and "..")
// only when Attr holds faDirectory. A name Windows-1251 cannot hold is
// listed with "?" for each character it lacks, as other text read in.
void ListDir(const std::string& Dir, const std::string& Mask, int Attr, TStrings* Strings);
// The modification time as a local date-time; 0 for a missing file.
TDateTime FileDateTime(const std::string& FileName);
// The size in bytes; -1 for a missing file or a folder.
Int64 GetFileSize(const std::string& FileName);

// Copies by blocks, into DestName or, when that is a folder, into it under
// the source's name; creates the target's folders, gives the target the
// source's modification time. OverwriteReadOnly clears a read-only
// target's flag first. ShellDialog copies through TShellOperation instead
// (confirmations on unless OverwriteReadOnly). Raises EFOpenError "Cannot
// open file %s", EFCreateError "Cannot create file %s", EReadError "Stream
// read error", EWriteError "Stream write error".
void CopyFileEx(const std::string& FileName, const std::string& DestName, bool OverwriteReadOnly,
                bool ShellDialog);
void CopyFileTo(const std::string& FileName, const std::string& DestName);
void MoveFileEx(const std::string& FileName, const std::string& DestName, bool ShellDialog);
// Renames; when that fails and the source exists, copies it and deletes the
// source (a read-only source loses its flag first).
void RenameOrCopyFile(const std::string& FileName, const std::string& NewName);
// A TShellOperation copy or move (a move within one folder is a rename); a
// failure raises the silent EAbort.
void ShellCopyMove(const std::string& Source, const std::string& Destination, bool Confirm,
                   bool Move);

// Parts of a name written either way: "\" and "/" both end a folder and
// "C:" is a drive ("C:\Data\a.txt": dir "C:\Data", path "C:\Data\", name
// "a.txt", ext ".txt", drive "C:"; "\\srv\share\a.txt": drive "\\srv\share").
std::string ExtractNameDir(const std::string& FileName);
std::string ExtractNamePath(const std::string& FileName);
std::string ExtractNameFile(const std::string& FileName);
std::string ExtractNameExt(const std::string& FileName);
std::string ExtractNameDrive(const std::string& FileName);

enum TExecState { esNormal, esMinimized, esMaximized, esHidden };
// The state a script passed as a number. Anything but 0 to 3 raises
// "FileExecute: InitialState N is none of esNormal..esHidden (0..3)", so
// that nothing is started on a value that names no window state.
TExecState ExecStateOf(Integer Value);

// Starts the program FileName (searched on PATH when it has no folder) with
// Params split by the Windows command-line rules, in StartDir when given,
// never through a shell. InitialState has no meaning here. Returns a value
// above 32 on success; 2 when the program is not found, 5 when it may not be
// run, 31 when the file is no program.
Cardinal FileExecute(const std::string& FileName, const std::string& Params,
                     const std::string& StartDir, TExecState InitialState);
// Starts the same way and waits, processing the main thread's messages, for
// the program to end. Its exit code (128 + the signal for a program killed
// by one); -1 when it cannot be started.
Integer FileExecuteWait(const std::string& FileName, const std::string& Params,
                        const std::string& StartDir, TExecState InitialState);
// The arguments of a Windows command line: blanks separate; double quotes
// group; 2n backslashes before a quote give n, 2n+1 give n and a literal
// quote; "" inside quotes is a quote.
std::vector<std::string> SplitCommandLine(const std::string& Params);

// Looks for the file as given, beside the program and in its Plugins folder;
// raises "FindAndRegisterDLL:Библиотека "%s" не найдена." when none exists.
// There are no type libraries to register on this system.
void FindAndRegisterDLL(const std::string& DllFileName);

enum TFileOperation { foCopy, foDelete, foMove, foRename };
enum TFileOperFlag {
  flAllowUndo,
  flConfirmMouse,
  flFilesOnly,
  flMultiDest,
  flNoConfirmation,
  flNoConfirmMkDir,
  flRenameOnCollision,
  flSilent,
  flSimpleProgress,
  flNoErrorUI
};
using TFileOperFlags = TSet<TFileOperFlag>;

// A file operation on lists of paths (separated by ";" or "|"), run without
// dialogs. Sources may hold "*" and "?" in their name part; folders are
// copied, moved and deleted with their contents. Without flNoConfirmation an
// existing target is left alone and the operation fails, since nobody can
// be asked. A delete with flAllowUndo raises ENotSupportedException: there
// is no recycle bin to undo it from.
class TShellOperation : public TComponent {
  ZARVO_CLASS(TShellOperation, TComponent)
  explicit TShellOperation(TComponent* AOwner) : TComponent(AOwner) {}

  TFileOperation Operation = foCopy;
  TFileOperFlags Options{flAllowUndo, flNoConfirmMkDir};
  std::string Source;
  std::string Destination;
  std::string ProgressTitle;  // kept for scripts; nothing is shown
  bool Aborted() const { return FAborted; }

  // True when every source was handled.
  virtual bool Execute();

 private:
  bool FAborted = false;
};
