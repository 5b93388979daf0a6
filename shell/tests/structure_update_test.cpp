// The structure update of the configuration import without a server: the
// test's importer answers the DEF_METADATA selects and "READMETAONE" and
// records what the update asks and what it would run (mode 3 logs it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <unistd.h>
#include <string>
#include <vector>

#include "packet_engine/blob_codec.h"
#include "platform/text.h"
#include "session/session.h"
#include "shell/config_importer.h"
#include "shell/ddl_script.h"
#include "shell/metadata_compare.h"
#include "shell/tests/metadata_rows.h"

namespace {

// A description: roots get a Null PARENTOID.
std::unique_ptr<TClientDataSet> Description(const std::vector<MDRow>& rows) {
  // MetadataDataSet writes PARENTOID 0 for a root. The loop turns that into Null, which is what
  // FakeServer::ReadMetaOne looks for when it picks out the root row.
  auto ds = MetadataDataSet(rows);
  for (ds->First(); !ds->Eof(); ds->Next())
    if (ds->FieldByName("PARENTOID")->AsLargeInt() == 0) {
      ds->Edit();
      ds->FieldByName("PARENTOID")->Clear();
      ds->Post();
    }
  return ds;
}

// One module record whose DEF_METADATA blob holds Rows (none: no blob).
std::unique_ptr<TClientDataSet> ExchangeSet(const std::vector<MDRow>& Rows) {
  // The registrations are repeated here because an empty Rows never reaches MetadataDataSet, which
  // would otherwise make them.
  RegisterDataSetClasses();
  InitPacketEngine();
  auto ds = std::make_unique<TClientDataSet>(nullptr);
  ds->FieldDefs()->Add("OID", ftString, 30);
  ds->FieldDefs()->Add("ID", ftInteger);
  ds->FieldDefs()->Add("MODULENAME", ftString, 50);
  ds->FieldDefs()->Add("VERSION", ftInteger);
  ds->FieldDefs()->Add("DEF_METADATA", ftBlob);
  ds->CreateDataSet();
  ds->Append();
  ds->FieldByName("OID")->SetAsString("1000001");
  ds->FieldByName("ID")->SetAsInteger(1);
  ds->FieldByName("MODULENAME")->SetAsString("M1");
  ds->FieldByName("VERSION")->SetAsInteger(1);
  // The blob is the description's XML packet, compressed. With no rows the field is not touched
  // and stays Null, which is the case NoDescriptionIsSkipped needs.
  if (!Rows.empty()) ds->FieldByName("DEF_METADATA")->SetAsString(CompressBlob(Description(Rows)->XMLData()));
  ds->Post();
  return ds;
}

// Replaces the importer's questions to the server with answers from public members, while the
// order of the passes and the building of statements remain the base class's. A test sets Oracle,
// NewDb and ServerRows before the import and reads the recorded calls after it.
class FakeServer : public TConfigImporter {
 public:
  // The comparison asks which names the server has: none.
  FakeServer() : TConfigImporter(&FSessionObject) { ServerObjectNames().Assign({}, {}); }
  // Empties the list of server names again, so nothing assigned for one test stays behind for the
  // next.
  ~FakeServer() override { ServerObjectNames().Clear(); }
  bool Oracle = false;
  bool NewDb = false;
  // Server DEF_METADATA rows by condition text.
  std::map<std::string, std::vector<MDRow>> ServerRows;
  // Reads and Filters grow together in ReadMetaOne, so Filters[n] belongs to Reads[n]. Conditions
  // grows on its own, once for each select of server rows.
  std::vector<std::string> Conditions, Reads, Filters;
  std::vector<TDDLLines> Scripts;

