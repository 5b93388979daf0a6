// The dBase table: a file written through the dataset equals, byte for
// byte, one written by hand from the layout; it reads back; bad files are
// refused with a clear error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/date_time.h"
#include "platform/db/dbase_format.h"
#include "platform/db/dbase_table.h"
#include "platform/db/field_kinds.h"
#include "platform/text.h"

namespace {

// One level 3 field descriptor of 32 bytes: 11 for the zero-padded name, 1 for the type, 4 zeros,
// 1 each for length and decimals, 14 zeros. The name must not exceed 11 characters, or the
// unsigned subtraction wraps; 10 leave room for its closing zero.
std::string Descriptor(const std::string& name, char type, int len, int dec) {
  std::string d = name + std::string(11 - name.size(), '\0');
  d += type;
  d += std::string(4, '\0');
  d += char(len);
  d += char(dec);
  d += std::string(14, '\0');
  return d;
}

// NAME C8, QTY N4, PRICE N7.2, RATE F5.1, OK L, DAY D, NOTE M; three
// records, the second deleted; stamped 19.12.2026.
std::string GoldenDbf() {
  std::string h;
  h += '\x83';
  // The year is counted from 1900, so 126 stands for 2026; month and day follow as plain bytes.
  h += char(126);
  h += char(12);
  h += char(19);
  // Numbers in the header have their low byte first. The explicit length is needed because a plain
  // literal would end at its first zero byte.
  h += std::string("\x03\x00\x00\x00", 4);
  h += std::string("\x01\x01", 2);  // 32 + 7 * 32 + 1 = 257
  h += std::string("\x2C\x00", 2);  // 1 + 8 + 4 + 7 + 5 + 1 + 8 + 10 = 44
  h += std::string(17, '\0');
  h += '\xC9';
  h += std::string(2, '\0');
  h += Descriptor("NAME", 'C', 8, 0) + Descriptor("QTY", 'N', 4, 0) + Descriptor("PRICE", 'N', 7, 2) +
       Descriptor("RATE", 'F', 5, 1) + Descriptor("OK", 'L', 1, 0) + Descriptor("DAY", 'D', 8, 0) +
       Descriptor("NOTE", 'M', 10, 0);
  h += '\x0D';
  // Each record starts with a blank, or with an asterisk if deleted. Text is padded on the right
  // and numbers on the left; the memo column holds the number of a block in the memo file. The
  // fields start at bytes 1, 9, 13, 20, 25, 26 and 34, which the damaged-file cases below rely on.
  h += " " + RU("Иван") + "    " + "  12" + "  34.50" + "  1.5" + "T" + "20261219" + "         1";
  h += std::string("*") + "Old     " + "   1" + "   0.00" + "  0.0" + "F" + "20200101" + "          ";
  // A Null number, date or memo is a column of blanks.
  h += " " + RU("Ёжик") + "    " + "  -3" + "       " + "  0.5" + "F" + "        " + "          ";
  h += '\x1A';
  return h;
}

// The memo file has 512-byte blocks. Block 0 is the header and starts with the next free block,
// here 2 because the one memo fills block 1. A level 3 memo carries no length: its text runs up to
// two 0x1A bytes, and the rest of the block is zeros.
std::string GoldenDbt() {
  std::string m(512, '\0');
  m[0] = 2;
  std::string block = RU("Заметка") + "\r\n" + RU("вторая") + "\x1A\x1A";
  block.resize(512, '\0');
  return m + block;
}

// One level 7 field descriptor of 48 bytes: 32 for the name, 1 each for type and length, 6 zeros,
// 4 for the next autoincrement value with its low byte first, and 4 zeros.
std::string Descriptor7(const std::string& name, char type, int len, uint32_t nextAutoInc = 0) {
  std::string d = name + std::string(32 - name.size(), '\0');
  d += type;
  d += char(len);
  d += std::string(6, '\0');  // decimals and reserved
  for (int i = 0; i < 4; ++i) d += char((nextAutoInc >> (8 * i)) & 0xFF);
  d += std::string(4, '\0');
  return d;
}

// Builds binary text from numbers, so zero bytes need no separate length and values above 127 no
// casts.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += char(c);
  return s;
}

