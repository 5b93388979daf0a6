// The exchange-file reader over files of the tools' builder and packets
// made here, the import base, and the import driver and script runner
// without a server (the session stands unconnected; what the driver asks
// of the server is answered by the test's importer).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client_dataset/client_dataset.h"
#include "packet_engine/blob_codec.h"
#include "packet_engine/engine_registration.h"
#include "platform/db/dataset_registry.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "session/session.h"
#include "shell/config_importer.h"
#include "shell/ddl_script.h"
#include "shell/exchange_file.h"

// The libFuzzer entry point, declared with C linkage so that the corpus test below can call it as
// a plain function.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored, with no newline translation. A file that can't be opened
// gives an empty string, not an error.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The sample exchange file, assembled once by the builder.
std::string SampleFile() {
  // The static's initialiser runs the builder on the first call; later calls return the same path.
  // The process id in the name keeps test processes running side by side from writing to one file.
  // A failing builder is reported with EXPECT, because ASSERT can't be used in a lambda that
  // returns a value.
  static const std::string path = [] {
    const std::string out = (fs::temp_directory_path() / ("xcf_sample_" + std::to_string(getpid()) + ".xcf")).string();
    const std::string cmd = std::string(ZARVO_XCF_BUILD) + " " + ZARVO_XCF_DATA + "/sample_modules.xml " + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return out;
  }();
  return path;
}

// Both arguments go into the XML as they are, so callers must pass well-formed elements with their
// values already escaped.
std::string Packet(const std::string& fields, const std::string& rows) {
  return "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + fields +
         "</FIELDS><PARAMS/></METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

// Module records (OID, MODULENAME, VERSION, one blob T) with the given blobs.
std::unique_ptr<TClientDataSet> Modules(const std::vector<std::tuple<std::string, std::string, int, std::string>>& rows,
                                        bool withBlob = true) {
  // Repeated on each call, so no test relies on another one having run first.
  RegisterDataSetClasses();
  InitPacketEngine();
  auto ds = std::make_unique<TClientDataSet>(nullptr);
  ds->FieldDefs()->Add("OID", ftString, 30);
  ds->FieldDefs()->Add("ID", ftInteger);
  ds->FieldDefs()->Add("MODULENAME", ftString, 50);
  ds->FieldDefs()->Add("VERSION", ftInteger);
  // Without this field the blobs in the rows are ignored, and the set looks like a file that
  // carries module records but no tables.
  if (withBlob) ds->FieldDefs()->Add("T", ftBlob);
  ds->CreateDataSet();
  int id = 1;
  for (const auto& [oid, name, version, blob] : rows) {
    ds->Append();
    // OID is a string field, so tests can also store values that are no integers and see how the
    // driver rejects them.
    ds->FieldByName("OID")->SetAsString(oid);
    ds->FieldByName("ID")->SetAsInteger(id++);
    ds->FieldByName("MODULENAME")->SetAsString(name);
    ds->FieldByName("VERSION")->SetAsInteger(version);
    // An empty blob string leaves the field unassigned, which is how a test makes a module without
    // rows for T.
    if (withBlob && !blob.empty()) ds->FieldByName("T")->SetAsString(blob);
    ds->Post();
  }
  return ds;
}

// Two columns: the integer A and the string B of up to 20 characters. A row may leave out B, which
// then reads as Null.
const std::string kAB = "<FIELD attrname=\"A\" fieldtype=\"i4\"/><FIELD attrname=\"B\" fieldtype=\"string\" WIDTH=\"20\"/>";

TEST(ExchangeFile, TheBuildersSampleReadsWithEveryTable) {
  auto set = LoadExchangeFile(SampleFile());
  ASSERT_EQ(set->RecordCount(), 1);
  EXPECT_EQ(set->FieldByName("MODULENAME")->AsString(), "Customer");
  auto md = UnpackExchangeTable(*set, "DEF_METADATA");
  // ASSERT, not EXPECT: the next lines dereference the pointer, which is empty when the file has
  // no rows for the table.
  ASSERT_TRUE(md);
  EXPECT_EQ(md->RecordCount(), 8);
  EXPECT_EQ(md->FieldByName("ITEMNAME")->AsString(), "DEMO_CITIES");
  auto values = UnpackExchangeTable(*set, "DEF_ENUM_V");
  ASSERT_TRUE(values);
  EXPECT_EQ(values->RecordCount(), 2);
  // A Null blob and a missing field both mean: no rows of that table.
  EXPECT_FALSE(UnpackExchangeTable(*set, "DEF_DOC"));
  EXPECT_FALSE(UnpackExchangeTable(*set, "DEF_UNITS"));
  // The reference data packet carries the rows of DEMO_CITIES in a blob of its own.
  auto data = UnpackExchangeTable(*set, "DEF_DATA");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->FieldByName("TABNAME")->AsString(), "DEMO_CITIES");
  // Two levels of unpacking: DEF_DATA is itself a packet inside the module record, and its TABDATA
  // field holds a further packet with the rows of the table named in TABNAME.
  auto cities = UnpackTablePacket(data->FieldByName("TABDATA")->AsString(), "DEMO_CITIES", "Customer");
  ASSERT_EQ(cities->RecordCount(), 2);
  EXPECT_EQ(cities->FieldByName("NAME")->AsString(), "Alpha");
}

