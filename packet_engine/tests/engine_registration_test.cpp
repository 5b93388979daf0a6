// Engine registration: the creation entry point, the factories and the
// start-up step.
#include <gtest/gtest.h>

#include "packet_engine/cursor.h"
#include "packet_engine/data_stream_reader.h"
#include "packet_engine/data_stream_writer.h"
#include "packet_engine/engine_registration.h"
#include "packet_engine/table_store.h"

namespace {

class EngineRegistration : public ::testing::Test {
 protected:
  void SetUp() override { InitPacketEngine(); }
};

int ErrorCodeOf(std::string_view classID, std::string_view iid) {
  try {
    std::shared_ptr<void> obj;
    CreateEngineObject(classID, iid, obj);
  } catch (const EOSError& e) {
    return e.ErrorCode;
  }
  return 0;
}

TEST_F(EngineRegistration, RequestedIdentitiesGiveTheEngineClasses) {
  for (std::string_view id : {CLSID_DSBase_1, CLSID_DSBase_2, CLSID_DSBase_3}) {
    auto table = CreateEngineInterface<IDSBase>(id, IID_IDSBase);
    EXPECT_NE(TDSBase::Of(table), nullptr) << id;
  }
  EXPECT_NE(TDSBase::Of(CreateEngineInterface<IDSBase>(CLSID_DSBase_1, IID_IDSBase_Old)), nullptr);
  for (std::string_view id : {CLSID_DSCursor_1, CLSID_DSCursor_2, CLSID_DSCursor_3}) {
    auto cursor = CreateEngineInterface<IDSCursor>(id, IID_IDSCursor);
    EXPECT_NE(TDSCursor::Of(cursor), nullptr) << id;
  }
  for (std::string_view id : {CLSID_DSWriter_1, CLSID_DSWriter_3}) {
    auto writer = CreateEngineInterface<IDSWriter>(id, IID_IDSWriter_Old);
    EXPECT_NE(dynamic_cast<TDSWriter*>(writer.get()), nullptr) << id;
  }
  // Identities are compared without regard to case.
  EXPECT_EQ(ErrorCodeOf("{9e8d2fa1-591c-11d0-bf52-0020af32bd64}", IID_IDSBase), 0);
}

TEST_F(EngineRegistration, ObjectsWork) {
  auto table = CreateEngineInterface<IDSBase>(CLSID_DSBase_3, IID_IDSBase);
  auto cursor = CreateEngineInterface<IDSCursor>(CLSID_DSCursor_3, IID_IDSCursor);
  ASSERT_EQ(cursor->InitCursor(table), 0u);
  // The table as the sink of a packet replay.
  auto sink = CreateEngineInterface<IDSWriter>(CLSID_DSBase_3, IID_IDSWriter_Old);
  Variant packet;
  EXPECT_EQ(sink->GetDataPacket(packet), DBERR_NOTSUPPORTED);
  // A packet written by the writer object loads into the table object.
  auto writer = CreateEngineInterface<IDSWriter>(CLSID_DSWriter_3, IID_IDSWriter);
  ASSERT_EQ(writer->Init(1, 1), 0u);
  TDSDataPacketFldDesc column{};
  SetDescName(column.szFieldName, "ID");
  column.iFieldType = 0x00010004;
  ASSERT_EQ(writer->AddColumnDesc(column), 0u);
  const uint8_t state = 0;
  const int32_t id = 5;
  ASSERT_EQ(writer->PutField(0, 1, &state), 0u);
  ASSERT_EQ(writer->PutField(0, 4, &id), 0u);
  ASSERT_EQ(writer->GetDataPacket(packet), 0u);
  ASSERT_EQ(table->AppendData(packet, true), 0u);
  uint32_t count = 0;
  ASSERT_EQ(cursor->GetRecordCount(count), 0u);
  EXPECT_EQ(count, 1u);
}

TEST_F(EngineRegistration, UnknownIdentitiesAndInterfacesAreRefused) {
  // The reader is made by the engine itself, not through the entry point,
  // and the engine's own identities are not requested identities.
  for (std::string_view id : {CLSID_TNDSReader, CLSID_TNDSBase, std::string_view("{9E8D2F87-591C-11D0-BF52-0020AF32BD64}"),
                              std::string_view("")})
    EXPECT_EQ(ErrorCodeOf(id, IID_IDSBase), REGDB_E_CLASSNOTREG) << id;
  try {
    std::shared_ptr<void> obj;
    CreateEngineObject(CLSID_DSBase_1, IID_IDSBase, obj);
    CreateEngineObject("{00000000-0000-0000-0000-000000000000}", IID_IDSBase, obj);
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), "Class not registered");
  }
  EXPECT_EQ(ErrorCodeOf(CLSID_DSBase_1, IID_IDSCursor), E_NOINTERFACE);
  EXPECT_EQ(ErrorCodeOf(CLSID_DSCursor_1, IID_IDSBase), E_NOINTERFACE);
  EXPECT_EQ(ErrorCodeOf(CLSID_DSWriter_1, IID_IDSReader), E_NOINTERFACE);
}

TEST_F(EngineRegistration, TheFactories) {
  TComClassManager& manager = TComClassManager::Instance();
  EXPECT_EQ(manager.FactoryCount(), 4u);
  InitPacketEngine();  // a second start-up changes nothing
  EXPECT_EQ(manager.FactoryCount(), 4u);
  EXPECT_TRUE(PacketEngineStarted());
  EXPECT_FALSE(manager.Interactive);
  EXPECT_EQ(EngineObjectCreator(), &CreateEngineObject);
  struct Case {
    std::string_view id;
    const char* name;
    const char* description;
  } cases[] = {{CLSID_TNDSBase, "TNClient.DSBase.2", "Tarnu_DSBase_class"},
               {CLSID_TNDSCursor, "TNClientDSCursor.2", "Tarnu_DSCursor_class"},
               {CLSID_TNDSWriter, "TNClientDSWriter", "Tarnu_DSWriter_class"},
               {CLSID_TNDSReader, "TNClientDSReader", "Tarnu_DSReader_class"}};
  for (const Case& c : cases) {
    const TTNComObjectFactory* f = manager.GetFactoryFromClassID(c.id);
    ASSERT_NE(f, nullptr) << c.id;
    EXPECT_EQ(f->ClassName(), c.name);
    EXPECT_EQ(f->Description(), c.description);
    EXPECT_EQ(f->Instancing(), ciInternal);
    EXPECT_EQ(f->ThreadingModel(), tmSingle);
    // Nothing is ever written to the system.
    EXPECT_NO_THROW(f->UpdateRegistry(true));
    EXPECT_NO_THROW(f->UpdateRegistry(false));
  }
  auto reader = std::static_pointer_cast<IDSReader>(
      manager.GetFactoryFromClassID(CLSID_TNDSReader)->CreateInstance(IID_IDSReader));
  EXPECT_NE(dynamic_cast<TDSReader*>(reader.get()), nullptr);
}

}  // namespace
