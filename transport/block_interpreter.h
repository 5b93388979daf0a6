#pragma once
// TDataBlockInterpreter: the remote-object protocol over data blocks. It
// turns late-bound calls on objects living at the peer into blocks (create
// with key exchange, names, invoke, free, server list) and their answers back
// into values; it serves the peer's calls on objects handed to it; and it
// streams Variants into and out of payloads. TDataDispatch is the proxy of
// one remote object: a dispatch value that forwards calls and frees its
// remote object when the last reference goes.
//
// One interpreter belongs to one connection and is used from one thread; a
// names request and the invoke that follows it must not be separated by
// another call on the same interpreter.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/variant.h"
#include "transport/data_block.h"
#include "transport/key_agreement.h"
#include "transport/transport.h"

class TDataDispatch;

// ReadVariant's flags.
constexpr int kArrivedByRef = 1;         // the value travelled by reference
constexpr int kArrivedAsRefVariant = 2;  // ... as a by-reference variant

class TDataBlockInterpreter {
 public:
  // *sender must outlive the interpreter; nullptr sends nothing (a block
  // reader without a connection). checkKey: "Sockets" or "Web".
  TDataBlockInterpreter(ISendDataBlock* sender, std::string checkKey);
  virtual ~TDataBlockInterpreter();
  TDataBlockInterpreter(const TDataBlockInterpreter&) = delete;
  TDataBlockInterpreter& operator=(const TDataBlockInterpreter&) = delete;

  // --- Calls made by this side ---
  // Creates the peer's object named by serverName (a class GUID in braces or
  // a programmatic identifier), sending this connection's key-agreement
  // value; returns the proxy and the peer's key value as text ("" when none).
  Variant CreateObjectWithKeyExchange(const std::string& serverName, std::string& serverKeyText);
  // The transport key from the peer's key value: the shared secret. An empty
  // value (the peer does not encrypt) is refused unless allowUnencrypted, and
  // then gives "". The key pair is wiped either way.
  std::string AgreeTransportKey(const std::string& serverKeyText, bool allowUnencrypted);
  int32_t SendGetNames(int32_t objectIndex, const std::vector<std::u16string>& names,
                       TDispId& dispId);
  // args in call order, as IVarDispatch::Invoke takes them. An answer that
  // ends early reads Empty from there: no status is status 0, and the
  // by-reference arguments and the result it does not reach get Empty.
  int32_t SendInvoke(int32_t objectIndex, TDispId dispId, uint16_t flags, std::vector<Variant>& args,
                     const std::vector<TDispId>& namedArgs, Variant* result,
                     TDispExcepInfo* excepInfo);
  // Asks the peer to free its object (no answer is awaited). A serving
  // side whose peer takes no calls while it waits may send none.
  virtual void SendFreeObject(int32_t objectIndex);
  Variant SendGetServerList();

  // Every block that is not an awaited answer. Error blocks (0x01, 0x15) are
  // raised as an Exception with the carried text; calls are served and
  // answered, and a failure while serving is answered with an error block.
  virtual void HandleIncomingBlock(const std::shared_ptr<IDataBlock>& block);

  // --- Values in payloads ---
  // Appends one value. Kinds that cannot travel raise EInterpreterError
  // "Unsupported variant type: XXXX".
  void WriteVariant(const Variant& value, IDataBlock& block);
  // Appends text as WriteVariant appends a wide-text value.
  void WriteText(const std::u16string& text, IDataBlock& block);
  // Takes one value (Empty at the end of the payload); flags get
  // kArrivedByRef / kArrivedAsRefVariant. Bad bytes raise EInterpreterError
  // "Invalid data packet".
  Variant ReadVariant(IDataBlock& block, int& flags);
  Variant ReadVariant(IDataBlock& block);
  // Takes one value as ReadVariant does. One of type varInteger (the
  // commonest of a call) is given in value with true, without a Variant; any
  // other lands in other, with false.
  bool ReadInteger(IDataBlock& block, int32_t& value, Variant& other);

  // --- Objects this side has handed to the peer ---
  int32_t RegisterOutgoingObject(const Variant& value);
  // Raises EInterpreterError for an index that holds no object.
  std::shared_ptr<IVarDispatch> GetRegisteredObject(int32_t index);
  virtual void ReturnRegisteredObject(int32_t index);
  void ReleaseRegisteredObject(int32_t index);

  bool NameMode() const { return FNameMode; }
  const std::string& CheckKey() const { return FCheckKey; }
  size_t ProxyCount() const { return FProxies.size(); }
  ISendDataBlock* Sender() const { return FSender; }

