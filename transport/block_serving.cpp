// The serving side of the interpreter: what one side does with the calls the
// other sends (create, names, invoke, free, server lists) and with error
// blocks. Every answer goes back on the block it was given, without waiting.
#include <cstring>
#include <deque>
#include <optional>

#include "platform/text.h"
#include "transport/block_interpreter.h"
#include "transport/server_classes.h"

// The reference an argument that arrived by reference is written through.
void TDataBlockInterpreter::ArgumentSlot::MakeReference() {
  const TVarType t = Value.VarType();
  if (!(Flags & kArrivedAsRefVariant)) {
    if (t == varOleStr) {
      Text = Value.AsWideString();
      Ref = VarByRef(varOleStr, &Text);
      return;
    }
    if (VarTypeFixedSize(t) != 0) {
      VarToFixedBytes(Value, t, Raw);
      Ref = VarByRef(t, Raw);
      return;
    }
  }
  Ref = VarByRef(Value);
}

namespace {

Variant StringArray(const std::vector<std::string>& items) {
  if (items.empty()) return Variant::Null();
  Variant a = VarArrayCreate({0, static_cast<int32_t>(items.size()) - 1}, varOleStr);
  for (size_t i = 0; i < items.size(); ++i)
    VarArrayPut(a, Variant(AnsiToWide(items[i])), {static_cast<int32_t>(i)});
  return a;
}

}  // namespace

void TDataBlockInterpreter::HandleIncomingBlock(const std::shared_ptr<IDataBlock>& block) {
  const int32_t action = block::Action(block->Signature());
  if (action == block::kActionError || action == block::kActionPlainError) RaiseCarriedError(*block);
  try {
    switch (action) {
      case block::kActionInvoke: ServeInvoke(block); break;
      case block::kActionGetIDsOfNames: ServeGetNames(block); break;
      case block::kActionCreateObject: ServeCreateObject(block); break;
      case block::kActionFreeObject: ServeFreeObject(block); break;
      case block::kActionGetServerList: ServeServerList(block); break;
      case block::kActionGetAppServerList: ServeAppServerList(block); break;
      default:
        if (!HandleOtherAction(block))
          throw EInterpreterError("Invalid action received: " + std::to_string(action));
    }
  } catch (const std::exception& e) {
    AnswerWithError(block, e.what());
  }
}

void TDataBlockInterpreter::AnswerWithError(const std::shared_ptr<IDataBlock>& block,
                                            const std::string& message) {
  block->Reset();
  WriteVariant(Variant(message), *block);
  block->SetSignature(block::kResultSignature | block::kActionError);
  Send(block, false);
}

bool TDataBlockInterpreter::HandleOtherAction(const std::shared_ptr<IDataBlock>&) { return false; }

namespace {

int32_t TakeInteger(TDataBlockInterpreter& in, IDataBlock& block) {
  int32_t value;
  Variant v;
  if (in.ReadInteger(block, value, v)) return value;
  if (!VarIsOrdinal(v)) RaiseInvalidDataPacket();
  return v.AsInteger();
}

// An invoke's leading values as SendInvoke writes them, read where they
// lie: index, dispatch id and flags as integers, the wanted-result flag as a
// boolean's two bytes, the argument and named counts as integers (46 bytes).
// False, with nothing taken, for a head in any other form, which is then
// read value by value (a peer may send any integer kind there).
bool TakeUsualHead(IDataBlock& block, int32_t (&values)[6]) {
  constexpr int32_t kSize = 46;
  const uint8_t* p = block.Peek(kSize);
  if (!p) return false;
  auto word = [p](size_t at) {
    int32_t w;
    std::memcpy(&w, p + at, 4);
    return w;
  };
  if (word(0) != varInteger || word(8) != varInteger || word(16) != varInteger || word(24) != varBoolean ||
      word(30) != varInteger || word(38) != varInteger)
    return false;
  int16_t wanted;
  std::memcpy(&wanted, p + 28, 2);
  values[0] = word(4);
  values[1] = word(12);
  values[2] = word(20);
  values[3] = wanted != 0 ? -1 : 0;  // a boolean as an integer
  values[4] = word(34);
  values[5] = word(42);
  block.Skip(kSize);
  return true;
}

// A wide text as WriteVariant writes one (its type word, its unit count,
// the units), read straight into text. False, with nothing taken, for a
// value in any other form or one cut short, which ReadVariant then takes.
bool TakeWideText(IDataBlock& block, std::u16string& text) {
  const uint8_t* p = block.Peek(8);
  if (!p) return false;
  int32_t typeWord, count;
  std::memcpy(&typeWord, p, 4);
  std::memcpy(&count, p + 4, 4);
  if (typeWord != varOleStr || count < 0 || count > (block.Remaining() - 8) / 2) return false;
  p = block.Peek(8 + count * 2);
  text.resize(size_t(count));
  std::memcpy(text.data(), p + 8, size_t(count) * 2);
  block.Skip(8 + count * 2);
  return true;
}

}  // namespace

