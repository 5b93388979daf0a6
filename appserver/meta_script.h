#pragma once
// What the configuration import's script runner asks of the server:
//  - the data request ["METASCRIPTEXECUTE2", statement, token] of the
//    administrative provider: a token other than the agreed one
//    (wire::MetaScriptToken) is refused; otherwise the statement is
//    journalled (kind "metascript", the token as detail) and run on the
//    data file as far as SQLite can express it (RunMSSQLForm, read_meta.h),
//    answering [0], [2, why not] or [9, SQLite's message]; with the switch
//    DIALECT 1 nothing runs ([9, ...]). The switch
//    METASCRIPT_ALERT makes every statement that contains its value answer
//    [2, "ALERT: " + value] without running it, and METASCRIPT_NOREPLY
//    makes those that contain its value answer Null, not running them;
//  - "MODULE_VER2" of "#" + OID reads the module's build from DEF_MODULES
//    when the data file has that table; other labels go on as before.
class TServerMethodTable;

// Register after the providers and the structure queries.
void RegisterMetaScriptCommands(TServerMethodTable& table);
