#pragma once
// The session's caches of what scripts and documents keep asking the
// server: rights, module versions, server variables, class definitions,
// script units, stage definitions, one resource text and the user names.
// Every list keeps its oldest entry first and is searched from the newest.
// Limits: 151 rights entries, 49 class definitions, 70 units, 50 stage
// definitions. Rights answers expire after 60 s, variables and the resource
// text after 5000 ms (by the session's clock).
//
// Held by the session; used on its thread, except that loading a unit into
// the unit cache takes the session lock.
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/variant.h"

class TDocDef;
class TUnitDef;
class TJ3StagesDefBase;
class TDictionary;

struct TCacheItemAccess {
  Integer Action = 0;
  std::string ARC;
  TDateTime Time = 0;
  bool Result = false;
};

struct TCacheItemModule {
  std::string Label;
  Integer Version = 0;
  std::string VersionText;
  TDateTime ValidFrom = 0;  // 0 when none
};

struct TCacheItemVar {
  std::string Label;
  TDateTime Date = 0;
  Cardinal Tick = 0;
  Variant Value;
};

struct TJ3SessionCaches {
  std::vector<TCacheItemAccess> Access;
  std::vector<std::shared_ptr<TCacheItemModule>> Modules;
  std::vector<TCacheItemVar> Vars;
  std::vector<std::shared_ptr<TDocDef>> DocDefs;
  std::vector<std::shared_ptr<TUnitDef>> Units;
  std::vector<TJ3StagesDefBase*> Stages;  // owned by the session as components
  std::string ResourcePath;
  Cardinal ResourceTick = 0;
  bool HaveResource = false;
  std::u16string ResourceText;
  std::vector<std::string> UserIds, UserNames;
};

// With an empty Prefix the dictionary is emptied; otherwise every key that
// begins with Prefix is removed.
void PurgeCacheByPrefix(TDictionary& Cache, const std::string& Prefix);

// The resource query for a path: "#" + decimal OID, or names separated by
// "\" (folders outermost first, the resource last) compared upper-case,
// sent as literals with quotes doubled. Empty when the path can name no
// row (an OID that is not decimal digits).
std::string BuildResourceQuery(const std::string& Path);