void TDataBlockInterpreter::ServedCall::Release() {
  Args.clear();
  for (ArgumentSlot& slot : Slots) {
    slot.Ref = Variant();
    slot.Text.clear();
    slot.Value = Variant();
  }
}

void TDataBlockInterpreter::ServeInvoke(const std::shared_ptr<IDataBlock>& answer) {
  // The arguments live until the call is answered, also when it fails: an
  // object among them is freed only then, so its free request (which the
  // peer does not wait for) never goes out in front of the answer.
  // The slots' memory is taken again by the next call (a call served while
  // one is being served gets its own).
  std::optional<ServedCall> own;  // a deque's memory is taken when it is made
  ServedCall& call = FServedInUse ? own.emplace() : FServed;  // stable addresses for the references
  struct Release {
    ServedCall& Call;
    bool& InUse;
    bool Kept;
    ~Release() {
      Call.Release();
      if (Kept) InUse = false;
    }
  } release{call, FServedInUse, &call == &FServed};
  if (release.Kept) FServedInUse = true;
  try {
    ServeInvokeCall(answer, call);
  } catch (const std::exception& e) {
    AnswerWithError(answer, e.what());
  }
}

void TDataBlockInterpreter::ServeInvokeCall(const std::shared_ptr<IDataBlock>& answer, ServedCall& call) {
  std::deque<ArgumentSlot>& slots = call.Slots;
  IDataBlock& block = *answer;
  int32_t head[6];
  if (!TakeUsualHead(block, head))
    for (int32_t& value : head) value = TakeInteger(*this, block);
  const int32_t index = head[0];
  TDispId dispId = head[1];
  const uint16_t flags = static_cast<uint16_t>(head[2]);
  const bool wantResult = head[3] != 0;
  const int32_t argCount = head[4];
  const int32_t namedCount = head[5];
  // Every value costs at least its 4-byte type word.
  if (argCount < 0 || namedCount < 0 || namedCount > argCount || argCount > block.Remaining() / 4)
    RaiseInvalidDataPacket();
  std::vector<TDispId> named(static_cast<size_t>(namedCount));
  for (auto& id : named) id = TakeInteger(*this, block);
  slots.resize(static_cast<size_t>(argCount));
  for (auto& slot : slots) {
    if (block.Remaining() == 0) RaiseInvalidDataPacket();
    slot.Value = ReadValue(block, slot.Flags, 0, &slot.TypeWord);
    if (slot.Flags & kArrivedByRef) slot.MakeReference();
  }
  // A call in name mode ends with the method's name; an empty one names the
  // method of the names request just served.
  bool byName = false;
  std::u16string name;
  if (block.Remaining() > 0) {
    byName = true;
    name = VarToWideStr(ReadVariant(block));
    if (name.empty()) name = FServedName;
  }

  std::shared_ptr<IVarDispatch> object = GetRegisteredObject(index);
  struct Returner {
    TDataBlockInterpreter* In;
    int32_t Index;
    ~Returner() { In->ReturnRegisteredObject(Index); }
  } returner{this, index};

  int32_t status = S_OK;
  if (byName) {
    std::vector<TDispId> ids;
    status = object->GetIDsOfNames({name}, ids);
    if (status == S_OK) dispId = ids.at(0);
  }
  // The wire has the last argument first; the callee takes them in call order.
  // A text by value is not needed again and frees nothing of the peer's: it
  // is moved. Anything else is copied, so that an object stays alive in its
  // slot until the call is answered.
  std::vector<Variant>& args = call.Args;
  args.reserve(slots.size());
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
    if (it->Flags & kArrivedByRef)
      args.push_back(it->Ref);
    else if (it->Value.VarType() == varOleStr || it->Value.VarType() == varString)
      args.push_back(std::move(it->Value));
    else
      args.push_back(it->Value);
  }
  Variant result;
  TDispExcepInfo excep;
  if (status == S_OK)
    status = object->Invoke(dispId, flags, args, named, wantResult ? &result : nullptr, &excep);

  block.Reset();
  WriteVariant(Variant(status), block);
  if (status == DISP_E_EXCEPTION) {
    WriteVariant(Variant(excep.Code), block);
    WriteVariant(Variant(excep.Description), block);
  }
  for (auto& slot : slots) {
    if (!(slot.Flags & kArrivedByRef)) continue;
    // An array passed by reference goes back as one: its array type word
    // with the by-reference flag, then the array.
    if ((slot.TypeWord & block::kTypeArray) && !(slot.Flags & kArrivedAsRefVariant) && VarIsArray(slot.Value))
      WriteByRefArray(slot.Value, block);
    else
      WriteVariant(slot.Ref, block);
  }
  if (wantResult) WriteVariant(result, block);
  block.SetSignature(block::kResultSignature | block::kActionInvoke);
  Send(answer, false);
}

