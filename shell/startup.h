#pragma once
// The program's start-up and end: the process-wide registrations of every
// layer below the shell, in layer order, done once before the processor is
// made (tests that drive the processor against a server call it too), and
// what the program does to its console and arguments before it starts.
#include <string>

// Registers the dataset classes, starts the packet engine, the script engine
// (global script and the four grammars), the documents layer, the script
// library (its adapters and registrators) and the session layer, lets the
// dictionary load through the session and fills the registry of
// configuration tables. A second call does nothing more.
void StartShell();
// Lets go of the session layer's and the script engine's process-wide state.
void EndShell();

// The console's character set when the locale names UTF-8 but is not
// installed (the system then falls back to ASCII and every Russian letter
// would show as "?"): "UTF-8" when the first of LC_ALL, LC_CTYPE and LANG
// that is set names it and the console did not resolve to it; else "":
// keep the console as it is.
std::string UnresolvedUtf8Locale(const std::string& resolvedCodeset, const char* lcAll,
                                 const char* lcCtype, const char* lang);
// Applies the above to the process's console from its environment: a
// locale named UTF-8 sets the console to UTF-8 straight away (the locale is
// then never loaded), any other leaves it as the locale resolves.
void ChooseConsoleCodeset();
// In batch mode the fourth argument is the password: once the program has
// its copy, the bytes in the argument list (which the process list shows to
// every user) are overwritten with zeros.
void BlankBatchPassword(int argc, char** argv);