TEST(ExchangeFile, PacketsOfSeveralModulesMergeAndTheFilterSelects) {
  // M1 brings one row, M2 has no packet and M3 brings two, so the merged table has 1 + 0 + 2 = 3
  // rows. An empty blob between two full ones must not end the merge.
  auto set = Modules({{"1000001", "M1", 1, CompressBlob(Packet(kAB, "<ROW A=\"1\" B=\"x\"/>"))},
                      {"1000002", "M2", 1, ""},
                      {"1000003", "M3", 1, CompressBlob(Packet(kAB, "<ROW A=\"2\" B=\"y\"/><ROW A=\"3\"/>"))}});
  auto all = UnpackExchangeTable(*set, "T");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->RecordCount(), 3);
  // The last merged row is the second one of M3, which shows that packets are appended in module
  // order. It has no B attribute, hence the Null.
  all->Last();
  EXPECT_EQ(all->FieldByName("A")->AsInteger(), 3);
  EXPECT_TRUE(all->FieldByName("B")->IsNull());
  // The filter is given the OID of the module record, not a value from the packet, so only the two
  // rows of M3 are left.
  auto third = UnpackExchangeTable(*set, "T", [](const std::string& oid) { return oid == "1000003"; });
  EXPECT_EQ(third->RecordCount(), 2);
}

// In each case M1 holds a good packet and M2 the bad one, so the error comes up in the middle of a
// merge and has to point to the second module. In the cap case 5000 repeated letters compress to
// very little but inflate past the limit of 4096, so the limit must apply to the inflated size.
TEST(ExchangeFile, BadPacketsRaiseNamingTableAndModule) {
  const std::string other = "<FIELD attrname=\"A\" fieldtype=\"i4\"/><FIELD attrname=\"C\" fieldtype=\"string\" WIDTH=\"20\"/>";
  struct Case {
    const char* what;
    std::string blob;
    size_t limit;
    const char* expected;
  } cases[] = {
      {"other field names", CompressBlob(Packet(other, "<ROW A=\"2\" C=\"y\"/>")), kDefaultBlobInflateLimit, "M2"},
      {"no zlib stream", "not zlib at all", kDefaultBlobInflateLimit, "M2"},
      {"past the cap", CompressBlob(Packet(kAB, "<ROW A=\"2\" B=\"" + std::string(5000, 'z') + "\"/>")), 4096,
       "inflates to more than 4096"},
      {"no data packet", CompressBlob("plain words"), kDefaultBlobInflateLimit, "M2"},
  };
  for (const Case& c : cases) {
    auto set = Modules({{"1000001", "M1", 1, CompressBlob(Packet(kAB, "<ROW A=\"1\"/>"))}, {"1000002", "M2", 1, c.blob}});
    try {
      // The empty filter lets both modules through. Reaching the next line means that nothing was
      // raised; ADD_FAILURE records that and the loop goes on with the other cases.
      UnpackExchangeTable(*set, "T", {}, c.limit);
      ADD_FAILURE() << c.what;
    } catch (const EExchangeFileError& E) {
      EXPECT_NE(E.Message().find(c.expected), std::string::npos) << c.what << ": " << E.Message();
      EXPECT_NE(E.Message().find("T"), std::string::npos) << c.what;
    }
  }
}