void TDataBlockInterpreter::ServeGetNames(const std::shared_ptr<IDataBlock>& answer) {
  IDataBlock& block = *answer;
  const int32_t index = TakeInteger(*this, block);
  // The name becomes the served one only once its object is found.
  std::u16string& name = FReadName;
  if (!TakeWideText(block, name)) {
    Variant value = ReadVariant(block);
    if (!VarIsStr(value)) RaiseInvalidDataPacket();
    name = value.AsWideString();
  }
  std::shared_ptr<IVarDispatch> object = GetRegisteredObject(index);
  // The name's list and the ids are kept for the next request.
  std::vector<TDispId>& ids = FServedIds;
  ids.clear();
  int32_t status;
  try {
    FServedName.swap(name);  // the one before keeps its memory for the next read
    FServedNames.resize(1);
    FServedNames[0] = FServedName;
    status = object->GetIDsOfNames(FServedNames, ids);
  } catch (...) {
    ReturnRegisteredObject(index);
    throw;
  }
  ReturnRegisteredObject(index);
  block.Reset();
  // The status and the id as WriteVariant writes integers, in one append.
  const int32_t words[4] = {varInteger, status, varInteger, ids.empty() ? DISPID_UNKNOWN : ids[0]};
  block.Append(words, status == S_OK ? 16 : 8);
  block.SetSignature(block::kResultSignature | block::kActionGetIDsOfNames);
  Send(answer, false);
}

void TDataBlockInterpreter::ServeCreateObject(const std::shared_ptr<IDataBlock>& answer) {
  IDataBlock& block = *answer;
  Variant name = ReadVariant(block);
  if (!VarIsStr(name)) RaiseInvalidDataPacket();
  bool exchange = false;
  std::string clientKey, serverKey;
  if (block.Remaining() > 0) {
    Variant key = ReadVariant(block);
    if (!VarIsStr(key)) RaiseInvalidDataPacket();
    clientKey = key.AsString();
    exchange = true;
  }
  Variant object = CreateObjectByName(name.AsString());
  const bool sendKey = exchange && ServeKeyExchange(clientKey, serverKey);
  block.Reset();
  if (object.VarType() == varInteger) {  // an index already: it travels as an object
    AppendInt32(block, varDispatch);
    AppendInt32(block, object.AsInteger());
  } else {
    WriteVariant(object, block);
  }
  if (sendKey) WriteVariant(Variant(serverKey), block);
  block.SetSignature(block::kResultSignature | block::kActionCreateObject);
  Send(answer, false);
}

bool TDataBlockInterpreter::ServeKeyExchange(const std::string&, std::string&) { return false; }

void TDataBlockInterpreter::ServeFreeObject(const std::shared_ptr<IDataBlock>& answer) {
  try {
    ReleaseRegisteredObject(TakeInteger(*this, *answer));
  } catch (...) {
    // A free request is never answered, not even with an error.
  }
}

void TDataBlockInterpreter::ServeServerList(const std::shared_ptr<IDataBlock>& answer) {
  answer->Reset();
  WriteVariant(StringArray(ServerClassProgIDs(FCheckKey)), *answer);
  answer->SetSignature(block::kResultSignature | block::kActionGetServerList);
  Send(answer, false);
}

// The application servers this side offers are its registered server classes.
void TDataBlockInterpreter::ServeAppServerList(const std::shared_ptr<IDataBlock>& answer) {
  answer->Reset();
  WriteVariant(StringArray(ServerClassProgIDs(FCheckKey)), *answer);
  answer->SetSignature(block::kResultSignature | block::kActionGetAppServerList);
  Send(answer, false);
}

// ---------------------------------------------------------------------------
// Creating objects by name

Variant TDataBlockInterpreter::CreateObjectByName(const std::string& name) {
  std::string classId = name;
  if (!(name.size() > 1 && name.front() == '{' && name.back() == '}')) {
    const TServerClass* cls = FindServerClassByProgID(name);
    if (!cls) throw EInterpreterError("Invalid class string");
    classId = cls->ClassID;
  }
  if (!IsObjectAllowed(classId)) throw EInterpreterError("Object not available: " + classId);
  return CreateComObjectByGuid(classId);
}

bool TDataBlockInterpreter::IsObjectAllowed(const std::string& classId) {
  if (FCheckKey.empty()) return true;
  const TServerClass* cls = FindServerClassByID(classId);
  return cls && ServerClassAllows(*cls, FCheckKey);
}

Variant TDataBlockInterpreter::CreateComObjectByGuid(const std::string& classId) {
  const TServerClass* cls = FindServerClassByID(classId);
  if (!cls || !cls->Create) throw EInterpreterError("Class not registered");
  std::shared_ptr<IVarDispatch> object = cls->Create();
  if (!object) throw EInterpreterError("Class not registered");
  return Variant(std::move(object));
}
