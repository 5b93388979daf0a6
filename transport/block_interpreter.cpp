// The calling side of the interpreter: requests, their answers, the proxies
// of remote objects and the store of objects handed to the peer.
#include "transport/block_interpreter.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"

namespace {

Variant Int(int32_t v) { return Variant(v); }

}  // namespace

TDataBlockInterpreter::TDataBlockInterpreter(ISendDataBlock* sender, std::string checkKey)
    : FSender(sender), FCheckKey(std::move(checkKey)) {}

TDataBlockInterpreter::~TDataBlockInterpreter() {
  // Proxies that outlive the interpreter neither send a free request nor touch it.
  for (TDataDispatch* proxy : FProxies) proxy->FInterpreter = nullptr;
  FProxies.clear();
}

std::shared_ptr<IDataBlock> TDataBlockInterpreter::NewBlock() { return TDataBlock::Reuse(FSpareRequest); }

std::shared_ptr<IDataBlock> TDataBlockInterpreter::Send(const std::shared_ptr<IDataBlock>& block,
                                                        bool wait) {
  if (!FSender) return nullptr;
  return FSender->SendWithResend(block, wait);
}

// ---------------------------------------------------------------------------
// Answers

void TDataBlockInterpreter::RaiseCarriedError(IDataBlock& block) {
  Variant message = ReadVariant(block);
  std::string text;
  try {
    text = VarToStr(message);
  } catch (const EVariantError&) {
    RaiseInvalidDataPacket();
  }
  throw Exception(text);
}

void TDataBlockInterpreter::CheckAnswer(const std::shared_ptr<IDataBlock>& answer, int32_t action) {
  if (!answer) throw EInterpreterError("Expected return value not received");
  const int32_t signature = answer->Signature();
  const int32_t got = block::Action(signature);
  if (block::IsResult(signature) &&
      (got == block::kActionError || got == block::kActionPlainError))
    RaiseCarriedError(*answer);
  // Only a result of the request's own action answers it; an incoming call is
  // refused here, since this connection serves none while it waits.
  if ((signature & 0xFFFF) != (block::kResultSignature | action)) RaiseInvalidDataPacket();
}

// A status or an identifier: a value of integer kind within 32 bits. An
// answer that ends before it reads Empty, which counts as 0.
int32_t TDataBlockInterpreter::ReadStatus(IDataBlock& block) {
  int32_t status;
  Variant v;
  if (ReadInteger(block, status, v)) return status;
  switch (v.VarType()) {
    case varEmpty:
      return 0;
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
      return v.AsInteger();
    case varLongWord:  // an unsigned status keeps its bits
      return static_cast<int32_t>(static_cast<uint32_t>(v.AsInt64()));
    case varInt64: {
      int64_t x = v.AsInt64();
      if (x < INT32_MIN || x > int64_t(UINT32_MAX)) RaiseInvalidDataPacket();
      return static_cast<int32_t>(static_cast<uint32_t>(x));
    }
    default:
      RaiseInvalidDataPacket();
  }
}

// ---------------------------------------------------------------------------
// Calls

Variant TDataBlockInterpreter::CreateObjectWithKeyExchange(const std::string& serverName,
                                                           std::string& serverKeyText) {
  serverKeyText.clear();
  auto request = NewBlock();
  WriteVariant(Variant(serverName), *request);
  WriteVariant(Variant(FKeys.MakeKeyPair()), *request);
  request->SetSignature(block::kCallSignature | block::kActionCreateObject);
  try {
    auto answer = Send(request, true);
    CheckAnswer(answer, block::kActionCreateObject);
    int flags;
    int32_t typeWord = 0;
    Variant object = ReadValue(*answer, flags, 0, &typeWord);
    if (typeWord != varDispatch) RaiseInvalidDataPacket();  // the answer must carry the object
    Variant key = ReadVariant(*answer);
    try {
      serverKeyText = VarToStr(key);
    } catch (const EVariantError&) {
      RaiseInvalidDataPacket();
    }
    return object;
  } catch (...) {
    FKeys.Wipe();  // no key will be agreed on this pair
    throw;
  }
}