 protected:
  bool ServerIsOracle() override { return Oracle; }
  TJ3Session* ModelSession() override { return nullptr; }
  bool SessionIsMF() override { return false; }
  void FetchTablesAndViews(std::vector<std::string>&, std::vector<std::string>&) override {}
  // The table name is ignored: the server has every table asked for, or none at all when NewDb is
  // set.
  bool ServerHasTable(const std::string&) override { return !NewDb; }
  Integer ServerModuleVersion(const std::string&) override { return 0; }
  std::unique_ptr<TClientDataSet> ServerMetadataRows(const std::string& Condition) override {
    Conditions.push_back(Condition);
    // The lookup is by the exact condition text. A condition no test prepared creates an empty
    // entry, and the importer then gets a dataset with the columns but no rows.
    return MetadataDataSet(ServerRows[Condition]);
  }
  std::unique_ptr<TClientDataSet> ReadMetaOne(Integer ItemType, const std::string& Name) override {
    Reads.push_back(std::to_string(ItemType) + ":" + Name);
    TClientDataSet* w = WorkDataSet();
    // "?" remains when there is no work set or it has no root row, so a test can tell that from a
    // root whose filter is empty.
    std::string filter = "?";
    if (w)
      for (w->First(); !w->Eof(); w->Next())
        if (w->FieldByName("PARENTOID")->IsNull()) {
          filter = w->FieldByName("CUST_MF_FILTER")->AsString();
          break;
        }
    Filters.push_back(filter);
    return MetadataDataSet({});
  }
  void RunItemScript(TClientDataSet* S, const TDDLLines& Lines, Integer Mode) override {
    // The lines are recorded before the base class handles them, so Scripts holds them whatever
    // the mode does next.
    Scripts.push_back(Lines);
    TConfigImporter::RunItemScript(S, Lines, Mode);
  }

 private:
  TJ3Session FSessionObject{nullptr};
};

std::vector<std::string> Report(TConfigImporter& I) {
  std::vector<std::string> lines;
  for (Integer i = 0; i < I.OperationLog().Count(); ++i) lines.push_back(I.OperationLog().GetText(i));
  return lines;
}

// Compares whole lines; Contains below is for statements that may stand inside a longer line.
bool Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l == text) return true;
  return false;
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// The same text goes into both dialect columns, so a patch reads alike with Oracle on or off. The
// name comes from the OID, which makes an entry such as "100:P1000081" in Reads identify the row.
MDRow Patch(int64_t oid, int type, int index, const std::string& text) {
  return MDRow{.OID = oid, .ITEMTYPE = type, .ITEMINDEX = index, .ITEMNAME = "P" + std::to_string(oid),
               .ITEMLONGMSS = text, .ITEMLONGORA = text};
}

std::vector<MDRow> SampleRows() {
  // The rows are deliberately out of order: a 101 patch comes first, the patches of each type are
  // listed against their ITEMINDEX, and the 100 patches stand between the tables. An import that
  // simply followed the rows would fail the order test.
  return {Patch(1000090, 101, 2, "update DEMO_A set N = 2"),
          TableRow(1000010, "DEMO_A"),
          ColumnRow(1000011, 1000010, "DEMO_A", "OID", mdtInteger, 0, 0, 0, 1),
          ColumnRow(1000012, 1000010, "DEMO_A", "N", mdtString, 40),
          Patch(1000080, 100, 2, "exec [dbo].[P_X]"),
          Patch(1000081, 100, 1, "print '[EN=x'"),
          TableRow(1000020, "DEMO_B"),
          ColumnRow(1000021, 1000020, "DEMO_B", "OID", mdtInteger, 0, 0, 0, 1),
          Patch(1000091, 101, 1, "update DEMO_B set OID = 1")};
}

