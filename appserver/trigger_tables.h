#pragma once
// The auto-trigger tables (definitions, their actions and their fields), as
// the "ss_trigger" document provider reads them and the configuration tables
// hold them. A literal, so that each schema text pastes it in place.
#define ZARVO_TRIGGER_TABLES_SQL \
    "CREATE TABLE IF NOT EXISTS DEF_TRIGGER(ID integer PRIMARY KEY, OID bigint, MODULE_OID bigint," \
    " ENABLED integer, CAPTION varchar(255), NAME varchar(128), TABLE_NAME varchar(128)," \
    " KEY_NAME varchar(128), VERSION integer, S_S integer, S_LOCK varchar(40), S_MDT datetime);" \
    "CREATE TABLE IF NOT EXISTS DEF_TRIGGER_ACTION(ID integer PRIMARY KEY, OID bigint, TRIGGER_OID bigint," \
    " ACTN_TYPE integer, ENABLED integer, COND_INSERT integer, COND_UPDATE integer, COND_DELETE integer," \
    " EXEC_ORDER integer, COND_FILTER text, COND_UPDATE_COLS varchar(1000), LOG_TABLE_SCHEMA varchar(128)," \
    " LOG_TABLE_NAME varchar(128), LOG_TABLE_LINK varchar(128), LOG_MERGE_FILTER text," \
    " LOG_MERGE_JOIN text, ERR_MSG varchar(1000));" \
    "CREATE TABLE IF NOT EXISTS DEF_TRIGGER_FIELD(ID integer PRIMARY KEY, OID bigint, ACTION_OID bigint," \
    " FIELD_NAME varchar(128), FIELD_VALUE text, IS_AUTO integer, SEQ_NAME varchar(128)," \
    " USE_IN_INS integer, USE_IN_UPD integer);"