 protected:
  // Serving the peer's calls; each answers on the block it was given.
  virtual void ServeInvoke(const std::shared_ptr<IDataBlock>& block);
  // Storage behind one argument of a served call; one that arrived by
  // reference is written through a reference of the type it travelled with.
  struct ArgumentSlot {
    Variant Value;
    int Flags = 0;
    int32_t TypeWord = 0;  // as it travelled
    std::u16string Text;
    alignas(8) uint8_t Raw[8] = {};
    Variant Ref;
    void MakeReference();
  };
  // What a served call holds until it is answered: the slots, and the
  // arguments in call order as the callee takes them.
  struct ServedCall {
    std::deque<ArgumentSlot> Slots;
    std::vector<Variant> Args;
    // Lets go of every value (in slot order, each slot's reference first)
    // and keeps the memory for the next call.
    void Release();
  };
  void ServeInvokeCall(const std::shared_ptr<IDataBlock>& block, ServedCall& call);
  virtual void ServeGetNames(const std::shared_ptr<IDataBlock>& block);
  virtual void ServeCreateObject(const std::shared_ptr<IDataBlock>& block);
  virtual void ServeFreeObject(const std::shared_ptr<IDataBlock>& block);
  virtual void ServeServerList(const std::shared_ptr<IDataBlock>& block);
  virtual void ServeAppServerList(const std::shared_ptr<IDataBlock>& block);
  // Any other action; false makes it "Invalid action received: %d".
  virtual bool HandleOtherAction(const std::shared_ptr<IDataBlock>& block);

  // The key exchange of a serving side: given the peer's key value, return
  // true and this side's value to send it back with the create answer. The
  // answer itself travels unencrypted, so key the transport after it has
  // gone. The default takes no part (no key is sent back).
  virtual bool ServeKeyExchange(const std::string& clientKeyText, std::string& serverKeyText);

  virtual Variant CreateObjectByName(const std::string& name);
  virtual bool IsObjectAllowed(const std::string& classId);
  virtual Variant CreateComObjectByGuid(const std::string& classId);

  std::shared_ptr<IDataBlock> Send(const std::shared_ptr<IDataBlock>& block, bool wait);
  // A block for a request: the one of the last request when nothing holds it.
  std::shared_ptr<IDataBlock> NewBlock();

 private:
  friend class TDataDispatch;
  void AddProxy(TDataDispatch* proxy);
  void RemoveProxy(TDataDispatch* proxy);

  void WriteValue(const Variant& value, IDataBlock& block, int depth);
  // byRef: the type word carries the by-reference flag (an array argument
  // written back to the caller that passed it by reference).
  void WriteArray(const Variant& value, IDataBlock& block, int depth, bool byRef = false);
  void WriteByRefArray(const Variant& value, IDataBlock& block);
  // The answer to an incoming call that failed: the message in an error block.
  void AnswerWithError(const std::shared_ptr<IDataBlock>& block, const std::string& message);
  Variant ReadValue(IDataBlock& block, int& flags, int depth, int32_t* typeWord);
  Variant ReadTypedValue(int32_t typeWord, IDataBlock& block, int& flags, int depth);
  Variant ReadArray(int32_t typeWord, IDataBlock& block, int depth);

  // The answer to a call of action, checked; error answers are raised.
  void CheckAnswer(const std::shared_ptr<IDataBlock>& answer, int32_t action);
  [[noreturn]] void RaiseCarriedError(IDataBlock& block);
  int32_t ReadStatus(IDataBlock& block);

  ISendDataBlock* FSender;
  std::string FCheckKey;
  std::vector<TDataDispatch*> FProxies;
  std::vector<Variant> FObjects;  // outgoing objects; an object's index travels
  // GetRegisteredObject's last find; after FObjects, so it lets go first.
  int32_t FLastIndex = -1;
  std::shared_ptr<IVarDispatch> FLastObject;
  bool FNameMode = false;
  std::string FRememberedName;   // client side, name mode
  std::u16string FServedName;    // serving side: the name of the last names request
  std::u16string FReadName;      // ServeGetNames' name as read, before it is served
  std::vector<std::u16string> FServedNames;  // ServeGetNames' list of it
  std::vector<TDispId> FServedIds;           // and the ids found
  TKeyAgreement FKeys;
  std::shared_ptr<TDataBlock> FSpareRequest;  // NewBlock's
  // ServeInvoke's argument slots and arguments, kept for the next call; in
  // use while a call is served.
  ServedCall FServed;
  bool FServedInUse = false;
};

class TDataDispatch : public IVarDispatch {
 public:
  // Registers with the interpreter, which must outlive it or detach it.
  TDataDispatch(TDataBlockInterpreter* interpreter, int32_t objectIndex);
  // Frees the remote object while the interpreter is there.
  ~TDataDispatch() override;
  TDataDispatch(const TDataDispatch&) = delete;
  TDataDispatch& operator=(const TDataDispatch&) = delete;

  int32_t GetIDsOfNames(const std::vector<std::u16string>& names, std::vector<TDispId>& ids) override;
  int32_t Invoke(TDispId dispId, uint16_t flags, std::vector<Variant>& args,
                 const std::vector<TDispId>& namedArgs, Variant* result,
                 TDispExcepInfo* excepInfo) override;

  int32_t ObjectIndex() const { return FObjectIndex; }
  TDataBlockInterpreter* Interpreter() const { return FInterpreter; }

 private:
  friend class TDataBlockInterpreter;
  TDataBlockInterpreter* FInterpreter;
  int32_t FObjectIndex;
};