TEST(StructureUpdate, PassesInOrderEachRootWithItsChildren) {
  FakeServer i;
  auto set = ExchangeSet(SampleRows());
  i.ImportDataSet(*set, "", nullptr, 1, 3);
  // Patches 100 by ITEMINDEX, the two tables, patches 101 by ITEMINDEX.
  EXPECT_EQ(i.Reads, (std::vector<std::string>{"100:P1000081", "100:P1000080", "1:DEMO_A", "1:DEMO_B",
                                               "101:P1000091", "101:P1000090"}));
  // Only customer roots read the server's rows, the OID as an integer.
  EXPECT_EQ(i.Conditions[0], "OID = 1000081");
  EXPECT_EQ(i.Conditions[1], "OID < 1000000 and PARENTOID = 1000081");
  const auto r = Report(i);
  EXPECT_TRUE(Has(r, RU("I. ОБНОВЛЕНИЕ СТРУКТУРЫ БД")));
  EXPECT_TRUE(Has(r, RU("Распаковка описания метаданных из файла") + "   OK"));
  // The report holds the statements whole, brackets and markers included.
  EXPECT_TRUE(Contains(r, "exec [dbo].[P_X]"));
  EXPECT_TRUE(Contains(r, "print '[EN=x'"));
  bool columns = false;
  // Both pieces have to be on one line, so a "create table" for DEMO_B cannot satisfy the check
  // for DEMO_A.
  for (const std::string& l : r) columns |= l.find("create table") != std::string::npos && l.find("DEMO_A") != std::string::npos;
  EXPECT_TRUE(columns);
  EXPECT_EQ(i.ErrorCount(), 0);
  EXPECT_FALSE(Has(r, "begin s_compileall; end;"));
}

TEST(StructureUpdate, OracleEndsWithThreeRecompilations) {
  FakeServer i;
  i.Oracle = true;
  auto set = ExchangeSet(SampleRows());
  i.ImportDataSet(*set, "", nullptr, 1, 3);
  const auto r = Report(i);
  int compiles = 0;
  size_t last = 0;
  // Besides counting, the loop keeps the position of the last match, so that the line after it can
  // be checked for the batch end.
  for (size_t n = 0; n < r.size(); ++n)
    if (r[n] == "begin s_compileall; end;") ++compiles, last = n;
  EXPECT_EQ(compiles, 3);
  EXPECT_EQ(r[last + 1], "GO");
}

TEST(StructureUpdate, NoDescriptionIsSkipped) {
  FakeServer i;
  auto set = ExchangeSet({});
  i.ImportDataSet(*set, "", nullptr, 1, 3);
  const auto r = Report(i);
  EXPECT_TRUE(Has(r, RU("Распаковка описания метаданных из файла") + "   OK"));
  EXPECT_TRUE(Has(r, RU("Нет обновлений метаданных. Пропущено.")));
  EXPECT_TRUE(i.Reads.empty());
}

TEST(StructureUpdate, ServerRowsOfCustomerRoots) {
  // readsServer decides every expectation of a case. Only a customer root on an existing database
  // may ask for the server's row; the other two cases offer the same row and must not use it.
  struct Case {
    const char* what;
    bool newDb;
    int64_t oid;
    bool readsServer;
  } cases[] = {{"customer root", false, 1000010, true},
               {"system root", false, 900, false},
               {"new database", true, 1000010, false}};
  for (const Case& c : cases) {
    FakeServer i;
    i.NewDb = c.newDb;
    const std::string id = std::to_string(c.oid);
    MDRow server = TableRow(c.oid, "DEMO_A");
    server.CUST_MF_FLAG = 1;
    server.CUST_MF_FILTER = "S_ORG = 5";
    server.VERSION = "9";
    // The key has to match the importer's condition character for character, otherwise the fake
    // answers with no rows and the filter is lost.
    i.ServerRows["OID = " + id] = {server};
    MDRow root = TableRow(c.oid, "DEMO_A");
    root.VERSION = "3";
    auto set = ExchangeSet({root, ColumnRow(c.oid + 1, c.oid, "DEMO_A", "OID", mdtInteger)});
    i.ImportDataSet(*set, "", nullptr, 1, 3);
    EXPECT_EQ(!i.Conditions.empty(), c.readsServer) << c.what;
    // An assertion and not an expectation, because the next line indexes the first element.
    ASSERT_EQ(i.Filters.size(), 1u) << c.what;
    EXPECT_EQ(i.Filters[0], c.readsServer ? "S_ORG = 5" : "") << c.what;
    // The older version is only a warning.
    EXPECT_EQ(i.WarningCount() > 0, c.readsServer) << c.what;
    EXPECT_EQ(i.ErrorCount(), 0) << c.what;
  }
}

}  // namespace

