/*
 * Runs the two INI classes against real files in a scratch folder and compares both the answers
 * and the exact bytes left on disk. TIniFile puts each write into the file at once, while
 * TMemIniFile reads the file when it is created and keeps changes in memory until UpdateFile.
 * Names are matched without regard to letter case unless that is switched on, and text on disk is
 * Windows-1251 unless a byte order mark says otherwise.
 */
#include "platform/ini_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>

#include "platform/os.h"
#include "platform/string_list.h"
#include "platform/text.h"
#include "scratch_folder.h"

namespace {

// Holds the awkward cases on purpose: spaces around a name and its value, a comment between keys,
// a blank line, a Cyrillic section and a quoted value with outer spaces. The write test expects
// untouched lines back byte for byte, spaces included.
const char kConnection[] =
    "; connection of the shell\r\n"
    "[Connection]\r\n"
    "  Host = server01  \r\n"
    "Port=211\r\n"
    "; the port above is the default\r\n"
    "\r\n"
    "[\xCB\xEE\xE3\xE8\xED]\r\n"  // [Логин] in Windows-1251
    "UserName=\xC8\xE2\xE0\xED\r\n"
    "Quoted=\" padded \"\r\n"
    "WindowsUser=1\r\n";

class IniTest : public ::testing::Test {
 protected:
  // The scratch folder gives a system path, while the INI classes take the platform's own form,
  // hence the conversion.
  std::string FileName(const std::string& name = "conn.ini") const {
    return FromSysPath(FFolder.Path()) + name;
  }
  // The test framework builds a new fixture for each test, so files of one test are not seen by
  // another.
  ScratchFolder FFolder;
};

// Both kinds answer the same reads.
using Factory = std::function<std::unique_ptr<TCustomIniFile>(const std::string&)>;
// Makes each kind through the common base, so one loop can put the same questions to both.
const std::pair<const char*, Factory> kKinds[] = {
    {"TIniFile", [](const std::string& f) { return std::make_unique<TIniFile>(f); }},
    {"TMemIniFile", [](const std::string& f) { return std::make_unique<TMemIniFile>(f); }},
};

TEST_F(IniTest, ReadsIgnoreLetterCaseAndTrim) {
  FFolder.Put("conn.ini", kConnection);
  for (const auto& [kind, make] : kKinds) {
    SCOPED_TRACE(kind);
    auto ini = make(FileName());
    EXPECT_EQ(ini->ReadString("CONNECTION", "host", "?"), "server01");
    EXPECT_EQ(ini->ReadString(RU("лОГИН"), RU("username"), "?"), RU("Иван"));
    EXPECT_EQ(ini->ReadString(" connection ", " PORT ", "?"), "211");
    EXPECT_EQ(ini->ReadString("Connection", "Missing", "dflt"), "dflt");
    EXPECT_EQ(ini->ReadString("Nowhere", "Host", "dflt"), "dflt");
    EXPECT_EQ(ini->ReadInteger("Connection", "Port", 0), 211);
    EXPECT_TRUE(ini->ReadBool(RU("Логин"), "WindowsUser", false));

    TStringList list;
    ini->ReadSections(list);
    EXPECT_EQ(list.CommaText(), "Connection," + RU("Логин"));
    ini->ReadSection("connection", list);
    EXPECT_EQ(list.CommaText(), "Host,Port");  // comments and blank lines are no keys
    ini->ReadSectionValues("CONNECTION", list);
    // Values come back trimmed as Name=value, although the line on disk has spaces around both
    // parts.
    EXPECT_EQ(list.Text(), "Host=server01\r\nPort=211\r\n");
    EXPECT_TRUE(ini->SectionExists(RU("ЛОГИН")));
    EXPECT_FALSE(ini->SectionExists("Login"));
    EXPECT_TRUE(ini->ValueExists("Connection", "HOST"));
    EXPECT_FALSE(ini->ValueExists("Connection", "User"));
  }
  // Only the file-backed kind drops the quotes, as the platform's.
  EXPECT_EQ(TIniFile(FileName()).ReadString(RU("Логин"), "Quoted", ""), " padded ");
  EXPECT_EQ(TMemIniFile(FileName()).ReadString(RU("Логин"), "Quoted", ""), "\" padded \"");
}

TEST_F(IniTest, TypedValues) {
  FFolder.Put("t.ini",
              "[T]\r\nhex=0x1F\r\ndollar=$10\r\nbad=12a\r\nzero=0\r\nyes=yes\r\nneg=-5\r\n"
              "f=1,5\r\nfbad=1.5.6\r\nd=29.02.2024\r\n");
  TMemIniFile ini(FileName("t.ini"));
  EXPECT_EQ(ini.ReadInteger("T", "hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("T", "dollar", 0), 16);
  // "12a" is not read as 12: a text that is not wholly a number gives the default.
  EXPECT_EQ(ini.ReadInteger("T", "bad", 7), 7);
  EXPECT_EQ(ini.ReadInteger("T", "neg", 0), -5);
  EXPECT_FALSE(ini.ReadBool("T", "zero", true));
  // Any number other than zero counts as true; here it is -5.
  EXPECT_TRUE(ini.ReadBool("T", "neg", false));
  EXPECT_TRUE(ini.ReadBool("T", "yes", true));  // no number: the default
  EXPECT_FALSE(ini.ReadBool("T", "yes", false));
  EXPECT_TRUE(ini.ReadBool("T", "missing", true));
  EXPECT_EQ(ini.ReadFloat("T", "f", 0), 1.5);  // the global settings: decimal ','
  EXPECT_EQ(ini.ReadFloat("T", "fbad", -1), -1);
  // Dates are day numbers counted from 30.12.1899, which makes 29.02.2024 day 45351.
  EXPECT_EQ(ini.ReadDate("T", "d", 0), 45351);

  ini.WriteInteger("W", "i", -42);
  ini.WriteBool("W", "b", true);
  ini.WriteFloat("W", "f", 2.25);
  ini.WriteDate("W", "d", 45351);
  TStringList list;
  ini.ReadSectionValues("W", list);
  // The written forms follow the global settings, hence "2,25" and the dotted date, while a
  // Boolean is stored as 1.
  EXPECT_EQ(list.Text(), "i=-42\r\nb=1\r\nf=2,25\r\nd=29.02.2024\r\n");
}

TEST_F(IniTest, FileIsWindows1251WithCrLfAndKeepsComments) {
  FFolder.Put("conn.ini", kConnection);
  TIniFile ini(FileName());
  ini.WriteString("connection", "PORT", "212");          // changes its line in place
  ini.WriteString("Connection", "Proxy", RU("прокси"));  // joins the section's keys
  ini.WriteString("Options", "Log", "Y");                // a new section at the end
  // No UpdateFile is needed before looking at the disk. The changed line takes the caller's
  // spelling of the key, PORT. Proxy goes after the section's last line that is not blank, so the
  // blank line still separates the sections.
  EXPECT_EQ(FFolder.Get("conn.ini"),
            "; connection of the shell\r\n"
            "[Connection]\r\n"
            "  Host = server01  \r\n"
            "PORT=212\r\n"
            "; the port above is the default\r\n"
            "Proxy=\xEF\xF0\xEE\xEA\xF1\xE8\r\n"
            "\r\n"
            "[\xCB\xEE\xE3\xE8\xED]\r\n"
            "UserName=\xC8\xE2\xE0\xED\r\n"
            "Quoted=\" padded \"\r\n"
            "WindowsUser=1\r\n"
            "\r\n"
            "[Options]\r\n"
            "Log=Y\r\n");

  ini.DeleteKey("CONNECTION", "host");
  ini.EraseSection(RU("логин"));
  // Deleting a key removes only its line, so the comment about the port stays. Erasing a section
  // takes its header and keys, and one blank line is left before the next section.
  EXPECT_EQ(FFolder.Get("conn.ini"),
            "; connection of the shell\r\n"
            "[Connection]\r\n"
            "PORT=212\r\n"
            "; the port above is the default\r\n"
            "Proxy=\xEF\xF0\xEE\xEA\xF1\xE8\r\n"
            "\r\n"
            "[Options]\r\n"
            "Log=Y\r\n");
}

TEST_F(IniTest, ReplacingKeepsLinksAndPermissions) {
  FFolder.Put("real.ini", "[S]\r\nk=1\r\n");
  // 0600 is narrower than the usual mode of a new file, so a rewrite that did not carry the
  // permissions over would be noticed below.
  chmod((FFolder.Path() + "real.ini").c_str(), 0600);
  std::filesystem::create_symlink(FFolder.Path() + "real.ini", FFolder.Path() + "link.ini");
  // Writing through the link must change its target. Replacing the file under the link's own name
  // would turn the link into a plain file and leave real.ini with the old value.
  TIniFile(FileName("link.ini")).WriteString("S", "k", "2");
  EXPECT_TRUE(std::filesystem::is_symlink(FFolder.Path() + "link.ini"));
  EXPECT_EQ(FFolder.Get("real.ini"), "[S]\r\nk=2\r\n");
  struct stat st;
  ASSERT_EQ(stat((FFolder.Path() + "real.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the file and its link may remain; a leftover temporary file would make three entries.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder.Path()), {}), 2);
}

TEST_F(IniTest, RoundTripThroughBothKinds) {
  const std::string name = FileName(RU("настройки.ini"));
  {
    TIniFile ini(name);
    ini.WriteString("Connection", "Host", RU("сервер"));
    ini.WriteInteger("Connection", "ConnType", 2);
    // Written at once: another reader sees it before this object is gone.
    EXPECT_EQ(TMemIniFile(name).ReadString("connection", "host", ""), RU("сервер"));
  }
  TMemIniFile mem(name);
  mem.WriteString("Login", "UserName", "admin");
  mem.WriteString("connection", "host", "other");
  mem.DeleteKey("Connection", "ConnType");
  EXPECT_EQ(TIniFile(name).ReadString("Login", "UserName", "none"), "none");  // not yet saved
  mem.UpdateFile();

  TIniFile back(name);
  EXPECT_EQ(back.ReadString("Connection", "Host", ""), "other");
  EXPECT_FALSE(back.ValueExists("Connection", "ConnType"));
  EXPECT_EQ(back.ReadString("LOGIN", "username", ""), "admin");
  // The file name needs converting as well: the Cyrillic name is Windows-1251 in the program but
  // has the system's form on disk. The key now reads "host", as the last write spelled it.
  EXPECT_EQ(FFolder.Get(AnsiToSysPath(RU("настройки.ini"))),
            "[Connection]\r\nhost=other\r\n\r\n[Login]\r\nUserName=admin\r\n");

  // The whole content as lines, and back.
  TStringList lines;
  mem.GetStrings(lines);
  // Two headers, two keys and the blank line between the sections.
  EXPECT_EQ(lines.Count(), 5);
  lines.SetText("[A]\r\nx=1\r\n");
  // SetStrings replaces the whole content, so Login is gone afterwards rather than merged with the
  // new lines.
  mem.SetStrings(lines);
  EXPECT_EQ(mem.ReadString("a", "X", ""), "1");
  EXPECT_FALSE(mem.SectionExists("Login"));
  mem.SetCaseSensitive(true);
  EXPECT_EQ(mem.ReadString("a", "X", "none"), "none");
  EXPECT_EQ(mem.ReadString("A", "x", "none"), "1");
}

// Section names that differ only in letter case are joined when read. Keys are listed in file
// order with repeats, "a,b,a", and a read takes the first match, so a is 1 and not 3.
TEST_F(IniTest, RepeatedSectionsReadAsOne) {
  FFolder.Put("dup.ini", "[S]\r\na=1\r\n[Other]\r\nz=0\r\n[s]\r\nb=2\r\na=3\r\n");
  TMemIniFile ini(FileName("dup.ini"));
  TStringList list;
  ini.ReadSections(list);
  EXPECT_EQ(list.CommaText(), "S,Other");
  ini.ReadSection("S", list);
  EXPECT_EQ(list.CommaText(), "a,b,a");
  EXPECT_EQ(ini.ReadString("S", "a", ""), "1");
  EXPECT_EQ(ini.ReadString("S", "b", ""), "2");
  ini.DeleteKey("S", "a");  // every occurrence, so that no old value shows through
  EXPECT_FALSE(ini.ValueExists("S", "a"));
  // Removes both [S] and [s]; otherwise the second one would still be listed.
  ini.EraseSection("s");
  ini.ReadSections(list);
  EXPECT_EQ(list.CommaText(), "Other");
}

TEST_F(IniTest, RefusesWhatWouldBreakTheFile) {
  TMemIniFile ini(FileName());
  // Each refused text would read back as something else: a line break starts a new line, "=" ends
  // the key early, ";" makes a comment and "]" closes the header too soon.
  EXPECT_THROW(ini.WriteString("S", "k", "a\r\n[Injected]"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S", "k=v", "x"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S", ";k", "x"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S]", "k", "x"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S\nT", "k", "x"), EIniFileException);
  TStringList list;
  ini.ReadSections(list);
  // A refused write must leave no trace, not even an empty section.
  EXPECT_EQ(list.Count(), 0);

  // A folder that does not exist cannot take the file.
  TIniFile nowhere(FileName("missing/x.ini"));
  EXPECT_EQ(nowhere.ReadString("S", "k", "d"), "d");  // a missing file reads as empty
  try {
    nowhere.WriteString("S", "k", "v");
    FAIL() << "no error";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + FileName("missing/x.ini"));
  }
  // Creating the object for a missing file raises nothing; the error comes only when UpdateFile
  // has to write.
  TMemIniFile memNowhere(FileName("missing/x.ini"));
  EXPECT_THROW(memNowhere.UpdateFile(), EIniFileException);
}

TEST_F(IniTest, OtherEncodingsAndBadFiles) {
  FFolder.Put("utf8.ini", "\xEF\xBB\xBF[\xD0\xA1]\r\nk=\xD1\x91\r\n");  // [С] k=ё in UTF-8
  EXPECT_EQ(TIniFile(FileName("utf8.ini")).ReadString(RU("с"), "k", ""), RU("ё"));
  // The length is given because UTF-16 text is full of zero bytes that would otherwise end the
  // string. After the mark, the value 30 04 is U+0430 with its low byte first.
  FFolder.Put("utf16.ini", std::string("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\x30\x04", 18));
  EXPECT_EQ(TMemIniFile(FileName("utf16.ini")).ReadString("S", "k", ""), RU("а"));
  FFolder.Put("emoji.ini", "\xEF\xBB\xBF[S]\r\nk=\xF0\x9F\x98\x80\r\n");
  // The emoji has no Windows-1251 code, so loading raises instead of losing the character
  // silently.
  EXPECT_THROW(TMemIniFile(FileName("emoji.ini")), EIniFileException);

  // Bytes that mean nothing are lines like any other: no crash, no keys.
  FFolder.Put("junk.ini", std::string("\0\x01\xFF[\n=\n[]\n\x80=\x81\n", 14));
  TMemIniFile junk(FileName("junk.ini"));
  // The header "[]" opens a section with an empty name, and the key below it is found there.
  EXPECT_EQ(junk.ReadString("", "\x80", ""), "\x81");

  mkdir((FFolder.Path() + "dir.ini").c_str(), 0777);
  // A folder in place of the file raises an error, unlike a missing file, which reads as empty.
  EXPECT_THROW(TIniFile(FileName("dir.ini")).ReadString("S", "k", ""), EFOpenError);
}

}  // namespace
