// DDL of marked models in both dialects, checked against texts written out
// by hand: tables and columns, keys and indexes, foreign keys, sequences,
// script objects, the header block and the order of the sections; and the
// statements that compared models give, where the plain rules would give
// one the server refuses. Every statement written is checked for what a
// server refuses on sight. The models have no session here; what needs the
// server (the default constraint's name, the multi-organisation mode, the
// user's name) is tested end to end in tests/metadata_e2e_test.cpp.
#include "shell/ddl_script.h"

#include <gtest/gtest.h>

#include "foundation/tests/sql_tokens.h"
#include "metadata_rows.h"
#include "platform/strfunc.h"
#include "platform/tests/error_of.h"
#include "platform/text.h"
#include "session/operation_log.h"
#include "shell/metadata_compare.h"

namespace {

// A fixed clock makes texts that carry a time comparable literally: the arguments 2026, 3, 5, 14,
// 7, 9 must come out as the string below, day first and zero-padded. Change both together.
const TDateTime kNow = EncodeDateTime(2026, 3, 5, 14, 7, 9, 0);
const std::string kStampDate = "05.03.2026 14:07:09";

// Builds the expected lines as a chain: H and S append and return the object itself. Since the
// chain starts on a temporary, its .lines lives only to the end of the full expression, which is
// enough for an argument of ExpectLines but not for a reference kept longer.
struct Expect {
  TDDLLines lines;
  // The six header lines, as the rule has them.
  Expect& H(const std::string& caption) {
    const std::string frame = "/*======================================================================*/";
    std::string text = "/* " + caption;
    while (text.size() < 72) text += ' ';
    lines.push_back({"", 0});
    // The caption stands twice: bare with kind 10, which lets GenerationOrderAndPatches pick out
    // captions alone, and inside the comment frame with kind 11. The blank lines around them have
    // kind 0.
    lines.push_back({caption, 10});
    lines.push_back({frame, 11});
    lines.push_back({text + "*/", 11});
    lines.push_back({frame, 11});
    lines.push_back({"", 0});
    return *this;
  }
  // Statement lines and their GO.
  Expect& S(std::initializer_list<std::string> texts) {
    // Each argument is one line of the same batch, so a statement of two lines takes two
    // arguments, while two statements need two calls of S.
    for (const std::string& t : texts) lines.push_back({t, 3});
    lines.push_back({"GO", 3});
    // The blank line after GO has the statement kind, not 0, and ExpectLines compares kinds as
    // well as texts.
    lines.push_back({"", 3});
    return *this;
  }
};

// Mostly used to pad a column name to 24 characters, so that the types line up: "OID" takes 21
// blanks, "NAME" 20, "A" 23. Where the expected text already ends the name with a blank, as "OLD "
// does, the type starts one place further right.
std::string Blanks(int n) { return std::string(size_t(n), ' '); }

// The type codes as the expected texts show them, MS SQL first: 1 int or NUMBER(12,0), 3 decimal
// or NUMBER, 4 varchar or VARCHAR2, 5 datetime or DATE, 6 image or BlOB, 7 text or CLOB; 9 is
// varchar(38) on MS SQL and 8 is FLOAT on Oracle. The integers after the type are positional:
// length, scale, identity, not null.
std::shared_ptr<TMDColumn> Col(const std::string& name, const std::string& table, Integer type, Integer length = 0,
                               Integer scale = 0, Integer identity = 0, Integer notNull = 0,
                               const std::string& def = "") {
  auto c = std::make_shared<TMDColumn>(nullptr);
  c->Name = name;
  c->Schema = "dbo";
  c->TableName = table;
  c->DataType = type;
  c->Length = length;
  c->Scale = scale;
  c->Identity = identity;
  c->NotNull = notNull;
  c->DefaultValue = def;
  return c;
}

// Kind 0 is written as a constraint, primary or unique by the primary flag, and kind 1 as an
// index. The last three integers are positional too: primary, clustered, unique.
std::shared_ptr<TMDConstraint> Key(const std::string& name, const std::string& table, const std::string& fields,
                                   Byte kind, Integer primary = 0, Integer clustered = 0, Integer unique = 0) {
  auto k = std::make_shared<TMDConstraint>(nullptr);
  // A drop takes the old name and a creation the new one, so both are set here; a test of a
  // renamed key overwrites OldName afterwards.
  k->Name = k->OldName = name;
  k->Schema = "dbo";
  k->TableName = table;
  k->Fields = fields;
  k->ConstraintKind = kind;
  k->PrimaryKey = primary;
  k->Clustered = clustered;
  k->Unique = unique;
  k->SetTablespace("");
  return k;
}

// The change kind marks the table alone. Columns and keys carry marks of their own, which Changed
// or the test sets.
std::shared_ptr<TMDTable> Table(const std::string& name, Byte change) {
  auto t = std::make_shared<TMDTable>(nullptr, name, "dbo");
  t->ChangeKind = change;
  return t;
}

// A column of the table marked as the comparison marks it.
void Changed(TMDTable& t, std::shared_ptr<TMDColumn> c, Byte kind, Byte flags = 0) {
  // The marks are set before the column is handed over, and both lists are given the same pointer.
  // ChangedColumns decides what is written and in which order; a column that is added but not
  // listed there, like S_ORG in the view test, yields no column statement.
  c->ChangeKind = kind;
  c->ChangeFlags = flags;
  t.AddColumn(c);
  t.ChangedColumns.push_back(c);
}

// The lines of one section; with Alone, the other sections must be empty.
TDDLLines Write(TMetadataObject& o, TDraskServerType type, int section = 1, bool alone = true) {
  // A new generator for each call, so lines of an earlier call never mix in and one object can be
  // written for both dialects in turn.
  TDDLGeneration gen(type, kNow);
  WriteObjectScript(o, gen);
  // A modified foreign key writes to section 0 as well as section 1, so its tests pass alone as
  // false. For the other objects a line that strays into another section is a failure, also where
  // the test expects nothing at all.
  for (int s = 0; s < 3; ++s)
    if (alone && s != section) {
      EXPECT_TRUE(gen.Sections[s].empty()) << "section " << s;
    }
  return gen.Sections[section];
}

// The statements of a script: its kind-3 lines between "GO" lines, joined
// by CR LF.
std::vector<std::string> Statements(const TDDLLines& lines) {
  std::vector<std::string> out;
  std::string statement;
  // Tells a statement that has begun from none, so that two GO lines in a row, or a GO with
  // nothing before it, give no empty statement.
  bool open = false;
  for (const TDDLLine& l : lines) {
    if (l.Kind != lkStatement) continue;
    if (l.Text == "GO") {
      if (open) out.push_back(statement);
      statement.clear();
      open = false;
    } else if (!l.Text.empty() || open) {
      // Blank lines are dropped before a statement begins and kept inside it. The lines "a (", "",
      // ")" and GO give "a (\r\n\r\n)", and the blank line that follows GO adds nothing.
      statement += (open ? "\r\n" : "") + l.Text;
      open = true;
    }
  }
  // A last statement without its GO is still returned, so it is checked like the others.
  if (open) out.push_back(statement);
  return out;
}

// What makes a server refuse a statement on sight: brackets that do not
// pair (outside strings and comments), an "=" with no value after it, a
// "default" with none.
std::vector<std::string> StatementFaults(const std::string& statement) {
  // Working on tokens rather than on characters keeps a bracket or "=" inside a string or comment
  // from counting.
  const auto tokens = SqlTokens(statement);
  // Both lookups answer false beyond the last token, so the checks below may look one token ahead
  // without testing the bounds each time.
  auto word = [&](size_t i, const char* w) {
    return i < tokens.size() && tokens[i].first == stkIdentifier && tokens[i].second == w;
  };
  auto symbol = [&](size_t i, const char* w) {
    return i < tokens.size() && tokens[i].first == stkSymbol && tokens[i].second == w;
  };
  std::vector<std::string> faults;
  int depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (symbol(i, "(")) ++depth;
    // Testing at each closing bracket finds a wrong order too: ")(" ends at depth 0 but passes
    // through -1. The opposite fault, a bracket left open, shows only after the loop.
    if (symbol(i, ")") && --depth < 0) faults.push_back("a ')' without '('");
    const size_t n = i + 1;
    // This is the shape an update takes when no fill value was found: "set SUM = where SUM is
    // null". A comma, a closing bracket or the end of the text after "=" means the same.
    if (symbol(i, "=") && (n == tokens.size() || word(n, "where") || symbol(n, ",") || symbol(n, ")")))
      faults.push_back("'=' without a value");
    // Catches "add default for NOTE" and "default not null". The word "null" is not in the list
    // because "default null" is a proper clause, which Oracle gets when a default is dropped.
    if (word(i, "default") && (n == tokens.size() || word(n, "for") || word(n, "not") || symbol(n, ",")))
      faults.push_back("'default' without a value");
  }
  if (depth > 0) faults.push_back("a '(' without ')'");
  return faults;
}