std::string TDataBlockInterpreter::AgreeTransportKey(const std::string& serverKeyText,
                                                     bool allowUnencrypted) {
  if (serverKeyText.empty()) {
    FKeys.Wipe();
    if (!allowUnencrypted)
      throw EInterpreterError("The server sent no key: an unencrypted connection is not allowed");
    return std::string();
  }
  return FKeys.ComputeSharedSecret(serverKeyText);
}

int32_t TDataBlockInterpreter::SendGetNames(int32_t objectIndex,
                                            const std::vector<std::u16string>& names,
                                            TDispId& dispId) {
  if (names.size() != 1) return E_NOTIMPL;
  if (FNameMode) {
    // The invoke that follows carries the name; the server resolves it.
    FRememberedName = WideToAnsi(names[0]);
    dispId = 1;
    return S_OK;
  }
  auto request = NewBlock();
  WriteVariant(Int(objectIndex), *request);
  WriteText(names[0], *request);
  request->SetSignature(block::kCallSignature | block::kActionGetIDsOfNames);
  auto answer = Send(request, true);
  CheckAnswer(answer, block::kActionGetIDsOfNames);
  int32_t status = ReadStatus(*answer);
  if (status != S_OK) return status;
  dispId = ReadStatus(*answer);
  if (dispId == 2) FNameMode = true;  // the server asks for names with every invoke from now on
  return S_OK;
}

int32_t TDataBlockInterpreter::SendInvoke(int32_t objectIndex, TDispId dispId, uint16_t flags,
                                          std::vector<Variant>& args,
                                          const std::vector<TDispId>& namedArgs, Variant* result,
                                          TDispExcepInfo* excepInfo) {
  if (namedArgs.size() > args.size()) return E_INVALIDARG;
  auto request = NewBlock();
  // The leading values in one append, as WriteVariant writes them: five
  // integers and the flag of a wanted result, a boolean.
  uint8_t head[6 * 8];
  size_t at = 0;
  auto put = [&head, &at](int32_t v) {
    std::memcpy(head + at, &v, 4);
    at += 4;
  };
  put(varInteger);
  put(objectIndex);
  put(varInteger);
  put(dispId);
  put(varInteger);
  put(flags);
  put(varBoolean);
  const int16_t wanted = result != nullptr ? -1 : 0;  // a boolean's two bytes
  std::memcpy(head + at, &wanted, 2);
  at += 2;
  put(varInteger);
  put(static_cast<int32_t>(args.size()));
  put(varInteger);
  put(static_cast<int32_t>(namedArgs.size()));
  request->Append(head, static_cast<int32_t>(at));
  for (TDispId id : namedArgs) WriteVariant(Int(id), *request);
  // On the wire the last argument comes first.
  for (auto it = args.rbegin(); it != args.rend(); ++it) WriteVariant(*it, *request);
  if (FNameMode) WriteVariant(Variant(FRememberedName), *request);
  request->SetSignature(block::kCallSignature | block::kActionInvoke);
  auto answer = Send(request, true);
  CheckAnswer(answer, block::kActionInvoke);

  int32_t status = ReadStatus(*answer);
  if (status == DISP_E_EXCEPTION) {
    Variant code = ReadVariant(*answer), description = ReadVariant(*answer);
    TDispExcepInfo info;
    try {
      info.Code = code.AsInteger();
      info.Description = VarToWideStr(description);
    } catch (const EVariantError&) {
      RaiseInvalidDataPacket();
    }
    if (excepInfo) *excepInfo = std::move(info);
  }
  // Past the answer's end every value reads Empty: a by-reference argument
  // it does not carry gets Empty written through (0, "" for a typed one),
  // and so does the result.
  for (auto it = args.rbegin(); it != args.rend(); ++it)
    if (it->VarType() & varByRef) VarRefAssign(*it, ReadVariant(*answer));
  if (result) *result = ReadVariant(*answer);
  return status;
}

void TDataBlockInterpreter::SendFreeObject(int32_t objectIndex) {
  auto request = NewBlock();
  WriteVariant(Int(objectIndex), *request);
  request->SetSignature(block::kCallSignature | block::kActionFreeObject);
  Send(request, false);
}

