#pragma once
// The application server's structure side for the configuration import,
// over the SQLite data file:
//  - the object catalogue "ss_objects" (NAME, KIND, TABLE_NAME, FIELDS,
//    PARAM, BODY) in the data file: what SQLite keeps no record of itself.
//    A key constraint (KIND "PK" or "UQ") is held by SQLite as a unique
//    index of the same name; plain indexes ("IX") keep their clustered flag
//    and field text; views ("V"), procedures ("P"), functions ("FN") and
//    triggers ("TR") keep the text they were created with;
//  - RunMSSQLForm: one statement of a structure script in the dialect of
//    the other server, run as far as SQLite can express it;
//  - the data request ["READMETAONE", ItemType, Name] of the administrative
//    provider: the current definition of one object as DEF_METADATA-shaped
//    rows (see read_meta.cpp). The name is only ever bound, never pasted.
#include <string>

#include "platform/variant.h"

class TDataConnection;
class TServerMethodTable;

// Code 0 done, 2 a form SQLite cannot express (Message says so), 9 a
// statement SQLite refused (its message).
struct TMetaScriptResult {
  int Code = 0;
  std::string Message;
};
// Statement is UTF-8.
TMetaScriptResult RunMSSQLForm(TDataConnection& db, const std::string& Statement);

// The statement without the comments and blanks before it (a script's
// frames travel with its statements).
std::string WithoutLeadingComments(const std::string& s);

// The Windows-1251 text of a request element; empty for Null.
std::string RequestText(const Variant& Value);
// Whether Data is an array whose first element is the text Word.
bool IsDataRequestOf(const Variant& Data, const char* Word);

// Wraps AS_DataRequest as registered so far; register after the providers.
void RegisterReadMetaOne(TServerMethodTable& table);
