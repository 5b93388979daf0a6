#pragma once
// Providers: the server's side of the client datasets, over the data file.
// A provider is a name the server hands out (_NewProvider for a session's
// administrative provider, NewProvider, GetList, OpenQuery); the client
// runs its statements and fetches its rows through it (AS_DataRequest with
// "EXECSQL" or "RUNQUERY", AS_GetRecords), sends its changes back
// (AS_ApplyUpdates) and gives it back (FreeProvider). Each provider holds
// at most one result set; the journal shows every provider handed out
// ("provider" rows: "new ...", "freed", "left open at disconnect").
//
// A list (GetList on a table or view; "#" + label names it too) is steered
// by data requests: "FILTER=", "FILTERUSER=", "FILTERTREE=" (checked when
// set), "ORDER=", "DOCOID=#" + class OID (the class's own documents, by the
// entity's DOC_OID column when it has one) and "RECCOUNT". Its first packet
// carries the optional parameters MainTable, EntityName, IDField,
// SelfRefType, SelfRefField and SelfRefToField.
class TServerMethodTable;
class TServerSession;
class TDataConnection;

// Registers the provider methods and the methods and information commands
// that work on the application's data: _NewProvider, NewProvider,
// FreeProvider, AS_GetRecords, AS_ApplyUpdates, AS_DataRequest,
// AS_RowRequest, AS_Execute, AS_GetParams, GetList, OpenQuery, RunQuery,
// SaveData, IBinding, ILock, Add2Log, IFiles (appserver/files_table.h), GetDoc
// (a document provider, appserver/document_provider.h), and on
// GetInfo the command words
// QUERYCOUNT, OBJECTEXISTS, RUNBATCH, GETENUMARRAY, SPOLEOBJECTCALL,
// QOR_RUN and TRANSACTION.START / COMMIT /
// ROLLBACK / ACTIVE, which need a login, and which run real transactions of
// the session's data connection. GetInfo hands every other command word to
// the GetInfo registered before, so register this after the other handlers.
void RegisterProviderMethods(TServerMethodTable& table);

// The session's connection to the data file, opened on first use.
TDataConnection& SessionData(TServerSession& session);