// Comparing with an empty list, rather than testing for emptiness, makes a failure print the
// faults found, followed by the statement.
void ExpectSane(const TDDLLines& lines) {
  for (const std::string& s : Statements(lines)) EXPECT_EQ(StatementFaults(s), std::vector<std::string>{}) << s;
}

// The general check comes first because the size assertion may leave the function, and a script of
// the wrong length should still have its statements examined.
void ExpectLines(const TDDLLines& actual, const TDDLLines& expected) {
  ExpectSane(actual);
  // Guards the indexing below. An assertion leaves only this helper, not the test that called it,
  // so the clean-up at the end of such a test still runs.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].Text, expected[i].Text) << "line " << i;
    EXPECT_EQ(actual[i].Kind, expected[i].Kind) << "line " << i;
  }
}

// The smallest new table that shows an identity column, a nullable column with a length and a
// primary key. Shared by the table test and the generation order test, so a change here alters the
// expected texts of the first.
std::shared_ptr<TMDTable> NewDefA() {
  auto t = Table("DEF_A", ckAdd);
  Changed(*t, Col("OID", "DEF_A", 1, 0, 0, 1, 1), ckAdd);
  Changed(*t, Col("NAME", "DEF_A", 4, 50), ckAdd);
  t->AddConstraint(Key("PK_DEF_A", "DEF_A", "OID", 0, 1, 1));
  return t;
}

}  // namespace

TEST(DDLFrame, HeaderOfATenCharacterCaption) {
  TDDLGeneration gen(dstMSSQL, kNow);
  TMDTable t(nullptr, "T", "dbo");
  t.WriteHeader(gen, "0123456789", 0);
  t.WriteHeader(gen, std::string(80, 'x'), 2);
  t.WriteHeader(gen, "x", 5);  // no such section
  const TDDLLines& h = gen.Sections[0];
  // Exactly six lines also shows that the call for section 5 was ignored and not redirected here;
  // the empty section 1 below shows the same.
  ASSERT_EQ(h.size(), 6u);
  EXPECT_EQ(h[2].Text, "/*======================================================================*/");
  EXPECT_EQ(h[2].Text.size(), 74u);
  // 3 characters of opening, 10 of caption, 59 blanks and 2 of closing make 74.
  EXPECT_EQ(h[3].Text, "/* 0123456789" + Blanks(59) + "*/");
  EXPECT_EQ(h[3].Text.size(), 74u);
  // An 80-character caption is written whole, so this line is 85 wide and reaches past its frame.
  EXPECT_EQ(gen.Sections[2][3].Text, "/* " + std::string(80, 'x') + "*/");
  EXPECT_TRUE(gen.Sections[1].empty());
}

TEST(DDLTables, NewTableInBothDialects) {
  auto t = NewDefA();
  // On MS SQL the identity word replaces the null clause, though the column is marked not null.
  // The creation names the schema, the key's statement does not.
  ExpectLines(Write(*t, dstMSSQL),
              Expect()
                  .H("New table DEF_A")
                  .S({"create table dbo.DEF_A (", "OID" + Blanks(21) + "int  identity ",
                      ",NAME" + Blanks(20) + "varchar(50)  null ", ")"})
                  .S({"alter table DEF_A add constraint PK_DEF_A primary key clustered ", " (OID)"})
                  .lines);
  // Oracle gets no identity word, only "not null", and no "clustered" on the key. The same object
  // is written a second time, so the first writing must leave its marks as they were.
  ExpectLines(Write(*t, dstOracle),
              Expect()
                  .H("New table DEF_A")
                  .S({"create table dbo.DEF_A (", "OID" + Blanks(21) + "NUMBER(12,0)   not null",
                      ",NAME" + Blanks(20) + "VARCHAR2(50)   null", ")"})
                  .S({"alter table DEF_A add constraint PK_DEF_A  primary key ", " (OID)"})
                  .lines);
  // Restricted to the other dialect: nothing.
  t->ServerRestriction = 2;
  // Restriction 2 silences MS SQL and 3 silences Oracle; the foreign key test uses 1, which also
  // silences Oracle. Not even the header may be left, because Write checks the other sections as
  // well.
  EXPECT_TRUE(Write(*t, dstMSSQL).empty());
  t->ServerRestriction = 3;
  EXPECT_TRUE(Write(*t, dstOracle).empty());
}

