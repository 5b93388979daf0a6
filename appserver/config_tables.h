#pragma once
// The application's configuration tables in the data file, as the
// configuration import reads and writes them, and the provider commands the
// import sends beside its rows:
//  - EnsureConfigTables makes (when missing) DEF_MODULES, DEF_ENUM,
//    DEF_ENUM_V, DEF_D_OBJ, DEF_D_ATTR, DEF_DOC, DEF_PICT, DEF_AUTONUM,
//    DEF_METADATA, DEF_RESOURCE, DEF_TRIGGER with its actions and fields,
//    DEF_DATA, the view "ss_document_classes" over DEF_DOC that the object
//    test of document classes reads, and the system class "ss_update_log"
//    (its DEF_DOC row OID 950, dated by DOC_DATE) whose documents the
//    import saves: the entity ss_update_log over SS_UPDATE_LOG (FILE_PATH,
//    FILE_TYPE, SUCCESS) with the table part ss_update_log_item
//    (SS_UPDATE_LOG_ITEM by PARENT_ID), the attributes' descriptors in
//    ss_field_labels, its access code's rights to view, make and edit in
//    SS_RIGHTS, and the catalogues that hold them, made first.
//    OID is a declared column of every DEF_ table, never SQLite's row id
//    (the key of all but the auto-trigger tables, which keep the columns the
//    document providers read), so an imported row keeps the OID it came with. zarvo-appserver
//    makes them with --config-tables; scripts/run's demo does.
//  - kUpdateListTables: DEF_UPDATE_LIST, DEF_UPDATE_LIST_ITEM and
//    DEF_SYSCLASS, which only some servers have (tests make them).
//  - kOrganisationTables: DEF_ORG with three organisations, and
//    DEF_VARS_V_MF with S_ORG behind the view DEF_VARS_V, which makes the
//    session take the database for a multi-organisation one.
//  - the single-word data requests "NOOIDSEQ", "NOIDSEQ" and "IDENT_OFF"
//    of a session's provider are journalled (kind "providercommand", the
//    word as name) and answered Null; they switch nothing here, because
//    SQLite takes the key values a client sends as they are;
//  - ["EXECSQL", text] whose statement creates, alters or drops a trigger
//    in the other server's dialect ("if object_id('N', 'TR') is not null
//    drop trigger N;" too) goes into the object catalogue (read_meta.h)
//    instead of SQLite; "TRIGGEREXISTS" + name also answers 1 for a trigger
//    held there;
//  - a refused change of AS_ApplyUpdates leaves its statement and message
//    as the session's last exception text, which "EXCEPTIONSTACK" answers.
class TDataConnection;
class TServerMethodTable;

void EnsureConfigTables(TDataConnection& db);

extern const char* const kUpdateListTables;
extern const char* const kOrganisationTables;

// Wraps AS_DataRequest and AS_ApplyUpdates as registered so far; register
// after the providers and the structure commands.
void RegisterConfigTableCommands(TServerMethodTable& table);
