#pragma once
// What the structure update of the configuration import asks the server
// about the database's structure: the data request "TABLESANDVIEWS" of the
// administrative provider (rows TYPE 1 for a table, 2 for a view, and NAME,
// from SQLite's catalogue without the server's own tables), and the
// function object_id(name) that the default-constraint query of the DDL
// writer calls: the id of the sysobjects row of that name, Null when there
// is none (or no sysobjects table: the data file has no catalogue of
// constraints of its own, a test seeds one).
struct sqlite3;
class TServerMethodTable;

// Wraps AS_DataRequest as registered so far; register after the providers.
void RegisterStructureQueries(TServerMethodTable& table);
// Registers object_id(X) on db. Raises EServerDataError when SQLite refuses.
void RegisterStructureFunctions(sqlite3* db);
