/*
 * Ties the library modules to the global script and runs their lifetime. StartScriptLibrary
 * installs FillLibrary, which makes the three modules; each enters its items through
 * RegisterModule with itself as owner, and UnregisterModule later removes them by that owner.
 * EndScriptLibrary takes it all down.
 */
#include "script_engine/script_lib_support.h"

#include <memory>

#include "script_engine/script_event_adapters.h"
#include "script_engine/script_lib_database_classes.h"
#include "script_engine/script_lib_standard_classes.h"
#include "script_engine/script_lib_system_functions.h"

TfsClassVariable* NewClass(TfsScript& G, TClassRef Cls, const std::string& Ancestor, const std::string& Category) {
  TfsClassVariable* c = G.AddClass(Cls, Ancestor, Category);
  if (!c) throw Exception(std::string("Class ") + Cls->Name + " is registered already");
  return c;
}

void RegisterModule(TObject* Module, const std::function<void(TfsScript& Global)>& Fill) {
  TfsScript* global = GetGlobalScript();
  if (!global) return;
  // Marks what Fill adds as Module's. It is reset to nil, not to an earlier owner, so
  // registrations must not nest.
  global->CurrentOwner = Module;
  try {
    Fill(*global);
  } catch (...) {
    global->CurrentOwner = nullptr;
    // A module whose constructor throws gets no destructor call, so its UnregisterModule would not
    // run.
    global->RemoveOwnerItems(Module);
    throw;
  }
  global->CurrentOwner = nullptr;
}

void UnregisterModule(TObject* Module) {
  if (TfsScript* global = GetGlobalScript()) global->RemoveOwnerItems(Module);
}

namespace {

struct TLibraryModules {
  std::unique_ptr<TfsSystemFunctions> Functions;
  std::unique_ptr<TfsStandardClasses> Standard;
  std::unique_ptr<TfsDatabaseClasses> Database;
};
TLibraryModules g_modules;
bool g_started = false;

void FreeModules() {
  g_modules.Database.reset();
  g_modules.Standard.reset();
  g_modules.Functions.reset();
}

// The global script's filler: the modules in their order (each registers
// through GetGlobalScript).
void FillLibrary(TfsScript&) {
  try {
    g_modules.Functions = std::make_unique<TfsSystemFunctions>();
    g_modules.Standard = std::make_unique<TfsStandardClasses>();
    g_modules.Database = std::make_unique<TfsDatabaseClasses>();
  } catch (...) {
    FreeModules();
    throw;
  }
}

}  // namespace

void StartScriptLibrary() {
  if (g_started) return;
  StartScriptEngine();
  RegisterStandardEvents();
  // The modules come with the global script's first use (at once when it
  // is in use already).
  SetGlobalScriptFiller(&FillLibrary);
  // Set last, so a start that throws can be tried again.
  g_started = true;
}

void EndScriptLibrary() {
  // Dropped first, so a global script made during the teardown is not filled.
  SetGlobalScriptFiller(nullptr);
  FreeModules();
  FreeGlobalEventList();
  EndScriptEngine();
  ClearEventClasses();
  g_started = false;
}