TEST(DDLTables, OracleTemporaryTables) {
  auto t = Table("TMP_A", ckAdd);
  t->Temporary = true;
  Changed(*t, Col("A", "TMP_A", 1, 0, 0, 0, 1), ckAdd);
  t->AddConstraint(Key("IX_TMP", "TMP_A", "A", 1));
  // A temporary table keeps its rows past a commit, and its index is written without a tablespace
  // clause, where an index of an ordinary table gets " tablespace IX_USERS".
  ExpectLines(Write(*t, dstOracle), Expect()
                                        .H("New temporary table TMP_A")
                                        .S({"create global temporary table dbo.TMP_A (",
                                            "A" + Blanks(23) + "NUMBER(12,0)   not null", ") on commit preserve rows"})
                                        .S({"create index dbo.IX_TMP on TMP_A", " (A)"})
                                        .lines);
  auto c = Table("TMP_B", ckModify);
  c->Temporary = true;
  Changed(*c, Col("B", "TMP_B", 8), ckAdd);
  // The truncate must come before the alter: Oracle refuses to change a global temporary table
  // while a session holds rows in it, and truncating releases those of the session that runs the
  // script.
  ExpectLines(Write(*c, dstOracle), Expect()
                                        .H("Temporary table change TMP_B")
                                        .S({"truncate table dbo.TMP_B "})
                                        .S({"alter table TMP_B add B" + Blanks(23) + "FLOAT   null"})
                                        .lines);
}

TEST(DDLTables, ChangedColumnsOnMSSQL) {
  auto t = Table("DEF_A", ckModify);
  // A NOT NULL column can only be added to a table with rows if it brings a default, so a column
  // without one gets the zero value of its type, here 0.
  Changed(*t, Col("CNT", "DEF_A", 1, 0, 0, 0, 1), ckAdd);
  // The column's own default "7" is passed over: S_ORG gets the organisation function whatever the
  // model says.
  Changed(*t, Col("S_ORG", "DEF_A", 1, 0, 0, 0, 1, "7"), ckAdd);
  Changed(*t, Col("GID", "DEF_A", 9, 0, 0, 0, 1), ckAdd);
  Changed(*t, Col("IMG", "DEF_A", 6, 0, 0, 0, 1), ckAdd);
  Changed(*t, Col("BAD", "DEF_A", 12), ckAdd);  // no type name: the type text is empty, the name remains
  // The rows holding null are filled before the column is altered, since the server refuses "not
  // null" while any remain. The zero value brings its own blanks, hence the double blank in "SUM =
  // 0  where".
  Changed(*t, Col("SUM", "DEF_A", 3, 15, 2, 0, 1), ckModify, cfNullable);
  // Nothing fills a text (the comparison reports such a column): no update.
  Changed(*t, Col("TXT", "DEF_A", 7, 0, 0, 0, 1), ckModify, cfNullable);
  // Only the default differs, yet the type is written again after it. On MS SQL the default is a
  // constraint, added by a statement of its own, not a part of the column's text.
  Changed(*t, Col("NOTE", "DEF_A", 4, 30, 0, 0, 0, "'x'"), ckModify, cfDefault | cfSetDefault);
  // An identity column keeps its property: "alter column" takes no identity word.
  Changed(*t, Col("NO", "DEF_A", 3, 12, 0, 1, 0), ckModify, cfDataLength);
  // A dropped column stays in the table with its data and only loses "not null", so that inserts
  // which no longer name it keep working.
  Changed(*t, Col("OLD", "DEF_A", 1, 0, 0, 0, 1), ckDrop);
  // Already nullable, so there is nothing to clear: no header and no statement are expected for
  // it.
  Changed(*t, Col("OLD_NULL", "DEF_A", 1), ckDrop);
  // The statements follow the order in which the columns were marked. Added columns share the
  // table's header, while each modified one has its own, naming the flags that were set. NO comes
  // out as "not null" though its NotNull is 0, because an identity column cannot hold null.
  ExpectLines(
      Write(*t, dstMSSQL),
      Expect()
          .H("Table change DEF_A")
          .S({"alter table DEF_A add CNT" + Blanks(21) + "int  not null  default  0 "})
          .S({"alter table DEF_A add S_ORG" + Blanks(19) + "int  not null  default dbo.S_GET_ORG() "})
          .S({"alter table DEF_A add GID" + Blanks(21) + "varchar(38)  not null  default NEWID() "})
          // No zero value exists for an image: added as null, without a
          // default clause.
          .S({"alter table DEF_A add IMG" + Blanks(21) + "image  null "})
          .S({"alter table DEF_A add BAD null "})
          .H(" modify column DEF_A.SUM nullable")
          .S({"update DEF_A set SUM =  0  where SUM is null"})
          .S({"alter table DEF_A alter column SUM" + Blanks(21) + "decimal(15,2)  not null"})
          .H(" modify column DEF_A.TXT nullable")
          .S({"alter table DEF_A alter column TXT" + Blanks(21) + "text  not null"})
          .H(" modify column DEF_A.NOTE default,set default")
          .S({"alter table DEF_A add default 'x' for NOTE"})
          .S({"alter table DEF_A alter column NOTE" + Blanks(20) + "varchar(30)  null"})
          .H(" modify column DEF_A.NO data length")
          .S({"alter table DEF_A alter column NO" + Blanks(22) + "decimal(12,0)  not null"})
          .H(" column \"drop\" DEF_A.OLD clear \"not null\"")
          .S({"alter table DEF_A alter column OLD " + Blanks(21) + "int  null"})
          .lines);
}

TEST(DDLTables, ChangedColumnsOnOracle) {
  auto t = Table("DEF_A", ckModify);
  // Numbering a new column takes three steps: add it without a null clause, give each existing row
  // a distinct number from rownum, then forbid null. Forbidding null at once would fail on a table
  // with rows.
  Changed(*t, Col("N", "DEF_A", 1, 0, 0, 1, 1), ckAdd);
  Changed(*t, Col("D", "DEF_A", 5, 0, 0, 0, 1), ckAdd);
  // The organisation default is given to this name too, not just to S_ORG, and to a nullable
  // column as well; on Oracle it is read from the session context.
  Changed(*t, Col("S_ORG2", "DEF_A", 1), ckAdd);
  // The type is written here because the length flag is set. TXT and BIN below change only in
  // nullability and get "modify" without a type, which Oracle allows.
  Changed(*t, Col("SUM", "DEF_A", 3, 15, 2, 0, 1), ckModify, cfNullable | cfDataLength);
  Changed(*t, Col("TXT", "DEF_A", 7, 0, 0, 0, 1, "'-'"), ckModify, cfNullable);
  Changed(*t, Col("BIN", "DEF_A", 6, 0, 0, 0, 1), ckModify, cfNullable);
  // With no default text in the model, a set default on type 9 becomes SYS_GUID(), as MS SQL uses
  // NEWID().
  Changed(*t, Col("GID", "DEF_A", 9, 0, 0, 0, 0, ""), ckModify, cfDefault | cfSetDefault);
  Changed(*t, Col("NOTE", "DEF_A", 4, 30, 0, 0, 0, ""), ckModify, cfDefault | cfDropDefault);
  // The default goes while the column becomes NOT NULL, so "default null" would contradict it. The
  // zero value is used twice instead: to fill the rows and as the new default.
  Changed(*t, Col("K", "DEF_A", 1, 0, 0, 0, 1, ""), ckModify, cfNullable | cfDefault | cfDropDefault);
  Changed(*t, Col("OLD", "DEF_A", 1, 0, 0, 0, 1), ckDrop);
  // The null clause appears only where nullability changes, as Oracle refuses "not null" on a
  // column that already has it. So GID and NOTE end in blanks after the default. Clearing OLD
  // needs no type, unlike "alter column" on MS SQL.
  ExpectLines(Write(*t, dstOracle),
              Expect()
                  .H("Table change DEF_A")
                  .S({"alter table DEF_A add N " + Blanks(23) + "NUMBER(12,0) "})
                  .S({"update DEF_A set N = rownum "})
                  .S({"alter table DEF_A modify N not null "})
                  .S({"alter table DEF_A add D" + Blanks(23) + "DATE   default  to_date('01.01.1900','DD.MM.YYYY')  not null"})
                  .S({"alter table DEF_A add S_ORG2" + Blanks(18) + "NUMBER(12,0)   default sys_context('zarvo','s_org')  null"})
                  // A column becoming NOT NULL has its NULLs filled first:
                  // with the zero default, the default, or (nothing fills a
                  // BLOB) not at all.
                  .H(" modify column DEF_A.SUM nullable,data length")
                  .S({"update DEF_A set SUM =  0  where SUM is null"})
                  .S({"alter table DEF_A modify SUM" + Blanks(21) + "NUMBER(15,2)   not null"})
                  .H(" modify column DEF_A.TXT nullable")
                  .S({"update DEF_A set TXT = '-' where TXT is null"})
                  .S({"alter table DEF_A modify TXT  not null"})
                  .H(" modify column DEF_A.BIN nullable")
                  .S({"alter table DEF_A modify BIN  not null"})
                  .H(" modify column DEF_A.GID default,set default")
                  .S({"alter table DEF_A modify GID  default SYS_GUID()  "})
                  // A default that goes without a new one is set back to null.
                  .H(" modify column DEF_A.NOTE default,drop default")
                  .S({"alter table DEF_A modify NOTE  default null  "})
                  .H(" modify column DEF_A.K nullable,default,drop default")
                  .S({"update DEF_A set K =  0  where K is null"})
                  .S({"alter table DEF_A modify K  default  0  not null"})
                  .H(" column \"drop\" DEF_A.OLD clear \"not null\"")
                  .S({"alter table DEF_A modify OLD null"})
                  .lines);
}

