#pragma once
// The server's side of the session's caches, class definitions, rights,
// jobs and mail, over tables of the application's data file that a test or
// an administrator fills (each made empty when missing):
//
//   SS_SWITCHES(NAME, VALUE)       switches: DIALECT ("0" or "1"), VERSIONING
//                                  ("1"), MESSAGESDISABLED ("1"), NO_MODULE_VER2
//                                  ("1": MODULE_VER2 is unknown), MAIL_REFUSE
//                                  ("1": the mail store refuses new rows)
//   SS_RIGHTS(ARC, ACTION, ALLOWED)              CheckRight, CheckAccess
//   SS_DOC_ACCESS(ARC, ACTION, DOCID, ALLOWED)   "CHECKACCESS3"
//   SS_EMBEDDED_ACCESS(LABEL, RIGHTS)            "EMBEDDEDCLASSACCESS"
//   SS_VARS(LABEL, DATEFROM, DATETO, VARVALUE)   GetVar, SetVar, SetVar2 (dates
//                                                as date serials)
//   SS_MODULE_VERSIONS(MODULE, VERSION, VERSIONTEXT, VALIDFROM as a date serial)
//                                                "MODULE_VER2", "MODULE_VER"
//   DEF_UNITS(OID, LABEL, UNITTEXT, VERSION)     GetUnitSource
//   SS_STAGES(KIND, OBJECTOID, SUBKEY, ORD, F0..F9)  IStages
//   DEF_DOC, DEF_DOC_STATE, DEF_DOC_FLOW, DEF_DOC_ENV  GetDOCdef
//   DEF_RESOURCE(OID, PARENTOID, MODULE_OID, ISFOLDER, NAME, DATA)
//                                                resources, read by the client's select
//   SS_MESSAGES                                  IMessages (the mail store)
//
// Every value is bound; no text of a call becomes SQL.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "appserver/method_table.h"

class TDataConnection;
class TServerSession;

// The session's data connection with the tables above in place.
TDataConnection& ServiceData(TServerSession& session);
// Makes the tables above in a data file when they are missing.
void EnsureServiceTables(TDataConnection& db);
// A switch's value; '' when it is not set.
std::string ServerSwitch(TServerSession& session, const std::string& name);

// GetInfo's command words. Each handler added serves its word (upper case)
// in the place of the GetInfo there was before, which still serves every
// other word, as if the handler wrapped it. A call finds the handler of its
// word with one lookup however many were added, and a handler may hand the
// call on to the rest: the handlers of its word added before it, then the
// GetInfo registered before the first of them.
class TInfoWords;
class TInfoRest;
using TInfoHandler = std::function<Variant(TServerCall& call, const TInfoRest& rest)>;

class TInfoRest {
 public:
  Variant operator()(TServerCall& call) const;

 private:
  friend class TInfoWords;
  TInfoRest(const TInfoWords& words, const std::vector<TInfoHandler>& handlers, size_t next)
      : FWords(words), FHandlers(handlers), FNext(next) {}
  const TInfoWords& FWords;
  const std::vector<TInfoHandler>& FHandlers;  // the word's handlers, the last added first
  size_t FNext;
};

// Adds the handlers of GetInfo's words. Without a GetInfo registered
// before, unknown serves the words no handler serves.
void AddInfoWords(TServerMethodTable& table, std::vector<std::pair<std::string, TInfoHandler>> words,
                  TServerMethod unknown = {});

using TInfoCommand = std::function<Variant(TServerCall& call)>;
// GetInfo serves these command words (upper case) after login and hands
// every other word to the GetInfo registered before.
void ExtendGetInfo(TServerMethodTable& table, std::map<std::string, TInfoCommand> commands);

// The method groups (each also extends GetInfo).
void RegisterServiceSwitches(TServerMethodTable& table);  // SPFULLINFO, MESSAGESDISABLED
void RegisterRightsMethods(TServerMethodTable& table);
void RegisterClassDefinitionMethods(TServerMethodTable& table);
void RegisterServerVarMethods(TServerMethodTable& table);
void RegisterAsyncJobMethods(TServerMethodTable& table);
void RegisterMailMethods(TServerMethodTable& table);
void RegisterOrgMethods(TServerMethodTable& table);  // SETORG, ORGNAME over SS_ORGS
void RegisterUserGroupMethods(TServerMethodTable& table);  // USERINGROUP over SS_USER_GROUPS(USERID, GROUPID)
