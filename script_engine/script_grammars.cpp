#include "script_engine/script_grammars.h"

#include "script_engine/script_tools.h"

extern const char kGrammar_pascalscript[];
extern const char kGrammar_cppscript[];
extern const char kGrammar_basicscript[];
extern const char kGrammar_jscript[];

void RegisterScriptGrammars() {
  RegisterLanguage("PascalScript", kGrammar_pascalscript);
  RegisterLanguage("C++Script", kGrammar_cppscript);
  RegisterLanguage("BasicScript", kGrammar_basicscript);
  RegisterLanguage("JScript", kGrammar_jscript);
}
