#include "shell/startup.h"

#include <cstdlib>
#include <cstring>

#include "packet_engine/engine_registration.h"
#include "platform/db/dataset_registry.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "documents/documents_unit.h"
#include "script_engine/script_lib_support.h"
#include "script_library/script_library_unit.h"
#include "session/session_datasets.h"
#include "session/session_unit.h"
#include "shell/tables_config.h"

void StartShell() {
  RegisterDataSetClasses();
  InitPacketEngine();
  StartScriptLibrary();  // the engine with its system functions and classes
  StartDocumentsUnit();
  StartScriptLibraryUnit();  // the adapters and registrators of every session
  StartSessionUnit();
  RegisterSessionDictionaryLoader();
  FillTablesConfigAtFirstUse();
}

void EndShell() {
  EndSessionUnit();
  EndScriptLibrary();
}

namespace {

// The codeset part of the first of LC_ALL, LC_CTYPE and LANG that is set
// (language_TERRITORY.codeset@modifier) is UTF-8, letter case and dashes
// aside.
bool NamesUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  std::string name;
  for (const char* v : {lcAll, lcCtype, lang})
    if (v && *v) {
      name = v;
      break;
    }
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return false;
  std::string codeset;
  for (char c : name.substr(dot + 1, name.find('@', dot) - dot - 1))
    if (c != '-' && c != '_') codeset += char(c >= 'a' && c <= 'z' ? c - 32 : c);
  return codeset == "UTF8";
}

}  // namespace

std::string UnresolvedUtf8Locale(const std::string& resolvedCodeset, const char* lcAll,
                                 const char* lcCtype, const char* lang) {
  if (!NamesUtf8(lcAll, lcCtype, lang)) return {};
  std::string resolved;
  for (char c : resolvedCodeset)
    if (c != '-' && c != '_') resolved += char(c >= 'a' && c <= 'z' ? c - 32 : c);
  return resolved == "UTF8" ? std::string() : std::string("UTF-8");
}

void ChooseConsoleCodeset() {
  // A locale named UTF-8 gives a UTF-8 console whether it is installed or
  // not (UnresolvedUtf8Locale), so the console is set so without loading
  // the locale; any other locale the console follows as it resolves.
  if (NamesUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")))
    SetConsoleCodeset("UTF-8");
}

void BlankBatchPassword(int argc, char** argv) {
  if (argc < 5 || !argv[1] || !*argv[1] || !argv[4]) return;
  std::memset(argv[4], 0, std::strlen(argv[4]));
}