TEST(DDLTables, KeysAreRebuiltAroundAChangedColumn) {
  // The table is built anew for each dialect because writing leaves marks on its keys, as the last
  // two checks show; reused, it would start the second pass already marked.
  for (TDraskServerType type : {dstMSSQL, dstOracle}) {
    auto t = Table("DEF_A", ckModify);
    Changed(*t, Col("CODE", "DEF_A", 4, 30), ckModify, cfDataLength);
    // CODE stands second and carries DESC, so the key is found only if its field list is split and
    // the direction set aside. IX_OTHER does not contain CODE and must stay in place.
    t->AddConstraint(Key("IX_CODE", "DEF_A", "NAME, CODE DESC", 1));
    t->AddConstraint(Key("IX_OTHER", "DEF_A", "NAME", 1));
    auto pk = Key("PK_A", "DEF_A", "OID", 0, 1, 1);
    // The drop has to use the name on the server and the creation the name in the file: PK_SERVER
    // goes, PK_A comes. This key is rebuilt for its own mark, not for the column, as OID does not
    // change.
    pk->OldName = "PK_SERVER";  // matched to the server's key of another name
    pk->ChangeKind = ckModify;
    t->AddConstraint(pk);
    const TDDLLines lines = Write(*t, type);
    Expect e;
    // In both dialects the drops come first, then the column, then the creations, because a server
    // refuses to change a column's type while a key or index still depends on it.
    e.H("Table change DEF_A");
    if (type == dstMSSQL) {
      // MS SQL looks up an index in sysindexes and a constraint by object_id, so a drop of
      // something absent does nothing. The Oracle drops below have no such test.
      e.S({"if exists (select name from sysindexes where name = 'IX_CODE') ", "  drop index DEF_A.IX_CODE "})
          .S({"if object_id('PK_SERVER')is not NULL ", "  alter table DEF_A drop constraint PK_SERVER "})
          .H(" modify column DEF_A.CODE data length")
          .S({"alter table DEF_A alter column CODE" + Blanks(20) + "varchar(30)  null"})
          .S({"create index IX_CODE on DEF_A", " (NAME, CODE DESC)"})
          .S({"alter table DEF_A add constraint PK_A primary key clustered ", " (OID)"});
    } else {
      e.S({"drop index dbo.IX_CODE "})
          .S({"alter table DEF_A drop constraint PK_SERVER "})
          .H(" modify column DEF_A.CODE data length")
          .S({"alter table DEF_A modify CODE" + Blanks(20) + "VARCHAR2(30)   "})
          .S({"create index dbo.IX_CODE on DEF_A", " (NAME, CODE DESC)", " tablespace IX_USERS"})
          .S({"alter table DEF_A add constraint PK_A  primary key ", " (OID)"});
    }
    ExpectLines(lines, e.lines);
    // The key arrived unmarked; the writer itself set this mark when it found the changed column
    // among the fields.
    EXPECT_EQ(t->FindConstraint("IX_CODE")->ChangeKind, ckRecreate);
    EXPECT_EQ(t->FindConstraint("IX_OTHER")->ChangeKind, ckNone);
  }
}

TEST(DDLKeys, ConstraintDropsAndCreations) {
  // Neither primary nor flagged unique, yet kind 0 makes it a unique constraint in both dialects.
  auto uq = Key("UQ_A", "DEF_A", "A", 0, 0, 0);
  auto ix = Key("IX_A", "DEF_A", "A", 1, 0, 1, 1);
  ix->Tablespace = "TS_IX";
  TDDLGeneration ms(dstMSSQL, kNow), ora(dstOracle, kNow);
  // Each key is dropped and created in both generators, which collect across the calls; the
  // expected lines therefore hold four statements, the constraint's two and then the index's two.
  for (auto* k : {uq.get(), ix.get()}) {
    WriteMSSQLDropConstraint(ms, *k);
    WriteMSSQLCreateConstraint(ms, *k);
    WriteOracleDropConstraint(ora, *k);
    WriteOracleCreateConstraint(ora, *k, false);
  }
  ExpectLines(ms.Sections[1], Expect()
                                  .S({"if object_id('UQ_A')is not NULL ", "  alter table DEF_A drop constraint UQ_A "})
                                  .S({"alter table DEF_A add constraint UQ_A unique NONCLUSTERED ", " (A)"})
                                  .S({"if exists (select name from sysindexes where name = 'IX_A') ",
                                      "  drop index DEF_A.IX_A "})
                                  .S({"create unique clustered index IX_A on DEF_A", " (A)"})
                                  .lines);
  // Oracle has no word for clustering, so the index loses it and keeps "unique". The tablespace
  // clause belongs to the index only; the constraint is written without one.
  ExpectLines(ora.Sections[1], Expect()
                                   .S({"alter table DEF_A drop constraint UQ_A "})
                                   .S({"alter table DEF_A add constraint UQ_A  unique ", " (A)"})
                                   .S({"drop index dbo.IX_A "})
                                   .S({"create unique index dbo.IX_A on DEF_A", " (A)", " tablespace TS_IX"})
                                   .lines);
  // The constraint's own slots: 1 creates, 2 drops and creates, 3 drops.
  uq->ChangeKind = ckDrop;
  // Written on its own, a key has no header.
  ExpectLines(Write(*uq, dstOracle), Expect().S({"alter table DEF_A drop constraint UQ_A "}).lines);
  uq->ChangeKind = ckRecreate;
  // A recreated key is written by its table, which has to put the column change between drop and
  // creation. The key's own slots stay silent, or it would be rebuilt a second time.
  EXPECT_TRUE(Write(*uq, dstMSSQL).empty());
}