TEST(ExchangeFile, AFileThatIsNoPacketRaises) {
  const std::string path = (fs::temp_directory_path() / ("xcf_bad_" + std::to_string(getpid()))).string();
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before the reader opens it.
  std::ofstream(path) << "no packet";
  EXPECT_THROW(LoadExchangeFile(path), Exception);
  fs::remove(path);
}

TEST(ExchangeFile, FuzzCorpusReplays) {
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(ZARVO_XCF_FUZZ_CORPUS)) {
    const std::string data = ReadFile(entry.path());
    // The result is not looked at: an input passes when the call returns without a crash or an
    // exception.
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    ++files;
  }
  // Without this check an empty corpus directory would pass as a success.
  EXPECT_GT(files, 0u);
}

// ---- the base --------------------------------------------------------------------------

class NamedServer : public TConfigImporter {
 public:
  // The base class is constructed before FSessionObject, so at this point it gets just an address.
  // The base constructor may store the pointer but must not use the session.
  NamedServer() : TConfigImporter(&FSessionObject) {}
  bool MF = false, Oracle = false;
  // DEF_DOC is a view here and DEF_DOC_MF a table, the pair on which the name resolution test
  // rests.
  std::vector<std::string> Tables{"DEF_DOC_MF", "DEF_VARS"}, Views{"DEF_DOC"};
  // Counts the reads of the name lists, so that a test can tell a cached answer from a new fetch.
  int Fetches = 0;
  // What the driver asks of the server.
  std::set<std::string> ServerTables{"DEF_METADATA", "DEF_MODULES", "DEF_DOC"};
  std::map<std::string, Integer> Builds;
  std::vector<std::string> Questions;
  std::vector<Integer> PartsRun;
  bool PartLogsError = false;

 protected:
  bool SessionIsMF() override { return MF; }
  bool ServerIsOracle() override { return Oracle; }
  void FetchTablesAndViews(std::vector<std::string>& T, std::vector<std::string>& V) override {
    ++Fetches;
    T = Tables;
    V = Views;
  }
  bool ServerHasTable(const std::string& Name) override { return ServerTables.count(Name) > 0; }
  // The map's operator[] gives 0 for an OID that was not set up, so by default the file's build is
  // the newer one and the driver has no reason to ask.
  Integer ServerModuleVersion(const std::string& OID) override { return Builds[OID]; }
  // The server has no update-log class.
  std::unique_ptr<IUpdateLogWriter> NewUpdateLogWriter() override { return nullptr; }
  // Replaces the real parts: it records which bits the driver calls and in which order, and logs
  // one error per call when PartLogsError is set.
  void RunPart(Integer Bit, TClientDataSet&, Integer) override {
    PartsRun.push_back(Bit);
    if (PartLogsError) Log("part failed", okError);
  }

 private:
  TJ3Session FSessionObject{nullptr};
};

