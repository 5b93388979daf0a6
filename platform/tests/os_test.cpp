/*
 * Checks the operating system layer: splitting and expanding file names, packed DOS dates, file
 * and folder operations, masked listings, and the process's arguments, environment and clock. Name
 * handling is tested on plain strings, while file tests work in a scratch folder belonging to the
 * fixture. Program strings are in a one-byte code page and system paths are UTF-8, so tests
 * convert between the two wherever a name crosses that border.
 */
#include "platform/os.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <vector>

#include "platform/exceptions.h"
#include "platform/text.h"
#include "scratch_folder.h"

namespace {

// One name with the result expected from each splitting function. Path keeps the trailing slash,
// while Dir drops it unless it is the root or follows another slash.
struct PathCase {
  const char* Name;
  const char* Path;
  const char* Dir;
  const char* FileName;
  const char* Ext;
  const char* WithBak;  // ChangeFileExt(Name, ".bak")
};

TEST(FileNameParts, PlatformResults) {
  // The extension starts at the last dot after the last slash, so "/dir.d/file" has none.
  // ".profile" is extension from end to end, which is why changing it leaves just ".bak".
  const PathCase cases[] = {
      {"/home/user/report.txt", "/home/user/", "/home/user", "report.txt", ".txt",
       "/home/user/report.bak"},
      {"report.tar.gz", "", "", "report.tar.gz", ".gz", "report.tar.bak"},
      {"noext", "", "", "noext", "", "noext.bak"},
      {"/x", "/", "/", "x", "", "/x.bak"},
      {"/dir.d/file", "/dir.d/", "/dir.d", "file", "", "/dir.d/file.bak"},
      {"dir/", "dir/", "dir", "", "", "dir/.bak"},
      {".profile", "", "", ".profile", ".profile", ".bak"},
      {"a//b.c", "a//", "a//", "b.c", ".c", "a//b.bak"},
      {"name.", "", "", "name.", ".", "name.bak"},
      {"", "", "", "", "", ".bak"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ExtractFilePath(c.Name), c.Path);
    EXPECT_EQ(ExtractFileDir(c.Name), c.Dir);
    EXPECT_EQ(ExtractFileName(c.Name), c.FileName);
    EXPECT_EQ(ExtractFileExt(c.Name), c.Ext);
    EXPECT_EQ(ChangeFileExt(c.Name, ".bak"), c.WithBak);
  }
  // Only '/' separates: a backslash is part of the name.
  EXPECT_EQ(ExtractFileName("locale\\en.lng"), "locale\\en.lng");
  EXPECT_EQ(ChangeFileExt(RU("Отчёт.xcf"), ".rep"), RU("Отчёт.rep"));
  // A drive exists only for names that start with two slashes, and it covers the server and the
  // share.
  EXPECT_EQ(ExtractFileDrive("//server/share/dir/f"), "//server/share");
  EXPECT_EQ(ExtractFileDrive("/usr/lib"), "");
}

TEST(FileNameParts, DelimitersAndExpansion) {
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp"), "/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp/"), "/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/tmp/"), "/tmp");
  // The root loses its only character, so callers get an empty string here and not "/".
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "");
  // Positions count from 1: 2 is the slash, and 4 lies past the three characters and gives false.
  EXPECT_TRUE(IsPathDelimiter("a/b", 2));
  EXPECT_FALSE(IsPathDelimiter("a/b", 4));

  const struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"/a/b/../c/./d", "/a/c/d"}, {"/a//b/", "/a/b/"},   {"/../..", "/"},
      {"/a/b/..", "/a"},           {"/a/.", "/a"},        {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandFileName(c.In), c.Out) << c.In;
  // A relative name is joined to the current folder first; then "x/.." cancels out as text,
  // without x having to exist.
  EXPECT_EQ(ExpandFileName("x/../y.txt"), IncludeTrailingPathDelimiter(GetCurrentDir()) + "y.txt");
  EXPECT_EQ(ExpandFileName(""), "");
}

