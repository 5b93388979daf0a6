/*
 * Checks name rules, masks, copies, listings, shell-style operations and program starts, mostly on
 * real files in a scratch folder. The functions take Windows-1251 names with either delimiter,
 * while the scratch folder works with system names, so FromSysPath leads from one to the other.
 * Failures are compared by their message texts. Operations have nobody to ask, so one that would
 * need a confirmation must fail and leave the files as they were.
 */
#include "foundation/file_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/exceptions.h"
#include "platform/os.h"
#include "platform/string_list.h"
#include "platform/tests/error_of.h"
#include "platform/tests/scratch_folder.h"
#include "platform/text.h"
#include "platform/threads.h"

namespace {

TEST(FileUtils, NameRulesAndMasks) {
  // NormalDir appends a backslash unless the text is empty or already ends in a delimiter or a
  // colon. A single letter counts as a drive, so "c" becomes "c:\".
  struct {
    std::string got, want;
  } texts[] = {
      {NormalDir(""), ""},
      {NormalDir("c"), "c:\\"},
      {NormalDir("C:\\Data"), "C:\\Data\\"},
      {NormalDir("C:"), "C:"},
      {NormalDir("C:\\Data\\"), "C:\\Data\\"},
      {NormalDir("/tmp/"), "/tmp/"},
      {SystemPath("a\\b\\c.txt"), "a/b/c.txt"},
  };
  for (auto& t : texts) EXPECT_EQ(t.got, t.want);
  // A star runs to the first place where the next mask character fits and is not tried again
  // further on: *B takes AB, but in ABAB it stops at the first B and leaves AB unmatched. A bar
  // fits one digit and a question mark exactly one character. Letter case does not count, and *.*
  // also fits names without a dot.
  struct {
    const char* mask;
    const char* name;
    bool match;
  } masks[] = {
      {"*.*", "README", true},     {"*.*", "a.b.c", true},       {"*B", "ABAB", false},
      {"*B", "AB", true},          {"DOC||.TXT", "doc12.txt", true},
      {"DOC||.TXT", "docx1.txt", false},                         {"*.TXT", "notes.txt", true},
      {"*.TXT", "notes.txt.bak", false},                         {"?.c", "a.c", true},
      {"?.c", "ab.c", false},      {"*|.log", "run7.log", true}, {"*|.log", "run.log", false},
      {"abc?", "abc", false},      {"*", "", true},              {"", "a", false},
      {"*.*", "", true},
  };
  for (auto& m : masks) EXPECT_EQ(MatchFileMask(m.mask, m.name), m.match) << m.mask << " " << m.name;
  // A long name against a mask of many stars stays linear: no backtracking.
  EXPECT_FALSE(MatchFileMask(std::string(50, '*') + "b", std::string(100000, 'a')));
  // The rule applies to the last part of the path, so the semicolon in a folder's name does no
  // harm to C:\dir;x\ok.txt.
  struct {
    const char* name;
    bool valid;
  } names[] = {{"a[1].txt", false}, {"report.final.txt", true}, {"C:\\dir;x\\ok.txt", true},
               {"a;b.txt", false},  {"x.t|t", false},           {"plain", true}};
  for (auto& n : names) EXPECT_EQ(ValidFileName(n.name), n.valid) << n.name;
}

TEST(FileUtils, SizesCopiesAndListings) {
  ScratchFolder dir;
  const std::string base = FromSysPath(dir.Path());
  dir.Put("src.txt", std::string(20000, 'x'));
  ForceDirectories(base + "sub");
  EXPECT_EQ(GetFileSize(base + "src.txt"), 20000);
  // Folders and missing names both give -1, a value no real size can have.
  EXPECT_EQ(GetFileSize(base + "sub"), -1);
  EXPECT_EQ(GetFileSize(base + "missing"), -1);
  EXPECT_TRUE(DirExists(base + "sub"));
  EXPECT_TRUE(FileHasAttributes(base + "sub", faDirectory));
  EXPECT_FALSE(FileHasAttributes(base + "src.txt", faDirectory));
  EXPECT_EQ(FileDateTime(base + "missing"), 0);

  // Into an existing folder, written with backslashes: the source's name stays.
  CopyFileEx(base + "src.txt", base + "sub", false, false);
  EXPECT_EQ(dir.Get("sub/src.txt"), std::string(20000, 'x'));
  // The copy must carry the file time of its source.
  EXPECT_EQ(FileDateTime(base + "sub\\src.txt"), FileDateTime(base + "src.txt"));
  // Missing target folders are made.
  CopyFileTo(base + "src.txt", base + "new\\deep\\copy.txt");
  EXPECT_EQ(GetFileSize(base + "new/deep/copy.txt"), 20000);
  // A read-only target is replaced only when asked.
  dir.Put("ro.txt", "old");
  chmod((dir.Path() + "ro.txt").c_str(), 0444);
  // The superuser may write to a file in spite of its read-only mode, so the refusal can be
  // checked just for other users.
  if (geteuid() != 0) {
    EXPECT_EQ(ErrorOf([&] { CopyFileTo(base + "src.txt", base + "ro.txt"); }),
              "Cannot create file " + base + "ro.txt");
  }
  // The third argument permits replacing a read-only target, which CopyFileTo refuses above.
  CopyFileEx(base + "src.txt", base + "ro.txt", true, false);
  EXPECT_EQ(GetFileSize(base + "ro.txt"), 20000);
  EXPECT_EQ(ErrorOf([&] { CopyFileTo(base + "missing", base + "x"); }),
            "Cannot open file " + base + "missing");
  // Copying a file onto itself would empty it: refused, the data stays.
  EXPECT_EQ(ErrorOf([&] { CopyFileTo(base + "src.txt", base + "sub\\..\\src.txt"); }),
            "Cannot create file " + base + "sub\\..\\src.txt");
  // The target reached the same file through sub\.., so comparing the two spellings would not have
  // been enough; the unchanged size shows that nothing was truncated.
  EXPECT_EQ(GetFileSize(base + "src.txt"), 20000);

  TStringList list;
  dir.Put("a1.log", "");
  dir.Put("b.log", "");
  // ListDir empties the list before filling it, so one list serves several calls. With attribute 0
  // it gives files alone; faDirectory adds folders, including "." and "..", to the files.
  ListDir(base, "*.log", 0, &list);
  EXPECT_EQ(list.CommaText(), "a1.log,b.log");
  ListDir(base, "*|.log", 0, &list);
  EXPECT_EQ(list.CommaText(), "a1.log");
  ListDir(base, "*", faDirectory, &list);
  EXPECT_NE(list.IndexOf("sub"), -1);
  EXPECT_NE(list.IndexOf(".."), -1);

  RenameOrCopyFile(base + "b.log", base + "sub\\b2.log");
  EXPECT_TRUE(FileExists(base + "sub/b2.log"));
  EXPECT_FALSE(FileExists(base + "b.log"));
}

// A folder holding names Windows-1251 has no form for still lists: each
// such character reads as "?". Acting on such a name is refused instead.
TEST(FileUtils, ListingsShowNamesOutsideTheCodePageWithQuestionMarks) {
  ScratchFolder dir;
  const std::string base = FromSysPath(dir.Path());
  dir.Put("plain.txt", "");
  dir.Put(AnsiToSysPath(RU("счёт.txt")), "");
  dir.Put("\xE4\xB8\xAD\xE6\x96\x87.txt", "");      // two Chinese characters
  dir.Put("a\xF0\x9F\x98\x80" "b.txt", "");        // an emoji inside
  ForceDirectories(base + "sub");
  mkdir((dir.Path() + "\xE6\x97\xA5").c_str(), 0777);  // a folder named in Chinese
  // One character gives one question mark, whatever its length in UTF-8: the emoji takes four
  // bytes and still reads as a single "?". The names come sorted, with "." and "?" ahead of the
  // letters and the Cyrillic name last.
  struct {
    const char* mask;
    int attr;
    std::string want;
  } table[] = {
      {"*.txt", 0, "??.txt,a?b.txt,plain.txt," + RU("счёт.txt")},
      {"*", 0, "??.txt,a?b.txt,plain.txt," + RU("счёт.txt")},
      {"a*", 0, "a?b.txt"},
      {"*", faDirectory, ".,..,?,??.txt,a?b.txt,plain.txt,sub," + RU("счёт.txt")},
  };
  TStringList list;
  for (const auto& row : table) {
    SCOPED_TRACE(row.mask);
    ListDir(base, row.mask, row.attr, &list);
    EXPECT_EQ(list.CommaText(), row.want);
  }
  // A wildcard copy would act on the "?" form: refused by name, nothing copied.
  TShellOperation op(nullptr);
  op.Operation = foCopy;
  // The mask picks the file listed as a?b.txt, but no file on disk bears that name. The refusal
  // comes before the target folder is made.
  op.Source = base + "a*.txt";
  op.Destination = base + "out";
  op.Options = {flNoConfirmation};
  EXPECT_NE(ErrorOf([&] { op.Execute(); }).find("a?b.txt"), std::string::npos);
  EXPECT_FALSE(DirExists(base + "out"));
}

TEST(FileUtils, ShellOperationsRunWithoutDialogs) {
  ScratchFolder dir;
  const std::string base = FromSysPath(dir.Path());
  dir.Put("one.txt", "1");
  dir.Put("two.txt", "22");
  // Wildcards and a list of targets' folder.
  TShellOperation op(nullptr);
  op.Operation = foCopy;
  op.Source = base + "*.txt";
  // This folder does not exist yet; the operation makes it and puts both matches inside.
  op.Destination = base + "out";
  op.Options = {flNoConfirmation};
  EXPECT_TRUE(op.Execute());
  EXPECT_EQ(dir.Get("out/one.txt"), "1");
  EXPECT_EQ(dir.Get("out/two.txt"), "22");
  // Nobody can confirm an overwrite: without flNoConfirmation it fails and
  // the target stays; through ShellCopyMove that is the silent abort.
  dir.Put("one.txt", "new");
  // The operation object keeps its settings between runs, so the target is still the folder out,
  // which now holds a one.txt.
  op.Source = base + "one.txt";
  op.Options = {};
  EXPECT_FALSE(op.Execute());
  EXPECT_EQ(dir.Get("out/one.txt"), "1");
  // The same clash raises EAbort here, where Execute returned false. Passing true as the third
  // argument in the next call allows the overwrite.
  EXPECT_THROW(CopyFileEx(base + "one.txt", base + "out", false, true), EAbort);
  CopyFileEx(base + "one.txt", base + "out", true, true);
  EXPECT_EQ(dir.Get("out/one.txt"), "new");
  // A move within a folder is a rename.
  MoveFileEx(base + "two.txt", base + "three.txt", true);
  EXPECT_EQ(dir.Get("three.txt"), "22");
  // A delete that could be undone cannot exist here; a final one can.
  TShellOperation del(nullptr);
  del.Operation = foDelete;
  // A bar separates several sources in one text; here they are a folder with its contents and a
  // single file.
  del.Source = base + "out|" + base + "three.txt";
  EXPECT_THROW(del.Execute(), ENotSupportedException);
  // The error comes before anything is deleted, so the first source is still there.
  EXPECT_TRUE(DirExists(base + "out"));
  del.Options = {flNoConfirmation};
  EXPECT_TRUE(del.Execute());
  EXPECT_FALSE(DirExists(base + "out"));
  EXPECT_FALSE(FileExists(base + "three.txt"));
}

TEST(FileUtils, CommandLinesSplitByTheWindowsRules) {
  // Backslashes are special just in front of a quote: two of them give one backslash and let the
  // quote open, while a single one makes the quote a plain character. Elsewhere they stay as
  // written, as in a\b\\c. An empty pair of quotes is an argument of its own, and a doubled quote
  // inside quotes gives one quote. Shell signs such as ; and $ mean nothing here.
  struct {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\b\\\\c", {"a\\b\\\\c"}},
      {"\"\"", {""}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"x;y $(z) `w` |v", {"x;y", "$(z)", "`w`", "|v"}},
  };
  for (auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(FileUtils, ProgramsStartWithoutAShell) {
  ScratchFolder dir;
  const std::string base = FromSysPath(dir.Path());
  // A program that cannot be found gives -1, whether it is a bare name or a path, and raises no
  // exception.
  EXPECT_EQ(FileExecuteWait("no-such-program-here", "", "", esNormal), -1);
  EXPECT_EQ(FileExecuteWait(base + "missing\\prog", "", "", esNormal), -1);
  EXPECT_EQ(FileExecuteWait("/bin/sh", "-c \"exit 3\"", "", esNormal), 3);
  // The shell kills itself with signal 9, and the result is 128 plus the signal number, 137.
  EXPECT_EQ(FileExecuteWait("/bin/sh", "-c \"kill -9 $$\"", "", esNormal), 128 + 9);
  // Parameters reach the program as they are: no shell sees ; or $(x). The
  // program writes them one per line into a file in its start folder.
  EXPECT_EQ(FileExecuteWait("/bin/sh",
                            "-c \"printf '%s\\n' \\\"$@\\\" > args.txt\" sh \"a;b\" $(x) `id` "
                            + RU("Привет"),
                            base, esHidden),
            0);
  // The sh after the script becomes $0, so "$@" begins with a;b. The script names args.txt without
  // a path, so finding it here proves the start folder. The Russian word was passed in
  // Windows-1251 and is read back in UTF-8, so parameters are converted on their way to the
  // program.
  EXPECT_EQ(dir.Get("args.txt"), "a;b\n$(x)\n`id`\nПривет\n");
  // The wait runs what workers hand to the main thread.
  bool ran = false;
  std::thread worker([&] { QueueToMainThread([&] { ran = true; }); });
  // After the join the job is queued but has not run, as only the main thread may run it. The wait
  // below is what gives it the chance.
  worker.join();
  EXPECT_EQ(FileExecuteWait("/bin/sh", "-c \"sleep 0.05\"", "", esNormal), 0);
  EXPECT_TRUE(ran);
  // Without waiting: above 32 on success, the shell's codes on failure.
  EXPECT_GT(FileExecute("/bin/true", "", "", esNormal), 32u);
  // As with ShellExecute on Windows, 2 means that the file was not found, and 31 below that no
  // program is associated with the document.
  EXPECT_EQ(FileExecute("no-such-program-here", "", "", esNormal), 2u);
  dir.Put("doc.txt", "text");
  EXPECT_EQ(FileExecute(base + "doc.txt", "", "", esNormal), 31u);
}

TEST(FileUtils, FindAndRegisterDllSaysWhatIsMissing) {
  EXPECT_EQ(ErrorOf([] { FindAndRegisterDLL("nolib.tlb"); }),
            RU("FindAndRegisterDLL:Библиотека \"nolib.tlb\" не найдена."));
  ScratchFolder dir;
  dir.Put("lib.tlb", "");
  // An existing library must pass without an exception, which would fail the test by itself.
  FindAndRegisterDLL(FromSysPath(dir.Path()) + "lib.tlb");
}

}  // namespace

namespace {

TEST(FileUtils, NamePartsTakeBothDelimitersAndDrives) {
  struct Case {
    std::string name, dir, path, file, ext, drive;
  };
  // The folder drops its last delimiter except at a drive's root, where "C:\" has to keep it; the
  // path always keeps it. The extension starts at the last dot of the file part, so the dot in
  // in.dir is not taken. For network names the drive is server plus share. In //srv/share the
  // share is also the file part, because the cut is at the last delimiter.
  const Case cases[] = {
      {"C:\\Data\\a.txt", "C:\\Data", "C:\\Data\\", "a.txt", ".txt", "C:"},
      {"C:\\a.txt", "C:\\", "C:\\", "a.txt", ".txt", "C:"},
      {"C:a.txt", "C:", "C:", "a.txt", ".txt", "C:"},
      {"data/in.dir\\readme", "data/in.dir", "data/in.dir\\", "readme", "", ""},
      {"/tmp/x/report.final.txt", "/tmp/x", "/tmp/x/", "report.final.txt", ".txt", ""},
      {"\\\\srv\\share\\dir\\f.dbf", "\\\\srv\\share\\dir", "\\\\srv\\share\\dir\\", "f.dbf", ".dbf",
       "\\\\srv\\share"},
      {"//srv/share", "//srv", "//srv/", "share", "", "//srv/share"},
      {"plain", "", "", "plain", "", ""},
      {"", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractNameDir(c.name), c.dir) << c.name;
    EXPECT_EQ(ExtractNamePath(c.name), c.path) << c.name;
    EXPECT_EQ(ExtractNameFile(c.name), c.file) << c.name;
    EXPECT_EQ(ExtractNameExt(c.name), c.ext) << c.name;
    EXPECT_EQ(ExtractNameDrive(c.name), c.drive) << c.name;
  }
}

TEST(FileUtils, OnlyTheFourWindowStatesAreTaken) {
  for (int s = 0; s <= 3; ++s) EXPECT_EQ(ExecStateOf(s), static_cast<TExecState>(s));
  // The nearest values on both sides of 0..3 must be refused with the number in the message, not
  // forced into the range.
  for (int s : {-1, 4, 7})
    EXPECT_EQ(ErrorOf([s] { ExecStateOf(s); }),
              "FileExecute: InitialState " + std::to_string(s) + " is none of esNormal..esHidden (0..3)");
}

}  // namespace