TEST(ConfigImportBase, CountersModulesAndReset) {
  NamedServer b;
  b.Log("e1", okError);
  b.Log("e2", okError);
  b.Log("w", okAlert);
  // Kind 0 is a plain line and adds to neither counter.
  b.Log("t", 0);
  EXPECT_EQ(b.ErrorCount(), 2);
  EXPECT_EQ(b.WarningCount(), 1);
  // Lines that others write into the log count as well.
  b.OperationLog().Add("written by the comparison", okAlert);
  b.Log("w2", okAlert);
  EXPECT_EQ(b.WarningCount(), 3);
  EXPECT_EQ(b.ErrorCount(), 2);
  // Log returns the index of the new entry, which AppendToLogEntry takes to complete the same line
  // later, without adding another.
  const Integer at = b.Log("Unpacking", 0);
  b.AppendToLogEntry(at, "   OK");
  EXPECT_EQ(b.OperationLog().GetText(at), "Unpacking   OK");
  b.Reset();
  EXPECT_EQ(b.ErrorCount(), 0);
  EXPECT_EQ(b.WarningCount(), 0);
  EXPECT_EQ(b.OperationLog().Count(), 0);
  // Added in falling order and with one OID given twice: the module list drops the duplicate and
  // comes out sorted.
  b.SetModule("1000002", true);
  b.SetModule("1000001", true);
  b.SetModule("1000001", true);
  EXPECT_EQ(b.ModuleCount(), 2);
  EXPECT_EQ(b.ModulesText(), "1000001, 1000002");
  EXPECT_TRUE(b.HasModule("1000002"));
  b.SetModule("1000002", false);
  EXPECT_EQ(b.ModulesText(), "1000001");
  // One module is left, at index 0, so index 1 is just past the end.
  EXPECT_THROW(b.ModuleAt(1), EListError);
}

TEST(ConfigImportBase, ResolveTableNameByTheServersNames) {
  NamedServer b;
  b.MF = true;
  // The server has a table DEF_DOC_MF, so the suffix is added even though the second argument is
  // false.
  EXPECT_EQ(b.ResolveTableName("DEF_DOC", false), "DEF_DOC_MF");
  // Neither form of DEF_NEW is known to the server, so the second argument alone decides on the
  // suffix.
  EXPECT_EQ(b.ResolveTableName("DEF_NEW", true), "DEF_NEW_MF");
  EXPECT_EQ(b.ResolveTableName("DEF_NEW", false), "DEF_NEW");
  // A name that already ends in the suffix does not get it twice.
  EXPECT_EQ(b.ResolveTableName("DEF_X_MF", true), "DEF_X_MF");
  // Found among the server's tables as DEF_VARS without regard to case, so it stays as written and
  // gets no suffix despite the true.
  EXPECT_EQ(b.ResolveTableName("def_vars", true), "def_vars");
  // Five names were resolved with one fetch; the lists are kept until ForgetTablesAndViews drops
  // them.
  EXPECT_EQ(b.Fetches, 1);
  b.ForgetTablesAndViews();
  b.Oracle = true;
  // With Oracle set, the resolved names come back in upper case, whether the server knows them or
  // not.
  EXPECT_EQ(b.ResolveTableName("def_doc", false), "DEF_DOC_MF");
  EXPECT_EQ(b.ResolveTableName("def_new", false), "DEF_NEW");
  EXPECT_EQ(b.Fetches, 2);
  // Outside an MF session even a true second argument adds no suffix.
  b.MF = false;
  EXPECT_EQ(b.ResolveTableName("DEF_NEW", true), "DEF_NEW");
}

// ---- the driver --------------------------------------------------------------------------

std::vector<std::string> Report(TConfigImporter& I) {
  std::vector<std::string> lines;
  for (Integer i = 0; i < I.OperationLog().Count(); ++i) lines.push_back(I.OperationLog().GetText(i));
  return lines;
}

// Looks for the text anywhere within a line, so callers can pass just the telling part of a
// message.
bool Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