TEST(FileDates, DosPackingRoundTrip) {
  // 2024-02-29 13:45:58 packs and unpacks exactly (seconds are even).
  const int32_t packed = (44 << 25) | (2 << 21) | (29 << 16) | (13 << 11) | (45 << 5) | 29;
  // The fields are years since 1980, month, day, hour, minute and half seconds: 44 gives 2024 and
  // the last 29 gives 58 seconds.
  const TDateTime dt = FileDateToDateTime(packed);
  // The whole part counts days from 30 December 1899, which makes 29 February 2024 day 45351; the
  // fraction is the share of the day gone by.
  EXPECT_DOUBLE_EQ(dt, 45351 + (13 * 3600 + 45 * 60 + 58) / 86400.0);
  EXPECT_EQ(DateTimeToFileDate(dt), packed);
  EXPECT_EQ(DateTimeToFileDate(0), -1);  // 1899 is before DOS dates begin

  // Fields that fit their bits but name no real moment are refused: here 30 February, then month
  // 13, then hour 24.
  EXPECT_THROW(FileDateToDateTime((44 << 25) | (2 << 21) | (30 << 16)), EConvertError);
  EXPECT_THROW(FileDateToDateTime((44 << 25) | (13 << 21) | (1 << 16)), EConvertError);
  EXPECT_THROW(FileDateToDateTime((44 << 25) | (1 << 21) | (1 << 16) | (24 << 11)),
               EConvertError);
}

class FilesTest : public ::testing::Test {
 protected:
  // The result ends in a slash, so the tests can append names to it directly.
  std::string Dir() const { return FromSysPath(FFolder.Path()); }
  // The framework builds a new fixture for each test, so files left by one test are not seen by
  // another.
  ScratchFolder FFolder;
};

TEST_F(FilesTest, CreateRenameDelete) {
  const std::string nested = Dir() + RU("папка/b/c");
  // The three levels are missing at first and are created in one call.
  EXPECT_TRUE(ForceDirectories(nested));
  EXPECT_TRUE(ForceDirectories(nested + "/"));  // already there
  EXPECT_TRUE(DirectoryExists(nested));
  EXPECT_FALSE(FileExists(nested));
  EXPECT_THROW(ForceDirectories(""), EInOutError);

  FFolder.Put("plain", "x");
  EXPECT_FALSE(ForceDirectories(Dir() + "plain/sub"));  // a file is in the way
  // Must be read straight after the failed call, before another system call can overwrite it.
  EXPECT_EQ(errno, ENOTDIR);

  const std::string a = Dir() + RU("файл.txt"), b = Dir() + "b.txt";
  FFolder.Put(AnsiToSysPath(RU("файл.txt")), "data");
  EXPECT_TRUE(FileExists(a));
  FFolder.Put("b.txt", "other");
  EXPECT_FALSE(RenameFile(a, b));  // never replaces, as the platform
  EXPECT_EQ(FFolder.Get("b.txt"), "other");
  EXPECT_TRUE(DeleteFile(b));
  EXPECT_TRUE(RenameFile(a, b));
  EXPECT_EQ(FFolder.Get("b.txt"), "data");
  EXPECT_FALSE(DeleteFile(nested));  // a folder is no file
  EXPECT_FALSE(RemoveDir(Dir() + RU("папка")));  // not empty
  EXPECT_TRUE(RemoveDir(nested));
  // The length 7 keeps the zero byte and the x behind it. Handed over as a C string, the name
  // would silently shrink to "b.txt".
  EXPECT_FALSE(FileExists(std::string("b.txt\0x", 7)));  // a zero byte is no name

  TDateTime age;
  EXPECT_TRUE(FileAge(b, age));
  // Day 45000 falls in March 2023, so this only checks that a fresh file gets a plausible modern
  // date.
  EXPECT_GT(age, 45000.0);
  EXPECT_NE(FileAge(b), -1);
  EXPECT_EQ(FileAge(Dir() + "missing"), -1);
}

