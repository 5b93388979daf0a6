/*
 * Keeps one table from procedure name to native function and runs the function found for a name.
 * The table is a sorted string list whose attached objects hold the functions; registering makes
 * it on demand, while a lookup treats a missing table as a miss. Registering and lookup both pass
 * the name through KeyOf, so "#Calc" and "Calc" reach the same entry.
 */
#include "session/server_procedures.h"

#include <memory>

#include "platform/string_list.h"

namespace {

class TServerProcedureEntry : public TObject {
  ZARVO_CLASS(TServerProcedureEntry, TObject)
  explicit TServerProcedureEntry(TJ3ServerProcedure AProc) : Proc(std::move(AProc)) {}
  TJ3ServerProcedure Proc;
};

std::unique_ptr<TStringList>& Registry() {
  static std::unique_ptr<TStringList> registry;
  return registry;
}

std::string KeyOf(const std::string& Name) {
  return !Name.empty() && Name[0] == '#' ? Name.substr(1) : Name;
}

}  // namespace

void InitServerProcedures() {
  if (Registry()) return;
  auto list = std::make_unique<TStringList>(true);  // frees the entries with it
  list->SetSorted(true);
  Registry() = std::move(list);
}

void DoneServerProcedures() { Registry().reset(); }

void RegisterServerProcedure(const std::string& Name, TJ3ServerProcedure Proc) {
  InitServerProcedures();
  TStringList& list = *Registry();
  const std::string key = KeyOf(Name);
  Integer index;
  if (list.Find(key, index)) {
    // Assigned in place, so a pointer returned earlier by FindServerProcedure stays valid and sees
    // the new procedure.
    static_cast<TServerProcedureEntry*>(list.Objects(index))->Proc = std::move(Proc);
    return;
  }
  auto* entry = new TServerProcedureEntry(std::move(Proc));
  try {
    list.AddObject(key, entry);
  } catch (...) {
    // The list owns the entry only once AddObject has succeeded.
    delete entry;
    throw;
  }
}

const TJ3ServerProcedure* FindServerProcedure(const std::string& Name) {
  if (!Registry()) return nullptr;
  Integer index;
  if (!Registry()->Find(KeyOf(Name), index)) return nullptr;
  return &static_cast<TServerProcedureEntry*>(Registry()->Objects(index))->Proc;
}

bool TryCallServerProcedure(TJ3Session* Session, const std::string& Name, Variant& Result,
                            std::span<const Variant> Params, TObject* Context, Integer ParamCount) {
  const TJ3ServerProcedure* proc = FindServerProcedure(Name);
  // An entry filed with an empty function counts as found: the answer is true, nothing is called
  // and Result keeps its value.
  if (!proc || !*proc) return proc != nullptr;
  // A copy: the procedure may change the table while it runs.
  const TJ3ServerProcedure call = *proc;
  call(Session, Result, ParamCount, Params, Context);
  return true;
}