TEST(ConfigImportDriver, HeaderPartsAndSummary) {
  NamedServer i;
  auto set = Modules({{"1000001", "M1", 3, ""}}, false);
  // The 7 is a bit mask, 1 + 2 + 4, and the driver calls RunPart once for each bit in rising
  // order, as PartsRun shows below.
  i.ImportDataSet(*set, "", nullptr, 7, 3);
  const auto r = Report(i);
  // Stops the test before the fixed indexes below could run past the end of a short report.
  ASSERT_GE(r.size(), 10u);
  EXPECT_EQ(r[0], RU("ОБНОВЛЕНИЕ КОФИГУРАЦИИ."));  // no dictionary loaded: the Russian text
  EXPECT_EQ(i.OperationLog().GetKind(0), okText);
  EXPECT_EQ(r[1], "");
  // rfind with position 0 can match only at the start, so this tests for a prefix; the rest of the
  // line is not checked.
  EXPECT_EQ(r[2].rfind("Application: = ", 0), 0u) << r[2];
  EXPECT_EQ(r[3].rfind("Z3 Ovodudaz ", 0), 0u) << r[3];
  EXPECT_EQ(r[5], "MSSQL");
  // The time changes with each run, so only the length is compared: 19 characters.
  EXPECT_EQ(r[6].size(), std::string("DD.MM.YYYY HH-NN-SS").size()) << r[6];
  EXPECT_EQ(r[7], RU("Однофилиальная конфигурация"));
  EXPECT_EQ(i.PartsRun, (std::vector<Integer>{1, 2, 4}));
  EXPECT_EQ(r.back(), RU("*** Обновление завершено. "));
  EXPECT_EQ(i.ModulesText(), "1000001");
  EXPECT_FALSE(i.SystemModules);
}

TEST(ConfigImportDriver, ModeZeroLogsAndAsksNothing) {
  NamedServer i;
  // Build 9 on the server against 3 in the file would lead to a question in mode 1; mode 0 returns
  // without a log line or a part run.
  i.Builds["1000001"] = 9;
  auto set = Modules({{"1000001", "M1", 3, ""}}, false);
  i.ImportDataSet(*set, "", nullptr, 7, 0);
  EXPECT_EQ(i.OperationLog().Count(), 0);
  EXPECT_TRUE(i.PartsRun.empty());
}

TEST(ConfigImportDriver, ModuleErrorsRaiseAfterTheHeader) {
  struct Case {
    std::vector<std::tuple<std::string, std::string, int, std::string>> rows;
    std::string message;
  } cases[] = {
      {{}, RU("Не указаны OID обновляемых модулей.")},
      {{{"12", "S", 1, ""}, {"1000001", "C", 1, ""}}, RU("Нельзя одновременно принимать системные и пользовательские модули")},
      // Only integers reach the module conditions of SQL texts.
      {{{"1000001) or (1=1", "X", 1, ""}}, RU("OID модуля не является целым числом")},
      {{{"99999999999999999999", "X", 1, ""}}, RU("OID модуля не является целым числом")},
  };
  // The cases in turn: no module at all; a system OID (12) next to a user one (1000001); text that
  // would change an SQL condition; and twenty digits, more than a 64-bit integer can hold.
  for (const Case& c : cases) {
    NamedServer i;
    auto set = Modules(c.rows, false);
    try {
      i.ImportDataSet(*set, "", nullptr, 7, 1);
      ADD_FAILURE() << c.message;
    } catch (const Exception& E) {
      EXPECT_NE(E.Message().find(c.message), std::string::npos) << E.Message();
    }
    // The header is logged before the modules are checked, so a refused import still leaves its
    // heading in the log, while no part has run.
    EXPECT_TRUE(Has(Report(i), "Application: = "));
    EXPECT_TRUE(i.PartsRun.empty());
  }
}