TEST_F(FilesTest, CurrentDirAndTempFiles) {
  // The current folder belongs to the whole process, so it is saved here and restored below for
  // the tests that follow.
  const std::string old = GetCurrentDir();
  ASSERT_TRUE(SetCurrentDir(Dir()));
  // The system reports the current folder with symbolic links resolved, so the scratch path is
  // made canonical before comparing.
  EXPECT_EQ(IncludeTrailingPathDelimiter(GetCurrentDir()),
            FromSysPath(std::filesystem::canonical(FFolder.Path()).string() + "/"));
  EXPECT_FALSE(SetCurrentDir(Dir() + "missing"));
  ASSERT_TRUE(SetCurrentDir(old));

  const std::string t1 = GetTempFileName(Dir(), RU("отч")), t2 = GetTempFileName(Dir(), RU("отч"));
  EXPECT_NE(t1, t2);
  EXPECT_TRUE(FileExists(t1));
  EXPECT_EQ(ExtractFilePath(t1), Dir());
  // In the one-byte code page three letters take three bytes, so the prefix can be cut off by
  // length.
  EXPECT_EQ(ExtractFileName(t1).substr(0, 3), RU("отч"));
  EXPECT_EQ(ExtractFileExt(t1), ".tmp");
  EXPECT_THROW(GetTempFileName(Dir() + "missing/", "x"), EOSError);
  EXPECT_EQ(GetTempDir().back(), '/');
}

class FindTest : public FilesTest {
 protected:
  // The names differ in letter case, alphabet, extension and hidden dot, and the folder "sub.txt"
  // matches a file mask, so only its attribute can keep it out of a listing.
  void SetUp() override {
    FFolder.Put("a.txt", "12345");
    FFolder.Put("B.TXT", "");
    FFolder.Put("c.dat", "1");
    FFolder.Put("noext", "1");
    FFolder.Put(".hidden", "1");
    FFolder.Put(AnsiToSysPath(RU("Отчёт.txt")), "12");
    mkdir((FFolder.Path() + "sub.txt").c_str(), 0777);
  }

  std::vector<std::string> Names(const std::string& mask, int attr) {
    std::vector<std::string> names;
    TSearchRec f;
    // A zero result means an entry was found. A first search that fails skips the loop, and
    // FindClose still runs after it.
    for (int rc = FindFirst(Dir() + mask, attr, f); rc == 0; rc = FindNext(f))
      names.push_back(f.Name);
    FindClose(f);
    return names;
  }
};

TEST_F(FindTest, MasksAndAttributes) {
  using V = std::vector<std::string>;
  // Letter case ignored, Cyrillic too; sorted without regard to case.
  EXPECT_EQ(Names("*.txt", 0), (V{"a.txt", "B.TXT", RU("Отчёт.txt")}));
  EXPECT_EQ(Names(RU("оТЧЁТ.*"), 0), (V{RU("Отчёт.txt")}));
  // The question mark stands for exactly one character, so longer names before the dot drop out.
  EXPECT_EQ(Names("?.*", 0), (V{"a.txt", "B.TXT", "c.dat"}));
  // A mask ending in a dot picks names without an extension, whereas "*.*" below matches those as
  // well.
  EXPECT_EQ(Names("*.", 0), (V{"noext"}));
  // Folders and hidden files only when asked for; "." and ".." come with folders.
  EXPECT_EQ(Names("*.*", 0), (V{"a.txt", "B.TXT", "c.dat", "noext", RU("Отчёт.txt")}));
  // Attributes add to the listing and do not narrow it: ordinary files still come along with the
  // folder.
  EXPECT_EQ(Names("*.txt", faDirectory), (V{"a.txt", "B.TXT", "sub.txt", RU("Отчёт.txt")}));
  EXPECT_EQ(Names("*", faAnyFile),
            (V{".", "..", ".hidden", "a.txt", "B.TXT", "c.dat", "noext", "sub.txt",
               RU("Отчёт.txt")}));

  TSearchRec f;
  ASSERT_EQ(FindFirst(Dir() + "a.txt", faAnyFile, f), 0);
  EXPECT_EQ(f.Size, 5);
  EXPECT_EQ(f.Attr & (faDirectory | faHidden), 0);
  // Packed time counts in steps of two seconds, so it may differ from the exact stamp by that
  // much, expressed here as a part of a day.
  EXPECT_NEAR(FileDateToDateTime(f.Time), f.TimeStamp, 2.0 / 86400);
  EXPECT_EQ(FindNext(f), ENOENT);
  EXPECT_EQ(FindNext(f), ENOENT);  // stays at the end
  ASSERT_EQ(FindFirst(Dir() + "sub.txt", faDirectory, f), 0);
  EXPECT_EQ(f.Attr & faDirectory, faDirectory);
  FindClose(f);

  EXPECT_EQ(FindFirst(Dir() + "*.none", faAnyFile, f), ENOENT);
  EXPECT_EQ(FindFirst(Dir() + "missing/*", faAnyFile, f), ENOENT);
  // The error tells a missing folder, ENOENT, from a file used as a folder, ENOTDIR.
  EXPECT_EQ(FindFirst(Dir() + "a.txt/*", faAnyFile, f), ENOTDIR);
}

