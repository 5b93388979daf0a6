#pragma once
// The comparison of a file model with a server model (TMetadata::CompareWith
// is defined in metadata_compare.cpp) and the helpers that it and the DDL
// writers share: the server's table and view names, the multi-organisation
// names ("_MF" tables behind views of the plain name) and the tests on
// column lists and script texts.
//
// The server's names are process-wide, refilled at the start of every
// comparison; two comparisons must not run at the same time.
#include <set>
#include <string>
#include <vector>

#include "shell/metadata_model.h"

class TJ3Session;

struct TServerObjectNames {
  std::set<std::string> Tables;  // upper-case names
  std::set<std::string> Views;
  bool Filled = false;

  void Assign(const std::vector<std::string>& ATables, const std::vector<std::string>& AViews);
  void Clear();
};

TServerObjectNames& ServerObjectNames();

// The data request "TABLESANDVIEWS" on the session's administrative
// provider: TYPE 1 names are tables, TYPE 2 views. Failures propagate.
void LoadServerObjectNames(TJ3Session* Session);
// 1 a server table, 2 a server view, 0 neither. Lists never filled are
// filled through FillFrom when one is given.
int ServerObjectKind(const std::string& Name, TJ3Session* FillFrom = nullptr);
// The name under which a table the server does not have yet is created.
std::string ResolveNewTableName(const std::string& Name, bool HasOrg);
// Name without a trailing "_MF" (exact case).
std::string StripMFSuffix(const std::string& Name);
// Column is one of the comma-separated List, also as "column DESC".
bool ColumnInList(const std::string& Column, const std::string& List);

// X after the first whole-word occurrence of Name (both upper-cased with
// the locale's rules); from the character after Name's length when Name
// does not occur.
std::string TextAfterName(const std::string& Name, const std::string& X);
// Blank lines dropped, trailing blanks, tabs, CR and LF cut, CR LF after
// every line.
std::string NormaliseScriptText(const std::string& Text);
// Two default expressions differ, parentheses around them and NULL against
// nothing aside.
bool DefaultsDiffer(const std::string& FileDefault, const std::string& ServerDefault);
// Puts "_MF" after the trigger's table name when that name is a server view.
void FixTriggerTableName(std::string& Text, TDraskServerType ServerType);
// A foreign key touches a changed column of Table, or Table has a key that
// is dropped and created again: OwnTable tells whether Table carries the
// key (its Fields) or is referenced by it (RefFields).
bool ForeignKeyUsesChangedColumn(const TMDTable& Table, const TMDForeignKey& Key, bool OwnTable);