TEST(ConfigImportDriver, AnOlderBuildIsAskedAndNoStops) {
  for (bool yes : {false, true}) {
    NamedServer i;
    // The server has build 9 and the file brings 3, so the driver must ask exactly once.
    i.Builds["1000001"] = 9;
    i.AskContinue = [&](const std::string& m) {
      i.Questions.push_back(m);
      return yes;
    };
    auto set = Modules({{"1000001", "M1", 3, ""}}, false);
    i.ImportDataSet(*set, "", nullptr, 7, 1);
    const auto r = Report(i);
    ASSERT_EQ(i.Questions.size(), 1u);
    EXPECT_EQ(i.Questions[0], RU("В обновлении модуля M1 более старая сборка 3, чем текущая 9 !\r\rПродолжить обновление?"));
    EXPECT_TRUE(Has(r, RU("более старая сборка 3")));
    // Canceled, the closing line and the parts run must all follow from the one answer: No leaves
    // the database parts untouched and ends with the cancelled line.
    EXPECT_EQ(i.Canceled, !yes);
    EXPECT_EQ(Has(r, RU("*** Обновление отменено. ")), !yes);
    EXPECT_EQ(Has(r, RU("*** Обновление завершено")), yes);
    EXPECT_EQ(i.PartsRun.empty(), !yes);
    if (yes) {
      // The older build is itself logged as a warning, so the summary counts 1 although the parts
      // logged nothing.
      EXPECT_EQ(r.back(), RU("*** Предупреждений при обновлении: 1"));
    }
  }
  // Unasked (the end of input) is No.
  NamedServer i;
  i.Builds["1000001"] = 9;
  auto set = Modules({{"1000001", "M1", 3, ""}}, false);
  i.ImportDataSet(*set, "", nullptr, 7, 1);
  EXPECT_TRUE(i.Canceled);
}

TEST(ConfigImportDriver, ANewDatabaseAsksNothing) {
  NamedServer i;
  // DEF_DOC is absent, so the driver sets NewDatabase and skips the comparison of builds. The
  // handler answers No, so a question asked by mistake would also show up as an empty PartsRun.
  i.ServerTables = {"DEF_METADATA", "DEF_MODULES"};
  i.Builds["1000001"] = 9;
  i.AskContinue = [&](const std::string& m) {
    i.Questions.push_back(m);
    return false;
  };
  auto set = Modules({{"1000001", "M1", 3, ""}}, false);
  i.ImportDataSet(*set, "", nullptr, 1, 1);
  EXPECT_TRUE(i.NewDatabase);
  EXPECT_TRUE(i.Questions.empty());
  EXPECT_EQ(i.PartsRun, (std::vector<Integer>{1}));
}

TEST(ConfigImportDriver, OneErrorGivesTheErrorsLineWithoutWarnings) {
  NamedServer i;
  i.PartLogsError = true;
  auto set = Modules({{"1000001", "M1", 3, ""}}, false);
  // Mask 1 runs a single part, which logs a single error; that gives the count of 1 in the closing
  // line.
  i.ImportDataSet(*set, "", nullptr, 1, 1);
  const auto r = Report(i);
  EXPECT_EQ(r.back(), RU("*** Обновление завершено с ошибками . Ошибок: 1"));
  EXPECT_EQ(i.OperationLog().GetKind(i.OperationLog().Count() - 1), okError);
  EXPECT_FALSE(Has(r, RU("Предупреждений")));
}

TEST(ConfigImportDriver, PartsOfAFileWithoutTablesHaveNothingToDo) {
  // Declared before the importer that holds a pointer to it, so it is destroyed after it.
  TJ3Session session(nullptr);
  // Only the server's questions are answered here; the parts themselves are real.
  struct Local : TConfigImporter {
    using TConfigImporter::TConfigImporter;
    // NamedServer would not do here, as it replaces RunPart. With no table reported as present,
    // the real parts are entered without a connection.
    bool ServerHasTable(const std::string&) override { return false; }
  } local(&session);
  auto set = Modules({{"1000001", "M1", 3, ""}}, false);
  // 5 is 1 + 4: the first and the third part run, the second is left out.
  local.ImportDataSet(*set, "", nullptr, 5, 3);
  const std::vector<std::string> r = Report(local);
  EXPECT_EQ(local.ErrorCount(), 0);
  EXPECT_TRUE(Has(r, RU("III. ОБНОВЛЕНИЕ СПРАВОЧНИКОВ")));
  EXPECT_TRUE(Has(r, RU("*** Обновление завершено. ")));
}

