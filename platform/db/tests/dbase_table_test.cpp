// The dBase table: a file written through the dataset equals, byte for
// byte, one written by hand from the layout; it reads back; bad files are
// refused with a clear error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/date_time.h"
#include "platform/db/dbase_format.h"
#include "platform/db/dbase_table.h"
#include "platform/db/field_kinds.h"
#include "platform/text.h"

namespace {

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
  h += char(126);
  h += char(12);
  h += char(19);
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
  h += " " + RU("Иван") + "    " + "  12" + "  34.50" + "  1.5" + "T" + "20261219" + "         1";
  h += std::string("*") + "Old     " + "   1" + "   0.00" + "  0.0" + "F" + "20200101" + "          ";
  h += " " + RU("Ёжик") + "    " + "  -3" + "       " + "  0.5" + "F" + "        " + "          ";
  h += '\x1A';
  return h;
}

std::string GoldenDbt() {
  std::string m(512, '\0');
  m[0] = 2;
  std::string block = RU("Заметка") + "\r\n" + RU("вторая") + "\x1A\x1A";
  block.resize(512, '\0');
  return m + block;
}

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Spit(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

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
  t.SetClock([] { return EncodeDate(2026, 12, 19); });
  t.Open();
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

TEST_F(DbfTable, RefusesWhatDBaseThreeCannotHold) {
  TDbf t(nullptr);
  for (char letter : std::string("+@BGIO")) {
    try {
      t.AddDbfField("X", letter);
      ADD_FAILURE() << letter;
    } catch (const EDatabaseError& e) {
      EXPECT_NE(e.Message().find(std::string("\"") + letter + "\""), std::string::npos) << e.Message();
    }
  }
  EXPECT_THROW(t.AddDbfField("ELEVENCHARS", 'C', 5), EDatabaseError);
  EXPECT_THROW(t.AddDbfField("X", 'C', 255), EDatabaseError);
  EXPECT_THROW(t.AddDbfField("X", 'N', 21), EDatabaseError);

  t.SetFileName(Path("v.dbf"));
  t.AddDbfField("V", 'N', 3, 0);
  t.CreateTable();
  t.Open();
  t.Append();
  t.FieldByName("V")->SetAsInteger(12345);
  t.Post();
  EXPECT_THROW(t.Close(), EDatabaseError);  // does not fit: no cut number is written
}

TEST_F(DbfTable, RefusesTruncatedAndInconsistentFiles) {
  const std::string good = GoldenDbf(), memo = GoldenDbt();
  // Every cut of the table file short of its records is refused.
  for (size_t n = 0; n < good.size() - 1; n += (n < 300 ? 1 : 7)) {
    const std::string cut = good.substr(0, n);
    EXPECT_THROW(dbase::Read(cut, &memo), EDatabaseError) << n;
  }
  const auto with = [&](size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(dbase::Read(c.dbf, c.hasMemo ? &c.dbt : nullptr), EDatabaseError);
  }
  EXPECT_EQ(dbase::Read(good, &memo).Records.size(), 2u);
}

}  // namespace
