#pragma once
// Engine registration: the class factories through which the client-dataset
// layer creates the engine's objects (tables, cursors, packet writers) by
// class identity, the process's class manager that holds them, and the
// start-up step that sets them up. Nothing is registered with the operating
// system and no engine library is loaded.
//
// Objects come back as std::shared_ptr<void> holding the interface asked
// for (IDSBase, IDSCursor, IDSWriter or IDSReader, engine_interfaces.h);
// CreateEngineInterface<I> gives the typed pointer.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "packet_engine/engine_interfaces.h"

// The engine's own class identities.
inline constexpr std::string_view TNDSBaseClassId = "{9C150A61-36E0-11D3-B5C1-4854E828D2EB}";
inline constexpr std::string_view TNDSCursorClassId = "{9C150A63-36E0-11D3-B5C1-4854E828D2EB}";
inline constexpr std::string_view TNDSWriterClassId = "{9C150A65-36E0-11D3-B5C1-4854E828D2EB}";
inline constexpr std::string_view TNDSReaderClassId = "{9C150A67-36E0-11D3-B5C1-4854E828D2EB}";

// The identities the client datasets ask for (three generations of tables
// and cursors, two of writers).
inline constexpr std::string_view DSBaseClassId1 = "{9E8D2F81-591C-11D0-BF52-0020AF32BD64}";
inline constexpr std::string_view DSBaseClassId2 = "{9E8D2F91-591C-11D0-BF52-0020AF32BD64}";
inline constexpr std::string_view DSBaseClassId3 = "{9E8D2FA1-591C-11D0-BF52-0020AF32BD64}";
inline constexpr std::string_view DSCursorClassId1 = "{9E8D2F83-591C-11D0-BF52-0020AF32BD64}";
inline constexpr std::string_view DSCursorClassId2 = "{9E8D2F93-591C-11D0-BF52-0020AF32BD64}";
inline constexpr std::string_view DSCursorClassId3 = "{9E8D2FA3-591C-11D0-BF52-0020AF32BD64}";
inline constexpr std::string_view DSWriterClassId1 = "{9E8D2F85-591C-11D0-BF52-0020AF32BD64}";
inline constexpr std::string_view DSWriterClassId3 = "{9E8D2FA5-591C-11D0-BF52-0020AF32BD64}";

// The class-factory interface every factory answers to.
inline constexpr std::string_view IClassFactoryId = "{00000001-0000-0000-C000-000000000046}";

// Result codes of the object model, raised as EOSError.
constexpr int REGDB_E_CLASSNOTREG = static_cast<int>(0x80040154u);  // "Class not registered"
constexpr int E_NOINTERFACE = static_cast<int>(0x80004002u);        // "No such interface supported"

// The program-identifier prefix of the engine's classes.
inline constexpr std::string_view kTNClientPrefix = "TNClient";

enum TClassInstancing { ciInternal, ciSingleInstance, ciMultiInstance };
enum TThreadingModel { tmSingle, tmApartment, tmFree, tmBoth, tmNeutral };

// A class factory of the engine. Its instancing is internal in an
// executable: only this process's class manager knows it.
class TTNComObjectFactory {
 public:
  // Makes a new object and returns it under the interface IID, or an empty
  // pointer when the class does not implement that interface.
  using TCreator = std::function<std::shared_ptr<void>(std::string_view IID)>;

  TTNComObjectFactory(std::string_view ClassID, std::string ClassName, std::string Description, TCreator Creator,
                      TClassInstancing Instancing = ciMultiInstance, TThreadingModel ThreadingModel = tmSingle);

  const std::string& ClassID() const { return FClassID; }
  const std::string& ClassName() const { return FClassName; }
  const std::string& Description() const { return FDescription; }
  TClassInstancing Instancing() const { return FInstancing; }
  TThreadingModel ThreadingModel() const { return FThreadingModel; }

  // A new object without outer object under IID; raises EOSError
  // E_NOINTERFACE for an interface the class does not have.
  std::shared_ptr<void> CreateInstance(std::string_view IID) const;
  // Does nothing once the engine has started (and nothing is ever written
  // to the system); before that the system's registration, which does not
  // exist here, is refused with ENotSupportedException.
  void UpdateRegistry(bool Register) const;

 private:
  std::string FClassID;
  std::string FClassName;
  std::string FDescription;
  TCreator FCreator;
  TClassInstancing FInstancing;
  TThreadingModel FThreadingModel;
};

// The process's class manager: the factories by class identity. They live
// until the process ends.
class TComClassManager {
 public:
  static TComClassManager& Instance();
  void AddFactory(std::unique_ptr<TTNComObjectFactory> Factory);
  // The factory of that class identity (without regard to case), or nullptr.
  const TTNComObjectFactory* GetFactoryFromClassID(std::string_view ClassID) const;
  size_t FactoryCount() const { return FFactories.size(); }
  bool Interactive = true;  // the object server runs for a user

 private:
  std::vector<std::unique_ptr<TTNComObjectFactory>> FFactories;
};

// The creation entry point: the engine object of requested class ClassID
// under interface IID. An identity outside the requested table raises
// EOSError REGDB_E_CLASSNOTREG; an interface the class does not have
// raises EOSError E_NOINTERFACE.
void CreateEngineObject(std::string_view ClassID, std::string_view IID, std::shared_ptr<void>& Obj);

template <class I>
std::shared_ptr<I> CreateEngineInterface(std::string_view ClassID, std::string_view IID) {
  std::shared_ptr<void> obj;
  CreateEngineObject(ClassID, IID, obj);
  return std::static_pointer_cast<I>(obj);
}

// The entry point the client-dataset layer calls; nullptr until the engine
// has started.
using TEngineObjectCreator = void (*)(std::string_view ClassID, std::string_view IID, std::shared_ptr<void>& Obj);
TEngineObjectCreator EngineObjectCreator();

// The engine's start-up step (called once from the program's start-up and
// from test set-up; a second call does nothing): the entry point, registry
// updates off, the four factories, the object server not interactive.
void InitPacketEngine();
bool PacketEngineStarted();
