/*
 * Keeps the handlers in a list in registration order, with an index from upper-case name to list
 * position beside it, so a call can be resolved by name or by number. A dispatch identifier is the
 * position plus a constant, which stays valid because entries are never removed or reordered.
 */
#include "appserver/method_table.h"

#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "platform/variant_array.h"

// The reference points into the call object and lives no longer than it. A later change to the
// first argument does not alter the word once it is made.
const std::string& CommandWord(TServerCall& call) {
  if (!call.Word) {
    if (call.Args.empty()) return call.Word.emplace();
    // A plain value is read where it lies; the text is made upper case in place.
    const Variant& first = call.Args[0];
    std::string& word = call.Word.emplace(VarIsByRef(first) ? VarToStr(VarDeref(first)) : VarToStr(first));
    for (char& c : word)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);  // as UpperCase
  }
  return *call.Word;
}

void TServerMethodTable::Register(const std::string& name, TServerMethod handler) {
  std::string key = UpperCase(name);
  auto it = FIndex.find(key);
  if (it != FIndex.end()) {
    FEntries[it->second].Handler = std::move(handler);
    return;
  }
  // The size before the push is the position the new entry is about to take: the first method gets
  // index 0 and so identifier 100.
  FIndex.emplace(key, FEntries.size());
  FEntries.push_back({name, std::move(handler)});
}

int32_t TServerMethodTable::DispIdOf(const std::string& name) const {
  auto it = FIndex.find(UpperCase(name));
  return it == FIndex.end() ? -1 : kFirstDispId + int32_t(it->second);
}

// The pointer leads into the entry list. Registering a new name may move that list, so copy the
// handler if it has to outlive a later Register.
const TServerMethod* TServerMethodTable::Find(const std::string& name) const {
  auto it = FIndex.find(UpperCase(name));
  return it == FIndex.end() ? nullptr : &FEntries[it->second].Handler;
}

const TServerMethod* TServerMethodTable::Find(int32_t dispId, std::string* name) const {
  // Widened to 64 bits first, since subtracting 100 from the lowest 32-bit identifier would
  // overflow.
  int64_t i = int64_t(dispId) - kFirstDispId;
  if (i < 0 || i >= int64_t(FEntries.size())) return nullptr;
  if (name) *name = FEntries[size_t(i)].Name;
  return &FEntries[size_t(i)].Handler;
}

std::vector<std::string> TServerMethodTable::Names() const {
  std::vector<std::string> out;
  for (const Entry& e : FEntries) out.push_back(e.Name);
  return out;
}

void RegisterCoreMethods(TServerMethodTable& table) {
  table.Register("Echo", [](TServerCall& call) -> Variant {
    if (call.Args.size() == 1) return VarDeref(call.Args[0]);
    if (call.Args.empty()) return Variant();
    Variant a = VarArrayCreate({0, int32_t(call.Args.size()) - 1}, varVariant);
    for (size_t i = 0; i < call.Args.size(); ++i)
      VarArrayPut(a, VarDeref(call.Args[i]), {int32_t(i)});
    return a;
  });
  table.Register("RaiseError", [](TServerCall& call) -> Variant {
    throw Exception(call.Args.empty() ? std::string("Error") : VarToStr(call.Args[0]));
  });
}
