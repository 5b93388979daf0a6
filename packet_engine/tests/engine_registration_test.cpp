// Engine registration: the creation entry point, the factories and the
// start-up step.
#include "packet_engine/engine_registration.h"

#include <gtest/gtest.h>

#include "packet_engine/cursor.h"
#include "packet_engine/data_stream_reader.h"
#include "packet_engine/data_stream_writer.h"
#include "packet_engine/table_store.h"

namespace {

class EngineRegistration : public ::testing::Test {
 protected:
  // Runs before each test, so the start-up is repeated within one process and has to tolerate
  // that.
  void SetUp() override { InitPacketEngine(); }
};

// Turns the outcome of a creation into a number: the code of the EOSError, or 0 when the object
// was made. Other exception types pass through and fail the test.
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
  // Three class identities lead to the same table class. TDSBase::Of finds the engine object
  // behind the interface, so a non-null result shows which class was made.
  for (std::string_view id : {DSBaseClassId1, DSBaseClassId2, DSBaseClassId3}) {
    auto table = CreateEngineInterface<IDSBase>(id, IDSBaseId);
    EXPECT_NE(TDSBase::Of(table), nullptr) << id;
  }
  // The older interface identity is accepted for the table as well.
  EXPECT_NE(TDSBase::Of(CreateEngineInterface<IDSBase>(DSBaseClassId1, IDSBaseOldId)), nullptr);
  for (std::string_view id : {DSCursorClassId1, DSCursorClassId2, DSCursorClassId3}) {
    auto cursor = CreateEngineInterface<IDSCursor>(id, IDSCursorId);
    EXPECT_NE(TDSCursor::Of(cursor), nullptr) << id;
  }
  for (std::string_view id : {DSWriterClassId1, DSWriterClassId3}) {
    auto writer = CreateEngineInterface<IDSWriter>(id, IDSWriterOldId);
    EXPECT_NE(dynamic_cast<TDSWriter*>(writer.get()), nullptr) << id;
  }
  // Identities are compared without regard to case.
  EXPECT_EQ(ErrorCodeOf("{9e8d2fa1-591c-11d0-bf52-0020af32bd64}", IDSBaseId), 0);
}

TEST_F(EngineRegistration, ObjectsWork) {
  auto table = CreateEngineInterface<IDSBase>(DSBaseClassId3, IDSBaseId);
  auto cursor = CreateEngineInterface<IDSCursor>(DSCursorClassId3, IDSCursorId);
  // The cursor is bound while the table is still empty; the count at the end shows that it sees
  // rows loaded afterwards.
  ASSERT_EQ(cursor->InitCursor(table), 0u);
  // The table as the sink of a packet replay.
  auto sink = CreateEngineInterface<IDSWriter>(DSBaseClassId3, IDSWriterOldId);
  Variant packet;
  // The table takes part as a writer only to receive data, so asking it for a finished packet is
  // answered with an error code, not an exception.
  EXPECT_EQ(sink->GetDataPacket(packet), errNotApplicable);
  // A packet written by the writer object loads into the table object.
  auto writer = CreateEngineInterface<IDSWriter>(DSWriterClassId3, IDSWriterId);
  ASSERT_EQ(writer->Init(1, 1), 0u);
  TDSDataPacketFldDesc column{};
  SetDescName(column.Name, "ID");
  // Kind 1 in the high word and size 4 in the low word: a 32-bit integer, which is why the value
  // is put with length 4 below.
  column.TypeWord = 0x00010004;
  ASSERT_EQ(writer->AddColumnDesc(column), 0u);
  const uint8_t state = 0;
  const int32_t id = 5;
  // Each row starts with its one-byte state, followed by one value per column in the order the
  // columns were added. Leaving out the state would make the writer take the id for it.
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
  for (std::string_view id : {TNDSReaderClassId, TNDSBaseClassId,
                              std::string_view("{9E8D2F87-591C-11D0-BF52-0020AF32BD64}"), std::string_view("")})
    EXPECT_EQ(ErrorCodeOf(id, IDSBaseId), REGDB_E_CLASSNOTREG) << id;
  // The first creation is valid, so the exception caught below comes from the second, which reuses
  // a pointer that already holds a table.
  try {
    std::shared_ptr<void> obj;
    CreateEngineObject(DSBaseClassId1, IDSBaseId, obj);
    CreateEngineObject("{00000000-0000-0000-0000-000000000000}", IDSBaseId, obj);
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), "Class not registered");
  }
  // Here the class is known but does not offer the interface, which must be told apart from an
  // unknown class: E_NOINTERFACE instead of REGDB_E_CLASSNOTREG.
  EXPECT_EQ(ErrorCodeOf(DSBaseClassId1, IDSCursorId), E_NOINTERFACE);
  EXPECT_EQ(ErrorCodeOf(DSCursorClassId1, IDSBaseId), E_NOINTERFACE);
  EXPECT_EQ(ErrorCodeOf(DSWriterClassId1, IDSReaderId), E_NOINTERFACE);
}

TEST_F(EngineRegistration, TheFactories) {
  TComClassManager& manager = TComClassManager::Instance();
  // One factory for each of the table, cursor, writer and reader. The several requested class
  // identities add no factories of their own.
  EXPECT_EQ(manager.FactoryCount(), 4u);
  InitPacketEngine();  // a second start-up changes nothing
  EXPECT_EQ(manager.FactoryCount(), 4u);
  EXPECT_TRUE(PacketEngineStarted());
  EXPECT_FALSE(manager.Interactive);
  // Start-up also installs the creation entry point as the engine's object creator.
  EXPECT_EQ(EngineObjectCreator(), &CreateEngineObject);
  struct Case {
    std::string_view id;
    const char* name;
    const char* description;
  } cases[] = {{TNDSBaseClassId, "TNClient.DSBase.2", "Tarnu_DSBase_class"},
               {TNDSCursorClassId, "TNClientDSCursor.2", "Tarnu_DSCursor_class"},
               {TNDSWriterClassId, "TNClientDSWriter", "Tarnu_DSWriter_class"},
               {TNDSReaderClassId, "TNClientDSReader", "Tarnu_DSReader_class"}};
  for (const Case& c : cases) {
    // The lookup uses the engine's own identities, which the entry point refuses; the two sets
    // must not be mixed up.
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
  // The static cast checks nothing at run time, so its type must match the interface identity
  // passed to CreateInstance. The dynamic cast afterwards proves the class.
  auto reader = std::static_pointer_cast<IDSReader>(
      manager.GetFactoryFromClassID(TNDSReaderClassId)->CreateInstance(IDSReaderId));
  EXPECT_NE(dynamic_cast<TDSReader*>(reader.get()), nullptr);
}

}  // namespace