// Level 7: ID +, N I, AMT O, AT @, PIC B, NOTE M, NAME C6; three records
// (autoincrement given, taken and given again; negatives; Nulls), stamped
// 19.12.2026.
std::string GoldenDbf7() {
  // The record length 0x33 is 51: the deletion flag, then 4 + 4 + 8 + 8 + 10 + 10 + 6 bytes of
  // fields.
  std::string h = Bytes({0x8C, 126, 12, 19, 3, 0, 0, 0, 0x95, 0x01, 0x33, 0x00});  // 68 + 7 * 48 + 1 = 405
  h += std::string(17, '\0');
  h += '\xC9';
  h += std::string(38, '\0');
  // The ID counter is 9, one past the 8 that the last record takes.
  h += Descriptor7("ID", '+', 4, 9) + Descriptor7("N", 'I', 4) + Descriptor7("AMT", 'O', 8) +
       Descriptor7("AT", '@', 8) + Descriptor7("PIC", 'B', 10) + Descriptor7("NOTE", 'M', 10) +
       Descriptor7("NAME", 'C', 6);
  h += '\x0D';
  // Integers are stored high byte first with the sign bit flipped, so 1 becomes 80 00 00 01. A
  // positive double has its sign bit set: 1.5 is 3F F8 and becomes BF F8. The timestamp is a pair
  // of integers without the flip: 0x258ED2 = 2461394 is the Julian day of 19.12.2026, and
  // 0x03DCC5FA = 64800250 is the milliseconds from midnight to 18:00:00.250. The two memo columns
  // point to blocks 1 and 2.
  h += " " + Bytes({0x80, 0, 0, 1}) + Bytes({0x80, 0, 0, 5}) + Bytes({0xBF, 0xF8, 0, 0, 0, 0, 0, 0}) +
       Bytes({0x00, 0x25, 0x8E, 0xD2, 0x03, 0xDC, 0xC5, 0xFA}) + "         1" + "         2" + RU("Ива") + "   ";
  // The integer -1 becomes 7F FF FF FF. A negative double has all its bits inverted: -2.25 is C0
  // 02 and zeros, and becomes 3F FD and FF bytes. Stored this way, values sort correctly when
  // compared as bytes. Null is zero bytes in the binary columns and blanks in the memo and text
  // ones.
  h += " " + Bytes({0x80, 0, 0, 7}) + Bytes({0x7F, 0xFF, 0xFF, 0xFF}) +
       Bytes({0x3F, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) + std::string(8, '\0') + std::string(20, ' ') +
       std::string(6, ' ');
  // The 20 zero bytes are three Nulls in a row: N of 4 bytes, AMT of 8 and AT of 8.
  h += " " + Bytes({0x80, 0, 0, 8}) + std::string(20, '\0') + std::string(20, ' ') + "x     ";
  h += '\x1A';
  return h;
}

std::string GoldenDbt7() {
  std::string m(512, '\0');
  // Blocks 1 and 2 are taken, so 3 is the next free one.
  m[0] = 3;
  m[21] = 2;  // the block size, 512
  // A level 7 memo starts with an 8-byte head whose last four bytes give the length, head
  // included: 8 + 4 = 12 here and 8 + 2 = 10 for the note. With the length known, the data may
  // contain 0x1A 0x1A, which would end a level 3 memo.
  std::string pic = Bytes({0xFF, 0xFF, 0x08, 0x00, 12, 0, 0, 0, 0x00, 0x1A, 0x1A, 0xFF});
  pic.resize(512, '\0');
  std::string note = Bytes({0xFF, 0xFF, 0x08, 0x00, 10, 0, 0, 0}) + "hi";
  note.resize(512, '\0');
  return m + pic + note;
}

std::string Slurp(const std::filesystem::path& p) {
  // Binary mode keeps the line ends as they are. In the next line, the extra parentheses stop the
  // compiler from reading the declaration as a function.
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Spit(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

// Gives each test a folder of its own. The process id and test name in it keep parallel runs
// apart, and TearDown removes it even after a failed check.
class DbfTable : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("dbf_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Path(const std::string& name) { return (dir / name).string(); }
  std::filesystem::path dir;
};

TEST_F(DbfTable, WritesTheLayoutByteForByteAndReadsItBack) {
  TDbf t(nullptr);
  t.SetFileName(Path("golden.dbf"));
  // The clock is fixed because the header stores the day of writing. The added 0.75 of a day must
  // leave no trace in it.
  t.SetClock([] { return EncodeDate(2026, 12, 19) + 0.75; });
  t.AddDbfField("NAME", 'C', 8);
  t.AddDbfField("QTY", 'N', 4, 0);
  t.AddDbfField("PRICE", 'N', 7, 2);
  t.AddDbfField("RATE", 'F', 5, 1);
  t.AddDbfField("OK", 'L');
  t.AddDbfField("DAY", 'D');
  t.AddDbfField("NOTE", 'M');
  t.CreateTable();
  t.Open();
  t.AppendRecord({RU("Иван"), 12, 34.5, 1.5, true, VarFromDateTime(EncodeDate(2026, 12, 19)),
                  RU("Заметка") + "\r\n" + RU("вторая")});
  t.AppendRecord({"Old", 1, 0.0, 0.0, false, VarFromDateTime(EncodeDate(2020, 1, 1)), Null()});
  t.AppendRecord({RU("Ёжик"), -3, Null(), 0.5, false, Null(), Null()});
  t.First();
  t.Next();
  // The second record is deleted in the dataset, yet the file must keep it, marked with an
  // asterisk and counted in the header's 3.
  t.Delete();
  t.Close();
  EXPECT_EQ(Slurp(dir / "golden.dbf"), GoldenDbf());
  EXPECT_EQ(Slurp(dir / "golden.dbt"), GoldenDbt());

  t.Open();
  ASSERT_EQ(t.RecordCount(), 2);  // the deleted record is not read
  EXPECT_EQ(t.FieldByName("QTY")->DataType(), ftInteger);
  EXPECT_EQ(t.FieldByName("PRICE")->DataType(), ftFloat);
  EXPECT_EQ(t.FieldByName("NOTE")->DataType(), ftMemo);
  t.First();
  EXPECT_EQ(t.FieldByName("NAME")->AsString(), RU("Иван"));
  EXPECT_EQ(t.FieldByName("QTY")->AsInteger(), 12);
  EXPECT_DOUBLE_EQ(t.FieldByName("PRICE")->AsFloat(), 34.5);
  EXPECT_TRUE(t.FieldByName("OK")->AsBoolean());
  EXPECT_EQ(t.FieldByName("DAY")->AsDateTime(), EncodeDate(2026, 12, 19));
  EXPECT_EQ(t.FieldByName("NOTE")->AsString(), RU("Заметка") + "\r\n" + RU("вторая"));
  t.Next();
  EXPECT_EQ(t.FieldByName("NAME")->AsString(), RU("Ёжик"));
  EXPECT_TRUE(t.FieldByName("PRICE")->IsNull());
  EXPECT_TRUE(t.FieldByName("DAY")->IsNull());
  EXPECT_TRUE(t.FieldByName("NOTE")->IsNull());
  t.Close();
  // Opened and closed without a change, the file stays as it was.
  EXPECT_EQ(Slurp(dir / "golden.dbf"), GoldenDbf());
}

TEST_F(DbfTable, EditingKeepsDeletedRecordsInPlace) {
  Spit(dir / "t.dbf", GoldenDbf());
  Spit(dir / "t.dbt", GoldenDbt());
  TDbf t(nullptr);
  t.SetFileName(Path("t.dbf"));
  // Set to the same day as the golden file's stamp, so that writing the table again cannot change
  // the header date.
  t.SetClock([] { return EncodeDate(2026, 12, 19); });
  t.Open();
  // The last visible record is the third in the file, since the deleted one is skipped. The edit
  // must reach that record and carry the deleted one along unchanged.
  t.Last();
  t.Edit();
  t.FieldByName("QTY")->SetAsInteger(-3);  // the same value: the bytes stay
  t.Post();
  t.Close();
  EXPECT_EQ(Slurp(dir / "t.dbf"), GoldenDbf());
}

// The script-facing settings: the file as a folder and a name, a read-only
// table, and the open modes that create a missing table (and drop it again).
TEST_F(DbfTable, FolderNameAndOpenModes) {
  TDbf t(nullptr);
  t.SetFilePath(dir.string());
  // A name without an extension gets .dbf, while one that has an extension keeps it.
  t.SetTableName("auto");
  EXPECT_EQ(t.FileName(), Path("auto.dbf"));
  t.SetTableName("auto.tab");
  EXPECT_EQ(t.FileName(), Path("auto.tab"));
  t.SetFileName(Path("auto.dbf"));
  EXPECT_EQ(t.FilePath(), dir.string() + "/");
  EXPECT_EQ(t.TableName(), "auto.dbf");
  t.AddDbfField("NAME", 'C', 10);
  EXPECT_THROW(t.Open(), EFOpenError);  // omNormal: a missing file raises
  t.SetOpenMode(omAutoCreate);
  t.Open();
  EXPECT_EQ(t.FieldCount(), 1);
  EXPECT_THROW(t.SetTableName("other"), EDatabaseError);  // not while open
  t.Append();
  t.FieldByName("NAME")->SetAsString("x");
  t.Post();
  t.Close();
  EXPECT_TRUE(std::filesystem::exists(dir / "auto.dbf"));
  t.SetReadOnly(true);
  // The mode is still the creating one, but the table now exists, so it must be opened with its
  // record and not made anew.
  t.Open();
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_THROW(t.Edit(), EDatabaseError);
  t.Close();
  t.SetReadOnly(false);

  TDbf temp(nullptr);
  temp.SetFileName(Path("temp.dbf"));
  temp.SetOpenMode(omTemporary);
  temp.AddDbfField("N", 'N', 5);
  temp.Open();
  EXPECT_TRUE(std::filesystem::exists(dir / "temp.dbf"));
  temp.Close();
  EXPECT_FALSE(std::filesystem::exists(dir / "temp.dbf"));
}

TEST_F(DbfTable, WritesLevelSevenForTheBinaryLettersAndReadsItBack) {
  TDbf t(nullptr);
  t.SetFileName(Path("seven.dbf"));
  t.SetClock([] { return EncodeDate(2026, 12, 19); });
  // M exists in both levels, so a memo field alone does not raise a table to level 7; the other
  // letters do.
  for (char letter : std::string("+IO@BM")) EXPECT_EQ(dbase::LevelOf(letter) == 7, letter != 'M') << letter;
  t.AddDbfField("ID", '+');
  t.AddDbfField("N", 'I');
  t.AddDbfField("AMT", 'O');
  t.AddDbfField("AT", '@');
  t.AddDbfField("PIC", 'B');
  t.AddDbfField("NOTE", 'M');
  t.AddDbfField("NAME", 'C', 6);
  t.CreateTable();
  t.Open();
  const TDateTime at = EncodeDate(2026, 12, 19) + EncodeTime(18, 0, 0, 250);
  // Holds a zero byte and the two bytes that end a level 3 memo, so it comes back whole only if
  // the stored length is used.
  const std::string pic = Bytes({0x00, 0x1A, 0x1A, 0xFF});
  t.AppendRecord({Null(), 5, 1.5, VarFromDateTime(at), pic, "hi", RU("Ива")});
  EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 1) << "taken when posted";
  // An ID given by the caller is kept and moves the counter past it: after 7 the next one taken is
  // 8, not 2.
  t.AppendRecord({7, -1, -2.25, Null(), Null(), Null(), Null()});
  t.AppendRecord({Null(), Null(), Null(), Null(), Null(), Null(), "x"});
  EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 8) << "after the largest";
  t.Close();
  EXPECT_EQ(Slurp(dir / "seven.dbf"), GoldenDbf7());
  EXPECT_EQ(Slurp(dir / "seven.dbt"), GoldenDbt7());

  t.Open();
  const std::pair<const char*, TFieldType> kinds[] = {{"ID", ftAutoInc}, {"N", ftInteger}, {"AMT", ftFloat},
                                                     {"AT", ftDateTime}, {"PIC", ftBlob},    {"NOTE", ftMemo},
                                                     {"NAME", ftString}};
  for (const auto& [name, kind] : kinds) EXPECT_EQ(t.FieldByName(name)->DataType(), kind) << name;
  ASSERT_EQ(t.RecordCount(), 3);
  t.First();
  EXPECT_EQ(t.FieldByName("N")->AsInteger(), 5);
  EXPECT_DOUBLE_EQ(t.FieldByName("AMT")->AsFloat(), 1.5);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", t.FieldByName("AT")->AsDateTime()), "2026-12-19 18:00:00.250");
  EXPECT_EQ(t.FieldByName("PIC")->AsString(), pic);
  EXPECT_EQ(t.FieldByName("NOTE")->AsString(), "hi");
  t.Next();
  EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 7);
  EXPECT_EQ(t.FieldByName("N")->AsInteger(), -1);
  EXPECT_DOUBLE_EQ(t.FieldByName("AMT")->AsFloat(), -2.25);
  for (const char* name : {"AT", "PIC", "NOTE", "NAME"}) EXPECT_TRUE(t.FieldByName(name)->IsNull()) << name;
  t.Next();
  EXPECT_TRUE(t.FieldByName("N")->IsNull()) << "zero bytes";
  EXPECT_TRUE(t.FieldByName("AMT")->IsNull());
  t.Append();  // the counter came back from the file
  t.FieldByName("NAME")->SetAsString("y");
  t.Post();
  EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 9);
  t.Close();
}