Variant TDataBlockInterpreter::SendGetServerList() {
  auto request = NewBlock();
  request->SetSignature(block::kCallSignature | block::kActionGetAppServerList);
  auto answer = Send(request, true);
  CheckAnswer(answer, block::kActionGetAppServerList);
  return ReadVariant(*answer);
}

// ---------------------------------------------------------------------------
// Proxies and outgoing objects

void TDataBlockInterpreter::AddProxy(TDataDispatch* proxy) {
  if (std::find(FProxies.begin(), FProxies.end(), proxy) == FProxies.end()) FProxies.push_back(proxy);
}

void TDataBlockInterpreter::RemoveProxy(TDataDispatch* proxy) {
  FProxies.erase(std::remove(FProxies.begin(), FProxies.end(), proxy), FProxies.end());
}

int32_t TDataBlockInterpreter::RegisterOutgoingObject(const Variant& value) {
  if (FObjects.empty()) FObjects.resize(11);  // bounds 0 to 10
  for (size_t i = 0; i < FObjects.size(); ++i)
    if (VarIsEmpty(FObjects[i])) {
      FObjects[i] = value;
      return static_cast<int32_t>(i);
    }
  size_t index = FObjects.size();
  FObjects.resize(index + 10);
  FObjects[index] = value;
  return static_cast<int32_t>(index);
}

std::shared_ptr<IVarDispatch> TDataBlockInterpreter::GetRegisteredObject(int32_t index) {
  // Calls come to the same object again and again: the last one found is
  // kept beside its slot until the slot is released.
  if (index == FLastIndex && FLastObject) return FLastObject;
  std::shared_ptr<IVarDispatch> object;
  if (index >= 0 && size_t(index) < FObjects.size() && FObjects[size_t(index)].VarType() == varDispatch)
    object = FObjects[size_t(index)].AsDispatch();
  if (!object) throw EInterpreterError("Invalid object index: " + std::to_string(index));
  FLastIndex = index;
  FLastObject = object;
  return object;
}

void TDataBlockInterpreter::ReturnRegisteredObject(int32_t) {}

void TDataBlockInterpreter::ReleaseRegisteredObject(int32_t index) {
  if (index >= 0 && size_t(index) < FObjects.size()) {
    Variant released;
    released.swap(FObjects[size_t(index)]);  // the slot is free before the object goes
    if (index == FLastIndex) {
      FLastIndex = -1;
      FLastObject.reset();
    }
  }
}

// ---------------------------------------------------------------------------
// TDataDispatch

TDataDispatch::TDataDispatch(TDataBlockInterpreter* interpreter, int32_t objectIndex)
    : FInterpreter(interpreter), FObjectIndex(objectIndex) {
  if (FInterpreter) FInterpreter->AddProxy(this);
}

TDataDispatch::~TDataDispatch() {
  if (!FInterpreter) return;
  TDataBlockInterpreter* interpreter = FInterpreter;
  interpreter->RemoveProxy(this);
  try {
    interpreter->SendFreeObject(FObjectIndex);
  } catch (...) {
    // A proxy that dies with a broken connection has nothing left to free.
  }
}

int32_t TDataDispatch::GetIDsOfNames(const std::vector<std::u16string>& names,
                                     std::vector<TDispId>& ids) {
  ids.assign(names.size(), DISPID_UNKNOWN);
  if (!FInterpreter) throw EInterpreterError("The remote object's connection is closed");
  TDispId id = DISPID_UNKNOWN;
  int32_t status = FInterpreter->SendGetNames(FObjectIndex, names, id);
  if (status == S_OK && !ids.empty()) ids[0] = id;
  return status;
}

int32_t TDataDispatch::Invoke(TDispId dispId, uint16_t flags, std::vector<Variant>& args,
                              const std::vector<TDispId>& namedArgs, Variant* result,
                              TDispExcepInfo* excepInfo) {
  if (!FInterpreter) throw EInterpreterError("The remote object's connection is closed");
  return FInterpreter->SendInvoke(FObjectIndex, dispId, flags, args, namedArgs, result, excepInfo);
}
