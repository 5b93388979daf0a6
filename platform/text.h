#pragma once
// Code pages at the edges of the program. Inside, single-byte strings are
// Windows-1251 bytes and wide strings UTF-16; these functions are the only
// place where text changes form (console, OS paths, arguments, UTF-8 and
// UTF-16 libraries). A character that Windows-1251 cannot hold becomes '?'
// in the plain forms; the Try forms refuse instead, for input that must not
// be changed silently (typed SQL, passwords, file names).
//
// Byte 0x98, which the code page leaves undefined, maps to U+0098 and back,
// so every byte string survives a trip through UTF-16 or UTF-8 unchanged.
#include <string>
#include <string_view>

// Windows-1251 <-> UTF-16.
std::u16string AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::u16string_view wide);  // unmappable -> '?'

// Windows-1251 <-> UTF-8. Invalid UTF-8 or a character outside the page
// becomes '?' (one per character or per invalid sequence).
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);
// False when the text is not valid UTF-8 or holds a character outside the
// page; out then holds the '?' form.
bool TryUtf8ToAnsi(std::string_view utf8, std::string& out);

// UTF-16 <-> UTF-8. Invalid sequences and unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::u16string_view wide);
std::u16string Utf8ToWide(std::string_view utf8);

// The OEM page (CP866), which scripts still ask for. Unmappable -> '?'.
std::string AnsiToOem(std::string_view ansi);
std::string OemToAnsi(std::string_view oem);
std::u16string OemToWide(std::string_view oem);
std::string WideToOem(std::u16string_view wide);

// Turns a UTF-8 source literal into Windows-1251 bytes: RU("Ошибка").
// The one way Russian literals enter the program and its tests.
std::string RU(std::string_view utf8);

// The console's character set: the locale's codeset (LANG/LC_ALL/LC_CTYPE)
// unless set explicitly. UTF-8, CP1251, CP866, KOI8-R and ASCII are built
// in; other codesets go through iconv.
std::string ConsoleCodeset();
// Overrides the locale's codeset ("UTF-8", "CP866", ...); "" restores it.
// Throws EConvertError for a codeset that cannot be used.
void SetConsoleCodeset(const std::string& codeset);
std::string AnsiToConsole(std::string_view ansi);  // unmappable -> '?'
// The same, appended to out.
void AppendAnsiToConsole(std::string& out, std::string_view ansi);
// False when the typed bytes are invalid in the console's codeset or name a
// character Windows-1251 cannot hold; callers refuse such input. On false,
// out holds the '?' form where one could be made.
bool TryConsoleToAnsi(std::string_view input, std::string& out);

// File names and paths handed to the OS (UTF-8 on this system).
std::string AnsiToSysPath(std::string_view ansi);
bool TrySysPathToAnsi(std::string_view sys, std::string& out);
// Command-line arguments and the environment: the same rule as paths.
std::string AnsiToSys(std::string_view ansi);
bool TrySysToAnsi(std::string_view sys, std::string& out);