TEST_F(DbfTable, ALevelSevenTableStaysInItsLevel) {
  dbase::Table seven;
  seven.Level = 7;
  // A C field does not need level 7, so the level must come from the table itself. The name of 22
  // characters fits the 32-byte name there, but not the 11 bytes of level 3.
  seven.Fields.push_back({"LONGER_NAME_OF_A_FIELD", 'C', 3, 0});
  std::string memo;
  const std::string bytes = dbase::Write(seven, EncodeDate(2026, 12, 19), memo);
  EXPECT_EQ(uint8_t(bytes[0]), dbase::kVersion7);
  const dbase::Table back = dbase::Read(bytes, nullptr);
  EXPECT_EQ(back.Level, 7);
  EXPECT_EQ(back.Fields[0].Name, "LONGER_NAME_OF_A_FIELD");
  seven.Level = 3;
  EXPECT_THROW(dbase::Write(seven, EncodeDate(2026, 12, 19), memo), EDatabaseError) << "a name of 22 in level 3";
}

TEST_F(DbfTable, RefusesWhatItsFieldsCannotHold) {
  TDbf t(nullptr);
  EXPECT_THROW(t.AddDbfField("X", 'Q'), EDatabaseError);
  // 32 characters would fill the whole name and leave no byte for its closing zero, so 31 is the
  // longest possible.
  EXPECT_THROW(t.AddDbfField("THIRTYTWO_CHARACTERS_IN_ITS_NAME", 'I'), EDatabaseError);
  EXPECT_THROW(t.AddDbfField("X", 'C', 255), EDatabaseError);
  EXPECT_THROW(t.AddDbfField("X", 'N', 21), EDatabaseError);
  EXPECT_THROW(t.AddDbfField("ELEVENCHARS", 'C', 5), EDatabaseError) << "not in level 3";

  // Values the writer is handed that their field cannot hold: nothing cut
  // or wrapped is written.
  struct Case {
    // The smallest 32-bit integer is refused although it fits: with its sign bit flipped it would
    // be four zero bytes, which read back as Null. The date of 4000000 days is some 10950 years
    // on, past the four year digits that a D field has room for.
    const char* What;
    char Type;
    int Length, Decimals;
    Variant Value;
  } cases[] = {
      {"too many digits", 'N', 3, 0, Variant(12345)},
      {"below 32 bits", 'I', 4, 0, Variant(int64_t(INT32_MIN))},
      {"above 32 bits", 'I', 4, 0, Variant(int64_t(INT32_MAX) + 1)},
      {"a fraction", 'I', 4, 0, Variant(2.5)},
      {"not finite", 'O', 8, 0, Variant(std::numeric_limits<double>::infinity())},
      {"no year", '@', 8, 0, VarFromDateTime(-700000)},
      {"no date", 'D', 8, 0, VarFromDateTime(4000000)},
      {"memo end mark in level 3", 'M', 10, 0, Variant(std::string("a\x1A\x1A"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    dbase::Table one;
    one.Fields.push_back({"V", c.Type, c.Length, c.Decimals});
    one.Records.push_back({false, {c.Value}});
    std::string memo;
    EXPECT_THROW(dbase::Write(one, EncodeDate(2026, 12, 19), memo), EDatabaseError);
  }
}

TEST_F(DbfTable, RefusesTruncatedAndInconsistentFiles) {
  const std::string good = GoldenDbf(), memo = GoldenDbt();
  // Every cut of the table file short of its records is refused.
  for (size_t n = 0; n < good.size() - 1; n += (n < 300 ? 1 : 7)) {
    const std::string cut = good.substr(0, n);
    EXPECT_THROW(dbase::Read(cut, &memo), EDatabaseError) << n;
  }
  // Overwrites bytes without changing the file's length, so each case breaks one thing and every
  // other offset still holds.
  const auto with = [&](size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  // Offsets count from the layout above: the header takes 32 bytes, each descriptor 32, the end
  // mark sits at 256 and the first record starts at 257. So 32 + 2 * 32 + 17 is the decimals byte
  // of PRICE, where 7 decimals cannot fit a width of 7, and 257 + 26 is DAY, where 20261340 names
  // month 13.
  struct Case {
    const char* what;
    std::string dbf, dbt;
    bool hasMemo;
  } cases[] = {
      {"version", with(0, "\x30"), memo, true},
      {"count", with(4, std::string("\xFF\xFF\xFF\x7F", 4)), memo, true},
      {"header length", with(8, std::string("\xFF\x7F", 2)), memo, true},
      {"record length", with(10, std::string("\x2D\x00", 2)), memo, true},
      {"no end mark", with(256, "\x20"), memo, true},
      {"field length", with(32 + 16, std::string("\x00", 1)), memo, true},
      {"decimals", with(32 + 2 * 32 + 17, "\x07"), memo, true},
      {"memo without memo file", with(0, "\x03"), memo, true},
      {"deletion flag", with(257, "#"), memo, true},
      {"number", with(257 + 9, "1x"), memo, true},
      {"date", with(257 + 26, "20261340"), memo, true},
      {"date with a sign", with(257 + 26, "+2026121"), memo, true},
      {"date with blanks", with(257 + 26, "2026 1 1"), memo, true},
      {"memo block beyond 32 bits", with(257 + 34, "4294967296"), memo, true},
      {"memo block negative", with(257 + 34, "        -1"), memo, true},
      {"memo block with a blank", with(257 + 34, "       1 2"), memo, true},
      {"memo block outside", with(257 + 34, "      9999"), memo, true},
      {"memo block zero", with(257 + 34, "         0"), memo, true},
      {"memo without end", good, memo.substr(0, 512) + std::string(512, 'x'), true},
      {"memo file missing", good, "", false},
      {"memo header short", good, memo.substr(0, 100), true},
      {"level 7 letter in level 3", with(32 + 32 + 11, "I"), memo, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(dbase::Read(c.dbf, c.hasMemo ? &c.dbt : nullptr), EDatabaseError);
  }
  // The undamaged file must still be accepted, or the refusals above would prove nothing. Two
  // records come back because the deleted one is skipped.
  EXPECT_EQ(dbase::Read(good, &memo).Records.size(), 2u);

  const std::string good7 = GoldenDbf7(), memo7 = GoldenDbt7();
  for (size_t n = 0; n < good7.size() - 1; n += (n < 420 ? 1 : 7))
    EXPECT_THROW(dbase::Read(good7.substr(0, n), &memo7), EDatabaseError) << n;
  const auto with7 = [](const std::string& base, size_t at, std::string bytes) {
    std::string s = base;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  // rec1 lies just past the first record's deletion flag. AT starts 16 bytes further on, after ID,
  // N and AMT with 4 + 4 + 8 bytes.
  const size_t rec1 = 405 + 1, at1 = rec1 + 16;
  // The bytes 05 26 5C 00 are 86400000, a full day of milliseconds, one more than a time of day
  // can reach. FF F0 with its sign bit taken off is 7F F0, infinity. Offset 516 is the length in
  // the head of memo block 1, and a length of 4 is less than the 8 bytes of the head itself.
  Case cases7[] = {
      {"name without its end", with7(good7, 68, std::string(32, 'A')), memo7, true},
      {"binary length", with7(good7, 68 + 48 + 33, "\x05"), memo7, true},
      {"time past midnight", with7(good7, at1 + 4, Bytes({0x05, 0x26, 0x5C, 0x00})), memo7, true},
      {"day zero", with7(good7, at1, Bytes({0x00, 0x00, 0x00, 0x01})), memo7, true},
      {"float not finite", with7(good7, rec1 + 8, Bytes({0xFF, 0xF0, 0, 0, 0, 0, 0, 0})), memo7, true},
      {"memo length past the file", good7, with7(memo7, 516, Bytes({0xFF, 0xFF, 0, 0})), true},
      {"memo length below its head", good7, with7(memo7, 516, Bytes({4, 0, 0, 0})), true},
      {"memo without memo file", with7(good7, 0, "\x04"), memo7, true},
  };
  for (const Case& c : cases7) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(dbase::Read(c.dbf, c.hasMemo ? &c.dbt : nullptr), EDatabaseError);
  }
  EXPECT_EQ(dbase::Read(good7, &memo7).Records.size(), 3u);
}

}  // namespace