TEST(DDLKeys, OracleDropsAKeyFoundUnderItsAlternateNameByTheServersName) {
  auto t = Table("DEF_A", ckModify);
  auto file = Key("IX_NEW", "DEF_A", "A, B", 1);
  auto server = Key("IX_OLD", "DEF_A", "A", 1);
  server->AlternateName = "IX_NEW";
  // A plain pointer, so the server's key must outlive the writing. Key set OldName to IX_NEW, and
  // only through this link does the drop find IX_OLD; "drop index dbo.IX_NEW" would name an index
  // the server does not have.
  file->Counterpart = server.get();
  file->ChangeKind = ckModify;
  t->AddConstraint(file);
  ExpectLines(Write(*t, dstOracle), Expect()
                                        .H("Table change DEF_A")
                                        .S({"drop index dbo.IX_OLD "})
                                        .S({"create index dbo.IX_NEW on DEF_A", " (A, B)", " tablespace IX_USERS"})
                                        .lines);
}

TEST(DDLKeys, ForeignKeysAndSequences) {
  TMDForeignKey fk(nullptr);
  fk.Name = "FK_A";
  fk.TableName = "DEF_A";
  fk.RefTableName = "DEF_B";
  fk.Fields = "B_OID";
  fk.RefFields = "OID";
  // Both cascades are set to show the difference between the dialects: MS SQL writes both, Oracle,
  // which has no ON UPDATE CASCADE, only the delete.
  fk.CascadeDelete = 1;
  fk.CascadeUpdate = 1;
  // A modified key, and one marked dispose (dropped before the tables
  // change and created again after them), are written alike on MS SQL.
  for (Byte kind : {ckModify, ckDispose}) {
    fk.ChangeKind = kind;
    // The word comes with a blank on either side, so the caption needs none of its own: "Foreign
    // key" and " modify " and "FK_A".
    const std::string caption = "Foreign key" + ChangeKindWord(kind) + "FK_A";
    // The drop goes to section 0, ahead of the table changes, and the creation to section 1, each
    // under the same caption.
    ExpectLines(Write(fk, dstMSSQL, 0, false),
                Expect().H(caption).S({"if object_id('FK_A') is not NULL ", "  alter table DEF_A drop constraint FK_A"}).lines);
    ExpectLines(Write(fk, dstMSSQL, 1, false),
                Expect()
                    .H(caption)
                    .S({"alter table DEF_A add constraint FK_A foreign key ", "  (B_OID)", " references DEF_B", "  (OID)",
                        " ON DELETE CASCADE ON UPDATE CASCADE "})
                    .lines);
  }
  // The key still carries ckDispose from the last round of the loop, hence the caption.
  ExpectLines(Write(fk, dstOracle, 0, false), Expect()
                                           .H("Foreign key dispose FK_A")
                                           .S({"alter table DEF_A Drop Constraint FK_A"})
                                           .lines);
  ExpectLines(Write(fk, dstOracle, 1, false), Expect()
                                           .H("Foreign key dispose FK_A")
                                           .S({"alter table DEF_A add constraint FK_A foreign key ", "  (B_OID)",
                                               " references DEF_B", "  (OID)", "  ON DELETE CASCADE "})
                                           .lines);
  fk.ChangeKind = ckAdd;
  fk.CascadeDelete = 0;
  ExpectLines(Write(fk, dstMSSQL, 1, false), Expect()
                                          .H("Foreign key add FK_A")
                                          .S({"alter table DEF_A add constraint FK_A foreign key ", "  (B_OID)",
                                              " references DEF_B", "  (OID)", " ON UPDATE CASCADE "})
                                          .lines);
  fk.ServerRestriction = 1;
  EXPECT_TRUE(Write(fk, dstOracle, 1, false).empty());
  EXPECT_EQ(ChangeKindWord(4), " recreate ");
  // An unknown kind gives a single blank, which still keeps the words of a caption apart.
  EXPECT_EQ(ChangeKindWord(9), " ");

  // Zeros for the three numbers are not written as such: the script falls back to increment 1,
  // start 1 and the maximum of twelve nines.
  TMDSequence seq(nullptr, 0, 0, 0);
  seq.Name = "SQ_A";
  seq.Schema = "dbo";
  seq.ChangeKind = ckAdd;
  ExpectLines(Write(seq, dstOracle), Expect()
                                         .H("ADD Sequence SQ_A")
                                         .S({"create sequence dbo.SQ_A", " increment by 1", " start with 1",
                                             " maxvalue 999999999999"})
                                         .lines);
  EXPECT_TRUE(Write(seq, dstMSSQL).empty());
  seq.ChangeKind = ckModify;
  // A sequence is only ever created here. A modified one gives nothing on Oracle, and MS SQL gets
  // none even for a new one.
  EXPECT_TRUE(Write(seq, dstOracle).empty());
}

