#pragma once
// What the structure update of the configuration import asks the server
// about the database's structure: the data request "TABLESANDVIEWS" of the
// administrative provider (rows TYPE 1 for a table, 2 for a view, and NAME,
// from SQLite's catalogue without the server's own tables), and the
// catalogue that the default-constraint query of the DDL writer reads: the
// function object_id(name), the id of the sysobjects row of that name (Null
// when there is none), and the views sysobjects and syscolumns over
// SQLite's own catalogue, in which a column's default is the object
// DF_<table>_<column> (see structure_queries.cpp). A data file that has
// objects of those names keeps its own.
struct sqlite3;
class TServerMethodTable;

// Wraps AS_DataRequest as registered so far; register after the providers.
void RegisterStructureQueries(TServerMethodTable& table);
// Registers object_id(X) and the catalogue views on db. Raises
// EServerDataError when SQLite refuses.
void RegisterStructureFunctions(sqlite3* db);