// A listing reads outside text: a name Windows-1251 cannot hold comes with
// "?" for each character it lacks, and the rest of the folder still lists.
TEST_F(FindTest, NamesOutsideTheCodePageListWithQuestionMarks) {
  FFolder.Put("\xF0\x9F\x98\x80.txt", "");      // an emoji
  FFolder.Put("\xE6\x97\xA5\xD0\xB4.txt", "");  // a Chinese character and a Cyrillic one
  FFolder.Put("bad\xFF.txt", "");                 // not even UTF-8
  using V = std::vector<std::string>;
  // One question mark replaces one character, not one byte: the four bytes of the emoji become a
  // single mark, and the stray byte gets one of its own.
  EXPECT_EQ(Names("*.txt", 0), (V{"?.txt", RU("?д.txt"), "a.txt", "B.TXT", "bad?.txt", RU("Отчёт.txt")}));
  TSearchRec f;
  // The mask also fits "a.txt", but the replaced name sorts before it and so comes first.
  ASSERT_EQ(FindFirst(Dir() + "?.txt", 0, f), 0);
  // Tells the caller that the listed name is not the real one, since a character had to be
  // replaced.
  EXPECT_FALSE(f.NameHeld);
  ASSERT_EQ(FindFirst(Dir() + "a.txt", 0, f), 0);
  EXPECT_TRUE(f.NameHeld);
  FindClose(f);
  // Opening is still refused.
  EXPECT_THROW(FromSysPath("/tmp/\xFF"), EConvertError);
}

TEST(Process, ArgumentsEnvironmentAndClock) {
  const char* argv[] = {"ridovar", "-host", "-\xD0\xB1\xD0\xB0\xD0\xB7\xD0\xB0", "-\xE2\x82\xAC\xF0\x9F\x98\x80"};
  // The count of 4 includes the program name, which ParamCount leaves out; it is reached as
  // parameter 0.
  SetProgramArguments(4, argv);
  EXPECT_EQ(ParamCount(), 3);
  EXPECT_EQ(ParamStr(1), "-host");
  EXPECT_EQ(ParamStr(2), RU("-база"));
  EXPECT_EQ(ParamStr(3), RU("-€?"));  // what the code page lacks becomes '?'
  EXPECT_EQ(ParamStr(4), "");
  EXPECT_EQ(ParamStr(-1), "");
  EXPECT_FALSE(ParamStr(0).empty());
  // The program name was given without a folder, yet parameter 0 must come back as an absolute
  // path.
  EXPECT_EQ(ParamStr(0)[0], '/');

  setenv("ZARVO_OS_TEST", "\xD0\xB4\xD0\xB0", 1);
  EXPECT_EQ(GetEnvironmentVariable("ZARVO_OS_TEST"), RU("да"));
  unsetenv("ZARVO_OS_TEST");
  EXPECT_EQ(GetEnvironmentVariable("ZARVO_OS_TEST"), "");
  // An equals sign ends a variable's name in the environment, so no variable can be called this
  // and the answer is empty.
  EXPECT_EQ(GetEnvironmentVariable("A=B"), "");

  const UInt64 t0 = GetTickCount64();
  Sleep(2);
  Sleep(-1);  // returns at once instead of waiting for ever
  EXPECT_GE(GetTickCount64(), t0 + 2);
  EXPECT_FALSE(GetComputerName().empty());
  EXPECT_FALSE(GetUserName().empty());
}

}  // namespace
