#pragma once
// The server's methods: what a client reaches by calling the remote object
// late-bound. Each entry maps a name (ASCII case ignored, as late-bound
// names are) to a handler that takes the call's Variant arguments and
// returns its result. A handler reports a failure by throwing; the client
// gets the exception's message as the call's error.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/variant.h"

class TServerSession;

struct TServerCall {
  TServerSession& Session;
  // The method's name as the client wrote it (Windows-1251).
  std::string Method;
  // The arguments in call order; writing to one that came by reference
  // sends the new value back.
  std::vector<Variant>& Args;
  uint16_t Flags;
  // CommandWord's text, once made.
  std::optional<std::string> Word = std::nullopt;
};

// The first argument as text in ASCII upper case ('' without arguments):
// the word GetInfo's handlers, one wrapping the next, choose their command
// by. Made once a call, at its first use.
const std::string& CommandWord(TServerCall& call);

using TServerMethod = std::function<Variant(TServerCall& call)>;

class TServerMethodTable {
 public:
  // A later registration under the same name replaces the handler and
  // keeps the method's dispatch identifier.
  void Register(const std::string& name, TServerMethod handler);
  // Dispatch identifiers of the classic mode: from kFirstDispId upward, in
  // registration order. They never collide with the identifier 2 that
  // switches a client to name mode.
  static constexpr int32_t kFirstDispId = 100;
  // -1 when the name is not registered.
  int32_t DispIdOf(const std::string& name) const;
  const TServerMethod* Find(const std::string& name) const;
  const TServerMethod* Find(int32_t dispId, std::string* name = nullptr) const;
  std::vector<std::string> Names() const;
  size_t Count() const { return FEntries.size(); }

 private:
  struct Entry {
    std::string Name;
    TServerMethod Handler;
  };
  std::vector<Entry> FEntries;
  std::map<std::string, size_t> FIndex;  // upper-case name -> entry
};

// The methods every server has: "Echo" gives back its only argument, or its
// arguments as a variant array; "RaiseError" fails with its argument as the
// message.
void RegisterCoreMethods(TServerMethodTable& table);
