// The structure forms of the import's scripts run on a data file, and what
// the catalogue and SQLite's own catalogue give back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appserver/data_connection.h"
#include "appserver/read_meta.h"
#include "appserver/tests/temp_dir.h"

namespace {

struct Data {
  TempDir Dir;
  // Declared after Dir: the folder must exist before the file is opened, and the connection is
  // destroyed first.
  TDataConnection Db{Dir.Path + "/data.db"};
  // Every value ends in a bar and rows are not separated, so two rows of two columns read
  // a|b|c|d|.
  std::string Text(const std::string& sql, std::vector<TSqlValue> p = {}) {
    auto rows = Db.Rows(sql, p);
    std::string out;
    for (const auto& r : rows)
      for (const auto& v : r) out += (v.IsNull() ? std::string("NULL") : v.Kind == TSqlValue::Integer ? std::to_string(v.Int) : v.Bytes) + "|";
    return out;
  }
};

TEST(MetaScriptForms, TablesKeysIndexesAndWhatCannotRun) {
  Data d;
  struct Step {
    std::string sql;
    int code;
  } steps[] = {
      {"SET QUOTED_IDENTIFIER OFF", 0},
      {"create table dbo.DEMO_A (\r\nOID                     int  identity \r\n,N                       varchar(40) default 'x' null \r\n)", 0},
      {"/*****\r\n*****/\r\nalter table DEMO_A add constraint PK_DEMO_A primary key clustered \r\n (OID)", 0},
      {"create unique index IX_DEMO_A_N on DEMO_A\r\n (N)", 0},
      {"alter table DEMO_A add M  decimal(12,2)  null", 0},
      {"alter table DEMO_A alter column N  varchar(80)  null", 2},
      {"alter table DEMO_A add default 0 for M", 2},
      {"alter table NO_SUCH add Z int", 9},
      {"drop index dbo.NO_SUCH", 9},
  };
  for (const Step& s : steps) EXPECT_EQ(RunMSSQLForm(d.Db, s.sql).Code, s.code) << s.sql;
  // N is still varchar(40), so the alter column that gave 2 changed nothing.
  EXPECT_EQ(d.Text("SELECT name, type FROM pragma_table_info('DEMO_A') ORDER BY cid"),
            "OID|int  identity|N|varchar(40)|M|decimal(12,2)|");
  EXPECT_EQ(d.Text("SELECT dflt_value FROM pragma_table_info('DEMO_A') WHERE name = 'N'"), "'x'|");
  // The table itself has no row here, only its index and key.
  EXPECT_EQ(d.Text("SELECT KIND, TABLE_NAME, FIELDS, PARAM FROM ss_objects ORDER BY NAME"),
            "IX|DEMO_A|N|0|PK|DEMO_A|OID|1|");
  // SQLite cannot add a primary key to an existing table; the constraint shows up as a unique
  // index.
  EXPECT_EQ(d.Text("SELECT name FROM pragma_index_list('DEMO_A') WHERE \"unique\" = 1 ORDER BY name"),
            "IX_DEMO_A_N|PK_DEMO_A|");
  EXPECT_EQ(RunMSSQLForm(d.Db, "alter table DEMO_A drop constraint PK_DEMO_A").Code, 0);
  EXPECT_EQ(d.Text("SELECT count(*) FROM ss_objects WHERE NAME = 'PK_DEMO_A'"), "0|");
  EXPECT_EQ(RunMSSQLForm(d.Db, "create procedure [dbo].[P_X] as select 1").Code, 0);
  // A taken name gives 9, as a missing one does; only alter replaces the body.
  EXPECT_EQ(RunMSSQLForm(d.Db, "create procedure P_X as select 2").Code, 9);
  EXPECT_EQ(RunMSSQLForm(d.Db, "alter procedure P_X as select 3").Code, 0);
  EXPECT_EQ(d.Text("SELECT KIND, BODY FROM ss_objects WHERE NAME = 'P_X'"), "P|alter procedure P_X as select 3|");
}

TEST(MetaScriptForms, ViewsAlterAsDropAndCreate) {
  Data d;
  ASSERT_EQ(RunMSSQLForm(d.Db, "create table T (A int)").Code, 0);
  ASSERT_EQ(RunMSSQLForm(d.Db, "create view dbo.V_T as select A from dbo.T").Code, 0);
  ASSERT_EQ(RunMSSQLForm(d.Db, "alter view V_T as select A, A + 1 as B from T /*INFO*/").Code, 0);
  // Column B proves that the view was really rebuilt, as SQLite has no ALTER VIEW.
  EXPECT_EQ(d.Text("SELECT name FROM pragma_table_info('V_T') ORDER BY cid"), "A|B|");
  EXPECT_EQ(d.Text("SELECT BODY FROM ss_objects WHERE NAME = 'V_T'"), "alter view V_T as select A, A + 1 as B from T /*INFO*/|");
  // Alter does not create a view that is missing.
  EXPECT_EQ(RunMSSQLForm(d.Db, "alter view V_NONE as select 1").Code, 9);
}

}  // namespace
