// zarvo-demo-db FILE: puts the demo application's tables into an SQLite
// database for the loopback server (scripts/run uses it); FILE is the
// server's application data file, its --db file with ".data" appended.
// Clients and cities with Cyrillic text, dates and decimals, more rows than
// one page of the shell, and documents with a blob column. DEMO_CITIES has the
// columns of the sample exchange file's city table (tests/data/xcf), as an
// earlier build of it left them: without its key, with a city the sample
// renames. Existing demo tables are replaced; the server's own tables are
// left alone.
#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace {

const char* const kSchema =
    "DROP TABLE IF EXISTS DEMO_DOCUMENTS;"
    "DROP TABLE IF EXISTS DEMO_CLIENTS;"
    "DROP TABLE IF EXISTS DEMO_CITIES;"
    "DROP TABLE IF EXISTS DEMO_STREETS;"
    "CREATE TABLE DEMO_CITIES(OID int  identity, NAME varchar(100) NOT NULL DEFAULT '-');"
    "CREATE TABLE DEMO_CLIENTS(ID INTEGER PRIMARY KEY, NAME VARCHAR(40) NOT NULL,"
    " CITY_ID INTEGER, BORN DATE, BALANCE DECIMAL(12,2));"
    "CREATE TABLE DEMO_DOCUMENTS(ID INTEGER PRIMARY KEY, CLIENT_ID INTEGER REFERENCES "
    "DEMO_CLIENTS(ID),"
    " TITLE VARCHAR(60), CREATED TIMESTAMP, AMOUNT DECIMAL(14,2), BODY BLOB);";

const char* const kCities[] = {"Москва", "Санкт-Петербург", "Новосибирск", "Екатеринбург",
                               "Казань"};
const char* const kFirst[] = {"Иван", "Пётр", "Анна", "Мария", "Сергей", "Ольга"};
const char* const kLast[] = {"Иванов", "Петров", "Сидоров", "Смирнов", "Кузнецов"};

bool Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "zarvo-demo-db: %s\n", error ? error : "error");
  sqlite3_free(error);
  return false;
}

// A female surname for the female first names.
std::string FullName(int i) {
  const std::string first = kFirst[i % 6];
  std::string last = kLast[(i / 6) % 5];
  if (i % 6 == 2 || i % 6 == 3 || i % 6 == 5) last += "а";
  return last + " " + first;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zarvo-demo-db FILE\n");
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
    std::fprintf(stderr, "zarvo-demo-db: cannot open %s\n", argv[1]);
    sqlite3_close(db);
    return 1;
  }
  std::string sql = std::string("BEGIN;") + kSchema;
  for (int i = 0; i < 5; ++i)
    sql += "INSERT INTO DEMO_CITIES VALUES(" + std::to_string(i + 1) + ",'" + kCities[i] + "');";
  sql += "INSERT INTO DEMO_CITIES VALUES(1000001,'Alfa');";
  char buf[256];
  for (int i = 0; i < 30; ++i) {
    std::snprintf(buf, sizeof buf,
                  "INSERT INTO DEMO_CLIENTS VALUES(%d,'%s',%d,'19%02d-%02d-%02d',%d.%02d);", i + 1,
                  FullName(i).c_str(), i % 5 + 1, 60 + i, i % 12 + 1, i % 28 + 1,
                  (i * 7919) % 100000, (i * 37) % 100);
    sql += buf;
  }
  for (int i = 0; i < 8; ++i) {
    std::snprintf(
        buf, sizeof buf,
        "INSERT INTO DEMO_DOCUMENTS VALUES(%d,%d,'Договор № %d','2026-%02d-%02d 10:%02d:00',"
        "%d.50,X'%02X00FF7F%02X');",
        i + 1, i * 3 + 1, 100 + i, i + 1, i + 10, i * 5, (i + 1) * 12500, i, 255 - i);
    sql += buf;
  }
  sql += "COMMIT;";
  const bool ok = Exec(db, sql);
  sqlite3_close(db);
  return ok ? 0 : 1;
}
