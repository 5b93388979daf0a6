/*
 * Answers one connection's create, key exchange, names and free requests and journals them under
 * the session's id. A key exchange leaves its secret in FAgreedKey, where it stays until
 * TakeAgreedKey hands it over; a pair made earlier by PrepareKeyPair is used up by that exchange.
 * Names and free requests are carried out by the base class, with the journal entry added around
 * the call.
 */
#include "appserver/server_interpreter.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "appserver/server_object.h"
#include "appserver/server_session.h"
#include "platform/strfunc.h"
#include "transport/wire_constants.h"

namespace {

// A short digest of the key text, so the journal can tell keys apart
// without holding them.
std::string Fingerprint(const std::string& key) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(key.data(), key.size(), md, &n, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Eight bytes of the digest give 16 hex digits, high half first: a byte 0x3F becomes "3f".
  for (unsigned i = 0; i < 8 && i < n; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

}  // namespace

TServerInterpreter::TServerInterpreter(ISendDataBlock* sender, TServerSession& session)
    : TDataBlockInterpreter(sender, wire::kSocketsCheckKey), FSession(session) {}

std::string TServerInterpreter::TakeAgreedKey() {
  std::string key = std::move(FAgreedKey);
  // A moved-from string has no promised content, so it is cleared to make a second call return
  // empty.
  FAgreedKey.clear();
  return key;
}

void TServerInterpreter::PrepareKeyPair() {
  if (FSession.Context.Options.Unencrypted || FPreparedKeys) return;
  try {
    FPreparedKeys = std::make_unique<TServerKeyAgreement>();
  } catch (const EServerCryptoError&) {
    // The exchange draws its own pair and meets the failure there.
  }
}

Variant TServerInterpreter::CreateObjectByName(const std::string& name) {
  TServerContext& ctx = FSession.Context;
  // Either name leads to the same kind of object, and each create makes a new one. A refusal is
  // journaled before the throw, which would skip any later entry.
  if (!SameText(name, wire::kServerGuid) && !SameText(name, TAppServerObject::kProgId)) {
    ctx.Journal.Record(FSession.Id, "create", name, "refused");
    throw EInterpreterError("Object not available: " + name);
  }
  ctx.Journal.Record(FSession.Id, "create", name);
  return Variant(std::make_shared<TAppServerObject>(FSession));
}

bool TServerInterpreter::ServeKeyExchange(const std::string& clientKeyText,
                                          std::string& serverKeyText) {
  TServerContext& ctx = FSession.Context;
  if (ctx.Options.Unencrypted) {
    ctx.Journal.Record(FSession.Id, "key", "", "unencrypted");
    serverKeyText.clear();
    return true;  // an empty value: the client keeps the connection unencrypted
  }
  // The move leaves FPreparedKeys null, so no pair serves twice, even when SharedSecret throws.
  std::unique_ptr<TServerKeyAgreement> keys = std::move(FPreparedKeys);
  if (!keys) keys = std::make_unique<TServerKeyAgreement>();
  std::string secret = keys->SharedSecret(clientKeyText);
  serverKeyText = keys->PublicValue();
  ctx.Journal.Record(FSession.Id, "key", "", "fingerprint=" + Fingerprint(secret));
  // The key and the Keyed flag are set last: an exception before this point leaves both as they
  // were.
  FAgreedKey = std::move(secret);
  FSession.Keyed = true;
  return true;
}

void TServerInterpreter::SendFreeObject(int32_t objectIndex) {
  FSession.Context.Journal.Record(FSession.Id, "free", "", "client object " + std::to_string(objectIndex) +
                                                               " let go without a request");
}

void TServerInterpreter::ServeFreeObject(const std::shared_ptr<IDataBlock>& block) {
  FSession.Context.Journal.Record(FSession.Id, "free", "");
  TDataBlockInterpreter::ServeFreeObject(block);
}

void TServerInterpreter::ServeGetNames(const std::shared_ptr<IDataBlock>& block) {
  // Cleared first, so that a request that reaches no lookup is not journaled with the name and
  // result of the one before.
  FSession.LastLookup.clear();
  FSession.LastLookupResult.clear();
  TDataBlockInterpreter::ServeGetNames(block);
  FSession.Context.Journal.Record(FSession.Id, "names", FSession.LastLookup,
                                  FSession.LastLookupResult);
}
