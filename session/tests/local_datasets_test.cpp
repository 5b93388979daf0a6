// Local datasets: TCDS made by class name, structure texts, and the copies
// to and from dBase files.
#include "session/local_datasets.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/db/field_kinds.h"
#include "platform/db/fields.h"
#include "platform/tests/scratch_folder.h"
#include "platform/text.h"
#include "platform/tests/error_of.h"
#include "session/dataset_factory.h"
#include "session/session_unit.h"

namespace {

struct LocalDatasets : ::testing::Test {
  LocalDatasets() { StartSessionUnit(); }
  std::unique_ptr<TCDS> Make() {
    return std::unique_ptr<TCDS>(static_cast<TCDS*>(CreateSessionDataSet("tcds", nullptr, nullptr)));
  }
  ScratchFolder dir;
};

TEST_F(LocalDatasets, TCDSIsMadeByNameAndRefusesToApplyUpdates) {
  auto ds = Make();
  EXPECT_EQ(ds->ClassName(), "TCDS");
  std::unique_ptr<TComponent> plain(CreateComponent("TCDS", nullptr));
  EXPECT_NE(dynamic_cast<TCDS*>(plain.get()), nullptr);
  EXPECT_THROW(CreateSessionDataSet("TNoSuchDataSet", nullptr, nullptr), EClassNotFound);

  ds->CreateStructure("[N|N]");
  ds->AppendRecord({1});
  EXPECT_EQ(ErrorOf([&] { ds->ApplyUpdates(0); }), "TCDS: ApplyUpdates not allowed");
  // Also through the client dataset, with a provider and with the
  // before-apply event replaced as a script could.
  ds->SetProviderName("prv1");
  bool before = false;
  ds->BeforeApplyUpdates = [&](TObject*, Variant&) { before = true; };
  TClientDataSet& base = *ds;
  EXPECT_EQ(ErrorOf([&] { base.ApplyUpdates(0); }), "TCDS: ApplyUpdates not allowed");
  EXPECT_FALSE(before);
  EXPECT_EQ(ds->ChangeCount(), 1);  // the change stays in the log
}

TEST_F(LocalDatasets, StructureTexts) {
  auto ds = Make();
  EXPECT_TRUE(ds->CreateStructure(RU("[NAME|S|40||Имя][SUM|N|15|2|Сумма][CNT|N|10]")));
  ASSERT_EQ(ds->FieldCount(), 3);
  EXPECT_EQ(ds->FieldByName("NAME")->DataType(), ftString);
  EXPECT_EQ(ds->FieldByName("NAME")->Size(), 40);
  EXPECT_EQ(ds->FieldByName("NAME")->DisplayLabel(), RU("Имя"));
  EXPECT_EQ(ds->FieldByName("SUM")->DataType(), ftFloat);
  EXPECT_EQ(ds->FieldByName("SUM")->DisplayLabel(), RU("Сумма"));
  EXPECT_EQ(ds->FieldByName("CNT")->DataType(), ftInteger);
  EXPECT_EQ(ds->FieldByName("CNT")->DisplayLabel(), "CNT");

  struct {
    std::string structure, message;
  } bad[] = {
      {"[X|Q]", RU("Неизвестный тип поля ") + "X"},
      {"[|S]", RU("Пустое имя поля c номером ") + "0"},
      {"[A|S][B]", RU("В структуре не указан тип поля c номером ") + "1"},
  };
  for (const auto& c : bad) EXPECT_EQ(ErrorOf([&] { ds->CreateStructure(c.structure); }), c.message) << c.structure;
  EXPECT_THROW(ds->CreateStructure("[A|S|x]"), EConvertError);

  TDbf table(nullptr);
  table.SetFileName(dir.Path() + "s.dbf");
  EXPECT_EQ(CreateDbfStructure(table, RU("[NAME|C|20||Имя][SUM|N|12|2][D|D][OK|L][NOTE|M]")), 5);
  EXPECT_EQ(table.FieldByName("NAME")->DisplayLabel(), RU("Имя"));
  table.Close();
  EXPECT_EQ(ErrorOf([&] { CreateDbfStructure(table, "[A|Q]"); }), RU("Неизвестный символ типа поля DBF \"Q\"."));
  EXPECT_EQ(ErrorOf([&] { CreateDbfStructure(table, "[A]"); }), RU("В строке структуры не указан тип поля \"A\"."));
  EXPECT_EQ(ErrorOf([&] { CreateDbfStructure(table, "[|C|5]"); }),
            RU("В строке структуры не указано имя поля. ") + "[|C|5]");
  EXPECT_NE(ErrorOf([&] { CreateDbfStructure(table, "[A|+]"); }).find("\"+\""), std::string::npos);
}

TEST_F(LocalDatasets, SaveAppendAndLoadThroughDBaseFiles) {
  auto ds = Make();
  ds->CreateStructure(RU("[NAME|S|20][LONGFIELDNAME1|N|10|2][CNT|N]"));
  ds->AppendRecord({RU("Первый"), 1.25, 7});
  ds->AppendRecord({"Second", Null(), 8});
  const std::string file = dir.Path() + "out.dbf";
  EXPECT_EQ(ds->SaveToDBF(file), 2);
  {
    TDbf t(nullptr);
    t.SetFileName(file);
    t.Open();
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
  EXPECT_EQ(other->AppendToDBF(file, "[ONLY|C|3]"), 1);

  auto back = Make();
  EXPECT_EQ(back->LoadFromDBF(file, lmCopy), 3);
  back->Last();
  EXPECT_EQ(back->FieldByName("CNT")->AsInteger(), 9);
  EXPECT_TRUE(back->FieldByName("NAME")->IsNull());
  EXPECT_EQ(back->FindField("EXTRA"), nullptr);

  auto empty = Make();
  EXPECT_EQ(empty->LoadFromDBF(file, lmCopyStructure), -1);
  EXPECT_EQ(empty->RecordCount(), 0);
  EXPECT_NE(empty->FindField("LONGFIELDN"), nullptr);

  // lmAppend keeps the rows there and checks the structures.
  EXPECT_EQ(back->LoadFromDBF(file, lmAppend), 6);
  auto shorter = Make();
  shorter->CreateStructure("[NAME|S|5][LONGFIELDN|N|10|2][CNT|N]");
  EXPECT_EQ(ErrorOf([&] { shorter->LoadFromDBF(file, lmAppend); }),
            RU("Различаются длина поля в источнике данных ( NAME ) и приемнике ( NAME )"));
  auto fewer = Make();
  fewer->CreateStructure("[NAME|S|20]");
  EXPECT_EQ(ErrorOf([&] { fewer->LoadFromDBF(file, lmAppend); }),
            RU("Не совпадает количество полей в источнике и приемнике данных"));
  EXPECT_EQ(ErrorOf([&] { back->LoadFromDBF(dir.Path() + "none.dbf", lmCopy); }),
            RU("Файл ") + dir.Path() + "none.dbf" + RU(" не найден."));
}

TEST_F(LocalDatasets, TwoFieldsMeetingInOneDBaseFieldAreRefusedBeforeWriting) {
  auto ds = Make();
  ds->CreateStructure("[LONGFIELDNAME1|N][LONGFIELDNAME2|N]");
  ds->AppendRecord({1, 2});
  dir.Put("keep.dbf", "old");
  EXPECT_NE(ErrorOf([&] { ds->SaveToDBF(dir.Path() + "keep.dbf"); }).find("LONGFIELDN"), std::string::npos);
  EXPECT_NE(ErrorOf([&] { ds->SaveToDBF(dir.Path() + "keep.dbf", "[LONGFIELDN|N|5]"); }).find("LONGFIELDN"),
            std::string::npos);
  EXPECT_EQ(dir.Get("keep.dbf"), "old");
}

}  // namespace
