// The text functions of the data connections: upper(), lower(), LIKE and
// the RUSSIAN_CI collation over Cyrillic, Ё included.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "appserver/data_connection.h"
#include "appserver/sqlite_collation.h"

namespace {

using ::testing::ElementsAre;

// Gives each test its own database file in a fresh directory, so tables such as w cannot meet
// those of another test.
class CyrillicFunctions : public ::testing::Test {
 protected:
  CyrillicFunctions() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/zarvo-cyrillic-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    Dir = tmpl;
    Db = std::make_unique<TDataConnection>(Dir + "/data");
  }
  ~CyrillicFunctions() override {
    // The connection is closed before its directory is removed.
    Db.reset();
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::filesystem::remove_all(Dir, ec);
  }
  // One value of one row, as UTF-8 text or an integer's text.
  std::string Value(const std::string& sql, const std::vector<TSqlValue>& params = {}) {
    auto rows = Db->Rows(sql, params);
    // Distinct marks keep a missing row apart from a Null value.
    if (rows.empty()) return "(none)";
    const TSqlValue& v = rows[0][0];
    if (v.Kind == TSqlValue::Integer) return std::to_string(v.Int);
    if (v.Kind == TSqlValue::Null) return "NULL";
    return v.Bytes;
  }
  std::string Dir;
  std::unique_ptr<TDataConnection> Db;
};

TEST_F(CyrillicFunctions, UpperAndLowerFoldEveryLetter) {
  // Simple case mapping: one letter for one, so ß stays as it is.
  EXPECT_EQ(Value("select upper('ёжик в тумане, Straße 1')"), "ЁЖИК В ТУМАНЕ, STRAßE 1");
  EXPECT_EQ(Value("select lower('ЁЛКА Пётр ABC')"), "ёлка пётр abc");
  EXPECT_EQ(Value("select upper(null)"), "NULL");
  EXPECT_EQ(Value("select upper(12.5)"), "12.5");
  // Bytes that are no UTF-8 do not stop it.
  EXPECT_EQ(Value("select upper(cast(x'61ff62' as text))"), "A\xEF\xBF\xBD" "B");
}

TEST_F(CyrillicFunctions, LikeIgnoresCaseOfCyrillicLettersAndCountsCharactersNotBytes) {
  struct Case {
    const char* Text;
    const char* Pattern;
    const char* Matches;
  };
  // Ж takes two bytes in UTF-8 yet must match a single _. The е and ё pair must not match, since
  // ignoring case does not merge the two letters. The last pattern asks for four letters a where
  // the text has three.
  const Case cases[] = {
      {"Ёжик", "ёж%", "1"},   {"ёжик", "ЁЖИК", "1"},  {"ежик", "ёжик", "0"}, {"Ж", "_", "1"},
      {"Жу", "_", "0"},       {"ПЁТР", "п_тр", "1"},  {"abc", "%B%", "1"},   {"a%c", "a\\%c", "1"},
      {"abc", "a\\%c", "0"},  {"", "%", "1"},         {"x", "", "0"},        {"aXbXc", "%x%x%", "1"},
      {"aaa", "%a%a%a%a%", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " LIKE " + c.Pattern);
    EXPECT_EQ(Value("select ? like ? escape '\\'", {TSqlValue::OfText(c.Text), TSqlValue::OfText(c.Pattern)}),
              c.Matches);
  }
  EXPECT_EQ(Value("select 'Ёж' like 'ёЖ'"), "1");
  EXPECT_EQ(Value("select null like 'a'"), "NULL");
  // ESCAPE takes a single character, so two must raise.
  EXPECT_THROW(Value("select 'a' like 'a' escape 'xy'"), ESqliteError);
}

TEST_F(CyrillicFunctions, TheCollationIgnoresCaseAndPutsYoAfterYe) {
  Db->Run("create table w(word text collate RUSSIAN_CI)");
  // Inserted out of order, so the sorted result cannot come from insertion order.
  for (const char* w : {"ж", "Ёлка", "ель", "Я", "а", "ёж", "Е", "Z", "a"})
    Db->Run("insert into w values(?)", {TSqlValue::OfText(w)});
  std::vector<std::string> order;
  for (auto& r : Db->Rows("select word from w order by word")) order.push_back(r[0].Bytes);
  // Latin comes before Cyrillic. Е precedes ель as its prefix, and ёж precedes Ёлка because ж
  // sorts before л once the case of ё is ignored.
  EXPECT_THAT(order, ElementsAre("a", "Z", "а", "Е", "ель", "ёж", "Ёлка", "ж", "Я"));
  EXPECT_EQ(Value("select 'ЁЖ' = 'ёж' collate RUSSIAN_CI"), "1");
  EXPECT_EQ(Value("select 'е' = 'ё' collate RUSSIAN_CI"), "0");
  EXPECT_EQ(Value("select count(*) from w where word = 'ЁЖ'"), "1");
  // The index takes over the column's collation, so ЁЛКА collides with the stored Ёлка.
  Db->Run("create unique index w_word on w(word)");
  EXPECT_THROW(Db->Run("insert into w values('ЁЛКА')"), ESqliteError);
}

}  // namespace