TEST(ConfigImportRows, SameFieldValueTakesNullAsEmptyAndComparesArraysByBytes) {
  const Variant bytes = VarArrayOf({Variant(uint8_t(1)), Variant(uint8_t(0)), Variant(uint8_t(255))});
  const Variant same = VarArrayOf({Variant(uint8_t(1)), Variant(uint8_t(0)), Variant(uint8_t(255))});
  const Variant other = VarArrayOf({Variant(uint8_t(1)), Variant(uint8_t(0))});
  struct Case {
    Variant a, b;
    bool same;
  } cases[] = {{Variant::Null(), Variant(std::string()), true}, {Variant(std::string()), Variant::Null(), true},
               {Variant::Null(), Variant::Null(), true},         {Variant::Null(), Variant("x"), false},
               {Variant(int32_t(5)), Variant(int64_t(5)), true}, {Variant("a"), Variant("b"), false},
               {bytes, same, true},                              {bytes, other, false},
               {bytes, Variant::Null(), false}};
  // Null equals the empty string but not "x" and not an array. Integers are compared by value, so
  // 5 in 32 bits equals 5 in 64. Arrays need the same length and bytes: {1, 0, 255} differs from
  // {1, 0}, and the zero byte in the middle must not end the comparison.
  for (const Case& c : cases) EXPECT_EQ(TConfigImporter::SameFieldValue(c.a, c.b), c.same) << VarToStr(c.a);
}

// ---- the script runner ---------------------------------------------------------------------

TDDLLines TwoStatementScript() {
  // Thirteen lines in two blocks, each with a comment frame around a caption, then a statement, GO
  // and an empty line. The tests below count on these kinds and numbers.
  return {{"", lkEmpty},
          {"/*****", lkComment},
          {"Table DEMO_A", lkCaption},
          {"*****/", lkComment},
          {"create table [dbo].[DEMO_A] (OID int)", lkStatement},
          {"GO", lkStatement},
          {"", lkStatement},
          {"/*****", lkComment},
          {"Procedure P_X", lkCaption},
          {"*****/", lkComment},
          {"exec [dbo].[P_X]", lkStatement},
          {"GO", lkStatement},
          {"", lkStatement}};
}

TEST(ConfigImportRunner, LogOnlyWritesStatementsGoAndEmptyLinesWhole) {
  NamedServer i;
  // Mode 3 only writes to the log, so a null first argument will do. Of the 13 lines the four
  // comment lines and two captions are dropped and seven remain, the leading empty line among
  // them.
  i.RunScript(nullptr, TwoStatementScript(), 3);
  EXPECT_EQ(Report(i), (std::vector<std::string>{"", "create table [dbo].[DEMO_A] (OID int)", "GO", "", "exec [dbo].[P_X]",
                                                 "GO", ""}));
  EXPECT_EQ(i.ErrorCount(), 0);
}

TEST(ConfigImportRunner, ADeclinedScriptIsSkippedAsAnError) {
  struct Declining : NamedServer {
    bool ConfirmScript(const TDDLLines& Lines) override {
      Seen = Lines.size();
      return false;
    }
    size_t Seen = 0;
  } i;
  // Mode 2 puts the script to ConfirmScript first. After a No nothing is executed, so the null
  // first argument is not needed, and the skipped script is logged as an error.
  i.RunScript(nullptr, TwoStatementScript(), 2);
  // 13 lines less the two captions; the comment frames are still there.
  EXPECT_EQ(i.Seen, 11u);  // the captions are gone before the question
  EXPECT_EQ(Report(i), (std::vector<std::string>{RU("Выполнение скрипта обновления пропущено")}));
  EXPECT_EQ(i.ErrorCount(), 1);
}