TEST(DDLTables, MultiOrganisationViews) {
  // The view takes the table's name without "_MF". MS SQL tells create from alter by the table's
  // change, and a needed view is created even if the table is unchanged; Oracle says "create or
  // replace" in each case. A custom filter takes the place of the S_ORG condition and of the check
  // option, and an empty custom filter leaves no "where" at all.
  const struct {
    TDraskServerType type;
    Byte change;
    bool needed, custom;
    const char* filter;
    const char* text;
  } cases[] = {
      {dstMSSQL, ckAdd, false, false, "", "create view DEF_A as select * from DEF_A_MF where S_ORG = dbo.S_GET_ORG() WITH CHECK OPTION"},
      {dstMSSQL, ckModify, false, false, "", "alter view DEF_A as select * from DEF_A_MF where S_ORG = dbo.S_GET_ORG() WITH CHECK OPTION"},
      {dstMSSQL, ckNone, true, true, "S_ORG in (1, 2)", "create view DEF_A as select * from DEF_A_MF where S_ORG in (1, 2)"},
      {dstMSSQL, ckModify, false, true, "", "alter view DEF_A as select * from DEF_A_MF"},
      {dstOracle, ckModify, false, false, "",
       "create or replace view DEF_A as select * from DEF_A_MF where S_ORG = sys_context('zarvo','s_org') WITH CHECK OPTION"},
      {dstOracle, ckAdd, false, true, "S_ORG = 1", "create or replace view DEF_A as select * from DEF_A_MF where S_ORG = 1"},
      {dstOracle, ckAdd, false, true, "", "create or replace view DEF_A as select * from DEF_A_MF"},
  };
  for (const auto& c : cases) {
    auto t = Table("DEF_A_MF", c.change);
    // Added without a mark: the default filter depends on the table having this column, not on the
    // column being changed.
    t->AddColumn(Col("S_ORG", "DEF_A_MF", 1));
    t->MultiOrgViewNeeded = c.needed;
    t->CustomMultiOrg = c.custom;
    t->MultiOrgFilter = c.filter;
    TDDLGeneration gen(c.type, kNow);
    // Called directly, not through Write, so that the lines of the table's own change do not mix
    // with those of the view.
    WriteMultiOrgView(gen, *t);
    ExpectLines(gen.Sections[1], Expect().H("MultiOrg view modify for table: DEF_A_MF").S({c.text}).lines);
  }
  // Without S_ORG no filter; without "_MF" no view.
  auto plain = Table("DEF_B_MF", ckAdd);
  auto other = Table("DEF_C", ckAdd);
  TDDLGeneration gen(dstMSSQL, kNow);
  WriteMultiOrgView(gen, *plain);
  WriteMultiOrgView(gen, *other);
  // Both tables went to one generator, so the exact match also shows that DEF_C added nothing.
  ExpectLines(gen.Sections[1],
              Expect().H("MultiOrg view modify for table: DEF_B_MF").S({"create view DEF_B as select * from DEF_B_MF"}).lines);
}

