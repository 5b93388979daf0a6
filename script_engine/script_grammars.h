#pragma once
// The four script languages: "PascalScript", "C++Script", "BasicScript"
// and "JScript". Each is only a grammar document (grammars/*.xml, embedded
// into the library at build time as constant texts) registered with
// RegisterStaticLanguage, which copies none of them; the engine's start-up
// calls RegisterScriptGrammars. The first registration of a name stays, so
// a host may register its own grammar first.
void RegisterScriptGrammars();
