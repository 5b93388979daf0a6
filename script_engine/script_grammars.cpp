/*
 * Ties each language name to its embedded grammar text by passing four pairs to
 * RegisterStaticLanguage.
 */
#include "script_engine/script_grammars.h"

#include <string_view>

#include "script_engine/script_tools.h"

// Without extern, a const at namespace scope would have internal linkage.
extern const std::string_view kGrammar_pascalscript;
extern const std::string_view kGrammar_cppscript;
extern const std::string_view kGrammar_basicscript;
extern const std::string_view kGrammar_jscript;

void RegisterScriptGrammars() {
  RegisterStaticLanguage("PascalScript", kGrammar_pascalscript);
  RegisterStaticLanguage("C++Script", kGrammar_cppscript);
  RegisterStaticLanguage("BasicScript", kGrammar_basicscript);
  RegisterStaticLanguage("JScript", kGrammar_jscript);
}