TEST(DDLScriptObjects, CreateBecomesAlterOnlyBeforeTheTypeWord) {
  // The first "create" followed by the type word, outside comments and strings, becomes ALTER, and
  // the rest is kept as it stands. In the second case "create table" is passed over for its next
  // word, "Procedure" matches in spite of its capital, and its two blanks survive. With no match
  // the text comes back unchanged.
  const struct {
    const char* text;
    const char* word;
    const char* result;
  } cases[] = {
      {"-- create the procedure\r\nCREATE PROCEDURE P as select 1", "procedure",
       "-- create the procedure\r\nALTER PROCEDURE P as select 1"},
      {"/* create procedure */ create table T; create  Procedure P", "procedure",
       "/* create procedure */ create table T; ALTER  Procedure P"},
      {"select 'create view' from x", "view", "select 'create view' from x"},
      {"create view V as select 1; create view W", "view", "ALTER view V as select 1; create view W"},
      {"create function", "trigger", "create function"},
      {"", "view", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceCreateWithAlter(c.text, c.word), c.result) << c.text;
}

TEST(DDLScriptObjects, ProceduresViewsAndPatches) {
  // The user's name between the comma and the semicolon is empty, since there is no session to
  // ask.
  const std::string stamp = "/*ZARVO INFO: " + kStampDate + ", " + RU("; Версия: ") + "3*/";
  // The constructor takes the MS SQL text, then the Oracle text, then the version. The first
  // begins with a comment containing "create", which must not be taken for the statement itself.
  TMDScript p(nullptr, stProcedure, "-- create it\r\nCREATE PROCEDURE P_A as select 1", "procedure P_A(A NUMBER) is",
              "3");
  p.Name = "P_A";
  p.Schema = "dbo";
  p.ChangeKind = ckModify;
  // MS SQL stores both settings with a procedure when it is created or altered, so they are
  // switched before it and back after it. Each is a batch of its own because "create procedure"
  // has to be the first statement of its batch.
  ExpectLines(Write(p, dstMSSQL), Expect()
                                      .H("CHANGE Procedure: P_A")
                                      .S({"SET QUOTED_IDENTIFIER OFF"})
                                      .S({"SET ANSI_NULLS OFF"})
                                      .S({"-- create it\r\nALTER PROCEDURE P_A as select 1\r\n", stamp})
                                      .S({"SET QUOTED_IDENTIFIER ON"})
                                      .S({"SET ANSI_NULLS ON"})
                                      .lines);
  // The Oracle text begins at the type word, so the writer puts "create or replace" before it,
  // adds the schema to the name and breaks the line after it. Unlike MS SQL, it needs no settings
  // around it.
  ExpectLines(Write(p, dstOracle), Expect()
                                       .H("CHANGE Procedure: P_A")
                                       .S({"create or replace procedure dbo.P_A\r\n(A NUMBER) is\n", stamp})
                                       .lines);

  TMDScript f(nullptr, stFunction, "", "function F_A return NUMBER is", "");
  f.Name = "F_A";
  f.Schema = "dbo";
  f.ChangeKind = ckAdd;
  EXPECT_TRUE(Write(f, dstMSSQL).empty());  // no text for the dialect
  // Index 6 is the first line after the six of the header.
  EXPECT_EQ(Write(f, dstOracle)[6].Text, "create or replace function dbo.F_A\r\n return NUMBER is\n");

  TMDScript v(nullptr, stView, "CREATE VIEW V_A as select 1", "create view V_A as select 1 from dual", "");
  v.Name = "V_A";
  v.ChangeKind = ckAdd;
  const TDDLLines lines = Write(v, dstMSSQL);
  EXPECT_EQ(lines[1].Text, "ADD View: V_A");
  // Index 12 lies behind six header lines and two settings of three lines each: the statement, GO
  // and a blank.
  EXPECT_EQ(lines[12].Text, "CREATE VIEW V_A as select 1\r\n");
  // An Oracle view brings its own "create" and is written as it stands, without schema or "or
  // replace".
  EXPECT_EQ(Write(v, dstOracle)[6].Text, "create view V_A as select 1 from dual\n");

  ServerObjectNames().Assign({"DEF_DOC_MF"}, {});
  TMDScript patch(nullptr, stPatchAfter, "update DEF_DOC/*_MF*/ set A = 1 from DEF_E/*_MF*/", "", "");
  patch.Name = "PATCH";
  ExpectLines(Write(patch, dstMSSQL),
              Expect().H("Patch: PATCH").S({"update DEF_DOC_MF set A = 1 from DEF_E\r\n"}).lines);
  EXPECT_TRUE(Write(patch, dstOracle).empty());  // an empty text writes nothing
  // The list is shared by the whole program, and names left in it would change how later tests
  // resolve their markers.
  ServerObjectNames().Clear();
}

TEST(DDLScriptObjects, TheInformationCommentCannotBeEndedFromInside) {
  EXPECT_EQ(InformationComment(kNow, "Anna */ drop table X; /*", "1.0*/"),
            "/*ZARVO INFO: " + kStampDate + ", Anna * / drop table X; /*" + RU("; Версия: ") + "1.0* /*/");
}

TEST(DDLFrame, GenerationOrderAndPatches) {
  TMetadata m(nullptr, nullptr);
  // The model takes its time from this function, so the generated script does not depend on when
  // the test runs.
  m.Clock = [] { return kNow; };
  TDDLLines list = {{"before", 10}};
  m.GenerateScript(list, true, dstMSSQL);
  ASSERT_EQ(list.size(), 1u);  // nothing to write adds nothing

  // The objects are added in an order other than the one expected, the later patch even before the
  // earlier one, so a script that merely followed insertion would fail.
  auto after = std::make_shared<TMDScript>(nullptr, stPatchAfter, "select 2", "select 2", "");
  after->Name = "AFTER";
  auto before = std::make_shared<TMDScript>(nullptr, stPatchBefore, "select 1", "select 1", "");
  before->Name = "BEFORE";
  m.AddObject(mkPatch, after);
  m.AddObject(mkPatch, before);
  auto t = NewDefA();
  m.AddObject(mkTable, t);
  auto fk = std::make_shared<TMDForeignKey>(nullptr);
  fk->Name = "FK_A";
  fk->TableName = "DEF_A";
  fk->RefTableName = "DEF_B";
  fk->Fields = "B";
  fk->RefFields = "OID";
  fk->ChangeKind = ckModify;
  m.AddObject(mkForeignKey, fk);
  auto seq = std::make_shared<TMDSequence>(nullptr, 1, 1, 3);
  seq->Name = "SQ";
  seq->Schema = "dbo";
  seq->ChangeKind = ckAdd;
  m.AddObject(mkSequence, seq);
  auto view = std::make_shared<TMDScript>(nullptr, stView, "create view V", "create view V", "");
  view->Name = "V";
  view->ChangeKind = ckModify;
  m.AddObject(mkView, view);
  auto proc = std::make_shared<TMDScript>(nullptr, stProcedure, "create procedure P", "procedure P is", "");
  proc->Name = "P";
  m.AddObject(mkProcedure, proc);  // unchanged: not written

  auto captions = [](const TDDLLines& lines) {
    std::vector<std::string> c;
    for (const auto& l : lines)
      if (l.Kind == 10) c.push_back(l.Text);
    return c;
  };
  TDDLLines ms;
  m.GenerateScript(ms, true, dstMSSQL);
  // The foreign key appears twice, its drop in front of even the first patch and its creation
  // after the tables. The sequence is missing because MS SQL gets none.
  EXPECT_EQ(captions(ms), (std::vector<std::string>{"Foreign key modify FK_A", "Patch: BEFORE", "New table DEF_A",
                                                    "Foreign key modify FK_A", "CHANGE View: V", "Patch: AFTER"}));
  TDDLLines ora;
  // The second argument is false here, and both patches are left out although they have an Oracle
  // text. The sequence comes last.
  m.GenerateScript(ora, false, dstOracle);
  EXPECT_EQ(captions(ora), (std::vector<std::string>{"Foreign key modify FK_A", "New table DEF_A",
                                                     "Foreign key modify FK_A", "CHANGE View: V", "ADD Sequence SQ"}));
}

TEST(DDLFrame, AFailingWriterLeavesTheListUntouched) {
  // The default constraint's name cannot be asked without a session.
  TMetadata m(nullptr, nullptr);
  auto t = Table("DEF_A", ckModify);
  // Dropping a default on MS SQL means dropping a named constraint, and that name is known only to
  // the server. Oracle would not fail here, since it writes "default null".
  Changed(*t, Col("NOTE", "DEF_A", 4, 30), ckModify, cfDefault | cfDropDefault);
  m.AddObject(mkTable, t);
  TDDLLines list = {{"mine", 3}};
  EXPECT_THROW(m.GenerateScript(list, false, dstMSSQL), Exception);
  // The caller's list may already hold other lines, so a script that breaks off half way must not
  // leave its first part behind.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Text, "mine");
}

namespace {

// The statements and the alerts that comparing file rows with server rows
// of the tables DEF_A and DEF_B gives in one dialect.
struct Compared {
  std::vector<std::string> statements, alerts;
};

// Loads both sides from rows, lets the comparison mark the file's model, then writes that model,
// so the statements are those that bring the server to the state of the file.
Compared CompareAndGenerate(const std::vector<MDRow>& fileRows, const std::vector<MDRow>& serverRows,
                            TDraskServerType type) {
  // The shared name list is filled for the two tables before loading and cleared again once the
  // script is written.
  ServerObjectNames().Assign({"DEF_A", "DEF_B"}, {});
  TMetadata file(nullptr, nullptr), server(nullptr, nullptr);
  auto f = MetadataDataSet(fileRows);
  auto s = MetadataDataSet(serverRows);
  file.LoadFromDataSet(f.get(), nullptr);
  server.LoadFromDataSet(s.get(), nullptr);
  TJ3OperationLog log;
  file.CompareWith(&server, type, false, &log, false);
  TDDLLines lines;
  file.GenerateScript(lines, false, type);
  ServerObjectNames().Clear();
  // The result holds bare statements without headers, so the check runs here, on the full lines,
  // for each compared case.
  ExpectSane(lines);
  Compared out{Statements(lines), {}};
  for (Integer i = 0; i < log.Count(); ++i) {
    // Anything in the log other than an alert is a failure, and its text is collected all the
    // same, to be seen in the caller's comparison.
    EXPECT_EQ(log.GetKind(i), okAlert);
    out.alerts.push_back(log.GetText(i));
  }
  return out;
}

// The fixed 1 ties the column to its table, so the rows must also contain TableRow(1, "DEF_A").
MDRow A(int64_t oid, const std::string& name, int type, int length = 0, int notNull = 0, const std::string& def = "") {
  return ColumnRow(oid, 1, "DEF_A", name, type, length, 0, 0, notNull, def);
}

}  // namespace

// One column of DEF_A in the file and on the server, and what each dialect
// writes for the difference.
TEST(DDLFromComparison, ColumnsBecomingNotNullAndTypesWithDefaults) {
  // Two messages for two outcomes: an existing column is left nullable and gives no statement,
  // while a new one is still added, as null. The alert names the column first and ends with the
  // types, old -> new for a change and the new one alone for an addition.
  const std::string notNull = RU("Установка NOT NULL без значения по умолчанию не поддерживается: ");
  const std::string added =
      RU("Добавление поля NOT NULL без значения по умолчанию не поддерживается, поле добавлено как null: ");
  // An empty list is an expectation too: no statement, or no alert. In the case of the text with a
  // default the server reports ('-') where the file has '-'; the brackets are not a difference, so
  // no default statement is expected.
  const struct Case {
    const char* what;
    std::vector<MDRow> file, server;  // beside the table row
    std::vector<std::string> mssql, oracle, mssqlAlerts, oracleAlerts;
  } cases[] = {
      {"a text becomes NOT NULL without a default: reported, left nullable",
       {A(2, "NOTE", 7, 0, 1)}, {A(2, "NOTE", 7)}, {}, {},
       {"DEF_A.NOTE  " + notNull + "text null -> text not null"},
       {"DEF_A.NOTE  " + notNull + "CLOB null -> CLOB not null"}},
      {"an image becomes NOT NULL without a default",
       {A(2, "IMG", 6, 0, 1)}, {A(2, "IMG", 6)}, {}, {},
       {"DEF_A.IMG  " + notNull + "image null -> image not null"},
       {"DEF_A.IMG  " + notNull + "BlOB null -> BlOB not null"}},
      {"an image added NOT NULL without a default is added as null",
       {A(2, "IMG", 6, 0, 1)}, {},
       {"alter table DEF_A add IMG" + Blanks(21) + "image  null "},
       {"alter table DEF_A add IMG" + Blanks(21) + "BlOB   null"},
       {"DEF_A.IMG  " + added + "image not null"},
       {"DEF_A.IMG  " + added + "BlOB not null"}},
      {"a text with a default becomes NOT NULL: filled with the default",
       {A(2, "NOTE", 7, 0, 1, "'-'")}, {A(2, "NOTE", 7, 0, 0, "('-')")},
       {"update DEF_A set NOTE = '-' where NOTE is null",
        "alter table DEF_A alter column NOTE" + Blanks(20) + "text  not null"},
       {"update DEF_A set NOTE = '-' where NOTE is null", "alter table DEF_A modify NOTE  not null"}, {}, {}},
      {"an integer becomes NOT NULL: filled with the zero default",
       {A(2, "N", 1, 0, 1)}, {A(2, "N", 1)},
       {"update DEF_A set N =  0  where N is null", "alter table DEF_A alter column N" + Blanks(23) + "int  not null"},
       {"update DEF_A set N =  0  where N is null", "alter table DEF_A modify N  not null"}, {}, {}},
      {"a date becomes NOT NULL: the dialect's zero date",
       {A(2, "D", 5, 0, 1)}, {A(2, "D", 5)},
       {"update DEF_A set D =  convert(datetime,'01.01.1900',104)  where D is null",
        "alter table DEF_A alter column D" + Blanks(23) + "datetime  not null"},
       {"update DEF_A set D =  to_date('01.01.1900','DD.MM.YYYY')  where D is null",
        "alter table DEF_A modify D  not null"}, {}, {}},
      {"the type changes and a default comes with it: the default after the type",
       {A(2, "T", 1, 0, 0, "1")}, {A(2, "T", 4, 10)},
       {"alter table DEF_A alter column T" + Blanks(23) + "int  null", "alter table DEF_A add default 1 for T"},
       {"alter table DEF_A modify T" + Blanks(23) + "NUMBER(12,0)   default 1  "}, {}, {}},
      {"only a default comes: before the unchanged type, as ever",
       {A(2, "S", 4, 10, 0, "'a'")}, {A(2, "S", 4, 10)},
       {"alter table DEF_A add default 'a' for S", "alter table DEF_A alter column S" + Blanks(23) + "varchar(10)  null"},
       {"alter table DEF_A modify S  default 'a'  "}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both sides have the same table, so whatever is written comes from the column under test.
    std::vector<MDRow> file{TableRow(1, "DEF_A")}, server{TableRow(1, "DEF_A")};
    file.insert(file.end(), c.file.begin(), c.file.end());
    server.insert(server.end(), c.server.begin(), c.server.end());
    for (TDraskServerType type : {dstMSSQL, dstOracle}) {
      SCOPED_TRACE(type == dstMSSQL ? "MS SQL" : "Oracle");
      const Compared got = CompareAndGenerate(file, server, type);
      EXPECT_EQ(got.statements, type == dstMSSQL ? c.mssql : c.oracle);
      EXPECT_EQ(got.alerts, type == dstMSSQL ? c.mssqlAlerts : c.oracleAlerts);
    }
  }
}

// A foreign key over a key that is dropped and created again around a
// change goes first (section 0) and comes back after the tables.
TEST(DDLFromComparison, ForeignKeysGoAroundTheKeysTheyReference) {
  // Lines of one statement are joined by CR LF, as Statements does it. Without cascades the last
  // line of the creation is a single blank, which is why the text below ends in one.
  const std::string dropMSSQL = "if object_id('FK_A') is not NULL \r\n  alter table DEF_A drop constraint FK_A";
  // The same in both dialects without cascades.
  const std::string create =
      "alter table DEF_A add constraint FK_A foreign key \r\n  (B_OID)\r\n references DEF_B\r\n  (OID)\r\n ";
  // The foreign key itself is equal on both sides and is written only because the key it refers to
  // is rebuilt; a server will not drop a key that a foreign key still references. Hence the
  // nesting: foreign key off, key off, column changed, key on, foreign key on. Clustering means
  // nothing to Oracle, so the first case expects no statement there.
  const struct Case {
    const char* what;
    MDRow fileOid, serverOid, fileKey, serverKey;
    std::vector<std::string> mssql, oracle;
  } cases[] = {
      {"the referenced key changes clustering (MS SQL rebuilds it)",
       ColumnRow(11, 10, "DEF_B", "OID", 1), ColumnRow(11, 10, "DEF_B", "OID", 1),
       KeyRow(12, 10, "DEF_B", "PK_B", "OID", 1, 1), KeyRow(12, 10, "DEF_B", "PK_B", "OID", 1, 0),
       {dropMSSQL, "if object_id('PK_B')is not NULL \r\n  alter table DEF_B drop constraint PK_B ",
        "alter table DEF_B add constraint PK_B primary key clustered \r\n (OID)", create},
       {}},
      {"the referenced key's column changes type",
       ColumnRow(11, 10, "DEF_B", "OID", 1), ColumnRow(11, 10, "DEF_B", "OID", 5),
       KeyRow(12, 10, "DEF_B", "PK_B", "OID", 1, 1), KeyRow(12, 10, "DEF_B", "PK_B", "OID", 1, 1),
       {dropMSSQL, "if object_id('PK_B')is not NULL \r\n  alter table DEF_B drop constraint PK_B ",
        "alter table DEF_B alter column OID" + Blanks(21) + "int  null",
        "alter table DEF_B add constraint PK_B primary key clustered \r\n (OID)", create},
       {"alter table DEF_A Drop Constraint FK_A", "alter table DEF_B drop constraint PK_B ",
        "alter table DEF_B modify OID" + Blanks(21) + "NUMBER(12,0)   ",
        "alter table DEF_B add constraint PK_B  primary key \r\n (OID)", create}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The two models differ only in the OID column and the key of DEF_B. The second number of a
    // column or key row is its table's, so 10 must match TableRow(10, "DEF_B").
    auto rows = [](const MDRow& oid, const MDRow& key) {
      return std::vector<MDRow>{TableRow(1, "DEF_A"), A(2, "B_OID", 1), TableRow(10, "DEF_B"), oid, key,
                                ForeignKeyRow(20, "FK_A", "DEF_A", "DEF_B", "B_OID", "OID")};
    };
    for (TDraskServerType type : {dstMSSQL, dstOracle}) {
      SCOPED_TRACE(type == dstMSSQL ? "MS SQL" : "Oracle");
      const Compared got = CompareAndGenerate(rows(c.fileOid, c.fileKey), rows(c.serverOid, c.serverKey), type);
      EXPECT_EQ(got.statements, type == dstMSSQL ? c.mssql : c.oracle);
    }
  }
}
