// Local datasets: TCDS made by class name, structure texts, and the copies
// to and from dBase files.
#include "session/local_datasets.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/date_time.h"
#include "platform/db/field_kinds.h"
#include "platform/db/fields.h"
#include "platform/tests/scratch_folder.h"
#include "platform/text.h"
#include "platform/tests/error_of.h"
#include "session/dataset_factory.h"
#include "session/session_unit.h"

namespace {

// gtest builds a new fixture for each test, so the session unit is started before every test body
// and the folder member belongs to one test alone.
struct LocalDatasets : ::testing::Test {
  LocalDatasets() { StartSessionUnit(); }
  // The lower-case name shows that the factory ignores case: the first test still reads "TCDS"
  // back as the class name. The cast is unchecked, so it relies on the factory making a TCDS for
  // this name. The caller owns the result.
  std::unique_ptr<TCDS> Make() {
    return std::unique_ptr<TCDS>(static_cast<TCDS*>(CreateSessionDataSet("tcds", nullptr, nullptr)));
  }
  ScratchFolder dir;
};

TEST_F(LocalDatasets, TCDSIsMadeByNameAndRefusesToApplyUpdates) {
  auto ds = Make();
  EXPECT_EQ(ds->ClassName(), "TCDS");
  // The same class is also reachable by name through the general component factory; here the cast
  // is a checked one, so a wrong class would show as null.
  std::unique_ptr<TComponent> plain(CreateComponent("TCDS", nullptr));
  EXPECT_NE(dynamic_cast<TCDS*>(plain.get()), nullptr);
  EXPECT_THROW(CreateSessionDataSet("TNoSuchDataSet", nullptr, nullptr), EClassNotFound);

  ds->CreateStructure("[N|N]");
  // One appended row puts one entry in the change log, so there is something to apply when the
  // calls below are refused.
  ds->AppendRecord({1});
  EXPECT_EQ(ErrorOf([&] { ds->ApplyUpdates(0); }), "TCDS: ApplyUpdates not allowed");
  // Also through the client dataset, with a provider and with the
  // before-apply event replaced as a script could.
  ds->SetProviderName("prv1");
  bool before = false;
  // The handler only sets a flag. If it is still false after the call, the refusal came before the
  // event could run.
  ds->BeforeApplyUpdates = [&](TObject*, Variant&) { before = true; };
  // Calling through a reference to the base class shows that the refusal is reached by virtual
  // dispatch, so code that knows only TClientDataSet cannot get round it.
  TClientDataSet& base = *ds;
  EXPECT_EQ(ErrorOf([&] { base.ApplyUpdates(0); }), "TCDS: ApplyUpdates not allowed");
  EXPECT_FALSE(before);
  EXPECT_EQ(ds->ChangeCount(), 1);  // the change stays in the log
}

TEST_F(LocalDatasets, StructureTexts) {
  auto ds = Make();
  // The parts of a field are name, type, size, precision and label. NAME leaves the precision
  // empty to reach its label in fifth place. SUM has a precision of 2 and becomes a float, while
  // CNT has none and becomes an integer; with no label given, CNT is shown under its own name.
  EXPECT_TRUE(ds->CreateStructure(RU("[NAME|S|40||Имя][SUM|N|15|2|Сумма][CNT|N|10]")));
  ASSERT_EQ(ds->FieldCount(), 3);
  EXPECT_EQ(ds->FieldByName("NAME")->DataType(), ftString);
  EXPECT_EQ(ds->FieldByName("NAME")->Size(), 40);
  EXPECT_EQ(ds->FieldByName("NAME")->DisplayLabel(), RU("Имя"));
  EXPECT_EQ(ds->FieldByName("SUM")->DataType(), ftFloat);
  EXPECT_EQ(ds->FieldByName("SUM")->DisplayLabel(), RU("Сумма"));
  EXPECT_EQ(ds->FieldByName("CNT")->DataType(), ftInteger);
  EXPECT_EQ(ds->FieldByName("CNT")->DisplayLabel(), "CNT");

  // The field numbers in the messages count from 0: in "[A|S][B]" it is the second field that
  // lacks a type, and the message says 1.
  struct {
    std::string structure, message;
  } bad[] = {
      {"[X|Q]", RU("Неизвестный тип поля ") + "X"},
      {"[|S]", RU("Пустое имя поля c номером ") + "0"},
      {"[A|S][B]", RU("В структуре не указан тип поля c номером ") + "1"},
  };
  for (const auto& c : bad) EXPECT_EQ(ErrorOf([&] { ds->CreateStructure(c.structure); }), c.message) << c.structure;
  // A bad size is the platform's conversion error and not one of the worded messages above.
  EXPECT_THROW(ds->CreateStructure("[A|S|x]"), EConvertError);

  TDbf table(nullptr);
  table.SetFileName(dir.Path() + "s.dbf");
  // The result is the number of fields made, 5 here. The table is open afterwards, which is why
  // its fields can be looked up at once.
  EXPECT_EQ(CreateDbfStructure(table, RU("[NAME|C|20||Имя][SUM|N|12|2][D|D][OK|L][NOTE|M]")), 5);
  EXPECT_EQ(table.FieldByName("NAME")->DisplayLabel(), RU("Имя"));
  // The same table object is given further structures below, so it is closed first.
  table.Close();
  EXPECT_EQ(ErrorOf([&] { CreateDbfStructure(table, "[A|Q]"); }), RU("Неизвестный символ типа поля DBF \"Q\"."));
  EXPECT_EQ(ErrorOf([&] { CreateDbfStructure(table, "[A]"); }), RU("В строке структуры не указан тип поля \"A\"."));
  EXPECT_EQ(ErrorOf([&] { CreateDbfStructure(table, "[|C|5]"); }),
            RU("В строке структуры не указано имя поля. ") + "[|C|5]");

  // Every native letter, each as its own field kind.
  EXPECT_EQ(CreateDbfStructure(table, "[A|+][T|@][B|B][D|D][F|F][G|G][I|I][L|L][M|M][O|O]"), 10);
  // Two pairs of letters share a field kind: B and G are both blobs, F and O both floats. The
  // native letter therefore cannot be told from DataType alone.
  const std::pair<const char*, TFieldType> kinds[] = {
      {"A", ftAutoInc}, {"T", ftDateTime}, {"B", ftBlob},   {"D", ftDate}, {"F", ftFloat},
      {"G", ftBlob},    {"I", ftInteger},  {"L", ftBoolean}, {"M", ftMemo}, {"O", ftFloat}};
  for (const auto& [name, kind] : kinds) EXPECT_EQ(table.FieldByName(name)->DataType(), kind) << name;
  table.Close();
}

// The size and precision parts are decimal integers in both readers: a part
// that is no integer, the platform's hex forms included, raises the
// platform's conversion error; a size of an N field is not read at all.
TEST_F(LocalDatasets, IntegerPartsOfAStructureTextAreDecimal) {
  const std::string x1 = "'x1' is not a valid integer value";
  // An empty message means the text must be accepted. The two N rows show the difference between
  // the parts: "x1" as the size of an N field passes because it is not read, while the same text
  // as the size or precision of an S field raises.
  struct {
    std::string structure, message;  // "" when it is accepted
    int size;                        // the A field's size then (0: not checked)
  } cds[] = {
      {"[A|S|x1]", x1, 0},
      {"[A|S|$10]", "'$10' is not a valid integer value", 0},
      {"[A|S|0x10]", "'0x10' is not a valid integer value", 0},
      {"[A|S|X1]", "'X1' is not a valid integer value", 0},
      {"[A|S|10x]", "'10x' is not a valid integer value", 0},
      {"[A|S|y]", "'y' is not a valid integer value", 0},
      {"[A|S|10|x1]", x1, 0},
      {"[A|S|10|y]", "'y' is not a valid integer value", 0},
      {"[A|S|12]", "", 12},
      {"[A|S| 012 ]", "", 12},  // parts are trimmed
      {"[A|S|+12]", "", 12},
      {"[A|N|x1]", "", 0},      // no size for N
      {"[A|N|10|2]", "", 0},
  };
  // Each case gets a new dataset, so a structure accepted earlier cannot hide a failure.
  for (const auto& c : cds) {
    SCOPED_TRACE(c.structure);
    auto ds = Make();
    // Both outcomes are checked. If a case that should raise is accepted, its non-empty message
    // fails the comparison with "" after the call; if a case that should pass raises, the
    // comparison in the handler fails instead.
    try {
      ds->CreateStructure(c.structure);
      EXPECT_EQ(c.message, "");
      if (c.size) {
        EXPECT_EQ(ds->FieldByName("A")->Size(), c.size);
      }
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Unlike the TCDS reader, this one does read the size of an N field: "[A|N|x1|2]" raises here,
  // while "[A|N|x1]" was accepted above.
  struct {
    std::string structure, message;
  } dbf[] = {
      {"[A|C|x1]", x1}, {"[A|N|x1|2]", x1}, {"[A|N|10|x1]", x1}, {"[A|S|$10]", "'$10' is not a valid integer value"},
      {"[A|C|12]", ""}, {"[A|N|10|2]", ""},
  };
  for (const auto& c : dbf) {
    SCOPED_TRACE(c.structure);
    TDbf table(nullptr);
    table.SetFileName(dir.Path() + "ints.dbf");
    try {
      CreateDbfStructure(table, c.structure);
      EXPECT_EQ(c.message, "");
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // Reached after a conversion error too, since that is caught above, so the next case can use
    // the same file name.
    table.Close();
  }
}

// Every native letter written through a script's dataset, read back,
// copied into a TCDS, saved from it and appended back into it.
TEST_F(LocalDatasets, EveryNativeLetterGoesThereAndBack) {
  TDbf table(nullptr);
  table.SetFileName(dir.Path() + "every.dbf");
  // Twelve fields, ten native letters plus C and N. The value lists below must follow this order.
  CreateDbfStructure(table, "[A|+][T|@][B|B][D|D][F|F][G|G][I|I][L|L][M|M][O|O][C|C|8][N|N|9|2]");
  // A date-time is a day number plus a fraction of a day, so adding the two gives one moment. The
  // 125 milliseconds show that the T field keeps more than whole seconds.
  const TDateTime day = EncodeDate(2026, 12, 19), at = day + EncodeTime(7, 30, 15, 125);
  // The length is passed because the bytes begin with a zero; without it the string would end up
  // empty. 0x1A is the customary end mark in dBase files, so these bytes also show that blob
  // content is not cut there.
  const std::string bytes = std::string("\x00\x1A\x1A\xFF", 4);
  // The autoincrement field A is given null and numbers itself: the rows read back as 1 and 2.
  table.AppendRecord({Null(), VarFromDateTime(at), bytes, VarFromDateTime(day), 2.5, "ole", -42, true, RU("Заметка"),
                      -0.125, RU("Имя"), 1234.56});
  // A row of nulls checks that an absent value comes back as null, not as 0, false or an empty
  // text, for every field but A.
  table.AppendRecord({Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null()});
  // The file is closed before the dataset opens it by name.
  table.Close();

  auto ds = Make();
  EXPECT_EQ(ds->LoadFromDBF(dir.Path() + "every.dbf", lmCopy), 2);
  // Checks the first two rows of the dataset, the filled one and the null one, and leaves the
  // cursor on the second.
  const auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    ds->First();
    EXPECT_EQ(ds->FieldByName("A")->AsInteger(), 1);
    EXPECT_EQ(ds->FieldByName("T")->AsDateTime(), at);
    EXPECT_EQ(ds->FieldByName("B")->AsString(), bytes);
    EXPECT_EQ(ds->FieldByName("D")->AsDateTime(), day);
    EXPECT_DOUBLE_EQ(ds->FieldByName("F")->AsFloat(), 2.5);
    EXPECT_EQ(ds->FieldByName("G")->AsString(), "ole");
    EXPECT_EQ(ds->FieldByName("I")->AsInteger(), -42);
    EXPECT_TRUE(ds->FieldByName("L")->AsBoolean());
    EXPECT_EQ(ds->FieldByName("M")->AsString(), RU("Заметка"));
    EXPECT_DOUBLE_EQ(ds->FieldByName("O")->AsFloat(), -0.125);
    EXPECT_EQ(ds->FieldByName("C")->AsString(), RU("Имя"));
    // 1234.56 has no exact binary form, unlike 2.5 and -0.125, so this value also tests the
    // conversion with two decimals.
    EXPECT_DOUBLE_EQ(ds->FieldByName("N")->AsFloat(), 1234.56);
    ds->Next();
    EXPECT_EQ(ds->FieldByName("A")->AsInteger(), 2);
    for (const char* name : {"T", "B", "D", "F", "G", "I", "L", "M", "O", "C", "N"})
      EXPECT_TRUE(ds->FieldByName(name)->IsNull()) << name;
  };
  check("read back");
  EXPECT_EQ(ds->SaveToDBF(dir.Path() + "again.dbf"), 2);
  // The result is the dataset's total after loading, not the number of rows added: 2 + 2 gives 4
  // here, and the next append gives 6.
  EXPECT_EQ(ds->LoadFromDBF(dir.Path() + "again.dbf", lmAppend), 4);
  EXPECT_EQ(ds->LoadFromDBF(dir.Path() + "every.dbf", lmAppend), 6);
  ds->First();
  // Filled and null rows alternate, so the filled ones are at 0, 2 and 4. Two moves by 2 from the
  // first row land on the copies from again.dbf and from every.dbf.
  for (int i = 0; i < 2; ++i) {
    ds->MoveBy(2);
    EXPECT_EQ(ds->FieldByName("M")->AsString(), RU("Заметка")) << i;
    EXPECT_EQ(ds->FieldByName("T")->AsDateTime(), at) << i;
  }
}

// A TCDS of the structure text's kinds saved to a file and appended back
// into itself: the file holds the kinds the dataset has.
TEST_F(LocalDatasets, ATCDSSavedToDBaseIsAppendedBackIntoItself) {
  auto ds = Make();
  // QTY has no precision and is an integer field; PRICE has one and is a float. Appending compares
  // structures, so the saved file must give these kinds back or the load below would be refused.
  ds->CreateStructure("[NAME|S|20][QTY|N][PRICE|N|12|2][DAY|D][OK|L]");
  // QTY takes the largest 32-bit integer here and its negative in the next row, so a file field
  // too narrow for ten digits and a sign would show.
  ds->AppendRecord({"one", 2147483647, 1.25, VarFromDateTime(EncodeDate(2026, 1, 2)), true});
  ds->AppendRecord({"two", -2147483647, Null(), Null(), false});
  const std::string file = dir.Path() + "cds.dbf";
  EXPECT_EQ(ds->SaveToDBF(file), 2);
  EXPECT_EQ(ds->LoadFromDBF(file, lmAppend), 4);
  // After the append the rows are one, two, one, two. The last two came through the file, and
  // those are the ones read here.
  ds->Last();
  EXPECT_EQ(ds->FieldByName("QTY")->AsInteger(), -2147483647);
  EXPECT_EQ(ds->FieldByName("QTY")->DataType(), ftInteger);
  ds->Prior();
  EXPECT_EQ(ds->FieldByName("QTY")->AsInteger(), 2147483647);
  EXPECT_DOUBLE_EQ(ds->FieldByName("PRICE")->AsFloat(), 1.25);
}

TEST_F(LocalDatasets, SaveAppendAndLoadThroughDBaseFiles) {
  auto ds = Make();
  // LONGFIELDNAME1 has 14 characters and a dBase field name holds 10, so the file knows it as
  // LONGFIELDN.
  ds->CreateStructure(RU("[NAME|S|20][LONGFIELDNAME1|N|10|2][CNT|N]"));
  ds->AppendRecord({RU("Первый"), 1.25, 7});
  ds->AppendRecord({"Second", Null(), 8});
  const std::string file = dir.Path() + "out.dbf";
  EXPECT_EQ(ds->SaveToDBF(file), 2);
  {
    // The table lives only in this block, so it is gone before the file is appended to.
    TDbf t(nullptr);
    t.SetFileName(file);
    t.Open();
    // A fatal check, because the value of this field is read further down.
    ASSERT_NE(t.FindField("LONGFIELDN"), nullptr);
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), RU("Первый"));
    EXPECT_DOUBLE_EQ(t.FieldByName("LONGFIELDN")->AsFloat(), 1.25);
  }
  // Appending to the existing file ignores the structure and fills the
  // fields that match by name.
  auto other = Make();
  other->CreateStructure("[CNT|N][EXTRA|S|5]");
  other->AppendRecord({9, "zz"});
  // The result counts the rows written, 1, not the rows now in the file, which are 3. CNT finds
  // its field; EXTRA has none in the file and is dropped.
  EXPECT_EQ(other->AppendToDBF(file, "[ONLY|C|3]"), 1);

  auto back = Make();
  EXPECT_EQ(back->LoadFromDBF(file, lmCopy), 3);
  back->Last();
  EXPECT_EQ(back->FieldByName("CNT")->AsInteger(), 9);
  // The appending dataset had no NAME field, so that field stays null in the new row.
  EXPECT_TRUE(back->FieldByName("NAME")->IsNull());
  EXPECT_EQ(back->FindField("EXTRA"), nullptr);

  auto empty = Make();
  // Copying the structure alone gives -1 and no rows, but the fields are there, under their
  // shortened names.
  EXPECT_EQ(empty->LoadFromDBF(file, lmCopyStructure), -1);
  EXPECT_EQ(empty->RecordCount(), 0);
  EXPECT_NE(empty->FindField("LONGFIELDN"), nullptr);

  // lmAppend keeps the rows there and checks the structures.
  EXPECT_EQ(back->LoadFromDBF(file, lmAppend), 6);
  auto shorter = Make();
  // Only the length of NAME differs from the file, 5 against 20; the long field already carries
  // its shortened name, so nothing else can cause the refusal.
  shorter->CreateStructure("[NAME|S|5][LONGFIELDN|N|10|2][CNT|N]");
  EXPECT_EQ(ErrorOf([&] { shorter->LoadFromDBF(file, lmAppend); }),
            RU("Различаются длина поля в источнике данных ( NAME ) и приемнике ( NAME )"));
  auto fewer = Make();
  // NAME matches the file in kind and length, but one field against three fails on the count.
  fewer->CreateStructure("[NAME|S|20]");
  EXPECT_EQ(ErrorOf([&] { fewer->LoadFromDBF(file, lmAppend); }),
            RU("Не совпадает количество полей в источнике и приемнике данных"));
  EXPECT_EQ(ErrorOf([&] { back->LoadFromDBF(dir.Path() + "none.dbf", lmCopy); }),
            RU("Файл ") + dir.Path() + "none.dbf" + RU(" не найден."));
}

TEST_F(LocalDatasets, TwoFieldsMeetingInOneDBaseFieldAreRefusedBeforeWriting) {
  auto ds = Make();
  // Both names are cut to LONGFIELDN, so in the file they would be one field.
  ds->CreateStructure("[LONGFIELDNAME1|N][LONGFIELDNAME2|N]");
  ds->AppendRecord({1, 2});
  // The old content is not a dBase file at all; it is a marker that would change if the save
  // created or truncated the file before finding the clash.
  dir.Put("keep.dbf", "old");
  EXPECT_NE(ErrorOf([&] { ds->SaveToDBF(dir.Path() + "keep.dbf"); }).find("LONGFIELDN"), std::string::npos);
  // A structure that names the shared field openly does not help: both dataset fields would still
  // be written to it.
  EXPECT_NE(ErrorOf([&] { ds->SaveToDBF(dir.Path() + "keep.dbf", "[LONGFIELDN|N|5]"); }).find("LONGFIELDN"),
            std::string::npos);
  EXPECT_EQ(dir.Get("keep.dbf"), "old");
}

}  // namespace