TEST(ConfigImportRunner, TextLinesEndAtCrLfOrCrLf) {
  const struct {
    const char* Text;
    std::vector<std::string> Lines;
  } cases[] = {
      {"a\r\nb\n\nc\r\n", {"a", "b", "", "c"}},
      {"a\rGO\rb\r", {"a", "GO", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\rb\r\n\r\n", {"a", "", "b", ""}},
      {"", {}},
  };
  // CR LF counts as one line end, but LF CR as two: in "a\n\rb" the LF ends "a" and the CR ends an
  // empty line. An end at the very end of the text opens no further line, so "a\rGO\rb\r" gives
  // three lines and the empty text none.
  for (const auto& c : cases) {
    std::vector<std::string> texts;
    for (const TDDLLine& l : TConfigImporter::TextLines(c.Text)) texts.push_back(l.Text);
    EXPECT_EQ(texts, c.Lines) << c.Text;
  }
}

TEST(ConfigImportRows, CheckVersionAndDescribeRow) {
  NamedServer i;
  auto file = Modules({{"1000001", "M1", 3, ""}}, false);
  auto server = Modules({{"1000001", "M1", 12, ""}}, false);
  std::string fv, sv, message;
  // Versions are compared as numbers: 3 is less than 12, while as text "3" would sort after "12".
  // The file's set comes first, and the texts and the message are filled for the caller.
  EXPECT_FALSE(i.CheckVersion(*file, *server, fv, sv, message));
  EXPECT_EQ(fv, "3");
  EXPECT_EQ(sv, "12");
  EXPECT_EQ(message, RU("Версия элемента в файле (3) меньше текущей (12). "));
  // With the sets swapped the file has the newer version, 12 against 3, and passes.
  EXPECT_TRUE(i.CheckVersion(*server, *file, fv, sv, message));
  EXPECT_EQ(i.DescribeRow(*file), "\"\"; OID=\"1000001\"");
  // A null dataset and an unknown field both give an empty text, so callers need not test for
  // either first.
  EXPECT_EQ(TConfigImporter::FieldText(nullptr, "OID"), "");
  EXPECT_EQ(TConfigImporter::FieldText(file.get(), "NONE"), "");
  // Skipped fields are listed per table and matched without regard to case: CLIENTSCRIPT is left
  // out for DEF_DOC but not for DEF_UNITS.
  EXPECT_TRUE(i.IsInsertSkipped("DEF_DOC", "s_lock"));
  EXPECT_TRUE(i.IsInsertSkipped("def_doc", "CLIENTSCRIPT"));
  EXPECT_FALSE(i.IsInsertSkipped("DEF_UNITS", "CLIENTSCRIPT"));
  EXPECT_TRUE(i.IsUpdateSkipped("DEF_METADATA", "CUST_MF_FLAG"));
  EXPECT_FALSE(i.IsInsertSkipped("DEF_DOC", "OID"));
}

}  // namespace

TEST(ConfigImportRows, OidConditionsKeepEachListWithinAThousand) {
  EXPECT_EQ(OidCondition("A.OID", {1000001, 1000002}), "(A.OID in (1000001, 1000002))");
  // One value more than a list may hold: 0 to 999 fill the first list and 1000 alone goes into a
  // second. Oracle refuses more than 1000 expressions in one IN list.
  std::vector<int64_t> many(1001);
  for (size_t i = 0; i < many.size(); ++i) many[i] = int64_t(i);
  const std::string text = OidCondition("OID", many);
  // The last match starting at the text's length less that of the suffix means that the text ends
  // with it. The outer brackets keep the OR together when the condition is joined to others with
  // AND.
  EXPECT_EQ(text.rfind(", 999) or OID in (1000))"), text.size() - std::string(", 999) or OID in (1000))").size()) << text;
  // First and last match are the same, so there is exactly one " or " and thus two lists.
  EXPECT_EQ(text.find(" or "), text.rfind(" or "));
}