namespace {

// The builder's sample in log-only mode against a server that has nothing.
std::vector<std::string> SampleReport(bool Oracle) {
  // The process number in the name keeps test processes running at the same time from overwriting
  // each other's file.
  const std::string out = "/tmp/xcf_structure_" + std::to_string(getpid()) + ".xcf";
  const std::string cmd = std::string(ZARVO_XCF_BUILD) + " " + ZARVO_XCF_DATA + "/sample_modules.xml " + out;
  // gtest's ASSERT macros return without a value, which a function with a result cannot do, so a
  // failed build is only recorded here.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  FakeServer i;
  i.Oracle = Oracle;
  i.ImportFile(out, 3, nullptr, 1);
  std::remove(out.c_str());
  return Report(i);
}

// The statements between "Обновление метаданных" and the end, empty lines left out.
std::vector<std::string> DDLOf(const std::vector<std::string>& r) {
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& l : r) {
    // The heading switches collecting on but is not collected itself, and the next line starting
    // with "***" switches it off. The heading of the later scripts has no stars, so it ends up in
    // the result, as the expected lists show.
    if (l == RU("Обновление метаданных")) in = true;
    else if (l.rfind("***", 0) == 0) in = false;
    else if (in && !l.empty()) out.push_back(l);
  }
  return out;
}

TEST(StructureUpdate, SampleDDLOfBothDialects) {
  // Column names are padded to 22 characters and the leading comma is not counted: "OID" takes 19
  // blanks, "NAME" 18 and "CITY_OID" 14.
  const std::string pad = std::string(19, ' ');  // to column 22 after "OID"
  const std::vector<std::string> mssql = {
      "create table dbo.DEMO_CITIES (",
      "OID" + pad + "  int  identity ",
      ",NAME" + std::string(18, ' ') + "  varchar(100)  not null  default '-' ",
      ")",
      "GO",
      "alter table DEMO_CITIES add constraint PK_DEMO_CITIES primary key clustered ",
      " (OID)",
      "GO",
      "create table dbo.DEMO_STREETS (",
      "OID" + pad + "  int  not null ",
      ",CITY_OID" + std::string(14, ' ') + "  int  null ",
      ")",
      "GO",
      "create index IX_DEMO_STREETS_CITY on DEMO_STREETS",
      " (CITY_OID)",
      "GO",
      RU("Выполнение скриптов после обновления метаданных")};
  EXPECT_EQ(DDLOf(SampleReport(false)), mssql);
  // The same sample differs in more than type names: the identity column becomes a plain "not
  // null" one, the default comes before the null clause, the index gets its schema and tablespace,
  // and the recompilations close the list.
  const std::vector<std::string> oracle = {
      "create table dbo.DEMO_CITIES (",
      "OID" + pad + "  NUMBER(12,0)   not null",
      ",NAME" + std::string(18, ' ') + "  VARCHAR2(100)   default '-'  not null",
      ")",
      "GO",
      "alter table DEMO_CITIES add constraint PK_DEMO_CITIES  primary key ",
      " (OID)",
      "GO",
      "create table dbo.DEMO_STREETS (",
      "OID" + pad + "  NUMBER(12,0)   not null",
      ",CITY_OID" + std::string(14, ' ') + "  NUMBER(12,0)   null",
      ")",
      "GO",
      "create index dbo.IX_DEMO_STREETS_CITY on DEMO_STREETS",
      " (CITY_OID)",
      " tablespace IX_USERS",
      "GO",
      RU("Выполнение скриптов после обновления метаданных"),
      "begin s_compileall; end;",
      "GO",
      "begin s_compileall; end;",
      "GO",
      "begin s_compileall; end;",
      "GO"};
  EXPECT_EQ(DDLOf(SampleReport(true)), oracle);
}

}  // namespace
