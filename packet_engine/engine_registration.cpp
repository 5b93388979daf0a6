/*
 * Sets up four class factories once and then creates engine objects by two lookups.
 * InitPacketEngine fills the process-wide manager and publishes CreateEngineObject as the entry
 * point. A request goes through kRequested, which turns a requested identity into an engine class,
 * then through the manager to that class's factory, whose creator function picks the interface.
 * The start-up flags live in one shared state object, and a failure at either lookup or at the
 * interface check leaves as an EOSError.
 */
#include "packet_engine/engine_registration.h"

#include "packet_engine/cursor.h"
#include "packet_engine/data_stream_reader.h"
#include "packet_engine/data_stream_writer.h"
#include "packet_engine/table_store.h"
#include "platform/strfunc.h"

namespace {

struct TEngineState {
  bool Started = false;
  bool RegistryUpdatesOff = false;
  TEngineObjectCreator Creator = nullptr;
};

// A function-local static is built on first use, so code running during static initialisation can
// call this too.
TEngineState& State() {
  static TEngineState state;
  return state;
}

bool Is(std::string_view a, std::string_view b) { return SameText(a, b); }

// The requested identities and the engine class that serves each.
struct TRequested {
  std::string_view Requested;
  std::string_view Engine;
};
constexpr TRequested kRequested[] = {
    {DSBaseClassId1, TNDSBaseClassId},     {DSBaseClassId2, TNDSBaseClassId},     {DSBaseClassId3, TNDSBaseClassId},
    {DSCursorClassId1, TNDSCursorClassId}, {DSCursorClassId2, TNDSCursorClassId}, {DSCursorClassId3, TNDSCursorClassId},
    {DSWriterClassId1, TNDSWriterClassId}, {DSWriterClassId3, TNDSWriterClassId},
};

// Each pointer is converted to the interface type before it becomes shared_ptr<void>.
// CreateEngineInterface casts the void pointer straight back to that interface, so the stored
// address must already be the interface's own.
std::shared_ptr<void> NewTable(std::string_view iid) {
  auto table = TDSBase::Create();
  if (Is(iid, IDSBaseId) || Is(iid, IDSBaseOldId)) return std::shared_ptr<IDSBase>(table);
  // The table is also the sink of a packet replay, under the older identity.
  if (Is(iid, IDSWriterOldId)) return std::shared_ptr<IDSWriter>(table, &table->Sink());
  // An empty result is how a creator refuses an interface; CreateInstance turns it into
  // E_NOINTERFACE.
  return {};
}

std::shared_ptr<void> NewCursor(std::string_view iid) {
  if (Is(iid, IDSCursorId) || Is(iid, IDSCursorOldId)) return std::shared_ptr<IDSCursor>(std::make_shared<TDSCursor>());
  return {};
}

std::shared_ptr<void> NewWriter(std::string_view iid) {
  if (Is(iid, IDSWriterId) || Is(iid, IDSWriterOldId)) return std::shared_ptr<IDSWriter>(std::make_shared<TDSWriter>());
  return {};
}

std::shared_ptr<void> NewReader(std::string_view iid) {
  if (Is(iid, IDSReaderId)) return std::shared_ptr<IDSReader>(std::make_shared<TDSReader>());
  return {};
}

}  // namespace

// The Instancing argument is accepted but not stored: Instancing() answers ciInternal even when
// the default ciMultiInstance was passed.
TTNComObjectFactory::TTNComObjectFactory(std::string_view ClassID, std::string ClassName, std::string Description,
                                         TCreator Creator, [[maybe_unused]] TClassInstancing Instancing,
                                         TThreadingModel ThreadingModel)
    : FClassID(ClassID),
      FClassName(std::move(ClassName)),
      FDescription(std::move(Description)),
      FCreator(std::move(Creator)),
      // An executable serves its classes to itself only.
      FInstancing(ciInternal),
      FThreadingModel(ThreadingModel) {}

std::shared_ptr<void> TTNComObjectFactory::CreateInstance(std::string_view IID) const {
  std::shared_ptr<void> obj = FCreator ? FCreator(IID) : nullptr;
  if (!obj) throw EOSError("No such interface supported", E_NOINTERFACE);
  return obj;
}

void TTNComObjectFactory::UpdateRegistry(bool) const {
  if (State().RegistryUpdatesOff) return;
  throw ENotSupportedException("Registering classes with the system is not supported");
}

TComClassManager& TComClassManager::Instance() {
  static TComClassManager manager;
  return manager;
}

// Factory must not be null, since the lookup dereferences every entry. Duplicates are not checked;
// the factory added first wins. Holding them by unique_ptr keeps pointers already handed out valid
// when the vector grows.
void TComClassManager::AddFactory(std::unique_ptr<TTNComObjectFactory> Factory) {
  FFactories.push_back(std::move(Factory));
}

const TTNComObjectFactory* TComClassManager::GetFactoryFromClassID(std::string_view ClassID) const {
  for (const auto& f : FFactories)
    if (Is(f->ClassID(), ClassID)) return f.get();
  return nullptr;
}

// For example, DSCursorClassId2 maps to TNDSCursorClassId, whose factory runs NewCursor. The
// engine's own identities are not in the requested column, so passing one of them ends in
// REGDB_E_CLASSNOTREG.
void CreateEngineObject(std::string_view ClassID, std::string_view IID, std::shared_ptr<void>& Obj) {
  std::string_view engine;
  for (const TRequested& r : kRequested)
    if (Is(r.Requested, ClassID)) {
      engine = r.Engine;
      break;
    }
  const TTNComObjectFactory* factory =
      engine.empty() ? nullptr : TComClassManager::Instance().GetFactoryFromClassID(engine);
  if (!factory) throw EOSError("Class not registered", REGDB_E_CLASSNOTREG);
  // Obj is assigned only after creation succeeded, so it keeps its earlier value when an exception
  // leaves.
  Obj = factory->CreateInstance(IID);
}

TEngineObjectCreator EngineObjectCreator() { return State().Creator; }

bool PacketEngineStarted() { return State().Started; }

void InitPacketEngine() {
  TEngineState& state = State();
  // Without this return a second call would add the four factories again.
  if (state.Started) return;
  state.Creator = &CreateEngineObject;
  state.RegistryUpdatesOff = true;
  const std::string prefix(kTNClientPrefix);
  TComClassManager& manager = TComClassManager::Instance();
  manager.AddFactory(
      std::make_unique<TTNComObjectFactory>(TNDSBaseClassId, prefix + ".DSBase.2", "Tarnu_DSBase_class", &NewTable));
  manager.AddFactory(std::make_unique<TTNComObjectFactory>(TNDSCursorClassId, prefix + "DSCursor.2",
                                                           "Tarnu_DSCursor_class", &NewCursor));
  manager.AddFactory(std::make_unique<TTNComObjectFactory>(TNDSWriterClassId, prefix + "DSWriter",
                                                           "Tarnu_DSWriter_class", &NewWriter));
  manager.AddFactory(std::make_unique<TTNComObjectFactory>(TNDSReaderClassId, prefix + "DSReader",
                                                           "Tarnu_DSReader_class", &NewReader));
  manager.Interactive = false;
  // Set last, so PacketEngineStarted() turns true only once all factories are in place, while
  // EngineObjectCreator() is already non-null from the assignment above.
  state.Started = true;
}
