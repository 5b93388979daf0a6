#pragma once
// Text functions of the server's data connections that know Cyrillic: SQLite's
// own upper(), lower() and LIKE fold ASCII letters only, so that "ёж" would
// neither equal "ЁЖ" in upper() nor match LIKE 'Ёж%'. These fold every
// letter by the Unicode simple case rules (Ё and ё included) and replace the
// built-in functions on the connection they are registered on. The collation
// RUSSIAN_CI compares without regard to case and puts Ё right after Е, as
// the Russian alphabet has it.
struct sqlite3;

inline constexpr const char* kRussianCollation = "RUSSIAN_CI";

// Registers upper(X), lower(X), like(P, X), like(P, X, E) and RUSSIAN_CI on
// db. Raises EServerDataError when SQLite refuses one.
void RegisterCyrillicFunctions(sqlite3* db);
