#pragma once
// The serving interpreter of one server connection: the shared block
// interpreter, with the server's own object, its own key agreement on
// OpenSSL, and an entry in the journal for every create and free. It sends
// the client nothing the client did not ask for.
#include <memory>
#include <string>

#include "appserver/server_crypto.h"
#include "transport/block_interpreter.h"

class TServerSession;

class TServerInterpreter : public TDataBlockInterpreter {
 public:
  // *sender and *session must outlive the interpreter.
  TServerInterpreter(ISendDataBlock* sender, TServerSession& session);

  // The key text agreed by the last create, once; empty when none is due.
  // The connection keys its cipher with it after the create answer is out.
  std::string TakeAgreedKey();
  // Makes the key pair of the next key exchange now, while nothing else is
  // to be done (the connection has not had its first block yet): the
  // create that brings the client's value is then answered without it.
  // The pair serves one exchange; one that finds none makes its own.
  void PrepareKeyPair();

  // A client object that came with a call is never freed by a request: the
  // client reads nothing but answers, so an unasked block would be taken
  // for the answer to its next call. Its objects go with its connection.
  void SendFreeObject(int32_t objectIndex) override;

 protected:
  Variant CreateObjectByName(const std::string& name) override;
  bool ServeKeyExchange(const std::string& clientKeyText, std::string& serverKeyText) override;
  void ServeFreeObject(const std::shared_ptr<IDataBlock>& block) override;
  void ServeGetNames(const std::shared_ptr<IDataBlock>& block) override;

 private:
  TServerSession& FSession;
  std::string FAgreedKey;
  std::unique_ptr<TServerKeyAgreement> FPreparedKeys;
};
